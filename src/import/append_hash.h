// The hash that the journal keeps of the bytes an import appended to a file, so that undo
// can tell them from bytes written since; the history's digests of listings use it too.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tvr {

// A 64-bit hash of `bytes` in the manner of FNV-1a, eight bytes (a little-endian word) at a
// time, the rest byte by byte, continuing from `hash` (start from kHashStart).
// REQUIRES: a run of calls over one range splits it only at multiples of 8 bytes.
inline constexpr std::uint64_t kHashStart = 14695981039346656037ull;
std::uint64_t HashBytes(std::uint64_t hash, std::string_view bytes);

// How a range is hashed.
enum class HashKind {
  // HashBytes from kHashStart: one chain through every word. The history's digests, and
  // the journals before their fourth version.
  kOneChain,
  // Four chains side by side, each through every fourth word of the range's whole groups of
  // 32 bytes, folded into one at the end; the bytes after the last whole group then go on
  // as HashBytes does. The journals from their fourth version on: a processor works on the
  // four at once, where one chain has each word wait for the one before.
  kFourChains,
};

// The hash of a range given in pieces of any length, as they are written: Value() is the
// hash of every piece added, joined.
class AppendHash {
 public:
  explicit AppendHash(HashKind kind = HashKind::kOneChain);
  void Add(std::string_view bytes);
  std::uint64_t Value() const;
  HashKind kind() const { return kind_; }
  // How many bytes were added.
  std::int64_t size() const { return size_; }

 private:
  // Adds whole groups (group_ bytes each) to the chains.
  void AddGroups(const char* bytes, std::size_t groups);

  HashKind kind_;
  std::size_t group_;                    // 8 or 32 bytes
  std::array<std::uint64_t, 4> chains_;  // one used for kOneChain
  char pending_[32] = {};                // the bytes after the whole groups
  std::size_t pending_size_ = 0;
  std::int64_t size_ = 0;
};

}  // namespace tvr
