// The upload form's Continue.
#include "forms/continue_upload.h"

#include <atomic>
#include <string>
#include <thread>

#include "forms/prestart.h"
#include "forms/upload_progress.h"
#include "import/engine.h"
#include "import/error_policy.h"

namespace tvr {

namespace {

// The form's own steps before the import, under the Continue policy: the progress fields
// come into view, the buttons are disabled, and the choices are read from the forms.
ImportChoices TakeChoices(Session& session) {
  Steps run(session.state, Policy::kContinue);
  ImportChoices choices;
  run([&] {
    session.start->set_height(23);
    session.start->CentreOnScreen();
  });
  run([&] {
    session.start->Get<ui::CommandButton>("Command1").set_enabled(false);
    session.start->Get<ui::CommandButton>("Command2").set_enabled(false);
  });
  run([&] { choices.cd_drive = session.start->Get<ui::DriveListBox>("Drive1").Drive(); });
  // The family is the choice dialog's selection, read from it by name.
  run([&] {
    switch (session.prestart->Get<ui::ComboBox>("COMBO1").ListIndex()) {
      case kWalnutCreekChoice:
        choices.family = DiscFamily::kWalnutCreek;
        break;
      case kNightOwlChoice:
        choices.family = DiscFamily::kNightOwl;
        break;
      default:
        break;
    }
  });
  // The topic letter: the first character of the selected topic's text, a blank when the
  // text is empty.
  run([&] {
    const std::string topic = session.start->Get<ui::ComboBox>("Combo1").text();
    choices.topic_letter = topic.empty() ? std::uint8_t{' '} : static_cast<std::uint8_t>(topic[0]);
  });
  return choices;
}

// Runs the import on its own thread. This thread draws the latest progress every tick and
// reads the keyboard, so that nothing typed meanwhile waits for the shell; Ctrl+C asks the
// import to stop at the next whole record.
ImportOutcome RunWhileDrawing(Session& session, const ImportChoices& choices) {
  UploadProgress progress;
  std::atomic<bool> done{false};
  ImportOutcome outcome;
  std::thread worker([&] {
    outcome = RunImport(session.state, choices, progress);
    done.store(true, std::memory_order_release);
  });
  try {
    ui::Screen& screen = session.app.screen();
    while (!done.load(std::memory_order_acquire)) {
      const auto tick_end = std::chrono::steady_clock::now() + kProgressTick;
      const ui::Event event = screen.WaitEventFor(kProgressTick);
      if (event.key == ui::Key::kInterrupt) session.state.stop_requested = true;
      if (event.key == ui::Key::kResize || progress.ShowOn(*session.start)) session.app.Render();
      // Input that has ended returns at once: the tick is kept all the same.
      if (event.key == ui::Key::kNone) std::this_thread::sleep_until(tick_end);
    }
  } catch (...) {
    session.state.stop_requested = true;
    worker.join();
    throw;
  }
  worker.join();
  progress.ShowOn(*session.start);
  session.app.Render();
  return outcome;
}

}  // namespace

void ContinueUpload(Session& session) {
  ImportChoices choices;
  try {
    choices = TakeChoices(session);
  } catch (const ImportEnded& ended) {
    session.app.End(ended.outcome.status, ended.outcome.report);
  }
  // The grown form with its disabled buttons shows at once, whatever the import waits on.
  session.app.Render();
  const ImportOutcome outcome = RunWhileDrawing(session, choices);
  session.app.End(outcome.status, outcome.report);
}

}  // namespace tvr
