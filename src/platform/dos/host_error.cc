// Host errors as DOS error codes.
#include "platform/dos/host_error.h"

#include <cerrno>
#include <string>

#include "platform/dos_error.h"

namespace tvr {

// Turns an errno value into a DOS code through one switch, and throws that code as a DosError
// naming the file by both its DOS path and its host path. The operation matters only for the
// refusals grouped under EACCES; all other values give the same code for opens, reads and writes.
int DosCodeForHostError(int err, FileOp op) {
  switch (err) {
    case ENOENT:
      return dos_code::kFileNotFound;
    case ENOTDIR:
      return dos_code::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return op == FileOp::kWrite ? dos_code::kPermissionDenied : dos_code::kPathFileAccessError;
    case EISDIR:
      return dos_code::kPathFileAccessError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the largest file the host allows
      return dos_code::kDiskFull;
    case EMFILE:
    case ENFILE:
      return dos_code::kTooManyFiles;
    case ENOMEM:
      return dos_code::kOutOfMemory;
    case ENAMETOOLONG:
      return dos_code::kBadFileName;
    case ENXIO:
    case ENODEV:
      return dos_code::kDeviceUnavailable;
    case ESTALE:
    case ENOTCONN:
    case EHOSTDOWN:
    case ENOMEDIUM:
      return dos_code::kDiskNotReady;
    default:  // EIO among them
      return dos_code::kDeviceIoError;
  }
}

void ThrowHostError(int host_errno, FileOp op, std::string_view dos_path,
                    std::string_view host_path) {
  // Both views are copied into strings, so the exception stays usable after unwinding has
  // destroyed the caller's buffers.
  throw DosError(DosCodeForHostError(host_errno, op), std::string(dos_path),
                 std::string(host_path));
}

}  // namespace tvr
