// The signals that ask a running import to stop: Ctrl+C (SIGINT), a request to end
// (SIGTERM, as a shutdown or `kill` sends it) and a hang-up (SIGHUP, a terminal or remote
// session that went away). While a watch lives, none of them ends the program where it
// stands: each is taken by a thread of the watch's own and noted, and the work stops at its
// next safe point, with every record it wrote whole.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

namespace tvr {

// The exit status of a run that a signal stopped: 128 plus the signal, as the shell counts
// it (130 for Ctrl+C).
inline constexpr int StoppedBySignalStatus(int signal) { return 128 + signal; }

class StopSignalWatch {
 public:
  // Blocks the three signals in the calling thread (threads it starts afterwards inherit
  // that) and watches for them; the first one taken is stored in `taken`, which is left as it
  // is until then. One that was set to be ignored when the watch began is taken and dropped.
  // Construct it before any other thread of the work is started.
  explicit StopSignalWatch(std::atomic<int>& taken);
  // Ends the watch at once and gives the calling thread its signal mask back.
  ~StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

 private:
  sigset_t set_{};      // the signals the watch takes
  sigset_t counted_{};  // those of them that stop the work: all but the ones found ignored
  sigset_t old_{};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The signal that breaks a thread's blocking call off once a stop is asked for. Its handler
// does nothing and is installed without SA_RESTART, so the call returns EINTR. A stray one
// from outside, by default ignored anyway, only makes a call be made again.
inline constexpr int kWakeSignal = SIGURG;
// How often a StopWaker's thread looks at the stop, and sends kWakeSignal once it is set: a
// signal that came just before the call began does not hold the stop back for longer.
inline constexpr std::chrono::milliseconds kWakeInterval{20};
// How long a stop may wait for the work to end before the run says that it waits for the
// drive: a call that the kernel does not let a signal break holds it until it returns.
inline constexpr std::chrono::milliseconds kSlowStopNotice{700};
inline constexpr std::string_view kWaitingForTheDrive = "stopping: waiting for the drive";

// Thrown by a blocking call of the file services that a stop broke off (see StopWaker).
struct CallStopped {};

// Whether the calling thread runs under a StopWaker whose stop has been asked for: its
// blocking calls are then to give up when a signal breaks them, not be made again.
bool StopAsked();

// While one lives, the blocking calls of the thread that made it can be broken off by a
// stop: once `stop` is non-zero, that thread is sent kWakeSignal every kWakeInterval until
// the waker ends, so that a call the kernel lets a signal break (the open or the read of a
// pipe that no one writes, a network drive that does not answer) returns EINTR, and the file
// services' calls for reading throw CallStopped instead of making it again. Writes are made
// again as ever: a record is never left half-written. "stop" must outlive the waker.
class StopWaker {
 public:
  explicit StopWaker(const std::atomic<int>& stop);
  ~StopWaker();
  StopWaker(const StopWaker&) = delete;
  StopWaker& operator=(const StopWaker&) = delete;

 private:
  const std::atomic<int>* outer_;  // the thread's stop before this waker (nested wakers)
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;  // guarded by mutex_
  std::thread thread_;
};

// Tells a front end when a stop has waited kSlowStopNotice for the work to end: it then says
// kWaitingForTheDrive. "stop" must outlive it.
class SlowStop {
 public:
  explicit SlowStop(const std::atomic<int>& stop, std::chrono::milliseconds after = kSlowStopNotice)
      : stop_(stop), after_(after) {}
  // True once: at the first call `after` or more after the first call that saw the stop
  // asked for.
  bool Due();

 private:
  const std::atomic<int>& stop_;
  std::chrono::milliseconds after_;
  std::chrono::steady_clock::time_point seen_{};
  bool said_ = false;
};

}  // namespace tvr
