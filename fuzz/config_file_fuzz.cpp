// The configuration file, as any bytes a sysop's editor could leave in kivlo.cfg, through both
// readers: readServerConfig and readDatabaseDirectory.
//
// The fields must match the reference reader exactly, and always hold: no field holds a line end
// or Ctrl-Z; lines 1 and 2 stay within 250 characters and lines 3 and 4 within 90, and a longer
// line ends the run with error 13 instead of being cut; a database directory ends with "\" unless
// it fills its capacity; the route field has at least 6 characters. Otherwise neither reader may
// end the run (the file exists), write anything, leave an error pending or leave a file open.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/pending_error.h"
#include "fuzz/model.h"
#include "fuzz/support.h"
#include "lookup/lookup_config.h"
#include "server/server_config.h"

namespace {

using fuzz::quoted;

void checkField(const char* name, std::string_view field, std::string_view expected,
                std::size_t capacity) {
  FUZZ_REQUIRE(field.size() <= capacity,
               std::string(name) + " longer than " + std::to_string(capacity));
  FUZZ_REQUIRE(field.find_first_of("\r\n\x1a") == std::string_view::npos,
               std::string(name) + " holds a line end or Ctrl-Z: " + quoted(field));
  FUZZ_REQUIRE(field == expected,
               std::string(name) + " " + quoted(field) + ", expected " + quoted(expected));
}

void checkDatabaseDirectory(std::string_view directory, std::size_t capacity) {
  FUZZ_REQUIRE(directory.size() == capacity || (!directory.empty() && directory.back() == '\\'),
               "database directory does not end with a backslash: " + quoted(directory));
}

// After a run that ended with error 13: its report line is the only output; the configuration
// file stays open, as the end of a run leaves files to the system, and the error stays pending.
// Both are cleared for the next input.
void endedRun(int lowest) {
  std::string output = fuzz::takeStandardOutput();
  FUZZ_REQUIRE(fuzz::isReportLine(output, 13), "an over-long line wrote " + quoted(output));
  takeError();
  ::close(lowest);  // the configuration file took the lowest free descriptor
}

// The reader runs in the scratch directory, where kivlo.cfg is the second candidate; drive C is
// an empty directory, so the first and third candidates do not exist.
struct Setup {
  Setup() {
    fuzz::captureStandardOutput();
    std::string drive = fuzz::scratchPath("drive-c");
    fuzz::makeDirectories(drive);
    ::setenv("KIVLO_DRIVE_C", drive.c_str(), 1);
    FUZZ_REQUIRE(::chdir(fuzz::scratchDirectory().c_str()) == 0,
                 "cannot enter the scratch directory");
    path = fuzz::scratchPath("kivlo.cfg");
  }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::writeFile(setup.path, bytes);
  int lowest = fuzz::lowestFreeDescriptor();

  static ServerConfig config;
  config.routeField = "      ";
  auto server = [&] { readServerConfig(config); };
  int end = fuzz::catchRunEnd(server);
  model::ServerConfig expected = model::readServerConfig(bytes);
  if (expected.overlongLine != 0) {
    FUZZ_REQUIRE(end == 13, "readServerConfig ended with " + std::to_string(end) +
                                " at the over-long line " + std::to_string(expected.overlongLine) +
                                ", expected 13");
    endedRun(lowest);
  } else {
    FUZZ_REQUIRE(end < 0, "readServerConfig ended the run with " + std::to_string(end));
    checkField("database directory", config.databaseDirectory, expected.databaseDirectory, 250);
    checkDatabaseDirectory(config.databaseDirectory, 250);
    checkField("outbound path", config.outboundPath, expected.outboundPath, 250);
    checkField("route field", config.routeField, expected.routeField, 90);
    FUZZ_REQUIRE(config.routeField.length() >= 6,
                 "route field shorter than 6: " + quoted(config.routeField));
    checkField("from field", config.fromField, expected.fromField, 90);
  }

  static BoundedString<250> directory;
  auto lookup = [&] { readDatabaseDirectory(directory); };
  end = fuzz::catchRunEnd(lookup);
  std::optional<std::string> expectedDirectory = model::readDatabaseDirectory(bytes);
  if (!expectedDirectory) {
    FUZZ_REQUIRE(end == 13, "readDatabaseDirectory ended with " + std::to_string(end) +
                                " at an over-long line 1");
    endedRun(lowest);
  } else {
    FUZZ_REQUIRE(end < 0, "readDatabaseDirectory ended the run with " + std::to_string(end));
    checkField("lookup database directory", directory, *expectedDirectory, 250);
    checkDatabaseDirectory(directory, 250);
  }

  FUZZ_REQUIRE(!errorPending(), "an error is pending after reading the configuration");
  FUZZ_REQUIRE(fuzz::lowestFreeDescriptor() == lowest,
               "reading the configuration left a file open");
  FUZZ_REQUIRE(fuzz::takeStandardOutput().empty(),
               "reading the configuration wrote to standard output");
  return 0;
}
