// The diagnostic line: how paths are shown, and what the end of a run writes for a failure.
#include "common/diagnostic.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/dos_error.h"
#include "common/pending_error.h"
#include "tests/support/scratch.h"

namespace {

using testing::ExitedWithCode;

class DiagnosticTest : public testing::Test {
 protected:
  void SetUp() override {
    // A full path is given here while the expected lines begin with "kivlo: ", so only the last
    // part of the program name is shown.
    setDiagnosticProgram("/usr/sbin/kivlo");
    ASSERT_NE(::getcwd(previous_, sizeof previous_), nullptr);
    ::setenv("KIVLO_DRIVE_D", "/srv/dos-d", 1);
    // Relative names are shown below the current directory, so the expected lines can be built
    // from the scratch root.
    ASSERT_EQ(::chdir(scratch.root().c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(previous_), 0);
    ::unsetenv("KIVLO_DRIVE_D");
    takeError();
  }
  Scratch scratch;
  char previous_[PATH_MAX];
};

TEST_F(DiagnosticTest, PathsAreShownNativeAndAbsolute) {
  // A closing backslash is dropped and a drive is replaced by its mapping: "d:\kivlo\DB" becomes
  // "/srv/dos-d/kivlo/DB". A name with a blank, a control character or a quote is put in quotes,
  // and the last two are written in octal: a tab as \011, a quote as \047.
  struct Case {
    std::string name;
    std::string directory;  // the directory the name is opened below, empty for none
    std::string shown;      // "@" stands for the current directory
  } cases[] = {
      {"/var/lib/kivlo/db", "", "/var/lib/kivlo/db"},
      {"/var/lib/kivlo/db\\", "", "/var/lib/kivlo/db"},
      {"d:\\kivlo\\DB", "", "/srv/dos-d/kivlo/DB"},
      {"kivlo.cfg", "", "@/kivlo.cfg"},
      {"idx\\Q\\QQ.idx", "/var/lib/kivlo/db\\", "/var/lib/kivlo/db/idx/Q/QQ.idx"},
      {"idx\\Q\\QQ.idx", "db\\", "@/db/idx/Q/QQ.idx"},
      {"/var/lib/kivlo/db \\", "", "'/var/lib/kivlo/db '"},
      {std::string("/tmp/a\tb'c"), "", "'/tmp/a\\011b\\047c'"},
  };
  for (const Case& c : cases) {
    FileLabel directory;
    directory.name = c.directory;
    DiagnosticLine line;
    // A case without a directory passes a null pointer rather than a label with an empty name.
    line.path(c.name, c.directory.empty() ? nullptr : &directory);
    std::string shown;
    // Puts the scratch root in place of each "@"; no case uses that character for itself.
    for (char ch : c.shown) shown += ch == '@' ? scratch.root() : std::string(1, ch);
    EXPECT_EQ(line.view(), "kivlo: " + shown)
        << "name '" << c.name << "' below '" << c.directory << "'";
  }
}

TEST_F(DiagnosticTest, AFileIsNamedWithWhereItsNameCameFrom) {
  // The origin path is relative and is shown as an absolute native path in the parentheses, just
  // like the name of a file.
  FileLabel directory = {.what = "database directory",
                         .name = "/srv/db\\",
                         .directory = nullptr,
                         .origin = "from line 1 of",
                         .originPath = "kivlo.cfg",
                         .originText = {}};
  // The label points to the one above, which therefore has to live as long as this one is used.
  // Its name is joined below that directory, while the origin text is shown as it stands.
  FileLabel index = {.what = "index file",
                     .name = "idx\\D\\DL5.idx",
                     .directory = &directory,
                     .origin = "the index file of prefix",
                     .originPath = {},
                     .originText = "DL5"};
  DiagnosticLine first;
  first.text("cannot open ").file(directory).reason(ENOENT);
  EXPECT_EQ(first.view(), "kivlo: cannot open database directory /srv/db (from line 1 of " +
                              scratch.root() + "/kivlo.cfg): No such file or directory");
  DiagnosticLine second;
  second.text("cannot open ").file(index).reason(EMFILE);
  EXPECT_EQ(second.view(),
            "kivlo: cannot open index file /srv/db/idx/D/DL5.idx (the index file of prefix DL5): "
            "Too many open files");
}

// The end of a run writes the note of the failure that it ends with; a number that no note was
// made for still gets a line that names it.
TEST_F(DiagnosticTest, TheEndOfARunWritesTheNoteOfItsNumber) {
  // With no origin set, the line has no part in parentheses.
  FileLabel data = {.what = "data file",
                    .name = "/srv/db/dx.dat",
                    .directory = nullptr,
                    .origin = nullptr,
                    .originPath = {},
                    .originText = {}};
  // The note was made for the same number, so its text, file and reason are written. The exit with
  // 0 also shows that writing the note returns to the caller and does not end the run.
  EXPECT_EXIT(
      {
        noteFailure(dosError::kAccessDenied, "cannot open", &data, EACCES);
        writeNotedFailure(dosError::kAccessDenied);
        ::_exit(0);
      },
      ExitedWithCode(0), "^kivlo: cannot open data file /srv/db/dx\\.dat: Permission denied\n$");
  // The note belongs to error 5 but the run ends with 104. The older note must not be shown as the
  // cause, so the line falls back to the number and its meaning.
  EXPECT_EXIT(
      {
        noteFailure(dosError::kAccessDenied, "cannot open", &data, EACCES);
        writeNotedFailure(dosError::kNotOpenForInput);
        ::_exit(0);
      },
      ExitedWithCode(0), "^kivlo: error 104 \\(file not open for input\\)\n$");
}

}  // namespace
