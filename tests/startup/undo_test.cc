// Undo over the sample board: the round trip, the refusals, and faults in every write,
// truncate, remove, rename and sync of an undo.
#include "import/undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_world.h"
#include "import/journal.h"
#include "platform/dos/faults.h"
#include "records/types.h"

namespace tvr::command_test {
namespace {

// The upload log is the record of the last run; undo leaves it as the import wrote it.
const std::vector<std::string> kNotTheBoard = {"tvrcdup.log"};
// The board's own files: without the log and the journal.
const std::vector<std::string> kNotTheBoardFiles = {"tvrcdup.log", "tvrcdup.jnl"};
Picture PictureWithout(Picture picture) {
  picture.erase("tvrcdup.jnl");
  return picture;
}

class UndoTest : public CommandWorldTest {
 protected:
  Ran ImportWalnut(const std::string& topic_option = "--topic", const std::string& topic = "B") {
    return Run({"import", "--family", "walnut", "--cd", "D:", topic_option, topic, "--quiet"});
  }
};

TEST_F(UndoTest, ImportThenUndoLeavesTheBoardAsItWas) {
  struct Case {
    const char* label;
    std::function<void(UndoTest&)> board;  // how the board is before the import
    std::vector<std::string> topic;
  };
  const Case cases[] = {
      {"the sample board", [](UndoTest&) {}, {"--topic", "B"}},
      {"no database.cfg at all",
       [](UndoTest& t) { fs::remove(t.board_ / "database.cfg"); },
       {"--topic", "B"}},
      {"two areas and a torn third record, which the first new area overwrites",
       [](UndoTest& t) {
         WriteBytes(t.board_ / "database.cfg",
                    std::string(131, 'a') + std::string(131, 'b') + std::string(40, 'c'));
         WriteBytes(t.board_ / "DATA" / "CD000000.DAT", std::string(582, 'x'));
         WriteBytes(t.board_ / "DATA" / "CD000001.DAT", std::string(582, 'y'));
       },
       {"--topic", "B"}},
      {"a torn record past its half, which counts as an area: the new ones land after a gap",
       [](UndoTest& t) {
         WriteBytes(t.board_ / "database.cfg", std::string(131, 'a') + std::string(100, 'c'));
         WriteBytes(t.board_ / "DATA" / "CD000000.DAT", std::string(582, 'x'));
         WriteBytes(t.board_ / "DATA" / "cd000002.dat", "");
       },
       {"--topic", "B"}},
      {"an empty data file that the import takes over",
       [](UndoTest& t) { WriteBytes(t.board_ / "DATA" / "CD000000.DAT", ""); },
       {"--topic", "B"}},
      {"a new topic, after a torn topic record",
       [](UndoTest& t) {
         std::string topics = ReadBytes(t.board_ / "dbgroup.cfg");
         WriteBytes(t.board_ / "dbgroup.cfg", topics + std::string(20, 'z'));
       },
       {"--new-topic", "Q:Games two"}},
      // An odd number of records and half a record: length / 128 + 1 ends in .5 and rounds
      // down to the torn record, which the new topic is written over.
      {"a new topic over a torn topic record of exactly half a record",
       [](UndoTest& t) {
         std::string topics = ReadBytes(t.board_ / "dbgroup.cfg");
         std::size_t records = topics.size() / 128;
         if (records % 2 == 0) --records;
         WriteBytes(t.board_ / "dbgroup.cfg",
                    topics.substr(0, records * 128) + std::string(64, 'z'));
       },
       {"--new-topic", "Q:Games two"}},
  };
  Keep(board_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset(board_);
    c.board(*this);
    const Picture before = Board(kNotTheBoard);
    const Ran imported = ImportWalnut(c.topic[0], c.topic[1]);
    ASSERT_EQ(imported.status, 0) << imported.err;
    ASSERT_NE(Board(kNotTheBoard), before);
    const std::string log = ReadBytes(board_ / "tvrcdup.log");

    const Ran undone = Run({"undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(undone.err, "");
    EXPECT_EQ(Board(kNotTheBoard), before);
    EXPECT_EQ(ReadBytes(board_ / "tvrcdup.log"), log);

    // Nothing left to take back.
    const Ran again = Run({"undo"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err,
              "tvrcdup undo: no import to take back: there is no journal (tvrcdup.jnl) in this "
              "directory\n");
    EXPECT_EQ(Board(kNotTheBoard), before);
  }
}

TEST_F(UndoTest, AnImportThatChangedNothingKeepsTheUndoOfTheOneBefore) {
  const Picture before = Board(kNotTheBoard);
  ASSERT_EQ(ImportWalnut().status, 0);
  const std::string journal = ReadBytes(board_ / "tvrcdup.jnl");
  const Ran skipped = Run(
      {"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--skip-existing", "--quiet"});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(ReadBytes(board_ / "tvrcdup.jnl"), journal);
  EXPECT_EQ(Run({"undo"}).status, 0);
  EXPECT_EQ(Board(kNotTheBoard), before);
}

TEST_F(UndoTest, RefusesAfterTheBoardChangedAndChangesNothing) {
  struct Case {
    const char* label;
    std::function<void(UndoTest&)> change;
    const char* says;
  };
  const Case cases[] = {
      {"an area appended since",
       [](UndoTest& t) {
         std::ofstream(t.board_ / "database.cfg", std::ios::binary | std::ios::app)
             << std::string(131, 'n');
       },
       "database.cfg is 786 bytes, the import left 655"},
      {"a byte of an appended area changed",
       [](UndoTest& t) {
         std::string bytes = ReadBytes(t.board_ / "database.cfg");
         bytes[131 + 40] = 'X';
         WriteBytes(t.board_ / "database.cfg", bytes);
       },
       "database.cfg holds other bytes than the import wrote"},
      {"an entry added to a new area's data file",
       [](UndoTest& t) {
         std::ofstream(t.board_ / "DATA" / "CD000002.DAT", std::ios::binary | std::ios::app)
             << std::string(582, 'e');
       },
       "C:\\BBS\\DATA\\CD000002.DAT is 2328 bytes, the import left 1746"},
      {"a new area's data file removed",
       [](UndoTest& t) { fs::remove(t.board_ / "DATA" / "CD000004.DAT"); },
       "C:\\BBS\\DATA\\CD000004.DAT is gone; is --drive as it was for the import?"},
      {"the journal damaged",
       [](UndoTest& t) { WriteBytes(t.board_ / "tvrcdup.jnl", "tvrcdup journal 1\nstate co"); },
       "tvrcdup.jnl is not a journal this program wrote"},
  };
  Keep(board_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset(board_);
    ASSERT_EQ(ImportWalnut().status, 0);
    c.change(*this);
    const Picture changed = Board();
    const Ran ran = Run({"undo"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("nothing was changed"), std::string::npos) << ran.err;
    EXPECT_EQ(Board(), changed);
  }
}

// The forms' Continue: a journal that cannot be made durable means no import at all. The
// grown form is on screen while the journal is written, as it is whatever the import waits on.
TEST_F(UndoTest, NoJournalNoImport) {
  struct Case {
    const char* label;
    FileOp op;
  };
  const Case cases[] = {{"the scratch file's write", FileOp::kWrite},
                        {"its sync", FileOp::kSync},
                        {"its rename over the journal", FileOp::kRename}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Picture before = Board(kNotTheBoard);
    const int status = Forms({Alt('o'), Char('d'), Alt('c')}, [&c](FileSystem& file_system) {
      file_system.faults().Add(Fault{c.op, "tvrcdup.jn", 61, 0, -1});
    });
    EXPECT_EQ(status, 1);
    EXPECT_NE(forms_report_.find("the journal could not be written (61 Disk full: tvrcdup.jn"),
              std::string::npos)
        << forms_report_;
    EXPECT_EQ(Board(kNotTheBoard), before);
    EXPECT_FALSE(forms_summary_);
    EXPECT_NE(forms_screen_.find("Total Uploaded:"), std::string::npos) << forms_screen_;
  }
}

// A journal that cannot be begun leaves the journal of the import before as it was, even
// when the new one was already renamed into place: that import can still be taken back.
TEST_F(UndoTest, AJournalThatCannotBeBegunKeepsTheUndoOfTheImportBefore) {
  struct Case {
    const char* label;
    Fault fault;
  };
  const Case cases[] = {
      {"the scratch file's write", Fault{FileOp::kWrite, "tvrcdup.jnt", 61, 0, -1}},
      {"its sync", Fault{FileOp::kSync, "tvrcdup.jnt", 57, 0, -1}},
      {"its rename over the journal", Fault{FileOp::kRename, "tvrcdup.jn", 57, 0, -1}},
      {"the directory's sync after the rename", Fault{FileOp::kSync, "tvrcdup.jnl", 57, 0, 1}},
      {"the room for the completed journal", Fault{FileOp::kTruncate, "tvrcdup.jnt", 61, 1, 1}},
  };
  Keep(board_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset(board_);
    const Picture before = Board(kNotTheBoard);
    ASSERT_EQ(ImportWalnut().status, 0);
    const Picture imported = Board();
    const Ran refused =
        Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--quiet"}, {c.fault});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("nothing was imported"), std::string::npos) << refused.err;
    EXPECT_EQ(Board(), imported);
    const Ran undone = Run({"undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(Board(kNotTheBoard), before);
  }
}

// After an undo that stopped part-way, neither front end imports until it is finished.
TEST_F(UndoTest, NoImportWhileAnUndoIsUnfinished) {
  ASSERT_EQ(ImportWalnut().status, 0);
  std::string journal = ReadBytes(board_ / "tvrcdup.jnl");
  journal.replace(journal.find("state complete"), 14, "state undoing");
  WriteBytes(board_ / "tvrcdup.jnl", journal);
  const Picture board = Board();
  const Ran ran = ImportWalnut();
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "tvrcdup import: " + std::string(kUnfinishedUndo) + "\n");
  EXPECT_EQ(Board(), board);
  EXPECT_EQ(Forms({Alt('o'), Char('d'), Alt('c')}), 1);
  EXPECT_EQ(forms_report_, kUnfinishedUndo);
  Picture without_log = board;  // the upload form empties the log when it loads
  without_log.erase("tvrcdup.log");
  EXPECT_EQ(Board({"tvrcdup.log"}), without_log);
  EXPECT_EQ(Run({"undo"}).status, 0);
}

TEST_F(UndoTest, AnImportThatNeverEndedIsNotTakenBack) {
  ASSERT_EQ(ImportWalnut().status, 0);
  std::string journal = ReadBytes(board_ / "tvrcdup.jnl");
  journal.replace(journal.find("state complete"), 14, "state open");
  WriteBytes(board_ / "tvrcdup.jnl", journal);
  const Picture board = Board();
  const Ran ran = Run({"undo"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("the last import never ended"), std::string::npos) << ran.err;
  EXPECT_EQ(Board(), board);
}

// A fault in each operation of an undo in turn, once or for ever (a full disk): the undo
// either completes, or stops with one line and completes when it is run again; the board
// ends as it was before the import either way, and a further undo refuses.
// A data directory that cannot be listed fails the journal, before the import or after it:
// a journal taken from a listing that failed part-way would leave out the data files the
// import created, and undo would then report success and leave them behind with their entries.
TEST_F(UndoTest, ADataDirectoryThatCannotBeListedFailsTheJournal) {
  // A plain file where the data directory was: listing it fails as a failed read does.
  const auto break_data_dir = [this] {
    fs::rename(board_ / "DATA", board_ / "DATA.gone");
    WriteBytes(board_ / "DATA", "");
  };
  for (const bool before_the_run : {true, false}) {
    SCOPED_TRACE(before_the_run ? "at the start" : "at the end");
    fs::remove_all(board_ / "DATA.gone");
    fs::remove_all(board_ / "DATA");
    fs::create_directory(board_ / "DATA");
    FileSystem file_system(Drives(), board_.string());
    ImportState state(file_system, clock_);
    state.system_paths = SystemPaths::Decode(ReadBytes(board_ / "syspaths.cfg"));
    ImportJournal journal;
    if (before_the_run) {
      break_data_dir();
      EXPECT_THROW(journal.Begin(state, false, 0), DosError);
      continue;
    }
    journal.Begin(state, false, 0);
    WriteBytes(board_ / "database.cfg", std::string(131, 'a'));
    WriteBytes(board_ / "DATA" / "CD000000.DAT", std::string(582, 'x'));
    break_data_dir();
    EXPECT_THROW(journal.Complete(state), DosError);
  }
}

TEST_F(UndoTest, UnderFaultsIsCompleteOrCanBeRunAgain) {
  struct Kind {
    const char* label;
    FileOp op;
    int code;
  };
  const Kind kinds[] = {
      {"write", FileOp::kWrite, 61},   {"truncate", FileOp::kTruncate, 57},
      {"remove", FileOp::kRemove, 57}, {"rename", FileOp::kRename, 61},
      {"sync", FileOp::kSync, 57},     {"open", FileOp::kOpen, 75},
      {"read", FileOp::kRead, 57},
  };
  // The board with a torn last record, so that undo also writes a record back.
  WriteBytes(board_ / "database.cfg", std::string(131, 'a') + std::string(40, 'c'));
  WriteBytes(board_ / "DATA" / "CD000000.DAT", std::string(582, 'x'));
  Keep(board_);
  const Picture before = Board(kNotTheBoard);
  int faults_met = 0;
  for (const Kind& kind : kinds) {
    for (const int times : {1, -1}) {
      for (int skip = 0;; ++skip) {
        SCOPED_TRACE(std::string(kind.label) + (times == 1 ? " once" : " for ever") + ", after " +
                     std::to_string(skip));
        Reset(board_);
        ASSERT_EQ(ImportWalnut().status, 0);
        const Picture imported = Board(kNotTheBoard);

        FileSystem faulty(Drives(), board_.string());
        faulty.faults().Add(Fault{kind.op, "", kind.code, skip, times});
        const UndoOutcome first = UndoLastImport(faulty);
        if (first.status == 0) {  // the fault was never met: every operation is covered
          EXPECT_EQ(Board(kNotTheBoard), before);
          break;
        }
        ++faults_met;
        EXPECT_EQ(first.line.find('\n'), std::string::npos);
        // A board that the undo began to change: the line says to run it again.
        if (Board(kNotTheBoardFiles) != PictureWithout(imported)) {
          EXPECT_NE(first.line.find("run it again"), std::string::npos) << first.line;
        }
        bool done = false;
        if (times == -1) {  // the fault stays: a second run under it is whole or fails again
          done = UndoLastImport(faulty).status == 0;
        }
        if (!done) {
          const Ran again = Run({"undo"});
          EXPECT_EQ(again.status, 0) << again.err;
        }
        EXPECT_EQ(Board(kNotTheBoard), before);
        EXPECT_EQ(Run({"undo"}).status, 1);
        ASSERT_LT(skip, 100);
      }
    }
  }
  EXPECT_GT(faults_met, 20);
}

}  // namespace
}  // namespace tvr::command_test
