// The appended-bytes hash.
#include "import/append_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tvr {

namespace {

// Hashes bytes mostly as eight-byte words, so that the result does not depend on how AppendHash's
// input was cut. Add holds back in pending_ what falls short of a whole group, AddGroups runs
// whole groups through one chain or four, and Value folds the chains and hashes the held bytes in
// a local, so adding can go on afterwards.
constexpr std::uint64_t kPrime = 1099511628211ull;

// Eight bytes as a little-endian word: one load on the hosts we know.
std::uint64_t LittleEndianWord(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  // Swapped so that a big-endian host gets the same hash for the same bytes.
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * kPrime;
  // A product carries changes only towards higher bits; this shift brings the upper half back into
  // the lower.
  return hash ^ (hash >> 32);
}

std::uint64_t MixWord(std::uint64_t hash, const char* bytes) {
  return Mix(hash, LittleEndianWord(bytes));
}

// Where the four chains start: apart, so that words moved from one chain to another change
// the hash.
constexpr std::array<std::uint64_t, 4> kFourStarts = {
    kHashStart, kHashStart ^ 0x9e3779b97f4a7c15ull, kHashStart ^ 0x3c6ef372fe94f82aull,
    kHashStart ^ 0xdaa66d2c7ddf743full};

}  // namespace

std::uint64_t HashBytes(std::uint64_t hash, std::string_view bytes) {
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) hash = MixWord(hash, bytes.data() + at);
  for (; at < bytes.size(); ++at) hash = (hash ^ static_cast<unsigned char>(bytes[at])) * kPrime;
  return hash;
}

AppendHash::AppendHash(HashKind kind)
    : kind_(kind),
      group_(kind == HashKind::kFourChains ? 32 : 8),
      chains_(kind == HashKind::kFourChains ? kFourStarts
                                            : std::array<std::uint64_t, 4>{kHashStart}) {}

void AppendHash::AddGroups(const char* bytes, std::size_t groups) {
  if (kind_ == HashKind::kOneChain) {
    chains_[0] = HashBytes(chains_[0], std::string_view(bytes, groups * 8));
    return;
  }
  // The four chains in locals, so that the compiler keeps them in registers side by side.
  std::uint64_t a = chains_[0], b = chains_[1], c = chains_[2], d = chains_[3];
  for (const char* end = bytes + groups * 32; bytes != end; bytes += 32) {
    a = MixWord(a, bytes);
    b = MixWord(b, bytes + 8);
    c = MixWord(c, bytes + 16);
    d = MixWord(d, bytes + 24);
  }
  chains_ = {a, b, c, d};
}

void AppendHash::Add(std::string_view bytes) {
  size_ += static_cast<std::int64_t>(bytes.size());
  if (pending_size_ > 0) {
    // With groups of 32, 20 bytes pending and 50 added, 12 fill the group, 32 go straight to the
    // chains and 6 stay pending.
    const std::size_t take = std::min(bytes.size(), group_ - pending_size_);
    std::memcpy(pending_ + pending_size_, bytes.data(), take);
    pending_size_ += take;
    bytes.remove_prefix(take);
    // The input is used up here; going on would reset pending_size_ and lose the held bytes.
    if (pending_size_ < group_) return;
    AddGroups(pending_, 1);
    pending_size_ = 0;
  }
  const std::size_t groups = bytes.size() / group_;
  AddGroups(bytes.data(), groups);
  pending_size_ = bytes.size() - groups * group_;
  std::memcpy(pending_, bytes.data() + groups * group_, pending_size_);
}

std::uint64_t AppendHash::Value() const {
  std::uint64_t hash = chains_[0];
  if (kind_ == HashKind::kFourChains) {
    for (std::size_t i = 1; i < chains_.size(); ++i) hash = Mix(hash, chains_[i]);
  }
  // Fewer than group_ bytes are left, up to 31 with four chains: three words and seven single
  // bytes.
  return HashBytes(hash, std::string_view(pending_, pending_size_));
}

}  // namespace tvr
