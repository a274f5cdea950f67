/*
 * Checks the reading of the administrator's settings file, made of "key = value" lines with
 * comments and blank lines between them. Each test writes a file with chosen text and permissions
 * into a temporary folder, loads it and looks at the getters. A file is taken whole or refused
 * whole, and a refusal leaves the defaults in place.
 */
#include "administration/program/AdministratorSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

class AdministratorSettingsTest : public ::testing::Test {
 protected:
  // Writes to the same path each time, replacing the text of the call before. The mode is set by
  // chmod after writing, so the umask has no influence on it.
  std::string Write(const std::string& text, mode_t mode) {
    const std::string path = m_folder.GetPath() + "QVAdministrator.settings";
    std::FILE* file = std::fopen(path.c_str(), "w");
    // Not fatal, since the function returns a value; the check below guards the null pointer
    // instead.
    EXPECT_NE(file, nullptr);
    if (file != nullptr) {
      (void)std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }

  CTemporaryFolder m_folder{"administrator-settings"};
  CAdministratorSettings m_settings;
};

TEST_F(AdministratorSettingsTest, AnOwnerOnlyFileGivesItsValues) {
  const std::string path = Write(
      "# the installation's\n"
      "help_folder = /usr/share/help\n"
      "\n"
      "support_address = support@example.com\n"
      "update_host = updates.example.com\n"
      "update_public_key = /etc/update.pub\n"
      "update_ca_file = /etc/ca.crt\n"
      "  ssh_program   =  /usr/bin/ssh  \n"
      "ssh_port = 2222\n"
      "ssh_identity = /home/me/id\n"
      "ssh_known_hosts = /home/me/known\n"
      "remote_service_program = QVServiceControl\n"
      "ssh_connect_timeout_ms = 7000\n",
      0600);
  // The text holds a comment, an empty line and a padded ssh_program line, whose value must come
  // back without its spaces. A null problem pointer is allowed.
  ASSERT_EQ(m_settings.Load(path, nullptr), EAdministratorSettingsResult::kRead);
  EXPECT_EQ(m_settings.GetHelpFolder(), "/usr/share/help");
  EXPECT_EQ(m_settings.GetSupportAddress(), "support@example.com");
  EXPECT_EQ(m_settings.GetUpdateHost(), "updates.example.com");
  EXPECT_EQ(m_settings.GetUpdatePublicKey(), "/etc/update.pub");
  EXPECT_EQ(m_settings.GetUpdateCaFile(), "/etc/ca.crt");
  const CRemoteServiceSettings& remote = m_settings.GetRemoteServiceSettings();
  EXPECT_EQ(remote.sshProgram, "/usr/bin/ssh");
  EXPECT_EQ(remote.port, 2222);
  EXPECT_EQ(remote.identityFile, "/home/me/id");
  EXPECT_EQ(remote.knownHostsFile, "/home/me/known");
  EXPECT_EQ(remote.remoteProgram, "QVServiceControl");
  EXPECT_EQ(remote.connectTimeoutMs, 7000U);
}

TEST_F(AdministratorSettingsTest, AMissingFileIsTheDefaults) {
  // A file that doesn't exist counts as read, unlike one that exists and is faulty; the port is
  // then 22.
  EXPECT_EQ(m_settings.Load(m_folder.GetPath() + "none.settings", nullptr), EAdministratorSettingsResult::kRead);
  EXPECT_TRUE(m_settings.GetHelpFolder().empty());
  EXPECT_EQ(m_settings.GetRemoteServiceSettings().port, 22);
}

TEST_F(AdministratorSettingsTest, ABrokenOrExposedFileIsRefusedWhole) {
  struct CCase {
    const char* what;
    const char* text;
    mode_t mode;
  };
  // Each text starts with a valid help_folder line, so a loader that kept the values read before
  // the fault would be caught. Mode 0644 lets others read and 0620 lets the group write; the
  // remaining cases use 0600, so that their text alone is the cause. Port 70000 lies above the
  // highest possible, 65535.
  const CCase cases[] = {
      {"open to others", "help_folder = /h\n", 0644},
      {"written by the group", "help_folder = /h\n", 0620},
      {"an unknown key", "help_folder = /h\ncolour = blue\n", 0600},
      {"a repeated key", "help_folder = /h\nhelp_folder = /g\n", 0600},
      {"a line without =", "help_folder = /h\nssh_port\n", 0600},
      {"a port that is no number", "help_folder = /h\nssh_port = x\n", 0600},
      {"a port out of range", "help_folder = /h\nssh_port = 70000\n", 0600},
      {"a time-out of 0", "help_folder = /h\nssh_connect_timeout_ms = 0\n", 0600},
  };
  // The same settings object goes through all cases, so none of them may leave a value behind for
  // the next.
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string problem;
    EXPECT_EQ(m_settings.Load(Write(c.text, c.mode), &problem), EAdministratorSettingsResult::kRefused);
    EXPECT_FALSE(problem.empty());
    // The problem text must not repeat the value "/h" from the file.
    EXPECT_EQ(problem.find("/h"), std::string::npos);
    EXPECT_TRUE(m_settings.GetHelpFolder().empty());
    EXPECT_EQ(m_settings.GetRemoteServiceSettings().port, 22);
  }
}

// The file isn't created, because DefaultPath is asked for the path alone and nothing is loaded.
// The variable is set for the lifetime of the scoped object.
TEST_F(AdministratorSettingsTest, TheVariableNamesAnotherFile) {
  const std::string path = m_folder.GetPath() + "elsewhere.settings";
  CScopedEnvironment variable(CAdministratorSettings::kPathVariable, path.c_str());
  EXPECT_EQ(CAdministratorSettings::DefaultPath(), path);
}

}  // namespace
