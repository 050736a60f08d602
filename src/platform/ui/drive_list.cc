// The drive list box: the selected drive as "d:" and a list of the drives and their directories.
#include "platform/ui/drive_list.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/ui/control_draw.h"

namespace tvr::ui {
namespace {

// Shows the selected drive in one row and lets the user change it by key or through a drop-down
// list. SetDrives sorts the drives, and the selection, the highlight, Entries and the byte list in
// OnEvent then use positions in that order. The open list can be wider than the box, so
// DrawOverlay works out how far to shift it left and stores that for OnEvent, which needs it to
// place clicks.
char LowerLetter(char letter) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
}

// The open list is as wide as the box, or wider to show the longest entry whole.
int ListWidth(int width, const std::vector<std::string>& entries) {
  int widest = width;
  // The 2 extra columns are the frame: a box 10 wide with a 13-byte entry opens a list 15 wide.
  for (const std::string& entry : entries) widest = std::max(widest, draw::TextWidth(entry) + 2);
  return widest;
}

}  // namespace

DriveListBox::DriveListBox(std::string name, int top, int left, int height, int width)
    : Control(std::move(name), top, left, height, width) {}

void DriveListBox::SetDrives(std::vector<DriveEntry> drives) {
  for (DriveEntry& drive : drives) {
    // Upper case comes before the sort, since the sort and SelectDrive compare letters exactly.
    drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)));
  }
  std::stable_sort(drives.begin(), drives.end(),
                   [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
  drives_ = std::move(drives);
  // The old index may not fit the new table, so the selection restarts at the first drive.
  list_index_ = drives_.empty() ? -1 : 0;
  highlight_ = 0;
  open_ = false;
}

void DriveListBox::SetListIndex(int index) {
  if (index < -1 || index >= static_cast<int>(drives_.size())) {
    throw std::out_of_range("DriveListBox::SetListIndex");
  }
  list_index_ = index;
  highlight_ = std::max(index, 0);
}

void DriveListBox::SelectDrive(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    if (drives_[i].letter == upper) SetListIndex(static_cast<int>(i));
  }
}

std::string DriveListBox::Drive() const {
  if (list_index_ < 0) return {};
  return std::string{LowerLetter(drives_[list_index_].letter), ':'};
}

std::vector<std::string> DriveListBox::Entries() const {
  std::vector<std::string> entries;
  for (const DriveEntry& drive : drives_) {
    entries.push_back(std::string{LowerLetter(drive.letter), ':', ' '} + drive.host_dir);
  }
  return entries;
}

void DriveListBox::Draw(CellBuffer& buffer, int row, int col, bool focused) const {
  const int text_cols = std::max(0, width() - 1);
  const Cell& style = focused ? draw::kReverse : draw::kNormal;
  draw::Fill(buffer, row, col, 1, text_cols, style);
  // The string Drive() returns lives to the end of this statement, so the view stays valid for the
  // call.
  buffer.PutCp850(row, col, std::string_view(Drive()).substr(0, text_cols), style);
  Cell arrow = draw::kNormal;
  arrow.ch = draw::kArrow;
  buffer.Put(row, col + width() - 1, arrow);
}

int DriveListBox::ListLeft(int col, int list_width, int cols) {
  // At column 60 of 80, a list 30 wide runs over by 10 and gives -10. The shift is at most col, so
  // it cannot push the list past the left edge; max keeps the upper bound from falling below 0,
  // which std::clamp requires.
  return -std::clamp(col + list_width - cols, 0, std::max(col, 0));
}

void DriveListBox::DrawOverlay(CellBuffer& buffer, int row, int col) const {
  if (!open_) return;
  const auto entries = Entries();
  const int list_width = ListWidth(width(), entries);
  // Kept for OnEvent, so a click is measured against the list as last drawn.
  list_left_ = ListLeft(col, list_width, buffer.cols());
  draw::DrawList(buffer, row, col + list_left_, list_width, entries, highlight_, list_top_);
}

void DriveListBox::CloseList() {
  if (!open_) return;
  open_ = false;
  list_left_ = 0;
}

Handled DriveListBox::OnEvent(const Event& event) {
  std::vector<std::uint8_t> letters;
  for (const DriveEntry& drive : drives_)
    letters.push_back(static_cast<std::uint8_t>(drive.letter));
  const int count = static_cast<int>(drives_.size());
  if (open_) {
    // The same width as DrawOverlay uses, so clicks match the list on the screen.
    const int list_width = ListWidth(width(), Entries());
    return draw::OnOpenListEvent(event,
                                 {highlight_, list_top_, letters, width(), list_width, list_left_,
                                  [this](int item) {
                                    CloseList();
                                    SetListIndex(item);
                                  },
                                  [this] { CloseList(); }});
  }
  // With no drives the steps below have no valid index: Up would ask for 0 and make SetListIndex
  // throw.
  if (count == 0) return Handled::kNo;
  switch (event.key) {
    case Key::kClick:
    case Key::kAltDown:
    case Key::kF4:
      open_ = true;
      highlight_ = std::max(list_index_, 0);
      draw::KeepVisible(highlight_, count, list_top_);
      return Handled::kYes;
    case Key::kUp:
      SetListIndex(std::max(0, list_index_ - 1));
      return Handled::kYes;
    case Key::kDown:
      SetListIndex(std::min(count - 1, list_index_ + 1));
      return Handled::kYes;
    case Key::kHome:
      SetListIndex(0);
      return Handled::kYes;
    case Key::kEnd:
      SetListIndex(count - 1);
      return Handled::kYes;
    case Key::kCharacter: {
      const int next = draw::NextStartingWith(letters, list_index_, event.ch);
      if (next >= 0) SetListIndex(next);
      return Handled::kYes;
    }
    default:
      return Handled::kNo;
  }
}

}  // namespace tvr::ui
