// An open directory that names are opened below.
//
// A run opens its database directory once and opens every file of the database from there, so
// that a database put in the place of the old one while the run goes on is never mixed with it:
// the run keeps reading the directory it opened.
#pragma once

#include <string_view>

#include "common/diagnostic.h"
#include "common/dos_path.h"

class Directory {
 public:
  Directory() = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // The descriptor that relative names start from; the current directory while not open.
  int base() const { return fd_; }
  bool isOpen() const { return fd_ != kCurrentDirectory; }
  // What the directory is to the run, for the diagnostic line of its failures.
  void label(const FileLabel& label) { label_ = &label; }
  const FileLabel* label() const { return label_; }
  // What is known of the names below it beyond what an open finds (none by default); the
  // knowledge must outlive the directory's use.
  void knownNames(NameKnowledge* known) { known_ = known; }
  NameKnowledge* knownNames() const { return known_; }

 private:
  friend struct DirectoryAccess;  // the operations below, in directory.cpp
  int fd_ = kCurrentDirectory;
  const FileLabel* label_ = nullptr;
  NameKnowledge* known_ = nullptr;
};

// Opens the existing directory `name` (DOS form). A missing directory stores 3.
void openDirectory(Directory& directory, std::string_view name);
// Releases it; names are then taken from the current directory again.
void closeDirectory(Directory& directory);
