// The Night Owl import.
#include "import/night_owl.h"

#include "import/error_policy.h"
#include "import/file_area.h"
#include "import/listing.h"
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

void ImportNightOwl(ImportState& state, std::uint8_t topic_letter) {
  Steps run(state, Policy::kNightOwl);
  std::string number;  // DirectoryNumber
  bool alternate_layout = false;
  AreaSource source{Policy::kNightOwl, ' ', [&] {
                      // The alternate listing: CdDrive, "\night\text\dir" and the number.
                      state.listing_file =
                          state.fs.OpenTextInput(state.cd_drive + "\\night\\text\\dir" + number);
                      alternate_layout = true;
                    }};
  BeginImport(run, source, topic_letter);
  // The heading line.
  std::string line;
  if (!ReadLine(run, state.index_file, line)) return;
  // Every directory line. An index that ends after its heading imports nothing.
  std::string padding;  // NumberPadding
  while (LinesLeft(run, state.index_file)) {
    StopIfAsked(state);
    if (!ReadLine(run, state.index_file, line)) break;
    // A line that holds no number names no directory.
    if (line.size() < kNumberColumn) continue;
    const std::string_view number_text = std::string_view(line).substr(kNumberColumn - 1);
    const std::string_view trimmed = TrimBlanks(number_text);
    if (trimmed.empty()) continue;
    // One digit is padded to two. A text of another length decides by its digits with
    // the blanks around them removed.
    run([&] {
      const std::size_t length =
          number_text.size() == 1 || number_text.size() == 2 ? number_text.size() : trimmed.size();
      padding.assign(length == 1 ? 1 : 0, '0');  // "0" or empty
    });
    // The area path: CdDrive, "\0", the padding, the number and "A".
    run([&] {
      number = DirectoryNumber(number_text);
      std::string path = state.cd_drive;
      path += "\\0";
      path += padding;
      path += number;
      path += 'A';
      state.current_area.area_path = FixedText(UpperCase(path), area_layout::kAreaPathWidth);
    });
    // The description: the line's first 34 columns, trailing blanks removed.
    run([&] {
      state.current_area.area_description =
          FixedText(TrimTrailingBlanks(std::string_view(line).substr(0, kLineDescriptionWidth)),
                    area_layout::kAreaDescriptionWidth);
    });
    if (!AreaWanted(state)) continue;
    // The directory's own listing unless file-area creation had to open the alternate.
    run([&] { alternate_layout = false; });
    if (!CreateFileArea(state, source)) continue;
    if (alternate_layout) {
      FillArea(run, kAlternateColumn, kAlternateWidth);
    } else {
      FillArea(run, kListingColumn, kListingWidth);
    }
  }
}

}  // namespace tvr
