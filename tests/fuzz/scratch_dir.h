// A scratch directory for a fuzz target's files, made once per run under TMPDIR (the targets
// map it as drive C:) and removed with what it holds when the target exits.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tvr::fuzz {

inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp != nullptr && *tmp != '\0' ? std::string(tmp) : "/tmp");
    pattern += "/tvr-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  // Registered once `dir` is made, so it runs before `dir` is destroyed. A target that
  // crashes leaves its directory behind, next to the input that crashed it.
  [[maybe_unused]] static const bool removed_at_exit = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDir(), ignored);
    });
    return true;
  }();
  return dir;
}

}  // namespace tvr::fuzz
