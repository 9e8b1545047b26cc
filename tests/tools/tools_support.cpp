/*
 * Runs the built dxdb through the shell and prepares what the tests feed it and compare
 * afterwards. Sources and broken databases are made as plain bytes, a run leaves its streams in
 * files of the scratch directory that are read back into a FullRun, and a tree is read into a map
 * so that two builds compare with ==. Nothing is kept between calls except those scratch files,
 * .out and .err, which the next run in the same scratch directory replaces.
 */
#include "tests/tools/tools_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>

#include "database/name_stamp.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, with no error.
std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The lines of a name stamp with what two builds of one database differ in left out.
std::string withoutStampedValues(const std::string& stamp) {
  std::string kept;
  for (std::size_t start = 0; start < stamp.size();) {
    std::size_t end = stamp.find('\n', start);
    // The line keeps its '\n', and a last line without one ends at the end of the stamp, so the
    // pieces always add up to the whole text.
    end = end == std::string::npos ? stamp.size() : end + 1;
    std::string_view line(stamp.data() + start, end - start);
    std::string_view name;
    StampedDirectory directory;
    // The parser gets the line without its CR LF. A line that ends otherwise, or does not parse,
    // is kept byte for byte, so damage to a stamp still shows in a comparison.
    if (line.ends_with("\r\n") &&
        parseNameStampLine(line.substr(0, line.size() - 2), name, directory)) {
      kept += std::string(name) + " <stamped>\r\n";
    } else {
      kept += line;
    }
    start = end;
  }
  return kept;
}

}  // namespace

std::map<std::string, std::string> treeSnapshot(const std::string& directory) {
  std::map<std::string, std::string> files;
  // A missing directory gives the same empty map as an empty one.
  if (!fs::exists(directory)) return files;
  // The iterator does not descend through symbolic links to directories; such a link appears as
  // "<dir>" with nothing below it.
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    std::string name = fs::relative(entry.path(), directory).string();
    if (entry.is_directory()) {
      files[name] = "<dir>";
    } else if (entry.path().filename() == kNameStampFileName) {
      files[name] = withoutStampedValues(readWhole(entry.path()));
    } else {
      files[name] = readWhole(entry.path());
    }
  }
  return files;
}

namespace {

// `text` quoted for the shell.
std::string quoted(const std::string& text) {
  // Within single quotes the shell takes every byte as it is except the quote itself, which has to
  // close the string, stand escaped and open it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

FullRun runDxdb(const Scratch& scratch, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment,
                const std::string& standardOutput, const std::string& standardInput) {
  std::map<std::string, std::string> variables = {{"KIVLO_DRIVE_C", scratch.root()}};
  for (const auto& [key, value] : environment) variables[key] = value;
  // With exec, env and then dxdb take the place of the shell, so the status that comes back, a
  // signal included, is that of the program itself.
  std::string command = "cd " + quoted(scratch.root()) + " && exec env";
  for (const auto& [key, value] : variables) command += " " + quoted(key + "=" + value);
  command += " " + quoted(builtProgram("dxdb"));
  for (const std::string& argument : arguments) command += " " + quoted(argument);
  // `standardOutput` is used as the path it is, while `standardInput` is taken as a name within
  // the scratch directory.
  command += " >" + quoted(standardOutput.empty() ? scratch.path(".out") : standardOutput) + " 2>" +
             quoted(scratch.path(".err")) + " <" +
             quoted(standardInput.empty() ? std::string("/dev/null") : scratch.path(standardInput));
  ::unlink(scratch.path(".out").c_str());
  // The .out of an earlier run is already unlinked, so a run whose output goes elsewhere cannot
  // hand back old text.
  int status = std::system(command.c_str());
  FullRun run;
  // -1 stands for a run that a signal ended, or one that could not be started at all.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = scratch.read(".out");
  run.errors = scratch.read(".err");
  return run;
}

std::string sampleSource() {
  return readWhole(std::string(KIVLO_SOURCE_DIR) + "/data/sample/dx.txt");
}

// The number beside each record is its place in dx.dat, and the index files below refer to records
// by it, so a record added or moved in the middle shifts every range after it.
void writeBrokenDatabase(const Scratch& scratch, const std::string& relative) {
  std::string data;
  data += rawRecord("QQ1AA", "First record of QQ1AA|");           // 0
  data += rawRecord("QQ2BB", "Between the two runs|");            // 1
  data += rawRecord("QQ1AA", "Second run of QQ1AA|");             // 2: apart from record 0
  data += rawRecord("QQ3CC", "Outside the range of QQ|");         // 3: the range of QQ ends at 2
  data += rawRecord("qq4dd", "Stored in lower case|");            // 4
  data += rawRecord("QQ\r5", "A CR in the call sign|");           // 5
  data += rawRecord("", "An empty call sign|");                   // 6
  data += rawRecord("QQ6FFXY", "Call-sign length 9|", 9);         // 7
  data += rawRecord("QQ7GG", "Information length 200", -1, 200);  // 8
  data += rawRecord("QQ8HH", std::string("Ctrl-Z:\x1a CR:\r LF:\n|"));  // 9
  data += rawRecord("K1ABC", "No index file for K1|");                  // 10
  data += rawRecord("DL5QQA", "The index holds 12abc|");                // 11
  data += rawRecord("G4QQZ", "An empty range|");                        // 12
  data += rawRecord("VE3QQK", "The range runs past the end|");          // 13
  data += std::string(40, 'x');                                         // 14: incomplete
  scratch.write(relative + "/dx.dat", data);
  // An index file gives the first and the last record of its range, both included: QQ covers 0 to
  // 2, which leaves record 3 outside. G4 starts at 12 and ends at 11, so it is empty although
  // record 12 is there, and VE3Q ends at 20 where the last complete record is 13.
  scratch.write(relative + "/idx/Q/QQ.idx", "0\r\n2\r\n");
  scratch.write(relative + "/idx/D/DL5.idx", "12abc\r\n12\r\n");
  scratch.write(relative + "/idx/G/G4.idx", "12\r\n11\r\n");
  scratch.write(relative + "/idx/V/VE3Q.idx", "13\r\n20\r\n");
  scratch.write(relative + "/idx/E/EA8.idx", "-1\r\n3\r\n");
}

std::string generatedSource(unsigned seed, int count) {
  std::mt19937 random(seed);
  // Gives 0 to n - 1, for n above 0. The remainder is used instead of a standard distribution,
  // whose results differ between libraries, so a seed gives the same source everywhere.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> starts = {"VA", "VE", "VY", "DL", "EA", "HB", "VK",
                                           "Y2", "ZF", "K",  "W",  "G",  "JA", "9A",
                                           "4X", "PY", "ZS", "UA", "F",  "I"};
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string digits = "0123456789";
  std::vector<std::string> calls;
  // A pool of about a third as many call signs as records makes call signs repeat: 100 records
  // draw from 34. The 1 added keeps the pool from being empty for a count below 3.
  for (int i = 0; i < count / 3 + 1; ++i) {
    std::string call = starts[static_cast<std::size_t>(pick(static_cast<int>(starts.size())))];
    call += digits[static_cast<std::size_t>(pick(10))];
    // With a start and digit of 3 characters this draws 1 to 5 letters, and the loop stops at 7
    // characters in all, so the call signs there are 4 to 7 long.
    int suffix = 1 + pick(7 - static_cast<int>(call.size()) + 1);
    for (int k = 0; k < suffix && call.size() < 7; ++k)
      call += letters[static_cast<std::size_t>(pick(26))];
    calls.push_back(call);
  }
  std::string source = "# generated\n\n";
  for (int i = 0; i < count; ++i) {
    source += calls[static_cast<std::size_t>(pick(static_cast<int>(calls.size())))];
    int length = pick(151);
    // A record without text is its call sign alone, with no space after it.
    if (length > 0) source += ' ';
    for (int k = 0; k < length; ++k) {
      int byte;
      do {
        // About a quarter of the bytes are '|', far more than chance would give. LF is drawn again
        // because it would split the record in two, and so are CR and byte 26.
        byte = pick(4) == 0 ? '|' : pick(256);
      } while (byte == '\n' || byte == '\r' || byte == 26);
      source += static_cast<char>(byte);
    }
    source += '\n';
  }
  return source;
}
