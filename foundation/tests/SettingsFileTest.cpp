/*
 * Checks ReadSettingsFile on real files in a temporary folder, and SettingsFileLineKey on single
 * lines. The fixture writes a file and reads it into its own strings, and the tests compare the
 * result, the problem text and the values. The strings outlive a read, and a missing file leaves
 * them as they were, so a test that reads repeatedly must clear them to see only the newest
 * values.
 */
#include "foundation/SettingsFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// A settings file of two keys (the second one accepting digits only) in a
// temporary folder.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the name needs a writable buffer and is stored only
    // after the call.
    std::string pattern =
        std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") + "/qv-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    m_path = m_folder + "/test.settings";
  }
  void TearDown() override {
    // rmdir takes only an empty folder, so the file must go first.
    unlink(m_path.c_str());
    rmdir(m_folder.c_str());
  }

  void Write(const std::string& text, mode_t mode = 0600) {
    std::ofstream(m_path, std::ios::binary | std::ios::trunc) << text;
    // The mode is set after writing because the umask limits what a new file gets and an existing
    // file keeps its mode.
    ASSERT_EQ(chmod(m_path.c_str(), mode), 0);
  }
  ESettingsFileResult Read(ESettingsFileOwner owner = ESettingsFileOwner::kUser) {
    const CSettingsFileKey keys[] = {
        {"name", &m_name, {}},
        {"count", &m_count,
         [](const std::string& v) { return v.find_first_not_of("0123456789") == std::string::npos; }},
    };
    return ReadSettingsFile(m_path, 64, owner, keys, &m_problem, &m_lines);
  }

  std::string m_folder;
  std::string m_path;
  std::string m_name;
  std::string m_count;
  std::string m_problem;
  int32_t m_lines = -1;
};

TEST_F(SettingsFileTest, ReadsOrRefusesByLine) {
  struct Case {
    const char* text;
    ESettingsFileResult result;
    const char* problem;
    const char* name;
    const char* count;
  };
  const Case cases[] = {
      {"", ESettingsFileResult::kRead, "", "", ""},
      {"# note\n\n name = a b \r\ncount=12\n", ESettingsFileResult::kRead, "", "a b", "12"},
      {"name = x = y", ESettingsFileResult::kRead, "", "x = y", ""},
      {"name =\n", ESettingsFileResult::kRead, "", "", ""},
      {"\nname\n", ESettingsFileResult::kRefused, "line 2: no \"key = value\"", "", ""},
      {"other = 1\n", ESettingsFileResult::kRefused, "line 1: unknown key", "", ""},
      {"Name = 1\n", ESettingsFileResult::kRefused, "line 1: unknown key", "", ""},
      {"name = a\n#\nname = b\n", ESettingsFileResult::kRefused, "line 3: name is given twice", "a", ""},
      {"count = 1x\n", ESettingsFileResult::kRefused, "line 1: bad count", "", "1x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m_name.clear();
    m_count.clear();
    Write(c.text);
    EXPECT_EQ(Read(), c.result);
    EXPECT_EQ(m_problem, c.problem);
    EXPECT_EQ(m_name, c.name);
    EXPECT_EQ(m_count, c.count);
  }
}

TEST_F(SettingsFileTest, CountsLinesForChecksAfterTheRead) {
  Write("name = a\n\n# end\n");
  EXPECT_EQ(Read(), ESettingsFileResult::kRead);
  EXPECT_EQ(m_lines, 3);
}

TEST_F(SettingsFileTest, MissingFileGivesNoKeys) {
  m_name = "kept";
  EXPECT_EQ(Read(), ESettingsFileResult::kRead);
  EXPECT_EQ(m_problem, "");
  EXPECT_EQ(m_name, "kept");
}

TEST_F(SettingsFileTest, RefusesTheWholeFileBeforeItsLines) {
  Write("name = a\n", 0644);
  EXPECT_EQ(Read(ESettingsFileOwner::kUser), ESettingsFileResult::kRefused);
  EXPECT_EQ(m_problem, "the file is another user's or may be read or written by group or others");
  EXPECT_EQ(Read(ESettingsFileOwner::kAny), ESettingsFileResult::kRefused);
  EXPECT_EQ(m_problem, "the file may be read or written by group or others");
  EXPECT_EQ(m_name, "");

  // 65 bytes are one more than the limit of 64 given in Read. The text would pass as a comment
  // line, so only its size can refuse it.
  Write(std::string(65, '#'));
  EXPECT_EQ(Read(), ESettingsFileResult::kRefused);
  EXPECT_EQ(m_problem, "the file is too large");

  unlink(m_path.c_str());
  m_path = m_folder;
  EXPECT_EQ(Read(), ESettingsFileResult::kRefused);
  EXPECT_EQ(m_problem, "not a plain file");
  // TearDown unlinks m_path before it removes the folder, so the path must name the file again.
  m_path = m_folder + "/test.settings";
}

TEST(SettingsFileLineKeyTest, FindsTheKeyTheReaderWouldTake) {
  EXPECT_EQ(SettingsFileLineKey("  name\t= a = b\r"), "name");
  EXPECT_EQ(SettingsFileLineKey(" = a"), "");
  for (const char* line : {"", " \r", "# name = a", "name"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(SettingsFileLineKey(line), "");
  }
}

}  // namespace
