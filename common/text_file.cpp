// TextFile's operations and the append guard, in one file because both work on a file's private
// state (descriptor, buffer, length written, failure), which only TextFileAccess below may touch:
// the guard cuts back, syncs and replaces what the file appended, so splitting the two would open
// that state to other files. Reading, numbers, writing and the guard follow each other in that
// order.
#include "common/text_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/break_signal.h"
#include "common/dos_error.h"
#include "common/dos_path.h"
#include "common/pending_error.h"
#include "common/system_calls.h"

namespace {
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFileMark = 26;
constexpr int kEnd = -1;
}  // namespace

struct TextFileAccess {
  using Mode = TextFile::Mode;

  static void makeStandard(TextFile& file, int fd, Mode mode) {
    file.fd_ = fd;
    file.mode_ = mode;
    file.standard_ = true;
  }

  static TextFile& target(TextFile& file) { return file.target(); }

  // Stores `number` for a failure of `f` and notes it with the file's label.
  static void fail(TextFile& f, std::uint16_t number, const char* action, int errnoValue) {
    f.failed_ = true;
    storeError(number);
    noteFailure(number, action, f.label_, errnoValue);
  }
  static void fail(TextFile& f, std::uint16_t number, const char* action, const char* reason) {
    f.failed_ = true;
    storeError(number);
    noteFailure(number, action, f.label_, reason);
  }

  // The next byte without taking it, or kEnd at the end of the file or at an end-of-file mark.
  // Reads a new block when the buffer is used up; a failing read stores its error number.
  static int peek(TextFile& f) {
    if (f.next_ == f.count_) {
      f.next_ = f.count_ = 0;
      // Reads go in blocks of 128 bytes, whatever buffer the file has.
      ssize_t got = retryInterrupted([&] { return systemCalls.read(f.fd_, f.storage_, kBlock); });
      if (got < 0 && errno == EISDIR) {
        // Opening a directory for reading succeeds on Linux, where on DOS it fails as a missing
        // file does. Telling it here costs nothing: the first read has to be made anyway.
        f.directory_ = true;
        fail(f, dosError::kFileNotFound, "cannot open", EISDIR);
        return kEnd;
      }
      if (got < 0) {
        fail(f, dosErrorFromErrno(errno, Operation::Read), "cannot read", errno);
        return kEnd;
      }
      f.count_ = static_cast<std::size_t>(got);
      if (got == 0) return kEnd;
    }
    char c = f.storage_[f.next_];
    return c == kEndOfFileMark ? kEnd : static_cast<unsigned char>(c);
  }

  // Skips up to and including the next line end (CR, CR LF or LF).
  static void skipRestOfLine(TextFile& f) {
    for (;;) {
      int c = peek(f);
      if (c == kEnd) return;
      ++f.next_;
      if (c == kLf) return;
      if (c == kCr) {
        if (peek(f) == kLf) ++f.next_;
        return;
      }
    }
  }

  // Hands the buffer to the system and empties it, whatever happens. A disk file that takes no
  // more bytes is full (101); a character device that takes fewer is no error.
  static void writeOut(TextFile& f) {
    std::size_t count = f.count_;
    f.count_ = 0;
    writeBytes(f, f.storage_, count);
  }

  static void writeBytes(TextFile& f, const char* bytes, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
      ssize_t put =
          retryInterrupted([&] { return systemCalls.write(f.fd_, bytes + done, count - done); });
      if (put < 0) {
        fail(f, dosErrorFromErrno(errno, Operation::Write), "cannot write", errno);
        return;
      }
      if (put == 0) {
        if (!f.device_)
          fail(f, dosError::kDiskWrite, "cannot write", "the disk took no more bytes (disk full)");
        return;
      }
      done += static_cast<std::size_t>(put);
      if (f.append_) noteWhereWriteLanded(f, put);
    }
  }

  // An appended write lands at the end of the file as it was then, which another program may
  // have moved: the position after it tells where it went.
  static void noteWhereWriteLanded(TextFile& f, ssize_t put) {
    off_t after = systemCalls.lseek(f.fd_, 0, SEEK_CUR);
    if (after < 0) {
      f.scattered_ = true;
      return;
    }
    long long from = static_cast<long long>(after) - put;
    if (f.writtenFrom_ < 0) {
      f.writtenFrom_ = from;
    } else if (from != f.writtenTo_) {
      f.scattered_ = true;
    }
    f.writtenTo_ = after;
  }

  // Checks the state for a write; true when the bytes may go into the buffer.
  static bool mayWrite(TextFile& f) {
    if (errorPending()) return false;
    if (f.mode_ != Mode::Writing) {
      if (f.openErrno_ != 0) {
        fail(f, dosError::kNotOpenForOutput, f.openAction_, f.openErrno_);  // why it is not open
      } else {
        fail(f, dosError::kNotOpenForOutput, "cannot write", "the file is not open for writing");
      }
      return false;
    }
    return true;
  }

  // Puts one byte into the buffer, writing the buffer out when it is full; false on a failure.
  static bool putByte(TextFile& f, char c) {
    f.lastWritten_ = c;
    f.storage_[f.count_++] = c;
    if (f.count_ == f.capacity_) {
      writeOut(f);
      if (errorPending()) return false;
    }
    return true;
  }

  static void put(TextFile& f, std::string_view bytes) {
    // Bytes that go out as they stand are copied into the buffer a piece at a time.
    while (!f.bbsText_ && !f.importText_ && !bytes.empty()) {
      std::size_t piece = std::min(bytes.size(), f.capacity_ - f.count_);
      std::memcpy(f.storage_ + f.count_, bytes.data(), piece);
      f.count_ += piece;
      f.lastWritten_ = bytes[piece - 1];
      bytes.remove_prefix(piece);
      if (f.count_ == f.capacity_) {
        writeOut(f);
        if (errorPending()) return;
      }
    }
    for (char c : bytes) {
      if (c == '\0' || c == kEndOfFileMark) {
        c = '?';
      } else if (f.bbsText_ && (c == '$' || c == '%') && !putByte(f, c)) {
        return;
      }
      if (!putByte(f, c)) return;
    }
  }

  static void endWriteCall(TextFile& f) {
    if (f.device_ && !errorPending()) writeOut(f);
  }

  static bool mayRead(TextFile& f) {
    if (errorPending()) return false;
    if (f.mode_ != Mode::Reading) {
      fail(f, dosError::kNotOpenForInput, "cannot read", "the file is not open for reading");
      return false;
    }
    return true;
  }

  static void release(TextFile& f) {
    if (f.stream_ != nullptr) {
      f.stream_ = nullptr;
      return;
    }
    if (!f.standard_ && systemCalls.close(f.fd_) != 0) {
      fail(f, dosErrorFromErrno(errno, Operation::Close), "cannot close", errno);
    }
    if (!f.standard_) {
      f.fd_ = -1;
      f.mode_ = Mode::Closed;
    }
  }

  static void closeFile(TextFile& file) {
    TextFile& f = file.target();
    switch (f.mode_) {
      case Mode::Closed:
        fail(f, dosError::kFileNotOpen, "cannot close", "the file is not open");
        return;
      case Mode::Writing:
        writeOut(f);
        break;
      case Mode::Reading:
        break;
    }
    release(file);
  }

  // Prepares an open: closes the file first when it is open.
  static void beginOpen(TextFile& file) {
    if (file.mode() != Mode::Closed) closeFile(file);
    file.count_ = file.next_ = 0;
    file.device_ = false;
    file.regular_ = false;
    file.directory_ = false;
    file.openErrno_ = 0;
    file.failed_ = false;
    file.append_ = false;
    file.created_ = false;
    file.writtenFrom_ = file.writtenTo_ = -1;
    file.scattered_ = false;
    file.lastWritten_ = '\n';
  }

  static void connect(TextFile& file, TextFile& stream) { file.stream_ = &stream; }

  static void adopt(TextFile& f, int fd, Mode mode) {
    f.fd_ = fd;
    f.mode_ = mode;
  }

  // Notes the kind of a file opened for writing and, when `append` is set, cuts the padding at its
  // end. False, with the error stored and the descriptor closed, on failure.
  static bool prepareForWriting(TextFile& f, int fd, bool append) {
    struct stat status;
    if (systemCalls.fstat(fd, &status) != 0) return failOpen(f, fd, Operation::Read);
    f.device_ = S_ISCHR(status.st_mode);
    f.regular_ = S_ISREG(status.st_mode);
    if (!append || !S_ISREG(status.st_mode)) return true;
    off_t size = status.st_size;
    off_t tailStart = size > static_cast<off_t>(kTail) ? size - static_cast<off_t>(kTail) : 0;
    char tail[kTail];
    ssize_t got = retryInterrupted([&] {
      return systemCalls.pread(fd, tail, static_cast<std::size_t>(size - tailStart), tailStart);
    });
    if (got < 0) return failOpen(f, fd, Operation::Read);
    std::size_t padding = paddingAtEnd(std::string_view(tail, static_cast<std::size_t>(got)));
    if (padding > 0) {
      size -= static_cast<off_t>(padding);
      if (retryInterrupted([&] { return systemCalls.ftruncate(fd, size); }) != 0)
        return failOpen(f, fd, Operation::Write);
    }
    // Appending writes land at the end whatever the position; the position starts there too.
    if (systemCalls.lseek(fd, size, SEEK_SET) < 0) return failOpen(f, fd, Operation::Read);
    f.append_ = true;
    return true;
  }

  // The length of the padding that ends `tail`: from its first end-of-file mark that has nothing
  // but marks, CR and LF after it. A DOS program pads a file so; the BBS reads nothing of it, and
  // a text appended behind a mark would lose its first line to it. 0 when there is none.
  static std::size_t paddingAtEnd(std::string_view tail) {
    std::size_t start = tail.size();
    std::size_t padding = 0;
    for (std::size_t i = tail.size(); i > 0; --i) {
      char c = tail[i - 1];
      if (c == kEndOfFileMark) {
        start = i - 1;
      } else if (c != kCr && c != kLf) {
        break;
      }
    }
    if (start < tail.size()) padding = tail.size() - start;
    return padding;
  }

  static bool failOpen(TextFile& f, int fd, Operation operation) {
    // Reached only after the open itself, so the file has a label or no name to show.
    failedOpen(f, dosErrorFromErrno(errno, operation), "cannot open");
    systemCalls.close(fd);
    return false;
  }

  // An open that failed: stores the number, notes it, and keeps why for a later write to the
  // file, whose failure is then this one.
  static void failedOpen(TextFile& f, std::uint16_t number, const char* action,
                         std::string_view name = {}) {
    int reason = errno;
    f.failed_ = true;
    f.openErrno_ = reason;
    f.openAction_ = action;
    FileLabel unlabelled;
    unlabelled.name = name;
    storeError(number);
    noteFailure(number, action, f.label_ != nullptr ? f.label_ : &unlabelled, reason);
  }

  static const FileLabel* label(const TextFile& f) { return f.label_; }
  static void setLabel(TextFile& f, const FileLabel* label) { f.label_ = label; }
  static bool device(const TextFile& f) { return f.device_; }
  static bool directory(const TextFile& f) { return f.target().directory_; }

  static constexpr std::size_t kTail = 128;
  static constexpr std::size_t kBlock = TextFile::kBufferSize;

  static void skipOne(TextFile& f) { ++f.next_; }

  static bool atLineStart(const TextFile& f) { return f.target().lastWritten_ == '\n'; }

  static int descriptor(const TextFile& f) {
    return f.stream_ != nullptr || f.standard_ ? -1 : f.fd_;
  }
  static long long writtenFrom(const TextFile& f) { return f.writtenFrom_; }
  static long long writtenTo(const TextFile& f) { return f.writtenTo_; }
  static bool scattered(const TextFile& f) { return f.scattered_; }
  static void forgetWrites(TextFile& f) {
    f.writtenFrom_ = f.writtenTo_ = -1;
    f.scattered_ = false;
  }
  static long long size(TextFile& file) {
    TextFile& f = file.target();
    int fd = descriptor(f);
    if (f.mode_ != Mode::Writing || fd < 0) return -1;
    struct stat status;
    if (systemCalls.fstat(fd, &status) != 0) {
      fail(f, dosErrorFromErrno(errno, Operation::Read), "cannot read", errno);
      return -1;
    }
    return static_cast<long long>(status.st_size);
  }
  static bool healthy(const TextFile& f) { return f.mode_ == Mode::Writing && !f.failed_; }
  static const FileLabel* fileLabel(const TextFile& f) { return f.label_; }
  static void lend(TextFile& f, char* storage, std::size_t size) {
    f.storage_ = storage;
    f.capacity_ = size;
    f.count_ = f.next_ = 0;
  }

  static std::size_t readBack(TextFile& file, long long offset, char* buffer, std::size_t count) {
    TextFile& f = file.target();
    int fd = descriptor(f);
    if (f.mode_ != Mode::Writing || fd < 0 || count == 0) return 0;
    ssize_t got = retryInterrupted(
        [&] { return systemCalls.pread(fd, buffer, count, static_cast<off_t>(offset)); });
    if (got < 0) {
      fail(f, dosErrorFromErrno(errno, Operation::Read), "cannot read", errno);
      return 0;
    }
    return static_cast<std::size_t>(got);
  }

  static void sync(TextFile& file) {
    TextFile& f = file.target();
    int fd = descriptor(f);
    if (f.mode_ != Mode::Writing || fd < 0 || !f.regular_) return;
    if (retryInterrupted([&] { return systemCalls.fsync(fd); }) != 0)
      fail(f, dosErrorFromErrno(errno, Operation::Write), "cannot sync", errno);
  }
  static void setDevice(TextFile& f, bool device) { f.device_ = device; }
  // A file that CreateNew made: appended, and nothing stood in it before.
  static void markAppending(TextFile& f) {
    f.append_ = true;
    f.created_ = true;
  }
  static bool created(const TextFile& f) { return f.mode_ == Mode::Writing && f.created_; }
  static void setBbsText(TextFile& f) { f.target().bbsText_ = true; }
  static void setImportText(TextFile& f) { f.target().importText_ = true; }
};

using Access = TextFileAccess;
using Mode = TextFile::Mode;

TextFile& standardInput() {
  static TextFile file;
  static bool made = (Access::makeStandard(file, STDIN_FILENO, Mode::Reading), true);
  (void)made;
  return file;
}

TextFile& standardOutput() {
  static TextFile file;
  static const FileLabel label = {.what = "standard output",
                                  .name = {},
                                  .directory = nullptr,
                                  .origin = nullptr,
                                  .originPath = {},
                                  .originText = {}};
  static bool made = (Access::makeStandard(file, STDOUT_FILENO, Mode::Writing),
                      Access::setLabel(file, &label), true);
  (void)made;
  return file;
}

TextFile& standardError() {
  static TextFile file;
  static bool made = (Access::makeStandard(file, STDERR_FILENO, Mode::Writing), true);
  (void)made;
  return file;
}

void escapeForBbs(TextFile& file) { Access::setBbsText(file); }

void escapeForImport(TextFile& file) { Access::setImportText(file); }

void noteStandardOutputKind() {
  struct stat status;
  Access::setDevice(standardOutput(),
                    systemCalls.fstat(STDOUT_FILENO, &status) == 0 && S_ISCHR(status.st_mode));
}

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void openForReading(TextFile& file, std::string_view name) {
  openForReading(file, Directory(), name);
}

void openForReading(TextFile& file, const Directory& directory, std::string_view name) {
  Access::beginOpen(file);
  if (name.empty() || name[0] == '\0') {
    Access::connect(file, standardInput());
    return;
  }
  std::uint16_t error = 0;
  int fd =
      openDosNameBelow(directory.base(), name, OpenIntent::Read, error, directory.knownNames());
  if (fd < 0) {
    Access::failedOpen(file, error, "cannot open", name);
    return;
  }
  Access::adopt(file, fd, Mode::Reading);
}

namespace {

void openForWriting(TextFile& file, std::string_view name, OpenIntent intent) {
  Access::beginOpen(file);
  if (name.empty() || name[0] == '\0') {
    Access::connect(file, standardOutput());
    return;
  }
  std::uint16_t error = 0;
  int fd = openDosName(name, intent, error);
  if (fd < 0 && intent == OpenIntent::CreateNew && errno == EEXIST) {
    // Another program made the file since it was found missing: append to it as it stands.
    intent = OpenIntent::Append;
    fd = openDosName(name, intent, error);
  }
  if (fd < 0) {
    Access::failedOpen(file, error,
                       intent == OpenIntent::CreateOrEmpty || intent == OpenIntent::CreateNew
                           ? "cannot create"
                           : "cannot open",
                       name);
    return;
  }
  if (!Access::prepareForWriting(file, fd, intent == OpenIntent::Append)) return;
  if (intent == OpenIntent::CreateNew) Access::markAppending(file);
  Access::adopt(file, fd, Mode::Writing);
}

}  // namespace

void openForAppending(TextFile& file, std::string_view name) {
  openForWriting(file, name, OpenIntent::Append);
}

bool createForAppending(TextFile& file, std::string_view name) {
  openForWriting(file, name, OpenIntent::CreateNew);
  return Access::created(file);
}

void createForWriting(TextFile& file, std::string_view name) {
  openForWriting(file, name, OpenIntent::CreateOrEmpty);
}

void readLine(TextFile& file, BoundedStringBase& target) {
  TextFile& f = Access::target(file);
  target.clear();
  if (!Access::mayRead(f)) return;
  while (!target.full()) {
    int c = Access::peek(f);
    if (c == kEnd || c == kCr || c == kLf) break;
    target.append(static_cast<char>(c));
    Access::skipOne(f);
  }
  if (!errorPending()) Access::skipRestOfLine(f);
}

namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Converts the text of a number: an optional sign, then decimal digits, or "$" and hexadecimal
// digits, and nothing else. A decimal value must fit a signed 32-bit integer; a hexadecimal one
// has at most 32 significant bits, read as two's complement before the sign is applied.
bool parseNumber(std::string_view text, std::int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  bool hex = !text.empty() && text[0] == '$';
  if (hex) text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  for (char c : text) {
    int digit = digitValue(c);
    if (digit < 0 || (!hex && digit > 9)) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    if (magnitude > limit) return false;
  }
  auto bits = static_cast<std::uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  value = static_cast<std::int32_t>(bits);
  return true;
}

}  // namespace

namespace {

// Reads the number of readInteger and leaves the position right after its text. False when no
// number follows (the end of the file), when an error is pending, or when the text is not a
// number (106 stored).
bool readNumberText(TextFile& f, std::int32_t& value) {
  value = 0;
  if (!Access::mayRead(f)) return false;
  int c;
  while ((c = Access::peek(f)) != kEnd && c <= ' ') Access::skipOne(f);
  if (c == kEnd) return false;
  BoundedString<32> text;
  while (!text.full() && (c = Access::peek(f)) != kEnd && c > ' ') {
    text.append(static_cast<char>(c));
    Access::skipOne(f);
  }
  if (errorPending()) return false;
  if (!parseNumber(text, value)) {
    value = 0;
    Access::fail(f, dosError::kInvalidNumber, "cannot read", "it holds text that is not a number");
    return false;
  }
  return true;
}

}  // namespace

std::int32_t readInteger(TextFile& file) {
  TextFile& f = Access::target(file);
  std::int32_t value;
  if (readNumberText(f, value)) Access::skipRestOfLine(f);
  return value;
}

std::int32_t readInteger(TextFile& file, BoundedStringBase& restOfLine) {
  TextFile& f = Access::target(file);
  restOfLine.clear();
  std::int32_t value;
  if (readNumberText(f, value)) readLine(f, restOfLine);
  return value;
}

bool atEnd(TextFile& file) {
  TextFile& f = Access::target(file);
  if (!Access::mayRead(f)) return true;
  return Access::peek(f) == kEnd;
}

void writeText(TextFile& file, std::string_view text) {
  if (text.empty()) return;
  TextFile& f = Access::target(file);
  if (!Access::mayWrite(f)) return;
  Access::put(f, text);
  Access::endWriteCall(f);
}

void writeEach(TextFile& file, std::string_view bytes) {
  TextFile& f = Access::target(file);
  if (!Access::device(f)) {
    writeText(file, bytes);
    return;
  }
  for (char c : bytes) {
    writeChar(file, c);
    if (errorPending()) return;
  }
}

void writeChar(TextFile& file, char c) {
  TextFile& f = Access::target(file);
  if (!Access::mayWrite(f)) return;
  Access::put(f, std::string_view(&c, 1));
  Access::endWriteCall(f);
}

void endLine(TextFile& file) {
  TextFile& f = Access::target(file);
  if (!Access::mayWrite(f)) return;
  Access::put(f, "\r\n");
  Access::endWriteCall(f);
}

bool atLineStart(const TextFile& file) { return Access::atLineStart(file); }

bool isDirectory(const TextFile& file) { return Access::directory(file); }

void lendBuffer(TextFile& file, char* storage, std::size_t size) {
  Access::lend(file, storage, size);
}

long long currentSize(TextFile& file) { return Access::size(file); }

std::size_t readBack(TextFile& file, long long offset, char* buffer, std::size_t count) {
  return Access::readBack(file, offset, buffer, count);
}

void syncToDisk(TextFile& file) { Access::sync(file); }

void flush(TextFile& file) {
  TextFile& f = Access::target(file);
  switch (f.mode()) {
    case Mode::Closed:
      Access::fail(f, dosError::kFileNotOpen, "cannot write", "the file is not open");
      break;
    case Mode::Writing:
      Access::writeOut(f);
      break;
    case Mode::Reading:
      break;
  }
}

void close(TextFile& file) { Access::closeFile(file); }

void writeAhead(TextFile& file, std::string_view bytes) {
  TextFile& f = Access::target(file);
  if (!Access::mayWrite(f) || bytes.empty()) return;
  Access::writeBytes(f, bytes.data(), bytes.size());
}

namespace {

// The guarded file, what a failed run takes out of it, and what it puts in its place.
struct AppendGuard {
  TextFile* file = nullptr;
  int fd = -1;
  const char* what = "";
  // A file that the run created: the directory that holds it, open for syncing, and its name
  // there.
  int directory = -1;
  char name[NAME_MAX + 1] = {};
  char standIn[kStandInSize];
  std::size_t standInLength = 0;
  bool failed = false;  // syncing the file's directory failed: the file takes no stand-in
};
AppendGuard guard;

// Opens the directory that holds the created file `name` for syncing, and keeps its last part.
void noteCreatedFile(std::string_view name) {
  std::string_view directory;
  std::string_view last;
  splitDosName(name, directory, last);
  // The last part stands in the native path as it is written: a "c:" inside it ("mail\c:in")
  // is part of the name, not a drive, so it is not converted again.
  if (last.empty() || last.size() > NAME_MAX) return;
  std::uint16_t error = 0;
  int fd = directory.empty() ? retryInterrupted([] {
    return systemCalls.openat(kCurrentDirectory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  })
                             : openDosName(directory, OpenIntent::SyncDirectory, error);
  if (fd < 0) return;
  guard.directory = fd;
  std::memcpy(guard.name, last.data(), last.size());
  guard.name[last.size()] = '\0';
}

void forgetCreatedFile() {
  if (guard.directory >= 0) systemCalls.close(guard.directory);
  guard.directory = -1;
  guard.name[0] = '\0';
}

// Writes all of `bytes` to `fd` (appended, or at its position), straight through the system
// calls, retrying only an interruption: this runs as the run ends, where a failure can only be
// passed over.
bool writeAll(int fd, const char* at, std::size_t left) {
  while (left > 0) {
    ssize_t put = systemCalls.write(fd, at, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    left -= static_cast<std::size_t>(put);
  }
  return true;
}

bool cutBackTo(off_t length) {
  for (;;) {
    if (systemCalls.ftruncate(guard.fd, length) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool synced() {
  return retryInterrupted([] { return systemCalls.fsync(guard.fd); }) == 0;
}

// Turns this run's bytes [from, to) into blanks ended by a LF, where another program's bytes
// follow them: the BBS skips such lines, as it skips every line that is no send line, and reads
// that program's message as it wrote it. Appending is taken off the descriptor first, so that the
// bytes go where they stood.
bool blankInPlace(off_t from, off_t to) {
  if (systemCalls.setStatusFlags(guard.fd, 0) != 0) return false;
  if (systemCalls.lseek(guard.fd, from, SEEK_SET) != from) return false;
  char blanks[512];
  std::memset(blanks, ' ', sizeof blanks);
  for (off_t at = from; at < to;) {
    std::size_t piece = to - at < static_cast<off_t>(sizeof blanks)
                            ? static_cast<std::size_t>(to - at)
                            : sizeof blanks;
    if (at + static_cast<off_t>(piece) == to) blanks[piece - 1] = '\n';
    if (!writeAll(guard.fd, blanks, piece)) return false;
    at += static_cast<off_t>(piece);
  }
  return synced();
}

// True when the name the run created the file under still stands for that file: another program
// may have put a file of its own there since.
bool nameStillHoldsCreatedFile() {
  struct stat ours;
  if (systemCalls.fstat(guard.fd, &ours) != 0) return false;
  int there = retryInterrupted([] {
    return systemCalls.openat(guard.directory, guard.name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  });
  if (there < 0) return false;
  struct stat found;
  bool same = systemCalls.fstat(there, &found) == 0 && found.st_dev == ours.st_dev &&
              found.st_ino == ours.st_ino;
  systemCalls.close(there);
  return same;
}

}  // namespace

void guardAppend(TextFile& file, const char* what, std::string_view createdName) {
  forgetCreatedFile();
  guard.file = &file;
  guard.fd = file.mode() == Mode::Writing ? Access::descriptor(file) : -1;
  guard.what = what;
  guard.standInLength = 0;
  guard.failed = false;
  if (guard.fd >= 0) Access::forgetWrites(file);
  if (guard.fd >= 0 && !createdName.empty()) noteCreatedFile(createdName);
}

void keepGuardedText() {
  if (guard.fd >= 0) Access::forgetWrites(*guard.file);
}

void setGuardStandIn(std::string_view text) {
  guard.standInLength = text.size() < kStandInSize ? text.size() : kStandInSize;
  // An empty text may have no bytes at all (a null data()), which memcpy must not be given.
  if (guard.standInLength > 0) std::memcpy(guard.standIn, text.data(), guard.standInLength);
}

void syncGuardedDirectory() {
  if (guard.fd < 0 || guard.directory < 0) return;
  if (retryInterrupted([] { return systemCalls.fsync(guard.directory); }) != 0) {
    int reason = errno;
    std::uint16_t number = dosErrorFromErrno(reason, Operation::Write);
    guard.failed = true;
    storeError(number);
    static const FileLabel kUnnamed;
    const FileLabel* label = Access::fileLabel(*guard.file);
    DiagnosticLine line;
    line.text("cannot sync the directory entry of ")
        .file(label != nullptr ? *label : kUnnamed)
        .reason(reason);
    noteFailure(number, line);
  }
}

void releaseAppendGuard() {
  forgetCreatedFile();
  guard.fd = -1;
  guard.file = nullptr;
}

bool guardedTextWritten() { return guard.fd >= 0 && Access::writtenFrom(*guard.file) >= 0; }

const FileLabel* guardedFileLabel() {
  return guard.fd >= 0 ? Access::fileLabel(*guard.file) : nullptr;
}

const char* guardedText() { return guard.fd >= 0 ? guard.what : nullptr; }

void cutBackGuardedAppend(CutBackCause cause) {
  if (guard.fd < 0) return;
  const TextFile& file = *guard.file;
  auto from = static_cast<off_t>(Access::writtenFrom(file));
  auto to = static_cast<off_t>(Access::writtenTo(file));
  bool standIn = cause == CutBackCause::FatalError && guard.standInLength > 0 && !guard.failed &&
                 Access::healthy(file);
  bool wrote = from >= 0 && to > from;
  struct stat status;
  bool sized = systemCalls.fstat(guard.fd, &status) == 0;
  bool last = wrote && sized && status.st_size == to;
  off_t end = sized ? status.st_size : -1;
  if (wrote && !Access::scattered(file)) {
    if (last) {
      // Still the file's end: cut back to where this run's bytes began, and put the stand-in
      // there, on the disk before the run ends; where that fails, cut back again.
      bool cut = cutBackTo(from);
      bool replaced =
          cut && standIn && writeAll(guard.fd, guard.standIn, guard.standInLength) && synced();
      if (cut && standIn && !replaced) cut = cutBackTo(from);
      end = cut && !replaced ? from : -1;
    } else if (sized && status.st_size > to) {
      blankInPlace(from, to);
      end = -1;
    }
  } else if (!wrote && standIn) {
    // Nothing of the text went out yet: the stand-in follows what the file holds.
    if (writeAll(guard.fd, guard.standIn, guard.standInLength)) synced();
    end = -1;
  }
  // A file that this run created and that holds nothing is removed again, under its own name.
  if (end == 0 && guard.directory >= 0 && nameStillHoldsCreatedFile())
    systemCalls.unlinkat(guard.directory, guard.name, 0);
  forgetCreatedFile();
  guard.fd = -1;
}
