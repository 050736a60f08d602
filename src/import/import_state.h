// What one import needs and changes: the board files it appends to, the record buffers, the
// counters, the disc's open files, and the observer it reports to. Start-up (or a test)
// owns the one ImportState of a run and lends it to the front end and the engine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "import/append_hash.h"
#include "import/observer.h"
#include "import/taken_area_numbers.h"
#include "platform/clock.h"
#include "platform/dos/files.h"
#include "records/types.h"

namespace tvr {

// Bare names of the board files in the current directory.
inline constexpr std::string_view kSysPathsFile = "syspaths.cfg";
inline constexpr std::string_view kTopicFile = "dbgroup.cfg";
inline constexpr std::string_view kAreaFile = "database.cfg";
inline constexpr std::string_view kLogFile = "tvrcdup.log";

// A board counts its areas and its topics in 16 bits: the most records either file may be
// counted to hold.
inline constexpr std::int64_t kMostRecords = std::numeric_limits<std::int16_t>::max();
// Whether database.cfg, counted to hold `areas`, takes one more area: the new one is record
// areas + 1, which the count must still hold.
inline constexpr bool RoomForAnArea(std::int64_t areas) { return areas < kMostRecords; }
// The report of a run that ends because database.cfg holds `areas`, as many as it counts.
std::string NoRoomForAnArea(std::int64_t areas);
// A dbgroup.cfg that holds this many topics takes no new one.
inline constexpr std::int64_t kMostTopics = kMostRecords;
inline constexpr std::string_view kNoRoomForATopic =
    "dbgroup.cfg holds 32767 topics, as many as a board counts: no topic was added";

class FileSystem;
struct ImportState;

// At an end of the run (a stop, a failure that ends it): the pending entries go out in one
// append and are shown and counted, with no attempt again: when it fails, the whole entries
// that went out before the failure are shown and counted, the rest are dropped, and the
// failure is thrown. Nothing when none is pending, or while a batch is being written.
void WritePendingEntries(ImportState& state);

struct ImportState {
  // `fs` and `clock` must outlive the state.
  ImportState(FileSystem& fs, Clock& clock) : fs(fs), clock(clock) {}

  FileSystem& fs;
  Clock& clock;

  // Record buffers.
  SystemPaths system_paths;  // filled once by start-up

  // The entries of the current area built and measured but not yet written: they go out
  // together, in one append (see file_entry.h), and only then are they shown and counted.
  struct EntryBatch {
    struct Pending {
      std::string file_name;  // as stored, blank-padded to 12
      std::int32_t file_size = 0;
      bool missing = false;  // the listed file is not on the disc
    };
    std::string area_description;  // of the area the pending entries belong to
    std::string bytes;             // the pending entries' encodings, one after another
    std::vector<Pending> pending;
    bool flushing = false;  // being written: an end meanwhile drops what is left
    // Where this run's last entry in the area's data file ended: an append that lands past
    // it lands after another program's entries.
    std::int64_t data_end = 0;
    // Reused from entry to entry.
    FileEntryRecord entry;
    std::string measure_path;
  } batch;
  // The last upload stamp and the clock readings it was made from: entries stamped within
  // one hundredth of a second share it instead of formatting it again.
  struct Stamp {
    CalendarDate date;
    TimeOfDay time;
    std::string text;  // empty until the first entry
  } last_stamp;

  // Counters and values.
  std::int16_t area_count = 0;              // AreaCount
  std::string cd_drive;                     // CdDrive, "d:"
  std::int64_t next_area_number = 0;        // NextAreaNumber
  std::int32_t entry_sequence_counter = 1;  // EntrySequenceCounter
  std::int64_t files_uploaded = 0;          // FilesUploaded (does not wrap)
  std::int64_t bytes_uploaded = 0;          // BytesUploaded (does not wrap)
  // The numbers the board's areas hold by name, read by RunImport before the first area is
  // made, and those of the areas this run appends: none is taken again.
  TakenAreaNumbers taken_area_numbers;

  // How the import error policy retries a failed step: it is started at most
  // `step_attempts` times in a row, `retry_pause` apart (tests set the pause to 0).
  std::chrono::milliseconds retry_pause{200};
  int step_attempts = 3;

  // The board files the import appends to, opened by the front end before the import.
  RecordFile database_file;
  TextOutput log;

  // Files of the import.
  TextInput index_file;       // IndexFile
  TextInput listing_file;     // ListingFile
  bool own_listing = false;   // listing_file is the area's own files.bbs
  ByteStream area_data_file;  // AreaDataFile

  // What the import appended to each area data file it opened, hashed as it went out, so
  // that the journal need not read it back: the latest area's last.
  struct AppendedData {
    std::string area_name;
    AppendHash bytes{HashKind::kFourChains};  // of the entries written, from byte 0 on
    // Another program appended to the file as well: `bytes` is not what the file holds.
    bool shared = false;
  };
  std::vector<AppendedData> appended;

  // Steps the error policy skipped: the run went on past them, so it is not complete.
  std::int64_t skipped_steps = 0;
  std::string first_skipped;  // the failure of the first, as DosError::Describe gives it

  // Where the running import reports; set by RunImport for the length of the run.
  ImportObserver* observer = nullptr;
  // Set from another thread to stop the import at the next whole record: the signal that
  // asked for it (SIGINT for Ctrl+C, SIGTERM, SIGHUP); 0 while none has.
  std::atomic<int> stop_signal{0};

  // Records of database.cfg that another program appended while the import ran.
  std::int64_t other_areas = 0;

  // Closes every file of the import, each even when one before it fails to close (closing
  // one that is not open is no error); the first failure is thrown. Entries still pending
  // are written first (WritePendingEntries).
  void CloseAll() {
    CloseEach([this] { WritePendingEntries(*this); }, index_file, listing_file, area_data_file,
              database_file, log);
  }
};

}  // namespace tvr
