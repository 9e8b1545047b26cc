// The configuration as the sysop meets it: the route and from limits that a run of kivlo
// enforces, `kivlo --check` and `dx --check` on fixture directories, and the --help and --version
// options. The built programs run in a scratch directory whose kivlo.cfg is the second candidate
// (drive C is the scratch directory, which holds no fbb/kivlo.cfg); output, status and the files
// left behind are compared exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "check/fbb_conf.h"
#include "server/server_config.h"
#include "tests/support/scratch.h"

namespace {

// The fixture database holds these two call signs alone, so QQ3CC and QQ9ZZ, which tests below ask
// for, have no entry in it. A test that damages the database builds it again from this text before
// its next case.
const char* const kSource =
    "QQ1AA First line|second line|\n"
    "DL5QQA Near the coast|\n";

// The helpers rebuild the programs' messages from the paths of the scratch directory, which lets
// the tests compare whole outputs instead of searching them. A change of wording in the program
// therefore has to be made here once, and also in the tests that spell out their text because they
// read another kivlo.cfg. Googletest makes a new fixture object for each test, so files written by
// one test are not seen by the next.
class ConfigFixture : public testing::Test {
 protected:
  // Only the database is made here. A test must still write kivlo.cfg itself, through config() or
  // the set-up step of its case, before it runs a program that needs it.
  void SetUp() override { scratch_.buildDatabase("db", kSource); }

  // at(), reading(), summary() and the notes built on them all begin with this path. A test whose
  // configuration lies elsewhere, in sdir, pg or fbb, cannot use them for its kivlo.cfg lines and
  // writes the prefix out itself.
  std::string cfg() const { return scratch_.path("kivlo.cfg"); }
  // "CFG:N: text", a finding on line N.
  std::string at(int line, const std::string& text) const {
    return cfg() + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + text + "\n";
  }
  // The "reading" line, then the note that the scratch directory holds no fbb.conf.
  std::string reading(const std::string& program = "kivlo") const {
    // This fits only a run that finds no fbb.conf. Tests with one use readingBoth() of the derived
    // fixture instead.
    return "reading " + cfg() + "\n" + noFbbConf(cfg(), program);
  }
  // The file that the note is put under is a parameter, because a check of a named configuration
  // prefixes the note with that file and not with cfg(). The program's name changes the text in
  // three places: the program itself, the directory it is taken to run in (sdir or pg), and the
  // list of what stays unchecked.
  std::string noFbbConf(const std::string& config, const std::string& program = "kivlo") const {
    return config + ": note: no fbb.conf: " + scratch_.path("fbb.conf") +
           " (from $FBBCONF) cannot be opened (error 2, file not found); " + program +
           " is taken to run in the current directory " + root() + " as in its " +
           (program == "kivlo" ? "sdir; " : "pg; ") + unchecked(program) + "\n";
  }
  std::string root() const {
    std::string any = scratch_.path("x");
    // path("x") is the root followed by "/x", so dropping two characters leaves the root without a
    // slash at its end: "/a/b/x" becomes "/a/b".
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
    // The number counts problems and leaves notes out: 0 gives "no problems found", 1 gives "1
    // problem found", 2 gives "2 problems found". The tail about unchecked things goes away once
    // fbbPresent_ is set, since the check then had an fbb.conf to judge them by.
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

  // Writes the four lines in the order the programs read them: database directory, outbound file,
  // route, from field. The defaults are within the limits, so a test passes only the field it
  // wants to spoil.
  void config(const std::string& route = "QQ0BBS", const std::string& from = "KIVLO") const {
    scratch_.write("kivlo.cfg", scratch_.path("db") + "\r\n" + scratch_.path("mail.in") + "\r\n" +
                                    route + "\r\n" + from + "\r\n");
  }

  Scratch scratch_;
  // SetUp() of the derived fixture turns this on. It changes only the expected text of summary(),
  // so it must agree with what is really in the scratch directory.
  bool fbbPresent_ = false;  // the scratch directory holds the fbb.conf that $FBBCONF names
};

// kivlo reads its configuration before the request: a route or from field that the BBS would
// drop ends the run with status 3 and its diagnostic, and nothing is written anywhere.
TEST_F(ConfigFixture, RunRefusesSendFieldsTheBbsDrops) {
  struct Case {
    std::string route;
    std::string from;
    std::string diagnostic;  // after "kivlo: ", without "(line N of ...)"
  };
  // Lengths and positions can be checked by hand, with positions counted from 1: in "QQ0BBS..EU"
  // the dots are characters 7 and 8, and the empty part is reported at 8. The 40 letters break two
  // limits, 31 for the route and 6 for a part, yet only the first is reported, so the whole length
  // is judged before the parts.
  const Case cases[] = {
      {std::string(40, 'A'), "KIVLO",
       "route field \"" + std::string(40, 'A') +
           "\" (line 3 of CFG) is 40 characters; the BBS drops a reply whose "
           "route is over 31 characters"},
      {"QQ0BBS.#TOOLONG.EU", "KIVLO",
       "route field \"QQ0BBS.#TOOLONG.EU\" (line 3 of CFG) has the part \"#TOOLONG\" of 8 "
       "characters; the BBS drops "
       "a reply whose route has a dot-separated part over 6 characters"},
      {"QQ0BBS..EU", "KIVLO",
       "route field \"QQ0BBS..EU\" (line 3 of CFG) has an empty part at position 8 (a dot at an "
       "end, or two dots "
       "together); each dot-separated part of a route must have 1 to 6 characters"},
      {"QQ0 BBS", "KIVLO",
       "route field \"QQ0 BBS\" (line 3 of CFG) has a blank at position 4; the BBS reads the route "
       "as one word and "
       "drops a reply whose send line it cannot read"},
      {"QQ0BBS", "KIVLOSRV",
       "from field \"KIVLOSRV\" (line 4 of CFG) is 8 characters; the BBS drops a reply whose from "
       "field is over 6 "
       "characters"},
      {"QQ0BBS", "KV.EU",
       "from field \"KV.EU\" (line 4 of CFG) has a \".\" at position 3; the BBS drops a reply "
       "whose from field "
       "holds a \".\""},
  };
  for (const Case& c : cases) {
    config(c.route, c.from);
    // The request file does not exist: the configuration is refused before it is opened.
    RunResult result = scratch_.run("kivlo", {scratch_.path("missing-request.in")});
    std::string expected = c.diagnostic;
    // Only the first "CFG" is replaced, and the text must hold one: find() would otherwise return
    // npos and replace() would throw. A new case has to keep the "(line N of CFG)" wording for
    // that reason.
    expected.replace(expected.find("CFG"), 3, cfg());
    EXPECT_EQ(result.status, 3) << c.route << " " << c.from;
    EXPECT_EQ(result.output, "") << c.route << " " << c.from;
    EXPECT_EQ(result.errors, "kivlo: " + expected + "\n") << c.route << " " << c.from;
    // The refusal has to come before the outbound file is opened, because opening it for a reply
    // would create it. An empty mail.in left behind would fail here even if the diagnostic were
    // right.
    EXPECT_FALSE(scratch_.exists("mail.in")) << c.route << " " << c.from;
  }
}

TEST_F(ConfigFixture, RunAcceptsSendFieldsWithinTheLimits) {
  struct Case {
    std::string route;
    std::string from;
    std::string sendLine;
  };
  // The first case sits exactly on the limits: four parts of 6 characters with their dots and a
  // last part of 3 make 4 * 7 + 3 = 31, and the from field has 6. The last case shows that blanks
  // at the end of a route are passed on as they stand, while a blank inside it is refused above:
  // two from the route and one before the "<" make three.
  const Case cases[] = {
      {"AAAAAA.BBBBBB.CCCCCC.DDDDDD.EEE", "QQ0ZZZ",
       "SP QQ1AA  @ AAAAAA.BBBBBB.CCCCCC.DDDDDD.EEE < QQ0ZZZ"},
      {"QQ0BBS.#TST.EU", "KIVLO", "SP QQ1AA  @ QQ0BBS.#TST.EU < KIVLO"},
      {"QQ0BBS  ", "", "SP QQ1AA  @ QQ0BBS   < "},
  };
  // kivlo appends to its outbound file, so the file is removed before each run. If it stayed, the
  // first line read back would be the send line of the first case for all of them.
  for (const Case& c : cases) {
    config(c.route, c.from);
    ::unlink(scratch_.path("mail.in").c_str());
    // The name after "<" is the sender, and the reply is addressed to it, which is where the "SP
    // QQ1AA" of the expected lines comes from. The call sign asked for is not in the database; a
    // reply is written all the same, and only its first line matters here.
    scratch_.write("request.in", "SP KIVLO < QQ1AA\nQQ3CC\n\n/EX\n");
    RunResult result = scratch_.run("kivlo", {scratch_.path("request.in")});
    EXPECT_EQ(result.status, 0) << c.route << " " << c.from << ": " << result.errors;
    EXPECT_EQ(result.errors, "") << c.route;
    std::string mail = scratch_.read("mail.in");
    // Only the text before the first CR LF is compared, so that the body of the reply can change
    // without touching this test.
    EXPECT_EQ(mail.substr(0, mail.find("\r\n")), c.sendLine) << c.route;
  }
}

// Shared by the two large tables, the one without fbb.conf and the one with it. The expected
// findings are put together while the table is built, before any case has run, so they may depend
// on paths but not on what a set-up step leaves on disk.
struct CheckCase {
  const char* name;
  // Runs just before the check and changes a sound state into the one the case describes. The loop
  // that uses the table is responsible for undoing it.
  std::function<void(const Scratch&)> setUp;
  std::string findings;  // between the "reading" line and the summary
  // Also decides the expected exit status: 0 when there is no problem, 1 for any other number.
  // Notes in the findings must not be counted.
  int problems;
};

using KivloCheck = ConfigFixture;

TEST_F(KivloCheck, ReportsEachProblem) {
  const std::string db = scratch_.path("db");
  const std::string mail = scratch_.path("mail.in");
  auto lines = [&](const std::string& one, const std::string& two, const std::string& three,
                   const std::string& four) {
    // The strings are captured by copy on purpose. The parameters are references, often to
    // temporaries of a table row that are gone once the row is built, while the returned function
    // is called only later in the loop.
    return [=](const Scratch& s) {
      s.write("kivlo.cfg", one + "\r\n" + two + "\r\n" + three + "\r\n" + four + "\r\n");
    };
  };
  // Taken from the server's own buffer so that the case on an overlong line follows a change of
  // its size. A slash and this many letters make a line exactly one character too long.
  const std::size_t capacity = ServerConfig{}.outboundPath.capacity();
  const CheckCase cases[] = {
      {"a sound configuration, the outbound file still to be made",
       lines(db, mail, "QQ0BBS", "KIVLO"), (dxdbNote() + mailNote()), 0},
      {"a sound configuration with an outbound file",
       [&](const Scratch& s) {
         lines(db, mail, "QQ0BBS.#TST.EU", "KIVLO")(s);
         // An empty file is enough: once it exists, the note that the first reply creates it must
         // disappear, while the comparison with the default import file stays.
         s.write("mail.in", "");
       },
       (dxdbNote() + defaultImportNote(mail)), 0},
      {"a database directory that does not exist",
       lines(scratch_.path("nodb"), mail, "QQ0BBS", "KIVLO"),
       (at(1, "database directory " + scratch_.path("nodb") +
                  " cannot be opened (error 3, path not found); every "
                  "request ends in error 3; a new database is made with: dxdb build SOURCE " +
                  scratch_.path("nodb")) +
        mailNote()),
       1},
      {"no dx.dat",
       [&](const Scratch& s) {
         lines(db, mail, "QQ0BBS", "KIVLO")(s);
         ::unlink(s.path("db/dx.dat").c_str());
       },
       (at(1,
           "dx.dat in the database directory cannot be opened (error 2, "
           "file not found); every request ends in error 2") +
        mailNote()),
       1},
      {"a dx.dat with an incomplete record",
       [&](const Scratch& s) {
         lines(db, mail, "QQ0BBS", "KIVLO")(s);
         // One whole record of 159 bytes and three stray ones make the 162 bytes of the finding.
         // The index files are left as they were.
         s.write("db/dx.dat", rawRecord("QQ1AA", "x") + "abc");
       },
       (at(1,
           "dx.dat is 162 bytes, not a multiple of 159: a lookup that "
           "reaches its incomplete last record ends in error 100; see "
           "dxdb check " +
               db) +
        mailNote()),
       1},
      {"a dx.dat cut short at the end of a record",
       [&](const Scratch& s) {
         lines(db, mail, "QQ0BBS", "KIVLO")(s);
         // Records are counted from 0. With one record left, the range 0 to 0 of QQ.idx is still
         // sound, while the range 1 to 1 of DL5.idx points at a second record that is no longer
         // there. The file length is a multiple of 159, so the check on incomplete records cannot
         // notice this.
         s.write("db/dx.dat", rawRecord("QQ1AA", "x"));
         s.write("db/idx/Q/QQ.idx", "0\r\n0\r\n");
         s.write("db/idx/D/DL5.idx", "1\r\n1\r\n");
       },
       (at(1, "damaged database: index file " + db +
                  "/idx/D/DL5.idx's range, 1 to 1, runs past the end of dx.dat (1 record): a "
                  "lookup of those call signs says \"not found\"; rebuild it with dxdb build "
                  "SOURCE " +
                  db + ", and see dxdb check " + db) +
        mailNote()),
       1},
      {"an empty dx.dat",
       [&](const Scratch& s) {
         lines(db, mail, "QQ0BBS", "KIVLO")(s);
         // Zero bytes are a multiple of 159 too, so an empty file needs a finding of its own. Only
         // that one is expected, although the index files still point at records.
         s.write("db/dx.dat", "");
       },
       (at(1, "dx.dat is empty: every call sign is reported as not found") + mailNote()), 1},
      {"no idx tree",
       [&](const Scratch& s) {
         lines(db, mail, "QQ0BBS", "KIVLO")(s);
         // dx.dat stays in place, which separates this case from a database that was never built:
         // there both are missing and the finding is a different one.
         std::filesystem::remove_all(s.path("db/idx"));
       },
       (at(1,
           "the database directory holds no idx directory (error 3, path "
           "not found): every call sign is reported as not found") +
        mailNote()),
       1},
      {"an outbound file in a directory that does not exist",
       lines(db, scratch_.path("nodir/mail.in"), "QQ0BBS", "KIVLO"),
       (dxdbNote() + at(2, "outbound file " + scratch_.path("nodir/mail.in") +
                               " is in a directory that does not exist (error 3, path "
                               "not found); every request ends in error 105")),
       1},
      {"an empty outbound line", lines(db, "", "QQ0BBS", "KIVLO"),
       (dxdbNote() + at(2,
                        "the outbound file is empty: kivlo writes every reply to "
                        "standard output, which the BBS does not read, so every "
                        "reply is lost")),
       1},
      {"an outbound line ending in a blank", lines(db, mail + " ", "QQ0BBS", "KIVLO"),
       (dxdbNote() +
        at(2, "outbound file '" + mail +
                  " ' ends in a blank, which is part "
                  "of its name: the replies go to a file the BBS does not read") +
        at(2, "note: the outbound file '" + mail +
                  " ' does not exist yet; the "
                  "first reply creates it")),
       1},
      // The run opens the name up to the NUL, so what follows it names no directory and its
      // blank is not the name's.
      {"an outbound line whose name a NUL ends",
       lines(db, mail + std::string(1, '\0') + "\\nodir\\ ", "QQ0BBS", "KIVLO"),
       (dxdbNote() + mailNote()), 0},
      {"an outbound line longer than kivlo reads",
       lines(db, "/" + std::string(capacity, 'm'), "QQ0BBS", "KIVLO"),
       (dxdbNote() + at(2, "the outbound file is over " + std::to_string(capacity) +
                               " characters, more than kivlo reads of a line")),
       1},
      // A line of blanks longer than the run reads ends the run, as any other such line does.
      {"a route and a from field of blanks longer than kivlo reads",
       lines(db, mail, std::string(91, ' '), std::string(91, '\t')),
       (dxdbNote() + mailNote() +
        at(3, "the route is over 90 characters, more than kivlo reads of a line") +
        at(4, "the from field is over 90 characters, more than kivlo reads of a line")),
       2},
      {"a route and a from field beyond the limits", lines(db, mail, std::string(32, 'R'), "KV.EU"),
       (dxdbNote() + mailNote() +
        at(3, "route field \"" + std::string(32, 'R') +
                  "\" is 32 characters; the BBS drops a reply whose "
                  "route is over 31 characters") +
        at(4,
           "from field \"KV.EU\" has a \".\" at position 3; the BBS drops a reply whose from field "
           "holds "
           "a \".\"")),
       2},
      {"a route part and a from field too long", lines(db, mail, "QQ0BBS.#TOOLONG", "KIVLOSRV"),
       (dxdbNote() + mailNote() +
        at(3,
           "route field \"QQ0BBS.#TOOLONG\" has the part \"#TOOLONG\" of 8 characters; the BBS "
           "drops a "
           "reply whose route has a dot-separated part over 6 characters") +
        at(4,
           "from field \"KIVLOSRV\" is 8 characters; the BBS drops a reply whose from field is "
           "over 6 "
           "characters")),
       2},
      {"an empty route and from field", lines(db, mail, "", ""),
       (dxdbNote() + mailNote() +
        at(3,
           "note: the route is empty: replies carry no route and are routed as for the BBS's own "
           "call") +
        at(4, "note: the from field is empty: the BBS itself becomes the sender of every reply")),
       0},
      {"blanks at the ends of the route and from field", lines(db, mail, "QQ0BBS ", "KIVLO  "),
       (dxdbNote() + mailNote() +
        at(3, "note: the route ends in a blank, which the send line passes over") +
        at(4, "note: the from field ends in a blank, which the send line passes over")),
       0},
      {"a file of two lines",
       [&](const Scratch& s) { s.write("kivlo.cfg", db + "\n" + mail + "\n"); },
       (dxdbNote() + mailNote() +
        at(3,
           "note: the route (the line is missing) is empty: replies carry no route and are routed "
           "as "
           "for the BBS's own call") +
        at(4,
           "note: the from field (the line is missing) is empty: the BBS itself becomes the sender "
           "of "
           "every reply")),
       0},
      {"a file of one line", [&](const Scratch& s) { s.write("kivlo.cfg", db); },
       (dxdbNote() +
        at(2,
           "line 2, the outbound file, is missing: kivlo writes every reply to standard output, "
           "which "
           "the BBS does not read, so every reply is lost") +
        at(3,
           "note: the route (the line is missing) is empty: replies carry no route and are routed "
           "as "
           "for the BBS's own call") +
        at(4,
           "note: the from field (the line is missing) is empty: the BBS itself becomes the sender "
           "of "
           "every reply")),
       1},
  };
  for (const CheckCase& c : cases) {
    // Every set-up step in this table writes kivlo.cfg, so the one left by the case before does no
    // harm. Only the outbound file and the database have to be put back at the end of the round.
    c.setUp(scratch_);
    // Looked up after the set-up step, because one of the cases creates the file itself. Comparing
    // it with the state after the run shows that the check did not create or remove the outbound
    // file while testing it.
    bool mailBefore = scratch_.exists("mail.in");
    RunResult result = scratch_.run("kivlo", {"--check"});
    EXPECT_EQ(result.output, reading() + c.findings + summary(c.problems)) << c.name;
    EXPECT_EQ(result.status, c.problems == 0 ? 0 : 1) << c.name;
    EXPECT_EQ(result.errors, "") << c.name;
    EXPECT_EQ(scratch_.exists("mail.in"), mailBefore) << c.name;
    ::unlink(scratch_.path("mail.in").c_str());
    // A case may have broken the database; dxdb builds only over a sound one, or none.
    std::filesystem::remove_all(scratch_.path("db"));
    scratch_.buildDatabase("db", kSource);
  }
}

// Three ways to end up with a configuration or without one: a named file, a named file that is
// missing, and no candidate in any of the usual places. The last part relies on the first, which
// made the directory elsewhere by writing other.cfg into it.
TEST_F(KivloCheck, ReadsTheNamedFileOrSaysThatNoneIsFound) {
  // The lines end in a plain LF here, unlike the CR LF of config(), and are expected to be read
  // the same way.
  scratch_.write("elsewhere/other.cfg",
                 scratch_.path("db") + "\n" + scratch_.path("mail.in") + "\nQQ0BBS\nKIVLO\n");
  RunResult named = scratch_.run("kivlo", {"--check", scratch_.path("elsewhere/other.cfg")});
  const std::string other = scratch_.path("elsewhere/other.cfg");
  // Written out in full because the helpers would prefix the lines with cfg(). A file named on the
  // command line takes that place throughout, also in the note on the missing fbb.conf and in the
  // summary.
  EXPECT_EQ(named.output,
            "reading " + other + "\n" + noFbbConf(other) + other +
                ":1: note: the records and index files are not checked here; run: dxdb check " +
                scratch_.path("db") + "\n" + other + ":2: note: the outbound file " +
                scratch_.path("mail.in") + " does not exist yet; the first reply creates it\n" +
                other + ":2: note: the outbound file " + scratch_.path("mail.in") +
                " is not /var/ax25/fbb/mail/mail.in, the import file of a BBS on its defaults "
                "(fbbgetconf's, and that of Debian's fbb.conf.sample): make it the import of your "
                "fbb.conf\n" +
                other + ": no problems found; without fbb.conf " + unchecked("kivlo") + "\n");
  EXPECT_EQ(named.status, 0);

  RunResult missing = scratch_.run("kivlo", {"--check", scratch_.path("nothing.cfg")});
  // With nothing to read, the output has no "reading" line, no note on fbb.conf and no tail in the
  // summary: just the finding and the count.
  EXPECT_EQ(missing.output, scratch_.path("nothing.cfg") +
                                ": cannot be opened (error 2, file not found)\n" +
                                scratch_.path("nothing.cfg") + ": 1 problem found\n");
  EXPECT_EQ(missing.status, 1);

  // No candidate at all: the three places, as the paths they stand for.
  RunOptions options;
  options.directory = "elsewhere";
  // Drive C and the current directory are set to the same place, so the second and third
  // candidates, kivlo.cfg and \kivlo.cfg, come out as one path, and the message names it twice.
  options.environment = {{"KIVLO_DRIVE_C", scratch_.path("elsewhere")}};
  for (const char* program : {"kivlo", "dx"}) {
    RunResult none = scratch_.run(program, {"--check"}, options);
    // No file was found that the summary could be put under, so it begins with the bare name
    // kivlo.cfg. The status 3 in the text is that of an ordinary run; the check itself ends with
    // 1, as it does for any other problem.
    EXPECT_EQ(none.output, "no kivlo.cfg: none of " + scratch_.path("elsewhere/fbb/kivlo.cfg") +
                               " (c:\\fbb\\kivlo.cfg), " + scratch_.path("elsewhere/kivlo.cfg") +
                               " (kivlo.cfg), " + scratch_.path("elsewhere/kivlo.cfg") +
                               " (\\kivlo.cfg) can be opened; " + program +
                               " ends with status 3\nkivlo.cfg: 1 problem found\n")
        << program;
    EXPECT_EQ(none.status, 1) << program;
  }
}

TEST_F(KivloCheck, DxChecksLineOneAlone) {
  const std::string db = scratch_.path("db");
  // Must agree with the "250 characters" written out in the finding below. The case puts a slash
  // before this many letters, which makes 251.
  const std::size_t capacity = 250;
  struct Case {
    const char* name;
    std::string content;
    std::string findings;
    int problems;
  };
  // The first case holds an outbound directory that does not exist and a route of 40 characters,
  // both of which kivlo would report, and still expects no problem from dx. The wording differs as
  // well: dx speaks of every run ending in an error where kivlo speaks of every request.
  const Case cases[] = {
      {"a sound database; lines 2 to 4 are not looked at",
       db + "\r\nnowhere/x\r\n" + std::string(40, 'R') + "\r\n", dxdbNote(), 0},
      {"a database directory that does not exist", scratch_.path("nodb") + "\r\n",
       at(1, "database directory " + scratch_.path("nodb") +
                 " cannot be opened (error 3, path not found); every run of dx ends in error 3; a "
                 "new database is made with: dxdb build SOURCE " +
                 scratch_.path("nodb")),
       1},
      {"an empty file", "", at(1, "line 1, the database directory, is missing"), 1},
      {"a line 1 longer than dx reads", "/" + std::string(capacity, 'd') + "\r\n",
       at(1, "the database directory is over 250 characters, more than dx reads of a line"), 1},
      {"a blank at the end of line 1", db + " \r\n",
       at(1, "note: the database directory ends in a blank, which is part of its name") +
           at(1, "database directory '" + db +
                     " ' cannot be opened (error 3, path not found); every run of dx ends "
                     "in error 3"),
       1},
  };
  // Each case replaces kivlo.cfg as a whole, and nothing else is changed, so there is no state to
  // put back between the rounds.
  for (const Case& c : cases) {
    scratch_.write("kivlo.cfg", c.content);
    RunResult result = scratch_.run("dx", {"--check"});
    EXPECT_EQ(result.output, reading("dx") + c.findings + summary(c.problems, "dx")) << c.name;
    EXPECT_EQ(result.status, c.problems == 0 ? 0 : 1) << c.name;
  }
}

// Access as the BBS's user meets it: the checks run as uid 65534, so that file modes count.
TEST_F(KivloCheck, AccessAsAnUnprivilegedUser) {
  const std::string db = scratch_.path("db");
  struct Case {
    const char* name;
    std::string outbound;  // line 2
    std::function<void(const Scratch&)> setUp;
    std::string findings;
    int problems;
  };
  const std::string locked =
      scratch_.path("mail.in");  // the scratch directory: nobody may not write it
  const std::string open = scratch_.path("open/mail.in");
  // The cases separate the rights that matter. Creating a file needs write access to its
  // directory, while appending needs it on the file alone, so a file with mode 0666 passes in a
  // directory that is closed to the user. Mode 0200 leaves dx.dat unreadable for others, and 0744
  // lets them list the database directory but not open anything in it.
  const Case cases[] = {
      {"an outbound file that may not be created", locked, [](const Scratch&) {},
       dxdbNote() + at(2, "outbound file " + locked +
                              " cannot be created in its directory (error 5, file access "
                              "denied); every request ends in error 105"),
       1},
      {"a read-only outbound file", locked,
       [](const Scratch& s) { s.write("mail.in", "old\r\n", 0444); },
       dxdbNote() + at(2, "outbound file " + locked +
                              " cannot be opened for appending (error 5, file access "
                              "denied); every request ends in error 105"),
       1},
      {"an outbound file to be created in a directory open to all", open, [](const Scratch&) {},
       dxdbNote() + at(2, "note: the outbound file " + open +
                              " does not exist yet; the first reply creates it"),
       0},
      {"an outbound file open to all", locked,
       [](const Scratch& s) { s.write("mail.in", "old\r\n", 0666); }, dxdbNote(), 0},
      {"an unreadable dx.dat", open,
       [](const Scratch& s) { ::chmod(s.path("db/dx.dat").c_str(), 0200); },
       at(1,
          "dx.dat in the database directory cannot be opened (error 5, file access denied); every "
          "request ends "
          "in error 5") +
           at(2, "note: the outbound file " + open +
                     " does not exist yet; the first reply creates it"),
       1},
      {"a database directory that may be read but not searched", open,
       [](const Scratch& s) { ::chmod(s.path("db").c_str(), 0744); },
       at(1, "database directory " + db +
                 " cannot be searched (error 5, file access denied): no file in it opens; every "
                 "request ends in error 5 at the opening of dx.dat") +
           at(2, "note: the outbound file " + open +
                     " does not exist yet; the first reply creates it"),
       1},
  };
  // The set-up steps change modes inside the database, so the round ends by giving the directory
  // and dx.dat their usual modes back. If it did not, the next case would show the finding of the
  // one before as well.
  for (const Case& c : cases) {
    scratch_.makeDirectory("open", 0777);
    scratch_.write("kivlo.cfg", db + "\r\n" + c.outbound + "\r\nQQ0BBS\r\nKIVLO\r\n");
    c.setUp(scratch_);
    // Taken after the set-up step has written its file and before the run. The text "(none)"
    // stands for a missing file, so one comparison afterwards covers both a file that was created
    // and one whose contents were changed.
    const std::string before = scratch_.exists("mail.in") ? scratch_.read("mail.in") : "(none)";
    RunOptions options;
    options.asNobody = true;
    RunResult result = scratch_.run("kivlo", {"--check"}, options);
    // Line 2's finding comes last; the comparison with the BBS's default import follows it.
    EXPECT_EQ(result.output,
              reading() + c.findings + defaultImportNote(c.outbound) + summary(c.problems))
        << c.name;
    EXPECT_EQ(result.status, c.problems == 0 ? 0 : 1) << c.name;
    EXPECT_EQ(scratch_.exists("mail.in") ? scratch_.read("mail.in") : "(none)", before) << c.name;
    // The directory is open to the user, so trying out whether the file can be created could leave
    // one behind. The check has to find out without a trace.
    EXPECT_FALSE(scratch_.exists("open/mail.in")) << c.name;
    ::unlink(scratch_.path("mail.in").c_str());
    ::chmod(scratch_.path("db").c_str(), 0755);
    ::chmod(scratch_.path("db/dx.dat").c_str(), 0644);
  }

  // A first candidate that is there but may not be read is passed over, and said so.
  scratch_.write("kivlo.cfg", db + "\r\n" + open + "\r\nQQ0BBS\r\nKIVLO\r\n");
  // The contents would lead to a database directory that the expected output does not mention, so
  // reading this file in spite of its mode would show at once. With mode 0000 it has to be left
  // for the next candidate.
  scratch_.write("fbb/kivlo.cfg", "/elsewhere\r\n", 0000);
  RunOptions options;
  options.asNobody = true;
  for (const char* program : {"kivlo", "dx"}) {
    RunResult result = scratch_.run(program, {"--check"}, options);
    std::string findings = dxdbNote();
    if (std::string(program) == "kivlo") {
      findings += at(2, "note: the outbound file " + open +
                            " does not exist yet; the first reply creates it") +
                  defaultImportNote(open);
    }
    // The note on the candidate that was passed over comes before the "reading" line, since it is
    // met while the program is still looking for its configuration. It is not a problem, so the
    // status stays 0.
    EXPECT_EQ(result.output,
              "note: " + scratch_.path("fbb/kivlo.cfg") +
                  " (c:\\fbb\\kivlo.cfg) is passed over: it cannot be opened (error 5, file access "
                  "denied)\n" +
                  reading(program) + findings + summary(0, program))
        << program;
    EXPECT_EQ(result.status, 0) << program;
  }
}

// The BBS's side of the set-up, from its fbb.conf in the scratch directory: sdir holds a link to
// the built kivlo and pg a link to the built dx, import is line 2 of kivlo.cfg, callsign the
// route's BBS, and one server line names the link.
class BbsCheck : public ConfigFixture {
 protected:
  // The order matters: the base builds the database, the directories must exist before links are
  // made in them, and the two configuration files come last. The result is a set-up without
  // problems, which a case then spoils in one place.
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

  // Links are resolved because the findings show the program by its real path. canonical() throws
  // when the file does not exist, so a program that was not built fails the test at once.
  static std::string kivlo() { return std::filesystem::canonical(builtProgram("kivlo")); }
  static std::string dx() { return std::filesystem::canonical(builtProgram("dx")); }
  // Lies in a directory of its own, unlike the mail.in of the base fixture, so that cases can
  // reach that directory by a link or in another letter case.
  std::string mail() const { return scratch_.path("mail/mail.in"); }
  std::string fbb() const { return scratch_.path("fbb.conf"); }
  // Findings on fbb.conf carry the file name without a line number, so there is no counterpart to
  // the line argument of at().
  std::string fbbAt(const std::string& text) const { return fbb() + ": " + text + "\n"; }

  // Whatever has the name is removed first, because symlink() fails when the name exists. That
  // lets the loops below call this to restore a link without asking what the last case left there.
  // The target need not exist, which the cases on dangling links use.
  void link(const std::string& target, const std::string& name) const {
    ::unlink(scratch_.path(name).c_str());
    ASSERT_EQ(::symlink(target.c_str(), scratch_.path(name).c_str()), 0) << name;
  }
  // The default route equals the callsign that fbbConf() writes. A case that changes only one of
  // the two therefore expects the note that the route is not the BBS's own call.
  void lines(const std::string& outbound, const std::string& route = "QQ0BBS.#TST.EU") const {
    scratch_.write("kivlo.cfg",
                   scratch_.path("db") + "\r\n" + outbound + "\r\n" + route + "\r\nKIVLO\r\n");
  }
  // An empty import stands for mail(). The callsign argument is a whole line with its line end, so
  // "" leaves the line out, while an empty server argument still writes "server = " with nothing
  // after it. The server line comes last, and a test below relies on that when it cuts the text
  // off there.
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
  // The name is what users have to write, the line is what fbb.conf holds. The explanation is
  // added only if the name differs from the first word of the line: "KIVLO" needs none, while
  // "kivloserver" is shown as KIVLOS, upper-cased and cut after 6 characters.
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

// Findings on kivlo.cfg come first, in the order of its lines, then the one on the server line,
// then the one on the pg directory. A server line that is at fault gives its own finding in place
// of serverNote().
TEST_F(BbsCheck, ReportsEachFindingOfTheBbsSide) {
  const std::string sdir = scratch_.path("sdir");
  const std::string pg = scratch_.path("pg");
  const std::string other = scratch_.path("other/mail.in");
  // Whether fbbgetconf is installed depends on the machine that runs the tests. It changes the
  // wording of a single case, the one without a callsign, so the expected text is chosen here and
  // the test passes either way.
  const bool withDefaults = findFbbgetconf() != nullptr;
  const CheckCase cases[] = {
      {"the sound set-up, the import file still to be made", [](const Scratch&) {},
       dxdbNote() + mailNote(mail()) + serverNote(), 0},
      {"line 2 is not the import file", [&](const Scratch&) { fbbConf(other); },
       dxdbNote() + mailNote(mail()) +
           at(2, "the outbound file " + mail() + " is not the file the BBS imports, " + other +
                     " (import in " + fbb() +
                     "): the BBS never reads the replies, so every reply is lost") +
           serverNote(),
       1},
      {"line 2 is a link to the import file",
       [&](const Scratch& s) {
         s.write("mail/mail.in", "");
         link(mail(), "reply.in");
         lines(s.path("reply.in"));
       },
       dxdbNote() + serverNote(), 0},
      {"line 2 names the import file in another letter case",
       [&](const Scratch& s) {
         s.write("mail/mail.in", "");
         lines(s.path("MAIL/Mail.In"));
       },
       dxdbNote() + serverNote(), 0},
      {"line 2 names the import file still to be made through a linked directory",
       [&](const Scratch& s) {
         link(s.path("mail"), "maillink");
         lines(s.path("maillink/mail.in"));
       },
       dxdbNote() + mailNote(scratch_.path("maillink/mail.in")) + serverNote(), 0},
      {"line 2 names a file beside the import file that is there",
       [&](const Scratch& s) {
         // With the import file present and the outbound file absent, sharing a directory must not
         // be taken for being the same file.
         s.write("mail/mail.in", "");
         lines(s.path("mail/reply.in"));
       },
       dxdbNote() + mailNote(scratch_.path("mail/reply.in")) +
           at(2, "the outbound file " + scratch_.path("mail/reply.in") +
                     " is not the file the BBS imports, " + mail() + " (import in " + fbb() +
                     "): the BBS never reads the replies, so every reply is lost") +
           serverNote(),
       1},
      {"a blank at the end of line 2 is one problem, not compared again",
       [&](const Scratch&) { lines(mail() + " "); },
       dxdbNote() +
           at(2, "outbound file '" + mail() +
                     " ' ends in a blank, which is part of its name: the replies go to a file the "
                     "BBS does not read") +
           at(2, "note: the outbound file '" + mail() +
                     " ' does not exist yet; the first reply creates it") +
           serverNote(),
       1},
      // The run's name ends at a NUL: what follows takes no part in the comparison.
      {"line 2 is not the import file up to its NUL, followed by a blank",
       [&](const Scratch&) {
         // The length is given because a string made from the bare literal would stop at the NUL
         // and lose the blank after it. The blank must not bring up the finding on names that end
         // in a blank.
         lines(mail() + std::string("\0 ", 2));
         fbbConf(other);
       },
       dxdbNote() + mailNote(mail()) +
           at(2, "the outbound file " + mail() + " is not the file the BBS imports, " + other +
                     " (import in " + fbb() +
                     "): the BBS never reads the replies, so every reply is lost") +
           serverNote(),
       1},
      {"line 2 is not the import file up to its NUL, followed by a directory",
       [&](const Scratch&) {
         // Seven characters: the NUL and the six of "/tmp/x". The expected path ends before the
         // NUL, so the directory after it never appears in the output.
         lines(mail() + std::string("\0/tmp/x", 7));
         fbbConf(other);
       },
       dxdbNote() + mailNote(mail()) +
           at(2, "the outbound file " + mail() + " is not the file the BBS imports, " + other +
                     " (import in " + fbb() +
                     "): the BBS never reads the replies, so every reply is lost") +
           serverNote(),
       1},
      {"line 2 is the import file up to its NUL",
       [&](const Scratch&) { lines(mail() + std::string("\0 /tmp/x", 8)); },
       dxdbNote() + mailNote(mail()) + serverNote(), 0},
      // The import file is a native path: a "\\" is part of its last name, a NUL ends it.
      {"the import file's name holds a backslash that line 2 takes for a directory",
       [&](const Scratch& s) {
         lines(s.path("mail") + "\\x.in");
         fbbConf(s.path("mail/a\\x.in"));
       },
       dxdbNote() + mailNote(scratch_.path("mail/x.in")) +
           at(2, "the outbound file " + scratch_.path("mail/x.in") +
                     " is not the file the BBS imports, " + scratch_.path("mail/a\\x.in") +
                     " (import in " + fbb() +
                     "): the BBS never reads the replies, so every reply is lost") +
           serverNote(),
       1},
      {"the import file still to be made, up to a NUL",
       [&](const Scratch&) { fbbConf(mail() + std::string("\0x", 2)); },
       dxdbNote() + mailNote(mail()) + serverNote(), 0},
      {"no server line names this kivlo",
       [&](const Scratch& s) {
         // The file must exist and be executable, so that the finding is about another program
         // being run and not about a missing one.
         s.write("sdir/other", "#!/bin/sh\n", 0755);
         fbbConf("", "KIVLO other DX information server");
       },
       dxdbNote() + mailNote(mail()) +
           fbbAt("the server line \"KIVLO other DX information server\" names " + sdir +
                 "/other, which is not this kivlo, " + kivlo() +
                 ": the BBS runs another program; replace it: ln -sf " + kivlo() + " " + sdir +
                 "/other"),
       1},
      {"the link in sdir dangles",
       [&](const Scratch& s) { link(s.path("gone/kivlo"), "sdir/kivlo"); },
       dxdbNote() + mailNote(mail()) +
           fbbAt("the server line \"KIVLO kivlo DX information server\" names " + sdir +
                 "/kivlo, a link to " + scratch_.path("gone/kivlo") +
                 ", which does not exist: every request fails with \"./kivlo: not found\""),
       1},
      {"a server name that the BBS upper-cases and cuts",
       [&](const Scratch&) { fbbConf("", "kivloserver kivlo DX"); },
       dxdbNote() + mailNote(mail()) + serverNote("KIVLOS", "kivloserver kivlo DX"), 0},
      {"a route that is not the BBS's own call", [&](const Scratch&) { lines(mail(), "QQ9XX"); },
       dxdbNote() + mailNote(mail()) +
           at(3, "note: the route \"QQ9XX\" is not this BBS's own call, QQ0BBS (callsign in " +
                     fbb() + "): the replies travel to QQ9XX, also those to this BBS's own users") +
           serverNote(),
       0},
      {"the plain own call in another letter case is the BBS's own",
       [&](const Scratch&) { lines(mail(), "qq0bbs"); },
       dxdbNote() + mailNote(mail()) + serverNote(), 0},
      {"fbb.conf sets no callsign",
       [&](const Scratch&) { fbbConf("", "KIVLO kivlo DX information server", ""); },
       dxdbNote() + mailNote(mail()) +
           fbbAt(std::string("note: sets no callsign") +
                 (withDefaults ? ""
                               : ", and without fbbgetconf (package fbb) the BBS's default is "
                                 "not known") +
                 ": the route is not compared with it") +
           serverNote(),
       0},
      {"no dx in the pg directory", [&](const Scratch& s) { ::unlink(s.path("pg/dx").c_str()); },
       dxdbNote() + mailNote(mail()) + serverNote() +
           fbbAt("note: PG DX is off: the pg directory " + pg + " holds no dx; a link " + pg +
                 "/dx to " + dx() + " turns it on"),
       0},
      {"the dx of the pg directory dangles",
       [&](const Scratch& s) { link(s.path("gone/dx"), "pg/dx"); },
       dxdbNote() + mailNote(mail()) + serverNote() +
           fbbAt("note: " + pg + "/dx is a link to " + scratch_.path("gone/dx") +
                 ", which does not exist: PG DX says \"[dx] is not a valid command\""),
       0},
      {"the dx of the pg directory is another program",
       [&](const Scratch& s) { s.write("pg/dx", "#!/bin/sh\n", 0755); },
       dxdbNote() + mailNote(mail()) + serverNote() +
           fbbAt("note: " + pg + "/dx is not this dx (" + dx() + "): PG DX runs another program"),
       0},
  };
  // Every round starts from the sound set-up. The end of the round removes the files that cases
  // add, makes both links anew and writes both configuration files, so a case that creates a new
  // file has to add it to the list there.
  for (const CheckCase& c : cases) {
    c.setUp(scratch_);
    RunResult result = scratch_.run("kivlo", {"--check"});
    EXPECT_EQ(result.output, readingBoth() + c.findings + summary(c.problems)) << c.name;
    EXPECT_EQ(result.status, c.problems == 0 ? 0 : 1) << c.name;
    EXPECT_EQ(result.errors, "") << c.name;
    // Back to the sound set-up.
    for (const char* name : {"mail/mail.in", "reply.in", "maillink", "sdir/other"})
      ::unlink(scratch_.path(name).c_str());
    link(kivlo(), "sdir/kivlo");
    link(dx(), "pg/dx");
    lines(mail());
    fbbConf();
  }
}

// fbb.conf is $FBBCONF, or the file named after CONFIG; dx looks only at its pg directory.
TEST_F(BbsCheck, FindsFbbConfAsTheBbsDoes) {
  // This file sets nothing but a pg directory that does not exist. As $FBBCONF names a sound
  // fbb.conf, the note on the missing directory proves that the file given on the command line was
  // taken instead.
  scratch_.write("elsewhere/fbb.conf", "pg = " + scratch_.path("nopg") + "\n");
  RunResult named = scratch_.run("dx", {"--check", cfg(), scratch_.path("elsewhere/fbb.conf")});
  EXPECT_EQ(named.output, "reading " + cfg() + "\nreading " + scratch_.path("elsewhere/fbb.conf") +
                              "\n" + dxdbNote() + scratch_.path("elsewhere/fbb.conf") +
                              ": note: the pg directory " + scratch_.path("nopg") +
                              " cannot be opened (error 3, path not found): PG DX is off\n" +
                              summary(0));
  EXPECT_EQ(named.status, 0);

  RunResult sound = scratch_.run("dx", {"--check"});
  // No note on the outbound file or the server line is expected here: with the same two files,
  // kivlo would print both.
  EXPECT_EQ(sound.output, readingBoth() + dxdbNote() + summary(0));
  EXPECT_EQ(sound.status, 0);

  ::unlink(scratch_.path("pg/dx").c_str());
  link(kivlo(), "pg/dx");
  RunResult otherDx = scratch_.run("dx", {"--check"});
  EXPECT_EQ(otherDx.output, readingBoth() + dxdbNote() +
                                fbbAt("note: " + scratch_.path("pg") + "/dx is not this dx (" +
                                      dx() + "): PG DX runs another program") +
                                summary(0));

  RunOptions noVariable;
  // An empty variable is expected to count as one that is not set, which sends the program to the
  // default path.
  noVariable.environment = {{"FBBCONF", ""}};
  RunResult byDefault = scratch_.run("dx", {"--check"}, noVariable);
  // Only the first two lines are compared: the inner find() gives the end of the first, the outer
  // one the end of the second. The machine may have a real fbb.conf in the default place, and what
  // follows would then depend on its contents, so the second line is chosen by whether that file
  // exists.
  EXPECT_EQ(
      byDefault.output.substr(0, byDefault.output.find('\n', byDefault.output.find('\n') + 1)),
      "reading " + cfg() + "\n" +
          (::access("/etc/ax25/fbb/fbb.conf", F_OK) == 0
               ? std::string("reading /etc/ax25/fbb/fbb.conf")
               : cfg() +
                     ": note: no fbb.conf: /etc/ax25/fbb/fbb.conf (where the BBS looks "
                     "when FBBCONF is not set) cannot be opened (error 2, file not "
                     "found); dx is taken to run in the current directory " +
                     root() + " as in its pg; the pg directory is not checked"));
}

// Every kivlo.cfg that a run would pass over is named: the later candidates, and the one in
// sdir, where the BBS starts kivlo ("kivlo.cfg" of a run, after c:\fbb\kivlo.cfg).
TEST_F(BbsCheck, NotesEveryKivloCfgPassedOver) {
  const std::string first = scratch_.path("fbb/kivlo.cfg");
  scratch_.write("fbb/kivlo.cfg", scratch_.read("kivlo.cfg"));
  // The mixed letter case shows that the file is found as the run would find it, and that the note
  // gives the name as it is on disk.
  scratch_.write("sdir/Kivlo.Cfg", scratch_.read("kivlo.cfg"));
  RunResult result = scratch_.run("kivlo", {"--check"});
  auto note = [&](const std::string& path, const std::string& how) {
    return first + ": note: " + path + " (" + how +
           ") is there too and is passed over: a run reads the first candidate that opens, this "
           "file\n";
  };
  // The copy in fbb is read because it is the first candidate. The other two follow in the order a
  // run would try them: the one in sdir, then \kivlo.cfg at the root of the drive. All three have
  // the same contents, so only the paths in the output tell which one was used.
  EXPECT_EQ(
      result.output,
      "reading " + first + "\nreading " + fbb() + "\n" +
          note(scratch_.path("sdir/Kivlo.Cfg"), "kivlo.cfg in sdir, where the BBS starts kivlo") +
          note(cfg(), "\\kivlo.cfg") + first +
          ":1: note: the records and index files are not checked here; run: dxdb "
          "check " +
          scratch_.path("db") + "\n" + first + ":2: note: the outbound file " + mail() +
          " does not exist yet; the first reply creates it\n" + serverNote() + first +
          ": no problems found\n");
  EXPECT_EQ(result.status, 0);
}

// The check takes kivlo.cfg and its relative lines as a run in sdir does, wherever it is started:
// a relative line 2 names sdir/mail.in, which is the import file or is not.
TEST_F(BbsCheck, JudgesRelativeNamesAsTheRunInSdir) {
  const std::string inSdir = scratch_.path("sdir/kivlo.cfg");
  scratch_.write("sdir/kivlo.cfg",
                 scratch_.path("db") + "\r\nmail.in\r\nQQ0BBS.#TST.EU\r\nKIVLO\r\n");
  auto atSdir = [&](int line, const std::string& text) {
    return inSdir + ":" + std::to_string(line) + ": " + text + "\n";
  };
  const std::string shadowed = inSdir + ": note: " + cfg() +
                               " (\\kivlo.cfg) is there too and is passed over: a run reads the "
                               "first candidate that opens, this file\n";
  // The part that both runs print, up to the note that the outbound file is still to be made.
  // Between the runs only the import line of fbb.conf changes, so the difference after this text
  // is due to that comparison alone.
  const std::string common =
      "reading " + inSdir + "\nreading " + fbb() + "\n" + shadowed +
      atSdir(1, "note: the records and index files are not checked here; run: dxdb check " +
                    scratch_.path("db")) +
      atSdir(2, "note: the outbound file " + scratch_.path("sdir/mail.in") +
                    " does not exist yet; the first reply creates it");
  RunResult lost = scratch_.run("kivlo", {"--check"});
  EXPECT_EQ(lost.output, common +
                             atSdir(2, "the outbound file " + scratch_.path("sdir/mail.in") +
                                           " is not the file the BBS imports, " + mail() +
                                           " (import in " + fbb() +
                                           "): the BBS never reads the replies, so every reply "
                                           "is lost") +
                             serverNote() + inSdir + ": 1 problem found\n");
  EXPECT_EQ(lost.status, 1);

  fbbConf(scratch_.path("sdir/mail.in"));
  RunResult imported = scratch_.run("kivlo", {"--check"});
  EXPECT_EQ(imported.output, common + serverNote() + inSdir + ": no problems found\n");
  EXPECT_EQ(imported.status, 0);
}

// Each way a server line misses this kivlo is a finding of its own, with its mend; and line 2
// that is a directory, line 1 that is a file, a database not yet built.
TEST_F(BbsCheck, EachMistakeItsOwnFinding) {
  const std::string sdir = scratch_.path("sdir");
  // The advice shared by the cases in which the server line itself has to be rewritten. The cases
  // of a missing link and a missing server line have their own endings, since their mend is a
  // different one.
  const std::string fix =
      "; write it as \"KIVLO kivlo ...\", with the link: ln -s " + kivlo() + " " + sdir + "/kivlo";
  struct Case {
    const char* name;
    std::string server;  // the server line; "" for none
    std::function<void(const Scratch&)> setUp;
    std::string finding;
  };
  const Case cases[] = {
      {"a missing link in sdir", "KIVLO kivlo DX",
       [](const Scratch& s) { ::unlink(s.path("sdir/kivlo").c_str()); },
       fbbAt("the server line \"KIVLO kivlo DX\" names " + sdir +
             "/kivlo, which does not exist: every request fails with \"./kivlo: not found\"; "
             "make the link: ln -s " +
             kivlo() + " " + sdir + "/kivlo")},
      {"an absolute program path", "KIVLO " + kivlo() + " DX", [](const Scratch&) {},
       fbbAt("the server line \"KIVLO " + kivlo() + " DX\" names the program by a path, " +
             kivlo() + ": the program is a file name in sdir, not a path" + fix)},
      {"kivlo.exe", "KIVLO kivlo.exe DX", [](const Scratch&) {},
       fbbAt("the server line \"KIVLO kivlo.exe DX\" names kivlo.exe, a DOS program's name: the "
             "program in sdir is kivlo, without \".exe\"" +
             fix)},
      {"kivlo-dx", "KIVLO kivlo-dx DX", [](const Scratch&) {},
       fbbAt("the server line \"KIVLO kivlo-dx DX\" names kivlo-dx, the lookup command that PG DX "
             "runs, not the server kivlo" +
             fix)},
      {"no server line at all", "", [](const Scratch&) {},
       fbbAt("sets no server line: the BBS starts no server; add the line \"server = KIVLO kivlo "
             "DX information server\" and the link: ln -s " +
             kivlo() + " " + sdir + "/kivlo")},
  };
  for (const Case& c : cases) {
    c.setUp(scratch_);
    // For the case without a server line this first writes an empty one, which the next step
    // removes together with everything after it. That works because fbbConf() puts the server line
    // last.
    fbbConf("", c.server);
    if (c.server.empty()) {
      std::string text = scratch_.read("fbb.conf");
      scratch_.write("fbb.conf", text.substr(0, text.find("server = ")));
    }
    RunResult result = scratch_.run("kivlo", {"--check"});
    // serverNote() is absent, because the server line at fault gives the finding in its place.
    // Each case makes exactly one problem, so the summary and the status are the same for all.
    EXPECT_EQ(result.output, readingBoth() + dxdbNote() + mailNote(mail()) + c.finding + summary(1))
        << c.name;
    EXPECT_EQ(result.status, 1) << c.name;
    // The first case removes this link. Without it, the later ones would not test their own
    // mistake against an otherwise sound sdir.
    link(kivlo(), "sdir/kivlo");
  }
  fbbConf();

  // Line 2 a directory, line 1 a file, a database directory with no database in it yet.
  scratch_.makeDirectory("fresh");
  struct LineCase {
    const char* name;
    std::string one;
    std::string two;
    std::string finding;
  };
  // Each case expects a finding that says what the path really is, in place of a bare error
  // number. A directory without dx.dat and idx is told apart from one that has lost only one of
  // them, since building a database is the answer only to the former.
  const LineCase lineCases[] = {
      {"line 2 is a directory", scratch_.path("db"), scratch_.path("mail"),
       dxdbNote() + at(2, "outbound file " + scratch_.path("mail") +
                              " is a directory: line 2 names the import file itself, a file in "
                              "it such as " +
                              mail() + "; every request ends in error 5")},
      {"line 1 is a file", scratch_.path("db/dx.dat"), mail(),
       at(1, "database directory " + scratch_.path("db/dx.dat") +
                 " is a file, not a directory (error 3, path not found): line 1 names the "
                 "directory that holds dx.dat and idx, not a file in it; every request ends in "
                 "error 3") +
           mailNote(mail())},
      {"a database not built yet", scratch_.path("fresh"), mail(),
       at(1, "database directory " + scratch_.path("fresh") +
                 " holds no database yet, neither dx.dat nor idx; every request ends in error 2; "
                 "build it with: dxdb build SOURCE " +
                 scratch_.path("fresh")) +
           mailNote(mail())},
  };
  for (const LineCase& c : lineCases) {
    scratch_.write("kivlo.cfg", c.one + "\r\n" + c.two + "\r\nQQ0BBS.#TST.EU\r\nKIVLO\r\n");
    RunResult result = scratch_.run("kivlo", {"--check"});
    EXPECT_EQ(result.output, readingBoth() + c.finding + serverNote() + summary(1)) << c.name;
    EXPECT_EQ(result.status, 1) << c.name;
  }
}

// fbb.conf's own relative paths are taken from where the check is started, not from sdir, which
// it enters: the import file, sdir itself and the pg directory are the same files either way.
TEST_F(BbsCheck, TakesFbbConfsRelativePathsFromWhereItStarts) {
  scratch_.write("fbb.conf",
                 "callsign = QQ0BBS.#TST.EU\nimport = mail/mail.in\nsdir = sdir\npg = "
                 "pg\nserver = KIVLO kivlo DX information server\n");
  RunResult result = scratch_.run("kivlo", {"--check"});
  EXPECT_EQ(result.output,
            readingBoth() + dxdbNote() + mailNote(mail()) + serverNote() + summary(0));
  EXPECT_EQ(result.status, 0);
}

// One name, one reading: "1:mail.in" is a file of that name in sdir (only a letter makes a
// drive), so it is not the import file sdir/mail.in; "c:mail.in" is mail.in in sdir, which is.
TEST_F(BbsCheck, SplitsLineTwoByTheRunsDriveRule) {
  const std::string inSdir = scratch_.path("sdir/kivlo.cfg");
  const std::string import = scratch_.path("sdir/mail.in");
  fbbConf(import);
  struct Case {
    const char* line2;
    std::string outbound;  // the file the run writes
    int problems;
  };
  // The two lines differ only in the character before the colon. With the digit, the whole text is
  // a file name and the result is one problem; with the letter, the rest is taken as a file in the
  // current directory of that drive, which is sdir, and it matches the import file.
  const Case cases[] = {{"1:mail.in", scratch_.path("sdir/1:mail.in"), 1},
                        {"c:mail.in", import, 0}};
  for (const Case& c : cases) {
    scratch_.write("sdir/kivlo.cfg",
                   scratch_.path("db") + "\r\n" + c.line2 + "\r\nQQ0BBS.#TST.EU\r\nKIVLO\r\n");
    RunResult result = scratch_.run("kivlo", {"--check"});
    std::string expected =
        "reading " + inSdir + "\nreading " + fbb() + "\n" + inSdir + ": note: " + cfg() +
        " (\\kivlo.cfg) is there too and is passed over: a run reads the first candidate that "
        "opens, this file\n" +
        inSdir + ":1: note: the records and index files are not checked here; run: dxdb check " +
        scratch_.path("db") + "\n" + inSdir + ":2: note: the outbound file " + c.outbound +
        " does not exist yet; the first reply creates it\n";
    if (c.problems == 1) {
      expected += inSdir + ":2: the outbound file " + c.outbound +
                  " is not the file the BBS imports, " + import + " (import in " + fbb() +
                  "): the BBS never reads the replies, so every reply is lost\n";
    }
    expected += serverNote() + inSdir + ": " +
                (c.problems == 0 ? "no problems found" : "1 problem found") + "\n";
    EXPECT_EQ(result.output, expected) << c.line2;
    EXPECT_EQ(result.status, c.problems == 0 ? 0 : 1) << c.line2;
  }
}

// dx --check reads kivlo.cfg as PG DX does, in the pg directory: one there shadows \kivlo.cfg.
TEST_F(BbsCheck, DxReadsKivloCfgInThePgDirectory) {
  const std::string inPg = scratch_.path("pg/kivlo.cfg");
  // One line is enough, as dx reads no further. The kivlo.cfg at the root is still there and is
  // expected to be named as passed over.
  scratch_.write("pg/kivlo.cfg", scratch_.path("db") + "\r\n");
  RunResult result = scratch_.run("dx", {"--check"});
  EXPECT_EQ(result.output,
            "reading " + inPg + "\nreading " + fbb() + "\n" + inPg + ": note: " + cfg() +
                " (\\kivlo.cfg) is there too and is passed over: a run reads the first candidate "
                "that opens, this file\n" +
                inPg + ":1: note: the records and index files are not checked here; run: dxdb " +
                "check " + scratch_.path("db") + "\n" + inPg + ": no problems found\n");
  EXPECT_EQ(result.status, 0);
}

// fbb.conf given where kivlo.cfg is expected: the command line that checks with it.
TEST_F(BbsCheck, AnswersFbbConfGivenAsKivloCfg) {
  for (const char* program : {"kivlo", "dx"}) {
    RunResult result = scratch_.run(program, {"--check", fbb()});
    // The file can be opened, so the check has to recognise it by what it holds. It gives this
    // single finding and does not go on to judge the lines as if they were those of a kivlo.cfg.
    EXPECT_EQ(result.output,
              fbb() +
                  ": this is the BBS's fbb.conf, not a kivlo.cfg; to check kivlo.cfg with it, " +
                  "run: FBBCONF=" + fbb() + " " + program + " --check (or " + program +
                  " --check CONFIG " + fbb() + ")\n" + fbb() + ": 1 problem found\n")
        << program;
    EXPECT_EQ(result.status, 1) << program;
  }
}

// A CR LF fbb.conf is judged as xfbbd takes it: every value ends in its CR.
TEST_F(BbsCheck, JudgesACrLfFbbConfAsTheBbsDoes) {
  std::string text = scratch_.read("fbb.conf");
  std::string crlf;
  // Turns each LF into CR LF and copies any other character, so the file differs from the sound
  // one in its line ends alone.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  scratch_.write("fbb.conf", crlf);
  for (const char* program : {"kivlo", "dx"}) {
    RunResult result = scratch_.run(program, {"--check"});
    // Only the note is looked for, because the CR at the end of the values can bring further
    // findings that this test does not pin down. The CR is expected in the message as the readable
    // text \015, not as the raw character.
    EXPECT_NE(
        result.output.find(fbbAt("note: its lines end in CR LF, and the BBS takes the CR into each "
                                 "value (as '" +
                                 mail() +
                                 "\\015'): it reads and runs other files than those "
                                 "named, or does not start; remove the CRs: sed -i "
                                 "'s/\\r$//' " +
                                 fbb())),
        std::string::npos)
        << program << ": " << result.output;
    // kivlo's import file and sdir are not those named; dx's lookup does not depend on them.
    EXPECT_EQ(result.status, std::string(program) == "kivlo" ? 1 : 0) << program;
  }
}

// Every path shown is the one opened, in the letter case found on disk.
TEST_F(ConfigFixture, NamesFilesAsFound) {
  struct Case {
    const char* file;
    std::string shown;
  };
  // The first file is found as \kivlo.cfg and the second as c:\fbb\kivlo.cfg, both in spite of
  // their letter case. The paths expected are the spellings on disk.
  const Case cases[] = {{"KIVLO.CFG", scratch_.path("KIVLO.CFG")},
                        {"FBB/Kivlo.Cfg", scratch_.path("FBB/Kivlo.Cfg")}};
  for (const Case& c : cases) {
    // The blank in the route is there so that an ordinary run fails with a message that names its
    // configuration file. It ends before the request is opened, which is why request.in need not
    // exist.
    scratch_.write(c.file, scratch_.path("db") + "\r\n" + scratch_.path("mail.in") +
                               "\r\nQQ0 BBS\r\nKIVLO\r\n");
    RunResult check = scratch_.run("kivlo", {"--check"});
    EXPECT_EQ(check.output.substr(0, check.output.find('\n')), "reading " + c.shown) << c.file;
    RunResult run = scratch_.run("kivlo", {scratch_.path("request.in")});
    EXPECT_EQ(run.errors, "kivlo: route field \"QQ0 BBS\" (line 3 of " + c.shown +
                              ") has a blank at position 4; the BBS reads the route as one word "
                              "and drops a reply whose send line it cannot read\n")
        << c.file;
    EXPECT_EQ(run.status, 3) << c.file;
    ::unlink(scratch_.path(c.file).c_str());
  }
}

// --help and --version only where the BBS never passes them; everything else is as it was.
TEST_F(ConfigFixture, HelpAndVersion) {
  config();
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    int status;
    std::string outputStart;  // the whole output unless `prefix`
    // For cases whose text is longer than what is worth pinning down. It must stay false where no
    // output is expected: as a prefix, the empty string would match anything.
    bool prefix;
    std::string errors;
  };
  const std::string version = KIVLO_VERSION;
  // kivlo reports an unknown option or a missing file on top of its banner, which goes to standard
  // output, while a wrong number of arguments after a known option gives the error alone. For dx
  // the first four arguments are passed over and the call signs follow, so "--help" with four more
  // arguments is a lookup of QQ9ZZ, and four arguments in all look up nothing and print nothing.
  const Case cases[] = {
      {"kivlo",
       {"--version"},
       0,
       "kivlo " + version + "\nCopyright (C) 2026 the kivlo developers.\n",
       true,
       ""},
      {"dx",
       {"--version"},
       0,
       "dx (kivlo) " + version + "\nCopyright (C) 2026 the kivlo developers.\n",
       true,
       ""},
      {"kivlo",
       {"--help"},
       0,
       "Usage: kivlo REQUESTFILE\n       kivlo --check [CONFIG [FBBCONF]]\n",
       true,
       ""},
      {"dx",
       {"--help"},
       0,
       "Usage: dx ARG1 ARG2 ARG3 ARG4 CALL...\n       dx --check [CONFIG [FBBCONF]]\n",
       true,
       ""},
      {"kivlo",
       {},
       1,
       "KIVLO 1.0 - DX information server for the F6FBB BBS\r\n"
       "KIVLO is a server for the F6FBB BBS program for use with the database\r\n"
       "included with the program. \r\n"
       "This program has to be run as a server under FBB, not DOS.\r\n",
       false,
       "kivlo: no request file given; see kivlo --help, and kivlo --check to test the set-up\n"},
      {"kivlo",
       {"--bogus"},
       1,
       "KIVLO 1.0 - DX information server for the F6FBB BBS\r\n",
       true,
       "kivlo: unknown option \"--bogus\"; see kivlo --help, and kivlo --check to test the "
       "set-up\n"},
      {"kivlo",
       {"--help", "x"},
       1,
       "",
       false,
       "kivlo: --help takes no argument; try kivlo --help\n"},
      {"kivlo",
       {"--check", "a", "b", "c"},
       1,
       "",
       false,
       "kivlo: --check takes two arguments at most, a configuration file and fbb.conf; try kivlo "
       "--help\n"},
      // dx takes an option only as the whole command line; otherwise argument 1 is a placeholder.
      {"dx",
       {"--help", "b", "c", "d", "QQ9ZZ"},
       0,
       "\r\nDX 1.0 - DX information from the KIVLO database\r\n\r\nQQ9ZZ - not found.\r\n\r\n",
       false,
       ""},
      {"dx", {"--version", "b", "c", "d"}, 0, "", false, ""},
      {"dx", {"--check", "b", "c", "d"}, 0, "", false, ""},
  };
  for (const Case& c : cases) {
    RunResult result = scratch_.run(c.program, c.arguments);
    // Several cases share a program, so the first argument is added to tell them apart in a
    // failure message. It is read only if there is one, as one case has no arguments.
    std::string label = std::string(c.program) + (c.arguments.empty() ? "" : " " + c.arguments[0]);
    EXPECT_EQ(result.status, c.status) << label;
    EXPECT_EQ(c.prefix ? result.output.substr(0, c.outputStart.size()) : result.output,
              c.outputStart)
        << label;
    EXPECT_EQ(result.errors, c.errors) << label;
  }
  // Checked once after all the cases: none of these command lines may write a reply, although
  // config() names a usable outbound file.
  EXPECT_FALSE(scratch_.exists("mail.in"));
}

// The sample database and its kivlo.cfg, as the build makes them, pass both checks: nothing but
// notes between the "reading" line and the summary.
TEST(SampleCheck, PassesCleanly) {
  const std::string sampleConfig = std::string(KIVLO_BUILD_DIR) + "/sample/kivlo.cfg";
  Scratch scratch;
  for (const char* program : {"kivlo", "dx"}) {
    RunResult result = scratch.run(program, {"--check", sampleConfig});
    EXPECT_EQ(result.status, 0) << program << ":\n" << result.output;
    std::vector<std::string> lines;
    // Cuts the output at its line ends: "a\nb\n" gives "a" and "b". Text after the last line end
    // would be dropped. The variable end has no starting value, but the condition sets it before
    // the body reads it.
    for (std::size_t at = 0, end; (end = result.output.find('\n', at)) != std::string::npos;
         at = end + 1) {
      lines.push_back(result.output.substr(at, end - at));
    }
    // Has to stop the test when it fails, because front() and back() below are undefined on an
    // empty vector.
    ASSERT_GE(lines.size(), 2u) << program;
    EXPECT_EQ(lines.front(), "reading " + sampleConfig) << program;
    EXPECT_EQ(lines.back(),
              sampleConfig + ": no problems found; without fbb.conf " +
                  (std::string(program) == "kivlo"
                       ? "the server line, the route and the pg directory are not checked, and "
                         "line 2 only against the BBS's default import file"
                       : "the pg directory is not checked"))
        << program;
    // Leaves out the first and the last line, which are compared above. Writing the bound as i + 1
    // keeps the unsigned size from being reduced below zero.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      // A result of 0 from find() means that the line starts with the text. The wording after
      // "note: " is left open, but a problem lacks that word after its line number and so fails
      // here.
      EXPECT_EQ(lines[i].find(sampleConfig + ": note: no fbb.conf: ") == 0 ||
                    lines[i].find(sampleConfig + ":1: note: ") == 0 ||
                    lines[i].find(sampleConfig + ":2: note: ") == 0,
                true)
          << program << ": " << lines[i];
    }
  }
}

}  // namespace
