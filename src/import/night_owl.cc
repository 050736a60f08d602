// The Night Owl import.
#include "import/night_owl.h"

#include "import/error_policy.h"
#include "import/file_area.h"
#include "import/file_entry.h"
#include "import/listing.h"
#include "platform/text.h"

namespace tvr {

namespace {
constexpr std::size_t kAreaPathWidth = 32;
constexpr std::size_t kAreaDescriptionWidth = 32;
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

void ImportNightOwl(Session& session) {
  Steps run(session, Policy::kNightOwl);
  std::string number;  // DirectoryNumber
  bool alternate_layout = false;
  AreaSource source{Policy::kNightOwl, ' ', [&] {
                      // The alternate listing: CdDrive, "\night\text\dir" and the number.
                      session.listing_file = session.fs.OpenTextInput(
                          session.cd_drive + "\\night\\text\\dir" + number);
                      alternate_layout = true;
                    }};
  ProgressFields progress{};

  // 1, 2.
  BeginImport(run, source, progress);
  // 3. The heading line.
  std::string line;
  if (!ReadLine(run, session.index_file, line)) return;
  // 4. Every directory line. An index that ends after its heading imports nothing.
  std::string padding;  // NumberPadding
  while (LinesLeft(run, session.index_file)) {
    // 4.1
    if (!ReadLine(run, session.index_file, line)) break;
    // 4.2 A line that holds no number names no directory.
    if (line.size() < kNumberColumn) continue;
    const std::string_view number_text = std::string_view(line).substr(kNumberColumn - 1);
    const std::string_view trimmed = TrimBlanks(number_text);
    if (trimmed.empty()) continue;
    // 4.3, 4.4 One digit is padded to two. A text of another length decides by its digits
    //     with the blanks around them removed.
    run([&] {
      const std::size_t length =
          number_text.size() == 1 || number_text.size() == 2 ? number_text.size() : trimmed.size();
      padding.assign(length == 1 ? 1 : 0, '0');  // "0" or empty
    });
    // 4.5
    run([&] {
      number = DirectoryNumber(number_text);
      std::string path = session.cd_drive;
      path += "\\0";
      path += padding;
      path += number;
      path += 'A';
      session.current_area.area_path = FixedText(UpperCase(path), kAreaPathWidth);
    });
    // 4.6
    run([&] {
      session.current_area.area_description =
          FixedText(TrimTrailingBlanks(std::string_view(line).substr(0, kLineDescriptionWidth)),
                    kAreaDescriptionWidth);
    });
    // 4.7
    run([&] { alternate_layout = false; });
    // 4.8
    CreateFileArea(session, source);
    // 4.9, 4.10
    if (alternate_layout) {
      FillArea(run, progress, kAlternateColumn, kAlternateWidth);
    } else {
      FillArea(run, progress, kListingColumn, kListingWidth);
    }
    // 4.11 is the loop's test.
  }
  // 5. Back to Continue.
}

}  // namespace tvr
