/*
 * Two stateless lookups carry a file failure from errno to the message a person reads. The first
 * turns an errno into a DOS number, settling most values by errno alone and consulting the
 * operation only where the meaning depends on it. The second turns a stored number into words for
 * diagnostic lines and messages.
 */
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
    // The inner switch returns for each of the four operations, so an I/O error does not reach the
    // general fallback below.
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
    // Full disk, quota or size limit count as a disk write error only when data is being written
    // back: ENOSPC from a write gives 101, but from an open that creates a file it leaves the
    // switch and ends as 31.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      if (operation == Operation::Write || operation == Operation::Close)
        return dosError::kDiskWrite;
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

// Must not return null, since callers pass the result straight on as a string_view; the literals
// stay valid for the whole run.
const char* dosErrorMeaning(std::uint16_t number) {
  switch (number) {
    case dosError::kFileNotFound:
      return "file not found";
    case dosError::kPathNotFound:
      return "path not found";
    case dosError::kTooManyOpenFiles:
      return "too many open files";
    case dosError::kAccessDenied:
      return "file access denied";
    case dosError::kInvalidData:
      return "invalid data";
    case dosError::kWriteFault:
      return "write failure";
    case dosError::kReadFault:
      return "read failure";
    case dosError::kGeneralFailure:
      return "open or close failure";
    case dosError::kSharingViolation:
      return "sharing violation";
    case dosError::kDiskRead:
      return "disk read error";
    case dosError::kDiskWrite:
      return "disk write error";
    case dosError::kFileNotOpen:
      return "file not open";
    case dosError::kNotOpenForInput:
      return "file not open for input";
    case dosError::kNotOpenForOutput:
      return "file not open for output";
    case dosError::kInvalidNumber:
      return "invalid numeric format";
    case dosError::kWriteProtected:
      return "disk is write-protected";
    case dosError::kDriveNotReady:
      return "drive not ready";
    case dosError::kWriteDeviceFault:
      return "device fault on write";
    case dosError::kReadDeviceFault:
      return "device fault on read";
    case dosError::kGeneralDeviceFault:
      return "device fault";
    default:
      return "failure";
  }
}
