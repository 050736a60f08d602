// Undo by the journals, recorded in the history.
#include "import/undo.h"

#include <optional>
#include <set>
#include <vector>

#include "import/history.h"
#include "import/journal.h"
#include "import/journaled_run.h"
#include "platform/clock.h"
#include "platform/dos/file_system.h"
#include "platform/dos_error.h"
#include "platform/text.h"

namespace tvr {

namespace {

// Where one file of the journal stands.
enum class Standing {
  kAsImportLeft,  // what the import left
  kTailRestored,  // undo put the torn record back but has not cut the file yet
  kRestored,      // as before the import
  kChanged,       // neither: something else wrote to it
};

bool AppendedAsLeft(const JournalFile& file, const FileNow& now) {
  return now.exists && now.length == file.length_after && now.appended_hash == file.appended_hash;
}

Standing StandingOf(const JournalFile& file, const FileNow& now) {
  if (!file.existed && !now.exists) return Standing::kRestored;
  if (!now.exists) return Standing::kChanged;
  if (AppendedAsLeft(file, now) && now.tail == file.tail_after) return Standing::kAsImportLeft;
  if (file.existed && now.length == file.length_before && now.tail == file.tail_before) {
    return Standing::kRestored;
  }
  if (AppendedAsLeft(file, now) && now.tail == file.tail_before) return Standing::kTailRestored;
  return Standing::kChanged;
}

// Undo is all or nothing, and never takes back what another program wrote: a file another
// program appended to while the import ran cannot be put back without losing its records.
std::string SharedFile(const JournalFile& file) {
  return "another program appended to " + file.dos_path +
         " while that import ran, and its records lie among or after the import's";
}

std::string WhatChanged(const JournalFile& file, const FileNow& now) {
  if (!now.exists) return file.dos_path + " is gone; is --drive as it was for the import?";
  if (now.length != file.length_after) {
    return file.dos_path + " is " + std::to_string(now.length) + " bytes, the import left " +
           std::to_string(file.length_after);
  }
  return file.dos_path + " holds other bytes than the import wrote";
}

// Puts one file back as it was before the import. A removal is made durable later, once
// for its directory (see UndoLastImport).
void Restore(FileSystem& fs, const JournalFile& file, Standing standing) {
  if (standing == Standing::kRestored) return;
  if (!file.existed) {
    fs.Remove(file.dos_path);
    return;
  }
  ByteStream stream = fs.OpenByteStream(file.dos_path, Access::kReadWrite, Sharing::kDenyNone);
  // The torn record first, then the cut: a stop between the two leaves kTailRestored.
  if (standing == Standing::kAsImportLeft && file.tail_after != file.tail_before) {
    stream.WriteAt(file.first_write, file.tail_before);
  }
  stream.Truncate(file.length_before);
  stream.Sync();
  stream.Close();
}

std::string FamilyText(std::string_view family) {
  if (family == "walnut") return "Walnut Creek";
  if (family == "nightowl") return "Night Owl";
  if (family == "none") return "no family";
  return std::string(family);
}

// One line on what taking back `journal`'s run takes back, from its history record when
// there is one.
std::string Describe(const Journal& journal, const HistoryRecord* record) {
  std::int64_t data_files = 0;
  for (const JournalFile& file : journal.files) {
    if (file.dos_path != kAreaFile && file.dos_path != kTopicFile) ++data_files;
  }
  if (journal.run == 0) {
    return "the last import (from before the history was kept): database.cfg back to " +
           std::to_string(journal.files.front().length_before) + " bytes, " +
           std::to_string(data_files) + " data file(s)";
  }
  std::string line = "run " + std::to_string(journal.run);
  if (record == nullptr) {
    return line + " of " + (journal.begun.empty() ? "an unknown time" : journal.begun) + ": " +
           std::to_string(data_files) + " data file(s)" + (journal.cut_off ? " (cut off)" : "");
  }
  line += " of " + record->started + ", " + FamilyText(record->family) + " from " +
          record->drive.letter;
  if (!record->drive.host.empty()) {
    line += " (" + record->drive.host +
            (record->drive.kind.empty() ? "" : ", " + record->drive.kind) + ")";
  }
  if (!record->topic.empty() && record->topic != " ") line += ", topic " + record->topic;
  line += ": ";
  if (record->areas == 0) {
    line += "no areas";
  } else if (record->areas == 1) {
    line += "area " + record->first_area;
  } else {
    line += std::to_string(record->areas) + " areas, " + record->first_area + " to " +
            record->last_area;
  }
  line += ", " + std::to_string(record->entries) + " entries, " + std::to_string(record->bytes) +
          " bytes";
  if (record->outcome != "complete") line += " (" + record->outcome + ")";
  return line;
}

// Takes the run of the journal back (see Undo). `changing` is set once the board may be
// part-way back. Throws DosError.
UndoOutcome TakeBack(FileSystem& fs, Journal& journal, bool& changing) {
  if (std::string differs = MappingDiffers(fs, journal); !differs.empty()) {
    return {kExitBadUsage, {}, {}, std::move(differs)};
  }
  // Every file is checked before anything changes.
  std::vector<Standing> standings;
  for (const JournalFile& file : journal.files) {
    if (file.shared && journal.state != JournalState::kUndoing) {
      return {kExitUndoRefused, {}, {}, SharedFile(file) + ": nothing was changed"};
    }
    const FileNow now = ReadFileNow(fs, file, journal.hash_kind);
    const Standing standing = StandingOf(file, now);
    const bool fits = journal.state == JournalState::kUndoing ? standing != Standing::kChanged
                                                              : standing == Standing::kAsImportLeft;
    if (!fits) {
      return {kExitUndoRefused,
              {},
              {},
              "the board changed since that import (" + WhatChanged(file, now) +
                  "): nothing was changed"};
    }
    standings.push_back(standing);
  }
  if (journal.state != JournalState::kUndoing) {
    journal.state = JournalState::kUndoing;
    WriteJournal(fs, journal);
  }
  changing = true;
  std::set<std::string> directories;    // upper-cased, of the files removed
  std::vector<std::string> removed_in;  // one removed file's path a directory
  for (std::size_t i = journal.files.size(); i-- > 0;) {
    const JournalFile& file = journal.files[i];
    Restore(fs, file, standings[i]);
    if (!file.existed) {
      const std::size_t slash = file.dos_path.find_last_of("\\/");
      const std::string dir =
          slash == std::string::npos ? "" : UpperCase(file.dos_path.substr(0, slash));
      if (!directories.contains(dir)) {
        directories.insert(dir);
        removed_in.push_back(file.dos_path);
      }
    }
  }
  // Every change is on the disc before the journal goes: a crash before then leaves an
  // undo to run again, never a journal gone with the board half back.
  for (const std::string& path : removed_in) fs.SyncDirectoryOf(path);
  fs.Remove(kJournalFile);
  // The run is taken back once its journal is gone. A directory that cannot be synced after
  // that is said, but there is nothing left to run again; the journal of the run before
  // becomes the journal (the next to take back), or does so when the history is next read.
  UndoOutcome done;
  try {
    fs.SyncDirectoryOf(kJournalFile);
    RestoreOlderJournal(fs);
  } catch (const DosError& error) {
    done.line = " (" + error.Describe() + ": the removal may not be on disk yet)";
  }
  return done;
}

const HistoryRecord* FindImport(const std::vector<HistoryRecord>& history, std::int64_t run) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->kind == "import" && it->run == run) return &*it;
  }
  return nullptr;
}

}  // namespace

UndoOutcome Undo(FileSystem& fs, Clock& clock, const UndoRequest& request) {
  bool changing = false;  // from a journal's kUndoing on, the board may be part-way back
  UndoOutcome outcome;
  HistoryRecord record;
  record.kind = "undo";
  record.started = StampNow(clock);
  std::vector<HistoryRecord> history;
  const auto end = [&](int status, std::string line) {
    outcome.status = status;
    outcome.line = std::move(line);
    // An undo that changed the board is recorded; one that refused, or found nothing to take
    // back, changed nothing at all, the history included.
    if (request.dry_run || (outcome.runs.empty() && !changing)) return outcome;
    record.run = NextRunNumber(history, record.run);
    record.ended = StampNow(clock);
    record.status = status;
    record.outcome = status == 0                    ? "complete"
                     : status == kExitNothingToUndo ? "nothing-to-undo"
                     : status == kExitUndoRefused   ? "refused"
                                                    : "failed";
    record.changed = !outcome.runs.empty() || changing;
    record.took_back = outcome.runs;
    record.report = status == 0 ? "" : Cp850ToUtf8(outcome.line);
    try {
      AppendHistory(fs, record);
    } catch (const DosError& error) {
      if (status == 0)
        outcome.line += " (the history could not be written: " + error.Describe() + ")";
    }
    return outcome;
  };
  try {
    // Held until the undo has ended: an import or undo started meanwhile is refused.
    const std::optional<BoardHold> hold = fs.HoldCurrentDirectory({kAreaFile, kTopicFile});
    if (!hold) {
      outcome.status = kExitBoardBusy;
      outcome.line = std::string(kBoardBusy) + ": nothing was changed";
      return outcome;
    }
    if (!request.dry_run) SettleJournals(fs);
    history = ReadHistory(fs);
    Journal newest;
    const JournalRead read = ReadJournal(fs, newest);
    if (read == JournalRead::kNotAJournal) {
      return end(kExitUndoRefused, std::string(kJournalFile) +
                                       " is not a journal this program wrote: nothing was changed");
    }
    if (read == JournalRead::kRead) {
      if (std::string differs = MappingDiffers(fs, newest); !differs.empty()) {
        return end(kExitBadUsage, differs);
      }
    }
    if (read == JournalRead::kRead && newest.state == JournalState::kOpen) {
      if (!newest.recoverable) {
        return end(kExitUndoRefused,
                   "the last import never ended (its journal was not completed), so what it "
                   "wrote cannot be told: nothing was changed");
      }
      if (request.dry_run) {
        CompleteFromDisk(fs, newest);  // only read: the picture of what undo would take back
        newest.cut_off = true;
      }
    }
    if (!request.dry_run && read == JournalRead::kRead) {
      RecoverCutOffRun(fs);
      history = ReadHistory(fs);
    }
    JournalStack stack = ReadJournalStack(fs, !request.dry_run);
    if (request.dry_run && read == JournalRead::kRead && !stack.journals.empty()) {
      stack.journals.back() = newest;  // the cut-off run, completed in memory only
    }
    if (stack.journals.empty()) {
      return end(kExitNothingToUndo, history.empty()
                                         ? "no import to take back: there is no journal (" +
                                               std::string(kJournalFile) + ") in this directory"
                                         : "no import to take back: no run that changed the board "
                                           "is left to take back");
    }
    // Which journals to take back, newest first.
    std::size_t down_to = stack.journals.size() - 1;
    const Journal& top = stack.journals.back();
    if (request.run) {
      std::size_t i = stack.journals.size();
      while (i-- > 0 && stack.journals[i].run != *request.run) {
      }
      if (i == static_cast<std::size_t>(-1)) {
        return end(kExitNothingToUndo, "run " + std::to_string(*request.run) +
                                           " cannot be taken back: it changed nothing, was taken "
                                           "back already, or is not in this board's history");
      }
      down_to = i;
    } else if (top.state != JournalState::kUndoing) {
      // A bare undo takes back the newest run of the history, and only when that run is an
      // import with its journal kept: when the newest changed nothing (it failed early, or was
      // refused), was an undo (a second bare undo never takes back more than was asked), or
      // has no journal left (an undo took it back and was cut off before it was recorded),
      // that is said, the run that can be taken back is named, and nothing is changed.
      const HistoryRecord* newest_run = history.empty() ? nullptr : &history.back();
      if (newest_run != nullptr && top.run != 0 &&
          (newest_run->kind != "import" || newest_run->run != top.run)) {
        std::string why;
        if (newest_run->kind != "import") {
          why = "was an undo";
        } else if (!newest_run->changed) {
          why = "changed nothing";
        } else {
          why = "has no journal left (it was taken back already)";
        }
        return end(kExitNothingToUndo, "the newest run, " + std::to_string(newest_run->run) + " (" +
                                           newest_run->kind + ", " + newest_run->outcome + "), " +
                                           why + "; the newest that can be taken back is run " +
                                           std::to_string(top.run) + ": `tvrcdup undo " +
                                           std::to_string(top.run) + "` takes it back");
      }
    }
    for (std::size_t i = stack.journals.size(); i-- > down_to;) {
      outcome.taking_back.push_back(
          Describe(stack.journals[i], FindImport(history, stack.journals[i].run)));
    }
    if (request.dry_run) {
      // Only the newest run's files can be checked now: each older one's are checked when
      // the runs after it have been taken back.
      for (const JournalFile& file : top.files) {
        if (file.shared && top.state != JournalState::kUndoing) {
          return end(kExitUndoRefused, "undo would refuse: " + SharedFile(file));
        }
        const FileNow now = ReadFileNow(fs, file, top.hash_kind);
        const Standing standing = StandingOf(file, now);
        if (top.state == JournalState::kUndoing ? standing == Standing::kChanged
                                                : standing != Standing::kAsImportLeft) {
          return end(kExitUndoRefused, "undo would refuse: the board changed since that import (" +
                                           WhatChanged(file, now) + ")");
        }
      }
      return end(0, "dry run: nothing was changed");
    }
    std::string note;  // what could not be made durable after a run was taken back
    for (std::size_t i = stack.journals.size(); i-- > down_to;) {
      Journal journal = stack.journals[i];
      const UndoOutcome one = TakeBack(fs, journal, changing);
      if (one.status != 0) {
        if (outcome.runs.empty()) return end(one.status, one.line);
        return end(1, "took back run(s) down to " + std::to_string(outcome.runs.back()) +
                          ", then stopped: " + one.line);
      }
      outcome.runs.push_back(journal.run);
      note += one.line;
      changing = false;
    }
    std::string line = "took back ";
    if (outcome.runs.size() == 1) {
      line = outcome.runs.front() == 0
                 ? "took the last import back"
                 : "took the last import back (run " + std::to_string(outcome.runs.front()) + ")";
    } else {
      line += std::to_string(outcome.runs.size()) + " runs, " +
              std::to_string(outcome.runs.front()) + " down to " +
              std::to_string(outcome.runs.back());
    }
    return end(0, line + note);
  } catch (const DosError& error) {
    if (!changing) return end(1, error.Describe() + "; nothing was changed");
    return end(1, error.Describe() + "; the undo stopped part-way: run it again");
  }
}

}  // namespace tvr
