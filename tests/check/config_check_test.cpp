// What `kivlo --check` and `dx --check` share, run as the sysop runs them: the candidates for
// kivlo.cfg, the BBS's side from its fbb.conf (the import file, the server line, the own call,
// the pg directory), and the sample set-up that passes both.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "check/fbb_conf.h"
#include "tests/support/check_fixture.h"

namespace {

using KivloCheck = ConfigFixture;

TEST_F(KivloCheck, ReadsTheNamedFileOrSaysThatNoneIsFound) {
  // The four lines are the database directory, the outbound file, the route and the from field.
  // mail.in is named but not made in this test, which is why the output must say that the first
  // reply creates it.
  scratch_.write("elsewhere/other.cfg",
                 scratch_.path("db") + "\n" + scratch_.path("mail.in") + "\nQQ0BBS\nKIVLO\n");
  RunResult named = scratch_.run("kivlo", {"--check", scratch_.path("elsewhere/other.cfg")});
  const std::string other = scratch_.path("elsewhere/other.cfg");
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

  // A file named on the command line is the only one tried: when it cannot be opened there is no
  // "reading" line and no search through the usual places, just the error and a count of one.
  RunResult missing = scratch_.run("kivlo", {"--check", scratch_.path("nothing.cfg")});
  EXPECT_EQ(missing.output, scratch_.path("nothing.cfg") +
                                ": cannot be opened (error 2, file not found)\n" +
                                scratch_.path("nothing.cfg") + ": 1 problem found\n");
  EXPECT_EQ(missing.status, 1);

  // No candidate at all: the three places, as the paths they stand for.
  RunOptions options;
  // The run starts in the directory that also stands for drive C, so "kivlo.cfg" and "\kivlo.cfg"
  // come out as the same path and the message lists it twice. The directory exists because
  // other.cfg was written there above, and that name is no candidate, so nothing opens.
  options.directory = "elsewhere";
  options.environment = {{"KIVLO_DRIVE_C", scratch_.path("elsewhere")}};
  // Both programs give the same text apart from their own name. The status 3 in the message is the
  // one a real run would end with; the check itself ends with 1.
  for (const char* program : {"kivlo", "dx"}) {
    RunResult none = scratch_.run(program, {"--check"}, options);
    EXPECT_EQ(none.output, "no kivlo.cfg: none of " + scratch_.path("elsewhere/fbb/kivlo.cfg") +
                               " (c:\\fbb\\kivlo.cfg), " + scratch_.path("elsewhere/kivlo.cfg") +
                               " (kivlo.cfg), " + scratch_.path("elsewhere/kivlo.cfg") +
                               " (\\kivlo.cfg) can be opened; " + program +
                               " ends with status 3\nkivlo.cfg: 1 problem found\n")
        << program;
    EXPECT_EQ(none.status, 1) << program;
  }
}

// Each case changes one thing in a sound set-up, runs the check, compares the complete output and
// puts the set-up back. Findings come in a fixed order: kivlo.cfg by line number, then the server
// line, then the pg directory.
TEST_F(BbsCheck, ReportsEachFindingOfTheBbsSide) {
  const std::string sdir = scratch_.path("sdir");
  const std::string pg = scratch_.path("pg");
  const std::string other = scratch_.path("other/mail.in");
  // Whether fbbgetconf is installed changes the wording of one finding, the one for a missing
  // callsign, so the expected text is chosen by what this machine has.
  const bool withDefaults = findFbbgetconf() != nullptr;
  // The expected texts are built together with the table, before any setUp has run, so they may
  // rest only on paths and not on what a case puts on disk. `problems` counts the findings that
  // are not notes: a case with notes alone has 0 and must end with status 0.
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
         // The import file is made here, so the note that it does not exist yet is not expected.
         // The link reply.in leads to it, and the check must see one file behind two names instead
         // of comparing the text of the paths.
         s.write("mail/mail.in", "");
         link(mail(), "reply.in");
         lines(s.path("reply.in"));
       },
       dxdbNote() + serverNote(), 0},
      {"line 2 names the import file in another letter case",
       [&](const Scratch& s) {
         // The file on disk is mail/mail.in. Without matching that ignores letter case,
         // MAIL/Mail.In would be reported both as not there yet and as a different file; neither
         // is expected.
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
         // Only mail.in exists; reply.in lies in the same directory but is missing. Sharing a
         // directory with the import file must not be enough to pass as that file.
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
         // The length 2 is needed: built from the literal alone, the string would end at the NUL
         // and the blank would be lost. Unlike the case before, no finding about a blank at the
         // end is expected, because the blank comes after the NUL.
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
         // Seven bytes: the NUL and the six characters of "/tmp/x". If the name were split at its
         // last separator before being cut at the NUL, the file would seem to be x in another
         // directory; the expected text names mail.in alone.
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
         // The server line is pointed at a second program that exists and can be executed, while
         // the link sdir/kivlo stays as it was. The finding must therefore come from which file
         // the line names, not from a file that is missing. It takes the place of the usual server
         // note.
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
  // The cases share one scratch directory, so each pass has to end with the same set-up it began
  // with; otherwise a leftover file or link would change the findings of the next case.
  for (const CheckCase& c : cases) {
    c.setUp(scratch_);
    RunResult result = scratch_.run("kivlo", {"--check"});
    // `findings` holds only what lies between the "reading" lines and the summary. An extra
    // finding therefore fails a case just as a missing one does.
    EXPECT_EQ(result.output, readingBoth() + c.findings + summary(c.problems)) << c.name;
    EXPECT_EQ(result.status, c.problems == 0 ? 0 : 1) << c.name;
    // Problems and notes go to standard output; standard error has to stay empty even when the
    // status is 1.
    EXPECT_EQ(result.errors, "") << c.name;
    // Back to the sound set-up.
    for (const char* name : {"mail/mail.in", "reply.in", "maillink", "sdir/other"})
      ::unlink(scratch_.path(name).c_str());
    // Some cases leave these two names missing, dangling or pointing elsewhere, so both links are
    // made again after each pass, and both configuration files are written again with the sound
    // values. The removals just above ignore failures, as a case makes at most some of those
    // files.
    link(kivlo(), "sdir/kivlo");
    link(dx(), "pg/dx");
    lines(mail());
    fbbConf();
  }
}

// fbb.conf is $FBBCONF, or the file named after CONFIG; dx looks only at its pg directory.
TEST_F(BbsCheck, FindsFbbConfAsTheBbsDoes) {
  // This fbb.conf has neither an import file, a server line nor a callsign. For dx that must bring
  // no finding; only its pg directory, which does not exist, is noted, and the status stays 0.
  scratch_.write("elsewhere/fbb.conf", "pg = " + scratch_.path("nopg") + "\n");
  RunResult named = scratch_.run("dx", {"--check", cfg(), scratch_.path("elsewhere/fbb.conf")});
  EXPECT_EQ(named.output, "reading " + cfg() + "\nreading " + scratch_.path("elsewhere/fbb.conf") +
                              "\n" + dxdbNote() + scratch_.path("elsewhere/fbb.conf") +
                              ": note: the pg directory " + scratch_.path("nopg") +
                              " cannot be opened (error 3, path not found): PG DX is off\n" +
                              summary(0));
  EXPECT_EQ(named.status, 0);

  // With the sound set-up dx prints only the note on the database. It says nothing of the outbound
  // file or the server line, which the same files make kivlo report on.
  RunResult sound = scratch_.run("dx", {"--check"});
  EXPECT_EQ(sound.output, readingBoth() + dxdbNote() + summary(0));
  EXPECT_EQ(sound.status, 0);

  ::unlink(scratch_.path("pg/dx").c_str());
  // pg/dx now leads to a program that exists and runs, but is kivlo. The check must compare which
  // file it is; that the link resolves is not enough.
  link(kivlo(), "pg/dx");
  RunResult otherDx = scratch_.run("dx", {"--check"});
  EXPECT_EQ(otherDx.output, readingBoth() + dxdbNote() +
                                fbbAt("note: " + scratch_.path("pg") + "/dx is not this dx (" +
                                      dx() + "): PG DX runs another program") +
                                summary(0));

  RunOptions noVariable;
  // An empty FBBCONF counts as not set, the same rule that fbbConfName follows when a failed run
  // looks for the sysop's call.
  noVariable.environment = {{"FBBCONF", ""}};
  RunResult byDefault = scratch_.run("dx", {"--check"}, noVariable);
  // Only the first two lines are compared, as the rest depends on what this machine has under
  // /etc. The inner find gives the first line end and the outer one the second: for "a\nb\nc\n"
  // they are 1 and 3, and the first 3 characters are "a\nb".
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
  // This is c:\fbb\kivlo.cfg for the run, the first candidate, so it wins over the other two. All
  // three files have the same content, so only their places can make a difference to the output.
  const std::string first = scratch_.path("fbb/kivlo.cfg");
  scratch_.write("fbb/kivlo.cfg", scratch_.read("kivlo.cfg"));
  // The name differs in letter case from the "kivlo.cfg" that is looked for. The note has to find
  // it all the same and to give it as it is spelled on disk.
  scratch_.write("sdir/Kivlo.Cfg", scratch_.read("kivlo.cfg"));
  RunResult result = scratch_.run("kivlo", {"--check"});
  auto note = [&](const std::string& path, const std::string& how) {
    return first + ": note: " + path + " (" + how +
           ") is there too and is passed over: a run reads the first candidate that opens, this "
           "file\n";
  };
  // The notes on files passed over follow the order of the candidates, sdir before \kivlo.cfg, and
  // come before the findings on the lines of the file that is read. They are no problems, so the
  // status is 0.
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
  // The lines end in CR LF, yet the expected path is sdir/mail.in with no CR in it: in kivlo.cfg
  // the CR belongs to the line end. An fbb.conf with such line ends is judged otherwise, as a
  // later test shows.
  scratch_.write("sdir/kivlo.cfg",
                 scratch_.path("db") + "\r\nmail.in\r\nQQ0BBS.#TST.EU\r\nKIVLO\r\n");
  auto atSdir = [&](int line, const std::string& text) {
    return inSdir + ":" + std::to_string(line) + ": " + text + "\n";
  };
  // The fixture's own kivlo.cfg is still in place as the later candidate, so both runs below print
  // this note.
  const std::string shadowed = inSdir + ": note: " + cfg() +
                               " (\\kivlo.cfg) is there too and is passed over: a run reads the "
                               "first candidate that opens, this file\n";
  const std::string common =
      "reading " + inSdir + "\nreading " + fbb() + "\n" + shadowed +
      atSdir(1, "note: the records and index files are not checked here; run: dxdb check " +
                    scratch_.path("db")) +
      atSdir(2, "note: the outbound file " + scratch_.path("sdir/mail.in") +
                    " does not exist yet; the first reply creates it");
  // fbb.conf still names mail/mail.in here. Both files are called mail.in but lie in different
  // directories, so comparing last names alone would miss the lost replies.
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
  // The end of three of the findings below: the program is there, but the server line names it
  // wrongly, so both the right line and the link are given. The case of the missing link has a
  // right line already and gets only the command for the link.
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
    // fbb.conf is written anew for each case, so it needs no restoring inside the loop. The server
    // line is also quoted word for word in the expected finding, so the two have to be changed
    // together.
    fbbConf("", c.server);
    // The case without a server line needs the key itself gone, not just its value empty. The file
    // is cut from "server = " to its end, which works as long as that line is the last one: a key
    // after it would be lost too.
    if (c.server.empty()) {
      std::string text = scratch_.read("fbb.conf");
      scratch_.write("fbb.conf", text.substr(0, text.find("server = ")));
    }
    RunResult result = scratch_.run("kivlo", {"--check"});
    EXPECT_EQ(result.output, readingBoth() + dxdbNote() + mailNote(mail()) + c.finding + summary(1))
        << c.name;
    EXPECT_EQ(result.status, 1) << c.name;
    // The first case removes this link. The later ones need it back, so that the wording of the
    // server line is their only mistake.
    link(kivlo(), "sdir/kivlo");
  }
  // The last case above left fbb.conf without a server line, while the cases below expect the
  // server note of the sound set-up.
  fbbConf();

  // Line 2 a directory, line 1 a file, a database directory with no database in it yet.
  scratch_.makeDirectory("fresh");
  struct LineCase {
    const char* name;
    std::string one;
    std::string two;
    std::string finding;
  };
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
  // With the import file set to sdir/mail.in, the two cases differ only in how the text before the
  // colon is read.
  fbbConf(import);
  struct Case {
    const char* line2;
    std::string outbound;  // the file the run writes
    int problems;
  };
  // "1:mail.in" has no letter before the colon, so the whole text is a file name and gives
  // sdir/1:mail.in, one problem. In "c:mail.in" the "c:" is taken off as a drive, which leaves
  // mail.in in sdir, the import file itself, and no problem.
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
    // The mismatch belongs between the note on the missing file and the server note, so the
    // expected text is put together in that order instead of having it added at the end.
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

// fbb.conf given where kivlo.cfg is expected: the command line that checks with it.
TEST_F(BbsCheck, AnswersFbbConfGivenAsKivloCfg) {
  for (const char* program : {"kivlo", "dx"}) {
    RunResult result = scratch_.run(program, {"--check", fbb()});
    // There is no "reading" line and no finding on single lines: once the file is known to be an
    // fbb.conf, its lines are not judged as a database directory, an outbound file and so on. The
    // mistake counts as one problem for either program.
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
  // Each LF becomes CR LF and other characters are copied. Both arms are made std::string so that
  // the conditional has one type.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  scratch_.write("fbb.conf", crlf);
  for (const char* program : {"kivlo", "dx"}) {
    RunResult result = scratch_.run(program, {"--check"});
    // Only this note is looked for, not the whole output, because the CR at the end of each value
    // brings further findings with it. The doubled backslash stands for the four characters \015,
    // which is how the check shows a CR inside a name.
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

// The sample database and its kivlo.cfg, as the build makes them, pass both checks: nothing but
// notes between the "reading" line and the summary.
TEST(SampleCheck, PassesCleanly) {
  // The path is fixed when the test is compiled, so the sample must have been built in that
  // directory before this test runs.
  const std::string sampleConfig = std::string(KIVLO_BUILD_DIR) + "/sample/kivlo.cfg";
  Scratch scratch;
  for (const char* program : {"kivlo", "dx"}) {
    RunResult result = scratch.run(program, {"--check", sampleConfig});
    EXPECT_EQ(result.status, 0) << program << ":\n" << result.output;
    std::vector<std::string> lines;
    // Cuts the output at its line ends: for "a\nb\n" the passes give "a" and "b", and the third
    // finds no LF and stops. Text after the last LF would be left out, so the summary has to end
    // its line to be seen as the last one.
    for (std::size_t at = 0, end; (end = result.output.find('\n', at)) != std::string::npos;
         at = end + 1) {
      lines.push_back(result.output.substr(at, end - at));
    }
    // This has to be an ASSERT, which leaves the test at once: front() and back() below are
    // undefined on an empty list, and an EXPECT would go on to call them.
    ASSERT_GE(lines.size(), 2u) << program;
    EXPECT_EQ(lines.front(), "reading " + sampleConfig) << program;
    EXPECT_EQ(lines.back(),
              sampleConfig + ": no problems found; without fbb.conf " +
                  (std::string(program) == "kivlo"
                       ? "the server line, the route and the pg directory are not checked, and "
                         "line 2 only against the BBS's default import file"
                       : "the pg directory is not checked"))
        << program;
    // Skips the first and the last line, which are checked above. Writing i + 1 < size() avoids
    // subtracting from an unsigned size.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      EXPECT_EQ(lines[i].find(sampleConfig + ": note: no fbb.conf: ") == 0 ||
                    lines[i].find(sampleConfig + ":1: note: ") == 0 ||
                    lines[i].find(sampleConfig + ":2: note: ") == 0,
                true)
          << program << ": " << lines[i];
    }
  }
}

}  // namespace
