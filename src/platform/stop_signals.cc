// The watch for the signals that stop an import.
#include "platform/stop_signals.h"

#include <pthread.h>

#include <ctime>

namespace tvr {

StopSignalWatch::StopSignalWatch(std::atomic<int>& taken) {
  sigemptyset(&set_);
  sigemptyset(&counted_);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&set_, signal);
    // A signal that whoever started the program set to be ignored (nohup's SIGHUP, a
    // shell's trap '' INT) stays ignored: the watch takes it and lets it go.
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&counted_, signal);
  }
  pthread_sigmask(SIG_BLOCK, &set_, &old_);
  thread_ = std::thread([this, &taken] {
    while (!done_.load()) {
      const timespec tick{1, 0};
      const int signal = sigtimedwait(&set_, nullptr, &tick);
      if (signal > 0 && !done_.load() && sigismember(&counted_, signal) == 1) {
        int none = 0;
        taken.compare_exchange_strong(none, signal);
      }
    }
  });
}

// The watch ends at once: a SIGINT sent to its own thread wakes it.
StopSignalWatch::~StopSignalWatch() {
  done_ = true;
  pthread_kill(thread_.native_handle(), SIGINT);
  thread_.join();
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace tvr
