// The fault seam: the first armed fault that matches an operation fires.
#include "platform/dos/faults.h"

#include "platform/dos_error.h"
#include "platform/text.h"

namespace tvr {

void FaultInjector::CheckArmed(FileOp op, std::string_view dos_path) {
  if (const std::optional<Fault> fault = FireArmed(op, dos_path)) {
    throw DosError(fault->code, std::string(dos_path));
  }
}

std::optional<Fault> FaultInjector::FireArmed(FileOp op, std::string_view dos_path) {
  const std::string path = UpperCase(dos_path);
  for (Fault& fault : faults_) {
    // A spent fault stays in the list with times at 0 and is passed over.
    if (fault.op != op || fault.times == 0) continue;
    if (!fault.path_contains.empty() &&
        path.find(UpperCase(fault.path_contains)) == std::string::npos) {
      continue;
    }
    if (fault.skip > 0) {
      // With skip 2 and times 1 the third match fires; a match let pass still goes on to the later
      // faults.
      --fault.skip;
      continue;
    }
    // A negative count is left alone, so it never runs out.
    if (fault.times > 0) --fault.times;
    return fault;
  }
  return std::nullopt;
}

}  // namespace tvr
