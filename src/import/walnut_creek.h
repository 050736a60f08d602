// The import of a "Walnut Creek family of CDROMs" disc: its index \_bbs\dirs.txt names the
// directories, each directory's files.bbs its files.
#pragma once

#include <string>
#include <string_view>

#include "import/import_state.h"

namespace tvr {

// One directory line of the index. The directory text runs up to the first blank ("/" or
// "\" separate; a trailing one is dropped from the area path), blanks, then the
// description. A line without a blank is a directory with an empty description.
struct WalnutCreekDirectory {
  std::string whole_path;   // CdDrive and the directory text, in capitals, not cut
  std::string area_path;    // the AreaPath field: whole_path without a trailing "\", cut
  std::string description;  // the AreaDescription field: trimmed and cut
  // A path longer than an area path holds (counting a trailing "\") is logged, not imported.
  bool too_long() const;
};

// Parses one non-empty index line. Memory stays within a small multiple of the line.
WalnutCreekDirectory ParseWalnutCreekLine(std::string_view line, std::string_view cd_drive);

// Imports every directory of state.index_file (open at its first line) whose path fits
// an area path; each longer one gets its two lines in the upload log instead. Runs under
// the Walnut Creek policy; returns with the index at its end and the listing and data file
// closed. Listing line: the file name in columns 1-12, the description from column 14
// (74 at most).
void ImportWalnutCreek(ImportState& state, std::uint8_t topic_letter);

}  // namespace tvr
