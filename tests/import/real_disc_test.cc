// A real Walnut Creek disc (the CP/M CD-ROM of September 1994) imported end to end: its
// listings with their real bytes, every other file as a sparse file of its real length.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "image_import.h"
#include "import_fixture.h"
#include "platform/text.h"

namespace tvr::import_test {
namespace {

const fs::path kDiscData = fs::path(TVR_SOURCE_DIR) / "tests" / "data" / "cpm-1994";

// Lays the disc out under `dest` from SIZES.txt ("<size>\t<path>" per line): a file that
// listings/ holds is copied, every other one is created sparse at its length.
void Materialize(const fs::path& dest) {
  std::ifstream sizes(kDiscData / "SIZES.txt", std::ios::binary);
  ASSERT_TRUE(sizes) << kDiscData;
  std::string line;
  while (std::getline(sizes, line)) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::uintmax_t size = std::stoull(line.substr(0, tab));
    const std::string path = line.substr(tab + 1);
    const fs::path target = dest / path;
    fs::create_directories(target.parent_path());
    const fs::path listing = kDiscData / "listings" / path;
    if (fs::exists(listing)) {
      fs::copy_file(listing, target);
    } else {
      std::ofstream(target, std::ios::binary).close();
      fs::resize_file(target, size);
    }
  }
}

std::int64_t Le32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

class RealDiscTest : public ImportFixture {
 protected:
  // The name of the area whose path is `path`, "" when none.
  std::string AreaNamed(std::string_view path) {
    const std::string database = Database();
    for (std::size_t at = 0; at + 131 <= database.size(); at += 131) {
      if (database.substr(at + 8, 32) == FixedPath(path)) return database.substr(at, 8);
    }
    return "";
  }
  // The entry of `area` whose FileName is `name`, "" when none.
  std::string EntryNamed(std::string_view area, std::string_view name) {
    const std::string data = DataFile(area);
    std::string field(name);
    field.resize(12, ' ');
    for (std::size_t at = 0; at + 582 <= data.size(); at += 582) {
      if (data.substr(at + 382, 12) == field) return data.substr(at, 582);
    }
    return "";
  }
  static std::string FixedPath(std::string_view path) {
    std::string field(path);
    field.resize(32, ' ');
    return field;
  }
};

TEST_F(RealDiscTest, CpmCdromOfSeptember1994) {
  Materialize(disc_);
  if (HasFatalFailure()) return;

  Run(DiscFamily::kWalnutCreek);

  ASSERT_EQ(exit_status(), 0) << failure_report();

  // 602 index lines, 11 of them over 32 characters: 591 areas.
  const std::string database = Database();
  ASSERT_EQ(database.size(), 591u * 131);
  EXPECT_EQ(database.substr(0, 131), AreaBytes("CD000000", "D:\\BEEHIVE", "Beehive collection"));
  EXPECT_EQ(database.substr(590 * 131, 8), "CD000590");

  // Each long path: its first 32 characters, then all of it.
  const std::vector<std::string> long_paths = {
      "D:\\EMULATOR\\UNIX\\Z80PACK\\CPMSIM\\DISKS",  "D:\\EMULATOR\\UNIX\\Z80PACK\\CPMSIM\\SRCCPM",
      "D:\\EMULATOR\\UNIX\\Z80PACK\\CPMSIM\\SRCSIM", "D:\\SIMTEL\\SIGM\\VOLS000\\VOL095\\REZ7",
      "D:\\SIMTEL\\SIGM\\VOLS100\\VOL155\\ADBUG",    "D:\\SIMTEL\\SIGM\\VOLS100\\VOL155\\ADD",
      "D:\\SIMTEL\\SIGM\\VOLS100\\VOL155\\FORM",     "D:\\SIMTEL\\SIGM\\VOLS100\\VOL155\\LIST",
      "D:\\SIMTEL\\SIGM\\VOLS100\\VOL155\\MAIL",     "D:\\SIMTEL\\SIGM\\VOLS100\\VOL195\\FLUF11",
      "D:\\SIMTEL\\SIGM\\VOLS100\\VOL195\\SIMP12",
  };
  std::string log;
  for (const std::string& path : long_paths) {
    log += path.substr(0, 32) + " is longer than 32 characters.\r\n";
    log += path + " is longer than 32 characters.\r\n";
  }
  EXPECT_EQ(Log(), log + TotalsLines(" 19811", " 479748589"));

  // 19,811 file lines in the listings of the areas, every file found on the disc (the one
  // listed file that the disc lacks is in a directory whose path is too long).
  std::int64_t entries = 0, bytes = 0, unmeasured = 0;
  for (std::size_t at = 0; at < database.size(); at += 131) {
    const std::string data = DataFile(database.substr(at, 8));
    ASSERT_EQ(data.size() % 582, 0u);
    for (std::size_t e = 0; e < data.size(); e += 582) {
      ++entries;
      bytes += Le32(data, e + 378);
      if (Le32(data, e + 378) == 0) ++unmeasured;
    }
  }
  EXPECT_EQ(entries, 19811);
  EXPECT_EQ(bytes, 479748589);
  EXPECT_EQ(unmeasured, 0);

  // The listing's heading block of blank-led lines is passed over: the first entry is the
  // first file line, with no description. The index's lower-case paths find the capital
  // directories, so the sizes are the files' own.
  EXPECT_EQ(DataFile("CD000000").substr(0, 582),
            EntryBytes("README.TXT", 123183, "", "CD000000", 1));
  // A name without extension.
  const std::string text = AreaNamed("D:\\BEEHIVE\\TEXT");
  ASSERT_NE(text, "");
  const std::string insults = EntryNamed(text, "INSULTS");
  ASSERT_EQ(insults.size(), 582u);
  EXPECT_EQ(Le32(insults, 378), 8448);
  EXPECT_EQ(insults.substr(268, 64), FixedText("A collection of (witty?) insults", 64));
  // A description line of 616 characters: 74 taken, 64 stored.
  const std::string z3new = AreaNamed("D:\\JSAGE\\ZNODE3\\Z3NEW");
  ASSERT_NE(z3new, "");
  const std::string zde = EntryNamed(z3new, "ZDE16.LBR");
  ASSERT_EQ(zde.size(), 582u);
  EXPECT_EQ(Le32(zde, 378), 16384);
  EXPECT_EQ(zde.substr(268, 64),
            "Z System Display Editor, version 1.6. A small, fast, powerful Wo");
}

// The same board, byte for byte, with the listed files measured ahead on threads or each at
// its own step.
TEST_F(RealDiscTest, MeasuringAheadChangesNoByte) {
  Materialize(disc_);
  if (HasFatalFailure()) return;
  const auto board = [&](unsigned threads) {
    ClearBoard();
    Prepare(DiscFamily::kWalnutCreek);
    file_system().SetMeasureThreads(threads);
    file_system().stat_ahead().SetWaitForTesting(true);  // every answer taken
    Continue();
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(board_)) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), board_).string()] = ReadBytes(entry.path());
      }
    }
    return files;
  };
  const std::map<std::string, std::string> alone = board(0);
  ASSERT_EQ(exit_status(), 0) << failure_report();
  EXPECT_EQ(alone.size(), 594u);  // the 591 data files and the board files beside them
  EXPECT_EQ(board(3), alone);
  EXPECT_EQ(exit_status(), 0) << failure_report();
  // Every entry's length but one: each directory's names are handed as its area is made,
  // and the first area's are dropped once, when the board's data directory is first listed.
  EXPECT_EQ(file_system().stat_ahead().taken(), 19811u - 1);
}

// The same disc from images of it, as the discs of the time were mastered (level 1 names
// with relaxed characters), and with Rock Ridge and Joliet records that must be ignored.
TEST_F(ImageImportTest, CpmCdromFromItsImages) {
  Materialize(disc_);
  if (HasFatalFailure()) return;
  ExpectSameImportFromImages(DiscFamily::kWalnutCreek, {{"level 1", iso_test::kLevel1},
                                                        {"level 1 with Rock Ridge and Joliet",
                                                         iso_test::kLevel1RockRidgeJoliet}});
}

}  // namespace
}  // namespace tvr::import_test
