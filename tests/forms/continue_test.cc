// The upload form's Continue over the running import: what the screen shows while the import
// waits, the memory line, and the choices it hands the engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "board.h"
#include "forms/start.h"
#include "platform/dos/faults.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/form.h"
#include "platform/ui/screen.h"
#include "startup/program.h"

namespace tvr {
namespace {

namespace fs = std::filesystem;

// A board whose data files go to C:\DATA, with topic G, and a Walnut Creek disc at the root
// of the same drive: directory A lists ONE.ZIP (5 bytes), B lists whatever `b_listing` holds.
void LayOutBoardAndDisc(testing::Board& board, bool with_topic = true) {
  std::string syspaths(360, ' ');
  syspaths.replace(280, 7, "C:\\DATA");
  board.Write("syspaths.cfg", syspaths);
  if (with_topic) board.Write("dbgroup.cfg", testing::TopicBytes('F', 'G', "Games", ' '));
  fs::create_directories(board.PathOf("DATA"));
  fs::create_directories(board.PathOf("_bbs"));
  fs::create_directories(board.PathOf("A"));
  fs::create_directories(board.PathOf("B"));
  board.Write("_bbs/dirs.txt", "\\A First\r\n\\B Second\r\n");
  board.Write("A/files.bbs", "ONE.ZIP      one\r\n");
  board.Write("A/ONE.ZIP", "12345");
}

void PressOkThenContinue(testing::Board& board) {
  StartUp(board.session);
  board.app.Dispatch(ui::Event::Alt('o'));
  board.app.Dispatch(ui::Event::Of(ui::Key::kEnter));
  board.app.Settle();  // the import runs beside the loop
}

// B's listing is a FIFO: its open waits until the test writes to it. Meanwhile the screen
// must show the grown form and the entry already written, not a picture from before.
TEST(ContinueProgress, ScreenShowsTheEntryJustWrittenWhileTheImportWaits) {
  testing::Board board;
  LayOutBoardAndDisc(board);
  const std::string fifo = board.PathOf("B/files.bbs");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

  bool seen_while_waiting = false;
  bool buttons_disabled = false;
  int idle_calls = 0;
  bool released = false;
  board.screen.set_idle([&] {
    if (released) return;
    const std::string text = board.screen.Text();
    const bool grown = text.find("Total Uploaded:") != std::string::npos;
    const bool entry =
        text.find("ONE.ZIP") != std::string::npos && text.find("First") != std::string::npos;
    if (grown && entry && !seen_while_waiting) {
      seen_while_waiting = true;
      buttons_disabled = !board.session.start->Get<ui::CommandButton>("Command1").enabled() &&
                         !board.session.start->Get<ui::CommandButton>("Command2").enabled();
    }
    // Let the import go on once seen, or after about ten seconds in any case, so that a
    // failing test still ends. The import holds the FIFO open for reading by then.
    if (seen_while_waiting || ++idle_calls > 300) {
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) return;  // the import has not opened it yet: the next tick tries again
      const std::string line = "TWO.ZIP      two\r\n";
      EXPECT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      close(fd);
      released = true;
    }
  });

  PressOkThenContinue(board);

  EXPECT_TRUE(seen_while_waiting) << board.screen.Text();
  EXPECT_TRUE(buttons_disabled);
  EXPECT_EQ(board.app.exit_status(), 0) << board.app.failure_report();
  // The last picture is the last entry's.
  EXPECT_NE(board.screen.Text().find("TWO.ZIP"), std::string::npos) << board.screen.Text();
  board.session.CloseAll();
  EXPECT_EQ(fs::file_size(board.PathOf("database.cfg")), 2u * 131);
  EXPECT_EQ(fs::file_size(board.PathOf("DATA/CD000001.DAT")), 582u);
}

// Ctrl+C while the import waits: it stops at the next whole record, with status 130.
TEST(ContinueProgress, CtrlCStopsTheImportBetweenRecords) {
  testing::Board board;
  LayOutBoardAndDisc(board);
  const std::string fifo = board.PathOf("B/files.bbs");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  bool interrupted = false;
  bool released = false;
  board.screen.set_idle([&] {
    if (released) return;
    if (!interrupted && board.screen.Text().find("ONE.ZIP") != std::string::npos) {
      board.screen.Push(ui::Event::Of(ui::Key::kInterrupt));
      interrupted = true;
      return;
    }
    if (!interrupted) return;
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return;
    const std::string line = "TWO.ZIP      two\r\n";
    EXPECT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(fd);
    released = true;
  });

  PressOkThenContinue(board);

  EXPECT_TRUE(interrupted);
  EXPECT_EQ(board.app.exit_status(), 130);
  EXPECT_NE(board.app.failure_report().find("stopped by the operator after 1 entries"),
            std::string::npos)
      << board.app.failure_report();
  board.session.CloseAll();
  EXPECT_EQ(fs::file_size(board.PathOf("DATA/CD000000.DAT")), 582u);
  EXPECT_EQ(fs::file_size(board.PathOf("DATA/CD000001.DAT")), 0u);
}

// Areas another run added while the form stood loaded are counted at Continue: the new
// areas go after them, and none of their records is written over.
TEST(ContinueProgress, AreasAddedSinceTheFormLoadedAreKept) {
  testing::Board board;
  LayOutBoardAndDisc(board);
  board.Write("B/files.bbs", "");
  StartUp(board.session);
  board.app.Dispatch(ui::Event::Alt('o'));
  const std::string other(131, 'x');
  std::ofstream(board.PathOf("database.cfg"), std::ios::binary | std::ios::app) << other;
  board.app.Dispatch(ui::Event::Of(ui::Key::kEnter));
  board.app.Settle();

  EXPECT_EQ(board.app.exit_status(), 0) << board.app.failure_report();
  board.session.CloseAll();
  const std::string areas = board.Read("database.cfg");
  ASSERT_EQ(areas.size(), 3 * 131u);
  EXPECT_EQ(areas.substr(0, 131), other);
  EXPECT_EQ(areas.substr(131, 8), "CD000001");
  EXPECT_EQ(areas.substr(2 * 131, 8), "CD000002");
}

// A board that another run filled to the count while the form stood loaded takes no area.
TEST(ContinueProgress, ABoardFilledSinceTheFormLoadedIsRefused) {
  testing::Board board;
  LayOutBoardAndDisc(board);
  board.Write("database.cfg", "");
  StartUp(board.session);
  board.app.Dispatch(ui::Event::Alt('o'));
  fs::resize_file(board.PathOf("database.cfg"), 32767 * 131);
  board.app.Dispatch(ui::Event::Of(ui::Key::kEnter));
  board.app.Settle();

  EXPECT_EQ(board.app.exit_status(), 1);
  EXPECT_EQ(board.app.failure_report(),
            "database.cfg holds 32767 records, and a board has at most 32767 areas, so no new one "
            "fits: nothing was changed");
  board.session.CloseAll();
  EXPECT_EQ(fs::file_size(board.PathOf("database.cfg")), 32767u * 131u);
  EXPECT_FALSE(board.Exists("DATA/CD032767.DAT"));
}

TEST(ContinueProgress, OutOfMemoryLineIsOnScreenWhenTheRunEnds) {
  testing::Board board;
  LayOutBoardAndDisc(board);
  board.Write("B/files.bbs", "");
  board.fs.faults().Add(Fault{FileOp::kMeasure, "ONE.ZIP", 7});

  PressOkThenContinue(board);

  EXPECT_EQ(board.app.exit_status(), 1);
  // The form is narrower than the line: what fits of it shows.
  EXPECT_NE(board.screen.Text().find("│You do not have enough free memory to run this appli│"),
            std::string::npos)
      << board.screen.Text();
}

// The run's words after the forms, on stdout and stderr, once the program has ended.
struct Ended {
  int status;
  std::string out, err;
};
Ended EndOf(testing::Board& board) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = EndProgram(board.app, board.session, board.screen);
  std::string out = ::testing::internal::GetCapturedStdout();
  return Ended{status, std::move(out), ::testing::internal::GetCapturedStderr()};
}

// A key typed into the family box leaves no family chosen: Continue imports nothing and logs
// the totals, as ever, but the run does not end as complete, and its summary says why.
TEST(ContinueEnd, NoFamilyChosenIsSaidAndIsNoCompleteRun) {
  testing::Board board;
  LayOutBoardAndDisc(board);
  StartUp(board.session);
  board.app.Dispatch(ui::Event::Character('x'));  // the family box has the focus
  board.app.Dispatch(ui::Event::Alt('o'));
  board.app.Dispatch(ui::Event::Of(ui::Key::kEnter));
  board.app.Settle();
  ASSERT_TRUE(board.app.ended());

  const Ended ended = EndOf(board);
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.err,
            "tvrcdup: no disc family was chosen in the CD-ROM choice dialog: nothing was "
            "imported\n");
  EXPECT_TRUE(ended.out.starts_with(
      "No disc family was chosen in the choice dialog: nothing was imported.\nAreas created: 0\n"))
      << ended.out;
  EXPECT_NE(ended.out.find("\nExit status 1: "), std::string::npos) << ended.out;
  EXPECT_EQ(board.Read("database.cfg"), "");
  EXPECT_EQ(board.Read("tvrcdup.log"),
            "Total number of files uploaded: \r\n          Total bytes uploaded: \r\n");
}

// The out-of-memory line printed on the form is said again on stderr once the screen is
// restored, before the run's report.
TEST(ContinueEnd, OutOfMemoryLineIsOnStderrOnceTheScreenIsRestored) {
  testing::Board board;
  LayOutBoardAndDisc(board);
  board.Write("B/files.bbs", "");
  board.fs.faults().Add(Fault{FileOp::kMeasure, "ONE.ZIP", 7});
  PressOkThenContinue(board);

  const Ended ended = EndOf(board);
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.err,
            "tvrcdup: You do not have enough free memory to run this application.\n"
            "tvrcdup: 7 Out of memory: C:\\A\\ONE.ZIP\n");
}

// A topic added in the new-topic dialog is named after the forms, however the run ends.
TEST(ContinueEnd, ATopicAddedIsNamedAfterTheForms) {
  for (const bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "added, then quit" : "added, then Continue");
    testing::Board board;
    LayOutBoardAndDisc(board);
    board.Write("B/files.bbs", "");
    StartUp(board.session);
    board.app.Dispatch(ui::Event::Alt('o'));
    board.app.Dispatch(ui::Event::Alt('n'));
    for (const char c : std::string("q")) board.app.Dispatch(ui::Event::Character(c));
    board.app.Dispatch(ui::Event::Of(ui::Key::kTab));
    for (const char c : std::string("Quests")) board.app.Dispatch(ui::Event::Character(c));
    board.app.Dispatch(ui::Event::Alt('c'));
    ASSERT_FALSE(board.app.ended()) << board.app.failure_report();
    board.app.Dispatch(quit ? ui::Event::Of(ui::Key::kInterrupt) : ui::Event::Alt('c'));
    board.app.Settle();
    ASSERT_TRUE(board.app.ended());

    const Ended ended = EndOf(board);
    EXPECT_EQ(ended.status, 0) << ended.err;
    const std::string named = "Topic added to dbgroup.cfg as record 2: Q - Quests\n";
    EXPECT_TRUE(ended.out.starts_with(named)) << ended.out;
    if (quit) {
      EXPECT_EQ(ended.out, named + "Nothing was imported: the program ended before Continue.\n");
    } else {
      EXPECT_NE(ended.out.find("Exit status 0: complete"), std::string::npos) << ended.out;
    }
    EXPECT_EQ(board.Read("dbgroup.cfg").size(), 2u * 128);
  }
}

// The topic letter is the first character of the selected topic's text: with no topic
// listed there is none, and the areas are filed under a blank.
TEST(ContinueChoices, TopicLetterComesFromTheSelectedTopicOrIsABlank) {
  for (const bool with_topic : {true, false}) {
    SCOPED_TRACE(with_topic ? "topic G selected" : "no topic listed");
    testing::Board board;
    LayOutBoardAndDisc(board, with_topic);
    board.Write("B/files.bbs", "");

    PressOkThenContinue(board);

    ASSERT_EQ(board.app.exit_status(), 0) << board.app.failure_report();
    board.session.CloseAll();
    const std::string database = board.Read("database.cfg");
    ASSERT_EQ(database.size(), 2u * 131);
    EXPECT_EQ(database[74], with_topic ? 'G' : ' ');
    EXPECT_EQ(database[131 + 74], with_topic ? 'G' : ' ');
  }
}

}  // namespace
}  // namespace tvr
