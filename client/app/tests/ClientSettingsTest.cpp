/*
 * Writes settings files into a temporary folder and checks what CClientSettings reads from them or
 * refuses. Write stores the text with the given file mode and returns the result of Load, leaving
 * the values in m_settings and the complaint in m_problem for the test to look at.
 */
#include "client/app/ClientSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/TemporaryFolder.h"

namespace {

class ClientSettingsTest : public testing::Test {
 protected:
  EClientSettingsResult Write(const std::string& text, mode_t mode = 0600) {
    const std::string path = m_folder.PathOf("QVClient.settings");
    (void)m_folder.WriteFile("QVClient.settings", std::vector<uint8_t>(text.begin(), text.end()));
    // chmod is not cut down by the umask, so the file gets exactly the mode of the case.
    chmod(path.c_str(), mode);
    return m_settings.Load(path, &m_problem);
  }

  CTemporaryFolder m_folder;
  CClientSettings m_settings;
  std::string m_problem;
};

TEST_F(ClientSettingsTest, ReadsEveryKey) {
  // Mixes a comment, an empty line, a key with leading and trailing spaces and one with no spaces
  // around the "=".
  ASSERT_EQ(Write("# fonts\n report_font_folder = /opt/fonts \n\nworkitem_library=/x.so\n"
                  "workitem_library_sha256 = ab\nsupport_address = a@b\n"),
            EClientSettingsResult::kRead);
  EXPECT_EQ(m_settings.GetReportFontFolder(), "/opt/fonts");
  EXPECT_EQ(m_settings.GetWorkItemLibrary(), "/x.so");
  EXPECT_EQ(m_settings.GetWorkItemLibrarySha256(), "ab");
  EXPECT_EQ(m_settings.GetSupportAddress(), "a@b");
}

TEST_F(ClientSettingsTest, AMissingFileHasEveryKeyEmpty) {
  // No file is a normal state, not a refusal.
  EXPECT_EQ(m_settings.Load(m_folder.PathOf("none"), &m_problem), EClientSettingsResult::kRead);
  EXPECT_EQ(m_settings.GetReportFontFolder(), "");
}

TEST_F(ClientSettingsTest, AnUnsafeOrBadFileIsRefusedWhole) {
  struct Case {
    const char* text;
    mode_t mode;
  };
  // In turn: readable by the group, writable by others, a key given twice, an unknown key, and a
  // line without "=". The last three begin with a good line, whose value must not survive the
  // refusal.
  for (const Case& c : {Case{"report_font_folder = /f\n", 0640}, Case{"report_font_folder = /f\n", 0602},
                        Case{"report_font_folder = /f\nreport_font_folder = /g\n", 0600},
                        Case{"report_font_folder = /f\ncolour = red\n", 0600},
                        Case{"report_font_folder = /f\njust words\n", 0600}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Write(c.text, c.mode), EClientSettingsResult::kRefused);
    EXPECT_EQ(m_settings.GetReportFontFolder(), "");
    EXPECT_FALSE(m_problem.empty());
  }
}

}  // namespace
