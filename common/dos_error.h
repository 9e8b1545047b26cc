// DOS error numbers, the one currency in which every file failure of a run is reported.
//
// The run keeps a single pending error number (see pending_error.h). This header names the
// numbers the run environment itself stores and turns an errno into a number in one place.
#pragma once

#include <cstdint>

namespace dosError {
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidData = 13;     // a configuration line longer than it may be
inline constexpr std::uint16_t kReadFault = 30;       // any other failure of a read
inline constexpr std::uint16_t kWriteFault = 29;      // any other failure of a write
inline constexpr std::uint16_t kGeneralFailure = 31;  // any other failure of an open or a close
inline constexpr std::uint16_t kSharingViolation = 32;  // another program is writing the file
inline constexpr std::uint16_t kDiskRead = 100;
inline constexpr std::uint16_t kDiskWrite = 101;
inline constexpr std::uint16_t kFileNotOpen = 103;
inline constexpr std::uint16_t kNotOpenForInput = 104;
inline constexpr std::uint16_t kNotOpenForOutput = 105;
inline constexpr std::uint16_t kInvalidNumber = 106;
inline constexpr std::uint16_t kWriteProtected = 150;
inline constexpr std::uint16_t kDriveNotReady = 152;
inline constexpr std::uint16_t kWriteDeviceFault = 160;
inline constexpr std::uint16_t kReadDeviceFault = 161;
inline constexpr std::uint16_t kGeneralDeviceFault = 162;
}  // namespace dosError

// What a failing system call was doing; the same errno means different things for each. A close
// can only fail in writing back what was written: a full disk is then 101 and an I/O error the
// device fault of a write.
enum class Operation { Open, Read, Write, Close };

// The DOS error number for `errnoValue` raised by an `operation`. Never 0, and never 10, which
// tells the BBS to keep the request message.
std::uint16_t dosErrorFromErrno(int errnoValue, Operation operation);

// What the DOS error `number` means, as messages say it ("file not found"); "failure" for a
// number that no file failure of a run stores.
const char* dosErrorMeaning(std::uint16_t number);
