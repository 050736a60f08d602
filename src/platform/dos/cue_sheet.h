// The data track of a cue sheet: which .bin file holds it, in what sector format, from where.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvr {

struct CueDataTrack {
  std::string bin_path;            // as the sheet names it, relative to the sheet's directory
  std::size_t sector_size = 0;     // 2352 for raw sectors (MODE1/2352, MODE2/2352), or 2048
  std::uint64_t start_sector = 0;  // the track's INDEX 01, in sectors of the file
};

// Whether `text` reads as a cue sheet: only text bytes, a FILE line and a TRACK line.
bool LooksLikeCueSheet(std::string_view text);

// The first data track of the sheet's first FILE; nullopt with `why` set when there is none
// this reader can take (audio only, an unknown mode, a FILE that is not BINARY, no INDEX 01).
std::optional<CueDataTrack> ParseCueSheet(std::string_view text, std::string& why);

}  // namespace tvr
