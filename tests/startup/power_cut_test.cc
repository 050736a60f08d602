// A power cut at each operation of an import: only what was synced survives. A model of the
// disk keeps, for the board's tree, each file's bytes as of the last sync that covered it and
// each directory's entries as of the last sync of that directory (or of its file system).
// The import runs in a child process that stops dead at the cut and leaves the tree the
// model says survived; on it, undo must give back the board as it was (or find the board
// untouched), and a new import must run: no state wedges the board. Without a cut, what the
// model keeps is what the run left: a completed run loses no records.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "command_world.h"
#include "import/exit_status.h"

namespace tvr::command_test {
namespace {

// Files the run may leave other than the board's own: the log and history of runs, and the
// journals' bookkeeping.
const std::vector<std::string> kRunRecords = {"tvrcdup.log", "tvrcdup.hst"};

class DurableDisk {
 public:
  explicit DurableDisk(fs::path board) : board_(std::move(board)) { SyncAll(); }

  // What a sync of `host` with `scope` makes durable.
  void Sync(const fs::path& host, SyncScope scope) {
    switch (scope) {
      case SyncScope::kFile:
        SyncFile(host);
        break;
      case SyncScope::kDirectory:
        SyncDirectory(host.parent_path());
        break;
      case SyncScope::kFileSystem:
        SyncAll();
        break;
    }
  }

  // Writes the tree that survived under `to`.
  void WriteSurvivor(const fs::path& to) const {
    fs::create_directories(to);
    for (const auto& [dir, names] : entries_) {
      const fs::path at = to / fs::relative(dir, board_);
      fs::create_directories(at);
      for (const auto& [name, entry] : names) {
        if (entry.directory) {
          fs::create_directories(at / name);
          continue;
        }
        const auto content = contents_.find(entry.inode);
        WriteBytes(at / name, content == contents_.end() ? "" : content->second);
      }
    }
  }

 private:
  struct Entry {
    ino_t inode = 0;
    bool directory = false;
  };

  static ino_t InodeOf(const fs::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  void SyncFile(const fs::path& host) {
    if (fs::is_regular_file(host)) contents_[InodeOf(host)] = ReadBytes(host);
  }
  void SyncDirectory(const fs::path& dir) {
    if (!fs::is_directory(dir) || dir.string().rfind(board_.string(), 0) != 0) return;
    std::map<std::string, Entry>& names = entries_[dir];
    names.clear();
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      names[e.path().filename().string()] = {InodeOf(e.path()), e.is_directory()};
    }
  }
  void SyncAll() {
    SyncDirectory(board_);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(board_)) {
      if (e.is_directory()) SyncDirectory(e.path());
      if (e.is_regular_file()) SyncFile(e.path());
    }
  }

  fs::path board_;
  std::map<ino_t, std::string> contents_;
  std::map<fs::path, std::map<std::string, Entry>> entries_;
};

class PowerCutTest : public CommandWorldTest {
 protected:
  Ran Import() {
    return Run({"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--quiet"});
  }

  // The host path of a DOS path as this world maps it: C: is the root, bare names are the
  // board's.
  fs::path HostOf(std::string_view dos_path) const {
    std::string path(dos_path);
    for (char& c : path) c = c == '\\' ? '/' : c;
    if (path.size() >= 3 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':') {
      return root_ / path.substr(3);
    }
    return board_ / path;
  }

  // How many operations that may change the disk `words` makes on the board as it is.
  int Operations(const std::vector<std::string>& words) {
    int operations = 0;
    on_operation_ = [&](FileOp op, std::string_view, SyncScope) {
      if (op != FileOp::kRead && op != FileOp::kMeasure && op != FileOp::kLength) ++operations;
    };
    EXPECT_EQ(Run(words).status, 0);
    on_operation_ = nullptr;
    return operations;
  }

  // Runs the import in a child that stops dead before operation `cut` (counted from 1 over
  // the operations that may change the disk; 0: no cut) and leaves the surviving tree in
  // `survivor`. Returns 0 when it was cut, kCompleted or kFailed when it ran to its end.
  static constexpr int kCompleted = 100, kFailed = 99;
  int ImportCutAt(int cut, const fs::path& survivor) {
    return CutAt({"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--quiet"}, cut,
                 survivor);
  }
  int CutAt(const std::vector<std::string>& words, int cut, const fs::path& survivor) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      DurableDisk disk(board_);
      int seen = 0;
      on_operation_ = [&](FileOp op, std::string_view dos_path, SyncScope scope) {
        if (op == FileOp::kRead || op == FileOp::kMeasure || op == FileOp::kLength) return;
        if (++seen == cut) {
          disk.WriteSurvivor(survivor);
          _exit(0);
        }
        if (op == FileOp::kSync) disk.Sync(HostOf(dos_path), scope);
      };
      const int status = Run(words).status;
      disk.WriteSurvivor(survivor);
      _exit(status == 0 ? kCompleted : kFailed);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(PowerCutTest, EveryCutLeavesABoardUndoGivesBack) {
  ASSERT_EQ(Import().status, 0);  // run 1, whose journal must stay undoable
  Keep(board_);
  const Picture start = Board(kRunRecords);

  // The run without a cut: the model keeps exactly what it left.
  const fs::path whole = root_ / "whole";
  ASSERT_EQ(ImportCutAt(0, whole), kCompleted) << "the import did not complete";
  EXPECT_EQ(PictureOf(whole), Board()) << "a completed run lost what it wrote";
  // The number of operations, counted in the parent as the child counted them.
  Reset(board_);
  const int operations =
      Operations({"import", "--family", "walnut", "--cd", "D:", "--topic", "B", "--quiet"});
  ASSERT_GT(operations, 20);

  for (int cut = 1; cut <= operations; ++cut) {
    SCOPED_TRACE("cut before operation " + std::to_string(cut) + " of " +
                 std::to_string(operations));
    Reset(board_);
    const fs::path survivor = root_ / ("cut-" + std::to_string(cut));
    ASSERT_EQ(ImportCutAt(cut, survivor), 0);
    fs::remove_all(board_);
    fs::rename(survivor, board_);
    const bool begun = ReadBytes(board_ / "tvrcdup.jnl").find("\nrun 2 ") != std::string::npos;
    if (begun) {
      const Ran undone = Run({"undo"});
      EXPECT_EQ(undone.status, 0) << undone.err;
      EXPECT_EQ(Board(kRunRecords), start);
    } else {
      // The run's journal never became durable, so neither did any change of the board: all
      // but a journal move that the next run finishes is as it was.
      std::vector<std::string> leave_out = kRunRecords;
      leave_out.insert(leave_out.end(), {"tvrcdup.jno", "tvrcdup.jnt"});
      Picture board_start = start;
      board_start.erase("tvrcdup.jno");
      board_start.erase("tvrcdup.jnt");
      EXPECT_EQ(Board(leave_out), board_start);
    }
    const Ran next = Import();
    EXPECT_EQ(next.status, 0) << next.err;
    if (HasFailure()) break;
  }
}

// A power cut at each operation of an undo: the next undo finishes it, or finds it done, and
// the board is as it was before the import taken back, whichever it met; the import before
// that stays undoable.
TEST_F(PowerCutTest, EveryCutOfAnUndoLeavesABoardTheNextUndoFinishes) {
  ASSERT_EQ(Import().status, 0);
  const Picture before = Board(kRunRecords);
  ASSERT_EQ(Import().status, 0);
  Keep(board_);
  const int operations = Operations({"undo"});
  ASSERT_GT(operations, 5);
  for (int cut = 1; cut <= operations; ++cut) {
    SCOPED_TRACE("cut before operation " + std::to_string(cut) + " of " +
                 std::to_string(operations));
    Reset(board_);
    const fs::path survivor = root_ / ("undo-cut-" + std::to_string(cut));
    ASSERT_EQ(CutAt({"undo"}, cut, survivor), 0);
    fs::remove_all(board_);
    fs::rename(survivor, board_);
    const Ran again = Run({"undo"});
    EXPECT_TRUE(again.status == 0 || again.status == kExitNothingToUndo) << again.err;
    std::vector<std::string> leave_out = kRunRecords;
    leave_out.push_back("tvrcdup.jnt");
    Picture expected = before;
    expected.erase("tvrcdup.jnt");
    EXPECT_EQ(Board(leave_out), expected) << again.err;
    const Ran first = Run({"undo", "1"});
    EXPECT_EQ(first.status, 0) << first.err;
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace tvr::command_test
