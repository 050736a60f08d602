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

// One directory line of the index: the description in columns 1-34, the number from
// column 38 to the end. A line too short to hold a number, or whose number text is all
// blanks, names no directory.
struct NightOwlDirectory {
  std::string number;       // DirectoryNumber of the number text
  std::string area_path;    // the AreaPath field: CdDrive, "\0", the number and "A", cut
  std::string description;  // the AreaDescription field: columns 1-34, trimmed and cut
};

// Whether an index line (past the heading) names a directory.
bool NamesNightOwlDirectory(std::string_view line);

// Parses an index line that names a directory. REQUIRES: NamesNightOwlDirectory(line).
NightOwlDirectory ParseNightOwlLine(std::string_view line, std::string_view cd_drive);

// A directory's alternate listing: CdDrive, "\night\text\dir" and its number.
std::string NightOwlAlternateListing(std::string_view cd_drive, std::string_view number);

// Imports every directory line of state.index_file (open at its heading line) under the
// Night Owl policy; returns with the index at its end and the listing and data file closed.
//
// A line that names no directory is passed over. Listing lines: the file name in columns 1-12; the
// description from column 14 (74 at most) in files.bbs, from column 34 (50 at most) in the
// alternate listing. A failure to open the alternate listing leaves the import to the caller's
// policy.
void ImportNightOwl(ImportState& state, std::uint8_t topic_letter);

}  // namespace tvr
