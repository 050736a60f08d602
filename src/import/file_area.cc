// File-area creation.
#include "import/file_area.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/area_names.h"
#include "import/file_entry.h"
#include "import/listing.h"
#include "platform/dos/file_system.h"
#include "platform/text.h"

namespace tvr {

namespace {

// Data files in a row that may fail to open or measure before the search for a free area
// number gives up.
constexpr int kMaxFailedProbes = 16;

// Hands the data files of the numbers after state.next_area_number that the search probes
// next (none that an area holds by name), from `handed_to` on unless nothing is ahead any
// more, to be measured ahead while it probes them one by one: a data directory that holds
// many files past the areas' count is searched on a few threads. `handed_to` moves past the
// last number handed.
void MeasureNumbersAhead(ImportState& state, std::int64_t& handed_to) {
  std::size_t room = 0;
  bool again = false;
  if (!state.fs.WantsNamesAhead(room, again)) return;
  if (again || handed_to <= state.next_area_number) handed_to = state.next_area_number + 1;
  std::vector<std::string> names;
  for (; names.size() < room && handed_to <= kLastAreaNumber; ++handed_to) {
    if (!state.taken_area_numbers.Contains(handed_to)) {
      names.push_back(DataFileName(AreaName(handed_to)));
    }
  }
  const std::vector<std::string_view> views(names.begin(), names.end());
  if (!views.empty()) state.fs.MeasureAhead(views);
}

// Finds the next free area number from state.next_area_number, leaving it there: one that no
// area of database.cfg holds by name, whose data file is missing (the open creates it, empty)
// or empty. Returns that data file, open.
ByteStream FindFreeNumber(const Steps& run) {
  ImportState& state = run.state();
  std::int64_t handed_to = 0;  // the numbers before it were handed ahead
  // A number whose data file could not be opened or measured is not known to be free: it is
  // passed over, so that no entry ever lands in another area's data file. Too many such
  // numbers in a row end the run rather than search on in vain.
  int failed_probes = 0;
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
    bool probed = run([&] { measured = state.fs.MeasureBeforeCreate(path); });
    if (probed && measured && *measured > 0) {
      length = *measured;
      // Occupied: the search goes on, to the numbers measured ahead from here.
      MeasureNumbersAhead(state, handed_to);
    } else if (probed) {
      probed = run([&] {
                 candidate = state.fs.OpenByteStream(path, Access::kReadWrite, Sharing::kDenyNone);
               }) &&
               run([&] {
                 length = candidate.Length();
                 if (length != 0) candidate.Close();
               });
    }
    if (probed && length == 0) return candidate;
    if (!probed && ++failed_probes >= kMaxFailedProbes) {
      EndRun(state, 1,
             "cannot tell whether an area number is free; the last data file tried: " + path);
    }
    if (probed) failed_probes = 0;
    run([&] { ++state.next_area_number; });
  }
}

// Another program appended records to database.cfg after record AreaCount, up to record
// `last`: their names are taken, the count moves past them, and the summary is told.
// Returns whether the number found is still free; when it is not, the search moves past it.
bool TakeOtherAreas(const Steps& run, std::int64_t last) {
  ImportState& state = run.state();
  const std::int64_t first = std::int64_t{state.area_count} + 1;
  if (!RoomForAnArea(last)) EndRun(state, 1, NoRoomForAnArea(last));
  run([&] {
    state.taken_area_numbers.AddRecords(state.database_file.ReadRecords(first, last - first + 1));
  });
  state.area_count = static_cast<std::int16_t>(last);
  state.other_areas += last - first + 1;
  if (state.observer != nullptr) state.observer->OtherProgramAppended(kAreaFile, last - first + 1);
  if (!state.taken_area_numbers.Contains(state.next_area_number)) return true;
  run([&] { ++state.next_area_number; });
  return false;
}

}  // namespace

std::string AreaDataFilePath(const ImportState& state, std::string_view area_name) {
  return AreaDataFilePath(state.system_paths.data_file_dir, area_name);
}

std::string ListingPath(std::string_view area_path) {
  std::string path(TrimTrailingBlanks(area_path));
  path += "\\files.bbs";
  return path;
}

bool CreateFileArea(ImportState& state, AreaRecord& area, const AreaSource& source) {
  Steps run(state, source.policy);

  // database.cfg describes at most 32767 areas: its count is 16-bit. Checked before the
  // search creates anything.
  if (!RoomForAnArea(state.area_count)) EndRun(state, 1, NoRoomForAnArea(state.area_count));
  // The directory's files are measured ahead while its area is made.
  const std::string listing_path = ListingPath(area.area_path);
  LookAtListing(state, listing_path);
  // The data file found free, opened for the entries: the open that tells an empty file
  // from a missing or occupied one is the one the entries are written through.
  ByteStream candidate;
  for (bool appended = false; !appended;) {
    candidate = FindFreeNumber(run);
    // The area record: its name, the settings every new area gets, the run's topic.
    run([&] { area.area_name = AreaName(state.next_area_number); });
    run([&] { area.ResetSettings(); });
    run([&] { area.topic_letter = source.topic_letter; });
    // Append it as record AreaCount + 1 (16-bit, as the board counts its areas), where
    // database.cfg ends at that moment. The count moves on only once the record is
    // written: a retried write goes to the same record, and an append that is skipped
    // leaves no gap for the next area. Without its record the directory gets no entries:
    // they would belong to no area.
    for (;;) {
      std::int64_t record = std::int64_t{state.area_count} + 1;
      if (!run([&] {
            appended = state.database_file.AppendRecord(record, area.Encode(), RecordCount);
          })) {
        return false;
      }
      if (appended) {
        state.area_count = static_cast<std::int16_t>(record);
        break;
      }
      // Another program appended areas since: they are kept, this area goes after them,
      // and their names are taken. When one of them holds the number found, the search
      // goes on past it.
      if (!TakeOtherAreas(run, record - 1)) break;
    }
  }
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
        state.own_listing = false;
        state.listing_file = state.fs.OpenTextInput(listing_path);
        state.own_listing = true;
      },
      source.alternate_listing);
  // The area's data file, open since the search found it free, shared with the board while
  // entries are appended.
  run([&] {
    state.area_data_file = std::move(candidate);
    state.appended.push_back({.area_name = area.area_name});
    state.batch.data_end = 0;
  });
  return true;
}

}  // namespace tvr
