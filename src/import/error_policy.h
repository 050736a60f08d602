// The import error policy: how a failed step of Continue, an importer or the entry writer is
// answered (skipped, started again, or the run ended), by the failure's DOS code alone.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "import/import_state.h"
#include "platform/dos_error.h"

namespace tvr {

// The procedures that carry a policy. File-area creation has none of its own: its steps run
// under the policy of the importer that called it.
enum class Policy { kContinue, kWalnutCreek, kNightOwl, kFileEntryWriter };

enum class Reaction {
  kSkip,              // abandon the step where it failed; go on with the next one
  kRetry,             // start the step again from its beginning
  kEnd,               // end the run as a failure
  kMemoryMessage,     // show the out-of-memory line to the operator, then end
  kAlternateListing,  // Night Owl: open the directory's other listing, then skip
};

// The policy table. Codes it does not name are retried, under every policy.
Reaction ReactionFor(Policy policy, int code);

inline constexpr std::string_view kOutOfMemoryText =
    "You do not have enough free memory to run this application.";

// How an import ends before its last step: thrown by EndRun, caught by RunImport, which
// returns it as the run's outcome. No policy handles it.
struct ImportEnded {
  ImportOutcome outcome;
};

// Closes every file of the import and ends it with `status`; a non-zero status is a failed
// run and `report` the one line that goes to stderr.
[[noreturn]] void EndRun(ImportState& state, int status, std::string report = {});

// A failure that arose while a policy carried out a reaction. It is not handled by that
// policy again but by the next enclosing step of another procedure, where the failed step is
// the call of the procedure whose reaction failed.
struct PassedToCaller {
  Policy from;
  DosError error;
};

// A reference to a step: any callable taking no arguments, not owned and never copied, so
// running the several steps of every entry allocates nothing. An empty std::function gives
// an empty StepRef. The callable must outlive the StepRef; a lambda passed straight to
// RunStep does.
class StepRef {
 public:
  StepRef() = default;
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, StepRef> &&
           !std::is_same_v<std::remove_cvref_t<F>, std::function<void()>> &&
           std::is_invocable_v<F&>)
      StepRef(F&& callable)  // NOLINT: implicit, as a lambda is passed where a step is expected
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        call_([](void* object) { (*static_cast<std::remove_reference_t<F>*>(object))(); }) {}
  StepRef(const std::function<void()>& callable)  // NOLINT: implicit, as above
      : StepRef() {
    if (callable) *this = StepRef(callable, 0);
  }

  explicit operator bool() const { return call_ != nullptr; }
  void operator()() const { call_(object_); }

 private:
  StepRef(const std::function<void()>& callable, int)
      : object_(const_cast<std::function<void()>*>(&callable)),
        call_([](void* object) { (*static_cast<std::function<void()>*>(object))(); }) {}

  void* object_ = nullptr;
  void (*call_)(void*) = nullptr;
};

// How a failed step is answered, once the policy has been applied: skipped, or started again.
enum class Answer { kSkipped, kAgain };

// Answers the failure of a step; called inside the handler that caught it. A DosError
// (std::bad_alloc counts as code 7) is answered by ReactionFor: skip gives kSkipped; retry
// gives kAgain after state.retry_pause, unless the step has failed state.step_attempts times
// in a row, which ends the run as a failure; end and the memory message end the run; the
// alternate listing runs `alternate` (any failure in it escaping as PassedToCaller) and gives
// kSkipped. ImportEnded, and a PassedToCaller from this very policy, are thrown on untouched.
Answer AnswerFailure(ImportState& state, Policy policy, int attempt, StepRef alternate);

// Runs one numbered step of a procedure under `policy` and returns whether it completed.
// The step is called straight, without going through a StepRef, so that the several steps
// of every entry cost no more than the code in them until one fails.
template <class F>
bool RunStep(ImportState& state, Policy policy, F&& step, StepRef alternate = {}) {
  for (int attempt = 1;; ++attempt) {
    try {
      step();
      return true;
    } catch (...) {
      if (AnswerFailure(state, policy, attempt, alternate) == Answer::kSkipped) return false;
    }
  }
}

// The steps of one procedure, all under one policy: `Steps run(state, Policy::kContinue);`
// then `run([&] { ... });` per step.
class Steps {
 public:
  Steps(ImportState& state, Policy policy) : state_(state), policy_(policy) {}
  template <class F>
  bool operator()(F&& step, StepRef alternate = {}) const {
    return RunStep(state_, policy_, step, alternate);
  }
  ImportState& state() const { return state_; }

 private:
  ImportState& state_;
  Policy policy_;
};

}  // namespace tvr
