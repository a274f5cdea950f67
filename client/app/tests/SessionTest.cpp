// The log-in against a scripted connection point server: the dialog's
// answers to each refusal, the remembered log-in, what a log-in restores
// and a log-out saves, the network change and the password change while
// logged in.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientAppFixture.h"
#include "client/app/ClientChangePasswordDialog.h"
#include "client/app/ClientCommandDialog.h"
#include "client/app/ClientCommunicationsSetupDialog.h"
#include "client/app/ClientLoginDialog.h"
#include "client/app/MainTaskPanel.h"
#include "client/app/SealedSecretStore.h"
#include "client/data/ClientInterface.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"
#include "foundation/OptionsEntityProjectString.h"
#include "foundation/PathHelpers.h"
#include "gui/MessageBoxDialog.h"
#include "gui/StatusBarManager.h"
#include "platform/gui/CapsLock.h"
#include "support/ClientPeerLogIn.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocketClient.h"
#include "transport/TransactionTypes.h"

namespace client_app_test {
namespace {

using client_test::COfferedDatabase;
using client_test::GlobalOptionsReply;
using client_test::LogInReply;

// The ids of the databases the scripted server offers; tests use them to file folders and hidden
// projects in the options.
constexpr int64_t kFirst = 7;
constexpr int64_t kSecond = 8;
constexpr int64_t kThird = 9;
// Tests search the options file and the request payloads for this text, so it has to be something
// that would not turn up there by chance.
const char* const kPassword = "s3cret pass";

// Runs the real frame against m_peer, a scripted server on a local port. SetUp scripts the replies
// of a log-in that succeeds, and a test replaces the reply it is about. Dialogs and message boxes
// open while Drain runs, so what is expected of them has to be registered before the command is
// posted or the button pressed.
class SessionTest : public ClientAppTest {
 protected:
  void SetUp() override {
    ClientAppTest::SetUp();
    ASSERT_TRUE(m_peer.Start());
    AnswerLogIn(0);
    // Two of these flags matter to the tests: index 1 demands an explicit log-in, which rules out
    // remembering, and index 4 allows the password to be changed.
    AnswerGlobalOptions({0, 0, 0, 0, 1});
    m_peer.AnswerStatus(ToWire(ETransactionType::kUserLogOut), 1);
    m_peer.AnswerStatus(ToWire(ETransactionType::kQueryProjectExists), 1);
    client_test::CClientPeerSession::ScriptOnlineDatabases(
        m_peer,
        {COfferedDatabase{kFirst, "First"}, COfferedDatabase{kSecond, "Second"}, COfferedDatabase{kThird, "Third"}});
    MakeFrame();
    // The port is known once the peer has started, and Options() goes through the frame, so the
    // server address can be set only after both exist.
    m_server = "127.0.0.1:" + QString::number(m_peer.GetPort());
    ASSERT_TRUE(Options().SetConnectionPointServer(FromQString(m_server, false)));
  }
  void TearDown() override {
    // The manager lets go of the frame before it disconnects, so the disconnect has no frame to
    // report to. The peer stops last and is still there to see the connection close.
    m_frame->GetDataManager().SetFrame(nullptr);
    (void)m_frame->GetDataManager().Disconnect();
    ClientAppTest::TearDown();
    m_peer.Stop();
  }

  CClientInterfaceOptions& Options() { return *m_frame->GetClientOptions(); }
  CClientDataManager& Manager() { return m_frame->GetDataManager(); }
  // Replaces the scripted reply for the log-ins that follow. Code 0 lets the user in; the tests
  // use other codes as refusals.
  void AnswerLogIn(int32_t code) {
    m_peer.Answer(ToWire(ETransactionType::kUserLogIn),
                  {ToWire(ETransactionType::kUserLogInReply), LogInReply(code, 42, "alice", "CP One")});
  }
  void AnswerGlobalOptions(const std::vector<uint8_t>& flags) {
    m_peer.Answer(ToWire(ETransactionType::kGetGlobalOptions),
                  {ToWire(ETransactionType::kGetGlobalOptionsReply), GlobalOptionsReply(flags, 0, "corp")});
  }
  // Every request and its completion run, and whatever they posted.
  static void Drain() {
    // A completion may post an event, and an event may queue another request, so one pass is not
    // enough. The loop ends when a round ran nothing and nothing is pending; a request still under
    // way keeps it going.
    for (;;) {
      const size_t ran = TestGuiEnvironment().RunPending();
      ProcessPosted();
      if (ran == 0 && TestGuiEnvironment().ManualRunner().PendingCount() == 0) {
        return;
      }
    }
  }
  // Log In posted; action drives the dialog and must end it.
  void RunLogIn(const std::function<void(CClientLoginDialog&)>& action) {
    // Registered before the post because the dialog opens inside Drain. The action therefore runs
    // while the outer Drain is still on the stack, and a dialog it leaves open would keep RunLogIn
    // from returning.
    TestGuiEnvironment().ExpectDialog("CClientLoginDialog",
                                      [action](QDialog& shown) { action(static_cast<CClientLoginDialog&>(shown)); });
    m_frame->GetCommandTable()->Post(kCommandLogIn);
    Drain();
  }
  // The click alone does not finish a log-in. The nested Drain carries it through to the reply, so
  // callers can check the dialog and the frame straight after Press.
  static void Press(CClientLoginDialog& dialog) {
    QTest::mouseClick(dialog.LogInButton(), Qt::LeftButton);
    Drain();
  }
  // A log-in through the dialog as alice.
  void LogIn(bool remember) {
    RunLogIn([remember](CClientLoginDialog& dialog) {
      dialog.UserNameEdit()->setText("alice");
      dialog.PasswordEdit()->setText(kPassword);
      dialog.RememberBox()->setChecked(remember);
      Press(dialog);
      EXPECT_FALSE(dialog.isVisible());
      // The failure is already recorded above; rejecting the dialog lets the test go on instead of
      // waiting in it.
      if (dialog.isVisible()) {
        dialog.reject();
      }
    });
    // A failed assertion here leaves LogIn but not the test that called it.
    ASSERT_TRUE(m_frame->IsConnected());
  }
  void LogOut() {
    m_frame->OnLogOut();
    Drain();
  }
  // Option 63 as it stands in the shared section.
  QString StoredPassword() {
    // The selected user is state of the shared options object. It is put back before returning, as
    // later reads and writes in the test would otherwise go to the shared section.
    const CCoreString previous = Options().GetCurrentUserName();
    (void)Options().SelectUser(kSharedOptionsSectionName);
    // Asked separately so that an entry that was removed, "<missing>", can be told from one that
    // is stored empty.
    const bool present = Options().FindEntity(kOptionRememberedPassword) != nullptr;
    const QString stored = ToQString(Options().GetRememberedPassword());
    (void)Options().SelectUser(previous);
    return present ? stored : QString("<missing>");
  }
  [[nodiscard]] QString Pane(int index) const { return ToQString(m_frame->GetStatusBar()->PaneText(index)); }
  // The last message box shown (a dialog's record follows its end).
  [[nodiscard]] static CPromptRecord LastPrompt() {
    const std::vector<CPromptRecord>& records = TestGuiEnvironment().ScriptedPrompts().Records();
    // Searched from the end, passing over records of dialogs: a box shown inside a dialog is
    // recorded before the dialog itself. With no box at all the result is an empty record.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
      if (record->kind == EPromptKind::kMessageBox) {
        return *record;
      }
    }
    return {};
  }

  CScriptedPeer m_peer{CCommSocketClient::kConnectionClass};
  QString m_server;
  CTemporaryFolder m_mergeFolder{"merge-data"};
};

TEST_F(SessionTest, AServerOfAnotherVersionIsToldFromOneThatIsNotThere) {
  // One above the client's own protocol version: the server answers, but the handshake does not
  // match.
  m_peer.SetHandshakeVersion(kCommProtocolVersion + 1);
  TestGuiEnvironment().ExpectMessageBox("The currently specified Connection Point Server is a different version*",
                                        kIdOk);
  m_frame->GetCommandTable()->Post(kCommandLogIn);
  Drain();
  EXPECT_EQ(Manager().GetLastConnectResult(), EClientConnectResult::kOtherVersion);
  EXPECT_EQ(LastPrompt().type, kMbIconError);
  EXPECT_FALSE(Manager().IsConnected());
  EXPECT_FALSE(m_frame->AreNotificationsSuppressed());
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "<Not Logged In>");

  // Nothing listening: the question instead.
  m_peer.Stop();
  // The answer No declines the offer to set up the network, which is why that command must not
  // have run below.
  TestGuiEnvironment().ExpectMessageBox("The currently specified Connection Point Server\ncould not be contacted.*",
                                        kIdNo);
  m_frame->GetCommandTable()->Post(kCommandLogIn);
  Drain();
  // The last result tells the two failures apart; in both the client ends up not connected.
  EXPECT_EQ(Manager().GetLastConnectResult(), EClientConnectResult::kNotReached);
  EXPECT_EQ(LastPrompt().type, kMbYesNo | kMbIconError);
  EXPECT_EQ(Executions(kCommandSetupNetwork), 0);
}

// All the refusals run in one dialog, one after the other, because what matters is that it stays
// usable: the name and password are kept, the button is enabled again and the focus is back on the
// name.
TEST_F(SessionTest, EachRefusalKeepsTheDialogOpenAndTheNextLogInConnectsAnew) {
  struct Case {
    const char* what;
    std::function<void()> script;
    const char* typed;
    QString message;
  };
  const QString server = m_server;
  const std::vector<Case> cases = {
      {"already logged in", [this] { AnswerLogIn(1); }, "secret",
       "The user 'alice' is already logged in to '" + server + "'."},
      {"wrong password", [this] { AnswerLogIn(2); }, "secret",
       "The user name and/or password were incorrect to log into '" + server + "'."},
      {"wrong password, typed with Caps Lock", [this] { AnswerLogIn(2); }, "SECRET",
       "The user name and/or password were incorrect to log into '" + server +
           "'.\n\nThe name and password are case sensitive and your caps lock key is on.*"},
      {"not logged in centrally", [this] { AnswerLogIn(3); }, "secret",
       "The log-in to '" + server + "' failed (code 3)."},
      {"a reply cut short",
       [this] {
         m_peer.Answer(ToWire(ETransactionType::kUserLogIn),
                       {ToWire(ETransactionType::kUserLogInReply), std::vector<uint8_t>(4, 0)});
       },
       "secret", "Unable to log into the Connection Point server " + server + " with user name alice."},
      {"a server's own code", [this] { AnswerLogIn(7); }, "secret", "The log-in to '" + server + "' failed (code 7)."},
  };
  RunLogIn([&](CClientLoginDialog& dialog) {
    QTest::keyClicks(dialog.UserNameEdit(), "alice");
    // The first attempt uses the connection the command made.
    size_t connections = m_peer.GetConnectionsMade() - 1;
    // The count is of connections the server has seen. If the command made the first, connections
    // starts at 0 and the first press must leave the total at 1. A refusal closes the connection,
    // so every later press adds one, up to 6 for the six cases.
    for (const Case& entry : cases) {
      SCOPED_TRACE(entry.what);
      entry.script();
      dialog.PasswordEdit()->clear();
      // Letters typed one by one without Shift: upper case says Caps Lock.
      for (const QChar letter : QString(entry.typed)) {
        // The line edit inserts the text of the event, so the fixed key code does no harm. A
        // capital without the Shift modifier is what makes the client take Caps Lock to be on.
        QTest::sendKeyEvent(QTest::KeyAction::Press, dialog.PasswordEdit(), Qt::Key_A, letter.toLatin1(),
                            Qt::NoModifier);
      }
      ASSERT_EQ(dialog.PasswordEdit()->text(), entry.typed);
      TestGuiEnvironment().ExpectMessageBox(entry.message, kIdOk);
      Press(dialog);
      // The peer may notice a connection a little later, so the test waits for it first; the exact
      // comparison that follows catches a surplus one.
      EXPECT_TRUE(m_peer.WaitForConnectionsMade(connections + 1));
      EXPECT_EQ(m_peer.GetConnectionsMade(), connections + 1);
      connections = m_peer.GetConnectionsMade();
      EXPECT_EQ(LastPrompt().type, kMbIconError);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.UserNameEdit()->text(), "alice");
      EXPECT_EQ(dialog.PasswordEdit()->text(), entry.typed);
      EXPECT_TRUE(dialog.LogInButton()->isEnabled());
      EXPECT_EQ(QApplication::focusWidget(), dialog.UserNameEdit());
      EXPECT_FALSE(Manager().IsConnected());
    }
    // Back to lower case for the tests that follow.
    QTest::keyClick(dialog.PasswordEdit(), Qt::Key_X);
    EXPECT_FALSE(IsCapsLockOn());
    dialog.reject();
  });
  EXPECT_FALSE(m_frame->IsConnected());
  EXPECT_FALSE(Manager().IsConnected());
  // The wrong-password messages as the user sees them.
  const std::vector<CPromptRecord>& records = TestGuiEnvironment().ScriptedPrompts().Records();
  // The refusals' boxes come first, as the dialog's own record follows its end. Index 0 is the
  // user already logged in, and 1 and 2 are the wrong password without and with the Caps Lock
  // hint.
  ASSERT_GE(records.size(), 3U);
  for (const auto& [index, name] : {std::pair<size_t, const char*>{1, "client_message_8174"},
                                    std::pair<size_t, const char*>{2, "client_message_8175"}}) {
    CMessageBoxDialog box(m_frame.get());
    box.SetText(records[index].text);
    box.SetCaption(records[index].caption);
    box.SetType(records[index].type);
    box.show();
    // Lets the shown box lay itself out before the screenshot is taken.
    ProcessPosted();
    (void)SaveScreenshot(box, name);
    box.hide();
  }
}

TEST_F(SessionTest, AServerThatCannotBeReachedFromTheDialogEndsIt) {
  bool ended = false;
  RunLogIn([&](CClientLoginDialog& dialog) {
    QTest::keyClicks(dialog.UserNameEdit(), "alice");
    // Connected at the dialog's start; gone before Log In.
    (void)Manager().Disconnect();
    // Both steps are needed: without the disconnect Log In could go on using the open connection,
    // and with the server still up a new one would succeed.
    m_peer.Stop();
    TestGuiEnvironment().ExpectMessageBox("An error occurred connecting to Connection Point server '" + m_server + "'.",
                                          kIdOk);
    Press(dialog);
    // Noted here because the dialog is gone by the time RunLogIn returns. Unlike a refusal, a
    // failed connection closes the dialog.
    ended = !dialog.isVisible();
    if (!ended) {
      dialog.reject();
    }
  });
  EXPECT_TRUE(ended);
  EXPECT_EQ(LastPrompt().type, kMbIconError);
  EXPECT_FALSE(m_frame->IsConnected());
}

TEST_F(SessionTest, TheDialogsSetupPostsNoSecondLogInAndItsNextLogInUsesTheNewServer) {
  // Started just to be given a free port and stopped again, so that nothing is listening there
  // when the client tries it.
  CScriptedPeer other(CCommSocketClient::kConnectionClass);
  ASSERT_TRUE(other.Start());
  const int32_t port = other.GetPort();
  other.Stop();
  RunLogIn([&](CClientLoginDialog& dialog) {
    // Registered from within the log-in dialog, because the setup dialog opens on top of it when
    // its button is clicked.
    TestGuiEnvironment().ExpectDialog("CClientCommunicationsSetupDialog", [port](QDialog& shown) {
      auto& setup = static_cast<CClientCommunicationsSetupDialog&>(shown);
      setup.PortEdit()->setText(QString::number(port));
      QTest::mouseClick(setup.OkButton(), Qt::LeftButton);
      Drain();
    });
    QTest::mouseClick(dialog.findChild<QPushButton*>(QString::number(CClientLoginDialog::kSetupId)), Qt::LeftButton);
    Drain();
    EXPECT_TRUE(dialog.isVisible());
    // Changing the server has closed the connection the command had made to the old one, while the
    // log-in dialog stays open.
    EXPECT_FALSE(Manager().IsConnected());
    EXPECT_EQ(dialog.focusWidget(), dialog.UserNameEdit());
    QTest::keyClicks(dialog.UserNameEdit(), "alice");
    // The message names the new port, which shows that the log-in went to the changed address and
    // not to the server it was opened with.
    TestGuiEnvironment().ExpectMessageBox(
        "An error occurred connecting to Connection Point server '127.0.0.1:" + QString::number(port) + "'.", kIdOk);
    Press(dialog);
    EXPECT_FALSE(dialog.isVisible());
  });
  // Just the one that opened the dialog. The frame's own network setup does post a further Log In,
  // as the network change test shows.
  EXPECT_EQ(Executions(kCommandLogIn), 1);
  EXPECT_EQ(ToQString(Options().GetConnectionPointServer()), "127.0.0.1:" + QString::number(port));
}

TEST_F(SessionTest, ARememberedLogInIsKeptSealedAndOffered) {
  LogIn(true);
  (void)SaveScreenshot(*m_frame, "client_frame_after_dialog_log_in");
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "User: alice");
  EXPECT_EQ(ToQString(Options().GetCurrentUserName()), "alice");
  EXPECT_EQ(ToQString(Options().GetConnectionPointServer()), m_server);
  EXPECT_TRUE(m_frame->GetRememberLogin());
  EXPECT_EQ(ToQString(m_frame->GetRememberedUserName()), "alice");
  // Two views of one value: the options hold the sealed text, while the frame hands out the
  // password itself.
  const QString stored = StoredPassword();
  EXPECT_TRUE(stored.startsWith(CSealedSecretStore::kSealedPrefix)) << stored.toStdString();
  EXPECT_EQ(ToQString(*m_frame->GetRememberedPassword()), kPassword);
  // Nowhere in the file, in either width, nor in the value stored.
  QFile file(OptionsPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The file is searched for the UTF-8 bytes and for the UTF-16 ones. The password has 11
  // characters, so the second search is for 22 bytes.
  const QString secret = kPassword;
  EXPECT_FALSE(bytes.contains(secret.toUtf8()));
  EXPECT_FALSE(bytes.contains(
      QByteArray(reinterpret_cast<const char*>(secret.utf16()), static_cast<qsizetype>(secret.size() * 2))));
  EXPECT_FALSE(stored.contains(secret));
  struct stat info {};
  // A store made without a path uses the default key file, which the log-in has created by now.
  ASSERT_EQ(stat(CCoreString(CSealedSecretStore().GetKeyFilePath()).GetBuffer(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);

  LogOut();
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "<Not Logged In>");
  EXPECT_FALSE(m_frame->GetStatusBar()->IsPaneShown(CStatusBarManager::kDatabasePane));

  // The next dialog opens filled; unchecked, the password goes.
  RunLogIn([](CClientLoginDialog& dialog) {
    EXPECT_EQ(dialog.UserNameEdit()->text(), "alice");
    EXPECT_EQ(dialog.PasswordEdit()->text(), kPassword);
    EXPECT_TRUE(dialog.RememberBox()->isChecked());
    // Clearing the box and logging in removes the entry itself, hence "<missing>" below and not an
    // empty value.
    dialog.RememberBox()->setChecked(false);
    Press(dialog);
    if (dialog.isVisible()) {
      dialog.reject();
    }
  });
  EXPECT_TRUE(m_frame->IsConnected());
  EXPECT_EQ(StoredPassword(), "<missing>");
  EXPECT_FALSE(m_frame->GetRememberLogin());
}

TEST_F(SessionTest, WithAnExplicitLogInRequiredNothingIsRemembered) {
  // The same flags as in SetUp except for index 1. The box is ticked in this log-in all the same,
  // and the server's option must win over it.
  AnswerGlobalOptions({0, 1, 0, 0, 1});
  LogIn(true);
  EXPECT_EQ(StoredPassword(), "<missing>");
  EXPECT_TRUE(m_frame->GetRememberedUserName().IsEmpty());
  EXPECT_FALSE(m_frame->GetRememberLogin());
  LogOut();
  // The options of the last log-in hold from the connect on.
  RunLogIn([](CClientLoginDialog& dialog) {
    // In the second dialog the box is disabled as well as unticked, so the user is not offered a
    // choice that would have no effect.
    EXPECT_FALSE(dialog.RememberBox()->isChecked());
    EXPECT_FALSE(dialog.RememberBox()->isEnabled());
    dialog.reject();
  });
}

TEST_F(SessionTest, AWorkItemUserWithoutTheWorkItemClientIsReportedAfterTheLogIn) {
  // The name goes into alice's own section, and the earlier user is selected again, so the log-in
  // has to switch to that section by itself to find it.
  const CCoreString previous = Options().GetCurrentUserName();
  ASSERT_TRUE(Options().SelectUser("alice"));
  ASSERT_TRUE(Options().SetWorkItemUserName("alice.v"));
  (void)Options().SelectUser(previous);
  RunLogIn([](CClientLoginDialog& dialog) {
    dialog.UserNameEdit()->setText("alice");
    dialog.PasswordEdit()->setText(kPassword);
    // After the dialog has closed.
    TestGuiEnvironment().ExpectMessageBox(
        "The Veltmark credentials have been set up in Quindralvestone but the Veltmark "
        "Client application could not be found on the local computer.*",
        kIdOk);
    Press(dialog);
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(LastPrompt().type, kMbIconError);
  // The missing client is reported but does not undo the log-in; the task panel simply keeps two
  // groups, where a working integration brings it to three.
  EXPECT_TRUE(m_frame->IsConnected());
  EXPECT_EQ(m_frame->GetMainDisplay()->GetMainTaskPanel()->GetGroupCount(), 2);
}

TEST_F(SessionTest, TheWorkItemLogInFollowsTheClientsAndFailsSoftly) {
  struct Case {
    const char* name;
    const char* library;  // null: none configured
    const char* message;  // null: none expected
    int groups;
  };
  // The last two cases load the same library and differ in the control file: the frame holds the
  // password "pw", and the library is told to expect "other" when it has to refuse.
  const std::vector<Case> cases = {
      {"not configured", nullptr, "The Veltmark credentials have been set up*", 2},
      {"cannot be loaded", QV_TEST_WORKITEM_NOVERSION, "The Veltmark integration could not be loaded.", 2},
      {"refused", QV_TEST_WORKITEM_FULL, "The user 'alice.v' could not be logged into Veltmark.*", 2},
      {"accepted", QV_TEST_WORKITEM_FULL, nullptr, 3},
  };
  // The library's folder is the user's alone, as the loader requires.
  CTemporaryFolder folder("workitem");
  const std::string control = folder.PathOf("control");
  // The test library finds its control file through this variable, so it is set before any case
  // loads the library.
  ASSERT_EQ(setenv("QV_TEST_WORKITEM_CONTROL", control.c_str(), 1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    if (c.library != nullptr) {
      // Each case loads from a path of its own, named after the case.
      path = folder.PathOf(std::string(c.name) + ".so");
      ASSERT_TRUE(QFile::copy(c.library, QString::fromStdString(path)));
      // The copy takes over the permissions of the source, so they are narrowed to the user before
      // the loader looks at the file.
      ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }
    m_frame->SetWorkItemLibrary(path, {});
    // The stream is a temporary and is closed at the end of the statement, so the file is complete
    // before the log-in reads it.
    std::ofstream(control, std::ios::trunc) << "user = alice.v\npassword = "
                                            << (std::string(c.name) == "refused" ? "other" : "pw") << "\n";
    const CCoreString previous = Options().GetCurrentUserName();
    ASSERT_TRUE(Options().SelectUser("alice"));
    ASSERT_TRUE(m_frame->SetVeltmarkUserName("alice.v"));
    // Written while alice is selected, so name and password land in the section that her log-in
    // reads.
    ASSERT_TRUE(m_frame->SetVeltmarkPassword("pw"));
    (void)Options().SelectUser(previous);
    RunLogIn([&c](CClientLoginDialog& dialog) {
      dialog.UserNameEdit()->setText("alice");
      dialog.PasswordEdit()->setText(kPassword);
      if (c.message != nullptr) TestGuiEnvironment().ExpectMessageBox(c.message, kIdOk);
      Press(dialog);
      EXPECT_FALSE(dialog.isVisible());
    });
    // Holds for every case: whatever becomes of the work-item log-in, the client's own stands.
    EXPECT_TRUE(m_frame->IsConnected());
    EXPECT_EQ(m_frame->GetMainDisplay()->GetMainTaskPanel()->GetGroupCount(), c.groups);
    if (c.library != nullptr && std::string(c.name) == "accepted") {
      EXPECT_EQ(m_frame->GetMainDisplay()->GetCurrentPaneId(), 7001);
      EXPECT_NE(m_frame->GetMainDisplay()->GetLibraryPane(), nullptr);
    }
    // Logging out and unloading bring the frame back to its starting point, so the next case loads
    // its own library and logs in again.
    LogOut();
    (void)m_frame->GetVeltmarkIntegration().Unload();
  }
}

TEST_F(SessionTest, TheDataLayersHooksPostNothingWhileLogInOrLogOutRuns) {
  RunLogIn([this](CClientLoginDialog& dialog) {
    // The suppression already holds while the dialog waits for input. The two posts below are
    // dropped, and ProcessPosted would run anything that had been queued in spite of it.
    EXPECT_TRUE(m_frame->AreNotificationsSuppressed());
    // Neither a refresh nor a lost-connection message follows.
    m_frame->PostRefresh();
    m_frame->PostConnectionLost();
    ProcessPosted();
    dialog.UserNameEdit()->setText("alice");
    dialog.PasswordEdit()->setText(kPassword);
    Press(dialog);
  });
  ASSERT_TRUE(m_frame->IsConnected());
  EXPECT_FALSE(m_frame->AreNotificationsSuppressed());
  // Emptied after the log-in so that the count at the end covers the log-out alone.
  m_factory.projectView->calls.clear();
  // Called directly and not through LogOut(), which would drain at once. The checks that follow
  // need the moment when the log-out has begun but has not completed.
  m_frame->OnLogOut();
  EXPECT_TRUE(m_frame->AreNotificationsSuppressed());
  m_frame->PostConnectionLost();
  Drain();
  EXPECT_FALSE(m_frame->AreNotificationsSuppressed());
  EXPECT_FALSE(Manager().IsConnected());
  // Only the log-out's own refresh ran.
  const std::vector<std::string>& calls = m_factory.projectView->calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ClearTree"), 2);
}

TEST_F(SessionTest, ARefusedLogOutIsReported) {
  LogIn(false);
  // Status 0 is a refusal, where SetUp scripted 1. The user gets a warning, but the client
  // disconnects and shows itself logged out regardless.
  m_peer.AnswerStatus(ToWire(ETransactionType::kUserLogOut), 0);
  TestGuiEnvironment().ExpectMessageBox("The Connection Point Server log out failed.", kIdOk);
  LogOut();
  EXPECT_EQ(LastPrompt().type, kMbIconWarning);
  EXPECT_FALSE(Manager().IsConnected());
  EXPECT_EQ(Pane(CStatusBarManager::kUserPane), "<Not Logged In>");
}

// Option 15 entries of the user's section, written as a file may hold them.
void AddFolderEntry(CClientInterfaceOptions& options, int64_t database, int64_t project, int64_t position,
                    const char* folder) {
  // The first entry goes through the options' own setter, which creates the list. Later ones are
  // put straight into the list, so that even a position of -1 lands there as given. The first
  // entry added for a user should therefore be a good one.
  auto* list = static_cast<COptionsEntityProjectString*>(options.FindEntity(kOptionWorkingFolders));
  if (list == nullptr) {
    ASSERT_TRUE(options.SetWorkingFolderEntry(database, project, position, folder));
    return;
  }
  ASSERT_TRUE(list->SetEntry(database, project, position, folder));
}

TEST_F(SessionTest, ALogInRestoresTheSessionAndALogOutSavesIt) {
  const CCoreString previous = Options().GetCurrentUserName();
  ASSERT_TRUE(Options().SelectUser("alice"));
  // The good entries take positions 0 and 2 and leave a gap at 1; the one called repeated below
  // claims position 2 again.
  AddFolderEntry(Options(), kFirst, 100, 0, "/work/zero");
  AddFolderEntry(Options(), kFirst, 102, 2, "/work/two");
  struct Malformed {
    int64_t project;
    int64_t position;
    const char* folder;
  };
  // One fault for each entry: a negative position, a position already taken, a relative path, a
  // line break and a control character. Each has its own project id, so it can be looked up alone
  // after the log-in.
  const Malformed malformed[] = {
      {103, -1, "/work/negative"},   {104, 2, "/work/repeated"}, {105, 4, "relative/folder"},
      {106, 5, "/work/line\nbreak"}, {107, 6, "/work/\x1b"},
  };
  for (const Malformed& entry : malformed) {
    AddFolderEntry(Options(), kFirst, entry.project, entry.position, entry.folder);
  }
  AddFolderEntry(Options(), kSecond, 200, 0, "/work/second");
  AddFolderEntry(Options(), kThird, 300, 0, "/work/third");
  // Different from the first database offered, so that its selection after the log-in can come
  // only from the saved option.
  ASSERT_TRUE(Options().SetCurrentDatabaseId(kSecond));
  ASSERT_TRUE(Options().SetCacheFilePath("/tmp/qv-cache-of-the-test/"));
  ASSERT_TRUE(Options().SetFileVersionCacheActive(false));
  ASSERT_TRUE(
      Options().SetMergeControlDataFolder(FromQString(QString::fromStdString(m_mergeFolder.PathOf("merges")), false)));
  ASSERT_TRUE(Options().HideProject(kFirst, 100));
  // No project has this id. The entry is stored like any other and must be passed over when the
  // log-in restores the hidden projects.
  ASSERT_TRUE(Options().HideProject(kFirst, -1));
  (void)Options().SelectUser(previous);

  LogIn(false);
  CClientDataManager& manager = Manager();
  EXPECT_EQ(ToQString(manager.GetWorkingFolderOfProject(kFirst, 100)), "/work/zero");
  EXPECT_EQ(ToQString(manager.GetWorkingFolderOfProject(kFirst, 102)), "/work/two");
  // A bad entry is left out by itself: the good ones before and after it in the same option have
  // been restored.
  for (const Malformed& entry : malformed) {
    SCOPED_TRACE(entry.folder);
    EXPECT_TRUE(manager.GetWorkingFolderOfProject(kFirst, entry.project).IsEmpty());
  }
  EXPECT_EQ(ToQString(manager.GetWorkingFolderOfProject(kSecond, 200)), "/work/second");
  EXPECT_TRUE(manager.IsProjectHidden(kFirst, 100));
  EXPECT_FALSE(manager.IsProjectHidden(kFirst, -1));
  // The database of option 12 is current and selected in the tree.
  EXPECT_EQ(manager.GetDatabaseId(), kSecond);
  const std::vector<std::string>& calls = m_factory.projectView->calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SelectCurrentDatabaseEntry"), calls.end());
  // The cache reopened on options 74 and 75.
  EXPECT_EQ(ToQString(manager.GetFileVersionCache().GetFolder()), "/tmp/qv-cache-of-the-test/");
  EXPECT_FALSE(manager.GetFileVersionCache().IsEnabled());
  EXPECT_EQ(ToQString(manager.GetMergeDataFolder()), QString::fromStdString(m_mergeFolder.PathOf("merges")));
  // Starts as false, so the check below cannot pass unless the option was really read as on.
  bool normalised = false;
  EXPECT_TRUE(Options().GetResourceNormalizationEnabled(normalised));
  EXPECT_TRUE(normalised);
  EXPECT_EQ(ToQString(Options().GetResourceFileSpec()), "*.rc");
  EXPECT_GE(m_factory.colorProfileLoads, 1);

  // The second database loses its folders, the third goes offline.
  ASSERT_TRUE(manager.RemoveWorkingFolder(kSecond, 200));
  CDatabaseInterface* third = manager.FindDatabaseInterface(kThird);
  ASSERT_NE(third, nullptr);
  third->SetOnline(false);
  LogOut();
  // Alice's section has to be selected by hand to see what the log-out wrote.
  ASSERT_TRUE(Options().SelectUser("alice"));
  int64_t project = -1;
  CCoreString folder;
  ASSERT_TRUE(Options().GetWorkingFolderEntry(kFirst, 0, project, folder));
  EXPECT_EQ(project, 100);
  EXPECT_EQ(ToQString(folder), "/work/zero");
  // Entry 1 is project 102, which was put in at position 2. With no entry 2 behind it, neither the
  // gap nor any of the malformed entries came back through the save.
  ASSERT_TRUE(Options().GetWorkingFolderEntry(kFirst, 1, project, folder));
  EXPECT_EQ(project, 102);
  EXPECT_FALSE(Options().GetWorkingFolderEntry(kFirst, 2, project, folder));
  std::vector<CApplicationOptions::SWorkingFolderEntry> entries;
  EXPECT_FALSE(Options().GetWorkingFolderEntries(kSecond, entries));
  // The database was offline, so its entry was neither rewritten nor removed.
  ASSERT_TRUE(Options().GetWorkingFolderEntries(kThird, entries));
  EXPECT_EQ(ToQString(entries.front().folder), "/work/third");
  EXPECT_EQ(Options().GetCurrentDatabaseId(), kSecond);
  EXPECT_EQ(ToQString(Options().GetCacheFilePath()), "/tmp/qv-cache-of-the-test/");
}

TEST_F(SessionTest, WithoutOption74TheCacheLivesInTheUserDataFolder) {
  LogIn(false);
  // The default is built from the user data folder, and the next check shows that the manager's
  // cache really opened there.
  EXPECT_EQ(ToQString(m_frame->GetFileVersionCacheFolder()), ToQString(GetUserDataFolder()) + "FileVersionCache/");
  EXPECT_EQ(ToQString(Manager().GetFileVersionCache().GetFolder()), ToQString(m_frame->GetFileVersionCacheFolder()));
  EXPECT_TRUE(Manager().GetFileVersionCache().IsEnabled());
  // No saved database: the first online one.
  const std::vector<std::string>& calls = m_factory.projectView->calls;
  // Counterpart of the restoring test: with no database saved for the user the tree is told to
  // pick one by itself.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SelectFirstOnlineDatabase"), calls.end());
}

TEST_F(SessionTest, HidingAParentOfAHiddenProjectRecordsOnlyTheParent) {
  LogIn(false);
  CDatabaseInterface* database = Manager().GetDatabaseInterface();
  ASSERT_NE(database, nullptr);
  // Built in memory and given ids by hand, so the server needs no script for projects.
  auto root = database->NewProjectEntity("Root", 0, "");
  root->SetEntityId(500);
  auto child = database->NewProjectEntity("Child", 0, "");
  child->SetEntityId(501);
  // Taken before the moves below, which hand the child to the root and the root to the database;
  // the raw pointers stay usable because those owners keep the entities.
  CProjectEntity* childProject = child.get();
  CProjectEntity* rootProject = root.get();
  ASSERT_TRUE(root->AddSubprojectEntity(std::move(child)));
  ASSERT_TRUE(database->AddRootProject(std::move(root)));
  const int64_t id = database->GetDatabaseId();

  ASSERT_TRUE(m_frame->HideProject(childProject));
  EXPECT_EQ(childProject->hidden, 1);
  EXPECT_TRUE(Manager().IsProjectHidden(id, 501));
  ASSERT_TRUE(m_frame->HideProject(rootProject));
  // Hiding the root hides the child with it, so the child's own mark is cleared and its id 501
  // leaves the record. Just 500 remains, and showing the root again will bring the child back too.
  EXPECT_EQ(childProject->hidden, 0);
  EXPECT_EQ(rootProject->hidden, 1);
  std::vector<int64_t> hidden;
  ASSERT_TRUE(Options().GetHiddenProjects(id, hidden));
  EXPECT_EQ(hidden, std::vector<int64_t>{500});
  EXPECT_FALSE(Manager().IsProjectHidden(id, 501));
  EXPECT_TRUE(Manager().IsProjectHidden(id, 500));

  // An id that is not recorded as hidden is refused, and so is a second attempt with 500 at the
  // end.
  EXPECT_FALSE(m_frame->UnhideProject(-1));
  EXPECT_TRUE(m_frame->UnhideProject(500));
  EXPECT_EQ(rootProject->hidden, 0);
  // With the last hidden project gone the query returns false instead of giving an empty list.
  EXPECT_FALSE(Options().GetHiddenProjects(id, hidden));
  // Shown already.
  EXPECT_FALSE(m_frame->UnhideProject(500));
}

TEST_F(SessionTest, ANetworkChangeWhileLoggedInAsksFirst) {
  LogIn(false);
  const QString question =
      "Your current connection with 127.0.0.1:" + QString::number(m_peer.GetPort()) + " will be closed.*";
  // Set after the answer No, while the dialog is still up; by the end of the test the connection
  // is closed and the dialog gone.
  bool stayedOpen = false;
  TestGuiEnvironment().ExpectDialog("CClientCommunicationsSetupDialog", [&](QDialog& shown) {
    auto& dialog = static_cast<CClientCommunicationsSetupDialog&>(shown);
    dialog.HostEdit()->setText("127.0.0.2");
    // The first round answers No, and nothing may have changed: the dialog is open, the client
    // connected and the stored server the old one. The second round presses OK again with the same
    // host and answers Yes.
    TestGuiEnvironment().ExpectMessageBox(question, kIdNo);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    Drain();
    stayedOpen = dialog.isVisible() && m_frame->IsConnected();
    // The second button is the default, so pressing Enter by reflex keeps the connection.
    EXPECT_EQ(LastPrompt().type, kMbYesNo | kMbIconQuestion | kMbDefButton2);
    EXPECT_EQ(ToQString(Options().GetConnectionPointServer()), m_server);
    // Two boxes are lined up for one click: first the question, then the failure of the Log In
    // that the change sets off.
    TestGuiEnvironment().ExpectMessageBox(question, kIdYes);
    // The Log In that follows finds nothing on the new host.
    TestGuiEnvironment().ExpectMessageBox("The currently specified Connection Point Server\ncould not be contacted.*",
                                          kIdNo);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    Drain();
  });
  m_frame->OnSetupNetwork();
  Drain();
  EXPECT_TRUE(stayedOpen);
  EXPECT_FALSE(Manager().IsConnected());
  EXPECT_EQ(ToQString(Options().GetConnectionPointServer()), "127.0.0.2:" + QString::number(m_peer.GetPort()));
  // The change has reached the connection object as well as the stored option; the port was not
  // edited and stays the same.
  CClientInterface& connection = Manager().GetServerInterface();
  EXPECT_EQ(ToQString(connection.GetServerAddress()), "127.0.0.2");
  EXPECT_EQ(connection.GetOptions().GetServerPort(), m_peer.GetPort());
  // One from LogIn at the start and one posted by the network change.
  EXPECT_EQ(Executions(kCommandLogIn), 2);
}

TEST_F(SessionTest, ARefusedPasswordChangeKeepsTheDialogAndAnAcceptedOneForgetsThePassword) {
  LogIn(true);
  ASSERT_TRUE(StoredPassword().startsWith(CSealedSecretStore::kSealedPrefix));
  m_peer.AnswerStatus(ToWire(ETransactionType::kChangePassword), 0);
  // Only registered here. It runs when RunDialog is called further down, after this lambda has
  // been set up.
  TestGuiEnvironment().ExpectDialog("CClientChangePasswordDialog", [&](QDialog& shown) {
    auto& dialog = static_cast<CClientChangePasswordDialog&>(shown);
    QTest::keyClicks(dialog.NewPasswordEdit(), "a new one");
    QTest::keyClicks(dialog.ConfirmEdit(), "a new one");
    TestGuiEnvironment().ExpectMessageBox("An error occurred changing the password for 'alice'.", kIdOk);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    Drain();
    EXPECT_EQ(LastPrompt().type, kMbIconError);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), dialog.NewPasswordEdit());
    // A refused change must not cost the user the remembered password, which is still valid on the
    // server.
    EXPECT_TRUE(StoredPassword().startsWith(CSealedSecretStore::kSealedPrefix));
    // The script changes while the dialog is open. The fields still hold the new password, so the
    // second click sends the same request and is accepted.
    m_peer.AnswerStatus(ToWire(ETransactionType::kChangePassword), 1);
    TestGuiEnvironment().ExpectMessageBox("The password for 'alice' was changed successfully.", kIdOk);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    Drain();
    EXPECT_EQ(LastPrompt().type, kMbIconInformation);
    EXPECT_FALSE(dialog.isVisible());
    if (dialog.isVisible()) {
      dialog.reject();
    }
  });
  CClientChangePasswordDialog dialog(m_frame.get());
  dialog.SetOwnerFrame(m_frame.get());
  EXPECT_EQ(GuiEnvironment().Prompts().RunDialog(dialog), kDialogOkId);
  // After the change the remembered password would be the old one, so the entry is removed.
  EXPECT_EQ(StoredPassword(), "<missing>");
  // Only the new password went out.
  const std::vector<CScriptedRequest> requests = m_peer.GetRequests(ToWire(ETransactionType::kChangePassword));
  // The refused request and the accepted one; both are searched for the old password.
  ASSERT_EQ(requests.size(), 2U);
  for (const CScriptedRequest& request : requests) {
    const std::string payload(request.frame.payload.begin(), request.frame.payload.end());
    EXPECT_NE(payload.find("a new one"), std::string::npos);
    EXPECT_EQ(payload.find(kPassword), std::string::npos);
  }
}

// The frame's own commands that need a log-in: the external comparison
// with its window, Change Password while the global options allow it,
// Reset View Positions; Setup Veltmark Integration not while the work-item
// library is neither installed nor loaded.
TEST_F(SessionTest, TheFramesOwnCommandsFollowTheLogInAndThePasswordFlag) {
  // Stands in for the comparison's window: it shows nothing and returns at once. Its presence in
  // the factory is what lets the command be enabled.
  class CWindow : public CClientCommandDialog {
   public:
    int Run(CMainFrame& /*frame*/) override { return kDialogOkId; }
  } comparison;
  // The factory holds a pointer to the local object, so the entry is good for as long as this test
  // runs.
  m_factory.commandDialogs = {{kCommandCompareExternalFiles, &comparison}};
  // Returns the states in a fixed order: comparison, Change Password, Reset View Positions,
  // work-item setup. The comparisons below depend on that order.
  const auto states = [this] {
    std::vector<bool> enabled;
    for (const int id : {kCommandCompareExternalFiles, kCommandChangePassword, kCommandResetViewPositions,
                         kCommandSetupVeltmark}) {
      enabled.push_back(m_frame->GetCommandTable()->StateOf(id).enabled);
    }
    return enabled;
  };
  EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false}));
  LogIn(false);
  EXPECT_EQ(states(), (std::vector<bool>{true, true, true, false}));
  m_factory.commandDialogs.clear();
  // Being logged in is not enough for the comparison; without a window it is disabled again.
  EXPECT_FALSE(states()[0]);
  // The work-item library installed (its folder the user's alone).
  CTemporaryFolder folder("workitem");
  const std::string library = folder.PathOf("libworkitem.so");
  ASSERT_TRUE(QFile::copy(QV_TEST_WORKITEM_FULL, QString::fromStdString(library)));
  ASSERT_EQ(chmod(library.c_str(), 0600), 0);
  m_frame->SetWorkItemLibrary(library, {});
  EXPECT_TRUE(states()[3]);
  // The library is taken away before the next log-in, so the last state is false again and no
  // integration joins that log-in.
  m_frame->SetWorkItemLibrary({}, {});
  LogOut();
  // Index 4 is now 0, so Change Password stays disabled after the log-in. The comparison is off as
  // well, but because its window was removed above.
  AnswerGlobalOptions({0, 0, 0, 0, 0});
  LogIn(false);
  EXPECT_EQ(states(), (std::vector<bool>{false, false, true, false}));
  // No keeps every position.
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to reset all view window positions*", kIdNo);
  EXPECT_TRUE(m_frame->GetCommandTable()->Execute(kCommandResetViewPositions));
  // Asks at once whether the question really came up; a command that did nothing would otherwise
  // pass unnoticed here.
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

// The remembered values as an earlier client or a damaged file left them.
class RememberedPasswordTest : public ClientAppTest {
 protected:
  // Writes the value exactly as given, without sealing it, to produce what a file may already
  // hold. The remembered log-in lives in the shared section, so that is selected for the writes
  // and the earlier user afterwards.
  void Store(bool remember, const char* password) {
    CClientInterfaceOptions& options = *m_frame->GetClientOptions();
    const CCoreString previous = options.GetCurrentUserName();
    ASSERT_TRUE(options.SelectUser(kSharedOptionsSectionName));
    ASSERT_TRUE(options.SetRememberLogIn(remember));
    ASSERT_TRUE(options.SetRememberedUserName("alice"));
    ASSERT_TRUE(options.SetRememberedPassword(password));
    (void)options.SelectUser(previous);
  }
  QString Stored() {
    CClientInterfaceOptions& options = *m_frame->GetClientOptions();
    const CCoreString previous = options.GetCurrentUserName();
    (void)options.SelectUser(kSharedOptionsSectionName);
    // Tells a dropped entry from an empty one, which the tests need because a bad value has to
    // disappear altogether.
    const bool present = options.FindEntity(kOptionRememberedPassword) != nullptr;
    const QString stored = ToQString(options.GetRememberedPassword());
    (void)options.SelectUser(previous);
    return present ? stored : QString("<missing>");
  }
  // The password field of a log-in dialog opened now.
  QString OfferedPassword() {
    QString offered;
    // The field is read while the dialog is up and the dialog is then rejected, so no log-in takes
    // place. Whatever happens to the stored value comes from opening the dialog.
    TestGuiEnvironment().ExpectDialog("CClientLoginDialog", [&offered](QDialog& shown) {
      offered = static_cast<CClientLoginDialog&>(shown).PasswordEdit()->text();
      shown.reject();
    });
    // Created directly and not through the Log In command, which would first try to reach a
    // server.
    CClientLoginDialog dialog(m_frame.get());
    dialog.SetOwnerFrame(m_frame.get());
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
    return offered;
  }
};

TEST_F(RememberedPasswordTest, ABadSealedValueIsDroppedAndAPlainOneSealed) {
  MakeFrame();
  const std::string prefix = CSealedSecretStore::kSealedPrefix;
  CCoreString sealed;
  // Sealed with the default key file, the one the client itself uses, so the cut value below fails
  // because of the cut and not because of a foreign key.
  ASSERT_TRUE(CSealedSecretStore().Seal("kept", &sealed));
  const std::string whole = CCoreString(sealed).GetBuffer();
  // One value was never sealed and one has lost its last six characters. Both start with the
  // prefix, so neither can be taken for a plain password.
  for (const std::string& bad : {prefix + "garbage", whole.substr(0, whole.size() - 6)}) {
    SCOPED_TRACE(bad);
    Store(true, bad.c_str());
    EXPECT_EQ(OfferedPassword(), "");
    // The dialog has removed the bad value as well as leaving the field empty, so it is not tried
    // again next time.
    EXPECT_EQ(Stored(), "<missing>");
  }
  // An earlier client's plain value: offered, then kept sealed.
  Store(true, "plain old");
  EXPECT_EQ(OfferedPassword(), "plain old");
  EXPECT_TRUE(Stored().startsWith(CSealedSecretStore::kSealedPrefix));
  // The second opening reads the value sealed by the first and must give back the same text.
  EXPECT_EQ(OfferedPassword(), "plain old");
  // Without Remember it goes.
  Store(false, "plain old");
  // The stored flag decides before the value is looked at: with Remember off even a readable
  // password is not offered, and it is removed.
  EXPECT_EQ(OfferedPassword(), "");
  EXPECT_EQ(Stored(), "<missing>");
}

}  // namespace
}  // namespace client_app_test
