// The upload form's Continue.
#include "forms/continue_upload.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "forms/prestart.h"
#include "forms/upload_progress.h"
#include "import/engine.h"
#include "import/error_policy.h"
#include "import/exit_status.h"
#include "import/hints.h"
#include "import/journaled_run.h"
#include "import/summary.h"
#include "platform/dos_error.h"
#include "platform/stop_signals.h"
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

// The board's areas before the run, for the summary's word on directories imported again;
// none when database.cfg cannot be read (the import then meets the failure itself).
ExistingAreas AreasBefore(Session& session) {
  try {
    return ReadExistingAreas(session.fs);
  } catch (const DosError&) {
    return {};
  }
}

// What the import's thread leaves for the forms' thread once it has ended.
struct WorkerResult {
  JournaledResult run;
  // The hold on the board directory, kept until the program ends.
  std::optional<BoardHold> hold;
  // Anything else the thread's steps threw, for the forms' thread to throw again: an
  // exception must not leave a std::thread, and the toolkit's guard is on this side.
  std::exception_ptr thrown;
};

// The import's thread: the board is held, the areas before the run are read for the
// summary, and the journaled import runs. None of it touches the toolkit.
void ImportOnWorker(Session& session, const ImportChoices& choices, ExistingAreas& existing,
                    RunRecorder& recorder, WorkerResult& result) {
  try {
    // Held until the program ends: no other import or undo changes the board meanwhile.
    result.hold = session.fs.HoldCurrentDirectory({kAreaFile, kTopicFile});
    if (!result.hold) {
      result.run.refused = true;
      result.run.outcome =
          ImportOutcome{kExitBoardBusy, std::string(kBoardBusy) + ": nothing was imported"};
      return;
    }
    existing = AreasBefore(session);
    result.run = RunJournaledImport(session.state, {choices, std::nullopt, {}}, recorder);
  } catch (...) {
    result.thrown = std::current_exception();
  }
}

// Runs `work` on its own thread. This thread draws the grown form at once, then takes what
// was typed, draws the latest progress every tick, and wakes at once when the work ends.
// Keys typed meanwhile are read, so that none waits for the shell; Ctrl+C asks the import to
// stop at the next whole record, and a stop that the disc holds back is said on the form.
void RunWhileDrawing(Session& session, UploadProgress& progress,
                     const std::function<void()>& work) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;  // guarded by `mutex`
  std::thread worker([&] {
    work();
    const std::lock_guard lock(mutex);
    done = true;
    ended.notify_one();
  });
  const auto finished = [&] {
    const std::lock_guard lock(mutex);
    return done;
  };
  try {
    // The grown form with its disabled buttons shows while the journal is made durable, and
    // whatever the import waits on after that.
    session.app.Render();
    ui::Screen& screen = session.app.screen();
    SlowStop slow_stop(session.state.stop_signal);
    while (!finished()) {
      bool resized = false;
      for (ui::Event event = screen.WaitEventFor(std::chrono::milliseconds(0));
           event.key != ui::Key::kNone; event = screen.WaitEventFor(std::chrono::milliseconds(0))) {
        if (event.key == ui::Key::kInterrupt) {
          int none = 0;
          session.state.stop_signal.compare_exchange_strong(none, SIGINT);
        }
        if (event.key == ui::Key::kResize) resized = true;
      }
      const bool held = slow_stop.Due();
      if (held) session.start->Print(kWaitingForTheDrive);
      if (progress.ShowOn(*session.start) || resized || held) session.app.Render();
      std::unique_lock lock(mutex);
      ended.wait_for(lock, kProgressTick, [&] { return done; });
    }
  } catch (...) {
    int none = 0;
    session.state.stop_signal.compare_exchange_strong(none, SIGINT);
    worker.join();
    throw;
  }
  worker.join();
}

}  // namespace

void ContinueUpload(Session& session) {
  session.continued = true;
  ImportChoices choices;
  try {
    choices = TakeChoices(session);
  } catch (const ImportEnded& ended) {
    session.app.End(ended.outcome.status, ended.outcome.report);
  }
  ExistingAreas existing;
  UploadProgress progress;
  RunRecorder recorder(progress, existing, false);
  WorkerResult result;
  // SIGTERM and SIGHUP (a remote session that went away) stop the import as Ctrl+C does, at
  // its next whole record, with the journal completed; they would otherwise end the program
  // between two records and leave an import that undo would have to complete from the disk.
  const StopSignalWatch watch(session.state.stop_signal);
  RunWhileDrawing(session, progress,
                  [&] { ImportOnWorker(session, choices, existing, recorder, result); });
  if (result.thrown) std::rethrow_exception(result.thrown);
  const JournaledResult& run = result.run;
  if (run.refused) session.app.End(run.outcome.status, run.outcome.report);
  progress.ShowOn(*session.start);
  session.app.Render();
  session.lines_said = progress.Said();
  ImportSummary& summary = recorder.summary();
  summary.status = run.outcome.status;
  summary.notices = run.notices;
  summary.no_family = !choices.family;
  // The summary names the log; a board directory that can no longer be resolved must not
  // keep the summary from being shown.
  try {
    summary.log_path = session.fs.HostPath(kLogFile);
  } catch (const DosError&) {
    summary.log_path = std::string(kLogFile);
  }
  summary.journal_failure = run.journal_failure;
  session.summary = summary;
  // A disc of the other family fails at its index: the line says which family it holds.
  std::string report = run.outcome.report;
  if (run.outcome.status != 0 && choices.family) {
    const std::string other = OtherFamilyIndex(session.fs, choices);
    if (!other.empty()) {
      report += "; " + other + " (choose " +
                (*choices.family == DiscFamily::kWalnutCreek ? "Night Owl 15" : "Walnut Creek") +
                " in the first dialog)";
    }
  }
  session.app.End(run.outcome.status, report);
}

}  // namespace tvr
