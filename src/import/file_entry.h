// The file-entry writer: one listing line becomes one measured entry of the area's data file.
#pragma once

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

// Builds the entry for state.listing_line and state.listing_description in
// state.current_area, measures the listed file (a file that is missing measures 0 and is
// never created), appends the entry to state.area_data_file, and only once it is written
// reports it to the observer and counts it in the totals. Runs under the writer's own error
// policy.
// REQUIRES: the file-area creation of state.current_area has run.
void WriteFileEntry(ImportState& state);

}  // namespace tvr
