#include "check/fbb_conf.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/ascii.h"
#include "common/system_calls.h"

namespace {

constexpr std::size_t kPieceSize = 255;  // what one fgets of 256 bytes takes
// A line of fbbgetconf's listing: "s ", a key, a TAB and a value of at most a piece.
constexpr std::size_t kListingLineSize = 512;
// No fbb.conf is this long: what fbbgetconf prints beyond it is taken for no listing at all.
constexpr std::size_t kListingLimit = 1 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The `count` bytes of `text` from `start` on, as many as there are; never out of range.
std::string_view part(std::string_view text, std::size_t start, std::size_t count) {
  if (start > text.size()) start = text.size();
  if (count > text.size() - start) count = text.size() - start;
  return std::string_view(text.data() + start, count);
}

// Whether `key`, cut to four characters, is `name` in any letter case.
bool isKey(std::string_view key, std::string_view name) {
  key = part(key, 0, 4);
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (ascii::lower(key[i]) != name[i]) return false;
  }
  return true;
}

// Stores a value of `key`; `first` says the first one seen counts (fbbgetconf's listing, which
// has the last of the file first), else the last one does (the file itself).
void store(FbbConf& conf, std::string_view key, std::string_view value, bool first) {
  FbbSetting* setting = isKey(key, "impo")   ? &conf.import
                        : isKey(key, "sdir") ? &conf.sdir
                        : isKey(key, "pg")   ? &conf.pg
                        : isKey(key, "call") ? &conf.callsign
                        : isKey(key, "syso") ? &conf.sysop
                                             : nullptr;
  if (setting != nullptr) {
    if (first && setting->set) return;
    setting->value = value;
    setting->set = true;
    return;
  }
  if (!isKey(key, "serv")) return;
  if (conf.serverCount == FbbConf::kMaxServers) {
    ++conf.serversPassedOver;
    return;
  }
  conf.servers[conf.serverCount++] = value;
}

// One piece of the file, without its LF.
void parsePiece(std::string_view piece, FbbConf& conf) {
  std::size_t at = 0;
  while (at < piece.size() && isBlank(piece[at])) ++at;
  if (at == piece.size() || piece[at] == '#') return;
  std::size_t keyStart = at++;
  while (at < piece.size() && !isBlank(piece[at]) && piece[at] != '=') ++at;
  std::string_view key = part(piece, keyStart, at - keyStart);
  while (at < piece.size() && isBlank(piece[at])) ++at;
  std::string_view value;
  if (at < piece.size() && piece[at] == '=') {
    ++at;
    while (at < piece.size() && isBlank(piece[at])) ++at;
    value = part(piece, at, piece.size());
    if (!value.empty() && value[0] == '"') {
      value.remove_prefix(1);
      value = part(value, 0, value.find('"'));
    }
  }
  store(conf, key, value, false);
}

// Cuts a stream of bytes into pieces as fgets with a buffer of `limit` + 1 bytes does: each ends
// after a LF, which is dropped, or at `limit` bytes.
template <std::size_t kLimit>
class PieceCutter {
 public:
  template <typename OnPiece>
  void feed(std::string_view bytes, OnPiece&& onPiece) {
    for (char c : bytes) {
      if (c == '\n') {
        onPiece(std::string_view(piece_, length_), true);
        length_ = 0;
        continue;
      }
      piece_[length_++] = c;
      if (length_ == kLimit) {
        onPiece(std::string_view(piece_, length_), false);
        length_ = 0;
      }
    }
  }
  template <typename OnPiece>
  void finish(OnPiece&& onPiece) {
    if (length_ > 0) onPiece(std::string_view(piece_, length_), false);
    length_ = 0;
  }

 private:
  char piece_[kLimit];
  std::size_t length_ = 0;
};

void reset(FbbConf& conf) {
  for (FbbSetting* setting : {&conf.import, &conf.sdir, &conf.pg, &conf.callsign, &conf.sysop}) {
    setting->value.clear();
    setting->set = false;
  }
  for (FbbValue& server : conf.servers) server.clear();
  conf.serverCount = 0;
  conf.serversPassedOver = 0;
  conf.withDefaults = false;
}

// Reads `fd` to its end, or `limit` bytes, giving each chunk to `onBytes`. Returns 0, the errno
// of a failing read, or EFBIG beyond `limit`.
template <typename OnBytes>
int readAll(int fd, std::size_t limit, OnBytes&& onBytes) {
  char buffer[4096];
  std::size_t total = 0;
  for (;;) {
    ssize_t got = systemCalls.read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    total += static_cast<std::size_t>(got);
    if (total > limit) return EFBIG;
    onBytes(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
}

// Reads fbbgetconf's listing from `fd`: "s KEY<TAB>VALUE" for a key the file sets (the last of
// the file first), "d KEY<TAB>VALUE" for a default. Returns false when a line is of another form
// (its "Cannot open fbb configuration file", say) or the listing is empty.
bool takeListing(int fd, FbbConf& conf) {
  PieceCutter<kListingLineSize> cutter;
  bool understood = true;
  int lines = 0;
  auto onLine = [&](std::string_view line, bool ended) {
    std::size_t tab = line.find('\t');
    if (!ended || line.size() < 3 || (line[0] != 's' && line[0] != 'd') || line[1] != ' ' ||
        tab == std::string_view::npos) {
      understood = false;
      return;
    }
    ++lines;
    std::string_view key = part(line, 2, tab - 2);
    std::string_view value = part(line, tab + 1, line.size());
    // A server line is only ever one the file sets; they are put in the file's order below.
    if (!isKey(key, "serv") || line[0] == 's') store(conf, key, value, !isKey(key, "serv"));
  };
  int error =
      readAll(fd, kListingLimit, [&](std::string_view bytes) { cutter.feed(bytes, onLine); });
  cutter.finish(onLine);
  if (error != 0 || !understood || lines == 0) return false;
  for (int low = 0, high = conf.serverCount - 1; low < high; ++low, --high) {
    FbbValue swap(conf.servers[low]);
    conf.servers[low] = conf.servers[high];
    conf.servers[high] = swap;
  }
  conf.withDefaults = true;
  return true;
}

// Runs `program -a -f path` and takes its listing. Returns true when it ran, ended with status 0
// and printed a listing.
bool runFbbgetconf(const char* program, const char* path, FbbConf& conf) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char name[] = "fbbgetconf";
  char all[] = "-a";
  char file[] = "-f";
  char* argv[] = {name, all, file, const_cast<char*>(path), nullptr};
  char* envp[] = {nullptr};
  pid_t child = 0;
  int spawned = systemCalls.spawn(&child, program, &actions, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    return false;
  }
  bool listed = takeListing(pipeEnds[0], conf);
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return listed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

const char* findFbbgetconf() {
  for (const char* place : {"/usr/sbin/fbbgetconf", "/usr/bin/fbbgetconf"}) {
    struct stat status;
    if (::stat(place, &status) == 0 && S_ISREG(status.st_mode) && ::access(place, X_OK) == 0)
      return place;
  }
  return nullptr;
}

void parseFbbConf(const char* text, std::size_t size, FbbConf& conf) {
  reset(conf);
  PieceCutter<kPieceSize> cutter;
  auto onPiece = [&](std::string_view piece, bool) { parsePiece(piece, conf); };
  cutter.feed(std::string_view(text, size), onPiece);
  cutter.finish(onPiece);
}

namespace {

int readFile(const char* path, FbbConf& conf, bool withFbbgetconf) {
  reset(conf);
  int fd;
  do {
    fd = systemCalls.openat(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat status;
  int error = systemCalls.fstat(fd, &status) != 0 ? errno
              : S_ISDIR(status.st_mode)           ? EISDIR
              : !S_ISREG(status.st_mode)          ? EINVAL
                                                  : 0;
  if (error == 0) {
    const char* program = withFbbgetconf ? findFbbgetconf() : nullptr;
    if (program != nullptr && runFbbgetconf(program, path, conf)) {
      systemCalls.close(fd);
      return 0;
    }
    reset(conf);
    PieceCutter<kPieceSize> cutter;
    auto onPiece = [&](std::string_view piece, bool) { parsePiece(piece, conf); };
    error = readAll(fd, static_cast<std::size_t>(-1),
                    [&](std::string_view bytes) { cutter.feed(bytes, onPiece); });
    cutter.finish(onPiece);
  }
  systemCalls.close(fd);
  if (error != 0) reset(conf);
  return error;
}

}  // namespace

int readFbbConf(const char* path, FbbConf& conf) { return readFile(path, conf, true); }

int readFbbConfItself(const char* path, FbbConf& conf) { return readFile(path, conf, false); }
