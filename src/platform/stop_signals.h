// The signals that ask a running import to stop: Ctrl+C (SIGINT), a request to end
// (SIGTERM, as a shutdown or `kill` sends it) and a hang-up (SIGHUP, a terminal or remote
// session that went away). While a watch lives, none of them ends the program where it
// stands: each is taken by a thread of the watch's own and noted, and the work stops at its
// next safe point, with every record it wrote whole.
#pragma once

#include <signal.h>

#include <atomic>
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

}  // namespace tvr
