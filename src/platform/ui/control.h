// The control base class: what every control on a form has and does, whatever its kind.
// Controls draw into the CellBuffer they are given, clipped to it, and never touch the
// terminal or ask the application anything.
//
// A control's top and left count from its form's interior top left; a framed control
// (height 3) includes its frame.
#pragma once

#include <string>

#include "platform/ui/screen.h"

namespace tvr::ui {

class Form;

// The line style of a drawn box's frame: a form chooses one; framed controls, drop-down lists
// and menus draw single lines.
enum class Frame { kSingle, kDouble };

// Whether a handler used an event.
enum class Handled { kNo, kYes };

class Control {
 public:
  Control(std::string name, int top, int left, int height, int width);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& name() const { return name_; }
  int top() const { return top_; }
  int left() const { return left_; }
  int height() const { return height_; }
  int width() const { return width_; }

  bool visible() const { return visible_; }
  void set_visible(bool visible);
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);
  // Position in the form's focus order; controls are added in tab order by default.
  int tab_index() const { return tab_index_; }
  void set_tab_index(int index) { tab_index_ = index; }

  // Whether the control can take the focus now (labels never can).
  virtual bool CanFocus() const { return visible_ && enabled_; }

  // The Text property; controls without one ignore set_text and return "".
  virtual std::string text() const { return {}; }
  virtual void set_text(std::string) {}

  // Draws the control with its top left at (row, col) of `buffer`: the form's interior.
  virtual void Draw(CellBuffer& buffer, int row, int col, bool focused) const = 0;
  // A key while focused, or a click at (row, col) relative to the control's top left.
  virtual Handled OnEvent(const Event& event) = 0;
  // The screen cursor while focused, relative to the control's top left; row < 0 for none.
  virtual void CursorAt(int& row, int& col) const {
    row = -1;
    col = -1;
  }
  // An open drop-down list draws over everything else, into the screen's buffer with the
  // control's top left at (row, col); these report it.
  virtual bool HasOpenList() const { return false; }
  virtual void DrawOverlay(CellBuffer&, int, int) const {}
  // Closes an open drop-down list (when the focus leaves, or the control is disabled).
  virtual void CloseList() {}

  // The form the control was added to; nullptr before that.
  Form* form() const { return form_; }

 private:
  friend class Form;
  std::string name_;
  int top_, left_, height_, width_;
  bool visible_ = true;
  bool enabled_ = true;
  int tab_index_ = 0;
  Form* form_ = nullptr;
};

}  // namespace tvr::ui
