// The steps both importers share: the topic letter, the line tests of the index and the
// listings, and a directory's listing turned into entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "import/error_policy.h"
#include "import/file_area.h"
#include "import/import_state.h"

namespace tvr {

// The first steps of both imports: take the run's topic letter, then start the area-number
// search at AreaCount.
void BeginImport(const Steps& run, AreaSource& source, std::uint8_t topic_letter);

// Whether the observer wants the directory of `area_path` and `description` made an area;
// true without an observer. Both become the AreaPath and AreaDescription of `area`, the
// area that file-area creation then completes.
bool AreaWanted(ImportState& state, AreaRecord& area, std::string_view area_path,
                std::string_view description);

// Ends the import with status 130 when the operator asked it to stop, once the pending
// entries are written (WritePendingEntries). Called between records only, so that every
// record written is whole.
void StopIfAsked(ImportState& state);

// Whether `file` has lines left, tested as a step of `run`. A test that fails and is skipped
// counts as no line left, so that every loop over a file comes to an end.
bool LinesLeft(const Steps& run, TextInput& file);

// Reads the next line of `file` into `line` as a step of `run`; false when the read failed
// and was skipped. A line cut at TextInput::kMaxLineLength is told to the observer. The loop that
// reads then ends: the line was not read, so nothing may be made of it, and a file that keeps
// failing must not hold the import.
bool ReadLine(const Steps& run, TextInput& file, std::string& line);

// At most `width` characters of `line` from column `column` (counted from 1), trailing
// blanks removed; empty when the line is shorter.
std::string_view Columns(std::string_view line, std::size_t column, std::size_t width);

// The listing of the directory the index names next, as far as the index's buffer holds its
// line: `listing_of` gives a line's listing, nullopt for a line that names no directory (the
// next is looked at), empty for one whose directory no area could hold. Empty when the
// buffer shows none. Nothing of the index is read or taken for it.
std::string NextListing(
    TextInput& index,
    const std::function<std::optional<std::string>(std::string_view line)>& listing_of);

// Hands the files listed at the start of the listing `listing_path` to be measured ahead,
// before the listing is opened (FileSystem::MeasureAheadFromListing).
void LookAtListing(ImportState& state, std::string_view listing_path);

// The file lines of state.listing_file, in order, each written as one entry of `area` with its
// description taken from `description_column` (at most `description_width` characters);
// empty lines and lines that begin with a blank are passed over. Then writes the entries
// still pending and closes the listing and the area's data file. `next_listing`, when not
// empty, is the listing of the directory the index names next: it is looked at before the
// entries still pending are written, so that its files are measured meanwhile.
void FillArea(const Steps& run, const AreaRecord& area, std::size_t description_column,
              std::size_t description_width, std::string_view next_listing = {});

}  // namespace tvr
