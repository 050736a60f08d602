// The names of one host directory, compactly held, looked up exactly or without regard to
// letter case (ASCII and code page 850).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dir_handle.h"

namespace tvr {

// A name as DOS reads it: a trailing dot is no part of it ("README." is README), on a host
// directory and on a disc image alike. A name of dots only is kept whole.
std::string_view WithoutTrailingDots(std::string_view name);
// Whether two names are one to DOS: alike but for letter case (ASCII and code page 850)
// and trailing dots.
bool SameDosName(std::string_view a, std::string_view b);

// Blocks of at least kMappedBlock bytes are pages mapped for them alone, given back to the
// system when freed. Left to malloc(3), a large block freed raises the size from which it
// maps blocks, so that the next directory's large blocks came from its heap and stayed
// resident once freed: reading a directory of a million names three times over took
// 17 MiB instead of 13.
inline constexpr std::size_t kMappedBlock = 256 * 1024;
void* AllocateBlock(std::size_t bytes);
void FreeBlock(void* block, std::size_t bytes);
// The block's first min(old, new) bytes in a block of `new_bytes`; a mapped one is moved by
// the kernel's page tables, not copied.
void* ResizeBlock(void* block, std::size_t old_bytes, std::size_t new_bytes);

// Frees a block of `capacity` bytes: a listing's arena, which grows by ResizeBlock (a large
// one is moved by the kernel's page tables, not copied, and room not yet written takes no
// memory).
struct BlockFree {
  std::size_t capacity = 0;
  void operator()(char* block) const { FreeBlock(block, capacity); }
};

template <typename T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <typename U>
  BlockAllocator(const BlockAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(AllocateBlock(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { FreeBlock(p, n * sizeof(T)); }
  bool operator==(const BlockAllocator&) const { return true; }
};

// A directory's names in one arena with an open-addressing index over their upper-cased
// form: about 24 bytes a name, so a directory of 400,000 files costs 9.5 MiB, and every
// lookup is O(1) on average. A slot holds where its name lies in the arena and 32 bits of its
// hash, so a lookup touches one slot line and the one name that matches, and the index grows
// without hashing a name again.
//
// An unnumbered listing of more than `most_names_held` names, or whose names take more than
// kMostArenaBytes, keeps only the 32-bit folded hash of each (4 bytes a name): a directory
// of a million files costs 4 MiB, not 25, and a listing never more than 10 MiB. Its
// names are then the host's to give (holds_names() false): Find finds none, and MayHold
// tells whether a name that folds alike may be there.
class DirListing {
 public:
  // Whether names keep their numbers (NameAt, FindIndex): 4 bytes a name more.
  enum class Numbering { kNumbered, kUnnumbered };
  // Enough for the largest directory a disc is known to hold (400,000 files, 5,600,021
  // bytes of names and trailers) to keep its names; as many as an index of 2^19 slots
  // (4 MiB) holds.
  static constexpr std::size_t kMostNamesHeld = (std::size_t{1} << 19) / 5 * 4;
  static constexpr std::size_t kMostArenaBytes = std::size_t{6} << 20;

  DirListing() = default;
  explicit DirListing(Numbering numbering, std::size_t most_names_held = kMostNamesHeld)
      : numbered_(numbering == Numbering::kNumbered),
        most_names_held_(numbering == Numbering::kNumbered ? SIZE_MAX : most_names_held) {}

  // Adds a name with its type as readdir(3) gives it (DT_REG, DT_DIR, DT_LNK ...;
  // DT_UNKNOWN when not known); a name already held exactly is not added twice.
  // REQUIRES: `name` is not empty, holds no zero byte and is shorter than 65,536 bytes (a host or
  // ISO 9660 name is at most 255).
  void Add(std::string_view name, unsigned char type = 0);
  // As Add, for a name not held yet (as a directory read gives each name once): it is
  // indexed with the rest at the next lookup, which sizes the index once for them all.
  void AddNew(std::string_view name, unsigned char type = 0);
  // The real name for `name`: an exact match first, else the first name added that differs
  // from it in letter case and trailing dots only (WithoutTrailingDots); nullopt when there
  // is none. The view stays valid until the
  // next Add. `type` (when given) gets the type it was added with.
  std::optional<std::string_view> Find(std::string_view name, unsigned char* type = nullptr) const;
  // Starts fetching into the processor's cache where Find looks for each of `names` (the
  // first 128), in the index and then in the arena: names about to be found one after
  // another in a large listing are found without waiting for memory at each.
  void Prefetch(std::span<const std::string_view> names) const;
  // As Find, the number of the name found instead (names are numbered from 0 as added).
  // REQUIRES: a numbered listing.
  std::optional<std::uint32_t> FindIndex(std::string_view name) const;
  // Name number `id`. REQUIRES: a numbered listing, id < size().
  std::string_view NameAt(std::uint32_t id) const;
  std::size_t size() const { return count_; }
  // Calls `each` with every name held, in the order added. `each` may not change the
  // listing. REQUIRES: holds_names().
  void ForEachName(const std::function<void(std::string_view name)>& each) const;
  // Whether the names themselves are held (see above).
  bool holds_names() const { return names_held_; }
  // Whether a name that folds like `name` may be held: false means surely not. Exact for a
  // listing that holds its names.
  bool MayHold(std::string_view name) const;
  // The bytes the names take in the arena.
  std::size_t arena_size() const { return arena_size_; }

  // Whether the names are still to be read: such a listing holds only its directory's
  // handle, and its names are asked of the host one at a time until a look misses.
  bool unread = false;
  // How many names an unread listing found in another letter case than they were asked in,
  // and the last name it asked the host for exactly in vain.
  unsigned cased_finds = 0;
  std::string missed_exactly;
  // The directory of the drive it lies on (Resolved::confine).
  std::string drive;
  // The directory's modification time when it was read (or last made true by us).
  timespec mtime{};
  // The directory, as it was read, held while the listing is.
  DirHandle handle;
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
  void Append(std::string_view name, unsigned char type);
  // Indexes the names added by AddNew since the last lookup.
  void IndexPending() const;
  void Resize(std::size_t slot_count) const;
  static void Place(std::vector<Slot, BlockAllocator<Slot>>& slots, const Slot& slot);
  // Keeps the folded hashes of the names held, and drops the names and their index.
  void DropNames();
  // Sorts the hashes added since the last lookup.
  void SortHashes() const;

  // The names, each followed by its length and its type, so that a slot finds its name and
  // type from where it ends: a length of 2 to 254 in one byte (most names: two bytes after
  // each), any other in two (low byte first) and a byte 255 (four bytes after it). So every
  // name with its trailer takes at least 4 bytes. The name whose entry ends at `end`.
  static std::string_view NameEndingAt(const char* arena, std::size_t end);
  std::unique_ptr<char, BlockFree> arena_;
  std::size_t arena_size_ = 0;
  std::size_t count_ = 0;
  bool numbered_ = true;
  std::vector<std::uint32_t> starts_;  // numbered: where name i starts, in the order added
  // By folded hash; a power of two, at most four fifths used. Built on a lookup for the
  // names AddNew added: those end past indexed_end_.
  mutable std::vector<Slot, BlockAllocator<Slot>> slots_;
  mutable std::size_t indexed_ = 0;      // names in slots_
  mutable std::size_t indexed_end_ = 0;  // where the last of them ends in the arena
  // Whether two indexed names fold alike (differ in letter case or trailing dots only). While
  // none do, a lookup ends at the first name that matches, exactly or not: no other can.
  mutable bool twins_ = false;

  std::size_t most_names_held_ = SIZE_MAX;
  bool names_held_ = true;
  // Once the names are dropped: the low 32 bits of each name's folded hash, sorted up to
  // hashes_sorted_ (the rest added since).
  mutable std::vector<std::uint32_t, BlockAllocator<std::uint32_t>> hashes_;
  mutable std::size_t hashes_sorted_ = 0;
};

}  // namespace tvr
