// The upload form's Continue: grows the form, takes the run's choices from the forms, starts
// the import on a thread of its own and goes back to the forms' loop, which shows its
// progress and ends the program once it has ended.
#pragma once

#include <chrono>

namespace tvr {
struct Session;

// How often the progress fields are drawn while an import runs: about 30 times a second.
inline constexpr std::chrono::milliseconds kProgressTick{33};

// Starts the import and returns to the loop; once it has ended, the loop ends the program
// with its status (0 complete, 1 failed with a one-line report, 3 went on past skipped
// steps, 130 stopped by Ctrl+C, 143 by SIGTERM, 129 by SIGHUP, 75 the board held by another
// run). Choices that cannot be taken end the program at once. The toolkit is touched by the
// loop's thread only.
// REQUIRES: the upload form and the choice dialog are loaded (the board files that were there
// are open).
void ContinueUpload(Session& session);

}  // namespace tvr
