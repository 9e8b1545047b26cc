// Text files read line by line or number by number and written through a 128-byte buffer, or
// through a larger one that the file's owner lends it (`lendBuffer`).
//
// Reading: CR, CR LF and a bare LF each end a line; byte 26 (Ctrl-Z) is the end-of-file mark,
// and nothing after it is ever read. Writing: `endLine` writes CR LF. A disk file's buffer is
// written out when it is full, by `flush` and by `close`; a character device's buffer is also
// written out at the end of every write call. No operation returns a failure: a failure is
// stored as the pending error number, and while a number is pending, reads and writes do
// nothing (a read gives an empty line, 0, or "at the end"). Opens, `flush` and `close` are
// carried out regardless of a pending number.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"
#include "common/diagnostic.h"
#include "common/directory.h"

class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  static constexpr std::size_t kBufferSize = 128;
  enum class Mode : std::uint8_t { Closed, Reading, Writing };

  Mode mode() const { return target().mode_; }
  // What the file is to the run, for the diagnostic line of its failures; must outlive its use.
  void label(const FileLabel& label) { label_ = &label; }

 private:
  friend struct TextFileAccess;  // the operations below, in text_file.cpp
  TextFile& target() { return stream_ != nullptr ? *stream_ : *this; }
  const TextFile& target() const { return stream_ != nullptr ? *stream_ : *this; }

  int fd_ = -1;
  Mode mode_ = Mode::Closed;
  bool device_ = false;    // a character device: written out at the end of every write call
  bool regular_ = false;   // a regular file (opened for writing): the only kind that is synced
  bool standard_ = false;  // standard input, output or error: never released by close
  bool bbsText_ = false;   // "$" and "%" doubled, NUL and Ctrl-Z written as "?" (see escapeForBbs)
  bool importText_ = false;     // NUL and Ctrl-Z written as "?" (see escapeForImport)
  bool directory_ = false;      // the first read found a directory
  TextFile* stream_ = nullptr;  // the standard stream this file was connected to by an empty name
  const FileLabel* label_ = nullptr;
  int openErrno_ = 0;            // why the last open failed, 0 when it did not
  const char* openAction_ = "";  // what that open was
  bool failed_ = false;          // an operation on the file stored an error since the open
  bool append_ = false;          // opened with O_APPEND: every write lands at the file's end
  bool created_ = false;         // made by createForAppending, not found
  // Where the writes since the open (or since `keepGuardedText`) landed in an appended file:
  // [writtenFrom_, writtenTo_), or writtenFrom_ < 0 when none did; `scattered_` when another
  // writer's bytes came between two of them, or where one landed is not known.
  long long writtenFrom_ = -1;
  long long writtenTo_ = -1;
  bool scattered_ = false;
  char lastWritten_ = '\n';  // the last byte written since the open; LF when none was
  // Reading: storage_[next_, count_) is not yet read. Writing: storage_[0, count_) is not yet
  // written.
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  char* storage_ = buffer_;  // buffer_, or the one lent by lendBuffer
  std::size_t capacity_ = kBufferSize;
  char buffer_[kBufferSize];
};

TextFile& standardInput();
TextFile& standardOutput();
TextFile& standardError();

// Failures are noted for the diagnostic line (diagnostic.h) with the file's label. A file opened
// for reading that is a directory fails its first read with 2, as a missing file fails its open
// (a directory is no file to read, as on DOS); `isDirectory` then tells it.
//
// Opens the existing file `name` for reading; an empty name reads standard input.
void openForReading(TextFile& file, std::string_view name);
// The same for a relative `name` below `directory`.
void openForReading(TextFile& file, const Directory& directory, std::string_view name);
// Opens the existing file `name` for writing at its end: every write lands at the end of the
// file as it is then (O_APPEND), after whatever another program appended meanwhile. A missing
// file stores 2 and is not created. Padding at the end, an end-of-file mark within the last 128
// bytes with nothing but marks, CR and LF after it, is cut off; a mark with any other byte after
// it stays, and so does everything around it. An empty name writes to standard output.
void openForAppending(TextFile& file, std::string_view name);
// Creates `name` for appending, as openForAppending opens it, when no such file exists; when one
// appeared since (another program created it), opens that one for appending instead, and empties
// nothing. An empty name writes to standard output. True when this call created the file.
bool createForAppending(TextFile& file, std::string_view name);
// Creates `name`, or empties it, for writing; an empty name writes to standard output.
void createForWriting(TextFile& file, std::string_view name);

// Reads one line into `target` (at most its capacity; the rest of the line is skipped).
void readLine(TextFile& file, BoundedStringBase& target);
// Reads a signed 32-bit number: decimal, or hexadecimal after "$", with an optional sign.
// Skips bytes 0 to 32 before it and the rest of its line after it. Invalid text stores 106;
// the end of the file before any number gives 0 without an error.
std::int32_t readInteger(TextFile& file);
// The same, reading the rest of the number's line into `restOfLine` (at most its capacity; the
// rest of the line is skipped) instead of skipping it: the bytes right after the number's text,
// up to the line end. Empty when there is no number or it is invalid.
std::int32_t readInteger(TextFile& file, BoundedStringBase& restOfLine);
// True when nothing more can be read (the end of the file or an end-of-file mark).
bool atEnd(TextFile& file);

// The text sink.
void writeText(TextFile& file, std::string_view text);
void writeChar(TextFile& file, char c);
// Writes `bytes` as writeChar writes each of them, a character device a byte in each write.
void writeEach(TextFile& file, std::string_view bytes);
void endLine(TextFile& file);

// From now on, text written to `file` is made to reach a user of the BBS as written: the BBS
// expands "$x" and "%x" in a program's output as its own variables, so every "$" and "%" is
// written twice, and it drops the rest of a line after a NUL or a Ctrl-Z, so those are written
// as "?". Every other byte goes out as it is.
void escapeForBbs(TextFile& file);
// From now on, text written to `file` is made safe for the BBS's import file: NUL and Ctrl-Z,
// which make the BBS lose the rest of their piece of a line, are written as "?". Every other byte
// goes out as it is.
void escapeForImport(TextFile& file);
// True when the file's first read found a directory.
bool isDirectory(const TextFile& file);

// True when nothing was written since the open, or the last byte written was LF.
bool atLineStart(const TextFile& file);

// From now on `file` is buffered in `storage` (`size` bytes, at least 128, which must outlive
// the file's use) instead of its own 128 bytes: a disk file is then written out in pieces of
// that size, and whatever is shorter goes out in one write at `flush` or `close`.
void lendBuffer(TextFile& file, char* storage, std::size_t size);

// The size of a disk file open for writing as it is now, or -1 (with the error stored, "cannot
// read") when it cannot be told. Carried out regardless of a pending number.
long long currentSize(TextFile& file);
// Reads up to `count` bytes at `offset` from a disk file open for writing into `buffer`, for a
// look at what stood in the file before the run; returns how many it read. A failure stores its
// error number ("cannot read") and gives 0. Carried out regardless of a pending number.
std::size_t readBack(TextFile& file, long long offset, char* buffer, std::size_t count);

// Writes `bytes` to a disk file open for writing at once, in a write of their own, ahead of
// whatever its buffer holds; a failure stores its error number ("cannot write"). Does nothing
// while an error is pending.
void writeAhead(TextFile& file, std::string_view bytes);
// Writes out what the buffer of a file open for writing holds; a failure stores its error number
// ("cannot write"), and so does a file that is not open. A file open for reading is left as it is.
void flush(TextFile& file);
// Makes what was written out to a disk file durable (fsync): after it, the text survives a
// power failure. A failure stores its error number ("cannot sync"). Carried out regardless of a
// pending number; for a file that is no regular file (a device, a pipe), nothing happens.
void syncToDisk(TextFile& file);
// Writes out the buffer of a file open for writing, then closes the file (standard input and
// output stay open); a failure of either stores its error number ("cannot write", "cannot
// close"), and so does a file that is not open.
void close(TextFile& file);

// Notes whether standard output is a character device, as an open for writing notes it of its
// file. The run's start calls it; a process that points descriptor 1 elsewhere calls it again.
void noteStandardOutputKind();

// True when standard output is a terminal, where a user at a shell reads it; a file, a pipe or
// /dev/null (a character device too) is none.
bool standardOutputIsTerminal();

// The append guard, a rule about what a file appended: while it is set on `file`,
// `cutBackGuardedAppend` takes out the bytes that this run wrote to it since the guard was set,
// and never another byte, so that no half-written text stays in it. Where those bytes are still
// the file's end, the file is cut back to where they began. Where another program appended after
// them, they cannot be cut without its bytes: they are blanked in place instead (each becomes a
// blank, the last a LF), which the BBS skips as it skips any line that is no send line. Where
// another program's bytes came between two of this run's writes, nothing is changed. The file
// must be a disk file opened by name for appending; on any other file the guard does nothing. The
// end of a run that fails (a fatal I/O error or a user break) calls `cutBackGuardedAppend`;
// `releaseAppendGuard` ends the protection once the text is whole. `what` names the text for the
// line that a break writes ("reply").
//
// When the run created the file, `createdName` is the name it was created by: a cut-back to
// nothing then removes the file again, provided that name still stands for the file this run
// created, and `syncGuardedDirectory` makes the file's entry in its directory durable.
// Everything is kept in fixed buffers; nothing is allocated.
void guardAppend(TextFile& file, const char* what, std::string_view createdName = {});
// What the file holds now stays in it, whatever happens later: the guard takes out only what is
// written after this.
void keepGuardedText();
// The text put in place of the cut-back text after a fatal I/O error that the file itself had
// no part in (it is still open for writing, and no operation on it failed): a short message that
// stands for the text that could not be finished. It is appended straight to the file once the
// text is cut back, without the buffer and without regard to a pending error, and synced to the
// disk; when that fails too the file is cut back again. Where the text could only be blanked, no
// stand-in is written. At most kStandInSize bytes are kept.
inline constexpr std::size_t kStandInSize = 512;
void setGuardStandIn(std::string_view text);
// Syncs the directory of a file that the run created (see `guardAppend`); a failure stores its
// error number ("cannot sync"). Does nothing for a file that the run found.
void syncGuardedDirectory();
void releaseAppendGuard();
// True when a write of the guarded file landed since the guard was set or its text was kept.
bool guardedTextWritten();
// Why the run ends while the guard is set: a fatal I/O error may put the stand-in in place, a
// break never does.
enum class CutBackCause { FatalError, Break };
void cutBackGuardedAppend(CutBackCause cause);
// The label of the guarded file and the guard's `what`, for the line of a break; nullptr when no
// guard is set.
const FileLabel* guardedFileLabel();
const char* guardedText();
