// The new-topic dialog's Continue: which letter boxes are duplicates, what is stored, and
// what the topic list shows.
#include <gtest/gtest.h>

#include <string>

#include "board.h"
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
      {"free letter stored upper-cased, shown as typed", "q", "Games", false,
       TopicBytes('F', 'Q', "Games", '\x05'), "q - Games"},
      {"leading blanks of both boxes", " d", "  Demos", false,
       TopicBytes('F', 'D', "  Demos", '\x05'), " d -   Demos"},
      {"QR stored as Q", "QR", "Quirks", false, TopicBytes('F', 'Q', "Quirks", '\x05'),
       "QR - Quirks"},
      {"a description of 60 stored as 50, shown whole", "Z", sixty, false,
       TopicBytes('F', 'Z', sixty.substr(0, 50), '\x05'), "Z - " + sixty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.Write("dbgroup.cfg", Topics());
    StartUp(board.session);
    board.session.prestart->Get<ui::CommandButton>("Command1").Click();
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
  EXPECT_EQ(board.session.start->Get<ui::ComboBox>("Combo1").text(), "g - Games");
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
