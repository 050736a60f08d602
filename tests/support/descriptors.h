// The open descriptors of the test's own process, as /proc shows them.
#pragma once

#include <filesystem>
#include <string>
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

// Every open descriptor of this process and what it leads to, a line each: for the message
// of a check on descriptors that fails.
inline std::string OpenDescriptors() {
  std::string lines;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    lines += entry.path().filename().string() + " -> " + (error ? "?" : target.string()) + '\n';
  }
  return lines;
}

}  // namespace tvr::test_support
