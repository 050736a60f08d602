// What every screen has: the wake-up source that lets another thread reach the event loop.
#include "platform/ui/screen.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace tvr::ui {

Screen::Screen() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

Screen::~Screen() { close(wake_fd_); }

void Screen::Wake() {
  // Only a counter at its limit refuses the write, and it is readable then all the same.
  const std::uint64_t one = 1;
  while (write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool Screen::TakeWake() {
  std::uint64_t count = 0;
  ssize_t got = 0;
  do {
    got = read(wake_fd_, &count, sizeof count);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof count);
}

}  // namespace tvr::ui
