// Program start and the upload form's load: syspaths.cfg, the board files, the topic list,
// the counts and the drive list.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "forms/start.h"
#include "platform/dos_error.h"
#include "platform/ui/application.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/drive_list.h"
#include "platform/ui/form.h"
#include "platform/ui/screen.h"
#include "startup/program.h"

namespace tvr {
namespace {

using testing::Board;
using testing::TopicBytes;

// DataFileDir holds C:\DATA; every other byte is 'x'.
std::string SysPathsBytes() { return testing::SysPathsBytes("C:\\DATA", 'x'); }

TEST(StartUp, ReadsRecordOneOfTheSystemPaths) {
  struct Case {
    const char* label;
    std::string bytes;
  };
  const std::string record = SysPathsBytes();
  const Case cases[] = {
      {"exactly one record", record},
      {"longer than 360: the rest ignored", record + std::string(40, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.Write("syspaths.cfg", c.bytes);
    StartUp(board.session);
    EXPECT_FALSE(board.app.ended()) << board.app.failure_report();
    EXPECT_EQ(board.session.state.system_paths.data_file_dir, "C:\\DATA" + std::string(33, ' '));
    EXPECT_EQ(board.session.state.system_paths.paths[0], std::string(40, 'x'));
    board.session.CloseAll();
    EXPECT_EQ(board.Read("syspaths.cfg"), c.bytes);  // the file itself is never written
  }
}

// The names in a directory, sorted.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A directory that is not a board the program can work on is refused before anything is
// opened for writing: one line, status 2, no file created or emptied, no form shown.
TEST(StartUp, RefusesADirectoryThatIsNoUsableBoard) {
  struct Case {
    const char* label;
    std::optional<std::string> syspaths;  // nullopt: no syspaths.cfg
    std::string report;                   // with <dir> for the board's host directory
  };
  const Case cases[] = {
      {"no syspaths.cfg", std::nullopt,
       "no syspaths.cfg in <dir>: start tvrcdup in the board's main directory"},
      {"syspaths.cfg of 0 bytes", "",
       "syspaths.cfg in <dir> is empty: it names no data-file directory"},
      {"DataFileDir of zero bytes", std::string(360, '\0'),
       "syspaths.cfg in <dir> names no data-file directory"},
      {"DataFileDir of blanks", testing::SysPathsBytes(""),
       "syspaths.cfg in <dir> names no data-file directory"},
      {"data-file directory missing", testing::SysPathsBytes("C:\\BBS\\FILES"),
       "the data-file directory C:\\BBS\\FILES of syspaths.cfg does not exist (looked for at "
       "<dir>/BBS/FILES)"},
      {"its last name missing", testing::SysPathsBytes("C:\\NODATA"),
       "the data-file directory C:\\NODATA of syspaths.cfg (<dir>/NODATA) does not exist"},
      {"a file, not a directory", testing::SysPathsBytes("C:\\dbgroup.bak"),
       "the data-file directory C:\\dbgroup.bak of syspaths.cfg (<dir>/dbgroup.bak) is not a "
       "directory"},
      {"a drive not in the table", testing::SysPathsBytes("Q:\\DATA"),
       "the data-file directory Q:\\DATA of syspaths.cfg is on a drive that is not mapped: drive "
       "Q: is not mapped (map it with --drive Q=DIR)"},
      {"a line feed and zero bytes in the path",
       testing::SysPathsBytes("C:\\DA\nTA\\" + std::string(2, '\0')),
       "the data-file directory C:\\DA\\x0aTA\\\\x00\\x00 of syspaths.cfg cannot be used: 64 "
       "Bad file name: C:\\DA\\x0aTA\\\\x00\\x00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    std::filesystem::remove(board.PathOf("syspaths.cfg"));
    if (c.syspaths) board.Write("syspaths.cfg", *c.syspaths);
    board.Write("dbgroup.bak", "a file");
    board.Write("tvrcdup.log", "the last run's log\r\n");
    const std::vector<std::string> before = Listing(board.dir());

    board.app.Guard([&board] { StartUp(board.session); });

    EXPECT_TRUE(board.app.ended());
    EXPECT_EQ(board.app.exit_status(), 2);
    std::string report = c.report;
    for (std::size_t at; (at = report.find("<dir>")) != std::string::npos;) {
      report.replace(at, 5, board.dir());
    }
    EXPECT_EQ(board.app.failure_report(), report);
    EXPECT_EQ(board.session.prestart, nullptr);
    EXPECT_EQ(board.session.start, nullptr);
    board.session.CloseAll();
    EXPECT_EQ(Listing(board.dir()), before);
    EXPECT_EQ(board.Read("tvrcdup.log"), "the last run's log\r\n");
    EXPECT_EQ(board.Read("syspaths.cfg"), c.syspaths.value_or(""));
  }
}

// A data-file directory that may not be written. Root may write anywhere, so as root the
// start-up runs in a child that has become another user.
TEST(StartUp, RefusesADataFileDirectoryThatCannotBeWritten) {
  Board board;
  namespace fs = std::filesystem;
  fs::permissions(board.dir(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(board.PathOf("DATA"), fs::perms::owner_read | fs::perms::owner_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  const std::string expected = "the data-file directory C:\\DATA of syspaths.cfg (" +
                               board.PathOf("DATA") + ") cannot hold data files: Permission denied";
  const auto start_up = [&board, &expected] {
    board.app.Guard([&board] { StartUp(board.session); });
    return board.app.exit_status() == 2 && board.app.failure_report() == expected &&
           !board.Exists("database.cfg");
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(start_up()) << board.app.failure_report();
  } else {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const uid_t nobody = 65534;
      _exit(setgid(nobody) == 0 && setuid(nobody) == 0 && start_up() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  fs::permissions(board.PathOf("DATA"), fs::perms::owner_all);
}

// The data-file directory is held to its drive as the import holds a data file's path: a
// link is followed only while it leads inside. One that leads out, nowhere or round is
// refused at start, before anything is opened for writing; one that leads inside is taken.
TEST(StartUp, RefusesADataFileDirectoryThatLeadsOutOfTheDrive) {
  namespace fs = std::filesystem;
  const fs::path outside = testing::MakeTempDir();  // no drive's; holds DATA
  fs::create_directory(outside / "DATA");
  const std::string link_out =
      "the data-file directory C:\\DATA of syspaths.cfg (<dir>/DATA) is a link that leads out "
      "of its drive or nowhere";
  struct Case {
    const char* label;
    std::string data_file_dir;
    std::string link;  // made in the board directory, to `target`
    fs::path target;
    std::string report;  // with <dir> for the board's host directory; "" when it is taken
  };
  const Case cases[] = {
      {"a link to a directory outside the drive", "C:\\DATA", "DATA", outside / "DATA", link_out},
      {"a relative link that climbs out", "C:\\DATA", "DATA",
       fs::path("..") / outside.filename() / "DATA", link_out},
      {"a link to nothing", "C:\\DATA", "DATA", "GONE", link_out},
      {"a link to itself", "C:\\DATA", "DATA", "DATA", link_out},
      {"a link out on the way to it", "C:\\OUT\\DATA", "OUT", outside,
       "the data-file directory C:\\OUT\\DATA of syspaths.cfg cannot be used: 75 Path/File "
       "access error: C:\\OUT\\DATA (<dir>/OUT)"},
      {"a link that leads inside", "C:\\DATA", "DATA", "REAL", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    fs::remove(board.PathOf("DATA"));
    fs::create_directory(board.PathOf("REAL"));
    fs::create_symlink(c.target, board.PathOf(c.link));
    board.Write("syspaths.cfg", testing::SysPathsBytes(c.data_file_dir));
    board.Write("tvrcdup.log", "the last run's log\r\n");
    const std::vector<std::string> before = Listing(board.dir());

    board.app.Guard([&board] { StartUp(board.session); });

    if (c.report.empty()) {
      EXPECT_FALSE(board.app.ended()) << board.app.failure_report();
      continue;
    }
    EXPECT_TRUE(board.app.ended());
    EXPECT_EQ(board.app.exit_status(), 2);
    std::string report = c.report;
    report.replace(report.find("<dir>"), 5, board.dir());
    EXPECT_EQ(board.app.failure_report(), report);
    EXPECT_EQ(board.session.start, nullptr);
    board.session.CloseAll();
    EXPECT_EQ(Listing(board.dir()), before);
    EXPECT_EQ(board.Read("tvrcdup.log"), "the last run's log\r\n");
    EXPECT_TRUE(fs::is_empty(outside / "DATA"));
  }
  fs::remove_all(outside);
}

TEST(StartUp, ShowsTheChoiceDialogWithTheUploadFormLoadedAndHidden) {
  Board board;
  board.Write("tvrcdup.log", "the last run's log\r\n");
  StartUp(board.session);
  ASSERT_NE(board.session.start, nullptr);
  ASSERT_NE(board.session.prestart, nullptr);
  EXPECT_TRUE(board.session.start->loaded());
  EXPECT_FALSE(board.session.start->visible());
  EXPECT_TRUE(board.session.prestart->loaded());
  EXPECT_TRUE(board.session.prestart->visible());
  EXPECT_EQ(board.app.active_form(), board.session.prestart);
  // The load creates and empties nothing: the missing board files and the log wait for the
  // board's hold.
  EXPECT_FALSE(board.Exists("database.cfg"));
  EXPECT_FALSE(board.Exists("dbgroup.cfg"));
  EXPECT_EQ(board.Read("tvrcdup.log"), "the last run's log\r\n");
  EXPECT_EQ(board.session.state.area_count, 0);
  EXPECT_EQ(board.session.topic_count, 0);
  const auto& choices = board.session.prestart->Get<ui::ComboBox>("Combo1");
  ASSERT_EQ(choices.ItemCount(), 2);
  EXPECT_EQ(choices.Item(0), "Walnut Creek family of CDROMs");
  EXPECT_EQ(choices.Item(1), "Night Owl 15");
  EXPECT_EQ(choices.ListIndex(), 0);
}

TEST(StartLoad, ListsWholeRecordsOfKindFAndCountsHalvesToEven) {
  const std::string a = TopicBytes('F', 'A', "Applications", 1);
  const std::string b = TopicBytes('F', 'B', "Business", 2);
  const std::string c = TopicBytes('F', 'C', "Communications", 3);
  const std::string lower = TopicBytes('f', 'L', "Lower-case kind", 4);
  const std::string blank = TopicBytes(' ', 'M', "Blank kind", 5);
  // A partial record that would be listed if it were read.
  const std::string partial = TopicBytes('F', 'Z', "Partial", 6);
  const std::string full_description(50, 'D');
  struct Case {
    const char* label;
    std::string dbgroup;
    std::vector<std::string> items;
    int topic_count;
  };
  const Case cases[] = {
      {"empty", "", {}, 0},
      {"300 bytes: 2 records examined, 2.34 counts 2",
       a + b + partial.substr(0, 44),
       {"A - Applications" + std::string(38, ' '), "B - Business" + std::string(42, ' ')},
       2},
      {"320 bytes: 2.5 counts 2",
       a + b + partial.substr(0, 64),
       {"A - Applications" + std::string(38, ' '), "B - Business" + std::string(42, ' ')},
       2},
      {"448 bytes: 3 records examined, 3.5 counts 4",
       a + b + c + partial.substr(0, 64),
       {"A - Applications" + std::string(38, ' '), "B - Business" + std::string(42, ' '),
        "C - Communications" + std::string(36, ' ')},
       4},
      {"other kinds skipped but counted",
       lower + a + blank,
       {"A - Applications" + std::string(38, ' ')},
       3},
      {"a description of all 50 bytes",
       TopicBytes('F', 'X', full_description, 0),
       {"X - " + full_description},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.Write("dbgroup.cfg", c.dbgroup);
    StartUp(board.session);
    const auto& topics = board.session.start->Get<ui::ComboBox>("Combo1");
    std::vector<std::string> items;
    for (int i = 0; i < topics.ItemCount(); ++i) items.push_back(topics.Item(i));
    EXPECT_EQ(items, c.items);
    // The first topic is selected; with none listed nothing is.
    EXPECT_EQ(topics.ListIndex(), c.items.empty() ? -1 : 0);
    EXPECT_EQ(board.session.topic_count, c.topic_count);
  }
}

TEST(StartLoad, CountsAreasHalvesToEven) {
  struct Case {
    const char* label;
    std::size_t length;
    int area_count;
  };
  const Case cases[] = {
      {"missing", 0, 0},
      {"3 records", 3 * 131, 3},
      {"5 records and 40 bytes", 5 * 131 + 40, 5},
      {"5 records and 100 bytes", 5 * 131 + 100, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    if (c.length > 0) board.Write("database.cfg", std::string(c.length, 'a'));
    StartUp(board.session);
    EXPECT_EQ(board.session.state.area_count, c.area_count);
    board.session.CloseAll();
    EXPECT_EQ(board.Read("database.cfg").size(), c.length);
  }
}

// Counts are 16-bit: a board past them is refused as the form loads, before the log is
// emptied or any record written, so that no count wraps and no area goes over another.
TEST(StartLoad, RefusesABoardPastWhatItsCountsHold) {
  struct Case {
    const char* label;
    std::int64_t areas_bytes;
    std::int64_t topics_bytes;  // -1: no dbgroup.cfg
    std::string report;         // "" when the board is taken
  };
  const std::string too_many_areas =
      " records, and a board has at most 32767 areas, so no new one fits: nothing was changed";
  const std::string too_many_topics =
      " records, more topics than a board counts (32767): nothing was changed";
  const Case cases[] = {
      {"32766 areas: room for one more", 32766 * 131, 128, ""},
      {"32766.496 areas count 32766", 32766 * 131 + 65, 128, ""},
      {"32766.504 areas count 32767", 32766 * 131 + 66, 128,
       "database.cfg holds 32767" + too_many_areas},
      {"32767 areas", 32767 * 131, 128, "database.cfg holds 32767" + too_many_areas},
      {"32768 areas, negative in 16 bits", 32768 * 131, 128,
       "database.cfg holds 32768" + too_many_areas},
      {"65537 areas, 1 in 16 bits", 65537 * 131, -1, "database.cfg holds 65537" + too_many_areas},
      {"32767 topics", 0, 32767 * 128, ""},
      {"32768 topics", 0, 32768 * 128, "dbgroup.cfg holds 32768" + too_many_topics},
      {"65537 topics", 3 * 131, 65537 * 128, "dbgroup.cfg holds 65537" + too_many_topics},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    // Sparse files of the lengths; their records are all zero bytes.
    board.Write("database.cfg", "");
    std::filesystem::resize_file(board.PathOf("database.cfg"), c.areas_bytes);
    if (c.topics_bytes >= 0) {
      board.Write("dbgroup.cfg", "");
      std::filesystem::resize_file(board.PathOf("dbgroup.cfg"), c.topics_bytes);
    }
    board.Write("tvrcdup.log", "the last run's log\r\n");
    board.app.Guard([&board] { StartUp(board.session); });
    board.session.CloseAll();
    EXPECT_EQ(std::filesystem::file_size(board.PathOf("database.cfg")), c.areas_bytes);
    if (c.report.empty()) {
      EXPECT_FALSE(board.app.ended()) << board.app.failure_report();
      EXPECT_EQ(board.state.area_count, RecordCount(c.areas_bytes, 131));
      EXPECT_EQ(board.Read("tvrcdup.log"), "");
      continue;
    }
    EXPECT_TRUE(board.app.ended());
    EXPECT_EQ(board.app.exit_status(), 2);
    EXPECT_EQ(board.app.failure_report(), c.report);
    EXPECT_EQ(board.Read("tvrcdup.log"), "the last run's log\r\n");
    EXPECT_EQ(board.Exists("dbgroup.cfg"), c.topics_bytes >= 0);
    EXPECT_EQ(board.session.prestart, nullptr);
  }
}

TEST(StartLoad, DriveListStartsOnTheDriveHoldingTheCurrentDirectory) {
  Board board;
  // Rebuild the file system with a table of our own: C: elsewhere, D: the board's parent.
  const std::string parent = std::filesystem::path(board.dir()).parent_path().string();
  struct Case {
    const char* label;
    std::vector<std::pair<char, std::string>> drives;
    std::string selected;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"the drive that holds it",
       {{'C', "/nonexistent-c"}, {'D', parent}, {'E', board.dir() + "x"}},
       "d:",
       {"c:", "d:", "e:"}},
      {"the longest match",
       {{'C', "/"}, {'D', parent}, {'E', board.dir()}},
       "e:",
       {"c:", "d:", "e:"}},
      {"none holds it: the first",
       {{'F', "/nonexistent-f"}, {'E', "/nonexistent-e"}},
       "e:",
       {"e:", "f:"}},
  };
  board.Write("syspaths.cfg", testing::SysPathsBytes("DATA"));  // whatever C: is
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DriveTable table;
    for (const auto& [letter, dir] : c.drives) table.Map(letter, dir);
    FileSystem fs(table, board.dir());
    ui::MemoryScreen screen;
    ui::Application app(screen);
    ManualClock clock({1996, 3, 7, 4}, {14, 5, 9, 0});
    ImportState state(fs, clock);
    Session session(state, app);
    StartUp(session);
    auto& drive_list = session.start->Get<ui::DriveListBox>("Drive1");
    EXPECT_EQ(drive_list.Drive(), c.selected);
    std::vector<std::string> listed;
    for (int i = 0; i < static_cast<int>(c.listed.size()); ++i) {
      drive_list.SetListIndex(i);
      listed.push_back(drive_list.Drive());
    }
    EXPECT_EQ(listed, c.listed);
  }
}

}  // namespace
}  // namespace tvr

namespace tvr {
namespace {

// The end of a run says at most one line on stderr, whatever fails to close, and never a
// raw control byte; every file is closed even when the first one refuses.
TEST(EndProgram, OneLineOnStderrWithControlBytesEscaped) {
  struct Case {
    const char* label;
    int status;          // the run's own ending
    std::string report;  // its line
    bool close_fails;    // database.cfg refuses to close, for ever
    int exit_status;
    std::string stderr_text;
  };
  const Case cases[] = {
      {"a clean end", 0, "", false, 0, ""},
      {"a failed run", 1, "57 Device I/O error: C:\\A\nB", false, 1,
       "tvrcdup: 57 Device I/O error: C:\\A\\x0aB\n"},
      {"a failed run whose close fails too", 1, "53 File not found: " + std::string(1, '\0'), true,
       1, "tvrcdup: 53 File not found: \\x00\n"},
      {"a clean run whose close fails", 0, "", true, 1,
       "tvrcdup: 57 Device I/O error: database.cfg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    StartUp(board.session);
    ASSERT_FALSE(board.app.ended()) << board.app.failure_report();
    if (c.close_fails) board.fs.faults().Add(Fault{FileOp::kClose, "database.cfg", 57, 0, -1});
    board.app.Guard([&] { board.app.End(c.status, c.report); });
    ::testing::internal::CaptureStderr();
    const int status = EndProgram(board.app, board.session, board.screen);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text);
    EXPECT_EQ(status, c.exit_status);
    EXPECT_FALSE(board.session.dbgroup_file.IsOpen());  // closed after the one that failed
    EXPECT_FALSE(board.session.syspaths_file.IsOpen());
    EXPECT_FALSE(board.state.log.IsOpen());
    board.fs.faults().Clear();
  }
}

TEST(StartUp, AFailureBeforeTheDialogIsShownGivesTheReport) {
  struct Case {
    const char* label;
    Fault fault;
    bool start_loaded;  // the failure came from the upload form's load
  };
  const Case cases[] = {
      {"syspaths.cfg cannot be opened", {FileOp::kOpen, "syspaths.cfg", 75}, false},
      {"syspaths.cfg cannot be read", {FileOp::kRead, "syspaths.cfg", 57}, false},
      {"dbgroup.cfg is read-only", {FileOp::kOpen, "dbgroup.cfg", 75}, true},
      {"a topic cannot be read", {FileOp::kRead, "dbgroup.cfg", 57}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.Write("syspaths.cfg", testing::SysPathsBytes("C:\\DATA", 'p'));
    board.Write("dbgroup.cfg", TopicBytes('F', 'A', "Applications", 0));
    board.fs.faults().Add(c.fault);
    board.app.Guard([&board] { StartUp(board.session); });
    EXPECT_TRUE(board.app.ended());
    EXPECT_EQ(board.app.exit_status(), 1);
    EXPECT_EQ(board.session.start != nullptr && board.session.start->loaded(), c.start_loaded);
    EXPECT_EQ(board.session.prestart, nullptr);  // never made, so never shown
    const std::string screen = board.screen.Text();
    EXPECT_NE(screen.find(DosMessage(c.fault.code)), std::string::npos) << screen;
    EXPECT_NE(screen.find("Press any key to return to system"), std::string::npos);
  }
}

}  // namespace
}  // namespace tvr

namespace tvr {
namespace {

// The words after the forms: none when start-up refused the board before any form was
// shown (its line says why), none with --quiet, and "before Continue" only after a form.
TEST(EndProgram, SaysBeforeContinueOnlyWhenAFormWasShown) {
  struct Case {
    const char* label;
    bool board_refused;  // no syspaths.cfg: start-up ends the run
    EndOptions ending;
    std::string out;
  };
  const Case cases[] = {
      {"quit on the first form",
       false,
       {false, true},
       "Nothing was imported: the program ended before Continue.\n"},
      {"refused before any form", true, {false, false}, ""},
      {"--quiet", false, {true, true}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::Board board;
    if (c.board_refused) std::filesystem::remove(board.PathOf("syspaths.cfg"));
    board.app.Guard([&] { StartUp(board.session); });
    EXPECT_EQ(board.app.ended(), c.board_refused);
    if (!c.board_refused) board.app.Guard([&] { board.app.End(0, ""); });
    ::testing::internal::CaptureStdout();
    EndProgram(board.app, board.session, board.screen, c.ending);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
  }
}

}  // namespace
}  // namespace tvr
