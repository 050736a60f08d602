// The control base class and the drawing helpers every control shares.
#include <algorithm>

#include "platform/control_draw.h"
#include "platform/form.h"
#include "platform/text.h"

namespace tvr::ui {

// Holds the bounds, visibility and enabled state of a control, and supplies stateless routines
// that draw captions, boxes and drop-down lists into a CellBuffer. Each setter here ends in
// Changed(), which passes the news to the owning form. Captions go through CaptionText and
// MarkedIndex, which must skip "&" alike, or the underline lands on the wrong letter. DrawList and
// ListItemAt both take the first visible item from ListTop, so a click finds the item drawn there
// as long as both get the same highlight and count.
Control::Control(std::string name, int top, int left, int height, int width)
    : name_(std::move(name)), top_(top), left_(left), height_(height), width_(width) {}

void Control::SetBounds(int top, int left, int height, int width) {
  top_ = top;
  left_ = left;
  height_ = height;
  width_ = width;
  Changed();
}

void Control::set_visible(bool visible) {
  visible_ = visible;
  // The flag is already down when the list closes, so CloseList sees the new state.
  if (!visible_) CloseList();
  Changed();
}

void Control::set_enabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled_) CloseList();
  Changed();
}

void Control::Changed() {
  // Without a form there is nothing to notify, so the setters also work on a control that belongs
  // to none.
  if (form_ != nullptr) form_->Changed();
}

namespace draw {

void Fill(CellBuffer& buffer, int row, int col, int height, int width, const Cell& style) {
  for (int r = row; r < row + height; ++r) {
    for (int c = col; c < col + width; ++c) buffer.Put(r, c, style);
  }
}

void Box(CellBuffer& buffer, int row, int col, int height, int width, Frame frame,
         const Cell& style) {
  // The four corners need two rows and two columns; anything smaller is left undrawn.
  if (height < 2 || width < 2) return;
  const bool dbl = frame == Frame::kDouble;
  const char32_t horizontal = dbl ? U'═' : U'─';
  const char32_t vertical = dbl ? U'║' : U'│';
  Cell cell = style;
  auto put = [&](int r, int c, char32_t ch) {
    cell.ch = ch;
    buffer.Put(r, c, cell);
  };
  const int bottom = row + height - 1;
  const int right = col + width - 1;
  for (int c = col + 1; c < right; ++c) {
    put(row, c, horizontal);
    put(bottom, c, horizontal);
  }
  for (int r = row + 1; r < bottom; ++r) {
    put(r, col, vertical);
    put(r, right, vertical);
  }
  put(row, col, dbl ? U'╔' : U'┌');
  put(row, right, dbl ? U'╗' : U'┐');
  put(bottom, col, dbl ? U'╚' : U'└');
  put(bottom, right, dbl ? U'╝' : U'┘');
}

// An "&" is dropped and the character after it is kept as it is, so "A&&B&C" becomes "A&BC". An
// "&" at the very end has nothing to mark and stays visible.
std::string CaptionText(std::string_view caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

// The result counts shown characters, not bytes of the caption, so it indexes CaptionText's
// result. In "A&&B&C" the doubled "&" counts once, B is 2 and the marked C gives 3. Without a mark
// it is -1.
int MarkedIndex(std::string_view caption) {
  int shown = 0;
  for (std::size_t i = 0; i < caption.size(); ++i, ++shown) {
    if (caption[i] != '&' || i + 1 >= caption.size()) continue;
    ++i;
    if (caption[i] != '&') return shown;
  }
  return -1;
}

char Accelerator(std::string_view caption) {
  const int index = MarkedIndex(caption);
  if (index < 0) return 0;
  return static_cast<char>(UpperCp850(static_cast<std::uint8_t>(CaptionText(caption)[index])));
}

void PutCaption(CellBuffer& buffer, int row, int col, std::string_view caption, int width,
                const Cell& style) {
  const std::string text = CaptionText(caption);
  const int marked = MarkedIndex(caption);
  // One byte is one cell, so the byte count is the width. A marked letter beyond `width` is cut
  // off along with its underline.
  const int shown = std::min(TextWidth(text), width);
  for (int i = 0; i < shown; ++i) {
    Cell cell = style;
    cell.ch = Cp850ToUnicode(static_cast<std::uint8_t>(text[i]));
    cell.underline = i == marked;
    buffer.Put(row, col + i, cell);
  }
}

bool SameLetter(std::uint8_t a, std::uint8_t b) { return UpperCp850(a) == UpperCp850(b); }

int TextWidth(std::string_view text) { return static_cast<int>(text.size()); }

// The list keeps no scroll position: the top follows from the highlight alone. The first kListRows
// items show from 0; highlight kListRows gives top 1, which puts it on the last visible row. A
// short list or a highlight of -1 gives 0.
int ListTop(int highlight, int count) {
  const int top = std::max(0, highlight - kListRows + 1);
  return std::max(0, std::min(top, count - kListRows));
}

void DrawList(CellBuffer& buffer, int row, int col, int width,
              const std::vector<std::string>& items, int highlight) {
  const int count = static_cast<int>(items.size());
  const int rows = std::min(count, kListRows);
  const int top = ListTop(highlight, count);
  // `row` lies just above the frame: the border is at row + 1, the first item at row + 2, and the
  // two extra rows are the borders. ListItemAt relies on the same offsets.
  Fill(buffer, row + 1, col, rows + 2, width, kNormal);
  Box(buffer, row + 1, col, rows + 2, width, Frame::kSingle, kNormal);
  for (int i = 0; i < rows; ++i) {
    const int item = top + i;
    const Cell& style = item == highlight ? kReverse : kNormal;
    Fill(buffer, row + 2 + i, col + 1, 1, width - 2, style);
    const std::string& text = items[item];
    buffer.PutCp850(
        row + 2 + i, col + 1,
        std::string_view(text).substr(0, static_cast<std::size_t>(std::max(0, width - 2))), style);
  }
}

// `row` and `col` count from the origin given to DrawList, so row 2 is the first visible item. The
// borders and everything outside them give -1.
int ListItemAt(int row, int col, int width, int count, int highlight) {
  const int rows = std::min(count, kListRows);
  if (row < 2 || row >= 2 + rows || col < 1 || col >= width - 1) return -1;
  return ListTop(highlight, count) + row - 2;
}

int NextStartingWith(const std::vector<std::uint8_t>& first_bytes, int from, std::uint8_t typed) {
  const int count = static_cast<int>(first_bytes.size());
  // Starts after `from` and wraps, reaching `from` itself last, so typing a letter again walks
  // through its matches and a sole match stays put. With three items and `from` 2, step 1 looks at
  // 0. An empty list never enters the loop, so nothing is divided by zero.
  for (int step = 1; step <= count; ++step) {
    const int index = ((from < 0 ? -1 : from) + step) % count;
    if (SameLetter(first_bytes[index], typed)) return index;
  }
  return -1;
}

// Moves only the highlight; picking and closing are left to the caller. kMoved comes back even
// when the highlight is already at an end or no item matches the typed letter.
ListKey OnListKey(const Event& event, int& highlight,
                  const std::vector<std::uint8_t>& first_bytes) {
  const int count = static_cast<int>(first_bytes.size());
  switch (event.key) {
    case Key::kUp:
      if (highlight > 0) --highlight;
      return ListKey::kMoved;
    case Key::kDown:
      if (highlight + 1 < count) ++highlight;
      return ListKey::kMoved;
    case Key::kHome:
      highlight = 0;
      return ListKey::kMoved;
    case Key::kEnd:
      // An empty list gives 0 here, not -1.
      highlight = std::max(0, count - 1);
      return ListKey::kMoved;
    case Key::kCharacter: {
      const int next = NextStartingWith(first_bytes, highlight, event.ch);
      if (next >= 0) highlight = next;
      return ListKey::kMoved;
    }
    case Key::kEnter:
      return ListKey::kPick;
    case Key::kEscape:
    case Key::kF4:
    case Key::kAltDown:
      return ListKey::kClose;
    default:
      return ListKey::kIgnored;
  }
}

}  // namespace draw
}  // namespace tvr::ui
