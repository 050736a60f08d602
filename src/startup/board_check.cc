// Start-up's checks of the board directory: syspaths.cfg, and the data-file directory it
// names, so that neither is found wanting only when the import has begun.
#include "startup/board_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "forms/start.h"
#include "import/hints.h"
#include "import/import_state.h"
#include "platform/dos_error.h"
#include "platform/text.h"
#include "platform/ui/application.h"

namespace tvr {
namespace {

[[noreturn]] void Refuse(Session& session, const std::string& line) {
  session.app.End(kBoardRefused, line);
}

std::string Here(FileSystem& fs) {
  return EscapeControlBytes(ShortenedForMessage(fs.HostPath(".")));
}

}  // namespace

void RequireSystemPathsFile(Session& session) {
  if (session.fs.MeasureLength(kSysPathsFile).has_value()) return;
  Refuse(session, "no " + std::string(kSysPathsFile) + " in " + Here(session.fs) +
                      ": start tvrcdup in the board's main directory");
}

std::string DataFileDirectoryRefusal(FileSystem& fs, const SystemPaths& paths, bool syspaths_empty,
                                     DosText dos_text, char cd_drive) {
  // The directory as the import names it: DataFileDir without its trailing blanks.
  const std::string_view dos_dir = TrimTrailingBlanks(paths.data_file_dir);
  if (dos_dir.find_first_not_of('\0') == std::string_view::npos) {
    return std::string(kSysPathsFile) + " in " + Here(fs) +
           (syspaths_empty ? " is empty: it names" : " names") + " no data-file directory";
  }
  const std::string named = "the data-file directory " + dos_text(ShortenedForMessage(dos_dir)) +
                            " of " + std::string(kSysPathsFile);
  // A board found where its own paths do not put it is most often a drive mapped elsewhere
  // (or not at all): the line says where the directory was looked for, and how to map it.
  const std::string board_dir = fs.HostPath(".");
  const char letter = dos_dir.size() >= 2 && dos_dir[1] == ':' ? dos_dir[0] : '\0';
  const std::string option = DriveOption(letter, dos_dir, board_dir);
  const std::string prefix = option.substr(0, option.find('=') + 1);  // "--drive C="
  const std::string* mapped = letter != '\0' ? fs.drives().Find(letter) : nullptr;
  // A hint only when the board's place tells where the drive belongs and it is mapped
  // elsewhere; mapped there, the directory itself is missing.
  const std::string map_hint =
      mapped != nullptr && option != prefix + "DIR" && option != prefix + *mapped
          ? " (map drive " + UpperCase(dos_dir.substr(0, 2)) + " with " + option + ")"
          : std::string();
  std::string host_dir;
  try {
    host_dir = fs.HostPath(dos_dir);
  } catch (const DosError& error) {
    if (error.code() == dos_code::kDeviceUnavailable && letter != '\0') {
      return named +
             " is on a drive that is not mapped: " + UnmappedDrive(letter, dos_dir, board_dir);
    }
    if (error.code() == dos_code::kPathNotFound) {
      return named + " does not exist (looked for at " +
             EscapeControlBytes(HostPathTried(fs.drives(), dos_dir)) + ")" + map_hint;
    }
    return named + " cannot be used: " + dos_text(error.Describe());
  }
  const std::string where = named + " (" + EscapeControlBytes(ShortenedForMessage(host_dir)) + ")";
  // Every name on the way is held to its drive as it resolves; the directory's own name is
  // held so here, as opening a data file in it would hold it.
  try {
    fs.HostPathInside(dos_dir);
  } catch (const DosError& error) {
    if (error.code() == dos_code::kPathFileAccessError) {
      return where + " is a link that leads out of its drive or nowhere";
    }
    return where + " cannot be used: " + dos_text(error.Describe());
  }
  // Nothing is ever written to a disc, whether the drive is an image or a host directory.
  try {
    if (fs.LiesOnDisc(dos_dir, cd_drive)) {
      return where + " lies on a CD-ROM drive, and nothing is ever written to a disc";
    }
    if (fs.LiesOnDisc(".", cd_drive)) {
      return "the board's directory " + Here(fs) +
             " lies on a CD-ROM drive, and nothing is ever written to a disc";
    }
  } catch (const DosError& error) {
    return where + " cannot be used: " + dos_text(error.Describe());
  }
  struct stat st {};
  if (stat(host_dir.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return where + " does not exist" + map_hint;
    return where + " cannot be examined: " + std::strerror(err);
  }
  if (!S_ISDIR(st.st_mode)) return where + " is not a directory";
  if (access(host_dir.c_str(), W_OK | X_OK) != 0) {
    return where + " cannot hold data files: " + std::strerror(errno);
  }
  return {};
}

void RequireDataFileDirectory(Session& session, bool syspaths_empty) {
  const std::string refusal = DataFileDirectoryRefusal(session.fs, session.state.system_paths,
                                                       syspaths_empty, EscapeControlBytes);
  if (!refusal.empty()) Refuse(session, refusal);
}

}  // namespace tvr
