// Host errors (errno values) as DOS error codes.
#pragma once

#include <string_view>

#include "platform/dos/faults.h"

namespace tvr {

// The DOS code for a host errno value met during `op`: kOpen for opens and creates, kWrite
// for writes (a refusal is then 70, not 75), any other kind for reads and lengths.
int DosCodeForHostError(int host_errno, FileOp op);

// Throws DosError with the DOS code for `host_errno` met during `op` on a file.
[[noreturn]] void ThrowHostError(int host_errno, FileOp op, std::string_view dos_path,
                                 std::string_view host_path);

}  // namespace tvr
