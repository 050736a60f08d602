// The file-entry writer: one listing line becomes one measured entry of the area's data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "import/import_state.h"

namespace tvr {

// The length of the file a listing names, as the writer measures it: nullopt when no such
// file is on the disc, also when the name leads through a directory the disc does not have
// or spells a byte DOS refuses on the way ("AB/CD.ZIP", "A?\\B.ZIP"). Creates nothing.
// Failures of the drive itself (gone, not mapped, a damaged image) still throw DosError.
std::optional<std::int64_t> MeasureListedFile(FileSystem& fs, std::string_view dos_path);

// Whether a listing line lists a file: an empty line, or one that begins with a blank (a
// heading, a description's continuation), does not.
inline bool ListsAFile(std::string_view line) { return !line.empty() && line.front() != ' '; }

// The name a file line lists: its first 12 characters without their leading and trailing
// blanks. The entry stores it blank-padded to 12; the disc is asked for it as it stands.
std::string_view ListedName(std::string_view line);

// The most bytes of entries that go out in one append.
inline constexpr std::size_t kMostBatchBytes = 256 * 1024;

// Builds the entry of listing line `line` with `description` in `area` and
// measures the listed file (a file that is missing measures 0 and is never created). The
// entry is then pending (state.batch): it is written with the entries after it, once the
// batch is full or at FlushEntries, and only once it is on the file is it shown to the
// observer, counted in the totals and hashed for the journal. Runs under the writer's own
// error policy.
// REQUIRES: the file-area creation of `area` has run.
void WriteFileEntry(ImportState& state, const AreaRecord& area, std::string_view line,
                    std::string_view description);

// Appends the pending entries to state.area_data_file in one write, where the file ends at
// that moment (ByteStream::AppendRecords), then shows, counts and hashes each. When the
// write fails, nothing of it stays on the file, and the entries are written again one at a
// time, each write a step of the writer's policy whose first attempt was the failed one: a
// retried entry is written again, a skipped one is not written and its sequence number goes
// to the entry after it, an end ends the run and drops the entries left.
void FlushEntries(ImportState& state);

}  // namespace tvr
