// Host errors (errno values) as DOS error codes.
#pragma once

#include <cerrno>
#include <string_view>

#include "platform/dos/faults.h"
#include "platform/stop_signals.h"

namespace tvr {

// The DOS code for a host errno value met during `op`: kOpen for opens and creates, kWrite
// for writes (a refusal is then 70, not 75), any other kind for reads and lengths. Each
// code says what happened, so that the import's policy answers it as it should: running
// out of file handles is 67, which is retried, and an error without a DOS counterpart is
// 57, which ends the run; none is taken for a refusal (75, skipped) by default. EINTR comes
// here only when RetryInterrupted gave up on a call, and is 57 too.
int DosCodeForHostError(int host_errno, FileOp op);

// How many times in a row a call that a signal interrupted is made again before the
// interruption counts as the call's failure: one that never stops must not hold the run.
inline constexpr int kInterruptedRetries = 100;

// Makes `call` (a system call that returns -1 and sets errno when it fails) again while it
// fails with EINTR, at most kInterruptedRetries more times. Returns its last result, with
// errno as that call left it.
template <class Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  for (int again = 0;; ++again) {
    const auto result = call();
    if (result != -1 || errno != EINTR || again == kInterruptedRetries) return result;
  }
}

// As RetryInterrupted, for a call that may wait on a disc (an open for reading, a read):
// once a stop has been asked for (StopAsked), an interrupted call is not made again but
// throws CallStopped, so that a pipe or a drive that never answers cannot hold the stop.
template <class Call>
auto RetryUnlessStopped(Call call) -> decltype(call()) {
  for (int again = 0;; ++again) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
    if (StopAsked()) throw CallStopped{};
    if (again == kInterruptedRetries) return result;
  }
}

// Throws DosError with the DOS code for `host_errno` met during `op` on a file.
[[noreturn]] void ThrowHostError(int host_errno, FileOp op, std::string_view dos_path,
                                 std::string_view host_path);

}  // namespace tvr
