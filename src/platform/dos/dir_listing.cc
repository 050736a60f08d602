// The compact directory listing.
#include "platform/dos/dir_listing.h"

#include "platform/text.h"

namespace tvr {
namespace {

// FNV-1a over the upper-cased bytes, so names that differ in case only share a hash.
std::uint64_t FoldedHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : name) {
    hash ^= UpperCp850(static_cast<std::uint8_t>(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

// The hash's top bits, which the slot index (its low bits) does not use until a directory
// holds billions of names.
std::uint16_t TagOf(std::uint64_t hash) { return static_cast<std::uint16_t>(hash >> 48); }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCp850(static_cast<std::uint8_t>(a[i])) != UpperCp850(static_cast<std::uint8_t>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::string_view DirListing::NameAt(std::uint32_t id) const {
  return std::string_view(arena_).substr(starts_[id], starts_[id + 1] - starts_[id] - 1);
}

void DirListing::Add(std::string_view name) {
  if (const auto found = Find(name); found && *found == name) return;
  if (starts_.empty()) starts_.push_back(0);
  if ((size() + 1) * 2 > slots_.size()) Grow();
  const auto id = static_cast<std::uint32_t>(size());
  arena_.append(name);
  arena_.push_back('\0');
  starts_.push_back(static_cast<std::uint32_t>(arena_.size()));
  Insert(id, FoldedHash(name));
}

std::optional<std::string_view> DirListing::Find(std::string_view name) const {
  const std::optional<std::uint32_t> id = FindIndex(name);
  if (!id) return std::nullopt;
  return NameAt(*id);
}

std::optional<std::uint32_t> DirListing::FindIndex(std::string_view name) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t hash = FoldedHash(name);
  const std::uint16_t tag = TagOf(hash);
  std::optional<std::uint32_t> folded_match;
  // Every name that folds alike lies in this probe run: scan it all, as an exact match added
  // later still wins over a case match added earlier.
  for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
    if (tags_[i] != tag) continue;
    const std::uint32_t id = slots_[i] - 1;
    const std::string_view candidate = NameAt(id);
    if (candidate == name) return id;
    if (SameIgnoringCase(candidate, name) && (!folded_match || id < *folded_match)) {
      folded_match = id;
    }
  }
  return folded_match;
}

void DirListing::Insert(std::uint32_t id, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = id + 1;
  tags_[i] = TagOf(hash);
}

void DirListing::Grow() {
  slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, 0);
  tags_.assign(slots_.size(), 0);
  for (std::uint32_t id = 0; id < size(); ++id) Insert(id, FoldedHash(NameAt(id)));
}

}  // namespace tvr
