// The one table of DOS error codes and their message texts.
#include "platform/dos_error.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tvr {
namespace {

// Turns a numeric DOS error code, with the DOS and host paths it concerns, into text for a
// message. The code is looked up in a fixed table, and both the exception's what() and its fuller
// description go through that lookup. In the description each path is first shortened name by
// name, then has its control bytes escaped, so the shortening counts widths as they will show
// after escaping.
struct CodeText {
  int code;
  std::string_view text;
};

constexpr std::array kMessages = {
    CodeText{dos_code::kOutOfMemory, "Out of memory"},
    CodeText{dos_code::kBadFileNameOrNumber, "Bad file name or number"},
    CodeText{dos_code::kFileNotFound, "File not found"},
    CodeText{dos_code::kDeviceIoError, "Device I/O error"},
    CodeText{dos_code::kDiskFull, "Disk full"},
    CodeText{dos_code::kInputPastEnd, "Input past end of file"},
    CodeText{dos_code::kBadRecordNumber, "Bad record number"},
    CodeText{dos_code::kBadFileName, "Bad file name"},
    CodeText{dos_code::kTooManyFiles, "Too many files"},
    CodeText{dos_code::kDeviceUnavailable, "Device unavailable"},
    CodeText{dos_code::kPermissionDenied, "Permission denied"},
    CodeText{dos_code::kDiskNotReady, "Disk not ready"},
    CodeText{dos_code::kDiskMediaError, "Disk-media error"},
    CodeText{dos_code::kPathFileAccessError, "Path/File access error"},
    CodeText{dos_code::kPathNotFound, "Path not found"},
};

}  // namespace

std::string_view DosMessage(int code) {
  for (const CodeText& entry : kMessages) {
    if (entry.code == code) return entry.text;
  }
  return "Unknown error";
}

DosError::DosError(int code, std::string dos_path, std::string host_path)
    : code_(code), dos_path_(std::move(dos_path)), host_path_(std::move(host_path)) {}

// Handing out data() as a C string works because each text DosMessage returns is a whole string
// literal: NUL-terminated and alive for the whole run.
const char* DosError::what() const noexcept { return DosMessage(code_).data(); }

std::string EscapeControlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 128 up pass unchanged, so UTF-8 names stay readable; 27, for instance, becomes
    // \x1b.
    if (byte >= 32 && byte != 127) {
      out.push_back(c);
      continue;
    }
    out += "\\x";
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
  return out;
}

namespace {

// How many characters a byte shows as once control bytes are escaped.
std::size_t ShownWidth(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // An escape is \x and two digits, hence 4; the test must stay the same as in EscapeControlBytes.
  return byte >= 32 && byte != 127 ? 1 : 4;
}

// One name, cut when it shows wider than kMessageNameWidth: its head shows where it starts,
// its tail keeps an extension.
void AppendShortened(std::string& out, std::string_view name) {
  std::size_t width = 0;
  for (const char c : name) width += ShownWidth(c);
  if (width <= kMessageNameWidth) {
    out.append(name);
    return;
  }
  constexpr std::size_t kTail = 8, kHead = kMessageNameWidth - kTail;
  std::size_t head = 0;
  // No bounds check is needed: the whole name shows wider than head and tail together, so both
  // loops stop before they meet. An escape that does not fit is left out whole.
  for (std::size_t shown = 0; shown + ShownWidth(name[head]) <= kHead; ++head) {
    shown += ShownWidth(name[head]);
  }
  std::size_t tail = name.size();
  for (std::size_t shown = 0; shown + ShownWidth(name[tail - 1]) <= kTail; --tail) {
    shown += ShownWidth(name[tail - 1]);
  }
  out.append(name.substr(0, head));
  out += "...[" + std::to_string(tail - head) + " bytes cut]...";
  out.append(name.substr(tail));
}

}  // namespace

std::string ShortenedForMessage(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // Without a separator find_first_of gives npos, which min turns into the rest of the text.
    // Separators are copied as they are, so doubled ones survive.
    const std::size_t stop = std::min(text.find_first_of("\\/ "), text.size());
    AppendShortened(out, text.substr(0, stop));
    if (stop == text.size()) break;
    out.push_back(text[stop]);
    text.remove_prefix(stop + 1);
  }
  return out;
}

std::string DosError::Describe() const {
  std::string line = std::to_string(code_) + " " + std::string(DosMessage(code_));
  if (!dos_path_.empty()) {
    // The drive letter in capitals, as every other line shows drives: the engine names
    // paths on the disc by the drive list's "d:".
    std::string dos_path = dos_path_;
    if (dos_path.size() >= 2 && dos_path[1] == ':' && dos_path[0] >= 'a' && dos_path[0] <= 'z') {
      dos_path[0] = static_cast<char>(dos_path[0] - 'a' + 'A');
    }
    // Escaping comes last: done earlier, a cut could split an escape, and the count of bytes cut
    // would include escape characters.
    line += ": " + EscapeControlBytes(ShortenedForMessage(dos_path));
    if (!host_path_.empty()) {
      line += " (" + EscapeControlBytes(ShortenedForMessage(host_path_)) + ")";
    }
  }
  return line;
}

}  // namespace tvr
