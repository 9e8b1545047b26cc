// The name stamp of a database: idx.stamp, beside dx.dat.
//
// A lookup opens idx\S\PREFIX.idx by its exact name first. When that name is missing, the DOS
// name rules make it list the directory for a name that differs only in letter case, and the
// listing of a large directory (idx\V of a national callbook holds hundreds of names) costs more
// than the rest of the lookup. dxdb build writes every name of the idx tree in the form a lookup
// asks for it, and then writes the stamp: one line for each sub-directory of idx,
//
//   NAME INODE SECONDS.NANOSECONDS CR LF        for example  V 1837261 1798012345.123456789
//
// with its name, its inode number and its status-change time (st_ino and st_ctim) as they were
// once every name in it had been checked to be in lookup form. Adding, removing or renaming an
// entry changes a directory's status-change time, and no program can set that time back, so
// while a directory's inode number and status-change time are those of its line, every name in
// it is still in lookup form. A name in lookup form that is missing there then has no other
// letter case there either, and the lookup needs no listing. A directory that changed in any way
// since (its names, and also its owner or mode) is listed as before; a rebuild stamps it anew.
//
// The stamp is a hint: a lookup that cannot read it, or meets a line it cannot parse, lists the
// directory as it would without a stamp. dxdb build makes sure that the file system's clock has
// passed the stamped times before the database is put in place, so that no later change can
// leave a directory with its stamped time.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"
#include "common/dos_path.h"

inline constexpr const char* kNameStampFileName = "idx.stamp";

// A sub-directory of idx as its line in the stamp gives it.
struct StampedDirectory {
  std::uint64_t inode = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;  // 0 to 999,999,999

  bool operator==(const StampedDirectory&) const = default;
};

// What a line of the stamp says of the directory whose status is `status`.
StampedDirectory stampedDirectoryOf(const struct stat& status);

// Reads from `fd` what a lookup reads of a stamp, its first NameStamp::kReadSize bytes at most,
// into `text`. Returns the number of bytes read, or -1 with errno when a read failed.
ssize_t readNameStampText(int fd, char* text);

// Whether `name` is in the form in which a lookup asks for a name: no ASCII lower-case letter,
// but for a final ".idx", which is in lower case: "QQ.idx" and "Q" are, "qq.idx" and "QQ.IDX" are
// not. Two different names in lookup form never differ only in letter case.
bool isLookupForm(std::string_view name);

// A line of the stamp: a directory's name (at most NAME_MAX, 255 bytes), a blank, the inode
// number (at most 20 digits), a blank, the seconds (a sign and 19 digits at most), a dot, nine
// digits and CR LF.
inline constexpr std::size_t kNameStampLineCapacity = 255 + 1 + 20 + 1 + 20 + 1 + 9 + 2;
using NameStampLine = BoundedString<kNameStampLineCapacity>;

// The line of the stamp for the sub-directory `name`, CR LF included.
NameStampLine nameStampLine(std::string_view name, const StampedDirectory& directory);

// Reads one line of the stamp, without its line end (a CR before the LF is taken off by the
// caller or here). False when it is not a line as nameStampLine writes it.
bool parseNameStampLine(std::string_view line, std::string_view& name, StampedDirectory& directory);

// A lookup's use of the stamp of the database it opened. The stamp is read when it is first
// needed, at most once for each open of the database, into a fixed table: no heap. Its own
// calls (the stamp's open, read and close, and the status of a directory) go around the
// system-call table of common/system_calls.h: they are no file operation of the run, and a
// failure only costs the listing that the stamp would have spared.
class NameStamp final : public NameKnowledge {
 public:
  NameStamp() { rulesOutCaseVariants = ask; }

  // The lines of the stamp that a lookup takes; those after them are passed over.
  static constexpr std::size_t kCapacity = 64;
  // The bytes of the stamp that a lookup reads; a line that ends beyond them is passed over.
  static constexpr std::size_t kReadSize = 4096;

  // Forgets what was read; the stamp is read again from the database directory open at
  // `databaseDirectory` when it is next needed.
  void reset(int databaseDirectory);

  // True when `directory` is a sub-directory of idx whose line in the stamp names it and gives
  // its inode number and status-change time as they are now, and `name` is in lookup form.
  bool rulesOut(int base, const char* directory, const char* name);

 private:
  // A line of the stamp: the sub-directory's name (dxdb writes names of one character; a line
  // with a name longer than kNameCapacity is passed over) and what it was stamped with.
  static constexpr std::size_t kNameCapacity = 15;
  struct Entry {
    char name[kNameCapacity];
    std::size_t nameLength;
    StampedDirectory directory;
  };

  static bool ask(NameKnowledge& self, int base, const char* directory, const char* name) {
    return static_cast<NameStamp&>(self).rulesOut(base, directory, name);
  }
  void load();

  int base_ = -1;
  bool loaded_ = false;
  std::size_t count_ = 0;
  Entry entries_[kCapacity];
};
