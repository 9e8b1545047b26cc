// A prefix index file, as any bytes, through readPrefixRange (the two numbers of a range, with
// the error checks of a lookup) and through readInteger read to the end of the file.
//
// The range must be the reference reader's, with the sorted mark exactly where the reference finds
// it, or the run must end with fatal I/O error 106 and its report line exactly when the reference
// finds a number that is not valid. readInteger, number
// by number, must give the reference values, store 106 (and give 0) exactly where the reference
// finds an invalid number, and atEnd must agree with the reference after every number. No file
// may be left open.
#include <cstdint>
#include <string>

#include "common/directory.h"
#include "common/pending_error.h"
#include "common/text_file.h"
#include "database/dx_database.h"
#include "fuzz/model.h"
#include "fuzz/support.h"

namespace {

using fuzz::quoted;

struct Setup {
  Setup() {
    fuzz::captureStandardOutput();
    openDirectory(directory, fuzz::scratchDirectory());
    FUZZ_REQUIRE(takeError() == 0, "cannot open the scratch directory");
    directory.label(fuzz::scratchLabel());  // so that a diagnostic names range.idx where it is
    path = fuzz::scratchPath("range.idx");
  }
  Directory directory;
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::writeFile(setup.path, bytes);
  int lowest = fuzz::lowestFreeDescriptor();

  // The range, as a lookup reads it.
  model::TextReader reference(bytes);
  std::optional<std::int32_t> first = reference.readInteger();
  std::string rest;
  std::optional<std::int32_t> last = first ? reference.readInteger(rest, 255) : std::nullopt;
  // The sorted mark: "sorted" between blanks after the last number, on a line not cut.
  const bool marked = model::isSortedMark(rest);
  PrefixRange range;
  bool opened = false;
  auto read = [&] { opened = readPrefixRange(setup.directory, "range.idx", range); };
  int end = fuzz::catchRunEnd(read);
  if (first && last) {
    FUZZ_REQUIRE(end < 0, "readPrefixRange ended the run with " + std::to_string(end) + " on " +
                              quoted(bytes));
    FUZZ_REQUIRE(opened, "readPrefixRange did not open the index file");
    FUZZ_REQUIRE(range.first == *first && range.last == *last,
                 "range " + std::to_string(range.first) + ".." + std::to_string(range.last) +
                     ", expected " + std::to_string(*first) + ".." + std::to_string(*last) +
                     " from " + quoted(bytes));
    FUZZ_REQUIRE(range.sorted == marked, std::string("the sorted mark was ") +
                                             (range.sorted ? "" : "not ") + "taken from " +
                                             quoted(bytes));
  } else {
    FUZZ_REQUIRE(end == 106, "readPrefixRange ended with " + std::to_string(end) +
                                 " instead of 106 on " + quoted(bytes));
    std::string report = fuzz::takeStandardOutput();
    FUZZ_REQUIRE(fuzz::isReportLine(report, 106), "report line " + quoted(report));
    takeError();
    fuzz::closeDescriptorsFrom(lowest);  // the index file that the end of the run left open
  }
  FUZZ_REQUIRE(fuzz::lowestFreeDescriptor() == lowest, "readPrefixRange left a file open");
  FUZZ_REQUIRE(!errorPending(), "an error is pending after readPrefixRange");

  // Every number of the file, as readInteger reads them. After an invalid number the reading
  // position is not specified, so from there on only the form of the results is checked.
  static TextFile file;
  openForReading(file, setup.path);
  FUZZ_REQUIRE(takeError() == 0, "cannot open the index file");
  model::TextReader numbers(bytes);
  bool inStep = true;
  for (int count = 0; count < 200; ++count) {
    std::int32_t value = readInteger(file);
    std::uint16_t error = takeError();
    FUZZ_REQUIRE(error == 0 || error == 106, "readInteger stored " + std::to_string(error));
    FUZZ_REQUIRE(error == 0 || value == 0,
                 "readInteger gave " + std::to_string(value) + " with error 106");
    bool atTheEnd = atEnd(file);
    FUZZ_REQUIRE(takeError() == 0, "atEnd stored an error");
    if (inStep) {
      std::optional<std::int32_t> expected = numbers.readInteger();
      FUZZ_REQUIRE((error == 0) == expected.has_value(),
                   "number " + std::to_string(count + 1) + ": error " + std::to_string(error) +
                       " disagrees with the reference on " + quoted(bytes));
      if (expected) {
        FUZZ_REQUIRE(value == *expected, "number " + std::to_string(count + 1) + " is " +
                                             std::to_string(value) + ", expected " +
                                             std::to_string(*expected) + " from " + quoted(bytes));
        FUZZ_REQUIRE(
            atTheEnd == numbers.atEnd(),
            "atEnd disagrees with the reference after number " + std::to_string(count + 1));
      } else {
        inStep = false;
      }
    }
    if (atTheEnd) break;
  }
  close(file);
  FUZZ_REQUIRE(takeError() == 0, "closing the index file failed");
  FUZZ_REQUIRE(fuzz::lowestFreeDescriptor() == lowest, "reading the numbers left a file open");
  return 0;
}
