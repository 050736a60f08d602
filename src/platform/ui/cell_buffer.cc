// The rectangle of cells that controls draw into and screens show.
#include <string>

#include "platform/text.h"
#include "platform/ui/screen.h"

namespace tvr::ui {

// Keeps a grid of cells in one row-by-row vector and turns it back into UTF-8 text. Writes through
// Put and PutCp850 are clipped by Contains, so callers may draw partly outside; At does no check
// and needs a position inside. Negative sizes become 0, which leaves a buffer with no cells.
CellBuffer::CellBuffer(int cols, int rows, Cell fill)
    : cols_(cols < 0 ? 0 : cols),
      rows_(rows < 0 ? 0 : rows),
      cells_(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_), fill) {}

bool CellBuffer::Contains(int row, int col) const {
  return row >= 0 && row < rows_ && col >= 0 && col < cols_;
}

Cell& CellBuffer::At(int row, int col) {
  return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
                static_cast<std::size_t>(col)];
}

const Cell& CellBuffer::At(int row, int col) const {
  return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
                static_cast<std::size_t>(col)];
}

void CellBuffer::Put(int row, int col, const Cell& cell) {
  if (Contains(row, col)) At(row, col) = cell;
}

void CellBuffer::PutCp850(int row, int col, std::string_view bytes, const Cell& style) {
  Cell cell = style;
  for (char byte : bytes) {
    cell.ch = Cp850ToUnicode(static_cast<std::uint8_t>(byte));
    // The column advances for clipped cells too, so "abcd" put at column -2 shows "cd" at columns
    // 0 and 1.
    Put(row, col++, cell);
  }
}

std::string CellBuffer::RowText(int row) const {
  std::string out;
  if (row < 0 || row >= rows_) return out;
  for (int col = 0; col < cols_; ++col) AppendUtf8(out, At(row, col).ch);
  return out;
}

std::string CellBuffer::ToString() const {
  std::string out;
  for (int row = 0; row < rows_; ++row) {
    // Newlines go between rows, with none after the last.
    if (row > 0) out += '\n';
    out += RowText(row);
  }
  return out;
}

}  // namespace tvr::ui
