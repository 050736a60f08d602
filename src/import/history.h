// The import history tvrcdup.hst: one record for every run of this program that reached the
// board (imports from the forms or the commands, and undos), so that an operator can tell
// what came from where and when, and undo can name what it takes back.
//
// The file is text: a heading line, then one record a line, only ever appended. A record is
// blank-separated fields `key=value` (a value's blanks, '=', '%' and bytes outside printable
// ASCII written as %XX), ended by `sum=` and the hash of the bytes before it. A line that does
// not end, or whose sum does not match (a record torn by a crash), is passed over; the next
// record is appended on a line of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvr {

class Clock;
class FileSystem;

inline constexpr std::string_view kHistoryFile = "tvrcdup.hst";
inline constexpr std::string_view kHistoryHeading = "tvrcdup history 1";

// What a disc's drive was mapped to for a run.
struct DriveMapping {
  std::string letter;  // "D:"
  std::string host;    // the host directory or image; empty when the letter was not mapped
  std::string kind;    // "directory", "image", "device" or "" (not mapped, or gone)
};
DriveMapping MappingOf(FileSystem& fs, std::string_view cd_drive);

struct HistoryRecord {
  std::int64_t run = 0;  // the run's number, from 1 on
  std::string kind;      // "import" or "undo"
  std::string started;   // "2026-12-26 14:05:09", local time
  std::string ended;     // the same; empty for a run that was cut off
  std::string outcome;   // see HistoryOutcome
  int status = 0;        // the run's exit status
  bool changed = false;  // whether the run changed the board's files
  std::string report;    // the run's one-line report, empty when complete; UTF-8
  // An import's:
  std::string family;  // "walnut", "nightowl" or "none"
  DriveMapping drive;
  std::string topic;  // the TopicLetter, one character (code page 850)
  std::int64_t areas = 0;
  std::string first_area, last_area;  // AreaNames, empty when no area was made
  std::int64_t entries = 0, bytes = 0, missing = 0;
  // The areas whose disc directory was imported whole, each with the digest of its listing
  // (ListingDigest): what tells that directory from another disc's of the same path.
  std::vector<std::pair<std::string, std::uint64_t>> listings;
  // An undo's: the runs it took back, newest first.
  std::vector<std::int64_t> took_back;

  std::string Encode() const;  // one line, its line feed included
  // nullopt when `line` (without its line feed) is not a whole record.
  static std::optional<HistoryRecord> Decode(std::string_view line);
};

// The words of HistoryRecord::outcome for an exit status: "complete", "failed",
// "refused", "went-on-past-skips", "stopped", "cut-off", "nothing-to-undo".
std::string HistoryOutcome(int status, bool refused);

// Every whole record, oldest first; a missing file holds none. Torn or foreign lines are
// passed over. Failures to read throw DosError.
std::vector<HistoryRecord> ReadHistory(FileSystem& fs);

// Appends `record` and makes it durable (the file, and its directory when it was created).
// REQUIRES: the caller holds the board, so that no other run appends meanwhile.
void AppendHistory(FileSystem& fs, const HistoryRecord& record);

// The number the next run takes: one more than any run in the history or in `also`.
std::int64_t NextRunNumber(const std::vector<HistoryRecord>& history, std::int64_t also = 0);

// "2026-12-26 14:05:09" for the clock's now.
std::string StampNow(Clock& clock);

}  // namespace tvr
