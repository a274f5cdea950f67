// The administrator program against the real servers of one installation.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <filesystem>

#include "AdministratorTestFixture.h"
#include "administration/program/AboutDialog.h"
#include "administration/program/AddCPServerDialog.h"
#include "administration/program/DatabaseBackupDialog.h"
#include "administration/program/DatabaseBackupTimePick.h"
#include "administration/program/GlobalOptionsDialog.h"
#include "administration/program/IntegrityCheckDialog.h"
#include "administration/program/ManageProjectsDialog.h"
#include "administration/program/SystemView.h"
#include "administration/program/SystemViewDisplay.h"
#include "platform/gui/CommandTable.h"
#include "foundation/CoreTime.h"
#include "foundation/VersionInfo.h"
#include "gui/StaticField.h"
#include "integration/TestAdministrator.h"
#include "integration/TestServerSide.h"
#include "platform/gui/RequestRunner.h"
#include "support/gui/GuiTestPixels.h"
#include "transport/TransactionTypes.h"

namespace {

constexpr const char* kSecondName = "second";
constexpr const char* kSecondPassword = "second-password";

// Seeds one database and starts the servers in SetUp, so that the walk begins with an installation
// that already runs. The database has to be added before Start.
class AdministratorWalkTest : public AdministratorFrameTest {
 protected:
  void SetUp() override {
    AdministratorFrameTest::SetUp();
    SetGuiEnvironment(&m_environment);
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_GE(m_side.AddDatabase("Alpha", ETestDatabase::kStandardFixture), 0) << m_side.GetProblem();
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  }
  void TearDown() override {
    // Same order as the set-up in reverse: the runner ends before the frame goes, the environment
    // is replaced while m_environment still lives, and the servers stop last.
    m_runner.Shutdown();
    AdministratorFrameTest::TearDown();
    SetGuiEnvironment(&TestGuiEnvironment());
    EXPECT_TRUE(m_side.Stop());
  }

  std::string Address() const { return "127.0.0.1:" + std::to_string(m_side.GetCentralAdminPort()); }

  // Types name and password, presses Log In and waits for the request's
  // end; the dialog's state is then the test's to check.
  void TryLogIn(CLoginDialog& login, const QString& name, const QString& password, bool capsLock = false) {
    login.UserNameEdit()->setText(name);
    // The dialog stays open after a refused attempt and key events add to the text already there,
    // so the field is emptied first.
    login.PasswordEdit()->clear();
    if (capsLock) {
      // Upper-case letters without Shift: caps lock is on.
      for (const QChar c : password) {
        // The key code is the same for each character; the text carried by the event is what the
        // field receives. "WRONG" thus arrives as five capitals with no modifier.
        QTest::sendKeyEvent(QTest::KeyAction::Click, login.PasswordEdit(), Qt::Key_A, QString(c), Qt::NoModifier);
      }
    } else {
      QTest::keyClicks(login.PasswordEdit(), password);
    }
    QSignalSpy done(&m_runner, &CRequestRunner::completed);
    login.LogInButton()->click();
    // Checked between the click and the wait, while the request is under way; after a refused
    // attempt ExpectKeptOpen finds the same pane empty.
    EXPECT_EQ(ToQString(m_frame->GetStatusBar()->PaneText(CStatusBarManager::kMessagePane)),
              "Logging into server...");
    EXPECT_TRUE(done.wait(60000));
    Settle();
  }
  // The state after a refused attempt: the dialog still shown, nobody logged in, the focus back in
  // the user name field for another try, and the progress message gone.
  void ExpectKeptOpen(CLoginDialog& login) {
    EXPECT_TRUE(login.isVisible());
    EXPECT_FALSE(m_frame->IsConnected());
    EXPECT_EQ(UserPane(), "<Not Logged In>");
    EXPECT_EQ(QApplication::focusWidget(), login.UserNameEdit());
    EXPECT_EQ(ToQString(m_frame->GetStatusBar()->PaneText(CStatusBarManager::kMessagePane)), "");
  }

  CTestServerSide m_side;
  CThreadRequestRunner m_runner;
  // Takes m_runner in its initializer, so the runner must be declared above it.
  CRealRunnerEnvironment m_environment{m_runner};
};

// One long walk in which each stage builds on the state the one before it left: the stored
// options, the second account, the tree and the session. Stages can't be reordered freely. Prompts
// are scripted ahead of the step that raises them, and VerifyAllShown closes a stage by checking
// that they came.
TEST_F(AdministratorWalkTest, TheAdministratorLogsInFollowsTheSystemAndLogsOut) {
  // A second account, the date order day first, and "admin" logged in
  // elsewhere.
  CTestAdministrator elsewhere;
  ASSERT_TRUE(elsewhere.Connect(m_side.GetCentralAdminPort()));
  // This session holds the name "admin", which is why the dialog's first attempt below is refused
  // although its password is right.
  ASSERT_EQ(elsewhere.LogIn(CTestServerSide::kAdministratorName, m_side.GetAdministratorPassword()), 0);
  CTestReply reply;
  ASSERT_TRUE(elsewhere.Send(ToWire(ETransactionType::kAddAdministrator),
                             CTestPayload().Byte(1).Byte(0).Text(kSecondName).Text(kSecondPassword).Bytes(), &reply));
  ASSERT_EQ(reply.payload.at(0), 1);
  // Six single bytes come first, so the Int32 that carries the date order starts at offset 6. The
  // value 1 stands for day first, as the formatted dates below show.
  ASSERT_TRUE(elsewhere.Send(ToWire(ETransactionType::kSetGlobalOptions),
                             CTestPayload().Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Int32(1).Text("").Bytes(),
                             &reply));
  ASSERT_EQ(reply.payload.at(0), 1);
  // The local date order starts at 0, the opposite of the stored 1. Finding 1 after the log-in
  // therefore proves that the value came from the server.
  SetDateOrder(0);

  WriteAddress(Address());
  const QString server = QString::fromStdString(Address());
  const QString password = QString::fromStdString(m_side.GetAdministratorPassword());
  // Five attempts in one dialog: name already in use, wrong password, wrong password with caps
  // lock, central server stopped, and success. The first four each match one of the message boxes
  // scripted below, in the same order; the fifth raises none.
  Env().ExpectDialog("CLoginDialog", [&](QDialog& dialog) {
    auto& login = static_cast<CLoginDialog&>(dialog);
    // Checked before anything is typed.
    EXPECT_FALSE(login.LogInButton()->isEnabled());

    TryLogIn(login, "admin", password);
    ExpectKeptOpen(login);
    TryLogIn(login, "admin", "wrong");
    ExpectKeptOpen(login);
    TryLogIn(login, "admin", "WRONG", true);
    ExpectKeptOpen(login);

    elsewhere.Close();
    // With the central server down, correct credentials still fail, and the message is the general
    // one about being unable to log in.
    EXPECT_EQ(m_side.Stop(ETestServer::kCentral), 0);
    TryLogIn(login, "admin", password);
    ExpectKeptOpen(login);
    // A fresh central server knows no session.
    ASSERT_TRUE(m_side.Start({ETestServer::kCentral}));
    TryLogIn(login, "admin", password);
    EXPECT_FALSE(login.isVisible());
  });
  Env().ExpectMessageBox("The administrator 'admin' is already logged in to '" + server + "'.", 1);
  Env().ExpectMessageBox("The user name and/or password were incorrect to log into '" + server + "'.", 1);
  Env().ExpectMessageBox("The user name and/or password were incorrect to log into '" + server +
                             "'.*caps lock key is on.*",
                         1);
  Env().ExpectMessageBox("Unable to log into the Central Server " + server + " with user name admin.*", 1);
  // The script above runs during the start, so every expected prompt has to be registered before
  // this call.
  CMainFrame& frame = Start();
  Settle();
  Env().ScriptedPrompts().VerifyAllShown();
  ASSERT_TRUE(frame.IsConnected());
  EXPECT_EQ(UserPane(), "Administrator: admin");
  EXPECT_EQ(ServerPane(), "Central Server: 127.0.0.1");
  // The global options come after the dialog.
  EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy(); }));
  Settle();
  // The 1 stored by the other session has replaced the local 0.
  EXPECT_EQ(GetDateOrder(), 1);
  // 13 February 2026, noon UTC.
  const QVFileTime february13 = (1770984000ULL + 11644473600ULL) * 10000000ULL;
  // Day 13 can't be read as a month, so the text shows the order without doubt. The time is built
  // from Unix seconds plus the 11644473600 seconds between 1601 and 1970, times ten million for
  // units of 100 ns. Noon keeps the date at the 13th for any local offset below twelve hours.
  EXPECT_EQ(ToQString(FormatFileTimeText(february13, false, false)), "13/02/2026");
  // The tree shows the installation's servers and its database, once the
  // connection point server has linked to the restarted central server.
  CSystemViewDisplay& tree = frame.GetSystemView().GetDisplay();
  // A single look isn't enough, because the data server may be absent from the first answer. Each
  // idle pass that finds the tree incomplete asks for another refresh; a busy pass just waits, so
  // refreshes don't pile up on a running request.
  EXPECT_TRUE(SettleUntil([&] {
    if (m_runner.IsBusy()) {
      return false;
    }
    if (tree.topLevelItemCount() == 1 && tree.topLevelItem(0)->childCount() == 1) {
      return true;
    }
    frame.PostRefresh();
    return false;
  }));
  Settle();
  ASSERT_EQ(tree.topLevelItemCount(), 1);
  // The levels are connection point server, data server, database. The database is shown as
  // "Standard fixture", not under the name "Alpha" given to AddDatabase.
  QTreeWidgetItem* point = tree.topLevelItem(0);
  EXPECT_EQ(point->text(0), CTestServerSide::kCPServerName);
  ASSERT_EQ(point->childCount(), 1);
  EXPECT_EQ(point->child(0)->text(0), CTestServerSide::kDataServerName);
  ASSERT_EQ(point->child(0)->childCount(), 1);
  QTreeWidgetItem* alpha = point->child(0)->child(0);
  EXPECT_EQ(alpha->text(0), "Standard fixture");
  auto* alphaEntry = static_cast<CSystemViewDisplayEntry*>(tree.FindEntryByItem(alpha));
  tree.ExpandEntry(alphaEntry);
  (void)tree.SelectEntry(alphaEntry);
  SaveScreenshot(frame, "main-logged-in");

  CTestAdministrator second;
  ASSERT_TRUE(second.Connect(m_side.GetCentralAdminPort()));
  // The account was added before the central server was stopped, so this log-in also shows that
  // accounts outlive a restart.
  ASSERT_EQ(second.LogIn(kSecondName, kSecondPassword), 0);

  // Manage Projects lists the database's projects.
  bool projectsShown = false;
  // The handler works on the dialog's own tree, which is separate from the frame's. It leaves its
  // result in projectsShown, which stays false if the handler returns early.
  Env().ExpectDialog("CManageProjectsDialog", [&](QDialog& dialog) {
    auto& projects = static_cast<CManageProjectsDialog&>(dialog);
    CSystemViewDisplay& projectTree = projects.Tree();
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && projectTree.topLevelItemCount() == 1; }));
    QTreeWidgetItem* database = projectTree.topLevelItem(0)->child(0)->child(0);
    ASSERT_NE(database, nullptr);
    auto* entry = static_cast<CSystemViewDisplayEntry*>(projectTree.FindEntryByItem(database));
    (void)projectTree.SelectEntry(entry);
    projectTree.SetSelectedEntry(entry);
    // The click is reported to the tree directly instead of through a mouse event; the projects
    // are then awaited as children of the database item.
    projectTree.OnEntryClicked(entry);
    projectsShown = SettleUntil([&] { return !m_runner.IsBusy() && database->childCount() > 0; });
    dialog.reject();
  });
  EXPECT_TRUE(frame.GetCommandTable()->Execute(kCommandManageProjects));
  EXPECT_TRUE(projectsShown);

  // Global Options: check-in comments required and month first, read back
  // by the other administrator; then day first again.
  const auto setOptions = [&](bool comments, bool monthFirst) {
    bool opened = false;
    Env().ExpectDialog("CGlobalOptionsDialog", [&](QDialog& dialog) {
      opened = true;
      auto& options = static_cast<CGlobalOptionsDialog&>(dialog);
      // The boxes are read once the request has ended and OK is enabled, so that the checks see
      // the loaded options.
      EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && options.OkButton()->isEnabled(); }));
      EXPECT_EQ(options.FlagBox(2)->isChecked(), !comments);
      EXPECT_EQ(options.DayFirstButton()->isChecked(), monthFirst);
      options.FlagBox(2)->setChecked(comments);
      (monthFirst ? options.MonthFirstButton() : options.DayFirstButton())->setChecked(true);
      QSignalSpy stored(&m_runner, &CRequestRunner::completed);
      options.OkButton()->click();
      EXPECT_TRUE(stored.wait(60000));
      Settle();
      EXPECT_FALSE(options.isVisible());
    });
    EXPECT_TRUE(frame.GetCommandTable()->Execute(4062));
    EXPECT_TRUE(opened);
    // Read back over another connection, so the check rests on what the server holds and not on
    // the dialog's own state.
    ASSERT_TRUE(second.Send(ToWire(ETransactionType::kGetGlobalOptions), {}, &reply));
    // Ten bytes are the least that the two reads below need: the Int32 at offset 6 takes bytes 6
    // to 9.
    ASSERT_GE(reply.payload.size(), 10U);
    EXPECT_EQ(reply.payload.at(2), comments ? 1 : 0);
    EXPECT_EQ(reply.Int32At(6), monthFirst ? 0 : 1);
  };
  setOptions(true, true);
  // The new order reaches the date formatting of the running program without a new log-in.
  EXPECT_EQ(ToQString(FormatFileTimeText(february13, false, false)), "02/13/2026");
  setOptions(false, false);
  EXPECT_EQ(ToQString(FormatFileTimeText(february13, false, false)), "13/02/2026");

  // Another administrator adds a connection point server: one refresh.
  QSignalSpy refreshes(&frame, &CMainFrame::refreshed);
  ASSERT_TRUE(second.Send(ToWire(ETransactionType::kAddConnectionPointServer),
                          CTestPayload().Text("Added Point").Text("by another").Bytes(), &reply));
  ASSERT_EQ(reply.Int32At(0), 0);
  EXPECT_TRUE(SettleUntil([&] { return refreshes.count() >= 1; }));
  Settle();
  // The wait ends at the first refresh; settling before this exact count gives a surplus second
  // one the chance to show up.
  EXPECT_EQ(refreshes.count(), 1);
  second.Close();

  // The administrator adds "Second" through the dialog and removes it again.
  const auto root = [&](const char* text) -> CSystemViewDisplayEntry* {
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
      if (tree.topLevelItem(i)->text(0) == text) {
        return static_cast<CSystemViewDisplayEntry*>(tree.FindEntryByItem(tree.topLevelItem(i)));
      }
    }
    return nullptr;
  };
  Env().ExpectDialog("CAddCPServerDialog", [&](QDialog& base) {
    auto& add = static_cast<CAddCPServerDialog&>(base);
    add.NameEdit()->setText("Second");
    add.OkButton()->click();
    EXPECT_TRUE(SettleUntil([&] { return !add.isVisible(); }));
  });
  ASSERT_TRUE(SettleUntil([&] { return !m_runner.IsBusy(); }));
  // The add command runs with nothing selected; the remove command further down acts on the
  // selected entry.
  tree.SetSelectedEntry(nullptr);
  ASSERT_TRUE(frame.GetSystemView().GetCommandTable().Execute(kCommandAddCPServer));
  // Waits for the new entry itself and not just for an idle runner, because the tree is refreshed
  // after the dialog has closed.
  EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && root("Second") != nullptr; }));
  ASSERT_NE(root("Second"), nullptr);
  (void)tree.SelectEntry(root("Second"));
  tree.SetSelectedEntry(root("Second"));
  // The asterisks stand for any text, so the pattern fixes just the word "remove" and the quoted
  // name. Answering Yes lets the removal go on.
  Env().ExpectMessageBox("*remove*'Second'*", kIdYes);
  ASSERT_TRUE(frame.GetSystemView().GetCommandTable().Execute(kCommandRemoveCPServer));
  EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && root("Second") == nullptr; }));
  Env().ScriptedPrompts().VerifyAllShown();

  // An integrity analysis of the standard fixture, followed to its end.
  ASSERT_NE(root(CTestServerSide::kCPServerName), nullptr);
  // Goes from the connection point server to its first child, the data server, whose first child
  // is the database.
  QTreeWidgetItem* data = root(CTestServerSide::kCPServerName)->GetItemHandle()->child(0);
  ASSERT_NE(data, nullptr);
  ASSERT_GE(data->childCount(), 1);
  auto* fixture = static_cast<CSystemViewDisplayEntry*>(tree.FindEntryByItem(data->child(0)));
  (void)tree.SelectEntry(fixture);
  tree.SetSelectedEntry(fixture);
  Env().ExpectDialog("CIntegrityCheckDialog", [&](QDialog& base) {
    auto& check = static_cast<CIntegrityCheckDialog&>(base);
    // Scripted before the button is pressed, as the box appears while the handler waits for the
    // dialog to close.
    Env().ExpectMessageBox("The integrity analysis of database 'Standard fixture' completed and found no errors.", 1);
    check.PerformButton()->click();
    EXPECT_TRUE(SettleUntil([&] { return !check.isVisible(); }));
  });
  ASSERT_TRUE(frame.GetSystemView().GetCommandTable().Execute(kCommandIntegrityAnalysis));
  EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy(); }));
  Env().ScriptedPrompts().VerifyAllShown();

  // A schedule on Mondays at 02:00 into a:\work\, read back, then Backup Now.
  const std::string work = m_side.GetDataFolder(ETestServer::kData) + "databases/work";
  // create_directories returns true when it has created something, so a folder left from earlier
  // would fail here. This is the place the server knows as a:\work\, and the backup is looked for
  // in it below.
  ASSERT_TRUE(std::filesystem::create_directories(work));
  // The analysis rebuilt the tree: the entry is found again.
  ASSERT_NE(root(CTestServerSide::kCPServerName), nullptr);
  QTreeWidgetItem* rebuilt = root(CTestServerSide::kCPServerName)->GetItemHandle()->child(0);
  ASSERT_TRUE(rebuilt != nullptr && rebuilt->childCount() >= 1);
  fixture = static_cast<CSystemViewDisplayEntry*>(tree.FindEntryByItem(rebuilt->child(0)));
  (void)tree.SelectEntry(fixture);
  tree.SetSelectedEntry(fixture);
  Env().ExpectDialog("CDatabaseBackupDialog", [&](QDialog& base) {
    auto& backup = static_cast<CDatabaseBackupDialog&>(base);
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy(); }));
    // A click toggles the box, so it is pressed just when it is still off. The weekday box is
    // handled the same way.
    if (!backup.EnabledBox()->isChecked()) {
      backup.EnabledBox()->click();
    }
    backup.FolderEdit()->setText("a:\\work\\");
    if (!backup.WeekdayBox(0)->isChecked()) {
      backup.WeekdayBox(0)->click();
    }
    // Typed in a loose form on purpose: "2:00 am" goes in, and the second opening of the dialog
    // shows "02:00 AM".
    backup.WeekdayTime(0)->setText("2:00 am");
    backup.OkButton()->click();
    EXPECT_TRUE(SettleUntil([&] { return !backup.isVisible(); }));
  });
  ASSERT_TRUE(frame.GetSystemView().GetCommandTable().Execute(kCommandBackupDatabase));
  // A second opening of the same dialog shows what was stored; its handler is registered after the
  // first one has been used up.
  Env().ExpectDialog("CDatabaseBackupDialog", [&](QDialog& base) {
    auto& backup = static_cast<CDatabaseBackupDialog&>(base);
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy(); }));
    EXPECT_EQ(backup.FolderEdit()->text(), "a:\\work\\");
    EXPECT_EQ(backup.WeekdayTime(0)->text(), "02:00 AM");
    backup.BackupNowButton()->click();
    EXPECT_TRUE(SettleUntil([&] { return !backup.isVisible(); }));
  });
  ASSERT_TRUE(frame.GetSystemView().GetCommandTable().Execute(kCommandBackupDatabase));
  Env().ScriptedPrompts().VerifyAllShown();
  // Backup Now closes the dialog before the file has to exist, so the folder is polled. If it
  // can't be opened, the error code leaves the loop empty and the next poll tries again. A .dat
  // file of any name and size counts.
  EXPECT_TRUE(SettleUntil([&] {
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(work, error)) {
      if (file.path().extension() == ".dat") {
        return true;
      }
    }
    return false;
  }));
  EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy(); }));

  // The central server goes: one message, logged out.
  Env().ExpectMessageBox("The network connection with the Central Server closed unexpectedly.", 1);
  // The stop must report 0, a clean end of the server; the frame learns of it through its lost
  // connection.
  EXPECT_EQ(m_side.Stop(ETestServer::kCentral), 0);
  EXPECT_TRUE(SettleUntil([&] { return UserPane() == "<Not Logged In>"; }));
  Settle();
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_FALSE(frame.IsConnected());
  ASSERT_TRUE(m_side.Start({ETestServer::kCentral}));

  // In again, then Log Out.
  Env().ExpectDialog("CLoginDialog", [&](QDialog& dialog) {
    TryLogIn(static_cast<CLoginDialog&>(dialog), "admin", password);
  });
  frame.OnLogIn();
  ASSERT_TRUE(frame.IsConnected());
  QSignalSpy loggedOut(&m_runner, &CRequestRunner::completed);
  Settle();
  // Drops completions recorded from the requests that follow a log-in. With the runner idle as
  // well, the next completion can be taken for the log-out's.
  loggedOut.clear();
  ASSERT_TRUE(SettleUntil([&] { return !m_runner.IsBusy(); }));
  frame.OnLogOut();
  EXPECT_EQ(ToQString(frame.GetStatusBar()->PaneText(CStatusBarManager::kMessagePane)), "Logging out of server...");
  EXPECT_TRUE(loggedOut.wait(60000));
  Settle();
  EXPECT_FALSE(frame.IsConnected());
  EXPECT_EQ(UserPane(), "<Not Logged In>");
  // After the log-out the options are back on the default section, "administrator", instead of
  // that of the user "admin".
  EXPECT_EQ(ToQString(frame.GetAdministratorOptions().GetCurrentUserName()), "administrator");

  // The walk ends with the About box: nobody offers an update.
  bool about = false;
  Env().ExpectDialog("CAboutDialog", [&](QDialog& dialog) {
    auto& box = static_cast<CAboutDialog&>(dialog);
    // The update text arrives with a request of its own, so the handler waits for it before it
    // compares; about stays false if it doesn't come in time.
    about = SettleUntil([&] { return !m_runner.IsBusy() && !box.UpdateField()->FullText().isEmpty(); });
    EXPECT_EQ(box.UpdateField()->FullText(), "The currently installed version " +
                                                 ToQString(CVersionInfo().GetProductVersion()) +
                                                 " is the latest available");
    EXPECT_FALSE(box.DownloadButton()->isEnabled());
    dialog.accept();
  });
  EXPECT_TRUE(frame.GetCommandTable()->Execute(kCommandAbout));
  EXPECT_TRUE(about);
  frame.close();
}

}  // namespace
