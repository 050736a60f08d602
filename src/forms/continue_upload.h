// The upload form's Continue: grows the form, takes the run's choices from the forms, runs
// the import on a thread of its own while the form shows its progress, and ends the program.
#pragma once

#include <chrono>

#include "forms/session.h"

namespace tvr {

// How often the progress fields are drawn while an import runs: about 30 times a second.
inline constexpr std::chrono::milliseconds kProgressTick{33};

// Never returns: ends the program with the import's status (0 complete, 1 failed with a
// one-line report, 3 went on past skipped steps, 130 stopped by Ctrl+C, 143 by SIGTERM, 129
// by SIGHUP). The toolkit is touched by the calling thread only.
// REQUIRES: the upload form and the choice dialog are loaded (the board files are open).
[[noreturn]] void ContinueUpload(Session& session);

}  // namespace tvr
