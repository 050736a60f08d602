// The drawing and list helpers every control and form shares.
#include "platform/ui/control_draw.h"

#include <algorithm>
#include <cctype>

#include "platform/text.h"

namespace tvr::ui::draw {

// Paints boxes, captions and drop-down lists through the clipping CellBuffer::Put, and holds the
// key and click logic that list and text controls share. The functions keep no state: callers pass
// in the highlight, the first shown item, the text and the cursor, and some are changed in place.
// For an open list, OnOpenListEvent moves the highlight, KeepVisible adjusts the first shown item
// to it, and DrawList paints from both; ListItemAt undoes the same layout for clicks.
void Fill(CellBuffer& buffer, int row, int col, int height, int width, const Cell& style) {
  for (int r = row; r < row + height; ++r) {
    for (int c = col; c < col + width; ++c) buffer.Put(r, c, style);
  }
}

void Box(CellBuffer& buffer, int row, int col, int height, int width, Frame frame,
         const Cell& style) {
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

std::string CaptionText(std::string_view caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // Skipping the marker and copying what follows also turns "&&" into "&"; a lone "&" at the end
    // is kept.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

// Walks the caption as CaptionText does and counts the characters shown. For "R&&D &Go" the shown
// text is "R&D Go" and the result is 4, the "G".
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
  // The index counts in the text without markers, so it must be applied to CaptionText and not to
  // the caption.
  return static_cast<char>(UpperCp850(static_cast<std::uint8_t>(CaptionText(caption)[index])));
}

void PutCaption(CellBuffer& buffer, int row, int col, std::string_view caption, int width,
                const Cell& style) {
  const std::string text = CaptionText(caption);
  const int marked = MarkedIndex(caption);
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

void KeepVisible(int highlight, int count, int& top) {
  if (highlight < top) top = highlight;
  // With 8 rows, 12 items and top 0, highlight 9 moves top to 2, so items 2 to 9 show.
  if (highlight >= top + kListRows) top = highlight - kListRows + 1;
  // A list that fits gets top 0; a longer one is kept from showing blank rows at its end.
  top = std::max(0, std::min(top, count - kListRows));
}

void DrawList(CellBuffer& buffer, int row, int col, int width,
              const std::vector<std::string>& items, int highlight, int top) {
  const int count = static_cast<int>(items.size());
  const int rows = std::min(count, kListRows);
  Fill(buffer, row + 1, col, rows + 2, width, kNormal);
  Box(buffer, row + 1, col, rows + 2, width, Frame::kSingle, kNormal);
  for (int i = 0; i < rows; ++i) {
    // Stays below the item count as long as top came from KeepVisible for the same items.
    const int item = top + i;
    const Cell& style = item == highlight ? kReverse : kNormal;
    Fill(buffer, row + 2 + i, col + 1, 1, width - 2, style);
    const std::string& text = items[item];
    buffer.PutCp850(
        row + 2 + i, col + 1,
        std::string_view(text).substr(0, static_cast<std::size_t>(std::max(0, width - 2))), style);
  }
}

int ListItemAt(int row, int col, int width, int count, int top) {
  const int rows = std::min(count, kListRows);
  // Row 0 is the control and row 1 the frame's top line, so items start at row 2: with top 3, a
  // click at row 4 is item 5. Frame clicks give -1.
  if (row < 2 || row >= 2 + rows || col < 1 || col >= width - 1) return -1;
  return top + row - 2;
}

int NextStartingWith(const std::vector<std::uint8_t>& first_bytes, int from, std::uint8_t typed) {
  const int count = static_cast<int>(first_bytes.size());
  for (int step = 1; step <= count; ++step) {
    // Starts after from and ends on it, so a sole match is found again. With 4 items and from 2
    // the order is 3, 0, 1, 2; from -1 starts at 0. An empty list does not reach the division.
    const int index = ((from < 0 ? -1 : from) + step) % count;
    if (SameLetter(first_bytes[index], typed)) return index;
  }
  return -1;
}

Handled OnOpenListEvent(const Event& event, const OpenList& list) {
  const int count = static_cast<int>(list.first_bytes.size());
  int& highlight = list.highlight;
  switch (event.key) {
    case Key::kClick: {
      if (event.row == 0 && event.col >= 0 && event.col < list.control_width) {
        list.close();
        return Handled::kYes;
      }
      const int item =
          ListItemAt(event.row, event.col - list.list_left, list.list_width, count, list.top);
      // A click off the items leaves the switch, closes the list and is reported as not handled.
      if (item < 0) break;
      list.pick(item);
      return Handled::kYes;
    }
    case Key::kUp:
      highlight = std::max(0, highlight - 1);
      KeepVisible(highlight, count, list.top);
      return Handled::kYes;
    case Key::kDown:
      highlight = std::max(0, std::min(count - 1, highlight + 1));
      KeepVisible(highlight, count, list.top);
      return Handled::kYes;
    case Key::kHome:
      highlight = 0;
      KeepVisible(highlight, count, list.top);
      return Handled::kYes;
    case Key::kEnd:
      highlight = std::max(0, count - 1);
      KeepVisible(highlight, count, list.top);
      return Handled::kYes;
    case Key::kCharacter: {
      const int next = NextStartingWith(list.first_bytes, highlight, event.ch);
      if (next >= 0) highlight = next;
      KeepVisible(highlight, count, list.top);
      return Handled::kYes;
    }
    case Key::kEnter:
      list.pick(highlight);
      return Handled::kYes;
    case Key::kEscape:
    case Key::kF4:
    case Key::kAltDown:
      list.close();
      return Handled::kYes;
    default:
      break;
  }
  list.close();
  return Handled::kNo;
}

bool EditLine(const Event& event, std::string& text, std::size_t& cursor, bool& edited) {
  edited = false;
  switch (event.key) {
    case Key::kCharacter:
      if (event.ch < 32) return false;
      // Text is one byte per character, so the cursor is a byte offset; it must not exceed the
      // text's size, or insert throws.
      text.insert(cursor++, 1, static_cast<char>(event.ch));
      edited = true;
      return true;
    case Key::kBackspace:
      // Nothing to erase still counts as handled, with edited left false.
      if (cursor == 0) return true;
      text.erase(--cursor, 1);
      edited = true;
      return true;
    case Key::kDelete:
      if (cursor >= text.size()) return true;
      text.erase(cursor, 1);
      edited = true;
      return true;
    case Key::kLeft:
      if (cursor > 0) --cursor;
      return true;
    case Key::kRight:
      if (cursor < text.size()) ++cursor;
      return true;
    case Key::kHome:
      cursor = 0;
      return true;
    case Key::kEnd:
      cursor = text.size();
      return true;
    default:
      return false;
  }
}

bool SameName(std::string_view a, std::string_view b) {
  // With both ends given, names of different length compare unequal. The casts matter because
  // tolower is undefined for negative values other than EOF.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace tvr::ui::draw
