// Small helpers of the DOS file services' tests: the code an action threw, whole host files.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace tvr::dos_test {

// Runs `action` and gives the DOS code it threw, 0 when it threw nothing.
inline int CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DosError& error) {
    return error.code();
  }
  return 0;
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tvr::dos_test
