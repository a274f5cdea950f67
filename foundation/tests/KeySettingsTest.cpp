/*
 * Writes small settings files, loads them through CKeySettings::Reload, and checks the status, the
 * values read and the error text. The loaded settings are shared by the whole process: Reload
 * replaces them, Get hands out what is current, and CEncrypt forms its keys from them. The fixture
 * therefore points the tests at a file in a folder of its own and puts the defaults back at the
 * end. A refused file leaves Get with a null pointer instead of falling back to the defaults, and
 * the last tests show what that means for the cipher.
 */
#include "foundation/KeySettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "foundation/Encrypt.h"

namespace {

namespace fs = std::filesystem;

// A private temporary folder with verbs to write settings files into it.
class KeySettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // Two random numbers go into the name so that test processes running side by side get
    // different folders. create_directory returns false for a folder that already exists, so a
    // clash stops the test in SetUp.
    m_folder = fs::temp_directory_path() / ("qv-keys-" + std::to_string(random()) + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(m_folder));
    m_path = (m_folder / "keys.conf").string();
  }
  void TearDown() override {
    // Reloading from a path that does not exist brings back the defaults. Without this, the
    // settings or the refusal of one test would still be in force for whatever runs next in the
    // process.
    CKeySettings::Reload((m_folder / "none.conf").string().c_str());
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  void WriteSettings(const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    {
      // The inner block closes the stream, and so flushes the text, before the permissions change.
      // Binary mode keeps the \r\n endings in the test texts as written.
      std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
      out << text;
    }
    // Replace sets exactly these bits whatever the umask gave the new file. The default is owner
    // read and write, which the loader accepts.
    fs::permissions(m_path, perms, fs::perm_options::replace);
  }

  EKeySettingsStatus Load() { return CKeySettings::Reload(m_path.c_str()); }

  fs::path m_folder;
  std::string m_path;
};

TEST_F(KeySettingsTest, MissingFileMeansTheDefaults) {
  EXPECT_EQ(EKeySettingsStatus::kDefaults, Load());
  // Starts with a value the test does not expect, so the check below proves that Get filled it in.
  EKeySettingsStatus status = EKeySettingsStatus::kMalformed;
  const auto settings = CKeySettings::Get(&status);
  ASSERT_NE(nullptr, settings);
  EXPECT_EQ(EKeySettingsStatus::kDefaults, status);
  EXPECT_EQ("", CKeySettings::GetLoadError());
  const CKeySettings defaults = CKeySettings::Defaults();
  EXPECT_EQ(defaults.GetCipherKeyText(), settings->GetCipherKeyText());
  // The lengths are pinned here, not the texts: 7 characters for the cipher, 31 for the container
  // and 26 for the handshake. The default key number must have exactly eight digits.
  EXPECT_EQ(7u, defaults.GetCipherKeyText().size());
  EXPECT_NE(0, defaults.GetCipherKeyFiller());
  EXPECT_EQ(31u, defaults.GetContainerKeyText().size());
  EXPECT_EQ(defaults.GetCipherKeyText(), defaults.GetFrameKeyText());
  EXPECT_EQ(26u, defaults.GetHandshakeConnectionText().size());
  EXPECT_GE(defaults.GetTextStoreKeyNumber(), 10000000);
  EXPECT_LE(defaults.GetTextStoreKeyNumber(), 99999999);
}

TEST_F(KeySettingsTest, EveryKeyIsRead) {
  // The text mixes what the parser must cope with: a comment line, a blank line, CRLF and LF
  // endings, spaces around keys and values, and a last line without a line end. The container
  // value holds both # and =, so only the first = separates and a # inside a value starts no
  // comment.
  WriteSettings(
      "# keys of this installation\r\n"
      "\n"
      "  cipher.key_text = Ab3$xyz \r\n"
      "cipher.key_filler=0x3c\n"
      "container.key_text = a container text with # and =\n"
      "frame.key_text = frame#1\n"
      "handshake.connection_text = twenty-six characters long\n"
      "textstore.key_number = 12345678");
  ASSERT_EQ(EKeySettingsStatus::kLoaded, Load());
  const auto settings = CKeySettings::Get();
  ASSERT_NE(nullptr, settings);
  EXPECT_EQ("Ab3$xyz", settings->GetCipherKeyText());
  EXPECT_EQ(0x3C, settings->GetCipherKeyFiller());
  EXPECT_EQ("a container text with # and =", settings->GetContainerKeyText());
  EXPECT_EQ("frame#1", settings->GetFrameKeyText());
  EXPECT_EQ("twenty-six characters long", settings->GetHandshakeConnectionText());
  EXPECT_EQ(12345678, settings->GetTextStoreKeyNumber());
}

TEST_F(KeySettingsTest, AbsentKeysKeepTheirDefaultsAndTheFrameTextFollowsTheCipherText) {
  // The filler is decimal here and hexadecimal in the test above; both forms are accepted. No
  // frame text is given, so it takes the cipher text of this file, not the default one.
  WriteSettings("cipher.key_text = Other1\ncipher.key_filler = 200\n");
  ASSERT_EQ(EKeySettingsStatus::kLoaded, Load());
  const auto settings = CKeySettings::Get();
  const CKeySettings defaults = CKeySettings::Defaults();
  EXPECT_EQ("Other1", settings->GetFrameKeyText());
  EXPECT_EQ(200, settings->GetCipherKeyFiller());
  EXPECT_EQ(defaults.GetContainerKeyText(), settings->GetContainerKeyText());
  EXPECT_EQ(defaults.GetTextStoreKeyNumber(), settings->GetTextStoreKeyNumber());
}

TEST_F(KeySettingsTest, AFileOthersMayReadOrWriteIsRefused) {
  const std::string secret = "Secret7";
  const fs::perms mine = fs::perms::owner_read | fs::perms::owner_write;
  // Each round adds one single bit to owner read and write, so one group or other permission alone
  // must be enough for a refusal.
  for (const fs::perms extra : {fs::perms::group_read, fs::perms::others_read, fs::perms::group_write,
                                fs::perms::others_write}) {
    SCOPED_TRACE(static_cast<int>(extra));
    WriteSettings("cipher.key_text = " + secret + "\n", mine | extra);
    EXPECT_EQ(EKeySettingsStatus::kExposed, Load());
    EKeySettingsStatus status = EKeySettingsStatus::kLoaded;
    EXPECT_EQ(nullptr, CKeySettings::Get(&status));
    EXPECT_EQ(EKeySettingsStatus::kExposed, status);
    const std::string error = CKeySettings::GetLoadError();
    EXPECT_NE(std::string::npos, error.find(m_path));
    // The message may name the file but must not repeat what is in it, since error texts tend to
    // end up in logs.
    EXPECT_EQ(std::string::npos, error.find(secret));
  }
}

TEST_F(KeySettingsTest, BadLinesRefuseTheWholeFileWithoutShowingValues) {
  // Each text breaks one rule, and several sit just past a limit: 32 characters for the container
  // text, 27 for the handshake text, 256 for the filler. The key number needs eight digits without
  // a leading zero, so 1234567, 01234567 and 123456789 all fail.
  const struct {
    const char* text;
    const char* errorPart;
  } cases[] = {
      {"cipher.key_text = Good1\nno equals sign here\n", "line 2"},
      {"cipher.key_txt = Secret8\n", "unknown key cipher.key_txt"},
      {"Secret8 value = x\n", "unknown key"},
      {"cipher.key_text = Secret8\ncipher.key_text = Secret9\n", "given twice"},
      {"cipher.key_text =\n", "bad value for cipher.key_text"},
      {"cipher.key_text = Secret8-is-22-chars-xx\n", "bad value for cipher.key_text"},
      {"frame.key_text = Secret8-is-22-chars-xx\n", "bad value for frame.key_text"},
      {"container.key_text = Secret8-is-thirty-two-characters\n", "bad value for container.key_text"},
      {"handshake.connection_text = Secret8-is-twenty-seven-chr\n", "bad value"},
      {"cipher.key_text = Secret8\tTab\n", "bad value"},
      {"cipher.key_filler = 0\n", "bad value for cipher.key_filler"},
      {"cipher.key_filler = 256\n", "bad value"},
      {"cipher.key_filler = 0x100\n", "bad value"},
      {"cipher.key_filler = 12a\n", "bad value"},
      {"textstore.key_number = 1234567\n", "bad value for textstore.key_number"},
      {"textstore.key_number = 01234567\n", "bad value"},
      {"textstore.key_number = 123456789\n", "bad value"},
      {"textstore.key_number = -1234567\n", "bad value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteSettings(c.text);
    EXPECT_EQ(EKeySettingsStatus::kMalformed, Load());
    // The first case has a good line before the bad one, and still nothing of the file is used.
    EXPECT_EQ(nullptr, CKeySettings::Get());
    const std::string error = CKeySettings::GetLoadError();
    EXPECT_NE(std::string::npos, error.find(c.errorPart)) << error;
    // Every value that could leak contains "Secret". One case has it in the key position, so an
    // unknown key may be echoed only when it does not look like a misplaced value.
    EXPECT_EQ(std::string::npos, error.find("Secret")) << error;
  }
}

TEST_F(KeySettingsTest, AFolderIsRefused) {
  // A folder takes the place of the settings file. It exists, so this must not count as the
  // missing file that means the defaults.
  fs::create_directory(m_path);
  EXPECT_EQ(EKeySettingsStatus::kUnreadable, Load());
  EXPECT_EQ(nullptr, CKeySettings::Get());
}

TEST_F(KeySettingsTest, PathComesFromTheEnvironment) {
  WriteSettings("textstore.key_number = 87654321\n");
  // Reload without an argument takes its path from this variable. It is removed right after the
  // call so that later tests do not pick up this path.
  ASSERT_EQ(0, ::setenv("QV_KEY_SETTINGS", m_path.c_str(), 1));
  EXPECT_EQ(EKeySettingsStatus::kLoaded, CKeySettings::Reload());
  ::unsetenv("QV_KEY_SETTINGS");
  ASSERT_NE(nullptr, CKeySettings::Get());
  EXPECT_EQ(87654321, CKeySettings::Get()->GetTextStoreKeyNumber());
}

TEST_F(KeySettingsTest, SettingsInUseSurviveAReload) {
  WriteSettings("cipher.key_text = First1\n");
  ASSERT_EQ(EKeySettingsStatus::kLoaded, Load());
  // The pointer taken before the second load keeps the old settings alive and unchanged. Code in
  // the middle of its work thus never sees values from two files mixed.
  const auto held = CKeySettings::Get();
  WriteSettings("cipher.key_text = Second2\n");
  ASSERT_EQ(EKeySettingsStatus::kLoaded, Load());
  EXPECT_EQ("First1", held->GetCipherKeyText());
  EXPECT_EQ("Second2", CKeySettings::Get()->GetCipherKeyText());
}

TEST_F(KeySettingsTest, RefusedSettingsStopEveryKeyFromBeingFormed) {
  WriteSettings("cipher.key_text = Good1\n", fs::perms::owner_read | fs::perms::others_read);
  ASSERT_EQ(EKeySettingsStatus::kExposed, Load());
  CEncrypt cipher;
  // Starts as zeros so that the last check can show that the refused calls wrote nothing into
  // either half.
  uint8_t buffer[32] = {};
  EXPECT_FALSE(cipher.EncryptWithNumber(buffer, 32, 1));
  EXPECT_FALSE(cipher.EncryptWithKeyText(buffer, 32, "text"));
  EXPECT_FALSE(cipher.DecryptToBuffer(buffer, 16, buffer + 16, 1));
  EXPECT_EQ(std::vector<uint8_t>(32, 0), std::vector<uint8_t>(buffer, buffer + 32));
}

TEST_F(KeySettingsTest, FillerAndTextOfTheFileFormTheKeys) {
  WriteSettings("cipher.key_text = Mine7\ncipher.key_filler = 0x01\n");
  ASSERT_EQ(EKeySettingsStatus::kLoaded, Load());
  CEncrypt cipher;
  ASSERT_TRUE(cipher.DeriveKey(3));
  // The key is the cipher text followed by the number in decimal, padded with the filler to 32
  // bytes: "Mine7" and 3 give the 6 bytes "Mine73", then 26 bytes of 0x01.
  std::vector<uint8_t> expected(32, 0x01);
  const std::string joined = "Mine73";
  std::copy(joined.begin(), joined.end(), expected.begin());
  EXPECT_EQ(expected, std::vector<uint8_t>(cipher.GetKey(), cipher.GetKey() + 32));
}

}  // namespace
