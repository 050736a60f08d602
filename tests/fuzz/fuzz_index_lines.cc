// Fuzz target: the index and listing line parsers. A Walnut Creek index line gives the
// directory text in capitals with "/" as "\" after the drive, its area path and description
// cut to their fields; a Night Owl directory number is the digits the plain rule reads;
// Columns gives at most `width` characters from `column`, never a trailing blank.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "import/listing.h"
#include "import/night_owl.h"
#include "import/walnut_creek.h"
#include "platform/text.h"
#include "records/layout.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

void WalnutCreekLine(FuzzedDataProvider& in) {
  const std::string drive = in.ConsumeBool() ? "d:" : in.ConsumeRandomLengthString(4);
  const std::string line = in.ConsumeRemainingBytesAsString();
  if (line.empty()) return;  // the parser takes non-empty lines only
  const tvr::WalnutCreekDirectory directory = tvr::ParseWalnutCreekLine(line, drive);
  const std::string_view text = std::string_view(line).substr(0, line.find(' '));
  std::string whole = tvr::UpperCase(drive);
  for (const char c : text) whole += c == '/' ? '\\' : static_cast<char>(tvr::UpperCp850(c));
  Require(directory.whole_path == whole);
  Require(directory.whole_path.capacity() <= 2 * whole.size() + 32);  // one copy of the line
  std::string_view path = whole;
  if (!text.empty() && path.back() == '\\') path.remove_suffix(1);
  Require(directory.area_path == tvr::FixedText(path, tvr::area_layout::kAreaPathWidth));
  const std::string_view rest = std::string_view(line).substr(text.size());
  Require(directory.description ==
          tvr::FixedText(tvr::TrimBlanks(rest), tvr::area_layout::kAreaDescriptionWidth));
}

void NightOwlNumber(FuzzedDataProvider& in) {
  const std::string text = in.ConsumeRemainingBytesAsString();
  const std::string number = tvr::DirectoryNumber(text);
  Require(!number.empty());
  Require(number.find_first_not_of("0123456789") == std::string::npos);
  Require(number == "0" || number[0] != '0');
  // The digits before the first character that is neither a digit nor a blank or tab.
  std::string digits;
  for (const char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9') break;
    digits += c;
  }
  const std::size_t first = digits.find_first_not_of('0');
  Require(number == (first == std::string::npos ? "0" : digits.substr(first)));
}

void ListingColumns(FuzzedDataProvider& in) {
  const std::size_t column = in.ConsumeIntegralInRange<std::size_t>(1, 100);
  const std::size_t width = in.ConsumeIntegralInRange<std::size_t>(0, 100);
  const std::string line = in.ConsumeRemainingBytesAsString();
  const std::string_view got = tvr::Columns(line, column, width);
  Require(got.size() <= width);
  Require(got.empty() || got.back() != ' ');
  if (line.size() < column) {
    Require(got.empty());
    return;
  }
  Require(std::string_view(line).substr(column - 1).starts_with(got));
  Require(tvr::TrimTrailingBlanks(std::string_view(line).substr(column - 1, width)) == got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      WalnutCreekLine(in);
      break;
    case 1:
      NightOwlNumber(in);
      break;
    default:
      ListingColumns(in);
      break;
  }
  return 0;
}
