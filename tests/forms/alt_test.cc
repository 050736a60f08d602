// The new-topic dialog's Continue: which letter boxes are duplicates, what is stored, and
// what the topic list shows; and Esc, which leaves it with nothing written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "board.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_box.h"
#include "startup/program.h"

namespace tvr {
namespace {

using testing::Board;
using testing::TopicBytes;

// A, B and C are ordinary topics; L has a lower-case Kind (not listed, still taken); the
// code page 850 capital E acute (0x90) is taken too.
std::string Topics() {
  return TopicBytes('F', 'A', "Applications", 1) + TopicBytes('F', 'B', "Business", 2) +
         TopicBytes('F', 'C', "Communications", 3) + TopicBytes('f', 'L', "Lower kind", 4) +
         TopicBytes('F', '\x90', "Etudes", 5);
}

// Starts a run over a board of Topics() and presses the choice dialog's OK.
void StartOnTopics(Board& board) {
  board.Write("dbgroup.cfg", Topics());
  StartUp(board.session);
  board.session.prestart->Get<ui::CommandButton>("Command1").Click();
}

// Opens the dialog from the upload form and presses its Continue with the boxes filled.
void PressContinue(Session& session, const std::string& letter, const std::string& description) {
  session.start->Get<ui::CommandButton>("Command2").Click();
  ASSERT_NE(session.alt, nullptr);
  session.alt->Get<ui::TextBox>("Text1").set_text(letter);
  session.alt->Get<ui::TextBox>("Text2").set_text(description);
  session.alt->Get<ui::CommandButton>("Command1").Click();
}

TEST(AltContinue, TestsAndStoresTheTrimmedUpperCasedLetter) {
  const std::string sixty(60, 'd');
  struct Case {
    const char* label;
    std::string letter;
    std::string description;
    bool warned;
    std::string appended;  // the record written, "" for none
    std::string item;      // the item added to the topic list, "" for none
  };
  const Case cases[] = {
      {"lower-case b against B", "b", "Bits", true, "", ""},
      {"blanks around c", " c ", "Cees", true, "", ""},
      {"CD is tested as C", "CD", "Compact discs", true, "", ""},
      {"a taken letter with no description still warns", "A", "", true, "", ""},
      {"a Kind other than F still takes its letter", "l", "Lists", true, "", ""},
      {"accented lower case against its capital", "\x82", "Etc", true, "", ""},
      {"empty letter box: nothing at all", "", "Games", false, "", ""},
      {"blanks only count as empty", "   ", "Games", false, "", ""},
      {"free letter, empty description: nothing", "q", "", false, "", ""},
      // The item starts with the letter stored: the importers file the run's areas under it.
      {"free letter stored and listed upper-cased", "q", "Games", false,
       TopicBytes('F', 'Q', "Games", '\x05'), "Q - Games"},
      {"a leading blank of the letter box is not the letter", " Q", "Quests", false,
       TopicBytes('F', 'Q', "Quests", '\x05'), "Q - Quests"},
      {"leading blanks of the description are kept", " d", "  Demos", false,
       TopicBytes('F', 'D', "  Demos", '\x05'), "D -   Demos"},
      {"QR stored and listed as Q", "QR", "Quirks", false, TopicBytes('F', 'Q', "Quirks", '\x05'),
       "Q - Quirks"},
      {"accented lower case stored and listed as its capital", "\x87", "Cedilla", false,
       TopicBytes('F', '\x80', "Cedilla", '\x05'), "\x80 - Cedilla"},
      {"a description of 60 stored as 50, shown whole", "Z", sixty, false,
       TopicBytes('F', 'Z', sixty.substr(0, 50), '\x05'), "Z - " + sixty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    StartOnTopics(board);
    PressContinue(board.session, c.letter, c.description);

    const bool added = !c.appended.empty();
    EXPECT_EQ(board.session.dupe != nullptr && board.session.dupe->visible(), c.warned);
    EXPECT_EQ(board.session.alt->Get<ui::CommandButton>("Command1").enabled(), !c.warned);
    EXPECT_FALSE(board.session.duplicate_pending);
    EXPECT_EQ(board.session.alt->visible(), !added);
    EXPECT_EQ(board.session.start->visible(), added);
    EXPECT_EQ(board.session.start->Get<ui::CommandButton>("Command2").enabled(), !added);
    const auto& topics = board.session.start->Get<ui::ComboBox>("Combo1");
    ASSERT_EQ(topics.ItemCount(), added ? 5 : 4);
    if (added) {
      EXPECT_EQ(topics.Item(4), c.item);
      EXPECT_EQ(topics.ListIndex(), 4);
    } else {
      EXPECT_EQ(topics.ListIndex(), 0);
    }
    board.session.CloseAll();
    EXPECT_EQ(board.Read("dbgroup.cfg"), Topics() + c.appended);
  }
}

TEST(AltContinue, FirstTopicOfAnEmptyFileIsRecordOneWithAZeroTail) {
  Board board;
  StartUp(board.session);
  PressContinue(board.session, "g", "Games");
  EXPECT_EQ(board.session.start->Get<ui::ComboBox>("Combo1").text(), "G - Games");
  board.session.CloseAll();
  EXPECT_EQ(board.Read("dbgroup.cfg"), TopicBytes('F', 'G', "Games", '\0'));
}

TEST(AltContinue, AppendsOverAStrayPartialRecord) {
  // 3 records and 10 stray bytes: the count is 3, the new topic goes in as record 4.
  const std::string stray(10, 's');
  Board board;
  board.Write("dbgroup.cfg", Topics().substr(0, 3 * 128) + stray);
  StartUp(board.session);
  PressContinue(board.session, "n", "News");
  board.session.CloseAll();
  EXPECT_EQ(board.Read("dbgroup.cfg"),
            Topics().substr(0, 3 * 128) + TopicBytes('F', 'N', "News", 3));
}

// The new topic goes to record (length / 128) + 1, rounded once, halves to even; its Tail is
// that of the last record the scan read (records 1 to TopicCount, a torn one zero-filled).
TEST(AltContinue, TheNewTopicsRecordNumberIsTheLengthOver128PlusOneRounded) {
  const std::string topics = Topics();  // 5 records, 640 bytes
  // Record 4 as the scan reads it from a 448-byte file: its first 64 bytes, then zeros.
  std::string torn_tail(12, '\x04');
  torn_tail.append(64, '\0');
  std::string news_after_torn = TopicBytes('F', 'N', "News", '\0');
  news_after_torn.replace(52, 76, torn_tail);
  struct Case {
    const char* label;
    std::size_t length;
    std::string expected;  // the whole file afterwards
  };
  const Case cases[] = {
      {"empty: record 1, zero tail", 0, TopicBytes('F', 'N', "News", '\0')},
      {"1 record: record 2", 128, topics.substr(0, 128) + TopicBytes('F', 'N', "News", 1)},
      {"5 records: record 6", 640, topics + TopicBytes('F', 'N', "News", 5)},
      {"300 bytes (3.34): record 3, over the stray bytes", 300,
       topics.substr(0, 256) + TopicBytes('F', 'N', "News", 2)},
      {"320 bytes (3.5): record 4, the torn record left and zero-filled", 320,
       topics.substr(0, 320) + std::string(64, '\0') + TopicBytes('F', 'N', "News", 2)},
      {"448 bytes (4.5): record 4, over the torn record", 448,
       topics.substr(0, 384) + news_after_torn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.Write("dbgroup.cfg", topics.substr(0, c.length));
    StartUp(board.session);
    board.session.prestart->Get<ui::CommandButton>("Command1").Click();
    PressContinue(board.session, "n", "News");
    EXPECT_FALSE(board.session.alt->visible());
    board.session.CloseAll();
    EXPECT_EQ(board.Read("dbgroup.cfg"), c.expected);
  }
}

// The run's areas are filed under the topic list item's first character: after a new topic
// it is the letter stored, whatever case or blanks the letter box held.
TEST(AltContinue, TheRunsAreasAreFiledUnderTheStoredLetter) {
  const std::string cases[] = {"q", " Q", "q ", "Q"};
  for (const std::string& letter_box : cases) {
    SCOPED_TRACE("letter box '" + letter_box + "'");
    Board board;
    std::filesystem::create_directories(board.PathOf("_bbs"));
    std::filesystem::create_directories(board.PathOf("games"));
    board.Write("_bbs/dirs.txt", "\\games Games\r\n");
    board.Write("games/files.bbs", "ONE.ZIP      the one file\r\n");
    StartOnTopics(board);
    PressContinue(board.session, letter_box, "Quests");
    ASSERT_TRUE(board.session.start->visible());
    board.app.Guard([&board] { board.session.start->Get<ui::CommandButton>("Command1").Click(); });
    board.app.Settle();
    EXPECT_TRUE(board.app.ended());
    EXPECT_EQ(board.app.exit_status(), 0) << board.app.failure_report();
    board.session.CloseAll();
    EXPECT_EQ(board.Read("dbgroup.cfg"), Topics() + TopicBytes('F', 'Q', "Quests", '\x05'));
    const std::string areas = board.Read("database.cfg");
    ASSERT_EQ(areas.size(), 131u);
    EXPECT_EQ(areas[74], 'Q');  // the area's topic letter
  }
}

// While another run holds the board, Continue adds nothing and says why in the dialog, which
// stays open; once the other run has ended, Continue adds the topic.
TEST(AltContinue, RefusedInsideTheDialogWhileAnotherRunHoldsTheBoard) {
  Board board;
  StartOnTopics(board);
  const int other_run = open(board.dir().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other_run, 0);
  ASSERT_EQ(flock(other_run, LOCK_EX | LOCK_NB), 0);
  PressContinue(board.session, "q", "Games");
  ui::Form& alt = *board.session.alt;
  EXPECT_FALSE(board.app.ended()) << board.app.failure_report();
  EXPECT_TRUE(alt.visible());
  EXPECT_EQ(alt.Get<ui::Label>("Label3").text(), "Another run of tvrcdup is changing this board:");
  EXPECT_EQ(alt.Get<ui::Label>("Label4").text(), "no topic was added. Try again when it ends.");
  board.app.Render();
  EXPECT_NE(board.screen.Text().find("Another run of tvrcdup is changing this board:"),
            std::string::npos);
  EXPECT_EQ(board.Read("dbgroup.cfg"), Topics());

  close(other_run);
  alt.Get<ui::CommandButton>("Command1").Click();
  EXPECT_FALSE(alt.visible());
  EXPECT_EQ(alt.Get<ui::Label>("Label3").text(), "");
  EXPECT_EQ(board.session.start->Get<ui::ComboBox>("Combo1").text(), "Q - Games");
  board.session.CloseAll();
  EXPECT_EQ(board.Read("dbgroup.cfg"), Topics() + TopicBytes('F', 'Q', "Games", '\x05'));
}

TEST(AltEscape, LeavesForTheUploadFormWithNothingWritten) {
  struct Case {
    const char* label;
    std::string letter;  // typed before Continue; "" when Continue is not pressed
    bool raise_dialog;   // click the dialog so that Esc reaches it past the warning
  };
  const Case cases[] = {
      {"boxes filled, Continue never pressed", "", false},
      {"with the duplicate warning on screen", "a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    StartOnTopics(board);
    board.session.start->Get<ui::CommandButton>("Command2").Click();
    ui::Form& alt = *board.session.alt;
    alt.Get<ui::TextBox>("Text1").set_text(c.letter.empty() ? "Q" : c.letter);
    alt.Get<ui::TextBox>("Text2").set_text("Quests");
    if (!c.letter.empty()) alt.Get<ui::CommandButton>("Command1").Click();
    if (c.raise_dialog) {
      ASSERT_NE(board.session.dupe, nullptr);
      ASSERT_TRUE(board.session.dupe->visible());
      board.app.Dispatch(ui::Event::Click(alt.top(), alt.left() + 2));  // its top frame
      ASSERT_EQ(board.app.active_form(), &alt);
    }
    board.app.Dispatch(ui::Event::Of(ui::Key::kEscape));

    EXPECT_FALSE(alt.visible());
    EXPECT_TRUE(board.session.dupe == nullptr || !board.session.dupe->visible());
    EXPECT_EQ(board.app.active_form(), board.session.start);
    EXPECT_TRUE(board.session.start->Get<ui::CommandButton>("Command2").enabled());
    EXPECT_EQ(board.session.start->Get<ui::ComboBox>("Combo1").ItemCount(), 4);
    EXPECT_FALSE(board.app.ended());

    // Opened again, the dialog is as new, and a topic can still be added.
    board.session.start->Get<ui::CommandButton>("Command2").Click();
    EXPECT_EQ(alt.Get<ui::TextBox>("Text1").text(), "");
    EXPECT_EQ(alt.Get<ui::TextBox>("Text2").text(), "");
    EXPECT_TRUE(alt.Get<ui::CommandButton>("Command1").enabled());
    board.session.CloseAll();
    EXPECT_EQ(board.Read("dbgroup.cfg"), Topics());
  }
}

TEST(DupeOk, ASecondDuplicateShowsTheSameWarningAgain) {
  Board board;
  board.Write("dbgroup.cfg", Topics());
  StartUp(board.session);
  PressContinue(board.session, "a", "First");
  ui::Form* const warning = board.session.dupe;
  ASSERT_NE(warning, nullptr);
  warning->Get<ui::CommandButton>("Command1").Click();
  EXPECT_FALSE(warning->visible());

  board.session.alt->Get<ui::TextBox>("Text1").set_text("B");
  board.session.alt->Get<ui::TextBox>("Text2").set_text("Second");
  board.session.alt->Get<ui::CommandButton>("Command1").Click();
  EXPECT_EQ(board.session.dupe, warning);
  EXPECT_TRUE(warning->visible());
  EXPECT_EQ(warning->Get<ui::TextBox>("Text1").text(),
            "You have chosen an already assigned Topic letter. Please make another choice.");
  EXPECT_EQ(board.app.active_form(), warning);
}

}  // namespace
}  // namespace tvr
