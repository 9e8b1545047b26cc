// The one table from errno to DOS error numbers.
#include "common/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace {

// An errno value, the operation that failed with it and the DOS number expected for the pair.
struct ErrnoCase {
  int errnoValue;
  Operation operation;
  std::uint16_t expected;
};

const char* nameOf(Operation operation) {
  switch (operation) {
    case Operation::Open:
      return "open";
    case Operation::Read:
      return "read";
    case Operation::Write:
      return "write";
    case Operation::Close:
      return "close";
  }
  // Reached only for a value outside the cases above; it keeps the function from running off its
  // end without a result.
  return "?";
}

// The operations that the sweep over errno values goes through. One that is left out here is not
// checked there.
constexpr Operation kOperations[] = {Operation::Open, Operation::Read, Operation::Write,
                                     Operation::Close};

TEST(DosErrorFromErrno, NamedNumbers) {
  // The operation matters as much as the errno value: EIO is 160 on a write but 161 on a read, and
  // EBADF is 31 on an open, 30 on a read and 29 on a write. A change to the table has to keep
  // these pairs apart.
  const ErrnoCase cases[] = {
      {ENOENT, Operation::Open, 2},
      {ENOTDIR, Operation::Open, 3},
      {ENAMETOOLONG, Operation::Open, 3},
      {ELOOP, Operation::Open, 3},
      {EMFILE, Operation::Open, 4},
      {ENFILE, Operation::Open, 4},
      {EACCES, Operation::Open, 5},
      {EPERM, Operation::Open, 5},
      {EISDIR, Operation::Open, 5},
      {ETXTBSY, Operation::Open, 5},
      {EACCES, Operation::Write, 5},
      {EISDIR, Operation::Read, 5},
      {EROFS, Operation::Open, 150},
      {EROFS, Operation::Write, 150},
      {ENXIO, Operation::Open, 152},
      {ENODEV, Operation::Open, 152},
      {EIO, Operation::Write, 160},
      {EIO, Operation::Read, 161},
      {ENOSPC, Operation::Write, 101},
      {EDQUOT, Operation::Write, 101},
      {EFBIG, Operation::Write, 101},
      // A close fails in writing back what was written; any other failure of it is 31.
      {EIO, Operation::Close, 160},
      {ENOSPC, Operation::Close, 101},
      {EDQUOT, Operation::Close, 101},
      {EBADF, Operation::Close, 31},
      {EINTR, Operation::Close, 31},
      {EACCES, Operation::Close, 5},
      {EBADF, Operation::Open, 31},
      {EBADF, Operation::Read, 30},
      {EBADF, Operation::Write, 29},
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(dosErrorFromErrno(c.errnoValue, c.operation), c.expected)
        << std::strerror(c.errnoValue) << " on " << nameOf(c.operation);
  }
}

TEST(DosErrorFromErrno, EveryOtherFailureGetsANumberBelow100ButNever0Or10) {
  // These values are exempt from the limit of 100 for every operation, because some of them map
  // above it, such as EROFS to 150. The checks against 0 and 10 still apply to them.
  const std::set<int> named = {ENOENT, ENOTDIR, ENAMETOOLONG, ELOOP, EMFILE, ENFILE, EACCES,
                               EPERM,  EISDIR,  ETXTBSY,      EROFS, ENXIO,  ENODEV, EIO};
  // These give 101 only where data is written out. On an open or a read they count as ordinary
  // failures and have to stay below 100.
  const std::set<int> fullOnWrite = {ENOSPC, EDQUOT, EFBIG};
  // The range takes in 0 and values that have no errno name, so the fallback of the table is
  // tested as well.
  for (int e = 0; e < 200; ++e) {
    for (Operation operation : kOperations) {
      std::uint16_t number = dosErrorFromErrno(e, operation);
      EXPECT_NE(number, 0) << "errno " << e << " on " << nameOf(operation);
      EXPECT_NE(number, 10) << "errno " << e << " on " << nameOf(operation);
      // Close is treated like Write, since closing can be the moment at which written data fails
      // to reach the disk.
      bool disk = fullOnWrite.count(e) != 0 &&
                  (operation == Operation::Write || operation == Operation::Close);
      if (named.count(e) == 0 && !disk) {
        EXPECT_LT(number, 100) << "errno " << e << " on " << nameOf(operation);
      }
    }
  }
}

// Every number the run stores has a meaning of its own; any other number is a plain "failure".
TEST(DosErrorMeaning, EveryStoredNumberIsNamed) {
  // The last four cases test the fallback: 0 and 1 lie below the named numbers, 99 lies in a gap
  // between them, and 65535 is the largest value that the type can hold.
  const struct {
    std::uint16_t number;
    const char* meaning;
  } cases[] = {
      {2, "file not found"},
      {3, "path not found"},
      {4, "too many open files"},
      {5, "file access denied"},
      {13, "invalid data"},
      {29, "write failure"},
      {30, "read failure"},
      {31, "open or close failure"},
      {100, "disk read error"},
      {101, "disk write error"},
      {103, "file not open"},
      {104, "file not open for input"},
      {105, "file not open for output"},
      {106, "invalid numeric format"},
      {150, "disk is write-protected"},
      {152, "drive not ready"},
      {160, "device fault on write"},
      {161, "device fault on read"},
      {162, "device fault"},
      {0, "failure"},
      {1, "failure"},
      {99, "failure"},
      {65535, "failure"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(dosErrorMeaning(c.number), c.meaning) << "error " << c.number;
}

}  // namespace
