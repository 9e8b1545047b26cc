// The ends of a run: the report line of a fatal I/O error and endProgram, each in a child whose
// standard output is a scratch file.
#include "common/run_end.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "common/pending_error.h"
#include "common/text_file.h"
#include "tests/support/scratch.h"

namespace {

using testing::ExitedWithCode;

// In the child: standard output becomes the file `path`.
void redirectStandardOutput(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(125);
  noteStandardOutputKind();
}

struct FatalCase {
  std::uint16_t number;
  const char* digits;
};

TEST(FatalError, TheReportLineFollowsEverythingWrittenBeforeAndTheNumberIsTheStatus) {
  const FatalCase cases[] = {{2, "002"}, {5, "005"}, {106, "106"}, {162, "162"}};
  const std::string before = std::string(200, 'x') + "\r\nopen line";
  for (const FatalCase& c : cases) {
    Scratch scratch;
    std::string out = scratch.path("stdout");
    EXPECT_EXIT(
        {
          redirectStandardOutput(out);
          writeText(standardOutput(), before);
          storeError(c.number);
          checkError();
          ::_exit(0);
        },
        ExitedWithCode(c.number), "");
    std::string output = scratch.read("stdout");
    ASSERT_EQ(output.substr(0, before.size()), before) << "error " << c.number;
    EXPECT_TRUE(std::regex_match(output.substr(before.size()),
                                 std::regex(std::string("Runtime error ") + c.digits +
                                            " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << "error " << c.number << ": '" << output.substr(before.size()) << "'";
  }
}

TEST(FatalError, AnErrorCheckWithNothingPendingReturns) {
  takeError();
  checkError();
  SUCCEED();
}

TEST(FatalError, TwoErrorChecksHaveTwoCheckSites) {
  std::source_location first = std::source_location::current();
  std::source_location second = std::source_location::current();
  EXPECT_NE(checkSite(first), checkSite(second));
}

// Every source file of the programs that holds an error check or an end of a run, found in the
// tree, has a number of its own; a check in any other file shows 0000. The numbers are those the
// sites have always had, so that a site quoted in a report still names its place.
TEST(CheckSite, EveryFileWithAnErrorCheckHasANumberOfItsOwn) {
  const std::regex call("\\b(checkError|endProgram)\\(");
  std::map<std::uint16_t, std::string> owners;
  int files = 0;
  for (const char* part : {"common", "database", "check", "lookup", "server", "tools"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::string(KIVLO_SOURCE_DIR) + "/" + part)) {
      std::string relative = std::string(part) + "/" + entry.path().filename().string();
      if (!entry.is_regular_file() || relative.rfind("common/run_end.", 0) == 0) continue;
      std::ifstream in(entry.path());
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!std::regex_search(text, call)) continue;
      ++files;
      std::uint16_t number = checkSiteFile(entry.path().string());
      EXPECT_NE(number, 0) << relative << " holds an error check but has no check-site number";
      auto [owner, added] = owners.emplace(number, relative);
      EXPECT_TRUE(added || number == 0)
          << relative << " and " << owner->second << " share the number " << number;
    }
  }
  EXPECT_GT(files, 5);
  const struct {
    const char* path;
    std::uint16_t number;
  } known[] = {
      {"/src/database/dx_database.cpp", 0xC78E},  // the sites that the manual pages quote
      {"database/dx_database.cpp", 0xC78E},
      {"/src/other/dx_database.cpp", 0},
      {"/src/database/old_dx_database.cpp", 0},
      {"/src/server/main.cpp", 0},
      {"/src/lookup/main.cpp", 0},
  };
  for (const auto& k : known) EXPECT_EQ(checkSiteFile(k.path), k.number) << k.path;
}

TEST(EndProgram, WritesOutStandardOutputAndExitsWithTheStatus) {
  for (int status : {0, 1, 3}) {
    Scratch scratch;
    std::string out = scratch.path("stdout");
    EXPECT_EXIT(
        {
          redirectStandardOutput(out);
          writeText(standardOutput(), "buffered");
          endLine(standardOutput());
          endProgram(status);
        },
        ExitedWithCode(status), "");
    EXPECT_EQ(scratch.read("stdout"), "buffered\r\n") << "status " << status;
  }
}

// The site of a failing last write-out is that of the endProgram that made it, so that two ends
// of a run tell apart in a report.
int printSite(const RunEnd& end) {
  char text[32];
  int length = std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(end.site >> 16),
                             static_cast<unsigned>(end.site & 0xFFFF));
  (void)!::write(STDERR_FILENO, text, static_cast<std::size_t>(length));
  return end.status;
}

// Runs an end in a child whose standard output cannot be written; returns the site its handler saw.
std::string siteOfFailingEnd(bool second) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    // Standard output is a pipe that nobody reads, so the last write-out fails (EPIPE).
    int unread[2];
    if (::pipe(unread) != 0 || ::dup2(unread[1], STDOUT_FILENO) < 0 ||
        ::dup2(pipeFds[1], STDERR_FILENO) < 0) {
      ::_exit(125);
    }
    ::close(unread[0]);
    ::signal(SIGPIPE, SIG_IGN);
    noteStandardOutputKind();
    setRunEndHandler(printSite);
    writeText(standardOutput(), "lost");
    if (second) endProgram(0);
    endProgram(1);
  }
  ::close(pipeFds[1]);
  std::string site;
  char buffer[64];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    site.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 29) << "status " << status;
  // The diagnostic line of the failure comes first; the handler writes the site last.
  return site.size() >= 9 ? site.substr(site.size() - 9) : site;
}

TEST(EndProgram, AFailingLastWriteOutIsReportedAtTheSiteOfItsEnd) {
  std::string first = siteOfFailingEnd(false);
  std::string second = siteOfFailingEnd(true);
  EXPECT_TRUE(std::regex_match(first, std::regex("0000:[0-9A-F]{4}")))
      << first;  // a test file has no number
  EXPECT_TRUE(std::regex_match(second, std::regex("0000:[0-9A-F]{4}"))) << second;
  EXPECT_NE(first, second);
}

}  // namespace
