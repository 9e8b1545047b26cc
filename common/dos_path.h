// DOS file names on a Linux host.
//
// "\" and "/" both separate the parts of a name. A leading drive "X:" followed by a separator
// names the host directory in the environment variable KIVLO_DRIVE_X (X in upper case); when that
// is unset or empty, drive C is kDriveCDefault (/etc/ax25, so that c:\fbb\kivlo.cfg lies beside
// the BBS's fbb.conf) and every other drive is "/". A leading "\" is the root of drive C; a
// leading "/" is a native absolute path; everything else, "c:name" included, is relative to the
// current directory.
// Each part is matched exactly first, and otherwise by an entry that differs only in ASCII letter
// case (the smallest such name in byte order, so the choice is the same every time). A created
// file keeps its name as written. A NUL ends a name; names are never cut otherwise.
#pragma once

#include <cstdint>
#include <string_view>

// Drive C when KIVLO_DRIVE_C is unset or empty; the build sets it (KIVLO_DRIVE_C_DEFAULT).
#ifndef KIVLO_DRIVE_C_DEFAULT
#define KIVLO_DRIVE_C_DEFAULT "/etc/ax25"
#endif
inline constexpr const char* kDriveCDefault = KIVLO_DRIVE_C_DEFAULT;

enum class OpenIntent {
  Read,           // an existing file, read access only
  ReadWrite,      // an existing file, read and write access
  Append,         // an existing file, read and write access, every write at its end (O_APPEND)
  CreateOrEmpty,  // create the file, or empty it when it exists, for writing
  CreateNew,      // create the file, which must not exist, to append to (write only, O_EXCL)
  Directory,      // an existing directory, as a base for opening names below it
  Locate,         // an existing file of any kind, only to learn which file it is (O_PATH)
  SyncDirectory,  // an existing directory, open for reading, so that it can be synced
};

// The directory that relative names start from: the current one, or one opened as Directory.
inline constexpr int kCurrentDirectory = -100;  // AT_FDCWD

// The directory part of a DOS name, with its separator ("" when the name has none, as "c:name"
// has none), and its last part; a NUL ends the name. A drive is a letter and ":", by the rule
// nativePath follows: "1:name" is one name, "1:name" in the current directory.
void splitDosName(std::string_view name, std::string_view& directory, std::string_view& last);

// What a caller knows of a directory's names beyond what an open finds in it. Its one question
// is a function pointer, not a virtual function, as the programs are built without run-time type
// information; a caller's own knowledge derives from this and fills it in.
struct NameKnowledge {
  // True when the directory `directory` below `base` (a native relative or absolute path), where
  // `name` was just found missing, is known to hold no entry that differs from `name` only in
  // ASCII letter case: the open then ends without opening or listing that directory. False when
  // that is not known. `self` is the knowledge asked.
  bool (*rulesOutCaseVariants)(NameKnowledge& self, int base, const char* directory,
                               const char* name) = nullptr;
};

// Opens `dosName`. Returns the descriptor, or -1 with the DOS error number in `error`:
// 2 when the file is missing, 3 when a directory of the path is missing.
int openDosName(std::string_view dosName, OpenIntent intent, std::uint16_t& error);

// As openDosName, with a relative `dosName` taken from the directory open at `base`. Where the
// directory that holds the last part opens as named and the last part is missing there, `known`
// may rule out a name that differs only in letter case, which spares listing that directory.
int openDosNameBelow(int base, std::string_view dosName, OpenIntent intent, std::uint16_t& error,
                     NameKnowledge* known = nullptr);

// Closes a descriptor that openDosName gave, for a caller that only tested the open: a failure
// is passed over, and -1 or kCurrentDirectory is left alone.
void closeQuietly(int fd);

// Rewrites the absolute native path `native` (NUL-terminated) in place into the names found on
// disk: each part that does not exist exactly is replaced by the entry that differs only in ASCII
// letter case, as an open picks it, so "/etc/ax25/fbb/kivlo.cfg" becomes "/etc/ax25/FBB/Kivlo.Cfg"
// where that is what is there. A case variant has the same length, so the path keeps its length.
// From the first part that is found under no letter case, the rest stays as written.
void matchFoundLetterCase(char* native);

// Settles the letter case of the names that begin with the native path `written` (NUL-terminated,
// as nativePath gives it): every later open by a DOS name whose native path is `written` or lies
// below it takes `found` in its place, the same path with the letter case found on disk (as
// matchFoundLetterCase gives it). A confined run can no longer list the directories above the
// ones it may use, so it settles their letter case beforehand. A few paths are kept; a path
// longer than PATH_MAX, or beyond those, is not.
void settleLetterCase(const char* written, const char* found);

// The host path that `dosName` stands for before letter cases are matched, written into
// `native` (NUL-terminated). Returns false when it does not fit in `size` bytes.
bool nativePath(std::string_view dosName, char* native, std::size_t size);
