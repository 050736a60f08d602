// The names of one host directory, compactly held, looked up exactly or without regard to
// letter case (ASCII and code page 850).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvr {

// A directory's names in one arena with an open-addressing index over their upper-cased
// form: about 25 bytes a name, so a directory of 100,000 files costs a few MiB, and every
// lookup is O(1) on average.
class DirListing {
 public:
  // Adds a name; a name already held exactly is not added twice.
  // REQUIRES: `name` holds no zero byte.
  void Add(std::string_view name);
  // The real name for `name`: an exact match first, else the first name added that differs
  // from it in letter case only; nullopt when there is none. The view stays valid until the
  // next Add.
  std::optional<std::string_view> Find(std::string_view name) const;
  // As Find, the number of the name found instead (names are numbered from 0 as added).
  std::optional<std::uint32_t> FindIndex(std::string_view name) const;
  std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }

  // The directory's modification time when it was read (or last made true by us).
  timespec mtime{};
  // When the listing was last used, for dropping the least recently used ones.
  std::uint64_t last_used = 0;

 private:
  std::string_view NameAt(std::uint32_t id) const;
  void Insert(std::uint32_t id, std::uint64_t hash);
  void Grow();

  std::string arena_;                  // the names, each followed by a zero byte
  std::vector<std::uint32_t> starts_;  // where name i starts; one more for the arena's end
  std::vector<std::uint32_t> slots_;   // name id + 1 by folded hash; 0 is an empty slot
  // Beside each slot, 16 more bits of its name's folded hash: a lookup reads a name from the
  // arena only where these agree, so passing other names in a probe run costs no cache miss.
  std::vector<std::uint16_t> tags_;
};

}  // namespace tvr
