// The forms change the board only under its hold: the upload log, the board files that the
// load found missing, a new topic and the import. While another run holds the board they
// change nothing, the log of that run least of all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "platform/dos/faults.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "startup/program.h"

namespace tvr {
namespace {

namespace fs = std::filesystem;
using testing::Board;
using ui::Event;
using ui::Key;

const std::string kLastLog = "the last run's log\r\n";

// A Walnut Creek disc at the root of the board's drive C: (the drive list starts there): one
// directory, A, whose listing names ONE.ZIP of 5 bytes. The board has syspaths.cfg and its
// data-file directory and the last run's log; database.cfg and dbgroup.cfg are the test's.
void LayOutDisc(Board& board) {
  fs::create_directories(board.PathOf("_bbs"));
  fs::create_directories(board.PathOf("A"));
  board.Write("_bbs/dirs.txt", "\\A First\r\n");
  board.Write("A/files.bbs", "ONE.ZIP      one\r\n");
  board.Write("A/ONE.ZIP", "12345");
  board.Write("tvrcdup.log", kLastLog);
}

// The ways through the forms: keys after start-up.
struct Road {
  const char* label;
  std::vector<Event> events;
};

std::vector<Event> Typed(std::string_view text) {
  std::vector<Event> events;
  for (const char c : text) events.push_back(Event::Character(static_cast<std::uint8_t>(c)));
  return events;
}

std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Road kQuitFromTheDialog{"Ctrl+C at the choice dialog", {Event::Of(Key::kInterrupt)}};
const Road kQuitFromTheUploadForm{"Quit from the upload form",
                                  {Event::Alt('o'), Event::Alt('q'), Event::Of(Key::kEnter)}};
const Road kTopicThenQuit{"topic Q added, then Ctrl+C",
                          std::vector<Event>{Event::Alt('o'), Event::Alt('n')} + Typed("q") +
                              std::vector<Event>{Event::Of(Key::kTab)} + Typed("Quests") +
                              std::vector<Event>{Event::Alt('c'), Event::Of(Key::kInterrupt)}};
const Road kContinue{"Continue", {Event::Alt('o'), Event::Of(Key::kEnter)}};

// Plays a road from start-up to the end of the run's files (as the end of the program
// closes them).
void Play(Board& board, const Road& road) {
  StartUp(board.session);
  ASSERT_FALSE(board.app.ended()) << board.app.failure_report();
  for (const Event& event : road.events) board.app.Dispatch(event);
  board.app.Settle();  // an import runs beside the loop
  ASSERT_TRUE(board.app.ended());
  board.session.CloseAll();
}

// Whether this process, from a descriptor of its own, can take the board directory's lock
// now: false while a hold (this process's included) has it.
bool BoardFree(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  const int err = errno;
  close(fd);
  EXPECT_TRUE(free || err == EWOULDBLOCK) << "flock: " << err;
  return free;
}

// Every change is made with the board held: each write, truncation, removal and rename, the
// log's open (which empties it) and the open that creates a missing database.cfg or
// dbgroup.cfg. Seen at the file services' seam, on whichever thread makes it; every road
// begins the log, and the board's missing files are there at the end.
TEST(BoardHold, EveryChangeOfTheFormsIsMadeHeld) {
  struct Case {
    Road road;
    std::string log;
  };
  const Case cases[] = {
      {kQuitFromTheDialog, ""},
      {kQuitFromTheUploadForm, ""},
      {kTopicThenQuit, ""},
      {kContinue, "Total number of files uploaded:  1\r\n          Total bytes uploaded:  5\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road.label);
    Board board;
    LayOutDisc(board);
    std::mutex mutex;
    std::vector<std::string> unheld;  // the changes made while the board was free
    int log_opens = 0;
    board.fs.faults().Observe([&](FileOp op, std::string_view path, SyncScope) {
      const bool bare = path.find('\\') == std::string_view::npos && path != ".";
      const bool log_open = op == FileOp::kOpen && path == "tvrcdup.log";
      const bool change = op == FileOp::kWrite || op == FileOp::kTruncate ||
                          op == FileOp::kRemove || op == FileOp::kRename || log_open ||
                          (op == FileOp::kOpen && bare && !fs::exists(board.PathOf(path)));
      if (!change) return;
      const bool free = BoardFree(board.dir());
      const std::lock_guard lock(mutex);
      if (log_open) ++log_opens;
      if (free) unheld.push_back(std::to_string(static_cast<int>(op)) + " " + std::string(path));
    });

    Play(board, c.road);
    board.fs.faults().Observe(nullptr);

    EXPECT_EQ(unheld, std::vector<std::string>{});
    EXPECT_EQ(log_opens, 1);
    EXPECT_EQ(board.app.exit_status(), 0) << board.app.failure_report();
    EXPECT_EQ(board.Read("tvrcdup.log"), c.log);
    EXPECT_TRUE(board.Exists("database.cfg"));
    EXPECT_TRUE(board.Exists("dbgroup.cfg"));
  }
}

// The names in the board directory with their bytes, every file but those under A and _bbs.
std::vector<std::pair<std::string, std::string>> Files(const Board& board) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(board.dir())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), board.dir()).string();
    if (name.starts_with("A/") || name.starts_with("_bbs/")) continue;
    files.emplace_back(name, board.Read(name));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// While another run holds the board (this program's lock on the directory, or a DOS
// program's region lock on database.cfg, which the hold waits for and then takes as busy),
// the forms change nothing on any road: the log stays as that run left it, and the missing
// dbgroup.cfg is not created. Continue ends as a board held by another run ends, status 75.
TEST(BoardHold, WhileAnotherRunHoldsTheBoardNothingIsChanged) {
  struct Case {
    Road road;
    bool dos_lock;  // a region lock on database.cfg's first record, not the directory's lock
    int status;
    std::string report;
  };
  const std::string busy =
      "another run of tvrcdup (an import or an undo) is changing this board; try again when it "
      "has ended: nothing was imported";
  const Case cases[] = {
      {kQuitFromTheUploadForm, false, 0, ""},
      {kTopicThenQuit, false, 0, ""},
      {kContinue, false, 75, busy},
      {kQuitFromTheUploadForm, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.road.label) + (c.dos_lock ? ", a DOS program's lock" : ""));
    Board board;
    LayOutDisc(board);
    board.Write("database.cfg", std::string(131, 'a'));
    const auto before = Files(board);
    // An open-file-description lock conflicts with every other open of the file, this
    // process's own included, as a lock of another process does.
    const std::string held = c.dos_lock ? board.PathOf("database.cfg") : board.dir();
    const int other_run = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other_run, 0);
    if (c.dos_lock) {
      struct flock lock {};
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      lock.l_len = 131;
      ASSERT_EQ(fcntl(other_run, F_OFD_SETLK, &lock), 0);
    } else {
      ASSERT_EQ(flock(other_run, LOCK_EX | LOCK_NB), 0);
    }

    Play(board, c.road);

    close(other_run);
    EXPECT_EQ(board.app.exit_status(), c.status);
    EXPECT_EQ(board.app.failure_report(), c.report);
    EXPECT_EQ(Files(board), before);
    EXPECT_EQ(board.Read("tvrcdup.log"), kLastLog);
    EXPECT_FALSE(board.Exists("dbgroup.cfg"));
  }
}

}  // namespace
}  // namespace tvr
