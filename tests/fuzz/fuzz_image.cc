// Fuzz target: disc images as drives. Any bytes, taken as the image file of drive D:, are
// read the way an import reads a disc: the index and a listing opened and read line by line,
// files measured, a path with ".." and one in another letter case. Whatever the bytes, each
// step ends with a length, a line, or a DosError: never a crash, a hang or a read outside the
// image, and the image file itself is never changed.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/dos/file_system.h"
#include "platform/dos_error.h"
#include "scratch_dir.h"

namespace {

using tvr::fuzz::ScratchDir;

void Require(bool holds) {
  if (!holds) std::abort();
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads at most a few hundred lines of a text file of the image; a damaged image may end it
// with a DosError at any line.
void ReadText(tvr::FileSystem& files, std::string_view dos_path) {
  try {
    tvr::TextInput text = files.OpenTextInput(dos_path);
    for (int line = 0; line < 300 && !text.AtEnd(); ++line) text.ReadLine();
    text.Close();
  } catch (const tvr::DosError&) {
  }
}

void Measure(tvr::FileSystem& files, std::string_view dos_path) {
  try {
    const auto length = files.MeasureLength(dos_path);
    if (length) Require(*length >= 0);
  } catch (const tvr::DosError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string image = ScratchDir() + "/disc.iso";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  tvr::DriveTable drives;
  drives.Map('C', ScratchDir());
  drives.Map('D', image);
  try {
    tvr::FileSystem files(drives, ScratchDir());
    ReadText(files, "D:\\_BBS\\DIRS.TXT");
    ReadText(files, "D:\\GAMES\\FILES.BBS");
    Measure(files, "D:\\GAMES\\TETRIS.ZIP");
    Measure(files, "d:\\games\\Tetris.Zip");
    Measure(files, "D:\\..\\GAMES\\SUB\\DEEP.TXT");
    Measure(files, "D:\\README");
    ReadText(files, "D:\\NIGHT\\TEXT\\DIR0");
  } catch (const tvr::DosError&) {
    // Not an image this reader takes: refused as a whole, which is fine.
  }
  Require(Read(image) == bytes);
  return 0;
}
