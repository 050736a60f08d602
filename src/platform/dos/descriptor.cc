// The RAII host descriptor under every DOS file kind.
#include "platform/dos/descriptor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/dos/host_error.h"
#include "platform/dos_error.h"

namespace tvr {

Descriptor::Descriptor(int fd, Access access, std::string dos_path, std::string host_path,
                       FaultInjector* faults)
    : fd_(fd),
      access_(access),
      dos_path_(std::move(dos_path)),
      host_path_(std::move(host_path)),
      faults_(faults) {}

Descriptor::~Descriptor() { Discard(); }

Descriptor::Descriptor(Descriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      access_(other.access_),
      dos_path_(std::move(other.dos_path_)),
      host_path_(std::move(other.host_path_)),
      faults_(other.faults_) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    access_ = other.access_;
    dos_path_ = std::move(other.dos_path_);
    host_path_ = std::move(other.host_path_);
    faults_ = other.faults_;
  }
  return *this;
}

void Descriptor::Discard() noexcept {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

void Descriptor::Use(FileOp op) {
  if (!IsOpen()) throw DosError(dos_code::kBadFileNameOrNumber);
  short_write_.reset();
  std::optional<Fault> fault = faults_->Fire(op, dos_path_);
  if (!fault) return;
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

void Descriptor::WriteAt(std::string_view bytes, off_t offset) {
  const off_t start = offset;
  const std::optional<Fault> short_write = std::exchange(short_write_, std::nullopt);
  if (short_write) {
    bytes = bytes.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(
                                short_write->written, static_cast<std::int64_t>(bytes.size()))));
  }
  while (!bytes.empty()) {
    const ssize_t n = pwrite(fd_, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      CutBack(start, offset - start);
      FailHost(err, FileOp::kWrite);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  if (short_write) {
    CutBack(start, offset - start);
    Fail(short_write->code);
  }
}

void Descriptor::CutBack(off_t start, off_t written) const noexcept {
  struct stat st {};
  if (written <= 0 || fstat(fd_, &st) != 0 || st.st_size != start + written) return;
  while (ftruncate(fd_, start) != 0 && errno == EINTR) {
  }
}

std::int64_t Descriptor::Length() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) FailHost(errno, FileOp::kRead);
  return static_cast<std::int64_t>(st.st_size);
}

void Descriptor::Close() {
  if (!IsOpen()) return;
  faults_->Check(FileOp::kClose, dos_path_);
  if (close(std::exchange(fd_, -1)) != 0 && errno != EINTR) FailHost(errno, FileOp::kWrite);
}

}  // namespace tvr
