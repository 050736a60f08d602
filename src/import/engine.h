// The import engine's entry: one run of an import from the chosen disc onto the board, with
// no screen of its own. Every front end (the upload form, the command line, the tests) calls
// it with the run's choices and an observer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/import_state.h"
#include "import/observer.h"

namespace tvr {

// Disc index paths of the two families, from the disc's root.
inline constexpr std::string_view kWalnutCreekIndex = "\\_bbs\\dirs.txt";
inline constexpr std::string_view kNightOwlIndex = "\\night\\text\\dir0";

// What the chosen disc's index holds, read before an import: its lines, each of which may
// become an area, and the lines that name a directory, for "directory n of N". Both 0 when
// the index cannot be read (the import then meets the failure itself), or when `stop` broke
// the reading off.
struct IndexCount {
  std::int64_t lines = 0;
  std::int64_t directories = 0;
};
IndexCount CountIndex(FileSystem& fs, const ImportChoices& choices, const std::atomic<int>& stop);

// Why a board file of `records` records is past what the board's 16-bit counts hold, or ""
// when it is not: database.cfg (kAreaFile) must leave room for one more area, since a new
// area is record AreaCount + 1; dbgroup.cfg (kTopicFile) may hold as many topics as the
// count holds. The front ends refuse such a board before they write anything, so that no
// count wraps and no record is written over another.
std::string BoardCountRefusal(std::string_view file, std::int64_t records);

// Why the import cannot begin on a board of `areas` areas whose system paths are `paths`,
// or "": no room for a new area, or a data-file directory that cannot hold data files. The
// run checks this once its index is open; the preview checks it at the same point.
std::string BoardCheckFailure(FileSystem& fs, const SystemPaths& paths, std::int64_t areas);

// Why the board cannot take an import from the disc in `cd_drive` ("d:"), or "": its
// directory or its data-file directory lies on that disc, which is never written. The run
// checks this before its index is opened, and ends with kBoardUnusable.
std::string DiscDriveFailure(FileSystem& fs, const SystemPaths& paths, std::string_view cd_drive);

// Opens the board files in the current directory for an import, in this order: database.cfg,
// then the upload log (emptied). Failures throw DosError.
void OpenImportFiles(ImportState& state);

// Opens the chosen family's index on the chosen drive, runs its importer, writes the totals
// to the upload log and closes every file of `state`, each under the Continue policy; an
// index that could not be opened (and whose failure was skipped) leaves nothing to import.
// Without a family nothing is imported and the totals are logged, and the run ends with
// status 1 and kNoFamilyChosen: it is no complete import.
// Returns how the run ended; never throws (a failure that escapes the policy is a failed
// run). Reports to `observer` on the calling thread.
// REQUIRES: state.database_file and state.log are open, state.area_count is the board's.
ImportOutcome RunImport(ImportState& state, const ImportChoices& choices, ImportObserver& observer);

}  // namespace tvr
