// Drawing and list helpers shared by the toolkit's controls and forms (not a public header).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/screen.h"

namespace tvr::ui::draw {

// Every form and control is black on light grey.
inline constexpr Cell kNormal{U' ', Color::kBlack, Color::kLightGrey};
inline constexpr Cell kReverse{U' ', Color::kBlack, Color::kLightGrey, false, true};
inline constexpr Cell kDisabled{U' ', Color::kDarkGrey, Color::kLightGrey};
inline constexpr char32_t kArrow = U'\u2193';  // the drop-down arrow

void Fill(CellBuffer& buffer, int row, int col, int height, int width, const Cell& style);
// The frame lines of a height x width box; the inside is left alone.
void Box(CellBuffer& buffer, int row, int col, int height, int width, Frame frame,
         const Cell& style);

// A caption without its "&" marker ("&&" stands for one "&").
std::string CaptionText(std::string_view caption);
// The position in CaptionText of the marked letter, -1 when there is none.
int MarkedIndex(std::string_view caption);
// The marked letter in upper case, 0 when there is none.
char Accelerator(std::string_view caption);
// CaptionText at (row, col), at most `width` cells, the marked letter underlined.
void PutCaption(CellBuffer& buffer, int row, int col, std::string_view caption, int width,
                const Cell& style);

// Whether two code page 850 bytes are the same letter without regard to case.
bool SameLetter(std::uint8_t a, std::uint8_t b);
int TextWidth(std::string_view text);

// A drop-down list opens as a framed box under its control, as wide as `width`, showing up
// to kListRows items from item `top` on.
inline constexpr int kListRows = 8;
// Moves `top` as little as needed for `highlight` to be shown.
void KeepVisible(int highlight, int count, int& top);
// `row`, `col` are the control's top left; items are cut to the box's inside.
void DrawList(CellBuffer& buffer, int row, int col, int width,
              const std::vector<std::string>& items, int highlight, int top);
// The item under a click at (row, col) relative to the control's top left, -1 for none.
int ListItemAt(int row, int col, int width, int count, int top);

// An event for an open list. Up, Down, Home, End and typed letters move `highlight`
// (`first_bytes` holds each item's first byte, for type-to-select); Enter, or a click on an
// item, picks; Esc, F4, Alt+Down or a click on the control itself close the list. Any other
// event closes the list and is not handled, so that the form can act on it. Clicks are
// relative to the control's top left; `list_width` is the width of the open list's box and
// `list_left` its column relative to the control's (0, or less when moved left).
struct OpenList {
  int& highlight;
  int& top;  // the first item shown, kept so that the highlight is shown
  const std::vector<std::uint8_t>& first_bytes;
  int control_width;
  int list_width;
  int list_left;
  std::function<void(int)> pick;
  std::function<void()> close;
};
Handled OnOpenListEvent(const Event& event, const OpenList& list);
// The next index after `from` (wrapping) whose first byte is `typed`, -1 when none.
int NextStartingWith(const std::vector<std::uint8_t>& first_bytes, int from, std::uint8_t typed);

// Applies Backspace, Delete, Left, Right, Home, End or a typed character (byte 32 and up) to
// a line of text and its cursor. Returns whether the event was one of these; sets `edited`
// when the text changed.
bool EditLine(const Event& event, std::string& text, std::size_t& cursor, bool& edited);

// Names of forms and controls match without regard to letter case.
bool SameName(std::string_view a, std::string_view b);

}  // namespace tvr::ui::draw
