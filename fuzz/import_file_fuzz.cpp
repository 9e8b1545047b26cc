// kivlo's whole run on an import file that already holds anything, with a record text that
// holds anything, judged by what the BBS imports (the reader of server/import_reader.h).
//
// Input: a length byte (taken modulo 151) and the record text of QQ4XX, then the import file's
// bytes before the run. The request asks for QQ4XX. Another program's message that the file ends
// in is waited for with a clock that runs at once.
//
// After a run that ends with 0: every message the BBS imported from the file before is imported
// unchanged, then at most one message of a kivlo run that the file ended in (closed by this run),
// then exactly one more: the reply to QQ1AA, whose text is the record's text as stored ("|" and
// a LF line ends, CR dropped, NUL and Ctrl-Z as "?", and "?" for the "/" of a "/EX" that would
// start a piece); nothing else. The reply's own bytes, read alone, give the same message. After a
// run that ends with 32 the file ends in another program's open message and is unchanged but for
// the padding an open cuts. No other end is allowed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/arguments.h"
#include "common/pending_error.h"
#include "common/system_calls.h"
#include "fuzz/support.h"
#include "server/server.h"
#include "tests/support/import_messages.h"

namespace {

using fuzz::quoted;

const std::string kSendLine = "SP QQ1AA  @ WW     < QQ0ZZ";
const std::string kTitle = "TAVRO DX Search Results";
const std::string kName = "KIVLO 1.0 - DX information server for the F6FBB BBS";

int noWait(const struct timespec*, struct timespec*) { return 0; }

struct Setup {
  Setup() {
    fuzz::captureStandardOutput();
    ::setenv("KIVLO_DRIVE_C", fuzz::scratchPath("drive-c").c_str(), 1);
    FUZZ_REQUIRE(::chdir(fuzz::scratchDirectory().c_str()) == 0,
                 "cannot enter the scratch directory");
    fuzz::makeDirectories(fuzz::scratchPath("db/idx/Q"));
    fuzz::writeFile(fuzz::scratchPath("db/idx/Q/QQ.idx"), "0\r\n0\r\n");
    fuzz::writeFile(fuzz::scratchPath("kivlo.cfg"), "db\r\nmail.in\r\nWW\r\nQQ0ZZ\r\n");
    fuzz::writeFile(fuzz::scratchPath("request.in"), "SP KIVLO < QQ1AA\nQQ4XX\n\n/EX\n");
    systemCalls.nanosleep = noWait;
    devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    FUZZ_REQUIRE(devNull >= 0, "cannot open /dev/null");
  }
  int devNull = -1;
};

// The record's text as the BBS stores it in the reply, but for the "/" that may have become "?".
// A last line that is not empty, even of CR alone, is ended before "/EX".
std::string storedText(std::string_view info) {
  std::string text;
  bool lineOpen = false;
  for (char c : info) {
    lineOpen = c != '|' && c != '\n';
    if (!lineOpen) {
      text += "\r\n";
    } else if (c == '\0' || c == 26) {
      text += '?';
    } else if (c != '\r') {
      text += c;
    }
  }
  if (lineOpen) text += "\r\n";
  return text;
}

// `file` without the padding an open cuts: from the first Ctrl-Z of its last 128 bytes that has
// nothing but Ctrl-Z, CR and LF after it.
std::string withoutPadding(const std::string& file) {
  std::size_t cut = file.size();
  for (std::size_t i = file.size(); i > 0 && file.size() - (i - 1) <= 128; --i) {
    char c = file[i - 1];
    if (c == 26) {
      cut = i - 1;
    } else if (c != '\r' && c != '\n') {
      break;
    }
  }
  return file.substr(0, cut);
}

bool sameBut(const std::string& seen, const std::string& wanted) {
  if (seen.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (seen[i] != wanted[i] && !(seen[i] == '?' && wanted[i] == '/')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.empty()) return 0;
  std::size_t length = static_cast<unsigned char>(bytes[0]) % 151;
  bytes.remove_prefix(1);
  std::string info(bytes.substr(0, length));
  bytes.remove_prefix(info.size());
  std::string before(bytes);

  fuzz::writeFile(fuzz::scratchPath("db/dx.dat"), fuzz::dxRecord("QQ4XX", info));
  fuzz::writeFile(fuzz::scratchPath("mail.in"), before);
  char program[] = "kivlo";
  char request[] = "request.in";
  char* argv[] = {program, request, nullptr};
  keepArguments(2, argv);
  int lowest = fuzz::lowestFreeDescriptor();
  int status = fuzz::catchRunEnd([](void*) { runServer(); }, nullptr);
  // A run that ended early leaves its static files open; the next run closes them as it opens
  // them again. /dev/null stands in for each, so that those closes succeed and nothing of this
  // run's files is touched.
  for (int fd = lowest; fd < lowest + 64; ++fd) {
    if (fd != setup.devNull && ::fcntl(fd, F_GETFD) != -1) ::dup2(setup.devNull, fd);
  }
  keepArguments(0, nullptr);
  takeError();
  std::string output = fuzz::takeStandardOutput();
  std::string after = fuzz::readFile(fuzz::scratchPath("mail.in"));

  if (status == 32) {
    FUZZ_REQUIRE(after == withoutPadding(before),
                 "a refused run changed the file: " + quoted(after));
    return 0;
  }
  FUZZ_REQUIRE(status == 0, "kivlo ended with " + std::to_string(status) + ": " + quoted(output) +
                                " on " + quoted(before));
  std::vector<ImportedMessage> was = importedMessages(before);
  std::vector<ImportedMessage> now = importedMessages(after);
  FUZZ_REQUIRE(now.size() == was.size() + 1 || now.size() == was.size() + 2,
               std::to_string(now.size()) + " messages after the run, " +
                   std::to_string(was.size()) + " before, in " + quoted(after));
  for (std::size_t i = 0; i < was.size(); ++i)
    FUZZ_REQUIRE(now[i] == was[i], "message " + std::to_string(i) + " changed in " + quoted(after));
  if (now.size() == was.size() + 2)
    FUZZ_REQUIRE(now[was.size()].sendLine.ends_with(" < QQ0ZZ"),
                 "a message that no kivlo run began was closed: " + quoted(after));
  const ImportedMessage& reply = now.back();
  FUZZ_REQUIRE(reply.sendLine == kSendLine && reply.title == kTitle,
               "the last message is no reply: " + quoted(after));
  std::string wanted = kName + "\r\n \r\n\r\nInfo on: QQ4XX\r\n" + storedText(info);
  FUZZ_REQUIRE(sameBut(reply.text, wanted),
               "the reply reads " + quoted(reply.text) + ", not " + quoted(wanted));
  // The reply's own bytes, from its send line on, give the same message whatever came before.
  std::size_t at = after.find(kSendLine + "\r\n" + kTitle + "\r\n", withoutPadding(before).size());
  FUZZ_REQUIRE(at != std::string::npos, "no reply in " + quoted(after));
  std::vector<ImportedMessage> alone = importedMessages(std::string_view(after).substr(at));
  FUZZ_REQUIRE(alone.size() == 1 && alone[0] == reply, "the reply alone reads otherwise");
  return 0;
}
