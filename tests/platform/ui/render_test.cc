// Drawing of forms and controls, compared with pictures written by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/control.h"
#include "platform/ui/drive_list.h"
#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_box.h"

namespace tvr::ui {
namespace {

// Fixture holding an in-memory screen and an application that draws on it. A test adds forms,
// shows them, sends events through Dispatch and calls Render, then compares the cells the screen
// was given. Positions count from 0, row before column.
class RenderTest : public ::testing::Test {
 protected:
  // The test macros build the fixture without arguments, so these defaults give its tests a screen
  // of 24 columns by 11 rows. The screen takes columns first, while forms and controls take rows
  // first.
  explicit RenderTest(int cols = 24, int rows = 11) : screen_(cols, rows), app_(screen_) {}

  // Hands the form over to the application and returns a reference to it, which stays usable only
  // while app_ keeps the form. Nothing is drawn until the test calls Show and renders.
  Form& NewForm(std::string caption, int top, int left, int height, int width,
                Frame frame = Frame::kSingle) {
    return app_.AddForm(
        std::make_unique<Form>("Demo", std::move(caption), top, left, height, width, frame));
  }

  // Must stay declared before app_: members are built in declaration order and destroyed in
  // reverse, and app_ is built on this screen.
  MemoryScreen screen_;
  Application app_;
};

// The form's frame starts at row 1, column 2, so its inside starts at row 2, column 3. The menu
// takes that first inside row and control row 0 lands on screen row 3. The text box at 0, 6
// therefore has its corner at row 3, column 9 and its first character at row 4, column 10.
TEST_F(RenderTest, FormWithFrameCaptionMenuLabelTextBoxAndButton) {
  Form& form = NewForm("Demo", 1, 2, 9, 20);
  form.AddMenu({"quit", "&Quit", {{"quit_all", "Q&uit", nullptr}}});
  form.Add<Label>("Label1", "Name:", 0, 0, 1, 5);
  form.Add<TextBox>("Text1", 0, 6, 3, 8, true).set_text("abc");
  form.Add<CommandButton>("Command1", "&Go", 3, 1, 3, 6);
  form.Show();
  app_.Render();

  EXPECT_EQ(screen_.Text(), Picture({
                                "                        ",
                                "  ┌───────Demo───────┐  ",
                                "  │ Quit             │  ",
                                "  │Name: ┌──────┐    │  ",
                                "  │      │abc   │    │  ",
                                "  │      └──────┘    │  ",
                                "  │ ┌────┐           │  ",
                                "  │ │ Go │           │  ",
                                "  │ └────┘           │  ",
                                "  └──────────────────┘  ",
                                "                        ",
                            }));
  const CellBuffer& shown = screen_.shown();
  // A cell outside the form keeps the light grey on black of the empty screen, while the text box
  // next checked is black on light grey.
  EXPECT_EQ(shown.At(0, 0), (Cell{U' ', Color::kLightGrey, Color::kBlack}));
  EXPECT_EQ(shown.At(4, 10), (Cell{U'a', Color::kBlack, Color::kLightGrey}));
  EXPECT_TRUE(shown.At(2, 4).underline) << "Q of &Quit";
  EXPECT_FALSE(shown.At(2, 5).underline);
  EXPECT_TRUE(shown.At(7, 6).underline) << "G of &Go";
  EXPECT_FALSE(shown.At(7, 6).reverse) << "the button does not have the focus";
  // The text box has the focus: the cursor stands on its first character.
  EXPECT_EQ(screen_.cursor_row(), 4);
  EXPECT_EQ(screen_.cursor_col(), 10);
}

// An empty caption leaves the top line unbroken, with no gap where the text would stand.
TEST_F(RenderTest, DoubleFrameWithoutCaption) {
  Form& form = NewForm("", 0, 0, 3, 6, Frame::kDouble);
  form.Show();
  app_.Render();
  EXPECT_EQ(Row(screen_.shown(), 0, 6), "╔════╗");
  EXPECT_EQ(Row(screen_.shown(), 1, 6), "║    ║");
  EXPECT_EQ(Row(screen_.shown(), 2, 6), "╚════╝");
}

TEST_F(RenderTest, CaptionKeepsItsBlanksAndIsCentredHalfToEven) {
  // 20 - 7 = 13 cells left over: 6.5 rounds to 6.
  NewForm(" Title ", 0, 0, 3, 20).Show();
  app_.Render();
  EXPECT_EQ(Row(screen_.shown(), 0, 20), "┌───── Title ──────┐");
}

// A form of 5 by 10 leaves 3 rows of 8 cells inside its frame. The label starts at column 2, so
// only 6 of its 12 characters fit, and the button starting on the last inside row shows just its
// top edge. Print begins at the inside's top left corner and fills the two cells before the label.
TEST_F(RenderTest, ControlsAreClippedToTheInteriorAndPrintedLinesDrawOver) {
  Form& form = NewForm("", 0, 0, 5, 10);
  form.Add<Label>("Label1", "0123456789AB", 0, 2, 1, 12);
  form.Add<CommandButton>("Command1", "&OK", 2, 0, 3, 6);  // bottom two rows hidden
  form.Show();
  form.Print("xy");
  app_.Render();
  const std::vector<std::string> rows = {
      "┌────────┐", "│xy012345│", "│        │", "│┌────┐  │", "└────────┘",
  };
  for (int r = 0; r < 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Row(screen_.shown(), r, 10), rows[r]);
  }
}

// The label is 8 cells wide. Centring puts half of the unused cells on the left, as with "ab": 8 -
// 2 = 6, so 3 blanks come first. Text that is too long keeps its beginning even when aligned
// right.
TEST_F(RenderTest, LabelAlignments) {
  struct Case {
    const char* label;
    Align align;
    const char* text;
    const char* row;
  } cases[] = {
      {"left", Align::kLeft, "ab", "│ab      │"},
      {"right", Align::kRight, "ab", "│      ab│"},
      {"centre, even rest", Align::kCenter, "ab", "│   ab   │"},
      {"centre, half to even", Align::kCenter, "abc", "│  abc   │"},   // 2.5 -> 2
      {"centre, half up to even", Align::kCenter, "a", "│    a   │"},  // 3.5 -> 4
      {"cut at the width", Align::kRight, "0123456789", "│01234567│"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A screen and application for each case, so that no form of an earlier case is still on
    // display.
    MemoryScreen screen(12, 3);
    Application app(screen);
    Form& form = app.AddForm(std::make_unique<Form>("F", "", 0, 0, 3, 10));
    form.Add<Label>("Label1", c.text, 0, 0, 1, 8, c.align);
    form.Show();
    app.Render();
    EXPECT_EQ(Row(screen.shown(), 1, 10), c.row);
  }
}

// A line breaks at the last blank that lets it fit, and that blank is dropped. In the warning,
// "assigned" ends at character 35 of 38 and " Topic" would need 41, so "Topic" starts the next
// line. A word longer than the line is cut at the full width: "cdefghij" becomes "cdef" and
// "ghij".
TEST_F(RenderTest, MultiLineTextBoxWrapsAtBlanksAndBreaksLongWords) {
  struct Case {
    const char* label;
    const char* text;
    int width;
    std::vector<std::string> rows;
  } cases[] = {
      {"the warning's message",
       "You have chosen an already assigned Topic letter. Please make another choice.",
       38,
       {"You have chosen an already assigned   ", "Topic letter. Please make another     ",
        "choice.                               "}},
      {"a word longer than the width", "ab cdefghij", 4, {"ab  ", "cdef", "ghij"}},
      {"a blank just past the width breaks there", "abcd efg", 4, {"abcd", "efg ", "    "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryScreen screen(c.width + 2, 5);
    Application app(screen);
    Form& form = app.AddForm(std::make_unique<Form>("F", "", 0, 0, 5, c.width + 2));
    form.Add<CommandButton>("Command1", "&OK", 0, 0, 1, 1).set_visible(false);
    form.Add<TextBox>("Text1", 0, 0, 3, c.width, false, true).set_text(c.text);
    form.Show();
    app.Render();
    // Screen row 0 is the form's top frame, so text row r stands on row r + 1. The box has no
    // border of its own here, and its unused cells and rows must come out as blanks.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(screen.shown().RowText(r + 1), "│" + c.rows[r] + "│");
  }
}

// A box 6 wide with a border shows 4 characters, starting at screen column 2. After six letters
// the cursor is at position 6, so the view starts at position 3 and the cursor stands in column 2
// + 3 = 5. Home moves the view back to the start; the text itself is never shortened.
TEST_F(RenderTest, SingleLineTextBoxScrollsToKeepTheCursorVisible) {
  Form& form = NewForm("", 0, 0, 5, 8);
  TextBox& box = form.Add<TextBox>("Text1", 0, 0, 3, 6, true);
  form.Show();
  for (char c : std::string("abcdef")) app_.Dispatch(Event::Character(c));
  app_.Render();
  // Four characters show: the cursor after "f" needs the fourth cell.
  EXPECT_EQ(Row(screen_.shown(), 2, 8), "││def ││");
  EXPECT_EQ(screen_.cursor_col(), 5);
  app_.Dispatch(Event::Of(Key::kHome));
  app_.Render();
  EXPECT_EQ(Row(screen_.shown(), 2, 8), "││abcd││");
  EXPECT_EQ(screen_.cursor_col(), 2);
  EXPECT_EQ(box.text(), "abcdef");
}

// The control covers screen columns 2 to 7, with the arrow in the last. Its open list has the same
// width, frame included, which leaves 4 cells for an entry and cuts the first item to "Alph".
TEST_F(RenderTest, ComboBoxClosedFocusedAndOpen) {
  Form& form = NewForm("", 0, 0, 8, 12);
  auto& combo = form.Add<ComboBox>("Combo1", 0, 1, 1, 6, ComboBox::Style::kDropDownList);
  combo.AddItem("Alpha long item");
  combo.AddItem("Beta");
  combo.SetListIndex(1);
  form.Show();
  app_.Render();
  EXPECT_EQ(Row(screen_.shown(), 1, 12), "│ Beta ↓   │");
  EXPECT_TRUE(screen_.shown().At(1, 2).reverse) << "focused: the text part is reversed";
  EXPECT_FALSE(screen_.shown().At(1, 7).reverse) << "the arrow is not";

  app_.Dispatch(Event::Of(Key::kAltDown));
  app_.Render();
  EXPECT_EQ(Row(screen_.shown(), 2, 12), "│ ┌────┐   │");
  EXPECT_EQ(Row(screen_.shown(), 3, 12), "│ │Alph│   │");
  EXPECT_EQ(Row(screen_.shown(), 4, 12), "│ │Beta│   │");
  EXPECT_EQ(Row(screen_.shown(), 5, 12), "│ └────┘   │");
  EXPECT_FALSE(screen_.shown().At(3, 3).reverse);
  EXPECT_TRUE(screen_.shown().At(4, 3).reverse) << "the selected entry is highlighted";
}

// Eight of the twelve entries show at a time. Nine steps down reach index 9, so the first entry
// shown becomes index 2, "ccc". Three steps up reach index 6, still in view, so the list stays put
// and "ggg" is on row 3 + 4 = 7.
TEST_F(RenderTest, LongOpenListScrollsOnlyWhenTheHighlightLeavesIt) {
  Form& form = NewForm("", 0, 0, 3, 10);
  auto& combo = form.Add<ComboBox>("Combo1", 0, 0, 1, 5, ComboBox::Style::kDropDownList);
  for (char c = 'a'; c <= 'l'; ++c) combo.AddItem(std::string(3, c));
  combo.SetListIndex(0);
  form.Show();
  app_.Dispatch(Event::Of(Key::kF4));
  for (int i = 0; i < 9; ++i) app_.Dispatch(Event::Of(Key::kDown));  // to jjj: shows ccc..jjj
  for (int i = 0; i < 3; ++i) app_.Dispatch(Event::Of(Key::kUp));    // to ggg: no scrolling
  app_.Render();
  std::string shown;
  for (int r = 3; r <= 10; ++r) shown += Row(screen_.shown(), r, 6) + "\n";
  EXPECT_EQ(shown, " │ccc│\n │ddd│\n │eee│\n │fff│\n │ggg│\n │hhh│\n │iii│\n │jjj│\n");
  EXPECT_TRUE(screen_.shown().At(7, 2).reverse) << "ggg";
  // A click has to be mapped through the scroll position: the top row now means index 2, not index
  // 0.
  app_.Dispatch(Event::Click(3, 2));  // the first row shown
  EXPECT_EQ(combo.text(), "ccc");
}

// The form ends at row 2, where the list's top edge replaces part of the form's bottom frame. The
// rest of the list hangs below the form and must not be clipped to it.
TEST_F(RenderTest, OpenListDrawsOverOtherFormsAndOutsideItsOwn) {
  Form& form = NewForm("", 0, 0, 3, 10);
  auto& combo = form.Add<ComboBox>("Combo1", 0, 0, 1, 5, ComboBox::Style::kDropDownList);
  combo.AddItem("one");
  combo.SetListIndex(0);
  form.Show();
  app_.Dispatch(Event::Of(Key::kF4));
  app_.Render();
  EXPECT_EQ(Row(screen_.shown(), 2, 8), "└┌───┐──");
  EXPECT_EQ(Row(screen_.shown(), 3, 6), " │one│");
  EXPECT_EQ(Row(screen_.shown(), 4, 6), " └───┘");
}

// The drives are given as D, C but listed by letter, and a lower-case letter selects a drive given
// in upper case. Closed, the control shows only the letter; open, the list widens to its longest
// entry, "d: /mnt/cd", 10 characters plus 2 for the frame.
TEST_F(RenderTest, DriveListShowsTheDriveAndOpensWithDirectories) {
  Form& form = NewForm("", 0, 0, 7, 20);
  auto& drives = form.Add<DriveListBox>("Drive1", 0, 0, 1, 5);
  drives.SetDrives({{'D', "/mnt/cd"}, {'C', "/"}});
  drives.SelectDrive('d');
  form.Show();
  app_.Render();
  EXPECT_EQ(Row(screen_.shown(), 1, 6), "│d:  ↓");
  EXPECT_EQ(drives.Drive(), "d:");
  app_.Dispatch(Event::Of(Key::kAltDown));
  app_.Render();
  EXPECT_EQ(Row(screen_.shown(), 3, 13), "││c: /      │");
  EXPECT_EQ(Row(screen_.shown(), 4, 13), "││d: /mnt/cd│");
}

// The list is 12 cells wide. From column 17 it would run past the 24 columns, so it starts at 24 -
// 12 = 12 instead.
TEST_F(RenderTest, DriveListNearTheRightEdgeOpensMovedLeftToStayOnScreen) {
  Form& form = NewForm("", 0, 10, 7, 14);
  auto& drives = form.Add<DriveListBox>("Drive1", 0, 6, 1, 5);  // screen column 17
  drives.SetDrives({{'C', "/"}, {'D', "/mnt/cd"}});
  form.Show();
  app_.Dispatch(Event::Of(Key::kF4));
  app_.Render();
  EXPECT_EQ(Row(screen_.shown(), 2, 24), "          │ ┌──────────┐");
  EXPECT_EQ(Row(screen_.shown(), 3, 24), "          │ │c: /      │");
  EXPECT_EQ(Row(screen_.shown(), 4, 24), "          │ │d: /mnt/cd│");
  EXPECT_EQ(Row(screen_.shown(), 5, 24), "          │ └──────────┘");
  // Column 13 lies left of the control itself, so this click only works if clicks are tested
  // against the list's moved position.
  app_.Dispatch(Event::Click(4, 13));  // on "d:" of the moved list
  EXPECT_EQ(drives.Drive(), "d:");
  EXPECT_FALSE(drives.HasOpenList());
}

// The first button spans screen columns 1 to 12, so 2 to 11 are the cells inside its frame. The
// second starts at column 13, which puts its "N" at column 15.
TEST_F(RenderTest, FocusedAndDisabledButtons) {
  Form& form = NewForm("", 0, 0, 5, 20);
  form.Add<CommandButton>("Command1", "&Continue", 0, 0, 3, 12);
  form.Add<CommandButton>("Command2", "&No", 0, 12, 3, 6).set_enabled(false);
  form.Show();
  app_.Render();
  const CellBuffer& shown = screen_.shown();
  EXPECT_EQ(Row(shown, 2, 20), "││ Continue ││ No ││");
  for (int col = 2; col <= 11; ++col) EXPECT_TRUE(shown.At(2, col).reverse) << col;
  EXPECT_FALSE(shown.At(2, 1).reverse) << "the frame is not reversed";
  EXPECT_EQ(shown.At(2, 15).fg, Color::kDarkGrey);
  EXPECT_EQ(shown.At(2, 15).bg, Color::kLightGrey);
  EXPECT_EQ(screen_.cursor_row(), -1) << "no text cursor on a button";
}

// The forms overlap in rows 1 and 2, columns 2 to 5. The form shown last covers the other there,
// and showing the first one again brings it back to the front without moving either.
TEST_F(RenderTest, ActiveFormIsOnTopAndResizeRedrawsAtTheNewSize) {
  Form& below = NewForm("A", 0, 0, 3, 6);
  Form& above = NewForm("B", 1, 2, 3, 6);
  below.Show();
  above.Show();
  screen_.Resize(8, 4);
  app_.Run();
  EXPECT_EQ(screen_.Text(), Picture({"┌─A──┐  ", "│ ┌─B──┐", "└─│    │", "  └────┘"}));
  below.Show();
  app_.Render();
  EXPECT_EQ(screen_.Text(), Picture({"┌─A──┐  ", "│    │─┐", "└────┘ │", "  └────┘"}));
}

}  // namespace
}  // namespace tvr::ui
