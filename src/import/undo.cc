// Undo by the journal.
#include "import/undo.h"

#include <optional>
#include <set>
#include <vector>

#include "import/journal.h"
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

}  // namespace

UndoOutcome UndoLastImport(FileSystem& fs) {
  bool changing = false;  // from the journal's kUndoing on, the board may be part-way back
  try {
    // Held until the undo has ended: an import or undo started meanwhile is refused.
    const std::optional<Descriptor> hold = fs.HoldCurrentDirectory();
    if (!hold) return {1, std::string(kBoardBusy) + ": nothing was changed"};
    Journal journal;
    switch (ReadJournal(fs, journal)) {
      case JournalRead::kMissing:
        return {1, "no import to take back: there is no journal (" + std::string(kJournalFile) +
                       ") in this directory"};
      case JournalRead::kNotAJournal:
        return {1, std::string(kJournalFile) +
                       " is not a journal this program wrote: nothing was changed"};
      case JournalRead::kRead:
        break;
    }
    if (journal.state == JournalState::kOpen) {
      return {1,
              "the last import never ended (its journal was not completed), so what it wrote "
              "cannot be told: nothing was changed"};
    }
    // Every file is checked before anything changes.
    std::vector<Standing> standings;
    for (const JournalFile& file : journal.files) {
      const FileNow now = ReadFileNow(fs, file);
      const Standing standing = StandingOf(file, now);
      const bool fits = journal.state == JournalState::kUndoing
                            ? standing != Standing::kChanged
                            : standing == Standing::kAsImportLeft;
      if (!fits) {
        return {1, "the board changed since the last import (" + WhatChanged(file, now) +
                       "): nothing was changed"};
      }
      standings.push_back(standing);
    }
    if (journal.state != JournalState::kUndoing) {
      journal.state = JournalState::kUndoing;
      WriteJournal(fs, journal);
    }
    changing = true;
    std::int64_t removed = 0, cut = 0;
    std::set<std::string> directories;    // upper-cased, of the files removed
    std::vector<std::string> removed_in;  // one removed file's path a directory
    for (std::size_t i = journal.files.size(); i-- > 0;) {
      const JournalFile& file = journal.files[i];
      Restore(fs, file, standings[i]);
      if (file.existed) {
        ++cut;
      } else {
        ++removed;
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
    std::string line = "took the last import back: " + std::to_string(cut) +
                       " file(s) cut back to their length before it, " + std::to_string(removed) +
                       " file(s) it created removed";
    // The undo is done once the journal is gone; a directory that cannot be synced after
    // that is said, but there is nothing left to run again.
    try {
      fs.SyncDirectoryOf(kJournalFile);
    } catch (const DosError& error) {
      line += " (" + error.Describe() + ": the removal may not be on disk yet)";
    }
    return {0, line};
  } catch (const DosError& error) {
    if (!changing) return {1, error.Describe() + "; nothing was changed"};
    return {1, error.Describe() + "; the undo stopped part-way: run it again"};
  }
}

}  // namespace tvr
