// The open descriptors of the test's own process, as /proc shows them.
#pragma once

#include <filesystem>
#include <system_error>

namespace tvr::test_support {

// How many open descriptors of this process lead to `path` (as /proc/self/fd names it: a
// canonical path).
inline int DescriptorsOn(const std::filesystem::path& path) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) ++count;
  }
  return count;
}

}  // namespace tvr::test_support
