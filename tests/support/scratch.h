// Test support: a scratch directory per test, and the built programs run in it as a user would.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct RunResult {
  int status = -1;     // the exit status, or 128 + the signal that ended the child
  std::string output;  // everything the program wrote to standard output
  std::string errors;  // everything it wrote to standard error
};

struct RunOptions {
  std::string directory;  // relative to the scratch directory; "" = its top
  std::map<std::string, std::string> environment;  // set on top of a minimal environment
  bool asNobody = false;                           // run as uid/gid 65534, so file modes count
                          // (a copy of the program in the scratch directory)
  std::vector<int> ignoredSignals;    // signals the child starts with ignored
  std::string standardOutputFile;     // when set, stdout goes to this scratch file
  bool brokenStandardOutput = false;  // stdout is a pipe whose reading end is closed
  long openFileLimit = -1;            // RLIMIT_NOFILE of the child, when not -1
  // Which of standard output and standard error are a pseudo-terminal, as at a user's shell
  // (standard input then is one too). It is set raw, so that bytes pass as written (no CR added
  // before LF); what the program writes to it is read from its master into `output`, or into
  // `errors` when standard error alone is the terminal.
  enum class Terminal { None, Output, Error, Both };
  Terminal terminal = Terminal::None;
  std::string argv0;  // the name the program is run by, as a shell passes the name typed; when
                      // empty, the program's path
};

// A fresh directory, removed at the end of the test unless the test failed (then it is kept and
// its path printed). Readable by everyone, so that a child running as nobody can use it.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // Writes `bytes` to `relative`, creating its directories.
  void write(const std::string& relative, const std::string& bytes, int mode = 0644) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void makeDirectory(const std::string& relative, int mode = 0755) const;
  // Builds a database with `dxdb build` from `source` into `relative`.
  void buildDatabase(const std::string& relative, const std::string& source) const;

  // Runs the built program `name` (dx, kivlo or dxdb) with `arguments`. KIVLO_DRIVE_C points at
  // the scratch directory and FBBCONF at its fbb.conf (none unless the test writes one), so that
  // no file of the machine's own BBS is read, unless the options set them.
  RunResult run(const std::string& name, const std::vector<std::string>& arguments,
                const RunOptions& options = {}) const;

  // A copy of the built program `name` in the scratch directory, which every user may reach
  // (the build tree may lie in a directory that others may not enter).
  std::string reachableProgram(const std::string& name) const;

 private:
  std::string root_;
};

// The path of a built program.
std::string builtProgram(const std::string& name);

// `pattern` with every "@" replaced by the scratch directory: an expected message that names
// files of the scratch directory.
std::string inScratch(const Scratch& scratch, const std::string& pattern);

// Reads each of the descriptors until its writer closes it, all of them at once, so that a child
// never waits on a full pipe while another is read; appends what each gives to its string, and
// closes it.
void readUntilClosed(std::initializer_list<std::pair<int, std::string*>> streams);

// A dx.dat record, exactly as stored: length bytes as given, fields zero-padded.
std::string rawRecord(const std::string& callSign, const std::string& info, int callLength = -1,
                      int infoLength = -1);
