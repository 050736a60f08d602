// The application: the stack of shown forms, the event loop, rendering and the failure report.
#include "platform/ui/application.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/dos_error.h"
#include "platform/text.h"
#include "platform/ui/control_draw.h"
#include "platform/ui/form.h"

namespace tvr::ui {
namespace {

constexpr std::string_view kPressAnyKey = "Press any key to return to system";

}  // namespace

Application::Application(Screen& screen) : screen_(screen) {}

Application::~Application() {
  // Work that a test left under way: it is stopped, and its thread ended, before the forms go.
  if (working()) StopWork();
}

Form& Application::AddForm(std::unique_ptr<Form> form) {
  form->host_ = this;
  forms_.push_back(std::move(form));
  if (forms_.back()->visible()) Raise(*forms_.back());
  return *forms_.back();
}

Form* Application::FindForm(std::string_view name) const {
  for (const auto& form : forms_) {
    if (draw::SameName(form->name(), name)) return form.get();
  }
  return nullptr;
}

void Application::Raise(Form& form) {
  Lower(form);
  stack_.push_back(&form);
}

void Application::Lower(Form& form) {
  stack_.erase(std::remove(stack_.begin(), stack_.end(), &form), stack_.end());
}

Form* Application::active_form() const { return stack_.empty() ? nullptr : stack_.back(); }

void Application::Run() {
  Render();
  while (!ended_) {
    if (working()) {
      Turn();
      continue;
    }
    const bool any_loaded =
        std::any_of(forms_.begin(), forms_.end(), [](const auto& form) { return form->loaded(); });
    if (!any_loaded) break;
    std::optional<Event> event = screen_.WaitEvent();
    if (!event) break;
    Dispatch(*event);
    // Every event is drawn: the terminal is sent only the cells that changed.
    if (!ended_) Render();
  }
}

void Application::Settle() {
  if (working()) Render();
  while (!ended_ && working()) Turn();
}

void Application::Begin(Work work) {
  if (working()) throw std::logic_error("work is already under way");
  work_ended_.store(false);
  work_failure_ = nullptr;
  next_tick_ = std::chrono::steady_clock::now() + work.tick;
  std::function<void()> run = std::move(work.run);
  // The thread first: one that cannot be started leaves no work under way. Its end is kept
  // by the wake-up source until the loop looks.
  worker_ = std::thread([this, run = std::move(run)] {
    try {
      run();
    } catch (...) {
      work_failure_ = std::current_exception();
    }
    work_ended_.store(true);
    screen_.Wake();
  });
  work_ = std::move(work);
}

void Application::Turn() {
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(next_tick_ - std::chrono::steady_clock::now());
  const Event event = screen_.WaitEventFor(std::max(wait, std::chrono::milliseconds(0)));
  if (event.key != Key::kNone) Dispatch(event);
  if (ended_) return;
  bool draw = event.key != Key::kNone && event.key != Key::kWake;
  if (working() && std::chrono::steady_clock::now() >= next_tick_) {
    next_tick_ = std::chrono::steady_clock::now() + work_->tick;
    Guard([&] {
      try {
        if (work_->on_tick && work_->on_tick()) draw = true;
      } catch (...) {
        StopWork();
        throw;
      }
    });
    if (ended_) return;
  }
  // The work's end is drawn too: on_end may leave the forms up.
  if (draw || !working()) Render();
}

void Application::FinishWork() {
  worker_.join();
  // Moved out, so that what the work holds is let go of on this thread, however on_end ends.
  Work ended = std::move(*work_);
  work_.reset();
  if (work_failure_) std::rethrow_exception(std::exchange(work_failure_, nullptr));
  if (ended.on_end) ended.on_end();
}

void Application::StopWork() {
  if (work_->stop) work_->stop();
  worker_.join();
  work_.reset();
  work_failure_ = nullptr;
}

void Application::Guard(const std::function<void()>& step) {
  // Nested guards (a handler that runs start-up code, say) leave the catching to the outermost,
  // so that ProgramEnd leaves every handler at once.
  if (guard_depth_ > 0) {
    step();
    return;
  }
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(guard_depth_);
  try {
    try {
      step();
    } catch (const ProgramEnd&) {
      throw;
    } catch (const DosError& error) {
      ReportFailure(error.what(), error.Describe());
    } catch (const std::bad_alloc&) {
      ReportFailure(DosMessage(dos_code::kOutOfMemory),
                    std::to_string(dos_code::kOutOfMemory) + " " +
                        std::string(DosMessage(dos_code::kOutOfMemory)));
    } catch (const std::exception& error) {
      ReportFailure(error.what(), error.what());
    }
  } catch (const ProgramEnd& end) {
    ended_ = true;
    exit_status_ = end.status;
  }
}

void Application::Dispatch(const Event& event) {
  Guard([&] {
    if (working()) {
      if (event.key == Key::kWake) {
        // A wake with the work still under way is left alone.
        if (work_ended_.load()) FinishWork();
        return;
      }
      try {
        if (work_->on_event) work_->on_event(event);
      } catch (...) {
        StopWork();
        throw;
      }
      return;
    }
    if (event.key == Key::kResize || event.key == Key::kWake) return;
    // Here Ctrl+C comes with no work under way (an import's work takes it as a stop): it
    // ends the program as the menus' Quit does.
    if (event.key == Key::kInterrupt) End(0);
    Form* active = active_form();
    if (event.key != Key::kClick) {
      if (active != nullptr) active->OnEvent(event);
      return;
    }
    if (active != nullptr && active->OnEvent(event) == Handled::kYes) return;
    // Not on the active form: the topmost other form under the click is raised and gets it.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      Form* form = *it;
      if (form == active || !form->Contains(event.row, event.col)) continue;
      Raise(*form);
      form->OnEvent(event);
      return;
    }
  });
}

void Application::Render() {
  CellBuffer buffer(screen_.cols(), screen_.rows());
  for (const Form* form : stack_) form->Draw(buffer);
  for (const Form* form : stack_) form->DrawOverlays(buffer);
  int row = -1;
  int col = -1;
  if (const Form* active = active_form()) active->CursorAt(row, col);
  if (!buffer.Contains(row, col)) row = col = -1;
  screen_.Present(buffer, row, col);
}

void Application::End(int status, std::string report) {
  failure_report_ = std::move(report);
  throw ProgramEnd{status};
}

void Application::ReportFailure(std::string_view message, std::string report) {
  // The report stands on the desktop alone: the message, a blank row, the prompt, each
  // centred, in a box in the middle of the screen.
  auto draw_report = [&] {
    CellBuffer buffer(screen_.cols(), screen_.rows());
    const int width = std::min(
        buffer.cols(), std::max(draw::TextWidth(message), draw::TextWidth(kPressAnyKey)) + 4);
    const int height = 5;
    const int top = static_cast<int>(RoundedQuotient(buffer.rows() - height, 2));
    const int left = static_cast<int>(RoundedQuotient(buffer.cols() - width, 2));
    draw::Fill(buffer, top, left, height, width, draw::kNormal);
    draw::Box(buffer, top, left, height, width, Frame::kSingle, draw::kNormal);
    auto centred = [&](int row, std::string_view text) {
      const int length = std::min(draw::TextWidth(text), std::max(0, width - 2));
      const int offset = static_cast<int>(RoundedQuotient(width - length, 2));
      buffer.PutCp850(row, left + offset, text.substr(0, length), draw::kNormal);
    };
    centred(top + 1, message);
    centred(top + 3, kPressAnyKey);
    screen_.Present(buffer, -1, -1);
  };
  draw_report();
  for (;;) {
    std::optional<Event> event = screen_.WaitEvent();
    if (!event) break;
    if (event->key == Key::kResize) {
      draw_report();
      continue;
    }
    if (event->key == Key::kWake) continue;
    if (event->key != Key::kClick) break;
  }
  ended_ = true;
  exit_status_ = 1;
  failure_report_ = std::move(report);
  throw ProgramEnd{1};
}

}  // namespace tvr::ui
