// The appended-bytes hash.
#include "import/append_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tvr {

namespace {

constexpr std::uint64_t kPrime = 1099511628211ull;

// Eight bytes as a little-endian word: one load on the hosts we know.
std::uint64_t LittleEndianWord(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

std::uint64_t MixWord(std::uint64_t hash, const char* bytes) {
  hash = (hash ^ LittleEndianWord(bytes)) * kPrime;
  return hash ^ (hash >> 32);
}

}  // namespace

std::uint64_t HashBytes(std::uint64_t hash, std::string_view bytes) {
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) hash = MixWord(hash, bytes.data() + at);
  for (; at < bytes.size(); ++at) hash = (hash ^ static_cast<unsigned char>(bytes[at])) * kPrime;
  return hash;
}

void AppendHash::Add(std::string_view bytes) {
  size_ += static_cast<std::int64_t>(bytes.size());
  if (pending_size_ > 0) {
    const std::size_t take = std::min(bytes.size(), 8 - pending_size_);
    std::memcpy(pending_ + pending_size_, bytes.data(), take);
    pending_size_ += take;
    bytes.remove_prefix(take);
    if (pending_size_ < 8) return;
    hash_ = MixWord(hash_, pending_);
    pending_size_ = 0;
  }
  const std::size_t whole = bytes.size() / 8 * 8;
  hash_ = HashBytes(hash_, bytes.substr(0, whole));
  pending_size_ = bytes.size() - whole;
  std::memcpy(pending_, bytes.data() + whole, pending_size_);
}

std::uint64_t AppendHash::Value() const {
  return HashBytes(hash_, std::string_view(pending_, pending_size_));
}

}  // namespace tvr
