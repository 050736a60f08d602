// Program start and the upload form's load: syspaths.cfg, the board files, the topic list,
// the counts and the drive list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board.h"
#include "forms/start.h"
#include "platform/dos_error.h"
#include "startup/program.h"

namespace tvr {
namespace {

using testing::Board;
using testing::TopicBytes;

// DataFileDir holds C:\BBS\DATA; every other byte is 'x'.
std::string SysPathsBytes() {
  std::string bytes(360, 'x');
  bytes.replace(280, 40, std::string("C:\\BBS\\DATA") + std::string(29, ' '));
  return bytes;
}

TEST(StartUp, ReadsTheSystemPathsRecordOnlyWhenThereIsOne) {
  struct Case {
    const char* label;
    bool present;
    std::string bytes;
    std::string data_file_dir;  // as read
  };
  const std::string record = SysPathsBytes();
  const Case cases[] = {
      {"missing: created empty", false, "", std::string(40, '\0')},
      {"0 bytes: nothing read", true, "", std::string(40, '\0')},
      {"exactly one record", true, record, "C:\\BBS\\DATA" + std::string(29, ' ')},
      {"longer than 360: the rest ignored", true, record + std::string(40, 'y'),
       "C:\\BBS\\DATA" + std::string(29, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    if (c.present) board.Write("syspaths.cfg", c.bytes);
    StartUp(board.session);
    EXPECT_EQ(board.session.state.system_paths.data_file_dir, c.data_file_dir);
    EXPECT_EQ(board.session.state.system_paths.paths[0],
              c.present && !c.bytes.empty() ? std::string(40, 'x') : std::string(40, '\0'));
    board.session.CloseAll();
    EXPECT_EQ(board.Read("syspaths.cfg"), c.bytes);  // the file itself is never written
  }
}

TEST(StartUp, ShowsTheChoiceDialogWithTheUploadFormLoadedAndHidden) {
  Board board;
  board.Write("tvrcdup.log", "the last run's log\r\n");
  StartUp(board.session);
  ASSERT_NE(board.session.start, nullptr);
  ASSERT_NE(board.session.prestart, nullptr);
  EXPECT_TRUE(board.session.start->loaded());
  EXPECT_FALSE(board.session.start->visible());
  EXPECT_TRUE(board.session.prestart->loaded());
  EXPECT_TRUE(board.session.prestart->visible());
  EXPECT_EQ(board.app.active_form(), board.session.prestart);
  // The load opened (and so created) the board files and emptied the log.
  for (const char* name : {"database.cfg", "dbgroup.cfg", "syspaths.cfg", "tvrcdup.log"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(board.Exists(name));
    EXPECT_EQ(board.Read(name), "");
  }
  EXPECT_EQ(board.session.state.area_count, 0);
  EXPECT_EQ(board.session.topic_count, 0);
  const auto& choices = board.session.prestart->Get<ui::ComboBox>("Combo1");
  ASSERT_EQ(choices.ItemCount(), 2);
  EXPECT_EQ(choices.Item(0), "Walnut Creek family of CDROMs");
  EXPECT_EQ(choices.Item(1), "Night Owl 15");
  EXPECT_EQ(choices.ListIndex(), 0);
}

TEST(StartLoad, ListsWholeRecordsOfKindFAndCountsHalvesToEven) {
  const std::string a = TopicBytes('F', 'A', "Applications", 1);
  const std::string b = TopicBytes('F', 'B', "Business", 2);
  const std::string c = TopicBytes('F', 'C', "Communications", 3);
  const std::string lower = TopicBytes('f', 'L', "Lower-case kind", 4);
  const std::string blank = TopicBytes(' ', 'M', "Blank kind", 5);
  // A partial record that would be listed if it were read.
  const std::string partial = TopicBytes('F', 'Z', "Partial", 6);
  const std::string full_description(50, 'D');
  struct Case {
    const char* label;
    std::string dbgroup;
    std::vector<std::string> items;
    int topic_count;
  };
  const Case cases[] = {
      {"empty", "", {}, 0},
      {"300 bytes: 2 records examined, 2.34 counts 2",
       a + b + partial.substr(0, 44),
       {"A - Applications" + std::string(38, ' '), "B - Business" + std::string(42, ' ')},
       2},
      {"320 bytes: 2.5 counts 2",
       a + b + partial.substr(0, 64),
       {"A - Applications" + std::string(38, ' '), "B - Business" + std::string(42, ' ')},
       2},
      {"448 bytes: 3 records examined, 3.5 counts 4",
       a + b + c + partial.substr(0, 64),
       {"A - Applications" + std::string(38, ' '), "B - Business" + std::string(42, ' '),
        "C - Communications" + std::string(36, ' ')},
       4},
      {"other kinds skipped but counted",
       lower + a + blank,
       {"A - Applications" + std::string(38, ' ')},
       3},
      {"a description of all 50 bytes",
       TopicBytes('F', 'X', full_description, 0),
       {"X - " + full_description},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.Write("dbgroup.cfg", c.dbgroup);
    StartUp(board.session);
    const auto& topics = board.session.start->Get<ui::ComboBox>("Combo1");
    std::vector<std::string> items;
    for (int i = 0; i < topics.ItemCount(); ++i) items.push_back(topics.Item(i));
    EXPECT_EQ(items, c.items);
    // The first topic is selected; with none listed nothing is.
    EXPECT_EQ(topics.ListIndex(), c.items.empty() ? -1 : 0);
    EXPECT_EQ(board.session.topic_count, c.topic_count);
  }
}

TEST(StartLoad, CountsAreasHalvesToEven) {
  struct Case {
    const char* label;
    std::size_t length;
    int area_count;
  };
  const Case cases[] = {
      {"missing", 0, 0},
      {"3 records", 3 * 131, 3},
      {"5 records and 40 bytes", 5 * 131 + 40, 5},
      {"5 records and 100 bytes", 5 * 131 + 100, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    if (c.length > 0) board.Write("database.cfg", std::string(c.length, 'a'));
    StartUp(board.session);
    EXPECT_EQ(board.session.state.area_count, c.area_count);
    board.session.CloseAll();
    EXPECT_EQ(board.Read("database.cfg").size(), c.length);
  }
}

TEST(StartLoad, DriveListStartsOnTheDriveHoldingTheCurrentDirectory) {
  Board board;
  // Rebuild the file system with a table of our own: C: elsewhere, D: the board's parent.
  const std::string parent = std::filesystem::path(board.dir()).parent_path().string();
  struct Case {
    const char* label;
    std::vector<std::pair<char, std::string>> drives;
    std::string selected;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"the drive that holds it",
       {{'C', "/nonexistent-c"}, {'D', parent}, {'E', board.dir() + "x"}},
       "d:",
       {"c:", "d:", "e:"}},
      {"the longest match",
       {{'C', "/"}, {'D', parent}, {'E', board.dir()}},
       "e:",
       {"c:", "d:", "e:"}},
      {"none holds it: the first",
       {{'F', "/nonexistent-f"}, {'E', "/nonexistent-e"}},
       "e:",
       {"e:", "f:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DriveTable table;
    for (const auto& [letter, dir] : c.drives) table.Map(letter, dir);
    FileSystem fs(table, board.dir());
    ui::MemoryScreen screen;
    ui::Application app(screen);
    ManualClock clock({1996, 3, 7, 4}, {14, 5, 9, 0});
    ImportState state(fs, clock);
    Session session(state, app);
    StartUp(session);
    auto& drive_list = session.start->Get<ui::DriveListBox>("Drive1");
    EXPECT_EQ(drive_list.Drive(), c.selected);
    std::vector<std::string> listed;
    for (int i = 0; i < static_cast<int>(c.listed.size()); ++i) {
      drive_list.SetListIndex(i);
      listed.push_back(drive_list.Drive());
    }
    EXPECT_EQ(listed, c.listed);
  }
}

}  // namespace
}  // namespace tvr

namespace tvr {
namespace {

TEST(StartUp, AFailureBeforeTheDialogIsShownGivesTheReport) {
  struct Case {
    const char* label;
    Fault fault;
    bool start_loaded;  // the failure came from the upload form's load
  };
  const Case cases[] = {
      {"syspaths.cfg cannot be created", {FileOp::kOpen, "syspaths.cfg", 75}, false},
      {"syspaths.cfg cannot be read", {FileOp::kRead, "syspaths.cfg", 57}, false},
      {"dbgroup.cfg is read-only", {FileOp::kOpen, "dbgroup.cfg", 75}, true},
      {"a topic cannot be read", {FileOp::kRead, "dbgroup.cfg", 57}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.Write("syspaths.cfg", std::string(360, 'p'));
    board.Write("dbgroup.cfg", TopicBytes('F', 'A', "Applications", 0));
    board.fs.faults().Add(c.fault);
    board.app.Guard([&board] { StartUp(board.session); });
    EXPECT_TRUE(board.app.ended());
    EXPECT_EQ(board.app.exit_status(), 1);
    EXPECT_EQ(board.session.start != nullptr && board.session.start->loaded(), c.start_loaded);
    EXPECT_EQ(board.session.prestart, nullptr);  // never made, so never shown
    const std::string screen = board.screen.Text();
    EXPECT_NE(screen.find(DosMessage(c.fault.code)), std::string::npos) << screen;
    EXPECT_NE(screen.find("Press any key to return to system"), std::string::npos);
  }
}

}  // namespace
}  // namespace tvr
