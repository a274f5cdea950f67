#include "administration/program/AdministratorOptions.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/PathHelpers.h"

namespace {

TEST(AdministratorOptionsTest, TheFileLiesInTheUsersFolderAndTheDefaultSectionIsCurrent) {
  CAdministratorOptions options;
  CCoreString folder = GetUserDataFolder();
  CCoreString path = options.GetFilePath();
  CCoreString section = options.GetCurrentUserName();
  EXPECT_EQ(std::string(path.GetBuffer()), std::string(folder.GetBuffer()) + "QVAdministrator.cfg");
  EXPECT_EQ(std::string(section.GetBuffer()), "administrator");
  EXPECT_EQ(options.GetOwner(), nullptr);
}

TEST(AdministratorOptionsTest, TheAddressIsATextOfTheCurrentSection) {
  CAdministratorOptions options;
  CCoreString address;
  EXPECT_FALSE(options.GetCentralServerAddress(address));
  ASSERT_TRUE(options.SetCentralServerAddress("srv:9000"));
  ASSERT_TRUE(options.GetCentralServerAddress(address));
  EXPECT_EQ(std::string(address.GetBuffer()), "srv:9000");
  ASSERT_TRUE(options.SelectUser("Op1"));
  EXPECT_FALSE(options.GetCentralServerAddress(address));
  ASSERT_TRUE(options.SelectDefaultSection());
  EXPECT_TRUE(options.GetCentralServerAddress(address));
}

}  // namespace
