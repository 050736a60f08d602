// Disc images on the host: telling the kinds apart and reading logical sectors from each.
#include "platform/dos/disc_image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos/cue_sheet.h"
#include "platform/dos/host_error.h"
#include "platform/dos/iso9660_format.h"
#include "platform/dos_error.h"

namespace tvr {
namespace {

// A cue sheet is a few lines a track; anything longer is no sheet.
constexpr std::size_t kMaxCueSheetSize = 64 * 1024;
// Raw sectors read at once.
constexpr std::uint64_t kRawChunk = 32;

// The DOS code for a host error on an image: a missing file or an empty drive is a disc
// that is not there, a refusal an access error, anything else a device fault.
int ImageCode(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENOMEDIUM:
    case ENXIO:
      return dos_code::kDiskNotReady;
    case EACCES:
    case EPERM:
      return dos_code::kPathFileAccessError;
    case ENOMEM:
      return dos_code::kOutOfMemory;
    default:
      return dos_code::kDeviceIoError;
  }
}

[[noreturn]] void ThrowHost(int err, const std::string& what) {
  throw ImageError(ImageCode(err), what + ": " + std::strerror(err));
}

[[noreturn]] void ThrowBad(const std::string& reason) {
  throw ImageError(dos_code::kDeviceIoError, reason);
}

// Opens `path` for reading without waiting on it: a FIFO or a terminal would block the open
// (or the first read) for ever, so anything but a regular file or a block device is
// refused before it is read. `named` is how a refusal names the file ("" for the image
// itself, whose path the error carries anyway).
int OpenReadOnly(const std::string& path, const std::string& what, const std::string& named) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) ThrowHost(errno, what);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    ThrowHost(err, what);
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    close(fd);
    ThrowBad((named.empty() ? "" : named + " is ") + "neither a disc image nor a block device");
  }
  // Reads of the image wait for the device as any read does.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    close(fd);
    ThrowHost(err, what);
  }
  return fd;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

bool HasStandardIdentifier(const char* descriptor) {
  return std::string_view(descriptor + iso9660::descriptor::kIdentifier,
                          iso9660::descriptor::kStandardIdentifier.size()) ==
         iso9660::descriptor::kStandardIdentifier;
}

}  // namespace

DiscImage::DiscImage(const std::string& path) : path_(path), data_path_(path) {
  fd_ = OpenReadOnly(path, "cannot open it", "");
  try {
    Classify();
  } catch (...) {
    close(fd_);
    throw;
  }
}

DiscImage::~DiscImage() {
  if (fd_ >= 0) close(fd_);
}

std::string DiscImage::InData() const {
  return data_path_ == path_ ? std::string() : " in " + data_path_;
}

void DiscImage::ReadHost(std::uint64_t offset, std::size_t size, char* out) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = RetryInterrupted(
        [&] { return pread(fd_, out + done, size - done, static_cast<off_t>(offset + done)); });
    if (n < 0) ThrowHost(errno, "read error" + InData());
    if (n == 0) ThrowBad("the image ends at byte " + std::to_string(offset + done) + InData());
    done += static_cast<std::size_t>(n);
  }
}

void DiscImage::Classify() {
  struct stat st {};
  if (fstat(fd_, &st) != 0) ThrowHost(errno, "cannot examine it");
  if (S_ISBLK(st.st_mode)) {
    std::uint64_t bytes = 0;
    if (ioctl(fd_, BLKGETSIZE64, &bytes) != 0) ThrowHost(errno, "cannot take its size");
    host_size_ = bytes;
  } else {
    host_size_ = static_cast<std::uint64_t>(st.st_size);  // a regular file (OpenReadOnly)
  }

  const auto sector16_is_iso = [&] {
    sector_count_ = host_size_ >= base_offset_ ? (host_size_ - base_offset_) / stride_ : 0;
    if (sector_count_ <= iso9660::kFirstDescriptorSector) return false;
    std::vector<char> sector(iso9660::kSectorSize);
    try {
      Read(iso9660::kFirstDescriptorSector, 1, sector.data());
    } catch (const ImageError& error) {
      if (error.code() != dos_code::kDeviceIoError) throw;  // a host failure, not the content
      return false;
    }
    return HasStandardIdentifier(sector.data());
  };

  if (sector16_is_iso()) return;  // a plain image or a device
  if (S_ISBLK(st.st_mode)) ThrowBad("the disc holds no ISO 9660 volume");

  char sync[iso9660::raw::kSyncSize] = {};
  if (host_size_ >= sizeof sync) {
    ReadHost(0, sizeof sync, sync);
    if (std::memcmp(sync, iso9660::raw::kSync, sizeof sync) == 0) {
      stride_ = iso9660::raw::kSectorSize;
      if (sector16_is_iso()) return;  // a .bin given without its sheet
      ThrowBad("raw CD image without an ISO 9660 volume in its first track");
    }
  }

  if (host_size_ > 0 && host_size_ <= kMaxCueSheetSize) {
    std::string text(static_cast<std::size_t>(host_size_), '\0');
    ReadHost(0, text.size(), text.data());
    if (LooksLikeCueSheet(text)) {
      std::string why;
      const std::optional<CueDataTrack> track = ParseCueSheet(text, why);
      if (!track) ThrowBad("cue sheet: " + why);
      data_path_ = track->bin_path.starts_with('/') ? track->bin_path
                                                    : DirectoryOf(path_) + "/" + track->bin_path;
      const int bin = OpenReadOnly(data_path_, "cannot open " + data_path_, data_path_);
      close(fd_);
      fd_ = bin;
      if (fstat(fd_, &st) != 0) ThrowHost(errno, "cannot examine " + data_path_);
      host_size_ = static_cast<std::uint64_t>(st.st_size);
      stride_ = track->sector_size;
      base_offset_ = track->start_sector * stride_;
      if (sector16_is_iso()) return;
      ThrowBad("the data track in " + data_path_ + " holds no ISO 9660 volume");
    }
  }
  ThrowBad("not an ISO 9660 image, a raw CD image or a cue sheet");
}

void DiscImage::Read(std::uint64_t first, std::uint64_t count, char* out) const {
  if (first > sector_count_ || count > sector_count_ - first) {
    ThrowBad("sector " + std::to_string(std::max(first, sector_count_)) +
             " is past the end of the image (" + std::to_string(sector_count_) + " sectors)" +
             InData());
  }
  if (stride_ == iso9660::kSectorSize) {
    ReadHost(base_offset_ + first * stride_, static_cast<std::size_t>(count * stride_), out);
    return;
  }
  std::vector<char> raw(static_cast<std::size_t>(std::min(count, kRawChunk) * stride_));
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t n = std::min(count - done, kRawChunk);
    ReadHost(base_offset_ + (first + done) * stride_, static_cast<std::size_t>(n * stride_),
             raw.data());
    for (std::uint64_t i = 0; i < n; ++i) {
      const char* sector = raw.data() + i * stride_;
      const std::string where = "raw sector " + std::to_string(first + done + i);
      if (std::memcmp(sector, iso9660::raw::kSync, iso9660::raw::kSyncSize) != 0) {
        ThrowBad(where + " has no sync pattern" + InData());
      }
      std::size_t data = 0;
      const auto mode = static_cast<unsigned char>(sector[iso9660::raw::kMode]);
      if (mode == 1) {
        data = iso9660::raw::kMode1Data;
      } else if (mode == 2 && (static_cast<unsigned char>(sector[iso9660::raw::kMode2Submode]) &
                               iso9660::raw::kSubmodeForm2) == 0) {
        data = iso9660::raw::kMode2Data;
      } else {
        ThrowBad(where + " is mode " + std::to_string(mode) + (mode == 2 ? " form 2" : "") +
                 ", not a data sector" + InData());
      }
      std::memcpy(out + (done + i) * iso9660::kSectorSize, sector + data, iso9660::kSectorSize);
    }
    done += n;
  }
}

}  // namespace tvr
