// The steps both importers share.
#include "import/listing.h"

#include <string_view>
#include <vector>

#include "import/append_hash.h"
#include "import/file_entry.h"
#include "import/imported_directories.h"
#include "platform/dos/file_system.h"
#include "platform/stop_signals.h"
#include "platform/text.h"

namespace tvr {

void BeginImport(const Steps& run, AreaSource& source, std::uint8_t topic_letter) {
  ImportState& state = run.state();
  run([&] { source.topic_letter = topic_letter; });
  run([&] { state.next_area_number = state.area_count; });
}

bool AreaWanted(ImportState& state, AreaRecord& area, std::string_view area_path,
                std::string_view description) {
  area.area_path = area_path;
  area.area_description = description;
  return state.observer == nullptr || state.observer->AreaWanted(area);
}

void StopIfAsked(ImportState& state) {
  const int signal = state.stop_signal.load(std::memory_order_relaxed);
  if (signal == 0) return;
  // The entries built before the stop are written, so that the run keeps every entry whose
  // file was measured, as it did when each went out on its own; an append that fails is not
  // tried again, and what did not go out is dropped.
  try {
    WritePendingEntries(state);
  } catch (const DosError&) {
  }
  const char* by = signal == SIGTERM  ? "by SIGTERM"
                   : signal == SIGHUP ? "by SIGHUP (the terminal hung up)"
                                      : "by the operator";
  EndRun(state, StoppedBySignalStatus(signal),
         std::string("stopped ") + by + " after " + std::to_string(state.files_uploaded) +
             " entries; every record written is whole");
}

bool LinesLeft(const Steps& run, TextInput& file) {
  bool left = false;
  run([&] { left = !file.AtEnd(); });
  return left;
}

bool ReadLine(const Steps& run, TextInput& file, std::string& line) {
  if (!run([&] { file.ReadLine(line); })) return false;
  ImportState& state = run.state();
  if (file.LastLineCut() && state.observer != nullptr) state.observer->LineCut();
  return true;
}

std::string_view Columns(std::string_view line, std::size_t column, std::size_t width) {
  if (line.size() < column) return {};
  return TrimTrailingBlanks(line.substr(column - 1, width));
}

namespace {

// Hands the names of the file lines already read into the listing's buffer and not handed
// before, to be measured ahead in the directory of the file measured last. Nothing is read
// for it: the lines come and fail as they would without it.
void MeasureAhead(ImportState& state, std::vector<std::string_view>& names) {
  FileSystem& fs = state.fs;
  std::size_t room = 0;
  bool again = false;
  if (!fs.WantsNamesAhead(room, again)) return;
  if (again) state.listing_file.PeekAgain();
  names.clear();
  state.listing_file.PeekLines([&](std::string_view line) {
    if (!ListsAFile(line)) return true;
    if (names.size() == room) return false;  // handed when there is room
    names.push_back(ListedName(line));
    return true;
  });
  if (!names.empty()) fs.MeasureAhead(names);
}

}  // namespace

std::string NextListing(
    TextInput& index,
    const std::function<std::optional<std::string>(std::string_view line)>& listing_of) {
  std::string next;
  index.PeekAgain();
  index.PeekLines([&](std::string_view line) {
    std::optional<std::string> listing = listing_of(line);
    if (!listing) return true;
    next = std::move(*listing);
    return false;
  });
  return next;
}

void LookAtListing(ImportState& state, std::string_view listing_path) {
  state.fs.MeasureAheadFromListing(listing_path,
                                   [](std::string_view line, std::vector<std::string_view>& names) {
                                     if (ListsAFile(line)) names.push_back(ListedName(line));
                                   });
}

void FillArea(const Steps& run, const AreaRecord& area, std::size_t description_column,
              std::size_t description_width, std::string_view next_listing) {
  ImportState& state = run.state();
  std::string read;  // ListingLine
  AheadEnds ahead_ends{state.fs};
  std::vector<std::string_view> ahead;  // names in the listing's buffer
  // The listing's digest for the history, told once every line of the area's own listing
  // was read.
  AppendHash digest;
  bool whole = state.own_listing;
  for (;;) {
    bool left = false;
    if (!run([&] { left = !state.listing_file.AtEnd(); })) whole = false;
    if (!left) break;
    StopIfAsked(state);
    if (!ReadLine(run, state.listing_file, read)) {
      whole = false;
      break;
    }
    AddToListingDigest(digest, read);
    const std::string_view line = read;
    if (!ListsAFile(line)) continue;
    std::string_view description;
    run([&] { description = Columns(line, description_column, description_width); });
    run([&] { WriteFileEntry(state, area, line, description); });
    MeasureAhead(state, ahead);
  }
  if (whole && state.observer != nullptr) state.observer->ListingRead(digest.Value());
  // Every name of this listing was taken: the threads go on to the next one while the
  // entries still pending go out, before the directory's files close.
  if (!next_listing.empty()) {
    LookAtListing(state, next_listing);
    ahead_ends.KeepNext();
  }
  run([&] { FlushEntries(state); });
  run([&] {
    state.listing_file.Close();
    state.area_data_file.Close();
  });
}

}  // namespace tvr
