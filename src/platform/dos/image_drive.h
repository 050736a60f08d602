// A DOS drive on a disc image: DOS names resolved through the primary volume's directories,
// each directory read once and kept as long as a host directory's listing would be.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/iso_volume.h"

namespace tvr {

// Throws `error` as a DosError of its code, naming `dos_path`, and the image and what is
// wrong with it as the host path ("/discs/walnut.iso: directory loop at sector 23").
[[noreturn]] void ThrowImageError(const ImageError& error, std::string_view dos_path,
                                  const std::string& image_path);

class ImageDrive {
 public:
  // Nothing is opened until the drive is first used.
  explicit ImageDrive(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The volume, opened on first use. Throws ImageError when the image cannot be opened or is
  // not one; the next use tries again.
  IsoVolume& volume();

  // The directory that the first `count` of `names` lead to from the root. Throws ImageError:
  // 76 when a name on the way is missing or names a file, 57 when a directory on the way is
  // one of its own ancestors (a loop) or is damaged. The reference stays valid until the next
  // call.
  // REQUIRES: count <= names.size(); no name is empty, "." or "..".
  const IsoDirectory& Directory(const std::vector<std::string>& names, std::size_t count);

  // Directory extents read so far (each is read once while it stays cached).
  std::uint64_t directories_read() const {
    return volume_ == nullptr ? 0 : volume_->directories_read();
  }

 private:
  const IsoDirectory& Listing(const IsoEntry& directory);

  std::string path_;
  std::unique_ptr<IsoVolume> volume_;
  // Directories by extent, at most as many as host listings are kept.
  std::unordered_map<std::uint64_t, IsoDirectory> listings_;
  std::uint64_t uses_ = 0;
  // Resolved directories by their names joined with '/'.
  std::unordered_map<std::string, IsoEntry> dirs_;
};

}  // namespace tvr
