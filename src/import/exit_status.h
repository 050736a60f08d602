// The exit statuses of the program, the forms and every command alike: one table for scripts.
//
//   0    complete (undo: taken back)
//   1    failed: the run ended at the failure it names (undo: failed part-way, run it again)
//   2    bad command line, or a board the program cannot work on as it stands
//   3    not complete: the run went on past skipped steps (kWentOnPastSkips)
//   4    undo: nothing to undo
//   5    undo refused: the board changed since the import
//   75   another run holds the board: nothing was done, try again later (EX_TEMPFAIL)
//   128 + N   stopped by signal N (130 Ctrl+C, 129 SIGHUP, 143 SIGTERM)
#pragma once

#include "import/observer.h"

namespace tvr {

inline constexpr int kExitComplete = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadUsage = kBoardUnusable;
inline constexpr int kExitNotComplete = kWentOnPastSkips;
inline constexpr int kExitNothingToUndo = 4;
inline constexpr int kExitUndoRefused = 5;
inline constexpr int kExitBoardBusy = 75;  // sysexits' EX_TEMPFAIL: a cron job tries again

}  // namespace tvr
