/*
 * Sorts keyed entries in bounded memory, using scratch files when they do not fit. add() packs
 * entries into one buffer and notes their offsets; when the next one has no room, spill() sorts
 * the offsets and writes the entries out through writeRun(). finish() visits the sorted buffer if
 * nothing was spilled, and otherwise merges the runs with mergeRuns(), whose output goes to the
 * caller or, while there are too many runs, back through writeRun() into a longer one.
 */
#include "tools/external_sort.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// An entry as the buffer and the runs hold it: its payload's size in two bytes (low byte first),
// the key, the payload.
constexpr std::size_t kSizeBytes = 2;
// The output buffer of a run, and the read buffer of each run in a merge.
constexpr std::size_t kOutputBuffer = 256 * 1024;
// Both buffers must hold the largest entry, 2 + 32 + 1024 = 1058 bytes. With a smaller read
// buffer, RunReader::next() would take a whole entry for a run cut short.
constexpr std::size_t kReadBuffer = 64 * 1024;

// A payload of 300 bytes is stored as 0x2C, 0x01 and read back as 44 + 256.
std::size_t payloadSizeAt(const unsigned char* entry) {
  return static_cast<std::size_t>(entry[0]) | static_cast<std::size_t>(entry[1]) << 8;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A write that takes no byte sets no errno, so one is supplied for the callers, which report
      // it.
      if (done == 0) errno = ENOSPC;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

int openScratchFile(int directory) {
  int fd = ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These three errors are taken to mean that O_TMPFILE is not supported here; any other is a real
  // failure and goes back to the caller.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name =
        ".dxdb-scratch-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    // O_EXCL refuses a name that exists, so another file is never opened or cut; EEXIST moves on
    // to the next number.
    fd =
        ::openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::unlinkat(directory, name.c_str(), 0);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Reads one run back, entry by entry, through a buffer of its own.
class ExternalSorter::RunReader {
 public:
  RunReader(const Run& run, std::size_t keySize)
      : run_(run), keySize_(keySize), buffer_(new unsigned char[kReadBuffer]) {}

  // Moves to the next entry; false at the end of the run or on a read failure (error() then).
  bool next() {
    // Steps over the entry handed out last. On the first call current_ is 0 and nothing is
    // skipped.
    start_ += current_;
    current_ = 0;
    const std::size_t header = kSizeBytes + keySize_;
    // The header is tested first, because the size bytes may be read only once they are in the
    // buffer.
    if (filled_ - start_ < header || filled_ - start_ < header + payloadSizeAt(at())) {
      if (!refill()) return false;
      if (filled_ - start_ < header || filled_ - start_ < header + payloadSizeAt(at())) {
        if (filled_ != start_) error_ = EIO;  // a run cut short
        return false;
      }
    }
    current_ = header + payloadSizeAt(at());
    return true;
  }
  const unsigned char* key() const { return at() + kSizeBytes; }
  // Points into the buffer, as key() does, so both hold only until the next call of next().
  std::string_view payload() const {
    return {reinterpret_cast<const char*>(at() + kSizeBytes + keySize_), payloadSizeAt(at())};
  }
  int error() const { return error_; }

 private:
  const unsigned char* at() const { return buffer_.get() + start_; }
  bool refill() {
    // Brings the incomplete entry to the front so that it ends up in one piece. With start_ 65000
    // and filled_ 65536, 536 bytes move and up to 65000 new ones follow them.
    std::memmove(buffer_.get(), buffer_.get() + start_, filled_ - start_);
    filled_ -= start_;
    start_ = 0;
    while (filled_ < kReadBuffer && offset_ < run_.size) {
      // Reads at its own offset, so the descriptor's position, left at the end by the writing of
      // the run, needs no rewind.
      ssize_t got = ::pread(run_.fd, buffer_.get() + filled_, kReadBuffer - filled_,
                            static_cast<off_t>(offset_));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        error_ = got < 0 ? errno : EIO;
        return false;
      }
      filled_ += static_cast<std::size_t>(got);
      offset_ += static_cast<std::uint64_t>(got);
    }
    return true;
  }

  Run run_;
  std::size_t keySize_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t start_ = 0;    // of the current entry in the buffer
  std::size_t current_ = 0;  // its size, 0 before the first
  std::size_t filled_ = 0;
  std::uint64_t offset_ = 0;  // in the run, of the byte after the buffer's last
  int error_ = 0;
};

// `memory` must have room for at least one largest entry, and offsets into it must fit 32 bits.
ExternalSorter::ExternalSorter(std::size_t keySize, std::size_t memory, int scratchDirectory)
    : keySize_(std::min(keySize, kMaxKey)), memory_(memory), scratchDirectory_(scratchDirectory) {}

ExternalSorter::~ExternalSorter() {
  for (const Run& run : runs_) ::close(run.fd);
}

bool ExternalSorter::fail(int error) {
  // Never stores 0, which is how failedError() tells a stop by the visitor from a failure.
  failedError_ = error != 0 ? error : EIO;
  return false;
}

bool ExternalSorter::add(const unsigned char* key, std::string_view payload) {
  if (payload.size() > kMaxPayload) payload = payload.substr(0, kMaxPayload);
  const std::size_t size = kSizeBytes + keySize_ + payload.size();
  if (!buffer_) {
    buffer_.reset(new unsigned char[memory_]);
    offsets_.reserve(memory_ / (kSizeBytes + keySize_));  // as many as the smallest entries
  }
  if (used_ + size > memory_ && !spill()) return false;
  unsigned char* entry = buffer_.get() + used_;
  entry[0] = static_cast<unsigned char>(payload.size() & 0xFF);
  entry[1] = static_cast<unsigned char>(payload.size() >> 8);
  std::memcpy(entry + kSizeBytes, key, keySize_);
  std::memcpy(entry + kSizeBytes + keySize_, payload.data(), payload.size());
  offsets_.push_back(static_cast<std::uint32_t>(used_));
  used_ += size;
  ++entries_;
  return true;
}

void ExternalSorter::sortBuffer() {
  const unsigned char* base = buffer_.get();
  const std::size_t keySize = keySize_;
  // Only the offsets move; the entries stay where add() put them.
  std::sort(offsets_.begin(), offsets_.end(), [base, keySize](std::uint32_t a, std::uint32_t b) {
    return std::memcmp(base + a + kSizeBytes, base + b + kSizeBytes, keySize) < 0;
  });
}

// `produce` is handed a callback and calls it once for each entry, already in key order. That lets
// a sorted buffer and a merge of older runs share this code.
bool ExternalSorter::writeRun(Run& run, const std::function<bool(const Visit&)>& produce) {
  run.fd = openScratchFile(scratchDirectory_);
  if (run.fd < 0) return fail(errno);
  std::unique_ptr<unsigned char[]> out(new unsigned char[kOutputBuffer]);
  std::size_t filled = 0;
  bool written = true;
  const bool produced = produce([&](const unsigned char* key, std::string_view payload) {
    const std::size_t size = kSizeBytes + keySize_ + payload.size();
    if (filled + size > kOutputBuffer) {
      // `written` marks a failed write apart from a `produce` that failed by itself, whose error
      // is already recorded and must not be replaced by errno.
      if (!writeAll(run.fd, out.get(), filled)) return written = false;
      filled = 0;
    }
    unsigned char* entry = out.get() + filled;
    entry[0] = static_cast<unsigned char>(payload.size() & 0xFF);
    entry[1] = static_cast<unsigned char>(payload.size() >> 8);
    std::memcpy(entry + kSizeBytes, key, keySize_);
    std::memcpy(entry + kSizeBytes + keySize_, payload.data(), payload.size());
    filled += size;
    // Counts bytes still in the output buffer too; the last write below makes the file match.
    run.size += size;
    return true;
  });
  if (!written || (produced && !writeAll(run.fd, out.get(), filled))) return fail(errno);
  return produced;
}

bool ExternalSorter::spill() {
  sortBuffer();
  Run run;
  const bool written = writeRun(run, [this](const Visit& emit) {
    for (std::uint32_t offset : offsets_) {
      const unsigned char* entry = buffer_.get() + offset;
      if (!emit(entry + kSizeBytes, {reinterpret_cast<const char*>(entry + kSizeBytes + keySize_),
                                     payloadSizeAt(entry)}))
        return false;
    }
    return true;
  });
  // Kept even when writing failed, so that the destructor closes its descriptor.
  if (run.fd >= 0) runs_.push_back(run);
  offsets_.clear();
  used_ = 0;
  return written;
}

bool ExternalSorter::mergeRuns(std::vector<Run>& runs, const Visit& visit) {
  std::vector<std::unique_ptr<RunReader>> readers;
  for (const Run& run : runs) readers.emplace_back(new RunReader(run, keySize_));
  // A heap of the readers that have an entry, the one with the smallest key on top.
  std::vector<RunReader*> heap;
  const std::size_t keySize = keySize_;
  // The standard heap functions put the greatest element on top, so the comparison is reversed to
  // bring up the smallest key.
  auto later = [keySize](const RunReader* a, const RunReader* b) {
    return std::memcmp(a->key(), b->key(), keySize) > 0;
  };
  for (auto& reader : readers) {
    if (reader->next()) {
      heap.push_back(reader.get());
    } else if (reader->error() != 0) {
      return fail(reader->error());
    }
  }
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    // The reader leaves the heap before next() changes its key, since a key that changed inside
    // would break the heap's order.
    std::pop_heap(heap.begin(), heap.end(), later);
    RunReader* reader = heap.back();
    if (!visit(reader->key(), reader->payload())) return false;
    if (reader->next()) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      if (reader->error() != 0) return fail(reader->error());
      heap.pop_back();
    }
  }
  return true;
}

bool ExternalSorter::finish(const Visit& visit) {
  if (runs_.empty()) {
    // Everything fitted the buffer: sorted where it is, nothing written.
    if (!buffer_) return true;
    sortBuffer();
    for (std::uint32_t offset : offsets_) {
      const unsigned char* entry = buffer_.get() + offset;
      if (!visit(entry + kSizeBytes, {reinterpret_cast<const char*>(entry + kSizeBytes + keySize_),
                                      payloadSizeAt(entry)}))
        return false;
    }
    return true;
  }
  // Entries still in the buffer become a last run, so that the merge sees them all.
  if (!offsets_.empty() && !spill()) return false;
  buffer_.reset();
  // Assigning a new vector gives the table's memory back, which clear() would not, before the read
  // buffers are made.
  offsets_ = std::vector<std::uint32_t>();
  // Merge kFanIn runs at a time into one until few enough are left for the last merge.
  while (runs_.size() > kFanIn) {
    std::vector<Run> group(runs_.begin(), runs_.begin() + kFanIn);
    Run merged;
    const bool written =
        writeRun(merged, [&](const Visit& emit) { return mergeRuns(group, emit); });
    for (const Run& run : group) ::close(run.fd);
    // The group's descriptors are closed by now, and must leave runs_ so that the destructor does
    // not close them again.
    runs_.erase(runs_.begin(), runs_.begin() + kFanIn);
    if (merged.fd >= 0) runs_.push_back(merged);
    if (!written) return failedError_ != 0 ? false : fail(EIO);
  }
  return mergeRuns(runs_, visit);
}
