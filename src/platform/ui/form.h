// The forms toolkit's model: forms, their controls and menus, and the application that
// runs the event loop. Controls draw into a CellBuffer and never touch the terminal.
//
// Geometry: a form's top and left are a screen row and column from 0; its frame takes one
// cell on each side; a menu bar, when the form has one, is the row under the top frame and
// is not part of the interior. Control positions count from the interior's top left.
// Framed controls (height 3) include their frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/screen.h"

namespace tvr::ui {

class Form;
class Application;

enum class Align { kLeft, kRight, kCenter };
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

  // Draws the control with its top left at screen (row, col).
  virtual void Draw(CellBuffer& buffer, int row, int col, bool focused) const = 0;
  // A key while focused, or a click at (row, col) relative to the control's top left.
  virtual Handled OnEvent(const Event& event) = 0;
  // The screen cursor while focused, relative to the control's top left; row < 0 for none.
  virtual void CursorAt(int& row, int& col) const {
    row = -1;
    col = -1;
  }
  // An open drop-down list draws over everything else; these report it.
  virtual bool HasOpenList() const { return false; }
  virtual void DrawOverlay(CellBuffer&, int, int) const {}
  // Closes an open drop-down list (when the focus leaves, or the control is disabled).
  virtual void CloseList() {}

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

class Label final : public Control {
 public:
  Label(std::string name, std::string text, int top, int left, int height, int width,
        Align align = Align::kLeft);
  bool CanFocus() const override { return false; }
  std::string text() const override { return text_; }
  void set_text(std::string text) override;
  void Draw(CellBuffer& buffer, int row, int col, bool focused) const override;
  Handled OnEvent(const Event&) override { return Handled::kNo; }

 private:
  std::string text_;
  Align align_;
};

// A text box: framed or not, single-line (scrolls sideways) or multi-line (word wrap,
// scrolls down). No length limit.
class TextBox final : public Control {
 public:
  TextBox(std::string name, int top, int left, int height, int width, bool framed,
          bool multiline = false);
  // A read-only box shows what the program sets and nothing else: it takes no focus (Tab
  // passes it, a click goes through it) and no typing.
  bool read_only() const { return read_only_; }
  void set_read_only(bool read_only) { read_only_ = read_only; }
  bool CanFocus() const override { return !read_only_ && Control::CanFocus(); }
  // The columns of text the box shows at once (its width inside the frame).
  int TextCols() const;
  std::string text() const override { return text_; }
  // Puts the cursor before the first character, so a long text shows its start.
  void set_text(std::string text) override;
  void Draw(CellBuffer& buffer, int row, int col, bool focused) const override;
  Handled OnEvent(const Event& event) override;
  void CursorAt(int& row, int& col) const override;

 private:
  // The text's lines as (start, length) in text_: one for a single-line box.
  std::vector<std::pair<std::size_t, std::size_t>> Lines() const;
  int TextRows() const;
  void ScrollToCursor();

  std::string text_;
  std::size_t cursor_ = 0;
  std::size_t scroll_ = 0;  // first byte shown by a single-line box
  bool framed_;
  bool multiline_;
  bool read_only_ = false;
};

// A combo box with a drop-down list: pick-only, or editable (typing sets the text and
// leaves no entry selected).
class ComboBox final : public Control {
 public:
  enum class Style { kDropDownCombo, kDropDownList };
  ComboBox(std::string name, int top, int left, int height, int width, Style style);

  void AddItem(std::string item);
  int ItemCount() const { return static_cast<int>(items_.size()); }
  const std::string& Item(int index) const { return items_.at(index); }
  // The selected entry, -1 for none.
  int ListIndex() const { return list_index_; }
  // -1 clears the selection. REQUIRES: -1 <= index < ItemCount().
  void SetListIndex(int index);
  // The selected entry's text, or what was typed.
  std::string text() const override { return text_; }
  // Selects the first entry equal to `text`, or none when no entry is.
  void set_text(std::string text) override;

  void Draw(CellBuffer& buffer, int row, int col, bool focused) const override;
  Handled OnEvent(const Event& event) override;
  void CursorAt(int& row, int& col) const override;
  bool HasOpenList() const override { return open_; }
  void DrawOverlay(CellBuffer& buffer, int row, int col) const override;
  void CloseList() override;

 private:
  void Open();
  void Pick(int index);
  void ScrollToCursor();

  Style style_;
  std::vector<std::string> items_;
  int list_index_ = -1;
  std::string text_;
  bool open_ = false;
  int highlight_ = 0;
  int list_top_ = 0;  // the first entry the open list shows
  std::size_t cursor_ = 0;
  std::size_t scroll_ = 0;  // first byte of the text shown
};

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
  // The open list's column relative to the box: 0, or less so that a list wider than the
  // room to the screen's right edge still ends on the screen.
  int ListLeft(int list_width) const;

  std::vector<DriveEntry> drives_;
  int list_index_ = -1;
  bool open_ = false;
  int highlight_ = 0;
  int list_top_ = 0;  // the first entry the open list shows
};

// A command button; its caption marks the accelerator with "&" ("&Continue").
class CommandButton final : public Control {
 public:
  CommandButton(std::string name, std::string caption, int top, int left, int height, int width);
  const std::string& caption() const { return caption_; }
  // The accelerator letter in upper case, 0 when the caption has none.
  char accelerator() const;
  std::function<void()> on_click;
  // Runs on_click when the button is enabled.
  void Click();

  void Draw(CellBuffer& buffer, int row, int col, bool focused) const override;
  Handled OnEvent(const Event& event) override;

 private:
  std::string caption_;
};

struct MenuItem {
  std::string name;
  std::string caption;  // with "&"
  std::function<void()> on_click;
};

struct MenuTitle {
  std::string name;
  std::string caption;  // with "&"
  std::vector<MenuItem> items;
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

  Application* app() const { return app_; }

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
  Application* app_ = nullptr;
};

// Thrown by Application::End to leave every handler at once.
struct ProgramEnd {
  int status = 0;
};

class Application {
 public:
  // `screen` must outlive the application.
  explicit Application(Screen& screen);
  ~Application();

  Screen& screen() const { return screen_; }
  int screen_rows() const { return screen_.rows(); }
  int screen_cols() const { return screen_.cols(); }

  Form& AddForm(std::unique_ptr<Form> form);
  // By name, without regard to letter case; nullptr when missing.
  Form* FindForm(std::string_view name) const;

  // The event loop: runs while any form is loaded, until a handler ends the program or the
  // screen's input ends. A failure that escapes a handler is reported as ReportFailure does.
  void Run();
  // Runs `step` (start-up code, a handler) catching ProgramEnd and failures the way Run does.
  void Guard(const std::function<void()>& step);
  // One event, as Run handles it (for tests): keys go to the active form; a click to the
  // active form's open list or menu, else to the topmost form under it, which is raised.
  // ProgramEnd and failures are caught as Guard catches them.
  void Dispatch(const Event& event);
  // Draws every visible form and presents the screen now.
  void Render();

  // Ends the program from anywhere: throws ProgramEnd. A non-zero status is a failed run;
  // `report` is then the one line that goes to stderr once the terminal is restored.
  [[noreturn]] void End(int status = 0, std::string report = {});
  // The unhandled-failure report: the message text, then "Press any key to return to system";
  // waits for a key, then ends the program with status 1 and `report` for stderr.
  [[noreturn]] void ReportFailure(std::string_view message, std::string report);

  bool ended() const { return ended_; }
  int exit_status() const { return exit_status_; }
  const std::string& failure_report() const { return failure_report_; }

  // Called by forms when shown or hidden, to keep the stacking order.
  void Raise(Form& form);
  void Lower(Form& form);
  Form* active_form() const;

 private:
  Screen& screen_;
  std::vector<std::unique_ptr<Form>> forms_;
  std::vector<Form*> stack_;  // visible forms, bottom to top
  bool ended_ = false;
  int exit_status_ = 0;
  std::string failure_report_;
  int guard_depth_ = 0;  // only the outermost Guard catches
};

}  // namespace tvr::ui
