// The operator's roads through the forms, by keys and by mouse: the choice, Continue, New
// Group with a duplicate and with a free letter, and Quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/drive_list.h"
#include "platform/ui/form.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_box.h"
#include "startup/program.h"

namespace tvr {
namespace {

using testing::Board;
using testing::TopicBytes;
using ui::Event;
using ui::Key;

using Script = std::vector<Event>;

// Turns each key into one event, in the order listed, so that scripts can be joined with the
// operator+ below.
Script Keys(std::initializer_list<Key> keys) {
  Script script;
  for (Key key : keys) script.push_back(Event::Of(key));
  return script;
}
Script Typed(std::string_view text) {
  Script script;
  // The cast goes through an unsigned byte because a plain char may be signed, and a byte above
  // 127 would then turn negative.
  for (char c : text) script.push_back(Event::Character(static_cast<std::uint8_t>(c)));
  return script;
}
// Takes the left script by value, so it can be extended and returned while the named click
// constants stay as they are. Chained sums play from left to right.
Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Script Alt(char letter) { return {Event::Alt(letter)}; }
Script Click(int row, int col) { return {Event::Click(row, col)}; }

// Screen positions at 80 x 25, from the forms' places after centring (a menu bar pushes the
// interior down one row): Prestart's interior starts at row 10, column 9; Start's at row 8,
// column 14; Alt's at row 8, column 16; Dupe's at row 9, column 16.
const Script kClickPrestartOk = Click(15, 38);
// Two rows below the interior's start at row 10, on the box itself; the click opens its list.
const Script kClickPrestartCombo = Click(12, 20);
// Works only after the click on the combo box has opened the list. This is also the middle row of
// the OK button, but column 20 lies to the left of it.
const Script kClickNightOwlItem = Click(15, 20);  // second row of the list under the box
const Script kClickContinue = Click(16, 32);
const Script kClickNewGroup = Click(16, 46);
// Column 36 is the first cell inside the letter box, where the cursor stands when the dialog
// opens.
const Script kClickAltLetter = Click(10, 36);
const Script kClickAltDescription = Click(13, 40);
const Script kClickAltContinue = Click(10, 50);
const Script kClickDupeOk = Click(11, 60);

// A board with a run started, whose Continue only notes the choice and drive it would import.
class LiveRun {
 public:
  // Board files written before the run starts, by name.
  using Files = std::vector<std::pair<std::string, std::string>>;
  // The board files are written before StartUp so that the forms load them. dbgroup.cfg is written
  // even when empty, and files of the same name in the second argument would replace it.
  explicit LiveRun(const std::string& dbgroup = "", const Files& files = {}) {
    board.Write("dbgroup.cfg", dbgroup);
    for (const auto& [name, bytes] : files) board.Write(name, bytes);
    StartUp(board.session);
    // Set after StartUp, which itself wires Continue to the import; set earlier, this handler
    // would be overwritten. It captures this, so a LiveRun has to stay where it was built.
    board.session.on_continue = [this] {
      ++continues;
      // Read at the moment Continue is pressed, from the first dialog, which is hidden by then but
      // still loaded.
      choice = board.session.prestart->Get<ui::ComboBox>("COMBO1").ListIndex();
      drive = board.session.start->Get<ui::DriveListBox>("Drive1").Drive();
    };
  }
  // Dispatches the events one after another with no wait for background work, which is enough here
  // because the handler above starts no import.
  void Play(const Script& script) {
    for (const Event& event : script) board.app.Dispatch(event);
  }
  // The result of the search is dereferenced at once, so the name must belong to a form the
  // application already has.
  ui::Form& Form(std::string_view name) { return *board.app.FindForm(name); }
  template <class T>
  T& Control(std::string_view form, std::string_view name) {
    return Form(form).Get<T>(name);
  }

  Board board;
  int continues = 0;
  // Neither a list index nor the -1 of text that matches no entry, so a value of -2 means that
  // Continue did not run.
  int choice = -2;
  std::string drive;
};

// Each script has to pass both forms: first OK in the choice dialog, then Continue in the upload
// form. The choice expected is the zero-based index in the first dialog's list, or -1 for typed
// text.
TEST(ChoiceFlow, OkShowsTheUploadFormAndContinueReadsTheChoice) {
  struct Case {
    const char* label;
    Script script;
    int choice;
  };
  // In the longest key script F4 opens the list, Down moves to the second entry and Enter takes
  // it; Tab then reaches OK, Enter presses it, and the last Enter presses Continue as the default
  // button of the upload form.
  const Case cases[] = {
      {"Alt+O, then Enter on the default button", Alt('o') + Keys({Key::kEnter}), 0},
      {"Tab to OK and Enter, then Alt+C", Keys({Key::kTab, Key::kEnter}) + Alt('c'), 0},
      {"clicks, untouched", kClickPrestartOk + kClickContinue, 0},
      {"Down picks Night Owl", Keys({Key::kDown}) + Alt('o') + Alt('c'), 1},
      {"Night Owl from the open list by keys",
       Keys({Key::kF4, Key::kDown, Key::kEnter, Key::kTab, Key::kEnter, Key::kEnter}), 1},
      {"Night Owl by clicks",
       kClickPrestartCombo + kClickNightOwlItem + kClickPrestartOk + kClickContinue, 1},
      {"typed text selects no entry", Typed("x") + Alt('o') + Keys({Key::kEnter}), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new run for each case, so the count of Continue starts at zero and no earlier choice is
    // carried over.
    LiveRun run;
    EXPECT_FALSE(run.Form("Start").visible());  // never before OK
    run.Play(c.script);
    EXPECT_FALSE(run.Form("Prestart").visible());
    // OK hides the dialog but must not unload it, because Continue still reads the choice from its
    // combo box.
    EXPECT_TRUE(run.Form("Prestart").loaded());
    EXPECT_TRUE(run.Form("Start").visible());
    EXPECT_EQ(run.continues, 1);
    EXPECT_EQ(run.choice, c.choice);
    // No script touches the drive list, so Continue has to see the drive it started on.
    EXPECT_EQ(run.drive, "c:");
  }
}

// The progress fields are read-only: out of the focus order, and typing reaches none.
TEST(StartFocus, FollowsTheFocusOrderAndSkipsLabelsAndProgressFields) {
  // The expected order starts and ends with Drive1, so each case also proves that the focus wraps
  // round, forwards or backwards.
  struct Case {
    const char* label;
    Key key;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"Tab", Key::kTab, {"Drive1", "Combo1", "Command1", "Command2", "Drive1"}},
      {"Shift+Tab", Key::kBackTab, {"Drive1", "Command2", "Command1", "Combo1", "Drive1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LiveRun run;
    run.Play(Alt('o'));
    for (const std::string& name : c.order) {
      SCOPED_TRACE(name);
      ASSERT_NE(run.Form("Start").focused(), nullptr);
      EXPECT_EQ(run.Form("Start").focused()->name(), name);
      // The digits are typed at each stop before moving on. Had a progress field taken the focus,
      // they would show up in the check of the five fields below.
      run.Play(Typed("999") + Keys({c.key}));
    }
    for (const char* field : {"Text2", "Text3", "Text4", "Text5", "Text6"}) {
      SCOPED_TRACE(field);
      EXPECT_EQ(run.Control<ui::TextBox>("Start", field).text(), "");
    }
  }
}

// Grown as Continue grows it, a click on a progress field leaves the focus where it was.
TEST(StartFocus, AClickOnAProgressFieldTakesNoFocus) {
  LiveRun run;
  // Tab moves the focus from Drive1 to Combo1, so a focus that stayed put can be told from one
  // that fell back to the first control.
  run.Play(Alt('o') + Keys({Key::kTab}));
  ui::Form& start = run.Form("Start");
  // 23 is the height the form has after a real Continue. Centring comes after it because the top
  // depends on the height, and the click below is worked out from the new place.
  start.set_height(23);
  start.CentreOnScreen();
  const auto& bytes = run.Control<ui::TextBox>("Start", "Text6");
  // The field's place is relative to the form's interior, so both are added, with one row and two
  // columns more to land inside the box. The 7 typed next must not reach it.
  run.Play(Click(start.interior_top() + bytes.top() + 1, start.interior_left() + bytes.left() + 2) +
           Typed("7"));
  ASSERT_NE(start.focused(), nullptr);
  EXPECT_EQ(start.focused()->name(), "Combo1");
  EXPECT_EQ(bytes.text(), "");
}

// Records A, B and C, each with a Tail of its own.
std::string ThreeTopics() {
  return TopicBytes('F', 'A', "Applications", 'a') + TopicBytes('F', 'B', "Business", 'b') +
         TopicBytes('F', 'C', "Communications", 'c');
}

// Plays three scripts on one run: a taken letter, the answer to the warning, then a free letter.
// The lower-case b must count as a duplicate of the record B.
TEST(NewGroupFlow, DuplicateWarnsThenOkEmptiesTheBoxesThenAFreeLetterIsAdded) {
  struct Case {
    const char* label;
    Script open_and_enter_duplicate;
    Script answer_warning;
    const char* focus_after_ok;  // where the dialog's focus is back, nullptr when not checked
    Script enter_free_letter;
  };
  // In the key case OK leaves the focus on Command1, so the last script needs one Tab to come
  // round to the letter box. The mouse case clicks the box instead and leaves the focus unchecked.
  const Case cases[] = {
      {"keys", Alt('o') + Alt('n') + Typed("b") + Keys({Key::kTab}) + Typed("Bits") + Alt('c'),
       Keys({Key::kEnter}), "Command1",
       Keys({Key::kTab}) + Typed("Q") + Keys({Key::kTab}) + Typed("Games") + Alt('c')},
      {"mouse",
       kClickPrestartOk + kClickNewGroup + kClickAltLetter + Typed("b") + kClickAltDescription +
           Typed("Bits") + kClickAltContinue,
       kClickDupeOk, nullptr,
       kClickAltLetter + Typed("Q") + kClickAltDescription + Typed("Games") + kClickAltContinue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LiveRun run(ThreeTopics());
    run.Play(c.open_and_enter_duplicate);
    ASSERT_NE(run.board.session.dupe, nullptr);
    EXPECT_TRUE(run.Form("Dupe").visible());
    EXPECT_TRUE(run.Form("Alt").visible());
    EXPECT_FALSE(run.Form("Start").visible());
    // While the warning is up the dialog stays visible behind it with its Continue disabled; the
    // OK below enables it again.
    EXPECT_FALSE(run.Control<ui::CommandButton>("Alt", "Command1").enabled());
    EXPECT_FALSE(run.board.session.duplicate_pending);
    // Three records of 128 bytes, 384 in all: the refused topic has added nothing to the file.
    EXPECT_EQ(run.board.session.dbgroup_file.Length(), 3 * 128);

    run.Play(c.answer_warning);
    EXPECT_FALSE(run.Form("Dupe").visible());
    EXPECT_EQ(run.Control<ui::TextBox>("Alt", "Text1").text(), "");
    EXPECT_EQ(run.Control<ui::TextBox>("Alt", "Text2").text(), "");
    EXPECT_TRUE(run.Control<ui::CommandButton>("Alt", "Command1").enabled());

    if (c.focus_after_ok != nullptr) {
      ASSERT_NE(run.Form("Alt").focused(), nullptr);
      EXPECT_EQ(run.Form("Alt").focused()->name(), c.focus_after_ok);
    }
    run.Play(c.enter_free_letter);
    EXPECT_FALSE(run.Form("Alt").visible());
    EXPECT_TRUE(run.Form("Start").visible());
    // The new topic goes to the end of the list and is selected: the fourth item has index 3.
    const auto& topics = run.Control<ui::ComboBox>("Start", "Combo1");
    ASSERT_EQ(topics.ItemCount(), 4);
    EXPECT_EQ(topics.Item(3), "Q - Games");
    EXPECT_EQ(topics.ListIndex(), 3);
    // New Group is disabled once a topic has been added.
    EXPECT_FALSE(run.Control<ui::CommandButton>("Start", "Command2").enabled());
    // Closes the run's files before their bytes are read back and compared.
    run.board.session.CloseAll();
    // Record 4 carries the Tail of record 3, the last one the scan read.
    EXPECT_EQ(run.board.Read("dbgroup.cfg"), ThreeTopics() + TopicBytes('F', 'Q', "Games", 'c'));
    // Alt+C in the new-topic dialog presses that dialog's own Continue, so the upload form's
    // Continue must not have run.
    EXPECT_EQ(run.continues, 0);
  }
}

TEST(NewGroupFlow, SevenRecordsGainAnEighthWithTheTailOfTheSeventh) {
  std::string seven;
  // Adding 32 to an ASCII capital gives its small letter, 65 + 32 = 97 for A, so each record has a
  // Tail of its own and G has g, the one the eighth record must carry.
  for (char letter = 'A'; letter <= 'G'; ++letter) {
    seven +=
        TopicBytes('F', letter, std::string("Topic ") + letter, static_cast<char>(letter + 32));
  }
  // 7 * 128 = 896; this checks the test's own data before the run starts.
  ASSERT_EQ(seven.size(), 896u);
  LiveRun run(seven);
  run.Play(kClickPrestartOk + kClickNewGroup);
  EXPECT_TRUE(run.Form("Alt").visible());
  EXPECT_FALSE(run.Form("Start").visible());
  run.Play(kClickAltLetter + Typed("Q") + kClickAltDescription + Typed("Games") +
           kClickAltContinue);
  EXPECT_EQ(run.Control<ui::ComboBox>("Start", "Combo1").text(), "Q - Games");
  EXPECT_FALSE(run.Control<ui::CommandButton>("Start", "Command2").enabled());
  // The upload form must be the active one again, not merely visible, when the dialog has closed.
  EXPECT_EQ(run.board.app.active_form(), &run.Form("Start"));
  run.board.session.CloseAll();
  EXPECT_EQ(run.board.Read("dbgroup.cfg"), seven + TopicBytes('F', 'Q', "Games", 'g'));
}

// Leaves from each of the three forms, by menu or by Ctrl+C. In the last case a letter and
// description are typed but not confirmed, so dbgroup.cfg must still hold just its three records.
TEST(QuitFlow, EndsWithAnEmptyLogAndUntouchedBoardFiles) {
  struct Case {
    const char* label;
    Script script;
  };
  const Case cases[] = {
      {"from the choice dialog, Alt+Q and U", Alt('q') + Typed("u")},
      {"from the choice dialog, F10 and Enter", Keys({Key::kF10, Key::kEnter})},
      {"from the upload form, Alt+Q and Enter", Alt('o') + Alt('q') + Keys({Key::kEnter})},
      {"from the upload form after picking a topic",
       kClickPrestartOk + Keys({Key::kTab, Key::kDown}) + Alt('q') + Typed("U")},
      {"Ctrl+C at the choice dialog", Keys({Key::kInterrupt})},
      {"Ctrl+C at the upload form", Alt('o') + Keys({Key::kInterrupt})},
      {"Ctrl+C in the new-topic dialog, a letter typed", Alt('o') + Alt('n') + Typed("Q") +
                                                             Keys({Key::kTab}) + Typed("Quests") +
                                                             Keys({Key::kInterrupt})},
  };
  // Two records of 131 bytes with a filler that makes any change to the file show.
  const std::string areas(2 * 131, 'r');
  const std::string paths = testing::SysPathsBytes("C:\\DATA", 'p');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The log starts with text in it, so finding it empty afterwards shows that this run emptied
    // it.
    LiveRun run(ThreeTopics(), {{"database.cfg", areas},
                                {"syspaths.cfg", paths},
                                {"tvrcdup.log", "the last run's log\r\n"}});
    run.Play(c.script);
    EXPECT_TRUE(run.board.app.ended());
    // Ctrl+C ends with status 0 too, the same as Quit from the menu.
    EXPECT_EQ(run.board.app.exit_status(), 0);
    EXPECT_EQ(run.continues, 0);
    run.board.session.CloseAll();
    EXPECT_EQ(run.board.Read("tvrcdup.log"), "");
    EXPECT_EQ(run.board.Read("dbgroup.cfg"), ThreeTopics());
    EXPECT_EQ(run.board.Read("database.cfg"), areas);
    EXPECT_EQ(run.board.Read("syspaths.cfg"), paths);
  }
}

}  // namespace
}  // namespace tvr

namespace tvr {
namespace {

// Start-up hands Continue to the import engines: with the disc's index missing (its folder
// is there) nothing is imported, the totals lines carry no numbers, and the program ends
// with the status of a run that went on past a skipped step.
TEST(ContinueFlow, StartUpWiresContinueToTheImport) {
  testing::Board board;
  // Only the folder is made; the index that belongs in it stays missing, which is the step the
  // import skips.
  std::filesystem::create_directory(board.PathOf("_bbs"));
  StartUp(board.session);
  // Uses a bare Board rather than LiveRun, whose handler would replace the one under test. Alt+O
  // passes the choice dialog and Enter presses Continue.
  for (const ui::Event& event : {ui::Event::Alt('o'), ui::Event::Of(ui::Key::kEnter)}) {
    board.app.Dispatch(event);
  }
  // The import runs beside the event loop, so its end must be waited for before the status and log
  // are checked.
  board.app.Settle();
  EXPECT_TRUE(board.app.ended());
  EXPECT_EQ(board.app.exit_status(), 3) << board.app.failure_report();
  // Continue grows the form from 13 rows to 23 and centres it again: (25 - 23) / 2 = 1.
  EXPECT_EQ(board.session.start->height(), 23);
  EXPECT_EQ(board.session.start->top(), 1);
  board.session.CloseAll();
  EXPECT_EQ(board.Read("tvrcdup.log"),
            "Total number of files uploaded: \r\n          Total bytes uploaded: \r\n");
}

}  // namespace
}  // namespace tvr
