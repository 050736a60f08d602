// The texts of the upload form's progress numbers.
#include "forms/progress_text.h"

#include <array>

#include "platform/text.h"

namespace tvr {

std::string ProgressNumber(std::int64_t value, int columns, bool leading_blank, Quantity quantity) {
  const std::string blank = leading_blank && value >= 0 ? " " : "";
  std::string text = blank + DecimalText(value);
  if (static_cast<int>(text.size()) <= columns) return text;
  constexpr std::array<char, 6> kUnits = {'K', 'M', 'G', 'T', 'P', 'E'};
  // Division truncates toward zero, so a negative value scales by its magnitude too, and
  // the smallest 64-bit value needs no negation.
  std::int64_t scaled = value;
  for (const char unit : kUnits) {
    scaled /= 1000;
    text = blank + DecimalText(scaled) + ' ' + unit;
    if (quantity == Quantity::kBytes) text += 'B';
    if (static_cast<int>(text.size()) <= columns) break;
  }
  return text;
}

}  // namespace tvr
