// File-area creation: a directory of the disc becomes a new area of database.cfg, with its
// listing and its new data file open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "import/area_names.h"
#include "import/error_policy.h"
#include "import/import_state.h"

namespace tvr {

// What the importer that runs file-area creation lends it.
struct AreaSource {
  Policy policy;              // the importer's policy, under which every step runs
  std::uint8_t topic_letter;  // the TopicLetter of every area of the import
  // The importer's answer to a listing that is not found (Night Owl's alternate listing);
  // empty when the policy has none.
  std::function<void()> alternate_listing;
};

// The data file of area `area_name` ("CD000012"): DataFileDir with trailing blanks removed,
// "\", the name and ".DAT".
std::string AreaDataFilePath(const ImportState& state, std::string_view area_name);
// The listing of the directory `area_path` (trailing blanks aside): its files.bbs.
std::string ListingPath(std::string_view area_path);

// Finds the next free area number from state.next_area_number (a number that no area holds
// by name, see state.taken_area_numbers, whose data file is missing or empty), completes
// `area` (whose AreaPath and AreaDescription AreaWanted has set), appends it
// to database.cfg as record AreaCount + 1, or after the areas another program appended
// meanwhile (whose names it then takes as well), and opens the directory's files.bbs as
// state.listing_file; the area's data file, opened by the search, becomes
// state.area_data_file. A search past CD999999, or an area past the 32767 that database.cfg
// can count, ends the run as a failure. Returns false when the append was skipped: the
// directory then has no area, and nothing of it stays open.
bool CreateFileArea(ImportState& state, AreaRecord& area, const AreaSource& source);

}  // namespace tvr
