// Labels: one line of text, left-aligned, right-aligned or centred in the label's width.
#include "platform/ui/label.h"

#include <algorithm>

#include "platform/text.h"
#include "platform/ui/control_draw.h"

namespace tvr::ui {

// Repaints the label's whole rectangle on each Draw, then writes the text on its first row only,
// placed by the alignment.
Label::Label(std::string name, std::string text, int top, int left, int height, int width,
             Align align)
    : Control(std::move(name), top, left, height, width), text_(std::move(text)), align_(align) {}

void Label::set_text(std::string text) { text_ = std::move(text); }

void Label::Draw(CellBuffer& buffer, int row, int col, bool) const {
  draw::Fill(buffer, row, col, height(), width(), draw::kNormal);
  // Cutting the text to the width keeps the offsets below from going negative.
  const int length = std::min(draw::TextWidth(text_), width());
  int offset = 0;
  if (align_ == Align::kRight) offset = width() - length;
  // Text of 7 in a width of 10 starts at 1.5, rounded to 2.
  if (align_ == Align::kCenter) offset = static_cast<int>(RoundedQuotient(width() - length, 2));
  buffer.PutCp850(row, col + offset, std::string_view(text_).substr(0, length), draw::kNormal);
}

}  // namespace tvr::ui
