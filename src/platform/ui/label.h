// Labels: one line of text that takes no focus and no events.
#pragma once

#include <string>

#include "platform/ui/control.h"
#include "platform/ui/screen.h"

namespace tvr::ui {

// Where a label's text sits in its width.
enum class Align { kLeft, kRight, kCenter };

class Label final : public Control {
 public:
  Label(std::string name, std::string text, int top, int left, int height, int width,
        Align align = Align::kLeft);
  bool CanFocus() const override { return false; }
  std::string text() const override { return text_; }
  void set_text(std::string text) override;
  void Draw(CellBuffer& buffer, int row, int col, bool focused) const override;
  Handled OnEvent(const Event&) override { return Handled::kNo; }

 private:
  std::string text_;
  Align align_;
};

}  // namespace tvr::ui
