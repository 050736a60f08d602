// --drive with disc images: told from directories by what the path is, checked at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../platform/dos/iso_images.h"
#include "board.h"
#include "startup/program.h"

namespace tvr {
namespace {

using namespace iso_test;

// Writes every test image into one temporary directory, then parses each value alone. The error
// text is compared in full, so an accepted value must leave it empty.
TEST(ParseOptions, TakesImagesByContentAndRefusesWhatIsNone) {
  const fs::path dir = testing::MakeTempDir();
  fs::create_directories(dir / "tree/GAMES");
  WriteAll(dir / "tree/GAMES/FILES.BBS", "TETRIS.ZIP  blocks\r\n");
  MakeIso(dir / "tree", dir / "walnut.iso", kLevel1);
  // The image is read back once, and the raw, renamed and shortened files below are all cut from
  // these same bytes.
  const std::string iso = ReadAll(dir / "walnut.iso");
  WriteAll(dir / "walnut.bin", RawSectors(iso, RawMode::kMode1));
  WriteAll(dir / "walnut.cue", CueSheet("walnut.bin", RawMode::kMode1));
  // This sheet names a lost.bin that is not written here, so the expected error names both the
  // sheet and the file it could not open.
  WriteAll(dir / "lost.cue", CueSheet("lost.bin", RawMode::kMode1));
  WriteAll(dir / "disc.iso", "not a disc\r\n");                 // the name says nothing
  WriteAll(dir / "plain.dat", iso);                             // the content does
  // 16 * 2048 + 100 keeps the sixteen sectors before the volume descriptors and the first 100
  // bytes of the descriptor sector itself.
  WriteAll(dir / "short.iso", iso.substr(0, 16 * 2048 + 100));  // cut in its descriptor
  const std::string d = dir.string();

  const struct {
    const char* label;
    std::string value;
    std::string error;  // empty when the drive is taken
  } cases[] = {
      {"an .iso", "d=" + d + "/walnut.iso", ""},
      {"a cue sheet", "d=" + d + "/walnut.cue", ""},
      {"a .bin alone", "d=" + d + "/walnut.bin", ""},
      {"an image under another name", "d=" + d + "/plain.dat", ""},
      {"a text file named .iso", "d=" + d + "/disc.iso",
       "drive D: " + d + "/disc.iso: not an ISO 9660 image, a raw CD image or a cue sheet"},
      {"a cue sheet without its .bin", "d=" + d + "/lost.cue",
       "drive D: " + d + "/lost.cue: cannot open " + d + "/lost.bin: No such file or directory"},
      {"an image cut short", "d=" + d + "/short.iso",
       "drive D: " + d + "/short.iso: not an ISO 9660 image, a raw CD image or a cue sheet"},
      {"nothing there", "d=" + d + "/none.iso",
       "no such directory, image or device: '" + d + "/none.iso'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ProgramOptions options = ParseOptions({"--drive", c.value});
    EXPECT_EQ(options.error, c.error);
    // Only an accepted value has a drive to look at; the size check guards the index on the next
    // line.
    if (c.error.empty()) {
      ASSERT_EQ(options.drives.size(), 1u);
      // substr(2) drops "d=", so the stored path must be the rest of the value exactly as given.
      EXPECT_EQ(options.drives[0].second, c.value.substr(2));
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tvr
