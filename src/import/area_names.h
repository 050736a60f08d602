// The names the import gives its areas and their data files: "CD" and six digits, the data
// file that name and ".DAT" in the board's data-file directory. Built and read here only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvr {

// Area numbers have six digits: CD000000 to CD999999.
inline constexpr std::int64_t kLastAreaNumber = 999999;

// At least six digits, zero-filled ("000012"). REQUIRES: number >= 0.
std::string SixDigits(std::int64_t number);

// The AreaName of area `number`: "CD" and SixDigits. REQUIRES: number >= 0.
std::string AreaName(std::int64_t number);

// The number of an area name "CD" and six digits in either letter case (DOS names are
// case-blind), nullopt for any other name. Padding is the caller's to remove.
std::optional<std::int64_t> AreaNameNumber(std::string_view area_name);

// The data file's name of area `area_name`: the name and ".DAT".
std::string DataFileName(std::string_view area_name);

// The data file's DOS path: `data_file_dir` with trailing blanks removed, "\" and
// DataFileName.
std::string AreaDataFilePath(std::string_view data_file_dir, std::string_view area_name);

// The number of a data file's name "CDnnnnnn.DAT" in any letter case, -1 for other names.
std::int64_t DataFileNumber(std::string_view file_name);

}  // namespace tvr
