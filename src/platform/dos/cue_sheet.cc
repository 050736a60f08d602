// Cue sheets: the few commands that locate a disc's data track.
#include "platform/dos/cue_sheet.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tvr {
namespace {

// Finds the first data track of a cue sheet by reading it as lines of words. LooksLikeCueSheet and
// ParseCueSheet both walk the text through ForEachLine, which splits each line with Words, and
// compare commands in capitals. ParseCueSheet is a small state machine over FILE, TRACK and INDEX
// lines. The walk can't be stopped early, so a flag makes it ignore the lines after the decision.
constexpr std::uint64_t kFramesPerSecond = 75;
constexpr std::uint64_t kSecondsPerMinute = 60;

std::string UpperAscii(std::string_view word) {
  std::string out(word);
  // toupper is undefined for negative values, so a byte above 127 must pass through unsigned char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A line's words; a word in double quotes may hold blanks.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::size_t end = i;
    if (line[i] == '"') {
      end = line.find('"', i + 1);
      // A missing closing quote lets the word run to the end of the line. `i` then ends one past
      // the line's size, which the outer loop's test still stops.
      if (end == std::string_view::npos) end = line.size();
      words.emplace_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    words.emplace_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

// Each CR and each LF ends a line, so a CR LF pair yields an extra empty one; a visitor must
// accept an empty word list.
template <class Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) end = text.size();
    visit(Words(text.substr(0, end)));
    // The last line may have no line end, and remove_prefix must not go beyond the text.
    text.remove_prefix(std::min(text.size(), end + 1));
  }
}

// "mm:ss:ff" as frames (sectors), nullopt when it is not one.
std::optional<std::uint64_t> Frames(std::string_view msf) {
  std::uint64_t parts[3] = {0, 0, 0};
  std::size_t part = 0;
  bool digit_seen = false;
  for (const char c : msf) {
    // A colon needs a digit before it, and a third one is refused, so ":02:00" is no time.
    if (c == ':' && part < 2 && digit_seen) {
      ++part;
      digit_seen = false;
    } else if (c >= '0' && c <= '9' && parts[part] < 100000) {
      // A part that has reached 100000 takes no further digit, which keeps it below a million and
      // the sum far from overflow.
      parts[part] = parts[part] * 10 + static_cast<std::uint64_t>(c - '0');
      digit_seen = true;
    } else {
      return std::nullopt;
    }
  }
  if (part != 2 || !digit_seen || parts[1] >= kSecondsPerMinute || parts[2] >= kFramesPerSecond) {
    return std::nullopt;
  }
  // "00:02:00" is (0 * 60 + 2) * 75 + 0 = 150 sectors.
  return (parts[0] * kSecondsPerMinute + parts[1]) * kFramesPerSecond + parts[2];
}

}  // namespace

bool LooksLikeCueSheet(std::string_view text) {
  const bool all_text = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes above 127 pass, so names in a national code page are accepted; a NUL or another
    // control byte is not.
    return byte >= 32 || c == '\r' || c == '\n' || c == '\t';
  });
  if (!all_text) return false;
  bool file = false, track = false;
  ForEachLine(text, [&](const std::vector<std::string>& words) {
    if (words.empty()) return;
    const std::string command = UpperAscii(words[0]);
    file = file || command == "FILE";
    track = track || command == "TRACK";
  });
  return file && track;
}

std::optional<CueDataTrack> ParseCueSheet(std::string_view text, std::string& why) {
  std::optional<CueDataTrack> track;
  int files = 0;
  bool binary = false, in_data_track = false, indexed = false, done = false;
  // `why` doubles as the verdict: it starts filled, and only a readable INDEX 01 clears it.
  why = "no data track";
  ForEachLine(text, [&](const std::vector<std::string>& words) {
    if (done || words.empty()) return;
    const std::string command = UpperAscii(words[0]);
    if (command == "FILE") {
      if (++files > 1) {
        done = true;  // the data track is in the first file
        return;
      }
      binary = words.size() >= 3 && UpperAscii(words[2]) == "BINARY";
      if (words.size() >= 2) {
        // Without a file name `track` stays empty, and the TRACK lines after it are then passed
        // over.
        track.emplace();
        track->bin_path = words[1];
      }
    } else if (command == "TRACK" && in_data_track) {
      // The data track ended without its INDEX 01: it has no start, so there is no data
      // track, whatever the tracks after it hold.
      done = true;
    } else if (command == "TRACK" && words.size() >= 3 && track) {
      const std::string mode = UpperAscii(words[2]);
      if (mode == "MODE1/2352" || mode == "MODE2/2352") {
        track->sector_size = 2352;
      } else if (mode == "MODE1/2048") {
        track->sector_size = 2048;
      } else if (mode != "AUDIO") {
        why = "track mode " + words[2] + " is not read";
        done = true;
        return;
      }
      // Audio tracks ahead of the data track are skipped, and their INDEX lines don't count.
      in_data_track = mode != "AUDIO";
    } else if (command == "INDEX" && words.size() >= 3 && in_data_track && words[1] == "01") {
      const auto frames = Frames(words[2]);
      // Set even for a bad time, so that the check after the walk doesn't replace the more exact
      // reason.
      indexed = true;
      if (!frames) {
        why = "bad INDEX time " + words[2];
      } else {
        track->start_sector = *frames;
        why.clear();
      }
      done = true;
    }
  });
  // Covers a data track cut short by another TRACK, a second FILE or the end of the sheet.
  if (in_data_track && !indexed) why = "the data track has no INDEX 01";
  if (!why.empty()) return std::nullopt;
  if (!binary) {
    why = "the data track's FILE is not BINARY";
    return std::nullopt;
  }
  // FILE "" would send the reader to the sheet's own directory.
  if (track->bin_path.empty()) {
    why = "the data track's FILE names no file";
    return std::nullopt;
  }
  return track;
}

}  // namespace tvr
