// The configuration file: where it is looked for and how its lines are read, through both
// programs' readers.
#include "common/config.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/diagnostic.h"
#include "common/pending_error.h"
#include "lookup/lookup_config.h"
#include "server/server_config.h"
#include "tests/support/config_directory.h"
#include "tests/support/scratch.h"

namespace {

using testing::ExitedWithCode;

using ConfigTest = ConfigDirectoryTest;

// One combination of present files and the directory expected from it. The value in `used` ends in
// a backslash although the files hold none: the line "FBB" must come back as "FBB\".
struct SearchCase {
  bool fbb;      // c:\fbb\kivlo.cfg
  bool current;  // kivlo.cfg
  bool root;     // \kivlo.cfg
  std::string used;
};

// Each candidate holds a different line, so the directory returned shows which file was read. The
// case with no file at all is absent here because it ends the run.
TEST_F(ConfigTest, TheThreeCandidatesAreTriedInOrder) {
  const SearchCase cases[] = {
      {true, true, true, "FBB\\"},    {false, true, true, "CURRENT\\"},
      {false, false, true, "ROOT\\"}, {true, false, false, "FBB\\"},
      {true, false, true, "FBB\\"},   {false, true, false, "CURRENT\\"},
  };
  // The scratch directory is shared by the cases, so files left by the previous one are removed
  // first; unlink failing on a file that is not there does not matter.
  for (const SearchCase& c : cases) {
    ::unlink(scratch.path("fbb/kivlo.cfg").c_str());
    ::unlink(scratch.path("work/kivlo.cfg").c_str());
    ::unlink(scratch.path("kivlo.cfg").c_str());
    if (c.fbb) scratch.write("fbb/kivlo.cfg", "FBB\r\n");
    if (c.current) scratch.write("work/kivlo.cfg", "CURRENT\r\n");
    if (c.root) scratch.write("kivlo.cfg", "ROOT\r\n");
    BoundedString<250> directory;
    readDatabaseDirectory(directory);
    EXPECT_EQ(directory.view(), c.used)
        << "fbb " << c.fbb << " current " << c.current << " root " << c.root;
    // Passing over a missing candidate must leave no error behind for a later caller to take.
    EXPECT_EQ(takeError(), 0);
  }
}

TEST_F(ConfigTest, CandidatesAreFoundInAnyLetterCase) {
  scratch.write("FBB/KIVLO.CFG", "UPPER\r\n");
  // This lower-case file is the trap: a search that minded letter case would miss the first
  // candidate and return "CURRENT\".
  scratch.write("work/kivlo.cfg", "CURRENT\r\n");
  BoundedString<250> directory;
  readDatabaseDirectory(directory);
  EXPECT_EQ(directory.view(), "UPPER\\");
}

TEST_F(ConfigTest, AnUnreadableFirstCandidateIsPassedOver) {
  scratch.write("fbb/kivlo.cfg", "FBB\r\n", 0000);
  scratch.write("work/kivlo.cfg", "CURRENT\r\n");
  // The ids are dropped in the child process of the death test, so the test process keeps its own.
  // Root could read a file of mode 0000, hence the drop; the group goes first, since setgid would
  // be refused once root is given up. Exit code 125 means the drop failed, 1 that a reader gave
  // the wrong directory.
  EXPECT_EXIT(
      {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
        BoundedString<250> directory;
        readDatabaseDirectory(directory);
        ServerConfig config;
        readServerConfig(config);
        ::_exit(directory == "CURRENT\\" && config.databaseDirectory == "CURRENT\\" ? 0 : 1);
      },
      ExitedWithCode(0), "");
}

TEST_F(ConfigTest, NoConfigurationFileEndsTheRunWith3) {
  // The diagnostic line names the three places as native paths, with the reason for each.
  scratch.makeDirectory("work/kivlo.cfg");
  // Anchored at both ends, so the child may print this one line and nothing else.
  const std::string places = "^kivlo: no configuration file: " + scratch.path("fbb/kivlo.cfg") +
                             ": No such file or directory; " + scratch.path("work/kivlo.cfg") +
                             ": Is a directory; " + scratch.path("kivlo.cfg") +
                             ": No such file or directory\n$";
  setDiagnosticProgram("kivlo");
  EXPECT_EXIT(
      {
        ServerConfig config;
        readServerConfig(config);
      },
      ExitedWithCode(3), places);
  // The lookup's reader must end the same way, with the same line.
  EXPECT_EXIT(
      {
        BoundedString<250> directory;
        readDatabaseDirectory(directory);
      },
      ExitedWithCode(3), places);
}

TEST_F(ConfigTest, ACandidateThatIsADirectoryIsPassedOver) {
  scratch.makeDirectory("fbb/kivlo.cfg");
  scratch.write("work/kivlo.cfg", "CURRENT\r\n");
  BoundedString<250> directory;
  readDatabaseDirectory(directory);
  EXPECT_EQ(takeError(), 0);
  EXPECT_EQ(directory.view(), "CURRENT\\");
  // The server's reader also accepts a file that has only its first line.
  ServerConfig config;
  readServerConfig(config);
  EXPECT_EQ(takeError(), 0);
  EXPECT_EQ(config.databaseDirectory.view(), "CURRENT\\");
}

// A line longer than its capacity is never cut: it ends the run with error 13 and a diagnostic
// line that names the line and the file.
TEST_F(ConfigTest, AnOverlongLineIsError13) {
  // `server` picks the reader, `line` counts from 1, and `capacity` is the limit the message must
  // state. Lengths of 251 and 91 are one over the limits of 250 and 90; the last case also lacks a
  // line end.
  struct Case {
    std::string content;
    bool server;
    int line;
    int capacity;
  } cases[] = {
      {std::string(251, 'd') + "\r\n", false, 1, 250},
      {std::string(300, 'd') + "\\\r\n", false, 1, 250},
      {std::string(251, 'd') + "\r\nout\r\nR\r\nF\r\n", true, 1, 250},
      {"D\r\n" + std::string(251, 'o') + "\r\nR\r\nF\r\n", true, 2, 250},
      {"D\r\nO\r\n" + std::string(91, 'r') + "\r\nF\r\n", true, 3, 90},
      {"D\r\nO\r\nR\r\n" + std::string(91, 'f'), true, 4, 90},
  };
  setDiagnosticProgram("kivlo");
  for (const Case& c : cases) {
    scratch.write("work/kivlo.cfg", c.content);
    const std::string diagnostic = "kivlo: line " + std::to_string(c.line) + " of " +
                                   scratch.path("work/kivlo.cfg") + " is longer than " +
                                   std::to_string(c.capacity) + " characters\n$";
    // A reader that returned normally would reach the exit with 0 and fail the case.
    EXPECT_EXIT(
        {
          if (c.server) {
            ServerConfig config;
            readServerConfig(config);
          } else {
            BoundedString<250> directory;
            readDatabaseDirectory(directory);
          }
          ::_exit(0);
        },
        ExitedWithCode(13), diagnostic)
        << "line " << c.line;
  }
}

}  // namespace
