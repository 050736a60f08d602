// The compact directory listing.
#include "platform/dos/dir_listing.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/text.h"

namespace tvr {

std::string_view WithoutTrailingDots(std::string_view name) {
  const std::size_t end = name.find_last_not_of('.');
  return end == std::string_view::npos ? name : name.substr(0, end + 1);
}

DirHandle::DirHandle(int fd) {
  if (fd >= 0) owner_ = std::make_shared<const Owner>(fd);
}

DirHandle DirHandle::Share() const {
  DirHandle shared;
  shared.owner_ = owner_;
  return shared;
}

// A failed close of a directory read only loses nothing.
DirHandle::Owner::~Owner() { close(fd); }

namespace {

// FNV-1a over the upper-cased bytes without trailing dots, so names that differ in case and
// trailing dots only share a hash.
std::uint64_t FoldedHash(std::string_view name) {
  name = WithoutTrailingDots(name);
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : name) {
    hash ^= UpperCp850(static_cast<std::uint8_t>(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

bool SameDosName(std::string_view a, std::string_view b) {
  a = WithoutTrailingDots(a);
  b = WithoutTrailingDots(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCp850(static_cast<std::uint8_t>(a[i])) != UpperCp850(static_cast<std::uint8_t>(b[i])))
      return false;
  }
  return true;
}

void* AllocateBlock(std::size_t bytes) {
  if (bytes < kMappedBlock) return ::operator new(bytes);
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  // Left in the kernel's small pages: advised into pages of 2 MiB, lookups on a directory
  // of 400,000 files missed the translation cache less (0.47-0.50 us instead of 0.64-0.87),
  // but every huge page touched counts whole, which took the import past 16 MiB.
  return block;
}

void FreeBlock(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  if (bytes < kMappedBlock) {
    ::operator delete(block);
  } else {
    munmap(block, bytes);
  }
}

void* ResizeBlock(void* block, std::size_t old_bytes, std::size_t new_bytes) {
  if (block != nullptr && old_bytes >= kMappedBlock && new_bytes >= kMappedBlock) {
    void* moved = mremap(block, old_bytes, new_bytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    return moved;
  }
  void* resized = AllocateBlock(new_bytes);
  if (block != nullptr) std::memcpy(resized, block, std::min(old_bytes, new_bytes));
  FreeBlock(block, old_bytes);
  return resized;
}

std::string_view DirListing::NameEndingAt(const char* arena, std::size_t end) {
  const auto short_length = static_cast<unsigned char>(arena[end - 2]);
  std::size_t length = short_length;
  std::size_t trailer = 2;
  if (short_length == 255) {
    const auto low = static_cast<unsigned char>(arena[end - 4]);
    const auto high = static_cast<unsigned char>(arena[end - 3]);
    length = low | (std::size_t{high} << 8);
    trailer = 4;
  }
  return std::string_view(arena + end - trailer - length, length);
}

std::string_view DirListing::NameAt(std::uint32_t id) const {
  const std::size_t end = id + 1 < starts_.size() ? starts_[id + 1] : arena_size_;
  return NameEndingAt(arena_.get(), end);
}

void DirListing::ForEachName(const std::function<void(std::string_view name)>& each) const {
  const char* arena = arena_.get();
  if (numbered_) {
    for (std::uint32_t id = 0; id < starts_.size(); ++id) each(NameAt(id));
    return;
  }
  // Each entry is found from where it ends: the ends, taken from the last back, are given
  // from the first on.
  std::vector<std::size_t> ends;
  ends.reserve(count_);
  for (std::size_t end = arena_size_; end > 0;) {
    ends.push_back(end);
    end = static_cast<std::size_t>(NameEndingAt(arena, end).data() - arena);
  }
  for (auto it = ends.rbegin(); it != ends.rend(); ++it) each(NameEndingAt(arena, *it));
}

std::string_view DirListing::NameOf(const Slot& slot) const {
  return NameEndingAt(arena_.get(), slot.end);
}

// Every name that folds alike lies in this probe run: it is scanned to its end, as an exact
// match added later still wins over a case match added earlier.
const DirListing::Slot* DirListing::Lookup(std::string_view name, std::uint64_t hash,
                                           Slot** empty) const {
  IndexPending();
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  const auto hash32 = static_cast<std::uint32_t>(hash);
  const Slot* folded_match = nullptr;
  std::size_t i = hash32 & mask;
  for (; slots_[i].end != 0; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.hash != hash32) continue;
    const std::string_view candidate = NameOf(slot);
    if (candidate == name) return &slot;
    if (SameDosName(candidate, name) && (folded_match == nullptr || slot.end < folded_match->end)) {
      // No other name folds like this one: neither an exact match nor an earlier one follows.
      if (!twins_ && empty == nullptr) return &slot;
      folded_match = &slot;
    }
  }
  if (empty != nullptr) *empty = &slots_[i];
  return folded_match;
}

void DirListing::Append(std::string_view name, unsigned char type) {
  const bool short_form = name.size() >= 2 && name.size() <= 254;
  const std::size_t needed = arena_size_ + name.size() + (short_form ? 2 : 4);
  std::size_t& arena_capacity = arena_.get_deleter().capacity;
  if (arena_ == nullptr) arena_capacity = 0;
  if (needed > arena_capacity) {
    const std::size_t capacity = std::max<std::size_t>({needed, 2 * arena_capacity, 256});
    char* grown = static_cast<char*>(ResizeBlock(arena_.get(), arena_capacity, capacity));
    static_cast<void>(arena_.release());
    arena_.reset(grown);
    arena_capacity = capacity;
  }
  if (numbered_) starts_.push_back(static_cast<std::uint32_t>(arena_size_));
  char* at = arena_.get() + arena_size_;
  std::memcpy(at, name.data(), name.size());
  at += name.size();
  if (short_form) {
    *at++ = static_cast<char>(name.size());
  } else {
    *at++ = static_cast<char>(name.size() & 0xff);
    *at++ = static_cast<char>(name.size() >> 8);
    *at++ = static_cast<char>(255);
  }
  *at = static_cast<char>(type);
  arena_size_ = needed;
  ++count_;
}

void DirListing::Add(std::string_view name, unsigned char type) {
  if (!names_held_) {
    // Whether it is there already cannot be told without its name: a name held twice only
    // costs a hash, as lookups ask the host for the name itself.
    hashes_.push_back(static_cast<std::uint32_t>(FoldedHash(name)));
    ++count_;
    return;
  }
  IndexPending();
  if ((count_ + 1) * 5 > slots_.size() * 4) Resize(slots_.empty() ? 16 : slots_.size() * 2);
  const std::uint64_t hash = FoldedHash(name);
  Slot* empty = nullptr;
  if (const Slot* held = Lookup(name, hash, &empty); held != nullptr) {
    if (NameOf(*held) == name) return;
    twins_ = true;
  }
  Append(name, type);
  *empty = Slot{static_cast<std::uint32_t>(arena_size_), static_cast<std::uint32_t>(hash)};
  indexed_ = count_;
  indexed_end_ = arena_size_;
  if (!numbered_ && (count_ > most_names_held_ || arena_size_ > kMostArenaBytes)) DropNames();
}

void DirListing::AddNew(std::string_view name, unsigned char type) {
  if (!names_held_) {
    hashes_.push_back(static_cast<std::uint32_t>(FoldedHash(name)));
    ++count_;
    return;
  }
  Append(name, type);
  if (!numbered_ && (count_ > most_names_held_ || arena_size_ > kMostArenaBytes)) DropNames();
}

// Each name's entry takes at least 4 bytes (see NameEndingAt), so the hashes,
// taken from the last name back, are written over the arena's end without reaching a name
// not hashed yet; the arena then shrinks to them before they move to their vector. Names
// are never held beside a copy of their hashes.
void DirListing::DropNames() {
  char* arena = arena_.get();
  const std::size_t bytes = 4 * count_;
  if (arena_size_ < bytes) return;  // an empty name: the names stay held
  std::size_t out = arena_size_;
  for (std::size_t end = arena_size_; end > 0;) {
    const std::string_view name = NameEndingAt(arena, end);
    const auto start = static_cast<std::size_t>(name.data() - arena);
    const auto hash = static_cast<std::uint32_t>(FoldedHash(name));
    out -= sizeof hash;
    std::memcpy(arena + out, &hash, sizeof hash);
    end = start;
  }
  std::memmove(arena, arena + out, bytes);
  std::size_t& arena_capacity = arena_.get_deleter().capacity;
  char* shrunk = static_cast<char*>(ResizeBlock(arena, arena_capacity, bytes));
  static_cast<void>(arena_.release());
  arena_.reset(shrunk);
  arena_capacity = bytes;
  slots_.clear();
  slots_.shrink_to_fit();
  hashes_.reserve(2 * count_);
  hashes_.resize(count_);
  std::memcpy(hashes_.data(), arena_.get(), bytes);
  arena_.reset();
  arena_size_ = 0;
  indexed_ = indexed_end_ = 0;
  twins_ = false;
  names_held_ = false;
}

void DirListing::SortHashes() const {
  if (hashes_sorted_ == hashes_.size()) return;
  const auto middle = hashes_.begin() + static_cast<std::ptrdiff_t>(hashes_sorted_);
  std::sort(middle, hashes_.end());
  std::inplace_merge(hashes_.begin(), middle, hashes_.end());
  hashes_sorted_ = hashes_.size();
}

bool DirListing::MayHold(std::string_view name) const {
  if (names_held_) return Find(name).has_value();
  SortHashes();
  return std::binary_search(hashes_.begin(), hashes_.end(),
                            static_cast<std::uint32_t>(FoldedHash(name)));
}

void DirListing::IndexPending() const {
  if (indexed_ == count_) return;
  std::size_t slot_count = slots_.empty() ? 16 : slots_.size();
  while (count_ * 5 > slot_count * 4) slot_count *= 2;
  if (slot_count != slots_.size()) Resize(slot_count);
  // The names not yet indexed, from the last back: each ends where the one after it starts.
  // They are hashed a batch at a time and their slots fetched into the cache together, so
  // that a large index is not waited for once a name.
  const char* arena = arena_.get();
  const std::size_t mask = slots_.size() - 1;
  constexpr std::size_t kBatch = 16;
  std::array<Slot, kBatch> batch;
  for (std::size_t end = arena_size_; end > indexed_end_;) {
    std::size_t count = 0;
    for (; count < kBatch && end > indexed_end_; ++count) {
      const std::string_view name = NameEndingAt(arena, end);
      batch[count] =
          Slot{static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(FoldedHash(name))};
      __builtin_prefetch(&slots_[batch[count].hash & mask], 1);
      end = static_cast<std::size_t>(name.data() - arena);
    }
    for (const Slot& slot : std::span(batch).first(count)) {
      std::size_t i = slot.hash & mask;
      for (; slots_[i].end != 0; i = (i + 1) & mask) {
        if (slots_[i].hash == slot.hash && !twins_ &&
            SameDosName(NameOf(slots_[i]), NameOf(slot))) {
          twins_ = true;
        }
      }
      slots_[i] = slot;
    }
  }
  indexed_ = count_;
  indexed_end_ = arena_size_;
}

std::uint32_t DirListing::IdOf(const Slot& slot) const {
  // Names are numbered as added, and their starts rise in that order.
  const auto start = static_cast<std::uint32_t>(NameOf(slot).data() - arena_.get());
  return static_cast<std::uint32_t>(std::lower_bound(starts_.begin(), starts_.end(), start) -
                                    starts_.begin());
}

std::optional<std::string_view> DirListing::Find(std::string_view name, unsigned char* type) const {
  if (!names_held_) return std::nullopt;
  const Slot* slot = Lookup(name, FoldedHash(name));
  if (slot == nullptr) return std::nullopt;
  if (type != nullptr) *type = static_cast<unsigned char>(arena_.get()[slot->end - 1]);
  return NameOf(*slot);
}

void DirListing::Prefetch(std::span<const std::string_view> names) const {
  if (!names_held_ || names.empty()) return;
  IndexPending();
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  // The index first, for every name; then, once it is in, where each name's first
  // candidate lies in the arena.
  constexpr std::size_t kMost = 128;
  std::array<std::uint32_t, kMost> hashes{};
  const std::size_t count = std::min(names.size(), kMost);
  for (std::size_t i = 0; i < count; ++i) {
    hashes[i] = static_cast<std::uint32_t>(FoldedHash(names[i]));
    __builtin_prefetch(&slots_[hashes[i] & mask]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t at = hashes[i] & mask; slots_[at].end != 0; at = (at + 1) & mask) {
      if (slots_[at].hash != hashes[i]) continue;
      // The entry's end, and its start for a name of up to 15 bytes: where the comparison
      // begins, on the line before when the name crosses one.
      __builtin_prefetch(arena_.get() + slots_[at].end - 1);
      __builtin_prefetch(arena_.get() + (slots_[at].end >= 17 ? slots_[at].end - 17 : 0));
      break;
    }
  }
}

std::optional<std::uint32_t> DirListing::FindIndex(std::string_view name) const {
  const Slot* slot = Lookup(name, FoldedHash(name));
  if (slot == nullptr) return std::nullopt;
  return IdOf(*slot);
}

void DirListing::Place(std::vector<Slot, BlockAllocator<Slot>>& slots, const Slot& slot) {
  const std::size_t mask = slots.size() - 1;
  std::size_t i = slot.hash & mask;
  while (slots[i].end != 0) i = (i + 1) & mask;
  slots[i] = slot;
}

// The indexed names move to an index of `slot_count` slots, the old one freed first when
// every name will be indexed again anyway, so that the two are never held at once.
void DirListing::Resize(std::size_t slot_count) const {
  if (indexed_ == 0 || indexed_end_ == 0) {
    slots_.clear();
    slots_.shrink_to_fit();
    slots_.resize(slot_count);
    return;
  }
  std::vector<Slot, BlockAllocator<Slot>> old(slot_count);
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.end != 0) Place(slots_, slot);
  }
}

}  // namespace tvr
