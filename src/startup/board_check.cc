// Start-up's checks of the board directory: syspaths.cfg, and the data-file directory it
// names, so that neither is found wanting only when the import has begun.
#include "startup/board_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "forms/start.h"
#include "import/file_area.h"
#include "platform/dos_error.h"
#include "platform/text.h"
#include "platform/ui/application.h"

namespace tvr {
namespace {

[[noreturn]] void Refuse(Session& session, const std::string& line) {
  session.app.End(kBoardRefused, line);
}

std::string Here(Session& session) { return EscapeControlBytes(session.fs.HostPath(".")); }

}  // namespace

void RequireSystemPathsFile(Session& session) {
  if (session.fs.MeasureLength(kSysPathsFile).has_value()) return;
  Refuse(session, "no " + std::string(kSysPathsFile) + " in " + Here(session) +
                      ": start tvrcdup in the board's main directory");
}

void RequireDataFileDirectory(Session& session, bool syspaths_empty) {
  const std::string_view field = TrimTrailingBlanks(session.state.system_paths.data_file_dir);
  if (field.find_first_not_of('\0') == std::string_view::npos) {
    Refuse(session, std::string(kSysPathsFile) + " in " + Here(session) +
                        (syspaths_empty ? " is empty: it names" : " names") +
                        " no data-file directory");
  }
  // Data files are named as file-area creation names them; their directory is the one
  // that must be there.
  const std::string data_file = AreaDataFilePath(session.state, "CD000000");
  const std::string dos_dir = data_file.substr(0, data_file.rfind('\\'));
  const std::string named = "the data-file directory " + EscapeControlBytes(dos_dir) + " of " +
                            std::string(kSysPathsFile);
  std::string host_dir;
  try {
    host_dir = session.fs.HostPath(dos_dir);
  } catch (const DosError& error) {
    if (error.code() == dos_code::kPathNotFound) Refuse(session, named + " does not exist");
    Refuse(session, named + " cannot be used: " + error.Describe());
  }
  const std::string where = named + " (" + EscapeControlBytes(host_dir) + ")";
  struct stat st {};
  if (stat(host_dir.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) Refuse(session, where + " does not exist");
    Refuse(session, where + " cannot be examined: " + std::strerror(err));
  }
  if (!S_ISDIR(st.st_mode)) Refuse(session, where + " is not a directory");
  if (access(host_dir.c_str(), W_OK | X_OK) != 0) {
    Refuse(session, where + " cannot hold data files: " + std::strerror(errno));
  }
}

}  // namespace tvr
