// The import journal tvrcdup.jnl: what the board files were before the last import and what
// that import left in them, so that undo can take the import back, and only that import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "import/append_hash.h"
#include "import/import_state.h"
#include "platform/dos/file_system.h"

namespace tvr {

// Bare names in the board directory: the journal, and the scratch file it is written to
// before it replaces the journal in one rename.
inline constexpr std::string_view kJournalFile = "tvrcdup.jnl";
inline constexpr std::string_view kJournalScratch = "tvrcdup.jnt";

// kOpen: written before the import's first change, the import has not ended (or never
// ended: the program died). kComplete: the import ended; the after fields hold what it
// left. kUndoing: an undo has begun changing the board.
enum class JournalState { kOpen, kComplete, kUndoing };

// One file that the import changes. The import writes nothing before `first_write`; bytes
// [first_write, length_before) are a torn last record that an append overwrites, kept so
// that undo can put them back. Invariant: first_write <= length_before.
struct JournalFile {
  std::string dos_path;
  bool existed = true;  // false: the import created it, undo removes it
  std::int64_t length_before = 0;
  std::int64_t first_write = 0;
  std::string tail_before;  // bytes [first_write, length_before) before the import
  // Once complete:
  std::int64_t length_after = 0;
  std::string tail_after;           // bytes [first_write, length_before) after the import
  std::uint64_t appended_hash = 0;  // HashBytes of bytes [length_before, length_after)
};

struct Journal {
  JournalState state = JournalState::kOpen;
  std::vector<JournalFile> files;

  // A text of lines: a heading, the state, then a line a file with its bytes in hex.
  std::string Encode() const;
  // nullopt when `text` is not a journal this program wrote.
  static std::optional<Journal> Decode(std::string_view text);
};

// What a file holds now, for the journal and for undo's checks. Reads never create it.
struct FileNow {
  bool exists = false;
  std::int64_t length = 0;
  std::string tail;  // bytes [first_write, length_before), fewer when shorter
  std::uint64_t appended_hash = kHashStart;  // of bytes [length_before, length)
};
// With `appended`, the bytes hashed ([length_before, length)) are kept there as well.
FileNow ReadFileNow(FileSystem& fs, const JournalFile& file, std::string* appended = nullptr);

// Writes `journal` so that it is durable when this returns: the scratch file is written
// and synced, renamed over the journal, and the directory synced. A failure throws
// DosError and leaves the journal that was there before.
void WriteJournal(FileSystem& fs, const Journal& journal);
// The same for a journal's bytes; `durable` false leaves out the syncs.
void WriteJournalText(FileSystem& fs, std::string_view text, bool durable);
enum class JournalRead { kMissing, kNotAJournal, kRead };
// Reads the journal into `journal`. A journal that cannot be read throws DosError.
JournalRead ReadJournal(FileSystem& fs, Journal& journal);

// Whether the journal tells of an undo that stopped part-way: an import must not start
// then, or the journal that undo needs to finish would be replaced. Never throws.
bool UndoUnfinished(FileSystem& fs);
inline constexpr std::string_view kUnfinishedUndo =
    "an undo stopped part-way: run tvrcdup undo to finish it first; nothing was imported";

// Said when another run holds the board (HoldCurrentDirectory): an import or an undo of
// this program is changing it.
inline constexpr std::string_view kBoardBusy =
    "another run of tvrcdup (an import or an undo) is changing this board; try again when it "
    "has ended";

// The journal of one import, kept the same way by every front end.
class ImportJournal {
 public:
  // Takes the picture of the board before the import: database.cfg, whose appends start at
  // record state.area_count + 1; dbgroup.cfg too when `topic_appended` (the run appends one
  // topic); and the names of the data files from area number state.area_count on. Then
  // writes the journal, and takes the room on the disk that completing it needs for up to
  // `areas_at_most` new areas (the disc index's lines): an import that fills the disk can
  // still complete its journal. A failure throws DosError and leaves the journal of the
  // import before (or none) as it was. REQUIRES: state.system_paths and state.area_count are
  // the run's.
  void Begin(ImportState& state, bool topic_appended, std::int64_t areas_at_most);
  // Completes the journal with what the import left, whatever its outcome: the board files'
  // new lengths and bytes, and every data file it created or filled. A run that changed
  // nothing puts back the journal of the import before it (or none), so that a run that
  // passed everything over does not take the undo of the last real import away.
  void Complete(ImportState& state);

 private:
  void CompleteJournal(ImportState& state);

  Journal journal_;
  std::optional<std::string> journal_before_;  // the journal's bytes before Begin
  std::int64_t first_number_ = 0;              // the area-number search's start: AreaCount
  std::int64_t first_record_at_ = 0;           // where the first appended area record lands
  // Upper-cased names (CDnnnnnn.DAT) of the data files from first_number_ on, before the
  // import.
  std::unordered_set<std::string> data_files_before_;
};

}  // namespace tvr
