// The drive list box: a pick-only list of drive letters and the directories behind them.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/screen.h"

namespace tvr::ui {

// The drive list box: the drive table's drives in letter order.
class DriveListBox final : public Control {
 public:
  struct DriveEntry {
    char letter;           // upper case
    std::string host_dir;  // shown after the letter in the open list
  };
  DriveListBox(std::string name, int top, int left, int height, int width);

  void SetDrives(std::vector<DriveEntry> drives);
  int ListIndex() const { return list_index_; }
  void SetListIndex(int index);
  // Selects the drive with this letter (either case) when it is listed.
  void SelectDrive(char letter);
  // The selected drive as letter and colon in lower case ("d:"), "" when none is listed.
  std::string Drive() const;
  std::string text() const override { return Drive(); }

  void Draw(CellBuffer& buffer, int row, int col, bool focused) const override;
  Handled OnEvent(const Event& event) override;
  bool HasOpenList() const override { return open_; }
  void DrawOverlay(CellBuffer& buffer, int row, int col) const override;
  void CloseList() override;

 private:
  std::vector<std::string> Entries() const;
  // The open list's column relative to the box when drawn at screen column `col` of a buffer
  // `cols` wide: 0, or less so that a list wider than the room to the right edge still ends
  // on the screen.
  static int ListLeft(int col, int list_width, int cols);

  std::vector<DriveEntry> drives_;
  int list_index_ = -1;
  bool open_ = false;
  int highlight_ = 0;
  int list_top_ = 0;  // the first entry the open list shows
  // Where the open list was last drawn, relative to the box: clicks on it are taken there.
  mutable int list_left_ = 0;
};

}  // namespace tvr::ui
