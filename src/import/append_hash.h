// The hash that the journal keeps of the bytes an import appended to a file, so that undo
// can tell them from bytes written since.
#pragma once

#include <cstdint>
#include <string_view>

namespace tvr {

// A 64-bit hash of `bytes` in the manner of FNV-1a, eight bytes (a little-endian word) at a
// time, the rest byte by byte, continuing from `hash` (start from kHashStart).
// REQUIRES: a run of calls over one range splits it only at multiples of 8 bytes.
inline constexpr std::uint64_t kHashStart = 14695981039346656037ull;
std::uint64_t HashBytes(std::uint64_t hash, std::string_view bytes);

// HashBytes of a range given in pieces of any length, as they are written: Value() is
// HashBytes(kHashStart, every piece added, joined).
class AppendHash {
 public:
  void Add(std::string_view bytes);
  std::uint64_t Value() const;
  // How many bytes were added.
  std::int64_t size() const { return size_; }

 private:
  std::uint64_t hash_ = kHashStart;  // of the whole words added so far
  char pending_[8] = {};             // the bytes after them, fewer than 8
  std::size_t pending_size_ = 0;
  std::int64_t size_ = 0;
};

}  // namespace tvr
