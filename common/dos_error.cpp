#include "common/dos_error.h"

#include <cerrno>

std::uint16_t dosErrorFromErrno(int errnoValue, Operation operation) {
  switch (errnoValue) {
    case ENOENT:
      return dosError::kFileNotFound;  // a missing directory is told apart by the path walk
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dosError::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dosError::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return dosError::kAccessDenied;
    case EROFS:
      return dosError::kWriteProtected;
    case ENXIO:
    case ENODEV:
      return dosError::kDriveNotReady;
    case EIO:
      switch (operation) {
        case Operation::Read:
          return dosError::kReadDeviceFault;
        case Operation::Write:
        case Operation::Close:
          return dosError::kWriteDeviceFault;
        case Operation::Open:
          return dosError::kGeneralDeviceFault;
      }
      break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      if (operation == Operation::Write || operation == Operation::Close) return dosError::kDiskWrite;
      break;
    default:
      break;
  }
  switch (operation) {
    case Operation::Read:
      return dosError::kReadFault;
    case Operation::Write:
      return dosError::kWriteFault;
    case Operation::Open:
    case Operation::Close:
      break;
  }
  return dosError::kGeneralFailure;
}
