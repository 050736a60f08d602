// The upload form's Continue.
#include "forms/continue_upload.h"

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "forms/prestart.h"
#include "forms/session.h"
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

// The import that Continue began, shared by the import's thread and the forms' loop until it
// has ended. It is made, and let go of, on the loop's thread.
struct ContinueRun {
  explicit ContinueRun(Session& session)
      : session(session),
        recorder(progress, existing, false),
        watch(session.state.stop_signal),
        slow_stop(session.state.stop_signal) {}

  Session& session;
  ImportChoices choices;
  ExistingAreas existing;
  UploadProgress progress;
  RunRecorder recorder;
  JournaledResult result;
  // The hold on the board directory, kept until the program ends.
  std::optional<BoardHold> hold;
  // SIGTERM and SIGHUP (a remote session that went away) stop the import as Ctrl+C does, at
  // its next whole record, with the journal completed; they would otherwise end the program
  // between two records and leave an import that undo would have to complete from the disk.
  // Made before the import's thread, which inherits the signals it blocks.
  StopSignalWatch watch;
  SlowStop slow_stop;
};

// Asks the import to stop at its next whole record, as Ctrl+C does; a stop already asked
// for (a signal) is kept.
void AskToStop(Session& session) {
  int none = 0;
  session.state.stop_signal.compare_exchange_strong(none, SIGINT);
}

// The import's thread: the board is held, the log begun, the areas before the run are read
// for the summary, and the journaled import runs. None of it touches the toolkit.
void ImportOnWorker(ContinueRun& run) {
  Session& session = run.session;
  // Held until the program ends: no other import or undo changes the board meanwhile. While
  // another run holds it, nothing is changed, its log least of all.
  run.hold = session.fs.HoldCurrentDirectory({kAreaFile, kTopicFile});
  if (!run.hold) {
    run.result.refused = true;
    run.result.outcome =
        ImportOutcome{kExitBoardBusy, std::string(kBoardBusy) + ": nothing was imported"};
    return;
  }
  try {
    BeginUnderHold(session);
  } catch (const DosError& error) {
    run.result.refused = true;
    run.result.outcome = ImportOutcome{kExitFailed, error.Describe() + ": nothing was imported"};
    return;
  }
  run.existing = AreasBefore(session);
  run.result = RunJournaledImport(session.state, {run.choices, std::nullopt, {}}, run.recorder);
}

// Back on the forms' thread once the import has ended: the last progress is drawn, the
// summary kept for the end of the program, and the program ends with the run's status.
[[noreturn]] void EndOfRun(ContinueRun& ended) {
  Session& session = ended.session;
  const ImportChoices& choices = ended.choices;
  const JournaledResult& run = ended.result;
  if (run.refused) session.app.End(run.outcome.status, run.outcome.report);
  ended.progress.ShowOn(*session.start);
  session.app.Render();
  session.lines_said = ended.progress.Said();
  ImportSummary& summary = ended.recorder.summary();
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

}  // namespace

void ContinueUpload(Session& session) {
  session.continued = true;
  ImportChoices choices;
  try {
    choices = TakeChoices(session);
  } catch (const ImportEnded& ended) {
    session.app.End(ended.outcome.status, ended.outcome.report);
  }
  auto run = std::make_shared<ContinueRun>(session);
  run->choices = choices;
  // The log is Continue's from here: begun once the import's thread holds the board, or left
  // to the run that holds it.
  session.log_due = false;
  // The import runs on a thread of its own and this handler goes back to the forms' loop,
  // which draws the grown form with its disabled buttons at once (it shows while the journal
  // is made durable, and whatever the import waits on after that), then the latest progress
  // every tick. Keys typed meanwhile are read, so that none waits for the shell, and go no
  // further; Ctrl+C asks the import to stop at the next whole record, and a stop that the
  // disc holds back is said on the form.
  ui::Work work;
  work.run = [run] { ImportOnWorker(*run); };
  work.on_event = [&session](const ui::Event& event) {
    if (event.key == ui::Key::kInterrupt) AskToStop(session);
  };
  work.tick = kProgressTick;
  work.on_tick = [run] {
    const bool held = run->slow_stop.Due();
    if (held) run->session.start->Print(kWaitingForTheDrive);
    return run->progress.ShowOn(*run->session.start) || held;
  };
  work.stop = [&session] { AskToStop(session); };
  work.on_end = [run] { EndOfRun(*run); };
  session.app.Begin(std::move(work));
}

}  // namespace tvr
