// Host errors (errno values) as DOS error codes.
#pragma once

#include <string_view>

#include "platform/dos/faults.h"

namespace tvr {

// The DOS code for a host errno value met during `op`: kOpen for opens and creates, kWrite
// for writes (a refusal is then 70, not 75), any other kind for reads and lengths. Each
// code says what happened, so that the import's policy answers it as it should: running
// out of file handles is 67, which is retried, and an error without a DOS counterpart is
// 57, which ends the run; none is taken for a refusal (75, skipped) by default. EINTR is
// never passed here: the calls that meet it are made again.
int DosCodeForHostError(int host_errno, FileOp op);

// Throws DosError with the DOS code for `host_errno` met during `op` on a file.
[[noreturn]] void ThrowHostError(int host_errno, FileOp op, std::string_view dos_path,
                                 std::string_view host_path);

}  // namespace tvr
