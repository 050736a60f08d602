// The logical 2048-byte sectors of a disc held in a host file: an ISO 9660 image, a raw
// image of 2352-byte sectors (a .bin, given itself or through its .cue sheet), or an
// optical drive's block device.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tvr {

// What is wrong with an image or the host file under it: the DOS code it stands for and a
// few words for the operator ("directory loop at sector 23"), which do not repeat the
// image's path.
class ImageError : public std::exception {
 public:
  ImageError(int code, std::string reason) : code_(code), reason_(std::move(reason)) {}
  int code() const { return code_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  int code_;
  std::string reason_;
};

class DiscImage {
 public:
  // Opens `path` read-only, never locked, and tells by its content which kind of image it is
  // (a block device is read as a plain image). Throws ImageError: the host's code when it
  // cannot be opened or read (71 for a drive without a disc), 57 for an image whose kind is
  // not recognised or whose cue sheet names no readable data track.
  explicit DiscImage(const std::string& path);
  ~DiscImage();
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;

  // The path given, and the host file the sectors come from (the .bin of a cue sheet).
  const std::string& path() const { return path_; }
  const std::string& data_path() const { return data_path_; }
  // Whole logical sectors the host file holds: an image cut short has fewer than it claims.
  std::uint64_t sector_count() const { return sector_count_; }
  std::size_t raw_sector_size() const { return stride_; }

  // Reads logical sectors [first, first + count) into `out` (count x 2048 bytes). Throws
  // ImageError 57 for a sector past the end of the host file, a raw sector without sync or
  // of mode 2 form 2 (no 2048-byte payload), and the host's code for a failed read. EDC and
  // ECC are not checked: the drive corrected what it could when the image was made, and an
  // image converted from a plain one has none.
  void Read(std::uint64_t first, std::uint64_t count, char* out) const;

 private:
  void ReadHost(std::uint64_t offset, std::size_t size, char* out) const;
  void Classify();
  // " in FILE.BIN" when the sectors come from another file than the one given.
  std::string InData() const;

  std::string path_;
  std::string data_path_;
  int fd_ = -1;
  std::uint64_t host_size_ = 0;
  std::size_t stride_ = 2048;      // bytes a sector takes in the host file
  std::uint64_t base_offset_ = 0;  // where the data track starts in the host file
  std::uint64_t sector_count_ = 0;
};

}  // namespace tvr
