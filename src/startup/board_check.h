// Start-up's checks that the current directory is a board the program can work on, made
// before any board file is opened or created.
#pragma once

#include <string>

#include "forms/session.h"

namespace tvr {

// Whether syspaths.cfg is in the current directory. When it is missing, the run ends with
// status kBoardRefused and a line naming the file and the directory; nothing is created.
void RequireSystemPathsFile(Session& session);

// Whether the data-file directory that session.state.system_paths names can hold data files: it
// is named, it resolves through the drive table, it is a directory and it may be written.
// When it cannot, the run ends with status kBoardRefused and a line saying why, naming the
// DOS and the host path. `syspaths_empty` is whether syspaths.cfg held no record at all.
void RequireDataFileDirectory(Session& session, bool syspaths_empty);

}  // namespace tvr
