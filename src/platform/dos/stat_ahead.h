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

#include "platform/dos/dir_handle.h"

namespace tvr {

// The threads a FileSystem gives to measuring ahead when it is not told: one less than the
// processors the program may run on, at most three.
unsigned DefaultStatThreads();

// Names handed in the order they will be measured are measured ahead (fstatat without
// following a link, relative to the directory's open handle) on `threads` threads; the
// reader then takes each answer in the same order. A taken answer is only ever a regular
// file's length: a name not measured yet, one that failed, a link or anything else is
// measured again by the reader as if nothing had been taken ahead, so no answer here can
// change what the reader makes of a file. The reader waits for a thread only a moment
// (kLongestWait), for a name the thread is measuring already.
//
// At most kSlots names are ahead at once; a slot is given to a new name only once no thread
// uses it any more. The threads claim one name at a time, without a lock, so that the few
// names the reader takes next are measured side by side. The threads start with the first
// directory and are joined when the StatAhead goes. All of it but the threads' own work runs
// on one thread, the reader's.
class StatAhead {
 public:
  static constexpr std::size_t kSlots = 128;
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

  // Measures the names handed from now on in the directory open as `handle` (shared with
  // the caller, and held as long as a thread uses it), known as `directory`. The names of
  // any directory before are dropped. False when no handle was given or no thread could be
  // had; nothing is then ahead.
  bool Begin(DirHandle handle, std::string_view directory);
  // The directory the names ahead lie in; empty when none.
  const std::string& directory() const { return directory_; }
  // Drops every name ahead; the directory's handle is let go here, or at a later Begin or End
  // once no thread uses it.
  void End();

  // Names handed and not taken yet.
  std::size_t ahead() const { return static_cast<std::size_t>(tail_ - head_); }
  // Hands the next name in order, with the name it was `listed` as; an empty name holds
  // its place and is never measured or taken.
  // False (and nothing handed) when no slot is free. Handed names wait for Publish.
  bool Add(std::string_view name, std::string_view listed);
  // Lets the threads at the names handed since the last Publish.
  void Publish();

  // The length of regular file `name` of the directory, when it is the next name in order
  // (names handed before it are passed over) and its answer is in; nullopt otherwise, and
  // then the caller measures it itself.
  std::optional<std::int64_t> Take(std::string_view name);
  // Take, for the name handed as listed as `listed`.
  std::optional<std::int64_t> TakeListed(std::string_view listed);

  // Test seams. With `wait`, Take waits for the answer of a name it finds instead of
  // passing it by, and Add for its slot instead of handing nothing: each answer is then
  // taken, so a test can tell what was made of it.
  // REQUIRES: called before the first Begin.
  void SetHookForTesting(Hook hook) { hook_ = std::move(hook); }
  void SetWaitForTesting(bool wait) { wait_ = wait; }
  // Answers taken, from the start.
  std::uint64_t taken() const { return taken_; }

 private:
  // Apart from its neighbours' cache lines: the reader looks at one slot while the threads
  // write the next.
  struct alignas(64) Slot {
    // Written by the reader while no thread may use the slot: the name and the directory
    // it lies in, whose handle the reader keeps open as long as a thread may use it.
    std::string name;
    std::string listed;
    int directory_fd = -1;
    int error = 0;
    mode_t mode = 0;
    std::int64_t size = 0;
    // 1 + the number of the name whose answer is in, or that no thread will measure.
    std::atomic<std::uint64_t> done{0};
  };

  void Work(const std::stop_token& stop);
  // Take, for the next name ahead whose `field` is `name`.
  std::optional<std::int64_t> TakeBy(std::string Slot::*field, std::string_view name);
  // The next published name no thread has claimed, now claimed; nullopt when there is none.
  std::optional<std::uint64_t> Claim();
  // Waits, as below, until names are published; false when the thread is to stop.
  bool WaitForNames(const std::stop_token& stop);
  // A thread without names spins for kSpin, or looks for them every kNap for kNapFor,
  // before it sleeps.
  static constexpr std::chrono::microseconds kSpin{300};
  static constexpr std::chrono::microseconds kNap{25};
  static constexpr std::chrono::milliseconds kNapFor{10};
  // Passes over the names before `number` that no thread has claimed; the first of them,
  // `number` when there is none.
  std::uint64_t DropUnstarted(std::uint64_t number);
  // Lets go of the handles of the directories whose turns ended and whose names all have
  // their answers in.
  void LetEndedTurnsGo();

  const unsigned thread_count_;
  Hook hook_;
  bool wait_ = false;
  std::array<Slot, kSlots> slots_;
  // The reader's own: the next name to take, the next to hand, and the directory and its
  // handle.
  std::uint64_t head_ = 0;
  std::uint64_t tail_ = 0;
  std::string directory_;
  DirHandle handle_;
  std::uint64_t turn_begin_ = 0;  // the number of the directory's first name
  std::uint64_t taken_ = 0;
  // Directories whose turns ended while a thread could still be measuring one of their
  // names, numbered from `begin` to before `end`. Only the reader shares and lets go of a
  // handle: a thread only uses the descriptor, so that no count is moved by two processors
  // at once.
  struct EndedTurn {
    DirHandle handle;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };
  std::vector<EndedTurn> ended_;

  // Names before published_ may be measured, from next_ on. published_ moves on only under
  // mutex_, so that a thread that found no names under it and waits is told of new ones;
  // next_ moves on by compare-and-swap, as a thread claims a name or the reader passes over
  // names no thread has claimed.
  std::atomic<std::uint64_t> published_ = 0;
  std::atomic<std::uint64_t> next_ = 0;
  std::mutex mutex_;
  std::condition_variable_any work_;
  bool spinning_ = false;  // under mutex_: a thread waits for names awake
  unsigned napping_ = 0;   // under mutex_: threads waiting for names a while at a time
  // Threads waiting until they are woken: written under mutex_, read without it too.
  std::atomic<unsigned> sleeping_ = 0;

  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace tvr
