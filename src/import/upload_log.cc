// The lines of the upload log.
#include "import/upload_log.h"

#include <string>

#include "import/import_state.h"
#include "platform/text.h"

namespace tvr {
namespace {
constexpr std::string_view kTooLong = " is longer than 32 characters.";
constexpr std::string_view kFilesLabel = "Total number of files uploaded: ";
constexpr std::string_view kBytesLabel = "          Total bytes uploaded: ";
static_assert(kFilesLabel.size() == 32 && kBytesLabel.size() == 32, "colons stand in one column");
}  // namespace

void LogLongPath(ImportState& state, std::string_view path) {
  std::string line;
  line.reserve(path.size() + kTooLong.size());
  line += path;
  line += kTooLong;
  state.log.WriteLine(line);
}

void LogTotals(ImportState& state) {
  const bool any = state.files_uploaded > 0;
  // Both lines go out in one write, so that a retried step never writes the first twice.
  std::string lines(kFilesLabel);
  if (any) lines += DecimalTextWithBlank(state.files_uploaded);
  lines += "\r\n";
  lines += kBytesLabel;
  if (any) lines += DecimalTextWithBlank(state.bytes_uploaded);
  state.log.WriteLine(lines);
}

}  // namespace tvr
