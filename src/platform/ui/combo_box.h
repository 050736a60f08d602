// Combo boxes: a text and a drop-down list of entries to pick it from.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/screen.h"

namespace tvr::ui {

// A combo box with a drop-down list: pick-only, or editable (typing sets the text and
// leaves no entry selected).
class ComboBox final : public Control {
 public:
  enum class Style { kDropDownCombo, kDropDownList };
  ComboBox(std::string name, int top, int left, int height, int width, Style style);

  void AddItem(std::string item);
  int ItemCount() const { return static_cast<int>(items_.size()); }
  const std::string& Item(int index) const { return items_.at(index); }
  // The selected entry, -1 for none.
  int ListIndex() const { return list_index_; }
  // -1 clears the selection. REQUIRES: -1 <= index < ItemCount().
  void SetListIndex(int index);
  // The selected entry's text, or what was typed.
  std::string text() const override { return text_; }
  // Selects the first entry equal to `text`, or none when no entry is.
  void set_text(std::string text) override;

  void Draw(CellBuffer& buffer, int row, int col, bool focused) const override;
  Handled OnEvent(const Event& event) override;
  void CursorAt(int& row, int& col) const override;
  bool HasOpenList() const override { return open_; }
  void DrawOverlay(CellBuffer& buffer, int row, int col) const override;
  void CloseList() override;

 private:
  void Open();
  void Pick(int index);
  void ScrollToCursor();

  Style style_;
  std::vector<std::string> items_;
  int list_index_ = -1;
  std::string text_;
  bool open_ = false;
  int highlight_ = 0;
  int list_top_ = 0;  // the first entry the open list shows
  std::size_t cursor_ = 0;
  std::size_t scroll_ = 0;  // first byte of the text shown
};

}  // namespace tvr::ui
