/*
 * Checks how a "server:port" text is split, how a decimal number is read out of a text, and how a
 * name and a port are joined. The table tests preset their outputs with marker values ("old", 7
 * and 42), so a row shows whether a function wrote an output or left it alone. Joining is compared
 * with fixed text and then undone by splitting again.
 */
#include "foundation/ServerAndPort.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(CCoreString s) { return s.GetBuffer(); }

TEST(ServerAndPortTest, SplitsAtTheFirstColon) {
  // Ports from 2 to 65534 are accepted: 1 and 65535 give false, yet the name and the number read
  // are still stored. A text without a colon empties the name and sets port 0.
  const struct {
    const char* text;
    bool result;
    const char* name;
    int32_t port;
  } cases[] = {
      {"server:8107", true, "server", 8107},
      {"server", false, "", 0},
      {"server:", false, "server", 0},
      {"server:1", false, "server", 1},
      {"server:2", true, "server", 2},
      {"server:65534", true, "server", 65534},
      {"server:65535", false, "server", 65535},
      {"server:-5", false, "server", -5},
      {"server:80x", true, "server", 80},
      {"server: 80", true, "server", 80},
      {"server:x80", false, "server", 0},
      {"a:b:80", false, "a", 0},
      {":8107", true, "", 8107},
      {"server:99999999999", false, "server", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CCoreString name("old");
    int32_t port = 7;
    EXPECT_EQ(SplitServerAndPort(c.text, &name, &port), c.result);
    EXPECT_EQ(Text(name), c.name);
    EXPECT_EQ(port, c.port);
  }
}

TEST(ServerAndPortTest, ReadsADecimalNumberWhereItStandsAndMovesPastIt) {
  const struct {
    const char* text;
    size_t start;
    bool result;
    size_t end;
    int64_t value;
  } cases[] = {
      {"8107", 0, true, 4, 8107},
      {"1.22.3", 2, true, 4, 22},
      {" \t-5x", 0, true, 4, -5},
      {"+7", 0, true, 2, 7},
      {"99999999999999999999", 0, true, 20, int64_t{1} << 40},
      {"-", 0, false, 0, 42},
      {"x1", 0, false, 0, 42},
      {"12", 2, false, 2, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    size_t position = c.start;
    int64_t value = 42;
    EXPECT_EQ(ReadDecimalNumber(c.text, &position, &value), c.result);
    // A failed read must leave the position at its start, as for "12" from 2, where no digit is
    // left.
    EXPECT_EQ(position, c.result ? c.end : c.start);
    EXPECT_EQ(value, c.value);
  }
}

TEST(ServerAndPortTest, AnEmptyTextLeavesTheOutputs) {
  CCoreString name("old");
  int32_t port = 7;
  EXPECT_FALSE(SplitServerAndPort("", &name, &port));
  EXPECT_EQ(Text(name), "old");
  EXPECT_EQ(port, 7);
}

TEST(ServerAndPortTest, JoinsNameAndPort) {
  EXPECT_EQ(Text(JoinServerAndPort("host", 8106)), "host:8106");
  CCoreString name;
  int32_t port = 0;
  EXPECT_TRUE(SplitServerAndPort(JoinServerAndPort("host", 8106), &name, &port));
  EXPECT_EQ(Text(name), "host");
  EXPECT_EQ(port, 8106);
}

}  // namespace
