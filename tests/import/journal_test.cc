// The journal's picture of the data files an import wrote: taken from the hash kept as the
// entries went out, and read back from the disc when the file is not what the import wrote.
#include "import/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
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
      {31, 1, 33, 64, 30},  // around the four chains' groups of 32
  };
  for (const HashKind kind : {HashKind::kOneChain, HashKind::kFourChains}) {
    for (const auto& split : splits) {
      AppendHash hash(kind);
      std::size_t at = 0;
      for (const std::size_t n : split) {
        hash.Add(std::string_view(bytes).substr(at, n));
        at += n;
      }
      SCOPED_TRACE((kind == HashKind::kOneChain ? "one chain, pieces: " : "four chains, pieces: ") +
                   std::to_string(split.size()) + ", bytes: " + std::to_string(at));
      EXPECT_EQ(hash.size(), static_cast<std::int64_t>(at));
      AppendHash whole(kind);
      whole.Add(std::string_view(bytes).substr(0, at));
      EXPECT_EQ(hash.Value(), whole.Value());
      if (kind == HashKind::kOneChain) {
        EXPECT_EQ(hash.Value(), HashBytes(kHashStart, std::string_view(bytes).substr(0, at)));
      }
    }
  }
}

// Journals written before stay readable only while each kind of hash gives the same values.
TEST(AppendHashTest, KeepsTheValuesOfJournalsAlreadyWritten) {
  std::string bytes;
  for (int i = 0; i < 2 * 582 + 3; ++i) bytes += static_cast<char>(i * 37 + 11);
  EXPECT_EQ(HashBytes(kHashStart, ""), 14695981039346656037ull);
  EXPECT_EQ(HashBytes(kHashStart, "Sysop"), 6400685160345323121ull);
  EXPECT_EQ(HashBytes(kHashStart, bytes), 384652236315921656ull);
  const auto four = [](std::string_view text) {
    AppendHash hash(HashKind::kFourChains);
    hash.Add(text);
    return hash.Value();
  };
  EXPECT_EQ(four(""), 10995538604280366867ull);
  EXPECT_EQ(four("Sysop"), 15436097121590255391ull);
  EXPECT_EQ(four(bytes), 5915812940988792755ull);
}

// Each of the four chains takes its own words: the same words in another chain's place, or
// a byte changed in any of them, hash otherwise.
TEST(AppendHashTest, FourChainsTellWordsInAnotherPlace) {
  std::string bytes(64, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 1);
  const auto four = [](std::string_view text) {
    AppendHash hash(HashKind::kFourChains);
    hash.Add(text);
    return hash.Value();
  };
  const std::uint64_t original = four(bytes);
  for (std::size_t word = 1; word < 4; ++word) {
    std::string swapped = bytes;
    std::swap_ranges(swapped.begin(), swapped.begin() + 8,
                     swapped.begin() + static_cast<std::ptrdiff_t>(8 * word));
    EXPECT_NE(four(swapped), original) << "word 0 and word " << word;
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 1);
    EXPECT_NE(four(changed), original) << "byte " << at;
  }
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
    for (const unsigned threads : {0u, 3u}) {
      SCOPED_TRACE(another_writer ? "another program appends to CD000000.DAT" : "the import alone");
      SCOPED_TRACE(std::to_string(threads) + " threads measuring ahead");
      ClearBoard();
      Prepare(DiscFamily::kWalnutCreek);
      // With threads, the data files after the first are measured ahead as the journal
      // completes, each once: the threads' answers must journal them as they are.
      file_system().SetMeasureThreads(threads);
      file_system().stat_ahead().SetWaitForTesting(true);
      std::atomic<int> measured_ahead{0};
      file_system().stat_ahead().SetHookForTesting([&](std::string_view name, int&, struct stat&) {
        if (name == "CD000001.DAT") ++measured_ahead;
      });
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
        const FileNow now = ReadFileNow(file_system(), file, read.hash_kind);
        EXPECT_EQ(file.length_after, now.length);
        EXPECT_EQ(file.appended_hash, now.appended_hash);
      }
      EXPECT_EQ(data_files, 2);
      EXPECT_EQ(measured_ahead, threads == 0 ? 0 : 1);
      // The directory's two entries go out in one write before either is shown, so all three
      // bytes (one an entry shown) land after them.
      EXPECT_EQ(fs::file_size(written_to), another_writer ? 2 * 582 + 3 : 2 * 582);
    }
  }
}

// The data files there before a run are kept as runs of numbers and names of another form;
// the text of each version reads back as the same set.
TEST(JournalTextTest, DataFilesBeforeReadBackFromEveryVersion) {
  const std::string head = "state open\nrun 4 =3230 ended\ndatadir =433a5c44415441 2\n";
  const std::string file = "file =64617461626173652e636667 1 0 0 = 0 = 0\nend\n";
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> held, not_held;  // nothing held, no text: not a journal
  } const cases[] = {
      {"version 3: runs of numbers with gaps, one alone, and a name of another form",
       "tvrcdup journal 3\n" + head +
           "before 2-4\nbefore 7\nbefore 9-10\nbefore =43443030303030382e444154\n"
           "before =4e4f5445532e545854\n" +
           file,
       {"CD000002.DAT", "CD000003.DAT", "CD000004.DAT", "CD000007.DAT", "CD000008.DAT",
        "CD000009.DAT", "CD000010.DAT", "NOTES.TXT"},
       {"CD000005.DAT", "CD000006.DAT", "CD000011.DAT", "CD000001.DAT", "cd000002.dat",
        "CD0000002.DAT"}},
      {"version 2: a name a line",
       "tvrcdup journal 2\n" + head +
           "before =43443030303030332e444154\nbefore =43443939393939392e444154\n" + file,
       {"CD000003.DAT", "CD999999.DAT"},
       {"CD000004.DAT", "CD999998.DAT"}},
      {"version 2 knows no runs of numbers",
       "tvrcdup journal 2\n" + head + "before 2-4\n" + file,
       {},
       {}},
      {"a run backwards", "tvrcdup journal 3\n" + head + "before 4-2\n" + file, {}, {}},
      {"a number past six digits",
       "tvrcdup journal 3\n" + head + "before 1-1000000\n" + file,
       {},
       {}},
      {"a negative number", "tvrcdup journal 3\n" + head + "before -1\n" + file, {}, {}},
      {"a blank in a run", "tvrcdup journal 3\n" + head + "before 2- 4\n" + file, {}, {}},
      {"a block as its bits",
       "tvrcdup journal 3\n" + head + "before 8+=0581\n" + file,
       {"CD000008.DAT", "CD000010.DAT", "CD000016.DAT", "CD000023.DAT"},
       {"CD000009.DAT", "CD000015.DAT", "CD000024.DAT"}},
      {"a block's bit past six digits",
       "tvrcdup journal 3\n" + head + "before 999999+=03\n" + file,
       {},
       {}},
      {"version 2 knows no blocks",
       "tvrcdup journal 2\n" + head + "before 8+=0581\n" + file,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<Journal> journal = Journal::Decode(c.text);
    if (c.held.empty()) {
      EXPECT_FALSE(journal.has_value());
      continue;
    }
    ASSERT_TRUE(journal.has_value());
    for (const std::string& name : c.held)
      EXPECT_TRUE(journal->data_files_before.Contains(name)) << name;
    for (const std::string& name : c.not_held) {
      EXPECT_FALSE(journal->data_files_before.Contains(name)) << name;
    }
    const std::optional<Journal> again = Journal::Decode(journal->Encode());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->data_files_before, journal->data_files_before);
  }
  // Written back, a set is the fewest runs: numbers in a row are one line, whatever order
  // and overlaps they were read in, across blocks of 1,024 numbers too.
  const std::optional<Journal> overlapping = Journal::Decode(
      "tvrcdup journal 3\n" + head + "before 5-9\nbefore 2-6\nbefore 10\nbefore 64-127\n" +
      "before 3000-3100\nbefore =43443030303031322e444154\n" + file);
  ASSERT_TRUE(overlapping.has_value());
  EXPECT_EQ(overlapping->Encode(), "tvrcdup journal 3\n" + head +
                                       "before 2-10\nbefore 12\nbefore 64-127\nbefore 3000-3100\n" +
                                       file);
  // A block of more than 16 runs is written as its bits, which stay a few hundred bytes
  // where a line a number would take 12 KiB: 0, 2, ... 40 and 1000-1100 is block 0's bits
  // (bytes 0-4 0x55, byte 5 0x01, bytes 125-127 0xff), then the run's rest.
  DataFileNames scattered;
  for (int n = 0; n <= 40; n += 2) scattered.AddNumbers(n, n);
  scattered.AddNumbers(1000, 1100);
  std::string lines;
  scattered.AppendLines(lines);
  EXPECT_EQ(lines,
            "before 0+=5555555555"
            "01" +
                std::string(2 * 119, '0') + "ffffff\n" + "before 1024-1100\n");
}

// A data-file directory of many files, in runs with gaps, in either letter case and with
// names of other forms: the journal takes the picture before in a few lines, and completes
// with only the data files the run created or took over.
TEST_F(JournalTest, ManyDataFilesBeforeTakeAFewLines) {
  Disc("_bbs/dirs.txt", DosLines({"\\games Games", "\\util Utilities"}));
  Disc("games/files.bbs", DosLines({"ONE.ZIP      first"}));
  Disc("util/files.bbs", DosLines({"TWO.ZIP      second"}));
  ClearBoard();
  // 0-2999 but for 1000 and 2000; one in three in lower case; all with entries but 1500.
  for (int n = 0; n < 3000; ++n) {
    if (n == 1000 || n == 2000) continue;
    std::string name = DataFileName(AreaName(n));
    if (n % 3 == 0) name = "cd" + name.substr(2, 6) + ".dat";
    WriteBytes(data_ / name, n == 1500 ? "" : "x");
  }
  WriteBytes(data_ / "README.TXT", "odd");
  WriteBytes(data_ / "CD12345.DAT", "odd");
  Prepare(DiscFamily::kWalnutCreek);
  ImportJournal journal;
  journal.Begin(state(), false, 0);
  ASSERT_EQ(RunImport(state(), choices_, observer_).status, 0);
  journal.Complete(state());

  const std::string text = ReadBytes(board_ / "tvrcdup.jnl");
  EXPECT_NE(text.find("\nbefore 0-999\nbefore 1001-1999\nbefore 2001-2999\nfile "),
            std::string::npos);
  Journal read;
  ASSERT_EQ(ReadJournal(file_system(), read), JournalRead::kRead);
  std::vector<std::string> data_files;
  for (const JournalFile& file : read.files) {
    if (file.dos_path.find("DATA") != std::string::npos) {
      data_files.push_back(file.dos_path + (file.existed ? " taken over" : " created"));
    }
  }
  // The free numbers are 1000 (missing), then 1500 (empty, in lower case as on the disk).
  EXPECT_EQ(data_files, (std::vector<std::string>{"C:\\BOARD\\DATA\\CD001000.DAT created",
                                                  "C:\\BOARD\\DATA\\cd001500.DAT taken over"}));
}

}  // namespace
}  // namespace tvr::import_test
