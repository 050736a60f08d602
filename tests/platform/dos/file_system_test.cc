// Tests of DOS file services on the host: text lines, path resolution and its cache, the
// file kinds, the error codes and the fault seam.
#include "platform/dos/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dos_test_support.h"
#include "platform/dos/host_error.h"
#include "platform/dos_error.h"
#include "platform/stop_signals.h"
#include "support/scratch_dir.h"

namespace tvr {
namespace {

namespace fs = std::filesystem;

using dos_test::CodeOf;

// The number of descriptors this process holds open (the count itself holds one more).
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A scratch tree: drive C: is <root>/c, drive D: is mapped to <root>/gone (never made),
// and relative paths start at <root>/cur.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::MakeScratchDir("tvr_fs_").string();
    fs::create_directories(Host("c"));
    fs::create_directories(Host("cur"));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }

  void WriteHost(const std::string& relative, const std::string& bytes) {
    fs::create_directories(fs::path(Host(relative)).parent_path());
    std::ofstream(Host(relative), std::ios::binary) << bytes;
  }

  // WriteHost, as another program does it in the clock tick its directory was last changed
  // in: the directory's time is set back to what it was.
  void WriteHostUnnoticed(const std::string& relative, const std::string& bytes) {
    const std::string dir = fs::path(Host(relative)).parent_path().string();
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    WriteHost(relative, bytes);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
  }

  std::string ReadHost(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<std::string> NamesIn(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Host(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  FileSystem& Files() {
    if (!files_) {
      DriveTable drives;
      drives.Map('c', Host("c"));
      drives.Map('D', Host("gone"));
      files_ = std::make_unique<FileSystem>(std::move(drives), Host("cur"));
    }
    return *files_;
  }

  std::vector<std::string> ReadAllLines(const std::string& dos_path) {
    TextInput input = Files().OpenTextInput(dos_path);
    std::vector<std::string> lines;
    while (!input.AtEnd()) lines.push_back(input.ReadLine());
    EXPECT_EQ(CodeOf([&] { input.ReadLine(); }), dos_code::kInputPastEnd);
    return lines;
  }

  std::string root_;
  std::unique_ptr<FileSystem> files_;
};

using Lines = std::vector<std::string>;

TEST_F(FileSystemTest, TextLinesEndAtCarriageReturnLineFeedOrByte26) {
  const std::string long_line(65535, 'x');  // its CR is the last byte of a 64 KiB read
  const struct {
    const char* label;
    std::string bytes;
    Lines lines;
  } kCases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"CR alone", "one\rtwo\r", {"one", "two"}},
      {"bare LF", "one\ntwo\n", {"one", "two"}},
      {"LF CR is two endings", "one\n\rtwo", {"one", "", "two"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"no final ending", "one\r\ntwo", {"one", "two"}},
      {"one CR", "abc\r", {"abc"}},
      {"CR LF only", "\r\n", {""}},
      {"empty file", "", {}},
      {"byte 26 mid-line", "one\r\ntw\x1Ao\r\nthree\r\n", {"one", "tw"}},
      {"byte 26 after an ending", "one\r\n\x1A\r\nmore", {"one"}},
      {"byte 26 first",
       "\x1A"
       "abc",
       {}},
      {"bytes kept raw", std::string("a\0\t\x82\xFF b", 7), {std::string("a\0\t\x82\xFF b", 7)}},
      {"CR LF split over reads", long_line + "\r\ny", {long_line, "y"}},
      {"a line of 64 KiB is whole",
       std::string(65536, 'w') + "\nz",
       {std::string(65536, 'w'), "z"}},
      {"a longer line is cut at 64 KiB, the rest passed over to its ending",
       std::string(300000, 'y') + "\r\nnext",
       {std::string(65536, 'y'), "next"}},
      {"byte 26 in the part passed over still ends the file",
       std::string(100000, 'z') + "\x1A" + "after\r\n",
       {std::string(65536, 'z')}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    WriteHost("c/lines.txt", c.bytes);
    EXPECT_EQ(ReadAllLines("C:\\LINES.TXT"), c.lines);
  }
  // Which line was cut is told line by line.
  WriteHost("c/lines.txt", "short\r\n" + std::string(65537, 'x') + "\r\nshort\r\n");
  TextInput input = Files().OpenTextInput("C:\\LINES.TXT");
  std::vector<bool> cut;
  while (!input.AtEnd()) {
    input.ReadLine();
    cut.push_back(input.LastLineCut());
  }
  EXPECT_EQ(cut, (std::vector<bool>{false, true, false}));
}

// After the first line, PeekLines gives the lines known whole in what was read, each once,
// and takes none of them: the lines read next are the same.
TEST_F(FileSystemTest, PeekedLinesAreTheNextLinesAndStayUnread) {
  const std::string long_line(65520, 'x');
  const struct {
    const char* label;
    std::string bytes;
    Lines peeked;
  } kCases[] = {
      {"CR LF", "first\r\none\r\n\r\ntwo\r\n", {"one", "", "two"}},
      {"bare LF, LF CR", "first\none\n\rtwo\n", {"one", "", "two"}},
      {"a CR last in the buffer may have its LF next", "first\rone\rtwo\r", {"one"}},
      {"a line that goes on past what was read", "first\r\none\r\ntw", {"one"}},
      {"byte 26 ends them", "first\r\none\x1Atwo\r\n", {"one"}},
      {"byte 26 first", "first\r\n\x1Aone\r\n", {}},
      {"the buffer ends inside the next line",
       "first\r\n" + long_line + "\r\nlastline\r\n",
       {long_line}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    WriteHost("c/lines.txt", c.bytes);
    TextInput input = Files().OpenTextInput("C:\\LINES.TXT");
    EXPECT_EQ(input.ReadLine(), "first");
    // One line taken, the next left: the second call starts at the line left.
    Lines peeked;
    input.PeekLines([&](std::string_view line) {
      if (!peeked.empty()) return false;
      peeked.emplace_back(line);
      return true;
    });
    EXPECT_EQ(peeked.size(), std::min<std::size_t>(c.peeked.size(), 1));
    input.PeekLines([&](std::string_view line) {
      peeked.emplace_back(line);
      return true;
    });
    EXPECT_EQ(peeked, c.peeked);
    // Each line is given once.
    std::size_t again = 0;
    input.PeekLines([&](std::string_view) { return ++again, true; });
    EXPECT_EQ(again, 0u);
    Lines read;
    while (!input.AtEnd()) read.push_back(input.ReadLine());
    ASSERT_GE(read.size(), peeked.size());
    EXPECT_EQ(Lines(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(peeked.size())),
              peeked);
  }
}

TEST_F(FileSystemTest, ResolvesCaseExactFirstAndDotDotAtTheRoot) {
  WriteHost("c/Dir/Sub/File.txt", "x");
  WriteHost("c/Same.txt", "1");
  WriteHost("c/SAME.TXT", "2");
  WriteHost(
      "c/Caf\x82/\x81"
      "ber.txt",
      "3");  // code page 850 names
  WriteHost("cur/board.cfg", "4");
  const struct {
    const char* label;
    std::string dos_path;
    std::string host;
  } kCases[] = {
      {"exact case", "C:\\Dir\\Sub\\File.txt", "c/Dir/Sub/File.txt"},
      {"any case, forward slashes", "c:/dir/SUB/file.TXT", "c/Dir/Sub/File.txt"},
      {"empty names and dots", "C:\\\\Dir\\.\\Sub\\\\.\\File.txt", "c/Dir/Sub/File.txt"},
      {"dot dot at the root", "C:\\..\\..\\Dir\\Sub\\File.txt", "c/Dir/Sub/File.txt"},
      {"dot dot climbs back", "C:\\Dir\\Sub\\..\\..\\..\\Dir\\Sub\\File.txt", "c/Dir/Sub/File.txt"},
      {"exact match wins over case", "C:\\SAME.TXT", "c/SAME.TXT"},
      {"exact match wins, other one", "C:\\Same.txt", "c/Same.txt"},
      {"850 letters fold",
       "C:\\CAF\x90\\\x9A"
       "BER.TXT",
       "c/Caf\x82/\x81"
       "ber.txt"},
      {"missing file keeps its name", "C:\\DIR\\sub\\New.Dat", "c/Dir/Sub/New.Dat"},
      {"drive without backslash", "C:dir\\sub\\file.txt", "c/Dir/Sub/File.txt"},
      {"drive root", "C:\\", "c"},
      {"relative", "BOARD.CFG", "cur/board.cfg"},
      {"relative never climbs", "..\\..\\board.cfg", "cur/board.cfg"},
      {"leading backslash is relative too", "\\board.cfg", "cur/board.cfg"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Files().HostPath(c.dos_path), Host(c.host));
  }
  EXPECT_EQ(ReadAllLines("c:\\same.txt").size(), 1u);  // either one of the pair will do
}

TEST_F(FileSystemTest, HostileNamesStayInsideTheDrive) {
  WriteHost("secret.txt", "outside");  // beside the drive's directory
  WriteHost("c/Dir/x.txt", "inside");
  const std::string kHostile[] = {
      "C:\\..\\secret.txt",
      "C:..\\..\\secret.txt",
      "C:/../../secret.txt",
      "C:\\Dir\\..\\..\\secret.txt",
      "C:\\Dir/../../../secret.txt",
      "C:" + Host("secret.txt"),
      "C:/" + Host("secret.txt"),
      "..\\secret.txt",
      "../../secret.txt",
      Host("secret.txt"),
      std::string("C:\\..\\secret.txt\0.bak", 21),
  };
  for (const std::string& path : kHostile) {
    SCOPED_TRACE(path);
    const int code = CodeOf([&] { Files().OpenTextInput(path); });
    EXPECT_TRUE(code == dos_code::kFileNotFound || code == dos_code::kPathNotFound ||
                code == dos_code::kBadFileName)
        << code;
    try {
      const std::optional<std::int64_t> length = Files().MeasureLength(path);
      EXPECT_FALSE(length.has_value());
    } catch (const DosError& error) {
      EXPECT_EQ(error.code(), dos_code::kPathNotFound);
    }
  }
  EXPECT_EQ(ReadHost("secret.txt"), "outside");
}

TEST_F(FileSystemTest, FailuresCarryTheirDosCodes) {
  WriteHost("c/Dir/File.txt", "x");
  enum Action { kOpenInput, kOpenOutput, kOpenRecords, kOpenStream, kMeasure };
  const struct {
    const char* label;
    Action action;
    std::string dos_path;
    int code;
  } kCases[] = {
      {"missing file", kOpenInput, "C:\\Dir\\None.txt", 53},
      {"missing directory", kOpenInput, "C:\\NoDir\\File.txt", 76},
      {"missing directory, create", kOpenRecords, "C:\\NoDir\\New.dat", 76},
      {"missing directory, output", kOpenOutput, "C:\\Dir\\NoDir\\New.txt", 76},
      {"missing directory, measure", kMeasure, "C:\\NoDir\\File.txt", 76},
      {"file used as directory", kOpenInput, "C:\\Dir\\File.txt\\x", 76},
      {"file used as directory, measure", kMeasure, "C:\\Dir\\File.txt\\x", 76},
      {"unmapped drive", kOpenInput, "Q:\\File.txt", 68},
      {"unmapped drive, measure", kMeasure, "q:\\File.txt", 68},
      {"drive directory gone", kOpenInput, "D:\\File.txt", 71},
      {"drive directory gone, create", kOpenStream, "d:\\New.dat", 71},
      {"drive directory gone, measure", kMeasure, "D:\\File.txt", 71},
      {"directory opened as file", kOpenInput, "C:\\Dir", 75},
      {"drive root opened as file", kOpenRecords, "C:\\", 75},
      {"star", kOpenInput, "C:\\Dir\\Fi*e.txt", 64},
      {"question mark, create", kOpenStream, "C:\\Dir\\Fi?e.txt", 64},
      {"pipe, output", kOpenOutput, "C:\\Dir\\a|b", 64},
      {"angle brackets", kOpenRecords, "C:\\Dir\\a<b>", 64},
      {"quote", kOpenInput, "C:\\Dir\\\"File\".txt", 64},
      {"colon inside", kOpenInput, "C:\\Dir\\a:b", 64},
      {"control byte", kOpenOutput,
       "C:\\Dir\\a\x01"
       "b",
       64},
      {"zero byte", kOpenInput, std::string("C:\\Dir\\File.txt\0x", 17), 64},
      {"bad directory name", kOpenInput, "C:\\D?r\\File.txt", 64},
      {"bad directory name, measure", kMeasure, "C:\\D*r\\File.txt", 64},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const int code = CodeOf([&] {
      switch (c.action) {
        case kOpenInput:
          Files().OpenTextInput(c.dos_path);
          break;
        case kOpenOutput:
          Files().OpenTextOutput(c.dos_path);
          break;
        case kOpenRecords:
          Files().OpenRecordFile(c.dos_path, 16, Access::kReadWrite, Sharing::kCompatibility);
          break;
        case kOpenStream:
          Files().OpenByteStream(c.dos_path, Access::kReadWrite, Sharing::kDenyNone);
          break;
        case kMeasure:
          Files().MeasureLength(c.dos_path);
          break;
      }
    });
    EXPECT_EQ(code, c.code);
  }
  EXPECT_EQ(NamesIn("c/Dir"), std::vector<std::string>{"File.txt"});  // nothing was created
  EXPECT_FALSE(fs::exists(Host("gone")));
}

TEST_F(FileSystemTest, ErrorCarriesDosAndHostPath) {
  try {
    Files().OpenTextInput("c:\\nodir\\x.txt");
    FAIL() << "no error";
  } catch (const DosError& error) {
    EXPECT_EQ(error.dos_path(), "c:\\nodir\\x.txt");
    EXPECT_EQ(error.host_path(), Host("c/nodir"));
    EXPECT_EQ(error.Describe(), "76 Path not found: C:\\nodir\\x.txt (" + Host("c/nodir") + ")");
  }
}

// What a journal and an undo need: bytes read and written at an offset, a cut, and files
// removed and renamed through the DOS paths, each failing as the seam tells it to.
TEST_F(FileSystemTest, ByteStreamReadsWritesAndCutsAtOffsets) {
  WriteHost("c/BOARD.CFG", "0123456789");
  ByteStream stream =
      Files().OpenByteStream("C:\\board.cfg", Access::kReadWrite, Sharing::kDenyNone);
  EXPECT_EQ(stream.ReadAt(3, 4), "3456");
  EXPECT_EQ(stream.ReadAt(8, 100), "89");  // fewer at the end
  EXPECT_EQ(stream.ReadAt(20, 4), "");
  stream.WriteAt(2, "ab");
  stream.Write("XY");  // the position is still at 0
  stream.Truncate(6);
  stream.Sync();
  EXPECT_EQ(ReadHost("c/BOARD.CFG"), "XYab45");
  stream.Truncate(8);  // extended with zero bytes
  EXPECT_EQ(ReadHost("c/BOARD.CFG"), std::string("XYab45\0\0", 8));
  ByteStream read_only = Files().OpenByteStream("C:\\BOARD.CFG", Access::kRead, Sharing::kDenyNone);
  EXPECT_EQ(CodeOf([&] { read_only.Truncate(0); }), dos_code::kPermissionDenied);
  EXPECT_EQ(CodeOf([&] { read_only.WriteAt(0, "z"); }), dos_code::kPermissionDenied);
}

TEST_F(FileSystemTest, RemoveAndRenameByDosPath) {
  WriteHost("c/DATA/CD000001.DAT", "one");
  WriteHost("c/DATA/OLD.JNL", "old");
  WriteHost("c/DATA/NEW.JNT", "new");
  FileSystem& files = Files();
  EXPECT_TRUE(files.MeasureLength("C:\\DATA\\cd000001.dat"));  // listed in the cache
  files.Remove("C:\\data\\CD000001.dat");
  EXPECT_FALSE(fs::exists(Host("c/DATA/CD000001.DAT")));
  EXPECT_FALSE(files.MeasureLength("C:\\DATA\\CD000001.DAT"));
  EXPECT_EQ(CodeOf([&] { files.Remove("C:\\DATA\\CD000001.DAT"); }), dos_code::kFileNotFound);
  files.Rename("C:\\DATA\\new.jnt", "C:\\DATA\\old.jnl");  // replaces, under its real name
  EXPECT_EQ(NamesIn("c/DATA"), std::vector<std::string>{"OLD.JNL"});
  EXPECT_EQ(ReadHost("c/DATA/OLD.JNL"), "new");
  files.SyncDirectoryOf("C:\\DATA\\OLD.JNL");
  struct Case {
    const char* label;
    FileOp op;
    std::function<void()> action;
  };
  const Case cases[] = {
      {"remove", FileOp::kRemove, [&] { files.Remove("C:\\DATA\\OLD.JNL"); }},
      {"rename", FileOp::kRename, [&] { files.Rename("C:\\DATA\\OLD.JNL", "C:\\DATA\\X"); }},
      {"directory sync", FileOp::kSync, [&] { files.SyncDirectoryOf("C:\\DATA\\OLD.JNL"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    files.faults().Add(Fault{c.op, "old.jnl", 61, 0, 1});
    EXPECT_EQ(CodeOf(c.action), 61);
    EXPECT_EQ(NamesIn("c/DATA"), std::vector<std::string>{"OLD.JNL"});
  }
}

// The listing of a directory goes through the file services: every name the host gives,
// under its real name; a directory that is missing, or whose open or read a fault fails,
// throws its DOS code and lists nothing more.
TEST_F(FileSystemTest, ListDirectoryGivesEveryNameOrThrows) {
  WriteHost("c/DATA/CD000001.DAT", "one");
  WriteHost("c/DATA/cd000002.dat", "two");
  fs::create_directories(Host("c/DATA/SUB"));
  FileSystem& files = Files();
  const auto list = [&](const std::string& dos_path) {
    std::vector<std::string> names;
    files.ListDirectory(dos_path, [&](std::string_view name) { names.emplace_back(name); });
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(list("c:\\data"),
            (std::vector<std::string>{".", "..", "CD000001.DAT", "SUB", "cd000002.dat"}));
  EXPECT_EQ(CodeOf([&] { list("C:\\NONE"); }), dos_code::kFileNotFound);
  for (const FileOp op : {FileOp::kOpen, FileOp::kRead}) {
    SCOPED_TRACE(static_cast<int>(op));
    files.faults().Add(Fault{op, "\\DATA", 30, 0, 1});
    int names = 0;
    EXPECT_EQ(CodeOf([&] { files.ListDirectory("C:\\DATA", [&](std::string_view) { ++names; }); }),
              30);
    EXPECT_EQ(names, 0);
  }
}

TEST(DosCodeForHostError, MapsErrnoByOperation) {
  const struct {
    int err;
    FileOp op;
    int code;
  } kCases[] = {
      {ENOENT, FileOp::kOpen, 53},
      {ENOTDIR, FileOp::kOpen, 76},
      {EACCES, FileOp::kOpen, 75},
      {EPERM, FileOp::kOpen, 75},
      {EROFS, FileOp::kOpen, 75},
      {EACCES, FileOp::kWrite, 70},
      {EPERM, FileOp::kWrite, 70},
      {EROFS, FileOp::kWrite, 70},
      {ENOSPC, FileOp::kWrite, 61},
      {EDQUOT, FileOp::kWrite, 61},
      {EIO, FileOp::kRead, 57},
      {EIO, FileOp::kWrite, 57},
      {ENOMEM, FileOp::kOpen, 7},
      {ENOMEM, FileOp::kRead, 7},
      {EISDIR, FileOp::kOpen, 75},
      // Out of handles is said as such (67, which the import retries), never as a refusal.
      {EMFILE, FileOp::kOpen, 67},
      {ENFILE, FileOp::kOpen, 67},
      {EFBIG, FileOp::kWrite, 61},
      {ENXIO, FileOp::kOpen, 68},
      {ESTALE, FileOp::kRead, 71},
      {ENOTCONN, FileOp::kOpen, 71},
      // A host error without a DOS counterpart ends the run (57), on an open as elsewhere.
      {EINVAL, FileOp::kOpen, 57},
      {EOVERFLOW, FileOp::kRead, 57},
      {EBUSY, FileOp::kOpen, 57},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.err) + " op " + std::to_string(static_cast<int>(c.op)));
    EXPECT_EQ(DosCodeForHostError(c.err, c.op), c.code);
  }
}

// A call that a signal interrupts is made again, but not for ever: an interruption that
// never stops becomes the call's failure, 57, which ends the run.
TEST(RetryInterrupted, MakesTheCallAgainOnlyWhileInterruptedAndNotForEver) {
  const struct {
    const char* label;
    int interruptions;  // EINTRs before the call's own result; -1 for ever
    int then_errno;     // 0: the call then succeeds
    int calls;
    int result;
    int errno_after;
  } kCases[] = {
      {"succeeds at once", 0, 0, 1, 7, 0},
      {"interrupted twice, then succeeds", 2, 0, 3, 7, 0},
      {"interrupted twice, then fails of itself", 2, EIO, 3, -1, EIO},
      {"interrupted as often as it may be, then succeeds", kInterruptedRetries, 0,
       kInterruptedRetries + 1, 7, 0},
      {"interrupted for ever", -1, 0, kInterruptedRetries + 1, -1, EINTR},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    int calls = 0;
    errno = 0;
    const int result = RetryInterrupted([&] {
      ++calls;
      if (c.interruptions < 0 || calls <= c.interruptions) {
        errno = EINTR;
        return -1;
      }
      errno = c.then_errno;
      return c.then_errno == 0 ? 7 : -1;
    });
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(result, c.result);
    if (c.result == -1) {
      EXPECT_EQ(errno, c.errno_after);
    }
  }
  EXPECT_EQ(DosCodeForHostError(EINTR, FileOp::kRead), 57);
  EXPECT_EQ(DosCodeForHostError(EINTR, FileOp::kWrite), 57);
}

// A stop breaks off an open and a read that wait on a pipe no one writes, wherever the stop
// comes: it is asked for as soon as the thread starts, before or while it waits. Without the
// stop neither would ever return, and the test would not end.
TEST_F(FileSystemTest, AStopBreaksOffAnOpenOrAReadThatWaitsOnAPipe) {
  for (const bool writer_holds_it : {false, true}) {
    SCOPED_TRACE(writer_holds_it ? "the read waits: a writer holds the pipe open, silent"
                                 : "the open waits: the pipe has no writer");
    const std::string pipe = Host("c/PIPE" + std::to_string(writer_holds_it));
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const int writer = writer_holds_it ? open(pipe.c_str(), O_RDWR) : -1;
    std::atomic<int> stop{0};
    bool stopped = false;
    int code = 0;
    std::thread reading([&] {
      const StopWaker waker(stop);
      try {
        TextInput in = Files().OpenTextInput("C:\\PIPE" + std::to_string(writer_holds_it));
        in.ReadLine();
      } catch (const CallStopped&) {
        stopped = true;
      } catch (const DosError& error) {
        code = error.code();
      }
    });
    stop = SIGINT;
    reading.join();
    if (writer >= 0) close(writer);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(code, 0);
  }
  // Outside a waker nothing is stopped.
  EXPECT_FALSE(StopAsked());
}

TEST_F(FileSystemTest, FullDiskGivesCode61) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  DriveTable drives;
  drives.Map('F', "/dev");
  FileSystem files(std::move(drives), Host("cur"));
  // The write that does not fit fails itself, so the step that made it is the one that fails.
  ByteStream stream = files.OpenByteStream("F:\\FULL", Access::kWrite, Sharing::kDenyNone);
  EXPECT_EQ(CodeOf([&] { stream.Write("abc"); }), dos_code::kDiskFull);
  TextOutput log = files.OpenTextOutput("F:\\FULL");
  EXPECT_EQ(CodeOf([&] { log.WriteLine("abc"); }), dos_code::kDiskFull);
}

// A write that fails part-way leaves the file at its last whole record or line: the bytes
// it got out are cut off again before the failure is thrown, and the next write lands where
// the failed one would have.
TEST_F(FileSystemTest, AShortWriteLeavesOnlyWholeRecords) {
  struct Case {
    const char* label;
    std::int64_t written;  // bytes of the failing write that reach the file
  };
  const Case cases[] = {{"nothing", 0}, {"one byte", 1}, {"all but one byte", 5}, {"all", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FileSystem& files = Files();
    files.faults().Clear();
    fs::remove_all(Host("c/w"));
    WriteHost("c/w/rec.dat", "AAAAAABBBBBB");  // two records of 6
    WriteHost("c/w/stream.dat", "");
    RecordFile records =
        files.OpenRecordFile("C:\\W\\REC.DAT", 6, Access::kReadWrite, Sharing::kCompatibility);
    ByteStream stream =
        files.OpenByteStream("C:\\W\\STREAM.DAT", Access::kReadWrite, Sharing::kDenyNone);
    TextOutput log = files.OpenTextOutput("C:\\W\\LOG.TXT");
    stream.Write("entry1");
    log.WriteLine("line");

    files.faults().Add(Fault{FileOp::kWrite, "", 61, 0, 3, c.written});
    EXPECT_EQ(CodeOf([&] { records.WriteRecord(3, "CCCCCC"); }), 61);
    EXPECT_EQ(CodeOf([&] { stream.Write("entry2"); }), 61);
    // A line in pieces goes out as one write: "line\r\n" is six bytes too.
    EXPECT_EQ(CodeOf([&] { log.WriteLine({"li", "", "ne"}); }), 61);
    EXPECT_EQ(ReadHost("c/w/rec.dat"), "AAAAAABBBBBB");
    EXPECT_EQ(ReadHost("c/w/stream.dat"), "entry1");
    EXPECT_EQ(ReadHost("c/w/LOG.TXT"), "line\r\n");

    records.WriteRecord(3, "DDDDDD");
    stream.Write("entry3");
    log.WriteLine({"ne", "xt"});
    EXPECT_EQ(ReadHost("c/w/rec.dat"), "AAAAAABBBBBBDDDDDD");
    EXPECT_EQ(ReadHost("c/w/stream.dat"), "entry1entry3");
    EXPECT_EQ(ReadHost("c/w/LOG.TXT"), "line\r\nnext\r\n");
  }
}

// A record written over one inside the file keeps the file's length when it fails: there
// is nothing past it to cut.
TEST_F(FileSystemTest, AShortWriteInsideTheFileKeepsItsLength) {
  WriteHost("c/rec.dat", "AAAAAABBBBBB");
  RecordFile records =
      Files().OpenRecordFile("C:\\REC.DAT", 6, Access::kReadWrite, Sharing::kCompatibility);
  Files().faults().Add(Fault{FileOp::kWrite, "", 61, 0, 1, 2});
  EXPECT_EQ(CodeOf([&] { records.WriteRecord(1, "CCCCCC"); }), 61);
  EXPECT_EQ(ReadHost("c/rec.dat"), "CCAAAABBBBBB");
}

// The host's own short write: past the file size limit, a write gets out what fits and the
// next part fails (EFBIG, 61); what got out is cut off again, for a record as for a line.
TEST_F(FileSystemTest, AHostShortWriteIsCutBack) {
  WriteHost("c/big.dat", std::string(1000, 'a'));
  ByteStream stream = Files().OpenByteStream("C:\\BIG.DAT", Access::kWrite, Sharing::kDenyNone);
  stream.Write(std::string(1000, 'b'));  // over the first 1000 bytes, within the limit
  struct sigaction ignore {};
  struct sigaction old_action {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = 1500;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  TextOutput log = Files().OpenTextOutput("C:\\BIG.LOG");
  log.WriteLine(std::string(1200, 'l'));
  const int code = CodeOf([&] { stream.Write(std::string(1000, 'c')); });
  // The line fits but for its ending: the line goes out, "\r\n" does not, and both go.
  const int log_code = CodeOf([&] { log.WriteLine(std::string(298, 'm')); });
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_EQ(code, dos_code::kDiskFull);
  EXPECT_EQ(ReadHost("c/big.dat"), std::string(1000, 'b'));
  EXPECT_EQ(log_code, dos_code::kDiskFull);
  EXPECT_EQ(ReadHost("c/BIG.LOG"), std::string(1200, 'l') + "\r\n");
}

TEST_F(FileSystemTest, MeasureLengthNeverCreates) {
  WriteHost("c/Dir/Sized.bin", std::string(1234, 'z'));
  EXPECT_EQ(Files().MeasureLength("C:\\DIR\\SIZED.BIN"), 1234);
  EXPECT_EQ(Files().MeasureLength("c:\\dir\\sized.bin"), 1234);
  const std::string kAbsent[] = {"C:\\Dir\\Missing.bin", "C:\\Dir\\Bad?.bin",
                                 std::string("C:\\Dir\\Sized.bin\0", 17), "C:\\Dir\\a:b",
                                 "C:\\Dir"};
  for (const std::string& path : kAbsent) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Files().MeasureLength(path), std::nullopt);
  }
  EXPECT_EQ(NamesIn("c/Dir"), std::vector<std::string>{"Sized.bin"});
}

TEST_F(FileSystemTest, CreateKeepsTheCacheTrue) {
  WriteHost("c/Dir/Old.txt", "old\r\n");
  // Reading the listing first, so the creates below must update it.
  EXPECT_EQ(Files().MeasureLength("C:\\DIR\\NEWFILE.DAT"), std::nullopt);
  Files().OpenRecordFile("C:\\Dir\\NewFile.Dat", 8, Access::kReadWrite, Sharing::kCompatibility);
  EXPECT_EQ(Files().MeasureLength("c:\\dir\\newfile.dat"), 0);
  EXPECT_EQ(Files().HostPath("C:\\DIR\\NEWFILE.DAT"), Host("c/Dir/NewFile.Dat"));
  // A create under another letter case opens the file that is there.
  {
    TextOutput output = Files().OpenTextOutput("C:\\DIR\\OLD.TXT");
    output.WriteLine("new");
  }
  EXPECT_EQ(NamesIn("c/Dir"), (std::vector<std::string>{"NewFile.Dat", "Old.txt"}));
  EXPECT_EQ(ReadHost("c/Dir/Old.txt"), "new\r\n");
}

// Another program makes a data file in the very clock tick the listing was read in, so the
// directory's time tells nothing: a measure before a create leaves the file to the create,
// which opens it as it is, and nothing of it is lost.
// A directory listed again is read again only when its time moved on: until then its
// listing, which the lookups share, gives the names, this program's own creates since among
// them.
TEST_F(FileSystemTest, ADirectoryListedAgainUnchangedIsNotReadAgain) {
  WriteHost("c/DATA/CD000001.DAT", "one");
  FileSystem& files = Files();
  const auto list = [&] {
    std::vector<std::string> names;
    files.ListDirectory("C:\\DATA", [&](std::string_view name) { names.emplace_back(name); });
    return names;
  };
  EXPECT_EQ(list(), (std::vector<std::string>{".", "..", "CD000001.DAT"}));
  files.OpenByteStream("C:\\DATA\\CD000002.DAT", Access::kReadWrite, Sharing::kDenyNone).Close();
  const std::vector<std::string> ours = {".", "..", "CD000001.DAT", "CD000002.DAT"};
  EXPECT_EQ(list(), ours);
  // Another program's file, made with the directory's time set back: not read, so unseen.
  struct stat dir {};
  ASSERT_EQ(stat(Host("c/DATA").c_str(), &dir), 0);
  WriteHostUnnoticed("c/DATA/OTHER.DAT", "o");
  EXPECT_EQ(list(), ours);
  // Once the directory's time moves on, it is read afresh.
  const struct timespec later[2] = {{0, UTIME_OMIT}, {dir.st_mtim.tv_sec + 1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("c/DATA").c_str(), later, 0), 0);
  std::vector<std::string> names = list();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{".", "..", "CD000001.DAT", "CD000002.DAT", "OTHER.DAT"}));
}

// Removing or renaming a file changes the listing of its directory only: the others stay
// read (a file made behind their backs, their times set back, stays unlisted). A directory
// renamed has every path resolved afresh.
TEST_F(FileSystemTest, RemovingOrRenamingAFileLeavesTheOtherListings) {
  WriteHost("c/DATA/KEEP.DAT", "k");
  WriteHost("c/BBS/OLD.JNT", "journal");
  WriteHost("c/BBS/GONE.TMP", "x");
  WriteHost("c/DISC/SUB/F.TXT", "f");
  FileSystem& files = Files();
  const auto data = [&] {
    std::vector<std::string> names;
    files.ListDirectory("C:\\DATA", [&](std::string_view name) { names.emplace_back(name); });
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = {".", "..", "KEEP.DAT"};
  EXPECT_EQ(data(), before);
  WriteHostUnnoticed("c/DATA/NEW.DAT", "unseen");

  files.Rename("C:\\BBS\\OLD.JNT", "C:\\BBS\\NEW.JNL");
  files.Remove("C:\\BBS\\GONE.TMP");
  EXPECT_EQ(files.MeasureLength("C:\\BBS\\OLD.JNT"), std::nullopt);
  EXPECT_EQ(files.MeasureLength("C:\\BBS\\NEW.JNL"), 7);
  EXPECT_EQ(files.MeasureLength("C:\\BBS\\GONE.TMP"), std::nullopt);
  EXPECT_EQ(data(), before);

  EXPECT_EQ(files.MeasureLength("C:\\DISC\\SUB\\F.TXT"), 1);
  files.Rename("C:\\DISC\\SUB", "C:\\DISC\\MOVED");
  EXPECT_EQ(CodeOf([&] { files.MeasureLength("C:\\DISC\\SUB\\F.TXT"); }), 76);
  EXPECT_EQ(files.MeasureLength("C:\\DISC\\MOVED\\F.TXT"), 1);
  EXPECT_EQ(data(), (std::vector<std::string>{".", "..", "KEEP.DAT", "NEW.DAT"}));
}

TEST_F(FileSystemTest, ACreateOpensAFileMadeUnseenAsItIs) {
  WriteHost("c/Data/Keep.dat", "k");
  EXPECT_EQ(Files().MeasureLength("C:\\DATA\\KEEP.DAT"), 1);
  EXPECT_EQ(Files().MeasureBeforeCreate("C:\\DATA\\AREA1.DAT"), std::nullopt);
  WriteHostUnnoticed("c/Data/AREA1.DAT", "entries");

  EXPECT_EQ(Files().MeasureBeforeCreate("C:\\DATA\\AREA1.DAT"), std::nullopt);
  ByteStream stream =
      Files().OpenByteStream("C:\\DATA\\AREA1.DAT", Access::kReadWrite, Sharing::kDenyNone);
  EXPECT_EQ(stream.Length(), 7);
  stream.Close();
  EXPECT_EQ(ReadHost("c/Data/AREA1.DAT"), "entries");
  EXPECT_EQ(NamesIn("c/Data"), (std::vector<std::string>{"AREA1.DAT", "Keep.dat"}));
  EXPECT_EQ(Files().MeasureLength("C:\\DATA\\AREA1.DAT"), 7);
}

TEST_F(FileSystemTest, NoticesChangesMadeBehindItsBack) {
  WriteHost("c/Disc/Dir/a.txt", "a");
  EXPECT_EQ(Files().MeasureLength("C:\\DISC\\DIR\\A.TXT"), 1);
  EXPECT_EQ(Files().MeasureLength("C:\\DISC\\DIR\\B.TXT"), std::nullopt);
  WriteHost("c/Disc/Dir/B.TXT", "bb");  // made under the name asked for
  EXPECT_EQ(Files().MeasureLength("C:\\DISC\\DIR\\B.TXT"), 2);
  fs::remove(Host("c/Disc/Dir/a.txt"));
  EXPECT_EQ(Files().MeasureLength("C:\\DISC\\DIR\\A.TXT"), std::nullopt);
  EXPECT_EQ(CodeOf([&] { Files().OpenTextInput("C:\\DISC\\DIR\\A.TXT"); }), 53);
  fs::remove_all(Host("c/Disc/Dir"));
  EXPECT_EQ(CodeOf([&] { Files().MeasureLength("C:\\DISC\\DIR\\B.TXT"); }), 76);
  EXPECT_EQ(CodeOf([&] { Files().OpenTextInput("C:\\DISC\\DIR\\B.TXT"); }), 76);
  fs::remove_all(Host("c"));
  EXPECT_EQ(CodeOf([&] { Files().MeasureLength("C:\\DISC\\X.TXT"); }), 71);
  EXPECT_EQ(CodeOf([&] {
              Files().OpenRecordFile("C:\\X.DAT", 4, Access::kReadWrite, Sharing::kCompatibility);
            }),
            71);
}

TEST_F(FileSystemTest, RecordsSitAtTheirNumberAndReadZeroPastTheEnd) {
  RecordFile records =
      Files().OpenRecordFile("C:\\REC.DAT", 4, Access::kReadWrite, Sharing::kCompatibility);
  EXPECT_EQ(records.Length(), 0);
  EXPECT_TRUE(fs::exists(Host("c/REC.DAT")));
  records.WriteRecord(3, "abcd");
  records.WriteRecord(1, "xy");         // zero-filled
  records.WriteRecord(2, "123456789");  // cut
  EXPECT_EQ(records.Length(), 12);
  EXPECT_EQ(ReadHost("c/REC.DAT"), std::string("xy\0\0"
                                               "1234"
                                               "abcd",
                                               12));
  EXPECT_EQ(records.ReadRecord(3), "abcd");
  EXPECT_EQ(records.ReadRecord(1), std::string("xy\0\0", 4));
  EXPECT_EQ(records.ReadRecord(4), std::string(4, '\0'));
  EXPECT_EQ(CodeOf([&] { records.ReadRecord(0); }), dos_code::kBadRecordNumber);
  records.Close();

  WriteHost("c/PART.DAT", "abcdef");  // one record and a half
  RecordFile part = Files().OpenRecordFile("C:\\PART.DAT", 4, Access::kRead, Sharing::kDenyNone);
  EXPECT_EQ(part.record_length(), 4u);
  EXPECT_EQ(part.ReadRecord(2), std::string("ef\0\0", 4));
  EXPECT_EQ(CodeOf([&] { part.WriteRecord(1, "zzzz"); }), dos_code::kPermissionDenied);
  EXPECT_EQ(ReadHost("c/PART.DAT"), "abcdef");
}

TEST_F(FileSystemTest, ByteStreamWritesFromTheStartAndAtOnce) {
  WriteHost("c/OLD.DAT", "0123456789");
  {
    ByteStream old = Files().OpenByteStream("C:\\OLD.DAT", Access::kReadWrite, Sharing::kDenyNone);
    old.Write("ab");
    EXPECT_EQ(old.Length(), 10);
  }
  EXPECT_EQ(ReadHost("c/OLD.DAT"), "ab23456789");

  std::string expected;
  {
    ByteStream stream =
        Files().OpenByteStream("C:\\NEW.DAT", Access::kReadWrite, Sharing::kDenyNone);
    for (int i = 0; i < 300; ++i) {
      const std::string entry(582, static_cast<char>('A' + i % 26));
      stream.Write(entry);
      expected += entry;
      ASSERT_EQ(stream.Length(), static_cast<std::int64_t>(expected.size()));
    }
    EXPECT_EQ(ReadHost("c/NEW.DAT"), expected);  // on the disc before the stream is closed
  }

  ByteStream read_only = Files().OpenByteStream("C:\\RO.DAT", Access::kRead, Sharing::kDenyNone);
  EXPECT_TRUE(fs::exists(Host("c/RO.DAT")));
  EXPECT_EQ(CodeOf([&] { read_only.Write("x"); }), dos_code::kPermissionDenied);
}

TEST_F(FileSystemTest, TextOutputEmptiesAndEndsLinesWithCarriageReturnLineFeed) {
  WriteHost("cur/tvr.log", "previous run\r\n");
  {
    TextOutput log = Files().OpenTextOutput("TVR.LOG");
    log.WriteLine("Files: 12");
    log.WriteLine("");
    log.WriteLine("\x82t\x82");
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    log.Close();  // closing twice is no error
  }
  EXPECT_EQ(ReadHost("cur/tvr.log"), "Files: 12\r\n\r\n\x82t\x82\r\n");
  {
    TextOutput unclosed = Files().OpenTextOutput("tvr.log");
    unclosed.WriteLine("last");
  }
  EXPECT_EQ(ReadHost("cur/tvr.log"), "last\r\n");
}

TEST_F(FileSystemTest, HandlesThatAreNotOpenGiveCode52) {
  WriteHost("c/a.txt", "a\r\n");
  TextInput input = Files().OpenTextInput("C:\\A.TXT");
  TextInput moved = std::move(input);
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_EQ(moved.ReadLine(), "a");
  moved.Close();
  TextOutput output;
  RecordFile records;
  ByteStream stream;
  const struct {
    const char* label;
    std::function<void()> action;
  } kCases[] = {
      {"read after move", [&] { input.ReadLine(); }},
      {"end test after close", [&] { moved.AtEnd(); }},
      {"write line", [&] { output.WriteLine("x"); }},
      {"read record", [&] { records.ReadRecord(1); }},
      {"write record", [&] { records.WriteRecord(1, "x"); }},
      {"record length", [&] { records.Length(); }},
      {"stream write", [&] { stream.Write("x"); }},
      {"stream length", [&] { stream.Length(); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(CodeOf(c.action), dos_code::kBadFileNameOrNumber);
  }
  EXPECT_EQ(CodeOf([&] {
              output.Close();
              records.Close();
              stream.Close();
            }),
            0);
}

TEST_F(FileSystemTest, ReplacingOrDroppingAnOpenFileClosesItsDescriptor) {
  WriteHost("c/a.txt", "a\r\n");
  FileSystem& files = Files();
  // The drive's listing, and the directory's handle with it, are held from here on.
  ASSERT_TRUE(files.MeasureLength("C:\\A.TXT"));
  const std::size_t before = OpenDescriptors();
  {
    RecordFile first = files.OpenRecordFile("C:\\A.DAT", 4, Access::kReadWrite, Sharing::kDenyNone);
    RecordFile second =
        files.OpenRecordFile("C:\\B.DAT", 4, Access::kReadWrite, Sharing::kDenyNone);
    ByteStream stream = files.OpenByteStream("C:\\S.DAT", Access::kReadWrite, Sharing::kDenyNone);
    EXPECT_EQ(OpenDescriptors(), before + 3);
    first = std::move(second);  // A.DAT is closed, B.DAT moves over
    EXPECT_EQ(OpenDescriptors(), before + 2);
    EXPECT_FALSE(second.IsOpen());
    first.WriteRecord(1, "b");
    TextInput input = files.OpenTextInput("C:\\A.TXT");
    input = TextInput();
    EXPECT_EQ(OpenDescriptors(), before + 2);

    files.faults().Add(Fault{FileOp::kClose, "b.dat", 57, 0, 1});
    EXPECT_EQ(CodeOf([&] { first.Close(); }), 57);
    EXPECT_TRUE(first.IsOpen());  // a close the seam refused leaves the file open
    first.Close();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  EXPECT_EQ(OpenDescriptors(), before);  // the stream closed when it went out of scope
  EXPECT_EQ(ReadHost("c/A.DAT"), "");
  EXPECT_EQ(ReadHost("c/B.DAT"), std::string("b\0\0\0", 4));
}

TEST_F(FileSystemTest, FaultsFireOnTheNthMatchingOperation) {
  WriteHost("c/Disc/LIST.TXT", "1\r\n2\r\n3\r\n4\r\n5\r\n");
  Files().faults().Add(Fault{FileOp::kRead, "disc\\list", 57, 1, 2});
  TextInput input = Files().OpenTextInput("c:\\DISC\\list.txt");
  EXPECT_EQ(input.ReadLine(), "1");
  EXPECT_EQ(CodeOf([&] { input.ReadLine(); }), 57);
  EXPECT_EQ(CodeOf([&] { input.AtEnd(); }), 57);
  EXPECT_EQ(input.ReadLine(), "2");  // the failed reads consumed nothing
  EXPECT_EQ(input.ReadLine(), "3");

  Files().faults().Clear();
  Files().faults().Add(Fault{FileOp::kMeasure, "", 71, 0, -1});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CodeOf([&] { Files().MeasureLength("C:\\Disc\\LIST.TXT"); }), 71);
  }
  Files().faults().Clear();
  EXPECT_EQ(Files().MeasureLength("C:\\Disc\\LIST.TXT"), 15);
}

TEST_F(FileSystemTest, EveryKindOfOperationHasItsFault) {
  const struct {
    const char* label;
    FileOp op;
    std::function<void(FileSystem&)> action;
  } kCases[] = {
      {"open", FileOp::kOpen, [](FileSystem& f) { f.OpenTextOutput("C:\\F.TXT"); }},
      {"write", FileOp::kWrite,
       [](FileSystem& f) { f.OpenTextOutput("C:\\F.TXT").WriteLine("x"); }},
      {"read", FileOp::kRead,
       [](FileSystem& f) {
         f.OpenRecordFile("C:\\F.DAT", 2, Access::kRead, Sharing::kDenyNone).ReadRecord(1);
       }},
      {"length", FileOp::kLength,
       [](FileSystem& f) {
         f.OpenByteStream("C:\\F.DAT", Access::kReadWrite, Sharing::kDenyNone).Length();
       }},
      {"measure", FileOp::kMeasure, [](FileSystem& f) { f.MeasureLength("C:\\F.DAT"); }},
      {"close", FileOp::kClose,
       [](FileSystem& f) {
         f.OpenRecordFile("C:\\F.DAT", 2, Access::kRead, Sharing::kDenyNone).Close();
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Files().faults().Clear();
    Files().faults().Add(Fault{c.op, "f.", 61, 0, 1});
    EXPECT_EQ(CodeOf([&] { c.action(Files()); }), 61);
    EXPECT_EQ(CodeOf([&] { c.action(Files()); }), 0);  // fired once only
    Files().faults().Add(Fault{c.op, "other", 61, 0, 1});
    EXPECT_EQ(CodeOf([&] { c.action(Files()); }), 0);  // another path is not touched
  }
}

TEST(DriveTable, LettersInEitherCaseAndTheDriveHoldingAPath) {
  DriveTable drives;
  drives.Map('e', "/mnt/cd/");
  drives.Map('F', "/mnt/cd/sub");
  drives.Map('G', "/mnt/cdrom");
  ASSERT_NE(drives.Find('E'), nullptr);
  EXPECT_EQ(*drives.Find('E'), "/mnt/cd");
  EXPECT_EQ(drives.Find('f'), drives.Find('F'));
  EXPECT_EQ(drives.Find('H'), nullptr);
  EXPECT_EQ(drives.drives().begin()->first, 'E');
  const struct {
    const char* host;
    char drive;
  } kCases[] = {
      {"/mnt/cd/x/y.txt", 'E'}, {"/mnt/cd", 'E'}, {"/mnt/cd/sub/z", 'F'}, {"/mnt/cd/subway", 'E'},
      {"/mnt/cdrom/a", 'G'},    {"/mnt/c", 0},    {"/other", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(drives.DriveHolding(c.host), c.drive);
  }
}

}  // namespace
}  // namespace tvr
