// The commands over the sample board and discs: bad input, the import against the forms,
// the preview against the import, the summary and the exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command_world.h"
#include "import/exit_status.h"
#include "import/journal.h"
#include "import/journaled_run.h"
#include "import/plan.h"
#include "import/summary.h"
#include "import/undo.h"
#include "platform/ui/screen.h"
#include "records/types.h"
#include "support/scratch_dir.h"

namespace tvr::command_test {
namespace {

using ui::Key;

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// stderr without the progress lines of an import whose stderr is no terminal.
std::string WithoutProgress(const std::string& err) {
  std::istringstream lines(err);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("directory ")) kept += line + "\n";
  }
  return kept;
}

class CommandTest : public CommandWorldTest {
 protected:
  // Run, by a user who may not write everywhere. Root may, so as root the command runs in a
  // child that has become nobody, over a board that nobody owns; it sends back what it
  // printed and its status.
  Ran RunAsAnotherUser(const std::vector<std::string>& words) {
    if (geteuid() != 0) return Run(words);
    constexpr uid_t kNobody = 65534;
    fs::permissions(root_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    EXPECT_EQ(lchown(board_.c_str(), kNobody, kNobody), 0);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(board_)) {
      EXPECT_EQ(lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
    }
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
      ADD_FAILURE() << "no pipe";
      return {};
    }
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
      const Ran ran = Run(words);
      const std::string sent = std::to_string(ran.status) + "\n" + std::to_string(ran.out.size()) +
                               "\n" + ran.out + ran.err;
      const bool whole =
          write(pipe_ends[1], sent.data(), sent.size()) == static_cast<ssize_t>(sent.size());
      _exit(whole ? 0 : 1);
    }
    close(pipe_ends[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    close(pipe_ends[0]);
    int status = -1;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    Ran ran;
    std::istringstream fields(got);
    std::size_t out_size = 0;
    if (!(fields >> ran.status >> out_size) || fields.get() != '\n') return Ran{};
    const std::size_t at = static_cast<std::size_t>(fields.tellg());
    ran.out = got.substr(at, out_size);
    ran.err = got.substr(std::min(got.size(), at + out_size));
    return ran;
  }
};

std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

TEST_F(CommandTest, BadInputIsOneLineWithStatusTwoAndWritesNothing) {
  struct Case {
    const char* label;
    std::vector<std::string> words;
    const char* says;  // a piece of the one line
  };
  const Case cases[] = {
      {"unknown family",
       {"import", "--family", "walnutcreek", "--cd", "D:", "--topic", "B"},
       "unknown family 'walnutcreek'"},
      {"drive not mapped",
       {"import", "--family", "walnut", "--cd", "F:", "--topic", "B"},
       "drive F: is not mapped"},
      {"topic letter nobody has",
       {"import", "--family", "walnut", "--cd", "D:", "--topic", "Z"},
       "no topic Z in dbgroup.cfg (its topics: A, B, G, U)"},
      {"two topic options",
       {"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--new-topic", "Q:Games"},
       "give one topic"},
      {"the same topic option twice",
       {"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--topic", "G"},
       "give one topic"},
      {"a new topic on a taken letter, in lower case",
       {"import", "--family", "walnut", "--cd", "D:", "--new-topic", "b:Bits"},
       "topic letter B is taken by 'B - BBS utilities'"},
      {"a new topic without description",
       {"import", "--family", "walnut", "--cd", "D:", "--new-topic", "Q:"},
       "needs a description"},
      {"a new topic of two letters",
       {"import", "--family", "walnut", "--cd", "D:", "--new-topic", "QR:Games"},
       "one letter"},
      {"no topic for an import", {"import", "--family", "walnut", "--cd", "D:"}, "--topic LETTER"},
      {"an option where a value should be",
       {"import", "--family", "walnut", "--cd", "D:", "--topic", "--drive=D=/nowhere"},
       "--topic needs a value"},
      {"no family", {"preview", "--cd", "D:"}, "--family"},
      {"no drive", {"preview", "--family", "nightowl"}, "--cd DRIVE"},
      {"a bad drive text", {"preview", "--family", "nightowl", "--cd", "EE"}, "--cd needs"},
      {"an option of another command", {"undo", "--family", "walnut"}, "unknown option '--family'"},
      {"--quiet with a value",
       {"preview", "--family", "walnut", "--cd", "D:", "--quiet=yes"},
       "--quiet takes no value"},
      {"an option without its value", {"preview", "--family"}, "--family needs a value"},
      {"a stray argument", {"import", "disc.iso"}, "unexpected argument 'disc.iso'"},
      {"a line break in a value stays in the one line",
       {"import", "--family", "walnut\nnightowl"},
       "unknown family 'walnut?nightowl'"},
      {"a --drive directory that does not exist",
       {"import", "--drive", "F=/nowhere/at/all", "--family", "walnut", "--cd", "F:", "--topic",
        "B"},
       "no such directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Picture board = Board(), discs = Discs();
    const Ran ran = Run(c.words);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(Lines(ran.err), 1) << ran.err;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(Board(), board);
    EXPECT_EQ(Discs(), discs);
  }
}

TEST_F(CommandTest, NoBoardHereIsStatusTwoAndCreatesNothing) {
  fs::remove(board_ / "syspaths.cfg");
  for (const char* command : {"import", "preview"}) {
    SCOPED_TRACE(command);
    const Picture board = Board();
    const Ran ran = Run({command, "--family", "walnut", "--cd", "D:", "--topic", "B"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err, "tvrcdup " + std::string(command) + ": no syspaths.cfg in " +
                           board_.string() + ": run tvrcdup in the board's main directory\n");
    EXPECT_EQ(Board(), board);
  }
}

// A board the program cannot work on as it stands is refused as the forms' start-up refuses
// it, by the preview as by the import: status 2 and one line, and nothing created or
// written, the last run's log not emptied.
TEST_F(CommandTest, ABoardThatCannotBeWorkedOnIsStatusTwoAndChangesNothing) {
  const fs::path outside = test_support::MakeScratchDir("tvr-outside-");  // no drive's
  const auto sized = [](const char* name, std::uintmax_t bytes) {
    return [name, bytes](CommandTest& t) { fs::resize_file(t.board_ / name, bytes); };
  };
  const auto data_link = [](fs::path target) {
    return [target](CommandTest& t) {
      fs::remove_all(t.board_ / "DATA");
      fs::create_directory_symlink(target, t.board_ / "DATA");
    };
  };
  struct Case {
    const char* label;
    std::function<void(CommandTest&)> lay_out;
    bool as_another_user;  // run by a user who may not write everywhere
    std::string line;      // after "tvrcdup COMMAND: "; <board> for the board's host directory
  };
  // syspaths.cfg naming `dir` (a directory made on the disc in D:) as its data-file directory.
  const auto data_on_disc = [](std::string dir) {
    return [dir](CommandTest& t) {
      fs::create_directories(t.walnut_ / "DATA");
      SystemPaths paths = SystemPaths::Decode(ReadBytes(t.board_ / "syspaths.cfg"));
      paths.data_file_dir = dir + std::string(40 - dir.size(), ' ');
      WriteBytes(t.board_ / "syspaths.cfg", paths.Encode());
    };
  };
  const std::string on_disc =
      " of syspaths.cfg (<disc>/DATA) lies on a CD-ROM drive, and nothing "
      "is ever written to a disc";
  const std::string data = "the data-file directory C:\\BBS\\DATA of syspaths.cfg (<board>/DATA)";
  const std::string no_more_areas =
      " records, and a board has at most 32767 areas, so no new one fits: nothing was changed";
  const Case cases[] = {
      {"syspaths.cfg of 0 bytes", sized("syspaths.cfg", 0), false,
       "syspaths.cfg in <board> is empty: it names no data-file directory"},
      {"no data-file directory", [](CommandTest& t) { fs::remove_all(t.board_ / "DATA"); }, false,
       data + " does not exist"},
      {"a file in its place",
       [](CommandTest& t) {
         fs::remove_all(t.board_ / "DATA");
         WriteBytes(t.board_ / "DATA", "not a directory");
       },
       false, data + " is not a directory"},
      {"a data-file directory that may not be written",
       [](CommandTest& t) {
         fs::permissions(t.board_ / "DATA",
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       true, data + " cannot hold data files: Permission denied"},
      {"a link out of the drive", data_link(outside), false,
       data + " is a link that leads out of its drive or nowhere"},
      {"a link to nothing", data_link("GONE"), false,
       data + " is a link that leads out of its drive or nowhere"},
      {"database.cfg of 32767 records: no room for one more", sized("database.cfg", 32767 * 131),
       false, "database.cfg holds 32767" + no_more_areas},
      {"database.cfg of 32768 records, negative in 16 bits", sized("database.cfg", 32768 * 131),
       false, "database.cfg holds 32768" + no_more_areas},
      {"a data-file directory on the disc's drive", data_on_disc("D:\\DATA"), false,
       "the data-file directory D:\\DATA" + on_disc},
      {"the disc's directory reached through the board's drive", data_on_disc("C:\\walnut\\DATA"),
       false, "the data-file directory C:\\walnut\\DATA" + on_disc},
      {"dbgroup.cfg of 32768 records", sized("dbgroup.cfg", 32768 * 128), false,
       "dbgroup.cfg holds 32768 records, more topics than a board counts (32767): nothing was "
       "changed"},
  };
  WriteBytes(board_ / "tvrcdup.log", "the last run's log\r\n");
  Keep(board_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset(board_);
    c.lay_out(*this);
    std::string line = c.line;
    for (std::size_t at; (at = line.find("<board>")) != std::string::npos;) {
      line.replace(at, 7, board_.string());
    }
    for (std::size_t at; (at = line.find("<disc>")) != std::string::npos;) {
      line.replace(at, 6, walnut_.string());
    }
    for (const char* command : {"preview", "import"}) {
      SCOPED_TRACE(command);
      const Picture board = Board();
      const std::vector<std::string> words = {command, "--family", "walnut", "--cd",
                                              "D:",    "--topic",  "B"};
      const Ran ran = c.as_another_user ? RunAsAnotherUser(words) : Run(words);
      EXPECT_EQ(ran.status, 2);
      EXPECT_EQ(ran.err, "tvrcdup " + std::string(command) + ": " + line + "\n");
      EXPECT_EQ(ran.out, "");
      EXPECT_EQ(Board(), board);
      EXPECT_TRUE(fs::is_empty(outside));
      EXPECT_TRUE(!fs::exists(walnut_ / "DATA") || fs::is_empty(walnut_ / "DATA"));
    }
  }
  fs::remove_all(outside);
}

// Area names padded with zero bytes, or holding control bytes, are shown without them or
// escaped, and never cut what follows them short: the preview and the summary stay whole.
TEST_F(CommandTest, OddAreaNamesLeaveThePreviewAndTheSummaryWhole) {
  const auto record = [](std::string_view name, std::string_view path) {
    std::string bytes(131, '\0');
    bytes.replace(0, name.size(), name);
    bytes.replace(8, 32, std::string(path) + std::string(32 - path.size(), ' '));
    return bytes;
  };
  WriteBytes(board_ / "database.cfg",
             record(std::string("CD00008\0", 8), "D:\\GAMES") + record("CD\x01"
                                                                       "00009",
                                                                       "D:\\UTIL"));
  const Ran preview = Run({"preview", "--family", "walnut", "--cd", "D:", "--topic", "B"});
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_NE(preview.out.find("D:\\GAMES is already CD00008, would be"), std::string::npos)
      << preview.out;
  EXPECT_NE(preview.out.find("D:\\UTIL is already CD\\x0100009, would be"), std::string::npos)
      << preview.out;
  EXPECT_NE(preview.out.find("Totals: 5 areas"), std::string::npos) << preview.out;
  EXPECT_EQ(preview.out.find('\0'), std::string::npos);

  const Ran import = Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B"});
  EXPECT_EQ(import.status, 0) << import.err;
  EXPECT_NE(import.out.find("D:\\GAMES (CD00008)"), std::string::npos) << import.out;
  EXPECT_NE(import.out.find("Exit status 0: complete"), std::string::npos) << import.out;
  EXPECT_EQ(import.out.find('\0'), std::string::npos);
}

// A new topic is added only where the board has room for it and no other run holds the
// board: otherwise one line says why, and no board file changes.
TEST_F(CommandTest, ANewTopicNeedsRoomAndABoardNoOtherRunHolds) {
  std::vector<ui::Event> new_group = {Alt('o'), Char('d'), Alt('n'), Char('Q'), Press(Key::kTab)};
  Type(new_group, "Games two");
  new_group.push_back(Alt('c'));  // the dialog's Continue, which adds the topic
  Keep(board_);

  // dbgroup.cfg of 32767 records: the count holds no more.
  fs::resize_file(board_ / "dbgroup.cfg", 32767 * 128);
  const Picture full = Board();
  for (const char* command : {"preview", "import"}) {
    SCOPED_TRACE(command);
    const Ran ran = Run({command, "--family", "walnut", "--cd", "D:", "--new-topic", "Q:Games"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err,
              "tvrcdup " + std::string(command) + ": " + std::string(kNoRoomForATopic) + "\n");
    EXPECT_EQ(Board(), full);
  }
  EXPECT_EQ(Forms(new_group), 1);
  EXPECT_EQ(forms_report_, kNoRoomForATopic);
  Picture full_but_log = full;  // the upload form empties the log when it loads
  full_but_log.erase("tvrcdup.log");
  EXPECT_EQ(Board({"tvrcdup.log"}), full_but_log);

  // Another run holds the board.
  Reset(board_);
  const Picture before = Board();
  const int held = open(board_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  // The forms refuse inside the new-topic dialog, which stays open: the run goes on.
  EXPECT_EQ(Forms(new_group), 0);
  EXPECT_EQ(forms_report_, "");
  Picture before_but_log = before;
  before_but_log.erase("tvrcdup.log");
  EXPECT_EQ(Board({"tvrcdup.log"}), before_but_log);
  close(held);
}

// A topic another run added while the forms stood open is seen by the new-topic dialog: its
// letter is taken (the duplicate warning), and the dialog adds nothing.
TEST_F(CommandTest, TheNewTopicDialogSeesTopicsAddedSinceTheFormLoaded) {
  std::vector<ui::Event> script = {Alt('o'), Char('d'), Alt('n'), Char('Q'), Press(Key::kTab)};
  Type(script, "Games two");
  script.push_back(Alt('c'));
  std::string topics = ReadBytes(board_ / "dbgroup.cfg");
  std::string other = topics.substr(topics.size() - 128);  // the last topic, as letter Q
  other.replace(0, 2, "FQ");
  topics += other;
  Forms(script, {}, [&](std::size_t i) {
    if (i + 1 == script.size()) WriteBytes(board_ / "dbgroup.cfg", topics);
  });
  EXPECT_EQ(ReadBytes(board_ / "dbgroup.cfg"), topics);
}

// The forms and the command, each on a fresh copy of the board with the same choices,
// leave the same board files and log, byte for byte.
TEST_F(CommandTest, ImportWritesWhatTheFormsWrite) {
  struct Case {
    const char* label;
    std::vector<ui::Event> forms;
    std::vector<std::string> command;
    std::int64_t areas;
  };
  std::vector<ui::Event> new_topic = {Alt('o'), Char('d'), Alt('n'), Char('Q'), Press(Key::kTab)};
  Type(new_topic, "Games two");
  new_topic.push_back(Alt('c'));  // the dialog's Continue: back to the upload form
  new_topic.push_back(Alt('c'));  // the upload form's Continue
  const Case cases[] = {
      {"Walnut Creek on d:, topic B",
       {Alt('o'), Char('d'), Press(Key::kTab), Press(Key::kDown), Press(Key::kEnter)},
       {"import", "--family", "walnut", "--cd", "D:", "--topic", "B"},
       5},
      {"Night Owl on e:, topic G",
       {Press(Key::kDown), Alt('o'), Char('e'), Press(Key::kTab), Press(Key::kDown),
        Press(Key::kDown), Press(Key::kEnter)},
       {"import", "--family", "nightowl", "--cd", "e", "--topic", "g"},
       3},
      {"Walnut Creek under a new topic Q",
       new_topic,
       {"import", "--family", "walnut", "--cd", "d:", "--new-topic", "Q:Games two"},
       5},
  };
  Keep(board_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset(board_);
    ASSERT_EQ(Forms(c.forms), 0);
    const Picture by_forms = Board({"tvrcdup.jnl"});
    ASSERT_TRUE(forms_summary_);
    EXPECT_EQ(forms_summary_->areas, c.areas);

    Reset(board_);
    const Ran ran = Run(c.command);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(Board({"tvrcdup.jnl"}), by_forms);
    EXPECT_EQ(ReadBytes(board_ / "database.cfg").size(), c.areas * AreaRecord::kSize);
    // The summary the forms leave for after the screen is the command's.
    forms_summary_->log_path = board_.string() + "/tvrcdup.log";
    EXPECT_EQ(ran.out, FormatSummary(*forms_summary_));
  }
}

TEST_F(CommandTest, SummaryTellsWhatTheRunDid) {
  const Ran first = Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "Areas created: 5 (CD000000 to CD000004)\n"
            "Entries: 14, 19870 bytes\n"
            "Files missing on the disc (entered with size 0): 1\n"
            "Directories passed over, path longer than 32 characters: 1\n"
            "  D:\\PROGRAMMING\\LANGUAGES\\ASSEMBLER\\\n"
            "Upload log: " +
                board_.string() +
                "/tvrcdup.log\n"
                "Exit status 0: complete\n");
  // Not a terminal: a line a directory, in index order.
  EXPECT_EQ(first.err,
            "directory 1: D:\\GAMES -> CD000000, 5 entries, 8140 bytes\n"
            "directory 2: D:\\UTIL -> CD000001, 3 entries, 2373 bytes\n"
            "directory 3: D:\\UTIL\\DISK -> CD000002, 3 entries, 3600 bytes\n"
            "directory 4: D:\\PROGRAMMING\\LANGUAGES\\ASSEMBLER\\ passed over, path longer than 32 "
            "characters\n"
            "directory 5: D:\\DOCS -> CD000003, 3 entries, 5757 bytes\n"
            "directory 6: D:\\INCOMING -> CD000004, 0 entries, 0 bytes\n");

  // The same disc again: the forms' way imports every directory again and says so.
  const Ran again = Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Directories that already were areas of this board, imported again: 5\n"
                           "  D:\\GAMES (CD000000) now also CD000005\n"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(WithoutProgress(again.err), "");
  EXPECT_EQ(ReadBytes(board_ / "database.cfg").size(), 10 * AreaRecord::kSize);

  // --skip-existing: nothing left to import, every directory named.
  const Ran skipped =
      Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--skip-existing"});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_NE(skipped.out.find("Areas created: 0\n"), std::string::npos) << skipped.out;
  EXPECT_NE(skipped.out.find("Directories passed over, already areas of this board: 5\n"
                             "  D:\\GAMES (CD000000, CD000005): its listing was imported before\n"),
            std::string::npos)
      << skipped.out;
  EXPECT_EQ(ReadBytes(board_ / "database.cfg").size(), 10 * AreaRecord::kSize);
}

TEST_F(CommandTest, ExitStatusTellsCompleteFailedOrNotComplete) {
  struct Case {
    const char* label;
    std::function<void(CommandTest&)> damage;
    int status;
    const char* err;  // a piece of the stderr line
  };
  const Case cases[] = {
      {"complete", [](CommandTest&) {}, 0, ""},
      {"a directory without files.bbs ends the run",
       [](CommandTest& t) { fs::remove(t.walnut_ / "UTIL" / "FILES.BBS"); }, 1,
       "tvrcdup import: 53 File not found: D:\\UTIL\\files.bbs"},
      {"a files.bbs that cannot be opened is skipped: not complete",
       [](CommandTest& t) {
         fs::remove(t.walnut_ / "UTIL" / "FILES.BBS");
         fs::create_directory(t.walnut_ / "UTIL" / "FILES.BBS");
       },
       3,
       "tvrcdup import: went on past 2 skipped steps; the first: 75 Path/File access error: "
       "D:\\UTIL\\files.bbs"},
  };
  Keep(walnut_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset(walnut_);
    fs::remove_all(board_ / "DATA");
    fs::create_directory(board_ / "DATA");
    WriteBytes(board_ / "database.cfg", "");
    c.damage(*this);
    const Ran ran = Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B"});
    EXPECT_EQ(ran.status, c.status);
    EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
    EXPECT_LE(Lines(WithoutProgress(ran.err)), 1);
    EXPECT_NE(ran.out.find("Exit status " + std::to_string(c.status) + ": " +
                           std::string(StatusMeaning(c.status))),
              std::string::npos)
        << ran.out;
  }
}

// A file operation that fails anywhere in the import command, the board's files read before
// the run among them, ends the command with a status and the line that names the failure:
// never with an exception out of it (which ends the program without either).
TEST_F(CommandTest, AFailedOperationEndsWithAStatusNeverAnException) {
  const struct {
    const char* label;
    FileOp op;
  } kinds[] = {{"measure", FileOp::kMeasure},
               {"open", FileOp::kOpen},
               {"length", FileOp::kLength},
               {"read", FileOp::kRead}};
  Keep(board_);
  for (const auto& kind : kinds) {
    for (int skip = 0; skip < 40; ++skip) {
      SCOPED_TRACE(std::string(kind.label) + " " + std::to_string(skip + 1));
      Reset(board_);
      Ran ran;
      EXPECT_NO_THROW(
          ran = Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--quiet"},
                    {Fault{kind.op, "", dos_code::kDeviceIoError, skip, 1}}));
      EXPECT_TRUE(ran.status == 0 || ran.status == 1 || ran.status == 3) << ran.status;
      if (ran.status != 0) {
        EXPECT_EQ(ran.err.rfind("tvrcdup import: ", 0), 0u) << ran.err;
        EXPECT_LE(Lines(ran.err), 2) << ran.err;
      }
    }
  }
}

// A journal that cannot be completed after a complete import: the import stands (status 0),
// stderr and the summary both say so, and undo completes the journal from the disk and
// takes the import back.
TEST_F(CommandTest, AJournalThatCannotBeCompletedIsSaidInTheSummaryToo) {
  const Picture before = Board({"tvrcdup.log", "tvrcdup.hst"});
  // The journal's second replacement by rename is its completion.
  const Ran ran = Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B"},
                      {Fault{FileOp::kRename, "tvrcdup", dos_code::kDeviceIoError, 1, 1}});
  EXPECT_EQ(ran.status, 0);
  EXPECT_NE(ran.err.find("the journal could not be completed"), std::string::npos) << ran.err;
  EXPECT_NE(ran.out.find("The journal could not be completed"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("tvrcdup undo completes it from the disk"), std::string::npos) << ran.out;
  const Ran undone = Run({"undo"});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(Board({"tvrcdup.log", "tvrcdup.hst"}), before);
}

// While another run holds the board (an import or undo under way), neither front end
// imports and undo changes nothing: each says so in one line and leaves every file as it was.
// A DOS program under an emulator holds a board file by an fcntl lock: a share mode's lock
// on the byte at 4 GiB, or a region lock on a record (an open-file-description lock). The
// import and undo wait for it, then say the board is busy and change nothing; the lock
// lifted, they run.
TEST_F(CommandTest, LocksThatDosProgramsHoldOnTheBoardFilesAreHonoured) {
  struct Case {
    const char* label;
    const char* file;
    int command;  // F_SETLK or F_OFD_SETLK
    off_t start, length;
    short type;
  };
  const Case cases[] = {
      {"a share mode's lock at 4 GiB on database.cfg", "database.cfg", F_SETLK, off_t{1} << 32, 1,
       F_WRLCK},
      {"a region lock on dbgroup.cfg's first record", "dbgroup.cfg", F_OFD_SETLK, 0, 128, F_RDLCK},
  };
  ASSERT_EQ(Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--quiet"}).status,
            0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Picture board = Board();
    // The lock is another process's, as a DOS program's is: this one's own record locks
    // would go with any descriptor of the file it closes.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
      const int fd = open((board_ / c.file).c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = c.type;
      lock.l_whence = SEEK_SET;
      lock.l_start = c.start;
      lock.l_len = c.length;
      const char locked = fd >= 0 && fcntl(fd, c.command, &lock) == 0 ? 'y' : 'n';
      if (write(ready[1], &locked, 1) != 1) _exit(1);
      char go = 0;
      _exit(read(release[0], &go, 1) == 1 ? 0 : 1);
    }
    char locked = 0;
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');
    const Ran import =
        Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--quiet"});
    EXPECT_EQ(import.status, kExitBoardBusy) << import.err;
    const Ran undo = Run({"undo", "--quiet"});
    EXPECT_EQ(undo.status, kExitBoardBusy) << undo.err;
    EXPECT_EQ(Board(), board);
    ASSERT_EQ(write(release[1], "x", 1), 1);  // the lock goes with its process
    waitpid(holder, nullptr, 0);
    for (const int end : {ready[0], ready[1], release[0], release[1]}) close(end);
    EXPECT_EQ(Run({"undo", "--quiet"}).status, 0);
    EXPECT_EQ(Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--quiet"}).status,
              0);
  }
}

TEST_F(CommandTest, ABoardThatAnotherRunHoldsIsLeftAlone) {
  ASSERT_EQ(Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--quiet"}).status,
            0);
  const Picture imported = Board();
  const int held = open(board_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  const Ran import = Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--quiet"});
  EXPECT_EQ(import.status, kExitBoardBusy);
  EXPECT_EQ(import.err, "tvrcdup import: " + std::string(kBoardBusy) + ": nothing was imported\n");
  const Ran undo = Run({"undo"});
  EXPECT_EQ(undo.status, kExitBoardBusy);
  EXPECT_EQ(undo.err, "tvrcdup undo: " + std::string(kBoardBusy) + ": nothing was changed\n");
  EXPECT_EQ(Board(), imported);
  EXPECT_EQ(Forms({Alt('o'), Char('d'), Alt('c')}), kExitBoardBusy);
  EXPECT_EQ(forms_report_, std::string(kBoardBusy) + ": nothing was imported");
  EXPECT_FALSE(forms_summary_);
  Picture without_log = imported;  // the upload form empties the log when it loads
  without_log.erase("tvrcdup.log");
  EXPECT_EQ(Board({"tvrcdup.log"}), without_log);

  // Once the other run has ended, the board is the program's again.
  close(held);
  EXPECT_EQ(Run({"undo"}).status, 0);
}

// Standard output that cannot take the summary (a full disk: /dev/full) is said on stderr;
// the import itself stands.
TEST_F(CommandTest, ASummaryThatCannotBeWrittenIsSaid) {
  std::FILE* const full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  const Ran ran = RunInto(full, {"import", "--family", "walnut", "--cd", "D:", "--topic", "B"});
  std::fclose(full);
  EXPECT_EQ(ran.status, 0);
  EXPECT_NE(ran.err.find("the summary could not be written: No space left on device"),
            std::string::npos)
      << ran.err;
}

// The preview changes no byte of board or disc, and what it plans is what the import then
// writes: the same areas with the same numbers, paths, descriptions and topic, and in each
// the same number of entries and bytes.
TEST_F(CommandTest, PreviewWritesNothingAndPlansWhatTheImportDoes) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
    bool imported_before;        // the same disc was imported once already
    std::size_t areas_kept = 5;  // of the areas that import made, those left in database.cfg
    bool first_removed = false;  // and the first of them removed, with its data file
  };
  const Case cases[] = {
      {"Walnut Creek", {"--family", "walnut", "--cd", "D:", "--topic", "U"}, false},
      {"Night Owl, one listing from \\NIGHT\\TEXT",
       {"--family", "nightowl", "--cd", "E:", "--topic", "A"},
       false},
      {"Walnut Creek a second time", {"--family", "walnut", "--cd", "D:", "--topic", "U"}, true},
      {"Walnut Creek a second time, --skip-existing",
       {"--family", "walnut", "--cd", "D:", "--topic", "U", "--skip-existing"},
       true},
      {"--skip-existing with two of the five areas left: the other three get the numbers "
       "after the data files still there",
       {"--family", "walnut", "--cd", "D:", "--topic", "U", "--skip-existing"},
       true,
       2},
      {"the first area removed: the last one (INCOMING, no files) keeps its number and its "
       "empty data file",
       {"--family", "walnut", "--cd", "D:", "--topic", "U"},
       true,
       5,
       true},
      {"a new topic: it is not written by the preview",
       {"--family", "nightowl", "--cd", "E:", "--new-topic", "N:Night Owl"},
       false},
  };
  Keep(board_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset(board_);
    std::vector<std::string> words = {"import"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    if (c.imported_before) {
      std::vector<std::string> first = words;
      first.push_back("--quiet");
      if (std::find(first.begin(), first.end(), "--skip-existing") != first.end()) {
        first.erase(std::find(first.begin(), first.end(), "--skip-existing"));
      }
      ASSERT_EQ(Run(first).status, 0);
      fs::resize_file(board_ / "database.cfg", c.areas_kept * AreaRecord::kSize);
      if (c.first_removed) {
        const std::string areas = ReadBytes(board_ / "database.cfg");
        WriteBytes(board_ / "database.cfg", areas.substr(AreaRecord::kSize));
        fs::remove(board_ / "DATA" / (areas.substr(0, 8) + ".DAT"));
      }
    }
    // The areas there before, each with its data file as it is.
    std::map<std::string, std::string> data_before;
    const std::string database_before = ReadBytes(board_ / "database.cfg");
    for (std::size_t at = 0; at + AreaRecord::kSize <= database_before.size();
         at += AreaRecord::kSize) {
      const std::string name = database_before.substr(at, 8);
      data_before[name] = ReadBytes(board_ / "DATA" / (name + ".DAT"));
    }
    WriteBytes(board_ / "tvrcdup.log", "the last run's log\r\n");
    const Picture board = Board(), discs = Discs();
    const std::int64_t areas_before =
        static_cast<std::int64_t>(ReadBytes(board_ / "database.cfg").size() / AreaRecord::kSize);

    std::vector<std::string> preview = words;
    preview[0] = "preview";
    const Ran text = Run(preview);
    preview.insert(preview.end(), {"--format", "json"});
    const Ran json = Run(preview);
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_EQ(json.status, 0) << json.out;
    EXPECT_EQ(Board(), board);
    EXPECT_EQ(Discs(), discs);
    EXPECT_EQ(text.err, "");

    // The plan, as the preview made it, against the board files the import leaves.
    FileSystem file_system(Drives(), board_.string());
    SystemPaths paths = SystemPaths::Decode(ReadBytes(board_ / "syspaths.cfg"));
    const bool walnut = c.options[1] == "walnut";
    const std::uint8_t letter = c.options[5][0];
    const bool skip = c.options.size() > 6;
    const ImportPlan plan =
        PlanImport(file_system, paths,
                   ImportChoices{walnut ? DiscFamily::kWalnutCreek : DiscFamily::kNightOwl,
                                 walnut ? "d:" : "e:", letter},
                   ReadExistingAreas(file_system), skip);
    const Ran imported = Run(words);
    ASSERT_EQ(imported.status, 0) << imported.err;
    const std::string database = ReadBytes(board_ / "database.cfg");
    ASSERT_EQ(database.size(), (areas_before + plan.areas.size()) * AreaRecord::kSize);
    // No area's data file gets another's entries, and no two areas share a name.
    for (const auto& [name, data] : data_before) {
      EXPECT_EQ(ReadBytes(board_ / "DATA" / (name + ".DAT")), data) << name;
    }
    std::set<std::string> names;
    for (std::size_t at = 0; at + AreaRecord::kSize <= database.size(); at += AreaRecord::kSize) {
      EXPECT_TRUE(names.insert(database.substr(at, 8)).second) << database.substr(at, 8);
    }
    EXPECT_NE(json.out.find("\"totals\":{\"areas\":" + std::to_string(plan.areas.size()) +
                            ",\"files\":" + std::to_string(plan.files)),
              std::string::npos)
        << json.out;
    std::int64_t files = 0, bytes = 0;
    for (std::size_t i = 0; i < plan.areas.size(); ++i) {
      const PlannedArea& area = plan.areas[i];
      SCOPED_TRACE(area.area_name);
      const std::string record =
          database.substr((areas_before + i) * AreaRecord::kSize, AreaRecord::kSize);
      EXPECT_EQ(record.substr(0, 8), area.area_name);
      EXPECT_EQ(record.substr(8, 32), Padded(area.area_path, 32));
      EXPECT_EQ(record.substr(40, 32), Padded(area.description, 32));
      EXPECT_EQ(static_cast<std::uint8_t>(record[74]), letter);
      EXPECT_NE(text.out.find(area.area_name + "  " + area.area_path), std::string::npos);
      const std::string data = ReadBytes(board_ / "DATA" / (area.area_name + ".DAT"));
      ASSERT_EQ(data.size(), static_cast<std::size_t>(area.files) * 582);
      std::int64_t area_bytes = 0;
      for (std::size_t at = 0; at < data.size(); at += 582) {
        std::uint32_t size = 0;
        for (int k = 0; k < 4; ++k)
          size |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 378 + k]))
                  << (8 * k);
        area_bytes += size;
      }
      EXPECT_EQ(area_bytes, area.bytes);
      files += area.files;
      bytes += area.bytes;
    }
    EXPECT_EQ(files, plan.files);
    EXPECT_EQ(bytes, plan.bytes);
    EXPECT_NE(imported.out.find("Entries: " + std::to_string(plan.files) + ", " +
                                std::to_string(plan.bytes) +
                                " bytes\nFiles missing on the disc "
                                "(entered with size 0): " +
                                std::to_string(plan.missing)),
              std::string::npos)
        << imported.out;
  }
}

// On a damaged disc the preview says how the import would end, and the import then ends so:
// with the same status, after the same areas.
TEST_F(CommandTest, PreviewTellsHowTheImportWouldEnd) {
  struct Case {
    const char* label;
    std::function<void(CommandTest&)> damage;
    std::vector<std::string> options;
    int status;
    const char* ending;  // pieces of the plan's last line
    const char* ending_more;
  };
  const std::vector<std::string> walnut = {"--family", "walnut", "--cd", "D:", "--topic", "B"};
  const std::vector<std::string> nightowl = {"--family", "nightowl", "--cd", "E:", "--topic", "B"};
  const Case cases[] = {
      {"Walnut Creek: a directory without files.bbs ends the run",
       [](CommandTest& t) { fs::remove(t.walnut_ / "UTIL" / "FILES.BBS"); }, walnut, 1,
       "The import would end with exit status 1: 53 File not found: D:\\UTIL\\files.bbs", ""},
      {"Walnut Creek: a files.bbs that cannot be opened is skipped",
       [](CommandTest& t) {
         fs::remove(t.walnut_ / "UTIL" / "FILES.BBS");
         fs::create_directory(t.walnut_ / "UTIL" / "FILES.BBS");
       },
       walnut, 3, "The import would end with exit status 3: would skip 75 Path/File access error",
       ""},
      {"Night Owl: no files.bbs and no \\NIGHT\\TEXT listing either: the rest is not imported",
       [](CommandTest& t) { fs::remove(t.nightowl_ / "NIGHT" / "TEXT" / "DIR2"); }, nightowl, 3,
       "exit status 3: 53 File not found: E:\\night\\text\\dir2 (",
       "): the directories after E:\\002A would not be imported"},
      {"the wrong family: the index is not there, the import retries and fails",
       [](CommandTest&) {},
       {"--family", "walnut", "--cd", "E:", "--topic", "B"},
       1,
       "exit status 1: 76 Path not found: E:\\_bbs\\dirs.txt (",
       ") (retried, then the run ends)"},
  };
  Keep(walnut_);
  Keep(nightowl_);
  Keep(board_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset(walnut_);
    Reset(nightowl_);
    Reset(board_);
    c.damage(*this);
    std::vector<std::string> words = {"preview"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const Picture board = Board();
    const Ran preview = Run(words);
    EXPECT_EQ(preview.status, c.status);
    EXPECT_NE(preview.out.find(c.ending), std::string::npos) << preview.out;
    EXPECT_NE(preview.out.find(c.ending_more), std::string::npos) << preview.out;
    EXPECT_EQ(Board(), board);
    std::size_t planned = 0;  // the plan's rows of areas
    for (std::size_t at = preview.out.find("\nCD"); at != std::string::npos;
         at = preview.out.find("\nCD", at + 1)) {
      ++planned;
    }

    words[0] = "import";
    words.push_back("--quiet");
    const Ran imported = Run(words);
    EXPECT_EQ(imported.status, c.status) << imported.err;
    EXPECT_EQ(ReadBytes(board_ / "database.cfg").size(), planned * AreaRecord::kSize)
        << preview.out;
  }
}

TEST_F(CommandTest, HelpOfEachCommand) {
  for (const char* command : {"import", "preview", "undo"}) {
    SCOPED_TRACE(command);
    const Ran ran = Run({command, "--help"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE(ran.out.starts_with("Usage: tvrcdup " + std::string(command))) << ran.out;
    EXPECT_NE(ran.out.find("Exit status"), std::string::npos);
  }
}

}  // namespace
}  // namespace tvr::command_test
