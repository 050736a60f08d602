// The compact directory listing.
#include "platform/dos/dir_listing.h"

#include <algorithm>

#include "platform/text.h"

namespace tvr {

std::string_view WithoutTrailingDots(std::string_view name) {
  const std::size_t end = name.find_last_not_of('.');
  return end == std::string_view::npos ? name : name.substr(0, end + 1);
}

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

}  // namespace

std::string_view DirListing::NameAt(std::uint32_t id) const {
  const std::uint32_t start = starts_[id];
  const std::size_t end = id + 1 < starts_.size() ? starts_[id + 1] : arena_.size();
  return std::string_view(arena_).substr(start, end - start - kTrailer);
}

std::string_view DirListing::NameOf(const Slot& slot) const {
  const auto low = static_cast<unsigned char>(arena_[slot.end - 3]);
  const auto high = static_cast<unsigned char>(arena_[slot.end - 2]);
  const std::size_t length = low | (std::size_t{high} << 8);
  return std::string_view(arena_).substr(slot.end - kTrailer - length, length);
}

// Every name that folds alike lies in this probe run: it is scanned to its end, as an exact
// match added later still wins over a case match added earlier.
const DirListing::Slot* DirListing::Lookup(std::string_view name, std::uint64_t hash,
                                           Slot** empty) const {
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
      folded_match = &slot;
    }
  }
  if (empty != nullptr) *empty = const_cast<Slot*>(&slots_[i]);
  return folded_match;
}

void DirListing::Add(std::string_view name, unsigned char type) {
  if ((size() + 1) * 2 > slots_.size()) Grow();
  const std::uint64_t hash = FoldedHash(name);
  Slot* empty = nullptr;
  if (const Slot* held = Lookup(name, hash, &empty); held != nullptr && NameOf(*held) == name) {
    return;
  }
  starts_.push_back(static_cast<std::uint32_t>(arena_.size()));
  arena_.append(name);
  arena_.push_back(static_cast<char>(name.size() & 0xff));
  arena_.push_back(static_cast<char>(name.size() >> 8));
  arena_.push_back(static_cast<char>(type));
  *empty = Slot{static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(hash)};
}

std::uint32_t DirListing::IdOf(const Slot& slot) const {
  // Names are numbered as added, and their starts rise in that order.
  const auto start = static_cast<std::uint32_t>(NameOf(slot).data() - arena_.data());
  return static_cast<std::uint32_t>(std::lower_bound(starts_.begin(), starts_.end(), start) -
                                    starts_.begin());
}

std::optional<std::string_view> DirListing::Find(std::string_view name, unsigned char* type) const {
  const Slot* slot = Lookup(name, FoldedHash(name));
  if (slot == nullptr) return std::nullopt;
  if (type != nullptr) *type = static_cast<unsigned char>(arena_[slot->end - 1]);
  return NameOf(*slot);
}

std::optional<std::uint32_t> DirListing::FindIndex(std::string_view name) const {
  const Slot* slot = Lookup(name, FoldedHash(name));
  if (slot == nullptr) return std::nullopt;
  return IdOf(*slot);
}

// Storage still grows geometrically: a directory read block by block reserves again and again.
void DirListing::Reserve(std::size_t names, std::size_t bytes) {
  if (names > starts_.capacity()) {
    starts_.reserve(std::max(names, 2 * starts_.capacity()));
  }
  arena_.reserve(bytes + kTrailer * names);  // a string's storage doubles at least
  while (names * 2 > slots_.size()) Grow();
}

void DirListing::Grow() {
  std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.end == 0) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].end != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace tvr
