// Command buttons: a framed caption with its "&" letter marked; Enter, Space or a click press it.
#include "platform/ui/button.h"

#include <algorithm>

#include "platform/text.h"
#include "platform/ui/control_draw.h"

namespace tvr::ui {

// Centres a caption in an optional frame, and passes pressing events from OnEvent to Click, which
// runs on_click if the button is enabled and a callback is set.
CommandButton::CommandButton(std::string name, std::string caption, int top, int left, int height,
                             int width)
    : Control(std::move(name), top, left, height, width), caption_(std::move(caption)) {}

char CommandButton::accelerator() const { return draw::Accelerator(caption_); }

void CommandButton::Click() {
  if (enabled() && on_click) on_click();
}

void CommandButton::Draw(CellBuffer& buffer, int row, int col, bool focused) const {
  draw::Fill(buffer, row, col, height(), width(), draw::kNormal);
  // A frame needs a top, a caption and a bottom row; a lower button is drawn flat, with its
  // caption on the first row.
  const bool framed = height() >= 3;
  if (framed) draw::Box(buffer, row, col, height(), width(), Frame::kSingle, draw::kNormal);
  const int inset = framed ? 1 : 0;
  const int inside = std::max(0, width() - 2 * inset);
  const int caption_row = row + (framed ? height() / 2 : 0);
  Cell style = enabled() ? draw::kNormal : draw::kDisabled;
  if (focused) {
    style = draw::kReverse;
    draw::Fill(buffer, caption_row, col + inset, 1, inside, style);
  }
  // Capping the length at the inside keeps the offset from going negative. Framed at width 10,
  // inside is 8, so "&OK" shows 2 letters with 3 cells before them.
  const int length = std::min(draw::TextWidth(draw::CaptionText(caption_)), inside);
  const int offset = static_cast<int>(RoundedQuotient(inside - length, 2));
  draw::PutCaption(buffer, caption_row, col + inset + offset, caption_, inside, style);
}

Handled CommandButton::OnEvent(const Event& event) {
  const bool press = event.key == Key::kEnter || event.key == Key::kClick ||
                     (event.key == Key::kCharacter && event.ch == ' ');
  // A press counts as handled even when Click does nothing because the button is disabled.
  if (!press) return Handled::kNo;
  Click();
  return Handled::kYes;
}

}  // namespace tvr::ui
