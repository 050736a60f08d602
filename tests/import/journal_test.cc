// The journal's picture of the data files an import wrote: taken from the hash kept as the
// entries went out, and read back from the disc when the file is not what the import wrote.
#include "import/journal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "import/area_names.h"
#include "import_fixture.h"

namespace tvr::import_test {
namespace {

TEST(AppendHashTest, AnySplitHashesAsTheWholeAtOnce) {
  std::mt19937 random(7);
  std::string bytes(3 * 582 + 5, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  const std::vector<std::vector<std::size_t>> splits = {
      {},                  // nothing added
      {bytes.size()},      // one piece
      {582, 582, 582, 5},  // entries, whose length is no multiple of 8
      {1, 1, 1, 1, 1, 1, 1, 1, 1},
      {7, 9, 0, 16, 3, 5},
  };
  for (const auto& split : splits) {
    AppendHash hash;
    std::size_t at = 0;
    for (const std::size_t n : split) {
      hash.Add(std::string_view(bytes).substr(at, n));
      at += n;
    }
    SCOPED_TRACE("pieces: " + std::to_string(split.size()) + ", bytes: " + std::to_string(at));
    EXPECT_EQ(hash.size(), static_cast<std::int64_t>(at));
    EXPECT_EQ(hash.Value(), HashBytes(kHashStart, std::string_view(bytes).substr(0, at)));
  }
}

// Journals written before stay readable only while the hash gives the same values.
TEST(AppendHashTest, KeepsTheValuesOfJournalsAlreadyWritten) {
  std::string bytes;
  for (int i = 0; i < 2 * 582 + 3; ++i) bytes += static_cast<char>(i * 37 + 11);
  EXPECT_EQ(HashBytes(kHashStart, ""), 14695981039346656037ull);
  EXPECT_EQ(HashBytes(kHashStart, "Sysop"), 6400685160345323121ull);
  EXPECT_EQ(HashBytes(kHashStart, bytes), 384652236315921656ull);
}

// Appends a byte to the area's data file behind the import's back after each entry.
struct AppendingObserver : FakeObserver {
  void EntryWritten(const EntryProgress& p) override {
    FakeObserver::EntryWritten(p);
    if (data_file != nullptr) std::ofstream(*data_file, std::ios::app | std::ios::binary) << '!';
  }
  const fs::path* data_file = nullptr;
};

class JournalTest : public ImportFixture {};

// The names the area search builds are the ones the journal reads back as data files, in
// either letter case; any other name in the data-file directory is no data file of an area.
TEST(AreaNames, DataFileNamesAreBuiltAndReadByOneRule) {
  EXPECT_EQ(AreaName(12), "CD000012");
  EXPECT_EQ(AreaName(kLastAreaNumber), "CD999999");
  EXPECT_EQ(AreaDataFilePath("C:\\BBS\\DATA   ", AreaName(7)), "C:\\BBS\\DATA\\CD000007.DAT");
  struct Case {
    const char* name;
    std::int64_t number;
  };
  const Case cases[] = {{"CD000012.DAT", 12},
                        {"cd000012.dat", 12},
                        {"Cd999999.dAt", 999999},
                        {"CD00001.DAT", -1},
                        {"CD0000123.DAT", -1},
                        {"CD00001X.DAT", -1},
                        {"CD000012.DAX", -1},
                        {"CD000012_DAT", -1},
                        {"XD000012.DAT", -1},
                        {"CD000012.DAT ", -1},
                        {".DAT", -1},
                        {"", -1},
                        {"\x83"
                         "D000012.DAT",
                         -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DataFileNumber(c.name), c.number);
  }
  EXPECT_EQ(DataFileNumber(DataFileName(AreaName(345))), 345);
  EXPECT_EQ(AreaNameNumber("cd000345"), 345);
  EXPECT_EQ(AreaNameNumber("CD000345 "), std::nullopt);
}

TEST_F(JournalTest, DataFilesAreJournalledAsTheyAreOnDisc) {
  Disc("_bbs/dirs.txt", DosLines({"\\games Games", "\\util Utilities"}));
  Disc("games/files.bbs", DosLines({"ONE.ZIP      first", "TWO.ZIP      second"}));
  Disc("util/files.bbs", DosLines({"THREE.ZIP    third"}));
  const fs::path written_to = data_ / "CD000000.DAT";
  for (const bool another_writer : {false, true}) {
    SCOPED_TRACE(another_writer ? "another program appends to CD000000.DAT" : "the import alone");
    ClearBoard();
    Prepare(DiscFamily::kWalnutCreek);
    AppendingObserver observer;
    if (another_writer) observer.data_file = &written_to;
    ImportJournal journal;
    journal.Begin(state(), false, 0);
    ASSERT_EQ(RunImport(state(), choices_, observer).status, 0);
    journal.Complete(state());

    Journal read;
    ASSERT_EQ(ReadJournal(file_system(), read), JournalRead::kRead);
    ASSERT_EQ(read.state, JournalState::kComplete);
    int data_files = 0;
    for (const JournalFile& file : read.files) {
      if (file.dos_path.find("DATA") == std::string::npos) continue;
      ++data_files;
      SCOPED_TRACE(file.dos_path);
      const FileNow now = ReadFileNow(file_system(), file);
      EXPECT_EQ(file.length_after, now.length);
      EXPECT_EQ(file.appended_hash, now.appended_hash);
    }
    EXPECT_EQ(data_files, 2);
    // The directory's two entries go out in one write before either is shown, so all three
    // bytes (one an entry shown) land after them.
    EXPECT_EQ(fs::file_size(written_to), another_writer ? 2 * 582 + 3 : 2 * 582);
  }
}

}  // namespace
}  // namespace tvr::import_test
