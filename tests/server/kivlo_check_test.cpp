// kivlo's configuration as the sysop meets it: the route and from limits that a run enforces,
// and what `kivlo --check` finds in each line of kivlo.cfg, also as the BBS's user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server/server_config.h"
#include "tests/support/check_fixture.h"

namespace {

using KivloCheck = ConfigFixture;

// kivlo reads its configuration before the request: a route or from field that the BBS would
// drop ends the run with status 3 and its diagnostic, and nothing is written anywhere.
TEST_F(ConfigFixture, RunRefusesSendFieldsTheBbsDrops) {
  // The diagnostic holds the word CFG where the path of the configuration file belongs; the loop
  // puts cfg() there before it compares. A new case must therefore contain CFG once, in the place
  // where the path is printed.
  struct Case {
    std::string route;
    std::string from;
    std::string diagnostic;  // after "kivlo: ", without "(line N of ...)"
  };
  // Positions count from 1: in "QQ0BBS..EU" the first dot is character 7 and the second is
  // character 8, which is where the empty part is reported. The first route breaks two limits, 40
  // characters in all and 40 in its single part, and the message about the total length must win.
  // "KV.EU" has 5 characters, within the limit of 6, so only its dot can be the reason.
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
  // The cases share one scratch directory and nothing is removed between them, which works because
  // a refused run leaves nothing behind.
  for (const Case& c : cases) {
    config(c.route, c.from);
    // The request file does not exist: the configuration is refused before it is opened.
    RunResult result = scratch_.run("kivlo", {scratch_.path("missing-request.in")});
    std::string expected = c.diagnostic;
    // Only the first CFG is replaced. A diagnostic without it makes find return npos, and replace
    // then throws std::out_of_range, so a badly written case ends the test instead of passing.
    expected.replace(expected.find("CFG"), 3, cfg());
    EXPECT_EQ(result.status, 3) << c.route << " " << c.from;
    // A refused configuration prints no "Runtime error" line, unlike a run with status 3 that
    // fails later, for example on a request file in a missing directory. The empty output tells
    // the two apart.
    EXPECT_EQ(result.output, "") << c.route << " " << c.from;
    EXPECT_EQ(result.errors, "kivlo: " + expected + "\n") << c.route << " " << c.from;
    // No case creates mail.in, so finding it here would mean that the run opened the outbound file
    // before it judged the fields.
    EXPECT_FALSE(scratch_.exists("mail.in")) << c.route << " " << c.from;
  }
}

TEST_F(ConfigFixture, RunAcceptsSendFieldsWithinTheLimits) {
  // The expected send line is compared whole, so the padding counts too: "QQ1AA" is filled to six
  // characters and followed by one blank before the "@".
  struct Case {
    std::string route;
    std::string from;
    std::string sendLine;
  };
  // The first case sits exactly on the limits: four parts of 6, four dots and a part of 3 make 31
  // characters, and the from field has 6. The last shows that blanks at the end of a route are
  // accepted and kept, while one inside is refused: "QQ0BBS" with its two blanks, then " < ",
  // gives three blanks before the "<". An empty from field leaves nothing after that.
  const Case cases[] = {
      {"AAAAAA.BBBBBB.CCCCCC.DDDDDD.EEE", "QQ0ZZZ",
       "SP QQ1AA  @ AAAAAA.BBBBBB.CCCCCC.DDDDDD.EEE < QQ0ZZZ"},
      {"QQ0BBS.#TST.EU", "KIVLO", "SP QQ1AA  @ QQ0BBS.#TST.EU < KIVLO"},
      {"QQ0BBS  ", "", "SP QQ1AA  @ QQ0BBS   < "},
  };
  for (const Case& c : cases) {
    // Each round needs its own configuration and no mail.in from the round before, because kivlo
    // appends to the outbound file and the check below looks at its first line.
    config(c.route, c.from);
    ::unlink(scratch_.path("mail.in").c_str());
    scratch_.write("request.in", "SP KIVLO < QQ1AA\nQQ3CC\n\n/EX\n");
    RunResult result = scratch_.run("kivlo", {scratch_.path("request.in")});
    EXPECT_EQ(result.status, 0) << c.route << " " << c.from << ": " << result.errors;
    EXPECT_EQ(result.errors, "") << c.route;
    std::string mail = scratch_.read("mail.in");
    // This takes the text up to the first CR LF, which is the send line only because the file
    // began empty. Without any CR LF, find gives npos and the whole text is compared, so the
    // mismatch shows up in the failure message.
    EXPECT_EQ(mail.substr(0, mail.find("\r\n")), c.sendLine) << c.route;
  }
}

TEST_F(KivloCheck, ReportsEachProblem) {
  // The fixture has already built a sound database here; each case starts from it and damages it
  // as needed.
  const std::string db = scratch_.path("db");
  const std::string mail = scratch_.path("mail.in");
  // Makes a setup step that writes a four-line kivlo.cfg. Cases that need more than the
  // configuration call the returned function at once with their own Scratch, then change files.
  auto lines = [&](const std::string& one, const std::string& two, const std::string& three,
                   const std::string& four) {
    // The strings are captured by copy because the returned function runs in the loop below, long
    // after the parameters of this call are gone. Capturing them by reference would leave it
    // reading dead strings.
    return [=](const Scratch& s) {
      s.write("kivlo.cfg", one + "\r\n" + two + "\r\n" + three + "\r\n" + four + "\r\n");
    };
  };
  // The limit is taken from the type that holds the path, so the case for an overlong line follows
  // a change of its size. A slash and this many letters make a line exactly one character too
  // long.
  const std::size_t capacity = ServerConfig{}.outboundPath.capacity();
  const CheckCase cases[] = {
      {"a sound configuration, the outbound file still to be made",
       lines(db, mail, "QQ0BBS", "KIVLO"), (dxdbNote() + mailNote()), 0},
      {"a sound configuration with an outbound file",
       [&](const Scratch& s) {
         // With mail.in present, though empty, the note that the first reply will create it must
         // disappear, and the remark on the default import stands alone.
         lines(db, mail, "QQ0BBS.#TST.EU", "KIVLO")(s);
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
         // One whole record of 159 bytes and three more give the 162 bytes of the expected
         // finding. The remainder of 3 is what shows that the last record is incomplete.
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
         // The size is now a whole multiple of 159, so the length check has nothing to report and
         // the damage shows only when the index ranges are compared with the number of records.
         s.write("db/dx.dat", rawRecord("QQ1AA", "x"));
         s.write("db/idx/Q/QQ.idx", "0\r\n0\r\n");
         // Record numbers count from 0. With one record in dx.dat, the range 0 to 0 of QQ is still
         // good, while 1 to 1 of DL5 lies past the end and is the only problem.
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
         // Zero bytes is a multiple of 159 too, so an empty file needs a finding of its own; the
         // remainder alone would let it pass.
         s.write("db/dx.dat", "");
       },
       (at(1, "dx.dat is empty: every call sign is reported as not found") + mailNote()), 1},
      {"no idx tree",
       [&](const Scratch& s) {
         lines(db, mail, "QQ0BBS", "KIVLO")(s);
         // dx.dat stays in place here, so the finding must come from the missing tree and not from
         // a failure to open the data file.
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
    c.setUp(scratch_);
    // Taken after the setup step, since some cases create mail.in themselves. What counts is that
    // the check leaves the file as present or absent as it found it.
    bool mailBefore = scratch_.exists("mail.in");
    RunResult result = scratch_.run("kivlo", {"--check"});
    // The whole report is compared, so an extra finding, a missing one or a changed order fails
    // the case, and so does a wrong count in the summary.
    EXPECT_EQ(result.output, reading() + c.findings + summary(c.problems)) << c.name;
    // The status says only whether there are problems, not how many: a case with two problems
    // still expects 1, and one with notes alone expects 0.
    EXPECT_EQ(result.status, c.problems == 0 ? 0 : 1) << c.name;
    // Findings belong on standard output, even when they describe files that cannot be opened.
    EXPECT_EQ(result.errors, "") << c.name;
    EXPECT_EQ(scratch_.exists("mail.in"), mailBefore) << c.name;
    ::unlink(scratch_.path("mail.in").c_str());
    // A case may have broken the database; dxdb builds only over a sound one, or none.
    std::filesystem::remove_all(scratch_.path("db"));
    // The next case needs the same full database again, whatever this one did to it. kivlo.cfg
    // needs no such care, because each setup step writes it anew.
    scratch_.buildDatabase("db", kCheckSource);
  }
}

// Access as the BBS's user meets it: the checks run as uid 65534, so that file modes count.
TEST_F(KivloCheck, AccessAsAnUnprivilegedUser) {
  const std::string db = scratch_.path("db");
  struct Case {
    const char* name;
    std::string outbound;  // line 2
    // Runs after the directory "open" and kivlo.cfg are written, so it only has to add files or
    // change modes.
    std::function<void(const Scratch&)> setUp;
    std::string findings;
    int problems;
  };
  const std::string locked =
      scratch_.path("mail.in");  // the scratch directory: nobody may not write it
  const std::string open = scratch_.path("open/mail.in");
  // The modes are chosen for what they leave to other users: 0200 on dx.dat gives them nothing,
  // and 0744 on the database directory lets them list names but not open files in it. The outbound
  // file with mode 0666 is accepted although its directory is closed to them, because appending to
  // an existing file needs rights on the file and not on the directory.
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
  // The database is not rebuilt between these cases, so the end of each round sets the modes of
  // the directory and dx.dat back. The directory comes first, as the path to dx.dat leads through
  // it.
  for (const Case& c : cases) {
    scratch_.makeDirectory("open", 0777);
    scratch_.write("kivlo.cfg", db + "\r\n" + c.outbound + "\r\nQQ0BBS\r\nKIVLO\r\n");
    c.setUp(scratch_);
    // One string covers both presence and content: the comparison after the run fails if mail.in
    // was created, removed, or changed by a single byte. "(none)" equals none of the contents used
    // here.
    const std::string before = scratch_.exists("mail.in") ? scratch_.read("mail.in") : "(none)";
    RunOptions options;
    // Root may read and write files whatever their mode, so as root the cases that expect "file
    // access denied" would find nothing wrong.
    options.asNobody = true;
    RunResult result = scratch_.run("kivlo", {"--check"}, options);
    // Line 2's finding comes last; the comparison with the BBS's default import follows it.
    EXPECT_EQ(result.output,
              reading() + c.findings + defaultImportNote(c.outbound) + summary(c.problems))
        << c.name;
    EXPECT_EQ(result.status, c.problems == 0 ? 0 : 1) << c.name;
    EXPECT_EQ(scratch_.exists("mail.in") ? scratch_.read("mail.in") : "(none)", before) << c.name;
    // The note promises that the first reply creates this file; the check must not create it while
    // finding out whether that is possible.
    EXPECT_FALSE(scratch_.exists("open/mail.in")) << c.name;
    ::unlink(scratch_.path("mail.in").c_str());
    ::chmod(scratch_.path("db").c_str(), 0755);
    ::chmod(scratch_.path("db/dx.dat").c_str(), 0644);
  }

  // A first candidate that is there but may not be read is passed over, and said so.
  scratch_.write("kivlo.cfg", db + "\r\n" + open + "\r\nQQ0BBS\r\nKIVLO\r\n");
  // Mode 0000 keeps this candidate closed to the unprivileged user. Its content differs from the
  // good file, so a program that did read it would report another path and other findings.
  scratch_.write("fbb/kivlo.cfg", "/elsewhere\r\n", 0000);
  RunOptions options;
  options.asNobody = true;
  // Both programs must pass over the closed file in the same way, but dx has no findings about the
  // outbound file, so the expected text is put together per program.
  for (const char* program : {"kivlo", "dx"}) {
    RunResult result = scratch_.run(program, {"--check"}, options);
    std::string findings = dxdbNote();
    // The std::string makes this a comparison of text; two const char pointers would be compared
    // by address.
    if (std::string(program) == "kivlo") {
      findings += at(2, "note: the outbound file " + open +
                            " does not exist yet; the first reply creates it") +
                  defaultImportNote(open);
    }
    EXPECT_EQ(result.output,
              "note: " + scratch_.path("fbb/kivlo.cfg") +
                  " (c:\\fbb\\kivlo.cfg) is passed over: it cannot be opened (error 5, file access "
                  "denied)\n" +
                  reading(program) + findings + summary(0, program))
        << program;
    // A candidate that is passed over is a note and not a problem, so the status stays 0 as long
    // as the file that is used is sound.
    EXPECT_EQ(result.status, 0) << program;
  }
}

// Every path shown is the one opened, in the letter case found on disk.
TEST_F(ConfigFixture, NamesFilesAsFound) {
  struct Case {
    const char* file;
    std::string shown;
  };
  // One name is all capitals and one is mixed, in the scratch directory itself and in the
  // directory for the first candidate, so both places are searched without regard to case.
  const Case cases[] = {{"KIVLO.CFG", scratch_.path("KIVLO.CFG")},
                        {"FBB/Kivlo.Cfg", scratch_.path("FBB/Kivlo.Cfg")}};
  for (const Case& c : cases) {
    // The blank in the route is deliberate: it makes the run below refuse the configuration and so
    // print the path of the file it read.
    scratch_.write(c.file, scratch_.path("db") + "\r\n" + scratch_.path("mail.in") +
                               "\r\nQQ0 BBS\r\nKIVLO\r\n");
    RunResult check = scratch_.run("kivlo", {"--check"});
    // Only the first line is compared, since this configuration also yields findings that other
    // tests cover.
    EXPECT_EQ(check.output.substr(0, check.output.find('\n')), "reading " + c.shown) << c.file;
    // This test writes no request file and needs none, because the route is refused before the
    // request is opened.
    RunResult run = scratch_.run("kivlo", {scratch_.path("request.in")});
    EXPECT_EQ(run.errors, "kivlo: route field \"QQ0 BBS\" (line 3 of " + c.shown +
                              ") has a blank at position 4; the BBS reads the route as one word "
                              "and drops a reply whose send line it cannot read\n")
        << c.file;
    EXPECT_EQ(run.status, 3) << c.file;
    ::unlink(scratch_.path(c.file).c_str());
  }
}

}  // namespace
