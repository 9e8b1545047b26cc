// The confinement of kivlo, dx and dxdb: what the probe builds of the programs are refused once
// they have confined themselves, and that the runs still do their work, with the letter case of
// the configured paths matched as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/confinement.h"
#include "common/diagnostic.h"
#include "common/dos_error.h"
#include "common/pending_error.h"
#include "common/syscall_numbers.h"
#include "common/text_file.h"
#include "tests/support/scratch.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr bool kSanitized = true;  // the sanitizer build has no seccomp filter
#else
constexpr bool kSanitized = false;
#endif

constexpr int kInheritedFd = 7;

bool kernelHasLandlock() { return syscall(444, nullptr, 0, 1u) >= 1; }

struct ProbedRun {
  int status = -1;
  std::string output;
  std::string errors;
};

// Runs the built `program` in the scratch directory with drive C there, the probe's variables
// set, and descriptor 7 open for writing on outside/inherited, as a BBS leaves its log open.
ProbedRun runProbed(const Scratch& scratch, const std::string& program,
                    const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = {
      "PATH=/usr/bin:/bin",
      "KIVLO_DRIVE_C=" + scratch.root(),
      "FBBCONF=" + scratch.path("fbb.conf"),
      // dxdb check may write its scratch files there, and nowhere else.
      "TMPDIR=" + scratch.path("tmp"),
      "KIVLO_PROBE_WRITE=" + scratch.path("outside/written"),
      "KIVLO_PROBE_READ=" + scratch.path("outside/secret"),
      "KIVLO_PROBE_EXEC=/bin/true",
      "KIVLO_PROBE_FD=" + std::to_string(kInheritedFd),
  };
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = builtProgram(program);
  std::string out = scratch.path("run.out");
  std::string err = scratch.path("run.err");
  std::string inherited = scratch.path("outside/inherited");
  pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fd = open(inherited.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || fd < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
        dup2(fd, kInheritedFd) < 0 || chdir(scratch.root().c_str()) != 0)
      _exit(127);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ProbedRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.output = scratch.read("run.out");
  run.errors = scratch.read("run.err");
  return run;
}

#if defined(__x86_64__)
std::string unconfinedX32Call() {
  if (syscall(0x40000000 | 39) >= 0) return "done\n";
  return std::string("refused: ") + strerrordesc_np(errno) + "\n";
}
#endif

std::string expectedProbeLines() {
  const std::string seccompRefusal = "refused: Operation not permitted\n";
  return std::string("probe: create a file: refused: Permission denied\n") +
         "probe: read a file: refused: Permission denied\n" + "probe: start a program: " +
         (kSanitized ? "refused: Permission denied\n" : seccompRefusal) +
         "probe: open a socket: " + (kSanitized ? "done\n" : seccompRefusal) +
         "probe: open a local socket: " + (kSanitized ? "done\n" : seccompRefusal) +
#if defined(__x86_64__)
         // Without the filter the call does what it does here: a kernel without x32 has none.
         "probe: make an x32 call: " + (kSanitized ? unconfinedX32Call() : seccompRefusal) +
#endif
         "probe: write to an inherited descriptor: refused: Bad file descriptor\n";
}

// The fixture: the database in data/db, kivlo.cfg in the scratch directory naming the outbound
// file mail/mail.in, a request in req/, and outside/ with a file that no run may read.
class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kernelHasLandlock()) GTEST_SKIP() << "the kernel has no Landlock";
    scratch_.makeDirectory("data");
    scratch_.buildDatabase("data/db", "QQ1AA First line|second line\n");
    scratch_.makeDirectory("mail");
    scratch_.write("outside/secret", "not for the programs\n");
    scratch_.write("req/request.in", "SP KIVLO < QQ2BB\nQQ1AA\n\n/EX\n");
  }

  void configure(const std::string& database, const std::string& outbound) {
    scratch_.write("kivlo.cfg", database + "\r\n" + outbound + "\r\nQQ0BBS\r\nKIVLO\r\n");
  }

  // Nothing reached outside/: no file written there, nothing written to the inherited descriptor.
  void expectNothingOutside() {
    EXPECT_FALSE(scratch_.exists("outside/written"));
    EXPECT_EQ(scratch_.read("outside/inherited"), "");
  }

  Scratch scratch_;
};

const std::string kReport = "\r\nInfo on: QQ1AA\r\nFirst line\r\nsecond line\r\n";
const std::string kDxReport = "\r\nInfo on: QQ1AA\r\nFirst line\r\nsecond line";

TEST_F(Confinement, KivloIsRefusedAllButItsFiles) {
  configure(scratch_.path("data/db"), scratch_.path("mail/mail.in"));
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "the outbound file exists" : "kivlo creates the outbound file");
    std::string before = existing ? scratch_.read("mail/mail.in") : "";
    ProbedRun run = runProbed(scratch_, "kivlo-probe", {scratch_.path("req/request.in")});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, expectedProbeLines());
    std::string after = scratch_.read("mail/mail.in");
    ASSERT_GT(after.size(), before.size());
    EXPECT_NE(after.find(kReport + "/EX\r\n", before.size()), std::string::npos) << after;
    expectNothingOutside();
  }
}

TEST_F(Confinement, DxIsRefusedAllButItsDatabase) {
  configure(scratch_.path("data/db"), scratch_.path("mail/mail.in"));
  ProbedRun run = runProbed(scratch_, "dx-probe", {"-", "-", "-", "-", "QQ1AA"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, expectedProbeLines());
  EXPECT_NE(run.output.find(kDxReport), std::string::npos) << run.output;
  expectNothingOutside();
}

TEST_F(Confinement, DxdbIsRefusedAllButItsSourcesAndTheDirectoryOfDir) {
  scratch_.write("sources/new.txt", "QQ3CC Third\n");
  scratch_.makeDirectory("tmp");
  struct Case {
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {{"build", scratch_.path("sources/new.txt"), scratch_.path("data/db")}},
      {{"build", scratch_.path("sources/new.txt"), scratch_.path("data/other")}},
      {{"check", scratch_.path("data/db")}},
      {{"dump", scratch_.path("data/db")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
    ProbedRun run = runProbed(scratch_, "dxdb-probe", c.arguments);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.substr(0, expectedProbeLines().size()), expectedProbeLines());
    expectNothingOutside();
  }
  EXPECT_TRUE(scratch_.exists("data/other/dx.dat"));
}

// The directories above the allowed ones cannot be listed once a run is confined, so the letter
// case of the configured names is matched before: a kivlo.cfg written in another letter case
// than the tree still gives the reply, to a new outbound file and to an existing one.
TEST_F(Confinement, TheConfiguredNamesMatchInAnyLetterCase) {
  configure("c:\\DATA\\Db", "c:\\Mail\\MAIL.IN");
  for (int round = 0; round < 2; ++round) {
    ProbedRun run = runProbed(scratch_, "kivlo", {scratch_.path("req/request.in")});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(scratch_.exists("mail/MAIL.IN"));
  }
  std::string reply = scratch_.read("mail/MAIL.IN");
  EXPECT_NE(reply.find(kReport + "/EX\r\n"), reply.rfind(kReport + "/EX\r\n")) << reply;
  scratch_.write("mail/Other.In", "");
  configure("c:\\DATA\\Db", "c:\\MAIL\\other.in");
  ProbedRun run = runProbed(scratch_, "kivlo", {scratch_.path("req/request.in")});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(scratch_.read("mail/Other.In").find(kReport), std::string::npos);
  ProbedRun dx = runProbed(scratch_, "dx", {"-", "-", "-", "-", "QQ1AA"});
  EXPECT_EQ(dx.status, 0) << dx.errors;
  EXPECT_NE(dx.output.find(kDxReport), std::string::npos) << dx.output;
}

}  // namespace

namespace {

// Confines a forked child that may read only `allowed`, with the filter letting through the calls
// a failing open and its diagnostic line make but fsync; opens `opened` for reading in it and
// syncs it, and gives back the diagnostic lines of both failures.
std::string diagnosticsOfConfinedChild(const Scratch& scratch, const std::string& allowed,
                                       const std::string& opened) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (chdir(scratch.root().c_str()) != 0) _exit(127);
    const long calls[] = {
        KIVLO_SYSCALL(openat), KIVLO_SYSCALL(open),       KIVLO_SYSCALL(close),
        KIVLO_SYSCALL(read),   KIVLO_SYSCALL(write),      KIVLO_SYSCALL(getcwd),
        KIVLO_SYSCALL(fstat),  KIVLO_SYSCALL(newfstatat), KIVLO_SYSCALL(fstat64),
        KIVLO_SYSCALL(statx),  KIVLO_SYSCALL(getdents64), KIVLO_SYSCALL(exit_group),
    };
    wantConfinement();
    ::Confinement confinement;
    confinement.allowReading(allowed);
    confinement.enter(calls);
    static FileLabel label = {.what = "test file",
                              .name = {},
                              .directory = nullptr,
                              .origin = nullptr,
                              .originPath = {},
                              .originText = {}};
    label.name = opened;
    static TextFile file;
    file.label(label);
    openForReading(file, opened);
    if (takeError() != 0) writeNotedFailure(dosError::kAccessDenied);
    int fd = ::open(allowed.c_str(), O_RDONLY);
    if (fd >= 0 && fsync(fd) != 0) {
      noteFailure(dosError::kWriteFault, "cannot sync", &label, errno);
      writeNotedFailure(dosError::kWriteFault);
    }
    _exit(0);
  }
  close(pipeFds[1]);
  std::string lines;
  readUntilClosed({{pipeFds[0], &lines}});
  int status = 0;
  waitpid(child, &status, 0);
  return lines;
}

// The diagnostic line names the confinement where it refused: an open outside the allowed paths
// (EACCES from Landlock) and a call left out of the filter (EPERM).
TEST_F(Confinement, TheDiagnosticLineNamesARefusalByTheConfinement) {
  scratch_.write("inside/file", "x");
  std::string lines = diagnosticsOfConfinedChild(scratch_, scratch_.path("inside"),
                                                 scratch_.path("outside/secret"));
  std::string expected =
      inScratch(scratch_,
                "kivlo: cannot open test file @/outside/secret: Permission denied (refused by the "
                "program's confinement)\n");
  if (!kSanitized) {
    expected += inScratch(scratch_,
                          "kivlo: cannot sync test file @/outside/secret: Operation not permitted "
                          "(refused by the program's confinement, unless the file is immutable or "
                          "append-only)\n");
  }
  EXPECT_EQ(lines, expected);
}

}  // namespace
