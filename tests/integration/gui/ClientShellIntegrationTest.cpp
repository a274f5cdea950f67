// The client's main frame with the three servers as child processes: a
// log-in through the frame's data manager on the real request runner, the
// status bar logged in, a database whose data server is gone reported and
// dropped, and the lost connection point server reported.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "client/app/BaseView.h"
#include "client/app/ClientChangePasswordDialog.h"
#include "client/app/ClientCommunicationsSetupDialog.h"
#include "client/app/ClientLoginDialog.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/FileVersionCacheDialog.h"
#include "client/app/MainDisplay.h"
#include "client/app/MainFrame.h"
#include "client/app/MainTaskPanel.h"
#include "client/app/RenameDialogs.h"
#include "client/app/RenamesViewControl.h"
#include "client/browser/AddNewDialog.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/CheckInDialog.h"
#include "client/browser/DeleteDialog.h"
#include "client/browser/FileListControl.h"
#include "client/browser/FileListControlEntry.h"
#include "client/browser/FileShowHistoryDialog.h"
#include "client/browser/FilePropertiesDialog.h"
#include "client/browser/FileVersionPropertiesDialog.h"
#include "client/browser/FileView.h"
#include "client/browser/ProjectFilesPanel.h"
#include "client/browser/ProjectView.h"
#include "client/browser/ShowProjectDialog.h"
#include "client/data/ChangeSet.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionCacheManager.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "gui/DialogCloseTarget.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "gui/StatusBarManager.h"
#include "integration/ClientSession.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "platform/Clock.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// Has no tree: its overrides count or store the call and report success, so a test reads from the
// fields what the frame asked for. SelectProject is the exception and answers false for a null
// project.
class CRecordingProjectView : public CBaseView {
 public:
  // Ids are appended in the order of the calls, repeats included. A test can so compare the whole
  // sequence and would notice a database that is removed twice.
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

  bool SelectCurrentDatabaseEntry() override {
    ++selectCurrent;
    return true;
  }
  // The path is copied during the call, so a test can compare it later without touching the
  // entity. A null project empties both fields and answers false.
  bool SelectProject(CProjectEntity* project) override {
    selected = project;
    selectedPath = project != nullptr ? ToQString(project->GetFullPath()) : QString();
    return project != nullptr;
  }
  // Answers with the last project selected through SelectProject, or with one a test has put into
  // the field by hand to play the user's selection.
  [[nodiscard]] CProjectEntity* GetSelectedProject() const override { return selected; }

  std::vector<int64_t> removed;
  int selectFirstOnline = 0;
  int selectCurrent = 0;
  int reloads = 0;
  // Not owned. The entity belongs to the data manager and goes with the disconnect, so a test that
  // logs out sets this to null before it uses the view again.
  CProjectEntity* selected = nullptr;
  QString selectedPath;
};

// Supplies the frame's views in one of two modes. By default the project view is the recording
// one, and there is no file view and no pane. With realViews the frame gets the program's own. The
// flag is read whenever the frame asks, so it has to be set before the frame is created.
class CProjectViewFactory : public CClientWindowFactory {
 public:
  std::unique_ptr<CBaseView> CreateProjectView(CMainFrame& /*frame*/) override {
    if (realViews) return std::make_unique<CProjectView>();
    auto view = std::make_unique<CRecordingProjectView>();
    // Ownership passes to the frame with the returned pointer. The factory keeps a bare one, which
    // is good only as long as the frame keeps that view, and which stays null with realViews.
    projectView = view.get();
    return view;
  }
  // With realViews the program's views and projects-and-files pane.
  std::unique_ptr<CBaseView> CreateFileView(CMainFrame& /*frame*/) override {
    if (!realViews) return nullptr;
    return std::make_unique<CFileView>();
  }
  // Any command id other than the one for projects and files gets no pane, even with realViews
  // set.
  std::unique_ptr<CTaskPanelControlBase> CreatePane(int commandId, CMainFrame& /*frame*/) override {
    if (!realViews || commandId != kPaneProjectsAndFiles) return nullptr;
    return std::make_unique<CProjectFilesPanel>();
  }
  bool realViews = false;
  CChangeSetSelection* GetChangeSetSelection() override { return selection; }
  CRecordingProjectView* projectView = nullptr;
  // Not owned. The tests point it at an object on their own stack, so they have to set it back to
  // null before that object goes, because the frame lives on until TearDown.
  CChangeSetSelection* selection = nullptr;
};

// A selection that chooses what the test says.
class CChoosingSelection : public CChangeSetSelection {
 public:
  bool HasChangeSets() override { return true; }
  CChangeSet* RunSelection(QWidget* /*owner*/) override { return chosen; }
  CCoreString GetSelectionName() override { return chosen != nullptr ? chosen->name : CCoreString(); }
  // Null means that the run chose nothing: the name is then empty, and the frame's
  // SelectAssociatedItem returns null. Not owned, so the change set must outlive the selection's
  // use.
  CChangeSet* chosen = nullptr;
};

// Counts the requests to close but stays open and registered. One dialog can therefore receive a
// second request, which the test with two offline databases relies on.
class CCloseTargetDialog : public QDialog, public CDialogCloseTarget {
 public:
  void CloseDialog() override { ++closeCalls; }
  int closeCalls = 0;
};

// Each test gets its own servers, a frame and a request runner with a thread. Work handed to the
// runner reports its end through the GUI's event loop, so the waits in this fixture have to run
// events. A wait that merely blocked would keep the completion from arriving.
class ClientShellIntegrationTest : public testing::Test {
 protected:
  // Users and databases are added before the servers start, and the frame is created last, when
  // both databases can be reached. A failed ASSERT or a skip leaves only this function, so a
  // derived SetUp has to ask for the outcome before it goes on.
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    // A build without the connection point server skips the test instead of failing it. The check
    // stands before the users and databases are added and before a server is started.
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_NE(m_side.AddUser("alice", "alice", "alice's password"), -1);
    ASSERT_NE(m_side.AddUser("bob", "bob", "bob's password"), -1);
    m_standard = m_side.AddDatabase("Standard", ETestDatabase::kStandardFixture);
    m_second = m_side.AddDatabase("Second", ETestDatabase::kEmpty);
    ASSERT_NE(m_standard, -1);
    ASSERT_NE(m_second, -1);
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    ASSERT_TRUE(m_watch.Start(m_side));
    // The 2 stands for the databases Standard and Second added above. Tests count on both right
    // after their log-in, so the set-up does not go on until alice is offered both.
    ASSERT_TRUE(WaitUntilTheSideOffers(m_side, m_watch, "alice", "alice's password", 2));
    RegisterClientStrings();
    RegisterGuiResources();
    // The options file survives a test. Without its removal a remembered log-in, a hidden project
    // or the last selected project of one test would show up in the next. It has to go before the
    // frame is created and works with its options.
    QFile::remove(ToQString(CClientInterfaceOptions().GetFilePath()));
    // Puts the threaded runner in place before the frame exists, so that the frame's requests go
    // through it. The pointer is global and aims at a member of this fixture, which is why
    // TearDown sets it back.
    SetGuiEnvironment(&m_environment);
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    // Keeps the log-in in the hands of the test: the frame stands there logged out until LogIn or
    // the log-in command is used. It has to be said before Create.
    m_frame->SetLogInAtStart(false);
    ASSERT_TRUE(m_frame->Create());
    ASSERT_TRUE(ShowActive(*m_frame));
    ProcessPosted();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp failed or skipped, so there may be no frame yet.
    if (m_frame != nullptr) {
      // The frame is taken away from the data manager first. The disconnect that follows then has
      // no frame to send notices to while the frame is about to be destroyed.
      m_frame->GetDataManager().SetFrame(nullptr);
      // The disconnect runs on the runner like the other server work and is waited for, so that no
      // request is under way when the runner is shut down. It also runs when the test has logged
      // out by itself.
      RunToTheEnd([this](const std::function<void()>& done) {
        (void)m_runner.Run<bool>(
            m_frame.get(), [this] { return m_frame->GetDataManager().Disconnect(); }, [done](bool) { done(); });
      });
    }
    // The runner ends before the frame does, because its completions are tied to the frame as
    // their context. The events still posted are run afterwards, while the fixture's environment
    // is in force.
    m_runner.Shutdown();
    m_frame.reset();
    ProcessPosted();
    SetGuiEnvironment(&TestGuiEnvironment());
    // A test may have stopped one of the servers itself. The side is stopped as long as either of
    // these two still runs.
    if (m_side.IsRunning(ETestServer::kData) || m_side.IsRunning(ETestServer::kConnectionPoint)) {
      (void)m_side.Stop();
    }
  }

  // Runs the GUI until start's done is called.
  static void RunToTheEnd(const std::function<void(const std::function<void()>&)>& start) {
    // The flag lives on this stack frame, so done must not be called after the return. Calling it
    // directly inside start is fine: the loop is then not entered at all. If done is not called,
    // this does not return. The wait sleeps until an event comes, so done has to arrive through
    // one.
    bool finished = false;
    start([&finished] { finished = true; });
    while (!finished) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }
  // Runs the GUI until count prompts were shown in all.
  static void RunUntilPrompts(size_t count) {
    // The count is the total since the script's records began, not the number of new prompts.
    // After one earlier box, waiting for the next takes 2. Callers that do not know the total read
    // the size first and add to it. Dialogs count as well as message boxes.
    while (TestGuiEnvironment().ScriptedPrompts().Records().size() < count) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }

  // Connects, logs in and synchronises on the request runner, as the log-in
  // command does; the frame's views are rebuilt afterwards.
  bool LogIn() {
    // Ends as 0 only when the connection, the log-in and the synchronisation all succeeded. A
    // failed connection gives -2. A refused log-in and a failed synchronisation both give -3, so
    // the server's own code is not kept: a log-in code of 5 also becomes -3.
    int32_t result = -1;
    RunToTheEnd([this, &result](const std::function<void()>& done) {
      const int32_t port = m_side.GetClientPort();
      CClientDataManager* manager = &m_frame->GetDataManager();
      // Holds back the frame's notifications while the runner connects and synchronises, so that
      // the frame does not act on a half-loaded state. The completion lifts this again, whatever
      // the result, before it tells the frame of the connection.
      m_frame->SetNotificationsSuppressed(true);
      (void)m_runner.Run<int32_t>(
          m_frame.get(),
          [manager, port] {
            (void)manager->SetServerAddress("127.0.0.1");
            (void)manager->SetServerPort(port);
            // The manager and the port are captured by value, since this body runs on the runner's
            // thread. The steps depend on each other: address and port before Connect, Connect
            // before LogIn, and synchronising only after a log-in that gave 0.
            if (!manager->Connect()) {
              return int32_t{-2};
            }
            const int32_t loggedIn = manager->LogIn("alice", "alice's password");
            return loggedIn == 0 && manager->SynchronizeAfterConnect() ? loggedIn : int32_t{-3};
          },
          [this, &result, done](int32_t code) {
            result = code;
            m_frame->SetNotificationsSuppressed(false);
            // Runs on the GUI side after a failure too, as the result is not looked at here.
            // RegenerateViews is what makes the recording view count one reload per log-in.
            m_frame->OnConnectionEstablished();
            m_frame->RegenerateViews();
            done();
          });
    });
    // The restore of the session that the rebuild started.
    WaitForTheRunner();
    return result == 0;
  }

  // Until the runner is idle with nothing posted that starts it again (a
  // rebuild of the panes posts the restore of the session).
  void WaitForTheRunner() {
    // One pass is not enough. The first run of events may start the restore of the session, the
    // wait lets it finish, and the second run delivers its completion, which may start further
    // work. Only when the runner is still idle after that does the loop end.
    do {
      ProcessPosted();
      // Polled: the runner can go idle without an event to wake a wait.
      (void)QTest::qWaitFor([this] { return !m_runner.IsBusy(); }, 120000);
      ProcessPosted();
    } while (m_runner.IsBusy());
  }

  // Runs work on the request runner and gives its result.
  template <typename R>
  R OnRunner(std::function<R()> work) {
    // Starts as R's empty value, such as false or null, and is filled in by the completion. R
    // therefore needs a default constructor. Since the function does not return before the
    // completion ran, work may refer to the caller's locals, as Add does with its result code.
    R result{};
    RunToTheEnd([&](const std::function<void()>& done) {
      (void)m_runner.Run<R>(m_frame.get(), std::move(work), [&result, done](R value) {
        result = value;
        done();
      });
    });
    return result;
  }

  [[nodiscard]] QString Pane(int index) const { return ToQString(m_frame->GetStatusBar()->PaneText(index)); }

  CTestServerSide m_side;
  CTestSystemChangeWatch m_watch;
  // Both ids are -1 until AddDatabase has given one. As -1 is also its failure value, SetUp checks
  // them before the servers are started.
  int64_t m_standard = -1;
  int64_t m_second = -1;
  // The order of these members matters, as they are destroyed from the last to the first: the
  // frame before the factory it was given, and the environment before the runner it refers to.
  CThreadRequestRunner m_runner;
  CRealRunnerEnvironment m_environment{m_runner};
  CProjectViewFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
};

// A loopback port nobody listens on (bound, read, closed).
int32_t DeadPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Socket addresses carry their numbers in network byte order, hence htonl here and ntohs when
  // the port is read.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int32_t port = 0;
  // The port in the address is still 0 from the initialisation, which makes bind pick a free one.
  // getsockname then overwrites the address with the port that was picked. As listen is not
  // called, a connection to it finds no server.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    // Turns the port back into the machine's order. The bytes 0x1F 0x90, read as 0x901F on a
    // little-endian machine, become 0x1F90, which is 8080. If bind or getsockname fails, the
    // function returns 0, and the caller checks for that.
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// One frame goes through three stages: a log-in refused and then accepted in the same dialog, a
// log-out, and a change to a port without a server. Each stage starts from the state the one
// before has left.
TEST_F(ClientShellIntegrationTest, TheLogInDialogLogsInAndLogOutAndANewServerThatIsNotThereIsReported) {
  CClientInterfaceOptions* options = m_frame->GetClientOptions();
  const QString server = QString("127.0.0.1:%1").arg(m_side.GetClientPort());
  ASSERT_TRUE(options->SetConnectionPointServer(FromQString(server, false)));
  bool refusedThenAccepted = false;
  // The handler runs while the dialog is open, so the whole exchange of refusal and second try
  // happens inside it. The prompts are scripted before the command is posted, because they are
  // answered the moment they come up.
  TestGuiEnvironment().ExpectDialog("CClientLoginDialog", [&](QDialog& shown) {
    auto& dialog = static_cast<CClientLoginDialog&>(shown);
    EXPECT_FALSE(dialog.LogInButton()->isEnabled());
    QTest::keyClicks(dialog.UserNameEdit(), "alice");
    EXPECT_TRUE(dialog.LogInButton()->isEnabled());
    QTest::keyClicks(dialog.PasswordEdit(), "wrong password");
    (void)SaveScreenshot(dialog, "client_login_dialog_filled");
    QTest::mouseClick(dialog.LogInButton(), Qt::LeftButton);
    RunUntilPrompts(1);
    // The button is disabled while a log-in runs. The second click has to wait until it is enabled
    // again, since a disabled button ignores clicks.
    while (!dialog.LogInButton()->isEnabled()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The refusal keeps the typed name and the focus there.
    EXPECT_EQ(dialog.UserNameEdit()->text(), "alice");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(m_frame->GetDataManager().IsConnected());
    dialog.PasswordEdit()->setText("alice's password");
    dialog.RememberBox()->setChecked(true);
    refusedThenAccepted = true;
    QTest::mouseClick(dialog.LogInButton(), Qt::LeftButton);
    // Leaves the handler only after the dialog has gone. Nothing here closes it, so its closing
    // shows that the second password was accepted.
    while (dialog.isVisible()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  });
  TestGuiEnvironment().ExpectMessageBox("The user name and/or password were incorrect to log into '" + server + "'.",
                                        kDialogOkId);
  // The command is posted rather than run, so the dialog opens from the event loop below and not
  // inside this call.
  m_frame->GetCommandTable()->Post(kCommandLogIn);
  // Being connected is not enough to go on. The runner may still be working, and the notifications
  // stay suppressed until the frame has taken over the new connection. The posted events run
  // afterwards can start the restore of the session, which is why a second wait follows.
  while (!m_frame->IsConnected() || m_runner.IsBusy() || m_frame->AreNotificationsSuppressed()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  ProcessPosted();
  while (m_runner.IsBusy()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  ProcessPosted();
  EXPECT_TRUE(refusedThenAccepted);
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "User: alice");
  EXPECT_EQ(ToQString(options->GetCurrentUserName()), "alice");
  EXPECT_EQ(ToQString(options->GetConnectionPointServer()), server);
  EXPECT_EQ(m_frame->GetDataManager().GetDatabaseInterfaceCount(), 2);
  // Starts false, so the true expected below must have been read from the options.
  bool normalised = false;
  EXPECT_TRUE(options->GetResourceNormalizationEnabled(normalised));
  EXPECT_TRUE(normalised);
  EXPECT_EQ(ToQString(options->GetResourceFileSpec()), "*.rc");
  // Remember checked: the name, the flag and the password are kept; the
  // password only sealed, so that its bytes are nowhere in the options file.
  EXPECT_TRUE(m_frame->GetRememberLogin());
  EXPECT_EQ(ToQString(m_frame->GetRememberedUserName()), "alice");
  EXPECT_EQ(ToQString(*m_frame->GetRememberedPassword()), "alice's password");
  QFile file(ToQString(CClientInterfaceOptions().GetFilePath()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const QString secret = "alice's password";
  EXPECT_FALSE(bytes.contains(secret.toUtf8()));
  // The second search looks for the same text as UTF-16 in the machine's byte order. Its 16
  // characters are 16 bytes in UTF-8 but 32 in UTF-16, hence the size times 2. One search alone
  // would miss the other form.
  EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()),
                                         static_cast<qsizetype>(secret.size() * 2))));

  // The log-out goes on after this call has returned. The loop waits both for the connection to go
  // and for the runner to finish, as the status bar is only compared after that.
  m_frame->OnLogOut();
  while (m_frame->GetDataManager().IsConnected() || m_runner.IsBusy()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  ProcessPosted();
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "<Not Logged In>");

  // A server where nothing listens: the network dialog's change posts Log
  // In, whose connect reports 8563.
  const int32_t dead = DeadPort();
  // 0 is how DeadPort reports a failure. It is also the port that the network dialog refuses in
  // the handler below.
  ASSERT_NE(dead, 0);
  TestGuiEnvironment().ExpectDialog("CClientCommunicationsSetupDialog", [&](QDialog& shown) {
    auto& dialog = static_cast<CClientCommunicationsSetupDialog&>(shown);
    EXPECT_EQ(dialog.HostEdit()->text(), "127.0.0.1");
    // Port 0 disables OK. The dialog judges the text as it changes, so the button is checked after
    // each of the two entries.
    dialog.PortEdit()->setText("0");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    (void)SaveScreenshot(dialog, "client_network_dialog_invalid_port");
    dialog.PortEdit()->setText(QString::number(dead));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    (void)SaveScreenshot(dialog, "client_network_dialog_valid_port");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  TestGuiEnvironment().ExpectMessageBox("The currently specified Connection Point Server*could not be contacted.*",
                                        kIdNo);
  // Earlier stages have left their prompts in the record, so the wait below counts from here: one
  // for the network dialog and one for the message box.
  const size_t shownBefore = TestGuiEnvironment().ScriptedPrompts().Records().size();
  m_frame->OnSetupNetwork();
  // The new address is in the options as soon as OnSetupNetwork returns, while the log-in it leads
  // to is still to come.
  EXPECT_EQ(ToQString(options->GetConnectionPointServer()), QString("127.0.0.1:%1").arg(dead));
  RunUntilPrompts(shownBefore + 2);
  while (m_runner.IsBusy() || m_frame->AreNotificationsSuppressed()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  ProcessPosted();
  EXPECT_FALSE(m_frame->IsConnected());
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "<Not Logged In>");
}

// Log In through the command and its dialog with one password; a refusal
// (8174, expected when refusal is set) cancels the dialog. True when logged
// in.
bool LogInThroughTheDialog(CMainFrame& frame, CRequestRunner& runner, const QString& server,
                           const QString& password, bool refusal) {
  // Set at the end of the handler. The handler refers to locals of this function, which is why the
  // function must not return before the dialog is over.
  bool ended = false;
  TestGuiEnvironment().ExpectDialog("CClientLoginDialog", [&](QDialog& shown) {
    auto& dialog = static_cast<CClientLoginDialog&>(shown);
    QTest::keyClicks(dialog.UserNameEdit(), "alice");
    dialog.PasswordEdit()->setText(password);
    QTest::mouseClick(dialog.LogInButton(), Qt::LeftButton);
    // Disabled while the log-in runs; enabled again after a refusal.
    while (dialog.isVisible() && !dialog.LogInButton()->isEnabled()) {
      // The loop ends in one of two ways. A dialog that is hidden means the log-in was accepted.
      // One that is visible with its button enabled means a refusal, and it is then rejected so
      // that the command can end.
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (dialog.isVisible()) {
      dialog.reject();
    }
    ended = true;
  });
  // Scripted for a refusal alone, and before the command is posted, since the box appears while
  // the handler above is still waiting for the button.
  if (refusal) {
    TestGuiEnvironment().ExpectMessageBox(
        "The user name and/or password were incorrect to log into '" + server + "'.", kDialogOkId);
  }
  frame.GetCommandTable()->Post(kCommandLogIn);
  while (!ended || frame.AreNotificationsSuppressed() || runner.IsBusy()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  ProcessPosted();
  // The restore of the session that the log-in started.
  while (runner.IsBusy()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  ProcessPosted();
  return frame.IsConnected();
}

// The change is proved by fresh log-ins, not by the dialog's own message. The old password is
// tried first. Its refusal leaves the frame logged out, so the try with the new one starts from
// the same state.
TEST_F(ClientShellIntegrationTest, AChangedPasswordReplacesTheOldOne) {
  const QString server = QString("127.0.0.1:%1").arg(m_side.GetClientPort());
  ASSERT_TRUE(m_frame->GetClientOptions()->SetConnectionPointServer(FromQString(server, false)));
  ASSERT_TRUE(LogInThroughTheDialog(*m_frame, m_runner, server, "alice's password", false));

  TestGuiEnvironment().ExpectDialog("CClientChangePasswordDialog", [&](QDialog& shown) {
    auto& dialog = static_cast<CClientChangePasswordDialog&>(shown);
    EXPECT_TRUE(dialog.NewPasswordEdit()->text().isEmpty());
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    QTest::keyClicks(dialog.NewPasswordEdit(), "a new one");
    // The first field is filled but the confirmation is still empty, so OK stays disabled. It is
    // enabled once both hold the same text.
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    QTest::keyClicks(dialog.ConfirmEdit(), "a new one");
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    (void)SaveScreenshot(dialog, "client_change_password_dialog");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    // OK sends the change to the server and the dialog closes afterwards. Staying in the handler
    // until then lets RunDialog return with the dialog's own result.
    while (dialog.isVisible()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  });
  TestGuiEnvironment().ExpectMessageBox("The password for 'alice' was changed successfully.", kDialogOkId);
  {
    CClientChangePasswordDialog dialog(m_frame.get());
    dialog.SetOwnerFrame(m_frame.get());
    EXPECT_EQ(GuiEnvironment().Prompts().RunDialog(dialog), kDialogOkId);
  }
  m_frame->OnLogOut();
  while (m_frame->GetDataManager().IsConnected() || m_runner.IsBusy()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  ProcessPosted();

  EXPECT_FALSE(LogInThroughTheDialog(*m_frame, m_runner, server, "alice's password", true));
  EXPECT_TRUE(LogInThroughTheDialog(*m_frame, m_runner, server, "a new one", false));
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "User: alice");
}

// Follows the status bar and the number of rebuilds through a log-in, a refresh, a change of the
// current database and the closing of the frame.
TEST_F(ClientShellIntegrationTest, ALogInShowsTheUserAndTheConnection) {
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "<Not Logged In>");
  ASSERT_TRUE(LogIn());
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "User: alice");
  EXPECT_TRUE(m_frame->GetStatusBar()->IsPaneShown(CStatusBarManager::kDatabasePane));
  EXPECT_EQ(Pane(CStatusBarManager::kDatabasePane), CTestServerSide::kCPServerName);
  // LogIn rebuilds the views once, and the restore of the session that follows adds no reload. The
  // refresh below brings the count to 2.
  EXPECT_EQ(m_factory.projectView->reloads, 1);
  m_frame->GetCommandTable()->UpdateAll();
  EXPECT_TRUE(m_frame->GetCommandTable()->StateOf(kCommandRefresh).enabled);
  ASSERT_EQ(m_frame->GetMainDisplay()->GetMainTaskPanel()->GetGroupCount(), 2);
  ProcessPosted();
  (void)SaveScreenshot(*m_frame, "client_frame_logged_in");

  // Refresh synchronises again on the runner and rebuilds the panes.
  m_frame->OnRefresh();
  // OnRefresh returns while the work is still on the runner, so the message can be seen here. It
  // is empty again once the runner has finished.
  EXPECT_EQ(Pane(CStatusBarManager::kMessagePane), "Refreshing the display...");
  WaitForTheRunner();
  EXPECT_EQ(m_factory.projectView->reloads, 2);
  EXPECT_EQ(Pane(CStatusBarManager::kMessagePane), "");
  EXPECT_EQ(m_frame->GetDataManager().GetDatabaseInterfaceCount(), 2);

  // A view sees no available database while none is current.
  CBaseView* view = m_factory.projectView;
  // Without a current database the view answers no, although the manager still holds both
  // databases. Selecting one changes the answer without a rebuild.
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

TEST_F(ClientShellIntegrationTest, TheNextLogInSelectsTheDatabaseAndProjectOfTheLastLogOut) {
  ASSERT_TRUE(LogIn());
  CRecordingProjectView* view = m_factory.projectView;
  // The database is selected and its root project read in one piece of work on the runner. Null
  // means that the selection failed or that there is no root project.
  CProjectEntity* project = OnRunner<CProjectEntity*>([this]() -> CProjectEntity* {
    CClientDataManager& manager = m_frame->GetDataManager();
    return manager.SelectDatabase(m_standard) ? manager.GetFirstRootProject() : nullptr;
  });
  ASSERT_NE(project, nullptr);
  // The path is copied before the log-out, which ends the life of the entity. After the second
  // log-in the project is a new object, so paths are compared and not pointers.
  const QString path = ToQString(project->GetFullPath());
  // Plays the user's selection: the frame finds this project through GetSelectedProject when it
  // logs out.
  view->selected = project;
  m_frame->OnLogOut();
  while (m_frame->GetDataManager().IsConnected() || m_runner.IsBusy()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  ProcessPosted();
  // Clears what the first session left, so that the values checked after the second log-in can
  // only come from the restore. The old pointer must not be used after the log-out anyway.
  view->selected = nullptr;
  view->selectCurrent = 0;

  ASSERT_TRUE(LogIn());
  EXPECT_EQ(m_frame->GetDataManager().GetDatabaseId(), m_standard);
  EXPECT_EQ(view->selectCurrent, 1);
  EXPECT_EQ(view->selectedPath, path);
}

TEST_F(ClientShellIntegrationTest, TwoOfflineDatabasesAreEachReportedInTurn) {
  ASSERT_TRUE(LogIn());
  // The log-in may already have asked the view for its first online database, so the count at the
  // end is compared with this one.
  const int selectedAtLogIn = m_factory.projectView->selectFirstOnline;
  CCloseTargetDialog dialog;
  // The frame asks registered windows to close when a database goes offline. This one is asked
  // twice, once for each database. It has to be unregistered before it goes out of scope, as the
  // frame holds its address.
  ASSERT_TRUE(m_frame->RegisterWindow(&dialog));
  TestGuiEnvironment().ExpectMessageBox("The database 'Standard fixture' is offline.", kIdOk);
  TestGuiEnvironment().ExpectMessageBox("The database 'Second' is offline.", kIdOk);
  // Both arrive before the GUI runs; neither is dropped.
  std::thread([this] {
    // Three reports come from a thread of their own, and the join makes sure they are all made
    // before the GUI handles any. The third repeats the first database and has no effect: two
    // boxes, two removals and two requests to close follow, in the order of the first reports.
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
  EXPECT_EQ(m_factory.projectView->selectFirstOnline, selectedAtLogIn + 2);
  // Going offline takes the entry out of the view but not the database out of the manager. It can
  // still be found there and is marked as not online.
  for (const int64_t id : {m_standard, m_second}) {
    const CDatabaseInterface* database = m_frame->GetDataManager().FindDatabaseInterface(id);
    ASSERT_NE(database, nullptr);
    EXPECT_FALSE(database->IsOnline());
  }
  EXPECT_TRUE(m_frame->UnregisterWindow(&dialog));
}

// Loses the two servers one after the other in the same test. The lost data server shows up when a
// request is made, the lost connection point server without one.
TEST_F(ClientShellIntegrationTest, AGoneDataServerDropsItsDatabaseAndAGoneConnectionPointIsReported) {
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(m_frame->GetDataManager().SelectDatabase(m_standard));
  // The database is selected beforehand because the request below goes to the current one.
  // Stopping the server alone shows nothing yet. The failing count request is what makes the
  // manager report the database, and its result is of no interest.
  EXPECT_EQ(m_side.Stop(ETestServer::kData), 0);
  TestGuiEnvironment().ExpectMessageBox("The database 'Standard fixture' is offline.", kIdOk);
  CClientDataManager* manager = &m_frame->GetDataManager();
  RunToTheEnd([this, manager](const std::function<void()>& done) {
    (void)m_runner.Run<int64_t>(
        m_frame.get(), [manager] { return manager->GetDatabaseProjectCount(); }, [done](int64_t) { done(); });
  });
  RunUntilPrompts(1);
  // Holds the selected database alone: Second was not asked for anything and so is not removed.
  EXPECT_EQ(m_factory.projectView->removed, std::vector<int64_t>{m_standard});

  // Logged in again: the connection point server goes.
  ASSERT_TRUE(m_side.Start({ETestServer::kData}));
  RunToTheEnd([this, manager](const std::function<void()>& done) {
    (void)m_runner.Run<bool>(
        m_frame.get(), [manager] { return manager->Disconnect(); }, [done](bool) { done(); });
  });
  ProcessPosted();
  // The restarted data server has to offer both databases again before the log-in, or the new
  // session could start without them.
  ASSERT_TRUE(WaitUntilTheSideOffers(m_side, m_watch, "alice", "alice's password", 2));
  ASSERT_TRUE(LogIn());
  TestGuiEnvironment().ExpectMessageBox("The network connection with the Connection Point Server closed unexpectedly.",
                                        kIdOk);
  EXPECT_EQ(m_side.Stop(ETestServer::kConnectionPoint), 0);
  // The box about the offline database was the first prompt of this test, so the one about the
  // connection is the second. Waiting for 1 would return at once.
  RunUntilPrompts(2);
}

// Viewing repository versions through the desktop, and editing.
class ClientShellViewingTest : public ClientShellIntegrationTest {
 protected:
  // Builds on the base fixture: logged in as alice, a staging folder set for viewed files, and a
  // root project Main in the database Second, whose working folder lies in the temporary folder.
  void SetUp() override {
    ClientShellIntegrationTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    ASSERT_TRUE(LogIn());
    m_staging = QString::fromStdString(m_temp.PathOf("staging"));
    ASSERT_TRUE(m_frame->GetClientOptions()->SetFileViewStagingFolder(FromQString(m_staging, false)));
    const std::string work = m_temp.PathOf("work");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(work)));
    // The work fills m_project from the runner's thread, and OnRunner waits for it, so the member
    // can be used right afterwards. The result code starts at -1, so it has to be set to 0 by the
    // call to count as a success.
    ASSERT_TRUE(OnRunner<bool>([this, work] {
      CClientDataManager& manager = m_frame->GetDataManager();
      if (!manager.SelectDatabase(m_second)) {
        return false;
      }
      int32_t result = -1;
      m_project = manager.CreateRootProject("Main", GetCurrentUtcFileTime(), "", &result);
      return result == 0 && m_project != nullptr && m_project->SetAndStoreWorkingFolder(work.c_str());
    }));
  }
  // name checked in with bytes through the data layer.
  CFileEntity* Add(const std::string& name, const std::string& bytes) {
    // The file is written into the project's working folder first, because AddFile reads it from
    // this path. A failure is recorded here but does not end the test, so callers have to check
    // the result for null.
    const std::string path = m_temp.PathOf("work/" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    int32_t result = -1;
    CFileEntity* file = OnRunner<CFileEntity*>(
        [this, name, path, &result] { return m_project->AddFile(name.c_str(), path.c_str(), "first", &result); });
    EXPECT_EQ(result, 0) << name;
    return file;
  }
  // ViewFileVersion run to its end.
  bool View(CFileEntity* file) {
    // False covers two cases: the view could not be started, or it ran and failed. In the first
    // case the callback is not relied on and done is called here, as RunToTheEnd would otherwise
    // wait for an end that does not come.
    bool viewed = false;
    RunToTheEnd([&](const std::function<void()>& done) {
      if (!m_frame->ViewFileVersion(file, nullptr, GetCurrentUtcFileTime(), [&viewed, done](bool result) {
            viewed = result;
            done();
          })) {
        done();
      }
    });
    ProcessPosted();
    return viewed;
  }
  [[nodiscard]] static QString LastOpened() {
    // The desktop is not really asked to open anything in a test. The environment lists the
    // addresses instead, and an empty list gives an empty string.
    const std::vector<QUrl>& urls = TestGuiEnvironment().OpenedUrls();
    return urls.empty() ? QString() : urls.back().toLocalFile();
  }

  CTemporaryFolder m_temp{"client-viewing"};
  QString m_staging;
  // Not owned: the data manager frees it when TearDown disconnects.
  CProjectEntity* m_project = nullptr;
};

// Looks at the copy itself, its folder with the marker file, and its rights. The same version
// viewed again gets another folder, so an earlier copy is not written over.
TEST_F(ClientShellViewingTest, AViewedVersionLandsReadOnlyInANewMarkedFolder) {
  CFileEntity* file = Add("a.txt", "hello viewer");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(View(file));
  ASSERT_EQ(TestGuiEnvironment().OpenedUrls().size(), 1u);
  const QFileInfo first(LastOpened());
  EXPECT_TRUE(first.absoluteFilePath().startsWith(m_staging + "/File_")) << first.absoluteFilePath().toStdString();
  EXPECT_EQ(first.fileName(), "a.txt");
  EXPECT_TRUE(QFileInfo(first.absolutePath() + "/.qvviewed").isFile());
  // Masks out the six write and execute bits and expects none of them. The read bits are left out
  // of the comparison, as they may differ with the user's settings.
  EXPECT_EQ(first.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther | QFile::ExeOwner |
                                   QFile::ExeGroup | QFile::ExeOther),
            QFile::Permissions());
  QFile copy(first.absoluteFilePath());
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), QByteArray("hello viewer"));

  ASSERT_TRUE(View(file));
  ASSERT_EQ(TestGuiEnvironment().OpenedUrls().size(), 2u);
  EXPECT_NE(QFileInfo(LastOpened()).absolutePath(), first.absolutePath());
}

TEST_F(ClientShellViewingTest, AFileAnotherUserHoldsIsNotOpenedForEditing) {
  CFileEntity* file = Add("held.txt", "bob's now");
  ASSERT_NE(file, nullptr);
  CTemporaryFolder bobCache("bob-cache");
  CTemporaryFolder bobWork("bob-work");
  // bob works as a second client with a cache and a working folder of his own. His check-out
  // therefore reaches the server without touching alice's files or her data manager.
  std::unique_ptr<CDataManager> bob = LogInClient(m_side.GetClientPort(), "bob", "bob's password", bobCache.GetPath());
  ASSERT_NE(bob, nullptr);
  ASSERT_TRUE(bob->SelectDatabase(m_second));
  CProjectEntity* bobsProject = bob->FindRootProjectByName("Main", true);
  ASSERT_NE(bobsProject, nullptr);
  ASSERT_TRUE(bobsProject->SetAndStoreWorkingFolder(bobWork.GetPath().c_str()));
  CFileEntity* bobsFile = bobsProject->FindFileByName("held.txt", true);
  ASSERT_NE(bobsFile, nullptr);
  ASSERT_EQ(bobsFile->CheckOut(true, false), 0);

  TestGuiEnvironment().ExpectMessageBox("An error occurred attempting to edit the file 'held.txt'.", kIdOk);
  const size_t shown = TestGuiEnvironment().ScriptedPrompts().Records().size();
  // True only says that the attempt was started. That the file is held by bob comes out on the
  // runner, so the message box has to be waited for, counted from the prompts shown before.
  ASSERT_TRUE(m_frame->OpenFileInShell(file));
  RunUntilPrompts(shown + 1);
  EXPECT_TRUE(TestGuiEnvironment().OpenedUrls().empty());
}

// Two kinds of file that a desktop might run rather than show: a script and a desktop entry.
// Without a configured viewer both end in an error box and nothing is opened. With one, the viewer
// gets the path as its argument, and the desktop still opens nothing.
TEST_F(ClientShellViewingTest, ProgramsReachOnlyTheConfiguredViewer) {
  CFileEntity* script = Add("run.sh", "#!/bin/sh\necho hi\n");
  CFileEntity* desktop = Add("x.desktop", "[Desktop Entry]\nExec=true\n");
  ASSERT_NE(script, nullptr);
  ASSERT_NE(desktop, nullptr);
  for (CFileEntity* file : {script, desktop}) {
    SCOPED_TRACE(ToQString(file->name).toStdString());
    TestGuiEnvironment().ExpectMessageBox("An error occurred attempting to view file '*'.", kIdOk);
    EXPECT_FALSE(View(file));
  }
  EXPECT_TRUE(TestGuiEnvironment().OpenedUrls().empty());

  // A stand-in viewer that records its arguments.
  const QString record = QString::fromStdString(m_temp.PathOf("viewer-args"));
  const QString viewer = QString::fromStdString(m_temp.PathOf("viewer.sh"));
  {
    QFile program(viewer);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    // The script writes the number of its arguments and then one argument per line. It writes to a
    // temporary name and renames it at the end, so a record that exists is also complete.
    program.write(
        QString("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(record).toUtf8());
    program.close();
    ASSERT_TRUE(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  ASSERT_TRUE(m_frame->GetClientOptions()->SetString(kOptionViewerProgram, FromQString(viewer, false)));
  for (CFileEntity* file : {script, desktop}) {
    SCOPED_TRACE(ToQString(file->name).toStdString());
    // Takes away the record of the round before. Otherwise the wait below would end at once on the
    // old one.
    QFile::remove(record);
    // The folder is watched because the record does not exist yet. The watcher is set up before
    // the viewer starts, so that the creation of the file is noticed.
    QFileSystemWatcher watcher({QString::fromStdString(m_temp.GetPath())});
    ASSERT_TRUE(View(file));
    RunToTheEnd([&](const std::function<void()>& done) {
      // The viewer may have finished before the connection below is made. Asking for the file
      // first keeps the wait from hanging in that case.
      if (QFileInfo::exists(record)) {
        done();
        return;
      }
      // Any change in the folder triggers this, also the temporary name, hence the second look for
      // the record. The connection keeps done, which refers to a local of RunToTheEnd. It ends
      // with the watcher in the same round, and no events are run in between.
      QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &watcher, [&record, done] {
        if (QFileInfo::exists(record)) {
          done();
        }
      });
    });
    QFile args(record);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
    // One argument gives two lines: the count "1" and the path of the staged copy. The line break
    // at the end would give a third, empty part, which the split drops.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "1");
    EXPECT_TRUE(lines[1].startsWith(m_staging + "/File_")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith("/" + ToQString(file->name)));
  }
  EXPECT_TRUE(TestGuiEnvironment().OpenedUrls().empty());
}

// The test adds the file but does not check it out itself. After OpenFileInShell the path opened
// is the working copy, not one in the staging folder, and it can be written.
TEST_F(ClientShellViewingTest, AnOwnCheckedOutCopyIsOpenedForEditing) {
  CFileEntity* file = Add("mine.txt", "mine");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(m_frame->OpenFileInShell(file));
  // The address can come after the start of the request, so the loop waits for both: the runner
  // idle and something opened.
  while (m_runner.IsBusy() || TestGuiEnvironment().OpenedUrls().empty()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  EXPECT_EQ(LastOpened(), QString::fromStdString(m_temp.PathOf("work/mine.txt")));
  EXPECT_TRUE(QFileInfo(LastOpened()).isWritable());
}

// The cache's data files in folder, by name.
QStringList CacheFiles(const QString& folder) {
  // Sorting by name makes two listings of the same folder comparable as a whole. A folder that
  // does not exist gives an empty list.
  return QDir(folder).entryList({"CacheDataFile_*.dat"}, QDir::Files, QDir::Name);
}

TEST_F(ClientShellViewingTest, TheCacheDialogMovesTheFileVersionCacheForTheNextFetch) {
  CFileEntity* file = Add("readme.txt", "cached on the way");
  ASSERT_NE(file, nullptr);
  CFileVersionCacheManager& cache = m_frame->GetDataManager().GetFileVersionCache();
  const QString old = ToQString(cache.GetFolder());
  // Taken after the file was added, so that the comparison further down shows whether viewing it
  // put anything into the old folder.
  const QStringList before = CacheFiles(old);
  const QString moved = QString::fromStdString(m_temp.PathOf("moved-cache"));
  ASSERT_TRUE(QDir().mkpath(moved));
  {
    CFileVersionCacheDialog dialog;
    dialog.SetOwnerFrame(m_frame.get());
    dialog.show();
    ProcessPosted();
    dialog.ActiveBox()->setChecked(true);
    dialog.FolderEdit()->setText(moved);
    ASSERT_TRUE(dialog.OkButton()->isEnabled());
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), kDialogOkId);
  }
  // The manager gives its folder with a slash at the end, whether or not the typed one had it.
  EXPECT_EQ(ToQString(cache.GetFolder()), moved + "/");
  // The new folder starts empty, so viewing has to fetch the version and store it there. The old
  // folder keeps exactly the files it had: nothing is moved over and nothing is added.
  ASSERT_TRUE(View(file));
  EXPECT_FALSE(CacheFiles(moved).isEmpty());
  EXPECT_EQ(CacheFiles(old), before);
  // A second run: another folder typed, then Cancel; the new one stays.
  const QString other = QString::fromStdString(m_temp.PathOf("other-cache"));
  ASSERT_TRUE(QDir().mkpath(other));
  {
    CFileVersionCacheDialog dialog;
    dialog.SetOwnerFrame(m_frame.get());
    dialog.show();
    ProcessPosted();
    dialog.FolderEdit()->setText(other);
    // Typing a folder already switches the cache while the dialog is still open. Cancel therefore
    // has something to undo, and the check after the block shows the earlier folder back in force.
    EXPECT_EQ(ToQString(cache.GetFolder()), other + "/");
    dialog.reject();
  }
  EXPECT_EQ(ToQString(cache.GetFolder()), moved + "/");
  EXPECT_FALSE(CacheFiles(moved).isEmpty());
}

TEST_F(ClientShellViewingTest, TheChosenChangeSetIsShownInBlack) {
  CChoosingSelection selection;
  m_factory.selection = &selection;
  CChangeSet set;
  set.name = "CS1";
  CStaticField field;
  field.resize(300, 22);
  selection.chosen = &set;
  // One call does two things: it returns what the selection chose and writes its name into the
  // field. The second call, with nothing chosen, has to replace the earlier text.
  EXPECT_EQ(m_frame->SelectAssociatedItem(&field, nullptr), &set);
  EXPECT_EQ(field.FullText(), "Change Set : CS1");
  EXPECT_EQ(field.TextColour(), QColor(0, 0, 0));
  selection.chosen = nullptr;
  EXPECT_EQ(m_frame->SelectAssociatedItem(&field, nullptr), nullptr);
  EXPECT_EQ(field.FullText(), "No Change Set Selected");
  // The selection is a local of this test, while the factory and the frame live on until TearDown.
  m_factory.selection = nullptr;
}

TEST_F(ClientShellViewingTest, ACheckInAssociatedWithAWorkItemGoesIntoTheItemsChangeSet) {
  // The work-item library in a folder of the user's alone, as the loader requires.
  const std::string library = m_temp.PathOf("workitem.so");
  // The test works on its own copy of the library, whose rights it can then set as it needs. Only
  // the owner may read and write it.
  ASSERT_TRUE(QFile::copy(QV_TEST_WORKITEM_FULL, QString::fromStdString(library)));
  ASSERT_EQ(chmod(library.c_str(), 0600), 0);
  const std::string control = m_temp.PathOf("workitem.control");
  // The library's answers are set in this file, which it finds through the environment variable.
  // Both have to be there before the library is used for the log-in. The item line carries the
  // number, the title and the name of the change set that are checked below.
  std::ofstream(control) << "user = alice.v\npassword = pw\nselect = 42\n"
                            "item = 42|42|Fix the build|Item 42 activity\n";
  ASSERT_EQ(setenv("QV_TEST_WORKITEM_CONTROL", control.c_str(), 1), 0);
  m_frame->SetWorkItemLibrary(library, {});
  ASSERT_TRUE(m_frame->SetVeltmarkUserName("alice.v"));
  ASSERT_TRUE(m_frame->SetVeltmarkPassword("pw"));
  ASSERT_TRUE(m_frame->LogInToVeltmark());
  ASSERT_TRUE(m_frame->GetMainDisplay()->ShowIntegrationGroups());
  ASSERT_TRUE(m_frame->GetMainDisplay()->ShowDefaultPane());
  m_frame->resize(900, 560);
  ProcessPosted();
  (void)SaveScreenshot(*m_frame, "integration-set");

  CFileEntity* file = Add("fix.txt", "broken");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(OnRunner<int32_t>([file] { return file->CheckOut(true, false); }), 0);
  std::ofstream(m_temp.PathOf("work/fix.txt"), std::ios::binary | std::ios::trunc) << "fixed";
  CStaticField field;
  field.resize(300, 22);
  CChangeSet* set = m_frame->SelectAssociatedItem(&field, nullptr);
  ASSERT_NE(set, nullptr);
  // The field shows the item's number and title, while the change set is named after the last part
  // of the item line. The two texts come from different parts of the same entry.
  EXPECT_EQ(field.FullText(), "(42)    Fix the build");
  EXPECT_EQ(ToQString(set->name), "Item 42 activity");
  ASSERT_NE(set->category, nullptr);
  EXPECT_EQ(ToQString(set->category->name), "Veltmark");
  EXPECT_EQ(set->category->kind, 1);
  ASSERT_TRUE(OnRunner<bool>([this, file, set] {
    CClientDataManager& manager = m_frame->GetDataManager();
    // The change set has to be active during the check-in, as that is how the new version gets
    // into it. It is cleared again even if the check-in failed, and the two results are looked at
    // only afterwards.
    const bool active = manager.GetDatabaseInterface()->SetActiveChangeSet(set);
    const bool checkedIn = file->CheckIn("the fix", false);
    (void)manager.GetDatabaseInterface()->ClearActiveChangeSet();
    return active && checkedIn;
  }));

  // Read back by another user's client.
  CClientDataManager other;
  ASSERT_TRUE(other.SetServerAddress("127.0.0.1"));
  ASSERT_TRUE(other.SetServerPort(m_side.GetClientPort()));
  ASSERT_TRUE(other.Connect());
  ASSERT_EQ(other.LogIn("bob", "bob's password"), 0);
  ASSERT_TRUE(other.SynchronizeAfterConnect());
  ASSERT_TRUE(other.SelectDatabase(m_second));
  // The synchronisation brings the categories, but the change sets of a category are loaded on
  // request. The category is matched by kind and name, since a user may have one of the same name.
  CChangeSet* found = nullptr;
  for (const auto& category : other.GetDatabaseInterface()->GetCategories().GetAll()) {
    if (category->kind == 1 && ToQString(category->name) == "Veltmark") {
      (void)other.GetDatabaseInterface()->LoadChangeSetsOfCategory(category.get());
      found = category->FindChangeSetByName("Item 42 activity");
    }
  }
  ASSERT_NE(found, nullptr);
  ASSERT_TRUE(found->LoadActivities());
  // Finding the set only shows that it was created. The activities in it show that the check-in
  // went into it.
  EXPECT_FALSE(found->activities.empty());
  (void)other.Disconnect();
}

TEST_F(ClientShellViewingTest, AddNewFindsAFileAndATwoLevelFolderAndAddsThemReadOnly) {
  // One file lies at the top, two in docs and one in docs/deep. The folders are made on the way,
  // as the stream does not create them.
  for (const char* name : {"new.txt", "docs/a.txt", "docs/b.txt", "docs/deep/c.txt"}) {
    const QString path = QString::fromStdString(m_temp.PathOf(std::string("work/") + name));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    std::ofstream(path.toStdString(), std::ios::binary) << "content of " << name;
  }
  CAddNewDialog dialog(m_frame.get());
  dialog.SetOwnerFrame(m_frame.get());
  dialog.SetTargetProject(m_project);
  dialog.show();
  ProcessPosted();
  // The search on the request thread, its entries posted back.
  dialog.StartSearch();
  while (dialog.IsSearching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ASSERT_EQ(dialog.Tree().topLevelItemCount(), 1);
  // The 6 are the 4 files and the 2 folders docs and docs/deep. The single item at the top holds
  // them and is not part of the count.
  EXPECT_EQ(dialog.Tree().GetCheckedCount(), 6);
  TestGuiEnvironment().ExpectMessageBox(
      "The selected projects and files were added successfully.\n\n   Projects Added:   2\n\n   Files Added:   4", kIdOk);
  dialog.OnAdd();
  while (dialog.IsAdding()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_TRUE(dialog.WasAddRun());
  // What has been added leaves the tree, so an empty one means that nothing was left over.
  EXPECT_EQ(dialog.Tree().topLevelItemCount(), 0);
  for (const char* name : {"new.txt", "docs/a.txt", "docs/b.txt", "docs/deep/c.txt"}) {
    SCOPED_TRACE(name);
    const QString path = QString::fromStdString(m_temp.PathOf(std::string("work/") + name));
    EXPECT_EQ(QFileInfo(path).permissions() & QFile::WriteOwner, 0);
  }
  dialog.close();
  ProcessPosted();

  // A fresh log-in lists the new subprojects and files.
  CClientDataManager other;
  ASSERT_TRUE(other.SetServerAddress("127.0.0.1"));
  ASSERT_TRUE(other.SetServerPort(m_side.GetClientPort()));
  ASSERT_TRUE(other.Connect());
  ASSERT_EQ(other.LogIn("bob", "bob's password"), 0);
  ASSERT_TRUE(other.SynchronizeAfterConnect());
  ASSERT_TRUE(other.SelectDatabase(m_second));
  CProjectEntity* main = other.FindProjectInCurrentDatabase(m_project->GetEntityId());
  ASSERT_NE(main, nullptr);
  // Lists files by name and subprojects with a slash behind theirs, sorted, so the order in which
  // the server gives them does not matter. For Main this gives "docs/" and "new.txt". The project
  // is loaded first, as its contents come on request.
  const auto listing = [](CProjectEntity* project) {
    QStringList names;
    (void)project->EnsureLoaded();
    for (const auto& file : project->GetFiles()) names << ToQString(file->name);
    for (const auto& child : project->GetSubprojects()) names << ToQString(child->name) + "/";
    names.sort();
    return names;
  };
  EXPECT_EQ(listing(main), QStringList({"docs/", "new.txt"}));
  CProjectEntity* docs = main->FindSubprojectByName("docs");
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(listing(docs), QStringList({"a.txt", "b.txt", "deep/"}));
  CProjectEntity* deep = docs->FindSubprojectByName("deep");
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(listing(deep), QStringList({"c.txt"}));
  (void)other.Disconnect();
}

// The file list and the file properties of a project through the frame, on
// the real request runner.
class ClientShellFileListTest : public ClientShellViewingTest {
 protected:
  // Runs a command of the list to its done; false when it did not start.
  static bool Finish(const std::function<bool(CFileListControl::Done)>& command) {
    // Tells whether the command started, not how it ended: the value given to done is dropped, so
    // the tests check the effect themselves. A command that did not start will not report an end,
    // so done is called here.
    bool started = false;
    RunToTheEnd([&](const std::function<void()>& done) {
      started = command([done](bool) { done(); });
      if (!started) done();
    });
    return started;
  }
  // Until the runner has nothing running.
  void WaitForRunner() {
    (void)QTest::qWaitFor([this] { return !m_runner.IsBusy(); }, 120000);
    ProcessPosted();
  }
  // Looks the file up by name on each call instead of keeping a pointer, because reloading the
  // project replaces its file entities.
  CFileListControlEntry* Row(const char* name) {
    return m_list->FindFileEntry(m_project->FindFileByName(name, true));
  }
  void Select(const std::vector<const char*>& names) {
    (void)m_list->ClearSelection();
    // Sets the selection without a mouse. The mark on the rows and the list's count have to agree,
    // so the names must be in the list and must differ: two names give a count of 2.
    for (const char* name : names) Row(name)->m_selected = true;
    m_list->m_selectedCount = static_cast<int32_t>(names.size());
  }

  // Sends the desktop's trash into a temporary folder for the length of a test. The folder stands
  // before the variable because its path is needed there.
  CTemporaryFolder m_dataHome{"client-trash"};
  CScopedEnvironment m_trash{"XDG_DATA_HOME", m_dataHome.GetPath().c_str()};
  QWidget m_owner;
  // Declared after the widget it is created in, so that it is destroyed first.
  std::unique_ptr<CFileListControl> m_list;
};

TEST_F(ClientShellFileListTest, TheFileCommandsOfAProjectOfThreeFilesAndTheFilePropertiesAfterARename) {
  RegisterBrowserStrings();
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) ASSERT_NE(Add(name, std::string("first ") + name), nullptr);
  // Two local copies are removed so that the list shows them as missing and Get Latest has
  // something to bring back. The third stays as it was added.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(m_temp.PathOf("work/a.txt"))));
  ASSERT_TRUE(QFile::remove(QString::fromStdString(m_temp.PathOf("work/b.txt"))));
  m_owner.resize(900, 300);
  m_list = std::make_unique<CFileListControl>();
  m_list->SetMainFrame(m_frame.get());
  m_list->SetOwnerWindow(&m_owner);
  ASSERT_TRUE(m_list->CreateInParentDefault(&m_owner));
  for (const auto& file : m_project->GetFiles()) ASSERT_TRUE(m_list->AddFileEntry(file.get()));
  (void)m_list->RebuildRows();
  (void)m_project->CheckWorkingFolderExists();
  m_list->RefreshAllEntries();
  EXPECT_EQ(Row("a.txt")->GetState(), CFileListControlEntry::kStateMissing);

  // Get latest of two.
  Select({"a.txt", "b.txt"});
  ASSERT_TRUE(Finish([this](CFileListControl::Done done) { return m_list->GetLatestVersion(done); }));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(m_temp.PathOf("work/a.txt"))));
  EXPECT_EQ(Row("a.txt")->GetState(), CFileListControlEntry::kStateNormal);

  // Check one out: writable, "Not Edited"; changed: "Edited".
  Select({"a.txt"});
  ASSERT_TRUE(Finish([this](CFileListControl::Done done) { return m_list->CheckOut(done); }));
  EXPECT_TRUE(IsFileWritable(m_temp.PathOf("work/a.txt").c_str()));
  EXPECT_EQ(ToQString(Row("a.txt")->GetStatusText()), QStringLiteral("Not Edited"));
  // The write works because the check-out has just made the file writable. The row shows the
  // change only after its state has been refreshed.
  std::ofstream(m_temp.PathOf("work/a.txt"), std::ios::binary) << "a, changed by alice";
  m_list->RefreshAllEntries();
  EXPECT_EQ(ToQString(Row("a.txt")->GetStatusText()), QStringLiteral("Edited"));

  // Check it in with a description: a new version on the server.
  TestGuiEnvironment().ExpectDialog("CCheckInDialog", [](QDialog& shown) {
    shown.findChild<QPlainTextEdit*>(QStringLiteral("3105"))->setPlainText("alice's change");
    static_cast<CCheckInDialog&>(shown).OnOK();
  });
  ASSERT_TRUE(Finish([this](CFileListControl::Done done) { return m_list->CheckIn(done); }));
  CTemporaryFolder bobCache("bob-cache");
  CTemporaryFolder bobWork("bob-work");
  std::unique_ptr<CDataManager> bob = LogInClient(m_side.GetClientPort(), "bob", "bob's password", bobCache.GetPath());
  ASSERT_NE(bob, nullptr);
  ASSERT_TRUE(bob->SelectDatabase(m_second));
  CProjectEntity* bobsProject = bob->FindRootProjectByName("Main", true);
  ASSERT_NE(bobsProject, nullptr);
  ASSERT_TRUE(bobsProject->SetAndStoreWorkingFolder(bobWork.GetPath().c_str()));
  // Two versions: the one from Add and the check-in above. They are read through bob's client, so
  // they come from the server and not from alice's memory.
  ASSERT_EQ(bobsProject->FindFileByName("a.txt", true)->GetVersions().size(), 2u);
  EXPECT_EQ(ToQString(bobsProject->FindFileByName("a.txt", true)->GetVersions().back()->comment),
            QStringLiteral("alice's change"));

  // Bob's check-out shows as another user's, with his name.
  ASSERT_EQ(bobsProject->FindFileByName("c.txt", true)->CheckOut(true, false), 0);
  // alice's client still has the listing from before bob's check-out. Reloading replaces the file
  // entities, so the rows have to be bound to the new ones before their states are refreshed.
  ASSERT_TRUE(OnRunner<bool>([this] {
    m_project->Unload();
    return m_project->EnsureLoaded();
  }));
  ASSERT_TRUE(m_list->RebindFileEntities());
  m_list->RefreshAllEntries();
  EXPECT_EQ(Row("c.txt")->GetState(), CFileListControlEntry::kStateCheckedOutByOther);
  EXPECT_EQ(ToQString(Row("c.txt")->GetColumnText(CFileListControl::kColumnUser)), QStringLiteral("bob"));

  // Delete a file with its local copy: the copy is in the trash, and
  // bob's fresh listing no longer has the file.
  Select({"b.txt"});
  TestGuiEnvironment().ExpectDialog("CDeleteDialog", [](QDialog& shown) { static_cast<CDeleteDialog&>(shown).OnOK(); });
  // The question about the local files follows the dialog, and Yes sends the copy to the trash.
  // The folder looked into below is the trash's place under the data folder set by this fixture.
  TestGuiEnvironment().ExpectMessageBox("Do you want to delete the local files also?", kIdYes);
  ASSERT_TRUE(Finish([this](CFileListControl::Done done) { return m_list->DeleteFiles(done); }));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(m_temp.PathOf("work/b.txt"))));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(m_dataHome.PathOf("Trash/files/b.txt"))));
  // bob's client keeps its own listing, so it has to be loaded again before the missing file says
  // anything.
  bobsProject->Unload();
  ASSERT_TRUE(bobsProject->EnsureLoaded());
  EXPECT_EQ(bobsProject->FindFileByName("b.txt", true), nullptr);

  // The file properties after a rename and a description edit through the
  // data layer; OK with a new description reaches a fresh log-in.
  CFileEntity* file = m_project->FindFileByName("a.txt", true);
  // The comment is set on the entity first and then sent. The steps are joined so that the first
  // failure stops the rest, and the rename records are read last, after the rename that adds one.
  ASSERT_TRUE(OnRunner<bool>([file] {
    file->comment = "described through the data layer";
    return file->project->RenameFile(file, "renamed.txt") && file->GetDataManager()->EditFileComment(file) &&
           file->ReloadRenameRecords();
  }));
  {
    CFilePropertiesDialog sheet;
    sheet.SetMainFrame(m_frame.get());
    sheet.SetDataManager(&m_frame->GetDataManager());
    sheet.SetFile(file);
    sheet.show();
    WaitForRunner();
    ASSERT_EQ(sheet.Tabs()->count(), 3);
    CRenamesViewControl& renames = sheet.RenamesPage().List();
    // One rename gives two rows, the current name first and the original one below it. The name a
    // file was added under counts as an entry too.
    ASSERT_EQ(renames.GetRowCount(), 2);
    EXPECT_EQ(ToQString(renames.GetEntry(0)->GetColumnText(1)), QStringLiteral("renamed.txt"));
    EXPECT_EQ(ToQString(renames.GetEntry(1)->GetColumnText(1)), QStringLiteral("a.txt"));
    EXPECT_EQ(sheet.GetDescriptionPage()->Edit()->toPlainText(), QStringLiteral("described through the data layer"));
    sheet.GetDescriptionPage()->Edit()->setPlainText("described in the sheet");
    sheet.OnOK();
    // OK sends the new description on the runner. The sheet has its result only after that, so it
    // must stay alive until the runner is idle.
    WaitForRunner();
    EXPECT_EQ(sheet.result(), 1);
  }
  std::unique_ptr<CDataManager> fresh =
      LogInClient(m_side.GetClientPort(), "bob", "bob's password", bobCache.GetPath());
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(fresh->SelectDatabase(m_second));
  CProjectEntity* freshProject = fresh->FindRootProjectByName("Main", true);
  ASSERT_NE(freshProject, nullptr);
  (void)freshProject->EnsureLoaded();
  ASSERT_NE(freshProject->FindFileByName("renamed.txt", true), nullptr);
  EXPECT_EQ(ToQString(freshProject->FindFileByName("renamed.txt", true)->comment),
            QStringLiteral("described in the sheet"));
  (void)fresh->Disconnect();
  (void)bob->Disconnect();
  // The rows refer to entities that the disconnect in TearDown frees, so the list goes before
  // that.
  m_list.reset();
}

TEST_F(ClientShellFileListTest, AFileRenamedThroughTheRenameDialogIsSeenByAFreshLogIn) {
  ASSERT_NE(Add("a.txt", "first a"), nullptr);
  ASSERT_NE(Add("b.txt", "first b"), nullptr);
  CFileEntity* file = m_project->FindFileByName("a.txt", true);
  CRenameFileDialog dialog(m_frame.get());
  dialog.SetOwnerFrame(m_frame.get());
  dialog.SetFile(file);
  dialog.SetAssociationProject(m_project);
  dialog.show();
  // A name the project has is refused; the next one passes as typed.
  TestGuiEnvironment().ExpectMessageBox("The file 'b.txt' already exists in Main.", kIdOk);
  dialog.NameEdit()->setText("b.txt");
  dialog.OnOK();
  // 0 means that the dialog has not been accepted. It stays in use after the refusal, and the next
  // name goes into the same one.
  EXPECT_EQ(dialog.result(), 0);
  dialog.NameEdit()->setText(" renamed.txt ");
  dialog.OnOK();
  ASSERT_EQ(dialog.result(), 1);
  // The file view's part: the name trimmed and sent on the runner.
  const CCoreString name = FromQString(ToQString(dialog.GetNewName()).trimmed(), false);
  // The dialog only checks and gives back the name. Renaming is up to its caller, which is why the
  // spaces are taken off here: " renamed.txt " arrives as "renamed.txt".
  ASSERT_TRUE(OnRunner<bool>([file, name] { return file->project->RenameFile(file, name); }));
  CTemporaryFolder freshCache("fresh-cache");
  std::unique_ptr<CDataManager> fresh =
      LogInClient(m_side.GetClientPort(), "bob", "bob's password", freshCache.GetPath());
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(fresh->SelectDatabase(m_second));
  CProjectEntity* freshProject = fresh->FindRootProjectByName("Main", true);
  ASSERT_NE(freshProject, nullptr);
  EXPECT_NE(freshProject->FindFileByName("renamed.txt", true), nullptr);
  EXPECT_EQ(freshProject->FindFileByName("a.txt", true), nullptr);
  (void)fresh->Disconnect();
}

TEST_F(ClientShellFileListTest, TheFileHistoryGetsTheVersionAtALabelAndEditsTheLastComment) {
  RegisterBrowserStrings();
  // Three versions of different sizes, a label between the second and the
  // third.
  CFileEntity* file = Add("h.txt", "one");
  ASSERT_NE(file, nullptr);
  const std::string path = m_temp.PathOf("work/h.txt");
  // Makes one more version: check out, replace the contents, check in. It gives false if the
  // check-out fails, and then leaves the file as it is. The contents are 3, 10 and 15 bytes long
  // over the three versions, so one cannot pass for another by size.
  const auto checkIn = [this, file, path](const std::string& bytes, const char* comment) {
    return OnRunner<bool>([file, path, bytes, comment] {
      if (file->CheckOut(false, true) != 0) return false;
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      return file->CheckIn(comment, true);
    });
  };
  ASSERT_TRUE(checkIn("second two", "second"));
  ASSERT_TRUE(OnRunner<bool>([this] {
    // The label takes the present time, after the second check-in and before the third. The time
    // goes over as two halves of 32 bits, the low one first: 0x500000007 is sent as 7 and 5.
    const QVFileTime now = GetCurrentUtcFileTime();
    return m_project->CreateLabel("Beta", "", 0, false, 0, static_cast<int32_t>(now & 0xFFFFFFFFU),
                                  static_cast<int32_t>(now >> 32U), 0) != nullptr;
  }));
  ASSERT_TRUE(checkIn("the third three", "third"));
  ASSERT_TRUE(MakeFileWritable(path.c_str()));
  // With the local copy gone, the contents read later can only have been written by getting the
  // version.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));

  CFileShowHistoryDialog dialog;
  dialog.SetMainFrame(m_frame.get());
  dialog.SetFile(file);
  ASSERT_TRUE(ShowActive(dialog));
  WaitForRunner();
  CFileHistoryViewControl& list = dialog.List();
  // Three versions and the label, which has a row of its own in the history.
  ASSERT_EQ(list.GetRowCount(), 4);
  // Finds a row by the text of its third column and makes it the only selected one. Without a
  // match the selection is left empty and null is returned. If several rows match, the last one
  // counts.
  const auto select = [&list](const char* name) {
    CHistoryViewEntry* found = nullptr;
    (void)list.ClearSelection();
    for (int32_t i = 0; i < list.GetRowCount(); ++i) {
      CHistoryViewEntry* row = list.GetHistoryEntry(i);
      if (ToQString(row->GetColumnText(2)) == QString::fromLatin1(name)) found = row;
    }
    if (found != nullptr) {
      found->m_selected = true;
      list.m_selectedCount = 1;
    }
    return found;
  };
  ASSERT_NE(select("Beta"), nullptr);
  dialog.GetVersion();
  WaitForRunner();
  // The label was set before the third check-in, so getting the version at the label brings the
  // second one's contents.
  std::ifstream written(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "second two");
  EXPECT_TRUE(dialog.GotVersion());

  CHistoryViewEntry* last = select("Version 3");
  ASSERT_NE(last, nullptr);
  TestGuiEnvironment().ExpectDialog("CFileVersionPropertiesDialog", [this](QDialog& shown) {
    // The sheet loads its data on the runner when it opens. The text is put in after that, so that
    // the load cannot replace it.
    WaitForRunner();
    auto& sheet = static_cast<CFileVersionPropertiesDialog&>(shown);
    sheet.GetDescriptionPage()->Edit()->setPlainText("the last word");
    sheet.OnOK();
    while (shown.isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  });
  dialog.ShowProperties();
  // The same row as before the dialog is read, so the history shows the new comment without being
  // opened again. The fresh log-in below shows that the server has it too.
  EXPECT_EQ(ToQString(last->GetColumnText(3)), QStringLiteral("the last word"));
  CTemporaryFolder bobCache("bob-cache");
  std::unique_ptr<CDataManager> fresh =
      LogInClient(m_side.GetClientPort(), "bob", "bob's password", bobCache.GetPath());
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(fresh->SelectDatabase(m_second));
  CProjectEntity* freshProject = fresh->FindRootProjectByName("Main", true);
  ASSERT_NE(freshProject, nullptr);
  (void)freshProject->EnsureLoaded();
  CFileEntity* freshFile = freshProject->FindFileByName("h.txt", true);
  ASSERT_NE(freshFile, nullptr);
  ASSERT_NE(freshFile->FindVersionByNumber(3), nullptr);
  EXPECT_EQ(ToQString(freshFile->FindVersionByNumber(3)->comment), QStringLiteral("the last word"));
  (void)fresh->Disconnect();
}

}  // namespace

namespace {

// The main road through the projects-and-files pane, as a user walks it.
class ClientShellMainRoadTest : public ClientShellIntegrationTest {
 protected:
  void SetUp() override {
    // Has to come before the base SetUp, because the frame is created there and asks the factory
    // for its views.
    m_factory.realViews = true;
    ClientShellIntegrationTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_frame->resize(1300, 650);
    ProcessPosted();
  }
  // The views let go of the entities before the disconnect frees them, as
  // the frame's log-out does.
  void TearDown() override {
    // There is no frame after a skipped or failed set-up, and no project view if the frame has
    // none of the program's own. There is then nothing to clear.
    if (m_frame != nullptr && Projects() != nullptr) {
      Files()->Clear();
      Projects()->ClearTree();
    }
    ClientShellIntegrationTest::TearDown();
  }
  static QByteArray Read(const std::string& path) {
    // A file that is missing or cannot be opened gives an empty array, which differs from the
    // contents the tests expect.
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    (void)QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner);
    // A copy that came from the repository may be read-only, so the right to write is given first.
    // For a file that does not exist yet that step fails, which does not matter, as the stream
    // creates it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  [[nodiscard]] CProjectFilesPanel* ThePane() const {
    // Null when the display hosts no pane or one of another kind, so a test checks it before use.
    // The two views below are found in the same way.
    return dynamic_cast<CProjectFilesPanel*>(m_frame->GetMainDisplay()->GetHostedPane());
  }
  [[nodiscard]] CProjectView* Projects() const { return dynamic_cast<CProjectView*>(m_frame->GetProjectView()); }
  [[nodiscard]] CFileView* Files() const { return dynamic_cast<CFileView*>(m_frame->GetFileView()); }
  // The tree's entry of a root project below the database entry of that
  // name; null when not shown.
  CProjectTreeControlEntry* RootEntry(const QString& database, const QString& name) {
    // The tree has the databases at the top and their root projects one level below. Only these
    // two levels are searched. A child item is turned into its entry through the tree, as the item
    // itself does not carry it.
    CProjectTreeControl& tree = Projects()->GetTree();
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
      QTreeWidgetItem* top = tree.topLevelItem(i);
      if (top->text(0) != database) continue;
      for (int j = 0; j < top->childCount(); ++j) {
        if (top->child(j)->text(0) == name) {
          return dynamic_cast<CProjectTreeControlEntry*>(tree.LookupItem(top->child(j)));
        }
      }
    }
    return nullptr;
  }
  // The entry once the tree shows it: a notice that comes just after the
  // log-in (a database coming online, say) rebuilds the tree once more.
  CProjectTreeControlEntry* WaitForRootEntry(const QString& database, const QString& name) {
    // Looked up again in every round, because a rebuild of the tree replaces the entries and an
    // earlier pointer would be stale. Null comes back if the project has not appeared after 30
    // seconds.
    CProjectTreeControlEntry* entry = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          WaitForTheRunner();
          entry = RootEntry(database, name);
          return entry != nullptr;
        },
        30000);
    return entry;
  }
  void SelectOnly(CFileEntity* file) {
    CFileListControl& list = Files()->GetList();
    (void)list.ClearSelection();
    CFileListControlEntry* row = list.FindFileEntry(file);
    ASSERT_NE(row, nullptr);
    // Does by hand what a click on the row does: the mark, the count, and the focus on the file
    // side, which the commands go by. A file without a row fails the test, but only this function
    // is left.
    row->m_selected = true;
    list.m_selectedCount = 1;
    Files()->OnFileSideFocused(0);
  }
  QString Status(CFileEntity* file) {
    CFileListControlEntry* row = Files()->GetList().FindFileEntry(file);
    return row != nullptr ? ToQString(row->GetColumnText(CFileListControl::kColumnStatus)) : QString();
  }
  // Log In through the command and its dialog as alice, as a user does;
  // true when the dialog closed by itself and the frame is logged in.
  bool LogInThroughTheDialog() {
    const QString server = QString("127.0.0.1:%1").arg(m_side.GetClientPort());
    if (!m_frame->GetClientOptions()->SetConnectionPointServer(FromQString(server, false))) return false;
    bool ended = false;
    // Has to be noted before the dialog is rejected, as a rejected dialog is hidden too. A dialog
    // that is still open when the runner has finished makes the log-in count as failed, even if
    // the server accepted it.
    bool closedByItself = false;
    TestGuiEnvironment().ExpectDialog("CClientLoginDialog", [&](QDialog& shown) {
      auto& dialog = static_cast<CClientLoginDialog&>(shown);
      QTest::keyClicks(dialog.UserNameEdit(), "alice");
      dialog.PasswordEdit()->setText("alice's password");
      QTest::mouseClick(dialog.LogInButton(), Qt::LeftButton);
      // The click starts the log-in on the runner; the dialog closes in the
      // end of the last request it waits for.
      while (dialog.isVisible() && m_runner.IsBusy()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      }
      closedByItself = !dialog.isVisible();
      if (!closedByItself) {
        (void)SaveScreenshot(dialog, "main_road_login_left_open");
        dialog.reject();
      }
      ended = true;
    });
    m_frame->GetCommandTable()->Post(kCommandLogIn);
    while (!ended || m_frame->AreNotificationsSuppressed()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    WaitForTheRunner();
    return closedByItself && m_frame->IsConnected();
  }
  // The names of the tree's database entries.
  [[nodiscard]] QStringList DatabaseEntries() const {
    QStringList names;
    CProjectTreeControl& tree = Projects()->GetTree();
    for (int i = 0; i < tree.topLevelItemCount(); ++i) names << tree.topLevelItem(i)->text(0);
    return names;
  }
  CTemporaryFolder m_temp{"main-road"};
};

// The log-in dialog closes with the program's views and pane in the frame,
// and the frame shows the pane with the databases.
// Catches the dialog left open because its close came while the project
// view's first load ran on the request runner.
TEST_F(ClientShellMainRoadTest, TheLogInDialogClosesAndThePaneListsTheDatabases) {
  ASSERT_TRUE(LogInThroughTheDialog());
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "User: alice");
  ASSERT_NE(ThePane(), nullptr);
  EXPECT_TRUE(ThePane()->isVisible());
  ASSERT_NE(Projects(), nullptr);
  EXPECT_TRUE(Projects()->GetTree().isVisible());
  QStringList names = DatabaseEntries();
  names.sort();
  EXPECT_EQ(names.join(", ").toStdString(), "Second, Standard fixture");
  // No modal window may be left, or the frame behind it would take no input. Being logged in alone
  // does not show that.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  (void)SaveScreenshot(*m_frame, "main_road_logged_in_through_the_dialog");
}

// Passes one file back and forth between alice in the frame and bob in his data layer, so that
// each one's change is seen by the other through the server.
TEST_F(ClientShellMainRoadTest, LogInBrowseCheckOutEditCheckInGetAndTheHistory) {
  RegisterBrowserStrings();
  // bob's project with one file, made through his data layer.
  const std::string bobWork = m_temp.PathOf("bob-work");
  const std::string aliceWork = m_temp.PathOf("alice-work");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bobWork)));
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(aliceWork)));
  std::unique_ptr<CDataManager> bob =
      LogInClient(m_side.GetClientPort(), "bob", "bob's password", m_temp.PathOf("bob-cache"));
  ASSERT_NE(bob, nullptr);
  ASSERT_TRUE(bob->SelectDatabase(m_second));
  int32_t result = -1;
  CProjectEntity* bobsMain = bob->CreateRootProject("Main", PlatformGetSystemFileTime(), "", &result);
  ASSERT_NE(bobsMain, nullptr);
  ASSERT_TRUE(bobsMain->SetAndStoreWorkingFolder(bobWork.c_str()));
  Write(bobWork + "/road.txt", "the first bytes\n");
  CFileEntity* bobsFile = bobsMain->AddFile("road.txt", (bobWork + "/road.txt").c_str(), "first", &result);
  ASSERT_NE(bobsFile, nullptr);

  ASSERT_TRUE(LogInThroughTheDialog());

  // "Projects and Files" holds both views; a click on Main lists its file.
  ASSERT_NE(ThePane(), nullptr);
  ASSERT_NE(Files(), nullptr);
  EXPECT_EQ(Files()->GetHostingPane(), ThePane());
  CProjectTreeControlEntry* entry = WaitForRootEntry("Second", "Main");
  ASSERT_NE(entry, nullptr) << DatabaseEntries().join(", ").toStdString();
  CProjectEntity* main = entry->GetProject();
  // Set before the click, so that the listing already looks for local files in alice's own folder.
  // bob's folder for the same project is a different one.
  ASSERT_TRUE(main->SetAndStoreWorkingFolder(aliceWork.c_str()));
  Projects()->OnTreeEntryClicked(entry);
  WaitForTheRunner();
  ASSERT_EQ(Files()->GetCurrentProject(), main);
  CFileEntity* file = main->FindFileByName("road.txt", true);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(Files()->GetList().GetRowCount(), 1);
  const std::string path = aliceWork + "/road.txt";

  // Check Out from the toolbar after a click on the row.
  SelectOnly(file);
  // True says that the command was started. Its effect on the file can be checked only when the
  // runner is idle again.
  ASSERT_TRUE(ThePane()->Execute(CFileView::kCommandCheckOut));
  WaitForTheRunner();
  EXPECT_TRUE(file->IsCheckedOutByCurrentUser());
  EXPECT_EQ(Status(file), QStringLiteral("Not Edited"));
  EXPECT_TRUE(QFileInfo(QString::fromStdString(path)).isWritable());
  (void)SaveScreenshot(*m_frame, "main_road_checked_out");
  // Changes the file behind the frame's back. The status stays as it was until the states are
  // refreshed.
  Write(path, "alice's bytes\n");
  (void)Files()->RefreshStates();
  EXPECT_EQ(Status(file), QStringLiteral("Edited"));

  // Check In with a description: a new version on the server.
  TestGuiEnvironment().ExpectDialog("CCheckInDialog", [](QDialog& shown) {
    shown.findChild<QPlainTextEdit*>(QStringLiteral("3105"))->setPlainText("alice's change");
    static_cast<CCheckInDialog&>(shown).OnOK();
  });
  SelectOnly(file);
  ASSERT_TRUE(ThePane()->Execute(CFileView::kCommandCheckIn));
  WaitForTheRunner();
  EXPECT_FALSE(file->IsCheckedOutByCurrentUser());

  // bob checks in a change through the data layer; Get Latest brings it.
  ASSERT_TRUE(bobsMain->Refresh());
  ASSERT_TRUE(bobsMain->EnsureLoaded());
  // The refresh may have replaced bob's file entities, so the file is looked up again and the
  // earlier pointer is given up.
  bobsFile = bobsMain->FindFileByName("road.txt", true);
  ASSERT_NE(bobsFile, nullptr);
  ASSERT_EQ(bobsFile->CheckOut(true, true), 0);
  // bob's folder held his own first text until now. alice's bytes show that his check-out brought
  // the version she checked in.
  EXPECT_EQ(Read(bobWork + "/road.txt"), QByteArray("alice's bytes\n"));
  Write(bobWork + "/road.txt", "bob's bytes\n");
  ASSERT_TRUE(bobsFile->CheckIn("bob's change", true));
  SelectOnly(file);
  ASSERT_TRUE(ThePane()->Execute(CFileView::kCommandGetLatest));
  WaitForTheRunner();
  EXPECT_EQ(Read(path), QByteArray("bob's bytes\n"));

  // Show History lists the three versions.
  int32_t rows = 0;
  TestGuiEnvironment().ExpectDialog("CFileShowHistoryDialog", [this, &rows](QDialog& shown) {
    (void)QTest::qWaitFor([this] { return !m_runner.IsBusy(); }, 120000);
    ProcessPosted();
    // The rows come from a request that starts with the dialog. Counting before the runner is idle
    // could find too few.
    rows = static_cast<CFileShowHistoryDialog&>(shown).List().GetRowCount();
    (void)SaveScreenshot(shown, "main_road_history");
    shown.close();
  });
  SelectOnly(file);
  ASSERT_TRUE(ThePane()->Execute(CFileView::kCommandHistory));
  WaitForTheRunner();
  // bob's first version, alice's change and bob's change. There is no label in this project that
  // would add a row.
  EXPECT_EQ(rows, 3);
  SelectOnly(file);
  (void)SaveScreenshot(*m_frame, "main_road_logged_in");
  (void)bob->Disconnect();
}

// Theta of the standard fixture through the project commands, each change
// as a fresh log-in sees it: renamed, dragged under Alpha, hidden with a
// checked-out and edited file (the copy keeps its edit, the check-out is
// gone), shown again and deleted.
TEST_F(ClientShellMainRoadTest, ThetaIsRenamedMovedHiddenShownAndDeleted) {
  RegisterBrowserStrings();
  ASSERT_TRUE(LogInThroughTheDialog());
  const QString database = QStringLiteral("Standard fixture");
  CProjectTreeControl& tree = Projects()->GetTree();
  // The tree is rebuilt shortly after the log-in, so the walk begins only when the fixture's
  // projects are there.
  ASSERT_NE(WaitForRootEntry(database, "Gamma"), nullptr) << DatabaseEntries().join(", ").toStdString();
  // Regression: the fixture's root deleted without purge stood in the tree
  // as a nameless entry.
  for (int i = 0; i < tree.topLevelItemCount(); ++i) {
    for (int j = 0; j < tree.topLevelItem(i)->childCount(); ++j) {
      EXPECT_FALSE(tree.topLevelItem(i)->child(j)->text(0).isEmpty()) << j;
    }
  }
  const auto entryAt = [&](const QString& name) { return RootEntry(database, name); };
  // Below the root entries the children are looked up item by item.
  const auto childOf = [&](CProjectTreeControlEntry* parent, const QString& name) -> CProjectTreeControlEntry* {
    // A null parent gives null, so a lookup can be nested: if Gamma is missing, the search for
    // Theta fails as well, without an access to nothing.
    if (parent == nullptr || parent->GetItemHandle() == nullptr) return nullptr;
    for (int i = 0; i < parent->GetItemHandle()->childCount(); ++i) {
      QTreeWidgetItem* child = parent->GetItemHandle()->child(i);
      if (child->text(0) == name) return dynamic_cast<CProjectTreeControlEntry*>(tree.LookupItem(child));
    }
    return nullptr;
  };
  const auto expand = [&](CProjectTreeControlEntry* entry) {
    ASSERT_NE(entry, nullptr);
    // Opening an item makes the tree load its children on the runner. They can be looked up only
    // after the wait.
    entry->GetItemHandle()->setExpanded(true);
    WaitForTheRunner();
  };
  const auto select = [&](CProjectTreeControlEntry* entry) {
    ASSERT_NE(entry, nullptr);
    Projects()->OnTreeEntryClicked(entry);
    WaitForTheRunner();
  };
  const auto run = [&](int id) {
    const bool ran = Projects()->Commands().Execute(id);
    WaitForTheRunner();
    return ran;
  };
  const auto fresh = [this] {
    return LogInClient(m_side.GetClientPort(), "bob", "bob's password", m_temp.PathOf("fresh-cache"));
  };
  // Asks the server through a new session of bob's, so the tree in the frame has no say in it. -1
  // means that the session failed, which keeps a failed log-in from passing for a project that is
  // not there (0).
  const auto freshChildOf = [&](const char* root, const char* name) -> int {
    std::unique_ptr<CDataManager> other = fresh();
    if (other == nullptr || !other->SelectDatabase(m_standard)) return -1;
    CProjectEntity* parent = other->FindRootProjectByName(root, true);
    const int found = parent != nullptr && parent->FindSubprojectByName(name) != nullptr ? 1 : 0;
    (void)other->Disconnect();
    return found;
  };
  expand(entryAt("Gamma"));

  // Rename "Theta" to "Manuals".
  select(childOf(entryAt("Gamma"), "Theta"));
  TestGuiEnvironment().ExpectDialog("CRenameProjectDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CRenameProjectDialog&>(shown);
    dialog.NameEdit()->setText("Manuals");
    dialog.OnOK();
  });
  EXPECT_TRUE(run(6179));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  ASSERT_NE(childOf(entryAt("Gamma"), "Manuals"), nullptr);

  // Drag it under Alpha; Yes to the question.
  QWidget* viewport = tree.viewport();
  // Both points are taken before the drag begins and are relative to the viewport, which also
  // receives the mouse events.
  const QPoint start = tree.visualItemRect(childOf(entryAt("Gamma"), "Manuals")->GetItemHandle()).center();
  const QPoint end = tree.visualItemRect(entryAt("Alpha")->GetItemHandle()).center();
  QTest::mousePress(viewport, Qt::RightButton, {}, start);
  WaitForTheRunner();
  // A short move first, away from the point of the press, so that the drag begins. The second move
  // takes it to the target.
  SendMouseMove(*viewport, start + QPoint(10, 0), Qt::RightButton);
  SendMouseMove(*viewport, end, Qt::RightButton);
  // The question comes with the release of the button, so the answer has to be scripted before it.
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to permanently move project 'Manuals' to 'Alpha'?",
                                        kIdYes);
  QTest::mouseRelease(viewport, Qt::RightButton, {}, end);
  WaitForTheRunner();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // Checked at both ends: a project that was copied rather than moved would show up under Gamma as
  // well.
  EXPECT_EQ(freshChildOf("Alpha", "Manuals"), 1);
  EXPECT_EQ(freshChildOf("Gamma", "Manuals"), 0);

  // A file in it, checked out and edited; then Hide Project.
  expand(entryAt("Alpha"));
  CProjectTreeControlEntry* manualsEntry = childOf(entryAt("Alpha"), "Manuals");
  ASSERT_NE(manualsEntry, nullptr);
  CProjectEntity* manuals = manualsEntry->GetProject();
  const std::string work = m_temp.PathOf("manuals");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(work)));
  ASSERT_TRUE(manuals->SetAndStoreWorkingFolder(work.c_str()));
  select(manualsEntry);
  // The id is kept as a number because it is needed after the project has left the tree, for the
  // options and for bob's session.
  const int64_t manualsId = manuals->GetEntityId();
  Write(work + "/guide.txt", "the first guide\n");
  const bool checkedOut = OnRunner<bool>([manuals, work] {
    int32_t result = -1;
    CFileEntity* guide = manuals->AddFile("guide.txt", (work + "/guide.txt").c_str(), "", &result);
    return guide != nullptr && guide->CheckOut(true, true) == 0;
  });
  ASSERT_TRUE(checkedOut);
  // Written after the check-out, so the file differs from the version in the repository when the
  // project is hidden.
  Write(work + "/guide.txt", "an edited guide\n");
  TestGuiEnvironment().ExpectMessageBox("There are files checked out in 'Manuals'*", kIdYes);
  // Two prompts in a fixed order: the question about the files checked out, and after Yes the
  // report of success.
  TestGuiEnvironment().ExpectMessageBox("The project 'Manuals' was hidden successfully.*", kIdOk);
  EXPECT_TRUE(run(6115));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(childOf(entryAt("Alpha"), "Manuals"), nullptr);
  EXPECT_EQ(Read(work + "/guide.txt"), QByteArray("an edited guide\n"));
  EXPECT_TRUE(QFileInfo(QString::fromStdString(work + "/guide.txt")).isWritable());
  std::vector<int64_t> hidden;
  // Hiding is a setting of this client, kept for each database. The project itself stays on the
  // server, which is why bob's session can still find it by its id.
  ASSERT_TRUE(m_frame->GetClientOptions()->GetHiddenProjects(m_standard, hidden));
  EXPECT_EQ(hidden, std::vector<int64_t>{manualsId});
  {
    std::unique_ptr<CDataManager> other = fresh();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->SelectDatabase(m_standard));
    CProjectEntity* seen = other->FindProjectById(manualsId);
    ASSERT_NE(seen, nullptr);
    ASSERT_TRUE(seen->RefreshTotals());
    // The check-out was given up on the server and not just in alice's client, although her edited
    // copy stays in the folder.
    EXPECT_EQ(seen->GetTotalCheckedOutByAllUsers(), 0);
    (void)other->Disconnect();
  }

  // Show Project brings it back as the selection.
  TestGuiEnvironment().ExpectDialog("CShowProjectDialog", [this](QDialog& shown) {
    // The dialog fetches its list on the runner, so Show has to wait for it. The second wait lets
    // the showing finish before the handler ends.
    WaitForTheRunner();
    static_cast<CShowProjectDialog&>(shown).OnShow();
    WaitForTheRunner();
  });
  EXPECT_TRUE(run(6192));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  ASSERT_NE(Projects()->GetSelectedProject(), nullptr);
  EXPECT_EQ(Projects()->GetSelectedProject()->GetEntityId(), manualsId);
  hidden.clear();
  // Passes in both forms that "nothing hidden" can take: no list for this database, or an empty
  // one. The vector is emptied first, so that the id from before cannot remain in it.
  EXPECT_FALSE(m_frame->GetClientOptions()->GetHiddenProjects(m_standard, hidden) && !hidden.empty());

  // Delete: no label later than its creation, so the question.
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete project 'Manuals'?", kIdYes);
  EXPECT_TRUE(run(6060));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(childOf(entryAt("Alpha"), "Manuals"), nullptr);
  // The tree in the frame and the server are asked separately. 0 means that the session worked and
  // the project is gone, unlike -1.
  EXPECT_EQ(freshChildOf("Alpha", "Manuals"), 0);
  (void)SaveScreenshot(*m_frame, "main_road_theta_deleted");
}

}  // namespace
