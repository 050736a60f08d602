// Fuzz target: the text-line reader. Whatever bytes a file holds, TextInput returns the
// lines a plain model of its rules finds (carriage return, with a line feed after it, or a
// bare line feed ends a line; byte 26 ends the file; a last line without an ending still
// counts), even when a read fails on the way, and never more memory than a small multiple
// of what it returns.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/file_system.h"
#include "scratch_dir.h"

namespace {

using tvr::fuzz::ScratchDir;

// A line longer than the reader's limit is its first kMaxLineLength bytes.
void AddLine(std::vector<std::string>& lines, std::string_view line) {
  lines.emplace_back(line.substr(0, std::min(line.size(), tvr::TextInput::kMaxLineLength)));
}

std::vector<std::string> ModelLines(std::string_view bytes) {
  std::vector<std::string> lines;
  const std::size_t eof = bytes.find('\x1a');
  if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t stop = bytes.find_first_of("\r\n", pos);
    if (stop == std::string_view::npos) {
      AddLine(lines, bytes.substr(pos));
      break;
    }
    AddLine(lines, bytes.substr(pos, stop - pos));
    pos = stop + 1;
    if (bytes[stop] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(ScratchDir() + "/input.txt", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  tvr::DriveTable drives;
  drives.Map('C', ScratchDir());
  tvr::FileSystem files(drives, ScratchDir());
  // One read fails on the way (which one, the first byte chooses): a failed read or end
  // test consumes nothing, so the lines read are the same.
  const int fail_at = size > 0 ? data[0] % 8 : 0;
  files.faults().Add({tvr::FileOp::kRead, "", tvr::dos_code::kDeviceIoError, fail_at, 1});
  tvr::TextInput input = files.OpenTextInput("C:\\INPUT.TXT");
  const std::vector<std::string> model = ModelLines(bytes);
  std::vector<std::string> lines;
  std::size_t peeked_up_to = 0;  // the lines before it were given to PeekLines
  bool failed = false;
  for (;;) {
    try {
      if (input.AtEnd()) break;
      std::string line = input.ReadLine();
      // A line holds no byte that ends a line, and its buffer stays near its length.
      if (line.find_first_of(std::string_view("\r\n\x1a", 3)) != std::string::npos) std::abort();
      if (line.capacity() > 2 * line.size() + 64) std::abort();
      lines.push_back(std::move(line));
      // The lines peeked at are the next ones, each given once.
      std::size_t next = std::max(lines.size(), peeked_up_to);
      input.PeekLines([&](std::string_view peeked) {
        if (next >= model.size()) std::abort();
        if (peeked.substr(0, tvr::TextInput::kMaxLineLength) != model[next]) std::abort();
        ++next;
        return true;
      });
      peeked_up_to = next;
    } catch (const tvr::DosError& error) {
      if (failed || error.code() != tvr::dos_code::kDeviceIoError) std::abort();
      failed = true;
    }
  }
  files.faults().Clear();  // a fault not met by the lines is not for the end tests below
  if (lines != ModelLines(bytes)) std::abort();
  // Past the end, reading is code 62 and the end test stays true.
  try {
    input.ReadLine();
    std::abort();
  } catch (const tvr::DosError& error) {
    if (error.code() != tvr::dos_code::kInputPastEnd) std::abort();
  }
  if (!input.AtEnd()) std::abort();
  return 0;
}
