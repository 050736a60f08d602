// The hints: drive mappings suggested from the board's own place, host paths tried, and
// the other family's index.
#include "import/hints.h"

#include <vector>

#include "import/engine.h"
#include "platform/dos_error.h"
#include "platform/text.h"

namespace tvr {
namespace {

// Empty parts are dropped, so the leading backslash of "\BBS\DATA" yields no name and the result
// is BBS, DATA; doubled and trailing separators vanish likewise.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  // Runs one past the last character, so that the end of the text closes the last part as a
  // separator would.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      if (i > begin) parts.emplace_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

char Upper(char letter) { return letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter; }

}  // namespace

std::string DriveOption(char letter, std::string_view dos_path, std::string_view board_dir) {
  const std::string option = std::string("--drive ") + Upper(letter) + "=";
  if (dos_path.size() < 2 || dos_path[1] != ':' || board_dir.empty()) return option + "DIR";
  // The DOS names after the drive against the board's last host names: C:\BBS\DATA and
  // /srv/bbs meet at BBS, so C: is /srv. The longest meeting wins.
  const std::vector<std::string> dos = Split(dos_path.substr(2), '\\');
  const std::vector<std::string> host = Split(board_dir, '/');
  // Tries the longest run first: the first k DOS names against the last k host names. For BBS,
  // DATA and srv, bbs, k = 2 fails on BBS against srv, and k = 1 meets at BBS and bbs. When either
  // list is empty the loop does not start.
  for (std::size_t k = std::min(dos.size(), host.size()); k >= 1; --k) {
    bool meet = true;
    for (std::size_t i = 0; i < k && meet; ++i) {
      meet = UpperCase(dos[i]) == UpperCase(host[host.size() - k + i]);
    }
    if (!meet) continue;
    std::string root;
    // The host names before the meeting form the root: srv alone gives "/srv". A board in /bbs for
    // C:\BBS leaves none, hence the "/" below.
    for (std::size_t i = 0; i + k < host.size(); ++i) root += "/" + host[i];
    return option + (root.empty() ? "/" : root);
  }
  return option + "DIR";
}

std::string UnmappedDrive(char letter, std::string_view dos_path, std::string_view board_dir) {
  return std::string("drive ") + Upper(letter) + ": is not mapped (map it with " +
         DriveOption(letter, dos_path, board_dir) + ")";
}

std::string HostPathTried(const DriveTable& drives, std::string_view dos_path) {
  if (dos_path.size() < 2 || dos_path[1] != ':') return {};
  const std::string* root = drives.Find(dos_path[0]);
  if (root == nullptr) return {};
  std::string path = *root;
  for (const std::string& name : Split(dos_path.substr(2), '\\')) {
    // A root that is "/" already ends in the separator; a second one would give "//BBS".
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
  }
  return path;
}

std::string OtherFamilyIndex(FileSystem& fs, const ImportChoices& choices) {
  const bool walnut = *choices.family == DiscFamily::kWalnutCreek;
  const auto there = [&fs, &choices](std::string_view index) {
    try {
      return fs.MeasureLength(choices.cd_drive + std::string(index)).has_value();
    } catch (const DosError&) {
      // A DosError counts as an index that is not there, so that looking for a hint raises no such
      // failure of its own.
      return false;
    }
  };
  const std::string_view own = walnut ? kWalnutCreekIndex : kNightOwlIndex;
  const std::string_view other = walnut ? kNightOwlIndex : kWalnutCreekIndex;
  // The other index is measured only when the disc lacks its own; a disc that holds both gets no
  // hint.
  if (there(own) || !there(other)) return {};
  return "the disc in " + UpperCase(choices.cd_drive) + " holds the " +
         (walnut ? "Night Owl 15" : "Walnut Creek") + " index " + UpperCase(other) + ", not the " +
         (walnut ? "Walnut Creek" : "Night Owl 15") + " one";
}

std::string_view OtherFamilyOption(DiscFamily family) {
  return family == DiscFamily::kWalnutCreek ? "nightowl" : "walnut";
}

}  // namespace tvr
