// Forms: geometry, drawing, focus, menus, and the keys and clicks of the active form.
#include "platform/ui/form.h"

#include <algorithm>
#include <cctype>

#include "platform/text.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/control_draw.h"

namespace tvr::ui {
namespace {

// Lays out and paints a framed window and routes input to its menus, list boxes and controls.
// OnEvent offers input to an open menu first, then sends clicks to OnClick, and keys to an open
// list, the form's own keys and last the focused control. Painting takes two passes: Draw for the
// form itself, DrawOverlays for what may hang outside the interior. open_menu_ indexes menus_ and
// steers both input and painting; RunMenuItem and OnMenuEvent use it unchecked, so they need an
// open menu.
int CaptionWidth(std::string_view caption) { return draw::TextWidth(draw::CaptionText(caption)); }

// Width of a menu's drop-down box: each item with a blank either side, and the frame.
int MenuBoxWidth(const MenuTitle& title) {
  int widest = 0;
  for (const MenuItem& item : title.items) widest = std::max(widest, CaptionWidth(item.caption));
  // Two frame cells and two blanks: a longest caption of 6 cells gives a box 10 wide.
  return widest + 4;
}

}  // namespace

Form::Form(std::string name, std::string caption, int top, int left, int height, int width,
           Frame frame)
    : name_(std::move(name)),
      caption_(std::move(caption)),
      top_(top),
      left_(left),
      height_(height),
      width_(width),
      frame_(frame) {}

// The interior and menu columns are computed from these fields on each call, so a new position or
// size needs no further update before the next Draw.
void Form::set_top(int top) { top_ = top; }
void Form::set_left(int left) { left_ = left; }
void Form::set_height(int height) { height_ = height; }
void Form::set_width(int width) { width_ = width; }

void Form::CentreOnScreen() {
  // The screen's size comes from the application, so a form must be added to one before it can be
  // centred.
  if (app_ == nullptr) throw std::logic_error("form " + name_ + " is not in an application");
  // On 80 columns a form 45 wide gets 35 / 2 = 17.5, hence column 18; one wider than the screen
  // gets a negative column.
  set_left(static_cast<int>(RoundedQuotient(app_->screen_cols() - width_, 2)));
  set_top(static_cast<int>(RoundedQuotient(app_->screen_rows() - height_, 2)));
}

// Takes ownership. The vector may move its pointers as it grows, but the controls stay where they
// are, so focused_ and references handed out by Add remain valid.
void Form::Adopt(std::unique_ptr<Control> control) {
  control->form_ = this;
  control->tab_index_ = static_cast<int>(controls_.size());
  controls_.push_back(std::move(control));
}

void Form::AddMenu(MenuTitle title) { menus_.push_back(std::move(title)); }

Control* Form::Find(std::string_view name) const {
  for (const auto& control : controls_) {
    // With duplicate names the control added first is found.
    if (draw::SameName(control->name(), name)) return control.get();
  }
  return nullptr;
}

void Form::Load() {
  if (loaded_) return;
  // Set before the handler runs, so a Load called from within on_load returns at once instead of
  // recursing.
  loaded_ = true;
  if (on_load) on_load();
}

void Form::Show() {
  visible_ = true;
  if (app_ != nullptr) app_->Raise(*this);
  // The focus stays where it was if that control can still take it. Otherwise it is cleared first,
  // so that FocusNext starts from the beginning of the tab order rather than from the old control.
  if (focused_ == nullptr || !focused_->CanFocus()) {
    focused_ = nullptr;
    FocusNext(false);
  }
}

void Form::Hide() {
  visible_ = false;
  // The menu and list are closed so that they are not still open at the next Show; focused_ is
  // kept, which lets Show restore it.
  open_menu_ = -1;
  if (focused_ != nullptr) focused_->CloseList();
  if (app_ != nullptr) app_->Lower(*this);
}

void Form::Print(std::string_view line) { printed_.emplace_back(line); }

// Does not test CanFocus; FocusNext, OnClick and the Alt keys do so before calling. A list left
// open on the control losing the focus is closed, since OnEvent and OnClick look for open lists
// only on the focused one.
void Form::SetFocus(Control* control) {
  if (focused_ != nullptr && focused_ != control) focused_->CloseList();
  focused_ = control;
}

std::vector<Control*> Form::TabOrder() const {
  std::vector<Control*> order;
  for (const auto& control : controls_) order.push_back(control.get());
  // Stable, so controls with equal tab indexes keep the order in which they were added.
  std::stable_sort(order.begin(), order.end(), [](const Control* a, const Control* b) {
    return a->tab_index() < b->tab_index();
  });
  return order;
}

void Form::FocusNext(bool backwards) {
  const std::vector<Control*> order = TabOrder();
  const int count = static_cast<int>(order.size());
  // Starting points for when nothing is focused: the first step then lands on index 0 going
  // forwards, or on the last control going backwards.
  int from = backwards ? 0 : -1;
  for (int i = 0; i < count; ++i) {
    if (order[i] == focused_) from = i;
  }
  // Tries up to count positions, ending on the starting control itself, and leaves the focus
  // unchanged if none can take it. An empty form skips the loop, so there is no division by zero.
  for (int step = 1; step <= count; ++step) {
    // The remainder of a negative number is negative in C++, hence the added count: from 0
    // backwards among 3 controls, -1 becomes 2.
    const int index = ((from + (backwards ? -step : step)) % count + count) % count;
    if (order[index]->CanFocus()) {
      SetFocus(order[index]);
      return;
    }
  }
}

int Form::interior_top() const { return top_ + 1 + (has_menu_bar() ? 1 : 0); }
int Form::interior_left() const { return left_ + 1; }
// A form 10 high has 8 interior rows, or 7 with a menu bar. The floor of 0 keeps a tiny form from
// asking Draw for a buffer of negative size.
int Form::interior_rows() const { return std::max(0, height_ - 2 - (has_menu_bar() ? 1 : 0)); }
int Form::interior_cols() const { return std::max(0, width_ - 2); }

bool Form::Contains(int row, int col) const {
  return row >= top_ && row < top_ + height_ && col >= left_ && col < left_ + width_;
}

// A form outside any application counts as active, so its focused control is still drawn as such.
bool Form::IsActive() const { return app_ == nullptr || app_->active_form() == this; }

int Form::MenuTitleCol(int index) const {
  int col = interior_left() + 1;
  // Two cells separate the titles: with the first at column 2 and 4 cells wide, the second starts
  // at 8.
  for (int i = 0; i < index; ++i) col += CaptionWidth(menus_[i].caption) + 2;
  return col;
}

void Form::Draw(CellBuffer& buffer) const {
  draw::Fill(buffer, top_, left_, height_, width_, draw::kNormal);
  draw::Box(buffer, top_, left_, height_, width_, frame_, draw::kNormal);
  if (!caption_.empty()) {
    // Cut to the space between the corners, so the caption never overwrites them.
    const int length = std::min(draw::TextWidth(caption_), std::max(0, width_ - 2));
    const int offset = static_cast<int>(RoundedQuotient(width_ - length, 2));
    buffer.PutCp850(top_, left_ + offset, std::string_view(caption_).substr(0, length),
                    draw::kNormal);
  }
  const int right = interior_left() + interior_cols();
  for (int i = 0; i < static_cast<int>(menus_.size()); ++i) {
    const int col = MenuTitleCol(i);
    draw::PutCaption(buffer, top_ + 1, col, menus_[i].caption, right - col,
                     i == open_menu_ ? draw::kReverse : draw::kNormal);
  }

  // Controls and printed lines are clipped to the interior: draw them into a buffer of its size.
  CellBuffer interior(interior_cols(), interior_rows(), draw::kNormal);
  const bool active = IsActive();
  for (const auto& control : controls_) {
    if (!control->visible()) continue;
    const bool focused = active && control.get() == focused_ && control->CanFocus();
    control->Draw(interior, control->top(), control->left(), focused);
  }
  // Drawn after the controls, so a printed line covers a control on the same cells.
  for (std::size_t i = 0; i < printed_.size(); ++i) {
    interior.PutCp850(static_cast<int>(i), 0, printed_[i], draw::kNormal);
  }
  // Copies every interior cell, blanks included; the frame and menu bar lie outside this area and
  // survive.
  for (int r = 0; r < interior.rows(); ++r) {
    for (int c = 0; c < interior.cols(); ++c) {
      buffer.Put(interior_top() + r, interior_left() + c, interior.At(r, c));
    }
  }
}

void Form::DrawOverlays(CellBuffer& buffer) const {
  for (const auto& control : controls_) {
    if (control->visible() && control->HasOpenList()) {
      control->DrawOverlay(buffer, ControlRow(*control), ControlCol(*control));
    }
  }
  if (open_menu_ < 0) return;
  const MenuTitle& title = menus_[open_menu_];
  const int row = top_ + 2;
  // One column left of the title, so the box's frame starts just before the title's text.
  const int col = MenuTitleCol(open_menu_) - 1;
  const int width = MenuBoxWidth(title);
  const int count = static_cast<int>(title.items.size());
  draw::Fill(buffer, row, col, count + 2, width, draw::kNormal);
  draw::Box(buffer, row, col, count + 2, width, Frame::kSingle, draw::kNormal);
  for (int i = 0; i < count; ++i) {
    const Cell& style = i == menu_highlight_ ? draw::kReverse : draw::kNormal;
    draw::Fill(buffer, row + 1 + i, col + 1, 1, width - 2, style);
    draw::PutCaption(buffer, row + 1 + i, col + 2, title.items[i].caption, width - 4, style);
  }
}

void Form::CursorAt(int& row, int& col) const {
  row = col = -1;
  if (open_menu_ >= 0 || focused_ == nullptr || !focused_->CanFocus()) return;
  int r = -1;
  int c = -1;
  focused_->CursorAt(r, c);
  if (r < 0) return;
  r += focused_->top();
  c += focused_->left();
  // A control may lie partly outside the interior, where Draw clips it; the cursor is hidden there
  // too.
  if (r < 0 || r >= interior_rows() || c < 0 || c >= interior_cols()) return;
  row = interior_top() + r;
  col = interior_left() + c;
}

void Form::OpenMenu(int index) {
  if (focused_ != nullptr) focused_->CloseList();
  open_menu_ = index;
  menu_highlight_ = 0;
}

void Form::RunMenuItem(int item) {
  const auto& items = menus_[open_menu_].items;
  if (item < 0 || item >= static_cast<int>(items.size())) return;
  // Copied, and the menu closed, before the call: the handler may open a menu or add one, which
  // could move menus_ and the item with it.
  std::function<void()> run = items[item].on_click;
  open_menu_ = -1;
  if (run) run();
}

Handled Form::OnMenuEvent(const Event& event) {
  const int titles = static_cast<int>(menus_.size());
  const auto& items = menus_[open_menu_].items;
  const int count = static_cast<int>(items.size());
  switch (event.key) {
    case Key::kEscape:
    case Key::kF10:
      open_menu_ = -1;
      return Handled::kYes;
    case Key::kUp:
    case Key::kDown:
      // The test avoids a remainder by zero in a menu without items. Up adds count - 1 to stay
      // non-negative: from 0 among 3 items it gives 2.
      if (count > 0)
        menu_highlight_ = (menu_highlight_ + (event.key == Key::kUp ? count - 1 : 1)) % count;
      return Handled::kYes;
    case Key::kLeft:
    case Key::kRight:
      OpenMenu((open_menu_ + (event.key == Key::kLeft ? titles - 1 : 1)) % titles);
      return Handled::kYes;
    case Key::kEnter:
      RunMenuItem(menu_highlight_);
      return Handled::kYes;
    case Key::kCharacter:
    case Key::kAlt: {
      const char letter = static_cast<char>(UpperCp850(event.ch));
      for (int i = 0; i < count; ++i) {
        // Items of the open menu win over menu titles with the same letter, and need no Alt.
        if (draw::Accelerator(items[i].caption) == letter) {
          RunMenuItem(i);
          return Handled::kYes;
        }
      }
      for (int i = 0; event.key == Key::kAlt && i < titles; ++i) {
        if (draw::Accelerator(menus_[i].caption) == letter) OpenMenu(i);
      }
      return Handled::kYes;
    }
    case Key::kClick: {
      if (event.row == top_ + 1) {
        for (int i = 0; i < titles; ++i) {
          const int col = MenuTitleCol(i);
          if (event.col >= col && event.col < col + CaptionWidth(menus_[i].caption)) {
            if (i == open_menu_) {
              open_menu_ = -1;
            } else {
              OpenMenu(i);
            }
            return Handled::kYes;
          }
        }
      }
      const int box_row = top_ + 2;
      const int box_col = MenuTitleCol(open_menu_) - 1;
      const int width = MenuBoxWidth(menus_[open_menu_]);
      // Only cells inside the frame count; the first item is on box_row + 1, hence the extra 1
      // subtracted below.
      if (event.row > box_row && event.row <= box_row + count && event.col > box_col &&
          event.col < box_col + width - 1) {
        RunMenuItem(event.row - box_row - 1);
        return Handled::kYes;
      }
      open_menu_ = -1;
      // Closed but not handled, so OnEvent passes the same click on to OnClick and whatever lies
      // under it.
      return Handled::kNo;
    }
    default:
      return Handled::kYes;
  }
}

Handled Form::OnClick(const Event& event) {
  // Tried before Contains because an open list can reach past the form's edge.
  if (focused_ != nullptr && focused_->HasOpenList()) {
    const Event relative =
        Event::Click(event.row - ControlRow(*focused_), event.col - ControlCol(*focused_));
    if (focused_->OnEvent(relative) == Handled::kYes) return Handled::kYes;
  }
  if (!Contains(event.row, event.col)) return Handled::kNo;
  if (has_menu_bar() && event.row == top_ + 1) {
    for (int i = 0; i < static_cast<int>(menus_.size()); ++i) {
      const int col = MenuTitleCol(i);
      if (event.col >= col && event.col < col + CaptionWidth(menus_[i].caption)) OpenMenu(i);
    }
    return Handled::kYes;
  }
  const int row = event.row - interior_top();
  const int col = event.col - interior_left();
  if (row < 0 || row >= interior_rows() || col < 0 || col >= interior_cols()) return Handled::kYes;
  // The last control drawn is on top; controls that take no focus let the click through.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    Control& control = **it;
    if (!control.CanFocus() || row < control.top() || row >= control.top() + control.height() ||
        col < control.left() || col >= control.left() + control.width()) {
      continue;
    }
    // The focus moves before the control sees the click, which closes any list open on the
    // previous one.
    SetFocus(&control);
    control.OnEvent(Event::Click(row - control.top(), col - control.left()));
    return Handled::kYes;
  }
  return Handled::kYes;
}

Handled Form::OnEvent(const Event& event) {
  // A refusal here comes only from a click outside the menu, so keys go no further while a menu is
  // open.
  if (open_menu_ >= 0 && OnMenuEvent(event) == Handled::kYes) return Handled::kYes;
  if (event.key == Key::kClick) return OnClick(event);
  if (focused_ != nullptr && focused_->HasOpenList() && focused_->OnEvent(event) == Handled::kYes) {
    return Handled::kYes;
  }
  switch (event.key) {
    case Key::kTab:
    case Key::kBackTab:
      FocusNext(event.key == Key::kBackTab);
      return Handled::kYes;
    case Key::kEscape:
      if (!on_escape) return Handled::kNo;
      on_escape();
      return Handled::kYes;
    case Key::kF10:
      if (!has_menu_bar()) return Handled::kNo;
      OpenMenu(0);
      return Handled::kYes;
    case Key::kAlt: {
      const char letter = static_cast<char>(UpperCp850(event.ch));
      // Buttons are tried in tab order before menu titles, so a button wins a shared letter.
      for (Control* control : TabOrder()) {
        auto* button = dynamic_cast<CommandButton*>(control);
        if (button != nullptr && button->CanFocus() && button->accelerator() == letter) {
          SetFocus(button);
          button->Click();
          return Handled::kYes;
        }
      }
      for (int i = 0; i < static_cast<int>(menus_.size()); ++i) {
        if (draw::Accelerator(menus_[i].caption) == letter) {
          OpenMenu(i);
          return Handled::kYes;
        }
      }
      return Handled::kNo;
    }
    case Key::kEnter: {
      auto* button = dynamic_cast<CommandButton*>(focused_);
      // The default button is pressed without taking the focus, and only if it could take it.
      if (button == nullptr || !button->CanFocus()) button = default_button_;
      if (button == nullptr || !button->CanFocus()) return Handled::kNo;
      button->Click();
      return Handled::kYes;
    }
    default:
      if (focused_ == nullptr || !focused_->CanFocus()) return Handled::kNo;
      return focused_->OnEvent(event);
  }
}

}  // namespace tvr::ui
