// One open file as the DOS file kinds hold it: a host descriptor or a file of a disc image,
// the access it was opened with, the paths it came from, and the fault seam its operations
// pass through.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos/faults.h"
#include "platform/dos/iso_volume.h"

namespace tvr {

enum class Access { kRead, kWrite, kReadWrite };

// Owns a host file descriptor, or reads a file of a disc image. Move-only; a
// default-constructed or moved-from Descriptor is not open. Nothing is buffered for writing:
// a write that the host refuses (a full disk among them) fails in the operation that made it.
// Takes an open-file-description write lock over the whole of open file `fd`, trying again
// every 20 ms while another holder has a conflicting lock, for at most `wait`; false when the
// wait ran out. A file system that takes no locks counts as locked.
bool WaitForWriteLock(int fd, std::chrono::milliseconds wait);

class Descriptor {
 public:
  Descriptor() = default;
  // Takes `fd`, an open host descriptor. "*faults" must remain live while this Descriptor
  // is open (it belongs to the FileSystem that opened the file).
  Descriptor(int fd, Access access, std::string dos_path, std::string host_path,
             FaultInjector* faults);
  // A file of a disc image, for reading only. "*volume" and "*faults" must remain live while
  // this Descriptor is open (both belong to the FileSystem that opened the file).
  // REQUIRES: `file` lies within the image (IsoVolume::CheckExtent).
  Descriptor(const IsoVolume* volume, IsoEntry file, std::string dos_path, std::string host_path,
             FaultInjector* faults);
  // Closes the descriptor; nothing can report a failure here.
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;

  bool IsOpen() const { return fd_ >= 0 || volume_ != nullptr; }
  Access access() const { return access_; }
  const std::string& dos_path() const { return dos_path_; }
  const std::string& host_path() const { return host_path_; }
  // Puts the file under the seam of `faults` from now on ("*faults" as in the constructor).
  void SeenBy(FaultInjector* faults) { faults_ = faults; }

  // Before an operation of kind `op`: code 52 when not open, then the fault seam. A short
  // write that the seam fires is kept for the next WriteAt.
  void Use(FileOp op);
  // The short write that Use armed for the next WriteAt, taken off it (nullopt when none
  // is), and put back: a write that the seam saw as several lets part of it out unharmed.
  std::optional<Fault> TakeShortWrite() { return std::exchange(short_write_, std::nullopt); }
  void ArmShortWrite(std::optional<Fault> fault) { short_write_ = std::move(fault); }
  // Throws `code` with this file's paths.
  [[noreturn]] void Fail(int code) const;
  // Throws the DOS code for `host_errno` met during `op`, with this file's paths.
  [[noreturn]] void FailHost(int host_errno, FileOp op) const;

  // Reads up to `size` bytes at `offset`; how many, 0 at the end. REQUIRES: open.
  std::size_t ReadAt(char* out, std::size_t size, off_t offset) const;
  // Reads up to `size` bytes from where the last ReadNext stopped (a host file that cannot
  // seek, such as a pipe, is read as it comes); how many, 0 at the end. REQUIRES: open.
  std::size_t ReadNext(char* out, std::size_t size);
  // Writes all of `bytes` at `offset`; code 70 on a disc image. REQUIRES: open.
  // Whole records only: a write that fails part-way (a full disk) is cut back before the
  // failure is thrown, so that the file ends where it ended before: when the file now ends
  // with the bytes this write got out, it is truncated to `offset`. A write inside the file
  // leaves its length alone.
  void WriteAt(std::string_view bytes, off_t offset) { WriteAt(std::span(&bytes, 1), offset); }
  // As above, for bytes given in up to kMaxParts pieces written one after another (a line
  // and its ending), without joining them first.
  static constexpr std::size_t kMaxParts = 4;
  void WriteAt(std::span<const std::string_view> parts, off_t offset);
  // The file's length in bytes. REQUIRES: open.
  std::int64_t Length() const;
  // Cuts the file to `length` bytes; code 70 on a disc image. REQUIRES: open.
  void Truncate(off_t length) const;
  // Allocates the file's blocks up to `length` bytes (the length grows to it when shorter),
  // so that writes within them need no free space later; code 70 on a disc image, 61 when
  // the disk has not that much room. REQUIRES: open.
  void Reserve(off_t length) const;
  // Makes what was written durable before it returns; code 70 on a disc image.
  // REQUIRES: open.
  void Sync() const;
  // Takes a write lock over the whole file (an open-file-description fcntl lock, which DOS
  // programs under the common emulators see and take themselves), waiting up to `wait` for
  // another program's lock; code 70 when it is still held then. A file system without locks
  // takes none, and that is no error. Released by Unlock or when the file is closed.
  // REQUIRES: open, a host file.
  void LockForWrite(std::chrono::milliseconds wait) const;
  void Unlock() const noexcept;

  // Not open afterwards, even when closing fails (a delayed write error, which throws). A
  // fault injected into kClose throws first and leaves it open. No error when not open.
  void Close();

 private:
  void Discard() noexcept;
  // Truncates the file to `start` when it now ends at start + written (written > 0).
  void CutBack(off_t start, off_t written) const noexcept;

  int fd_ = -1;
  const IsoVolume* volume_ = nullptr;  // set instead of fd_ for a file of a disc image
  IsoEntry image_file_;
  std::uint64_t image_position_ = 0;  // where ReadNext goes on in image_file_
  Access access_ = Access::kReadWrite;
  std::string dos_path_;
  std::string host_path_;
  FaultInjector* faults_ = nullptr;
  std::optional<Fault> short_write_;  // fired by Use(kWrite), spent by the next WriteAt
};

}  // namespace tvr
