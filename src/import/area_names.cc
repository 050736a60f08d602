// Area and data-file names.
#include "import/area_names.h"

#include <algorithm>

#include "platform/text.h"

namespace tvr {

namespace {

// Builds area and data-file names from numbers and reads numbers back from names. Reading is
// strict about length and digits but folds letter case, and DataFileNumber strips the extension
// and leaves the rest to AreaNameNumber.
constexpr std::string_view kDataFileExtension = ".DAT";

// Whether `c` is `upper` in either letter case, as the code page folds it.
bool SameLetter(char c, char upper) {
  return UpperCp850(static_cast<std::uint8_t>(c)) == static_cast<std::uint8_t>(upper);
}

}  // namespace

std::string SixDigits(std::int64_t number) {
  std::string digits = std::to_string(number);
  // Fills but never cuts: 1234567 keeps seven digits, and AreaNameNumber refuses the resulting
  // nine-character name.
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return digits;
}

std::string AreaName(std::int64_t number) { return "CD" + SixDigits(number); }

std::optional<std::int64_t> AreaNameNumber(std::string_view area_name) {
  // The exact length leaves six digits, so number stays at most 999999 and cannot overflow.
  if (area_name.size() != 8 || !SameLetter(area_name[0], 'C') || !SameLetter(area_name[1], 'D')) {
    return std::nullopt;
  }
  std::int64_t number = 0;
  for (const char digit : area_name.substr(2)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + (digit - '0');
  }
  return number;
}

std::string DataFileName(std::string_view area_name) {
  std::string name(area_name);
  name += kDataFileExtension;
  return name;
}

std::string AreaDataFilePath(std::string_view data_file_dir, std::string_view area_name) {
  std::string path(TrimTrailingBlanks(data_file_dir));
  path += '\\';
  path += area_name;
  path += kDataFileExtension;
  return path;
}

std::int64_t DataFileNumber(std::string_view file_name) {
  // CD000012.DAT has 12 characters, so dot is 8 and the stem gives 12. The min keeps a name
  // shorter than four characters from wrapping the unsigned subtraction; it then fails the length
  // check.
  const std::size_t dot = file_name.size() - std::min(file_name.size(), kDataFileExtension.size());
  const std::string_view extension = file_name.substr(dot);
  if (extension.size() != kDataFileExtension.size()) return -1;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    if (!SameLetter(extension[i], kDataFileExtension[i])) return -1;
  }
  return AreaNameNumber(file_name.substr(0, dot)).value_or(-1);
}

}  // namespace tvr
