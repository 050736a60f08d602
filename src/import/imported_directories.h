// Which directories of a disc this board holds already, for passing them over
// (--skip-existing): told by the bytes of their listings, so that a different disc with the
// same directory names is imported, and the same disc from another drive, directory or image
// is passed over.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "import/append_hash.h"
#include "platform/dos/file_system.h"
#include "records/types.h"

namespace tvr {

// The digest of a disc directory's listing (its files.bbs, line by line, whatever the line
// ends), or nullopt when it has none that can be read.
std::optional<std::uint64_t> ListingDigest(FileSystem& fs, std::string_view area_path);
// Adds the next line of a listing to its digest, as ListingDigest takes it.
void AddToListingDigest(AppendHash& digest, std::string_view line);

class ImportedDirectories {
 public:
  // From the import history's runs whose areas are still on the board (none taken back), and
  // the areas of database.cfg that no recorded run made. Failures throw DosError.
  static ImportedDirectories Load(FileSystem& fs);

  // Why the directory of `area` (its AreaPath and AreaDescription set) is on the board
  // already, or "" when it is not: its listing was imported before (from any drive), or an
  // area made before the history was kept has its path and description.
  std::string Match(FileSystem& fs, const AreaRecord& area) const;

 private:
  std::unordered_set<std::uint64_t> listings_;
  std::set<std::pair<std::string, std::string>> older_areas_;  // path and description
};

}  // namespace tvr
