// The watch for the signals that stop an import.
#include "platform/stop_signals.h"

#include <pthread.h>

#include <ctime>
#include <mutex>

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

namespace {

// The stop of the innermost StopWaker of the calling thread; nullptr outside any.
thread_local const std::atomic<int>* waker_stop = nullptr;

void Woken(int /*signal*/) {}

// Once for the process: kWakeSignal breaks a blocking call off instead of ending the program
// (nor is the call restarted).
void InstallWakeHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = Woken;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(kWakeSignal, &action, nullptr);
  });
}

}  // namespace

bool StopAsked() { return waker_stop != nullptr && waker_stop->load() != 0; }

StopWaker::StopWaker(const std::atomic<int>& stop) : outer_(waker_stop) {
  InstallWakeHandler();
  waker_stop = &stop;
  const pthread_t worker = pthread_self();
  thread_ = std::thread([this, worker, &stop] {
    std::unique_lock lock(mutex_);
    while (!ended_.wait_for(lock, kWakeInterval, [this] { return done_; })) {
      // Under the lock: once done_ is set, the worker is sent nothing more.
      if (stop.load() != 0) pthread_kill(worker, kWakeSignal);
    }
  });
}

StopWaker::~StopWaker() {
  {
    const std::lock_guard lock(mutex_);
    done_ = true;
  }
  ended_.notify_one();
  thread_.join();
  waker_stop = outer_;
}

bool SlowStop::Due() {
  if (said_ || stop_.load() == 0) return false;
  const auto now = std::chrono::steady_clock::now();
  if (seen_ == std::chrono::steady_clock::time_point{}) seen_ = now;
  if (now - seen_ < after_) return false;
  said_ = true;
  return true;
}

}  // namespace tvr
