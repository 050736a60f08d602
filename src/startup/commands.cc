// The commands without the forms: their options, their help, and their runs over the engine.
#include "startup/commands.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "import/engine.h"
#include "import/exit_status.h"
#include "import/hints.h"
#include "import/history.h"
#include "import/imported_directories.h"
#include "import/journal.h"
#include "import/journaled_run.h"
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
#include "startup/history_output.h"
#include "startup/program.h"

namespace tvr {

namespace {

// This text is plain data that nothing compares with the parser. An option added for import has to
// go into Takes, into HasValue when it is a bare flag, into Apply, and in here as well.
constexpr std::string_view kImportHelp =
    "Usage: tvrcdup import --family walnut|nightowl --cd DRIVE\n"
    "         (--topic LETTER | --new-topic LETTER:DESCRIPTION) [--skip-existing]\n"
    "         [--format text|json] [--quiet] [--drive LETTER=DIR]...\n"
    "Imports a CD-ROM's file listings into the board in the current directory as\n"
    "the forms' Continue does, without a terminal: the same board files and log,\n"
    "byte for byte. A journal (tvrcdup.jnl) is written first, so that\n"
    "`tvrcdup undo` can take the import back.\n"
    "\n"
    "  --family walnut|nightowl   the disc's family: Walnut Creek, or Night Owl 15\n"
    "  --cd DRIVE                 the drive the disc is in, such as D: (--drive)\n"
    "  --topic LETTER             file the new areas under this topic\n"
    "  --new-topic L:DESCRIPTION  add topic L (a free letter) first, file under it\n"
    "  --skip-existing            pass over disc directories that already are areas\n"
    "  --format text|json         the summary as text (the default) or as one JSON\n"
    "                             document (JSON OUTPUT in tvrcdup(1))\n"
    "  --quiet                    nothing on stdout or stderr but errors (with\n"
    "                             --format json, the document alone)\n"
    "  --drive LETTER=DIR         map a DOS drive to a host directory or image\n"
    "  -h, --help                 show this text and exit\n"
    "\n"
    "Progress goes to stderr (an updating line on a terminal, otherwise a line a\n"
    "directory), the summary to stdout.\n"
    "Exit status: 0 complete, 1 failed, 2 bad command line or board, 3 not\n"
    "complete (went on past skipped steps), 75 another run holds the board (try\n"
    "again later), 130 Ctrl+C, 129 SIGHUP, 143 SIGTERM (every record whole).\n";

constexpr std::string_view kPreviewHelp =
    "Usage: tvrcdup preview --family walnut|nightowl --cd DRIVE\n"
    "         [--topic LETTER | --new-topic LETTER:DESCRIPTION] [--skip-existing]\n"
    "         [--format text|json] [--quiet] [--drive LETTER=DIR]...\n"
    "Shows what `tvrcdup import` with the same options would do, and writes\n"
    "nothing at all, not even the log: for each disc directory the area it would\n"
    "become (number, path, description, topic), its entries, the files missing\n"
    "on the disc (by name) and the bytes; the directories passed over and why;\n"
    "the directories that already are areas; totals; how the import would end.\n"
    "\n"
    "  --format text|json  the plan as a table (the default) or as one JSON\n"
    "                      document (JSON OUTPUT in tvrcdup(1))\n"
    "  --quiet             nothing on stdout or stderr but errors: the status\n"
    "                      alone tells (with --format json, the document alone)\n"
    "  -h, --help          show this text and exit\n"
    "  (the other options as for import; the topic is optional)\n"
    "\n"
    "Exit status: the status the import would end with (0, 1 or 3); 2 for a bad\n"
    "command line or a board the program cannot work on;\n"
    "75 another run holds the board (try again later).\n";

// --dry-run is accepted for undo alone, and RUN is the one argument without a dash that
// ParseCommand lets through.
constexpr std::string_view kUndoHelp =
    "Usage: tvrcdup undo [RUN] [--dry-run] [--format text|json] [--quiet]\n"
    "                    [--drive LETTER=DIR]...\n"
    "Takes back an import on the board in the current directory (forms or\n"
    "command), all or nothing, by its journal: database.cfg and dbgroup.cfg get\n"
    "their lengths back, and the data files the import created are removed. It\n"
    "first says what it takes back (run, time, family, drive, areas, entries).\n"
    "Without RUN: the newest run of the history, when that run is an import that\n"
    "changed the board; RUN (a number `tvrcdup history` shows): that run and every\n"
    "later one, newest first. A run that was cut off (killed, a crash, a power\n"
    "cut) is taken back too. It refuses, without changing anything, when the\n"
    "board files no longer hold exactly what that import wrote. An undo that\n"
    "stopped part-way can be run again. Use the same --drive mappings as the\n"
    "import.\n"
    "\n"
    "  --dry-run           say what would be taken back, and change nothing\n"
    "  --format text|json  lines (the default) or one JSON document\n"
    "  --quiet             nothing on stdout or stderr but errors\n"
    "  --drive LETTER=DIR  map a DOS drive to a host directory or image\n"
    "  -h, --help          show this text and exit\n"
    "\n"
    "Exit status: 0 taken back (with --dry-run: would be), 1 failed part-way (run\n"
    "it again), 2 bad command line, 4 nothing to undo, 5 refused: the board\n"
    "changed since the import, 75 another run holds the board (try again later).\n";

constexpr std::string_view kHistoryHelp =
    "Usage: tvrcdup history [--format text|json] [--quiet] [--drive LETTER=DIR]...\n"
    "Shows the import history of the board in the current directory (tvrcdup.hst),\n"
    "newest first: every import from the forms or the commands and every undo, with\n"
    "its number, times, family, drive and what it mapped to, topic, areas, entries,\n"
    "bytes, missing files, outcome and exit status. Writes nothing.\n"
    "\n"
    "  --format text|json  a table (the default) or one JSON object\n"
    "  --quiet             nothing on stdout or stderr but errors\n"
    "  --drive LETTER=DIR  map a DOS drive to a host directory or image\n"
    "  -h, --help          show this text and exit\n"
    "\n"
    "Exit status: 0, 1 when the history cannot be read, 2 bad command line.\n";

// One table serves both directions: CommandNamed goes from word to command, NameOf from command to
// word. A command left out of it could not be typed and would have an empty name in the error
// lines.
constexpr std::pair<std::string_view, Command> kCommands[] = {{"import", Command::kImport},
                                                              {"preview", Command::kPreview},
                                                              {"undo", Command::kUndo},
                                                              {"history", Command::kHistory}};

// "d", "D:", "d:" -> "d:", as the upload form's drive list gives it; empty when bad.
std::string DriveText(std::string_view value) {
  // "D:" loses its colon first, so that both accepted forms are one character long here. "D:\" has
  // three characters, keeps them and fails the length test below.
  if (value.size() == 2 && value[1] == ':') value.remove_suffix(1);
  if (value.size() != 1) return {};
  const char c = value[0];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return {};
  // Upper and lower case ASCII letters differ in the bit 0x20: 'D' (0x44) becomes 'd' (0x64), and
  // a lower-case letter has the bit already. This holds because the test above lets nothing but
  // letters through.
  return std::string{static_cast<char>(c | 0x20), ':'};
}

// Tells whether a command knows an option. It compares the bare name, so callers must cut off
// "=value" first. ParseCommand asks it twice: for the option itself, and for the next argument, to
// see whether that is an option standing where a value should be.
bool Takes(Command command, std::string_view option) {
  if (option == "-h" || option == "--help" || option == "--drive" || option == "--quiet") {
    return true;
  }
  // Undo and history work from the board's own records, so the disc and topic options are unknown
  // to them and end in an error rather than being ignored.
  if (command == Command::kUndo) return option == "--dry-run" || option == "--format";
  if (command == Command::kHistory) return option == "--format";
  return option == "--format" || option == "--family" || option == "--cd" || option == "--topic" ||
         option == "--new-topic" || option == "--skip-existing";
}

// Lists the flags that stand alone; whatever is not named here counts as taking a value. A new
// flag without a value must be added, or the parser would swallow the argument after it.
bool HasValue(std::string_view option) {
  return option != "-h" && option != "--help" && option != "--quiet" &&
         option != "--skip-existing" && option != "--dry-run";
}

// Applies one option and its value; an error line or "".
std::string Apply(CommandOptions& o, std::string_view option, const std::string& value) {
  // Help does not end the parsing: a later bad option still sets an error, and RunCommand looks at
  // the error before it looks at help.
  if (option == "-h" || option == "--help") {
    o.help = true;
  } else if (option == "--quiet") {
    o.quiet = true;
  } else if (option == "--skip-existing") {
    o.skip_existing = true;
  } else if (option == "--dry-run") {
    o.dry_run = true;
  } else if (option == "--family") {
    // A second --family is an error, even with the same value, instead of the last one winning.
    // --quiet, --skip-existing and --format may be repeated; for --format the last one counts.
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
    // An empty cd_drive means "not given", both for the duplicate test above and for the check at
    // the end of ParseCommand. That is why a bad value, which DriveText turns into an empty
    // string, has to be refused at once.
    o.cd_drive = DriveText(value);
    if (o.cd_drive.empty()) return "--cd needs a drive letter such as D:, not '" + value + "'";
  } else if (option == "--topic" || option == "--new-topic") {
    // Both options are tested together, so the two exclude each other and neither can be given
    // twice. ResolveTopic relies on at most one of them being set.
    if (o.topic || o.new_topic) return "give one topic: --topic or --new-topic, once";
    // From here on the topic is code page 850, one byte a character, as the topic records are
    // read. "É" is two bytes in UTF-8 and one afterwards, so ResolveTopic can test for one letter
    // by the size of the string.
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
    // The mapping is parsed by the program's own option parser, so that --drive means the same
    // before and after the command word. With no error, the one mapping passed in is drives[0].
    ProgramOptions parsed = ParseOptions({"--drive", value});
    if (!parsed.error.empty()) return parsed.error;
    // Mappings given before the command word are in the same list, because SplitCommandLine puts
    // them in front of the command's arguments. A letter repeated across the two places is
    // therefore caught here too.
    for (const auto& [letter, dir] : o.drives) {
      if (letter == parsed.drives[0].first) return std::string("drive ") + letter + ": given twice";
    }
    o.drives.push_back(std::move(parsed.drives[0]));
  }
  return {};
}

}  // namespace

// The match is exact and case matters: "Import" is no command and gives nullopt.
std::optional<Command> CommandNamed(std::string_view word) {
  for (const auto& [name, command] : kCommands) {
    if (word == name) return command;
  }
  return std::nullopt;
}

// Finds the command word behind leading --drive and --quiet options, and gives those options back
// ahead of the command's own. "--quiet import --cd D:" becomes import with "--quiet", "--cd",
// "D:". It gives nullopt when something else comes first or when no word is left.
std::optional<CommandLine> SplitCommandLine(const std::vector<std::string>& args) {
  std::size_t i = 0;
  while (i < args.size()) {
    if (args[i] == "--drive") {
      // The value is stepped over with its option, so a mapping cannot be mistaken for the command
      // word. When --drive is the last argument, i ends one past the size, which is why the test
      // after the loop is >= and not ==.
      i += 2;
    } else if (args[i].starts_with("--drive=") || args[i] == "--quiet") {
      ++i;
    } else {
      break;
    }
  }
  if (i >= args.size()) return std::nullopt;
  const std::optional<Command> command = CommandNamed(args[i]);
  if (!command) return std::nullopt;
  // The word itself is dropped; the arguments before it and after it are joined in their order.
  const auto name = args.begin() + static_cast<std::ptrdiff_t>(i);
  CommandLine line{*command, std::vector<std::string>(args.begin(), name)};
  line.args.insert(line.args.end(), name + 1, args.end());
  return line;
}

// Turns the arguments into options and stops at the first error, which is left in `error` for
// RunCommand to print. The options a command cannot do without are checked after the loop, so
// their order on the command line does not matter.
CommandOptions ParseCommand(Command command, const std::vector<std::string>& args) {
  CommandOptions o;
  o.command = command;
  for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
    std::string option = args[i];
    std::string value;
    // The split is at the first '=', so "--drive=D=/mnt/cd" gives the option "--drive" and the
    // value "D=/mnt/cd". An argument that does not begin with "--" stays whole.
    const std::size_t equals = option.find('=');
    const bool inline_value = option.starts_with("--") && equals != std::string::npos;
    if (inline_value) {
      value = option.substr(equals + 1);
      option.resize(equals);
    }
    // The test for empty is needed because find_first_not_of finds nothing in an empty string
    // either, and an empty argument would pass for a run number.
    if (command == Command::kUndo && !option.empty() &&
        option.find_first_not_of("0123456789") == std::string::npos) {
      // The run to take back, as the history numbers it.
      std::int64_t run = 0;
      // undo_run is an optional, so Undo can tell "no run named" from a number. Run 0 is refused
      // below, since the numbering starts at 1.
      if (o.undo_run) {
        o.error = "give one run to take back";
      } else if (!ParseNumber(option, run) || run < 1) {
        o.error = "no run '" + option + "': runs are numbered from 1 (see tvrcdup history)";
      } else {
        o.undo_run = run;
      }
      // The number is dealt with; going on would reach the test for a leading dash and call it an
      // unexpected argument.
      continue;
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
      // The next argument is cut at its '=' before the lookup, so "--cd --drive=D=/mnt" is caught
      // as well. Names this command does not know are taken as the value. A value that looks like
      // one of its options can still be given inline, as in "--new-topic=...".
      if (i + 1 == args.size() ||
          (next.starts_with("--") && Takes(command, next.substr(0, next.find('='))))) {
        o.error = option + " needs a value (see --help)";
      } else {
        // Moves i onto the value, so that the loop does not read it again as an option.
        value = args[++i];
      }
    } else if (!HasValue(option) && inline_value) {
      o.error = option + " takes no value";
    }
    // Apply runs only for an option that passed the checks above, and its own error line ends the
    // loop through the loop's condition.
    if (o.error.empty()) o.error = Apply(o, option, value);
  }
  // Help must work without the needed options, and undo and history have none. Past this point the
  // command is import or preview.
  if (!o.error.empty() || o.help || command == Command::kUndo || command == Command::kHistory) {
    return o;
  }
  // Later code relies on these two checks: WithFamilyHint dereferences the family and Run reads
  // the first character of cd_drive, neither testing again.
  if (!o.family) {
    o.error = "--family walnut|nightowl is needed (see --help)";
  } else if (o.cd_drive.empty()) {
    o.error = "--cd DRIVE is needed (see --help)";
  } else if (command == Command::kImport && !o.topic && !o.new_topic) {
    // A preview may go without a topic; its topic letter then stays the blank that Run puts in the
    // choices.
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
    case Command::kHistory:
      return std::string(kHistoryHelp);
  }
  return {};
}

namespace {

// The reverse of CommandNamed. The view points at a string literal in the table, so it stays valid
// for the whole run.
std::string_view NameOf(Command command) {
  for (const auto& [name, named] : kCommands) {
    if (named == command) return name;
  }
  return {};
}

// What the commands read from the board before they change anything.
struct BoardFiles {
  // Keeps its default values when syspaths.cfg is there but has no bytes.
  SystemPaths paths;
  // Kept in file order, since a new topic is built from the last one, and its size is what is held
  // against the most topics allowed.
  std::vector<TopicRecord> topics;  // every record of dbgroup.cfg, of any kind
  // Looked up by area path. It is read before the run, so it does not hold the areas the import
  // itself makes.
  ExistingAreas existing;
};

// Reads the board in the current directory, creating nothing. An error line, or "": a board
// the program cannot work on as it stands is refused as the forms' start-up refuses it.
// `cd_drive` is the disc's drive letter: nothing on it is a board path.
std::string ReadBoard(FileSystem& fs, const std::string& dir, char cd_drive, BoardFiles& board) {
  // A file without a length is taken as absent. The missing syspaths.cfg is reported first because
  // it usually means the wrong directory, which the message says.
  if (!fs.MeasureLength(kSysPathsFile)) {
    return "no syspaths.cfg in " + dir + ": run tvrcdup in the board's main directory";
  }
  RecordFile syspaths =
      fs.OpenRecordFile(kSysPathsFile, SystemPaths::kSize, Access::kRead, Sharing::kDenyNone);
  // An empty file has no record 1 to read. The defaults are kept then, and the directory check is
  // told that it got defaults and not the board's settings.
  const bool syspaths_empty = syspaths.Length() == 0;
  if (!syspaths_empty) board.paths = SystemPaths::Decode(syspaths.ReadRecord(1));
  syspaths.Close();
  std::string refusal =
      DataFileDirectoryRefusal(fs, board.paths, syspaths_empty, Cp850ToUtf8, cd_drive);
  if (!refusal.empty()) return refusal;
  // A missing area file counts as length 0 and so as no areas; it is not an error at this point.
  refusal = BoardCountRefusal(kAreaFile, RecordCount(fs.MeasureLength(kAreaFile).value_or(0),
                                                     static_cast<std::int64_t>(AreaRecord::kSize)));
  if (!refusal.empty()) return refusal;
  // The optional is kept because its two uses differ: for the count a missing file is the same as
  // an empty one, but only a file that exists may be opened below.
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
    // Makes the buffer exactly as long as the counted records. A last record that is cut short, or
    // a read that gave fewer bytes, is filled up with zero bytes, so that the substr below hands
    // Decode a whole record.
    bytes.resize(static_cast<std::size_t>(records) * TopicRecord::kSize, '\0');
    for (std::int64_t n = 0; n < records; ++n) {
      board.topics.push_back(TopicRecord::Decode(std::string_view(bytes).substr(
          static_cast<std::size_t>(n) * TopicRecord::kSize, TopicRecord::kSize)));
    }
  }
  board.existing = ReadExistingAreas(fs);
  return {};
}

// Gives a topic as "letter - description" in UTF-8, for the line that says a letter is taken. The
// conversion is made on the joined text, as both parts are code page 850.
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
  // With neither option given, both results are left as they were and "" is returned, which is how
  // a preview without a topic passes through. Nothing is written here: `append` only carries the
  // record to the journaled run.
  if (o.topic) {
    const std::string_view wanted = TrimBlanks(*o.topic);
    if (wanted.size() != 1) return "--topic needs one letter, not '" + Cp850ToUtf8(*o.topic) + "'";
    const auto byte = static_cast<std::uint8_t>(wanted[0]);
    const TopicRecord* found = nullptr;
    for (const TopicRecord& topic : board.topics) {
      // Only records of kind 'F' can be chosen. The first exact match is kept, also when a later
      // record has the same letter.
      if (topic.kind == 'F' && topic.letter == byte) found = found ? found : &topic;
    }
    for (const TopicRecord& topic : board.topics) {
      // The second pass ignores case and has an effect only when the first found nothing. On a
      // board with both 'a' and 'A', "a" picks 'a'; with 'A' alone it picks 'A'. Testing `found`
      // inside the loop keeps the first match here too.
      if (!found && topic.kind == 'F' && UpperCp850(topic.letter) == UpperCp850(byte))
        found = &topic;
    }
    if (found == nullptr) {
      std::string letters;
      // Collects the letters that could have been given, as in "A, B, C", so that the error line
      // answers the next question.
      for (const TopicRecord& topic : board.topics) {
        if (topic.kind != 'F') continue;
        letters += (letters.empty() ? "" : ", ") +
                   Cp850ToUtf8(std::string(1, static_cast<char>(topic.letter)));
      }
      return "no topic " + Cp850ToUtf8(wanted) +
             " in dbgroup.cfg (its topics: " + (letters.empty() ? "none" : letters) + ")";
    }
    // Takes the letter as the record holds it, which may differ in case from the one typed.
    letter = found->letter;
  } else if (o.new_topic) {
    // The first colon separates, so the description may hold more of them: "g:Games: new" gives
    // the key "G" and the description "Games: new".
    const std::size_t colon = o.new_topic->find(':');
    if (colon == std::string::npos) return "--new-topic needs LETTER:DESCRIPTION";
    const std::string key = UpperCase(TrimBlanks(std::string_view(*o.new_topic).substr(0, colon)));
    if (key.size() != 1) return "--new-topic needs one letter before the colon";
    // Unlike the key, the description is taken as typed, blanks at its ends included.
    const std::string description = o.new_topic->substr(colon + 1);
    if (description.empty()) return "--new-topic needs a description after the colon";
    // Records of whatever kind count towards the limit, since the list holds the whole of
    // dbgroup.cfg.
    if (static_cast<std::int64_t>(board.topics.size()) >= kMostTopics) {
      return std::string(kNoRoomForATopic);
    }
    for (const TopicRecord& topic : board.topics) {
      // Here a record of another kind blocks the letter too, where --topic above looks at kind 'F'
      // alone.
      if (topic.letter == static_cast<std::uint8_t>(key[0])) {
        return "topic letter " + Cp850ToUtf8(key) + " is taken by '" + TopicItem(topic) + "'";
      }
    }
    // Starting from a copy of the last record carries over the bytes that SetTopic does not set.
    // Without a record to copy, a default one is used.
    TopicRecord record = board.topics.empty() ? TopicRecord{} : board.topics.back();
    record.SetTopic(static_cast<std::uint8_t>(key[0]), description);
    append = record;
    letter = record.letter;
  }
  return {};
}

// A command's lines on stderr: "tvrcdup COMMAND: ...", always one line (a control byte
// that came in with an argument is shown as "?").
// The first line said is kept for the JSON document's "error".
class Printer {
 public:
  Printer(Command command, std::FILE* err) : command_(command), err_(err) {}
  // Returns the status it was given, so that a caller can print and leave in one statement.
  // Notices pass 0 and ignore the result. They too can become the first line kept.
  int Fail(int status, std::string_view line) {
    std::string text(line);
    for (char& c : text) {
      // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative
      // there, less than 0x20, and would be shown as "?".
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    std::fprintf(err_, "tvrcdup %s: %s\n", std::string(NameOf(command_)).c_str(), text.c_str());
    // Kept after the control bytes are replaced and without the "tvrcdup COMMAND:" prefix.
    if (first_.empty()) first_ = text;
    return status;
  }
  const std::string& first() const { return first_; }

 private:
  Command command_;
  std::FILE* err_;
  std::string first_;
};

// Writes `text` whole on `out`; a failure (a full disk, a closed pipe) is said on stderr:
// a script reading it would otherwise take an empty or cut text for the whole of it.
void Show(std::string_view text, std::string_view what, std::FILE* out, int status,
          Printer& printer) {
  // fwrite may do no more than fill the stream's buffer, so a full disk can first show at the
  // flush. Both are tested while errno still tells of the failure.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    printer.Fail(status, std::string(what) + " could not be written: " + std::strerror(errno));
  }
}

// The line said when the import fails: with the other family's index on the disc, that
// too, and the option that picks it.
std::string WithFamilyHint(FileSystem& fs, const ImportChoices& choices, std::string line) {
  // The line is returned unchanged when the disc has no index of the other family. choices.family
  // must be set, which ParseCommand sees to for import and preview.
  const std::string other = OtherFamilyIndex(fs, choices);
  if (other.empty()) return line;
  return line + "; " + other + " (--family " + std::string(OtherFamilyOption(*choices.family)) +
         ")";
}

// The choices hold a blank when no topic was given. Leaving the letter nullopt in that case keeps
// the blank from being shown as a topic.
TopicChoice TopicOf(const CommandOptions& o, const ImportChoices& choices) {
  TopicChoice topic;
  if (o.topic || o.new_topic) topic.letter = choices.topic_letter;
  topic.added = o.new_topic.has_value();
  return topic;
}

// The import on a thread of its own, while this one keeps the progress line true (an entry
// written just before a read that waits is shown at once) and says when a stop waits for the
// drive. `progress` is nullptr with --quiet.
ImportOutcome ImportAside(ImportState& state, const ImportChoices& choices,
                          ImportObserver& observer, CommandProgress* progress, Printer& printer) {
  // These locals are shared with the worker by reference. That holds because the function does not
  // return before the join below.
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;  // guarded by `mutex`
  ImportOutcome outcome;
  std::thread worker([&] {
    // An exception that left the thread's function would end the whole program through
    // std::terminate. Turned into an outcome with status 1, it lets the caller go on to print what
    // happened.
    try {
      outcome = RunImport(state, choices, observer);
    } catch (const std::exception& failure) {
      outcome = ImportOutcome{1, failure.what()};
    }
    // `done` is set under the lock so that the waiting thread cannot test it, miss the change and
    // then sleep through the notification.
    const std::lock_guard lock(mutex);
    done = true;
    ended.notify_one();
  });
  SlowStop slow_stop(state.stop_signal);
  for (;;) {
    {
      std::unique_lock lock(mutex);
      // Wakes at once when the import ends, and otherwise after 100 ms for one round of the work
      // below. The predicate also covers an import that ended before the first wait, and spurious
      // wake-ups. The lock is let go with the inner block, so drawing does not keep the worker
      // from setting `done`.
      if (ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) break;
    }
    if (progress != nullptr) progress->Tick();
    if (!slow_stop.Due()) continue;
    if (progress != nullptr) {
      // Goes through the progress, which shares the terminal line and its lock with the worker's
      // reports. With --quiet there is no such line, and the printer writes to stderr directly.
      progress->Message(kWaitingForTheDrive);
    } else {
      printer.Fail(0, kWaitingForTheDrive);
    }
  }
  // After the join the worker can no longer write `outcome`, so it is read without the mutex.
  worker.join();
  return outcome;
}

// The import: the journal, the new topic, the board files opened as the upload form opens
// them, the run, the journal completed, the summary.
int Import(const CommandOptions& o, FileSystem& fs, const BoardFiles& board,
           const ImportChoices& choices, const std::optional<TopicRecord>& append,
           const CommandWorld& world, Printer& printer) {
  std::FILE* const out = world.out;
  std::FILE* const err = world.err;
  ImportState state(fs, *world.clock);
  // From here on Ctrl+C, SIGTERM and SIGHUP stop the run at its next whole record, and the
  // journal is completed: a signal before the import's first record stops it before it.
  const StopSignalWatch watch(state.stop_signal);
  state.system_paths = board.paths;
  std::int64_t directories = 0;
  std::int64_t areas_before = 0;
  try {
    // Counted with the stop signal already watched, so it gets the same signal as the run. The
    // area count has to be taken before the run, because the import adds to that file.
    directories = CountIndex(fs, choices, state.stop_signal).directories;
    areas_before = RecordCount(fs.MeasureLength(kAreaFile).value_or(0),
                               static_cast<std::int64_t>(AreaRecord::kSize));
  } catch (const DosError&) {
    // The run meets the failure itself, and says it.
  }
  // The reports pass along a chain: recorder, then collector, then the progress line, or this
  // plain observer with --quiet. The collector stays in the chain either way because a JSON
  // document needs its areas. Each link holds a reference to the next, so the order of the
  // declarations matters.
  ImportObserver quiet;
  CommandProgress progress(err, world.terminal, directories);
  AreaCollector made(o.quiet ? quiet : static_cast<ImportObserver&>(progress));
  RunRecorder recorder(made, board.existing, o.skip_existing);
  // A disc directory is on the board already when its listing was imported before, from
  // any drive, directory or image; the same path on another disc is not.
  std::optional<ImportedDirectories> imported;
  // Without the option, nothing is loaded and the recorder gets no callback. The lambda refers to
  // `imported`, which lives until this function ends and so outlasts the run.
  if (o.skip_existing) {
    try {
      imported = ImportedDirectories::Load(fs);
      recorder.already_imported = [&](const AreaRecord& area) { return imported->Match(fs, area); };
    } catch (const DosError& error) {
      // This comes before the journaled run is started, so the line can truthfully say that
      // nothing was imported.
      return printer.Fail(kExitFailed, Cp850ToUtf8(error.Describe()) + ": nothing was imported");
    }
  }
  // PassedOverAsExisting is not a call of ImportObserver and does not travel down the chain, so
  // the collector and the progress are told separately. The progress is left out with --quiet.
  recorder.on_existing_passed_over = [&](const ImportSummary::Existing& e) {
    made.PassedOverAsExisting(e.path, e.areas, e.rule);
    if (!o.quiet) progress.PassedOverAsExisting(e.path);
  };
  JournaledRequest request{choices, append, {}};
  // The journaled run is given this function to do the import itself, and passes in the observer
  // to report to. That observer is used here rather than `recorder`, so that the journaled run can
  // stand in between.
  request.runner = [&](ImportObserver& observer) {
    return ImportAside(state, choices, observer, o.quiet ? nullptr : &progress, printer);
  };
  const JournaledResult run = RunJournaledImport(state, request, recorder);
  // Ends the updating line before the printer writes; otherwise the first message would land on
  // the same terminal line.
  if (!o.quiet) progress.Finish();
  for (const std::string& notice : run.notices) printer.Fail(0, Cp850ToUtf8(notice));
  if (run.refused) return printer.Fail(run.outcome.status, Cp850ToUtf8(run.outcome.report));
  const ImportOutcome& outcome = run.outcome;
  const std::string& journal_failure = run.journal_failure;
  if (outcome.status != 0 && !outcome.report.empty()) {
    printer.Fail(outcome.status, WithFamilyHint(fs, choices, Cp850ToUtf8(outcome.report)));
  }
  // A failure of the journal, or of the history below, is said on stderr and leaves the status as
  // the import set it.
  if (!journal_failure.empty()) {
    printer.Fail(outcome.status,
                 "the journal could not be completed (" + Cp850ToUtf8(journal_failure) +
                     "): tvrcdup undo completes it from the disk to take the import back");
  }
  if (!run.history_failure.empty()) {
    printer.Fail(outcome.status,
                 "the history could not be written (" + Cp850ToUtf8(run.history_failure) + ")");
  }
  // The recorder filled the summary during the run. What is known only afterwards, the status, the
  // journal's failure and the log's path, is added here before it is printed.
  ImportSummary& summary = recorder.summary();
  summary.status = outcome.status;
  summary.journal_failure = journal_failure;
  try {
    summary.log_path = fs.HostPath(kLogFile);
  } catch (const DosError&) {
    // The path is only for show, so a failure to resolve it falls back to the bare file name.
    summary.log_path = std::string(kLogFile);
  }
  if (o.format == OutputFormat::kJson) {
    // Areas that were on the board before the run and have the same path are joined in here, as
    // the collector sees just the run's own reports.
    for (PlannedArea& area : made.areas) {
      const auto found = board.existing.find(area.area_path);
      if (found != board.existing.end()) area.existing = found->second;
    }
    // Built after the messages above, so that printer.first() already holds the first of them for
    // the document's error field.
    const std::string document =
        ImportJson({"import", outcome.status, printer.first()}, choices, TopicOf(o, choices),
                   world.dir, areas_before, made, summary);
    Show(document, "the document", out, outcome.status, printer);
  } else if (!o.quiet) {
    Show(FormatSummary(summary), "the summary", out, outcome.status, printer);
  }
  return outcome.status;
}

}  // namespace

namespace {

// The run after the command line: the board, the disc and the command's work. Prints its
// own output; `printer` keeps the first line said, for the document of a run that ends
// before its work began.
int Run(const CommandOptions& o, CommandWorld& world, Printer& printer, bool& shown) {
  std::FILE* const out = world.out;
  const std::string& dir = world.dir;
  // Takes the drive mappings out of `world`, which must not be used for them afterwards. `dir`
  // stays a reference to the caller's string.
  FileSystem fs(std::move(world.drives), dir);
  // Added before the first file operation, so that reading the board is covered as well.
  for (const Fault& fault : world.faults) fs.faults().Add(fault);
  if (world.on_operation) fs.faults().Observe(world.on_operation);
  if (o.command == Command::kUndo) {
    // Ctrl+C, SIGTERM and SIGHUP wait for the undo's end: it is short, and one that stopped
    // part-way would have to be run again before any import.
    std::atomic<int> taken{0};
    const StopSignalWatch watch(taken);
    const UndoOutcome undone = Undo(fs, *world.clock, {o.undo_run, o.dry_run});
    // Set on each path that handles its own output; RunCommand would otherwise add a document with
    // the head alone.
    shown = true;
    if (o.format == OutputFormat::kJson) {
      // The failure has to be said before the document is built, as its error field comes from
      // printer.first().
      if (undone.status != 0) printer.Fail(undone.status, Cp850ToUtf8(undone.line));
      Show(UndoJson({"undo", undone.status, printer.first()}, undone, o.dry_run), "the document",
           out, undone.status, printer);
      return undone.status;
    }
    // These lines are printed also when the undo did not succeed, ahead of the error line that
    // follows.
    for (const std::string& line : undone.taking_back) {
      if (o.quiet) break;
      std::fprintf(out, "%s %s\n", o.dry_run ? "would take back" : "taking back",
                   Cp850ToUtf8(line).c_str());
    }
    if (undone.status != 0) return printer.Fail(undone.status, Cp850ToUtf8(undone.line));
    if (!o.quiet) std::fprintf(out, "%s\n", Cp850ToUtf8(undone.line).c_str());
    return 0;
  }
  if (o.command == Command::kHistory) {
    shown = true;
    // A history that cannot be read gives status 1. `shown` is already set by then, so the catch
    // block writes the head-only document itself.
    try {
      const std::vector<HistoryRecord> history = ReadHistory(fs);
      if (o.format == OutputFormat::kJson) {
        Show(HistoryJson({"history", 0, {}}, history), "the document", out, 0, printer);
      } else if (!o.quiet) {
        Show(HistoryText(history), "the history", out, 0, printer);
      }
    } catch (const DosError& error) {
      printer.Fail(kExitFailed, Cp850ToUtf8(error.Describe()));
      if (o.format == OutputFormat::kJson) {
        Show(HeadJson({"history", kExitFailed, printer.first()}), "the document", out, kExitFailed,
             printer);
      }
      return kExitFailed;
    }
    return 0;
  }
  // Only import and preview come this far, and for them ParseCommand has made sure that cd_drive
  // is not empty. "d:" gives 'D', the form used for the lookup and the messages.
  const char drive_letter = static_cast<char>(UpperCp850(static_cast<std::uint8_t>(o.cd_drive[0])));
  if (fs.drives().Find(drive_letter) == nullptr) {
    return printer.Fail(kExitBadUsage, UnmappedDrive(drive_letter));
  }
  // An import holds the board from before it reads it to its end: no other import or undo
  // changes the board meanwhile, so the topics and areas read are the ones it adds to. A
  // preview only looks: a board another run is changing now is said as the import would
  // say it, and the board is left to that run.
  std::optional<BoardHold> hold;
  try {
    // There are two ways to fail: an exception is a failure of the files, while an empty result
    // means that another run has the board. They end in different statuses, so that a script can
    // tell when to try again.
    hold = fs.HoldCurrentDirectory({kAreaFile, kTopicFile});
  } catch (const DosError& error) {
    return printer.Fail(kExitFailed, Cp850ToUtf8(error.Describe()) + ": nothing was imported");
  }
  if (!hold) {
    return printer.Fail(kExitBoardBusy, std::string(kBoardBusy) + (o.command == Command::kImport
                                                                       ? ": nothing was imported"
                                                                       : ": no plan was made"));
  }
  // For an import the hold lives in this function's scope and is let go when Run returns, after
  // the summary is printed.
  if (o.command == Command::kPreview) hold.reset();
  BoardFiles board;
  std::optional<TopicRecord> append;
  // The blank stands for "no topic yet"; ResolveTopic overwrites it through its reference before
  // the choices are used for a plan or an import.
  ImportChoices choices{o.family, o.cd_drive, ' '};
  try {
    // Refusals here return with `shown` still false, so with --format json RunCommand writes the
    // document that holds the head and this line.
    const std::string bad = ReadBoard(fs, dir, drive_letter, board);
    if (!bad.empty()) return printer.Fail(kExitBadUsage, bad);
    const std::string bad_topic = ResolveTopic(o, board, choices.topic_letter, append);
    if (!bad_topic.empty()) return printer.Fail(kExitBadUsage, bad_topic);
    if (o.command == Command::kPreview) {
      // Loaded for a preview with or without --skip-existing, where an import loads it only with
      // the option. The lambda refers to this local, which is enough because PlanImport is done
      // with it before the block ends.
      const ImportedDirectories imported = ImportedDirectories::Load(fs);
      ImportPlan plan =
          PlanImport(fs, board.paths, choices, board.existing, o.skip_existing,
                     [&](const AreaRecord& area) { return imported.Match(fs, area); });
      if (plan.status != 0) plan.ending = WithFamilyHint(fs, choices, plan.ending);
      shown = true;
      if (o.format == OutputFormat::kJson) {
        Show(PlanJson(plan, choices, TopicOf(o, choices), o.skip_existing, dir), "the document",
             out, plan.status, printer);
      } else if (!o.quiet) {
        Show(PlanText(plan, choices, dir), "the plan", out, plan.status, printer);
      }
      // The preview ends with the status the plan foresees for the import, not with 0 for a plan
      // that was printed.
      return plan.status;
    }
  } catch (const DosError& error) {
    return printer.Fail(kExitFailed, Cp850ToUtf8(error.Describe()));
  }
  // Import prints its own summary or document from here on.
  shown = true;
  return Import(o, fs, board, choices, append, world, printer);
}

}  // namespace

// Takes `world` by value because Run moves the drive mappings out of it. A bad command line is
// answered first, then help; neither touches the board.
int RunCommand(const CommandOptions& o, CommandWorld world) {
  Printer printer(o.command, world.err);
  if (!o.error.empty()) return printer.Fail(kExitBadUsage, o.error);
  if (o.help) {
    std::fputs(CommandHelp(o.command).c_str(), world.out);
    return 0;
  }
  bool shown = false;  // the command printed its own output (or chose to print none)
  const int status = Run(o, world, printer, shown);
  // Covers the runs that ended before their work began: an unmapped drive, a busy board, a refused
  // board or topic. A script that asked for JSON then still gets a document with the status and
  // the first error line.
  if (!shown && o.format == OutputFormat::kJson) {
    Show(HeadJson({NameOf(o.command), status, printer.first()}), "the document", world.out, status,
         printer);
  }
  return status;
}

}  // namespace tvr
