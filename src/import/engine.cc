// One run of an import.
#include "import/engine.h"

#include <new>
#include <string>

#include "import/error_policy.h"
#include "import/night_owl.h"
#include "import/upload_log.h"
#include "import/walnut_creek.h"
#include "platform/dos_error.h"

namespace tvr {

namespace {

void ImportFamily(const Steps& run, const ImportChoices& choices) {
  ImportState& state = run.state();
  const std::string_view index =
      *choices.family == DiscFamily::kWalnutCreek ? kWalnutCreekIndex : kNightOwlIndex;
  if (!run([&] { state.index_file = state.fs.OpenTextInput(state.cd_drive + std::string(index)); })) {
    return;
  }
  run([&] {
    if (*choices.family == DiscFamily::kWalnutCreek) {
      ImportWalnutCreek(state, choices.topic_letter);
    } else {
      ImportNightOwl(state, choices.topic_letter);
    }
  });
}

// The steps of a run under the Continue policy; EndRun leaves them as ImportEnded.
void RunSteps(ImportState& state, const ImportChoices& choices) {
  Steps run(state, Policy::kContinue);
  run([&] { state.cd_drive = choices.cd_drive; });
  if (choices.family) ImportFamily(run, choices);
  run([&] { LogTotals(state); });
  // Closing a file that was never opened is no error.
  run([&] { state.CloseAll(); });
}

}  // namespace

void OpenImportFiles(ImportState& state) {
  state.database_file = state.fs.OpenRecordFile(kAreaFile, AreaRecord::kSize, Access::kReadWrite,
                                                Sharing::kCompatibility);
  state.log = state.fs.OpenTextOutput(kLogFile);
}

ImportOutcome RunImport(ImportState& state, const ImportChoices& choices,
                        ImportObserver& observer) {
  struct Observing {
    ImportState& state;
    ~Observing() { state.observer = nullptr; }
  } observing{state};
  state.observer = &observer;
  try {
    RunSteps(state, choices);
    return ImportOutcome{};
  } catch (const ImportEnded& ended) {
    return ended.outcome;
  } catch (const PassedToCaller& passed) {
    return ImportOutcome{1, passed.error.Describe()};
  } catch (const DosError& error) {
    return ImportOutcome{1, error.Describe()};
  } catch (const std::bad_alloc&) {
    return ImportOutcome{1, DosError(dos_code::kOutOfMemory).Describe()};
  }
}

}  // namespace tvr
