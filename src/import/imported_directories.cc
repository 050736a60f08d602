// The directories a board holds already, by their listings' digests.
#include "import/imported_directories.h"

#include <unordered_set>
#include <vector>

#include "import/append_hash.h"
#include "import/area_names.h"
#include "import/file_area.h"
#include "import/history.h"
#include "import/import_state.h"
#include "platform/dos_error.h"
#include "platform/text.h"
#include "records/layout.h"

namespace tvr {

namespace {

// A name that gives no number becomes -1. Load records only numbers from 0 up, so such an area is
// never found among the recorded ones and counts as older.
std::int64_t AreaNumber(std::string_view name) { return AreaNameNumber(name).value_or(-1); }

}  // namespace

// A missing listing and one that fails with DosError both give nullopt, so Match goes on to
// compare path and description instead of failing.
std::optional<std::uint64_t> ListingDigest(FileSystem& fs, std::string_view area_path) {
  const std::string path = ListingPath(area_path);
  try {
    if (!fs.MeasureLength(path)) return std::nullopt;
    TextInput listing = fs.OpenTextInput(path);
    AppendHash hash;
    while (!listing.AtEnd()) AddToListingDigest(hash, listing.ReadLine());
    listing.Close();
    return hash.Value();
  } catch (const DosError&) {
    return std::nullopt;
  }
}

void AddToListingDigest(AppendHash& digest, std::string_view line) {
  digest.Add(line);
  // The newline keeps the line boundaries in the digest: "ab", "c" is hashed as "ab\nc\n" and "a",
  // "bc" as "a\nbc\n".
  digest.Add("\n");
}

ImportedDirectories ImportedDirectories::Load(FileSystem& fs) {
  ImportedDirectories imported;
  const std::vector<HistoryRecord> history = ReadHistory(fs);
  // Gathered from the whole history first, so that the later pass knows a run was taken back
  // wherever the record saying so stands.
  std::unordered_set<std::int64_t> taken_back;
  for (const HistoryRecord& record : history) {
    taken_back.insert(record.took_back.begin(), record.took_back.end());
  }
  // The board's areas now: name, path and description.
  struct Area {
    std::string name, path, description;
  };
  std::vector<Area> areas;
  // With the area file missing or empty, no area is on the board, and the result matches nothing.
  if (const std::optional<std::int64_t> length = fs.MeasureLength(kAreaFile); length && *length) {
    ByteStream file = fs.OpenByteStream(kAreaFile, Access::kRead, Sharing::kDenyNone);
    const std::string bytes = file.ReadAt(0, static_cast<std::size_t>(*length));
    file.Close();
    // Only whole records are taken; a torn last one is left out.
    for (std::size_t at = 0; at + area_layout::kSize <= bytes.size(); at += area_layout::kSize) {
      const std::string_view record = std::string_view(bytes).substr(at, area_layout::kSize);
      areas.push_back({std::string(TrimTrailingPadding(
                           record.substr(area_layout::kAreaName, area_layout::kAreaNameWidth))),
                       std::string(TrimTrailingBlanks(
                           record.substr(area_layout::kAreaPath, area_layout::kAreaPathWidth))),
                       std::string(TrimTrailingBlanks(record.substr(
                           area_layout::kAreaDescription, area_layout::kAreaDescriptionWidth)))});
    }
  }
  std::unordered_set<std::string> on_board;
  for (const Area& area : areas) on_board.insert(area.name);
  // Areas a recorded import made: their listings count where the area is still on the
  // board; an area of a run that was cut off has no digest, and is imported again.
  std::unordered_set<std::int64_t> recorded;
  for (const HistoryRecord& record : history) {
    if (record.kind != "import" || record.areas == 0) continue;
    const std::int64_t first = AreaNumber(record.first_area), last = AreaNumber(record.last_area);
    // First 12 and last 14 record 12, 13 and 14. A first or last of -1 records nothing.
    for (std::int64_t n = first; first >= 0 && n <= last; ++n) recorded.insert(n);
    // This check comes after the numbers are recorded: a run taken back loses its listings, but
    // its numbers still keep areas out of the older ones.
    if (taken_back.contains(record.run)) continue;
    for (const auto& [name, digest] : record.listings) {
      if (on_board.contains(name)) imported.listings_.insert(digest);
    }
  }
  for (const Area& area : areas) {
    if (!recorded.contains(AreaNumber(area.name))) {
      imported.older_areas_.insert({area.path, area.description});
    }
  }
  return imported;
}

std::string ImportedDirectories::Match(FileSystem& fs, const AreaRecord& area) const {
  // The path only locates the listing and is not hashed, so the same listing under another drive
  // or directory matches.
  if (const std::optional<std::uint64_t> digest = ListingDigest(fs, area.area_path);
      digest && listings_.contains(*digest)) {
    return "its listing was imported before";
  }
  // Both fields are trimmed as Load trimmed them, or trailing blanks would keep equal values
  // apart.
  if (older_areas_.contains({std::string(TrimTrailingBlanks(area.area_path)),
                             std::string(TrimTrailingBlanks(area.area_description))})) {
    return "an area from before the history has its path and description";
  }
  return {};
}

}  // namespace tvr
