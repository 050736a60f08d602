// An open host directory that several holders share.
#pragma once

#include <memory>

namespace tvr {

// An open host directory, closed when the last of its holders lets go: the names of a
// listing are measured relative to it, so that the host need not walk each name's whole
// path again, and measuring ahead keeps it open as long as a thread may use it.
class DirHandle {
 public:
  DirHandle() = default;
  // Takes `fd`, an open descriptor, or none when it is negative.
  explicit DirHandle(int fd);
  DirHandle(DirHandle&&) noexcept = default;
  DirHandle& operator=(DirHandle&&) noexcept = default;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;

  // The descriptor; -1 when none is held.
  int get() const { return owner_ == nullptr ? -1 : owner_->fd; }
  // One more holder of the same descriptor.
  DirHandle Share() const;
  // Lets go of the descriptor, which closes once no other holder has it.
  void Reset() { owner_.reset(); }

 private:
  struct Owner {
    explicit Owner(int descriptor) : fd(descriptor) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner();
    int fd;
  };
  std::shared_ptr<const Owner> owner_;
};

}  // namespace tvr
