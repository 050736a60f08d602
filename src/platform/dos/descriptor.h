// One open host file as the DOS file kinds hold it: the descriptor, the access it was opened
// with, the paths it came from, and the fault seam its operations pass through.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/faults.h"

namespace tvr {

enum class Access { kRead, kWrite, kReadWrite };

// Owns a host file descriptor. Move-only; a default-constructed or moved-from Descriptor is
// not open. Nothing is buffered for writing: a write that the host refuses (a full disk
// among them) fails in the operation that made it.
class Descriptor {
 public:
  Descriptor() = default;
  // Takes `fd`, an open host descriptor. "*faults" must remain live while this Descriptor
  // is open (it belongs to the FileSystem that opened the file).
  Descriptor(int fd, Access access, std::string dos_path, std::string host_path,
             FaultInjector* faults);
  // Closes the descriptor; nothing can report a failure here.
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;

  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  Access access() const { return access_; }
  const std::string& dos_path() const { return dos_path_; }
  const std::string& host_path() const { return host_path_; }

  // Before an operation of kind `op`: code 52 when not open, then the fault seam. A short
  // write that the seam fires is kept for the next WriteAt.
  void Use(FileOp op);
  // Throws `code` with this file's paths.
  [[noreturn]] void Fail(int code) const;
  // Throws the DOS code for `host_errno` met during `op`, with this file's paths.
  [[noreturn]] void FailHost(int host_errno, FileOp op) const;

  // Writes all of `bytes` at `offset`. REQUIRES: open.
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

  // Not open afterwards, even when closing fails (a delayed write error, which throws). A
  // fault injected into kClose throws first and leaves it open. No error when not open.
  void Close();

 private:
  void Discard() noexcept;
  // Truncates the file to `start` when it now ends at start + written (written > 0).
  void CutBack(off_t start, off_t written) const noexcept;

  int fd_ = -1;
  Access access_ = Access::kReadWrite;
  std::string dos_path_;
  std::string host_path_;
  FaultInjector* faults_ = nullptr;
  std::optional<Fault> short_write_;  // fired by Use(kWrite), spent by the next WriteAt
};

}  // namespace tvr
