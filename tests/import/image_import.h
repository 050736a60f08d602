// The same import run on a disc as a directory and then on images of that directory: the
// board's files must come out byte for byte the same.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "../platform/dos/iso_images.h"
#include "import_fixture.h"

namespace tvr::import_test {

// What a run leaves on the board: the areas, each data file, the upload log.
struct BoardFiles {
  std::string database;
  std::map<std::string, std::string> data_files;
  std::string log;
};

// How an image of the disc is made: xorriso's options, and whether the drive is then a cue
// sheet over raw sectors of the image.
struct ImageKind {
  const char* label;
  std::string_view options;
  bool raw_mode1 = false;
};

class ImageImportTest : public ImportFixture {
 protected:
  BoardFiles Snapshot() const {
    BoardFiles files{Database(), {}, Log()};
    for (const auto& entry : fs::directory_iterator(data_)) {
      files.data_files[entry.path().filename().string()] = ReadBytes(entry.path());
    }
    return files;
  }

  // Imports the disc laid out in disc_ as a directory, then once from each kind of image of
  // it with D: on the image, and expects the same board files every time and the image
  // unchanged. disc_ is the directory again afterwards.
  void ExpectSameImportFromImages(DiscFamily family, const std::vector<ImageKind>& kinds) {
    Run(family);
    ASSERT_EQ(exit_status(), 0) << failure_report();
    const BoardFiles want = Snapshot();
    ASSERT_FALSE(want.data_files.empty());

    const fs::path tree = root_ / "tree";
    fs::rename(disc_, tree);
    for (const ImageKind& kind : kinds) {
      SCOPED_TRACE(kind.label);
      ClearBoard();
      const fs::path iso = root_ / "disc.iso";
      iso_test::MakeIso(tree, iso, kind.options);
      if (HasFatalFailure()) break;
      fs::path image = disc_;  // D: maps to disc_, now the image itself
      if (kind.raw_mode1) {
        iso_test::WriteAll(root_ / "disc.bin",
                           iso_test::RawSectors(ReadBytes(iso), iso_test::RawMode::kMode1));
        iso_test::WriteAll(disc_, iso_test::CueSheet("disc.bin", iso_test::RawMode::kMode1));
        fs::remove(iso);
        image = root_ / "disc.bin";
      } else {
        fs::rename(iso, disc_);
      }
      const std::string image_bytes = ReadBytes(image);
      const auto image_time = fs::last_write_time(image);

      Run(family);
      EXPECT_EQ(exit_status(), 0) << failure_report();
      const BoardFiles got = Snapshot();
      EXPECT_EQ(got.database, want.database);
      EXPECT_EQ(got.log, want.log);
      ASSERT_EQ(got.data_files.size(), want.data_files.size());
      for (const auto& [name, bytes] : want.data_files) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(got.data_files.count(name) == 1 && got.data_files.at(name) == bytes);
      }
      EXPECT_TRUE(ReadBytes(image) == image_bytes);
      EXPECT_EQ(fs::last_write_time(image), image_time);
      state_.reset();  // closes the image
      file_system_.reset();
      fs::remove(disc_);
      fs::remove(root_ / "disc.bin");
    }
    fs::rename(tree, disc_);
  }
};

}  // namespace tvr::import_test
