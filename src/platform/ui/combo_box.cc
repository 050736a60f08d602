// Combo boxes: the text and a drop-down arrow, and a list that opens under the box.
#include "platform/ui/combo_box.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ui/control_draw.h"

namespace tvr::ui {
namespace {

// Runs a one-row text box whose value comes from a list or, in the editable style, from typing.
// OnEvent sends events to the shared list handler while the list is open; once it is closed, they
// move the selection, open the list or edit the text. SetListIndex and set_text keep the text, the
// selected index and the cursor in step, and ScrollToCursor then brings the cursor into view.
std::vector<std::uint8_t> FirstBytes(const std::vector<std::string>& items) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(items.size());
  for (const std::string& item : items) {
    // An empty item still gets a byte, so positions here stay equal to item indexes.
    bytes.push_back(item.empty() ? 0 : static_cast<std::uint8_t>(item[0]));
  }
  return bytes;
}

}  // namespace

ComboBox::ComboBox(std::string name, int top, int left, int height, int width, Style style)
    : Control(std::move(name), top, left, height, width), style_(style) {}

void ComboBox::AddItem(std::string item) { items_.push_back(std::move(item)); }

void ComboBox::SetListIndex(int index) {
  if (index < -1 || index >= ItemCount()) throw std::out_of_range("ComboBox::SetListIndex");
  list_index_ = index;
  text_ = index >= 0 ? items_[index] : std::string();
  highlight_ = std::max(index, 0);
  cursor_ = text_.size();
  scroll_ = 0;
  ScrollToCursor();
}

void ComboBox::set_text(std::string text) {
  text_ = std::move(text);
  const auto match = std::find(items_.begin(), items_.end(), text_);
  list_index_ = match == items_.end() ? -1 : static_cast<int>(match - items_.begin());
  cursor_ = text_.size();
  scroll_ = 0;
  ScrollToCursor();
}

void ComboBox::ScrollToCursor() {
  const std::size_t cols = static_cast<std::size_t>(std::max(1, width() - 1));
  if (cursor_ < scroll_) scroll_ = cursor_;
  // The cursor may stand one past the text, so it needs a column too: width 11 gives 10 columns,
  // and a cursor at 12 scrolls to 3, which puts it in column 9.
  if (cursor_ >= scroll_ + cols) scroll_ = cursor_ - cols + 1;
}

void ComboBox::Draw(CellBuffer& buffer, int row, int col, bool focused) const {
  const int text_cols = std::max(0, width() - 1);
  const Cell& style = focused ? draw::kReverse : draw::kNormal;
  draw::Fill(buffer, row, col, 1, text_cols, style);
  // The pick-only style shows its text from the start whatever scroll_ holds; the min keeps substr
  // from throwing.
  const std::size_t first = style_ == Style::kDropDownCombo ? std::min(scroll_, text_.size()) : 0;
  buffer.PutCp850(row, col, std::string_view(text_).substr(first, text_cols), style);
  Cell arrow = draw::kNormal;
  arrow.ch = draw::kArrow;
  buffer.Put(row, col + width() - 1, arrow);
}

void ComboBox::CursorAt(int& row, int& col) const {
  if (style_ != Style::kDropDownCombo || open_) {
    row = col = -1;
    return;
  }
  row = 0;
  col = static_cast<int>(cursor_ - scroll_);
}

void ComboBox::DrawOverlay(CellBuffer& buffer, int row, int col) const {
  if (open_) draw::DrawList(buffer, row, col, width(), items_, highlight_, list_top_);
}

void ComboBox::Open() {
  if (items_.empty()) return;
  open_ = true;
  // The highlight may have moved in an earlier opening that was closed without a pick, so it
  // starts again from the selection.
  highlight_ = std::max(list_index_, 0);
  draw::KeepVisible(highlight_, ItemCount(), list_top_);
}

void ComboBox::CloseList() {
  if (!open_) return;
  open_ = false;
}

void ComboBox::Pick(int index) {
  open_ = false;
  SetListIndex(index);
}

Handled ComboBox::OnEvent(const Event& event) {
  if (open_) {
    return draw::OnOpenListEvent(event,
                                 {highlight_, list_top_, FirstBytes(items_), width(), width(), 0,
                                  [this](int item) { Pick(item); }, [this] { CloseList(); }});
  }
  const bool editable = style_ == Style::kDropDownCombo;
  switch (event.key) {
    case Key::kClick:
      // The click sets the cursor and then opens the list as well. With scroll_ at 2, column 3 is
      // byte 5, or the end of a shorter text.
      if (editable && event.col < width() - 1) {
        cursor_ =
            std::min(text_.size(), scroll_ + static_cast<std::size_t>(std::max(0, event.col)));
      }
      Open();
      return Handled::kYes;
    case Key::kAltDown:
    case Key::kF4:
      Open();
      return Handled::kYes;
    case Key::kUp:
      // With nothing selected the index is -1, and both Up and Down land on entry 0.
      if (!items_.empty()) SetListIndex(std::max(0, list_index_ - 1));
      return Handled::kYes;
    case Key::kDown:
      if (!items_.empty()) SetListIndex(std::min(ItemCount() - 1, list_index_ + 1));
      return Handled::kYes;
    default:
      break;
  }
  if (!editable) {
    // A pick-only box: letters select, Home and End go to the ends; nothing edits the text.
    const int count = ItemCount();
    int next = -1;
    if (event.key == Key::kCharacter) {
      next = draw::NextStartingWith(FirstBytes(items_), list_index_, event.ch);
    } else if (event.key == Key::kHome || event.key == Key::kEnd) {
      next = event.key == Key::kHome ? 0 : count - 1;
    } else if (event.key != Key::kBackspace && event.key != Key::kDelete &&
               event.key != Key::kLeft && event.key != Key::kRight) {
      return Handled::kNo;
    }
    // The range check covers no match (-1) and an empty box, where Home gives 0 and End gives -1.
    if (next >= 0 && next < count) SetListIndex(next);
    return Handled::kYes;
  }
  bool edited = false;
  if (!draw::EditLine(event, text_, cursor_, edited)) return Handled::kNo;
  // Typed text counts as no entry, even if it happens to equal one; set_text is what looks for a
  // match.
  if (edited) list_index_ = -1;
  ScrollToCursor();
  return Handled::kYes;
}

}  // namespace tvr::ui
