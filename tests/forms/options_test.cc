// The command line and the default drive table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "board.h"
#include "startup/program.h"

namespace tvr {
namespace {

using Drives = std::vector<std::pair<char, std::string>>;

TEST(ParseOptions, AcceptsAndRefusesAsTheTableSays) {
  const std::string dir = testing::MakeTempDir();
  std::filesystem::create_directory(dir + "/cd");
  std::filesystem::create_directory(dir + "/dvd");
  std::ofstream(dir + "/plain.txt") << "x";
  // The current directory belongs to the whole process, so it is saved here and put back at the
  // end; otherwise later tests would start inside a directory that has been removed.
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);  // relative directories are taken from here

  struct Case {
    const char* label;
    std::vector<std::string> args;
    // When true, the row checks nothing beyond the message, so its help, version and drives values
    // are only fillers.
    bool error;
    bool help;
    bool version;
    // Expected in command-line order, with the letter in upper case and the directory absolute,
    // its dots resolved and its trailing slash dropped: d=cd/../dvd/ gives D and <dir>/dvd.
    Drives drives;
  };
  const Case cases[] = {
      {"no arguments", {}, false, false, false, {}},
      {"help", {"--help"}, false, true, false, {}},
      {"version", {"--version"}, false, false, true, {}},
      {"help, short form", {"-h"}, false, true, false, {}},
      {"version, short form", {"-V"}, false, false, true, {}},
      {"lower-case letter",
       {"--drive", "d=" + dir + "/cd"},
       false,
       false,
       false,
       {{'D', dir + "/cd"}}},
      {"letter with colon",
       {"--drive", "E:=" + dir + "/cd"},
       false,
       false,
       false,
       {{'E', dir + "/cd"}}},
      {"joined with =", {"--drive=f:=" + dir + "/cd"}, false, false, false, {{'F', dir + "/cd"}}},
      {"relative dir made absolute",
       {"--drive", "d=cd/../dvd/"},
       false,
       false,
       false,
       {{'D', dir + "/dvd"}}},
      {"repeated",
       {"--drive", "d=cd", "--drive", "e=dvd"},
       false,
       false,
       false,
       {{'D', dir + "/cd"}, {'E', dir + "/dvd"}}},
      {"missing directory", {"--drive", "d=" + dir + "/none"}, true, false, false, {}},
      {"a file, not a directory", {"--drive", "d=plain.txt"}, true, false, false, {}},
      {"no value", {"--drive"}, true, false, false, {}},
      {"no =", {"--drive", "d"}, true, false, false, {}},
      {"empty directory", {"--drive", "d="}, true, false, false, {}},
      {"two letters", {"--drive", "dd=cd"}, true, false, false, {}},
      {"digit for letter", {"--drive", "1=cd"}, true, false, false, {}},
      {"same drive twice", {"--drive", "d=cd", "--drive", "D:=dvd"}, true, false, false, {}},
      {"unknown option", {"--colour"}, true, false, false, {}},
      {"stray argument", {"d:"}, true, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ProgramOptions options = ParseOptions(c.args);
    EXPECT_EQ(!options.error.empty(), c.error) << options.error;
    // The message has to stay on one line because RunProgram's report on stderr is held to a
    // single line.
    EXPECT_EQ(options.error.find('\n'), std::string::npos);
    if (c.error) continue;
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    EXPECT_EQ(options.drives, c.drives);
  }
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
}

// Each line of the table is split into fields: the second is the mount point and the third the
// type that decides whether it counts.
TEST(CdMountPoints, PicksCdFileSystemsAndDecodesEscapes) {
  struct Case {
    const char* label;
    // The doubled backslashes are C++ spelling; the function sees \040, \011 and \134, octal for
    // 32 (blank), 9 (tab) and 92 (backslash). In \09x the 9 is no octal digit, so that text stays
    // as it is.
    const char* mounts;
    // Order matters in the comparison: points follow the lines of the table, not the device names,
    // so /dev/sr1 comes first when its line does.
    std::vector<std::string> points;
  };
  const Case cases[] = {
      {"none", "/dev/sda1 / ext4 rw,relatime 0 0\nproc /proc proc rw 0 0\n", {}},
      {"iso9660 and udf in table order",
       "/dev/sda1 / ext4 rw 0 0\n/dev/sr1 /media/dvd udf ro 0 0\n/dev/sr0 /mnt/cdrom iso9660 ro 0 "
       "0\n",
       {"/media/dvd", "/mnt/cdrom"}},
      {"blank, tab and backslash escapes",
       "/dev/sr0 /media/My\\040Disc\\011A\\134B iso9660 ro 0 0\n",
       {"/media/My Disc\tA\\B"}},
      {"a backslash without three octal digits stays",
       "/dev/sr0 /m\\09x iso9660 ro 0 0\n",
       {"/m\\09x"}},
      {"type compared whole", "/dev/sr0 /a iso9660x ro 0 0\n/dev/sr1 /b udfs ro 0 0\n", {}},
      {"short and blank lines skipped", "\n/dev/sr0 /a\n/dev/sr0 /b iso9660 ro 0 0", {"/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(CdMountPoints(c.mounts), c.points);
  }
}

TEST(DefaultDriveTable, RootIsCAndCdsFollowFromD) {
  const DriveTable table = DefaultDriveTable(
      "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 /mnt/cd0 iso9660 ro 0 0\n/dev/sr1 /mnt/cd1 udf ro 0 0\n");
  const std::map<char, std::string> expected = {{'C', "/"}, {'D', "/mnt/cd0"}, {'E', "/mnt/cd1"}};
  EXPECT_EQ(table.drives(), expected);
}

TEST(DefaultDriveTable, StopsAtZ) {
  std::string mounts;
  // Thirty discs are more than the 23 letters from D to Z. No line mounts the root, yet C: is
  // still expected in the result.
  for (int i = 0; i < 30; ++i)
    mounts += "/dev/sr /mnt/cd" + std::to_string(i) + " iso9660 ro 0 0\n";
  const DriveTable table = DefaultDriveTable(mounts);
  // An assertion that stops the test, since the lines below dereference the last entry and an
  // empty map has none.
  ASSERT_EQ(table.drives().size(), 24u);  // C: and D: to Z:
  EXPECT_EQ(table.drives().rbegin()->first, 'Z');
  // Disc 0 takes D:, so disc 22 takes Z:, and discs 23 to 29 get no letter.
  EXPECT_EQ(table.drives().rbegin()->second, "/mnt/cd22");
}

// Runs the program in a fresh directory with standard input from /dev/null.
struct ProgramRun {
  int status;
  std::string out;
  std::string err;
  bool board_touched;  // any file appeared in the directory
};

// Calls RunProgram inside the test process, so standard input, the captured streams and the
// current directory are all shared state that has to be restored before returning. The arguments
// come by value because the program name is put in front of them.
ProgramRun RunWithoutTerminal(std::vector<std::string> args) {
  const std::string dir = testing::MakeTempDir();
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);
  const int saved_stdin = dup(STDIN_FILENO);
  const int null_fd = open("/dev/null", O_RDONLY);
  // Descriptor 0 now refers to /dev/null, which is no terminal, so a run that gets past its
  // options ends with status 1 instead of waiting for keys.
  dup2(null_fd, STDIN_FILENO);
  close(null_fd);

  // Must precede the collecting of pointers: inserting moves the strings, which would leave
  // earlier pointers stale.
  args.insert(args.begin(), "tvrcdup");
  std::vector<char*> argv;
  // Taken by reference, so the pointers lead into args itself, which outlives the call; a copy
  // would die at the end of each turn.
  for (std::string& arg : args) argv.push_back(arg.data());
  // By C convention argv ends with a null pointer that argc does not count, hence args.size() in
  // the call.
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ProgramRun run;
  run.status = RunProgram(static_cast<int>(args.size()), argv.data());
  run.out = ::testing::internal::GetCapturedStdout();
  run.err = ::testing::internal::GetCapturedStderr();

  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  std::filesystem::current_path(cwd);
  // The directory began empty, so anything left in it came from the run; this has to be read
  // before the removal below.
  run.board_touched = !std::filesystem::is_empty(dir);
  std::filesystem::remove_all(dir);
  return run;
}

TEST(RunProgram, AnswersBeforeOpeningAnyBoardFile) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // its start; the message itself follows
  };
  // The rows also fix the order of the checks: standard input is never a terminal here, yet a bad
  // option or drive still gives status 2, so those are examined before the terminal.
  const Case cases[] = {
      {"version", {"--version"}, 0, "tvrcdup 1.21\n", ""},
      {"bad option", {"--fast"}, 2, "", "tvrcdup: unknown option '--fast'"},
      {"missing directory",
       {"--drive", "d=/no/such/dir/here"},
       2,
       "",
       "tvrcdup: no such directory"},
      {"unrecognised image",
       {"--drive", "d=" TVR_SOURCE_DIR "/README.md"},
       2,
       "",
       "tvrcdup: drive D: "},
      {"no terminal", {}, 1, "", "tvrcdup: standard input is not a terminal\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ProgramRun run = RunWithoutTerminal(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    // Exactly one line on stderr for a refusal and none for a success; an empty prefix matches any
    // text, so the version row depends on this count.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.err.empty() ? 0 : 1);
    EXPECT_FALSE(run.board_touched);
  }
}

TEST(RunProgram, HelpNamesTheDriveOptionAndTheCommands) {
  const ProgramRun run = RunWithoutTerminal({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--drive LETTER=DIR"), std::string::npos);
  // The blanks around each name match it as an indented entry in the command list, not as a word
  // within a sentence.
  for (const char* command : {"  import ", "  preview ", "  undo "}) {
    EXPECT_NE(run.out.find(command), std::string::npos) << command;
  }
  EXPECT_EQ(run.err, "");
}

// What a refused --drive directory says: missing, not a kind of drive, or not examinable
// (a failing stat is not "no such directory").
TEST(ParseOptions, SaysWhyADriveDirectoryIsRefused) {
  const std::string dir = testing::MakeTempDir();
  // A fifo exists but is neither directory, regular file nor device, so it must get the "not a"
  // wording rather than "no such".
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  // The target is relative to the link's own directory, which is what makes it point at itself.
  std::filesystem::create_symlink("loop", dir + "/loop");  // a link to itself: ELOOP
  struct Case {
    const char* label;
    std::string value;
    std::string error;
  };
  const Case cases[] = {
      {"missing", "d=" + dir + "/none", "no such directory, image or device: '" + dir + "/none'"},
      {"empty", "d=", "no such directory, image or device: ''"},
      {"a fifo", "d=" + dir + "/fifo", "not a directory, image or device: '" + dir + "/fifo'"},
      {"a stat that fails", "d=" + dir + "/loop",
       "cannot examine '" + dir + "/loop': Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Compared whole, unlike the prefixes in the RunProgram test, so the quoted path and the
    // system's own error text count too.
    EXPECT_EQ(ParseOptions({"--drive", c.value}).error, c.error);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tvr
