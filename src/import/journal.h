// The import journal tvrcdup.jnl: what the board files were before the last import and what
// that import left in them, so that undo can take the import back, and only that import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/append_hash.h"
#include "import/area_names.h"
#include "import/import_state.h"
#include "platform/dos/file_system.h"

namespace tvr {

// Bare names in the board directory: the journal of the newest run that changed the board,
// the scratch file it is written to before it replaces the journal in one rename, and the
// journals of the runs before it, oldest first, kept so that they can be taken back too.
inline constexpr std::string_view kJournalFile = "tvrcdup.jnl";
inline constexpr std::string_view kJournalScratch = "tvrcdup.jnt";
inline constexpr std::string_view kOlderJournals = "tvrcdup.jno";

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
  std::string tail_after;  // bytes [first_write, length_before) after the import
  // The hash of bytes [length_before, length_after), of the journal's hash_kind.
  std::uint64_t appended_hash = 0;
  // Another program appended to the file while the import ran: its records lie among or
  // after the import's, and undo, which would take them back too, refuses.
  bool shared = false;
};

// The names of the data files in a data-file directory, in as little memory as their shape
// allows: a name CDnnnnnn.DAT (upper-cased) as one bit for its number, any other name as it
// is. A directory of a million data files costs 125 KiB.
class DataFileNames {
 public:
  // Adds an upper-cased name.
  void Add(std::string_view name);
  // Adds the numbers first to last. REQUIRES: 0 <= first <= last <= kLastAreaNumber.
  void AddNumbers(std::int64_t first, std::int64_t last);
  bool Contains(std::string_view name) const;

  // The journal's "before" lines: runs of numbers ("before 2-950"), a block of 1,024
  // numbers that holds more than a few runs as its bits ("before 1024+=..."), then each
  // name of another form in hex. At most 270 KiB however the numbers lie.
  void AppendLines(std::string& text) const;
  // Adds what the field after "before " holds; false when it is none of those forms (runs
  // and blocks of numbers only when `numbers`, as since the journal's third version).
  bool AddLine(std::string_view field, bool numbers);

  bool operator==(const DataFileNames& that) const;

 private:
  bool HasNumber(std::int64_t number) const {
    const auto at = static_cast<std::size_t>(number);
    return at / 64 < bits_.size() && (bits_[at / 64] >> (at % 64) & 1) != 0;
  }

  std::vector<std::uint64_t> bits_;  // bit n: CDnnnnnn.DAT; grown to the largest number held
  std::size_t numbers_ = 0;          // bits set
  std::vector<std::string> others_;  // sorted, each once
};

struct Journal {
  JournalState state = JournalState::kOpen;
  // The run's number in the import history, and when it began ("2026-12-26 14:05:09", local
  // time); 0 and empty in a journal of the first version, which had neither.
  std::int64_t run = 0;
  std::string begun;
  // Completed from what was on the disk after the run was cut off (killed, a crash, a power
  // cut), not by the run itself.
  bool cut_off = false;
  // What tells the data files a run created, even when it never ended: the data-file
  // directory, the area-number search's start, and the upper-cased names (CDnnnnnn.DAT) of
  // the data files there from that number on before the run. `recoverable` false: a journal
  // of the first version, which had none of them.
  bool recoverable = false;
  std::string data_dir;
  // Where the data-file directory was on the host for the run, as a path from the board's
  // directory (empty in journals written before it was kept): undo under other --drive
  // mappings says so, while a board copied or moved whole with its data files is the same.
  std::string data_dir_host;
  std::int64_t first_number = 0;
  DataFileNames data_files_before;
  std::vector<JournalFile> files;
  // How the files' appended bytes are hashed: four chains from the journal's fourth version
  // on, one before. REQUIRES: one chain in a journal that is not recoverable.
  HashKind hash_kind = HashKind::kOneChain;

  // A text of lines: a heading, the state, then a line a file with its bytes in hex.
  std::string Encode() const;
  // nullopt when `text` is not a journal this program wrote.
  static std::optional<Journal> Decode(std::string_view text);
};

// What a file holds now, for the journal and for undo's checks. Reads never create it.
struct FileNow {
  bool exists = false;
  std::int64_t length = 0;
  std::string tail;                 // bytes [first_write, length_before), fewer when shorter
  std::uint64_t appended_hash = 0;  // of bytes [length_before, length), when it exists
};
// The hash is of `kind`, the journal's. With `appended`, the bytes hashed
// ([length_before, length)) are kept there as well.
FileNow ReadFileNow(FileSystem& fs, const JournalFile& file, HashKind kind,
                    std::string* appended = nullptr);

// Writes `journal` so that it is durable when this returns: the scratch file is written
// and synced, renamed over the journal, and the directory synced. A failure throws
// DosError and leaves the journal that was there before.
void WriteJournal(FileSystem& fs, const Journal& journal);
// The same for a journal's bytes; `durable` false leaves out the syncs.
void WriteJournalText(FileSystem& fs, std::string_view text, bool durable);
enum class JournalRead { kMissing, kNotAJournal, kRead };
// Reads the journal into `journal`. A journal that cannot be read throws DosError.
JournalRead ReadJournal(FileSystem& fs, Journal& journal);

// What the import wrote to each data file it wrote from byte 0 on, by upper-cased file name:
// the bytes as hashed when they went out (a file whose length is what was hashed is only
// measured), and whether another program appended to it as well.
struct WrittenFile {
  const AppendHash* bytes = nullptr;
  bool shared = false;
};
using WrittenData = std::unordered_map<std::string, WrittenFile>;

// Completes an open `journal` with what the board's files hold now: the board files' new
// lengths and bytes, and every data file the run created (in the data-file directory now,
// not before) or took over (there before, and named by an area the run appended).
// REQUIRES: journal.recoverable. Failures throw DosError.
void CompleteFromDisk(FileSystem& fs, Journal& journal, const WrittenData& written = {});

// Why the drive mappings are not those of the journal's run, or "": its data-file directory
// must lead where it led then, or its files would be looked for (and completed, and taken
// back) elsewhere. Never throws.
std::string MappingDiffers(FileSystem& fs, const Journal& journal);
// The host path of `data_dir` from the board's directory (DataDirFromBoard("C:\BBS\DATA")
// is "DATA" for a board in /x/BBS with C: mapped to /x). Failures throw DosError.
std::string DataDirFromBoard(FileSystem& fs, const std::string& data_dir);

// Whether a completed journal tells of a run that changed any file.
bool Changed(const Journal& journal);

// Makes every file a completed `journal` names durable, and `also` (the log) when given,
// with the directories that hold them: what the run reports done is on the disk before its
// journal says so.
void SyncJournalled(FileSystem& fs, const Journal& journal, std::string_view also = {});

// The journals of the runs that can be taken back, oldest first: those kept in
// kOlderJournals, then the journal. Before reading, a move between the two that was cut off
// is finished (see SettleJournals). A journal that cannot be read throws DosError; one that
// does not decode is passed over when older, and ends the list when it is the newest.
struct JournalStack {
  std::vector<Journal> journals;
  std::vector<std::string> texts;  // each journal's bytes
  bool newest_unreadable = false;  // kJournalFile is there but not a journal this program wrote
};
// With `settle` false nothing is written: a move that was cut off is only read as it will be
// finished (undo --dry-run).
JournalStack ReadJournalStack(FileSystem& fs, bool settle = true);

// Finishes a move between kJournalFile and kOlderJournals that was cut off: when the newest
// older journal is the journal itself, or there is no journal but older ones, the journal
// is the newest older one and it leaves kOlderJournals. A scratch file left behind goes.
// Failures throw DosError.
void SettleJournals(FileSystem& fs);

// Takes the newest older journal back as the journal, once an undo has taken the journal's
// run back and removed it. Durable when it returns.
void RestoreOlderJournal(FileSystem& fs);

// Whether the journal tells of an undo that stopped part-way: an import must not start
// then, or the journal that undo needs to finish would be replaced. Never throws.
bool UndoUnfinished(FileSystem& fs);
inline constexpr std::string_view kUnfinishedUndo =
    "an undo stopped part-way: run tvrcdup undo to finish it first; nothing was imported";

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
  // `run` and `begun` are the run's number and start for the history. A completed journal
  // of the run before is kept in kOlderJournals first, so that it stays undoable.
  void Begin(ImportState& state, bool topic_appended, std::int64_t areas_at_most,
             std::int64_t run = 0, std::string begun = {});
  // Completes the journal with what the import left, whatever its outcome: the board files'
  // new lengths and bytes, and every data file it created or filled. A run that changed
  // nothing puts back the journal of the import before it (or none), so that a run that
  // passed everything over does not take the undo of the last real import away. Before the
  // completed journal replaces the open one, everything the run wrote is synced
  // (SyncJournalled), then the log; the journal is durable when this returns.
  void Complete(ImportState& state);
  // The journal as Begin wrote it, or as Complete left it.
  const Journal& journal() const { return journal_; }

 private:
  void CompleteJournal(ImportState& state);

  Journal journal_;
  std::optional<std::string> journal_before_;  // the journal's bytes before Begin
};

}  // namespace tvr
