// The board records against bytes laid out by hand, and the record-count rounding.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "records/types.h"

namespace tvr {
namespace {

// An expected record: starts as zero bytes, filled at explicit offsets with literal values.
class Expected {
 public:
  // Bytes that a test does not fill stay zero and are compared too, so gaps between the fields are
  // checked to be zero.
  explicit Expected(std::size_t size) : bytes_(size, '\0') {}

  // `text` then blanks up to `width`. The text must already fit: cuts are spelled out.
  Expected& Text(std::size_t offset, std::size_t width, std::string_view text) {
    EXPECT_LE(text.size(), width) << "expected text wider than its field";
    bytes_.replace(offset, text.size(), text);
    // Both replacements put in as many bytes as they take out, so the record keeps its size and
    // later offsets stay valid. "Games for DOS" at offset 40, width 32, takes 13 bytes and is
    // followed by 19 blanks from offset 53.
    bytes_.replace(offset + text.size(), width - text.size(), width - text.size(), ' ');
    return *this;
  }
  // Takes ints so that bytes above 0x7F can be written as plain hex values. Each value fills one
  // byte; numbers of several bytes are spelled out by the caller, lowest byte first. The offset is
  // not checked against the record's size.
  Expected& Raw(std::size_t offset, std::initializer_list<int> values) {
    for (int v : values) bytes_[offset++] = static_cast<char>(v);
    return *this;
  }
  // Copies the values as they are, without blank padding, for texts that fill their field exactly
  // and for binary data.
  Expected& Bytes(std::size_t offset, std::string_view values) {
    bytes_.replace(offset, values.size(), values);
    return *this;
  }
  // Returns a reference into this object, so it must not be kept after a temporary Expected is
  // gone. Helpers that return the bytes of a local one return a string by value for that reason.
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Names the first differing byte, so a failure points at the field.
void ExpectSameBytes(const std::string& actual, const std::string& expected) {
  // Guards the indexing below. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended, and the wider
    // type makes a failure print numbers rather than characters. The loop ends at the first
    // mismatch, since later ones often follow from it.
    ASSERT_EQ(static_cast<unsigned>(static_cast<unsigned char>(actual[i])),
              static_cast<unsigned>(static_cast<unsigned char>(expected[i])))
        << "first difference at byte " << i;
  }
}

// ---------------------------------------------------------------- record counts

TEST(RecordCountTest, RoundsLengthOverRecordLengthHalfToEven) {
  // Stray bytes at the end can count as a record: 755 / 131 is about 5.76 and gives 6, though six
  // records would need 786 bytes. Exact halves go to the even number, so 320 / 128 = 2.5 gives 2
  // and 448 / 128 = 3.5 gives 4.
  struct Case {
    const char* label;
    std::int64_t length, record_length, count;
  };
  const Case cases[] = {
      {"empty file", 0, 131, 0},
      {"five whole areas", 655, 131, 5},
      {"five areas and 40 stray bytes", 695, 131, 5},
      {"five areas and 100 stray bytes", 755, 131, 6},
      {"two and a third topics", 300, 128, 2},
      {"exactly two and a half topics, to even", 320, 128, 2},
      {"exactly three and a half topics, to even", 448, 128, 4},
      {"one data entry", 582, 582, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(RecordCount(c.length, c.record_length), c.count);
  }
}

// ---------------------------------------------------------------- area record

TEST(AreaRecordTest, ImporterValuesAtTheirOffsets) {
  // Only the texts and the letter are set, so the integers expected below are the defaults of a
  // new record.
  AreaRecord area;
  area.area_name = "CD000012";
  area.area_path = "F:\\GAMES";
  area.area_description = "Games for DOS";
  area.topic_letter = 'G';

  Expected expected(131);
  // Bytes 72 to 73, 83 to 88, 91 to 92, 95 to 98 and 103 to 130 belong to no field named here and
  // must be zero.
  expected.Text(0, 8, "CD000012")
      .Text(8, 32, "F:\\GAMES")
      .Text(40, 32, "Games for DOS")
      .Raw(74, {'G'})
      .Raw(75, {0, 0})     // AreaSetting1 0
      .Raw(77, {10, 0})    // AreaSetting2 10
      .Raw(79, {0xFF, 0})  // AreaSetting3 255
      .Raw(81, {0, 0})     // AreaSetting4 0
      .Raw(89, {1, 0})     // AreaSetting5 1
      .Raw(93, {0, 0})     // AreaSetting6 0
      .Raw(99, {0, 0})     // AreaSetting7 0
      .Raw(101, {1, 0});   // AreaSetting8 1
  ExpectSameBytes(area.Encode(), expected.bytes());
}

// Distinct values in every integer, negatives included, so a swapped or shifted offset
// shows; texts longer than their fields are cut.
TEST(AreaRecordTest, EveryIntegerAtItsOddOffsetAndTextsCut) {
  AreaRecord area;
  area.area_name = "CD1234567";  // 9 characters
  area.area_path = "F:\\A_DIRECTORY_PATH_OF_40_CHARACTERS_XY";
  area.area_description = "A description that is much longer than 32";
  // A letter above 0x7F has to reach its byte unchanged.
  area.topic_letter = 0x8E;
  area.area_setting1 = 0x0102;
  area.area_setting2 = 0x0304;
  area.area_setting3 = -2;
  area.area_setting4 = 0x0708;
  area.area_setting5 = 0x090A;
  area.area_setting6 = 0x0B0C;
  area.area_setting7 = 0x0D0E;
  // The lowest 16-bit value. Lowest byte first it is 00 80, as -2 above is FE FF and 0x0102 is 02
  // 01.
  area.area_setting8 = -32768;

  Expected expected(131);
  expected.Text(0, 8, "CD123456")
      .Text(8, 32, "F:\\A_DIRECTORY_PATH_OF_40_CHARAC")
      .Text(40, 32, "A description that is much longe")
      .Raw(74, {0x8E})
      .Raw(75, {0x02, 0x01})
      .Raw(77, {0x04, 0x03})
      .Raw(79, {0xFE, 0xFF})
      .Raw(81, {0x08, 0x07})
      .Raw(89, {0x0A, 0x09})
      .Raw(93, {0x0C, 0x0B})
      .Raw(99, {0x0E, 0x0D})
      .Raw(101, {0x00, 0x80});
  ExpectSameBytes(area.Encode(), expected.bytes());
}

// Empty texts are blanks, not zeros: 8 + 32 + 32 = 72 of them from the start of the record. The
// size is asserted first because the checks after it index into the string.
TEST(AreaRecordTest, EmptyTextsAreAllBlanksAndNoTopicIsABlank) {
  const std::string bytes = AreaRecord{}.Encode();
  ASSERT_EQ(bytes.size(), 131u);
  EXPECT_EQ(bytes.substr(0, 72), std::string(72, ' '));
  EXPECT_EQ(bytes[74], ' ');
}

// ---------------------------------------------------------------- file entry

TEST(FileEntryRecordTest, ImporterValuesAtTheirOffsets) {
  // Six fields are set; the other non-zero values expected below, such as "Sysop" and the ones at
  // 248, 250 and 486, are defaults of a new entry.
  FileEntryRecord entry;
  entry.file_description = "A small game";
  entry.upload_stamp = "Thu Mar 07, 1996 14:05:09";
  entry.file_size = 0x00012345;
  entry.file_name = "GAME.ZIP";
  entry.entry_area_name = "CD000012";
  entry.entry_sequence = 5;

  // Integers take two or four bytes, lowest first: the size 0x00012345 at 378 becomes 45 23 01 00.
  // Empty texts are still written as blanks over their full width.
  Expected expected(582);
  expected.Raw(0, {0, 0, 0, 0})
      .Raw(4, {0, 0, 0, 0})
      .Text(8, 40, "Sysop")
      .Text(48, 40, "")
      .Text(88, 80, "1416011")
      .Text(168, 80, "")
      .Raw(248, {1, 0})
      .Raw(250, {1, 0})
      .Text(268, 64, "A small game")
      .Text(334, 40, "Thu Mar 07, 1996 14:05:09")
      .Raw(378, {0x45, 0x23, 0x01, 0x00})
      .Text(382, 12, "GAME.ZIP")
      .Text(394, 64, "")
      .Text(470, 8, "CD000012")
      .Raw(478, {5, 0, 0, 0})
      .Raw(486, {1, 0})
      .Text(494, 24, "")
      .Text(518, 64, "");
  ExpectSameBytes(entry.Encode(), expected.bytes());
}

// Here the fields cover the whole record except bytes 252 to 259, which stay zero. Each multi-byte
// positive value has different bytes, apart from the largest one, so a wrong byte order or a
// neighbour's offset shows up.
TEST(FileEntryRecordTest, EveryIntegerAtItsOffsetAndTextsCut) {
  FileEntryRecord entry;
  entry.entry_setting1 = 0x01020304;
  entry.entry_setting2 = -1;
  entry.uploader = "U";
  entry.entry_text1 = "t1";
  entry.entry_text2 = "t2";
  entry.entry_text3 = "t3";
  entry.entry_setting3 = 0x0506;
  entry.entry_setting4 = 0x0708;
  entry.entry_setting5 = 0x090A0B0C;
  entry.entry_setting6 = 0x0D0E0F10;
  entry.file_description = std::string(70, 'd');
  entry.entry_setting7 = 0x1112;
  entry.upload_stamp = std::string(45, 's');
  entry.entry_setting8 = 0x13141516;
  // The largest 32-bit value, stored as FF FF FF 7F.
  entry.file_size = 2147483647;
  entry.file_name = "LONGNAME.ZIPX";  // 13 characters
  entry.entry_text4 = "t4";
  entry.entry_setting9 = 0x17181920;
  entry.entry_setting10 = 0x21222324;
  entry.entry_setting11 = 0x25262728;
  entry.entry_area_name = "CD0000123";
  entry.entry_sequence = 0x292A2B2C;
  entry.entry_setting12 = 0x2D2E2F30;
  entry.entry_setting13 = 0x3132;
  entry.entry_setting14 = -2;
  // The lowest 32-bit value, written as a subtraction because 2147483648 alone does not fit an
  // int. It is stored as 00 00 00 80.
  entry.entry_setting15 = -0x7FFFFFFF - 1;
  entry.entry_text5 = "t5";
  entry.entry_text6 = "t6";

  Expected expected(582);
  expected.Raw(0, {0x04, 0x03, 0x02, 0x01})
      .Raw(4, {0xFF, 0xFF, 0xFF, 0xFF})
      .Text(8, 40, "U")
      .Text(48, 40, "t1")
      .Text(88, 80, "t2")
      .Text(168, 80, "t3")
      .Raw(248, {0x06, 0x05})
      .Raw(250, {0x08, 0x07})
      .Raw(260, {0x0C, 0x0B, 0x0A, 0x09})
      .Raw(264, {0x10, 0x0F, 0x0E, 0x0D})
      .Bytes(268, std::string(64, 'd'))
      .Raw(332, {0x12, 0x11})
      .Bytes(334, std::string(40, 's'))
      .Raw(374, {0x16, 0x15, 0x14, 0x13})
      .Raw(378, {0xFF, 0xFF, 0xFF, 0x7F})
      .Text(382, 12, "LONGNAME.ZIP")
      .Text(394, 64, "t4")
      .Raw(458, {0x20, 0x19, 0x18, 0x17})
      .Raw(462, {0x24, 0x23, 0x22, 0x21})
      .Raw(466, {0x28, 0x27, 0x26, 0x25})
      .Text(470, 8, "CD000012")
      .Raw(478, {0x2C, 0x2B, 0x2A, 0x29})
      .Raw(482, {0x30, 0x2F, 0x2E, 0x2D})
      .Raw(486, {0x32, 0x31})
      .Raw(488, {0xFE, 0xFF})
      .Raw(490, {0x00, 0x00, 0x00, 0x80})
      .Text(494, 24, "t5")
      .Text(518, 64, "t6");
  ExpectSameBytes(entry.Encode(), expected.bytes());
}

// ---------------------------------------------------------------- system paths

// A 360-byte record with a different byte pattern in every field.
std::string HandMadeSystemPaths() {
  // Eight texts of 40 bytes fill offsets 0 to 319. The last 40 bytes are binary, with a zero, a
  // 0xFF and a blank among them, so that decoding them as text or trimming them would be noticed.
  // Bytes 327 to 359 stay zero.
  Expected e(360);
  e.Text(0, 40, "C:\\BBS")
      .Text(40, 40, "C:\\BBS\\MSGS")
      .Text(80, 40, "C:\\BBS\\TEXT")
      .Text(120, 40, "C:\\BBS\\MENUS")
      .Text(160, 40, "C:\\BBS\\DOORS")
      .Text(200, 40, "C:\\BBS\\TEMP")
      .Text(240, 40, "C:\\BBS\\UPLOAD")
      .Text(280, 40, "C:\\BBS\\DATA")
      .Raw(320, {1, 2, 3, 0, 0xFF, ' ', 7});
  return e.bytes();
}

TEST(SystemPathsTest, DecodesEveryFieldFromItsOffset) {
  const std::string bytes = HandMadeSystemPaths();
  const SystemPaths paths = SystemPaths::Decode(bytes);
  // Decoding keeps the blanks that fill a field: 6 characters and 34 blanks make 40. Code that
  // needs the bare path has to trim it, and the encoding at the end of this test relies on nothing
  // being lost.
  EXPECT_EQ(paths.paths[0], "C:\\BBS" + std::string(34, ' '));
  EXPECT_EQ(paths.paths[1], "C:\\BBS\\MSGS" + std::string(29, ' '));
  EXPECT_EQ(paths.paths[2], "C:\\BBS\\TEXT" + std::string(29, ' '));
  EXPECT_EQ(paths.paths[3], "C:\\BBS\\MENUS" + std::string(28, ' '));
  EXPECT_EQ(paths.paths[4], "C:\\BBS\\DOORS" + std::string(28, ' '));
  EXPECT_EQ(paths.paths[5], "C:\\BBS\\TEMP" + std::string(29, ' '));
  EXPECT_EQ(paths.paths[6], "C:\\BBS\\UPLOAD" + std::string(27, ' '));
  EXPECT_EQ(paths.data_file_dir, "C:\\BBS\\DATA" + std::string(29, ' '));
  // The length 7 is needed because the fourth byte is zero; without it the string would end after
  // three bytes.
  EXPECT_EQ(paths.other_data,
            std::string("\x01\x02\x03\x00\xFF\x20\x07", 7) + std::string(33, '\0'));
  ExpectSameBytes(paths.Encode(), bytes);
}

// Input that is too short is filled up with zeros, not blanks, so part of a field may be text and
// the rest zeros. Input that is too long is cut at 360 bytes.
TEST(SystemPathsTest, ShortAndLongInputs) {
  const std::string full = HandMadeSystemPaths();
  struct Case {
    const char* label;
    std::string input;
    std::string record;  // what the decoded record encodes back to
  };
  const Case cases[] = {
      {"empty file: all zero", "", std::string(360, '\0')},
      {"50 bytes fill Path1 and the start of Path2", full.substr(0, 50),
       full.substr(0, 50) + std::string(310, '\0')},
      {"bytes past 360 are ignored", full + "EXTRA BYTES", full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SystemPaths paths = SystemPaths::Decode(c.input);
    ExpectSameBytes(paths.Encode(), c.record);
    EXPECT_EQ(paths.data_file_dir, c.record.substr(280, 40));
  }
  // 50 bytes hold the first field and 10 bytes of the second, so the final "S" of "MSGS" and the
  // blanks after it are missing and zeros take their place.
  const SystemPaths partial = SystemPaths::Decode(full.substr(0, 50));
  EXPECT_EQ(partial.paths[1], std::string("C:\\BBS\\MSG", 10) + std::string(30, '\0'));
}

// Unlike a new area record, whose texts are blanks, a new one of these has zeros in its texts as
// well.
TEST(SystemPathsTest, NewRecordIsAllZeroBytes) {
  const SystemPaths paths;
  EXPECT_EQ(paths.data_file_dir, std::string(40, '\0'));
  ExpectSameBytes(paths.Encode(), std::string(360, '\0'));
}

// ---------------------------------------------------------------- topic record

std::string HandMadeTopic(char kind, char letter, std::string_view description, int tail_seed) {
  Expected e(128);
  e.Raw(0, {kind, letter}).Text(2, 50, description);
  // The 76 bytes from 52 to the end count up from the seed, so a shifted tail, or one from a
  // record with another seed, does not match.
  for (int i = 0; i < 76; ++i) e.Raw(52 + i, {tail_seed + i});
  return e.bytes();
}

TEST(TopicRecordTest, DecodeReadsAllFieldsAndEncodeGivesThemBack) {
  const std::string bytes = HandMadeTopic('F', 'G', "Games", 0x10);
  const TopicRecord topic = TopicRecord::Decode(bytes);
  EXPECT_EQ(topic.kind, 'F');
  EXPECT_EQ(topic.letter, 'G');
  EXPECT_EQ(topic.description, "Games" + std::string(45, ' '));
  EXPECT_EQ(topic.tail[0], 0x10);
  EXPECT_EQ(topic.tail[75], 0x10 + 75);
  ExpectSameBytes(topic.Encode(), bytes);
}

// The one topic buffer: a read overwrites all 128 bytes, the append only the first 52, so
// the new topic carries the Tail of the last record read.
TEST(TopicRecordTest, AppendKeepsTheTailOfTheLastRecordRead) {
  TopicRecord buffer;
  for (int n = 1; n <= 5; ++n) {
    // Each record gets its own letter and tail seed. The fifth has the letter "F" and a tail
    // running from 0xA0 to 0xEB.
    buffer = TopicRecord::Decode(HandMadeTopic(n == 3 ? 'f' : 'F', 'A' + n, "Topic", 0x20 * n));
  }
  buffer.SetTopic('U', "Utilities");
  const std::string record5 = HandMadeTopic('F', 'F', "Topic", 0x20 * 5);
  Expected expected(128);
  expected.Raw(0, {'F', 'U'}).Text(2, 50, "Utilities").Bytes(52, record5.substr(52));
  ExpectSameBytes(buffer.Encode(), expected.bytes());
}

// Before SetTopic even the description is zeros. As the buffer holds no earlier record, the "F" in
// byte 0 can only come from SetTopic, which also pads the description with blanks.
TEST(TopicRecordTest, AppendToAFreshBufferHasAZeroTail) {
  TopicRecord buffer;
  ExpectSameBytes(buffer.Encode(), std::string(128, '\0'));
  buffer.SetTopic('A', "General files");
  // The temporary Expected lives until the whole call has ended, so the reference from bytes() is
  // still valid inside ExpectSameBytes.
  ExpectSameBytes(buffer.Encode(),
                  Expected(128).Raw(0, {'F', 'A'}).Text(2, 50, "General files").bytes());
}

// SetTopic cuts or pads at once, so the field already holds 50 characters before Encode copies it
// to offset 2. Leading blanks count toward the fifty.
TEST(TopicRecordTest, DescriptionIsCutOrBlankPaddedToFifty) {
  struct Case {
    const char* label;
    std::string typed;
    std::string stored;
  };
  const Case cases[] = {
      {"empty", "", std::string(50, ' ')},
      {"leading blanks stay", "  Games", "  Games" + std::string(43, ' ')},
      {"exactly fifty", std::string(50, 'x'), std::string(50, 'x')},
      {"sixty cut to the first fifty", std::string(50, 'y') + "0123456789", std::string(50, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TopicRecord topic;
    topic.SetTopic('Z', c.typed);
    EXPECT_EQ(topic.description, c.stored);
    EXPECT_EQ(topic.Encode().substr(2, 50), c.stored);
  }
}

}  // namespace
}  // namespace tvr
