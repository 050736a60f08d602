// The Night Owl import.
#include "import/night_owl.h"

#include "import/error_policy.h"
#include "import/file_area.h"
#include "import/listing.h"
#include "platform/dos/file_system.h"
#include "platform/text.h"
#include "records/layout.h"

namespace tvr {

namespace {
constexpr std::size_t kLineDescriptionWidth = 34;  // columns 1-34 of a directory line
constexpr std::size_t kNumberColumn = 38;
constexpr std::size_t kListingColumn = 14, kListingWidth = 74;
constexpr std::size_t kAlternateColumn = 34, kAlternateWidth = 50;
}  // namespace

std::string DirectoryNumber(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9') break;
    if (digits.empty() && c == '0') continue;
    digits += c;
  }
  return digits.empty() ? "0" : digits;
}

bool NamesNightOwlDirectory(std::string_view line) {
  return line.size() >= kNumberColumn && !TrimBlanks(line.substr(kNumberColumn - 1)).empty();
}

NightOwlDirectory ParseNightOwlLine(std::string_view line, std::string_view cd_drive) {
  const std::string_view number_text = line.substr(kNumberColumn - 1);
  const std::string_view trimmed = TrimBlanks(number_text);
  NightOwlDirectory directory;
  // One digit is padded to two. A text of another length decides by its digits with the
  // blanks around them removed.
  const std::size_t length =
      number_text.size() == 1 || number_text.size() == 2 ? number_text.size() : trimmed.size();
  directory.number = DirectoryNumber(number_text);
  // The area path: CdDrive, "\0", the padding ("0" or none), the number and "A".
  std::string path(cd_drive);
  path += "\\0";
  if (length == 1) path += '0';
  path += directory.number;
  path += 'A';
  directory.area_path = FixedText(UpperCase(path), area_layout::kAreaPathWidth);
  // The description: the line's first 34 columns, trailing blanks removed.
  directory.description = FixedText(TrimTrailingBlanks(line.substr(0, kLineDescriptionWidth)),
                                    area_layout::kAreaDescriptionWidth);
  return directory;
}

std::string NightOwlAlternateListing(std::string_view cd_drive, std::string_view number) {
  std::string path(cd_drive);
  path += "\\night\\text\\dir";
  path += number;
  return path;
}

void ImportNightOwl(ImportState& state, std::uint8_t topic_letter) {
  Steps run(state, Policy::kNightOwl);
  NightOwlDirectory directory;
  AreaRecord area;  // the directory's area, CurrentArea
  bool alternate_layout = false;
  AreaSource source{Policy::kNightOwl, ' ', [&] {
                      state.listing_file = state.fs.OpenTextInput(
                          NightOwlAlternateListing(state.cd_drive, directory.number));
                      alternate_layout = true;
                    }};
  BeginImport(run, source, topic_letter);
  // The heading line.
  std::string line;
  if (!ReadLine(run, state.index_file, line)) return;
  // Every directory line. An index that ends after its heading imports nothing.
  // A listing looked at for the next directory is let go however the index ends.
  const AheadEnds ahead_ends{state.fs};
  while (LinesLeft(run, state.index_file)) {
    StopIfAsked(state);
    if (!ReadLine(run, state.index_file, line)) break;
    if (!NamesNightOwlDirectory(line)) continue;
    run([&] { directory = ParseNightOwlLine(line, state.cd_drive); });
    if (!AreaWanted(state, area, directory.area_path, directory.description)) continue;
    // The directory's own listing unless file-area creation had to open the alternate.
    run([&] { alternate_layout = false; });
    if (!CreateFileArea(state, area, source)) continue;
    const std::string next = NextListing(
        state.index_file, [&](std::string_view next_line) -> std::optional<std::string> {
          if (!NamesNightOwlDirectory(next_line)) return std::nullopt;
          return ListingPath(ParseNightOwlLine(next_line, state.cd_drive).area_path);
        });
    if (alternate_layout) {
      FillArea(run, area, kAlternateColumn, kAlternateWidth, next);
    } else {
      FillArea(run, area, kListingColumn, kListingWidth, next);
    }
  }
}

}  // namespace tvr
