// Tests of code page 850 text: upper-casing and the Unicode tables against glibc's iconv,
// trimming, fixed-width fields, decimal text and half-to-even rounding.
#include "platform/text.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tvr {
namespace {

// glibc's own code page 850 conversion, the independent reference for the tables.
class Iconv {
 public:
  // iconv_open takes the target first, then the source. It reports failure by a handle of -1, so
  // callers learn of it only through ok().
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // The converted bytes, nullopt when iconv refuses the input.
  std::optional<std::string> Convert(std::string in) {
    // With null buffers iconv goes back to its initial state, so a conversion refused earlier
    // cannot affect this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Room for the one character the callers convert: 4 bytes of UTF-32 or 1 of code page 850.
    // Output beyond 16 bytes would make iconv fail and give nullopt.
    std::string out(16, '\0');
    char* in_ptr = in.data();
    std::size_t in_left = in.size();
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    // iconv moves both pointers and lowers both counts as it goes. It returns -1 for an invalid or
    // incomplete input as well as for a full output.
    if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    // out_left is the room not used: one UTF-32 character leaves 12 of 16, so 4 bytes stay.
    out.resize(out.size() - out_left);
    return out;
  }

 private:
  iconv_t cd_;
};

std::optional<char32_t> ReferenceUnicode(std::uint8_t byte) {
  // Opened at the first call and kept for the later ones. Naming the byte order (LE) keeps iconv
  // from putting a byte order mark before the character, which would break the size check of 4.
  static Iconv to_unicode("UTF-32LE", "CP850");
  const auto out = to_unicode.Convert(std::string(1, static_cast<char>(byte)));
  if (!out || out->size() != 4) return std::nullopt;
  char32_t ch = 0;
  // Built from the highest byte down: 0x82 converts to E9 00 00 00, which gives U+00E9. The cast
  // to an unsigned byte keeps 0xE9 from being sign-extended over the upper bits.
  for (int i = 3; i >= 0; --i) ch = ch << 8 | static_cast<std::uint8_t>((*out)[i]);
  return ch;
}

// The way back, with the character laid out lowest byte first. A character that the code page
// lacks gives nullopt, which the capitals test takes as "no capital here".
std::optional<std::uint8_t> ReferenceByte(char32_t ch) {
  static Iconv to_cp850("CP850", "UTF-32LE");
  std::string in(4, '\0');
  for (int i = 0; i < 4; ++i) in[i] = static_cast<char>(ch >> (8 * i));
  const auto out = to_cp850.Convert(in);
  if (!out || out->size() != 1) return std::nullopt;
  return static_cast<std::uint8_t>((*out)[0]);
}

TEST(UpperCp850, MatchesIconvCapitalsWithinCodePage) {
  // Checked first because the reference functions do not call ok() on their own converters.
  ASSERT_TRUE(Iconv("UTF-32LE", "CP850").ok());
  // An explicit UTF-8 locale lets towupper_l know accented letters whatever locale the process
  // runs in.
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  ASSERT_NE(utf8, nullptr);
  int changed = 0;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto byte = static_cast<std::uint8_t>(b);
    const std::optional<char32_t> ch = ReferenceUnicode(byte);
    ASSERT_TRUE(ch.has_value());
    const auto upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(*ch), utf8));
    // A byte stays as it is unless a usable capital is found: 0x98, y diaeresis, has the capital
    // U+0178, which 850 lacks, so 0x98 is expected.
    std::uint8_t expected = byte;
    if (const std::optional<std::uint8_t> capital = ReferenceByte(upper)) {
      // An accented letter's capital lies in the upper half too; the dotless i, whose
      // Unicode capital is the ASCII I, is not a DOS letter pair and stays.
      if (b < 128 || *capital >= 128) expected = *capital;
    }
    EXPECT_EQ(UpperCp850(byte), expected);
    if (UpperCp850(byte) != byte) ++changed;
  }
  // The total guards the reference too: if the locale raised only ASCII letters, the count would
  // be 26 even where both sides agreed.
  EXPECT_EQ(changed, 26 + 30);  // a-z and the 30 accented letters with an 850 capital
  freelocale(utf8);
}

TEST(UpperCp850, NamedLettersAndExceptions) {
  const struct {
    std::uint8_t in, out;
  } kCases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'{', '{'},   {'`', '`'},   {0x81, 0x9A},
      {0x82, 0x90}, {0x84, 0x8E}, {0x94, 0x99}, {0xA4, 0xA5}, {0xEC, 0xED}, {0x87, 0x80},
      {0x98, 0x98}, {0x9F, 0x9F}, {0xE6, 0xE6}, {0xE1, 0xE1}, {0xD5, 0xD5}, {0x9A, 0x9A},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.in));
    EXPECT_EQ(UpperCp850(c.in), c.out);
  }
  // A hex escape takes in every hex digit that follows it, so these rely on the next character
  // being a blank, an n, an N or the end of the text.
  EXPECT_EQ(UpperCase("caf\x82 m\x81nchen 1\x9b"), "CAF\x90 M\x9aNCHEN 1\x9d");
}

TEST(Cp850Unicode, PrintableBytesMatchIconv) {
  // Bytes below 32 and byte 127 are left out: iconv gives control characters for them, while
  // Cp850ToUnicode gives the glyphs tested below.
  for (int b = 32; b < 256; ++b) {
    if (b == 127) continue;
    SCOPED_TRACE(b);
    EXPECT_EQ(Cp850ToUnicode(static_cast<std::uint8_t>(b)),
              ReferenceUnicode(static_cast<std::uint8_t>(b)));
  }
}

TEST(Cp850Unicode, ControlBytesShowDosGlyphs) {
  const struct {
    std::uint8_t byte;
    char32_t ch;
  } kCases[] = {{0, U' '},       {1, U'\u263A'},  {2, U'\u263B'},  {3, U'\u2665'},
                {7, U'\u2022'},  {13, U'\u266A'}, {20, U'\u00B6'}, {21, U'\u00A7'},
                {26, U'\u2192'}, {31, U'\u25BC'}, {127, U'\u2302'}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(Cp850ToUnicode(c.byte), c.ch);
  }
}

TEST(Cp850Unicode, InverseReturnsEachByte) {
  // Byte 0 is left out because it shows as a blank, and a blank goes back to 32, not 0.
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    // The pilcrow and section sign glyphs of bytes 20 and 21 are 850's 0xF4 and 0xF5.
    const int expected = b == 20 ? 0xF4 : b == 21 ? 0xF5 : b;
    EXPECT_EQ(UnicodeToCp850(Cp850ToUnicode(static_cast<std::uint8_t>(b))), expected);
  }
  EXPECT_EQ(UnicodeToCp850(U' '), 32);
  EXPECT_EQ(UnicodeToCp850(U'\u20AC'), std::nullopt);  // the euro sign is not in 850
  EXPECT_EQ(UnicodeToCp850(U'\u0178'), std::nullopt);  // nor is the capital y diaeresis
}

// What the operator types on the command line becomes code page 850: UTF-8 of characters
// 850 has, and nothing else (bad sequences, cut ones, characters 850 lacks).
TEST(Cp850Unicode, Utf8ToCp850TakesOnlyWhatTheCodePageHas) {
  struct Case {
    const char* label;
    std::string utf8;
    std::optional<std::string> bytes;
  };
  // One bad sequence refuses the whole text: "a\x80" gives nullopt, not "a". Empty input is valid
  // and gives an empty string, which is not the same as nullopt. The literal "\xC3" "A" is split
  // so that the A is not read as a third hex digit.
  const Case cases[] = {
      {"ASCII", "Games 1", "Games 1"},
      {"e acute and u umlaut", "\xC3\xA9t\xC3\xBC", "\x82t\x81"},
      {"a box corner, three bytes", "\xE2\x94\x8C", "\xDA"},
      {"empty", "", ""},
      {"a character 850 lacks (euro sign)", "\xE2\x82\xAC", std::nullopt},
      {"a four-byte character", "\xF0\x9F\x98\x80", std::nullopt},
      {"a lone continuation byte", "a\x80", std::nullopt},
      {"a sequence cut at the end", "a\xC3", std::nullopt},
      {"a lead byte followed by ASCII",
       "\xC3"
       "A",
       std::nullopt},
      {"an invalid lead byte", "\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Utf8ToCp850(c.utf8), c.bytes);
  }
}

TEST(Text, TrimmingRemovesBlanksOnly) {
  const struct {
    const char* label;
    // Strings holding a zero byte are given with their length, as a plain literal would end at the
    // zero. Of the 5 bytes tab, blank, a, zero, blank only the last goes; the blank after the tab
    // is not at the start and stays.
    std::string in, leading, trailing, both;
  } kCases[] = {
      {"blanks both sides", "  ab c  ", "ab c  ", "  ab c", "ab c"},
      {"all blanks", "   ", "", "", ""},
      {"empty", "", "", "", ""},
      {"tab and zero stay", std::string("\t a\0 ", 5), std::string("\t a\0 ", 5),
       std::string("\t a\0", 4), std::string("\t a\0", 4)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TrimLeadingBlanks(c.in), c.leading);
    EXPECT_EQ(TrimTrailingBlanks(c.in), c.trailing);
    EXPECT_EQ(TrimBlanks(c.in), c.both);
  }
}

// Both the cut and the padding happen at the right end, and a width of 0 gives an empty text.
TEST(Text, FixedTextCutsOrPads) {
  EXPECT_EQ(FixedText("ABC", 5), "ABC  ");
  EXPECT_EQ(FixedText("ABCDEFG", 4), "ABCD");
  EXPECT_EQ(FixedText("", 3), "   ");
  EXPECT_EQ(FixedText("AB", 0), "");
}

// The blank stands where a minus sign would, so -7 gets none. 4294967296 is 2 to the 32nd and
// would not survive a 32-bit step.
TEST(Text, DecimalTexts) {
  const struct {
    std::int64_t value;
    const char* plain;
    const char* with_blank;
  } kCases[] = {{0, "0", " 0"},
                {12, "12", " 12"},
                {-7, "-7", "-7"},
                {4294967296, "4294967296", " 4294967296"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(DecimalText(c.value), c.plain);
    EXPECT_EQ(DecimalTextWithBlank(c.value), c.with_blank);
  }
}

// Exact halves go to the even neighbour on both sides of zero: 5/2 gives 2, 7/2 gives 4, -3/2
// gives -2 and -1/2 gives 0. Other quotients go to the nearest: 695/131 is about 5.3 and gives 5,
// 755/131 about 5.8 and gives 6. The last case needs 64-bit values.
TEST(Rounding, HalvesGoToEven) {
  const struct {
    std::int64_t numerator, denominator, expected;
  } kCases[] = {
      {5, 2, 2},     {7, 2, 4},     {17, 2, 8},
      {-3, 2, -2},   {-1, 2, 0},    {-5, 2, -2},
      {1, 3, 0},     {2, 3, 1},     {-2, 3, -1},
      {-4, 3, -1},   {0, 7, 0},     {655, 131, 5},
      {695, 131, 5}, {755, 131, 6}, {300, 128, 2},
      {320, 128, 2}, {448, 128, 4}, {384, 256, 2},
      {640, 256, 2}, {896, 256, 4}, {1000000000001, 1000000000000, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.numerator) + " / " + std::to_string(c.denominator));
    EXPECT_EQ(RoundedQuotient(c.numerator, c.denominator), c.expected);
  }
}

}  // namespace
}  // namespace tvr
