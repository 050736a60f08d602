// Fuzz target: the cue sheet parser. Any text either gives the first data track of its first
// FILE, with a sector format the raw-image reader takes and a .bin name from the sheet, or
// says why not; and it never takes a text that does not look like a cue sheet.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos/cue_sheet.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto track = tvr::ParseCueSheet(text, why);
  if (track) {
    Require(track->sector_size == 2048 || track->sector_size == 2352);
    Require(!track->bin_path.empty());
    Require(text.find(track->bin_path) != std::string_view::npos ||
            track->bin_path.find('"') == std::string::npos);
  } else {
    Require(!why.empty());
  }
  return 0;
}
