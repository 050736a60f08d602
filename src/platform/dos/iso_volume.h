// The primary volume of an ISO 9660 image: its directories as DOS saw them through its CD-ROM
// extensions, and the bytes of its files. Joliet and Rock Ridge records are never read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dir_listing.h"
#include "platform/dos/disc_image.h"

namespace tvr {

// Where a file's or directory's data lies. Lengths are 32-bit in the format; the first
// sector of the data is the record's extent plus its extended attribute length, which can
// pass 2^32 and is therefore held in 64 bits (CheckExtent then finds it past the image).
struct IsoEntry {
  std::uint64_t extent = 0;  // first sector of the data, past any extended attribute record
  std::uint32_t size = 0;    // bytes
  bool directory = false;
};

// One directory's names and records. A name is the record's identifier without its ";1"
// version and without the "." of a name that has no extension ("README." is README).
class IsoDirectory {
 public:
  // The record for `name`, matched as on a host directory: exactly first, then without
  // regard to letter case. `real` (when given) gets the name as recorded.
  std::optional<IsoEntry> Find(std::string_view name, std::string* real = nullptr) const;
  std::size_t size() const { return entries_.size(); }

  // When the directory was last used, for dropping the least recently used ones.
  std::uint64_t last_used = 0;

 private:
  friend class IsoVolume;
  // Adds a record; a second record of the same name (an older version) is passed over.
  void Add(std::string_view name, const IsoEntry& entry);

  DirListing names_;  // name i of names_ belongs to entries_[i]
  std::vector<IsoEntry> entries_;
};

// Directories larger than this are absurd extents: over a million 8.3 records, far beyond
// any disc, so a damaged length cannot make a run read gigabytes into memory.
constexpr std::uint32_t kMaxDirectoryBytes = 64u << 20;

class IsoVolume {
 public:
  // Opens the image and reads its primary volume descriptor. Throws ImageError (57 for an
  // image without a primary ISO 9660 volume).
  explicit IsoVolume(const std::string& path);

  const DiscImage& image() const { return image_; }
  const IsoEntry& root() const { return root_; }

  // Reads and parses a directory's extent. Throws ImageError 57 for an extent past the end of
  // the image or larger than kMaxDirectoryBytes, a directory that does not start with its own
  // record, a record shorter than its identifier or running past its sector, and a bad
  // identifier (empty, or holding a zero byte).
  IsoDirectory ReadDirectory(const IsoEntry& directory) const;

  // Throws ImageError 57 when a file's extent runs past the end of the image.
  void CheckExtent(const IsoEntry& file) const;

  // Reads up to `size` bytes of `file` from byte `offset` into `out`; returns how many (0 at
  // the end of the file). Throws ImageError as DiscImage::Read does.
  std::size_t ReadFile(const IsoEntry& file, std::uint64_t offset, char* out,
                       std::size_t size) const;

  // Directory extents read so far: each directory is read once while it stays cached.
  std::uint64_t directories_read() const { return directories_read_; }

 private:
  DiscImage image_;
  IsoEntry root_;
  mutable std::uint64_t directories_read_ = 0;
};

}  // namespace tvr
