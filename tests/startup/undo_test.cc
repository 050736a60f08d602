// Undo over the sample board: the round trip, the refusals, and faults in every write,
// truncate, remove, rename and sync of an undo.
#include "import/undo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../platform/dos/iso_images.h"
#include "command_world.h"
#include "import/history.h"
#include "import/journal.h"
#include "platform/dos/faults.h"
#include "records/types.h"

namespace tvr::command_test {
namespace {

// The upload log is the record of the last run, and the history records every run; undo
// leaves the log as the import wrote it and adds to the history.
const std::vector<std::string> kNotTheBoard = {"tvrcdup.log", "tvrcdup.hst"};
// The board's own files: without the log, the history and the journals.
const std::vector<std::string> kNotTheBoardFiles = {"tvrcdup.log", "tvrcdup.hst", "tvrcdup.jnl",
                                                    "tvrcdup.jno"};
Picture PictureWithout(Picture picture) {
  picture.erase("tvrcdup.jnl");
  picture.erase("tvrcdup.jno");
  return picture;
}
Picture PictureWithout(Picture picture, const std::string& name) {
  picture.erase(name);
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
    EXPECT_EQ(again.status, kExitNothingToUndo);
    EXPECT_EQ(again.err,
              "tvrcdup undo: no import to take back: no run that changed the board is left to "
              "take back\n");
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
  // The newest run changed nothing: a bare undo says so and names the run to take back.
  EXPECT_EQ(Run({"undo"}).status, kExitNothingToUndo);
  EXPECT_EQ(Run({"undo", "1"}).status, 0);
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
    EXPECT_EQ(ran.status, kExitUndoRefused);
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("nothing was changed"), std::string::npos) << ran.err;
    EXPECT_EQ(Board(), changed);
  }
}

// Another program appends to database.cfg and to the data file the import took over while
// the import runs (at the import's own writes, so that each append lands between its
// records): none of its records is lost or written over, the import's are whole and follow
// them, no area takes a name of theirs, the summary says so, and undo refuses, changing
// nothing, since it cannot take the import back without theirs.
TEST_F(UndoTest, RecordsAnotherProgramAppendsMeanwhileAreKeptAndUndoRefuses) {
  const std::string their_entry(582, 'Z');
  // Their areas: one named as the import's next area would be, one of another form.
  const std::string their_areas =
      "CD000001" + std::string(123, 'o') + "OTHER001" + std::string(123, 'p');
  struct Case {
    const char* label;
    std::string to_data_file;   // appended at the import's first write of CD000000.DAT
    std::string kept_in_data;   // of theirs at the start of CD000000.DAT afterwards
    std::int64_t data_records;  // theirs, as the summary counts them
  };
  const Case cases[] = {
      {"two whole entries", their_entry + their_entry, their_entry + their_entry, 2},
      {"an entry and a torn one, which the import's first entry writes over",
       their_entry + std::string(100, 'T'), their_entry, 1},
  };
  WriteBytes(board_ / "DATA" / "CD000000.DAT", "");  // empty: the import takes it over
  Keep(board_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reset(board_);
    int data_writes = 0, area_writes = 0;
    on_operation_ = [&](FileOp op, std::string_view path, SyncScope) {
      if (op != FileOp::kWrite) return;
      if (path.find("CD000000.DAT") != std::string_view::npos && data_writes++ == 0) {
        std::ofstream(board_ / "DATA" / "CD000000.DAT", std::ios::binary | std::ios::app)
            << c.to_data_file;
      }
      if (path == "database.cfg" && ++area_writes == 2) {
        std::ofstream(board_ / "database.cfg", std::ios::binary | std::ios::app) << their_areas;
      }
    };
    const Ran ran = Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B"});
    on_operation_ = nullptr;
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find("Another program appended to database.cfg meanwhile: its 2 records "
                           "are kept"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("Another program appended to C:\\BBS\\DATA\\CD000000.DAT meanwhile: "
                           "its " +
                           std::to_string(c.data_records) + " record"),
              std::string::npos)
        << ran.out;

    // database.cfg: the import's first area, their two, then the import's three others,
    // numbered past the name they took.
    const std::string areas = ReadBytes(board_ / "database.cfg");
    ASSERT_EQ(areas.size(), 7u * 131);
    EXPECT_EQ(areas.substr(131, 2 * 131), their_areas);
    const char* const ours[] = {"CD000000", nullptr,    nullptr,   "CD000002",
                                "CD000003", "CD000004", "CD000005"};
    for (std::size_t k = 0; k < 7; ++k) {
      if (ours[k] != nullptr) {
        EXPECT_EQ(areas.substr(k * 131, 8), ours[k]) << "record " << k + 1;
      }
    }
    // CD000000.DAT: theirs, then the import's entries, whole and numbered 1, 3, 5...
    const std::string data = ReadBytes(board_ / "DATA" / "CD000000.DAT");
    ASSERT_TRUE(data.starts_with(c.kept_in_data));
    const std::string entries = data.substr(c.kept_in_data.size());
    ASSERT_GT(entries.size(), 0u);
    ASSERT_EQ(entries.size() % 582, 0u);
    for (std::size_t k = 0; k * 582 < entries.size(); ++k) {
      EXPECT_EQ(entries.substr(k * 582 + 470, 8), "CD000000");
      EXPECT_EQ(static_cast<unsigned char>(entries[k * 582 + 478]), 2 * k + 1);
    }

    const Picture after = Board();
    const Ran dry = Run({"undo", "--dry-run"});
    EXPECT_EQ(dry.status, kExitUndoRefused);
    EXPECT_NE(dry.err.find("undo would refuse: another program appended to "), std::string::npos)
        << dry.err;
    const Ran undone = Run({"undo"});
    EXPECT_EQ(undone.status, kExitUndoRefused);
    EXPECT_NE(undone.err.find("another program appended to "), std::string::npos) << undone.err;
    EXPECT_NE(undone.err.find("nothing was changed"), std::string::npos) << undone.err;
    EXPECT_EQ(Board(), after);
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
    EXPECT_EQ(Board({"tvrcdup.hst"}), PictureWithout(imported, "tvrcdup.hst"));
    // The refused run is the newest in the history: a bare undo names the one to take back.
    const Ran bare = Run({"undo"});
    EXPECT_EQ(bare.status, kExitNothingToUndo);
    EXPECT_NE(
        bare.err.find("the newest run, 2 (import, refused), changed nothing; the newest that can "
                      "be taken back is run 1: `tvrcdup undo 1` takes it back"),
        std::string::npos)
        << bare.err;
    EXPECT_EQ(Board({"tvrcdup.hst"}), PictureWithout(imported, "tvrcdup.hst"));
    const Ran undone = Run({"undo", "1"});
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

// A run cut off before it ended leaves its journal open: undo completes it from the disk and
// takes the run back. A journal of the first version had no picture of the data files, so
// its open journal is still refused.
TEST_F(UndoTest, ACutOffImportIsTakenBackFromItsOpenJournal) {
  const Picture before = Board(kNotTheBoard);
  ASSERT_EQ(ImportWalnut().status, 0);
  std::string journal = ReadBytes(board_ / "tvrcdup.jnl");
  const std::string complete = journal;
  journal.replace(journal.find("state complete"), 14, "state open");
  // What the open journal held: no file lines past database.cfg's.
  journal.erase(journal.find("\nfile ", journal.find("\nfile ") + 1) + 1);
  journal += "end\n";
  WriteBytes(board_ / "tvrcdup.jnl", journal);
  const Ran dry = Run({"undo", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("would take back run 1 of 1996-03-07 14:05:09, Walnut Creek from D:"),
            std::string::npos)
      << dry.out;
  EXPECT_EQ(ReadBytes(board_ / "tvrcdup.jnl"), journal);
  const Ran ran = Run({"undo"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Board(kNotTheBoard), before);

  ASSERT_EQ(ImportWalnut().status, 0);
  const Picture imported = Board();
  std::string first = ReadBytes(board_ / "tvrcdup.jnl");
  first.replace(first.find("state complete"), 14, "state open");
  first.replace(0, first.find('\n'), "tvrcdup journal 1");
  first.erase(first.find("\nrun "), first.find("\nfile ") - first.find("\nrun "));
  WriteBytes(board_ / "tvrcdup.jnl", first);
  const Picture cut_off = Board();
  const Ran refused = Run({"undo"});
  EXPECT_EQ(refused.status, kExitUndoRefused);
  EXPECT_NE(refused.err.find("the last import never ended"), std::string::npos) << refused.err;
  EXPECT_EQ(Board(), cut_off);
}

// A journal of the third version, whose hash took the appended bytes in one chain, is
// undone by that hash. The newer hash under the older heading is refused: the bytes no
// longer hash as the journal says.
TEST_F(UndoTest, AJournalOfTheThirdVersionIsUndoneByItsOwnHash) {
  const Picture before = Board(kNotTheBoard);
  ASSERT_EQ(ImportWalnut().status, 0);
  const std::string written = ReadBytes(board_ / "tvrcdup.jnl");
  ASSERT_TRUE(written.starts_with("tvrcdup journal 4\n")) << written.substr(0, 40);
  std::optional<Journal> journal = Journal::Decode(written);
  ASSERT_TRUE(journal.has_value());
  std::string relabelled = written;
  relabelled.replace(0, relabelled.find('\n'), "tvrcdup journal 3");
  WriteBytes(board_ / "tvrcdup.jnl", relabelled);
  const Picture imported = Board();
  const Ran refused = Run({"undo"});
  EXPECT_EQ(refused.status, kExitUndoRefused) << refused.err;
  EXPECT_EQ(Board(), imported);

  // Hashed in one chain, as the third version's writer did.
  {
    FileSystem file_system(Drives(), board_.string());
    journal->hash_kind = HashKind::kOneChain;
    for (JournalFile& file : journal->files) {
      file.appended_hash = ReadFileNow(file_system, file, HashKind::kOneChain).appended_hash;
    }
  }
  const std::string third = journal->Encode();
  ASSERT_TRUE(third.starts_with("tvrcdup journal 3\n"));
  WriteBytes(board_ / "tvrcdup.jnl", third);
  const Ran ran = Run({"undo"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Board(kNotTheBoard), before);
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
        const UndoOutcome first = Undo(faulty, clock_, {});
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
          done = Undo(faulty, clock_, {}).status == 0;
        }
        if (!done) {
          const Ran again = Run({"undo"});
          EXPECT_EQ(again.status, 0) << again.err;
        }
        EXPECT_EQ(Board(kNotTheBoard), before);
        EXPECT_EQ(Run({"undo"}).status, kExitNothingToUndo);
        ASSERT_LT(skip, 100);
      }
    }
  }
  EXPECT_GT(faults_met, 20);
}

// Two discs, then the history, a dry run and undo by name: the history names both runs newest
// first; a dry run of `undo 1` names both, newest first, and changes no file at all; `undo 1`
// takes both back and is recorded; a further bare undo names the undo and changes nothing.
TEST_F(UndoTest, HistoryNamesEachRunAndUndoByNameTakesBackTheLaterOnesToo) {
  const Picture before = Board(kNotTheBoard);
  ASSERT_EQ(ImportWalnut().status, 0);
  const Ran night =
      Run({"import", "--family", "nightowl", "--cd", "E:", "--topic", "G", "--quiet"});
  ASSERT_EQ(night.status, 0) << night.err;

  const Ran shown = Run({"history"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const std::size_t second = shown.out.find("run 2  import  1996-03-07 14:05:09");
  const std::size_t first = shown.out.find("run 1  import  1996-03-07 14:05:09");
  EXPECT_NE(second, std::string::npos) << shown.out;
  EXPECT_LT(second, first) << shown.out;
  EXPECT_NE(
      shown.out.find("  Night Owl from E: = " + nightowl_.string() + " (directory), topic G\n"),
      std::string::npos)
      << shown.out;
  EXPECT_NE(
      shown.out.find("  areas 5 (CD000000 to CD000004), entries 14, bytes 19870, missing 1\n"),
      std::string::npos)
      << shown.out;
  const Ran json = Run({"history", "--format", "json"});
  EXPECT_EQ(json.out.rfind("{\"schema_version\":1,\"command\":\"history\",\"status\":0,"
                           "\"status_meaning\":\"complete\",\"error\":null,\"runs\":[{\"run\":2,"
                           "\"kind\":\"import\",",
                           0),
            0u)
      << json.out;

  const Picture imported = Board();
  const Ran dry = Run({"undo", "1", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  const std::size_t would2 =
      dry.out.find("would take back run 2 of 1996-03-07 14:05:09, Night Owl");
  const std::size_t would1 = dry.out.find(
      "would take back run 1 of 1996-03-07 14:05:09, Walnut Creek from D: (" + walnut_.string() +
      ", directory), topic B: 5 areas, CD000000 to CD000004, 14 "
      "entries, 19870 bytes\n");
  EXPECT_NE(would2, std::string::npos) << dry.out;
  EXPECT_LT(would2, would1) << dry.out;
  EXPECT_EQ(Board(), imported);

  const Ran undone = Run({"undo", "1"});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_NE(undone.out.find("took back 2 runs, 2 down to 1"), std::string::npos) << undone.out;
  EXPECT_EQ(Board(kNotTheBoard), before);
  const Ran after = Run({"history"});
  EXPECT_EQ(after.out.rfind("run 3  undo  ", 0), 0u) << after.out;
  EXPECT_NE(after.out.find("  took back runs 2, 1\n"), std::string::npos) << after.out;

  const Ran bare = Run({"undo"});
  EXPECT_EQ(bare.status, kExitNothingToUndo);
  EXPECT_EQ(Board(kNotTheBoard), before);
}

// The history file: a record torn by a crash (no line end, or a sum that does not match) is
// passed over, and the next record goes on a line of its own.
TEST_F(UndoTest, ATornHistoryRecordIsPassedOver) {
  ASSERT_EQ(ImportWalnut().status, 0);
  const std::string whole = ReadBytes(board_ / "tvrcdup.hst");
  struct Case {
    const char* label;
    std::string damage;  // appended to the history
  };
  const Case cases[] = {
      {"a last record without its line end", "run=7 kind=import started=x"},
      {"a record whose sum does not match",
       "run=7 kind=import started=x outcome=complete sum=0000000000000000\n"},
      {"a line of no record", "\x01\x02 garbage\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteBytes(board_ / "tvrcdup.hst", whole + c.damage);
    FileSystem file_system(Drives(), board_.string());
    const std::vector<HistoryRecord> history = ReadHistory(file_system);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].run, 1);
    EXPECT_EQ(history[0].entries, 14);
    HistoryRecord next = history[0];
    next.run = 2;
    AppendHistory(file_system, next);
    const std::vector<HistoryRecord> again = ReadHistory(file_system);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].run, 2);
  }
}

// --skip-existing tells discs apart by their listings: a different disc whose directories
// have the same names has its changed directory imported, and the same disc from an image on
// another drive is passed over whole; the summary says which rule matched.
TEST_F(UndoTest, SkipExistingTellsDiscsApartByTheirListings) {
  const fs::path image = root_ / "walnut.iso";
  iso_test::MakeIso(walnut_, image, iso_test::kLevel1);
  ASSERT_EQ(ImportWalnut().status, 0);

  std::ofstream(walnut_ / "GAMES" / "FILES.BBS", std::ios::binary | std::ios::app)
      << "NEWGAME.ZIP  A game of another disc\r\n";
  const Ran other = Run(
      {"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--skip-existing", "--quiet"});
  ASSERT_EQ(other.status, 0) << other.err;
  const Ran second = Run({"history"});
  EXPECT_NE(second.out.find("  areas 1 (CD000005), entries 6,"), std::string::npos) << second.out;

  fs::remove_all(nightowl_);
  fs::copy_file(image, nightowl_);  // E: is now an image of the first disc
  const Ran preview =
      Run({"preview", "--family", "walnut", "--cd", "E:", "--topic", "B", "--skip-existing"});
  EXPECT_NE(preview.out.find("E:\\GAMES"), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find("its listing was imported before"), std::string::npos) << preview.out;
  const Ran again =
      Run({"import", "--family", "walnut", "--cd", "E:", "--topic", "B", "--skip-existing"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Areas created: 0\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("  E:\\GAMES: its listing was imported before\n"), std::string::npos)
      << again.out;
  EXPECT_EQ(ReadBytes(board_ / "database.cfg").size(), 6 * AreaRecord::kSize);
}

// Areas made before the history was kept are told by their path and description.
TEST_F(UndoTest, SkipExistingKnowsAreasFromBeforeTheHistoryByPathAndDescription) {
  ASSERT_EQ(ImportWalnut().status, 0);
  fs::remove(board_ / "tvrcdup.hst");
  // One area's description changed by hand: its directory is no longer the same.
  std::string areas = ReadBytes(board_ / "database.cfg");
  areas.replace(40, 5, "Other");
  WriteBytes(board_ / "database.cfg", areas);
  const Ran again =
      Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--skip-existing"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Areas created: 1 (CD000005)\n"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("  D:\\UTIL (CD000001): an area from before the history has its path "
                           "and description\n"),
            std::string::npos)
      << again.out;
}

}  // namespace
}  // namespace tvr::command_test
