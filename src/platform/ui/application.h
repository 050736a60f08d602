// The application: the forms it owns, the stack of those shown, the event loop, rendering,
// and the way the program ends, normally or by an unhandled failure.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/form.h"
#include "platform/ui/screen.h"

namespace tvr::ui {

// Thrown by Application::End to leave every handler at once.
struct ProgramEnd {
  int status = 0;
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
};

}  // namespace tvr::ui
