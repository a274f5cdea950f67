#pragma once
// The client shell's test fixture: the client's strings and pictures, a
// fresh options file, a window factory whose views and panes record what
// the frame asks of them, and a frame built and shown offscreen.
//
// Thread safety: GUI thread only.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/app/BaseView.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainDisplay.h"
#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/EventNotify.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "gui/TaskPanelControlContainer.h"
#include "platform/gui/CommandTable.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/TestGuiEnvironment.h"

namespace client_app_test {

// A view that records the frame's calls, one text each.
class CRecordingView : public CBaseView {
 public:
  void ClearTree() override { calls.push_back("ClearTree"); }
  bool ReloadDisplay() override {
    calls.push_back("ReloadDisplay");
    return true;
  }
  bool SelectCurrentDatabaseEntry() override {
    calls.push_back("SelectCurrentDatabaseEntry");
    return true;
  }
  bool EnsureProjectVisible(CProjectEntity* project) override {
    calls.push_back("EnsureProjectVisible");
    return project != nullptr;
  }
  bool SelectProject(CProjectEntity* project) override {
    calls.push_back("SelectProject");
    selected = project;
    return project != nullptr;
  }
  [[nodiscard]] CProjectEntity* GetSelectedProject() const override { return selected; }
  bool RemoveDatabaseEntry(int64_t id) override {
    calls.push_back("RemoveDatabaseEntry " + std::to_string(id));
    return true;
  }
  bool SelectFirstOnlineDatabase() override {
    calls.push_back("SelectFirstOnlineDatabase");
    return true;
  }
  bool RefreshFileViewStates() override {
    calls.push_back("RefreshFileViewStates");
    return true;
  }
  bool Initialize() override {
    calls.push_back("Initialize");
    return true;
  }
  void Clear() override { calls.push_back("Clear"); }
  bool BeginProgress(int32_t titleId, CEventNotify* event, QWidget* /*parent*/) override {
    calls.push_back("BeginProgress " + std::to_string(titleId));
    progressEvent = event;
    return true;
  }
  bool EndProgress() override {
    calls.push_back("EndProgress");
    return true;
  }

  [[nodiscard]] bool IsInputEnabled() const override { return input; }
  void EnableInput(bool enable) override { input = enable; }

  std::vector<std::string> calls;
  bool input = true;
  CEventNotify* progressEvent = nullptr;
  CProjectEntity* selected = nullptr;
};

// A pane that records the commands that reach it.
class CRecordingPane : public CTaskPanelControlBase {
 public:
  explicit CRecordingPane(int id) : m_id(id) {
    commands.AttachTo(this);
    for (const int command : {6000, 6115, 6190, 6178, 6043, kHelpCommandId}) {
      commands.Add(command, [this, command] { received.push_back(command); });
    }
  }
  [[nodiscard]] bool CanBeReplaced() override { return canClose; }
  [[nodiscard]] int Id() const { return m_id; }

  CCommandTable commands;
  std::vector<int> received;
  bool canClose = true;

 private:
  int m_id;
};

class CRecordingFactory : public CClientWindowFactory {
 public:
  std::unique_ptr<CBaseView> CreateProjectView(CMainFrame& /*frame*/) override {
    auto view = std::make_unique<CRecordingView>();
    projectView = view.get();
    return view;
  }
  std::unique_ptr<CBaseView> CreateFileView(CMainFrame& /*frame*/) override {
    auto view = std::make_unique<CRecordingView>();
    fileView = view.get();
    return view;
  }
  bool LoadColorProfiles(COptions& /*options*/) override {
    ++colorProfileLoads;
    return true;
  }
  CComparisonLauncher* GetComparisonLauncher() override { return launcher; }
  CProjectComparisonWindows* GetProjectComparisonWindows() override { return projectWindows; }
  CChangeSetSelection* GetChangeSetSelection() override { return selection; }
  CClientCommandDialog* GetCommandDialog(int commandId) override {
    const auto found = commandDialogs.find(commandId);
    return found != commandDialogs.end() ? found->second : nullptr;
  }
  std::unique_ptr<CTaskPanelControlBase> CreatePane(int commandId, CMainFrame& /*frame*/) override {
    auto pane = std::make_unique<CRecordingPane>(commandId);
    pane->canClose = nextCanClose;
    panesMade.push_back(commandId);
    return pane;
  }

  CRecordingView* projectView = nullptr;
  CRecordingView* fileView = nullptr;
  std::vector<int> panesMade;
  int colorProfileLoads = 0;
  bool nextCanClose = true;
  // The services of the comparison and change-set windows; null: none.
  CComparisonLauncher* launcher = nullptr;
  CProjectComparisonWindows* projectWindows = nullptr;
  CChangeSetSelection* selection = nullptr;
  // The windows of the frame's commands by id; none: null.
  std::map<int, CClientCommandDialog*> commandDialogs;
};

// The options file every frame of the tests uses.
inline QString OptionsPath() { return ToQString(CClientInterfaceOptions().GetFilePath()); }

class ClientAppTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterClientStrings();
    RegisterGuiResources();
    QFile::remove(OptionsPath());
  }
  void TearDown() override {
    m_frame.reset();
    ProcessPosted();
  }

  // A frame built, shown and started (the start-up call run).
  CMainFrame& MakeFrame(bool show = true) {
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    m_frame->SetLogInAtStart(logInAtStart);
    EXPECT_TRUE(m_frame->Create());
    placedAtCreation = m_frame->geometry();
    if (!show) {
      return *m_frame;
    }
    QObject::connect(m_frame->GetCommandTable(), &CCommandTable::executed, m_frame.get(),
                     [this](int id) { executed.push_back(id); });
    EXPECT_TRUE(ShowActive(*m_frame));
    ProcessPosted();
    return *m_frame;
  }
  // Closes the frame as the user does and deletes it.
  bool CloseFrame() {
    const bool closed = m_frame->close();
    ProcessPosted();
    return closed;
  }
  [[nodiscard]] int Executions(int id) const {
    return static_cast<int>(std::count(executed.begin(), executed.end(), id));
  }

  CRecordingFactory m_factory;
  // The start's Log In connects; only the test of the start wants it.
  bool logInAtStart = false;
  std::unique_ptr<CMainFrame> m_frame;
  std::vector<int> executed;
  // Where the frame was before it was shown (the offscreen window manager
  // moves it by its frame's width).
  QRect placedAtCreation;
};

}  // namespace client_app_test
