// Text boxes: framed or not, single-line or multi-line, editable or read-only.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/screen.h"

namespace tvr::ui {

// A text box: framed or not, single-line (scrolls sideways) or multi-line (word wrap,
// scrolls down). No length limit.
class TextBox final : public Control {
 public:
  TextBox(std::string name, int top, int left, int height, int width, bool framed,
          bool multiline = false);
  // A read-only box shows what the program sets and nothing else: it takes no focus (Tab
  // passes it, a click goes through it) and no typing.
  bool read_only() const { return read_only_; }
  void set_read_only(bool read_only) { read_only_ = read_only; }
  bool CanFocus() const override { return !read_only_ && Control::CanFocus(); }
  // The columns of text the box shows at once (its width inside the frame).
  int TextCols() const;
  std::string text() const override { return text_; }
  // Puts the cursor before the first character, so a long text shows its start.
  void set_text(std::string text) override;
  void Draw(CellBuffer& buffer, int row, int col, bool focused) const override;
  Handled OnEvent(const Event& event) override;
  void CursorAt(int& row, int& col) const override;

 private:
  // The text's lines as (start, length) in text_: one for a single-line box.
  std::vector<std::pair<std::size_t, std::size_t>> Lines() const;
  int TextRows() const;
  void ScrollToCursor();

  std::string text_;
  std::size_t cursor_ = 0;
  std::size_t scroll_ = 0;  // first byte shown by a single-line box
  bool framed_;
  bool multiline_;
  bool read_only_ = false;
};

}  // namespace tvr::ui
