// The application: the forms it owns, the stack of those shown, the one event loop, the work
// that runs beside it, rendering, and the way the program ends, normally or by an unhandled
// failure.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ui/form.h"
#include "platform/ui/screen.h"

namespace tvr::ui {

// Thrown by Application::End to leave every handler at once.
struct ProgramEnd {
  int status = 0;
};

// Work that runs on a thread of its own while the event loop goes on (an import under the
// upload form). The loop's thread alone touches the toolkit: `run` must not.
struct Work {
  // Runs on the work's thread. What it throws is thrown again on the loop's thread once it
  // has ended, and reported as a handler's failure is.
  std::function<void()> run;
  // Each event that comes while the work is under way: the forms take none meanwhile.
  std::function<void(const Event&)> on_event;
  // Called every `tick` while the work is under way; returns whether to draw the forms again.
  std::chrono::milliseconds tick{33};
  std::function<bool()> on_tick;
  // Asks the work to end soon: called when the loop must end before it does (a failure or
  // the end of the program in on_event or on_tick); the loop then waits for its end.
  std::function<void()> stop;
  // Runs on the loop's thread once `run` has returned (it may end the program).
  std::function<void()> on_end;
};

class Application final : public FormHost {
 public:
  // `screen` must outlive the application.
  explicit Application(Screen& screen);
  ~Application();

  Screen& screen() const { return screen_; }
  int screen_rows() const override { return screen_.rows(); }
  int screen_cols() const override { return screen_.cols(); }

  Form& AddForm(std::unique_ptr<Form> form);
  // By name, without regard to letter case; nullptr when missing.
  Form* FindForm(std::string_view name) const;

  // The event loop: runs while any form is loaded or work is under way, until a handler ends
  // the program or the screen's input ends. A failure that escapes a handler is reported as
  // ReportFailure does.
  void Run();
  // Starts `work` on a thread of its own and returns at once, so that a handler that begins
  // it goes back to the loop. The loop then draws, ticks and takes the events as `work` says,
  // and wakes as soon as it has ended, through the screen's wake-up source, to run on_end.
  // REQUIRES: no work is under way.
  void Begin(Work work);
  bool working() const { return work_.has_value(); }
  // Runs the loop, as Run does, until no work is under way (for tests, which dispatch their
  // events one at a time).
  void Settle();
  // Runs `step` (start-up code, a handler) catching ProgramEnd and failures the way Run does.
  void Guard(const std::function<void()>& step);
  // One event, as Run handles it (for tests): keys go to the active form; a click to the
  // active form's open list or menu, else to the topmost form under it, which is raised;
  // while work is under way, every event goes to its on_event instead. ProgramEnd and
  // failures are caught as Guard catches them.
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
  void Raise(Form& form) override;
  void Lower(Form& form) override;
  Form* active_form() const override;

 private:
  Screen& screen_;
  std::vector<std::unique_ptr<Form>> forms_;
  std::vector<Form*> stack_;  // visible forms, bottom to top
  bool ended_ = false;
  int exit_status_ = 0;
  std::string failure_report_;
  int guard_depth_ = 0;  // only the outermost Guard catches

  // One turn of the loop while work is under way: an event or the next tick, drawn.
  void Turn();
  // Joins the ended work's thread and runs its on_end.
  void FinishWork();
  // Asks the work to stop and waits for its end, its on_end not run.
  void StopWork();

  std::optional<Work> work_;  // the work under way, if any
  std::thread worker_;
  std::atomic<bool> work_ended_{false};  // set by the work's thread as its last step
  std::exception_ptr work_failure_;      // written by the work's thread before it ends
  std::chrono::steady_clock::time_point next_tick_{};
};

}  // namespace tvr::ui
