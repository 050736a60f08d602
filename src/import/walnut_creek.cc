// The Walnut Creek import.
#include "import/walnut_creek.h"

#include <algorithm>
#include <string>

#include "forms/upload_log.h"
#include "import/error_policy.h"
#include "import/file_area.h"
#include "import/file_entry.h"
#include "import/listing.h"
#include "platform/text.h"

namespace tvr {

namespace {
constexpr std::size_t kAreaPathWidth = 32;
constexpr std::size_t kAreaDescriptionWidth = 32;
constexpr std::size_t kDescriptionColumn = 14;
constexpr std::size_t kDescriptionWidth = 74;
}  // namespace

void ImportWalnutCreek(Session& session) {
  Steps run(session, Policy::kWalnutCreek);
  AreaSource source{Policy::kWalnutCreek, ' ', {}};
  ProgressFields progress{};

  // 1, 2.
  BeginImport(run, source, progress);
  // 3. Every index line. An index without any line imports nothing.
  std::string line;
  while (LinesLeft(run, session.index_file)) {
    // 3.1
    if (!ReadLine(run, session.index_file, line)) break;
    if (line.empty()) continue;

    // 3.2 The directory text ends at the first blank; without one it is the whole line.
    //     Path and description are always taken from this line, never from the one before.
    const std::size_t blank = std::min(line.find(' '), line.size());
    std::string whole_path;  // CdDrive and the directory text, in capitals, not cut
    run([&] {
      std::string directory = line.substr(0, blank);
      for (char& c : directory) {
        if (c == '/') c = '\\';
      }
      whole_path = UpperCase(session.cd_drive + directory);
      std::string_view path = whole_path;
      if (!directory.empty() && directory.back() == '\\') path.remove_suffix(1);
      session.current_area.area_path = FixedText(path, kAreaPathWidth);
    });
    // 3.3 A path longer than the area record holds: logged, not imported. The test counts a
    //     trailing backslash, although the stored path would drop it.
    if (whole_path.size() > kAreaPathWidth) {
      run([&] {
        progress.file_name->set_text("");
        progress.file_size->set_text("");
      });
      run([&] { LogLongPath(session, FixedText(whole_path, kAreaPathWidth)); });
      run([&] { LogLongPath(session, whole_path); });
      continue;
    }
    // 3.4 The description: from the first character after the directory text that is not a
    //     blank, trailing blanks removed.
    run([&] {
      const std::string_view rest = std::string_view(line).substr(blank);
      session.current_area.area_description = FixedText(TrimBlanks(rest), kAreaDescriptionWidth);
    });
    // 3.5
    CreateFileArea(session, source);
    // 3.6, 3.7
    FillArea(run, progress, kDescriptionColumn, kDescriptionWidth);
    // 3.8 is the loop's test.
  }
  // 4. Back to Continue.
}

}  // namespace tvr
