// The sample discs imported from images of themselves: plain ISO 9660 and a cue sheet over
// raw mode 1 sectors give the board files and log that the directories give.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image_import.h"

namespace tvr::import_test {
namespace {

const fs::path kDiscs = fs::path(TVR_SOURCE_DIR) / "examples" / "discs";

const std::vector<ImageKind> kKinds = {
    {"level 1", iso_test::kLevel1},
    {"level 1 with Rock Ridge and Joliet", iso_test::kLevel1RockRidgeJoliet},
    {"cue sheet over raw mode 1 sectors", iso_test::kLevel1, true},
};

TEST_F(ImageImportTest, WalnutCreekSampleDiscFromItsImages) {
  fs::copy(kDiscs / "walnut", disc_, fs::copy_options::recursive);
  ExpectSameImportFromImages(DiscFamily::kWalnutCreek, kKinds);
}

TEST_F(ImageImportTest, NightOwlSampleDiscFromItsImages) {
  fs::copy(kDiscs / "nightowl", disc_, fs::copy_options::recursive);
  ExpectSameImportFromImages(DiscFamily::kNightOwl, kKinds);
}

// Each entry of a data file as its name and FileSize, read at the offsets of the layout.
std::vector<std::pair<std::string, std::int64_t>> NamesAndSizes(std::string_view data_file) {
  std::vector<std::pair<std::string, std::int64_t>> entries;
  for (std::size_t at = 0; at + 582 <= data_file.size(); at += 582) {
    const std::string_view entry = data_file.substr(at, 582);
    std::int64_t size = 0;
    for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(entry[378 + i]);
    entries.emplace_back(std::string(entry.substr(382, 12)), size);
  }
  return entries;
}

// DOS reads "README." and "README" as one name. The directory holds the names with their
// trailing dots and in mixed case; the image records them as "README.;1", shown as README.
// The listing names one with its dot, one without, one in another letter case, and the index
// names a directory with a trailing dot: every file is found, from the directory and from
// the image alike.
TEST_F(ImageImportTest, TrailingDotsAndLetterCaseAreOneNameOnEveryDriveKind) {
  Disc("_BBS/DIRS.TXT", "\\GAMES Games\r\n\\UTIL. Utilities\r\n");
  Disc("GAMES/FILES.BBS",
       "README.      Read me first\r\nNOTES        Notes\r\nTETRIS.ZIP   Blocks\r\n");
  DiscFile("GAMES/README.", 100);
  DiscFile("GAMES/NOTES.", 200);
  DiscFile("GAMES/Tetris.Zip", 300);
  Disc("UTIL/FILES.BBS", "Disk.        A disk tool\r\n");
  DiscFile("UTIL/DISK", 400);
  Run(DiscFamily::kWalnutCreek);
  ASSERT_EQ(exit_status(), 0) << failure_report();
  const std::vector<std::pair<std::string, std::int64_t>> games = {
      {"README.     ", 100}, {"NOTES       ", 200}, {"TETRIS.ZIP  ", 300}};
  EXPECT_EQ(NamesAndSizes(DataFile("CD000000")), games);
  const std::vector<std::pair<std::string, std::int64_t>> util = {{"Disk.       ", 400}};
  EXPECT_EQ(NamesAndSizes(DataFile("CD000001")), util);
  ClearBoard();
  ExpectSameImportFromImages(DiscFamily::kWalnutCreek, kKinds);
}

// A listed name that leads through a directory the disc does not have (either separator),
// through a file as if it were one, or spells a byte DOS refuses on the way, names no file
// on the disc: its entry is written with size 0 and the run goes on to the next directory,
// complete.
TEST_F(ImageImportTest, ListedNamesThatLeadNowhereAreMissingFiles) {
  Disc("_BBS/DIRS.TXT", "\\GAMES Games\r\n\\UTIL Utilities\r\n");
  Disc("GAMES/FILES.BBS",
       "AB/CD.ZIP    slash\r\nAB\\CD.ZIP    backslash\r\nA?\\B.ZIP     refused byte\r\n"
       "ONE.ZIP\\X    a file on the way\r\nONE.ZIP      found\r\n");
  DiscFile("GAMES/ONE.ZIP", 100);
  Disc("UTIL/FILES.BBS", "DISK.ZIP     later directory\r\n");
  DiscFile("UTIL/DISK.ZIP", 200);
  Run(DiscFamily::kWalnutCreek);
  ASSERT_EQ(exit_status(), 0) << failure_report();
  const std::vector<std::pair<std::string, std::int64_t>> games = {{"AB/CD.ZIP   ", 0},
                                                                   {"AB\\CD.ZIP   ", 0},
                                                                   {"A?\\B.ZIP    ", 0},
                                                                   {"ONE.ZIP\\X   ", 0},
                                                                   {"ONE.ZIP     ", 100}};
  EXPECT_EQ(NamesAndSizes(DataFile("CD000000")), games);
  const std::vector<std::pair<std::string, std::int64_t>> util = {{"DISK.ZIP    ", 200}};
  EXPECT_EQ(NamesAndSizes(DataFile("CD000001")), util);
  ClearBoard();
  ExpectSameImportFromImages(DiscFamily::kWalnutCreek, kKinds);
}

// The disc is only read: a data-file directory on the disc's drive, however it is named,
// or on a disc image, is refused before anything is opened, with the status of a board that
// cannot be worked on, and nothing is created anywhere.
TEST_F(ImageImportTest, ADataFileDirectoryOnTheDiscIsRefusedAndNothingIsCreated) {
  fs::copy(kDiscs / "walnut", disc_, fs::copy_options::recursive);
  fs::create_directories(disc_ / "DATA");
  const struct {
    const char* label;
    const char* data_file_dir;
    bool image;
  } cases[] = {
      {"on the disc's drive", "D:\\DATA", false},
      {"the disc's directory through the board's drive", "C:\\disc\\DATA", false},
      {"on a disc image", "D:\\DATA", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ClearBoard();
    if (c.image) {
      iso_test::MakeIso(disc_, root_ / "disc.iso", iso_test::kLevel1);
      fs::rename(disc_, root_ / "tree");
      fs::rename(root_ / "disc.iso", disc_);
    }
    Prepare(DiscFamily::kWalnutCreek);
    const std::string dir = c.data_file_dir;
    state().system_paths.data_file_dir = dir + std::string(40 - dir.size(), ' ');
    Continue();
    EXPECT_EQ(exit_status(), kBoardUnusable);
    EXPECT_NE(failure_report().find("lies on the disc in d:, which is never written"),
              std::string::npos)
        << failure_report();
    EXPECT_EQ(Database(), "");
    EXPECT_TRUE(fs::is_empty(data_));
    EXPECT_TRUE(progress().areas.empty());
    if (c.image) {
      state_.reset();
      file_system_.reset();
      fs::remove(disc_);
      fs::rename(root_ / "tree", disc_);
    }
    EXPECT_TRUE(fs::is_empty(disc_ / "DATA"));
  }
}

}  // namespace
}  // namespace tvr::import_test
