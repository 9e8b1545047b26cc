// The ends of a run: the report line of a fatal I/O error and endProgram, each in a child whose
// standard output is a scratch file.
#include "common/run_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
  // 125 is none of the statuses these tests expect, so a failed redirection cannot pass for a
  // result.
  if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(125);
  noteStandardOutputKind();
}

// An error number and the three digits, zero-padded, that the report line shows for it.
struct FatalCase {
  std::uint16_t number;
  const char* digits;
};

TEST(FatalError, TheReportLineFollowsEverythingWrittenBeforeAndTheNumberIsTheStatus) {
  const FatalCase cases[] = {{2, "002"}, {5, "005"}, {106, "106"}, {162, "162"}};
  // The text ends without a line end, so the report has to continue directly after "open line".
  const std::string before = std::string(200, 'x') + "\r\nopen line";
  for (const FatalCase& c : cases) {
    Scratch scratch;
    std::string out = scratch.path("stdout");
    // The block runs in a child process, so the file carries its output back. The final _exit(0)
    // is reached only if checkError returns, and 0 matches none of the cases.
    EXPECT_EXIT(
        {
          redirectStandardOutput(out);
          writeText(standardOutput(), before);
          storeError(c.number);
          checkError();
          ::_exit(0);
        },
        ExitedWithCode(c.number), "");
    // The ASSERT_EQ also proves the output is at least as long as `before`; otherwise the later
    // substr could throw.
    std::string output = scratch.read("stdout");
    ASSERT_EQ(output.substr(0, before.size()), before) << "error " << c.number;
    EXPECT_TRUE(std::regex_match(output.substr(before.size()),
                                 std::regex(std::string("Runtime error ") + c.digits + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << "error " << c.number << ": '" << output.substr(before.size()) << "'";
  }
}

// Passes by surviving: a checkError that ended the process would take the test down.
TEST(FatalError, AnErrorCheckWithNothingPendingReturns) {
  takeError();
  checkError();
  SUCCEED();
}

// The two locations must stay on separate lines, since the line is what tells them apart.
TEST(FatalError, TwoErrorChecksHaveTwoCheckSites) {
  std::source_location first = std::source_location::current();
  std::source_location second = std::source_location::current();
  EXPECT_NE(checkSite(first), checkSite(second));
}

// The block never flushes by itself, so the text in the file shows that endProgram wrote it out.
// If endProgram returned, EXPECT_EXIT would fail.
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

}  // namespace
