// A scratch directory for a test: a new, empty directory under the system's temporary
// directory, or an exception that says why there is none, so that no test goes on to work
// in a directory it did not make.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace tvr::test_support {

// Makes <temp>/<prefix>XXXXXX with mkdtemp(3); throws std::system_error when it cannot.
// Removing it is the caller's.
inline std::filesystem::path MakeScratchDir(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  return pattern;
}

}  // namespace tvr::test_support
