// The engine's side of a front end: what one import is asked to do, and the small interface
// through which it reports while it runs. The upload form implements the interface; so do
// the command line and the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/types.h"

namespace tvr {

enum class DiscFamily { kWalnutCreek, kNightOwl };

// The run's choices, taken by the front end before the import starts.
struct ImportChoices {
  std::optional<DiscFamily> family;  // none: nothing is imported, the totals are still logged
  std::string cd_drive;              // CdDrive: drive letter and colon, "d:"
  std::uint8_t topic_letter = ' ';   // the TopicLetter of every new area
};

// What the progress fields show once an entry is written.
struct EntryProgress {
  std::string_view area_description;  // of the area the entry belongs to, blank-padded
  std::string_view file_name;         // blank-padded to 12
  std::int64_t file_size = 0;
  std::int64_t files_total = 0;  // entries written so far, this one included
  std::int64_t bytes_total = 0;
  bool file_missing = false;  // the listed file is not on the disc: measured as 0
};

// Exit statuses of a run beyond 0 (complete) and 1 (failed).
inline constexpr int kWentOnPastSkips = 3;  // the policy skipped steps: something is missing
inline constexpr int kBoardUnusable = 2;    // a board the program cannot work on: unchanged

// The report of a run without a family (status 1): as the choice dialog's box held no entry,
// nothing was imported, though the totals were logged as ever.
inline constexpr std::string_view kNoFamilyChosen =
    "no disc family was chosen in the CD-ROM choice dialog: nothing was imported";

// How a run ended. `status`: 0 complete, 1 failed, 3 went on past skipped steps, 128 plus
// the signal when one stopped it (130 Ctrl+C, 129 SIGHUP, 143 SIGTERM); `report` is then one
// line for stderr saying what happened.
struct ImportOutcome {
  int status = 0;
  std::string report;
};

// Called on the thread that runs the import, one call at a time. The views passed in are
// valid only during the call.
class ImportObserver {
 public:
  virtual ~ImportObserver() = default;
  // An area was appended to database.cfg; its entries follow.
  virtual void AreaBegun(const AreaRecord& /*area*/) {}
  virtual void EntryWritten(const EntryProgress& /*progress*/) {}
  // Every line of the area's own listing (its files.bbs) was read; `digest` is
  // ListingDigest's of it.
  virtual void ListingRead(std::uint64_t /*digest*/) {}
  // A directory whose path does not fit an area record was passed over (and logged); the
  // progress fields for a file are emptied.
  virtual void DirectoryPassedOver(std::string_view /*whole_path*/) {}
  // A line of the index or a listing was longer than any real one and was cut: its first
  // TextInput::kMaxLineLength bytes were taken as the line, the rest passed over.
  virtual void LineCut() {}
  // Another program appended `records` whole records to `file` (database.cfg or an area's
  // data file) since this run last wrote to it: they are kept, and this run's follow them.
  virtual void OtherProgramAppended(std::string_view /*file*/, std::int64_t /*records*/) {}
  // A line for the operator to read before the run ends (the out-of-memory line).
  virtual void Message(std::string_view /*line*/) {}
  // Asked before a directory becomes an area, with the area's AreaPath and AreaDescription
  // set: false passes the directory over, and nothing is written for it.
  virtual bool AreaWanted(const AreaRecord& /*area*/) { return true; }
};

}  // namespace tvr
