// Tests of disc images as DOS drives: names as DOS saw them, text read as on a directory
// drive, the directory cache, read-only media, raw sectors and cue sheets, and a table of
// damaged images with the error each gives.
#include "platform/dos/image_drive.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "iso_images.h"
#include "platform/dos/cue_sheet.h"
#include "platform/dos/file_system.h"
#include "platform/dos_error.h"
#include "support/scratch_dir.h"

namespace tvr {
namespace {

using namespace iso_test;

// Three line endings in one text: CR LF, a lone CR and a lone LF each end one line. CR LF counts
// once, so the two in a row after "four" give one blank line, and "six" counts as a line without
// an ending.
constexpr std::string_view kLines = "one\r\ntwo\rthree\nfour\r\n\r\nsix";
const std::vector<std::string> kLinesRead = {"one", "two", "three", "four", "", "six"};

// The outcome of an operation: the DOS error it threw, or none.
struct Outcome {
  // 0 means that nothing was thrown, so a table can expect success with the same field as a
  // failure.
  int code = 0;
  std::string dos_path;
  std::string host_path;
};

// Only DosError is turned into an Outcome. Any other exception passes through and fails the test,
// so a stray standard library error cannot pass for a DOS error.
Outcome OutcomeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DosError& error) {
    return {error.code(), error.dos_path(), error.host_path()};
  }
  return {};
}

// A tree laid out in <root>/tree and made into <root>/disc.iso; C: is <root>/c and D: the
// image (or whatever file `Files` is given).
class ImageDriveTest : public ::testing::Test {
 protected:
  // The sizes and names here are relied on by the tests: 28 bytes in FILES.BBS, 3000 in
  // TETRIS.ZIP, 12 in README, and FILE159.TXT as the last entry of MANY. Changing one means
  // changing the expectations too. The tree is only laid out here; each test makes its own image
  // from it.
  void SetUp() override {
    root_ = test_support::MakeScratchDir("tvr_image_");
    fs::create_directories(root_ / "c");
    Tree("GAMES/FILES.BBS", "TETRIS.ZIP  Falling blocks\r\n");
    Tree("GAMES/TETRIS.ZIP", std::string(3000, 'T'));  // two sectors
    Tree("GAMES/SUB/DEEP.TXT", "deep\r\n");
    Tree("README", "no extension");
    Tree("Mixed/LongFileName.Text", "long");
    Tree("LINES.TXT", kLines);
    // Byte 0x1A ends the text for a DOS reader, so only "kept" is to be read. The literal is split
    // because a hex escape takes every hex digit that follows, and would swallow the "af" of
    // "after".
    Tree("EOF.TXT", std::string("kept\r\n\x1a") + "after the end\r\n");
    std::string big;
    for (int i = 0; big.size() < 70000; ++i) big += "line " + std::to_string(i) + "\r\n";
    Tree("BIG.TXT", big);  // past the 64 KiB input buffer
    // Each line of BIG.TXT ends in CR LF, so counting LF gives the number of lines a reader must
    // return.
    big_lines_ = static_cast<std::size_t>(std::count(big.begin(), big.end(), '\n'));
    // Records enough to fill more than one sector of a directory.
    for (int i = 0; i < 60; ++i) Tree("MANY/FILE" + std::to_string(100 + i) + ".TXT", "");
  }
  void TearDown() override { fs::remove_all(root_); }

  void Tree(const std::string& path, std::string_view bytes) {
    fs::create_directories((root_ / "tree" / path).parent_path());
    WriteAll(root_ / "tree" / path, bytes);
  }

  // Builds the image afresh from the tree on each call, replacing any disc.iso already there, so a
  // test can go through several image options.
  fs::path Image(std::string_view options = kLevel1) {
    const fs::path image = root_ / "disc.iso";
    fs::remove(image);
    MakeIso(root_ / "tree", image, options);
    return image;
  }

  // Replaces the FileSystem held by the fixture, so a reference from an earlier call dangles after
  // the next one. A new object also starts with no directories cached from the previous image. C:
  // is the current directory, which is why the tests spell out D: in their paths.
  FileSystem& Files(const fs::path& image) {
    DriveTable drives;
    drives.Map('C', (root_ / "c").string());
    drives.Map('D', image.string());
    files_ = std::make_unique<FileSystem>(std::move(drives), (root_ / "c").string());
    return *files_;
  }

  // Reads through files_, so Files must have been called first. The loop trusts AtEnd alone to
  // stop.
  std::vector<std::string> Lines(const std::string& dos_path) {
    TextInput input = files_->OpenTextInput(dos_path);
    std::vector<std::string> lines;
    while (!input.AtEnd()) lines.push_back(input.ReadLine());
    // One read beyond the last line must give the DOS error, not an empty string. Every test that
    // reads text through here checks that as well.
    EXPECT_EQ(OutcomeOf([&] { input.ReadLine(); }).code, dos_code::kInputPastEnd);
    return lines;
  }

  fs::path root_;
  std::size_t big_lines_ = 0;
  std::unique_ptr<FileSystem> files_;
};

TEST_F(ImageDriveTest, NamesAreThePrimaryVolumesWithoutVersionOrTrailingDot) {
  // The same table must hold for both images: the longer names that the second one also carries
  // may not change a single result.
  for (const std::string_view options : {kLevel1, kLevel1RockRidgeJoliet}) {
    SCOPED_TRACE(options);
    FileSystem& files = Files(Image(options));
    const struct {
      const char* path;
      // No value is expected where no file has that name. MeasureLength reports this by an empty
      // optional and not by an error, unlike opening the file.
      std::optional<std::int64_t> length;
    } cases[] = {
        {"D:\\GAMES\\TETRIS.ZIP", 3000},
        {"d:\\games\\Tetris.Zip", 3000},                 // any letter case, as on a directory drive
        {"D:/GAMES/TETRIS.ZIP;1", std::nullopt},         // the version is not part of the name
        {"D:\\README", 12},                              // recorded as README.;1
        {"D:\\README.", 12},                             // a trailing dot is no part of a name
        {"D:\\MIXED\\LONGFILE.TEX", 4},                  // the level 1 name
        {"D:\\Mixed\\LongFileName.Text", std::nullopt},  // Rock Ridge and Joliet unseen
        {"D:\\..\\..\\GAMES\\..\\GAMES\\SUB\\DEEP.TXT", 6},  // ".." stops at the root
        {"D:\\GAMES", std::nullopt},                         // a directory is no file
        {"D:\\GAMES\\NONE.ZIP", std::nullopt},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(files.MeasureLength(c.path), c.length);
    }
  }
}

TEST_F(ImageDriveTest, TextIsReadByTheSameRulesAsOnADirectoryDrive) {
  // C: gets the same files as the image, so BIG.TXT can be compared between the two kinds of
  // drive.
  fs::copy(root_ / "tree", root_ / "c", fs::copy_options::recursive);
  FileSystem& files = Files(Image());
  EXPECT_EQ(Lines("D:\\LINES.TXT"), kLinesRead);
  EXPECT_EQ(Lines("D:\\EOF.TXT"), std::vector<std::string>{"kept"});
  const std::vector<std::string> big = Lines("D:\\BIG.TXT");
  EXPECT_EQ(big, Lines("C:\\BIG.TXT"));
  // The lines number themselves from 0, so the last one must carry the count less one. This
  // catches a line lost or split where the input buffer is refilled, even if both drives were to
  // go wrong alike.
  EXPECT_EQ(big.back(), "line " + std::to_string(big.size() - 1));
  // A record file reads the image's bytes too, zero bytes past the end.
  RecordFile records = files.OpenRecordFile("D:\\README", 8, Access::kRead, Sharing::kDenyNone);
  // The length is in bytes, not in records: 12 bytes make one and a half records of 8.
  EXPECT_EQ(records.Length(), 12);
  // Records count from 1, so record 2 covers bytes 8 to 15. README holds "no extension", whose
  // bytes 8 to 11 are "sion"; the other four lie past the end and read as zeros.
  EXPECT_EQ(records.ReadRecord(2), std::string("sion") + std::string(4, '\0'));
}

TEST_F(ImageDriveTest, ImageIsReadOnlyMediaAndNeverChanged) {
  const fs::path image = Image();
  // The image loses its write permission before it is mapped, so the reads below must work without
  // asking the host for write access.
  fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Contents and time are taken before the drive exists, to be compared once every operation in
  // the table has run.
  const std::string bytes = ReadAll(image);
  const auto mtime = fs::last_write_time(image);
  FileSystem& files = Files(image);
  const struct {
    const char* label;
    // Runs only when the loop reaches the row. All rows share one FileSystem, so the last row also
    // shows that reading still works after the refused operations.
    std::function<void()> open;
    int code;
  } cases[] = {
      {"text output over a file", [&] { files.OpenTextOutput("D:\\README"); },
       dos_code::kPathFileAccessError},
      {"text output, a new file", [&] { files.OpenTextOutput("D:\\NEW.TXT"); },
       dos_code::kPathFileAccessError},
      {"record file for writing",
       [&] { files.OpenRecordFile("D:\\README", 8, Access::kReadWrite, Sharing::kDenyNone); },
       dos_code::kPathFileAccessError},
      {"byte stream of a missing file, which the open would create",
       [&] { files.OpenByteStream("D:\\GAMES\\NEW.DAT", Access::kRead, Sharing::kDenyNone); },
       dos_code::kPathFileAccessError},
      {"text input of a missing file", [&] { files.OpenTextInput("D:\\GAMES\\NONE.BBS"); },
       dos_code::kFileNotFound},
      {"text input of a directory", [&] { files.OpenTextInput("D:\\GAMES"); },
       dos_code::kPathFileAccessError},
      {"write to a stream open for reading",
       [&] { files.OpenByteStream("D:\\README", Access::kRead, Sharing::kDenyNone).Write("x"); },
       dos_code::kPermissionDenied},
      {"read of an existing file", [&] { Lines("D:\\GAMES\\FILES.BBS"); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(OutcomeOf(c.open).code, c.code);
  }
  // Both checks are needed: a write of identical bytes would leave the contents equal but move the
  // time.
  EXPECT_EQ(ReadAll(image), bytes);
  EXPECT_EQ(fs::last_write_time(image), mtime);
}

// The first half counts reads on an ImageDrive directly; the second shows the same cache at work
// through FileSystem, by damaging the image behind its back.
TEST_F(ImageDriveTest, EachDirectoryIsReadOnceAndMeasuringReadsNoMore) {
  const fs::path image = Image();
  ImageDrive drive(image.string());
  // The second argument of Directory says how many leading components to follow: 2 gives
  // GAMES\SUB, 1 gives GAMES and 0 the root, whatever the list holds.
  const std::vector<std::string> games_sub = {"GAMES", "SUB", "DEEP.TXT"};
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(drive.Directory(games_sub, 2).Find("DEEP.TXT"));
    ASSERT_TRUE(drive.Directory(games_sub, 1).Find("TETRIS.ZIP"));
    ASSERT_TRUE(drive.Directory({"games"}, 0).Find("README"));
  }
  // Nine lookups in three rounds, but only three directories. The count would grow if a walk read
  // its parents again or if a later round missed the cache.
  EXPECT_EQ(drive.directories_read(), 3u);  // the root, GAMES and GAMES\SUB

  // Through the file services: once GAMES was read, wiping its sector on the image changes
  // nothing for the rest of the run.
  FileSystem& files = Files(image);
  // This lookup is what brings GAMES into the cache; it has to come before the sector is wiped.
  ASSERT_EQ(files.MeasureLength("D:\\GAMES\\FILES.BBS"), 28);
  std::string bytes = ReadAll(image);
  // The extent in a directory record is a sector number, so times 2048 it gives the byte offset in
  // the image.
  const std::uint32_t games = Le32At(bytes, RecordAt(bytes, "GAMES") + kRecordExtent);
  bytes.replace(games * 2048, 2048, std::string(2048, '\0'));
  // The image may have been made without write permission for its owner, so that is added before
  // the test overwrites it.
  fs::permissions(image, fs::perms::owner_write, fs::perm_options::add);
  WriteAll(image, bytes);
  // A second read of GAMES would now meet a first record of length 0, which is an error.
  // TETRIS.ZIP was not looked up before, so the cache must hold the whole directory and not just
  // names already asked for.
  EXPECT_EQ(files.MeasureLength("D:\\GAMES\\TETRIS.ZIP"), 3000);
  // Only the directory's sector was wiped. The file's data is still on the image and is read from
  // there at the place the cached record gives.
  EXPECT_EQ(Lines("D:\\games\\files.bbs"), std::vector<std::string>{"TETRIS.ZIP  Falling blocks"});
}

// Wraps the same ISO sectors in raw ones, so the results must equal those of the plain image. The
// drive is given once as the sheet and once as the .bin itself, where the layout has to be found
// without a sheet.
TEST_F(ImageDriveTest, RawSectorsThroughACueSheetOrAlone) {
  const std::string iso = ReadAll(Image());
  for (const RawMode mode : {RawMode::kMode1, RawMode::kMode2Form1}) {
    SCOPED_TRACE(mode == RawMode::kMode1 ? "mode 1" : "mode 2 form 1");
    WriteAll(root_ / "Disc One.bin", RawSectors(iso, mode));
    WriteAll(root_ / "disc.cue", CueSheet("Disc One.bin", mode));
    for (const char* drive : {"disc.cue", "Disc One.bin"}) {
      SCOPED_TRACE(drive);
      FileSystem& files = Files(root_ / drive);
      EXPECT_EQ(files.MeasureLength("D:\\GAMES\\TETRIS.ZIP"), 3000);
      EXPECT_EQ(Lines("D:\\LINES.TXT"), kLinesRead);
      // BIG.TXT spans 35 sectors of 2048 bytes, so a reader that let the framing between raw
      // sectors through, or skipped data, would be likely to change the line count.
      EXPECT_EQ(Lines("D:\\BIG.TXT").size(), big_lines_);
    }
  }
}

TEST(CueSheet, FindsTheFirstDataTrackOfTheFirstFile) {
  const struct {
    const char* label;
    const char* sheet;
    // The start sector comes from the INDEX 01 time as minutes:seconds:frames, with 75 frames to a
    // second. 00:02:00 gives 2 * 75 = 150, and 01:00:05 gives 60 * 75 + 5 = 4505.
    std::optional<CueDataTrack> track;
    // The exact reason for a refusal, empty when a track is found.
    const char* why;
  } cases[] = {
      {"mode 1", "FILE \"a b.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n",
       CueDataTrack{"a b.bin", 2352, 0}, ""},
      {"lower case, CR LF, unquoted",
       "file disc.bin binary\r\ntrack 1 mode2/2352\r\n"
       "index 00 00:00:00\r\nindex 01 00:02:00\r\n",
       CueDataTrack{"disc.bin", 2352, 150}, ""},
      {"audio first",
       "FILE x.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
       "TRACK 02 MODE1/2048\nINDEX 01 01:00:05\n",
       CueDataTrack{"x.bin", 2048, 4505}, ""},
      {"audio only", "FILE x.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", std::nullopt,
       "no data track"},
      {"not binary", "FILE x.wav WAVE\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", std::nullopt,
       "the data track's FILE is not BINARY"},
      // Found by fuzzing: an empty name would send the reader to the sheet's directory.
      {"an empty file name", "FILE \"\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n",
       std::nullopt, "the data track's FILE names no file"},
      {"bad time", "FILE x.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:60:00\n", std::nullopt,
       "bad INDEX time 00:60:00"},
      {"a data track without INDEX 01 takes none of a later track's",
       "FILE x.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:00\nTRACK 02 AUDIO\n"
       "INDEX 01 00:04:00\n",
       std::nullopt, "the data track has no INDEX 01"},
      {"a data track without INDEX 01 at the end of the sheet",
       "FILE x.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\n", std::nullopt,
       "the data track has no INDEX 01"},
      {"unknown mode", "FILE x.bin BINARY\nTRACK 01 CDG\nINDEX 01 00:00:00\n", std::nullopt,
       "track mode CDG is not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Holds for the refused sheets too: recognising a sheet is apart from parsing it, so a bad
    // sheet gets its own reason and is not taken for some unknown file.
    EXPECT_TRUE(LooksLikeCueSheet(c.sheet));
    std::string why;
    const std::optional<CueDataTrack> track = ParseCueSheet(c.sheet, why);
    // Must stop the test on a mismatch, since the lines below dereference both optionals once the
    // parsed one is known to be set.
    ASSERT_EQ(track.has_value(), c.track.has_value()) << why;
    EXPECT_EQ(why, c.why);
    if (!track) continue;
    EXPECT_EQ(track->bin_path, c.track->bin_path);
    EXPECT_EQ(track->sector_size, c.track->sector_size);
    EXPECT_EQ(track->start_sector, c.track->start_sector);
  }
  // The length of 24 is given so that the string keeps its final zero byte; built from the literal
  // alone it would end before it. That byte is what rules out a text that otherwise begins like a
  // sheet.
  EXPECT_FALSE(LooksLikeCueSheet(std::string("FILE x BINARY\nTRACK 01\n\0", 24)));
  EXPECT_FALSE(LooksLikeCueSheet("just a text file\n"));
}

// Each damaged image, what is done with it, and the error it must give: its code, the DOS
// path, and the image's path with what is wrong.
TEST_F(ImageDriveTest, DamagedImagesGiveDosErrorsNamingImageAndPath) {
  // The undamaged bytes. Each row copies them before changing anything, so no damage carries over
  // to the next row.
  const std::string iso = ReadAll(Image());
  const auto extent_of = [&](std::string_view id) {
    return Le32At(iso, RecordAt(iso, id) + kRecordExtent);
  };
  // The root has no parent to hold its record. It lies instead at byte 156 of the primary volume
  // descriptor, which is sector 16.
  const std::uint32_t root = Le32At(iso, 16 * 2048 + 156 + kRecordExtent);
  const std::uint32_t games = extent_of("GAMES");
  const std::uint32_t tetris = extent_of("TETRIS.ZIP;1");
  // Where the records of MANY's first sector end and its padding starts.
  const std::uint32_t many = extent_of("MANY");
  // Steps from record to record by the length in each one's first byte until it meets a zero. This
  // needs MANY to spill into a second sector and leave some padding in the first. With two records
  // of 34 bytes and then ones of 46, 43 files fit and the padding starts at 68 + 43 * 46 = 2046.
  std::size_t padding = 0;
  while (iso[many * 2048 + padding] != 0)
    padding += static_cast<unsigned char>(iso[many * 2048 + padding]);
  // Measuring needs only the directories, while opening also goes on to the file, so the choice
  // settles how far into the damaged image a row gets.
  enum class Op { kMeasure, kOpen };
  const struct {
    const char* label;
    std::function<std::string()> image;  // the damaged image's bytes
    const char* file = "disc.iso";       // the drive's file
    Op op;
    // The error must give this path back exactly as written here.
    const char* dos_path;
    int code;
    // Looked for as a part of the host path, so a row may give just the start of a message. An
    // empty reason matches anything.
    std::string reason;          // in the host path, after the image's path
    // Opening a FIFO for reading normally waits for a writer. A reader that opened it before
    // looking at its type would hang the test instead of failing it.
    const char* fifo = nullptr;  // a FIFO that no one writes, made beside the image
  } cases[] = {
      {"not an image", [] { return std::string(40000, 'x'); }, "disc.iso", Op::kMeasure,
       "D:\\README", 57, "not an ISO 9660 image, a raw CD image or a cue sheet"},
      {"empty file", [] { return std::string(); }, "disc.iso", Op::kMeasure, "D:\\README", 57,
       "not an ISO 9660 image"},
      {"no primary volume descriptor",
       [&] {
         std::string d = iso;
         // Only the type byte changes and the rest of the descriptor stays, so the image is still
         // recognised as ISO 9660 and gets the narrower message.
         d[16 * 2048] = 2;  // the primary descriptor now reads as a supplementary one
         return d;
       },
       "disc.iso", Op::kMeasure, "D:\\README", 57, "no primary ISO 9660 volume descriptor"},
      {"cut before a directory", [&] { return iso.substr(0, games * 2048); }, "disc.iso",
       Op::kMeasure, "D:\\GAMES\\TETRIS.ZIP", 57, "runs past the end of the image"},
      {"cut inside a file", [&] { return iso.substr(0, tetris * 2048 + 2048); }, "disc.iso",
       Op::kOpen, "D:\\GAMES\\TETRIS.ZIP", 57, "runs past the end of the image"},
      {"a directory that is its own ancestor",
       [&] {
         std::string d = iso;
         // SUB now leads back to GAMES, so a path could go down through SUB without end. The loop
         // is found by comparing sectors along the path walked.
         PutBoth32(d, RecordAt(d, "SUB") + kRecordExtent, games);
         return d;
       },
       "disc.iso", Op::kMeasure, "D:\\GAMES\\SUB\\DEEP.TXT", 57,
       "directory loop: SUB at sector " + std::to_string(games) + " is one of its own ancestors"},
      {"a directory pointing at the root",
       [&] {
         std::string d = iso;
         // The root counts as an ancestor too, although the path never names it.
         PutBoth32(d, RecordAt(d, "GAMES") + kRecordExtent, root);
         return d;
       },
       "disc.iso", Op::kOpen, "D:\\GAMES\\FILES.BBS", 57, "directory loop"},
      {"a directory whose first record has length 0",
       [&] {
         std::string d = iso;
         // A directory begins with a record for itself, so a zero length there is damage. Further
         // on in a sector, a zero length just marks the padding.
         d.replace(games * 2048, 2048, std::string(2048, '\0'));
         return d;
       },
       "disc.iso", Op::kOpen, "D:\\GAMES\\FILES.BBS", 57, "does not start with its own record"},
      {"a record running past its sector",
       [&] {
         // The new record length is one byte more than the room left, but at least 34, the least a
         // record can have. With padding at 2046 that gives max(34, 3) = 34, which ends at 2080,
         // past the sector's 2048.
         std::string d = iso;
         // A record where the padding was, longer than the sector has room for.
         d[many * 2048 + padding] = static_cast<char>(std::max<std::size_t>(34, 2049 - padding));
         return d;
       },
       "disc.iso", Op::kMeasure, "D:\\MANY\\FILE159.TXT", 57, "does not fit its sector"},
      {"a record running past the directory's length",
       [&] {
         std::string d = iso;
         // The root's records for itself and its parent take 34 bytes each, so the third starts at
         // 68. Even the shortest record would then end at 102, past the 100 bytes claimed, though
         // well inside the sector.
         PutBoth32(d, 16 * 2048 + 156 + kRecordDataLength, 100);  // the root's, in the PVD
         return d;
       },
       "disc.iso", Op::kMeasure, "D:\\README", 57, "does not fit its sector"},
      {"a record shorter than its identifier",
       [&] {
         std::string d = iso;
         // Byte 32 of a record holds the length of its identifier. The path asked for is
         // FILES.BBS, not the damaged entry, so one bad record must fail the whole directory and
         // not only a lookup that reaches it.
         d[RecordAt(d, "TETRIS.ZIP;1") + 32] = static_cast<char>(200);
         return d;
       },
       "disc.iso", Op::kMeasure, "D:\\GAMES\\FILES.BBS", 57, "identifier of 200 bytes"},
      {"an absurd directory length",
       [&] {
         std::string d = iso;
         // 0xFFFFF800 is 2^32 less 2048, still a whole number of sectors, so only its size gives
         // it away.
         PutBoth32(d, RecordAt(d, "GAMES") + kRecordDataLength, 0xFFFFF800u);
         return d;
       },
       "disc.iso", Op::kMeasure, "D:\\GAMES\\TETRIS.ZIP", 57, "claims 4294965248 bytes"},
      {"an absurd file extent",
       [&] {
         std::string d = iso;
         // The row only measures the file, so the extent has to be checked before any of its data
         // is read.
         PutBoth32(d, RecordAt(d, "TETRIS.ZIP;1") + kRecordExtent, 0xFFFFFF00u);
         return d;
       },
       "disc.iso", Op::kMeasure, "D:\\GAMES\\TETRIS.ZIP", 57, "runs past the end of the image"},
      {"a file extent that passes 2^32 with its extended attribute length",
       [&] {
         // In 32 bits the sum would wrap round to FILES.BBS's data, and the open would read
         // another file's bytes as this one's.
         std::string d = iso;
         // Byte 1 of a record is the length of the extended attributes, which come before the
         // data, so data starts at extent plus that length. If FILES.BBS were at sector 30, the
         // extent would be 4294967071, and adding 255 gives 4294967326, or 2^32 + 30. The expected
         // message stops at 4294967 because the last digits depend on where the image maker put
         // the file.
         const std::size_t record = RecordAt(d, "TETRIS.ZIP;1");
         PutBoth32(d, record + kRecordExtent,
                   static_cast<std::uint32_t>(0x100000000ull - 255 + extent_of("FILES.BBS;1")));
         d[record + 1] = static_cast<char>(255);
         return d;
       },
       "disc.iso", Op::kOpen, "D:\\GAMES\\TETRIS.ZIP", 57, "extent of sectors 4294967"},
      {"a directory extent that passes 2^32 with its extended attribute length",
       [&] {
         std::string d = iso;
         // The same sum for a directory. Wrapped, it would land on MANY, an intact directory
         // without a FILES.BBS, and the damage could pass for a missing file.
         const std::size_t record = RecordAt(d, "GAMES");
         PutBoth32(d, record + kRecordExtent,
                   static_cast<std::uint32_t>(0x100000000ull - 255 + extent_of("MANY")));
         d[record + 1] = static_cast<char>(255);
         return d;
       },
       "disc.iso", Op::kOpen, "D:\\GAMES\\FILES.BBS", 57, "runs past the end of the image"},
      {"a raw sector without sync",
       [&] {
         std::string d = RawSectors(iso, RawMode::kMode1);
         // A raw sector of 2352 bytes opens with a 12-byte sync pattern, and byte 5 lies inside
         // it. The sectors before GAMES stay whole, so the image is recognised and the fault shows
         // only when this directory is read.
         d[games * 2352 + 5] = 0;
         return d;
       },
       "disc.bin", Op::kMeasure, "D:\\GAMES\\TETRIS.ZIP", 57,
       "raw sector " + std::to_string(games) + " has no sync pattern"},
      {"a mode 2 form 2 sector",
       [&] {
         std::string d = RawSectors(iso, RawMode::kMode2Form1);
         // After 12 bytes of sync and 4 of header comes the subheader, whose third byte, at 18,
         // holds the submode flags. Bit 0x20 marks form 2.
         d[games * 2352 + 18] |= 0x20;
         return d;
       },
       "disc.bin", Op::kOpen, "D:\\GAMES\\FILES.BBS", 57, "is mode 2 form 2, not a data sector"},
      {"a cue sheet whose .bin is missing", [] { return CueSheet("missing.bin", RawMode::kMode1); },
       "disc.cue", Op::kMeasure, "D:\\README", 71, "No such file or directory"},
      {"a cue sheet with no data track",
       [] { return std::string("FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"); },
       "disc.cue", Op::kMeasure, "D:\\README", 57, "cue sheet: no data track"},
      {"a cue sheet whose data track has no INDEX 01, before an audio track's",
       [] {
         return std::string(
             "FILE \"disc.bin\" BINARY\nTRACK 01 MODE1/2352\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
       },
       "disc.cue", Op::kMeasure, "D:\\README", 57, "cue sheet: the data track has no INDEX 01"},
      {"a cue sheet whose FILE is a FIFO no one writes",
       [] { return CueSheet("fifo.bin", RawMode::kMode1); }, "disc.cue", Op::kMeasure, "D:\\README",
       57, "fifo.bin is neither a disc image nor a block device", "fifo.bin"},
      // Not damage: a missing name is what it is on a directory drive.
      {"a missing file", [&] { return iso; }, "disc.iso", Op::kOpen, "D:\\GAMES\\NONE.BBS", 53, ""},
      {"a missing directory", [&] { return iso; }, "disc.iso", Op::kOpen, "D:\\NONE\\FILES.BBS", 76,
       "no directory NONE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path image = root_ / c.file;
    WriteAll(image, c.image());
    if (c.fifo != nullptr) {
      // Made before the drive is mapped, so the sheet's FILE already exists when it is looked up.
      ASSERT_EQ(mkfifo((root_ / c.fifo).c_str(), 0644), 0);
    }
    // A new FileSystem for each row, since directories cached from the previous image would hide
    // the damage in this one.
    FileSystem& files = Files(image);
    const Outcome outcome = OutcomeOf([&] {
      if (c.op == Op::kMeasure) {
        files.MeasureLength(c.dos_path);
      } else {
        files.OpenTextInput(c.dos_path);
      }
    });
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.dos_path, c.dos_path);
    // The host path starts with the file the drive is mapped to. For a sheet that is the .cue,
    // even when the trouble lies in the .bin it names.
    EXPECT_TRUE(outcome.host_path.starts_with(image.string())) << outcome.host_path;
    EXPECT_NE(outcome.host_path.find(c.reason), std::string::npos) << outcome.host_path;
    // Both files go before the next row: mkfifo fails if its name is taken, and a leftover image
    // could be picked up by a later sheet.
    fs::remove(image);
    if (c.fifo != nullptr) fs::remove(root_ / c.fifo);
  }
}

}  // namespace
}  // namespace tvr
