// The file-entry writer.
#include "import/file_entry.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "import/error_policy.h"
#include "platform/text.h"
#include "records/layout.h"

namespace tvr {

std::optional<std::int64_t> MeasureListedFile(FileSystem& fs, std::string_view dos_path) {
  try {
    return fs.MeasureLength(dos_path);
  } catch (const DosError& error) {
    if (error.code() != dos_code::kPathNotFound && error.code() != dos_code::kBadFileName) throw;
    return std::nullopt;
  }
}

void WriteFileEntry(ImportState& state) {
  Steps run(state, Policy::kFileEntryWriter);
  FileEntryRecord& entry = state.entry;

  // Every field starts from the value a new entry gets: FileSize 0 among them, so a
  // measurement that fails and is skipped never carries the size of the entry before.
  // Copied from one blank entry, so that its texts keep their storage from entry to entry.
  run([&] {
    static const FileEntryRecord kNewEntry;
    entry = kNewEntry;
    entry.file_description = state.listing_description;  // cut to its width when encoded
  });
  // The upload stamp: the date is read first, then the time.
  run([&] {
    const CalendarDate today = state.clock.Today();
    const TimeOfDay now = state.clock.Now();
    ImportState::Stamp& last = state.last_stamp;
    if (last.text.empty() || today != last.date || now != last.time) {
      std::string stamp = FormatDate(today);
      stamp += ' ';
      stamp += FormatTime(now);
      last.text.assign(TrimBlanks(stamp));
      last.date = today;
      last.time = now;
    }
    entry.upload_stamp = last.text;  // blank-filled to its width when encoded
  });
  // The file name: the line's first 12 characters, leading blanks removed.
  run([&] {
    constexpr std::size_t kWidth = entry_layout::kFileNameWidth;
    std::string_view line = state.listing_line;
    entry.file_name =
        FixedText(TrimLeadingBlanks(line.substr(0, std::min(kWidth, line.size()))), kWidth);
  });
  // Measure the file in the area's directory. Measuring never creates: a listed file that
  // is missing gets FileSize 0, and so does a name that cannot lead to a file on the disc.
  bool missing = false;
  run([&] {
    std::string& path = state.measure_path;
    path.assign(TrimTrailingBlanks(state.current_area.area_path));
    path += '\\';
    path += TrimTrailingBlanks(entry.file_name);
    const std::optional<std::int64_t> measured = MeasureListedFile(state.fs, path);
    missing = !measured;
    const std::int64_t length = measured.value_or(0);
    entry.file_size = static_cast<std::int32_t>(
        std::min<std::int64_t>(length, std::numeric_limits<std::int32_t>::max()));
  });
  // The area and the entry's sequence number.
  run([&] {
    entry.entry_area_name = state.current_area.area_name;
    entry.entry_sequence = state.entry_sequence_counter;
  });
  // Append the entry. An entry that is not written is neither shown nor counted, and keeps
  // its sequence number for the next entry, so entry k of a data file is 2k - 1.
  if (!run([&] {
        entry.EncodeTo(state.entry_bytes);
        state.area_data_file.Write(state.entry_bytes);
        // Written whole at the data file's write position, which moved on past it.
        if (!state.appended.empty()) state.appended.back().bytes.Add(state.entry_bytes);
      })) {
    return;
  }
  // Report it, then count it.
  run([&] {
    if (state.observer == nullptr) return;
    state.observer->EntryWritten(EntryProgress{state.current_area.area_description, entry.file_name,
                                               entry.file_size, state.files_uploaded + 1,
                                               state.bytes_uploaded + entry.file_size, missing});
  });
  run([&] {
    state.bytes_uploaded += entry.file_size;
    state.files_uploaded += 1;
  });
  // The next entry's sequence number.
  run([&] { state.entry_sequence_counter += 2; });
}

}  // namespace tvr
