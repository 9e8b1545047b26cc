// A request whose subject and body lines try to steer the server: line ends and NUL inside call
// signs, terminal escapes, the end marker in every letter case, and path parts ("\", "/", "..").
// The reply must stay one well-formed message, and no file outside the database's idx tree may
// be opened for a call sign: the run's call log lists every open.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <regex>

#include "tests/reliability/fault_model.h"
#include "tests/reliability/fixture.h"
#include "tests/reliability/program_child.h"
#include "tests/support/scratch.h"

namespace {

using namespace std::string_literals;

const std::string kHostileRequest =
    "SP KIVLO < QQ1AA\x1b[2J\r\n"
    "../.. ..\\..\\x /EX,/ex \x1b[0m a\0b \\kivlo.cfg /etc/pa ..\\db\\dx qq1aa\nx\r\n"s
    "/EX\r\n"
    "/ex\r\n"
    "/Ex\x1b\r\n"
    " /EX\r\n"
    "/eX1\r\n"
    "..\r\n"
    "../..\r\n"
    "..\\\r\n"
    "\\..\r\n"
    "/\r\n"
    "\\\r\n"
    "a\nb\r\n"
    "\0\0\r\n"s
    "x/../\r\n"
    ".\r\n"
    "DL/..\r\n"
    "QQ\\..\r\n"
    "VE/../\r\n"
    "\x1b]0;\a\r\n"
    "qq2bb\r\n"
    "\x1a"
    "qq1aa\r\n";

// What is wrong with `reply` as one message in the BBS's import form, or "".
std::string malformed(const std::string& reply) {
  if (reply.rfind("SP ", 0) != 0) return "does not begin with a send line";
  if (reply.size() < 5 || reply.compare(reply.size() - 5, 5, "/EX\r\n") != 0)
    return "does not end with /EX CR LF";
  std::size_t start = 0;
  int line = 1;
  while (start < reply.size()) {
    std::size_t end = reply.find("\r\n", start);
    if (end == std::string::npos)
      return "line " + std::to_string(line) + " does not end with CR LF";
    std::string text = reply.substr(start, end - start);
    for (char c : text) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 32 || byte == 127)
        return "line " + std::to_string(line) + " holds control byte " + std::to_string(byte);
    }
    bool last = end + 2 == reply.size();
    bool marker = text.size() >= 3 && text[0] == '/' && (text[1] == 'E' || text[1] == 'e') &&
                  (text[2] == 'X' || text[2] == 'x');
    if (marker && !last)
      return "line " + std::to_string(line) + " begins with the end marker: " + text;
    start = end + 2;
    ++line;
  }
  return "";
}

// What is wrong with the opens of a run, or "": every open must be one of the fixture's files,
// and a prefix index file is idx/<one character>/<name>.idx below the database, with no part
// that is "." or "..", reached, when it is missing, by a walk that never leaves the idx tree: its
// steps are the directory that holds the file, or single names.
std::string strayOpen(const std::vector<faults::CallRecord>& log) {
  std::string problem;
  std::vector<ClassifiedCall> calls = classify(log, problem);
  if (!problem.empty()) return problem;
  static const std::regex kIndexPath("idx/[^/]/[^/]+\\.idx");
  for (const ClassifiedCall& c : calls) {
    if (c.record.call != faults::Call::Openat || c.target != Target::Index) continue;
    std::string path(c.record.path, strnlen(c.record.path, sizeof c.record.path));
    if (c.walk) {
      // The directory that holds the index file, opened in one step: the file's own path was
      // checked where its open began.
      if (path == c.name.substr(0, c.name.rfind('/'))) continue;
      if (path == ".." || (path != "." && path.find('/') != std::string::npos))
        return "walk step " + path + " for " + c.name;
      continue;
    }
    if (!std::regex_match(path, kIndexPath)) return "index path " + path;
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      std::string part = path.substr(start, end - start);
      if (part == "." || part == "..") return "index path " + path;
      start = end + 1;
    }
  }
  return "";
}

TEST(HostileRequest, TheReplyStaysOneMessageAndOpensNothingOutsideTheIndex) {
  Scratch scratch;
  fixture::build(scratch, "run", false);
  scratch.write("run/request.in", kHostileRequest);
  const std::string old = fixture::oldOutbound(false);

  RunOptions options;
  options.directory = "run";
  options.environment = {{"KIVLO_DRIVE_C", scratch.path("run/drive-c")}};
  RunResult result = scratch.run("kivlo", {"request.in"}, options);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");
  std::string outbound = scratch.read("run/mail.in");
  ASSERT_EQ(outbound.compare(0, old.size(), old), 0) << "the old replies changed";
  std::string reply = outbound.substr(old.size());
  EXPECT_EQ(malformed(reply), "") << reply;
  // The call signs that name records are still answered; nothing after the end-of-file mark is.
  EXPECT_NE(reply.find("\r\nInfo on: QQ2BB\r\n"), std::string::npos) << reply;
  // QQ1AA has two records and is asked for once before the mark, so it gets two found blocks.
  std::size_t blocks = 0;
  for (std::size_t at = reply.find("\r\nInfo on: QQ1AA\r\n"); at != std::string::npos;
       at = reply.find("\r\nInfo on: QQ1AA\r\n", at + 1)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, 2u) << reply;

  // The same run in a child with the call log, for the opens.
  scratch.write("run/mail.in", old, 0666);
  ChildRun logged = runInChild(Program::Kivlo, scratch.path("run"), {"request.in"},
                               {{"KIVLO_DRIVE_C", scratch.path("run/drive-c")}});
  ASSERT_TRUE(logged.exited());
  EXPECT_EQ(logged.status, 0);
  EXPECT_EQ(scratch.read("run/mail.in"), outbound) << "the logged run replied differently";
  EXPECT_EQ(strayOpen(logged.calls), "");

  // The check itself: an open that climbs out of idx, or one of a file the run has no business
  // with, is caught.
  int database = -1;
  for (const faults::CallRecord& r : logged.calls) {
    if (r.call == faults::Call::Openat && std::strcmp(r.path, "db/") == 0)
      database = static_cast<int>(r.result);
  }
  ASSERT_GE(database, 0);
  for (const char* path : {"idx/./../dx.idx", "idx/Q/../../../kivlo.cfg", "../kivlo.cfg"}) {
    std::vector<faults::CallRecord> stray = logged.calls;
    faults::CallRecord open;
    open.call = faults::Call::Openat;
    open.fd = path[0] == '.' ? AT_FDCWD : database;
    open.flags = O_RDONLY;
    open.result = -1;
    open.error = ENOENT;
    std::strncpy(open.path, path, sizeof open.path - 1);
    stray.insert(stray.end() - 4, open);
    EXPECT_NE(strayOpen(stray), "") << path;
  }
}

}  // namespace
