/*
 * Checks how the administrator's options are kept per user section and how they survive a bad
 * file. The tests work on the options file in the user data folder, writing it through the options
 * class and then damaging it or giving it a wrong entry. After such a file, loading leaves the
 * defaults, and once the options are saved the old bytes are found beside the file under
 * ".damaged".
 */
#include "administration/program/AdministratorOptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "foundation/OptionsEntityBoolean.h"
#include "foundation/PathHelpers.h"

namespace {

TEST(AdministratorOptionsTest, TheFileLiesInTheUsersFolderAndTheDefaultSectionIsCurrent) {
  CAdministratorOptions options;
  CCoreString folder = GetUserDataFolder();
  CCoreString path = options.GetFilePath();
  CCoreString section = options.GetCurrentUserName();
  // The name is appended directly, so the folder has to end with a separator.
  EXPECT_EQ(std::string(path.GetBuffer()), std::string(folder.GetBuffer()) + "QVAdministrator.cfg");
  EXPECT_EQ(std::string(section.GetBuffer()), "administrator");
  EXPECT_EQ(options.GetOwner(), nullptr);
}

// Works in memory without a save. An address set in the default section is not visible from "Op1",
// and is still there after switching back.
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

// Binary mode keeps the bytes comparable one for one; a file that can't be opened gives an empty
// string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

TEST(AdministratorOptionsTest, AFileCutAtAnyLengthGivesTheDefaultsAndIsKept) {
  std::string path;
  {
    // The inner scope ends this object before its file is read and cut.
    CAdministratorOptions options;
    CCoreString file = options.GetFilePath();
    path = file.GetBuffer();
    ASSERT_TRUE(options.SetCentralServerAddress("srv:9000"));
    ASSERT_TRUE(options.SelectUser("op1"));
    ASSERT_TRUE(options.SetWindowPosition(48, 1, 2, 3, 4));
    ASSERT_TRUE(options.Save());
  }
  const std::string whole = ReadFile(path);
  ASSERT_FALSE(whole.empty());
  // Tries each proper prefix: a file of 100 bytes gives 99 passes, from 1 to 99. The empty and the
  // whole file are left out.
  for (size_t length = 1; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    // The copy of the previous pass is removed next, so a stale ".damaged" can't satisfy the check
    // below.
    WriteFile(path, whole.substr(0, length));
    (void)std::remove((path + ".damaged").c_str());
    CAdministratorOptions options;
    (void)options.Load();
    ASSERT_TRUE(options.SelectDefaultSection());
    CCoreString address;
    EXPECT_FALSE(options.GetCentralServerAddress(address));
    // Saving over a damaged file must succeed and still leave its exact bytes in the copy.
    ASSERT_TRUE(options.Save());
    EXPECT_EQ(ReadFile(path + ".damaged"), whole.substr(0, length));
  }
  (void)std::remove(path.c_str());
  (void)std::remove((path + ".damaged").c_str());
}

// Here the file is complete, but the entry with the address's id is a boolean instead of a text.
TEST(AdministratorOptionsTest, AnAddressOfAnotherKindGivesTheDefaultsAndIsKept) {
  std::string path;
  {
    CAdministratorOptions options;
    CCoreString file = options.GetFilePath();
    path = file.GetBuffer();
    // A valid entry beside the wrong one: that it is gone after loading shows that the whole file
    // is dropped, not just the bad entry.
    ASSERT_TRUE(options.SetWindowPosition(48, 1, 2, 3, 4));
    auto wrong = std::make_unique<COptionsEntityBoolean>(&options);
    wrong->SetOptionId(kOptionCentralServerAddress);
    ASSERT_TRUE(options.GetCurrentUser()->AddEntity(std::move(wrong)));
    ASSERT_TRUE(options.Save());
  }
  const std::string written = ReadFile(path);
  (void)std::remove((path + ".damaged").c_str());
  CAdministratorOptions options;
  // Any result other than kLoaded will do; the state afterwards is what counts.
  EXPECT_NE(options.Load(), EOptionsLoadResult::kLoaded);
  ASSERT_TRUE(options.SelectDefaultSection());
  CCoreString address;
  EXPECT_FALSE(options.GetCentralServerAddress(address));
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_FALSE(options.GetWindowPosition(48, left, top, width, height));
  ASSERT_TRUE(options.Save());
  EXPECT_EQ(ReadFile(path + ".damaged"), written);
  (void)std::remove(path.c_str());
  (void)std::remove((path + ".damaged").c_str());
}

}  // namespace
