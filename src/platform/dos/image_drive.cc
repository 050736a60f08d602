// Name resolution on a disc image, with its directory cache and its guard against loops.
#include "platform/dos/image_drive.h"

#include <algorithm>

#include "platform/dos_error.h"

namespace tvr {
namespace {

// As many directories as host listings are kept: an import goes through one disc directory
// after another, so a few suffice and memory stays flat however many a disc has.
constexpr std::size_t kMaxListings = 8;

}  // namespace

void ThrowImageError(const ImageError& error, std::string_view dos_path,
                     const std::string& image_path) {
  throw DosError(error.code(), std::string(dos_path), image_path + ": " + error.reason());
}

IsoVolume& ImageDrive::volume() {
  if (volume_ == nullptr) volume_ = std::make_unique<IsoVolume>(path_);
  return *volume_;
}

const IsoDirectory& ImageDrive::Listing(const IsoEntry& directory) {
  if (const auto it = listings_.find(directory.extent); it != listings_.end()) {
    it->second.last_used = ++uses_;
    return it->second;
  }
  IsoDirectory read = volume().ReadDirectory(directory);
  if (listings_.size() >= kMaxListings) {
    listings_.erase(std::min_element(
        listings_.begin(), listings_.end(),
        [](const auto& a, const auto& b) { return a.second.last_used < b.second.last_used; }));
  }
  read.last_used = ++uses_;
  return listings_.insert_or_assign(directory.extent, std::move(read)).first->second;
}

const IsoDirectory& ImageDrive::Directory(const std::vector<std::string>& names,
                                          std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) key += '/';
    key += names[i];
  }
  if (const auto it = dirs_.find(key); it != dirs_.end()) return Listing(it->second);

  IsoEntry dir = volume().root();
  std::vector<std::uint64_t> ancestors = {dir.extent};
  for (std::size_t i = 0; i < count; ++i) {
    std::string real;
    const std::optional<IsoEntry> next = Listing(dir).Find(names[i], &real);
    if (!next || !next->directory) {
      throw ImageError(dos_code::kPathNotFound, "no directory " + names[i]);
    }
    if (std::find(ancestors.begin(), ancestors.end(), next->extent) != ancestors.end()) {
      throw ImageError(dos_code::kDeviceIoError, "directory loop: " + real + " at sector " +
                                                     std::to_string(next->extent) +
                                                     " is one of its own ancestors");
    }
    ancestors.push_back(next->extent);
    dir = *next;
  }
  const IsoDirectory& listing = Listing(dir);
  dirs_.emplace(std::move(key), dir);
  return listing;
}

}  // namespace tvr
