// Sorting in bounded memory, for dxdb: the records of a build, and the findings of a check, of
// a database of any size.
//
// Entries are a key of a fixed size, compared byte by byte, and a payload of up to kMaxPayload
// bytes. They gather in one buffer of a fixed size; a full buffer is sorted and written out as a
// run, to a scratch file that has no name (O_TMPFILE; where the file system cannot make one, a
// file that is unlinked as soon as it is made) in a given directory, so that nothing of it stays
// behind however the program ends. At the end the runs are merged, at most kFanIn at a time, and
// the entries handed over in order of their keys. What fits the buffer is never written out.
// Memory: the buffer, its table of entries, and a read buffer for each run being merged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class ExternalSorter {
 public:
  static constexpr std::size_t kMaxKey = 32;
  static constexpr std::size_t kMaxPayload = 1024;
  static constexpr std::size_t kFanIn = 64;

  // Entries of `keySize` bytes of key, gathered in `memory` bytes; runs go to the directory open
  // at `scratchDirectory` (the caller's to close, open until the sorter is done).
  ExternalSorter(std::size_t keySize, std::size_t memory, int scratchDirectory);
  ~ExternalSorter();
  ExternalSorter(const ExternalSorter&) = delete;
  ExternalSorter& operator=(const ExternalSorter&) = delete;

  // Adds an entry. False, with failedError(), when a run could not be written.
  bool add(const unsigned char* key, std::string_view payload);
  // The entries added, in ascending order of their keys, each handed to `visit` once; entries
  // whose keys are equal come in no particular order. `visit` returns false to stop. False, with
  // failedError(), when a run could not be written or read back (0 when `visit` stopped).
  using Visit = std::function<bool(const unsigned char* key, std::string_view payload)>;
  bool finish(const Visit& visit);

  std::uint64_t entries() const { return entries_; }
  int failedError() const { return failedError_; }

 private:
  struct Run {
    int fd = -1;
    std::uint64_t size = 0;
  };
  class RunReader;

  bool spill();
  bool writeRun(Run& run, const std::function<bool(const Visit&)>& produce);
  bool mergeRuns(std::vector<Run>& runs, const Visit& visit);
  bool fail(int error);
  void sortBuffer();

  std::size_t keySize_;
  std::size_t memory_;
  int scratchDirectory_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::vector<std::uint32_t> offsets_;  // of the entries in the buffer
  std::size_t used_ = 0;
  std::vector<Run> runs_;
  std::uint64_t entries_ = 0;
  int failedError_ = 0;
};

// Opens a scratch file without a name in the directory open at `directory`, for reading and
// writing: O_TMPFILE, or where the file system has none, a new file unlinked at once. -1 with
// errno when neither can be made.
int openScratchFile(int directory);
