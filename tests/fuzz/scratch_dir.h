// A scratch directory for a fuzz target's files, made once per run (the targets map it as
// drive C:).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace tvr::fuzz {

inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string pattern = "/tmp/tvr-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return dir;
}

}  // namespace tvr::fuzz
