// dx's reader of kivlo.cfg: line 1 alone, made to end with "\" where there is room.
#include "lookup/lookup_config.h"

#include <gtest/gtest.h>

#include <string>

#include "common/bounded_string.h"
#include "common/pending_error.h"
#include "tests/support/config_directory.h"

namespace {

using ConfigTest = ConfigDirectoryTest;

struct DirectoryCase {
  std::string content;
  std::string databaseDirectory;
};

// An unfinished last line is covered by the empty file, which gives the backslash alone. With 249
// characters the backslash fills the string to its 250; with 250 there is no room left and the
// line stays as it is.
TEST_F(ConfigTest, TheLookupCommandReadsLine1WithCapacity250) {
  const DirectoryCase cases[] = {
      {"C:\\DX\r\nsecond\r\n", "C:\\DX\\"},
      {"/srv/dx\nsecond\n", "/srv/dx\\"},
      {"", "\\"},
      {std::string(249, 'd') + "\r\n", std::string(249, 'd') + "\\"},
      {std::string(250, 'd') + "\r\n", std::string(250, 'd')},
      {std::string(90, 'd') + "\r\n", std::string(90, 'd') + "\\"},
  };
  for (const DirectoryCase& c : cases) {
    scratch.write("work/kivlo.cfg", c.content);
    BoundedString<250> directory;
    readDatabaseDirectory(directory);
    // No row may leave a pending error, neither the empty file nor the line that fills the string.
    EXPECT_EQ(takeError(), 0);
    EXPECT_EQ(directory.view(), c.databaseDirectory) << "content '" << c.content << "'";
  }
}

}  // namespace
