// File-area creation.
#include "import/file_area.h"

#include <optional>
#include <string>

#include "import/area_names.h"
#include "platform/text.h"

namespace tvr {

namespace {

// Data files in a row that may fail to open or measure before the search for a free area
// number gives up.
constexpr int kMaxFailedProbes = 16;

}  // namespace

std::string AreaDataFilePath(const ImportState& state, std::string_view area_name) {
  return AreaDataFilePath(state.system_paths.data_file_dir, area_name);
}

bool CreateFileArea(ImportState& state, const AreaSource& source) {
  Steps run(state, source.policy);
  AreaRecord& area = state.current_area;

  // database.cfg describes at most 32767 areas: its count is 16-bit. Checked before the
  // search creates anything.
  if (!RoomForAnArea(state.area_count)) EndRun(state, 1, NoRoomForAnArea(state.area_count));
  // Find a free area number: one that no area of database.cfg holds by name, whose data
  // file is missing (the open creates it, empty) or empty. A number whose data file could
  // not be opened or measured is not known to be free: it is passed over, so that no entry
  // ever lands in another area's data file. Too many such numbers in a row end the run
  // rather than search on in vain.
  int failed_probes = 0;
  // The data file found free, opened for the entries: the open that tells an empty file
  // from a missing or occupied one is the one the entries are written through.
  ByteStream candidate;
  for (;;) {
    std::string path;
    candidate = ByteStream();
    std::int64_t length = -1;
    run([&] {
      if (state.next_area_number > kLastAreaNumber) {
        EndRun(state, 1,
               "No free area number: every number up to " + SixDigits(kLastAreaNumber) +
                   " is taken, and area names have six digits");
      }
      path = AreaDataFilePath(state, AreaName(state.next_area_number));
    });
    // An area's empty data file is still that area's: its number is passed over unprobed.
    if (state.taken_area_numbers.Contains(state.next_area_number)) {
      run([&] { ++state.next_area_number; });
      continue;
    }
    // A data file that is there with entries is measured, not opened: on a board with
    // thousands of areas that is one system call a number instead of four.
    std::optional<std::int64_t> measured;
    bool probed = run([&] { measured = state.fs.MeasureLength(path); });
    if (probed && measured && *measured > 0) {
      length = *measured;
    } else if (probed) {
      probed = run([&] {
                 candidate = state.fs.OpenByteStream(path, Access::kReadWrite, Sharing::kDenyNone);
               }) &&
               run([&] {
                 length = candidate.Length();
                 if (length != 0) candidate.Close();
               });
    }
    if (probed && length == 0) break;
    if (!probed && ++failed_probes >= kMaxFailedProbes) {
      EndRun(state, 1,
             "cannot tell whether an area number is free; the last data file tried: " + path);
    }
    if (probed) failed_probes = 0;
    run([&] { ++state.next_area_number; });
  }
  // The area record: its name, the settings every new area gets, the run's topic.
  run([&] { area.area_name = AreaName(state.next_area_number); });
  run([&] { area.ResetSettings(); });
  run([&] { area.topic_letter = source.topic_letter; });
  // Append it as record AreaCount + 1 (16-bit, as the board counts its areas). The count
  // moves on only once the record is written: a retried write goes to the same record, and
  // an append that is skipped leaves no gap for the next area. Without its record the
  // directory gets no entries: they would belong to no area.
  const std::int16_t record = state.area_count + 1;
  if (!run([&] { state.database_file.WriteRecord(record, area.Encode()); })) return false;
  state.area_count = record;
  if (state.observer != nullptr) state.observer->AreaBegun(area);
  // The area's entries are numbered afresh; the search for the next area starts past it,
  // and its number is now held by name like any other area's.
  run([&] { state.entry_sequence_counter = 1; });
  run([&] {
    state.taken_area_numbers.Take(state.next_area_number);
    ++state.next_area_number;
  });
  // The directory's listing; the area exists already when it cannot be opened.
  run(
      [&] {
        std::string path(TrimTrailingBlanks(area.area_path));
        path += "\\files.bbs";
        state.listing_file = state.fs.OpenTextInput(path);
      },
      source.alternate_listing);
  // The area's data file, open since the search found it free, shared with the board while
  // entries are appended.
  run([&] {
    state.area_data_file = std::move(candidate);
    state.appended.push_back({area.area_name, {}});
  });
  return true;
}

}  // namespace tvr
