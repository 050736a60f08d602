// Host errors as DOS error codes.
#include "platform/dos/host_error.h"

#include <cerrno>
#include <string>

#include "platform/dos_error.h"

namespace tvr {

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
      return dos_code::kDiskFull;
    case EIO:
      return dos_code::kDeviceIoError;
    case ENOMEM:
      return dos_code::kOutOfMemory;
    case ENAMETOOLONG:
      return dos_code::kBadFileName;
    default:
      return op == FileOp::kOpen ? dos_code::kPathFileAccessError : dos_code::kDeviceIoError;
  }
}

void ThrowHostError(int host_errno, FileOp op, std::string_view dos_path,
                    std::string_view host_path) {
  throw DosError(DosCodeForHostError(host_errno, op), std::string(dos_path),
                 std::string(host_path));
}

}  // namespace tvr
