// The import error policy: its table, and each of its rows and the mends as a Walnut Creek
// import meets them through the file system's fault seam.
#include "import/error_policy.h"

#include <string>
#include <vector>

#include "import/file_area.h"
#include "import/plan.h"
#include "import_fixture.h"
#include "platform/text.h"
#include "support/scratch_dir.h"

namespace tvr::import_test {
namespace {

TEST(ReactionForTest, PolicyTable) {
  using R = Reaction;
  struct Row {
    int code;
    R continue_policy, walnut_creek, night_owl, writer;
  };
  const Row rows[] = {
      {7, R::kMemoryMessage, R::kMemoryMessage, R::kMemoryMessage, R::kMemoryMessage},
      {52, R::kSkip, R::kSkip, R::kSkip, R::kSkip},
      {53, R::kSkip, R::kEnd, R::kAlternateListing, R::kEnd},
      {57, R::kEnd, R::kEnd, R::kEnd, R::kEnd},
      {64, R::kEnd, R::kEnd, R::kEnd, R::kEnd},
      {68, R::kEnd, R::kEnd, R::kEnd, R::kEnd},
      {71, R::kEnd, R::kEnd, R::kEnd, R::kEnd},
      {75, R::kSkip, R::kSkip, R::kSkip, R::kSkip},
      {61, R::kRetry, R::kRetry, R::kRetry, R::kRetry},
      {62, R::kRetry, R::kRetry, R::kRetry, R::kRetry},
      {70, R::kRetry, R::kRetry, R::kRetry, R::kRetry},
      {76, R::kRetry, R::kRetry, R::kRetry, R::kRetry},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(ReactionFor(Policy::kContinue, r.code), r.continue_policy);
    EXPECT_EQ(ReactionFor(Policy::kWalnutCreek, r.code), r.walnut_creek);
    EXPECT_EQ(ReactionFor(Policy::kNightOwl, r.code), r.night_owl);
    EXPECT_EQ(ReactionFor(Policy::kFileEntryWriter, r.code), r.writer);
  }
}

// A Walnut Creek disc of two directories: \A lists A1 (10 bytes), A2 (20), A3 (30); \B lists
// B1 (40).
class PolicyTest : public ImportFixture {
 protected:
  PolicyTest() {
    Disc("_bbs/dirs.txt", DosLines({"\\A First", "\\B Second"}));
    Disc("A/files.bbs", DosLines({"A1.ZIP       one", "A2.ZIP       two", "A3.ZIP       three"}));
    DiscFile("A/A1.ZIP", 10);
    DiscFile("A/A2.ZIP", 20);
    DiscFile("A/A3.ZIP", 30);
    Disc("B/files.bbs", DosLines({"B1.ZIP       four"}));
    DiscFile("B/B1.ZIP", 40);
  }
};

constexpr std::string_view kAll = "A1.ZIP=10#1,A2.ZIP=20#3,A3.ZIP=30#5";

TEST_F(PolicyTest, CodesMeetTheirReactions) {
  struct Case {
    const char* label;
    std::vector<Fault> faults;
    int status;
    std::string report_start;  // of the stderr line of a run that is not complete
    std::string areas;         // names of the areas appended, in order
    std::string a, b;          // Summary of CD000000 and CD000001 ("-" for no file)
    std::string log;
  };
  const std::string areas_ab = "CD000000 CD000001";
  const Case cases[] = {
      {"nothing fails",
       {},
       0,
       "",
       areas_ab,
       std::string(kAll),
       "B1.ZIP=40#1",
       TotalsLines(" 4", " 100")},
      // Skips: the run goes on, and ends with status 3 and one line naming the first skip.
      // A skipped measurement gives 0, never the size of the entry before.
      {"52 on a measurement: skipped, size 0",
       {{FileOp::kMeasure, "A2.ZIP", 52}},
       3,
       "went on past 1 skipped step; the first: 52 ",
       areas_ab,
       "A1.ZIP=10#1,A2.ZIP=0#3,A3.ZIP=30#5",
       "B1.ZIP=40#1",
       TotalsLines(" 4", " 80")},
      {"75 on a measurement: skipped, size 0",
       {{FileOp::kMeasure, "A2.ZIP", 75}},
       3,
       "went on past 1 skipped step; the first: 75 ",
       areas_ab,
       "A1.ZIP=10#1,A2.ZIP=0#3,A3.ZIP=30#5",
       "B1.ZIP=40#1",
       TotalsLines(" 4", " 80")},
      // A skipped write is neither counted nor shown, and does not use up a sequence number.
      {"75 on an entry's write: left out, not counted",
       {{FileOp::kWrite, "CD000000", 75, 1}},
       3,
       "went on past 1 skipped step; the first: 75 ",
       areas_ab,
       "A1.ZIP=10#1,A3.ZIP=30#3",
       "B1.ZIP=40#1",
       TotalsLines(" 3", " 80")},
      {"75 on a listing's first line test: that listing ends",
       {{FileOp::kRead, "A\\files.bbs", 75}},
       3,
       "went on past 1 skipped step; the first: 75 ",
       areas_ab,
       "",
       "B1.ZIP=40#1",
       TotalsLines(" 1", " 40")},
      // kRead counts the line test and the read: test, read A1, test, read A2.
      {"75 on a listing's read: nothing for that line, the listing ends",
       {{FileOp::kRead, "A\\files.bbs", 75, 3}},
       3,
       "went on past 1 skipped step; the first: 75 ",
       areas_ab,
       "A1.ZIP=10#1",
       "B1.ZIP=40#1",
       TotalsLines(" 2", " 50")},
      {"52 on the index's open: Continue skips, no import",
       {{FileOp::kOpen, "dirs.txt", 52}},
       3,
       "went on past 1 skipped step; the first: 52 ",
       "",
       "-",
       "-",
       TotalsLines("", "")},
      {"75 on the index's open: Continue skips, no import",
       {{FileOp::kOpen, "dirs.txt", 75}},
       3,
       "went on past 1 skipped step; the first: 75 ",
       "",
       "-",
       "-",
       TotalsLines("", "")},
      // Ends: status 1, one line for stderr, no totals in the log.
      {"53 on a measurement: the writer ends",
       {{FileOp::kMeasure, "A2.ZIP", 53}},
       1,
       "53 File not found: D:\\A\\A2.ZIP",
       "CD000000",
       "A1.ZIP=10#1",
       "-",
       ""},
      {"57 on a listing's open: ends, the area stays with an empty data file",
       {{FileOp::kOpen, "B\\files.bbs", 57}},
       1,
       "57 Device I/O error: D:\\B\\files.bbs",
       areas_ab,
       std::string(kAll),
       "",
       ""},
      {"64 on the index's open",
       {{FileOp::kOpen, "dirs.txt", 64}},
       1,
       "64 Bad file name",
       "",
       "-",
       "-",
       ""},
      {"68 on the index's open",
       {{FileOp::kOpen, "dirs.txt", 68}},
       1,
       "68 Device unavailable",
       "",
       "-",
       "-",
       ""},
      {"71 on the index's open: no disc in the drive",
       {{FileOp::kOpen, "dirs.txt", 71}},
       1,
       "71 Disk not ready: D:\\_bbs\\dirs.txt",
       "",
       "-",
       "-",
       ""},
      {"57 on an entry's write: the writer ends, what was written stays",
       {{FileOp::kWrite, "CD000000", 57, 2}},
       1,
       "57 Device I/O error",
       "CD000000",
       "A1.ZIP=10#1,A2.ZIP=20#3",
       "-",
       ""},
      // Retries: the same step again, a bounded number of times in a row.
      {"61 twice on a write: the third attempt writes it",
       {{FileOp::kWrite, "CD000000", 61, 1, 2}},
       0,
       "",
       areas_ab,
       std::string(kAll),
       "B1.ZIP=40#1",
       TotalsLines(" 4", " 100")},
      {"61 on every attempt: retried to the bound, then a failed end",
       {{FileOp::kWrite, "CD000000", 61, 1, 3}},
       1,
       "61 Disk full",
       "CD000000",
       "A1.ZIP=10#1",
       "-",
       ""},
      {"76 twice on the index's open: opened on the third attempt",
       {{FileOp::kOpen, "dirs.txt", 76, 0, 2}},
       0,
       "",
       areas_ab,
       std::string(kAll),
       "B1.ZIP=40#1",
       TotalsLines(" 4", " 100")},
      {"7 on a measurement: memory message, then ends",
       {{FileOp::kMeasure, "A3.ZIP", 7}},
       1,
       "7 Out of memory",
       "CD000000",
       "A1.ZIP=10#1,A2.ZIP=20#3",
       "-",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearBoard();
    Prepare(DiscFamily::kWalnutCreek);
    for (const Fault& f : c.faults) file_system().faults().Add(f);

    Continue();

    EXPECT_EQ(exit_status(), c.status);
    if (c.status == 0) {
      EXPECT_EQ(failure_report(), "");
    } else {
      EXPECT_EQ(failure_report().rfind(c.report_start, 0), 0u) << failure_report();
    }
    std::string areas;
    const std::string database = Database();
    for (std::size_t k = 0; k * 131 < database.size(); ++k) {
      areas += (areas.empty() ? "" : " ") + database.substr(k * 131, 8);
    }
    EXPECT_EQ(areas, c.areas);
    EXPECT_EQ(DataFileExists("CD000000") ? Summary(DataFile("CD000000")) : "-", c.a);
    EXPECT_EQ(DataFileExists("CD000001") ? Summary(DataFile("CD000001")) : "-", c.b);
    EXPECT_EQ(Log(), c.log);
  }
}

TEST_F(PolicyTest, OutOfMemoryIsReportedBeforeTheRunEnds) {
  Prepare(DiscFamily::kWalnutCreek);
  file_system().faults().Add(Fault{FileOp::kMeasure, "A2.ZIP", 7});

  Continue();

  EXPECT_EQ(exit_status(), 1);
  EXPECT_EQ(progress().messages, std::vector<std::string>{std::string(kOutOfMemoryText)});
}

TEST_F(PolicyTest, WalnutCreekDirectoryWithoutListingEndsTheRun) {
  fs::remove(disc_ / "B" / "files.bbs");

  Run(DiscFamily::kWalnutCreek);

  EXPECT_EQ(exit_status(), 1);
  EXPECT_EQ(failure_report().rfind("53 File not found: D:\\B\\files.bbs", 0), 0u)
      << failure_report();
  EXPECT_EQ(Database().size(), 2u * 131);
  EXPECT_EQ(Summary(DataFile("CD000000")), kAll);
  EXPECT_EQ(DataFile("CD000001"), "");
  EXPECT_EQ(Log(), "");
}

// Nothing is imported, so the run is not complete: status 3, and the line names the index.
TEST_F(PolicyTest, MissingIndexIsPassedOver) {
  fs::remove_all(disc_ / "_bbs");
  Disc("_BBS/other.txt", "");

  Run(DiscFamily::kWalnutCreek);

  EXPECT_EQ(exit_status(), 3);
  EXPECT_NE(failure_report().find("53 File not found: D:\\_bbs\\dirs.txt"), std::string::npos)
      << failure_report();
  EXPECT_EQ(Database(), "");
  EXPECT_EQ(Log(), TotalsLines("", ""));
}

// The board's disk fills up under the first area's data file: the write of the entry fails
// where it is made, is retried to the bound, and ends the run; nothing is counted as written.
TEST_F(PolicyTest, FullBoardDiskEndsTheRunAtTheEntrysWrite) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", data_ / "CD000000.DAT");

  Run(DiscFamily::kWalnutCreek);

  EXPECT_EQ(exit_status(), 1);
  EXPECT_EQ(failure_report().rfind("61 Disk full: C:\\BOARD\\DATA\\CD000000.DAT", 0), 0u)
      << failure_report();
  EXPECT_EQ(progress().files_total, -1);  // no entry reported
  EXPECT_EQ(Log(), "");
}

// A disc of the other family in the drive: the index's directory is not there (76), which
// is retried and then ends as a failure, not as an empty import that looks like success.
TEST_F(PolicyTest, DiscOfTheOtherFamily) {
  struct Case {
    const char* label;
    DiscFamily choice;
    std::string report_start;
  };
  const Case cases[] = {
      {"Night Owl chosen, Walnut Creek disc", DiscFamily::kNightOwl,
       "76 Path not found: D:\\night"},
      {"Walnut Creek chosen, Night Owl disc", DiscFamily::kWalnutCreek,
       "76 Path not found: D:\\_bbs\\dirs.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.choice == DiscFamily::kWalnutCreek) {
      fs::remove_all(disc_);
      Disc("night/text/dir0", DosLines({"HEADING", FixedText("Games", 37) + "7"}));
    }

    Run(c.choice);

    EXPECT_EQ(exit_status(), 1);
    EXPECT_EQ(failure_report().rfind(c.report_start, 0), 0u) << failure_report();
    EXPECT_EQ(Database(), "");
    EXPECT_EQ(Log(), "");
  }
}

// Totals beyond 16 and 32 bits are shown and logged as they are.
TEST_F(PolicyTest, TotalsDoNotWrap) {
  Prepare(DiscFamily::kWalnutCreek);
  state().files_uploaded = 32767;
  state().bytes_uploaded = 2147483647;

  Continue();

  EXPECT_EQ(exit_status(), 0);
  EXPECT_EQ(progress().files_total, 32771);
  EXPECT_EQ(Log(), TotalsLines(" 32771", " 2147483747"));
}

TEST_F(PolicyTest, AreaNumbersEndAtSixDigits) {
  struct Case {
    const char* label;
    bool last_taken;
    int status;
  };
  const Case cases[] = {{"CD999999 free: taken", false, 0},
                        {"CD999999 taken: a failed end", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(board_ / "database.cfg");
    fs::remove(data_ / "CD999999.DAT");
    if (c.last_taken) WriteBytes(data_ / "CD999999.DAT", "taken");
    Prepare(DiscFamily::kWalnutCreek);
    state().cd_drive = "d:";
    state().next_area_number = 999999;
    AreaRecord area;
    area.area_path = FixedText("D:\\A", 32);
    area.area_description = FixedText("First", 32);

    RunSteps([&] {
      CreateFileArea(state(), area, AreaSource{Policy::kWalnutCreek, 'G', {}});
      EndRun(state(), 0);
    });

    EXPECT_EQ(exit_status(), c.status);
    if (c.last_taken) {
      EXPECT_NE(failure_report().find("999999"), std::string::npos) << failure_report();
      EXPECT_EQ(Database(), "");
      EXPECT_FALSE(DataFileExists("CD1000000"));
    } else {
      EXPECT_EQ(Database(), AreaBytes("CD999999", "D:\\A", "First"));
    }
  }
}

TEST_F(PolicyTest, AreaCountEndsAt32767) {
  WriteBytes(board_ / "database.cfg", "");
  fs::resize_file(board_ / "database.cfg", 32767u * 131);

  Run(DiscFamily::kWalnutCreek);

  EXPECT_EQ(exit_status(), 1);
  EXPECT_NE(failure_report().find("32767"), std::string::npos) << failure_report();
  EXPECT_EQ(fs::file_size(board_ / "database.cfg"), 32767u * 131);
  EXPECT_FALSE(DataFileExists("CD032767"));
}

}  // namespace
}  // namespace tvr::import_test

namespace tvr::import_test {
namespace {

// An area number is taken only when its data file is known to be missing or empty. A probe
// that fails says nothing about the file: the number is passed over, and the data file of
// another area is never written into.
TEST_F(PolicyTest, AreaNumberWhoseProbeFailsIsPassedOver) {
  struct Case {
    const char* label;
    std::string data;  // what CD000001.DAT holds before the run
    Fault fault;
  };
  const Case cases[] = {
      {"an occupied data file cannot be measured",
       "occupied",
       {FileOp::kMeasure, "CD000001.DAT", 75, 0, 1}},
      {"an empty data file may not be opened", "", {FileOp::kOpen, "CD000001.DAT", 75, 0, 1}},
      {"its length cannot be taken", "", {FileOp::kLength, "CD000001.DAT", 75, 0, 1}},
      {"52 on the open", "", {FileOp::kOpen, "CD000001.DAT", 52, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearBoard();
    WriteBytes(data_ / "CD000001.DAT", c.data);
    Prepare(DiscFamily::kWalnutCreek);
    file_system().faults().Add(c.fault);

    Continue();

    EXPECT_EQ(exit_status(), 3) << failure_report();
    const std::string database = Database();
    std::string areas;
    for (std::size_t k = 0; k * 131 < database.size(); ++k) {
      areas += (areas.empty() ? "" : " ") + database.substr(k * 131, 8);
    }
    EXPECT_EQ(areas, "CD000000 CD000002");
    EXPECT_EQ(DataFile("CD000001"), c.data);
    EXPECT_EQ(Summary(DataFile("CD000002")), "B1.ZIP=40#1");
  }
}

TEST_F(PolicyTest, ProbesThatKeepFailingEndTheRunBeforeAnyArea) {
  Prepare(DiscFamily::kWalnutCreek);
  file_system().faults().Add(Fault{FileOp::kOpen, ".DAT", 75, 0, -1});

  Continue();

  EXPECT_EQ(exit_status(), 1);
  EXPECT_NE(failure_report().find("cannot tell whether an area number is free"), std::string::npos)
      << failure_report();
  EXPECT_EQ(Database(), "");
  EXPECT_EQ(Log(), "");
}

// database.cfg counts its areas in 16 bits: a board that already holds as many as that can
// count (or more, where the count would wrap and new areas land on old records) takes no
// new area, and nothing at all is written.
TEST_F(PolicyTest, BoardThatCannotCountAnotherAreaIsLeftAlone) {
  for (const std::uintmax_t records : {32767u, 32768u, 40000u, 65537u}) {
    SCOPED_TRACE(records);
    ClearBoard();
    WriteBytes(board_ / "database.cfg", "");
    fs::resize_file(board_ / "database.cfg", records * 131);

    Run(DiscFamily::kWalnutCreek);

    EXPECT_EQ(exit_status(), 1);
    EXPECT_NE(failure_report().find("it can count at most 32767"), std::string::npos)
        << failure_report();
    EXPECT_EQ(fs::file_size(board_ / "database.cfg"), records * 131);
    EXPECT_TRUE(fs::is_empty(data_));
    EXPECT_EQ(Log(), "");
  }
}

// Without the names of the areas there no number is known to be free: a database.cfg that
// cannot be read ends the run before any area is made, whatever the code (75, which the policy
// would skip, included), and nothing is written.
TEST_F(PolicyTest, AreaNamesThatCannotBeReadEndTheRunFirst) {
  const std::string before = AreaBytes("CD000001", "D:\\EMPTY", "Empty");
  for (const int code : {75, 61, 57}) {
    SCOPED_TRACE(code);
    ClearBoard();
    WriteBytes(board_ / "database.cfg", before);
    WriteBytes(data_ / "CD000001.DAT", "");
    Prepare(DiscFamily::kWalnutCreek);
    file_system().faults().Add(Fault{FileOp::kRead, "database.cfg", code, 0, 1});

    Continue();

    EXPECT_EQ(exit_status(), 1);
    EXPECT_NE(failure_report().find(
                  "the area names of database.cfg cannot be read: " + std::to_string(code) + " "),
              std::string::npos)
        << failure_report();
    EXPECT_EQ(Database(), before);
    EXPECT_EQ(DataFile("CD000001"), "");
    EXPECT_FALSE(DataFileExists("CD000002"));
    EXPECT_EQ(Log(), "");
  }
}

// Data files need a directory to go to: without one the run ends before the first area is
// appended, instead of appending areas that have no data.
TEST_F(PolicyTest, DataFileDirectoryThatCannotHoldDataFilesEndsTheRunFirst) {
  for (const bool file_in_its_place : {false, true}) {
    SCOPED_TRACE(file_in_its_place ? "a file in its place" : "missing");
    fs::remove_all(data_);
    if (file_in_its_place) WriteBytes(data_, "not a directory");

    Run(DiscFamily::kWalnutCreek);

    EXPECT_EQ(exit_status(), 1);
    EXPECT_NE(failure_report().find("C:\\BOARD\\DATA"), std::string::npos) << failure_report();
    EXPECT_EQ(Database(), "");
    EXPECT_EQ(Log(), "");
    fs::remove_all(data_);
    fs::create_directories(data_);
  }
}

// The preview meets the board as the run does: where the run ends before its first area, on a
// board that cannot take one or a data-file directory that cannot hold its data file, the
// plan ends there too, with the same status and the same line.
TEST_F(PolicyTest, PlanEndsAsTheRunEndsOnABoardItCannotBeginOn) {
  const fs::path outside = test_support::MakeScratchDir("tvr-outside-");  // no drive's
  const auto areas = [this](std::uintmax_t records) {
    return [this, records] {
      WriteBytes(board_ / "database.cfg", "");
      fs::resize_file(board_ / "database.cfg", records * 131);
    };
  };
  struct Case {
    const char* label;
    std::function<void()> lay_out;
  };
  const Case cases[] = {
      {"32767 areas: no room for one more", areas(32767)},
      {"40000 areas, past the count", areas(40000)},
      {"no data-file directory", [this] { fs::remove_all(data_); }},
      {"the data-file directory a link out of the drive",
       [this, &outside] {
         fs::remove_all(data_);
         fs::create_directory_symlink(outside, data_);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearBoard();
    c.lay_out();
    Prepare(DiscFamily::kWalnutCreek);
    const std::uintmax_t database_size = fs::file_size(board_ / "database.cfg");

    const ImportPlan plan = PlanImport(file_system(), state().system_paths, choices_, {}, false);
    Continue();

    EXPECT_EQ(exit_status(), 1);
    EXPECT_EQ(plan.status, exit_status());
    EXPECT_EQ(plan.ending, failure_report());
    EXPECT_TRUE(plan.areas.empty());
    EXPECT_EQ(fs::file_size(board_ / "database.cfg"), database_size);
    EXPECT_TRUE(fs::is_empty(outside));
  }
  fs::remove_all(outside);
}

}  // namespace
}  // namespace tvr::import_test
