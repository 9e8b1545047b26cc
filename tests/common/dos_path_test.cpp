// DOS names on the host: drive mapping, separators, letter-case matching and open failures.
#include "common/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "common/pending_error.h"
#include "common/text_file.h"
#include "tests/support/scratch.h"

namespace {

using namespace std::string_literals;

// Checks how DOS names become host paths, first as text and then by opening files through them.
// The table tests set or clear the drive variables, convert or split a name and compare the result
// with the expected one. The fixture tests put files of known content and letter case in a scratch
// directory, open them by a name that is often written differently, and tell from the first line
// which file was reached. Failures travel through a pending error number that takeError both
// returns and clears, so it has to be taken between steps or it would be charged to the next one.
void setOrUnset(const char* variable, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(variable, value->c_str(), 1);
  } else {
    ::unsetenv(variable);
  }
}

struct PathCase {
  // An unset variable (nullopt) and one set to an empty text are separate inputs, but the table
  // expects the built-in root for both.
  std::optional<std::string> driveC;
  std::optional<std::string> driveD;
  std::string dosName;
  std::string native;
};

// `rest` below the built-in drive C, as nativePath joins them.
std::string belowDefaultDriveC(const std::string& rest) {
  std::string root = kDriveCDefault;
  // `rest` has to begin with '/', which is dropped when the root already ends in one: "/x/" and
  // "/fbb" give "/x/fbb", not "/x//fbb".
  return root.back() == '/' ? root + rest.substr(1) : root + rest;
}

// A name without a drive goes below drive C when it starts with a backslash, but one starting with
// '/' is already a host path and stays as it is. A drive with no separator after it is just
// dropped, so "c:name" is relative to the working directory.
TEST(NativePath, DrivesSeparatorsAndRoots) {
  // Longer than the 255 bytes Linux allows for a file name; just the converted text is compared
  // here, and it must come through uncut.
  const std::string longName(300, 'n');
  const PathCase cases[] = {
      {std::nullopt, std::nullopt, "c:\\fbb\\kivlo.cfg", belowDefaultDriveC("/fbb/kivlo.cfg")},
      {"", std::nullopt, "C:\\fbb\\kivlo.cfg", belowDefaultDriveC("/fbb/kivlo.cfg")},
      {std::nullopt, std::nullopt, "d:\\dx", "/dx"},
      {std::nullopt, "", "D:\\dx", "/dx"},
      {"/srv/c", std::nullopt, "c:\\fbb\\kivlo.cfg", "/srv/c/fbb/kivlo.cfg"},
      {"/srv/c", std::nullopt, "C:/fbb/kivlo.cfg", "/srv/c/fbb/kivlo.cfg"},
      {"/srv/c/", std::nullopt, "c:\\fbb", "/srv/c/fbb"},
      {"/srv/c", "/srv/d", "d:\\dx\\dx.dat", "/srv/d/dx/dx.dat"},
      {"/srv/c", "/srv/d", "D:\\dx", "/srv/d/dx"},
      {"/srv/c", std::nullopt, "d:\\dx", "/dx"},
      {"/srv/c", std::nullopt, "\\kivlo.cfg", "/srv/c/kivlo.cfg"},
      {std::nullopt, std::nullopt, "\\kivlo.cfg", belowDefaultDriveC("/kivlo.cfg")},
      {"/srv/c", std::nullopt, "/var/fbb/kivlo.cfg", "/var/fbb/kivlo.cfg"},
      {"/srv/c", std::nullopt, "c:name", "name"},
      {"/srv/c", std::nullopt, "c:db\\dx.dat", "db/dx.dat"},
      {"/srv/c", std::nullopt, "kivlo.cfg", "kivlo.cfg"},
      {"/srv/c", std::nullopt, "db\\idx\\D\\DL5.idx", "db/idx/D/DL5.idx"},
      {"/srv/c", std::nullopt, "db/idx\\D/DL5.idx", "db/idx/D/DL5.idx"},
      {"/srv/c", std::nullopt, "kivlo\0junk"s, "kivlo"},
      {"/srv/c", std::nullopt, "\\" + longName, "/srv/c/" + longName},
  };
  for (const PathCase& c : cases) {
    // Both variables are written for every row, with nullopt removing them, because the
    // environment belongs to the process and a value from the row before would otherwise decide
    // this one.
    setOrUnset("KIVLO_DRIVE_C", c.driveC);
    setOrUnset("KIVLO_DRIVE_D", c.driveD);
    char native[4096];
    // Stops on failure, since `native` is uninitialised and may hold no text to compare.
    ASSERT_TRUE(nativePath(c.dosName, native, sizeof native)) << c.dosName;
    EXPECT_EQ(std::string(native), c.native)
        << "'" << c.dosName << "' with KIVLO_DRIVE_C=" << c.driveC.value_or("(unset)")
        << " KIVLO_DRIVE_D=" << c.driveD.value_or("(unset)");
  }
  ::unsetenv("KIVLO_DRIVE_C");
  ::unsetenv("KIVLO_DRIVE_D");
}

// One drive rule for both: the name split takes a drive where nativePath does, a letter and ":",
// and nowhere else, so the last part it gives is the last part of the file opened.
TEST(SplitDosName, TakesADriveWhereNativePathDoes) {
  // `directory` keeps its closing separator, and the drive too when there is a separator; in
  // "c:mail.in" the drive goes into neither part. Among the first characters tried are '@', which
  // comes just before 'A', and a byte above ASCII, and neither counts as a drive. A separator
  // behind a NUL is not seen, so the last row has no directory.
  struct SplitCase {
    std::string name;
    std::string directory;
    std::string last;
  };
  const SplitCase cases[] = {
      {"mail.in", "", "mail.in"},
      {"c:mail.in", "", "mail.in"},
      {"Z:mail.in", "", "mail.in"},
      {"1:mail.in", "", "1:mail.in"},
      {"::mail.in", "", "::mail.in"},
      {"@:mail.in", "", "@:mail.in"},
      {"\xe9:mail.in", "", "\xe9:mail.in"},
      {"c:\\fbb\\mail.in", "c:\\fbb\\", "mail.in"},
      {"1:\\mail.in", "1:\\", "mail.in"},
      {"mail\\c:in", "mail\\", "c:in"},
      {"/var/ax25/mail.in", "/var/ax25/", "mail.in"},
      {"db/", "db/", ""},
      {"c:", "", ""},
      {"1:", "", "1:"},
      {"mail.in\0\\x"s, "", "mail.in"},
  };
  ::unsetenv("KIVLO_DRIVE_C");
  for (const SplitCase& c : cases) {
    std::string_view directory;
    std::string_view last;
    splitDosName(c.name, directory, last);
    EXPECT_EQ(std::string(directory), c.directory) << c.name;
    EXPECT_EQ(std::string(last), c.last) << c.name;
    // The last part is what the native path ends with.
    char native[4096];
    ASSERT_TRUE(nativePath(c.name, native, sizeof native)) << c.name;
    std::string path = native;
    // Compares as many trailing characters as `last` has, 7 for "mail.in". The minimum keeps the
    // unsigned start from wrapping when the path is the shorter one; the whole path is then
    // compared and the check fails.
    EXPECT_EQ(path.substr(path.size() - std::min(path.size(), c.last.size())), c.last) << c.name;
  }
}

class DosOpenTest : public testing::Test {
 protected:
  void SetUp() override { takeError(); }
  void TearDown() override { takeError(); }

  // Opens `dosName` for reading and returns its first line, or nothing with the error number.
  std::optional<std::string> firstLine(const std::string& dosName, std::uint16_t* error = nullptr) {
    TextFile file;
    openForReading(file, dosName);
    // Taken before any reading, so that the number is the open's own; after a failed open the file
    // is neither read nor closed.
    std::uint16_t number = takeError();
    if (error != nullptr) *error = number;
    if (number != 0) return std::nullopt;
    BoundedString<255> line;
    readLine(file, line);
    close(file);
    EXPECT_EQ(takeError(), 0) << dosName;
    return std::string(line.view());
  }

  std::set<std::string> entries(const std::string& relative) {
    std::set<std::string> names;
    DIR* directory = ::opendir(scratch.path(relative).c_str());
    // A directory that cannot be opened gives an empty set; the null test comes first so that
    // readdir is not called on it.
    for (dirent* entry; directory != nullptr && (entry = ::readdir(directory)) != nullptr;) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    if (directory != nullptr) ::closedir(directory);
    return names;
  }

  Scratch scratch;
};

// Needs a host file system that tells letter case apart, since dx.dat and DX.DAT have to exist
// side by side in "both".
TEST_F(DosOpenTest, EachPartIsMatchedExactlyFirstThenInAnyLetterCase) {
  scratch.write("db/DX.DAT", "upper");
  scratch.write("db/IDX/D/DL5.IDX", "index");
  scratch.write("both/dx.dat", "exact");
  scratch.write("both/DX.DAT", "upper");
  std::string root = scratch.root();
  EXPECT_EQ(firstLine(root + "/db/dx.dat"), "upper");
  // "DB" is stored as "db" and the other parts in upper case, so a variant has to be found at four
  // levels, directories included.
  EXPECT_EQ(firstLine(root + "\\DB\\idx\\d\\dl5.idx"), "index");
  EXPECT_EQ(firstLine(root + "/both/dx.dat"), "exact");
  EXPECT_EQ(firstLine(root + "/both/DX.DAT"), "upper");
  EXPECT_EQ(firstLine(root + "/both/Dx.Dat"), "upper")
      << "a case variant chosen the same way each time";
}

TEST_F(DosOpenTest, TheCaseVariantChosenDoesNotDependOnTheOrderOfCreation) {
  // None of these is spelt "kivlo.cfg", so an exact match cannot settle it. Each file holds its
  // own name, which shows the one chosen.
  const char* variants[] = {"Kivlo.cfg", "KIVLO.CFG", "kivlo.CFG", "kIVLO.cfg"};
  for (int i = 0; i < 4; ++i) scratch.write("forward/" + std::string(variants[i]), variants[i]);
  for (int i = 3; i >= 0; --i) scratch.write("backward/" + std::string(variants[i]), variants[i]);
  std::optional<std::string> forward = firstLine(scratch.path("forward/kivlo.cfg"));
  std::optional<std::string> backward = firstLine(scratch.path("backward/kivlo.cfg"));
  // Without this, two failed opens would compare as equal.
  ASSERT_TRUE(forward.has_value());
  EXPECT_EQ(forward, backward);
  for (int repeat = 0; repeat < 3; ++repeat)
    EXPECT_EQ(firstLine(scratch.path("forward/kivlo.cfg")), forward);
}

TEST_F(DosOpenTest, ACreatedFileKeepsItsNameAsWritten) {
  scratch.makeDirectory("OUT");
  TextFile file;
  // "out" finds the existing directory OUT, while the last part has no variant there and is
  // created as spelt.
  createForWriting(file, scratch.path("out\\Reply.Txt"));
  writeText(file, "text");
  close(file);
  ASSERT_EQ(takeError(), 0);
  EXPECT_EQ(entries("OUT"), std::set<std::string>{"Reply.Txt"});
  EXPECT_EQ(scratch.read("OUT/Reply.Txt"), "text");

  createForWriting(file, scratch.path("OUT/REPLY.TXT"));
  writeText(file, "again");
  close(file);
  ASSERT_EQ(takeError(), 0);
  EXPECT_EQ(entries("OUT"), std::set<std::string>{"Reply.Txt"})
      << "a case variant is the same file";
  EXPECT_EQ(scratch.read("OUT/Reply.Txt"), "again");
}

TEST_F(DosOpenTest, NamesAreUsedWholeAndANulEndsThem) {
  std::string longName = std::string(120, 'L') + ".txt";
  std::string path = scratch.path(longName);
  ASSERT_GT(path.size(), 79u);
  scratch.write(longName, "whole");
  // The name that a cut of the path to 79 characters would leave, so that a cut open would read
  // "cut". With a root of 20 characters this is substr(21, 58), and 21 + 58 = 79. The root has to
  // be shorter than 78 characters for a name to be left.
  scratch.write(path.substr(scratch.root().size() + 1, 79 - scratch.root().size() - 1), "cut");
  EXPECT_EQ(firstLine(path), "whole");
  scratch.write("short", "before the NUL");
  EXPECT_EQ(firstLine(scratch.path("short") + "\0.txt"s), "before the NUL");
}

struct OpenFailureCase {
  std::string name;  // below the scratch directory
  std::uint16_t error;
};

// Error 2 means that just the last part is missing; 3 means that a part before it is missing or,
// as in "dir/file.txt/inner.txt", is a file and not a directory.
TEST_F(DosOpenTest, OpenFailuresTellAMissingFileFromAMissingDirectory) {
  scratch.write("dir/file.txt", "x");
  const OpenFailureCase cases[] = {
      {"dir/missing.txt", 2},         {"dir\\MISSING.TXT", 2},       {"nodir/file.txt", 3},
      {"NODIR\\deeper\\file.txt", 3}, {"dir/file.txt/inner.txt", 3},
  };
  for (const OpenFailureCase& c : cases) {
    std::uint16_t error = 0;
    EXPECT_EQ(firstLine(scratch.path(c.name), &error), std::nullopt) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  TextFile file;
  createForWriting(file, scratch.path("nodir/new.txt"));
  EXPECT_EQ(takeError(), 3) << "a file is never created in a missing directory";
  // The 3 has been taken by now, so the 5 comes from this open.
  createForWriting(file, scratch.path("dir"));
  EXPECT_EQ(takeError(), 5) << "a directory cannot be written as a file";
}

}  // namespace
