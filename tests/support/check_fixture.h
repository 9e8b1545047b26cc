// The fixtures of the configuration checks as the sysop meets them, which the tests in
// tests/check, tests/server, tests/lookup and tests/common share: `kivlo --check`, `dx --check`
// and the programs' runs on fixture directories. The built programs run in a scratch directory
// whose kivlo.cfg is the second candidate (drive C is the scratch directory, which holds no
// fbb/kivlo.cfg); output, status and the files left behind are compared exactly.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/scratch.h"

inline const char* const kCheckSource =
    "QQ1AA First line|second line|\n"
    "DL5QQA Near the coast|\n";

class ConfigFixture : public testing::Test {
 protected:
  void SetUp() override { scratch_.buildDatabase("db", kCheckSource); }

  std::string cfg() const { return scratch_.path("kivlo.cfg"); }
  // "CFG:N: text", a finding on line N.
  std::string at(int line, const std::string& text) const {
    return cfg() + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + text + "\n";
  }
  // The "reading" line, then the note that the scratch directory holds no fbb.conf.
  std::string reading(const std::string& program = "kivlo") const {
    return "reading " + cfg() + "\n" + noFbbConf(cfg(), program);
  }
  std::string noFbbConf(const std::string& config, const std::string& program = "kivlo") const {
    return config + ": note: no fbb.conf: " + scratch_.path("fbb.conf") +
           " (from $FBBCONF) cannot be opened (error 2, file not found); " + program +
           " is taken to run in the current directory " + root() + " as in its " +
           (program == "kivlo" ? "sdir; " : "pg; ") + unchecked(program) + "\n";
  }
  std::string root() const {
    std::string any = scratch_.path("x");
    return any.substr(0, any.size() - 2);
  }
  static std::string unchecked(const std::string& program) {
    return program == "kivlo" ? "the server line, the route and the pg directory are not checked, "
                                "and line 2 only against the BBS's default import file"
                              : "the pg directory is not checked";
  }
  std::string dxdbNote() const {
    return at(1, "note: the records and index files are not checked here; run: dxdb check " +
                     scratch_.path("db"));
  }
  // The last line; without fbb.conf it says what was not checked.
  std::string summary(int problems, const std::string& program = "kivlo") const {
    return at(0, (problems == 0 ? "no problems found"
                                : std::to_string(problems) +
                                      (problems == 1 ? " problem found" : " problems found")) +
                     (fbbPresent_ ? "" : "; without fbb.conf " + unchecked(program)));
  }
  std::string mailNote() const {
    return at(2, "note: the outbound file " + scratch_.path("mail.in") +
                     " does not exist yet; the first reply creates it") +
           defaultImportNote(scratch_.path("mail.in"));
  }
  // Without fbb.conf, line 2 is compared with the import file of a BBS on its defaults.
  std::string defaultImportNote(const std::string& outbound) const {
    return at(2, "note: the outbound file " + outbound +
                     " is not /var/ax25/fbb/mail/mail.in, the import file of a BBS on its "
                     "defaults (fbbgetconf's, and that of Debian's fbb.conf.sample): make it the "
                     "import of your fbb.conf");
  }

  void config(const std::string& route = "QQ0BBS", const std::string& from = "KIVLO") const {
    scratch_.write("kivlo.cfg", scratch_.path("db") + "\r\n" + scratch_.path("mail.in") + "\r\n" +
                                    route + "\r\n" + from + "\r\n");
  }

  Scratch scratch_;
  bool fbbPresent_ = false;  // the scratch directory holds the fbb.conf that $FBBCONF names
};

struct CheckCase {
  const char* name;
  std::function<void(const Scratch&)> setUp;
  std::string findings;  // between the "reading" line and the summary
  int problems;
};

// The BBS's side of the set-up, from its fbb.conf in the scratch directory: sdir holds a link to
// the built kivlo and pg a link to the built dx, import is line 2 of kivlo.cfg, callsign the
// route's BBS, and one server line names the link.
class BbsCheck : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    fbbPresent_ = true;
    scratch_.makeDirectory("mail");
    scratch_.makeDirectory("sdir");
    scratch_.makeDirectory("pg");
    link(kivlo(), "sdir/kivlo");
    link(dx(), "pg/dx");
    lines(mail());
    fbbConf();
  }

  static std::string kivlo() { return std::filesystem::canonical(builtProgram("kivlo")); }
  static std::string dx() { return std::filesystem::canonical(builtProgram("dx")); }
  std::string mail() const { return scratch_.path("mail/mail.in"); }
  std::string fbb() const { return scratch_.path("fbb.conf"); }
  std::string fbbAt(const std::string& text) const { return fbb() + ": " + text + "\n"; }

  void link(const std::string& target, const std::string& name) const {
    ::unlink(scratch_.path(name).c_str());
    ASSERT_EQ(::symlink(target.c_str(), scratch_.path(name).c_str()), 0) << name;
  }
  void lines(const std::string& outbound, const std::string& route = "QQ0BBS.#TST.EU") const {
    scratch_.write("kivlo.cfg",
                   scratch_.path("db") + "\r\n" + outbound + "\r\n" + route + "\r\nKIVLO\r\n");
  }
  void fbbConf(const std::string& import = "",
               const std::string& server = "KIVLO kivlo DX information server",
               const std::string& callsign = "callsign = QQ0BBS.#TST.EU\n") const {
    scratch_.write("fbb.conf", callsign + "import = " + (import.empty() ? mail() : import) +
                                   "\nsdir = " + scratch_.path("sdir") +
                                   "\npg = " + scratch_.path("pg") + "\nserver = " + server + "\n");
  }

  std::string readingBoth() const { return "reading " + cfg() + "\nreading " + fbb() + "\n"; }
  std::string mailNote(const std::string& outbound) const {
    return at(2, "note: the outbound file " + outbound +
                     " does not exist yet; the first reply creates it");
  }
  std::string serverNote(const std::string& name = "KIVLO",
                         const std::string& line = "KIVLO kivlo DX information server") const {
    return fbbAt("note: users send their requests with SP " + name + " (the server line \"" + line +
                 "\"" +
                 (name == line.substr(0, line.find(' '))
                      ? ""
                      : "; the BBS upper-cases the name and cuts it to 6 characters") +
                 ")");
  }
};
