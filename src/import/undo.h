// Undo: takes back an import, or the newest imports down to a named one, all or nothing for
// each, by their journals; says first what it takes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/exit_status.h"
namespace tvr {

class Clock;
class FileSystem;

struct UndoRequest {
  // The run to take back, with every later one; none: the newest run, when it changed the
  // board.
  std::optional<std::int64_t> run;
  bool dry_run = false;  // only say what would be taken back, and change nothing
};

// How an undo ended. `taking_back` says, a line a run and newest first, what the undo takes
// back (or, in a dry run, would); `line` then says how it ended, in one line.
struct UndoOutcome {
  int status = 0;
  std::vector<std::string> taking_back;
  std::vector<std::int64_t> runs;  // the runs taken back, newest first
  std::string line;
};

// Takes back what `request` names on the board in the current directory: the board files
// get their lengths and torn last records back, the data files a run created are removed,
// those it filled are emptied, and its journal goes last. A run cut off before it ended is
// first completed from the disk. Each run only when every file still holds exactly what it
// left (or, after an undo that stopped part-way, what the undo already restored); otherwise
// nothing more is changed. The undo is recorded in the import history. Never throws a
// DosError.
UndoOutcome Undo(FileSystem& fs, Clock& clock, const UndoRequest& request);

}  // namespace tvr
