// The Walnut Creek import end to end over small discs: areas and entries byte for byte, the
// area-number search, long paths and their log lines, and the index lines without a blank.
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "import_fixture.h"

namespace tvr::import_test {
namespace {

using WalnutCreekTest = ImportFixture;

TEST_F(WalnutCreekTest, AreasAndEntriesByteForByte) {
  Disc("_bbs/dirs.txt", DosLines({"/games/   Games for DOS", "\\UTIL Utilities",
                                  "/docs  A description that is longer than thirty-two"}));
  Disc("GAMES/files.bbs", DosLines({
                              "GAME.ZIP     A game of skill   ",
                              " continuation line, passed over",
                              "",
                              "AB.TXT Description after one blank",
                              "README",
                          }));
  DiscFile("GAMES/GAME.ZIP", 20480);
  DiscFile("GAMES/README", 7);
  // A tab is an ordinary character of a file line (and no DOS name holds one).
  Disc("UTIL/FILES.BBS", DosLines({"\tTAB.COM     starts with a tab"}));
  Disc("DOCS/files.bbs", DosLines({"  both lines", " begin with a blank"}));

  Run(DiscFamily::kWalnutCreek);

  EXPECT_EQ(exit_status(), 0);
  EXPECT_EQ(failure_report(), "");
  EXPECT_EQ(Database(), AreaBytes("CD000000", "D:\\GAMES", "Games for DOS") +
                            AreaBytes("CD000001", "D:\\UTIL", "Utilities") +
                            AreaBytes("CD000002", "D:\\DOCS", "A description that is longer tha"));
  EXPECT_EQ(DataFile("CD000000"),
            EntryBytes("GAME.ZIP", 20480, "A game of skill", "CD000000", 1) +
                // The name takes the first 12 characters as they stand; no such file: 0.
                EntryBytes("AB.TXT Descr", 0, "ption after one blank", "CD000000", 3) +
                // A line shorter than 14 characters has no description.
                EntryBytes("README", 7, "", "CD000000", 5));
  EXPECT_EQ(DataFile("CD000001"), EntryBytes("\tTAB.COM", 0, "starts with a tab", "CD000001", 1));
  EXPECT_EQ(DataFile("CD000002"), "");
  EXPECT_EQ(Log(), TotalsLines(" 4", " 20487"));
  // Measuring a listed file that is missing does not create it on the disc.
  EXPECT_FALSE(fs::exists(disc_ / "GAMES" / "AB.TXT Descr"));
}

TEST_F(WalnutCreekTest, ProgressFieldsShowTheLastEntryWritten) {
  Disc("_bbs/dirs.txt", DosLines({"\\games Games"}));
  Disc("games/files.bbs", DosLines({"ONE.ZIP      first", "TWO.ZIP      second"}));
  DiscFile("games/ONE.ZIP", 1000);
  DiscFile("games/TWO.ZIP", 24);

  Run(DiscFamily::kWalnutCreek);

  EXPECT_EQ(progress().areas, std::vector<std::string>{"CD000000"});
  EXPECT_EQ(progress().area_description, "Games" + std::string(27, ' '));
  EXPECT_EQ(progress().file_name, "TWO.ZIP     ");
  EXPECT_EQ(progress().file_size, 24);
  EXPECT_EQ(progress().files_total, 2);
  EXPECT_EQ(progress().bytes_total, 1024);
}

// Which area names an import of two directories takes, from the records already in
// database.cfg and the data files already in the data directory.
TEST_F(WalnutCreekTest, AreaNumberSearch) {
  struct Existing {
    std::string name;
    std::string bytes;
  };
  struct Case {
    const char* label;
    int records_before;  // whole records already in database.cfg
    std::vector<Existing> existing;
    std::string first, second;
  };
  const Case cases[] = {
      {"empty board", 0, {}, "CD000000", "CD000001"},
      {"occupied number skipped, the next search starts above it",
       5,
       {{"CD000005", "taken"}},
       "CD000006",
       "CD000007"},
      {"an empty data file is taken over", 5, {{"CD000005", ""}}, "CD000005", "CD000006"},
      {"six digits past 9", 9, {{"CD000009", "x"}}, "CD000010", "CD000011"},
      {"the number carries between directories",
       0,
       {{"CD000001", "taken"}, {"CD000003", "taken"}},
       "CD000000",
       "CD000002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearBoard();
    const std::string before(static_cast<std::size_t>(c.records_before) * 131, 'r');
    WriteBytes(board_ / "database.cfg", before);
    for (const Existing& f : c.existing) WriteBytes(data_ / (f.name + ".DAT"), f.bytes);
    Disc("_bbs/dirs.txt", DosLines({"\\A First", "\\B Second"}));
    Disc("A/files.bbs", "");
    Disc("B/files.bbs", "");

    Run(DiscFamily::kWalnutCreek);

    ASSERT_EQ(exit_status(), 0);
    EXPECT_EQ(Database(), before + AreaBytes(c.first, "D:\\A", "First") +
                              AreaBytes(c.second, "D:\\B", "Second"));
    for (const Existing& f : c.existing) EXPECT_EQ(DataFile(f.name), f.bytes) << f.name;
    EXPECT_EQ(DataFile(c.first), "");
    EXPECT_EQ(DataFile(c.second), "");
    // Only the numbers taken get a file.
    std::set<std::string> expected = {c.first + ".DAT", c.second + ".DAT"};
    for (const Existing& f : c.existing) expected.insert(f.name + ".DAT");
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(data_)) {
      files.insert(entry.path().filename().string());
    }
    EXPECT_EQ(files, expected);
  }
}

// A number an area of database.cfg holds by name is never taken again, even when its data
// file is empty (an area of a directory without files): that data file keeps its bytes and no
// two areas share a name. An empty data file that no area names is taken over as before.
TEST_F(WalnutCreekTest, ANumberAnAreaHoldsByNameIsPassedOver) {
  struct Existing {
    std::string name;
    std::string bytes;
  };
  struct Case {
    const char* label;
    std::string database;  // database.cfg before the run
    std::size_t areas;     // the areas the board counts in it
    std::vector<Existing> data_files;
    std::string first, second;
  };
  const std::string old = AreaBytes("CD000000", "D:\\OLD", "Old");
  const std::string old_entry = EntryBytes("OLD.ZIP", 1, "old", "CD000000", 1);
  const Case cases[] = {
      {"the first area removed: the next one's empty data file stays its own",
       AreaBytes("CD000001", "D:\\EMPTY", "Empty"),
       1,
       {{"CD000001", ""}},
       "CD000002",
       "CD000003"},
      {"names compare without regard to letter case",
       AreaBytes("cd000001", "D:\\EMPTY", "Empty"),
       1,
       {{"CD000001", ""}},
       "CD000002",
       "CD000003"},
      {"a name the run meets between its own areas",
       AreaBytes("CD000002", "D:\\EMPTY", "Empty"),
       1,
       {{"CD000002", ""}},
       "CD000001",
       "CD000003"},
      {"a torn last record past its half is an area, and its name holds its number",
       AreaBytes("CD000002", "D:\\EMPTY", "Empty") +
           AreaBytes("CD000003", "D:\\TORN", "Torn").substr(0, 100),
       2,
       {{"CD000002", ""}, {"CD000003", ""}},
       "CD000004",
       "CD000005"},
      {"a torn last record below its half is written over: its name holds nothing",
       old + AreaBytes("CD000001", "D:\\TORN", "Torn").substr(0, 40),
       1,
       {{"CD000000", old_entry}, {"CD000001", ""}},
       "CD000001",
       "CD000002"},
      {"a name that is not CD and six digits holds no number",
       AreaBytes("CD1", "D:\\EMPTY", "Empty"),
       1,
       {{"CD000001", ""}},
       "CD000001",
       "CD000002"},
  };
  Disc("_bbs/dirs.txt", DosLines({"\\A First", "\\B Second"}));
  Disc("A/files.bbs", DosLines({"A1.ZIP       one"}));
  DiscFile("A/A1.ZIP", 10);
  Disc("B/files.bbs", DosLines({"B1.ZIP       two"}));
  DiscFile("B/B1.ZIP", 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearBoard();
    WriteBytes(board_ / "database.cfg", c.database);
    for (const Existing& f : c.data_files) WriteBytes(data_ / (f.name + ".DAT"), f.bytes);

    Run(DiscFamily::kWalnutCreek);

    ASSERT_EQ(exit_status(), 0) << failure_report();
    std::string kept = c.database;
    kept.resize(c.areas * 131, '\0');  // a gap after a torn record reads as zero bytes
    EXPECT_EQ(Database(),
              kept + AreaBytes(c.first, "D:\\A", "First") + AreaBytes(c.second, "D:\\B", "Second"));
    for (const Existing& f : c.data_files) {
      if (f.name == c.first || f.name == c.second) continue;  // taken over
      EXPECT_EQ(DataFile(f.name), f.bytes) << f.name;
    }
    EXPECT_EQ(DataFile(c.first), EntryBytes("A1.ZIP", 10, "one", c.first, 1));
    EXPECT_EQ(DataFile(c.second), EntryBytes("B1.ZIP", 20, "two", c.second, 1));
    std::set<std::string> names;
    const std::string database = Database();
    for (std::size_t at = 0; at + 131 <= database.size(); at += 131) {
      std::string name = database.substr(at, 8);
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_TRUE(names.insert(name).second) << "two areas named " << name;
    }
  }
}

// Paths of CdDrive and the directory text longer than the 32 characters of an area path.
TEST_F(WalnutCreekTest, LongPathsAreLoggedNotImported) {
  const std::string dir30 = "\\ABCDEFGHI\\ABCDEFGHI\\ABCDEFGHI";  // 30 characters
  ASSERT_EQ(dir30.size(), 30u);
  struct Case {
    const char* label;
    std::string directory;
    bool imported;
    std::string log;  // the lines before the totals
  };
  const Case cases[] = {
      {"32 in all: imported", dir30, true, ""},
      {"33 in all: skipped with two lines", dir30 + "J", false,
       "D:" + dir30 + " is longer than 32 characters.\r\n" + "D:" + dir30 +
           "J is longer than 32 characters.\r\n"},
      {"33 with a trailing backslash: still skipped", dir30 + "\\", false,
       "D:" + dir30 + " is longer than 32 characters.\r\n" + "D:" + dir30 +
           "\\ is longer than 32 characters.\r\n"},
      {"lower case and slashes: logged in capitals with backslashes",
       "/abcdefghi/abcdefghi/abcdefghi/j", false,
       "D:" + dir30 + " is longer than 32 characters.\r\n" + "D:" + dir30 +
           "\\J is longer than 32 characters.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearBoard();
    Disc("_bbs/dirs.txt", DosLines({c.directory + " Long", "\\SHORT Short"}));
    Disc("ABCDEFGHI/ABCDEFGHI/ABCDEFGHI/files.bbs", DosLines({"IN.ZIP       in the long one"}));
    Disc("SHORT/files.bbs", DosLines({"S.ZIP        short"}));
    DiscFile("SHORT/S.ZIP", 5);

    Run(DiscFamily::kWalnutCreek);

    ASSERT_EQ(exit_status(), 0);
    if (c.imported) {
      EXPECT_EQ(Database(), AreaBytes("CD000000", "D:" + dir30, "Long") +
                                AreaBytes("CD000001", "D:\\SHORT", "Short"));
      EXPECT_EQ(Log(), TotalsLines(" 2", " 5"));
    } else {
      EXPECT_EQ(Database(), AreaBytes("CD000000", "D:\\SHORT", "Short"));
      EXPECT_EQ(Log(), c.log + TotalsLines(" 1", " 5"));
    }
  }
}

// The two lines of a long path are two steps: a failed write of one is retried or skipped
// without writing the other again or leaving it out.
TEST_F(WalnutCreekTest, EachLongPathLineIsItsOwnStep) {
  const std::string dir = "\\A-DIRECTORY-NAME-WELL-OVER-32XY";  // 34 characters with D:
  const std::string stored_line = "D:" + dir.substr(0, 30) + " is longer than 32 characters.\r\n";
  const std::string whole_line = "D:" + dir + " is longer than 32 characters.\r\n";
  struct Case {
    const char* label;
    Fault fault;
    std::string log;
  };
  const Case cases[] = {
      {"61 once on the second line: only that line again",
       {FileOp::kWrite, "tvrcdup.log", 61, 1, 1},
       stored_line + whole_line},
      {"75 on the first line: the second is still written",
       {FileOp::kWrite, "tvrcdup.log", 75, 0, 1},
       whole_line},
  };
  Disc("_bbs/dirs.txt", DosLines({dir + " Long"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Prepare(DiscFamily::kWalnutCreek);
    file_system().faults().Add(c.fault);

    Continue();

    // A line that could not be written is a skipped step: the run is not complete.
    EXPECT_EQ(exit_status(), c.fault.code == 75 ? 3 : 0) << failure_report();
    EXPECT_EQ(Log(), c.log + TotalsLines("", ""));
  }
}

TEST_F(WalnutCreekTest, SkippedLongPathEmptiesFileNameAndSize) {
  Disc("_bbs/dirs.txt",
       DosLines({"\\SHORT Short", "\\A-DIRECTORY-NAME-WELL-OVER-THIRTY-TWO Long"}));
  Disc("SHORT/files.bbs", DosLines({"S.ZIP        short"}));
  DiscFile("SHORT/S.ZIP", 5);

  Run(DiscFamily::kWalnutCreek);

  EXPECT_EQ(progress().passed_over,
            std::vector<std::string>{"D:\\A-DIRECTORY-NAME-WELL-OVER-THIRTY-TWO"});
  EXPECT_FALSE(progress().file_shown);
  EXPECT_EQ(progress().files_total, 1);
}

// Index lines without a blank never take the path or description of the line before.
TEST_F(WalnutCreekTest, IndexLinesWithoutABlank) {
  Disc("_bbs/dirs.txt",
       DosLines({"\\FIRST First area", "", "\\NOBLANK", "\\TRAIL   ", " Starts with a blank"}) +
           "\x1a" + DosLines({"\\AFTER After the end mark"}));
  for (const char* dir : {"FIRST", "NOBLANK", "TRAIL"}) {
    Disc(std::string(dir) + "/files.bbs", "");
  }
  Disc("files.bbs", "");

  Run(DiscFamily::kWalnutCreek);

  ASSERT_EQ(exit_status(), 0);
  EXPECT_EQ(Database(), AreaBytes("CD000000", "D:\\FIRST", "First area") +
                            AreaBytes("CD000001", "D:\\NOBLANK", "") +
                            AreaBytes("CD000002", "D:\\TRAIL", "") +
                            AreaBytes("CD000003", "D:", "Starts with a blank"));
}

TEST_F(WalnutCreekTest, BlankTopicLetterIsFiledAsIs) {
  Disc("_bbs/dirs.txt", DosLines({"\\A First"}));
  Disc("A/files.bbs", "");
  Prepare(DiscFamily::kWalnutCreek);
  choices_.topic_letter = ' ';

  Continue();

  EXPECT_EQ(Database(), AreaBytes("CD000000", "D:\\A", "First", ' '));
}

TEST_F(WalnutCreekTest, EmptyIndexImportsNothing) {
  Disc("_bbs/dirs.txt", "");

  Run(DiscFamily::kWalnutCreek);

  EXPECT_EQ(exit_status(), 0);
  EXPECT_EQ(Database(), "");
  EXPECT_EQ(Log(), TotalsLines("", ""));
}

}  // namespace
}  // namespace tvr::import_test
