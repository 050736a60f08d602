// The steps both importers share: the topic letter, the line tests of the index and the
// listings, and a directory's listing turned into entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "forms/session.h"
#include "import/error_policy.h"
#include "import/file_area.h"
#include "import/file_entry.h"

namespace tvr {

// The first steps of both imports: take the topic letter (the first character of the
// selected topic's text on the upload form, a blank when the text is empty) and look up the
// progress fields once; then start the area-number search at AreaCount.
void BeginImport(const Steps& run, AreaSource& source, ProgressFields& progress);

// Whether `file` has lines left, tested as a step of `run`. A test that fails and is skipped
// counts as no line left, so that every loop over a file comes to an end.
bool LinesLeft(const Steps& run, TextInput& file);

// Reads the next line of `file` into `line` as a step of `run`; false when the read failed
// and was skipped. The loop that reads then ends: the line was not read, so nothing may be
// made of it, and a file that keeps failing must not hold the import.
bool ReadLine(const Steps& run, TextInput& file, std::string& line);

// At most `width` characters of `line` from column `column` (counted from 1), trailing
// blanks removed; empty when the line is shorter.
std::string_view Columns(std::string_view line, std::size_t column, std::size_t width);

// The file lines of session.listing_file, in order, each written as one entry with its
// description taken from `description_column` (at most `description_width` characters);
// empty lines and lines that begin with a blank are passed over. Then closes the listing
// and the area's data file.
void FillArea(const Steps& run, const ProgressFields& progress, std::size_t description_column,
              std::size_t description_width);

}  // namespace tvr
