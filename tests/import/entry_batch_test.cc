// The entry writer's batches: a directory's entries go out together, each shown and counted
// only once it is on the file; a write that fails inside a batch keeps the whole entries
// before the one it failed on; a stop writes the entries built before it.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "import/file_entry.h"
#include "import_fixture.h"

namespace tvr::import_test {
namespace {

// What the data file held on the disk as each entry was shown.
struct SizeWatcher : FakeObserver {
  void EntryWritten(const EntryProgress& p) override {
    FakeObserver::EntryWritten(p);
    sizes.push_back(static_cast<std::int64_t>(fs::file_size(*data_file)));
  }
  const fs::path* data_file = nullptr;
  std::vector<std::int64_t> sizes;
};

class EntryBatchTest : public ImportFixture {
 protected:
  // \A lists `count` files, none on the disc but the first three (10, 20 and 30 bytes).
  void LayOut(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
      std::string name = "F" + std::to_string(i) + ".ZIP";
      lines.push_back(name + std::string(13 - name.size(), ' ') + "file " + std::to_string(i));
      if (i <= 3) DiscFile("A/" + name, 10 * i);
    }
    Disc("_bbs/dirs.txt", DosLines({"\\A First"}));
    Disc("A/files.bbs", DosLines(lines));
  }
};

TEST_F(EntryBatchTest, EntriesAreShownOnceTheyAreOnTheFile) {
  // 450 entries fit in the 256 KiB of one write.
  struct Case {
    int entries;
    std::vector<std::int64_t> on_file;  // entries on the file as entry 1, 2, ... is shown
  };
  std::vector<std::int64_t> thousand;
  for (int k = 1; k <= 1000; ++k) thousand.push_back(k <= 450 ? 450 : k <= 900 ? 900 : 1000);
  const Case cases[] = {{1, {1}}, {3, {3, 3, 3}}, {1000, thousand}};
  const fs::path data_file = data_ / "CD000000.DAT";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " entries");
    ClearBoard();
    LayOut(c.entries);
    Prepare(DiscFamily::kWalnutCreek);
    SizeWatcher watcher;
    watcher.data_file = &data_file;
    ASSERT_EQ(RunImport(state(), choices_, watcher).status, 0);
    std::vector<std::int64_t> on_file;
    for (const std::int64_t size : watcher.sizes) on_file.push_back(size / 582);
    EXPECT_EQ(on_file, c.on_file);
    const std::string data = DataFile("CD000000");
    ASSERT_EQ(data.size(), static_cast<std::size_t>(c.entries) * 582);
    EXPECT_EQ(data.substr(0, 582), EntryBytes("F1.ZIP", 10, "file 1", "CD000000", 1));
    EXPECT_EQ(
        data.substr(data.size() - 582),
        EntryBytes("F" + std::to_string(c.entries) + ".ZIP", c.entries <= 3 ? 10 * c.entries : 0,
                   "file " + std::to_string(c.entries), "CD000000", 2 * c.entries - 1));
    EXPECT_EQ(watcher.files_total, c.entries);
  }
}

// A disk that fills part-way through the second entry of a batch: the file is cut back to the
// first, whole, and the rest goes as the policy answers the failure of that entry's write.
TEST_F(EntryBatchTest, AShortWriteInsideABatchKeepsTheWholeEntriesBeforeIt) {
  struct Case {
    const char* label;
    int code, times;
    int status;
    std::string entries;  // Summary of CD000000
    std::int64_t shown;
  };
  const Case cases[] = {
      {"61 once: the entry is written again, then the rest", 61, 1, 0,
       "F1.ZIP=10#1,F2.ZIP=20#3,F3.ZIP=30#5", 3},
      {"61 for good: retried to the bound, then the run ends", 61, -1, 1, "F1.ZIP=10#1", 1},
      {"57: the run ends", 57, 1, 1, "F1.ZIP=10#1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearBoard();
    LayOut(3);
    Prepare(DiscFamily::kWalnutCreek);
    Fault fault{FileOp::kWrite, "CD000000", c.code, 1, c.times};
    fault.written = 100;
    file_system().faults().Add(fault);
    Continue();
    EXPECT_EQ(exit_status(), c.status) << failure_report();
    EXPECT_EQ(Summary(DataFile("CD000000")), c.entries);
    EXPECT_EQ(DataFile("CD000000").size() % 582, 0u);
    EXPECT_EQ(progress().files_total, c.shown);
  }
}

// A stop between two lines writes the entries built before it, whole, and says how many.
TEST_F(EntryBatchTest, AStopWritesTheEntriesBuiltBeforeIt) {
  LayOut(3);
  Prepare(DiscFamily::kWalnutCreek);
  file_system().faults().Observe([&](FileOp op, std::string_view path, SyncScope) {
    if (op == FileOp::kMeasure && path.find("F2.ZIP") != std::string_view::npos) {
      state().stop_signal = SIGINT;
    }
  });
  Continue();
  EXPECT_EQ(exit_status(), 130);
  EXPECT_EQ(failure_report(),
            "stopped by the operator after 2 entries; every record written is whole");
  EXPECT_EQ(Summary(DataFile("CD000000")), "F1.ZIP=10#1,F2.ZIP=20#3");
  EXPECT_EQ(progress().files_total, 2);
}

// A DOS program's lock on the data file, as its emulator takes one for a share mode (a byte
// at 4 GiB) or a region (its first entry), holds the append off: it waits, then fails with
// 70, and nothing of the batch is written.
TEST_F(EntryBatchTest, AnotherProgramsLockOnTheDataFileHoldsTheAppendOff) {
  struct Case {
    const char* label;
    short type;
    off_t start, length;
  };
  const Case cases[] = {{"a share mode's read lock at 4 GiB", F_RDLCK, off_t{1} << 32, 1},
                        {"a write lock on a region", F_WRLCK, 0, 582}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClearBoard();
    LayOut(3);
    WriteBytes(data_ / "CD000000.DAT", "");  // empty: the import takes it over
    const int other = open((data_ / "CD000000.DAT").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock lock {};
    lock.l_type = c.type;
    lock.l_whence = SEEK_SET;
    lock.l_start = c.start;
    lock.l_len = c.length;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0);
    Prepare(DiscFamily::kWalnutCreek);
    state().step_attempts = 1;  // one wait, then the run ends
    Continue();
    close(other);
    EXPECT_EQ(exit_status(), 1);
    EXPECT_EQ(failure_report().rfind("70 ", 0), 0u) << failure_report();
    EXPECT_EQ(DataFile("CD000000"), "");
    EXPECT_EQ(progress().files_total, -1);  // no entry shown
  }
}

}  // namespace
}  // namespace tvr::import_test
