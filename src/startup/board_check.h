// Start-up's checks that the current directory is a board the program can work on, made
// before any board file is opened or created. The forms and the commands share them.
#pragma once

#include <string>
#include <string_view>

#include "forms/session.h"
#include "platform/dos/file_system.h"
#include "records/types.h"

namespace tvr {

// Whether syspaths.cfg is in the current directory. When it is missing, the run ends with
// status kBoardRefused and a line naming the file and the directory; nothing is created.
void RequireSystemPathsFile(Session& session);

// How a line shows the DOS text it quotes (code page 850, perhaps with control bytes): the
// forms escape the control bytes, the commands print UTF-8.
using DosText = std::string (*)(std::string_view);

// Why the data-file directory that `paths` names cannot hold data files, or "" when it can:
// it must be named, resolve through the drive table as the import resolves it (so a link
// that leads out of its drive or nowhere is refused), be a directory and may be written. The
// line names the DOS and the host path. `syspaths_empty` is whether syspaths.cfg held no
// record at all. Neither the board's directory nor the data-file directory may lie on a
// disc (FileSystem::LiesOnDisc, with `cd_drive` the disc's drive when it is known already):
// nothing is ever written to a disc. Creates and changes nothing.
std::string DataFileDirectoryRefusal(FileSystem& fs, const SystemPaths& paths, bool syspaths_empty,
                                     DosText dos_text, char cd_drive = 0);

// DataFileDirectoryRefusal for session.state.system_paths: when there is a refusal, the run
// ends with status kBoardRefused and that line.
void RequireDataFileDirectory(Session& session, bool syspaths_empty);

}  // namespace tvr
