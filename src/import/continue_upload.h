// The upload form's Continue: grows the form, runs the importer of the chosen disc family,
// writes the run's totals to the upload log and ends the program.
#pragma once

#include "forms/session.h"

namespace tvr {

// Runs under the Continue policy and never returns: it ends the program with status 0 when
// the import is done (also when the index could not be opened and that was skipped; the
// importer then does not run), or with status 1 and a one-line report when a failure ends it.
// REQUIRES: the upload form and the choice dialog are loaded (the board files are open).
[[noreturn]] void ContinueUpload(Session& session);

}  // namespace tvr
