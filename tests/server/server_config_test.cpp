// kivlo's reader of kivlo.cfg: its four lines, used as they stand.
#include "server/server_config.h"

#include <gtest/gtest.h>

#include <string>

#include "common/pending_error.h"
#include "tests/support/config_directory.h"

namespace {

class ConfigTest : public ConfigDirectoryTest {
 protected:
  // The current directory is "work" and nothing is written to fbb/kivlo.cfg, so this file is the
  // candidate that gets read. Each call fills a new ServerConfig, so no field carries over from
  // the row before. Missing lines are no error: even empty content must leave no pending error.
  ServerConfig serverConfig(const std::string& content) {
    scratch.write("work/kivlo.cfg", content);
    ServerConfig config;
    readServerConfig(config);
    EXPECT_EQ(takeError(), 0);
    return config;
  }
};

struct ServerCase {
  std::string content;
  std::string databaseDirectory;
  std::string outboundPath;
  std::string routeField;
  std::string fromField;
};

TEST_F(ConfigTest, ServerLinesAreUsedAsTheyStand) {
  // Directory lines just below, at and above 90 characters must all come back whole. The longest
  // ends in a different text, so a cut at 90 would show.
  const std::string line89(89, 'd');
  const std::string line90(90, 'd');
  const std::string line100 = std::string(90, 'e') + "\\tail+10!";
  const ServerCase cases[] = {
      {"C:\\DX\r\nc:\\fbb\\mail.in\r\nAB\r\nKIVLO\r\n", "C:\\DX\\", "c:\\fbb\\mail.in", "AB    ",
       "KIVLO"},
      {"C:\\DX\nmail.in\nROUTE1\nFROM\n", "C:\\DX\\", "mail.in", "ROUTE1", "FROM"},
      {"C:\\DX", "C:\\DX\\", "", "      ", ""},
      {"C:\\DX\\\r\n", "C:\\DX\\", "", "      ", ""},
      {"\r\nout\r\n", "\\", "out", "      ", ""},
      {"", "\\", "", "      ", ""},
      {"  C:\\DX  \r\n out \r\n", "  C:\\DX  \\", " out ", "      ", ""},
      {line89 + "\r\n", line89 + "\\", "", "      ", ""},
      {line90 + "\r\nout\r\n", line90 + "\\", "out", "      ", ""},
      {line100 + "\r\nout\r\n", line100 + "\\", "out", "      ", ""},
      {std::string(250, 'd') + "\r\n" + std::string(250, 'o') + "\r\n" + std::string(90, 'r') +
           "\r\n" + std::string(90, 'f') + "\r\n",
       std::string(250, 'd'), std::string(250, 'o'), std::string(90, 'r'), std::string(90, 'f')},
      {"D\r\nO\r\nEIGHT888\r\nF\r\nfifth\r\n", "D\\", "O", "EIGHT888", "F"},
      {"D\r\nO\r\n\x1aROUTE\r\nFROM\r\n", "D\\", "O", "      ", ""},
      {"D\r\n\r\n\r\nF\r\n", "D\\", "", "      ", "F"},
  };
  for (const ServerCase& c : cases) {
    ServerConfig config = serverConfig(c.content);
    EXPECT_EQ(config.databaseDirectory.view(), c.databaseDirectory)
        << "content '" << c.content << "'";
    EXPECT_EQ(config.outboundPath.view(), c.outboundPath) << "content '" << c.content << "'";
    EXPECT_EQ(config.routeField.view(), c.routeField) << "content '" << c.content << "'";
    EXPECT_EQ(config.fromField.view(), c.fromField) << "content '" << c.content << "'";
  }
}

}  // namespace
