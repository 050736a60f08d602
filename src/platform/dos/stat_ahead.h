// The statuses of the files of one directory taken ahead on a few threads, for a reader
// that measures them one after another in a known order.
#pragma once

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tvr {

// The threads a FileSystem gives to measuring ahead when it is not told: one less than the
// processors the program may run on, at most three.
unsigned DefaultStatThreads();

// Names handed in the order they will be measured are measured ahead (fstatat without
// following a link, relative to a directory handle of its own) on `threads` threads; the
// reader then takes each answer in the same order. A taken answer is only ever a regular
// file's length: a name not measured yet, one that failed, a link or anything else is
// measured again by the reader as if nothing had been taken ahead, so no answer here can
// change what the reader makes of a file. The reader waits for a thread only a moment
// (kLongestWait), for a name the thread is measuring already.
//
// At most kSlots names are ahead at once; a slot is given to a new name only once no thread
// uses it any more. The threads start with the first directory and are joined when the
// StatAhead goes. All of it but the threads' own work runs on one thread, the reader's.
class StatAhead {
 public:
  static constexpr std::size_t kSlots = 128;
  // The names a thread takes at once.
  static constexpr std::size_t kTakenAtOnce = 4;
  // The longest the reader waits for the answer of a name a thread is measuring.
  static constexpr std::chrono::microseconds kLongestWait{20};

  // Test seam: called on a thread with each name's status as fstatat gave it (`error` 0 or
  // its errno), which it may change.
  using Hook = std::function<void(std::string_view name, int& error, struct stat& st)>;

  explicit StatAhead(unsigned threads) : thread_count_(threads) {}
  StatAhead(const StatAhead&) = delete;
  StatAhead& operator=(const StatAhead&) = delete;
  ~StatAhead();

  unsigned threads() const { return thread_count_; }

  // Measures the names handed from now on in the directory `directory_fd`, which is
  // duplicated (the caller may close its own), known as `directory`. The names of any
  // directory before are dropped. False when no handle could be had; nothing is then ahead.
  bool Begin(int directory_fd, std::string_view directory);
  // The directory the names ahead lie in; empty when none.
  const std::string& directory() const { return directory_; }
  // Drops every name ahead and lets the directory's handle go once no thread uses it.
  void End();

  // Names handed and not taken yet.
  std::size_t ahead() const { return static_cast<std::size_t>(tail_ - head_); }
  // Hands the next name in order; an empty one holds its place and is never measured or
  // taken.
  // False (and nothing handed) when no slot is free. Handed names wait for Publish.
  bool Add(std::string_view name);
  // Lets the threads at the names handed since the last Publish.
  void Publish();

  // The length of regular file `name` of the directory, when it is the next name in order
  // (names handed before it are passed over) and its answer is in; nullopt otherwise, and
  // then the caller measures it itself.
  std::optional<std::int64_t> Take(std::string_view name);

  // Test seams. With `wait`, Take waits for the answer of a name it finds instead of
  // passing it by, and Add for its slot instead of handing nothing: each answer is then
  // taken, so a test can tell what was made of it.
  // REQUIRES: called before the first Begin.
  void SetHookForTesting(Hook hook) { hook_ = std::move(hook); }
  void SetWaitForTesting(bool wait) { wait_ = wait; }
  // Answers taken, from the start.
  std::uint64_t taken() const { return taken_; }

 private:
  // A directory's own handle, closed by whoever lets go of it last.
  struct Handle {
    explicit Handle(int descriptor) : fd(descriptor) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle();
    int fd;
  };
  // One to a cache line: the reader looks at one slot while the threads write the next.
  struct alignas(64) Slot {
    std::string name;  // written by the reader while no thread may use the slot
    int error = 0;
    mode_t mode = 0;
    std::int64_t size = 0;
    // 1 + the number of the name whose answer is in, or that no thread will measure.
    std::atomic<std::uint64_t> done{0};
  };

  void Work(const std::stop_token& stop);
  // A thread without names spins for kSpin, or looks for them every kNap for kNapFor,
  // before it sleeps.
  static constexpr std::chrono::microseconds kSpin{300};
  static constexpr std::chrono::microseconds kNap{25};
  static constexpr std::chrono::milliseconds kNapFor{10};
  // Passes over the names before `number` that no thread has started, under mutex_.
  void DropUnstarted(std::uint64_t number);

  const unsigned thread_count_;
  Hook hook_;
  bool wait_ = false;
  std::array<Slot, kSlots> slots_;
  // The reader's own: the next name to take, the next to hand, and the directory.
  std::uint64_t head_ = 0;
  std::uint64_t tail_ = 0;
  std::string directory_;
  std::uint64_t taken_ = 0;

  std::mutex mutex_;
  std::condition_variable_any work_;
  // Under mutex_: names before published_ may be measured, from next_ on; handle_ is the
  // directory all of them lie in.
  std::atomic<std::uint64_t> published_ = 0;  // read, not written, without the lock too
  std::atomic<std::uint64_t> next_ = 0;       // read, not written, without the lock too
  std::shared_ptr<const Handle> handle_;
  bool spinning_ = false;  // a thread waits for names awake
  unsigned napping_ = 0;   // threads waiting for names a short while at a time
  unsigned sleeping_ = 0;  // threads waiting until they are woken

  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace tvr
