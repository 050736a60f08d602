// The file-entry writer: one listing line becomes one measured entry of the area's data file.
#pragma once

#include "import/import_state.h"

namespace tvr {

// Builds the entry for state.listing_line and state.listing_description in
// state.current_area, measures the listed file (a file that is missing measures 0 and is
// never created), appends the entry to state.area_data_file, and only once it is written
// reports it to the observer and counts it in the totals. Runs under the writer's own error
// policy.
// REQUIRES: the file-area creation of state.current_area has run.
void WriteFileEntry(ImportState& state);

}  // namespace tvr
