// The listed files measured ahead on threads: the board comes out byte for byte as when each
// file is measured at its own step, whatever the threads saw, and the threads let go of the
// directory however the area ends.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "import_fixture.h"
#include "support/descriptors.h"

namespace tvr::import_test {
namespace {

using test_support::DescriptorsOn;
using test_support::OpenDescriptors;

// Every file of the board, by its path below it.
std::map<std::string, std::string> BoardFiles(const fs::path& board) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(board)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), board).string()] = ReadBytes(entry.path());
    }
  }
  return files;
}

// The FileSize of each entry of a data file, by its FileName.
std::map<std::string, std::int64_t> Sizes(std::string_view data) {
  std::map<std::string, std::int64_t> sizes;
  for (std::size_t at = 0; at + 582 <= data.size(); at += 582) {
    std::int64_t size = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      size |= static_cast<std::int64_t>(static_cast<unsigned char>(data[at + 378 + i])) << (8 * i);
    }
    std::string name(data.substr(at + 382, 12));
    name.erase(name.find_last_not_of(' ') + 1);
    sizes[name] = size;
  }
  return sizes;
}

class MeasureAheadTest : public ImportFixture {
 protected:
  // \A lists every kind of name a listing may hold, among many plain files so that the
  // threads have names ahead: a file in another letter case, one missing, a directory, a
  // link inside to a file, a link out of the drive, a link to nothing, a name in a
  // directory below, a name listed twice, blank and blank-led lines.
  void LayOut() {
    std::vector<std::string> lines = {"   heading line", ""};
    const auto list = [&](const std::string& name) {
      lines.push_back(name + std::string(13 - std::min<std::size_t>(name.size(), 12), ' ') +
                      "about " + name);
    };
    for (int i = 1; i <= 300; ++i) {
      const std::string name = "F" + std::to_string(i) + ".ZIP";
      DiscFile("A/" + name, 100 + i);
      list(name);
      if (i == 20) {
        DiscFile("A/lower.zip", 7);
        list("LOWER.ZIP");
        list("MISSING.ZIP");
        fs::create_directories(disc_ / "A" / "SUBDIR");
        list("SUBDIR");
        fs::create_symlink("F1.ZIP", disc_ / "A" / "INLINK.ZIP");
        list("INLINK.ZIP");
        fs::create_symlink("/etc/hostname", disc_ / "A" / "OUTLINK.ZIP");
        list("OUTLINK.ZIP");
        fs::create_symlink("NOWHERE.ZIP", disc_ / "A" / "DANGLE.ZIP");
        list("DANGLE.ZIP");
        DiscFile("A/SUBDIR/I.ZIP", 9);
        list("SUBDIR\\I.ZIP");
        list("F5.ZIP");
        lines.push_back("");
        lines.push_back(" blank-led");
      }
    }
    Disc("_bbs/dirs.txt", DosLines({"\\A First", "\\B Second"}));
    Disc("A/files.bbs", DosLines(lines));
    DiscFile("B/ONE.ZIP", 11);
    Disc("B/files.bbs", DosLines({"ONE.ZIP      one", "TWO.ZIP      two"}));
  }

  // The board after one import with `threads` measuring ahead; `wait`: every answer the
  // threads give is taken, as if they were never behind.
  std::map<std::string, std::string> Import(unsigned threads, bool wait,
                                            StatAhead::Hook hook = {}) {
    ClearBoard();
    Prepare(DiscFamily::kWalnutCreek);
    file_system().SetMeasureThreads(threads);
    file_system().stat_ahead().SetWaitForTesting(wait);
    if (hook) file_system().stat_ahead().SetHookForTesting(std::move(hook));
    Continue();
    taken_ = file_system().stat_ahead().taken();
    std::map<std::string, std::string> result = BoardFiles(board_);
    result["(status)"] = std::to_string(exit_status()) + " " + failure_report();
    return result;
  }

  std::uint64_t taken_ = 0;
};

TEST_F(MeasureAheadTest, TheBoardIsTheSameWithTheThreadsOnOrOff) {
  LayOut();
  const std::map<std::string, std::string> alone = Import(0, false);
  // The links that lead out of the drive or nowhere fail their steps, which are skipped.
  ASSERT_EQ(exit_status(), 3);
  ASSERT_TRUE(failure_report().starts_with(
      "went on past 2 skipped steps; the first: 75 Path/File access error: D:\\A\\OUTLINK.ZIP"))
      << failure_report();
  ASSERT_EQ(taken_, 0u);
  // Written by hand: what each kind of name measures.
  const std::map<std::string, std::int64_t> sizes = Sizes(DataFile("CD000000"));
  EXPECT_EQ(sizes.size(), 307u);  // F5.ZIP twice
  EXPECT_EQ(sizes.at("F300.ZIP"), 400);
  EXPECT_EQ(sizes.at("LOWER.ZIP"), 7);
  EXPECT_EQ(sizes.at("MISSING.ZIP"), 0);
  EXPECT_EQ(sizes.at("SUBDIR"), 0);
  EXPECT_EQ(sizes.at("INLINK.ZIP"), 101);
  EXPECT_EQ(sizes.at("DANGLE.ZIP"), 0);
  EXPECT_EQ(sizes.at("SUBDIR\\I.ZIP"), 9);

  struct Case {
    const char* label;
    unsigned threads;
    bool wait;
  };
  for (const Case c : {Case{"three threads", 3, false}, Case{"one thread", 1, false},
                       Case{"three threads, every answer taken", 3, true}}) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Import(c.threads, c.wait), alone);
    // Taken: F2.ZIP to F300.ZIP and ONE.ZIP, whose names were handed as their areas were
    // made. Measured at their steps: F1.ZIP (the board's data directory, first read as A's
    // area is made, drops what was ahead), LOWER.ZIP (the threads look for the name as
    // listed), the names that are no plain files of A, and F5.ZIP listed again after the
    // name in the directory below.
    if (c.wait) {
      EXPECT_EQ(taken_, 300u);
    }
  }
}

// What the threads saw is only ever taken for a regular file: a failure, a link, anything
// else is measured again at the step, with the step's own result.
TEST_F(MeasureAheadTest, AnAnswerThatIsNoRegularFileIsMeasuredAgain) {
  LayOut();
  const std::map<std::string, std::string> alone = Import(0, false);
  struct Case {
    const char* label;
    int error;
    mode_t mode;
  };
  for (const Case c : {Case{"EIO", EIO, S_IFREG}, Case{"ENOENT", ENOENT, S_IFREG},
                       Case{"EACCES", EACCES, S_IFREG}, Case{"a link", 0, S_IFLNK},
                       Case{"a directory", 0, S_IFDIR}, Case{"a device", 0, S_IFCHR}}) {
    SCOPED_TRACE(c.label);
    const auto hook = [c](std::string_view name, int& error, struct stat& st) {
      if (name.starts_with("F1")) {  // F1.ZIP, F10.ZIP ... F199.ZIP
        error = c.error;
        st.st_mode = c.mode;
        st.st_size = 1;
      }
    };
    EXPECT_EQ(Import(3, true, hook), alone);
    EXPECT_EQ(taken_, 300u - 110);  // F10-F19, F100-F199 measured at their steps
  }
  // And a regular file's answer is the one taken: the proof that the cases above went
  // through the threads.
  const auto resized = [](std::string_view name, int&, struct stat& st) {
    if (name == "F250.ZIP") st.st_size = 12345;
  };
  Import(3, true, resized);
  EXPECT_EQ(Sizes(DataFile("CD000000")).at("F250.ZIP"), 12345);
}

// A directory's names are handed as its area is made, before its listing is read, and the
// names its lines give again later are not handed twice: each file is measured once.
TEST_F(MeasureAheadTest, NamesHandedBeforeTheListingIsReadAreMeasuredOnce) {
  // The first area lists the board's data directory for the first time, which drops what
  // was ahead for it; the second is the one looked at.
  DiscFile("S/ONE.ZIP", 1);
  Disc("S/files.bbs", DosLines({"ONE.ZIP      one"}));
  std::vector<std::string> lines;
  for (int i = 1; i <= 200; ++i) {
    const std::string name = "G" + std::to_string(i) + ".ZIP";
    DiscFile("C/" + name, i);
    lines.push_back(name + std::string(13 - name.size(), ' ') + "about " + name);
  }
  Disc("C/files.bbs", DosLines(lines));
  Disc("_bbs/dirs.txt", DosLines({"\\S Small", "\\C Many"}));
  std::mutex mutex;
  std::map<std::string, int> measured;
  const auto count = [&](std::string_view name, int&, struct stat&) {
    const std::lock_guard lock(mutex);
    ++measured[std::string(name)];
  };
  const std::map<std::string, std::string> board = Import(3, true, count);
  EXPECT_EQ(exit_status(), 0) << failure_report();
  for (int i = 1; i <= 200; ++i) {
    const std::string name = "G" + std::to_string(i) + ".ZIP";
    EXPECT_EQ(measured[name], 1) << name;
  }
  EXPECT_EQ(Sizes(DataFile("CD000001")).at("G200.ZIP"), 200);
  EXPECT_EQ(Import(0, false), board);
}

// A directory whose files are named in other letters than its listing gives them is read
// once a second name is found so; from then on each file is taken by the name it is listed
// as, which stands for the real name the listing gave it when it was handed.
TEST_F(MeasureAheadTest, ADirectoryReadForItsLetterCaseIsTakenByItsListedNames) {
  std::vector<std::string> lines;
  const auto list = [&](const std::string& name) {
    lines.push_back(name + std::string(13 - name.size(), ' ') + "about " + name);
  };
  for (int i = 1; i <= 60; ++i) {
    DiscFile("L/g" + std::to_string(i) + ".zip", i);
    list("G" + std::to_string(i) + ".ZIP");
    if (i == 30) {
      // Two files one name apart only by letter case: the exact one is each name's file.
      DiscFile("L/DUP.ZIP", 1000);
      DiscFile("L/Dup.zip", 2000);
      list("DUP.ZIP");
      list("Dup.zip");
      list("dUP.ZIP");
      list("NONE.ZIP");
      fs::create_directories(disc_ / "L" / "sub");
      list("SUB");
    }
  }
  Disc("L/files.bbs", DosLines(lines));
  Disc("_bbs/dirs.txt", DosLines({"\\L Lower"}));
  const std::map<std::string, std::string> alone = Import(0, false);
  EXPECT_EQ(exit_status(), 0) << failure_report();
  const std::map<std::string, std::int64_t> sizes = Sizes(DataFile("CD000000"));
  EXPECT_EQ(sizes.at("G60.ZIP"), 60);
  EXPECT_EQ(sizes.at("DUP.ZIP"), 1000);
  EXPECT_EQ(sizes.at("Dup.zip"), 2000);
  EXPECT_EQ(sizes.at("NONE.ZIP"), 0);
  EXPECT_EQ(Import(3, true), alone);
  // Every regular file's name but the two found before the directory was read: dUP.ZIP
  // too, whose file the listing gave as the resolver does.
  EXPECT_EQ(taken_, 60u + 3 - 2);
}

// The listing read ahead as an area is made is the one the area's lines are then read
// from: the seam sees its open and every read of it all the same, in the same order, and a
// fault there ends the run as it does with no thread.
TEST_F(MeasureAheadTest, TheSeamSeesTheListingReadAheadAsItsOwn) {
  LayOut();
  std::vector<std::string> seen;
  const auto observe = [&] {
    seen.clear();
    file_system().faults().Observe([&](FileOp op, std::string_view path, SyncScope) {
      seen.push_back(std::to_string(static_cast<int>(op)) + " " + std::string(path));
    });
  };
  struct Case {
    const char* label;
    FileOp op;
    int skip;
  };
  for (const Case c :
       {Case{"no fault", FileOp::kOpen, -1}, Case{"its open", FileOp::kOpen, 0},
        Case{"its first read", FileOp::kRead, 0}, Case{"a later read", FileOp::kRead, 40}}) {
    SCOPED_TRACE(c.label);
    std::map<std::string, std::vector<std::string>> seen_by;
    std::map<std::string, std::map<std::string, std::string>> boards;
    for (const unsigned threads : {0u, 3u}) {
      ClearBoard();
      Prepare(DiscFamily::kWalnutCreek);
      file_system().SetMeasureThreads(threads);
      file_system().stat_ahead().SetWaitForTesting(true);
      observe();
      if (c.skip >= 0) {
        file_system().faults().Add(
            Fault{.op = c.op, .path_contains = "\\A\\files.bbs", .code = 30, .skip = c.skip});
      }
      Continue();
      const std::string key = std::to_string(threads);
      boards[key] = BoardFiles(board_);
      boards[key]["(status)"] = std::to_string(exit_status()) + " " + failure_report();
      seen_by[key] = seen;
    }
    EXPECT_EQ(boards["3"], boards["0"]);
    EXPECT_EQ(seen_by["3"], seen_by["0"]);
    if (c.skip >= 0) {
      EXPECT_NE(exit_status(), 0) << failure_report();
    }
  }
}

// The next directory's listing is looked at before the area before it writes its entries,
// so that its names are measured while they go out; the area's own names were all taken.
// What was looked at is let go however the index ends: at its end, or by a stop before the
// next area is made.
TEST_F(MeasureAheadTest, TheNextListingIsMeasuredWhileTheEntriesBeforeItGoOut) {
  LayOut();
  const fs::path next_listing = fs::canonical(disc_ / "B" / "files.bbs");
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped as A's entries go out" : "to the end");
    ClearBoard();
    Prepare(DiscFamily::kWalnutCreek);
    file_system().SetMeasureThreads(3);
    std::vector<std::string> ahead_at_writes;
    file_system().faults().Observe([&](FileOp op, std::string_view path, SyncScope) {
      if (op != FileOp::kWrite || path.find("CD000000.DAT") == std::string_view::npos) return;
      ahead_at_writes.push_back(file_system().stat_ahead().directory());
      if (stop) state().stop_signal = SIGINT;
    });
    Continue();
    ASSERT_FALSE(ahead_at_writes.empty());
    EXPECT_TRUE(ahead_at_writes.back().ends_with("/B")) << ahead_at_writes.back();
    if (stop) {
      EXPECT_EQ(exit_status(), 130) << failure_report();
    } else {
      EXPECT_EQ(exit_status(), 3) << failure_report();
      EXPECT_EQ(Sizes(DataFile("CD000001")).at("ONE.ZIP"), 11);
    }
    EXPECT_TRUE(file_system().stat_ahead().directory().empty());
    EXPECT_EQ(DescriptorsOn(next_listing), 0);
  }
}

// However the area's lines end, the directory's own handle is let go and the threads end
// with the file services (under the sanitizers a thread left running is a leak).
TEST_F(MeasureAheadTest, AStopOrAFailureInTheMiddleLetsTheDirectoryGo) {
  LayOut();
  const fs::path dir = fs::canonical(disc_ / "A");
  struct Case {
    const char* label;
    bool stop;
  };
  for (const Case c : {Case{"a stop", true}, Case{"an exception", false}}) {
    SCOPED_TRACE(c.label);
    ClearBoard();
    Prepare(DiscFamily::kWalnutCreek);
    file_system().SetMeasureThreads(3);
    int ahead_at_end = -1;
    std::string open_at_end;
    file_system().faults().Observe([&](FileOp op, std::string_view path, SyncScope) {
      if (op != FileOp::kMeasure || path.find("\\F150.ZIP") == std::string_view::npos) return;
      ahead_at_end = DescriptorsOn(dir);
      if (ahead_at_end != 1) open_at_end = OpenDescriptors();
      if (c.stop) {
        state().stop_signal = SIGINT;
      } else {
        throw std::runtime_error("broken");
      }
    });
    if (c.stop) {
      Continue();
      EXPECT_EQ(exit_status(), 130) << failure_report();
    } else {
      EXPECT_THROW(Continue(), std::runtime_error);
    }
    // One descriptor was open in the middle of the area: the resolver's handle, which the
    // threads share, also across the directory's two turns (A is begun again after the name
    // in SUBDIR).
    EXPECT_EQ(ahead_at_end, 1) << open_at_end;
    EXPECT_TRUE(file_system().stat_ahead().directory().empty());
    // The threads may still hold the handle a moment; they are joined with the services.
    state_.reset();
    file_system_.reset();
    EXPECT_EQ(DescriptorsOn(dir), 0) << OpenDescriptors();
  }
}

// A data directory that holds many data files past the areas' count: the search for a free
// number measures them ahead, and finds what it finds probing each at its own step, whatever
// kind of file a number names and whatever a probe meets.
TEST_F(MeasureAheadTest, TheSearchForAFreeNumberIsMeasuredAhead) {
  struct Case {
    const char* label;
    std::vector<Fault> faults;
  };
  const Case cases[] = {
      {"every probe as the host answers it", {}},
      {"a probe that fails passes its number over", {{FileOp::kMeasure, "CD000150.DAT", 75, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The board after an import of two directories, with `threads` measuring ahead.
    const auto import = [&](unsigned threads) {
      ClearBoard();
      // More data files in a row than are ever ahead at once, among them a directory, a
      // link to a data file and an empty data file; then more beyond it.
      for (int n = 0; n < 400; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "CD%06d.DAT", n);
        const fs::path path = data_ / name;
        if (n == 100) {
          fs::create_directory(path);
        } else if (n == 200) {
          fs::create_symlink("CD000001.DAT", path);
        } else if (n != 250) {
          WriteBytes(path, std::string(582, 'e'));
        } else {
          WriteBytes(path, "");
        }
      }
      Disc("_bbs/dirs.txt", DosLines({"\\A First", "\\B Second"}));
      DiscFile("A/ONE.ZIP", 11);
      Disc("A/files.bbs", DosLines({"ONE.ZIP      one"}));
      DiscFile("B/TWO.ZIP", 22);
      Disc("B/files.bbs", DosLines({"TWO.ZIP      two"}));
      Prepare(DiscFamily::kWalnutCreek);
      file_system().SetMeasureThreads(threads);
      file_system().stat_ahead().SetWaitForTesting(true);
      for (const Fault& f : c.faults) file_system().faults().Add(f);
      Continue();
      taken_ = file_system().stat_ahead().taken();
      std::map<std::string, std::string> result = BoardFiles(board_);
      result["(status)"] = std::to_string(exit_status()) + " " + failure_report();
      return result;
    };
    const std::map<std::string, std::string> alone = import(0);
    ASSERT_EQ(taken_, 0u);
    // The empty data file is taken over; the second area's search goes on past it, to the
    // first number without a data file.
    const std::string areas = Database();
    ASSERT_EQ(areas.size(), 2u * 131);
    EXPECT_EQ(areas.substr(0, 8), "CD000250");
    EXPECT_EQ(areas.substr(131, 8), "CD000400");
    // The directory cannot be opened as a data file: its probe is a step skipped.
    EXPECT_TRUE(alone.at("(status)").starts_with("3 went on past ")) << alone.at("(status)");
    const std::map<std::string, std::string> ahead = import(3);
    // Nearly every number probed was measured ahead: all but the first of each search, and
    // those that are no regular file or whose probe failed.
    EXPECT_GT(taken_, 390u);
    EXPECT_EQ(ahead, alone);
  }
}

}  // namespace
}  // namespace tvr::import_test
