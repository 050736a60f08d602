// The commands without the forms: their options, their help, and their runs over the engine.
#include "startup/commands.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "import/engine.h"
#include "import/journal.h"
#include "import/plan.h"
#include "import/summary.h"
#include "import/undo.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/stop_signals.h"
#include "platform/text.h"
#include "records/types.h"
#include "startup/board_check.h"
#include "startup/command_output.h"
#include "startup/program.h"

namespace tvr {

namespace {

constexpr std::string_view kImportHelp =
    "Usage: tvrcdup import --family walnut|nightowl --cd DRIVE\n"
    "                      (--topic LETTER | --new-topic LETTER:DESCRIPTION)\n"
    "                      [--skip-existing] [--quiet] [--drive LETTER=DIR]...\n"
    "Imports a CD-ROM's file listings into the board in the current directory, as the forms'\n"
    "Continue does, without a terminal: the same board files and upload log, byte for byte.\n"
    "A journal (tvrcdup.jnl) is written first, so that `tvrcdup undo` can take it back.\n"
    "\n"
    "  --family walnut|nightowl  the disc's family: Walnut Creek CDROMs, or Night Owl 15\n"
    "  --cd DRIVE                the drive the disc is in, for example D: (see --drive)\n"
    "  --topic LETTER            file the new areas under this topic of dbgroup.cfg\n"
    "  --new-topic L:DESCRIPTION add topic L first (L must be free), then file under it\n"
    "  --skip-existing           pass over disc directories that already are areas\n"
    "  --quiet                   no progress on stderr\n"
    "  --drive LETTER=DIR        map a DOS drive to a host directory, as the forms program\n"
    "  --help                    show this text and exit\n"
    "\n"
    "Progress goes to stderr (one updating line on a terminal, a line a directory otherwise),\n"
    "the summary to stdout. Exit status: 0 complete, 1 failed, 2 bad command line or board,\n"
    "3 the run went on past skipped steps (not complete), 130 stopped by Ctrl+C (129 SIGHUP,\n"
    "143 SIGTERM), every record written whole.\n";

constexpr std::string_view kPreviewHelp =
    "Usage: tvrcdup preview --family walnut|nightowl --cd DRIVE\n"
    "                       [--topic LETTER | --new-topic LETTER:DESCRIPTION]\n"
    "                       [--skip-existing] [--format text|json] [--drive LETTER=DIR]...\n"
    "Shows what `tvrcdup import` with the same options would do, and writes nothing at all,\n"
    "not even the log: for each disc directory the area it would become (number, path,\n"
    "description, topic), its entries, the files missing on the disc and the bytes; the\n"
    "directories passed over and why; the disc directories that already are areas; totals;\n"
    "and how the import would end.\n"
    "\n"
    "  --format text|json  the plan as a table (the default) or as one JSON object\n"
    "  (the other options as for import; the topic is optional)\n"
    "\n"
    "Exit status: the status the import would end with (0, 1 or 3); 2 for a bad command line\n"
    "or a board the program cannot work on.\n";

constexpr std::string_view kUndoHelp =
    "Usage: tvrcdup undo [--drive LETTER=DIR]...\n"
    "Takes back the last import on the board in the current directory (forms or command),\n"
    "all or nothing, by its journal tvrcdup.jnl: database.cfg and dbgroup.cfg get their\n"
    "lengths back, and the data files the import created are removed. It refuses, with one\n"
    "line and without changing anything, when the board files no longer hold exactly what\n"
    "that import wrote. An undo that stopped part-way (a crash, a full disk) can be run\n"
    "again. Run it with the same --drive mappings as the import.\n"
    "\n"
    "Exit status: 0 taken back, 1 refused or failed (the line says which), 2 bad command line.\n";

constexpr std::pair<std::string_view, Command> kCommands[] = {
    {"import", Command::kImport}, {"preview", Command::kPreview}, {"undo", Command::kUndo}};

// Code page 850 bytes for UTF-8 `text`; nullopt when it is not UTF-8 or holds a character
// that code page 850 lacks.
std::optional<std::string> Utf8ToCp850(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80       ? 0
                      : lead >> 5 == 6  ? 1
                      : lead >> 4 == 14 ? 2
                      : lead >> 3 == 30 ? 3
                                        : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) return std::nullopt;
    char32_t ch = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next >> 6 != 2) return std::nullopt;
      ch = (ch << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (ch < 0x80) {
      out += static_cast<char>(ch);
      continue;
    }
    const std::optional<std::uint8_t> byte = UnicodeToCp850(ch);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
  }
  return out;
}

// "d", "D:", "d:" -> "d:", as the upload form's drive list gives it; empty when bad.
std::string DriveText(std::string_view value) {
  if (value.size() == 2 && value[1] == ':') value.remove_suffix(1);
  if (value.size() != 1) return {};
  const char c = value[0];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return {};
  return std::string{static_cast<char>(c | 0x20), ':'};
}

bool Takes(Command command, std::string_view option) {
  if (option == "--help" || option == "--drive") return true;
  if (command == Command::kUndo) return false;
  if (option == "--quiet") return command == Command::kImport;
  if (option == "--format") return command == Command::kPreview;
  return option == "--family" || option == "--cd" || option == "--topic" ||
         option == "--new-topic" || option == "--skip-existing";
}

bool HasValue(std::string_view option) {
  return option != "--help" && option != "--quiet" && option != "--skip-existing";
}

// Applies one option and its value; an error line or "".
std::string Apply(CommandOptions& o, std::string_view option, const std::string& value) {
  if (option == "--help") {
    o.help = true;
  } else if (option == "--quiet") {
    o.quiet = true;
  } else if (option == "--skip-existing") {
    o.skip_existing = true;
  } else if (option == "--family") {
    if (o.family) return "--family given twice";
    if (value == "walnut") {
      o.family = DiscFamily::kWalnutCreek;
    } else if (value == "nightowl") {
      o.family = DiscFamily::kNightOwl;
    } else {
      return "unknown family '" + value + "' (walnut or nightowl)";
    }
  } else if (option == "--cd") {
    if (!o.cd_drive.empty()) return "--cd given twice";
    o.cd_drive = DriveText(value);
    if (o.cd_drive.empty()) return "--cd needs a drive letter such as D:, not '" + value + "'";
  } else if (option == "--topic" || option == "--new-topic") {
    if (o.topic || o.new_topic) return "give one topic: --topic or --new-topic, once";
    std::optional<std::string> bytes = Utf8ToCp850(value);
    if (!bytes) return std::string(option) + " '" + value + "' cannot be written in code page 850";
    (option == "--topic" ? o.topic : o.new_topic) = std::move(*bytes);
  } else if (option == "--format") {
    if (value == "text") {
      o.format = OutputFormat::kText;
    } else if (value == "json") {
      o.format = OutputFormat::kJson;
    } else {
      return "unknown format '" + value + "' (text or json)";
    }
  } else if (option == "--drive") {
    ProgramOptions parsed = ParseOptions({"--drive", value});
    if (!parsed.error.empty()) return parsed.error;
    for (const auto& [letter, dir] : o.drives) {
      if (letter == parsed.drives[0].first) return std::string("drive ") + letter + ": given twice";
    }
    o.drives.push_back(std::move(parsed.drives[0]));
  }
  return {};
}

}  // namespace

std::optional<Command> CommandNamed(std::string_view word) {
  for (const auto& [name, command] : kCommands) {
    if (word == name) return command;
  }
  return std::nullopt;
}

CommandOptions ParseCommand(Command command, const std::vector<std::string>& args) {
  CommandOptions o;
  o.command = command;
  for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
    std::string option = args[i];
    std::string value;
    const std::size_t equals = option.find('=');
    const bool inline_value = option.starts_with("--") && equals != std::string::npos;
    if (inline_value) {
      value = option.substr(equals + 1);
      option.resize(equals);
    }
    if (!option.starts_with("-")) {
      o.error = "unexpected argument '" + option + "' (see --help)";
    } else if (!Takes(command, option)) {
      o.error = "unknown option '" + option + "' (see --help)";
    } else if (HasValue(option) && !inline_value) {
      // An option of this command where the value should be is a value left out, not the
      // value ("--topic --drive D=..." would take "--drive" for the topic).
      const std::string_view next =
          i + 1 < args.size() ? std::string_view(args[i + 1]) : std::string_view();
      if (i + 1 == args.size() ||
          (next.starts_with("--") && Takes(command, next.substr(0, next.find('='))))) {
        o.error = option + " needs a value (see --help)";
      } else {
        value = args[++i];
      }
    } else if (!HasValue(option) && inline_value) {
      o.error = option + " takes no value";
    }
    if (o.error.empty()) o.error = Apply(o, option, value);
  }
  if (!o.error.empty() || o.help || command == Command::kUndo) return o;
  if (!o.family) {
    o.error = "--family walnut|nightowl is needed (see --help)";
  } else if (o.cd_drive.empty()) {
    o.error = "--cd DRIVE is needed (see --help)";
  } else if (command == Command::kImport && !o.topic && !o.new_topic) {
    o.error = "--topic LETTER or --new-topic LETTER:DESCRIPTION is needed (see --help)";
  }
  return o;
}

std::string CommandHelp(Command command) {
  switch (command) {
    case Command::kImport:
      return std::string(kImportHelp);
    case Command::kPreview:
      return std::string(kPreviewHelp);
    case Command::kUndo:
      return std::string(kUndoHelp);
  }
  return {};
}

namespace {

std::string_view NameOf(Command command) {
  for (const auto& [name, named] : kCommands) {
    if (named == command) return name;
  }
  return {};
}

// What the commands read from the board before they change anything.
struct BoardFiles {
  SystemPaths paths;
  std::vector<TopicRecord> topics;  // every record of dbgroup.cfg, of any kind
  ExistingAreas existing;
};

// Reads the board in the current directory, creating nothing. An error line, or "": a board
// the program cannot work on as it stands is refused as the forms' start-up refuses it.
// `cd_drive` is the disc's drive letter: nothing on it is a board path.
std::string ReadBoard(FileSystem& fs, const std::string& dir, char cd_drive, BoardFiles& board) {
  if (!fs.MeasureLength(kSysPathsFile)) {
    return "no syspaths.cfg in " + dir + ": run tvrcdup in the board's main directory";
  }
  RecordFile syspaths =
      fs.OpenRecordFile(kSysPathsFile, SystemPaths::kSize, Access::kRead, Sharing::kDenyNone);
  const bool syspaths_empty = syspaths.Length() == 0;
  if (!syspaths_empty) board.paths = SystemPaths::Decode(syspaths.ReadRecord(1));
  syspaths.Close();
  std::string refusal =
      DataFileDirectoryRefusal(fs, board.paths, syspaths_empty, Cp850ToUtf8, cd_drive);
  if (!refusal.empty()) return refusal;
  refusal = BoardCountRefusal(kAreaFile, RecordCount(fs.MeasureLength(kAreaFile).value_or(0),
                                                     static_cast<std::int64_t>(AreaRecord::kSize)));
  if (!refusal.empty()) return refusal;
  const std::optional<std::int64_t> topic_length = fs.MeasureLength(kTopicFile);
  refusal = BoardCountRefusal(
      kTopicFile,
      RecordCount(topic_length.value_or(0), static_cast<std::int64_t>(TopicRecord::kSize)));
  if (!refusal.empty()) return refusal;
  if (const std::optional<std::int64_t> length = topic_length) {
    ByteStream file = fs.OpenByteStream(kTopicFile, Access::kRead, Sharing::kDenyNone);
    std::string bytes = file.ReadAt(0, static_cast<std::size_t>(*length));
    file.Close();
    const std::int64_t records =
        RecordCount(*length, static_cast<std::int64_t>(TopicRecord::kSize));
    bytes.resize(static_cast<std::size_t>(records) * TopicRecord::kSize, '\0');
    for (std::int64_t n = 0; n < records; ++n) {
      board.topics.push_back(TopicRecord::Decode(std::string_view(bytes).substr(
          static_cast<std::size_t>(n) * TopicRecord::kSize, TopicRecord::kSize)));
    }
  }
  board.existing = ReadExistingAreas(fs);
  return {};
}

std::string TopicItem(const TopicRecord& topic) {
  return Cp850ToUtf8(std::string(1, static_cast<char>(topic.letter)) + " - " +
                     std::string(TrimTrailingBlanks(topic.description)));
}

// The areas' topic letter from --topic or --new-topic, and for --new-topic the record to
// append, by the new-topic dialog's rules: the letter trimmed and upper-cased, a letter no
// record holds, a description that is not empty, the tail of the last record. An error line,
// or "".
std::string ResolveTopic(const CommandOptions& o, const BoardFiles& board, std::uint8_t& letter,
                         std::optional<TopicRecord>& append) {
  if (o.topic) {
    const std::string_view wanted = TrimBlanks(*o.topic);
    if (wanted.size() != 1) return "--topic needs one letter, not '" + Cp850ToUtf8(*o.topic) + "'";
    const auto byte = static_cast<std::uint8_t>(wanted[0]);
    const TopicRecord* found = nullptr;
    for (const TopicRecord& topic : board.topics) {
      if (topic.kind == 'F' && topic.letter == byte) found = found ? found : &topic;
    }
    for (const TopicRecord& topic : board.topics) {
      if (!found && topic.kind == 'F' && UpperCp850(topic.letter) == UpperCp850(byte))
        found = &topic;
    }
    if (found == nullptr) {
      std::string letters;
      for (const TopicRecord& topic : board.topics) {
        if (topic.kind != 'F') continue;
        letters += (letters.empty() ? "" : ", ") +
                   Cp850ToUtf8(std::string(1, static_cast<char>(topic.letter)));
      }
      return "no topic " + Cp850ToUtf8(wanted) +
             " in dbgroup.cfg (its topics: " + (letters.empty() ? "none" : letters) + ")";
    }
    letter = found->letter;
  } else if (o.new_topic) {
    const std::size_t colon = o.new_topic->find(':');
    if (colon == std::string::npos) return "--new-topic needs LETTER:DESCRIPTION";
    const std::string key = UpperCase(TrimBlanks(std::string_view(*o.new_topic).substr(0, colon)));
    if (key.size() != 1) return "--new-topic needs one letter before the colon";
    const std::string description = o.new_topic->substr(colon + 1);
    if (description.empty()) return "--new-topic needs a description after the colon";
    if (static_cast<std::int64_t>(board.topics.size()) >= kMostTopics) {
      return std::string(kNoRoomForATopic);
    }
    for (const TopicRecord& topic : board.topics) {
      if (topic.letter == static_cast<std::uint8_t>(key[0])) {
        return "topic letter " + Cp850ToUtf8(key) + " is taken by '" + TopicItem(topic) + "'";
      }
    }
    TopicRecord record = board.topics.empty() ? TopicRecord{} : board.topics.back();
    record.SetTopic(static_cast<std::uint8_t>(key[0]), description);
    append = record;
    letter = record.letter;
  }
  return {};
}

// A command's lines on stderr: "tvrcdup COMMAND: ...", always one line (a control byte
// that came in with an argument is shown as "?").
class Printer {
 public:
  Printer(Command command, std::FILE* err) : command_(command), err_(err) {}
  int Fail(int status, std::string_view line) const {
    std::string text(line);
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    std::fprintf(err_, "tvrcdup %s: %s\n", std::string(NameOf(command_)).c_str(), text.c_str());
    return status;
  }

 private:
  Command command_;
  std::FILE* err_;
};

// The import: the journal, the new topic, the board files opened as the upload form opens
// them, the run, the journal completed, the summary.
int Import(const CommandOptions& o, FileSystem& fs, const BoardFiles& board,
           const ImportChoices& choices, const std::optional<TopicRecord>& append,
           const CommandWorld& world) {
  std::FILE* const out = world.out;
  std::FILE* const err = world.err;
  const Printer printer(o.command, err);
  ImportState state(fs, *world.clock);
  // From here on Ctrl+C, SIGTERM and SIGHUP stop the run at its next whole record, and the
  // journal is completed: a signal before the import's first record stops it before it.
  const StopSignalWatch watch(state.stop_signal);
  state.system_paths = board.paths;
  std::int64_t records = 0;
  try {
    records = RecordCount(fs.MeasureLength(kAreaFile).value_or(0),
                          static_cast<std::int64_t>(AreaRecord::kSize));
  } catch (const DosError& error) {
    return printer.Fail(1, Cp850ToUtf8(error.Describe()) + ": nothing was imported");
  }
  if (records > std::numeric_limits<std::int16_t>::max()) {
    return printer.Fail(1, "database.cfg holds " + std::to_string(records) +
                               " areas, more than it can count: nothing was imported");
  }
  state.area_count = static_cast<std::int16_t>(records);
  if (UndoUnfinished(fs)) return printer.Fail(1, std::string(kUnfinishedUndo));
  const IndexCount index = CountIndex(fs, choices);
  ImportJournal journal;
  try {
    journal.Begin(state, append.has_value(), index.lines);
  } catch (const DosError& error) {
    return printer.Fail(1, "the journal could not be written (" + Cp850ToUtf8(error.Describe()) +
                               "): nothing was imported");
  }
  // The board files as the upload form opens them: the topic first, then the import's own.
  std::string opening_failure;
  try {
    if (append) {
      RecordFile topics = fs.OpenRecordFile(kTopicFile, TopicRecord::kSize, Access::kReadWrite,
                                            Sharing::kCompatibility);
      topics.WriteRecord(
          RecordCount(topics.Length(), static_cast<std::int64_t>(TopicRecord::kSize)) + 1,
          append->Encode());
      topics.Close();
    }
    OpenImportFiles(state);
    state.area_count = static_cast<std::int16_t>(
        RecordCount(state.database_file.Length(), static_cast<std::int64_t>(AreaRecord::kSize)));
  } catch (const DosError& error) {
    opening_failure = error.Describe();
    state.CloseAll();
  }

  ImportObserver quiet;
  CommandProgress progress(err, world.terminal, index.directories);
  RunRecorder recorder(o.quiet ? quiet : static_cast<ImportObserver&>(progress), board.existing,
                       o.skip_existing);
  if (!o.quiet) {
    recorder.on_existing_passed_over = [&progress](const ImportSummary::Existing& e) {
      progress.PassedOverAsExisting(e.path);
    };
  }
  ImportOutcome outcome{1, opening_failure};
  if (opening_failure.empty()) outcome = RunImport(state, choices, recorder);
  if (!o.quiet) progress.Finish();
  std::string journal_failure;
  try {
    journal.Complete(state);
  } catch (const DosError& error) {
    journal_failure = error.Describe();
  }
  if (outcome.status != 0 && !outcome.report.empty()) {
    printer.Fail(outcome.status, Cp850ToUtf8(outcome.report));
  }
  if (!journal_failure.empty()) {
    printer.Fail(outcome.status, "the journal could not be completed (" +
                                     Cp850ToUtf8(journal_failure) +
                                     "): undo will refuse this import");
  }
  ImportSummary& summary = recorder.summary();
  summary.status = outcome.status;
  summary.journal_failure = journal_failure;
  try {
    summary.log_path = fs.HostPath(kLogFile);
  } catch (const DosError&) {
    summary.log_path = std::string(kLogFile);
  }
  // A summary that cannot be written (a full disk, a closed pipe) is said on stderr: a script
  // reading it would otherwise take an empty or cut summary for the whole of it.
  const std::string shown = FormatSummary(summary);
  if (std::fwrite(shown.data(), 1, shown.size(), out) != shown.size() || std::fflush(out) != 0) {
    printer.Fail(outcome.status,
                 std::string("the summary could not be written: ") + std::strerror(errno));
  }
  return outcome.status;
}

}  // namespace

int RunCommand(const CommandOptions& o, CommandWorld world) {
  std::FILE* const out = world.out;
  const Printer printer(o.command, world.err);
  if (!o.error.empty()) return printer.Fail(2, o.error);
  if (o.help) {
    std::fputs(CommandHelp(o.command).c_str(), out);
    return 0;
  }
  const std::string& dir = world.dir;
  FileSystem fs(std::move(world.drives), dir);
  for (const Fault& fault : world.faults) fs.faults().Add(fault);
  if (o.command == Command::kUndo) {
    // Ctrl+C, SIGTERM and SIGHUP wait for the undo's end: it is short, and one that stopped
    // part-way would have to be run again before any import.
    std::atomic<int> taken{0};
    const StopSignalWatch watch(taken);
    const UndoOutcome undone = UndoLastImport(fs);
    if (undone.status != 0) return printer.Fail(undone.status, Cp850ToUtf8(undone.line));
    std::fprintf(out, "%s\n", Cp850ToUtf8(undone.line).c_str());
    return 0;
  }
  const char drive_letter = static_cast<char>(o.cd_drive[0] & ~0x20);
  if (fs.drives().Find(drive_letter) == nullptr) {
    return printer.Fail(2, std::string("drive ") + drive_letter +
                               ": is not mapped (map it with --drive " + drive_letter + "=DIR)");
  }
  // An import holds the board from before it reads it to its end: no other import or undo
  // changes the board meanwhile, so the topics and areas read are the ones it adds to.
  std::optional<Descriptor> hold;
  if (o.command == Command::kImport) {
    try {
      hold = fs.HoldCurrentDirectory();
    } catch (const DosError& error) {
      return printer.Fail(1, Cp850ToUtf8(error.Describe()) + ": nothing was imported");
    }
    if (!hold) return printer.Fail(1, std::string(kBoardBusy) + ": nothing was imported");
  }
  BoardFiles board;
  std::optional<TopicRecord> append;
  ImportChoices choices{o.family, o.cd_drive, ' '};
  try {
    const std::string bad = ReadBoard(fs, dir, drive_letter, board);
    if (!bad.empty()) return printer.Fail(2, bad);
    const std::string bad_topic = ResolveTopic(o, board, choices.topic_letter, append);
    if (!bad_topic.empty()) return printer.Fail(2, bad_topic);
    if (o.command == Command::kPreview) {
      const ImportPlan plan = PlanImport(fs, board.paths, choices, board.existing, o.skip_existing);
      const std::string shown = o.format == OutputFormat::kJson
                                    ? PlanJson(plan, choices, o.topic || o.new_topic)
                                    : PlanText(plan, choices, dir);
      std::fwrite(shown.data(), 1, shown.size(), out);
      return plan.status;
    }
  } catch (const DosError& error) {
    return printer.Fail(1, Cp850ToUtf8(error.Describe()));
  }
  return Import(o, fs, board, choices, append, world);
}

}  // namespace tvr
