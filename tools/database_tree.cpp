/*
 * Reads database directories through open descriptors, with paths relative to them, and decides
 * from name and file type what each entry is. All work on the idx tree goes through walkIndexTree,
 * and its callers differ only in the view they choose and in what their visitor does: look for a
 * foreign entry, remove parts, or collect index names. The result of the walk says only whether
 * the tree could be listed, so a visitor passes its own findings out through what it captures.
 */
#include "tools/database_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/ascii.h"
#include "common/system_calls.h"
#include "database/dx_database.h"
#include "database/name_stamp.h"
#include "tools/dxdb_text.h"

namespace {

// `name` in the directory `path` (".": the directory the paths start from).
std::string below(const std::string& path, const std::string& name) {
  // Leaving out "." gives "Q/QQ.idx" instead of "./Q/QQ.idx" when a walk starts at the tree
  // itself.
  return path == "." ? name : path + "/" + name;
}

// The names in the open directory `fd`, which this takes over and closes, sorted. False, with
// errno, when it cannot be listed.
bool listOpen(int fd, std::vector<std::string>& names) {
  // Callers pass the result of openat straight in, so a failed open ends here with its errno
  // untouched.
  if (fd < 0) return false;
  DIR* entries = ::fdopendir(fd);
  if (entries == nullptr) {
    int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  // readdir returns null both at the end and on an error, and only errno, cleared before, tells
  // them apart. On an error `names` still holds what was read up to then.
  errno = 0;
  while (const dirent* entry = ::readdir(entries)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  // Saved because closedir may change errno.
  int error = errno;
  ::closedir(entries);
  std::sort(names.begin(), names.end());
  errno = error;
  return error == 0;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
  // Strictly longer, so a file named just ".idx" is no index file; prefixOpening relies on this
  // for a prefix of at least one character.
  return text.size() > end.size() &&
         ascii::sameIgnoringCase(text.substr(text.size() - end.size()), end);
}

bool isIndexFileName(std::string_view name) { return endsWithIgnoringCase(name, ".idx"); }

// Lists the sub-directory `path` (named `name`) below `directory` into `names`; false when the
// view takes it as no part of a database, or it cannot be listed.
bool listSubdirectory(int directory, const std::string& path, const std::string& name,
                      IndexTreeView view, std::vector<std::string>& names) {
  if (name.size() != 1) return false;
  // Opened without O_NOFOLLOW, so a link to a directory passes here, whereas the Stored view turns
  // it away by its type.
  if (view == IndexTreeView::Lookup)
    return listOpen(::openat(directory, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), names);
  return typeOf(directory, path) == S_IFDIR && listNames(directory, path, names);
}

// The first entry of the idx tree `tree` below `directory` that is not part of a database, as a
// path below `directory` (`tree` itself when it cannot be listed); empty when there is none.
std::string foreignInIndexTree(int directory, const std::string& tree) {
  std::string foreign;
  // The visitor ends the walk at the first foreign entry, and the walk still returns true then;
  // false means only that the tree could not be listed.
  if (!walkIndexTree(directory, tree, IndexTreeView::Stored, [&foreign](const IndexTreeEntry& met) {
        if (!met.isPart) foreign = met.path;
        return met.isPart;
      })) {
    return tree;
  }
  return foreign;
}

}  // namespace

bool listNames(int directory, const std::string& path, std::vector<std::string>& names) {
  return listOpen(
      ::openat(directory, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), names);
}

mode_t typeOf(int directory, const std::string& path) {
  struct stat status;
  // The 0 for a failure equals no file type, so a caller that compares with S_IFREG or S_IFDIR
  // takes a missing entry as no match.
  if (::fstatat(directory, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return status.st_mode & S_IFMT;
}

DatabasePart databasePartOf(int parent, const std::string& path, const std::string& name) {
  const std::string entry = below(path, name);
  // The name alone is not enough: a directory called dx.dat falls through to None.
  if (ascii::sameIgnoringCase(name, kDataFileName) && typeOf(parent, entry) == S_IFREG)
    return DatabasePart::RecordFile;
  if (ascii::sameIgnoringCase(name, kIndexTreeName) && typeOf(parent, entry) == S_IFDIR)
    return DatabasePart::IndexTree;
  if (name == kNameStampFileName && typeOf(parent, entry) == S_IFREG)
    return DatabasePart::NameStamp;
  return DatabasePart::None;
}

bool walkIndexTree(int directory, const std::string& tree, IndexTreeView view,
                   const std::function<bool(const IndexTreeEntry&)>& visit) {
  std::vector<std::string> subdirectories;
  // The names are all read before the first visit, so a visitor may remove entries without
  // disturbing the listing.
  if (!listNames(directory, tree, subdirectories)) return false;
  for (const std::string& sub : subdirectories) {
    IndexTreeEntry subdirectory{below(tree, sub), sub, {}, false};
    subdirectory.examined = ::fstatat(directory, subdirectory.path.c_str(), &subdirectory.status,
                                      AT_SYMLINK_NOFOLLOW) == 0;
    std::vector<std::string> files;
    subdirectory.isPart = listSubdirectory(directory, subdirectory.path, sub, view, files);
    if (!subdirectory.isPart) files.clear();  // what a listing cut short had read
    for (const std::string& file : files) {
      IndexTreeEntry entry{below(subdirectory.path, file), sub, file, isIndexFileName(file)};
      // A directory named QQ.idx is therefore no part in the Stored view, but is one in the Lookup
      // view, which goes by the name.
      if (view == IndexTreeView::Stored && entry.isPart)
        entry.isPart = typeOf(directory, entry.path) == S_IFREG;
      // A walk ended by its visitor is no failure, hence true.
      if (!visit(entry)) return true;
    }
    if (!visit(subdirectory)) return true;
  }
  return true;
}

std::string whyNotADatabase(int parent, const std::string& name) {
  mode_t type = typeOf(parent, name);
  // Tested before the directory check, which would refuse a link too but with a less helpful
  // reason.
  if (type == S_IFLNK) return "it is a symbolic link (name the directory it points to)";
  if (type != S_IFDIR) return "it is not a directory";
  std::vector<std::string> names;
  if (!listNames(parent, name, names))
    return std::string("it cannot be listed (") + std::strerror(errno) + ")";
  bool records = false;
  for (const std::string& entry : names) {
    // In this switch `continue` accepts the entry and goes on to the next, while `break` leads to
    // the refusal below it.
    switch (databasePartOf(parent, name, entry)) {
      case DatabasePart::RecordFile:
        records = true;
        continue;
      case DatabasePart::NameStamp:
        continue;
      case DatabasePart::IndexTree: {
        std::string foreign = foreignInIndexTree(parent, below(name, entry));
        if (foreign.empty()) continue;
        // The path found starts with `name` and a slash, which are cut off: for the database "dx",
        // "dx/idx/Q/a.txt" is reported as "idx/Q/a.txt". This needs a `name` other than ".", which
        // below() would have dropped.
        return "it holds " + foreign.substr(name.size() + 1) + ", which is not part of a database";
      }
      case DatabasePart::None:
        break;
    }
    return "it holds " + entry + ", which is not part of a database";
  }
  if (!records)
    return names.empty() ? "it is an empty directory, without dx.dat" : "it holds no dx.dat";
  return {};
}

void removeIndexTree(int parent, const std::string& tree) {
  // The files of a sub-directory are met before it, so it can be empty by its turn. AT_REMOVEDIR
  // refuses a directory that still holds something, which is what keeps foreign files and the
  // directories around them.
  if (!walkIndexTree(parent, tree, IndexTreeView::Stored, [parent](const IndexTreeEntry& met) {
        if (met.isPart)
          systemCalls.unlinkat(parent, met.path.c_str(), met.isSubdirectory() ? AT_REMOVEDIR : 0);
        return true;
      })) {
    return;
  }
  systemCalls.unlinkat(parent, tree.c_str(), AT_REMOVEDIR);
}

std::string prefixOpening(const std::string& subdirectory, const std::string& file) {
  if (subdirectory.size() != 1 || !isIndexFileName(file)) return {};
  // isIndexFileName has made sure of more than 4 characters, so the subtraction cannot wrap and
  // prefix[0] exists.
  std::string prefix = upperCased(std::string_view(file).substr(0, file.size() - 4));
  // A name that callSignPrefix would shorten or change is not a whole prefix, so no lookup would
  // arrive at it.
  if (prefix[0] == ascii::upper(subdirectory[0]) && callSignPrefix(prefix) == prefix &&
      indexPathIsLiteral(prefix)) {
    return prefix;
  }
  return {};
}

void listIndexNames(const Directory& directory, std::map<std::string, std::string>& names) {
  std::uint16_t error = 0;
  int tree = openDosNameBelow(directory.base(), kIndexTreeName, OpenIntent::Directory, error);
  if (tree < 0) return;
  // Started at the open tree itself, hence ".". The visitor returns true for entries it passes
  // over too, as false would end the walk.
  walkIndexTree(tree, ".", IndexTreeView::Lookup, [&names](const IndexTreeEntry& met) {
    if (!met.isPart || met.isSubdirectory()) return true;
    std::string prefix = prefixOpening(met.subdirectory, met.file);
    // emplace keeps an entry that is already there, so QQ.idx and qq.idx in one sub-directory,
    // both with the prefix QQ, give a single one.
    if (!prefix.empty()) names.emplace(std::string(prefixIndexName(prefix).view()), prefix);
    return true;
  });
  ::close(tree);
}
