// Tests of the compact directory listing.
#include "platform/dos/dir_listing.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/file_system.h"
#include "platform/dos/path_resolver.h"
#include "support/scratch_dir.h"

namespace tvr {
namespace {

TEST(DirListingTest, ExactMatchWinsOverACaseMatchAddedEarlier) {
  DirListing listing;
  listing.Add("Readme.TXT");
  listing.Add("README.TXT");
  listing.Add("readme.txt");
  struct Case {
    const char* label;
    std::string query;
    const char* expected;  // nullptr: not found
  } const cases[] = {
      {"exact, added second", "README.TXT", "README.TXT"},
      {"exact, added last", "readme.txt", "readme.txt"},
      {"case only: the first added", "ReadMe.txt", "Readme.TXT"},
      {"code page 850 letters fold: e-acute to E-acute", "CAF\x82", "CAF\x90"},
      {"no such name", "README.DOC", nullptr},
      {"a prefix is no match", "README", nullptr},
      {"a trailing dot is no part of the held name", "notes", "NOTES."},
      {"nor of the name looked for", "CAF\x90..", "CAF\x90"},
      {"a dot inside still is", "NOTE.S", nullptr},
  };
  listing.Add("CAF\x90");
  listing.Add("NOTES.");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto found = listing.Find(c.query);
    if (c.expected == nullptr) {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, c.expected);
    }
  }
}

TEST(DirListingTest, HoldsManyNamesThroughGrowthAndAddsEachOnce) {
  DirListing listing;
  for (int i = 0; i < 5000; ++i) listing.Add("File" + std::to_string(i) + ".Dat");
  listing.Add("File17.Dat");  // already held exactly
  EXPECT_EQ(listing.size(), 5000u);
  for (int i = 0; i < 5000; i += 499) {
    const std::string upper = "FILE" + std::to_string(i) + ".DAT";
    const auto found = listing.Find(upper);
    ASSERT_TRUE(found.has_value()) << upper;
    EXPECT_EQ(*found, "File" + std::to_string(i) + ".Dat");
  }
  EXPECT_FALSE(listing.Find("FILE5000.DAT").has_value());
  // A name past 255 bytes keeps its whole length.
  const std::string long_name = std::string(300, 'x') + ".Dat";
  listing.Add(long_name);
  EXPECT_EQ(listing.Find(std::string(300, 'X') + ".DAT"), long_name);
  EXPECT_EQ(listing.NameAt(5000), long_name);
}

// Names a directory read adds unindexed are indexed at the first lookup, in one go: the
// exact name still wins over a case match added before it, the first of two case matches
// wins, and Add after them neither adds a name held exactly nor loses one added since.
TEST(DirListingTest, NamesAddedUnindexedAreFoundAsIfAddedOneByOne) {
  DirListing listing(DirListing::Numbering::kUnnumbered);
  listing.AddNew("readme.txt", 8);
  listing.AddNew("README.TXT", 4);
  listing.AddNew("Other.Dat");
  listing.AddNew("OTHER.DAT.");
  for (int i = 0; i < 1000; ++i) listing.AddNew("F" + std::to_string(i) + ".zip");
  unsigned char type = 0;
  EXPECT_EQ(listing.Find("README.TXT", &type), "README.TXT");
  EXPECT_EQ(type, 4);
  EXPECT_EQ(listing.Find("ReadMe.Txt", &type), "readme.txt");
  EXPECT_EQ(type, 8);
  EXPECT_EQ(listing.Find("other.dat"), "Other.Dat");
  EXPECT_EQ(listing.Find("F999.ZIP"), "F999.zip");
  listing.Add("Other.Dat");  // held exactly: not again
  EXPECT_EQ(listing.size(), 1004u);
  listing.AddNew("late.bin");  // after the index was built
  listing.Add("New.Bin");
  EXPECT_EQ(listing.size(), 1006u);
  EXPECT_EQ(listing.Find("LATE.BIN"), "late.bin");
  EXPECT_EQ(listing.Find("new.bin"), "New.Bin");
  EXPECT_EQ(listing.Find("F0.ZIP"), "F0.zip");
  EXPECT_FALSE(listing.Find("F1000.ZIP").has_value());
  // A name that folds like one held, added one by one: the exact name still wins, and the
  // first added answers for the other spellings.
  listing.Add("f7.ZIP");
  EXPECT_EQ(listing.Find("f7.ZIP"), "f7.ZIP");
  EXPECT_EQ(listing.Find("F7.ZIP"), "F7.zip");
}

// Past the names it may hold, a listing keeps their hashes only: it still tells surely which
// names are not there, in any spelling DOS takes for them.
TEST(DirListingTest, PastItsLimitKeepsHashesThatRuleNamesOut) {
  DirListing listing(DirListing::Numbering::kUnnumbered, 4);
  for (const char* name : {"Readme.txt", "NOTES.", "CAF\x90", "A.B"}) listing.AddNew(name);
  EXPECT_TRUE(listing.holds_names());
  EXPECT_EQ(listing.Find("readme.TXT"), "Readme.txt");
  listing.AddNew("zip.ZIP");
  listing.Add("Made.Now");  // made after the directory was read
  EXPECT_FALSE(listing.holds_names());
  EXPECT_EQ(listing.size(), 6u);
  EXPECT_FALSE(listing.Find("README.TXT").has_value());  // the host gives the names now
  for (const char* name : {"README.TXT", "readme.txt.", "notes", "NOTES...", "caf\x82", "a.b",
                           "ZIP.zip", "MADE.NOW"}) {
    EXPECT_TRUE(listing.MayHold(name)) << name;
  }
  for (const char* name : {"README.TX", "NOTE", "CAFE", "A.B.C", "ZIP", ".ZIP", "MADE"}) {
    EXPECT_FALSE(listing.MayHold(name)) << name;
  }
}

// A name keeps its whole length and its type whatever it is long, in a listing that
// numbers its names and in one that drops them for their hashes (which are written over
// the names themselves, the shortest among them).
TEST(DirListingTest, NamesOfEveryLengthKeepTheirLengthAndType) {
  const std::vector<std::size_t> lengths = {1, 2, 3, 253, 254, 255, 256, 300, 1000};
  const auto name_of = [](std::size_t length, char c) { return std::string(length, c); };
  DirListing numbered;
  DirListing unnumbered(DirListing::Numbering::kUnnumbered, 2 * lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    numbered.Add(name_of(lengths[i], 'a'), static_cast<unsigned char>(i + 1));
    unnumbered.AddNew(name_of(lengths[i], 'a'), static_cast<unsigned char>(i + 1));
  }
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    SCOPED_TRACE(lengths[i]);
    EXPECT_EQ(numbered.NameAt(static_cast<std::uint32_t>(i)), name_of(lengths[i], 'a'));
    for (DirListing* listing : {&numbered, &unnumbered}) {
      unsigned char type = 0;
      EXPECT_EQ(listing->Find(name_of(lengths[i], 'A'), &type), name_of(lengths[i], 'a'));
      EXPECT_EQ(type, i + 1);
    }
  }
  // Past its limit, one-byte names among them: the hashes still rule names in and out.
  for (char c = 'b'; c <= 'z'; ++c) unnumbered.AddNew(std::string(1, c));
  EXPECT_FALSE(unnumbered.holds_names());
  for (const std::size_t length : lengths) {
    EXPECT_TRUE(unnumbered.MayHold(name_of(length, 'A'))) << length;
    EXPECT_FALSE(unnumbered.MayHold(name_of(length, '9'))) << length;
  }
  EXPECT_TRUE(unnumbered.MayHold("Q"));
}

// Files are measured relative to their directory's open handle. A directory removed and
// made again under its name holds new files: the handle of the old one must not answer
// for them, nor keep a name that is gone.
TEST(DirListingTest, MeasuresTheDirectoryThatIsThereNow) {
  namespace fs = std::filesystem;
  std::string root = (fs::temp_directory_path() / "tvr_handle_XXXXXX").string();
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  fs::create_directories(root + "/Disc");
  std::ofstream(root + "/Disc/A.TXT") << "a";
  std::ofstream(root + "/Disc/B.TXT") << "bb";
  DriveTable drives;
  drives.Map('D', root);
  FileSystem files(std::move(drives), root);
  EXPECT_EQ(files.MeasureLength("D:\\DISC\\A.TXT"), 1);
  EXPECT_EQ(files.MeasureLength("D:\\DISC\\B.TXT"), 2);
  fs::remove_all(root + "/Disc");
  fs::create_directories(root + "/Disc");
  std::ofstream(root + "/Disc/A.TXT") << "aaa";
  EXPECT_EQ(files.MeasureLength("D:\\DISC\\A.TXT"), 3);
  EXPECT_EQ(files.MeasureLength("D:\\DISC\\B.TXT"), std::nullopt);
  fs::remove_all(root);
}

// The file system keeps only a few listings; one dropped is read again when needed, and a
// file we created stays findable by any letter case after its listing was dropped and read anew.
TEST(DirListingTest, FileSystemFindsNamesAfterItsListingsWereDropped) {
  namespace fs = std::filesystem;
  const std::string root = test_support::MakeScratchDir("tvr_listing_").string();
  constexpr int kDirs = 20;  // well past the listings kept at once
  for (int i = 0; i < kDirs; ++i) {
    fs::create_directories(root + "/DIR" + std::to_string(i));
    std::ofstream(root + "/DIR" + std::to_string(i) + "/Item.Txt") << std::string(i + 1, 'x');
  }
  DriveTable drives;
  drives.Map('D', root);
  FileSystem files(std::move(drives), root);
  files.OpenByteStream("d:\\dir0\\New.Dat", Access::kReadWrite, Sharing::kDenyNone).Write("abc");
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kDirs; ++i) {
      SCOPED_TRACE("pass " + std::to_string(pass) + ", dir " + std::to_string(i));
      EXPECT_EQ(files.MeasureLength("D:\\dir" + std::to_string(i) + "\\ITEM.TXT"), i + 1);
    }
  }
  EXPECT_EQ(files.MeasureLength("d:\\DIR0\\NEW.DAT"), 3);
  EXPECT_EQ(files.MeasureLength("d:\\DIR0\\OTHER.DAT"), std::nullopt);
  fs::remove_all(root);
}

// A directory too large to hold its names gives the answers one that holds them gives: the
// exact name first, else the first that differs in letter case and trailing dots only, and
// names another program made since it was read.
TEST(DirListingTest, ResolverAnswersAlikeWithAndWithoutTheNamesHeld) {
  namespace fs = std::filesystem;
  const std::string root = test_support::MakeScratchDir("tvr_unheld_").string();
  fs::create_directories(root + "/Big");
  for (int i = 0; i < 40; ++i) std::ofstream(root + "/Big/F" + std::to_string(i) + ".DAT");
  std::ofstream(root + "/Big/readme.txt") << "lower";
  std::ofstream(root + "/Big/NOTES.") << "dot";
  std::ofstream(root + "/Big/Caf\x90.txt") << "850";
  fs::create_directories(root + "/Big/Sub");
  std::ofstream(root + "/Big/Sub/In.Txt") << "in";
  struct Case {
    const char* label;
    const char* dos_path;
    const char* name;  // the real name; nullptr: not there
  } const cases[] = {
      {"exact", "D:\\BIG\\F7.DAT", "F7.DAT"},
      {"lower case on the host", "D:\\BIG\\README.TXT", "readme.txt"},
      {"a trailing dot on the host", "D:\\BIG\\NOTES", "NOTES."},
      {"a trailing dot asked for", "D:\\BIG\\F3.DAT.", "F3.DAT"},
      {"code page 850 folded", "D:\\BIG\\CAF\x82.TXT", "Caf\x90.txt"},
      {"a directory on the way", "D:\\big\\sub\\IN.TXT", "In.Txt"},
      {"missing", "D:\\BIG\\F40.DAT", nullptr},
      {"made since it was read", "D:\\BIG\\Late.Bin", "late.bin"},
      {"made since, asked exactly", "D:\\BIG\\LATE2.BIN", "LATE2.BIN"},
  };
  for (const std::size_t most_names_held : {DirListing::kMostNamesHeld, std::size_t{8}}) {
    SCOPED_TRACE(most_names_held == 8 ? "hashes only" : "names held");
    fs::remove(root + "/Big/late.bin");
    fs::remove(root + "/Big/LATE2.BIN");
    DriveTable drives;
    drives.Map('D', root);
    PathResolver resolver(std::move(drives), root, most_names_held);
    ASSERT_FALSE(resolver.Resolve("D:\\BIG\\NONE.DAT").exists);  // a miss has it read
    std::ofstream(root + "/Big/late.bin");
    std::ofstream(root + "/Big/LATE2.BIN");
    // The directory's time moves on even within the clock tick it was read in.
    fs::last_write_time(root + "/Big", fs::last_write_time(root + "/Big") + std::chrono::hours(1));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      const Resolved resolved = resolver.Resolve(c.dos_path);
      EXPECT_EQ(resolved.exists, c.name != nullptr);
      if (c.name != nullptr) {
        EXPECT_EQ(resolved.name, c.name);
        EXPECT_EQ(resolved.type, DT_REG);
      }
    }
  }
  fs::remove_all(root);
}

// Where the descriptors this process holds on `dir` stand: 0 for one that was never read.
std::vector<long> PositionsOn(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::vector<long> positions;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) != dir) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string key;
    long pos = -1;
    info >> key >> pos;  // "pos:" comes first
    positions.push_back(pos);
  }
  return positions;
}

// A directory's names are asked of the host one by one until a name is not found exactly,
// in capitals or in small letters, or a second is found in other letters than asked: only
// then is the directory read. Every answer is the one its read listing gives.
TEST(DirListingTest, AnswersAlikeWhetherItsDirectoryWasReadOrNot) {
  namespace fs = std::filesystem;
  const fs::path root = test_support::MakeScratchDir("tvr_unread_");
  const fs::path dir = fs::canonical(root) / "Dir";
  fs::create_directories(dir / "Sub");
  for (const char* name : {"EXACT.ZIP", "lower.zip", "Mixed.Zip", "NOTES.", "Caf\x90.txt",
                           "Same.txt", "SAME.TXT", "Sub/In.Txt"}) {
    std::ofstream(dir / name) << name;
  }
  struct Case {
    const char* label;
    const char* dos_path;
    const char* name;  // the real name; nullptr: not there
    bool read;         // the directory is read to answer
  } const cases[] = {
      {"exact", "D:\\DIR\\EXACT.ZIP", "EXACT.ZIP", false},
      {"asked in small letters", "D:\\DIR\\exact.zip", "EXACT.ZIP", false},
      {"small letters on the host", "D:\\DIR\\LOWER.ZIP", "lower.zip", false},
      {"exact among names alike", "D:\\DIR\\Same.txt", "Same.txt", false},
      {"exact among names alike, other one", "D:\\DIR\\SAME.TXT", "SAME.TXT", false},
      {"a directory on the way", "D:\\DIR\\Sub\\IN.TXT", "In.Txt", false},
      {"mixed letters on the host", "D:\\DIR\\MIXED.ZIP", "Mixed.Zip", true},
      {"a trailing dot on the host", "D:\\DIR\\NOTES", "NOTES.", true},
      {"code page 850 folded", "D:\\DIR\\CAF\x82.TXT", "Caf\x90.txt", true},
      {"missing", "D:\\DIR\\NONE.ZIP", nullptr, true},
  };
  for (const bool read_first : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (read_first ? ", directory read first" : ""));
      DriveTable drives;
      drives.Map('D', root.string());
      PathResolver resolver(std::move(drives), root.string());
      if (read_first) {
        ASSERT_FALSE(resolver.Resolve("D:\\DIR\\NONE.ZIP").exists);
      }
      const Resolved resolved = resolver.Resolve(c.dos_path);
      EXPECT_EQ(resolved.exists, c.name != nullptr);
      if (c.name != nullptr) {
        EXPECT_EQ(resolved.name, c.name);
      }
      if (!read_first) {
        const std::vector<long> positions = PositionsOn(dir);
        ASSERT_EQ(positions.size(), 1u);
        EXPECT_EQ(positions[0] != 0, c.read);
      }
    }
  }
  // A second name found in other letters than asked has the directory read, and every
  // directory of its drive opened after it; another drive's are still asked name by name.
  const fs::path other = fs::canonical(test_support::MakeScratchDir("tvr_unread_other_"));
  fs::create_directories(dir / "Next");
  fs::create_directories(other / "Next");
  std::ofstream(dir / "Next" / "ONE.ZIP") << "1";
  std::ofstream(other / "Next" / "ONE.ZIP") << "1";
  DriveTable drives;
  drives.Map('D', root.string());
  drives.Map('E', other.string());
  PathResolver resolver(std::move(drives), root.string());
  EXPECT_EQ(resolver.Resolve("D:\\DIR\\LOWER.ZIP").name, "lower.zip");
  EXPECT_EQ(resolver.Resolve("D:\\DIR\\LOWER.ZIP").name, "lower.zip");  // known by now
  EXPECT_EQ(PositionsOn(dir), std::vector<long>{0});
  EXPECT_EQ(resolver.Resolve("D:\\DIR\\exact.zip").name, "EXACT.ZIP");
  ASSERT_EQ(PositionsOn(dir).size(), 1u);
  EXPECT_NE(PositionsOn(dir).at(0), 0);
  EXPECT_TRUE(resolver.Resolve("D:\\DIR\\Next\\ONE.ZIP").exists);
  ASSERT_EQ(PositionsOn(dir / "Next").size(), 1u);
  EXPECT_NE(PositionsOn(dir / "Next").at(0), 0);
  EXPECT_TRUE(resolver.Resolve("E:\\Next\\ONE.ZIP").exists);
  EXPECT_EQ(PositionsOn(other / "Next"), std::vector<long>{0});
  fs::remove_all(root);
  fs::remove_all(other);
}

}  // namespace
}  // namespace tvr
