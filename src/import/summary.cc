// The run's record and its summary.
#include "import/summary.h"

#include <algorithm>

#include "import/exit_status.h"
#include "import/import_state.h"
#include "platform/dos/file_system.h"
#include "platform/dos_error.h"
#include "platform/stop_signals.h"
#include "platform/text.h"
#include "records/layout.h"

namespace tvr {

// Turns the reports of a running import into totals and lists, and those into the text shown
// afterwards. The board's area records are read first, into a map by path that the recorder holds
// by reference and looks up both when asked whether an area is wanted and when one is begun. The
// recorder updates its summary before it passes a report on, and an area it declines itself goes
// no further. Status, log path, journal failure and notices are not set here, so they must be
// filled in through summary() before the formatting.
ExistingAreas ReadExistingAreas(FileSystem& fs) {
  ExistingAreas areas;
  const std::optional<std::int64_t> length = fs.MeasureLength(kAreaFile);
  if (!length || *length == 0) return areas;
  ByteStream file = fs.OpenByteStream(kAreaFile, Access::kRead, Sharing::kDenyNone);
  const std::string bytes = file.ReadAt(0, static_cast<std::size_t>(*length));
  file.Close();
  // Testing the end of the record leaves a torn last one out: with 131-byte records, 300 bytes
  // give records at 0 and 131, and the loop stops at 262 because 393 is past the end.
  for (std::size_t at = 0; at + area_layout::kSize <= bytes.size(); at += area_layout::kSize) {
    const std::string_view record = std::string_view(bytes).substr(at, area_layout::kSize);
    const std::string path(
        TrimTrailingBlanks(record.substr(area_layout::kAreaPath, area_layout::kAreaPathWidth)));
    // Several areas may share one path, so each name is added to that path's list instead of
    // replacing it.
    areas[path].emplace_back(
        TrimTrailingPadding(record.substr(area_layout::kAreaName, area_layout::kAreaNameWidth)));
  }
  return areas;
}

RunRecorder::RunRecorder(ImportObserver& next, const ExistingAreas& existing, bool skip_existing)
    : next_(next), existing_(existing) {
  // Kept in the summary as well, because FormatSummary picks its heading for the existing
  // directories by it.
  summary_.skip_existing = skip_existing;
}

void RunRecorder::AreaBegun(const AreaRecord& area) {
  const std::string name(TrimTrailingBlanks(area.area_name));
  // The test sees the count before the increment, so only the first area sets first_area; after a
  // single area both names are equal.
  if (summary_.areas++ == 0) summary_.first_area = name;
  summary_.last_area = name;
  // The map is the board as read before the run, so an area made earlier in this run is not found
  // here.
  const auto found = existing_.find(std::string(TrimTrailingBlanks(area.area_path)));
  if (found != existing_.end())
    summary_.existing.push_back({found->first, found->second, name, {}});
  next_.AreaBegun(area);
}

void RunRecorder::EntryWritten(const EntryProgress& progress) {
  // The progress carries running totals, so these are assigned; adding them would count earlier
  // entries again. The missing flag is about one entry and is counted.
  summary_.entries = progress.files_total;
  summary_.bytes = progress.bytes_total;
  if (progress.file_missing) ++summary_.missing;
  next_.EntryWritten(progress);
}

void RunRecorder::DirectoryPassedOver(std::string_view whole_path) {
  // The count goes on rising after the list is full: the 100th path sees 99 and is listed, the
  // 101st sees 100 and is only counted.
  if (summary_.passed_over_count++ < static_cast<std::int64_t>(ImportSummary::kListedPassedOver)) {
    summary_.passed_over.push_back(ShortenedForMessage(whole_path));
  }
  next_.DirectoryPassedOver(whole_path);
}

void RunRecorder::LineCut() {
  ++summary_.lines_cut;
  next_.LineCut();
}

void RunRecorder::OtherProgramAppended(std::string_view file, std::int64_t records) {
  auto found = std::find_if(summary_.other_appends.begin(), summary_.other_appends.end(),
                            [&](const ImportSummary::OtherAppends& o) { return o.file == file; });
  if (found == summary_.other_appends.end()) {
    summary_.other_appends.push_back({std::string(file), records});
  } else {
    // One entry a file: reports of 3 and then 2 records for the same path make 5.
    found->records += records;
  }
  next_.OtherProgramAppended(file, records);
}

void RunRecorder::Message(std::string_view line) { next_.Message(line); }

bool RunRecorder::AreaWanted(const AreaRecord& area) {
  if (summary_.skip_existing) {
    const std::string path(TrimTrailingBlanks(area.area_path));
    const auto found = existing_.find(path);
    // When already_imported is set, its answer alone decides, even for a path the board has; the
    // path match counts only without it. An empty rule means the area is not passed over here.
    const std::string rule = already_imported           ? already_imported(area)
                             : found != existing_.end() ? "an area has its path"
                                                        : "";
    if (!rule.empty()) {
      summary_.existing.push_back(
          {path, found != existing_.end() ? found->second : std::vector<std::string>{}, {}, rule});
      // The reference is good only during the call, since a later push_back may move the elements.
      if (on_existing_passed_over) on_existing_passed_over(summary_.existing.back());
      return false;
    }
  }
  return next_.AreaWanted(area);
}

std::string_view StatusMeaning(int status) {
  switch (status) {
    case 0:
      return "complete";
    case 1:
      return "failed: the run ended at the failure named on stderr";
    case 2:
      return "bad command line: nothing was done";
    case kWentOnPastSkips:
      return "not complete: the run went on past skipped steps (the first is named on stderr)";
    case kExitNothingToUndo:
      return "nothing to undo";
    case kExitUndoRefused:
      return "undo refused: the board changed since the import; nothing was changed";
    case kExitBoardBusy:
      return "busy: another run holds the board; nothing was done, try again later";
    // Case labels must be distinct constants, so StoppedBySignalStatus has to stay constexpr and
    // its results must not equal a status above.
    case StoppedBySignalStatus(SIGINT):
      return "stopped by Ctrl+C: every record written is whole";
    case StoppedBySignalStatus(SIGHUP):
      return "stopped by SIGHUP (the terminal hung up): every record written is whole";
    case StoppedBySignalStatus(SIGTERM):
      return "stopped by SIGTERM: every record written is whole";
    default:
      return "failed";
  }
}

namespace {

std::string Names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += Cp850ToUtf8(EscapeControlBytes(name));
  }
  return out;
}

}  // namespace

std::string FormatSummary(const ImportSummary& s) {
  std::string out;
  if (s.no_family) {
    out += "No disc family was chosen in the choice dialog: nothing was imported.\n";
  }
  out += "Areas created: " + std::to_string(s.areas);
  if (s.areas > 0) {
    out +=
        s.areas == 1 ? " (" + s.first_area + ")" : " (" + s.first_area + " to " + s.last_area + ")";
  }
  // The leading line feed ends the areas line, left open for the names in parentheses.
  out += "\nEntries: " + std::to_string(s.entries) + ", " + std::to_string(s.bytes) + " bytes\n";
  out += "Files missing on the disc (entered with size 0): " + std::to_string(s.missing) + "\n";
  out += "Directories passed over, path longer than 32 characters: " +
         std::to_string(s.passed_over_count) + "\n";
  for (const std::string& path : s.passed_over) out += "  " + Cp850ToUtf8(path) + "\n";
  // With 250 paths passed over and 100 listed, this says 150 more.
  if (s.passed_over_count > static_cast<std::int64_t>(s.passed_over.size())) {
    out += "  and " +
           std::to_string(s.passed_over_count - static_cast<std::int64_t>(s.passed_over.size())) +
           " more (the upload log lists them all)\n";
  }
  if (s.lines_cut > 0) {
    out += "Lines longer than " + std::to_string(TextInput::kMaxLineLength) +
           " bytes, read as their first " + std::to_string(TextInput::kMaxLineLength) +
           " bytes: " + std::to_string(s.lines_cut) + "\n";
  }
  if (!s.existing.empty()) {
    out += s.skip_existing ? "Directories passed over, already areas of this board: "
                           : "Directories that already were areas of this board, imported again: ";
    out += std::to_string(s.existing.size()) + "\n";
    for (const ImportSummary::Existing& e : s.existing) {
      out += "  " + Cp850ToUtf8(e.path);
      // The list is empty when a rule matched a directory whose path no area had.
      if (!e.areas.empty()) out += " (" + Names(e.areas) + ")";
      if (!e.new_area.empty()) out += " now also " + e.new_area;
      if (!e.rule.empty()) out += ": " + e.rule;
      out += "\n";
    }
  }
  for (const ImportSummary::OtherAppends& o : s.other_appends) {
    out += "Another program appended to " + Cp850ToUtf8(EscapeControlBytes(o.file)) +
           " meanwhile: its " + std::to_string(o.records) +
           (o.records == 1 ? " record is" : " records are") +
           " kept, this run's follow; undo will refuse to take this run back\n";
  }
  out += "Upload log: " + Cp850ToUtf8(s.log_path) + "\n";
  if (!s.journal_failure.empty()) {
    out += "The journal could not be completed (" + Cp850ToUtf8(s.journal_failure) +
           "): tvrcdup undo completes it from the disk to take the import back\n";
  }
  for (const std::string& notice : s.notices) out += Cp850ToUtf8(notice) + "\n";
  // The status starts at 0, so a summary formatted before it is set reads "complete".
  out += "Exit status " + std::to_string(s.status) + ": " + std::string(StatusMeaning(s.status)) +
         "\n";
  return out;
}

}  // namespace tvr
