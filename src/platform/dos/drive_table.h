// The drive table: DOS drive letters mapped to host directories.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tvr {

// Drive letters mapped to host directories.
class DriveTable {
 public:
  // `letter` in either case; `host_dir` an absolute host directory (not checked here).
  void Map(char letter, std::string host_dir);
  // The host directory of a drive, nullptr when the letter is not mapped.
  const std::string* Find(char letter) const;
  // Letters in upper case, in letter order.
  const std::map<char, std::string>& drives() const { return drives_; }
  // The drive whose directory holds `host_path` (the longest match), 0 when none does.
  char DriveHolding(std::string_view host_path) const;

 private:
  std::map<char, std::string> drives_;
};

}  // namespace tvr
