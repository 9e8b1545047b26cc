// The configuration file: where it is looked for and how its lines are read.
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
#include "tests/support/scratch.h"

namespace {

using testing::ExitedWithCode;

// Drive C is the scratch directory and the current directory is its "work" directory, so the
// three candidates are fbb/kivlo.cfg, work/kivlo.cfg and kivlo.cfg below the scratch directory.
class ConfigTest : public testing::Test {
 protected:
  // Puts the process into a known state for each test: no pending error, drive C mapped and the
  // work directory current.
  void SetUp() override {
    // Drops an error number left pending by an earlier test, so that the later checks for 0 see
    // only what the read under test stored.
    takeError();
    // The current directory belongs to the whole process, so it is saved before it changes and
    // TearDown can go back to it.
    ASSERT_NE(::getcwd(previous_, sizeof previous_), nullptr);
    scratch.makeDirectory("work");
    ::setenv("KIVLO_DRIVE_C", scratch.root().c_str(), 1);
    ASSERT_EQ(::chdir(scratch.path("work").c_str()), 0);
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the process has left the work directory
    // by the time the scratch object goes away.
    ASSERT_EQ(::chdir(previous_), 0);
    ::unsetenv("KIVLO_DRIVE_C");
    takeError();
  }

  // Stores the content as the second candidate and reads it back. The other two candidates are not
  // created here, so this is the file that the search finds. An ordinary read has to leave no
  // error pending.
  ServerConfig serverConfig(const std::string& content) {
    scratch.write("work/kivlo.cfg", content);
    ServerConfig config;
    readServerConfig(config);
    EXPECT_EQ(takeError(), 0);
    return config;
  }

  Scratch scratch;
  char previous_[PATH_MAX];
};

struct ServerCase {
  std::string content;
  std::string databaseDirectory;
  std::string outboundPath;
  std::string routeField;
  std::string fromField;
};

TEST_F(ConfigTest, ServerLinesAreUsedAsTheyStand) {
  const std::string line89(89, 'd');
  const std::string line90(90, 'd');
  // Ninety letters and a tail of nine characters. The backslash inside the line is not its last
  // character, so another one is still expected at the end.
  const std::string line100 = std::string(90, 'e') + "\\tail+10!";
  const ServerCase cases[] = {
      {"C:\\DX\r\nc:\\fbb\\mail.in\r\nAB\r\nKIVLO\r\n", "C:\\DX\\", "c:\\fbb\\mail.in", "AB    ",
       "KIVLO"},
      {"C:\\DX\nmail.in\nROUTE1\nFROM\n", "C:\\DX\\", "mail.in", "ROUTE1", "FROM"},
      {"C:\\DX", "C:\\DX\\", "", "      ", ""},
      {"C:\\DX\\\r\n", "C:\\DX\\", "", "      ", ""},
      {"\r\nout\r\n", "\\", "out", "      ", ""},
      {"", "\\", "", "      ", ""},
      {"  C:\\DX  \r\n out \r\n", "  C:\\DX  \\", " out ", "      ", ""},
      {line89 + "\r\n", line89 + "\\", "", "      ", ""},
      {line90 + "\r\nout\r\n", line90 + "\\", "out", "      ", ""},
      {line100 + "\r\nout\r\n", line100 + "\\", "out", "      ", ""},
      {std::string(250, 'd') + "\r\n" + std::string(250, 'o') + "\r\n" + std::string(90, 'r') +
           "\r\n" + std::string(90, 'f') + "\r\n",
       std::string(250, 'd'), std::string(250, 'o'), std::string(90, 'r'), std::string(90, 'f')},
      {"D\r\nO\r\nEIGHT888\r\nF\r\nfifth\r\n", "D\\", "O", "EIGHT888", "F"},
      {"D\r\nO\r\n\x1aROUTE\r\nFROM\r\n", "D\\", "O", "      ", ""},
      {"D\r\n\r\n\r\nF\r\n", "D\\", "", "      ", "F"},
  };
  for (const ServerCase& c : cases) {
    ServerConfig config = serverConfig(c.content);
    EXPECT_EQ(config.databaseDirectory.view(), c.databaseDirectory)
        << "content '" << c.content << "'";
    EXPECT_EQ(config.outboundPath.view(), c.outboundPath) << "content '" << c.content << "'";
    EXPECT_EQ(config.routeField.view(), c.routeField) << "content '" << c.content << "'";
    EXPECT_EQ(config.fromField.view(), c.fromField) << "content '" << c.content << "'";
  }
}

struct DirectoryCase {
  std::string content;
  std::string databaseDirectory;
};

TEST_F(ConfigTest, TheLookupCommandReadsLine1WithCapacity250) {
  // The boundary is the room for the backslash: 249 characters plus the backslash make exactly
  // 250, while a line of 250 is accepted and stays without one.
  const DirectoryCase cases[] = {
      {"C:\\DX\r\nsecond\r\n", "C:\\DX\\"},
      {"/srv/dx\nsecond\n", "/srv/dx\\"},
      {"", "\\"},
      {std::string(249, 'd') + "\r\n", std::string(249, 'd') + "\\"},
      {std::string(250, 'd') + "\r\n", std::string(250, 'd')},
      {std::string(90, 'd') + "\r\n", std::string(90, 'd') + "\\"},
  };
  for (const DirectoryCase& c : cases) {
    scratch.write("work/kivlo.cfg", c.content);
    // A new string for each case, so that a value left from the case before cannot satisfy the
    // check.
    BoundedString<250> directory;
    readDatabaseDirectory(directory);
    EXPECT_EQ(takeError(), 0);
    EXPECT_EQ(directory.view(), c.databaseDirectory) << "content '" << c.content << "'";
  }
}

// Which of the candidates exist, and the directory expected. Each file has a content of its own,
// so the result tells which one was read.
struct SearchCase {
  bool fbb;      // c:\fbb\kivlo.cfg
  bool current;  // kivlo.cfg
  bool root;     // \kivlo.cfg
  std::string used;
};

TEST_F(ConfigTest, TheThreeCandidatesAreTriedInOrder) {
  // The first file present wins even if a later one exists: with fbb and root present the answer
  // is "FBB\". The case with none present ends the run and has its own test below.
  const SearchCase cases[] = {
      {true, true, true, "FBB\\"},    {false, true, true, "CURRENT\\"},
      {false, false, true, "ROOT\\"}, {true, false, false, "FBB\\"},
      {true, false, true, "FBB\\"},   {false, true, false, "CURRENT\\"},
  };
  // The files of the case before are removed first; without that the second case would still find
  // FBB. The results of unlink are ignored because a file may not exist.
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
    EXPECT_EQ(takeError(), 0);
  }
}

TEST_F(ConfigTest, CandidatesAreFoundInAnyLetterCase) {
  scratch.write("FBB/KIVLO.CFG", "UPPER\r\n");
  // A lower-case file further down the search order: if the upper-case name counted as missing,
  // the result would be "CURRENT\".
  scratch.write("work/kivlo.cfg", "CURRENT\r\n");
  BoundedString<250> directory;
  readDatabaseDirectory(directory);
  EXPECT_EQ(directory.view(), "UPPER\\");
}

TEST_F(ConfigTest, AnUnreadableFirstCandidateIsPassedOver) {
  // Mode 0000 does not stop a process that runs as root, so the check below has to be made under
  // another user.
  scratch.write("fbb/kivlo.cfg", "FBB\r\n", 0000);
  scratch.write("work/kivlo.cfg", "CURRENT\r\n");
  // The block runs in a child process, so the change of user does not reach the other tests. The
  // group is changed first, because a process that has given up root may no longer change it. A
  // failed change exits with 125, which fails the test.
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
  // The places stand in the order in which they are tried. The middle one exists but is a
  // directory, so its reason differs from those of the other two.
  const std::string places = "^kivlo: no configuration file: " + scratch.path("fbb/kivlo.cfg") +
                             ": No such file or directory; " + scratch.path("work/kivlo.cfg") +
                             ": Is a directory; " + scratch.path("kivlo.cfg") +
                             ": No such file or directory\n$";
  // Set before both child processes start, so that each of their lines begins with "kivlo: ".
  setDiagnosticProgram("kivlo");
  EXPECT_EXIT(
      {
        ServerConfig config;
        readServerConfig(config);
      },
      ExitedWithCode(3), places);
  // The lookup reader has to end the run with the same status and the same line as the server
  // reader.
  EXPECT_EXIT(
      {
        BoundedString<250> directory;
        readDatabaseDirectory(directory);
      },
      ExitedWithCode(3), places);
}

TEST_F(ConfigTest, ACandidateThatIsADirectoryIsPassedOver) {
  // Linux lets a directory be opened for reading and fails only the read itself, so a successful
  // open does not prove that a candidate is usable.
  scratch.makeDirectory("fbb/kivlo.cfg");
  scratch.write("work/kivlo.cfg", "CURRENT\r\n");
  BoundedString<250> directory;
  readDatabaseDirectory(directory);
  // The candidate that was passed over must not leave its failure pending for the caller.
  EXPECT_EQ(takeError(), 0);
  EXPECT_EQ(directory.view(), "CURRENT\\");
  ServerConfig config;
  readServerConfig(config);
  EXPECT_EQ(takeError(), 0);
  EXPECT_EQ(config.databaseDirectory.view(), "CURRENT\\");
}

// A line longer than its capacity is never cut: it ends the run with error 13 and a diagnostic
// line that names the line and the file.
TEST_F(ConfigTest, AnOverlongLineIsError13) {
  // The flag selects the reader: true for the server configuration, false for the lookup
  // directory. Line and capacity are the numbers expected in the diagnostic.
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
    // The pattern is anchored only at its end, so other output may come before the line.
    const std::string diagnostic = "kivlo: line " + std::to_string(c.line) + " of " +
                                   scratch.path("work/kivlo.cfg") + " is longer than " +
                                   std::to_string(c.capacity) + " characters\n$";
    // If the reader returned in spite of the long line, the child would exit with 0 and the
    // expected 13 would not be met.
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
