// The texts of the upload form's progress numbers, made to fit their boxes.
#pragma once

#include <cstdint>
#include <string>

namespace tvr {

// What a progress number counts: bytes carry a "B" after their unit letter.
enum class Quantity { kBytes, kCount };

// `value` as a progress box of `columns` text columns shows it: its decimal text, after one
// blank when `leading_blank` (and the value is not negative), when that fits; otherwise in
// the smallest of thousands, millions, ... (units of 1000: "K", "M", "G", "T", "P", "E")
// that fits, rounded toward zero: 1,734,003,199 bytes in 10 columns with the blank are
// " 1734 MB". A unit saves only the columns its digits free beyond its own letters, so the
// text fits and shows the number's leading digits whenever `columns` is at least 6 for
// bytes and 5 for counts, one more with the blank (the upload form's boxes have 8 and 10).
std::string ProgressNumber(std::int64_t value, int columns, bool leading_blank, Quantity quantity);

}  // namespace tvr
