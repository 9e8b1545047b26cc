// Helpers for the dx end-to-end tests: fixtures in a scratch directory and the expected bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace dxe2e {

inline const std::string kBanner = "DX 1.0 - DX information from the KIVLO database\r\n";

// What dx writes for one call sign: the line end, the banner line and the lookup report.
inline std::string group(const std::string& report) { return "\r\n" + kBanner + report; }

inline std::string notFound(const std::string& callSign) {
  return "\r\n" + callSign + " - not found.\r\n\r\n";
}

// kivlo.cfg in the scratch directory (the current directory of a run), naming `directory`.
inline void writeConfig(const Scratch& scratch, const std::string& directory) {
  scratch.write("kivlo.cfg", directory + "\r\n");
}

// A database written byte for byte: dx.dat from `records` (see rawRecord) and index files given
// by their path below idx, such as "Q/QQ.idx".
inline void writeRawDatabase(const Scratch& scratch, const std::string& relative,
                             const std::vector<std::string>& records,
                             const std::map<std::string, std::string>& indexes) {
  std::string data;
  for (const std::string& record : records) data += record;
  scratch.write(relative + "/dx.dat", data);
  for (const auto& [name, content] : indexes) scratch.write(relative + "/idx/" + name, content);
}

// dx with four placeholder arguments before the call signs.
inline RunResult runDx(const Scratch& scratch, const std::vector<std::string>& callSigns,
                       const RunOptions& options = {}) {
  std::vector<std::string> arguments = {"a", "b", "c", "d"};
  arguments.insert(arguments.end(), callSigns.begin(), callSigns.end());
  return scratch.run("dx", arguments, options);
}

// The run wrote `before`, then the report line of fatal error `number`, and exited with it.
inline void expectFatal(const RunResult& result, const std::string& before, int number) {
  EXPECT_EQ(result.status, number);
  ASSERT_EQ(result.output.substr(0, before.size()), before) << "output: '" << result.output << "'";
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", number);
  std::string line = result.output.substr(before.size());
  EXPECT_TRUE(std::regex_match(line, std::regex(std::string("Runtime error ") + digits +
                                                " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << "report line: '" << line << "'";
}

}  // namespace dxe2e
