// The RAII host descriptor under every DOS file kind.
#include "platform/dos/descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/dos/host_error.h"
#include "platform/dos_error.h"

namespace tvr {

// Gives one interface to two kinds of open file: a host descriptor, or a file inside an ISO volume
// when volume_ is set. Most operations branch on volume_ first: reads go to the volume, while
// writing, resizing, syncing and locking are refused with kPermissionDenied. Failures leave as
// DosError with the DOS path. Use comes before an operation: it checks that the file is open and
// lets the fault injector step in, possibly leaving a short write for the next WriteAt. `faults`
// is called without a null test, so it must be present and outlive the object.
Descriptor::Descriptor(int fd, Access access, std::string dos_path, std::string host_path,
                       FaultInjector* faults)
    : fd_(fd),
      access_(access),
      dos_path_(std::move(dos_path)),
      host_path_(std::move(host_path)),
      faults_(faults) {}

// The volume is borrowed: it is never freed here and must outlive the descriptor.
Descriptor::Descriptor(const IsoVolume* volume, IsoEntry file, std::string dos_path,
                       std::string host_path, FaultInjector* faults)
    : volume_(volume),
      image_file_(file),
      access_(Access::kRead),
      dos_path_(std::move(dos_path)),
      host_path_(std::move(host_path)),
      faults_(faults) {}

Descriptor::~Descriptor() { Discard(); }

// The source gives up both handles, so its destructor closes nothing and the host descriptor keeps
// a single owner.
Descriptor::Descriptor(Descriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      volume_(std::exchange(other.volume_, nullptr)),
      image_file_(other.image_file_),
      image_position_(other.image_position_),
      access_(other.access_),
      dos_path_(std::move(other.dos_path_)),
      host_path_(std::move(other.host_path_)),
      faults_(other.faults_) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this test a self-assignment would close its own file before taking it over.
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    volume_ = std::exchange(other.volume_, nullptr);
    image_file_ = other.image_file_;
    image_position_ = other.image_position_;
    access_ = other.access_;
    dos_path_ = std::move(other.dos_path_);
    host_path_ = std::move(other.host_path_);
    faults_ = other.faults_;
  }
  return *this;
}

// Ignores an error from close, as destructor and move must not throw; Close is the way to learn of
// one.
void Descriptor::Discard() noexcept {
  volume_ = nullptr;
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

void Descriptor::Use(FileOp op) {
  if (!IsOpen()) throw DosError(dos_code::kBadFileNameOrNumber);
  // Drops a short write left by an earlier Use that no WriteAt picked up.
  short_write_.reset();
  std::optional<Fault> fault = faults_->Fire(op, dos_path_);
  if (!fault) return;
  // A write fault with a byte count isn't thrown yet: WriteAt first puts out that many bytes, then
  // fails. Other faults fail here, before the file is touched.
  if (op == FileOp::kWrite && fault->written >= 0) {
    short_write_ = std::move(fault);
    return;
  }
  throw DosError(fault->code, dos_path_);
}

void Descriptor::Fail(int code) const { throw DosError(code, dos_path_, host_path_); }

void Descriptor::FailHost(int host_errno, FileOp op) const {
  ThrowHostError(host_errno, op, dos_path_, host_path_);
}

// Leaves the position that ReadNext uses alone, for both kinds of file. The result may be less
// than `size`, as at the end of the file.
std::size_t Descriptor::ReadAt(char* out, std::size_t size, off_t offset) const {
  if (volume_ != nullptr) {
    try {
      return volume_->ReadFile(image_file_, static_cast<std::uint64_t>(offset), out, size);
    } catch (const ImageError& error) {
      throw DosError(error.code(), dos_path_, host_path_ + ": " + error.reason());
    }
  }
  const ssize_t n = RetryUnlessStopped([&] { return pread(fd_, out, size, offset); });
  if (n < 0) FailHost(errno, FileOp::kRead);
  return static_cast<std::size_t>(n);
}

std::size_t Descriptor::ReadNext(char* out, std::size_t size) {
  if (volume_ != nullptr) {
    const std::size_t n = ReadAt(out, size, static_cast<off_t>(image_position_));
    // An image file has no kernel file position, so this field stands in for it and moves by what
    // was really read.
    image_position_ += n;
    return n;
  }
  const ssize_t n = RetryUnlessStopped([&] { return read(fd_, out, size); });
  if (n < 0) FailHost(errno, FileOp::kRead);
  return static_cast<std::size_t>(n);
}

// Writes the parts as one run of bytes, going on after partial writes until all are out. On
// failure it tries to take back what this call appended, then throws, so that a retry doesn't
// leave half a record behind.
void Descriptor::WriteAt(std::span<const std::string_view> parts, off_t offset) {
  if (volume_ != nullptr) Fail(dos_code::kPermissionDenied);
  std::array<iovec, kMaxParts> pieces{};
  std::size_t count = 0;
  std::size_t total = 0;
  for (const std::string_view part : parts) {
    if (count == kMaxParts) throw std::logic_error("too many parts for one write");
    // iovec has no const form; the write calls only read through the pointer.
    pieces[count++] = iovec{const_cast<char*>(part.data()), part.size()};
    total += part.size();
  }
  // Taken out of the member, so the fault strikes once and a repeated write goes through.
  const std::optional<Fault> short_write = std::exchange(short_write_, std::nullopt);
  std::size_t left = total;
  if (short_write) {
    // Of 10 bytes with `written` 4, only 4 go out before the cut and the error. A count above the
    // total is held to the total, and the call still fails.
    left = static_cast<std::size_t>(
        std::min<std::int64_t>(short_write->written, static_cast<std::int64_t>(total)));
  }
  const off_t start = offset;
  iovec* next = pieces.data();
  while (left > 0) {
    // The pieces from `next` on, the last one cut where the bytes allowed out end.
    std::array<iovec, kMaxParts> out{};
    int used = 0;
    for (std::size_t room = left; room > 0 && next + used < pieces.data() + count; ++used) {
      out[used] = next[used];
      out[used].iov_len = std::min(out[used].iov_len, room);
      room -= out[used].iov_len;
    }
    // One piece goes out by pwrite(2), which costs the kernel less than a vector of one.
    const ssize_t n = RetryInterrupted([&] {
      return used == 1 ? pwrite(fd_, out[0].iov_base, out[0].iov_len, offset)
                       : pwritev(fd_, out.data(), used, offset);
    });
    if (n < 0) {
      // CutBack makes system calls of its own that may overwrite errno.
      const int err = errno;
      CutBack(start, offset - start);
      FailHost(err, FileOp::kWrite);
    }
    offset += n;
    left -= static_cast<std::size_t>(n);
    // Step over what went out: whole pieces, then into the one it ended in.
    for (auto done = static_cast<std::size_t>(n); done > 0;) {
      // With pieces of 3 and 5 bytes and 4 written, the first step finishes the 3-byte piece and
      // the second moves 1 byte into the next, leaving 4 for the following round.
      const std::size_t step = std::min(done, next->iov_len);
      next->iov_base = static_cast<char*>(next->iov_base) + step;
      next->iov_len -= step;
      done -= step;
      if (next->iov_len == 0) ++next;
    }
    while (next < pieces.data() + count && next->iov_len == 0) ++next;
  }
  if (short_write) {
    CutBack(start, offset - start);
    Fail(short_write->code);
  }
}

// Cuts only when the file ends exactly where the written bytes do. After 20 bytes at 100, a length
// of 120 goes back to 100, while a length of 500 is left alone. Its own failures stay silent
// because the caller is about to throw the error that matters.
void Descriptor::CutBack(off_t start, off_t written) const noexcept {
  struct stat st {};
  if (written <= 0 || fstat(fd_, &st) != 0 || st.st_size != start + written) return;
  RetryInterrupted([&] { return ftruncate(fd_, start); });
}

std::int64_t Descriptor::Length() const {
  if (volume_ != nullptr) return image_file_.size;
  struct stat st {};
  if (fstat(fd_, &st) != 0) FailHost(errno, FileOp::kRead);
  return static_cast<std::int64_t>(st.st_size);
}

void Descriptor::Truncate(off_t length) const {
  if (volume_ != nullptr) Fail(dos_code::kPermissionDenied);
  if (RetryInterrupted([&] { return ftruncate(fd_, length); }) != 0) {
    FailHost(errno, FileOp::kWrite);
  }
}

// Allocates space from the start up to `length`, so later writes in that range don't run out of
// disk. A shorter file grows to `length`; a longer one keeps its size.
void Descriptor::Reserve(off_t length) const {
  if (volume_ != nullptr) Fail(dos_code::kPermissionDenied);
  // posix_fallocate returns its error instead of setting errno.
  const int failed = posix_fallocate(fd_, 0, length);
  if (failed != 0) FailHost(failed, FileOp::kWrite);
}

void Descriptor::Sync() const {
  if (volume_ != nullptr) Fail(dos_code::kPermissionDenied);
  if (RetryInterrupted([&] { return fsync(fd_); }) != 0) FailHost(errno, FileOp::kWrite);
}

// Asks again about every 20 ms until the lock is granted or the time is up. It tries before it
// looks at the deadline, so a wait of 0 still makes one attempt, and a wait of 50 ms can end
// nearer 60.
bool WaitForWriteLock(int fd, std::chrono::milliseconds wait) {
  // Zeroed start and length cover the whole file, including what is appended later, and open file
  // description locks require the zero l_pid.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const auto until = std::chrono::steady_clock::now() + wait;
  // This kind of lock belongs to the open file, not the process: closing another descriptor of the
  // same file doesn't drop it, and two separate opens in one process exclude each other.
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return true;  // a file system without locks
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void Descriptor::LockForWrite(std::chrono::milliseconds wait) const {
  if (volume_ != nullptr) Fail(dos_code::kPermissionDenied);
  if (!WaitForWriteLock(fd_, wait)) Fail(dos_code::kPermissionDenied);
}

void Descriptor::Unlock() const noexcept {
  // Makes the call harmless after Close and on an image file that has no host descriptor.
  if (fd_ < 0) return;
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  fcntl(fd_, F_OFD_SETLK, &lock);
}

void Descriptor::Close() {
  if (!IsOpen()) return;
  // Comes before anything is released: if it throws, the file is still open, and Close can be
  // repeated or the destructor can finish the job.
  faults_->Check(FileOp::kClose, dos_path_);
  volume_ = nullptr;
  if (fd_ < 0) return;
  // fd_ is cleared whatever close returns, since Linux has freed the number even on an error, and
  // a second close could hit a file opened since. A delayed write error can surface here, so it is
  // reported as a write failure.
  if (close(std::exchange(fd_, -1)) != 0 && errno != EINTR) FailHost(errno, FileOp::kWrite);
}

}  // namespace tvr
