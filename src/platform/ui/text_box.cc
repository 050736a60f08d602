// Text boxes: framed or not, single-line with sideways scrolling or multi-line with word wrap.
#include "platform/ui/text_box.h"

#include <algorithm>

#include "platform/ui/control_draw.h"

namespace tvr::ui {
namespace {

// The line of `lines` that holds byte position `cursor`: the last one starting at or before it.
std::size_t LineOf(const std::vector<std::pair<std::size_t, std::size_t>>& lines,
                   std::size_t cursor) {
  std::size_t line = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].first <= cursor) line = i;
  }
  return line;
}

}  // namespace

TextBox::TextBox(std::string name, int top, int left, int height, int width, bool framed,
                 bool multiline)
    : Control(std::move(name), top, left, height, width), framed_(framed), multiline_(multiline) {}

void TextBox::set_text(std::string text) {
  text_ = std::move(text);
  // The old positions could lie past the end of the new text.
  cursor_ = 0;
  scroll_ = 0;
}

int TextBox::TextRows() const { return std::max(1, framed_ ? height() - 2 : height()); }
// At least 1 even when the frame uses up the width: with 0 columns Lines() would never advance
// through a long word.
int TextBox::TextCols() const { return std::max(1, framed_ ? width() - 2 : width()); }

std::vector<std::pair<std::size_t, std::size_t>> TextBox::Lines() const {
  if (!multiline_) return {{0, text_.size()}};
  // Greedy word wrap: a line breaks at its last blank that fits (the blank is not shown);
  // a word longer than the width is broken at the width; a line feed always breaks.
  const std::size_t cols = static_cast<std::size_t>(TextCols());
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = text_.find('\n', pos);
    if (end == std::string::npos) end = text_.size();
    if (end - pos <= cols) {
      lines.emplace_back(pos, end - pos);
      // Leaving only after a line is added means the result is never empty, which callers rely on
      // when they index it: empty text gives {0, 0}, and "ab" with a final line feed gives a
      // second, empty line.
      if (end == text_.size()) break;
      pos = end + 1;
      continue;
    }
    // The search includes the position just past the width, so "abc de" in 3 columns keeps "abc"
    // whole. A blank before pos must be refused, or the length would wrap round and pos would go
    // backwards.
    std::size_t blank = text_.rfind(' ', pos + cols);
    if (blank != std::string::npos && blank > pos) {
      lines.emplace_back(pos, blank - pos);
      pos = blank + 1;
    } else {
      lines.emplace_back(pos, cols);
      pos += cols;
    }
  }
  return lines;
}

void TextBox::ScrollToCursor() {
  const std::size_t cols = static_cast<std::size_t>(TextCols());
  // Keeps the cursor within scroll_ to scroll_ + cols - 1. With 10 columns and scroll_ 0, cursor
  // 10 moves scroll_ to 1 and shows in the last column.
  if (cursor_ < scroll_) scroll_ = cursor_;
  if (cursor_ >= scroll_ + cols) scroll_ = cursor_ - cols + 1;
}

void TextBox::Draw(CellBuffer& buffer, int row, int col, bool) const {
  draw::Fill(buffer, row, col, height(), width(), draw::kNormal);
  if (framed_) draw::Box(buffer, row, col, height(), width(), Frame::kSingle, draw::kNormal);
  const int inset = framed_ ? 1 : 0;
  const std::size_t cols = static_cast<std::size_t>(TextCols());
  if (!multiline_) {
    std::string_view shown = std::string_view(text_).substr(std::min(scroll_, text_.size()));
    buffer.PutCp850(row + inset, col + inset, shown.substr(0, cols), draw::kNormal);
    return;
  }
  const auto lines = Lines();
  const int rows = TextRows();
  const int first = std::max(0, static_cast<int>(LineOf(lines, cursor_)) - rows + 1);
  for (int r = 0; r < rows && first + r < static_cast<int>(lines.size()); ++r) {
    const auto [start, length] = lines[first + r];
    buffer.PutCp850(row + inset + r, col + inset, std::string_view(text_).substr(start, length),
                    draw::kNormal);
  }
}

void TextBox::CursorAt(int& row, int& col) const {
  const int inset = framed_ ? 1 : 0;
  if (!multiline_) {
    row = inset;
    col = inset + static_cast<int>(cursor_ - scroll_);
    return;
  }
  const auto lines = Lines();
  const int line = static_cast<int>(LineOf(lines, cursor_));
  const int first = std::max(0, line - TextRows() + 1);
  row = inset + line - first;
  // A cursor on the blank dropped after a full line would fall one column outside the text, so it
  // is held at the last column.
  col = inset + std::min(static_cast<int>(cursor_ - lines[line].first), TextCols() - 1);
}

Handled TextBox::OnEvent(const Event& event) {
  if (read_only_) return Handled::kNo;
  bool edited = false;
  // Line editing gets the event first; the switch sees only what it declined.
  if (draw::EditLine(event, text_, cursor_, edited)) {
    ScrollToCursor();
    return Handled::kYes;
  }
  switch (event.key) {
    case Key::kUp:
    case Key::kDown: {
      if (!multiline_) return Handled::kNo;
      const auto lines = Lines();
      const std::size_t line = LineOf(lines, cursor_);
      const std::size_t column = cursor_ - lines[line].first;
      const bool up = event.key == Key::kUp;
      // At the first or last line the key is still taken, though the cursor stays put.
      if ((up && line == 0) || (!up && line + 1 >= lines.size())) return Handled::kYes;
      const auto [start, length] = lines[up ? line - 1 : line + 1];
      // The column comes from the current cursor and is not remembered, so crossing a shorter line
      // loses it.
      cursor_ = start + std::min(column, length);
      break;
    }
    case Key::kClick: {
      const int inset = framed_ ? 1 : 0;
      const std::size_t column = static_cast<std::size_t>(std::max(0, event.col - inset));
      if (!multiline_) {
        cursor_ = std::min(text_.size(), scroll_ + column);
        break;
      }
      const auto lines = Lines();
      const int first = std::max(0, static_cast<int>(LineOf(lines, cursor_)) - TextRows() + 1);
      const int line = std::clamp(first + event.row - inset, 0, static_cast<int>(lines.size()) - 1);
      const auto [start, length] = lines[line];
      cursor_ = start + std::min(column, length);
      break;
    }
    default:
      return Handled::kNo;
  }
  ScrollToCursor();
  return Handled::kYes;
}

}  // namespace tvr::ui
