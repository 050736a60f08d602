// The fault seam of the DOS file services: tests make chosen operations fail with a
// chosen DOS code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvr {

// Kinds of operation that a fault can be injected into.
enum class FileOp {
  kOpen,
  kRead,
  kWrite,
  kLength,
  kMeasure,
  kClose,
  kTruncate,
  kSync,
  kRemove,
  kRename,
};
inline constexpr std::size_t kFileOpKinds = 10;

// Test seam: make chosen operations fail with a chosen code.
struct Fault {
  FileOp op = FileOp::kOpen;
  std::string
      path_contains;  // matched against the DOS path, ignoring letter case; empty matches all
  int code = 57;
  int skip = 0;   // let this many matching operations pass first
  int times = 1;  // then fail this many times; -1 for ever
  // kWrite only: a short write. This many bytes of the write (at most all of them) reach the
  // file before it fails with `code`, as a disk that fills part-way does; -1 for none.
  std::int64_t written = -1;
};

// What a sync (FileOp::kSync) makes durable: one file's data, the entries of the directory
// that holds the path, or everything on the file system that holds it.
enum class SyncScope { kFile, kDirectory, kFileSystem };

// Test seam: told of every operation before it is made (a sync with its scope; every other
// operation as kFile), on the thread that makes it.
using OperationObserver = std::function<void(FileOp, std::string_view dos_path, SyncScope)>;

class FaultInjector {
 public:
  void Add(Fault fault) { faults_.push_back(std::move(fault)); }
  void Clear() { faults_.clear(); }
  void Observe(OperationObserver observer) { observer_ = std::move(observer); }
  // Throws DosError when a fault fires for this operation.
  void Check(FileOp op, std::string_view dos_path, SyncScope scope = SyncScope::kFile) {
    ++seen_[static_cast<std::size_t>(op)];
    if (observer_) observer_(op, dos_path, scope);
    if (!faults_.empty()) CheckArmed(op, dos_path);
  }
  // The fault that fires for this operation, counted as fired; nullopt when none does.
  std::optional<Fault> Fire(FileOp op, std::string_view dos_path) {
    ++seen_[static_cast<std::size_t>(op)];
    if (observer_) observer_(op, dos_path, SyncScope::kFile);
    if (faults_.empty()) return std::nullopt;
    return FireArmed(op, dos_path);
  }
  bool empty() const { return faults_.empty(); }
  // How many operations of `op` were checked so far: a test counts a run's operations,
  // then fails each in turn.
  int seen(FileOp op) const { return seen_[static_cast<std::size_t>(op)]; }

 private:
  // Check and Fire once a fault is armed (the operation already counted).
  void CheckArmed(FileOp op, std::string_view dos_path);
  std::optional<Fault> FireArmed(FileOp op, std::string_view dos_path);

  std::vector<Fault> faults_;
  std::array<int, kFileOpKinds> seen_{};
  OperationObserver observer_;
};

}  // namespace tvr
