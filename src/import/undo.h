// Undo: takes the last import back, all or nothing, by its journal.
#pragma once

#include <string>

#include "platform/dos/file_system.h"

namespace tvr {

// How an undo ended: `status` 0 when the import was taken back, 1 when undo refused (and
// changed nothing) or failed part-way (and can be run again); `line` says which, in one line.
struct UndoOutcome {
  int status = 0;
  std::string line;
};

// Takes back the import that the journal in the current directory describes: the board
// files get their lengths and torn last records back, the data files the import created
// are removed, those it filled are emptied, and the journal goes last. Only when every file
// still holds exactly what the import left (or, after an undo that stopped part-way, what
// the undo already restored); otherwise nothing is changed. Never throws a DosError.
UndoOutcome UndoLastImport(FileSystem& fs);

}  // namespace tvr
