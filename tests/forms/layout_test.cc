// Each form as it stands on the screen, compared with pictures drawn by hand from the
// layouts, and where centring puts the forms on screens of other sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board.h"
#include "platform/text.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_box.h"
#include "startup/program.h"

namespace tvr {
namespace {

using testing::Board;
using testing::TopicBytes;

// A form's picture, row by row, to stand at a screen position.
struct Placed {
  // Row and column of the picture's top left corner, counted from zero as the screen counts them.
  int top;
  int left;
  // One char32_t for each screen cell, so lengths and offsets are in cells; in UTF-8 a frame
  // character would take three bytes.
  std::vector<std::u32string> rows;
};

// The screen gives its rows as UTF-8, so the pictures are converted only when they are compared or
// printed.
std::string Utf8(const std::u32string& text) {
  std::string out;
  for (const char32_t ch : text) AppendUtf8(out, ch);
  return out;
}

// The whole screen, row by row: blank desktop, then each picture over the ones before it.
void ExpectScreen(const ui::MemoryScreen& screen, const std::vector<Placed>& forms) {
  // Starts from blanks, so anything the screen shows outside the pictures is a failure as well.
  std::vector<std::u32string> expected(screen.rows(), std::u32string(screen.cols(), U' '));
  for (const Placed& form : forms) {
    for (std::size_t r = 0; r < form.rows.size(); ++r) {
      // Replaces as many cells as the picture row has, which keeps the row's width. A later
      // picture hides an earlier one where they overlap, so the front form goes last. The pictures
      // have to fit on the screen.
      expected[form.top + r].replace(form.left, form.rows[r].size(), form.rows[r]);
    }
  }
  for (int r = 0; r < screen.rows(); ++r) {
    EXPECT_EQ(screen.shown().RowText(r), Utf8(expected[r])) << "screen row " << r;
  }
}

// A failed ASSERT leaves only this helper, not the test that called it, so the other pictures are
// still checked.
void ExpectPictureWidths(const Placed& form, std::size_t width) {
  for (const std::u32string& row : form.rows) ASSERT_EQ(row.size(), width) << Utf8(row);
}

// 63 cells by 10 rows. The menu bar takes the first row inside the frame, which puts the
// interior's first row at 10 and the combo box at row 12.
const Placed kPrestart{8,
                       8,
                       {
                           U"┌─────────────────────────────────────────────────────────────┐",
                           U"│ Quit                                                        │",
                           U"│                                                             │",
                           U"│               Which CDROM are you uploading?                │",
                           U"│    Walnut Creek family of CDROMs                     ↓      │",
                           U"│                                                             │",
                           U"│                         ┌────────┐                          │",
                           U"│                         │   OK   │                          │",
                           U"│                         └────────┘                          │",
                           U"└─────────────────────────────────────────────────────────────┘",
                       }};

// 54 cells by 13 rows, the height before Continue is pressed. The topic shown is the record the
// test writes to dbgroup.cfg.
const Placed kStart{6,
                    13,
                    {
                        U"┌──────────── Tavinor ROM Uploader v1.21 ────────────┐",
                        U"│ Quit                                               │",
                        U"│                                                    │",
                        U"│                                                    │",
                        U"│       What drive is your CDROM?  c:  ↓             │",
                        U"│                                                    │",
                        U"│  What group do you want bases added to?            │",
                        U"│  A - Applications                          ↓       │",
                        U"│                                                    │",
                        U"│             ┌──────────┐ ┌───────────┐             │",
                        U"│             │ Continue │ │ New Group │             │",
                        U"│             └──────────┘ └───────────┘             │",
                        U"└────────────────────────────────────────────────────┘",
                    }};

// Alt with what its two boxes show (2 and 26 cells).
std::vector<std::u32string> AltRows(const std::u32string& letter, const std::u32string& text) {
  // The letter must be 2 cells and the text 26, padded with blanks; any other length would push
  // the right edge of the frame out of line.
  return {
      U"┌───────────────New Database Topic───────────────┐",
      U"│                                                │",
      U"│                   ┌──┐       ┌──────────┐      │",
      U"│  Topic Assignment:│" + letter + U"│       │ Continue │      │",
      U"│                   └──┘       └──────────┘      │",
      U"│                   ┌──────────────────────────┐ │",
      U"│ Topic Description:│" + text + U"│ │",
      U"│                   └──────────────────────────┘ │",
      U"│                                                │",
      U"│                                                │",
      U"└────────────────────────────────────────────────┘",
  };
}

// 51 cells by 7 rows, without a position because the tests place it. It is one cell wider than the
// dialog it warns about.
const std::vector<std::u32string> kDupeRows = {
    U"╔═══════════Duplicate Topic Assignment════════════╗",
    U"║                                                 ║",
    U"║   You have chosen an already assigned    ┌────┐ ║",
    U"║   Topic letter. Please make another      │ OK │ ║",
    U"║   choice.                                └────┘ ║",
    U"║                                                 ║",
    U"╚═════════════════════════════════════════════════╝",
};

// Checks the drawings, not the program: a row one cell short or long would otherwise look like a
// fault of the form in the tests below.
TEST(Layout, PictureWidthsMatchTheForms) {
  ExpectPictureWidths(kPrestart, 63);
  ExpectPictureWidths(kStart, 54);
  ExpectPictureWidths({0, 0, AltRows(U"  ", std::u32string(26, U' '))}, 50);
  // Only the widths count here, so the position is left at zero.
  ExpectPictureWidths({0, 0, kDupeRows}, 51);
}

TEST(Layout, PrestartAtEightyByTwentyFive) {
  Board board;
  StartUp(board.session);
  // The screen is read after an explicit Render, which draws the forms as start-up left them.
  board.app.Render();
  ExpectScreen(board.screen, {kPrestart});
  // The menu title's & letter is marked; the focused combo box is highlighted.
  EXPECT_TRUE(board.screen.shown().At(9, 10).underline);
  // Column 13 is the first cell of the combo box's text, five cells in from the frame at column 8.
  // The next check looks inside the OK button, which has no focus and so no highlight.
  EXPECT_TRUE(board.screen.shown().At(12, 13).reverse);
  EXPECT_FALSE(board.screen.shown().At(15, 35).reverse);
}

TEST(Layout, StartAtEightyByTwentyFive) {
  Board board;
  // One record is enough to fill the topic box with the "A - Applications" of the picture.
  board.Write("dbgroup.cfg", TopicBytes('F', 'A', "Applications", 0));
  StartUp(board.session);
  board.app.Dispatch(ui::Event::Alt('o'));
  board.app.Render();
  ExpectScreen(board.screen, {kStart});
  EXPECT_TRUE(board.screen.shown().At(10, 48).reverse);    // Drive1 has the focus
  EXPECT_TRUE(board.screen.shown().At(16, 29).underline);  // the C of Continue
  EXPECT_TRUE(board.screen.shown().At(16, 42).underline);  // the N of New Group
}

// Runs at two heights because the dialog is centred and the warning is not: from 25 rows to 50 the
// dialog's top moves from 7 to 20, while the warning stays at row 8, column 15.
TEST(Layout, AltAndDupe) {
  struct Case {
    const char* label;
    int rows;
    int alt_top;
  };
  const Case cases[] = {{"80 x 25", 25, 7}, {"80 x 50", 50, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board(80, c.rows);
    board.Write("dbgroup.cfg", TopicBytes('F', 'B', "Business", 0));
    StartUp(board.session);
    for (const ui::Event& event : {ui::Event::Alt('o'), ui::Event::Alt('n')}) {
      board.app.Dispatch(event);
    }
    board.app.Render();
    const Placed empty_alt{c.alt_top, 15, AltRows(U"  ", std::u32string(26, U' '))};
    ExpectScreen(board.screen, {empty_alt});
    // The letter box is on the fourth row of the picture, and its first cell is 21 columns in: 15
    // + 21 = 36.
    EXPECT_EQ(board.screen.cursor_row(), c.alt_top + 3);  // in the letter box
    EXPECT_EQ(board.screen.cursor_col(), 36);

    // The small b collides with the record B, so Alt+C brings up the warning instead of adding a
    // topic.
    for (const ui::Event& event : {ui::Event::Character('b'), ui::Event::Of(ui::Key::kTab),
                                   ui::Event::Character('x'), ui::Event::Alt('c')}) {
      board.app.Dispatch(event);
    }
    board.app.Render();
    const Placed typed_alt{c.alt_top, 15, AltRows(U"b ", U"x" + std::u32string(25, U' '))};
    // The warning is listed last because it lies in front. At 25 rows it covers part of the
    // dialog; at 50 rows the two do not touch, and both must show whole.
    ExpectScreen(board.screen, {typed_alt, {8, 15, kDupeRows}});
    EXPECT_TRUE(board.screen.shown().At(11, 59).reverse);  // OK has the focus
  }
}

// Halves go to the even neighbour, so 7.5 and 8.5 both give 8. Plain rounding up would put the
// first dialog at column 9 on an 80-column screen.
TEST(Layout, CentringHalvesToEven) {
  struct Case {
    const char* label;
    int cols;
    int rows;
    int prestart_top, prestart_left;
    int start_top, start_left;
    int alt_top, alt_left;
  };
  // The heights not worked out below follow the same rule. With 24 rows: 14 / 2 = 7, 5.5 -> 6 and
  // 6.5 -> 6. With 30 rows: 10, 8.5 -> 8 and 9.5 -> 10.
  const Case cases[] = {
      // (25 - 10) / 2 = 7.5 -> 8, (80 - 63) / 2 = 8.5 -> 8; (25 - 13) / 2 = 6; (25 - 11) / 2 = 7.
      {"80 x 25", 80, 25, 8, 8, 6, 13, 7, 15},
      // 16.5 -> 16; 15; 16.
      {"80 x 43", 80, 43, 16, 8, 15, 13, 16, 15},
      // 20; 18.5 -> 18; 19.5 -> 20.
      {"80 x 50", 80, 50, 20, 8, 18, 13, 20, 15},
      // (81 - 63) / 2 = 9; (81 - 54) / 2 = 13.5 -> 14; (81 - 50) / 2 = 15.5 -> 16.
      {"81 x 24", 81, 24, 7, 9, 6, 14, 6, 16},
      // (132 - 63) / 2 = 34.5 -> 34; 39; 41.
      {"132 x 30", 132, 30, 10, 34, 8, 39, 10, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board(c.cols, c.rows);
    board.Write("dbgroup.cfg", TopicBytes('F', 'A', "Taken", 0));
    StartUp(board.session);
    // Presses the buttons through the controls, because the places to click differ with each
    // screen size.
    board.session.prestart->Get<ui::CommandButton>("Command1").Click();
    board.session.start->Get<ui::CommandButton>("Command2").Click();
    const auto at = [](const ui::Form* form) { return std::pair(form->top(), form->left()); };
    // The first dialog is hidden by now, but it is still loaded and keeps the place it was given.
    EXPECT_EQ(at(board.session.prestart), std::pair(c.prestart_top, c.prestart_left));
    EXPECT_EQ(at(board.session.start), std::pair(c.start_top, c.start_left));
    // The tops expected for the upload form hold for this height; it grows only when Continue is
    // pressed.
    EXPECT_EQ(board.session.start->height(), 13);
    EXPECT_EQ(at(board.session.alt), std::pair(c.alt_top, c.alt_left));
    // The warning has no load step: it stands where it was made.
    board.session.alt->Get<ui::TextBox>("Text1").set_text("a");
    // The letter a is already taken by the record A, so the next click has to raise the warning.
    board.session.alt->Get<ui::TextBox>("Text2").set_text("Again");
    board.session.alt->Get<ui::CommandButton>("Command1").Click();
    // Guards the use of the pointer on the next line, which expects the same place at every screen
    // size.
    ASSERT_NE(board.session.dupe, nullptr);
    EXPECT_EQ(at(board.session.dupe), std::pair(8, 15));
  }
}

}  // namespace
}  // namespace tvr
