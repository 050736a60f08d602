// The policy table and the one function that runs a step under it.
#include "import/error_policy.h"

#include <new>
#include <optional>
#include <thread>
#include <utility>

namespace tvr {

Reaction ReactionFor(Policy policy, int code) {
  switch (code) {
    case dos_code::kOutOfMemory:
      return Reaction::kMemoryMessage;
    case dos_code::kBadFileNameOrNumber:
    case dos_code::kPathFileAccessError:
      return Reaction::kSkip;
    case dos_code::kFileNotFound:
      // The only row in which the policies differ.
      switch (policy) {
        case Policy::kContinue:
          return Reaction::kSkip;
        case Policy::kNightOwl:
          return Reaction::kAlternateListing;
        case Policy::kWalnutCreek:
        case Policy::kFileEntryWriter:
          return Reaction::kEnd;
      }
      return Reaction::kEnd;
    case dos_code::kDeviceIoError:
    case dos_code::kBadFileName:
    case dos_code::kDeviceUnavailable:
    case dos_code::kDiskNotReady:
      return Reaction::kEnd;
    default:
      return Reaction::kRetry;
  }
}

void EndRun(ImportState& state, int status, std::string report) {
  // Ending keeps what was written: every file is closed (and flushed) first. A file that
  // fails to close cannot change how the run ends.
  try {
    state.CloseAll();
  } catch (const DosError&) {
  }
  throw ImportEnded{ImportOutcome{status, std::move(report)}};
}

namespace {

// Runs a reaction; a failure inside it leaves this policy.
void RunReaction(Policy policy, StepRef reaction) {
  try {
    reaction();
  } catch (const DosError& error) {
    throw PassedToCaller{policy, error};
  } catch (const std::bad_alloc&) {
    throw PassedToCaller{policy, DosError(dos_code::kOutOfMemory)};
  }
}

// Runs the alternate of a failed step. A failure in it that the caller's policy (Continue's,
// which runs the importers) would retry is retried here, the alternate alone: starting the
// caller's step again would start the whole import again, past lines already read. Any
// other failure leaves this policy for the caller's.
void RunAlternate(ImportState& state, Policy policy, StepRef alternate) {
  for (int attempt = 1;; ++attempt) {
    try {
      RunReaction(policy, alternate);
      return;
    } catch (const PassedToCaller& passed) {
      if (ReactionFor(Policy::kContinue, passed.error.code()) != Reaction::kRetry) throw;
      if (attempt >= state.step_attempts) EndRun(state, 1, passed.error.Describe());
      std::this_thread::sleep_for(state.retry_pause);
    }
  }
}

// A step given up on: the run goes on, counted as not complete, and the first such failure
// is the one its report names.
Answer CountSkipped(ImportState& state, const DosError& failure) {
  if (state.skipped_steps++ == 0) state.first_skipped = failure.Describe();
  return Answer::kSkipped;
}

}  // namespace

Answer AnswerFailure(ImportState& state, Policy policy, int attempt, StepRef alternate) {
  std::optional<DosError> failure;
  try {
    throw;
  } catch (const DosError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = DosError(dos_code::kOutOfMemory);
  } catch (const PassedToCaller& passed) {
    if (passed.from == policy) throw;
    failure = passed.error;
  }

  switch (ReactionFor(policy, failure->code())) {
    case Reaction::kSkip:
      return CountSkipped(state, *failure);
    case Reaction::kRetry:
      // A failure that is not transient fails the same way every time: the attempts end.
      if (attempt >= state.step_attempts) EndRun(state, 1, failure->Describe());
      std::this_thread::sleep_for(state.retry_pause);
      return Answer::kAgain;
    case Reaction::kEnd:
      EndRun(state, 1, failure->Describe());
    case Reaction::kMemoryMessage:
      if (state.observer != nullptr) state.observer->Message(kOutOfMemoryText);
      EndRun(state, 1, failure->Describe());
    case Reaction::kAlternateListing:
      // Without an alternate listing to open (a code 53 outside the listing's open), the
      // reaction comes down to its final skip, and that is a step skipped.
      if (!alternate) return CountSkipped(state, *failure);
      RunAlternate(state, policy, alternate);
      return Answer::kSkipped;
  }
  return Answer::kSkipped;
}

}  // namespace tvr
