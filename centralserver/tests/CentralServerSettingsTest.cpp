// QVCentralServer.settings as the installation writes it, and the files it
// refuses.

#include "centralserver/CentralServerSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "CentralServerTestSupport.h"
#include "centralserver/PasswordHash.h"
#include "support/TemporaryFolder.h"

namespace {

// Checks how the settings file is read, refused and edited, and how password hashes behave. Read
// writes a file with a given text and mode and loads it into the fixture's one settings object, so
// repeated calls also show that a load replaces what an earlier one left. A refused file has to
// leave the defaults in place, and its message must not repeat what the file held. The hash test
// at the end needs neither file nor fixture.
class SettingsTest : public ::testing::Test {
 protected:
  ECentralServerSettingsResult Read(const std::string& text, mode_t mode = 0600) {
    EXPECT_TRUE(WriteSettingsFile(m_folder, text, mode));
    return m_settings.Load(m_folder.PathOf(kCentralServerSettingsFileName), &m_problem);
  }

  std::string ReadSettingsText() {
    // Read byte for byte, so that a lost blank line or a changed line ending shows in the
    // comparison.
    std::ifstream in(m_folder.PathOf(kCentralServerSettingsFileName), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  CTemporaryFolder m_folder{"cs-settings"};
  CCentralServerSettings m_settings;
  std::string m_problem;
};

TEST_F(SettingsTest, AMissingFileGivesNoAdministratorAndTheDefaultCost) {
  // No file was written here: an absent file counts as read, not as refused, and leaves the
  // defaults.
  EXPECT_EQ(m_settings.Load(m_folder.PathOf(kCentralServerSettingsFileName), &m_problem),
            ECentralServerSettingsResult::kRead);
  EXPECT_FALSE(m_settings.HasInitialAdministrator());
  EXPECT_EQ(m_settings.GetHashOperations(), CPasswordHash::kDefaultOperations);
  EXPECT_EQ(m_settings.GetHashMemoryBytes(), CPasswordHash::kDefaultMemoryBytes);
}

TEST_F(SettingsTest, KeysAndValuesAreReadWithoutTheirBlanks) {
  // The first key has blanks on both sides and a carriage return to strip, the second has none
  // around its equals sign, and "two words" must keep the blank inside it.
  ASSERT_EQ(Read("# installation\n\n  initial_administrator_name =  admin \r\n"
                 "initial_administrator_password=two words\npassword_hash_operations = 3\n"
                 "password_hash_memory = 65536\n"),
            ECentralServerSettingsResult::kRead);
  EXPECT_EQ(m_settings.GetInitialAdministratorName(), "admin");
  EXPECT_EQ(m_settings.GetInitialAdministratorPassword(), "two words");
  EXPECT_EQ(m_settings.GetHashOperations(), 3U);
  EXPECT_EQ(m_settings.GetHashMemoryBytes(), 65536U);
}

TEST_F(SettingsTest, RefusedFilesNameNoValue) {
  struct Case {
    const char* what;
    std::string text;
    mode_t mode;
  };
  // Where the rule under test is not the value, the value is a valid one: the group-writable file
  // and the repeated key both use 2 operations, so only the mode or the repetition can cause the
  // refusal.
  const Case cases[] = {
      {"readable by others", "initial_administrator_name = SecretValue1\n", 0644},
      {"writable by the group", "password_hash_operations = 2\n", 0620},
      {"an unknown key", "initial_admin = SecretValue1\n", 0600},
      {"no key and value", "SecretValue1\n", 0600},
      {"a cost the hash refuses", "password_hash_memory = 12\n", 0600},
      {"a cost that is no number", "password_hash_operations = SecretValue1\n", 0600},
      {"a key given twice", "password_hash_operations = 2\npassword_hash_operations = 2\n", 0600},
      {"a name without its password", "initial_administrator_name = SecretValue1\n", 0600},
      {"a name holding the separator", "initial_administrator_name = a:::SecretValue1\n"
                                       "initial_administrator_password = x\n", 0600},
      {"no log-in workers", "log_in_workers = 0\n", 0600},
      {"log-in workers that are no number", "log_in_workers = SecretValue1\n", 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.text, c.mode), ECentralServerSettingsResult::kRefused);
    EXPECT_FALSE(m_problem.empty());
    EXPECT_EQ(m_problem.find("SecretValue1"), std::string::npos) << m_problem;
    // Several cases do give a name, so this shows that nothing read before the refusal stays in
    // the object.
    EXPECT_FALSE(m_settings.HasInitialAdministrator());
    EXPECT_EQ(m_settings.GetHashOperations(), CPasswordHash::kDefaultOperations);
  }
}

TEST_F(SettingsTest, TheLogInWorkersAreReadAndDefaultToNone) {
  ASSERT_EQ(Read("log_in_workers = 3\n"), ECentralServerSettingsResult::kRead);
  EXPECT_EQ(m_settings.GetLogInWorkers(), 3U);
  // Loaded over the 3 from before: a key that is missing sets the value back to 0 instead of
  // keeping the old one.
  ASSERT_EQ(Read("# none\n"), ECentralServerSettingsResult::kRead);
  EXPECT_EQ(m_settings.GetLogInWorkers(), 0U);
}

TEST_F(SettingsTest, RemovingTheInitialAdministratorKeepsEveryOtherLine) {
  // The last line names the password key but is a comment, so it stays, as does the empty line
  // before it.
  const std::string kept = "# installation\npassword_hash_operations = 3\n\n#initial_administrator_password = x\n";
  // The two lines to go are written differently, one indented and one ending in a carriage return
  // and line feed; each must vanish with its whole line ending.
  ASSERT_TRUE(WriteSettingsFile(m_folder,
                                "# installation\n  initial_administrator_name = admin\npassword_hash_operations = 3\n"
                                "initial_administrator_password=SecretValue1\r\n\n#initial_administrator_password = x\n"));
  const std::string path = m_folder.PathOf(kCentralServerSettingsFileName);
  ASSERT_TRUE(CCentralServerSettings::RemoveInitialAdministrator(path, &m_problem)) << m_problem;
  EXPECT_EQ(ReadSettingsText(), kept);
  ASSERT_EQ(m_settings.Load(path, &m_problem), ECentralServerSettingsResult::kRead) << m_problem;
  EXPECT_FALSE(m_settings.HasInitialAdministrator());
  EXPECT_EQ(m_settings.GetHashOperations(), 3U);
  // Nothing to remove, or no file: nothing changes.
  EXPECT_TRUE(CCentralServerSettings::RemoveInitialAdministrator(path, &m_problem));
  EXPECT_EQ(ReadSettingsText(), kept);
  EXPECT_TRUE(CCentralServerSettings::RemoveInitialAdministrator(m_folder.PathOf("absent"), &m_problem));
}

TEST(PasswordHashTest, HashesAreSaltedArgon2idStringsThatCheckTheExactPassword) {
  CPasswordHash hash;
  UseMinimumCost(&hash);
  std::string first;
  std::string second;
  ASSERT_TRUE(hash.Hash("correct horse", &first));
  ASSERT_TRUE(hash.Hash("correct horse", &second));
  // Each hash draws its own salt, so one password gives two texts and equal passwords cannot be
  // told from the stored strings.
  EXPECT_NE(first, second);
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(first.rfind(CPasswordHash::kHashPrefix, 0), 0U);
  EXPECT_TRUE(CPasswordHash::IsHashText(first));
  EXPECT_TRUE(hash.Verify(first, "correct horse"));
  EXPECT_FALSE(hash.Verify(first, "Correct horse"));
  // A stored text that is no hash fails even against itself, so a plain password in its place
  // opens nothing.
  EXPECT_FALSE(hash.Verify("correct horse", "correct horse"));
  // Zero operations are refused although the memory is allowed; the next call refuses 1024 bytes
  // of memory.
  EXPECT_FALSE(hash.SetCost(0, CPasswordHash::GetMinMemoryBytes()));
  EXPECT_FALSE(hash.SetCost(1, 1024));
  // A hash carries its cost: one made at the default cost verifies here.
  CPasswordHash standard;
  std::string made;
  ASSERT_TRUE(standard.Hash("p", &made));
  EXPECT_TRUE(hash.Verify(made, "p"));
}

}  // namespace
