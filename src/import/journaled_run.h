// One import as every front end runs it: the board counted and checked, the journal written
// ahead, the import, the journal completed and made durable, and the run recorded in the
// import history. The forms and the commands differ only in their observer and in what
// they show of the result.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/import_state.h"
#include "import/observer.h"
#include "records/types.h"

namespace tvr {

// Said when another run holds the board (HoldCurrentDirectory): an import or an undo of
// this program is changing it.
inline constexpr std::string_view kBoardBusy =
    "another run of tvrcdup (an import or an undo) is changing this board; try again when it "
    "has ended";

struct JournaledRequest {
  ImportChoices choices;
  // A topic appended to dbgroup.cfg before the import, inside its journal (the command's
  // --new-topic); the forms append their new topic themselves, before Continue.
  std::optional<TopicRecord> topic_append;
  // Runs the import (RunImport) with the observer given, for a front end that runs it on a
  // thread of its own; empty: RunImport on the calling thread.
  std::function<ImportOutcome(ImportObserver&)> runner;
};

struct JournaledResult {
  ImportOutcome outcome;
  bool refused = false;  // nothing was begun: the board could not take the import
  std::int64_t run = 0;  // the run's number in the history; 0 when it was not recorded
  // Why the journal could not be completed (undo then completes it from the disk), or why
  // the history could not be written; empty when they were.
  std::string journal_failure;
  std::string history_failure;
  // Lines for the operator before the summary: a run before this one that was cut off and
  // is kept undoable.
  std::vector<std::string> notices;
};

// Runs one journaled import on the board in the current directory. The board files that are
// not open yet are opened as the upload form opens them (database.cfg, then the upload log,
// emptied). Never throws a DosError.
// REQUIRES: the caller holds the board (FileSystem::HoldCurrentDirectory) for the whole run,
// and state.system_paths is the board's.
JournaledResult RunJournaledImport(ImportState& state, const JournaledRequest& request,
                                   ImportObserver& observer);

// Completes the journal of a run that was cut off (still open) from what is on the disk, so
// that it can be taken back, and records it in the history: its number, or 0 when there was
// none to recover. A completed journal whose run was cut off before it was recorded is
// recorded too (0 is returned then). A journal of the first version cannot be recovered: nullopt is
// returned then, and nothing changes. Failures throw DosError. REQUIRES: the caller holds the
// board.
std::optional<std::int64_t> RecoverCutOffRun(FileSystem& fs);

}  // namespace tvr
