// The client's main frame with the three servers as child processes: a
// log-in through the frame's data manager on the real request runner, the
// status bar logged in, a database whose data server is gone reported and
// dropped, and the lost connection point server reported.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/app/BaseView.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainDisplay.h"
#include "client/app/MainFrame.h"
#include "client/app/MainTaskPanel.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DatabaseInterface.h"
#include "gui/DialogCloseTarget.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "gui/StatusBarManager.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

class CRecordingProjectView : public CBaseView {
 public:
  bool RemoveDatabaseEntry(int64_t id) override {
    removed.push_back(id);
    return true;
  }
  bool SelectFirstOnlineDatabase() override {
    ++selectFirstOnline;
    return true;
  }
  bool ReloadDisplay() override {
    ++reloads;
    return true;
  }

  std::vector<int64_t> removed;
  int selectFirstOnline = 0;
  int reloads = 0;
};

class CProjectViewFactory : public CClientWindowFactory {
 public:
  std::unique_ptr<CBaseView> CreateProjectView(CMainFrame& /*frame*/) override {
    auto view = std::make_unique<CRecordingProjectView>();
    projectView = view.get();
    return view;
  }
  CRecordingProjectView* projectView = nullptr;
};

class CCloseTargetDialog : public QDialog, public CDialogCloseTarget {
 public:
  void CloseDialog() override { ++closeCalls; }
  int closeCalls = 0;
};

class ClientShellIntegrationTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_NE(m_side.AddUser("alice", "alice", "alice's password"), -1);
    m_standard = m_side.AddDatabase("Standard", ETestDatabase::kStandardFixture);
    m_second = m_side.AddDatabase("Second", ETestDatabase::kEmpty);
    ASSERT_NE(m_standard, -1);
    ASSERT_NE(m_second, -1);
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    ASSERT_TRUE(m_watch.Start(m_side));
    ASSERT_TRUE(WaitUntilTheSideOffers(m_side, m_watch, "alice", "alice's password", 2));
    RegisterClientStrings();
    RegisterGuiResources();
    QFile::remove(ToQString(CClientInterfaceOptions().GetFilePath()));
    SetGuiEnvironment(&m_environment);
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    ASSERT_TRUE(m_frame->Create());
    ASSERT_TRUE(ShowActive(*m_frame));
    ProcessPosted();
  }
  void TearDown() override {
    if (m_frame != nullptr) {
      m_frame->GetDataManager().SetFrame(nullptr);
      RunToTheEnd([this](const std::function<void()>& done) {
        (void)m_runner.Run<bool>(
            m_frame.get(), [this] { return m_frame->GetDataManager().Disconnect(); }, [done](bool) { done(); });
      });
    }
    m_runner.Shutdown();
    m_frame.reset();
    ProcessPosted();
    SetGuiEnvironment(&TestGuiEnvironment());
    if (m_side.IsRunning(ETestServer::kData) || m_side.IsRunning(ETestServer::kConnectionPoint)) {
      (void)m_side.Stop();
    }
  }

  // Runs the GUI until start's done is called.
  static void RunToTheEnd(const std::function<void(const std::function<void()>&)>& start) {
    bool finished = false;
    start([&finished] { finished = true; });
    while (!finished) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }
  // Runs the GUI until count prompts were shown in all.
  static void RunUntilPrompts(size_t count) {
    while (TestGuiEnvironment().ScriptedPrompts().Records().size() < count) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }

  // Connects, logs in and synchronises on the request runner, as the log-in
  // command does; the frame's views are rebuilt afterwards.
  bool LogIn() {
    int32_t result = -1;
    RunToTheEnd([this, &result](const std::function<void()>& done) {
      const int32_t port = m_side.GetClientPort();
      CClientDataManager* manager = &m_frame->GetDataManager();
      m_frame->SetNotificationsSuppressed(true);
      (void)m_runner.Run<int32_t>(
          m_frame.get(),
          [manager, port] {
            (void)manager->SetServerAddress("127.0.0.1");
            (void)manager->SetServerPort(port);
            if (!manager->Connect()) {
              return int32_t{-2};
            }
            const int32_t loggedIn = manager->LogIn("alice", "alice's password");
            return loggedIn == 0 && manager->SynchronizeAfterConnect() ? loggedIn : int32_t{-3};
          },
          [this, &result, done](int32_t code) {
            result = code;
            m_frame->SetNotificationsSuppressed(false);
            m_frame->OnConnectionEstablished();
            m_frame->RegenerateViews();
            done();
          });
    });
    return result == 0;
  }

  [[nodiscard]] QString Pane(int index) const { return ToQString(m_frame->GetStatusBar()->PaneText(index)); }

  CTestServerSide m_side;
  CTestSystemChangeWatch m_watch;
  int64_t m_standard = -1;
  int64_t m_second = -1;
  CThreadRequestRunner m_runner;
  CRealRunnerEnvironment m_environment{m_runner};
  CProjectViewFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(ClientShellIntegrationTest, ALogInShowsTheUserAndTheConnection) {
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "<Not Logged In>");
  ASSERT_TRUE(LogIn());
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "User: alice");
  EXPECT_TRUE(m_frame->GetStatusBar()->IsPaneShown(CStatusBarManager::kDatabasePane));
  EXPECT_EQ(Pane(CStatusBarManager::kDatabasePane), CTestServerSide::kCPServerName);
  EXPECT_EQ(m_factory.projectView->reloads, 1);
  m_frame->GetCommandTable()->UpdateAll();
  EXPECT_TRUE(m_frame->GetCommandTable()->StateOf(kCommandRefresh).enabled);
  ASSERT_EQ(m_frame->GetMainDisplay()->GetMainTaskPanel()->GetGroupCount(), 2);
  ProcessPosted();
  (void)SaveScreenshot(*m_frame, "client_frame_logged_in");

  // Refresh synchronises again on the runner and rebuilds the panes.
  m_frame->OnRefresh();
  EXPECT_EQ(Pane(CStatusBarManager::kMessagePane), "Refreshing the display...");
  while (m_runner.IsBusy()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  ProcessPosted();
  EXPECT_EQ(m_factory.projectView->reloads, 2);
  EXPECT_EQ(Pane(CStatusBarManager::kMessagePane), "");
  EXPECT_EQ(m_frame->GetDataManager().GetDatabaseInterfaceCount(), 2);

  // A view sees no available database while none is current.
  CBaseView* view = m_factory.projectView;
  m_frame->GetDataManager().SetDatabaseInterface(nullptr);
  EXPECT_FALSE(view->IsCurrentDatabaseAvailable());
  ASSERT_TRUE(m_frame->GetDataManager().SelectDatabase(m_second));
  EXPECT_TRUE(view->IsCurrentDatabaseAvailable());

  // The close logs out on the runner first, then the frame goes.
  EXPECT_FALSE(m_frame->close());
  while (m_frame->isVisible()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  EXPECT_FALSE(m_frame->GetDataManager().IsConnected());
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "<Not Logged In>");
}

TEST_F(ClientShellIntegrationTest, TwoOfflineDatabasesAreEachReportedInTurn) {
  ASSERT_TRUE(LogIn());
  CCloseTargetDialog dialog;
  ASSERT_TRUE(m_frame->RegisterWindow(&dialog));
  TestGuiEnvironment().ExpectMessageBox("The database 'Standard fixture' is offline.", kIdOk);
  TestGuiEnvironment().ExpectMessageBox("The database 'Second' is offline.", kIdOk);
  // Both arrive before the GUI runs; neither is dropped.
  std::thread([this] {
    m_frame->GetDataManager().OnRequestFailed(0, m_standard);
    m_frame->GetDataManager().OnRequestFailed(0, m_second);
    m_frame->GetDataManager().OnRequestFailed(0, m_standard);
  }).join();
  ProcessPosted();
  const auto& records = TestGuiEnvironment().ScriptedPrompts().Records();
  ASSERT_EQ(records.size(), 2u);
  for (const CPromptRecord& record : records) {
    EXPECT_EQ(record.type, kMbOk | kMbIconError);
  }
  EXPECT_EQ(dialog.closeCalls, 2);
  EXPECT_EQ(m_factory.projectView->removed, (std::vector<int64_t>{m_standard, m_second}));
  EXPECT_EQ(m_factory.projectView->selectFirstOnline, 2);
  for (const int64_t id : {m_standard, m_second}) {
    const CDatabaseInterface* database = m_frame->GetDataManager().FindDatabaseInterface(id);
    ASSERT_NE(database, nullptr);
    EXPECT_FALSE(database->IsOnline());
  }
  EXPECT_TRUE(m_frame->UnregisterWindow(&dialog));
}

TEST_F(ClientShellIntegrationTest, AGoneDataServerDropsItsDatabaseAndAGoneConnectionPointIsReported) {
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(m_frame->GetDataManager().SelectDatabase(m_standard));
  EXPECT_EQ(m_side.Stop(ETestServer::kData), 0);
  TestGuiEnvironment().ExpectMessageBox("The database 'Standard fixture' is offline.", kIdOk);
  CClientDataManager* manager = &m_frame->GetDataManager();
  RunToTheEnd([this, manager](const std::function<void()>& done) {
    (void)m_runner.Run<int64_t>(
        m_frame.get(), [manager] { return manager->GetDatabaseProjectCount(); }, [done](int64_t) { done(); });
  });
  RunUntilPrompts(1);
  EXPECT_EQ(m_factory.projectView->removed, std::vector<int64_t>{m_standard});

  // Logged in again: the connection point server goes.
  ASSERT_TRUE(m_side.Start({ETestServer::kData}));
  RunToTheEnd([this, manager](const std::function<void()>& done) {
    (void)m_runner.Run<bool>(
        m_frame.get(), [manager] { return manager->Disconnect(); }, [done](bool) { done(); });
  });
  ProcessPosted();
  ASSERT_TRUE(WaitUntilTheSideOffers(m_side, m_watch, "alice", "alice's password", 2));
  ASSERT_TRUE(LogIn());
  TestGuiEnvironment().ExpectMessageBox("The network connection with the Connection Point Server closed unexpectedly.",
                                        kIdOk);
  EXPECT_EQ(m_side.Stop(ETestServer::kConnectionPoint), 0);
  RunUntilPrompts(2);
}

}  // namespace
