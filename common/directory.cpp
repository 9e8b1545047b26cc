/*
 * Keeps a Directory's descriptor in step with opening and closing, and turns a failure of either
 * into a pending error number and a note.
 */
#include "common/directory.h"

#include <cerrno>

#include "common/dos_error.h"
#include "common/pending_error.h"
#include "common/system_calls.h"

// The operations on a directory, with its members at hand.
struct DirectoryAccess {
  static void open(Directory& directory, std::string_view name) {
    // The old descriptor goes first, so a failed open leaves names starting from the current
    // directory.
    if (directory.isOpen()) closeDirectory(directory);
    std::uint16_t error = 0;
    int fd = openDosName(name, OpenIntent::Directory, error);
    if (fd < 0) {
      FileLabel unlabelled;
      unlabelled.name = name;
      storeError(error);
      noteFailure(error, "cannot open",
                  directory.label_ != nullptr ? directory.label_ : &unlabelled, errno);
      return;
    }
    directory.fd_ = fd;
  }

  static void close(Directory& directory) {
    if (!directory.isOpen()) return;
    int fd = directory.fd_;
    // Reset before the close, so that even after a failed close a second call returns at once and
    // cannot hit a reused descriptor.
    directory.fd_ = kCurrentDirectory;
    if (systemCalls.close(fd) != 0) {
      std::uint16_t number = dosErrorFromErrno(errno, Operation::Close);
      storeError(number);
      noteFailure(number, "cannot close", directory.label_, errno);
    }
  }
};

void openDirectory(Directory& directory, std::string_view name) {
  DirectoryAccess::open(directory, name);
}

void closeDirectory(Directory& directory) { DirectoryAccess::close(directory); }
