// The application: the stack of shown forms, the event loop, rendering and the failure report.
#include "platform/ui/application.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <new>
#include <optional>

#include "platform/dos_error.h"
#include "platform/text.h"
#include "platform/ui/control_draw.h"
#include "platform/ui/form.h"

namespace tvr::ui {
namespace {

constexpr std::string_view kPressAnyKey = "Press any key to return to system";

}  // namespace

Application::Application(Screen& screen) : screen_(screen) {}

Application::~Application() = default;

Form& Application::AddForm(std::unique_ptr<Form> form) {
  form->app_ = this;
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
    if (event.key == Key::kResize) return;
    // Ctrl+C reaches the loop only while no handler runs, so no import is under way: it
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
    if (event->key != Key::kClick) break;
  }
  ended_ = true;
  exit_status_ = 1;
  failure_report_ = std::move(report);
  throw ProgramEnd{1};
}

}  // namespace tvr::ui
