// Text as code page 850 bytes: upper-casing, blank trimming, fixed-width fields,
// decimal text and the half-to-even rounding used throughout.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tvr {

// Upper-cases one code page 850 byte: a-z and the accented lower-case letters that
// have a capital in 850; every other byte is returned unchanged. Inline: directory names are
// folded a byte at a time.
extern const std::array<std::uint8_t, 256> kUpperCp850;
inline std::uint8_t UpperCp850(std::uint8_t c) { return kUpperCp850[c]; }
std::string UpperCase(std::string_view text);

// Trimming removes blanks (byte 32) only, never zero bytes or tabs.
std::string_view TrimLeadingBlanks(std::string_view text);
std::string_view TrimTrailingBlanks(std::string_view text);
std::string_view TrimBlanks(std::string_view text);
// A name of a fixed-width field without its padding: trailing blanks and zero bytes, either of
// which the program that wrote the field may have padded it with.
std::string_view TrimTrailingPadding(std::string_view text);

// `text` left-aligned in exactly `width` bytes: cut when longer, blank-padded when shorter.
std::string FixedText(std::string_view text, std::size_t width);

// Decimal text of a number: plain digits ("-" for negatives), or with one leading
// blank for non-negative numbers as the progress fields show them (" 12").
std::string DecimalText(std::int64_t value);

// `text` read whole as a number in `base` (no sign for unsigned types, no blanks): false
// when it is empty, holds anything else, or does not fit `T`.
template <class T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}
std::string DecimalTextWithBlank(std::int64_t value);

// numerator / denominator rounded to the nearest whole number, an exact half to the even
// neighbour (5 / 2 -> 2, 7 / 2 -> 4, -3 / 2 -> -2), computed exactly. REQUIRES: denominator > 0.
std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t denominator);

// The terminal's view of code page 850: bytes below 32 are the DOS glyphs (1 is U+263A ...),
// 127 is U+2302, 128-255 the 850 characters. UnicodeToCp850 is the inverse; nullopt for
// characters that 850 lacks.
char32_t Cp850ToUnicode(std::uint8_t byte);
std::optional<std::uint8_t> UnicodeToCp850(char32_t ch);

// Appends `ch` to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t ch);

// Code page 850 bytes as UTF-8 text, every byte by Cp850ToUnicode (so a control byte shows
// as its DOS glyph and never breaks a line), for the lines the commands print.
std::string Cp850ToUtf8(std::string_view bytes);

// Code page 850 bytes for UTF-8 `text`, for what the operator types on the command line;
// nullopt when it is not UTF-8 or holds a character that code page 850 lacks.
std::optional<std::string> Utf8ToCp850(std::string_view text);

}  // namespace tvr
