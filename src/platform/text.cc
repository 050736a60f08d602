// Code page 850 text: the upper-case and Unicode tables, trimming, fixed-width fields,
// decimal text and half-to-even rounding.
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tvr {
namespace {

// The code page 850 characters of bytes 128-255, in byte order.
constexpr std::array<char32_t, 128> kHighHalf = {
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  //
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  //
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  //
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  //
    // 0xD0
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  //
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  //
    // 0xE0
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  //
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  //
    // 0xF0
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  //
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  //
};

// The DOS glyphs shown for the control bytes 1-31 (byte 0 shows as a blank).
constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
};

constexpr char32_t kHouse = 0x2302;  // the glyph of byte 127

// Lower-case letters of code page 850 and their capitals. Letters whose capital 850
// lacks (0x98 y diaeresis, 0x9F f hook, 0xE6 micro sign), sharp s 0xE1 and the dotless
// i 0xD5 have no entry and stay as they are.
constexpr std::pair<std::uint8_t, std::uint8_t> kAccentedCapitals[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F},
    {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
    {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
    {0x97, 0xEB}, {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9},
    {0xA4, 0xA5}, {0xC6, 0xC7}, {0xD0, 0xD1}, {0xE4, 0xE5}, {0xE7, 0xE8}, {0xEC, 0xED},
};

constexpr std::array<std::uint8_t, 256> MakeUpperTable() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<std::uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 'A');
  for (const auto& [lower, upper] : kAccentedCapitals) table[lower] = upper;
  return table;
}

char32_t TableUnicode(int byte) {
  if (byte < 32) return kControlGlyphs[byte];
  if (byte == 127) return kHouse;
  if (byte < 128) return static_cast<char32_t>(byte);
  return kHighHalf[byte - 128];
}

struct CharByte {
  char32_t ch;
  bool control;  // a glyph of bytes 1-31: loses to a printable byte showing the same character
  std::uint8_t byte;
  auto operator<=>(const CharByte&) const = default;
};

// Bytes 1-255 sorted by character, for the inverse look-up. Byte 0 is left out (its blank
// belongs to byte 32), and where a control glyph and an 850 character coincide (the pilcrow
// and the section sign) the 850 character comes first.
std::array<CharByte, 255> MakeInverse() {
  std::array<CharByte, 255> entries{};
  for (int b = 1; b < 256; ++b) {
    entries[b - 1] = {TableUnicode(b), b < 32, static_cast<std::uint8_t>(b)};
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

constinit const std::array<std::uint8_t, 256> kUpperCp850 = MakeUpperTable();

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(UpperCp850(static_cast<std::uint8_t>(c)));
  return out;
}

// Plain loops: find_first_not_of and find_last_not_of search a set of characters for every
// byte, and record fields are trimmed several times an entry.
std::string_view TrimLeadingBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view TrimTrailingPadding(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

std::string_view TrimBlanks(std::string_view text) {
  return TrimTrailingBlanks(TrimLeadingBlanks(text));
}

std::string FixedText(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string DecimalText(std::int64_t value) { return std::to_string(value); }

std::string DecimalTextWithBlank(std::int64_t value) {
  return value < 0 ? DecimalText(value) : " " + DecimalText(value);
}

std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t denominator) {
  // Floor division, then compare twice the remainder (0 <= r < d) with the denominator.
  std::int64_t quotient = numerator / denominator;
  std::int64_t remainder = numerator % denominator;
  if (remainder < 0) {
    --quotient;
    remainder += denominator;
  }
  const std::int64_t excess = remainder - (denominator - remainder);  // 2r - d without overflow
  if (excess > 0 || (excess == 0 && quotient % 2 != 0)) ++quotient;
  return quotient;
}

char32_t Cp850ToUnicode(std::uint8_t byte) { return TableUnicode(byte); }

std::optional<std::uint8_t> UnicodeToCp850(char32_t ch) {
  static const auto kInverse = MakeInverse();
  const auto it =
      std::lower_bound(kInverse.begin(), kInverse.end(), ch,
                       [](const CharByte& entry, char32_t key) { return entry.ch < key; });
  if (it == kInverse.end() || it->ch != ch) return std::nullopt;
  return it->byte;
}

void AppendUtf8(std::string& out, char32_t ch) {
  const auto c = static_cast<std::uint32_t>(ch);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Cp850ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) AppendUtf8(out, Cp850ToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

std::optional<std::string> Utf8ToCp850(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80       ? 0
                      : lead >> 5 == 6  ? 1
                      : lead >> 4 == 14 ? 2
                      : lead >> 3 == 30 ? 3
                                        : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) return std::nullopt;
    char32_t ch = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next >> 6 != 2) return std::nullopt;
      ch = (ch << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (ch < 0x80) {
      out += static_cast<char>(ch);
      continue;
    }
    const std::optional<std::uint8_t> byte = UnicodeToCp850(ch);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
  }
  return out;
}

}  // namespace tvr
