// Keyboard and mouse handling of forms and controls, checked on the model.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "picture.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/control.h"
#include "platform/ui/drive_list.h"
#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_box.h"

namespace tvr::ui {
namespace {

// A form at row 2, column 4 with a menu bar, so interior (r, c) is screen (r + 4, c + 5):
//   Label1, Text1 (framed), Command1 "&Skip" (disabled), Combo1 (pick-only), Command2 "&OK",
//   Command3 "&Go" (the default button), Text2 (hidden), with a "&File" menu.
class KeysTest : public ::testing::Test {
 protected:
  // The controls are added in the order in which Tab is expected to visit them.
  KeysTest() : app_(screen_) {
    form_ = &app_.AddForm(std::make_unique<Form>("Main", "Main", 2, 4, 16, 40));
    form_->Add<Label>("Label1", "Name:", 0, 0, 1, 5);
    text_ = &form_->Add<TextBox>("Text1", 0, 6, 3, 10, true);
    form_->Add<CommandButton>("Command1", "&Skip", 0, 20, 3, 8).set_enabled(false);
    combo_ = &form_->Add<ComboBox>("Combo1", 4, 0, 1, 12, ComboBox::Style::kDropDownList);
    // Two entries begin with b, in different cases and with Gamma between them, so the letter
    // search can be seen to move on, wrap round and ignore case.
    for (const char* item : {"Alpha", "beta", "Gamma", "Bravo"}) combo_->AddItem(item);
    combo_->SetListIndex(0);
    AddButton("Command2", "&OK", 6, 0);
    form_->set_default_button(&AddButton("Command3", "&Go", 6, 10));
    // Hidden and added last, so Tab has to pass it on the way from Command3 round to Text1.
    form_->Add<TextBox>("Text2", 10, 0, 1, 10, false).set_visible(false);
    form_->AddMenu({"file",
                    "&File",
                    {{"open", "&Open", [this] { pressed_.push_back("open"); }},
                     {"quit_all", "Q&uit", [this] { pressed_.push_back("quit_all"); }}}});
    // The form is shown but not loaded, which is enough here because the events go in through
    // Dispatch and not through Run.
    form_->Show();
  }

  // The handler keeps the pointer, not a copy of the text, so the name must outlive the button;
  // the callers pass string literals.
  CommandButton& AddButton(const char* name, const char* caption, int top, int left) {
    auto& button = form_->Add<CommandButton>(name, caption, top, left, 3, 8);
    button.on_click = [this, name] { pressed_.push_back(name); };
    return button;
  }

  // Events go through the application and not straight to a control, so menus, open lists, the
  // focus and the default button all get their turn.
  void Send(const std::vector<Event>& events) {
    for (const Event& event : events) app_.Dispatch(event);
  }
  std::string Focused() const { return form_->focused() ? form_->focused()->name() : "none"; }

  // Comes before app_, which is built on it. The three pointers below refer to objects that app_
  // owns and hold as long as it does.
  MemoryScreen screen_;
  Application app_;
  Form* form_;
  TextBox* text_;
  ComboBox* combo_;
  // Buttons and menu items write to the same list, so a test can check the order across both.
  std::vector<std::string> pressed_;
};

const Event kTab = Event::Of(Key::kTab);
const Event kBackTab = Event::Of(Key::kBackTab);
const Event kEnter = Event::Of(Key::kEnter);

TEST_F(KeysTest, TabOrderSkipsLabelsDisabledAndHiddenControlsAndWraps) {
  EXPECT_EQ(Focused(), "Text1") << "Show focuses the first control that can take the focus";
  // From Text1, four Tabs go full circle and the fifth goes one further. Command1, disabled, is
  // passed on the way to Combo1; Text2, hidden, and Label1 are passed at the wrap.
  const char* forward[] = {"Combo1", "Command2", "Command3", "Text1", "Combo1"};
  for (const char* name : forward) {
    app_.Dispatch(kTab);
    EXPECT_EQ(Focused(), name);
  }
  // Continues from Combo1, where the forward run ended, and wraps the other way through Text1.
  const char* backward[] = {"Text1", "Command3", "Command2"};
  for (const char* name : backward) {
    app_.Dispatch(kBackTab);
    EXPECT_EQ(Focused(), name);
  }
}

// A read-only box shows what the program sets and takes nothing from the operator: Tab
// passes it, a click goes through it to what lies under it, and typing never reaches it.
TEST_F(KeysTest, ReadOnlyTextBoxTakesNoFocusNoClickAndNoTyping) {
  text_->set_text("shown");
  text_->set_read_only(true);
  // With no focus set, the next Tab starts at the beginning and must pass Text1 to reach Combo1.
  form_->SetFocus(nullptr);
  const char* forward[] = {"Combo1", "Command2", "Command3", "Combo1"};
  for (const char* name : forward) {
    // The typing goes to whichever control has just been focused; it may change neither the focus
    // nor the box.
    Send({kTab, Event::Character('9'), Event::Of(Key::kBackspace)});
    EXPECT_EQ(Focused(), name);
  }
  app_.Dispatch(Event::Click(4, 15));  // on the box
  EXPECT_EQ(Focused(), "Combo1");
  text_->OnEvent(Event::Character('9'));  // even sent to it straight
  EXPECT_EQ(text_->text(), "shown");
  app_.Render();
  // The frame character directly before the word shows that the text was drawn inside the box.
  EXPECT_NE(screen_.Text().find("│shown"), std::string::npos) << screen_.Text();

  text_->set_read_only(false);
  // The same click as before now takes the focus, so it was the read-only state that let the
  // earlier one through.
  app_.Dispatch(Event::Click(4, 15));
  EXPECT_EQ(Focused(), "Text1");
}

// Esc that no open list or menu takes runs the form's on_escape; one that closes a list or
// a menu does only that.
TEST_F(KeysTest, EscapeRunsOnEscapeOnlyWhenNothingIsOpen) {
  int escapes = 0;
  form_->on_escape = [&escapes] { ++escapes; };
  // F4 opens a list just where a combo box has the focus.
  form_->SetFocus(combo_);
  Send({Event::Of(Key::kF4), Event::Of(Key::kEscape)});
  EXPECT_FALSE(combo_->HasOpenList());
  Send({Event::Alt('f'), Event::Of(Key::kEscape)});
  // Both Escs so far were used up, one by the list and one by the menu.
  EXPECT_EQ(escapes, 0);
  app_.Dispatch(Event::Of(Key::kEscape));
  EXPECT_EQ(escapes, 1);
  form_->SetFocus(text_);
  Send({Event::Character('a'), Event::Of(Key::kEscape)});
  EXPECT_EQ(escapes, 2);
  EXPECT_EQ(text_->text(), "a");
}

TEST_F(KeysTest, TabIndexReordersTheFocus) {
  // Puts Command3 ahead of controls that were added before it.
  form_->Find("Command3")->set_tab_index(-1);
  form_->SetFocus(nullptr);
  app_.Dispatch(kTab);
  EXPECT_EQ(Focused(), "Command3");
}

TEST_F(KeysTest, EnterPressesTheFocusedButtonElseTheDefaultButton) {
  struct Case {
    const char* label;
    const char* focus;
    bool default_enabled;
    std::vector<std::string> pressed;
  } cases[] = {
      {"focus on a button", "Command2", true, {"Command2"}},
      {"focus on a text box", "Text1", true, {"Command3"}},
      {"focus on a closed combo box", "Combo1", true, {"Command3"}},
      {"default button disabled", "Text1", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The rows share one form and one list of presses, so each clears the list and sets the
    // default button's state anew.
    pressed_.clear();
    form_->Find("Command3")->set_enabled(c.default_enabled);
    form_->SetFocus(form_->Find(c.focus));
    app_.Dispatch(kEnter);
    EXPECT_EQ(pressed_, c.pressed);
  }
}

TEST_F(KeysTest, SpacePressesAFocusedButtonAndIsTypedIntoATextBox) {
  form_->SetFocus(form_->Find("Command2"));
  app_.Dispatch(Event::Character(' '));
  EXPECT_EQ(pressed_, std::vector<std::string>{"Command2"});
  form_->SetFocus(text_);
  app_.Dispatch(Event::Character(' '));
  EXPECT_EQ(text_->text(), " ");
  // The count still stands at one: a blank typed into a box presses neither the earlier button nor
  // the default one.
  EXPECT_EQ(pressed_.size(), 1u);
}

TEST_F(KeysTest, AltLetterPressesTheEnabledButtonOrOpensTheMenu) {
  Send({Event::Alt('g'), Event::Alt('O')});
  EXPECT_EQ(pressed_, (std::vector<std::string>{"Command3", "Command2"}));
  pressed_.clear();
  app_.Dispatch(Event::Alt('s'));  // Command1's letter, but it is disabled
  EXPECT_TRUE(pressed_.empty());
  // Alt+F opens the menu; its items run by letter (as typed or with Alt) or by Enter.
  Send({Event::Alt('f'), Event::Character('u')});
  Send({Event::Alt('F'), Event::Alt('o')});
  // F10 opens the menu with its first item current, so one Down reaches the second, which Enter
  // runs.
  Send({Event::Of(Key::kF10), Event::Of(Key::kDown), kEnter});
  EXPECT_EQ(pressed_, (std::vector<std::string>{"quit_all", "open", "quit_all"}));
}

TEST_F(KeysTest, EscapeClosesAnOpenMenuAndKeysGoToControlsAgain) {
  form_->SetFocus(text_);
  // The x is the letter of neither item, yet the open menu keeps it; the y comes after Esc and
  // reaches the box.
  Send({Event::Alt('f'), Event::Character('x'), Event::Of(Key::kEscape), Event::Character('y')});
  EXPECT_TRUE(pressed_.empty());
  EXPECT_EQ(text_->text(), "y") << "the x went to the open menu";
}

TEST_F(KeysTest, ClosedComboBoxSelectsWithArrowsAndTypedLetters) {
  form_->SetFocus(combo_);
  // Each step starts from the index the step before it left. The entries are Alpha 0, beta 1,
  // Gamma 2 and Bravo 3, and a typed letter searches from the entry after the current one: b from
  // 1 finds 3, then B from 3 wraps round to 1.
  struct Step {
    Event event;
    int index;
  } steps[] = {
      {Event::Of(Key::kUp), 0},    // stays on the first entry
      {Event::Of(Key::kDown), 1},  // beta
      {Event::Character('b'), 3},  // the next entry after beta starting with b: Bravo
      {Event::Character('B'), 1},  // wraps round to beta, either case
      {Event::Character('z'), 1},  // no entry: unchanged
      {Event::Of(Key::kEnd), 3},   //
      {Event::Of(Key::kDown), 3},  // stays on the last
      {Event::Character('g'), 2},  //
  };
  for (const Step& step : steps) {
    app_.Dispatch(step.event);
    EXPECT_EQ(combo_->ListIndex(), step.index);
    EXPECT_EQ(combo_->text(), combo_->Item(step.index));
  }
}

TEST_F(KeysTest, OpenListPicksWithEnterAndEscapeLeavesTheSelection) {
  form_->SetFocus(combo_);
  // Alt+Down just opens the list; the two Downs then move the mark from entry 0 to entry 2, which
  // Enter picks below.
  Send({Event::Of(Key::kAltDown), Event::Of(Key::kDown), Event::Of(Key::kDown)});
  EXPECT_TRUE(combo_->HasOpenList());
  EXPECT_EQ(combo_->ListIndex(), 0) << "moving in the open list selects nothing yet";
  app_.Dispatch(kEnter);
  EXPECT_FALSE(combo_->HasOpenList());
  EXPECT_EQ(combo_->ListIndex(), 2);
  EXPECT_TRUE(pressed_.empty()) << "Enter in an open list does not press the default button";
  // The mark moves up to entry 1, but Esc throws that away and entry 2 stays selected.
  Send({Event::Of(Key::kF4), Event::Of(Key::kUp), Event::Of(Key::kEscape)});
  EXPECT_FALSE(combo_->HasOpenList());
  EXPECT_EQ(combo_->ListIndex(), 2);
}

TEST_F(KeysTest, TabClosesAnOpenListAndMovesOn) {
  form_->SetFocus(combo_);
  // One Tab does both: it closes the list and still moves the focus, with no second press needed.
  Send({Event::Of(Key::kF4), kTab});
  EXPECT_FALSE(combo_->HasOpenList());
  EXPECT_EQ(Focused(), "Command2");
}

TEST(ComboBoxEditTest, TypingEditsTheTextAndLeavesNoEntrySelected) {
  // A combo box of the style that accepts typing, used without a form: events go straight to
  // OnEvent.
  ComboBox combo("Combo1", 0, 0, 1, 20, ComboBox::Style::kDropDownCombo);
  combo.AddItem("Walnut Creek");
  combo.AddItem("Night Owl 15");
  combo.SetListIndex(1);
  // Typing starts at the end of the selected text. Two Backspaces turn "Night Owl 15" into "Night
  // Owl ", the 6 is added, and Home with Delete removes the N.
  for (const Event& event :
       {Event::Of(Key::kBackspace), Event::Of(Key::kBackspace), Event::Character('6'),
        Event::Of(Key::kHome), Event::Of(Key::kDelete)}) {
    // The control has to report each key as used, otherwise the caller could take it for
    // unhandled.
    EXPECT_EQ(combo.OnEvent(event), Handled::kYes);
  }
  EXPECT_EQ(combo.text(), "ight Owl 6");
  // An edited text is no longer an entry of the list, so the index falls to -1.
  EXPECT_EQ(combo.ListIndex(), -1);
  combo.OnEvent(Event::Of(Key::kUp));
  EXPECT_EQ(combo.ListIndex(), 0) << "Up from no selection goes to the first entry";
  EXPECT_EQ(combo.text(), "Walnut Creek");
  combo.set_text("Night Owl 15");
  EXPECT_EQ(combo.ListIndex(), 1) << "a text equal to an entry selects it";
}

TEST(TextBoxEditTest, EditingKeys) {
  struct Case {
    const char* label;
    const char* initial;
    std::vector<Event> events;
    const char* text;
  } cases[] = {
      {"typing", "", {Event::Character('a'), Event::Character(0x81)}, "a\x81"},
      {"backspace at the start does nothing", "xyz", {Event::Of(Key::kBackspace)}, "xyz"},
      {"end then backspace", "xyz", {Event::Of(Key::kEnd), Event::Of(Key::kBackspace)}, "xy"},
      {"delete under the cursor", "xyz", {Event::Of(Key::kRight), Event::Of(Key::kDelete)}, "xz"},
      {"delete at the end does nothing",
       "xyz",
       {Event::Of(Key::kEnd), Event::Of(Key::kDelete)},
       "xyz"},
      {"insert in the middle",
       "xyz",
       {Event::Of(Key::kEnd), Event::Of(Key::kLeft), Event::Character('-')},
       "xy-z"},
      {"home then type",
       "xyz",
       {Event::Of(Key::kEnd), Event::Of(Key::kHome), Event::Character('<')},
       "<xyz"},
      {"right stops at the end",
       "xyz",
       {Event::Of(Key::kRight), Event::Of(Key::kRight), Event::Of(Key::kRight),
        Event::Of(Key::kRight), Event::Character('!')},
       "xyz!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TextBox box("Text1", 0, 0, 3, 10, true);
    // Setting the text leaves the cursor at the start, and several rows rely on it: Backspace has
    // nothing to remove, and Right then Delete takes the y out of "xyz". Four Rights on three
    // letters stop at the end, so the exclamation mark is appended.
    box.set_text(c.initial);
    for (const Event& event : c.events) box.OnEvent(event);
    EXPECT_EQ(box.text(), c.text);
  }
}

TEST(DriveListKeysTest, TypedLetterAndArrowsSelectDrives) {
  DriveListBox drives("Drive1", 0, 0, 1, 5);
  // Given out of order and in mixed case, to show that the list sorts by letter and reports drives
  // in lower case.
  drives.SetDrives({{'e', "/media/e"}, {'C', "/"}, {'D', "/mnt/cd"}});
  EXPECT_EQ(drives.Drive(), "c:") << "drives are listed in letter order";
  drives.OnEvent(Event::Character('e'));
  EXPECT_EQ(drives.Drive(), "e:");
  drives.OnEvent(Event::Of(Key::kUp));
  EXPECT_EQ(drives.Drive(), "d:");
  drives.OnEvent(Event::Character('x'));
  EXPECT_EQ(drives.Drive(), "d:");
  drives.SelectDrive('Q');
  EXPECT_EQ(drives.Drive(), "d:") << "a letter not listed changes nothing";
  // In the open list, Home moves to the first drive and Enter picks it, as in a combo box.
  drives.OnEvent(Event::Of(Key::kAltDown));
  drives.OnEvent(Event::Of(Key::kHome));
  drives.OnEvent(Event::Of(Key::kEnter));
  EXPECT_EQ(drives.Drive(), "c:");
}

TEST_F(KeysTest, ClickPressesEnabledButtonsOnly) {
  // Row 10, column 7 is interior (6, 2), the top edge of Command2, so the frame counts as part of
  // the button. Row 4, column 27 is interior (0, 22), inside Command1.
  Send({Event::Click(10, 7), Event::Click(4, 27)});  // Command2's frame; disabled Command1
  EXPECT_EQ(pressed_, std::vector<std::string>{"Command2"});
  // A click focuses the button it presses, and the later click on the disabled one does not take
  // the focus away.
  EXPECT_EQ(Focused(), "Command2");
}

TEST_F(KeysTest, ClickOnATextBoxFocusesItAndPlacesTheCursor) {
  text_->set_text("hello");
  form_->SetFocus(combo_);
  app_.Dispatch(Event::Click(4, 15));  // the fourth character, after the frame at column 11
  EXPECT_EQ(Focused(), "Text1");
  // The cursor went in front of the clicked character, so the underscore lands between the two
  // l's.
  app_.Dispatch(Event::Character('_'));
  EXPECT_EQ(text_->text(), "hel_lo");
  // A click beyond the text places the cursor after its last character, so the next one typed is
  // appended.
  app_.Dispatch(Event::Click(4, 20));  // past the end
  app_.Dispatch(Event::Character('!'));
  EXPECT_EQ(text_->text(), "hel_lo!");
}

TEST_F(KeysTest, ClickOpensAListAndPicksAnItem) {
  app_.Dispatch(Event::Click(8, 6));  // Combo1 at interior row 4
  EXPECT_TRUE(combo_->HasOpenList());
  EXPECT_EQ(Focused(), "Combo1");
  // The list's frame is at row 9; its items at rows 10 to 13, over Command2.
  app_.Dispatch(Event::Click(12, 8));
  EXPECT_FALSE(combo_->HasOpenList());
  // Alpha is at row 10 and beta at row 11, so the click at row 12 falls on Gamma.
  EXPECT_EQ(combo_->text(), "Gamma");
  EXPECT_TRUE(pressed_.empty()) << "the click on the list does not reach Command2 under it";
  app_.Dispatch(Event::Click(8, 6));
  app_.Dispatch(Event::Click(4, 40));  // elsewhere on the form
  EXPECT_FALSE(combo_->HasOpenList());
  // Closing the list by a click elsewhere picks nothing; Gamma stays selected.
  EXPECT_EQ(combo_->ListIndex(), 2);
}

TEST_F(KeysTest, ClickOpensTheMenuAndRunsAnItem) {
  // A second form with a menu bar at row 0: its title "&File" is at column 2.
  Form& menu_form = app_.AddForm(std::make_unique<Form>("Menus", "", 0, 0, 5, 20));
  menu_form.AddMenu(
      {"file", "&File", {{"quit_all", "Q&uit", [this] { pressed_.push_back("q"); }}}});
  menu_form.Show();
  // Row 0 is the form's frame and row 1 the menu bar, so this click lands on the title.
  app_.Dispatch(Event::Click(1, 3));
  app_.Render();
  EXPECT_EQ(Row(screen_.shown(), 2, 9), "│┌──────┐");
  EXPECT_EQ(Row(screen_.shown(), 3, 9), "││ Quit │");
  app_.Dispatch(Event::Click(3, 4));
  EXPECT_EQ(pressed_, std::vector<std::string>{"q"});
  app_.Dispatch(Event::Click(1, 3));
  app_.Dispatch(Event::Click(1, 3));  // the title again closes the menu
  app_.Dispatch(Event::Click(3, 4));
  // With the menu closed, a click where Quit was drawn runs nothing.
  EXPECT_EQ(pressed_.size(), 1u);
}

TEST_F(KeysTest, ClickOnAFormBelowRaisesItAndActsOnIt) {
  // Placed at rows 20 to 24, clear of the main form's rows 2 to 17, so the click below can hit
  // just this form.
  Form& other = app_.AddForm(std::make_unique<Form>("Other", "", 20, 0, 5, 20));
  auto& button = other.Add<CommandButton>("Command1", "&Yes", 0, 0, 3, 8);
  button.on_click = [this] { pressed_.push_back("yes"); };
  other.Show();
  form_->Show();
  EXPECT_EQ(app_.active_form(), form_);
  // This form has no menu bar, so its interior starts at row 21, column 1, and the button covers
  // rows 21 to 23. One click has to raise the form and press the button as well.
  app_.Dispatch(Event::Click(22, 3));
  EXPECT_EQ(app_.active_form(), &other);
  EXPECT_EQ(pressed_, std::vector<std::string>{"yes"});
  app_.Dispatch(Event::Click(0, 79));  // the desktop: nothing happens
  EXPECT_EQ(app_.active_form(), &other);
}

}  // namespace
}  // namespace tvr::ui
