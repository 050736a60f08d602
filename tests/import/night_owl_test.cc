// The Night Owl import end to end over small discs: directory numbers and their padding,
// both listing layouts, and the alternate listing that cannot be opened.
#include "import/night_owl.h"

#include <string>

#include "import_fixture.h"
#include "platform/text.h"

namespace tvr::import_test {
namespace {

using NightOwlTest = ImportFixture;

// A directory line of dir0: the description in columns 1-34, three columns not read, then
// the number text as it stands.
std::string DirectoryLine(std::string_view description, std::string_view number_text) {
  return FixedText(description, 34) + "---" + std::string(number_text);
}

TEST_F(NightOwlTest, DirectoriesAndBothListingLayouts) {
  Disc("night/text/dir0", DosLines({
                              "NIGHT OWL 15 DIRECTORY INDEX",
                              DirectoryLine("Utilities", "12"),
                              DirectoryLine("Games", "7"),
                              "Too short to hold a number",
                              DirectoryLine("Number all blanks", "   "),
                              DirectoryLine("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567", " 7"),
                              DirectoryLine("Number with blanks after", "7  "),
                              DirectoryLine("Three digits", "123"),
                          }));
  // Directory 12 has no files.bbs: its alternate listing has descriptions from column 34.
  Disc("night/text/dir12",
       DosLines(
           {FixedText("UTIL.ZIP", 33) + "A utility from the alternate listing, described at length",
            " a continuation line", "NOTHERE.ZIP"}));
  DiscFile("012A/UTIL.ZIP", 100);
  Disc("007A/files.bbs", DosLines({"GAME.ZIP     A game", "", " continuation"}));
  DiscFile("007A/GAME.ZIP", 200);
  Disc("07A/files.bbs", "");
  Disc("0123A/files.bbs", "");

  Run(DiscFamily::kNightOwl);

  ASSERT_EQ(exit_status(), 0) << failure_report();
  EXPECT_EQ(Database(), AreaBytes("CD000000", "D:\\012A", "Utilities") +
                            AreaBytes("CD000001", "D:\\007A", "Games") +
                            AreaBytes("CD000002", "D:\\07A", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345") +
                            AreaBytes("CD000003", "D:\\007A", "Number with blanks after") +
                            AreaBytes("CD000004", "D:\\0123A", "Three digits"));
  EXPECT_EQ(DataFile("CD000000"),
            EntryBytes("UTIL.ZIP", 100, "A utility from the alternate listing, described at",
                       "CD000000", 1) +
                EntryBytes("NOTHERE.ZIP", 0, "", "CD000000", 3));
  EXPECT_EQ(DataFile("CD000001"), EntryBytes("GAME.ZIP", 200, "A game", "CD000001", 1));
  EXPECT_EQ(DataFile("CD000002"), "");
  EXPECT_EQ(DataFile("CD000003"), EntryBytes("GAME.ZIP", 200, "A game", "CD000003", 1));
  // Night Owl writes nothing to the log but its totals.
  EXPECT_EQ(Log(), TotalsLines(" 4", " 500"));
}

TEST_F(NightOwlTest, DirectoryNumberText) {
  struct Case {
    const char* text;
    const char* number;
  };
  const Case cases[] = {{"7", "7"},     {"07", "7"},  {"1 2", "12"}, {" 7", "7"},
                        {"\t9x1", "9"}, {"abc", "0"}, {"000", "0"},  {"", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DirectoryNumber(c.text), c.number);
  }
}

// The one reading of an index line that the import, the preview and the count share: which
// lines name a directory, the number's padding to two digits, the path and description.
TEST_F(NightOwlTest, IndexLineNamesItsDirectory) {
  const std::string desc34 = "Games and more games for the PC   ";  // columns 1-34
  ASSERT_EQ(desc34.size(), 34u);
  struct Case {
    const char* label;
    std::string line;
    bool names;
    const char* number;
    const char* path;  // trailing blanks removed
    const char* description;
  };
  const Case cases[] = {
      {"one digit is padded", desc34 + "   7", true, "7", "D:\\007A",
       "Games and more games for the PC"},
      {"two digits", desc34 + "   42", true, "42", "D:\\042A", "Games and more games for the PC"},
      {"blanks around one digit", desc34 + "    7  ", true, "7", "D:\\007A",
       "Games and more games for the PC"},
      {"three digits", desc34 + "   123", true, "123", "D:\\0123A",
       "Games and more games for the PC"},
      {"a long description is cut to the field's 32", std::string(36, 'x') + " 12", true, "12",
       "D:\\012A", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      // A number text of two columns keeps its length: " 5" is not padded.
      {"a blank and one digit in two columns", "Short" + std::string(31, ' ') + "  5", true, "5",
       "D:\\05A", "Short"},
      {"too short to hold a number", desc34 + "   ", false, "", "", ""},
      {"a number text all blanks", desc34 + "      ", false, "", "", ""},
      {"an empty line", "", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(NamesNightOwlDirectory(c.line), c.names);
    if (!c.names) continue;
    const NightOwlDirectory directory = ParseNightOwlLine(c.line, "d:");
    EXPECT_EQ(directory.number, c.number);
    EXPECT_EQ(TrimTrailingBlanks(directory.area_path), c.path);
    EXPECT_EQ(directory.area_path.size(), 32u);
    EXPECT_EQ(TrimTrailingBlanks(directory.description), c.description);
  }
  EXPECT_EQ(NightOwlAlternateListing("d:", "12"), "d:\\night\\text\\dir12");
}

// A directory with neither files.bbs nor an alternate listing: the failure to open the
// alternate listing leaves the import, and Continue's policy answers it.
TEST_F(NightOwlTest, AlternateListingThatCannotBeOpened) {
  struct Case {
    const char* label;
    int alternate_code;  // 0: the alternate listing is simply missing (53)
    int status;
    std::string log;
  };
  const Case cases[] = {
      {"missing: Continue skips the import, writes the totals, status 3", 0, 3,
       TotalsLines(" 1", " 5")},
      {"device error: Continue ends the run", 57, 1, ""},
      {"access refused: Continue skips, status 3", 75, 3, TotalsLines(" 1", " 5")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearBoard();
    Disc("night/text/dir0", DosLines({"HEADING", DirectoryLine("First", "7"),
                                      DirectoryLine("Second", "8"), DirectoryLine("Third", "9")}));
    Disc("007A/files.bbs", DosLines({"ONE.ZIP      one"}));
    DiscFile("007A/ONE.ZIP", 5);
    Disc("009A/files.bbs", DosLines({"NINE.ZIP     nine"}));
    fs::create_directories(disc_ / "008A");  // there, without files.bbs
    if (c.alternate_code != 0) {
      Disc("night/text/dir8", DosLines({"EIGHT.ZIP"}));
      Prepare(DiscFamily::kNightOwl);
      file_system().faults().Add(Fault{FileOp::kOpen, "dir8", c.alternate_code, 0, -1});
      Continue();
    } else {
      Run(DiscFamily::kNightOwl);
    }

    EXPECT_EQ(exit_status(), c.status);
    if (c.status == 1) {
      EXPECT_EQ(failure_report().rfind(std::to_string(c.alternate_code) + " ", 0), 0u)
          << failure_report();
    } else {
      EXPECT_NE(failure_report().find("dir8"), std::string::npos) << failure_report();
    }
    // The area of the directory without a listing stays, with an empty data file; the
    // directories after it are not imported.
    EXPECT_EQ(Database(), AreaBytes("CD000000", "D:\\007A", "First") +
                              AreaBytes("CD000001", "D:\\008A", "Second"));
    EXPECT_EQ(Summary(DataFile("CD000000")), "ONE.ZIP=5#1");
    EXPECT_TRUE(DataFileExists("CD000001"));
    EXPECT_EQ(DataFile("CD000001"), "");
    EXPECT_FALSE(DataFileExists("CD000002"));
    EXPECT_EQ(Log(), c.log);
  }
}

// A directory missing from the disc altogether gives "Path not found" on its files.bbs, not
// 53: no alternate listing; the open is retried and the run ends as a failure.
TEST_F(NightOwlTest, MissingDirectoryIsRetriedThenEnds) {
  Disc("night/text/dir0", DosLines({"HEADING", DirectoryLine("Gone", "8")}));
  Disc("night/text/dir8", DosLines({"EIGHT.ZIP"}));

  Run(DiscFamily::kNightOwl);

  EXPECT_EQ(exit_status(), 1);
  EXPECT_EQ(failure_report().rfind("76 Path not found: D:\\008A\\files.bbs", 0), 0u)
      << failure_report();
  EXPECT_EQ(Database(), AreaBytes("CD000000", "D:\\008A", "Gone"));
  EXPECT_EQ(DataFile("CD000000"), "");
  EXPECT_EQ(Log(), "");
}

// A code that Continue retries, raised inside the alternate-listing reaction: only the
// alternate listing's open is tried again. Starting the whole import again would take the
// next directory line for the index's heading, and that directory would never be imported.
TEST_F(NightOwlTest, RetriedAlternateListingOpensAgainAndNoDirectoryIsLost) {
  Disc("night/text/dir0",
       DosLines({"HEADING", DirectoryLine("First", "7"), DirectoryLine("Second", "8"),
                 DirectoryLine("Third", "9"), DirectoryLine("Fourth", "10")}));
  Disc("007A/files.bbs", "");
  Disc("night/text/dir8", "");
  fs::create_directories(disc_ / "008A");
  Disc("009A/files.bbs", "");
  Disc("010A/files.bbs", "");
  Prepare(DiscFamily::kNightOwl);
  file_system().faults().Add(Fault{FileOp::kOpen, "dir8", 61, 0, 1});

  Continue();

  EXPECT_EQ(exit_status(), 0) << failure_report();
  EXPECT_EQ(Database(), AreaBytes("CD000000", "D:\\007A", "First") +
                            AreaBytes("CD000001", "D:\\008A", "Second") +
                            AreaBytes("CD000002", "D:\\009A", "Third") +
                            AreaBytes("CD000003", "D:\\010A", "Fourth"));
}

}  // namespace
}  // namespace tvr::import_test
