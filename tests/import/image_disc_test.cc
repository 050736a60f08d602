// The sample discs imported from images of themselves: plain ISO 9660 and a cue sheet over
// raw mode 1 sectors give the board files and log that the directories give.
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

}  // namespace
}  // namespace tvr::import_test
