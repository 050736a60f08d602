// The Walnut Creek import.
#include "import/walnut_creek.h"

#include <algorithm>
#include <string>

#include "import/error_policy.h"
#include "import/file_area.h"
#include "import/listing.h"
#include "import/upload_log.h"
#include "platform/dos/file_system.h"
#include "platform/text.h"
#include "records/layout.h"

namespace tvr {

namespace {
constexpr std::size_t kDescriptionColumn = 14;
constexpr std::size_t kDescriptionWidth = 74;
}  // namespace

bool WalnutCreekDirectory::too_long() const {
  return whole_path.size() > area_layout::kAreaPathWidth;
}

WalnutCreekDirectory ParseWalnutCreekLine(std::string_view line, std::string_view cd_drive) {
  WalnutCreekDirectory directory;
  const std::size_t blank = std::min(line.find(' '), line.size());
  const std::string_view text = line.substr(0, blank);
  // Built in place, one byte at a time: an index line of any length costs one copy.
  std::string& whole = directory.whole_path;
  whole.reserve(cd_drive.size() + text.size());
  for (const char c : cd_drive)
    whole += static_cast<char>(UpperCp850(static_cast<std::uint8_t>(c)));
  for (const char c : text) {
    whole += c == '/' ? '\\' : static_cast<char>(UpperCp850(static_cast<std::uint8_t>(c)));
  }
  std::string_view path = whole;
  if (!text.empty() && whole.back() == '\\') path.remove_suffix(1);
  directory.area_path = FixedText(path, area_layout::kAreaPathWidth);
  // The description: from the first character after the directory text that is not a
  // blank, trailing blanks removed.
  directory.description =
      FixedText(TrimBlanks(line.substr(blank)), area_layout::kAreaDescriptionWidth);
  return directory;
}

void ImportWalnutCreek(ImportState& state, std::uint8_t topic_letter) {
  Steps run(state, Policy::kWalnutCreek);
  AreaSource source{Policy::kWalnutCreek, ' ', {}};
  BeginImport(run, source, topic_letter);

  // Every index line; an index without any line imports nothing. Path and description are
  // always taken from the line just read, never from the one before.
  std::string line;
  WalnutCreekDirectory directory;
  AreaRecord area;  // the directory's area, CurrentArea
  // A listing looked at for the next directory is let go however the index ends.
  const AheadEnds ahead_ends{state.fs};
  while (LinesLeft(run, state.index_file)) {
    StopIfAsked(state);
    if (!ReadLine(run, state.index_file, line)) break;
    if (line.empty()) continue;
    run([&] { directory = ParseWalnutCreekLine(line, state.cd_drive); });
    if (directory.too_long()) {
      if (state.observer != nullptr) state.observer->DirectoryPassedOver(directory.whole_path);
      // Two lines, each its own step: the path as an area would store it, then the whole.
      run([&] {
        LogLongPath(state, FixedText(directory.whole_path, area_layout::kAreaPathWidth));
      });
      run([&] { LogLongPath(state, directory.whole_path); });
      continue;
    }
    if (!AreaWanted(state, area, directory.area_path, directory.description)) continue;
    if (!CreateFileArea(state, area, source)) continue;
    const std::string next = NextListing(
        state.index_file, [&](std::string_view next_line) -> std::optional<std::string> {
          if (next_line.empty()) return std::nullopt;
          const WalnutCreekDirectory next_directory =
              ParseWalnutCreekLine(next_line, state.cd_drive);
          return next_directory.too_long() ? std::string() : ListingPath(next_directory.area_path);
        });
    FillArea(run, area, kDescriptionColumn, kDescriptionWidth, next);
  }
}

}  // namespace tvr
