#pragma once
// The fixture of the browser's tests against the real servers: the three
// programs with two empty databases, Alpha and Beta, the client's frame
// with a real project view (its data manager logged in as alice), and a
// second user, bob, whose own data manager fills the databases, so that
// what the view shows comes from the servers. Requests run on the test
// environment's manual runner: RunAll delivers them.
//
// Thread safety: the test's thread.

#include <gtest/gtest.h>

#include <QFile>
#include <memory>
#include <string>

#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainDisplay.h"
#include "client/app/MainFrame.h"
#include "client/browser/FileView.h"
#include "client/browser/ProjectFilesPanel.h"
#include "client/browser/ProjectView.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "gui/StatusBarManager.h"
#include "integration/ClientSession.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "platform/Clock.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/TestGuiEnvironment.h"

namespace browser_test {

class CBrowserFactory : public CClientWindowFactory {
 public:
  std::unique_ptr<CBaseView> CreateProjectView(CMainFrame& /*frame*/) override {
    auto made = std::make_unique<CProjectView>();
    view = made.get();
    return made;
  }
  CChangeSetSelection* GetChangeSetSelection() override { return selection; }
  CProjectComparisonWindows* GetProjectComparisonWindows() override { return comparisons; }
  // With withFiles the file view and the projects-and-files pane too.
  std::unique_ptr<CBaseView> CreateFileView(CMainFrame& /*frame*/) override {
    if (!withFiles) return nullptr;
    auto made = std::make_unique<CFileView>();
    fileView = made.get();
    return made;
  }
  std::unique_ptr<CTaskPanelControlBase> CreatePane(int commandId, CMainFrame& /*frame*/) override {
    if (!withFiles || commandId != kPaneProjectsAndFiles) return nullptr;
    auto made = std::make_unique<CProjectFilesPanel>();
    pane = made.get();
    return made;
  }
  CProjectMergeWindows* GetProjectMergeWindows() override { return mergeWindows; }
  CProjectView* view = nullptr;
  CChangeSetSelection* selection = nullptr;
  // A test's double; none by default.
  CProjectComparisonWindows* comparisons = nullptr;
  bool withFiles = false;
  CFileView* fileView = nullptr;
  CProjectFilesPanel* pane = nullptr;
  CProjectMergeWindows* mergeWindows = nullptr;
};

class BrowserServerTest : public testing::Test {
 protected:
  static constexpr const char* kAlicePassword = "alice's password";
  static constexpr const char* kBobPassword = "bob's password";

  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_NE(m_side.AddUser("alice", "alice", kAlicePassword), -1);
    ASSERT_NE(m_side.AddUser("bob", "bob", kBobPassword), -1);
    m_alpha = m_side.AddDatabase("Alpha", m_alphaKind);
    m_beta = m_side.AddDatabase("Beta", ETestDatabase::kEmpty);
    ASSERT_NE(m_alpha, -1);
    ASSERT_NE(m_beta, -1);
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    ASSERT_TRUE(m_watch.Start(m_side));
    ASSERT_TRUE(WaitUntilTheSideOffers(m_side, m_watch, "alice", kAlicePassword, 2));
    RegisterClientStrings();
    RegisterGuiResources();
    QFile::remove(ToQString(CClientInterfaceOptions().GetFilePath()));
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    m_frame->SetLogInAtStart(false);
    ASSERT_TRUE(m_frame->Create());
    ASSERT_TRUE(ShowActive(*m_frame));
    ProcessPosted();
    ASSERT_NE(m_factory.view, nullptr);
    m_factory.view->resize(320, 420);
    m_filler = LogInClient(m_side.GetClientPort(), "bob", kBobPassword, m_cache.GetPath() + "/bob");
    ASSERT_NE(m_filler, nullptr);
  }
  // SetUp with the file view and its pane, the frame width wide.
  void SetUpWithFiles(int width) {
    m_factory.withFiles = true;
    BrowserServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_frame->resize(width, 600);
    ProcessPosted();
  }
  void TearDown() override {
    if (m_filler != nullptr) (void)m_filler->Disconnect();
    m_filler.reset();
    if (m_frame != nullptr) {
      m_frame->GetDataManager().SetFrame(nullptr);
      (void)m_frame->GetDataManager().Disconnect();
    }
    m_frame.reset();
    ProcessPosted();
    if (m_side.IsRunning(ETestServer::kData) || m_side.IsRunning(ETestServer::kConnectionPoint)) {
      (void)m_side.Stop();
    }
  }

  [[nodiscard]] CProjectView& View() { return *m_factory.view; }
  [[nodiscard]] CClientDataManager& Manager() { return m_frame->GetDataManager(); }
  [[nodiscard]] CProjectTreeControl& Tree() { return View().GetTree(); }

  // Delivers every request and what the completions start.
  static void RunAll() {
    for (int round = 0; round < 100; ++round) {
      ProcessPosted();
      if (TestGuiEnvironment().RunPending() == 0) break;
    }
    ProcessPosted();
  }

  // alice logs in as the log-in command does and the views are rebuilt.
  bool LogIn() {
    CClientDataManager& manager = Manager();
    m_frame->SetNotificationsSuppressed(true);
    const bool ok = manager.SetServerAddress("127.0.0.1") && manager.SetServerPort(m_side.GetClientPort()) &&
                    manager.Connect() && manager.LogIn("alice", kAlicePassword) == 0 &&
                    manager.SynchronizeAfterConnect();
    m_frame->SetNotificationsSuppressed(false);
    if (!ok) return false;
    m_frame->OnConnectionEstablished();
    m_frame->RegenerateViews();
    RunAll();
    return true;
  }

  // bob's projects, made on the server.
  CProjectEntity* MakeRoot(int64_t database, const char* name) {
    EXPECT_TRUE(m_filler->SelectDatabase(database));
    int32_t result = -1;
    CProjectEntity* made = m_filler->CreateRootProject(name, PlatformGetSystemFileTime(), "", &result);
    EXPECT_NE(made, nullptr) << name << " " << result;
    return made;
  }
  CProjectEntity* MakeSub(CProjectEntity* parent, const char* name) {
    int32_t result = -1;
    CProjectEntity* made = parent->CreateSubproject(name, "", PlatformGetSystemFileTime(), &result);
    EXPECT_NE(made, nullptr) << name << " " << result;
    return made;
  }

  // The entry of the project of that path below the database as the view
  // shows it ("Root\\x2"); null when not shown.
  CProjectTreeControlEntry* EntryAt(int64_t database, const QString& path) {
    CProjectTreeControlEntry* entry = nullptr;
    for (int i = 0; i < Tree().topLevelItemCount() && entry == nullptr; ++i) {
      auto* top = dynamic_cast<CProjectTreeControlEntry*>(Tree().LookupItem(Tree().topLevelItem(i)));
      if (top != nullptr && top->GetDatabase() != nullptr && top->GetDatabase()->GetDatabaseId() == database) {
        entry = top;
      }
    }
    for (const QString& name : path.split('\\', Qt::SkipEmptyParts)) {
      if (entry == nullptr || entry->GetItemHandle() == nullptr) return nullptr;
      CProjectTreeControlEntry* next = nullptr;
      for (int i = 0; i < entry->GetItemHandle()->childCount() && next == nullptr; ++i) {
        QTreeWidgetItem* child = entry->GetItemHandle()->child(i);
        if (child->text(0) == name) next = dynamic_cast<CProjectTreeControlEntry*>(Tree().LookupItem(child));
      }
      entry = next;
    }
    return entry;
  }
  // Expands entry's item and delivers the requests.
  static void Expand(CProjectTreeControlEntry* entry) {
    ASSERT_NE(entry, nullptr);
    entry->GetItemHandle()->setExpanded(true);
    RunAll();
  }
  [[nodiscard]] QString Pane(int index) const { return ToQString(m_frame->GetStatusBar()->PaneText(index)); }

  CTestServerSide m_side;
  CTestSystemChangeWatch m_watch;
  CTemporaryFolder m_cache{"browser-cache"};
  // What Alpha holds; a derived fixture may set it in its constructor.
  ETestDatabase m_alphaKind = ETestDatabase::kEmpty;
  int64_t m_alpha = -1;
  int64_t m_beta = -1;
  CBrowserFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CDataManager> m_filler;
};

}  // namespace browser_test
