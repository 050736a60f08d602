// The program's entry: its options, the drive table, start-up and the run of the event loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "forms/session.h"
#include "platform/dos/file_system.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"

namespace tvr {

// What the command line asks for. Only one of `error`, `help`, `version` or a run applies,
// in that order.
struct ProgramOptions {
  std::string error;  // one line, without the program name; empty when the line is good
  bool help = false;
  bool version = false;
  bool quiet = false;  // --quiet: no summary after the forms
  // --drive LETTER=DIR mappings: letters upper case, paths absolute (directories, images,
  // devices).
  std::vector<std::pair<char, std::string>> drives;
};

// Parses the arguments after the program name. Directories given to --drive must exist;
// an image or a device must hold an ISO 9660 volume that can be read.
ProgramOptions ParseOptions(const std::vector<std::string>& args);

// Mount points of the CD and DVD file systems (iso9660, udf) in the text of a mounts table
// (the format of /proc/self/mounts), in table order, with octal escapes such as \040 decoded.
std::vector<std::string> CdMountPoints(std::string_view mounts);

// The drive table without --drive: C: the root, then D:, E:, ... for each CD mount point,
// up to Z:.
DriveTable DefaultDriveTable(std::string_view mounts);

// The drive table of --drive mappings; without any, DefaultDriveTable of this machine's mounts.
DriveTable DriveTableFor(const std::vector<std::pair<char, std::string>>& drives);

// Program start: reads record 1 of syspaths.cfg into session.state.system_paths, loads the
// upload form hidden, loads the CD-ROM choice dialog and shows it. The upload form's Continue
// is wired to the import engines. A directory without syspaths.cfg, or whose syspaths.cfg
// names no data-file directory that can hold data files, ends the run (status 2, one line)
// before anything is created or opened for writing.
void StartUp(Session& session);

// The end of a run: every file closed (each even when one fails), `screen` given back, the
// run's summary on stdout, and on stderr, control bytes escaped, the lines the import printed
// on the form for the operator (session.lines_said, the out-of-memory line), then at most one
// line: the run's own report, or else the first file that failed to close, which fails a run
// that had succeeded. Returns the exit status.
struct EndOptions {
  bool quiet = false;       // --quiet: no summary, only the line of a failure
  bool forms_shown = true;  // false when start-up ended the run before the first form
};
int EndProgram(const ui::Application& app, Session& session, ui::Screen& screen,
               EndOptions ending = {});

// The whole program; returns the exit status.
int RunProgram(int argc, char** argv);

}  // namespace tvr
