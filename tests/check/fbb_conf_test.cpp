// The reader of the BBS's fbb.conf, in process: the rules by which the BBS reads the file, and,
// where fbbgetconf is installed, that the reader's own parser gives what fbbgetconf gives.
#include "check/fbb_conf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/system_calls_guard.h"

namespace {

struct Expected {
  std::string import;  // "-" for unset
  std::string sdir;
  std::string pg;
  std::string callsign;
  std::vector<std::string> servers;
};

std::string shown(const FbbSetting& setting) {
  return setting.set ? std::string(setting.value.view()) : std::string("-");
}

std::vector<std::string> servers(const FbbConf& conf) {
  std::vector<std::string> all;
  for (int i = 0; i < conf.serverCount; ++i) all.emplace_back(conf.servers[i].view());
  return all;
}

struct Case {
  const char* name;
  std::string text;
  Expected expected;
};

// Each case sets every key the checks use, so that fbbgetconf's defaults play no part where the
// two readers are compared; "-" marks the key a case leaves unset on purpose.
const std::string kRest = "sdir = /s\npg = /p\ncallsign = QQ0BBS\n";

// "S0 s0", "S1 s1", ...: `count` server lines, more than the BBS's 32 of old.
std::vector<std::string> serverNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i)
    names.push_back("S" + std::to_string(i) + " s" + std::to_string(i));
  return names;
}
std::string manyServers(int count) {
  std::string text;
  for (const std::string& name : serverNames(count)) text += "server = " + name + "\n";
  return text;
}

const Case kCases[] = {
    {"the usual form",
     "import = /var/mail.in\n" + kRest + "server = KIVLO kivlo DX server\n",
     {"/var/mail.in", "/s", "/p", "QQ0BBS", {"KIVLO kivlo DX server"}}},
    {"keys in any letter case, known by four characters, blanks and TABs around",
     "  IMPORTFILE\t=\t/x/y  # kept\n" + kRest + "Serveur = A a\n",
     {"/x/y  # kept", "/s", "/p", "QQ0BBS", {"A a"}}},
    {"a key of fewer than four characters is no key",
     "imp = /no\nimport = /yes\n" + kRest,
     {"/yes", "/s", "/p", "QQ0BBS", {}}},
    {"the last of a key counts; server lines stay in the file's order",
     "import = /first\nserver = ONE one\n" + kRest + "import = /second\nserver = TWO two\n",
     {"/second", "/s", "/p", "QQ0BBS", {"ONE one", "TWO two"}}},
    {"comments, empty lines, a line without \"=\"",
     "# import = /comment\n\n   \nimport /nothing\n" + kRest,
     {"", "/s", "/p", "QQ0BBS", {}}},
    {"a quoted value ends at its quote; \"=\" inside a value stays",
     "import = \"/a b\" rest\nsdir=/s=t\npg = /p\ncallsign = QQ0BBS\n",
     {"/a b", "/s=t", "/p", "QQ0BBS", {}}},
    {"a CR before the LF is part of the value",
     "import = /crlf\r\n" + kRest,
     {"/crlf\r", "/s", "/p", "QQ0BBS", {}}},
    {"a line of 255 bytes is whole; the rest of a longer one is a piece of its own",
     "import = /" + std::string(245, 'a') + "\nsdir = /" + std::string(250, 'b') +
         "\npg = /p\ncallsign = QQ0BBS\n",
     {"/" + std::string(245, 'a'), "/" + std::string(247, 'b'), "/p", "QQ0BBS", {}}},
    {"a last line without its LF", kRest + "import = /last", {"/last", "/s", "/p", "QQ0BBS", {}}},
    {"a CR LF file: every value ends in its CR, as the BBS takes it",
     "import = /m/mail.in\r\nsdir = /s\r\npg = /p\r\ncallsign = QQ0BBS\r\nserver = KIVLO kivlo "
     "DX\r\n",
     {"/m/mail.in\r", "/s\r", "/p\r", "QQ0BBS\r", {"KIVLO kivlo DX\r"}}},
    {"40 server lines, all kept in the order of the file",
     "import = /i\n" + kRest + manyServers(40),
     {"/i", "/s", "/p", "QQ0BBS", serverNames(40)}},
};

TEST(FbbConf, ParsesAsTheBbsReads) {
  for (const Case& c : kCases) {
    FbbConf conf;
    parseFbbConf(c.text.data(), c.text.size(), conf);
    EXPECT_EQ(shown(conf.import), c.expected.import) << c.name;
    EXPECT_EQ(shown(conf.sdir), c.expected.sdir) << c.name;
    EXPECT_EQ(shown(conf.pg), c.expected.pg) << c.name;
    EXPECT_EQ(shown(conf.callsign), c.expected.callsign) << c.name;
    EXPECT_EQ(servers(conf), c.expected.servers) << c.name;
    EXPECT_FALSE(conf.withDefaults) << c.name;
  }
}

// readFbbConf runs fbbgetconf where it is installed: the BBS's own parser must agree with ours.
TEST(FbbConf, ReadsAFileAsItsTextParses) {
  Scratch scratch;
  for (const Case& c : kCases) {
    scratch.write("fbb.conf", c.text);
    FbbConf conf;
    for (bool itself : {false, true}) {
      const std::string label = std::string(c.name) + (itself ? ", by its own reader" : "");
      ASSERT_EQ((itself ? readFbbConfItself : readFbbConf)(scratch.path("fbb.conf").c_str(), conf),
                0)
          << label;
      EXPECT_EQ(conf.withDefaults, !itself && findFbbgetconf() != nullptr) << label;
      EXPECT_EQ(shown(conf.import), c.expected.import) << label;
      EXPECT_EQ(shown(conf.sdir), c.expected.sdir) << label;
      EXPECT_EQ(shown(conf.pg), c.expected.pg) << label;
      EXPECT_EQ(shown(conf.callsign), c.expected.callsign) << label;
      EXPECT_EQ(servers(conf), c.expected.servers) << label;
    }
  }
}

// Where fbbgetconf cannot be started (the table's spawn refuses), readFbbConf reads the file
// itself, as where fbbgetconf is not installed: no defaults, the same values.
int spawnsTried = 0;
int refuseSpawn(pid_t*, const char*, const posix_spawn_file_actions_t*, char* const[],
                char* const[]) {
  ++spawnsTried;
  return EACCES;
}

TEST(FbbConf, ReadsItselfWhenFbbgetconfCannotStart) {
  Scratch scratch;
  SystemCallsGuard guard;
  systemCalls.spawn = refuseSpawn;
  for (const Case& c : kCases) {
    scratch.write("fbb.conf", c.text);
    spawnsTried = 0;
    FbbConf conf;
    ASSERT_EQ(readFbbConf(scratch.path("fbb.conf").c_str(), conf), 0) << c.name;
    EXPECT_EQ(spawnsTried, findFbbgetconf() != nullptr ? 1 : 0) << c.name;
    EXPECT_FALSE(conf.withDefaults) << c.name;
    EXPECT_EQ(shown(conf.import), c.expected.import) << c.name;
    EXPECT_EQ(shown(conf.sdir), c.expected.sdir) << c.name;
    EXPECT_EQ(shown(conf.pg), c.expected.pg) << c.name;
    EXPECT_EQ(shown(conf.callsign), c.expected.callsign) << c.name;
    EXPECT_EQ(servers(conf), c.expected.servers) << c.name;
  }
}

TEST(FbbConf, ServerLinesBeyondTheLimitAreCounted) {
  std::string text;
  for (int i = 0; i < FbbConf::kMaxServers + 3; ++i)
    text += "server = S" + std::to_string(i) + "\n";
  FbbConf conf;
  parseFbbConf(text.data(), text.size(), conf);
  EXPECT_EQ(conf.serverCount, FbbConf::kMaxServers);
  EXPECT_EQ(conf.serversPassedOver, 3);
  EXPECT_EQ(std::string(conf.servers[0].view()), "S0");
}

TEST(FbbConf, FilesThatAreNoConfiguration) {
  Scratch scratch;
  scratch.makeDirectory("dir");
  FbbConf conf;
  EXPECT_EQ(readFbbConf(scratch.path("missing.conf").c_str(), conf), ENOENT);
  EXPECT_EQ(readFbbConf(scratch.path("dir").c_str(), conf), EISDIR);
  // A FIFO is not opened for reading at all, so nothing waits for a writer.
  ASSERT_EQ(::mkfifo(scratch.path("fifo").c_str(), 0644), 0);
  EXPECT_EQ(readFbbConf(scratch.path("fifo").c_str(), conf), EINVAL);
  EXPECT_FALSE(conf.import.set);
}

}  // namespace
