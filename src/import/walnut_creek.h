// The import of a "Walnut Creek family of CDROMs" disc: its index \_bbs\dirs.txt names the
// directories, each directory's files.bbs its files.
#pragma once

#include "forms/session.h"

namespace tvr {

// Imports every directory of session.index_file (open at its first line) whose path fits
// the 32 characters of an area path; each longer one gets its two lines in the upload log
// instead. Runs under the Walnut Creek policy; returns with the index at its end and the
// listing and data file closed.
//
// Index line: the directory text up to the first blank ("/" or "\" separate; a trailing one
// is dropped), blanks, then the description. A line without a blank is a directory with an
// empty description; an empty line is passed over.
// Listing line: the file name in columns 1-12, the description from column 14 (74 at most).
void ImportWalnutCreek(Session& session);

}  // namespace tvr
