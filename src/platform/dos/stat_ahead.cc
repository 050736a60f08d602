// The statuses of a directory's files taken ahead.
#include "platform/dos/stat_ahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace tvr {

namespace {

// Tells the processor that this is a spin loop, which spares the other thread of its core.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins while `waiting` holds, for at most `longest`; whether it stopped holding.
template <typename Waiting>
bool SpinWhile(Waiting waiting, std::chrono::microseconds longest) {
  const auto until = std::chrono::steady_clock::now() + longest;
  for (unsigned round = 1; waiting(); ++round) {
    CpuRelax();
    // The clock only now and then: a read of it costs tens of spins.
    if (round % 16 == 0 && std::chrono::steady_clock::now() >= until) return false;
  }
  return true;
}

}  // namespace

unsigned DefaultStatThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cpus = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  return static_cast<unsigned>(std::clamp(cpus - 1, 0, 3));
}

StatAhead::~StatAhead() {
  for (std::jthread& thread : threads_) thread.request_stop();
  work_.notify_all();
  threads_.clear();  // joins
}

bool StatAhead::Begin(DirHandle handle, std::string_view directory) {
  End();
  LetEndedTurnsGo();
  if (thread_count_ == 0 || handle.get() < 0) return false;
  if (threads_.empty()) {
    // The threads take no signal: the stop signals go to the threads that watch for them,
    // and the wake-up signal to the thread it is meant for.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
      threads_.reserve(thread_count_);
      for (unsigned i = 0; i < thread_count_; ++i) {
        threads_.emplace_back([this](const std::stop_token& stop) { Work(stop); });
      }
    } catch (const std::system_error&) {
      // Fewer threads than asked for, or none: the reader measures what they do not.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (threads_.empty()) return false;
  }
  handle_ = std::move(handle);
  directory_.assign(directory);
  turn_begin_ = tail_;
  return true;
}

void StatAhead::End() {
  if (directory_.empty()) return;
  {
    const std::lock_guard lock(mutex_);
    published_.store(tail_, std::memory_order_release);
  }
  DropUnstarted(tail_);
  // Names a thread has claimed are measured still, for a moment: the handle stays open
  // until their answers are in.
  if (turn_begin_ < tail_) ended_.push_back({std::move(handle_), turn_begin_, tail_});
  handle_.Reset();
  LetEndedTurnsGo();
  head_ = tail_;
  directory_.clear();
}

void StatAhead::LetEndedTurnsGo() {
  std::erase_if(ended_, [&](const EndedTurn& turn) {
    // A name whose slot was handed again had its answer in before: only the last kSlots
    // names of a turn may still be measured.
    const std::uint64_t from = std::max(turn.begin, turn.end >= kSlots ? turn.end - kSlots : 0);
    for (std::uint64_t at = from; at < turn.end; ++at) {
      // The slot's answer for this name is in, or the slot went on to a later name, which
      // it gets only once that answer is in.
      if (slots_[at % kSlots].done.load(std::memory_order_acquire) < at + 1) return false;
    }
    return true;
  });
}

bool StatAhead::Add(std::string_view name, std::string_view listed) {
  if (directory_.empty() || ahead() == kSlots) return false;
  Slot& slot = slots_[tail_ % kSlots];
  // The name that had the slot before: its answer must be in, or no thread may start it.
  if (tail_ >= kSlots && wait_) {
    // A test that takes every answer waits for the slot as well, so that what is handed
    // ahead does not depend on how fast the threads are.
    Publish();
    const std::uint64_t before = tail_ - kSlots + 1;
    for (std::uint64_t now; (now = slot.done.load(std::memory_order_acquire)) != before;) {
      slot.done.wait(now, std::memory_order_acquire);
    }
  }
  if (tail_ >= kSlots && slot.done.load(std::memory_order_acquire) != tail_ - kSlots + 1) {
    return false;
  }
  slot.name.assign(name);
  slot.listed.assign(listed);
  slot.directory_fd = handle_.get();
  ++tail_;
  return true;
}

// A thread that naps finds the names by itself. Only when every thread sleeps is one woken,
// and it wakes the next if it leaves names: a wake-up costs the waker a system call that
// on a virtual machine takes tens of microseconds, which the reader should seldom pay.
void StatAhead::Publish() {
  if (published_ == tail_) return;  // only this thread moves published_ on
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    published_.store(tail_, std::memory_order_release);
    wake = !spinning_ && napping_ == 0 && sleeping_ > 0;
  }
  if (wake) work_.notify_one();
}

std::uint64_t StatAhead::DropUnstarted(std::uint64_t number) {
  // Once next_ is past them, the names from `first` on are the reader's, not a thread's.
  std::uint64_t first = next_.load(std::memory_order_acquire);
  while (first < number && !next_.compare_exchange_weak(first, number, std::memory_order_acq_rel)) {
  }
  if (first >= number) return number;
  for (std::uint64_t at = first; at < number; ++at) {
    Slot& slot = slots_[at % kSlots];
    slot.error = ECANCELED;
    slot.done.store(at + 1, std::memory_order_release);
  }
  return first;
}

std::optional<std::int64_t> StatAhead::Take(std::string_view name) {
  return TakeBy(&Slot::name, name);
}

std::optional<std::int64_t> StatAhead::TakeListed(std::string_view listed) {
  return TakeBy(&Slot::listed, listed);
}

std::optional<std::int64_t> StatAhead::TakeBy(std::string Slot::*field, std::string_view name) {
  if (directory_.empty() || name.empty()) return std::nullopt;
  std::uint64_t at = head_;
  while (at < tail_ && slots_[at % kSlots].*field != name) ++at;
  if (at == tail_) return std::nullopt;  // not one of the names ahead
  head_ = at + 1;
  Slot& slot = slots_[at % kSlots];
  if (wait_) {
    Publish();
    for (std::uint64_t now; (now = slot.done.load(std::memory_order_acquire)) != at + 1;) {
      slot.done.wait(now, std::memory_order_acquire);
    }
  }
  if (slot.done.load(std::memory_order_acquire) != at + 1) {
    if (at >= next_.load(std::memory_order_acquire)) {
      // The threads are behind: they need not measure what will be measured here anyway.
      // A thread may have claimed it meanwhile, and is then waited for.
      if (DropUnstarted(head_) <= at) return std::nullopt;
    }
    // A thread has the name: its answer is in within microseconds, sooner than the name
    // could be measured here. A thread held up longer is not waited for.
    if (!SpinWhile([&] { return slot.done.load(std::memory_order_acquire) != at + 1; },
                   kLongestWait)) {
      return std::nullopt;
    }
  }
  if (slot.error != 0 || !S_ISREG(slot.mode)) return std::nullopt;
  ++taken_;
  return slot.size;
}

std::optional<std::uint64_t> StatAhead::Claim() {
  std::uint64_t number = next_.load(std::memory_order_acquire);
  while (number < published_.load(std::memory_order_acquire)) {
    if (next_.compare_exchange_weak(number, number + 1, std::memory_order_acq_rel)) {
      return number;
    }
  }
  return std::nullopt;
}

bool StatAhead::WaitForNames(const std::stop_token& stop) {
  const auto names_in = [&] {
    return next_.load(std::memory_order_acquire) < published_.load(std::memory_order_acquire);
  };
  std::unique_lock lock(mutex_);
  // Without names, one thread spins a while and the others nap, for the next directory's
  // names come soon after the last one's and a nap ends some tens of microseconds late; then
  // they sleep until woken.
  if (!names_in() && !spinning_) {
    spinning_ = true;
    const std::uint64_t seen = published_.load(std::memory_order_relaxed);
    lock.unlock();
    SpinWhile(
        [&] {
          return published_.load(std::memory_order_relaxed) == seen && !stop.stop_requested();
        },
        kSpin);
    lock.lock();
    spinning_ = false;
  }
  const auto nap_until = std::chrono::steady_clock::now() + kNapFor;
  while (!names_in() && std::chrono::steady_clock::now() < nap_until) {
    ++napping_;
    work_.wait_for(lock, stop, kNap, names_in);
    --napping_;
    if (stop.stop_requested()) return false;
  }
  if (names_in()) return true;
  ++sleeping_;
  const bool woken = work_.wait(lock, stop, names_in);
  --sleeping_;
  return woken;
}

void StatAhead::Work(const std::stop_token& stop) {
  // A short nap ends close to its time.
  prctl(PR_SET_TIMERSLACK, 1000UL);
  for (;;) {
    const std::optional<std::uint64_t> number = Claim();
    if (!number) {
      if (!WaitForNames(stop)) return;
      continue;
    }
    // A thread that finds names left behind it wakes one that sleeps, which does the same.
    if (*number + 1 < published_.load(std::memory_order_acquire) &&
        sleeping_.load(std::memory_order_relaxed) > 0) {
      work_.notify_one();
    }
    Slot& slot = slots_[*number % kSlots];
    struct stat st {};
    int error = ECANCELED;  // a place held by an empty name
    if (!slot.name.empty()) {
      error =
          fstatat(slot.directory_fd, slot.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
      if (hook_) hook_(slot.name, error, st);
    }
    slot.error = error;
    slot.mode = st.st_mode;
    slot.size = static_cast<std::int64_t>(st.st_size);
    slot.done.store(*number + 1, std::memory_order_release);
    if (wait_) slot.done.notify_all();
  }
}

}  // namespace tvr
