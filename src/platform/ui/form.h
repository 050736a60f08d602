// Forms: a framed window of controls, with an optional menu bar, shown and hidden on the
// application's stack; the active form takes the keys.
//
// Geometry: a form's top and left are a screen row and column from 0; its frame takes one
// cell on each side; a menu bar, when the form has one, is the row under the top frame and
// is not part of the interior. Control positions count from the interior's top left.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"

namespace tvr::ui {

class CommandButton;
class Form;

// What a form asks of the application that shows it: the screen's size, for centring, and
// the stacking order of the forms shown. The form knows nothing else of it.
class FormHost {
 public:
  virtual int screen_rows() const = 0;
  virtual int screen_cols() const = 0;
  // Called when the form is shown or hidden.
  virtual void Raise(Form& form) = 0;
  virtual void Lower(Form& form) = 0;
  // The form that takes the keys; nullptr when none is shown.
  virtual Form* active_form() const = 0;

 protected:
  ~FormHost() = default;
};

class Form {
 public:
  Form(std::string name, std::string caption, int top, int left, int height, int width,
       Frame frame = Frame::kSingle);
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& name() const { return name_; }
  const std::string& caption() const { return caption_; }
  int top() const { return top_; }
  int left() const { return left_; }
  int height() const { return height_; }
  int width() const { return width_; }
  void set_top(int top);
  void set_left(int left);
  void set_height(int height);
  void set_width(int width);
  Frame frame() const { return frame_; }
  // Left := (screen columns - width) / 2, Top := (screen rows - height) / 2, each rounded to
  // the nearest whole number, an exact half to the even neighbour.
  void CentreOnScreen();

  // Adds a control, owned by the form; its tab index is the number of controls before it.
  template <class T, class... Args>
  T& Add(Args&&... args) {
    auto control = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *control;
    Adopt(std::move(control));
    return ref;
  }
  void AddMenu(MenuTitle title);
  bool has_menu_bar() const { return !menus_.empty(); }
  const std::vector<MenuTitle>& menus() const { return menus_; }

  // Control lookup by name, without regard to letter case; nullptr when missing.
  Control* Find(std::string_view name) const;
  // As Find, for a control known to exist with this type; throws std::logic_error otherwise.
  template <class T>
  T& Get(std::string_view name) const {
    T* control = dynamic_cast<T*>(Find(name));
    if (control == nullptr) throw std::logic_error("no control " + std::string(name));
    return *control;
  }

  // Runs on_load the first time only.
  std::function<void()> on_load;
  // Runs on an Esc that no open list or menu of the form takes; unset, Esc does nothing.
  std::function<void()> on_escape;
  void Load();
  bool loaded() const { return loaded_; }
  // Shows the form modeless, on top of the others, with the focus on its first control in
  // tab order (or where it was when last shown).
  void Show();
  void Hide();
  bool visible() const { return visible_; }

  // Prints a line at the current print position of the interior; the position moves down.
  void Print(std::string_view line);

  Control* focused() const { return focused_; }
  void SetFocus(Control* control);
  // Tab and Shift+Tab.
  void FocusNext(bool backwards);
  // The button that Enter presses while the focus is not on a button; nullptr for none.
  // REQUIRES: `button` is one of this form's controls, or nullptr.
  void set_default_button(CommandButton* button) { default_button_ = button; }
  CommandButton* default_button() const { return default_button_; }

  // Screen row and column of the interior's top left.
  int interior_top() const;
  int interior_left() const;

  // Whether screen (row, col) lies on the form, frame included.
  bool Contains(int row, int col) const;
  int interior_rows() const;
  int interior_cols() const;
  void Draw(CellBuffer& buffer) const;
  // Open drop-down lists and menus, drawn after every form.
  void DrawOverlays(CellBuffer& buffer) const;
  // The lines printed so far.
  const std::vector<std::string>& printed() const { return printed_; }
  // Keys and clicks for this form (the active one). Clicks are in screen coordinates.
  Handled OnEvent(const Event& event);
  // The text cursor in screen coordinates, row < 0 for none.
  void CursorAt(int& row, int& col) const;

  // The application the form was added to; nullptr before that.
  FormHost* host() const { return host_; }

 private:
  friend class Application;
  void Adopt(std::unique_ptr<Control> control);
  // Controls in tab order (stable by tab index).
  std::vector<Control*> TabOrder() const;
  bool IsActive() const;
  // Screen position of a control's top left.
  int ControlRow(const Control& control) const { return interior_top() + control.top(); }
  int ControlCol(const Control& control) const { return interior_left() + control.left(); }
  // Screen column of menu title `index` on the menu bar.
  int MenuTitleCol(int index) const;
  void OpenMenu(int index);
  void RunMenuItem(int item);
  Handled OnMenuEvent(const Event& event);
  Handled OnClick(const Event& event);

  std::string name_;
  std::string caption_;
  int top_, left_, height_, width_;
  Frame frame_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::vector<MenuTitle> menus_;
  bool loaded_ = false;
  bool visible_ = false;
  Control* focused_ = nullptr;
  std::vector<std::string> printed_;
  int open_menu_ = -1;  // index of the open menu title, -1 when none is open
  int menu_highlight_ = 0;
  CommandButton* default_button_ = nullptr;
  FormHost* host_ = nullptr;
};

}  // namespace tvr::ui
