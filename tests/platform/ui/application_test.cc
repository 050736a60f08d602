// The application: loading, lookup by name, stacking, centring, the loop and its endings.
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "picture.h"
#include "platform/dos_error.h"
#include "platform/ui/button.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/form.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_box.h"

namespace tvr::ui {
namespace {

// Runs an Application on an in-memory screen, so a test supplies the input itself and reads back
// what was drawn. Most tests add a form, wire a handler, and then either queue events on the
// screen for Run to read or hand single events to Dispatch; the outcome shows in ended,
// exit_status and failure_report. Tests that walk a table build a fresh screen and application for
// each row, so that no row inherits the end of the one before. The tests of work also run a
// function on a second thread and call Settle to bring it to its end.
class ApplicationTest : public ::testing::Test {
 protected:
  ApplicationTest() : app_(screen_) {}

  // The form passes into the application's ownership, so the reference returned is good while app_
  // keeps the form. The form starts neither shown nor loaded; a test that needs either does it
  // itself.
  Form& NewForm(const char* name, int height = 5, int width = 20) {
    return app_.AddForm(std::make_unique<Form>(name, name, 0, 0, height, width));
  }
  // A shown, loaded form whose button runs `handler` when clicked with Alt+G.
  void FormWithHandler(std::function<void()> handler) {
    Form& form = NewForm("Main");
    form.Add<CommandButton>("Command1", "&Go", 0, 0, 3, 8).on_click = std::move(handler);
    form.Load();
    form.Show();
  }

  // Declared before app_, which is built on it: members are constructed in this order and
  // destroyed in reverse, so the screen outlives the application.
  MemoryScreen screen_;
  Application app_;
};

TEST_F(ApplicationTest, LoadRunsTheLoadHandlerOnce) {
  Form& form = NewForm("Start");
  int loads = 0;
  form.on_load = [&] {
    ++loads;
    // The form already counts as loaded while its handler runs, not just after the handler
    // returns.
    EXPECT_TRUE(form.loaded());
  };
  form.Load();
  form.Load();
  EXPECT_EQ(loads, 1);
  EXPECT_FALSE(form.visible()) << "loading does not show";
}

TEST_F(ApplicationTest, LookupByNameIgnoresCase) {
  Form& form = NewForm("Prestart");
  auto& combo = form.Add<ComboBox>("Combo1", 0, 0, 1, 10, ComboBox::Style::kDropDownCombo);
  EXPECT_EQ(app_.FindForm("PRESTART"), &form);
  // One letter short: the whole name has to match, not a prefix of it.
  EXPECT_EQ(app_.FindForm("Prestar"), nullptr);
  EXPECT_EQ(form.Find("COMBO1"), &combo);
  EXPECT_EQ(&form.Get<ComboBox>("combo1"), &combo);
  EXPECT_EQ(form.Find("Combo"), nullptr);
  // Get throws where Find would return null, and it also throws when the control exists but has
  // another type.
  EXPECT_THROW(form.Get<TextBox>("Combo1"), std::logic_error) << "wrong type";
  EXPECT_THROW(form.Get<ComboBox>("Combo2"), std::logic_error) << "missing";
}

TEST_F(ApplicationTest, ShowRaisesAndHideGivesTheTopToTheFormBelow) {
  Form& a = NewForm("A");
  Form& b = NewForm("B");
  // Adding forms activates none of them; that takes Show.
  EXPECT_EQ(app_.active_form(), nullptr);
  a.Show();
  b.Show();
  EXPECT_EQ(app_.active_form(), &b);
  // Showing a form that is already visible raises it above the others without hiding it first.
  a.Show();
  EXPECT_EQ(app_.active_form(), &a);
  a.Hide();
  EXPECT_FALSE(a.visible());
  EXPECT_EQ(app_.active_form(), &b);
  b.Hide();
  EXPECT_EQ(app_.active_form(), nullptr);
}

TEST_F(ApplicationTest, ShowKeepsTheFocusWhereItWas) {
  Form& form = NewForm("Alt", 12, 30);
  form.Add<TextBox>("Text1", 0, 0, 3, 6, true);
  auto& second = form.Add<TextBox>("Text2", 3, 0, 3, 6, true);
  form.Show();
  // Focus is moved off Text1, the first candidate, so that keeping the focus can be told apart
  // from choosing it anew.
  form.SetFocus(&second);
  form.Hide();
  form.Show();
  EXPECT_EQ(form.focused(), &second);
  // Disabled while it holds the focus: the next Show has to give the focus to the first control
  // that can take it.
  second.set_enabled(false);
  form.Hide();
  form.Show();
  EXPECT_EQ(form.focused()->name(), "Text1") << "a control that cannot take the focus loses it";
}

// The top is (rows - height) / 2 and the left is (cols - width) / 2, an exact half going to the
// even neighbour. In the first row both coordinates come to 8, from 7.5 and 8.5, so neither
// rounding halves up nor cutting them off would pass. The last row allows a negative left edge:
// (40 - 51) / 2 is -5.5, which gives -6.
TEST(CentreOnScreenTest, RoundsHalvesToEven) {
  struct Case {
    const char* label;
    int cols, rows, height, width;
    int top, left;
  } cases[] = {
      {"choice dialog at 80 x 25", 80, 25, 10, 63, 8, 8},  // 7.5 -> 8, 8.5 -> 8
      {"upload form at 80 x 25", 80, 25, 13, 54, 6, 13},   // 6, 13
      {"new topic dialog at 80 x 25", 80, 25, 11, 50, 7, 15},
      {"new topic dialog at 80 x 50", 80, 50, 11, 50, 20, 15},  // 19.5 -> 20
      {"form wider than the screen", 40, 25, 5, 51, 10, -6},    // -5.5 -> -6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryScreen screen(c.cols, c.rows);
    Application app(screen);
    Form& form = app.AddForm(std::make_unique<Form>("F", "", 0, 0, c.height, c.width));
    form.CentreOnScreen();
    EXPECT_EQ(form.top(), c.top);
    EXPECT_EQ(form.left(), c.left);
  }
}

TEST_F(ApplicationTest, RunRendersEachChangeAndStopsWhenInputEnds) {
  Form& form = NewForm("Main", 5, 10);
  auto& box = form.Add<TextBox>("Text1", 0, 0, 1, 8, false);
  form.Load();
  form.Show();
  screen_.Type("hi");
  app_.Run();
  EXPECT_EQ(box.text(), "hi");
  // The form fills columns 0 to 9 and its frame takes one on each side, which leaves eight for the
  // box: "hi" and six blanks. Row 0 is the frame, so the text is in row 1.
  EXPECT_EQ(Row(screen_.shown(), 1, 10), "│hi      │");
  EXPECT_EQ(screen_.cursor_row(), 1);
  // The frame at column 0 puts the first letter at column 1, so the cursor after two letters is at
  // column 3.
  EXPECT_EQ(screen_.cursor_col(), 3);
  // Running out of input returns from Run but does not count as an end of the program.
  EXPECT_FALSE(app_.ended());
}

TEST_F(ApplicationTest, RunDoesNothingWithoutALoadedForm) {
  // Shown but not loaded: being visible is not enough to keep Run going.
  NewForm("Main").Show();
  screen_.Type("x");
  app_.Run();
  EXPECT_TRUE(screen_.WaitEvent().has_value()) << "the event was left unread";
}

TEST_F(ApplicationTest, EndFromAHandlerStopsTheLoopWithItsStatus) {
  int after = 0;
  FormWithHandler([&] {
    app_.End(3, "why");
    ++after;
  });
  // The second event is there to show where the loop stopped; it must still be in the queue
  // afterwards.
  screen_.Push(Event::Alt('g'));
  screen_.Type("z");
  app_.Run();
  EXPECT_EQ(after, 0) << "End leaves the handler";
  EXPECT_TRUE(app_.ended());
  EXPECT_EQ(app_.exit_status(), 3);
  EXPECT_EQ(app_.failure_report(), "why");
  EXPECT_TRUE(screen_.WaitEvent().has_value()) << "the loop stopped before the next event";
}

TEST_F(ApplicationTest, NestedGuardLeavesTheEndToTheOutermost) {
  int after = 0;
  app_.Guard([&] {
    // The inner Guard has to pass the end on. If it kept the end to itself, the outer function
    // would carry on and count.
    app_.Guard([&] { app_.End(0); });
    ++after;
  });
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(app_.ended());
}

// The report and the screen are checked separately: the report puts a number before the message
// for a DOS error (53) and for exhausted memory (7), and is the bare message for other exceptions.
TEST_F(ApplicationTest, FailureInAHandlerShowsTheReportAndEndsWithStatusOne) {
  struct Case {
    const char* label;
    std::function<void()> fail;
    const char* message;
    const char* report;
  } cases[] = {
      {"DOS error", [] { throw DosError(dos_code::kFileNotFound); }, "File not found",
       "53 File not found"},
      {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory", "7 Out of memory"},
      {"other exception", [] { throw std::runtime_error("boom"); }, "boom", "boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryScreen screen(40, 9);
    Application app(screen);
    Form& form = app.AddForm(std::make_unique<Form>("Main", "", 0, 0, 5, 20));
    form.Add<CommandButton>("Command1", "&Go", 0, 0, 3, 8).on_click = c.fail;
    form.Load();
    form.Show();
    // Alt+G makes the handler fail, the click is ignored, x dismisses the report, and y must be
    // left over.
    screen.Push(Event::Alt('g'));
    screen.Push(Event::Click(0, 0));  // not a key: the report stays
    screen.Push(Event::Character('x'));
    screen.Push(Event::Character('y'));
    app.Run();
    EXPECT_TRUE(app.ended());
    EXPECT_EQ(app.exit_status(), 1);
    EXPECT_EQ(app.failure_report(), c.report);
    const std::string shown = screen.Text();
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    EXPECT_NE(shown.find("Press any key to return to system"), std::string::npos) << shown;
    EXPECT_LT(shown.find(c.message), shown.find("Press any key")) << "message first";
    EXPECT_EQ(shown.find("Go"), std::string::npos) << "the report replaces the forms";
    auto left = screen.WaitEvent();
    // Stops the test here if nothing was left, because the next line reads through the optional.
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->ch, 'y') << "one key was read to end the report";
  }
}

// Ctrl+C reaches the loop only while no handler runs: it ends the program with status 0,
// as a Quit menu item does, and nothing after it is read.
TEST_F(ApplicationTest, CtrlCEndsTheLoopWithStatusZero) {
  int pressed = 0;
  FormWithHandler([&] { ++pressed; });
  screen_.Push(Event::Of(Key::kInterrupt));
  screen_.Push(Event::Alt('g'));
  app_.Run();
  EXPECT_TRUE(app_.ended());
  EXPECT_EQ(app_.exit_status(), 0);
  EXPECT_EQ(app_.failure_report(), "");
  EXPECT_EQ(pressed, 0);
  EXPECT_TRUE(screen_.WaitEvent().has_value()) << "the loop stopped at Ctrl+C";
}

TEST_F(ApplicationTest, DispatchOutsideRunCatchesTheEnd) {
  FormWithHandler([&] { app_.End(0); });
  app_.Dispatch(Event::Alt('G'));
  EXPECT_TRUE(app_.ended());
  EXPECT_EQ(app_.exit_status(), 0);
}

// A handler that begins work goes back to the loop at once. While the work runs, every event
// goes to the work and none to the forms (Ctrl+C does not end the program), the loop ticks,
// and once the work has ended its wake brings on_end, on the loop's thread.
TEST_F(ApplicationTest, WorkRunsBesideTheLoopWhichTakesItsEventsAndRunsItsEnd) {
  // Holds the work back until the loop has ticked twice, so the events sent below surely arrive
  // while it is still running.
  std::promise<void> go;
  const std::shared_future<void> went = go.get_future().share();
  std::thread::id ran_on;
  std::thread::id ended_on;
  std::vector<Event> seen;
  int clicks = 0;
  int ticks = 0;
  FormWithHandler([&] {
    ++clicks;
    Work work;
    work.run = [&] {
      went.wait();
      ran_on = std::this_thread::get_id();
    };
    work.on_event = [&](const Event& event) { seen.push_back(event); };
    work.tick = std::chrono::milliseconds(0);
    work.on_tick = [&] {
      // Tests for exactly the second tick, since setting the promise a second time would throw.
      if (++ticks == 2) go.set_value();
      return false;
    };
    work.on_end = [&] {
      ended_on = std::this_thread::get_id();
      app_.End(7, "done");
    };
    // The functions refer to variables of the test, not of this handler, so they stay valid after
    // the handler has returned.
    app_.Begin(std::move(work));
  });

  app_.Dispatch(Event::Alt('g'));
  ASSERT_TRUE(app_.working()) << app_.failure_report();
  app_.Dispatch(Event::Alt('g'));
  app_.Dispatch(Event::Of(Key::kInterrupt));
  EXPECT_FALSE(app_.ended()) << "Ctrl+C went past the work";
  EXPECT_EQ(clicks, 1) << "a key reached the form while the work ran";
  app_.Settle();

  EXPECT_TRUE(app_.ended());
  EXPECT_FALSE(app_.working());
  EXPECT_EQ(app_.exit_status(), 7);
  EXPECT_EQ(app_.failure_report(), "done");
  EXPECT_GE(ticks, 2);
  // The first Alt+G is missing here because it started the work; just the two events sent
  // afterwards went to it.
  EXPECT_EQ(seen, (std::vector<Event>{Event::Alt('g'), Event::Of(Key::kInterrupt)}));
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_EQ(ended_on, std::this_thread::get_id());
}

// A failure of the work is reported on the loop's thread, as a handler's is; a failure on the
// loop's side while the work runs first stops the work and waits for its end.
TEST_F(ApplicationTest, AFailureDuringWorkIsReportedOnceTheWorkHasEnded) {
  struct Case {
    const char* label;
    bool tick_fails;
    const char* report;
  } cases[] = {
      {"the work fails", false, "53 File not found"},
      {"a tick fails", true, "boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryScreen screen(40, 9);
    Application app(screen);
    // Atomic because the loop's thread sets it while the work's thread reads it; the plain flag
    // below is touched on the loop's thread alone.
    std::atomic<bool> stopped{false};
    bool ended = false;
    Work work;
    work.run = [&] {
      if (!c.tick_fails) throw DosError(dos_code::kFileNotFound);
      while (!stopped.load()) std::this_thread::yield();
    };
    work.tick = std::chrono::milliseconds(0);
    work.on_tick = [&]() -> bool {
      if (c.tick_fails) throw std::runtime_error("boom");
      return false;
    };
    // This is what lets the work leave its waiting loop when a tick fails; without it the work
    // would never end.
    work.stop = [&] { stopped.store(true); };
    work.on_end = [&] { ended = true; };
    app.Begin(std::move(work));
    app.Settle();

    EXPECT_FALSE(app.working());
    EXPECT_TRUE(app.ended());
    EXPECT_EQ(app.exit_status(), 1);
    EXPECT_EQ(app.failure_report(), c.report);
    // Work that failed by itself is already over, so stop is not called for it.
    EXPECT_EQ(stopped.load(), c.tick_fails);
    EXPECT_FALSE(ended) << "on_end ran after a failure";
  }
}

}  // namespace
}  // namespace tvr::ui
