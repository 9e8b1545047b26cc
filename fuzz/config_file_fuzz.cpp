// The configuration file, as any bytes a sysop's editor could leave in kivlo.cfg, through both
// readers: readServerConfig and readDatabaseDirectory.
//
// The fields must match the reference reader exactly, and always hold: no field holds a line end
// or Ctrl-Z; every field of the server stays within 90 characters and the lookup command's
// database directory within 250; a database directory ends with "\" unless it fills its capacity;
// the route field has at least 6 characters. Neither reader may end the run (the file exists),
// write anything, leave an error pending or leave a file open.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/config.h"
#include "common/pending_error.h"
#include "fuzz/model.h"
#include "fuzz/support.h"

namespace {

using fuzz::quoted;

void checkField(const char* name, std::string_view field, std::string_view expected, std::size_t capacity) {
  FUZZ_REQUIRE(field.size() <= capacity, std::string(name) + " longer than " + std::to_string(capacity));
  FUZZ_REQUIRE(field.find_first_of("\r\n\x1a") == std::string_view::npos, std::string(name) + " holds a line end or Ctrl-Z: " + quoted(field));
  FUZZ_REQUIRE(field == expected, std::string(name) + " " + quoted(field) + ", expected " + quoted(expected));
}

void checkDatabaseDirectory(std::string_view directory, std::size_t capacity) {
  FUZZ_REQUIRE(directory.size() == capacity || (!directory.empty() && directory.back() == '\\'),
          "database directory does not end with a backslash: " + quoted(directory));
}

// The reader runs in the scratch directory, where kivlo.cfg is the second candidate; drive C is
// an empty directory, so the first and third candidates do not exist.
struct Setup {
  Setup() {
    fuzz::captureStandardOutput();
    std::string drive = fuzz::scratchPath("drive-c");
    fuzz::makeDirectories(drive);
    ::setenv("KIVLO_DRIVE_C", drive.c_str(), 1);
    FUZZ_REQUIRE(::chdir(fuzz::scratchDirectory().c_str()) == 0, "cannot enter the scratch directory");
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
  FUZZ_REQUIRE(end < 0, "readServerConfig ended the run with " + std::to_string(end));
  model::ServerConfig expected = model::readServerConfig(bytes);
  checkField("database directory", config.databaseDirectory, expected.databaseDirectory, 90);
  checkDatabaseDirectory(config.databaseDirectory, 90);
  checkField("outbound path", config.outboundPath, expected.outboundPath, 90);
  checkField("route field", config.routeField, expected.routeField, 90);
  FUZZ_REQUIRE(config.routeField.length() >= 6, "route field shorter than 6: " + quoted(config.routeField));
  checkField("from field", config.fromField, expected.fromField, 90);

  static BoundedString<250> directory;
  auto lookup = [&] { readDatabaseDirectory(directory); };
  end = fuzz::catchRunEnd(lookup);
  FUZZ_REQUIRE(end < 0, "readDatabaseDirectory ended the run with " + std::to_string(end));
  checkField("lookup database directory", directory, model::readDatabaseDirectory(bytes), 250);
  checkDatabaseDirectory(directory, 250);

  FUZZ_REQUIRE(!errorPending(), "an error is pending after reading the configuration");
  FUZZ_REQUIRE(fuzz::lowestFreeDescriptor() == lowest, "reading the configuration left a file open");
  FUZZ_REQUIRE(fuzz::takeStandardOutput().empty(), "reading the configuration wrote to standard output");
  return 0;
}
