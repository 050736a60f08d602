// The drive table: letters kept in upper case, directories without a trailing slash.
#include "platform/dos/drive_table.h"

#include <utility>

namespace tvr {

namespace {
char UpperLetter(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}
}  // namespace

// The size test keeps the root as "/", and mapping a letter again replaces its directory.
void DriveTable::Map(char letter, std::string host_dir) {
  while (host_dir.size() > 1 && host_dir.back() == '/') host_dir.pop_back();
  drives_[UpperLetter(letter)] = std::move(host_dir);
}

const std::string* DriveTable::Find(char letter) const {
  const auto it = drives_.find(UpperLetter(letter));
  return it == drives_.end() ? nullptr : &it->second;
}

char DriveTable::DriveHolding(std::string_view host_path) const {
  char best = 0;
  std::size_t best_length = 0;
  for (const auto& [letter, dir] : drives_) {
    // The match must end at a name boundary: "/srv/c" holds "/srv/c/x" but not "/srv/cd". The root
    // ends in its own slash.
    const bool holds =
        host_path.starts_with(dir) &&
        (host_path.size() == dir.size() || dir.back() == '/' || host_path[dir.size()] == '/');
    // Only a longer directory displaces a match, so of two letters on one directory the first in
    // letter order wins.
    if (holds && (best == 0 || dir.size() > best_length)) {
      best = letter;
      best_length = dir.size();
    }
  }
  return best;
}

}  // namespace tvr
