/*
 * Loads the build's version information and checks the texts read from it, including keys that
 * must give an empty string.
 */
#include "foundation/VersionInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(CCoreString s) { return s.GetBuffer(); }

TEST(VersionInfoTest, GivesTheBuildsVersionTexts) {
  const CVersionInfo info;
  // Fatal, since without loaded data the later checks would mean nothing.
  ASSERT_TRUE(info.IsLoaded());
  const std::string version = Text(info.GetProductVersion());
  EXPECT_EQ(version.compare(0, 4, "1.6."), 0) << version;
  EXPECT_EQ(Text(info.GetStringValue("fileversion")), version);
  EXPECT_EQ(Text(info.GetStringValue("ProductName")), "Quindralvestone");
  EXPECT_TRUE(info.GetStringValue("CompanyName").IsEmpty());
  EXPECT_TRUE(info.GetStringValue("").IsEmpty());
}

}  // namespace
