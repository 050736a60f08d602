// The history and undo commands' output: the history as a table or one JSON document, and
// undo's document.
#pragma once

#include <string>
#include <vector>

#include "import/history.h"
#include "import/undo.h"
#include "startup/command_output.h"

namespace tvr {

// `history` oldest first, as read; both show it newest first.
std::string HistoryText(const std::vector<HistoryRecord>& history);
std::string HistoryJson(const DocumentHead& head, const std::vector<HistoryRecord>& history);

// The undo command's document: the head, whether it was a dry run, what it takes (or would
// take) back, the runs it took back and its last line.
std::string UndoJson(const DocumentHead& head, const UndoOutcome& outcome, bool dry_run);

}  // namespace tvr
