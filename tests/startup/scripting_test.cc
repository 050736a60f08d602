// What a script meets: the exit statuses, the JSON documents against their schema, --quiet,
// -h, options before the command, help widths, and the lines that point to the fix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_world.h"
#include "import/exit_status.h"
#include "import/hints.h"
#include "import/journal.h"
#include "import/journaled_run.h"
#include "import/undo.h"
#include "startup/json_writer.h"

namespace tvr::command_test {
namespace {

using nlohmann::json;

// The board held as another run holds it, for as long as the object lives.
class HeldBoard {
 public:
  // The descriptor is the board directory's own. flock ties a lock to the open file description,
  // so a command that opens the directory for itself meets the lock even inside this same process.
  explicit HeldBoard(const fs::path& board) : fd_(open(board.c_str(), O_RDONLY | O_DIRECTORY)) {
    // The checks here are EXPECT and not ASSERT because a fatal assertion returns from its
    // function, which gtest cannot do in a constructor. A failed open is therefore recorded and
    // the test runs on.
    EXPECT_GE(fd_, 0);
    // LOCK_NB makes a board that is already held fail the check at once; without it the test would
    // hang, waiting for the other holder.
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  // Closing the descriptor gives up the lock, so the board is free again as soon as the object's
  // scope ends.
  ~HeldBoard() { close(fd_); }
  // A copy would share the descriptor: the first of the two to be destroyed would free the board
  // while the other still counted on holding it, and the second would close a number that may by
  // then belong to another file.
  HeldBoard(const HeldBoard&) = delete;
  HeldBoard& operator=(const HeldBoard&) = delete;

 private:
  int fd_;
};

// A field of the schema: its name and the JSON types it may take.
struct Field {
  const char* name;
  std::vector<json::value_t> types;
};
using T = json::value_t;
// The JSON library gives a parsed 5 the type number_unsigned and a parsed -1 the type
// number_integer, so a whole-number field has to allow both. A value such as 1.5 is number_float
// and is refused.
const std::vector<T> kInt = {T::number_unsigned, T::number_integer};
const std::vector<T> kText = {T::string};
// Null is a value here, not an absence: a field of this kind must still be present in the object
// when it has nothing to say.
const std::vector<T> kTextOrNull = {T::string, T::null};
const std::vector<T> kBool = {T::boolean};
const std::vector<T> kArray = {T::array};
const std::vector<T> kObject = {T::object};

// `object` holds exactly `fields`, each of one of its types.
void ExpectFields(const json& object, const std::vector<Field>& fields, const std::string& what) {
  // The trace puts the name of the object being checked into each failure below, since the same
  // helper runs over heads, areas, totals and whole documents.
  SCOPED_TRACE(what);
  ASSERT_TRUE(object.is_object()) << object.dump();
  for (const Field& f : fields) {
    // The presence check has to be fatal: indexing a const object by a key it does not hold is
    // undefined in this library, and the next statement does just that.
    ASSERT_TRUE(object.contains(f.name)) << f.name << " missing in " << object.dump();
    EXPECT_NE(std::find(f.types.begin(), f.types.end(), object[f.name].type()), f.types.end())
        << f.name << " is " << object[f.name].type_name();
  }
  // With every listed name found above, equal sizes prove that nothing unlisted is there. This
  // counts on the names in `fields` being distinct: a name listed twice would make a correct
  // object look one field short.
  EXPECT_EQ(object.size(), fields.size()) << object.dump();
}

// The fields that begin the document of every command tested here. When a run could not begin they
// are the whole document, so a field added here is demanded of that short form too.
const std::vector<Field> kHead = {{"schema_version", kInt},
                                  {"command", kText},
                                  {"status", kInt},
                                  {"status_meaning", kText},
                                  {"error", kTextOrNull}};

// The first list is taken by value, so the shared constants stay as they are and calls can be
// nested. For a preview, With(With(kHead, kChoices), ...) gives 5 + 10 + 1 = 16 fields; for an
// import, 5 + 10 + 4 = 19.
std::vector<Field> With(std::vector<Field> fields, const std::vector<Field>& more) {
  fields.insert(fields.end(), more.begin(), more.end());
  return fields;
}

// What previews and imports have in common after the head. Only the containers' types are stated
// here; ExpectDocument goes into "areas", "passed_over" and "totals" with the lists below.
const std::vector<Field> kChoices = {
    {"family", kText},        {"drive", kText},   {"topic", kTextOrNull}, {"new_topic", kBool},
    {"skip_existing", kBool}, {"board", kText},   {"areas_before", kInt}, {"areas", kArray},
    {"passed_over", kArray},  {"totals", kObject}};
// An area as an import reports it, nine fields. A preview's area has "listing" as a tenth, which
// ExpectDocument adds, so a change here reaches both documents.
const std::vector<Field> kImportArea = {
    {"area", kText},           {"path", kText}, {"description", kText},
    {"topic", kText},          {"files", kInt}, {"missing", kInt},
    {"missing_files", kArray}, {"bytes", kInt}, {"existing", kArray}};
const std::vector<Field> kPassedOver = {{"path", kText}, {"why", kText}, {"reason", kText}};
const std::vector<Field> kTotals = {
    {"areas", kInt}, {"files", kInt}, {"missing", kInt}, {"bytes", kInt}, {"passed_over", kInt}};

// A whole document of `command`: its head, its fields, and the objects inside.
void ExpectDocument(const json& doc, const std::string& command) {
  // Whatever is not "preview" is held to the import's fields, so the history and undo documents
  // cannot be passed here; their test calls ExpectFields with lists of its own.
  if (command == "preview") {
    ExpectFields(doc, With(With(kHead, kChoices), {{"ending", kTextOrNull}}), "preview");
  } else {
    ExpectFields(doc,
                 With(With(kHead, kChoices), {{"log", kText},
                                              {"journal_completed", kBool},
                                              {"journal_error", kTextOrNull},
                                              {"other_appends", kArray}}),
                 "import");
  }
  EXPECT_EQ(doc["schema_version"], 1);
  EXPECT_EQ(doc["command"], command);
  // The meaning is looked up from the status in the document itself, so this proves only that the
  // two agree. Whether the status is the right one is for the calling test to check.
  EXPECT_EQ(doc["status_meaning"], std::string(StatusMeaning(doc["status"].get<int>())));
  for (const json& area : doc["areas"]) {
    ExpectFields(area, command == "preview" ? With(kImportArea, {{"listing", kText}}) : kImportArea,
                 "area");
    // Only a preview's area may get this far with a "listing"; for an import the field count above
    // has already failed it.
    if (area.contains("listing")) {
      EXPECT_TRUE(area["listing"] == "files.bbs" || area["listing"] == "alternate") << area;
    }
    // The count and the list of names are separate fields, so they could drift apart. In the
    // sample disc's GAMES area the list is DOOMED.ZIP alone, and "missing" must then be 1.
    EXPECT_EQ(area["missing_files"].size(), area["missing"].get<std::size_t>()) << area;
  }
  for (const json& passed : doc["passed_over"]) {
    ExpectFields(passed, kPassedOver, "passed over");
    // "why" is the fixed word a script can branch on, while "reason" is the sentence for a reader;
    // a new word has to be added here as well.
    EXPECT_TRUE(passed["why"] == "too_long" || passed["why"] == "existing") << passed;
  }
  ExpectFields(doc["totals"], kTotals, "totals");
}

json Parse(const std::string& text) {
  // One document, ended by one line feed.
  EXPECT_TRUE(text.ends_with("}\n")) << text;
  // Together with the check above, a count of one means the only line feed is the last character,
  // so a script can read the document as a single line. A line feed inside a text has to be
  // escaped.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  // The false turns exceptions off: malformed text gives a discarded value instead of a throw.
  // Such a value is not an object, so ExpectFields fails on it with a message even where the
  // caller does not ask is_discarded first.
  return json::parse(text, nullptr, false);
}

class ScriptingTest : public CommandWorldTest {
 protected:
  // A command over the world with `drives` in place of the fixture's.
  Ran RunWith(DriveTable drives, const std::vector<std::string>& words) {
    // The table is this call's own, so the fixture's mappings are still there for the next plain
    // Run; the undo test relies on that for its last step.
    return RunInto(nullptr, words, {}, std::move(drives));
  }
};

const std::vector<std::string> kWalnut = {"--family", "walnut", "--cd", "D:", "--topic", "B"};

// The command stays first, as tests build the expected "tvrcdup import: " prefix from words[0].
// Words("import", {"--quiet"}) gives import --family walnut --cd D: --topic B --quiet.
std::vector<std::string> Words(const char* command, std::vector<std::string> more = {}) {
  std::vector<std::string> words = {command};
  words.insert(words.end(), kWalnut.begin(), kWalnut.end());
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// The preview's and the import's documents hold every field of the schema and nothing else,
// and say what the sample disc holds: the values written here from its listings.
TEST_F(ScriptingTest, TheDocumentsHoldTheSchemaAndTheRun) {
  // The preview has to come before the import. It leaves the board alone, so both documents can be
  // held to the same "areas_before" of 0; after the import the count is 5, as the last part of
  // this test shows.
  const Ran preview = Run(Words("preview", {"--format", "json"}));
  ASSERT_EQ(preview.status, 0) << preview.err;
  EXPECT_EQ(preview.err, "");
  const json plan = Parse(preview.out);
  ASSERT_FALSE(plan.is_discarded()) << preview.out;
  ExpectDocument(plan, "preview");

  const Ran import = Run(Words("import", {"--format", "json"}));
  ASSERT_EQ(import.status, 0) << import.err;
  const json made = Parse(import.out);
  ASSERT_FALSE(made.is_discarded()) << import.out;
  ExpectDocument(made, "import");

  for (const json* doc : {&plan, &made}) {
    SCOPED_TRACE((*doc)["command"].get<std::string>());
    EXPECT_EQ((*doc)["error"], nullptr);
    EXPECT_EQ((*doc)["family"], "walnut");
    EXPECT_EQ((*doc)["drive"], "D:");
    EXPECT_EQ((*doc)["topic"], "B");
    EXPECT_EQ((*doc)["new_topic"], false);
    EXPECT_EQ((*doc)["board"], board_.string());
    // The import too gives the count from before it appended anything, not the count it left.
    EXPECT_EQ((*doc)["areas_before"], 0);
    EXPECT_EQ((*doc)["totals"],
              json::parse(R"({"areas":5,"files":14,"missing":1,"bytes":19870,"passed_over":1})"));
    ASSERT_EQ((*doc)["areas"].size(), 5u);
    const json& games = (*doc)["areas"][0];
    EXPECT_EQ(games["area"], "CD000000");
    EXPECT_EQ(games["path"], "D:\\GAMES");
    EXPECT_EQ(games["description"], "Games for DOS");
    EXPECT_EQ(games["files"], 5);
    EXPECT_EQ(games["bytes"], 8140);
    EXPECT_EQ(games["missing_files"], json::parse(R"(["DOOMED.ZIP"])"));
    EXPECT_EQ((*doc)["areas"][4]["area"], "CD000004");
    // In the raw string each pair of backslashes is JSON's escape for one. The path is 35
    // characters long with its final backslash, which puts it over the limit of 32 that the reason
    // names.
    EXPECT_EQ((*doc)["passed_over"],
              json::parse(R"([{"path":"D:\\PROGRAMMING\\LANGUAGES\\ASSEMBLER\\","why":"too_long",
                               "reason":"path longer than 32 characters"}])"));
  }
  EXPECT_EQ(plan["ending"], nullptr);
  EXPECT_EQ(made["log"], board_.string() + "/tvrcdup.log");
  EXPECT_EQ(made["journal_completed"], true);
  // What the import made is what the preview planned, area by area.
  for (std::size_t i = 0; i < made["areas"].size(); ++i) {
    // A copy is edited so that `plan` stays whole. With "listing" taken out, the one field an
    // import's area lacks, the two objects must be equal in every remaining value.
    json planned = plan["areas"][i];
    planned.erase("listing");
    EXPECT_EQ(made["areas"][i], planned);
  }

  // The same disc again, with --skip-existing: every directory is passed over as existing.
  const Ran again = Run(Words("preview", {"--format", "json", "--skip-existing"}));
  const json skipped = Parse(again.out);
  ExpectDocument(skipped, "preview");
  EXPECT_EQ(skipped["skip_existing"], true);
  EXPECT_EQ(skipped["areas_before"], 5);
  EXPECT_EQ(skipped["areas"].size(), 0u);
  // Six is the five directories imported above, now existing, and the one whose path is too long,
  // which is passed over on each run.
  ASSERT_EQ(skipped["passed_over"].size(), 6u);
  EXPECT_EQ(skipped["passed_over"][0]["why"], "existing");
  EXPECT_EQ(skipped["passed_over"][0]["path"], "D:\\GAMES");
  // This import finds nothing to append, and still has to give a full document with the same list
  // as the preview made just before it.
  const Ran imported_again = Run(Words("import", {"--format", "json", "--skip-existing"}));
  const json none = Parse(imported_again.out);
  ExpectDocument(none, "import");
  EXPECT_EQ(none["passed_over"], skipped["passed_over"]);
}

// A run that fails part-way, or one whose disc the preview says would fail, still gives its
// document, with the line of stderr as "error" and the plan's "ending".
TEST_F(ScriptingTest, ADocumentOfARunThatFails) {
  // Only the listing goes; the disc's index still names the directory. The run therefore gets
  // through GAMES and fails at UTIL, not at its start.
  fs::remove(walnut_ / "UTIL" / "FILES.BBS");
  const Ran preview = Run(Words("preview", {"--format", "json"}));
  EXPECT_EQ(preview.status, 1);
  const json plan = Parse(preview.out);
  ExpectDocument(plan, "preview");
  EXPECT_EQ(plan["status"], 1);
  EXPECT_EQ(plan["status_meaning"], "failed: the run ended at the failure named on stderr");
  // rfind with position 0 can match only at the start, so this is a prefix test: the ending may go
  // on after the file's name.
  EXPECT_EQ(plan["ending"].get<std::string>().rfind("53 File not found: D:\\UTIL\\files.bbs", 0),
            0u)
      << plan;

  // --quiet leaves the error as the only text on stderr, which lets the whole of it be compared
  // with the document's "error" below.
  const Ran import = Run(Words("import", {"--format", "json", "--quiet"}));
  EXPECT_EQ(import.status, 1);
  const json made = Parse(import.out);
  ExpectDocument(made, "import");
  // 16 is the length of "tvrcdup import: ", the prefix on stderr that the document leaves out. The
  // document's text also lacks the closing line feed, so one is added before comparing.
  EXPECT_EQ(made["error"].get<std::string>() + "\n", import.err.substr(16)) << import.err;
  // GAMES, and UTIL, whose area is appended before its listing fails, as the preview says.
  EXPECT_EQ(made["areas"].size(), 2u);
  EXPECT_EQ(plan["areas"].size(), 2u);
}

// A command that ends before its work began gives the head alone: a board another run
// holds (75, for the forms too), a drive that is not mapped (2).
TEST_F(ScriptingTest, StatusesAndTheHeadAloneOfARunThatCouldNotBegin) {
  struct Case {
    const char* label;
    std::vector<std::string> words;
    bool held;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"import on a held board", Words("import", {"--format", "json"}), true, kExitBoardBusy,
       std::string(kBoardBusy) + ": nothing was imported"},
      {"preview on a held board", Words("preview", {"--format", "json"}), true, kExitBoardBusy,
       std::string(kBoardBusy) + ": no plan was made"},
      {"a drive not mapped",
       {"import", "--family", "walnut", "--cd", "Q:", "--topic", "B", "--format", "json"},
       false,
       kExitBadUsage,
       "drive Q: is not mapped (map it with --drive Q=DIR)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Picture board = Board();
    Ran ran;
    // The lock is taken only around the run. `ran` is declared outside so that it outlives the
    // lock, and the board is free again before the next case.
    if (c.held) {
      const HeldBoard held(board_);
      ran = Run(c.words);
    } else {
      ran = Run(c.words);
    }
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.err, "tvrcdup " + c.words[0] + ": " + c.error + "\n");
    const json doc = Parse(ran.out);
    // The exact field count matters here: an empty "areas" or a zeroed "totals" would suggest to a
    // script that the run had begun, and fails this check.
    ExpectFields(doc, kHead, "head");
    EXPECT_EQ(doc["status"], c.status);
    EXPECT_EQ(doc["command"], c.words[0]);
    EXPECT_EQ(doc["error"], c.error);
    EXPECT_EQ(doc["status_meaning"], std::string(StatusMeaning(c.status)));
    // Nothing is left out of this picture, so even a line in the log or the history would count as
    // a change.
    EXPECT_EQ(Board(), board);
  }
  // The loop only compares the meaning with StatusMeaning itself; this pins the actual words a
  // user reads.
  EXPECT_EQ(StatusMeaning(kExitBoardBusy),
            "busy: another run holds the board; nothing was done, try again later");
}

// Undo under drive mappings other than the import's says that the mapping differs, names
// what the data-file directory was and is, and changes nothing; under the import's own, it
// takes the run back.
TEST_F(ScriptingTest, UndoUnderOtherMappingsSaysTheMappingDiffers) {
  ASSERT_EQ(Run(Words("import", {"--quiet"})).status, 0);
  const fs::path elsewhere = root_ / "elsewhere";
  // The data-file directory exists under the other root too, so the refusal must come from
  // comparing the mappings and not from a directory that cannot be found.
  fs::create_directories(elsewhere / "BBS" / "DATA");
  struct Case {
    const char* label;
    // A function, so that each case's table is built when its turn comes; the first starts from
    // the fixture's drives and changes C: alone.
    std::function<DriveTable()> drives;
    std::string now;
  };
  const Case cases[] = {
      {"C: mapped to another directory",
       [&] {
         DriveTable drives = Drives();
         drives.Map('C', elsewhere.string());
         return drives;
       },
       "../elsewhere/BBS/DATA now"},
      {"C: not mapped", [] { return DriveTable(); }, "on no mapped drive now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Picture board = Board();
    const Ran undo = RunWith(c.drives(), {"undo"});
    EXPECT_EQ(undo.status, kExitBadUsage);
    // The message gives places relative to the board's directory. That lies one level below the
    // root, so the other mapping reads "../elsewhere/BBS/DATA": up to the root, then down.
    EXPECT_NE(undo.err.find("the drive mappings are not the import's: C:\\BBS\\DATA was DATA from "
                            "the board's directory for run 1, and is " +
                            c.now),
              std::string::npos)
        << undo.err;
    EXPECT_EQ(Board(), board);
  }
  // The refused attempts must not have used up run 1: under the fixture's own mappings it can
  // still be undone.
  EXPECT_EQ(Run({"undo"}).status, 0);
}

// The history's and undo's documents: the head, then their own fields, each of its type;
// undo's statuses by case, a dry run changing nothing.
TEST_F(ScriptingTest, TheHistoryAndUndoDocumentsHoldTheirSchema) {
  const std::vector<Field> kImportRun = {{"run", kInt},
                                         {"kind", kText},
                                         {"started", kText},
                                         {"ended", kTextOrNull},
                                         {"outcome", kText},
                                         {"status", kInt},
                                         {"changed", kBool},
                                         {"family", kText},
                                         {"drive", kText},
                                         {"maps", kTextOrNull},
                                         {"maps_kind", kTextOrNull},
                                         {"topic", kText},
                                         {"areas", kInt},
                                         {"first_area", kTextOrNull},
                                         {"last_area", kTextOrNull},
                                         {"entries", kInt},
                                         {"bytes", kInt},
                                         {"missing", kInt},
                                         {"report", kTextOrNull}};
  // An undo shares the first seven fields and "report" with an import, but has "took_back" in
  // place of the drive, topic and counts, so a reader has to look at "kind" first.
  const std::vector<Field> kUndoRun = {
      {"run", kInt},          {"kind", kText},       {"started", kText},
      {"ended", kTextOrNull}, {"outcome", kText},    {"status", kInt},
      {"changed", kBool},     {"took_back", kArray}, {"report", kTextOrNull}};
  const std::vector<Field> kUndo = With(
      kHead, {{"dry_run", kBool}, {"taking_back", kArray}, {"took_back", kArray}, {"line", kText}});
  // The log and the history are left out because they record runs and keep growing when a run is
  // undone. All else, a journal file left behind included, counts as a difference at the end of
  // this test.
  const Picture before = Board({"tvrcdup.log", "tvrcdup.hst"});
  const json empty = Parse(Run({"history", "--format", "json"}).out);
  ExpectFields(empty, With(kHead, {{"runs", kArray}}), "no history");
  EXPECT_TRUE(empty["runs"].empty());
  // Having nothing to undo is an outcome of its own status, not a run that could not begin, so the
  // document has undo's full fields and not the head alone.
  const json nothing = Parse(Run({"undo", "--format", "json"}).out);
  ExpectFields(nothing, kUndo, "nothing to undo");
  EXPECT_EQ(nothing["status"], kExitNothingToUndo);

  ASSERT_EQ(Run(Words("import", {"--quiet"})).status, 0);
  // Taken with the log and history included: the dry run below may not leave even a record of
  // itself.
  const Picture imported = Board();
  const Ran dry = Run({"undo", "--dry-run", "--format", "json"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  const json would = Parse(dry.out);
  ExpectFields(would, kUndo, "dry run");
  EXPECT_EQ(would["dry_run"], true);
  // A dry run names run 1 in "taking_back" and leaves "took_back" empty; only an undo that was
  // carried out fills the latter.
  ASSERT_EQ(would["taking_back"].size(), 1u);
  EXPECT_EQ(would["took_back"].size(), 0u);
  EXPECT_EQ(Board(), imported);

  const json undone = Parse(Run({"undo", "--format", "json"}).out);
  ExpectFields(undone, kUndo, "undo");
  EXPECT_EQ(undone["status"], 0);
  EXPECT_EQ(undone["took_back"], json::array({1}));
  EXPECT_EQ(Board({"tvrcdup.log", "tvrcdup.hst"}), before);

  const json history = Parse(Run({"history", "--format", "json"}).out);
  ExpectFields(history, With(kHead, {{"runs", kArray}}), "history");
  // Two runs, the import and its undo: neither the undo that found nothing nor the dry run has an
  // entry.
  ASSERT_EQ(history["runs"].size(), 2u);
  ExpectFields(history["runs"][0], kUndoRun, "the undo, newest first");
  ExpectFields(history["runs"][1], kImportRun, "the import");
  EXPECT_EQ(history["runs"][1]["areas"], 5);
  EXPECT_EQ(history["runs"][1]["first_area"], "CD000000");
  EXPECT_EQ(history["runs"][1]["maps_kind"], "directory");
  EXPECT_EQ(history["runs"][0]["took_back"], json::array({1}));
}

// --quiet: nothing on stdout or stderr but errors, for every command; with --format json
// the document alone. -h is --help.
TEST_F(ScriptingTest, QuietLeavesOnlyErrorsAndHIsHelp) {
  struct Case {
    const char* label;
    std::vector<std::string> words;
    int status;
    bool out, err;  // something on stdout, on stderr
  };
  // The order is part of the test. The undo needs the import before it, and the later cases then
  // run on the board it gave back.
  const Case cases[] = {
      {"preview", Words("preview", {"--quiet"}), 0, false, false},
      {"import", Words("import", {"--quiet"}), 0, false, false},
      {"undo", {"undo", "--quiet"}, 0, false, false},
      {"preview, the status tells", Words("preview", {"--quiet"}), 0, false, false},
      {"an error is still said", {"import", "--quiet", "--cd", "Q:"}, kExitBadUsage, false, true},
      {"import --format json", Words("import", {"--quiet", "--format", "json"}), 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Ran ran = Run(c.words);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(!ran.out.empty(), c.out) << ran.out;
    EXPECT_EQ(!ran.err.empty(), c.err) << ran.err;
  }
  for (const char* command : {"import", "preview", "undo"}) {
    SCOPED_TRACE(command);
    const Ran ran = Run({command, "-h"});
    EXPECT_EQ(ran.status, 0);
    // Compared with the very function that makes the help text, so a new wording needs no change
    // here.
    EXPECT_EQ(ran.out, CommandHelp(*CommandNamed(command)));
  }
}

// Every help text fits 79 columns, and names the statuses a script acts on.
TEST(CommandHelp, FitsSeventyNineColumnsAndNamesTheStatuses) {
  for (const Command command : {Command::kImport, Command::kPreview, Command::kUndo}) {
    const std::string help = CommandHelp(command);
    SCOPED_TRACE(help.substr(0, 30));
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      // The size is in bytes, which equals columns only while the help text keeps to single-byte
      // characters.
      EXPECT_LE(line.size(), 79u) << line;
    }
    EXPECT_NE(help.find("75 another run holds the board"), std::string::npos);
    EXPECT_NE(help.find("-h, --help"), std::string::npos);
    EXPECT_NE(help.find("--quiet"), std::string::npos);
  }
}

// --drive and --quiet may stand before the command's name; they are its options then.
TEST(SplitCommandLine, TakesTheOptionsBeforeTheCommand) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::optional<Command> command;
    std::vector<std::string> command_args;
  };
  // In "--drive undo" the word after the option is its value even though it spells a command. "-V"
  // is not among the options allowed in front, so the "undo" behind it is not taken as a command
  // either.
  const Case cases[] = {
      {"the command first", {"undo", "--quiet"}, Command::kUndo, {"--quiet"}},
      {"--drive before", {"--drive", "C=/b", "undo"}, Command::kUndo, {"--drive", "C=/b"}},
      {"--drive= and --quiet before, more after",
       {"--drive=D=/d", "--quiet", "preview", "--cd", "D:"},
       Command::kPreview,
       {"--drive=D=/d", "--quiet", "--cd", "D:"}},
      {"no command: the forms", {"--drive", "C=/b"}, std::nullopt, {}},
      {"a command's name as --drive's value is no command", {"--drive", "undo"}, std::nullopt, {}},
      {"another option before: the forms program's line", {"-V", "undo"}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<CommandLine> line = SplitCommandLine(c.args);
    // Fatal, because the lines below dereference both sides. When both are empty there is nothing
    // more to compare and the loop goes on.
    ASSERT_EQ(line.has_value(), c.command.has_value());
    if (!line) continue;
    EXPECT_EQ(line->command, *c.command);
    // Only the command's own word is taken out; the options in front of it come first, followed by
    // those after it, in the order they were typed.
    EXPECT_EQ(line->args, c.command_args);
  }
  // A misspelt command is reported by ParseOptions, which gets the line with the options still in
  // front and has to name the unknown word, not the option before it.
  EXPECT_EQ(ParseOptions({"--drive", "C=/", "imprt"}).error,
            "unknown command 'imprt' (the commands: import, preview, undo)");
}

// The expected root is what is left of the board's path once its last names are matched, whatever
// their case, with the DOS path's directories. For D:\NET\BBS\DATA and /home/op/net/bbs, NET\BBS
// meets net/bbs and /home/op remains. Where nothing meets, the line keeps the placeholder DIR
// instead of a wrong guess.
TEST(DriveOption, SuggestsTheRootThatPutsTheBoardWhereItsPathsSay) {
  struct Case {
    const char* label;
    char letter;
    const char* dos_path;
    const char* board;
    const char* option;
  };
  const Case cases[] = {
      {"C:\\BBS\\DATA, the board in /srv/bbs", 'c', "C:\\BBS\\DATA", "/srv/bbs", "--drive C=/srv"},
      {"the board at the root's BBS", 'C', "C:\\BBS\\DATA", "/bbs", "--drive C=/"},
      {"two names deep", 'D', "D:\\NET\\BBS\\DATA", "/home/op/net/bbs", "--drive D=/home/op"},
      {"nothing meets", 'C', "C:\\NODATA", "/srv/bbs", "--drive C=DIR"},
      {"no drive in the path", 'C', "BBS\\DATA", "/srv/bbs", "--drive C=DIR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DriveOption(c.letter, c.dos_path, c.board), c.option);
  }
  // The letter comes out in upper case however it was given, as it does for the 'c' in the first
  // case above.
  EXPECT_EQ(UnmappedDrive('q'), "drive Q: is not mapped (map it with --drive Q=DIR)");
}

// A board whose drive is mapped elsewhere, or not at all, is refused with the host path
// tried and the mapping that finds it; a disc of the other family says so.
TEST_F(ScriptingTest, LinesThatPointToTheFix) {
  // Unlike in the undo test, this directory is left empty, so C:\BBS\DATA has no place under it
  // and the line must say where it was looked for.
  fs::create_directories(root_ / "elsewhere");
  DriveTable elsewhere;
  elsewhere.Map('C', (root_ / "elsewhere").string());
  // Both tables map D: to the right disc, which leaves C: as the only thing the first two cases
  // can complain of.
  elsewhere.Map('D', walnut_.string());
  DriveTable only_d;
  only_d.Map('D', walnut_.string());
  const std::string data = "the data-file directory C:\\BBS\\DATA of syspaths.cfg";
  struct Case {
    const char* label;
    DriveTable drives;
    std::vector<std::string> words;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {"C: mapped elsewhere", elsewhere, Words("import"), kExitBadUsage,
       data + " does not exist (looked for at " + (root_ / "elsewhere").string() +
           "/BBS/DATA) (map drive C: with --drive C=" + root_.string() + ")"},
      {"C: not mapped", only_d, Words("preview"), kExitBadUsage,
       data + " is on a drive that is not mapped: drive C: is not mapped (map it with --drive C=" +
           root_.string() + ")"},
      {"Walnut Creek chosen, Night Owl disc",
       Drives(),
       {"import", "--family", "walnut", "--cd", "E:", "--topic", "B", "--quiet"},
       1,
       "the disc in E: holds the Night Owl 15 index \\NIGHT\\TEXT\\DIR0, not the Walnut Creek one "
       "(--family nightowl)"},
      {"Night Owl chosen, Walnut Creek disc",
       Drives(),
       {"import", "--family", "nightowl", "--cd", "D:", "--topic", "B", "--quiet"},
       1,
       "the disc in D: holds the Walnut Creek index \\_BBS\\DIRS.TXT, not the Night Owl 15 one "
       "(--family walnut)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The runs that end with status 1 get as far as looking at the disc and may leave records of
    // themselves, so those three files are not compared; the board's other files must be
    // untouched.
    const Picture board = Board({"tvrcdup.log", "tvrcdup.jnl", "tvrcdup.hst"});
    const Ran ran = RunWith(c.drives, c.words);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    // Only the end is compared, since a run that fails at the disc may say more on the same line
    // before it. A usage error has nothing but the command's prefix, and is compared whole below.
    EXPECT_TRUE(ran.err.ends_with(c.line + "\n")) << ran.err;
    if (c.status == kExitBadUsage) {
      EXPECT_EQ(ran.err, "tvrcdup " + c.words[0] + ": " + c.line + "\n");
    }
    EXPECT_EQ(Board({"tvrcdup.log", "tvrcdup.jnl", "tvrcdup.hst"}), board);
  }
  // The preview says it in the ending it predicts.
  const Ran preview = Run({"preview", "--family", "walnut", "--cd", "E:"});
  // The preview exits with the status the import would end with, though making the plan itself did
  // not fail.
  EXPECT_EQ(preview.status, 1);
  EXPECT_NE(preview.out.find("(retried, then the run ends); the disc in E: holds the Night Owl 15 "
                             "index \\NIGHT\\TEXT\\DIR0"),
            std::string::npos)
      << preview.out;
}

TEST(JsonWriter, EscapesAndSeparates) {
  JsonWriter json;
  json.BeginObject()
      .Key("a")
      .BeginArray()
      .Int(-1)
      .Bool(true)
      .Null()
      .BeginObject()
      .EndObject()
      .EndArray()
      .Key("t")
      .Utf8("q\"b\\\n\x7f")
      .Key("c")
      .Cp850("\x81")  // u with diaeresis in code page 850
      .EndObject();
  EXPECT_EQ(json.Text(),
            "{\"a\":[-1,true,null,{}],\"t\":\"q\\\"b\\\\\\u000a\\u007f\",\"c\":\"\xc3\xbc\"}\n");
}

}  // namespace
}  // namespace tvr::command_test
