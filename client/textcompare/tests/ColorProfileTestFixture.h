#pragma once
// The colour profile dialogs' fixture: the client's strings, a client
// options file in a temporary folder with the nine built-in profiles loaded
// from it, and a main frame (not started) that owns the dialogs' message
// boxes. Prompts are scripted through the test environment.
//
// Thread safety: GUI thread only.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/textcompare/ColorProfileStrings.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/KeySettings.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/TestGuiEnvironment.h"

namespace color_profile_test {

// A frame that records the help topics asked of it.
class CHelpRecordingFrame : public CMainFrame {
 public:
  bool ShowHelpTopic(int32_t topic) override {
    topics.push_back(topic);
    return true;
  }
  std::vector<int32_t> topics;
};

class ColorProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterClientStrings();
    RegisterGuiResources();
    RegisterColorProfileStrings();
    ASSERT_EQ(CKeySettings::Reload(m_folder.PathOf("no-keys.conf").c_str()), EKeySettingsStatus::kDefaults);
    m_options = OpenOptions();
    m_manager = std::make_unique<CFileColorProfileManager>(m_options.get());
    ASSERT_TRUE(m_manager->LoadProfiles());
  }
  void TearDown() override {
    ProcessPosted();
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  }

  // A store on the options file, loaded when the file exists.
  std::unique_ptr<CApplicationOptions> OpenOptions() {
    auto options = std::make_unique<CApplicationOptions>();
    options->SetFilePath(m_folder.PathOf("QVClient.cfg").c_str());
    if (m_folder.FileExists("QVClient.cfg")) {
      EXPECT_EQ(options->Load(), EOptionsLoadResult::kLoaded);
    }
    return options;
  }
  // A second manager read from the file as it is now.
  std::unique_ptr<CFileColorProfileManager> ReloadedProfiles() {
    m_reloadedOptions = OpenOptions();
    auto manager = std::make_unique<CFileColorProfileManager>(m_reloadedOptions.get());
    EXPECT_TRUE(manager->LoadProfiles());
    return manager;
  }
  [[nodiscard]] std::vector<uint8_t> FileBytes() const { return m_folder.ReadFile("QVClient.cfg"); }

  [[nodiscard]] CFileColorProfileEntry* Profile(const char* name) const { return FindIn(*m_manager, name); }
  [[nodiscard]] static CFileColorProfileEntry* FindIn(const CFileColorProfileManager& manager, const char* name) {
    for (int32_t index = 0; index < manager.GetProfileCount(); ++index) {
      if (manager.GetProfile(index)->GetName() == name) {
        return manager.GetProfile(index);
      }
    }
    return nullptr;
  }
  // Leaves only the named profiles in the manager.
  void KeepOnly(const std::vector<const char*>& names) {
    m_manager->RemoveAllProfiles();
    for (const char* name : names) {
      auto profile = std::make_unique<CFileColorProfileEntry>();
      profile->SetName(name);
      profile->SetFilePatterns(CCoreString("*.") + CCoreString(name));
      ASSERT_TRUE(m_manager->AddProfile(std::move(profile)));
    }
  }
  // The prompts' records of message boxes, in order.
  [[nodiscard]] static std::vector<CPromptRecord> MessageBoxes() {
    std::vector<CPromptRecord> boxes;
    for (const CPromptRecord& record : TestGuiEnvironment().ScriptedPrompts().Records()) {
      if (record.kind == EPromptKind::kMessageBox) {
        boxes.push_back(record);
      }
    }
    return boxes;
  }

  CTemporaryFolder m_folder{"colorprofiledialogs"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
  std::unique_ptr<CApplicationOptions> m_options;
  std::unique_ptr<CApplicationOptions> m_reloadedOptions;
  std::unique_ptr<CFileColorProfileManager> m_manager;
  CHelpRecordingFrame m_frame;
};

}  // namespace color_profile_test
