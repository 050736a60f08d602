// Program start: options, the drive table, the system-paths record and the forms of the run.
#include "startup/program.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "forms/continue_upload.h"
#include "forms/prestart.h"
#include "forms/start.h"
#include "import/summary.h"
#include "platform/clock.h"
#include "platform/dos/iso_volume.h"
#include "platform/dos_error.h"
#include "platform/text.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/screen.h"
#include "records/types.h"
#include "startup/board_check.h"
#include "startup/commands.h"
#include "startup/version.h"

namespace tvr {
namespace {

constexpr std::string_view kUsage =
    "Usage: tvrcdup [--quiet] [--drive LETTER=DIR]...\n"
    "       tvrcdup import|preview|undo [OPTIONS]   (no terminal needed)\n"
    "Adds a shareware CD-ROM's file listings to a bulletin board's file database.\n"
    "Run it in the board's main directory, the one with syspaths.cfg, dbgroup.cfg\n"
    "and database.cfg. Without a command it shows the forms.\n"
    "\n"
    "  import              the import, as the forms' Continue does it\n"
    "  preview             what an import would do; writes nothing\n"
    "  undo                takes the last import back\n"
    "  (tvrcdup COMMAND --help shows a command's options; --drive and --quiet\n"
    "  may stand before the command too)\n"
    "\n"
    "  --drive LETTER=DIR  map DOS drive LETTER (d, D or D:) to the host directory\n"
    "                      DIR; repeatable. DIR may also be a disc image (.iso, a\n"
    "                      .cue with its .bin, or a .bin) or a drive's device.\n"
    "                      Without it, C: is / and D:, E:, ... are the mounted CD\n"
    "                      and DVD file systems.\n"
    "  --quiet             no summary after the forms; only errors are said\n"
    "  -h, --help          show this text and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Exit status (the forms and every command):\n"
    "  0         complete; undo: taken back; the forms: quit before Continue\n"
    "  1         failed: one line on stderr names the failure (undo: failed\n"
    "            part-way, run it again)\n"
    "  2         bad command line, or a board the program cannot work on as it\n"
    "            stands: nothing was done\n"
    "  3         not complete: the run went on past skipped steps\n"
    "  4         undo: nothing to undo\n"
    "  5         undo refused: the board changed since the import\n"
    "  75        another run holds the board: nothing was done, try again later\n"
    "  130       stopped by Ctrl+C; 129 SIGHUP, 143 SIGTERM: every record whole\n"
    "\n"
    "The terminal needs at least 80 columns and 24 rows. See tvrcdup(1).\n";

// "d=/mnt/cd", "D:=/mnt/cd": the letter in upper case and DIR made absolute, or an error.
std::string ParseDrive(std::string_view value, ProgramOptions& options) {
  const std::size_t equals = value.find('=');
  if (equals == std::string_view::npos) {
    return "--drive needs LETTER=DIR, not '" + std::string(value) + "'";
  }
  std::string_view letter_part = value.substr(0, equals);
  const std::string dir(value.substr(equals + 1));
  if (letter_part.size() == 2 && letter_part[1] == ':') letter_part.remove_suffix(1);
  const char letter = letter_part.size() == 1 ? letter_part[0] : 0;
  if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) {
    return "bad drive letter '" + std::string(value.substr(0, equals)) + "' in --drive";
  }
  const char upper = static_cast<char>(UpperCp850(static_cast<std::uint8_t>(letter)));
  for (const auto& [taken, taken_dir] : options.drives) {
    if (taken == upper) return std::string("drive ") + upper + ": given twice";
  }
  // A directory, or a disc image (a regular file, told by its content) or an optical drive
  // (a block device). An image is opened now, so that one that cannot be read ends the run
  // before any board file is opened.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(dir, error);
  if (dir.empty() || status.type() == std::filesystem::file_type::not_found) {
    return "no such directory, image or device: '" + dir + "'";
  }
  if (error) return "cannot examine '" + dir + "': " + error.message();  // not "no such"
  const bool is_dir = std::filesystem::is_directory(status);
  if (!(is_dir || std::filesystem::is_regular_file(status) ||
        std::filesystem::is_block_file(status))) {
    return "not a directory, image or device: '" + dir + "'";
  }
  std::string absolute = std::filesystem::absolute(dir, error).lexically_normal().string();
  if (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  if (!is_dir) {
    try {
      const IsoVolume volume(absolute);
    } catch (const ImageError& failure) {
      return std::string("drive ") + upper + ": " + absolute + ": " + failure.reason();
    }
  }
  options.drives.emplace_back(upper, std::move(absolute));
  return {};
}

// Mount tables escape blank, tab, newline and backslash in a path as three octal digits.
std::string DecodeMountField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto is_octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(i + 1) && is_octal(i + 2) &&
        is_octal(i + 3)) {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ProgramOptions ParseOptions(const std::vector<std::string>& args) {
  ProgramOptions options;
  for (std::size_t i = 0; i < args.size() && options.error.empty(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version" || arg == "-V") {
      options.version = true;
    } else if (arg == "--drive") {
      if (i + 1 == args.size()) {
        options.error = "--drive needs LETTER=DIR";
      } else {
        options.error = ParseDrive(args[++i], options);
      }
    } else if (arg.starts_with("--drive=")) {
      options.error = ParseDrive(std::string_view(arg).substr(8), options);
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg.starts_with("-")) {
      options.error = "unknown option '" + arg + "' (see --help)";
    } else {
      options.error = "unknown command '" + arg + "' (the commands: import, preview, undo)";
    }
  }
  return options;
}

std::vector<std::string> CdMountPoints(std::string_view mounts) {
  std::vector<std::string> points;
  std::istringstream lines{std::string(mounts)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mount_point, type;
    if (!(fields >> device >> mount_point >> type)) continue;
    if (type == "iso9660" || type == "udf") points.push_back(DecodeMountField(mount_point));
  }
  return points;
}

DriveTable DefaultDriveTable(std::string_view mounts) {
  DriveTable table;
  table.Map('C', "/");
  char letter = 'D';
  for (std::string& point : CdMountPoints(mounts)) {
    if (letter > 'Z') break;
    table.Map(letter++, std::move(point));
  }
  return table;
}

DriveTable DriveTableFor(const std::vector<std::pair<char, std::string>>& drives) {
  if (drives.empty()) return DefaultDriveTable(ReadFile("/proc/self/mounts"));
  DriveTable table;
  for (const auto& [letter, dir] : drives) table.Map(letter, dir);
  return table;
}

void StartUp(Session& session) {
  session.on_continue = [&session] { ContinueUpload(session); };
  // A directory without syspaths.cfg is no board: it is said at once, and nothing is
  // created there. The data-file directory is checked before any board file is opened.
  RequireSystemPathsFile(session);
  RecordFile syspaths = session.fs.OpenRecordFile(kSysPathsFile, SystemPaths::kSize, Access::kRead,
                                                  Sharing::kDenyNone);
  const bool syspaths_empty = syspaths.Length() == 0;
  if (!syspaths_empty) session.state.system_paths = SystemPaths::Decode(syspaths.ReadRecord(1));
  syspaths.Close();
  RequireDataFileDirectory(session, syspaths_empty);
  CreateStart(session).Load();
  CreatePrestart(session).Load();
  session.prestart->Show();
}

int EndProgram(const ui::Application& app, Session& session, ui::Screen& screen,
               EndOptions ending) {
  std::string report = app.failure_report();
  int status = app.exit_status();
  try {
    session.CloseAll();
  } catch (const DosError& failure) {
    if (report.empty()) report = failure.Describe();
    if (status == 0) status = 1;
  }
  screen.Shutdown();
  // The summary once the screen is restored: the topic added, what Continue did, or that
  // nothing was run; nothing when start-up ended the run before any form was shown (its
  // line says why).
  if (session.topic_added && !ending.quiet) {
    std::cout << "Topic added to dbgroup.cfg as record " << session.topic_added->record << ": "
              << Cp850ToUtf8(EscapeControlBytes(session.topic_added->item)) << "\n";
  }
  if (ending.quiet) {
    // Only the failure's line below.
  } else if (session.summary) {
    std::cout << FormatSummary(*session.summary);
  } else if (session.continued) {
    std::cout << "Nothing was imported: the import could not begin.\n";
  } else if (ending.forms_shown) {
    std::cout << "Nothing was imported: the program ended before Continue.\n";
  }
  // A summary that cannot be written is said, unless a failure already has the one line.
  if (!std::cout.flush() && report.empty()) {
    report = std::string("the summary could not be written: ") + std::strerror(errno);
  }
  for (const std::string& line : session.lines_said) {
    std::cerr << "tvrcdup: " << EscapeControlBytes(line) << "\n";
  }
  if (!report.empty()) std::cerr << "tvrcdup: " << EscapeControlBytes(report) << "\n";
  return status;
}

int RunProgram(int argc, char** argv) {
  // A reader that goes away (`tvrcdup import ... | head`) must not end an import between two
  // records: a write to it fails instead, and the run goes on to its end and its journal.
  std::signal(SIGPIPE, SIG_IGN);
  // A first argument that names a command runs it instead of the forms.
  // The command may follow the options that every command takes (--drive, --quiet).
  if (argc > 1) {
    if (const std::optional<CommandLine> line =
            SplitCommandLine(std::vector<std::string>(argv + 1, argv + argc))) {
      const CommandOptions options = ParseCommand(line->command, line->args);
      std::error_code error;
      SystemClock clock;
      return RunCommand(options, CommandWorld{DriveTableFor(options.drives),
                                              std::filesystem::current_path(error).string(),
                                              &clock,
                                              stdout,
                                              stderr,
                                              isatty(STDERR_FILENO) != 0,
                                              {},
                                              {}});
    }
  }
  const ProgramOptions options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.error.empty()) {
    std::cerr << "tvrcdup: " << options.error << "\n";
    return 2;
  }
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.version) {
    std::cout << "tvrcdup " << kVersion << "\n";
    return 0;
  }
  if (isatty(STDIN_FILENO) == 0) {
    std::cerr << "tvrcdup: standard input is not a terminal\n";
    return 1;
  }
  DriveTable drives = DriveTableFor(options.drives);

  std::setlocale(LC_ALL, "");
  std::unique_ptr<ui::Screen> screen;
  try {
    screen = ui::OpenTerminalScreen();
  } catch (const std::exception& failure) {
    std::cerr << "tvrcdup: " << failure.what() << "\n";
    return 1;
  }
  std::error_code error;
  FileSystem fs(std::move(drives), std::filesystem::current_path(error).string());
  SystemClock clock;
  ui::Application app(*screen);
  ImportState state(fs, clock);
  Session session(state, app);
  bool shown = false;  // start-up showed the first form
  app.Guard([&session, &shown] {
    StartUp(session);
    shown = true;
  });
  if (!app.ended()) app.Run();
  return EndProgram(app, session, *screen, {options.quiet, shown});
}

}  // namespace tvr
