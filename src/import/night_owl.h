// The import of a "Night Owl 15" disc: its index \night\text\dir0 numbers the directories
// (\0NNA at the disc's root); each directory's files.bbs, or else the listing dirN in
// \night\text, names its files.
#pragma once

#include <string>
#include <string_view>

#include "import/import_state.h"

namespace tvr {

// The value of a directory number text as plain digits: blanks and tabs are ignored, the
// reading stops at the first other character that is not a digit, leading zeros are dropped,
// and a text without digits is "0" ("07" -> "7", "1 2" -> "12").
std::string DirectoryNumber(std::string_view text);

// Imports every directory line of state.index_file (open at its heading line) under the
// Night Owl policy; returns with the index at its end and the listing and data file closed.
//
// Directory line: the description in columns 1-34, the number from column 38 to the end.
// A line too short to hold a number, or whose number text is all blanks, is passed over.
// Listing lines: the file name in columns 1-12; the description from column 14 (74 at most)
// in files.bbs, from column 34 (50 at most) in the alternate listing.
// A failure to open the alternate listing leaves the import to the caller's policy.
void ImportNightOwl(ImportState& state, std::uint8_t topic_letter);

}  // namespace tvr
