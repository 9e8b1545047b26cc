// The files of a database directory as the file system holds them: which entries are parts of a
// database, and the one walk of the idx tree, for `dxdb build` (what DIR holds, the name stamp of
// the new tree, and the removal of the database that a build replaced) and for `dxdb check` (the
// index files that a lookup may open).
//
// The parts of a database are dx.dat and the idx tree, idx\S\PREFIX.idx (S one character), by
// the names that a lookup opens, in any letter case, and the name stamp idx.stamp
// (database/name_stamp.h), by that name exactly, which only dxdb build writes. Paths are native
// and relative to an open directory; the names of a directory are taken in byte order, "." and
// ".." left out.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/directory.h"

// The names in the directory `path` below `directory` (".": `directory` itself), sorted, not
// following a symbolic link. False, with errno, when it cannot be listed.
bool listNames(int directory, const std::string& path, std::vector<std::string>& names);
// The file type of `path` below `directory`, not following a symbolic link; 0 when it cannot
// be examined.
mode_t typeOf(int directory, const std::string& path);

// What an entry of a database directory is.
enum class DatabasePart {
  RecordFile,  // dx.dat, a regular file
  IndexTree,   // idx, a directory
  NameStamp,   // idx.stamp, a regular file
  None,        // anything else, a symbolic link among them
};
// What the entry `name` of the database directory `path` below `parent` is.
DatabasePart databasePartOf(int parent, const std::string& path, const std::string& name);

// How the walk judges what it meets in the idx tree.
enum class IndexTreeView {
  Stored,  // as the parts of a database: a directory of one character, and in it regular files
           // named *.idx; a symbolic link is no part, and is not followed
  Lookup,  // as a lookup opens them, by name: a name of one character that opens as a directory
           // (through a symbolic link too), and in it any name *.idx
};

// An entry of the idx tree, as the walk meets it.
struct IndexTreeEntry {
  std::string path;          // below the directory the walk started from: "idx/Q/QQ.idx"
  std::string subdirectory;  // the sub-directory's name, or that of the one it is in: "Q"
  std::string file;          // the entry's name in its sub-directory; empty for a sub-directory
  bool isPart = false;       // a part of a database as the view sees it; a sub-directory that
                             // cannot be listed is none
  // A sub-directory's status, not following a symbolic link, taken before it was listed (so
  // that a name added after it gives the directory a later status-change time); `examined` is
  // false when it could not be taken.
  struct stat status {};
  bool examined = false;

  bool isSubdirectory() const { return file.empty(); }
};

// Walks the idx tree `tree` below `directory`, calling `visit` for every entry of it: each
// sub-directory after the entries in it (so that a visitor may remove it then), and the entries
// only of a sub-directory that is a part. `visit` returns false to end the walk there. False,
// with errno, when `tree` itself cannot be listed; then nothing is visited.
bool walkIndexTree(int directory, const std::string& tree, IndexTreeView view,
                   const std::function<bool(const IndexTreeEntry&)>& visit);

// Why the existing entry `name` in `parent` is not a database that a build may replace: empty
// when it is one, a directory that holds dx.dat and, at most, the idx tree and idx.stamp, and
// nothing else.
std::string whyNotADatabase(int parent, const std::string& name);
// Removes the parts of a database from the idx tree `tree` below `parent`: the index files, the
// sub-directories and then the tree, each once it is empty. Whatever else is in it stays, and so
// do the directories that hold it.
void removeIndexTree(int parent, const std::string& tree);

// The prefix P for which a lookup opens the file `file` of the sub-directory `subdirectory` of idx,
// when there is one: `file` is P.idx in any letter case, P upper-cased is a whole prefix that
// begins with `subdirectory`, upper-cased, and a lookup opens an index file for it. Empty when no
// lookup opens that file.
std::string prefixOpening(const std::string& subdirectory, const std::string& file);

// Adds to `names` (index name to prefix) the index files below idx that some lookup would open:
// idx\S\P.idx where P, upper-cased, is a whole prefix that begins with S. Names are listed in any
// letter case, as the lookup matches them. An idx tree that is missing or cannot be read adds none.
void listIndexNames(const Directory& directory, std::map<std::string, std::string>& names);
