// Administrator accounts in option 44: how stored texts read, how accounts
// are checked and changed, and the editing lock of their sessions.

#include "centralserver/CentralServerAdminManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CentralServerTestSupport.h"
#include "centralserver/CentralServerOptions.h"
#include "support/TemporaryFolder.h"

namespace {

// Each test gets its own folder, options and manager, so no account carries over from one test to
// the next.
class AdminManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseMinimumCost(&m_hash);
    m_options.SetFilePath(m_folder.GetPathString() + "QVCentralServer.cfg");
    m_admins.SetOptions(&m_options);
    m_admins.SetPasswordHash(&m_hash);
  }

  // Option 44 holds these texts as entries 0, 1, ...
  void Store(const std::vector<std::string>& texts) {
    // Clearing first matters when a test stores several sets in turn, since a shorter set would
    // leave entries of the longer one behind.
    m_options.ClearStringMap(kCentralOptionAdministrators);
    int64_t key = 0;
    for (const std::string& text : texts) {
      // A failed ASSERT leaves only this helper, not the test that called it.
      ASSERT_TRUE(m_options.SetStringMapValue(kCentralOptionAdministrators, m_options.GetCurrentUserName(), key++,
                                              CCoreString(text.c_str())));
    }
  }
  std::string Entry(int64_t key) {
    CCoreString text;
    if (!m_options.GetStringMapValue(kCentralOptionAdministrators, m_options.GetCurrentUserName(), key, text)) {
      // A marker instead of an empty text lets a test tell a missing entry from an empty one.
      return "<none>";
    }
    return text.GetBuffer();
  }

  // Members are destroyed in reverse order, so the manager goes before the hash and options it
  // points to, and the folder goes last.
  CTemporaryFolder m_folder{"cs-admins"};
  CPasswordHash m_hash;
  CCentralServerOptions m_options;
  CCentralServerAdminManager m_admins;
};

TEST_F(AdminManagerTest, StoredTextsReadAsAccounts) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::vector<std::string> names;
    std::vector<bool> editing;
  };
  // In these rows a third piece that starts with f or F denies editing; another text or a missing
  // piece allows it. Of two names that differ only in case, the first entry counts.
  const Case cases[] = {
      {"third piece true", {"a:::h:::true"}, {"a"}, {true}},
      {"third piece yes", {"a:::h:::yes"}, {"a"}, {true}},
      {"no third piece", {"a:::h"}, {"a"}, {true}},
      {"false", {"a:::h:::false"}, {"a"}, {false}},
      {"Fx", {"a:::h:::Fx"}, {"a"}, {false}},
      {"f", {"a:::h:::f"}, {"a"}, {false}},
      {"pieces after the third ignored", {"a:::h:::false:::true"}, {"a"}, {false}},
      {"a name alone", {"a"}, {"a"}, {true}},
      {"an empty name and a second A skipped", {":::h:::true", "a:::h:::true", "A:::h:::false"}, {"a"}, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store(c.texts);
    EXPECT_TRUE(m_admins.Load());
    const std::vector<CentralServerAdministrator> list = m_admins.ListAdministrators();
    // A wrong size must stop here, as the loop below indexes the expected lists with it.
    ASSERT_EQ(list.size(), c.names.size());
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].name, c.names[i]);
      EXPECT_EQ(list[i].mayEditAdministrators, c.editing[i]);
    }
  }
  Store({"a"});
  ASSERT_TRUE(m_admins.Load());
  // An entry without a hash must not open with any password, neither an empty one nor the name
  // itself.
  for (const char* password : {"", "a"}) EXPECT_FALSE(m_admins.VerifyAdministrator("a", password)) << password;
}

TEST_F(AdminManagerTest, AccountsAreCheckedAndChangedByName) {
  ASSERT_TRUE(m_admins.AddAdministrator("Root", "Pass", true));
  ASSERT_TRUE(m_admins.AddAdministrator("Second", "two", false));
  // Names match in any case, passwords only exactly.
  EXPECT_TRUE(m_admins.VerifyAdministrator("rOOT", "Pass"));
  EXPECT_FALSE(m_admins.VerifyAdministrator("Root", "pass"));
  EXPECT_FALSE(m_admins.AddAdministrator("ROOT", "x", true));
  EXPECT_FALSE(m_admins.AddAdministrator("", "x", true));
  // Regression: a name holding the separator was cut on reading.
  EXPECT_FALSE(m_admins.AddAdministrator("a:::b", "x", true));
  EXPECT_FALSE(m_admins.EditAdministrator("Second", "x:::y", "", true));
  // Regression: renaming to another account's name made a second account
  // that could never log in.
  EXPECT_FALSE(m_admins.EditAdministrator("Second", "root", "", true));
  // A new spelling of the account's own name is no clash, and the empty password keeps "two"
  // valid, as the next check shows.
  ASSERT_TRUE(m_admins.EditAdministrator("Second", "SECOND", "", true));
  EXPECT_TRUE(m_admins.VerifyAdministrator("second", "two"));
  ASSERT_TRUE(m_admins.EditAdministrator("second", "Third", "three", false));
  EXPECT_FALSE(m_admins.VerifyAdministrator("Third", "two"));
  EXPECT_TRUE(m_admins.VerifyAdministrator("Third", "three"));

  // The file holds hashes, never the passwords.
  const std::vector<uint8_t> payload = ReadContainerPayload(m_folder.PathOf("QVCentralServer.cfg"));
  const std::string text(payload.begin(), payload.end());
  EXPECT_EQ(text.find("Pass"), std::string::npos);
  // Searching backwards from position 0 can only match at the start, so this tests a prefix.
  EXPECT_EQ(Entry(0).rfind(std::string("Root:::") + CPasswordHash::kHashPrefix, 0), 0U);
  // The 7 and the 8 below are the lengths of ":::true" and ":::false".
  EXPECT_EQ(Entry(0).substr(Entry(0).size() - 7), ":::true");
  EXPECT_EQ(Entry(1).substr(Entry(1).size() - 8), ":::false");

  ASSERT_TRUE(m_admins.LogInAdministrator("root", 7));
  // The account is logged in through session 7, which blocks its deletion; "third" has no session
  // and can go, once.
  EXPECT_FALSE(m_admins.DeleteAdministrator("Root"));
  EXPECT_TRUE(m_admins.DeleteAdministrator("third"));
  EXPECT_FALSE(m_admins.DeleteAdministrator("third"));
  EXPECT_EQ(Entry(1), "<none>");
}

TEST_F(AdminManagerTest, TheEditingLockBelongsToOneLoggedInAccount) {
  ASSERT_TRUE(m_admins.AddAdministrator("A", "a", true));
  ASSERT_TRUE(m_admins.AddAdministrator("B", "b", true));
  ASSERT_TRUE(m_admins.AddAdministrator("C", "c", true));
  ASSERT_TRUE(m_admins.LogInAdministrator("A", 1));
  ASSERT_TRUE(m_admins.LogInAdministrator("B", 2));
  EXPECT_TRUE(m_admins.IsAdministratorLoggedIn("a"));
  EXPECT_FALSE(m_admins.IsAdministratorLoggedIn("c"));
  EXPECT_EQ(m_admins.FindBySession(2), "B");
  EXPECT_TRUE(m_admins.BeginUserInformationEdit("A"));
  EXPECT_FALSE(m_admins.BeginUserInformationEdit("B"));
  // Asking again succeeds for the account that already holds the lock.
  EXPECT_TRUE(m_admins.BeginUserInformationEdit("A"));
  EXPECT_FALSE(m_admins.EndUserInformationEdit("B"));
  // Closing connection 1 logs A out and also frees the editing lock, which B can then take.
  m_admins.OnAdministratorConnectionClosed(1);
  EXPECT_FALSE(m_admins.IsAdministratorLoggedIn("A"));
  EXPECT_TRUE(m_admins.BeginUserInformationEdit("B"));
  // B holds the lock at this point, and C has not logged in.
  EXPECT_FALSE(m_admins.BeginUserInformationEdit("C"));
  EXPECT_TRUE(m_admins.EndUserInformationEdit("B"));
  // The lock was already given back, so a second end reports false.
  EXPECT_FALSE(m_admins.EndUserInformationEdit("B"));
}

}  // namespace
