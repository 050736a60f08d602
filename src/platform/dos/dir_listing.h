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

// A name as DOS reads it: a trailing dot is no part of it ("README." is README), on a host
// directory and on a disc image alike. A name of dots only is kept whole.
std::string_view WithoutTrailingDots(std::string_view name);

// A directory's names in one arena with an open-addressing index over their upper-cased
// form: about 30 bytes a name, so a directory of 100,000 files costs a few MiB, and every
// lookup is O(1) on average. A slot holds where its name lies in the arena and 32 bits of its
// hash, so a lookup touches one slot line and the one name that matches, and the index grows
// without hashing a name again.
class DirListing {
 public:
  // Adds a name with its type as readdir(3) gives it (DT_REG, DT_DIR, DT_LNK ...;
  // DT_UNKNOWN when not known); a name already held exactly is not added twice.
  // REQUIRES: `name` holds no zero byte and is shorter than 65,536 bytes (a host or ISO 9660
  // name is at most 255).
  void Add(std::string_view name, unsigned char type = 0);
  // The real name for `name`: an exact match first, else the first name added that differs
  // from it in letter case and trailing dots only (WithoutTrailingDots); nullopt when there
  // is none. The view stays valid until the
  // next Add. `type` (when given) gets the type it was added with.
  std::optional<std::string_view> Find(std::string_view name, unsigned char* type = nullptr) const;
  // As Find, the number of the name found instead (names are numbered from 0 as added).
  std::optional<std::uint32_t> FindIndex(std::string_view name) const;
  // Makes room for `names` names of `bytes` bytes in all, so that adding them grows nothing.
  void Reserve(std::size_t names, std::size_t bytes);
  // Name number `id`. REQUIRES: id < size().
  std::string_view NameAt(std::uint32_t id) const;
  std::size_t size() const { return starts_.size(); }
  // The bytes the names take in the arena.
  std::size_t arena_size() const { return arena_.size(); }

  // The directory's modification time when it was read (or last made true by us).
  timespec mtime{};
  // When the listing was last used, for dropping the least recently used ones.
  std::uint64_t last_used = 0;

 private:
  // One name in the index, in 8 bytes. The arena only grows: an earlier end is an earlier name.
  struct Slot {
    std::uint32_t end = 0;  // where the name's entry ends in the arena; 0: an empty slot
    // The low 32 bits of the name's folded hash: its place in any index of up to 2^32 slots,
    // and a name is read from the arena only where these agree.
    std::uint32_t hash = 0;
  };
  // The slot of the name `name` folds like, exactly held or, failing that, the first added;
  // nullptr when none. `empty` (when given) gets the empty slot that ends the probe run.
  const Slot* Lookup(std::string_view name, std::uint64_t hash, Slot** empty = nullptr) const;
  std::uint32_t IdOf(const Slot& slot) const;
  std::string_view NameOf(const Slot& slot) const;
  void Grow();

  // The names, each followed by its length in two bytes (low byte first) and its type, so
  // that a slot finds its name and type from where it ends.
  static constexpr std::size_t kTrailer = 3;
  std::string arena_;
  std::vector<std::uint32_t> starts_;  // where name i starts, in the order they were added
  std::vector<Slot> slots_;            // by folded hash; a power of two, at most half used
};

}  // namespace tvr
