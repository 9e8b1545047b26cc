// dx and the name stamp: a lookup that misses an index file in a sub-directory of idx that
// idx.stamp vouches for writes what it writes without the stamp, and lists no directory for it;
// once the directory changed, or without the stamp, it lists the directory as before. The
// listings are counted in process, through the system-call table.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/pending_error.h"
#include "common/system_calls.h"
#include "database/dx_database.h"
#include "tests/support/dx_e2e.h"
#include "tests/support/system_calls_guard.h"

namespace {

using namespace dxe2e;

const char* const kSource = "QQ1AA In the hills|\nQQ2BB By the sea|\nK1ABC Contest|\n";

// The databases of the cases: as built, with the stamp; the same without it; and one whose idx/Q
// changed after the build.
class DxStampTest : public testing::Test {
 protected:
  void SetUp() override {
    takeError();
    scratch.write("dx.txt", kSource);
    for (const char* name : {"stamped", "plain", "changed"})
      ASSERT_EQ(scratch.run("dxdb", {"build", "dx.txt", name}).status, 0) << name;
    ASSERT_TRUE(scratch.exists("stamped/idx.stamp"));
    std::filesystem::remove(scratch.path("plain/idx.stamp"));
    ::chmod(scratch.path("changed/idx/Q").c_str(), 0700);
  }

  // The directory listings (getdents calls) of a lookup of `callSign` in the database `name`.
  int listingsOf(const std::string& name, const std::string& callSign) {
    static int listings = 0;
    listings = 0;
    DxDatabase database;
    openDatabase(database, scratch.path(name) + "\\");
    EXPECT_EQ(takeError(), 0);
    TextFile sink;
    createForWriting(sink, scratch.path("report.txt"));
    EXPECT_EQ(takeError(), 0);
    {
      SystemCallsGuard guard;
      systemCalls.getdents = [](int fd, void* buffer, std::size_t count) {
        ++listings;
        return realSystemCalls.getdents(fd, buffer, count);
      };
      lookUpCallSign(database, BoundedString<7>(callSign), sink);
    }
    close(sink);
    closeDatabase(database);
    EXPECT_EQ(takeError(), 0);
    return listings;
  }

  Scratch scratch;
};

TEST_F(DxStampTest, AMissIsTheSameReportWithOrWithoutTheStamp) {
  const std::vector<std::string> calls = {"QR1XX", "qq3cc", "QQ1AA", "ZZ9ZZ"};
  const std::string expected = group(notFound("QR1XX")) + group(notFound("QQ3CC")) +
                               group("\r\nInfo on: QQ1AA\r\nIn the hills\r\n") +
                               group(notFound("ZZ9ZZ"));
  for (const char* name : {"stamped", "plain", "changed"}) {
    writeConfig(scratch, scratch.path(name));
    RunResult result = runDx(scratch, calls);
    EXPECT_EQ(result.status, 0) << name;
    EXPECT_EQ(result.output, expected) << name;
  }
}

TEST_F(DxStampTest, AMissInAStampedDirectoryListsNothing) {
  struct Case {
    const char* database;
    const char* callSign;
    bool lists;
  };
  const Case cases[] = {
      {"stamped", "QR1XX", false},  // idx\Q\QR.idx is missing, and idx\Q is as stamped
      {"stamped", "QQ1AA", false},  // found by its exact name
      {"stamped", "ZZ9ZZ", true},   // idx\Z is missing: idx itself is listed, as it has no line
      {"plain", "QR1XX", true},    {"plain", "QQ1AA", false},
      {"changed", "QR1XX", true},  // idx\Q changed after the build
      {"changed", "QQ1AA", false},
  };
  for (const Case& c : cases) {
    int listings = listingsOf(c.database, c.callSign);
    if (c.lists) {
      EXPECT_GT(listings, 0) << c.database << " " << c.callSign;
    } else {
      EXPECT_EQ(listings, 0) << c.database << " " << c.callSign;
    }
  }
}

}  // namespace
