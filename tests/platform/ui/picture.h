// Test helpers that turn shown cells into text to compare with hand-drawn pictures.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/screen.h"

namespace tvr::ui {

// Rows joined by "\n", as CellBuffer::ToString gives them.
inline std::string Picture(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& row : rows) {
    if (!out.empty()) out += '\n';
    out += row;
  }
  return out;
}

// The first `cells` characters of a row (rows are UTF-8, one character per cell).
inline std::string Row(const CellBuffer& buffer, int row, int cells) {
  const std::string text = buffer.RowText(row);
  std::size_t end = 0;
  for (int i = 0; i < cells && end < text.size(); ++i) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

}  // namespace tvr::ui
