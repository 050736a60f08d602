// The commands that run without the forms: import, preview, undo and history.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "import/observer.h"
#include "platform/clock.h"
#include "platform/dos/drive_table.h"
#include "platform/dos/faults.h"

namespace tvr {

enum class Command { kImport, kPreview, kUndo, kHistory };

// The command a first argument names; nullopt when it names none (the forms program runs).
std::optional<Command> CommandNamed(std::string_view word);

// The command that `args` (the arguments after the program name) name, and its arguments:
// the options every command and the forms take (--drive, --quiet) may stand before the
// command's name, and are passed on after it. nullopt when the first word that is no such
// option names no command (the forms program runs).
struct CommandLine {
  Command command;
  std::vector<std::string> args;
};
std::optional<CommandLine> SplitCommandLine(const std::vector<std::string>& args);

enum class OutputFormat { kText, kJson };

// A command's line, parsed. Only one of `error`, `help` or a run applies, in that order.
struct CommandOptions {
  Command command = Command::kImport;
  std::string error;  // one line, without the program name; empty when the line is good
  bool help = false;
  std::optional<DiscFamily> family;
  std::string cd_drive;                  // "d:"
  std::optional<std::string> topic;      // --topic: the letter, code page 850
  std::optional<std::string> new_topic;  // --new-topic: LETTER:DESCRIPTION, code page 850
  bool skip_existing = false;
  bool quiet = false;
  bool dry_run = false;                  // undo --dry-run
  std::optional<std::int64_t> undo_run;  // undo RUN
  OutputFormat format = OutputFormat::kText;
  std::vector<std::pair<char, std::string>> drives;  // --drive, as the forms program takes it
};

// Parses the arguments after the command's name.
CommandOptions ParseCommand(Command command, const std::vector<std::string>& args);

// The --help text of a command.
std::string CommandHelp(Command command);

// Where a command runs. "*clock", "*out" and "*err" must outlive the run.
struct CommandWorld {
  DriveTable drives;
  std::string dir;  // the host directory DOS paths without a drive start from: the board's
  Clock* clock = nullptr;
  std::FILE* out = nullptr;        // the help, the summary, the plan
  std::FILE* err = nullptr;        // progress and the one line of a failure
  bool terminal = false;           // `err` is a terminal: the progress line updates in place
  std::vector<Fault> faults;       // test seam: failures armed on the run's file services
  OperationObserver on_operation;  // test seam: told of each operation of the file services
};

// Runs a command; returns the exit status of the table in import/exit_status.h. With
// --format json, every run whose command line was good prints one document on `out`.
int RunCommand(const CommandOptions& options, CommandWorld world);

}  // namespace tvr
