// The name stamp in process: its lines, the lookup form of a name, and what a lookup of a
// missing index file does with it: no listing of a directory that the stamp vouches for, and
// the listing as before wherever the stamp cannot vouch (the directory changed, another letter
// case asked for, no stamp, a stamp that does not parse).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "common/pending_error.h"
#include "common/system_calls.h"
#include "database/dx_database.h"
#include "tests/support/scratch.h"
#include "tests/support/system_calls_guard.h"

namespace {

TEST(NameStampLine, IsReadBackAsWrittenAndNothingElseIsRead) {
  const StampedDirectory stamped{.inode = 1837261, .seconds = 1798012345, .nanoseconds = 1234};
  const std::string line(nameStampLine("V", stamped).view());
  EXPECT_EQ(line, "V 1837261 1798012345.000001234\r\n");
  std::string_view name;
  StampedDirectory read;
  ASSERT_TRUE(parseNameStampLine(std::string_view(line).substr(0, line.size() - 1), name, read));
  EXPECT_EQ(name, "V");
  EXPECT_EQ(read, stamped);

  const char* refused[] = {
      "",
      "V",
      "V 1837261",
      " 1837261 1798012345.000001234",
      "V  1837261 1798012345.000001234",
      "V 1837261 1798012345",
      "V 1837261 1798012345.1234",
      "V 1837261 1798012345.0000012345",
      "V 1837261 1798012345.000001234 ",
      "V -1837261 1798012345.000001234",
      "V 1837261x 1798012345.000001234",
      "V 18372610000000000000 1798012345.000001234",  // 20 digits
  };
  for (const char* text : refused) {
    EXPECT_FALSE(parseNameStampLine(text, name, read)) << "'" << text << "'";
  }
}

TEST(LookupForm, IsUpperCaseButForAFinalDotIdx) {
  const std::pair<const char*, bool> cases[] = {
      {"QQ.idx", true},  {"VA3A.idx", true}, {"Q", true},           {"3Y.idx", true},
      {"QQ", true},      {"Q-1.idx", true},  {"qq.idx", false},     {"QQ.IDX", false},
      {"Qq.idx", false}, {"QQ.Idx", false},  {"QQ.idx.idx", false}, {"QQ.iDX", false},
      {"idx", false},
  };
  for (const auto& [name, form] : cases) EXPECT_EQ(isLookupForm(name), form) << name;
}

// Counts the directory listings of the run through the system-call table.
int listings = 0;
ssize_t countedGetdents(int fd, void* buffer, std::size_t count) {
  ++listings;
  return realSystemCalls.getdents(fd, buffer, count);
}

class StampedLookupTest : public testing::Test {
 protected:
  void SetUp() override {
    takeError();
    listings = 0;
    scratch.write("db/idx/Q/QQ.idx", "0\r\n0\r\n");
    scratch.write("db/idx/K/K1.idx", "0\r\n0\r\n");
  }
  void TearDown() override { takeError(); }

  // A stamp line for db/idx/NAME as it stands now.
  std::string lineFor(const std::string& name) {
    struct stat status;
    EXPECT_EQ(::stat(scratch.path("db/idx/" + name).c_str(), &status), 0);
    return std::string(nameStampLine(name, stampedDirectoryOf(status)).view());
  }

  // Opens db\`name` as a lookup opens an index file; returns the error number and counts the
  // listings on the way.
  std::uint16_t open(const std::string& name) {
    Directory directory;
    openDirectory(directory, scratch.path("db"));
    EXPECT_EQ(takeError(), 0);
    NameStamp stamp;
    stamp.reset(directory.base());
    directory.knownNames(&stamp);
    SystemCallsGuard guard;
    systemCalls.getdents = countedGetdents;
    TextFile file;
    openForReading(file, directory, name);
    std::uint16_t error = takeError();
    if (error == 0) close(file);
    systemCalls = realSystemCalls;
    closeDirectory(directory);
    takeError();
    return error;
  }

  Scratch scratch;
};

TEST_F(StampedLookupTest, AMissingIndexFileInAStampedDirectoryNeedsNoListing) {
  scratch.write("db/idx.stamp", lineFor("K") + lineFor("Q"));
  EXPECT_EQ(open("idx\\Q\\QR.idx"), 2);
  EXPECT_EQ(listings, 0);
  EXPECT_EQ(open("idx\\Q\\QQ.idx"), 0) << "a file that is there opens as before";
  EXPECT_EQ(listings, 0);
  EXPECT_EQ(open("idx\\Z\\ZZ.idx"), 3) << "a missing directory is still error 3";
}

TEST_F(StampedLookupTest, WhereTheStampCannotVouchTheDirectoryIsListedAsBefore) {
  struct Case {
    const char* what;
    std::string stamp;
    const char* asked;
  };
  const std::string sound = lineFor("Q");
  const Case cases[] = {
      {"no stamp", "", "idx\\Q\\QR.idx"},
      {"the line of another directory", lineFor("K"), "idx\\Q\\QR.idx"},
      {"its inode and time under another name", "K" + sound.substr(1), "idx\\Q\\QR.idx"},
      {"a line that does not parse", sound.substr(0, sound.size() - 3) + "\r\n", "idx\\Q\\QR.idx"},
      {"a last line without its line end", sound.substr(0, sound.size() - 2), "idx\\Q\\QR.idx"},
      {"a name in another letter case", sound, "idx\\Q\\qr.idx"},
  };
  for (const Case& c : cases) {
    if (c.stamp.empty()) {
      ::unlink(scratch.path("db/idx.stamp").c_str());
    } else {
      scratch.write("db/idx.stamp", c.stamp);
    }
    listings = 0;
    EXPECT_EQ(open(c.asked), 2) << c.what;
    EXPECT_GT(listings, 0) << c.what;
  }
}

TEST_F(StampedLookupTest, ADirectoryChangedSinceItsStampIsListedAndItsCaseVariantFound) {
  scratch.write("db/idx.stamp", lineFor("Q"));
  const std::string stamped = lineFor("Q");
  // The change must reach the directory's status-change time; on a file system with a coarse
  // clock it may take a tick until it does.
  do {
    ::unlink(scratch.path("db/idx/Q/qr.idx").c_str());
    scratch.write("db/idx/Q/qr.idx", "7\r\n7\r\n");
  } while (lineFor("Q") == stamped);
  EXPECT_EQ(open("idx\\Q\\QR.idx"), 0);
  EXPECT_GT(listings, 0);
}

}  // namespace
