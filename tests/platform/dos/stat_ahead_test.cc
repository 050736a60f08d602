// The threads that measure ahead: a directory's handle stays open as long as a thread may
// still measure one of its names, and is let go once none can.
#include "platform/dos/stat_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/descriptors.h"
#include "support/scratch_dir.h"

namespace tvr {
namespace {

namespace fs = std::filesystem;
using test_support::DescriptorsOn;

class StatAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(test_support::MakeScratchDir("stat_ahead_test."));
    for (const char* dir : {"A", "B"}) {
      fs::create_directories(root_ / dir);
      std::ofstream(root_ / dir / "ONE.ZIP") << std::string(dir[0] == 'A' ? 10 : 20, 'x');
      std::ofstream(root_ / dir / "TWO.ZIP") << "y";
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  // A handle of its own on directory `name`, as the resolver gives one.
  DirHandle Open(const char* name) const {
    return DirHandle(open((root_ / name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

  fs::path root_;
};

TEST_F(StatAheadTest, AHandleStaysOpenWhileAThreadMeasuresInIt) {
  StatAhead ahead(1);
  ahead.SetWaitForTesting(true);
  // The one thread is held after measuring A's first name, before its answer is in.
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  ahead.SetHookForTesting([&](std::string_view name, int&, struct stat&) {
    if (name != "ONE.ZIP" || held.exchange(true)) return;
    while (!release.load()) std::this_thread::yield();
  });
  {
    DirHandle a = Open("A");
    ASSERT_TRUE(ahead.Begin(a.Share(), (root_ / "A").string()));
  }  // the caller's own handle is gone: the one left is the threads'
  ASSERT_TRUE(ahead.Add("ONE.ZIP", "ONE.ZIP"));
  ahead.Publish();
  while (!held.load()) std::this_thread::yield();
  // A's turn ends and B's begins while the thread is still in A: A stays open.
  ahead.End();
  {
    DirHandle b = Open("B");
    ASSERT_TRUE(ahead.Begin(b.Share(), (root_ / "B").string()));
  }
  EXPECT_EQ(DescriptorsOn(root_ / "A"), 1);
  EXPECT_EQ(DescriptorsOn(root_ / "B"), 1);
  ASSERT_TRUE(ahead.Add("ONE.ZIP", "ONE.ZIP"));
  ahead.Publish();
  release = true;
  // B's answer, which the thread gives after A's, is B's own file's.
  EXPECT_EQ(ahead.Take("ONE.ZIP"), 20);
  // A's answer is in: the next end of a turn lets A go, and B with its own.
  ahead.End();
  EXPECT_EQ(DescriptorsOn(root_ / "A"), 0);
  EXPECT_EQ(DescriptorsOn(root_ / "B"), 0);
}

}  // namespace
}  // namespace tvr
