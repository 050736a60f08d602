// The upload form's Continue.
#include "forms/continue_upload.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "forms/prestart.h"
#include "forms/upload_progress.h"
#include "import/engine.h"
#include "import/error_policy.h"
#include "import/journal.h"
#include "import/summary.h"
#include "platform/dos_error.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/drive_list.h"
#include "platform/ui/form.h"
#include "platform/ui/screen.h"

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

// Runs the import on its own thread. This thread takes what was typed, draws the latest
// progress every tick, and wakes at once when the import ends. Keys typed meanwhile are
// read, so that none waits for the shell; Ctrl+C asks the import to stop at the next whole
// record. The engine reports to `recorder`, which passes every report on to `progress`.
ImportOutcome RunWhileDrawing(Session& session, const ImportChoices& choices,
                              UploadProgress& progress, RunRecorder& recorder) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;  // guarded by `mutex`
  ImportOutcome outcome;
  std::thread worker([&] {
    outcome = RunImport(session.state, choices, recorder);
    const std::lock_guard lock(mutex);
    done = true;
    ended.notify_one();
  });
  const auto finished = [&] {
    const std::lock_guard lock(mutex);
    return done;
  };
  try {
    ui::Screen& screen = session.app.screen();
    while (!finished()) {
      bool resized = false;
      for (ui::Event event = screen.WaitEventFor(std::chrono::milliseconds(0));
           event.key != ui::Key::kNone; event = screen.WaitEventFor(std::chrono::milliseconds(0))) {
        if (event.key == ui::Key::kInterrupt) session.state.stop_requested = true;
        if (event.key == ui::Key::kResize) resized = true;
      }
      if (progress.ShowOn(*session.start) || resized) session.app.Render();
      std::unique_lock lock(mutex);
      ended.wait_for(lock, kProgressTick, [&] { return done; });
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

// The board's areas before the run, for the summary's word on directories imported again;
// none when database.cfg cannot be read (the import then meets the failure itself).
ExistingAreas AreasBefore(Session& session) {
  try {
    return ReadExistingAreas(session.fs);
  } catch (const DosError&) {
    return {};
  }
}

}  // namespace

void ContinueUpload(Session& session) {
  ImportChoices choices;
  try {
    choices = TakeChoices(session);
  } catch (const ImportEnded& ended) {
    session.app.End(ended.outcome.status, ended.outcome.report);
  }
  // The journal is durable before the import changes the board, or there is no import.
  if (UndoUnfinished(session.fs)) session.app.End(1, std::string(kUnfinishedUndo));
  ImportJournal journal;
  try {
    journal.Begin(session.state, false);
  } catch (const DosError& error) {
    session.app.End(
        1, "the journal could not be written (" + error.Describe() + "): nothing was imported");
  }
  // The grown form with its disabled buttons shows at once, whatever the import waits on.
  session.app.Render();
  const ExistingAreas existing = AreasBefore(session);
  UploadProgress progress;
  RunRecorder recorder(progress, existing, false);
  const ImportOutcome outcome = RunWhileDrawing(session, choices, progress, recorder);
  ImportSummary& summary = recorder.summary();
  summary.status = outcome.status;
  // The summary names the log; a board directory that can no longer be resolved must not
  // keep the journal from being completed.
  try {
    summary.log_path = session.fs.HostPath(kLogFile);
  } catch (const DosError&) {
    summary.log_path = std::string(kLogFile);
  }
  try {
    journal.Complete(session.state);
  } catch (const DosError& error) {
    summary.journal_failure = error.Describe();
  }
  session.summary = summary;
  session.app.End(outcome.status, outcome.report);
}

}  // namespace tvr
