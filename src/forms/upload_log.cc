// The lines of the upload log.
#include "forms/upload_log.h"

#include <string>

namespace tvr {
namespace {
// Writes remarks and totals as text lines to the session's log; the totals are copied from two
// form boxes as text, so they read as shown there.
constexpr std::string_view kTooLong = " is longer than 32 characters.";
constexpr std::string_view kFilesLabel = "Total number of files uploaded: ";
constexpr std::string_view kBytesLabel = "          Total bytes uploaded: ";
// Ten blanks before the second label bring it to 32 characters.
static_assert(kFilesLabel.size() == 32 && kBytesLabel.size() == 32, "colons stand in one column");
}  // namespace

void LogLongPath(Session& session, std::string_view path) {
  session.log.WriteLine(std::string(path) + std::string(kTooLong));
}

void LogTotals(Session& session) {
  session.log.WriteLine(std::string(kFilesLabel) + session.start->Get<ui::TextBox>("Text5").text());
  session.log.WriteLine(std::string(kBytesLabel) + session.start->Get<ui::TextBox>("Text6").text());
}

}  // namespace tvr
