/*
 * Runs the Administrator's main frame against a scripted central server and checks what a user or
 * the server would see: panes, dialogs, message boxes, the saved options and the requests sent. A
 * test first writes options and scripts the dialogs it expects, then calls Start, because a start
 * can open the log-in dialog by itself. Settle and RunPending then let queued events and requests
 * finish before anything is checked. The frame and the server belong to the fixture, so tests that
 * loop over cases drop the frame after each one. The last groups replace the clock or the request
 * runner to play long waits without spending the time.
 */
#include "administration/program/MainFrame.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <array>
#include <atomic>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "dataserver/rights/UserRightsManager.h"
#include "foundation/CoreTime.h"
#include "support/ScopedEnvironment.h"
#include "support/SteppedContextManager.h"
#include "support/TemporaryFolder.h"
#include "platform/Clock.h"
#include <sys/stat.h>
#include <sys/types.h>
#include "administration/program/AdminNonResizableDialog.h"
#include "administration/program/AdminResizableDialog.h"
#include "administration/program/AdministratorPictures.h"
#include "administration/program/CommunicationsSetupDialog.h"
#include "gui/MessageBoxDialog.h"
#include "gui/ThemePictures.h"
#include "gui/WaitForServerResponseDialog.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/ImageStrip.h"
#include "platform/gui/ResourceImages.h"
#include "platform/Event.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/RibbonBar.h"
#include "support/gui/GuiTestPixels.h"
#include "transport/CommNetHelpers.h"
#include "AdministratorTestFixture.h"

namespace {

constexpr uint32_t kTypeError = 16;
constexpr uint32_t kTypeWarning = 48;
// 292 is 0x124: the low four bits, 4, choose Yes and No, 0x20 is the question icon and 0x100 makes
// the second button the default.
constexpr uint32_t kTypeYesNoQuestionNoDefault = 292;

// The frame's expected place on the primary screen. Each half is rounded down by itself: on an
// area of 1920 by 1080 at the origin, x is 960 - 337 = 623 and y is 540 - 275 = 265. Halving the
// difference instead would give x as 622.
QRect Centred() {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  return QRect(area.x() + area.width() / 2 - 675 / 2, area.y() + area.height() / 2 - 550 / 2, 675, 550);
}

// Picks the message boxes out of the log of scripted prompts, in the order they were shown. The
// result is a copy, so a later box needs a new call.
std::vector<CPromptRecord> MessageBoxes() {
  std::vector<CPromptRecord> boxes;
  for (const CPromptRecord& record : TestGuiEnvironment().ScriptedPrompts().Records()) {
    if (record.kind == EPromptKind::kMessageBox) {
      boxes.push_back(record);
    }
  }
  return boxes;
}

class MainFrameTest : public AdministratorFrameTest {};

// --- start ---------------------------------------------------------------------------------

TEST_F(MainFrameTest, WithoutOptionsTheFrameOpensCentredOnThisComputer) {
  CMainFrame& frame = Start();
  Settle();
  EXPECT_EQ(frame.geometry(), Centred());
  EXPECT_EQ(UserPane(), "<Not Logged In>");
  // With no address stored, the pane falls back to the name of this computer.
  EXPECT_EQ(ServerPane(), "Central Server: " + ToQString(GetLocalHostName()));
  EXPECT_EQ(frame.windowTitle(), "Quindralvestone Administrator");
  SaveScreenshot(frame, "main-logged-out");
}

TEST_F(MainFrameTest, TheServerPaneShowsTheHostOfOption45) {
  struct CCase {
    const char* address;
    const char* pane;
  };
  // The pane shows the part before the colon, even when the port is unusable as in "h:x". An
  // address without a colon, such as "srv", leaves the pane empty and starts no log-in.
  for (const CCase& c : {CCase{"srv:9000", "Central Server: srv"}, CCase{"srv", ""}, CCase{"", ""},
                         CCase{"h:x", "Central Server: h"}}) {
    SCOPED_TRACE(c.address);
    WriteAddress(c.address);
    // A server elsewhere is tried at once: the log-in dialog opens.
    if (std::string(c.pane).empty() == false) {
      Env().ExpectDialog("CLoginDialog", [](QDialog& dialog) { dialog.reject(); });
    }
    (void)Start();
    Settle();
    EXPECT_EQ(ServerPane(), c.pane);
    EXPECT_EQ(UserPane(), "<Not Logged In>");
    Env().ScriptedPrompts().VerifyAllShown();
    // Ends this case's frame, so that the next Start reads the address written for the next case.
    m_frame.reset();
  }
}

TEST_F(MainFrameTest, TheLogInDialogOpensByItselfWhenTheCentralServerIsAvailable) {
  struct CCase {
    const char* what;
    bool thisComputer;
    bool centralRuns;
    bool opens;
  };
  // Another computer is tried although the snapshot says that no central service runs, because the
  // snapshot describes this computer alone. For an address on this computer the running service
  // decides.
  for (const CCase& c : {CCase{"another computer", false, false, true},
                         CCase{"this computer, no central service", true, false, false},
                         CCase{"this computer, its central service runs", true, true, true}}) {
    SCOPED_TRACE(c.what);
    WriteAddress(c.thisComputer ? ToQString(JoinServerAndPort(GetLocalHostName(), 8106)).toStdString()
                                : CentralAddress());
    // Set before Start, so the frame's first look at the local services already finds this case's
    // state.
    m_snapshot.known = true;
    m_snapshot.centralInstalled = c.centralRuns;
    m_snapshot.centralRunning = c.centralRuns;
    int opened = 0;
    if (c.opens) {
      Env().ExpectDialog("CLoginDialog", [&opened](QDialog& dialog) {
        ++opened;
        dialog.reject();
      });
    }
    (void)Start();
    Settle();
    EXPECT_EQ(opened, c.opens ? 1 : 0);
    m_frame.reset();
  }
}

TEST_F(MainFrameTest, ASecondStartEndsQuietlyAndBringsTheFirstForward) {
  CTemporaryFolder folder("administrator-start");
  // A settings file open to others is refused; the program runs.
  const std::string settings = folder.GetPath() + "QVAdministrator.settings";
  std::FILE* file = std::fopen(settings.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("help_folder = /h\n", file);
  std::fclose(file);
  ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);
  CScopedEnvironment variable(CAdministratorSettings::kPathVariable, settings.c_str());
  // Both applications get the same lock folder, which is how the second one finds the first. A
  // folder of the test's own keeps it apart from an Administrator that happens to run.
  const QString lockFolder = QString::fromStdString(folder.GetPath() + "single");
  CMainFrameSetup setup;
  // Answers with an empty snapshot, so the start does not depend on the services of the computer
  // that runs the test.
  setup.localServerQuery = [] { return CLocalServerSnapshot{}; };
  CAdministratorApp first(lockFolder);
  ASSERT_TRUE(first.InitInstance(std::move(setup)));
  ASSERT_NE(first.GetMainFrame(), nullptr);
  EXPECT_TRUE(first.GetMainFrame()->isVisible());
  EXPECT_FALSE(first.GetSettingsProblem().empty());
  // The file names /h as the help folder, so an empty path shows that nothing of the refused file
  // was used.
  EXPECT_TRUE(first.GetMainFrame()->GetHelpFilePath().IsEmpty());

  CAdministratorApp second(lockFolder);
  // InitInstance returns false for a second start as well; IsSecondStart is what tells the reason,
  // and no frame is made.
  EXPECT_FALSE(second.InitInstance());
  EXPECT_TRUE(second.IsSecondStart());
  EXPECT_EQ(second.GetMainFrame(), nullptr);
  // The second start's message reaches the first through its event loop, hence the wait.
  EXPECT_TRUE(SettleUntil([&] { return first.GetActivations() == 1; }));
}

TEST_F(MainFrameTest, ClosingDisconnectsAndKeepsTheWindowsState) {
  WriteAddress(CentralAddress());
  // The stored address leads to a server elsewhere, so the log-in dialog opens during the start
  // and must be scripted before it.
  Env().ExpectDialog("CLoginDialog", TypeAndLogIn("admin", "secret"));
  CMainFrame& frame = Start();
  Settle();
  (void)Env().RunPending();
  ASSERT_TRUE(frame.IsConnected());
  frame.close();
  EXPECT_FALSE(frame.IsConnected());
  // Checks the server's side too: the connection has really ended and is not merely forgotten by
  // the frame.
  EXPECT_TRUE(Central().WaitForNoConnection());
  auto options = ReadOptions();
  ASSERT_TRUE(options->SelectUser("Administrator"));
  bool value = false;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  // These calls return whether the option is stored, and that is all the test asks. The values
  // themselves are not compared, so a new default does not break it.
  EXPECT_TRUE(options->GetBoolean(24, value));
  EXPECT_TRUE(options->GetWindowPosition(1, left, top, width, height));
  EXPECT_TRUE(options->GetBoolean(111, value));
  EXPECT_TRUE(options->GetBoolean(112, value));
}

// --- registration, message box ------------------------------------------------------------

TEST_F(MainFrameTest, AYesNoQuestionBoxIsTheAdministratorsWithNoTheDefault) {
  CMainFrame& frame = Start();
  CMessageBoxDialog box(&frame, AdministratorMessageBoxResources());
  box.SetText("Your current connection with srv:8106 will be closed.\n\nDo you want to continue?");
  box.SetCaption("Quindralvestone Administrator");
  box.SetType(kTypeYesNoQuestionNoDefault);
  box.show();
  Settle();
  EXPECT_EQ(box.TemplateId(), 3032);
  EXPECT_EQ(box.windowTitle(), "Quindralvestone Administrator");
  EXPECT_EQ(box.Button(0)->text(), "&Yes");
  EXPECT_EQ(box.Button(1)->text(), "&No");
  EXPECT_TRUE(box.Button(1)->isDefault());
  // A box has three buttons whatever its type; the ones a type does not use are hidden.
  EXPECT_FALSE(box.Button(2)->isVisible());
  SaveScreenshot(box, "message-yes-no");

  // 7 is the answer No. ShowMessage hands the scripted answer back unchanged, which the next line
  // relies on.
  Env().ExpectMessageBox("Your current connection*", 7);
  EXPECT_EQ(frame.ShowMessage(nullptr, "Your current connection with srv:8106 will be closed.", 292), 7);
  ASSERT_EQ(MessageBoxes().size(), 1U);
  EXPECT_EQ(MessageBoxes()[0].caption, "Quindralvestone Administrator");
  EXPECT_EQ(MessageBoxes()[0].type, 292U);
  // Nothing is shown without a text.
  EXPECT_EQ(frame.ShowMessage(nullptr, "", 16), 0);
}

TEST_F(MainFrameTest, TheBoxsButtonsFollowTheLowFourBitsOfTheType) {
  CMainFrame& frame = Start();
  struct CCase {
    uint32_t type;
    std::vector<QString> buttons;
  };
  // The bits above the low four do not matter for the buttons: 0x24 has 4 in its low bits and
  // gives Yes and No. The types 2, 5 and 7 have no buttons of their own here and fall back to a
  // single OK.
  const CCase cases[] = {
      {0x24, {"&Yes", "&No"}},   {0x01, {"&OK", "&Cancel"}}, {0x03, {"&Yes", "&No", "&Cancel"}},
      {0x02, {"&OK"}},           {0x05, {"&OK"}},            {0x07, {"&OK"}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.type);
    CMessageBoxDialog box(&frame, AdministratorMessageBoxResources());
    box.SetText("Text");
    box.SetCaption("Quindralvestone Administrator");
    box.SetType(c.type);
    box.show();
    // A button counts as visible only once its window is shown, so the texts are gathered after
    // show.
    std::vector<QString> shown;
    for (int i = 0; i < 3; ++i) {
      if (box.Button(i)->isVisible()) {
        shown.push_back(box.Button(i)->text());
      }
    }
    EXPECT_EQ(shown, c.buttons);
  }
}

TEST_F(MainFrameTest, TheMonitorAsksOnItsOwnThreadAndDeliversOnTheGuiThread) {
  // The counter is atomic because the query raises it on the monitor's thread while the test reads
  // it. The vector needs no lock, as deliveries come on the GUI thread, which is the test's own.
  std::atomic<int> asked{0};
  std::vector<bool> delivered;
  CLocalServerStateMonitor monitor(
      [&asked] {
        ++asked;
        CLocalServerSnapshot snapshot;
        snapshot.known = true;
        snapshot.centralRunning = true;
        return snapshot;
      },
      [&delivered](const CLocalServerSnapshot& snapshot) { delivered.push_back(snapshot.centralRunning); }, false);
  // Until the first answer has come, known is false and the other fields of the snapshot mean
  // nothing.
  EXPECT_FALSE(monitor.Last().known);
  monitor.Start();
  EXPECT_TRUE(SettleUntil([&] { return monitor.Last().known; }));
  EXPECT_TRUE(monitor.Last().centralRunning);
  EXPECT_FALSE(delivered.empty());
  // Every 2 s of the GUI clock it asks again.
  const int before = asked.load();
  Env().Advance(CLocalServerStateMonitor::kPeriodMs);
  EXPECT_TRUE(SettleUntil([&] { return asked.load() > before; }));
}

TEST_F(MainFrameTest, ADialogWithTheFrameIsRegisteredFromItsInitialisationToItsEnd) {
  CMainFrame& frame = Start();
  auto dialog = std::make_unique<CLoginDialog>(&frame);
  dialog->SetFrame(&frame);
  // SetFrame alone registers nothing; showing the dialog does, because its initialisation runs
  // then.
  EXPECT_EQ(frame.RegisteredWindowCount(), 0);
  dialog->show();
  EXPECT_EQ(frame.RegisteredWindowCount(), 1);
  SaveScreenshot(*dialog, "login");
  // Destroying the dialog has to take it off the frame's list, or the frame would keep a pointer
  // to a dialog that is gone.
  dialog.reset();
  EXPECT_EQ(frame.RegisteredWindowCount(), 0);
  // Without a frame nothing is registered.
  CLoginDialog alone(&frame);
  // The frame is this dialog's parent, but SetFrame was not called, and the parent alone does not
  // count.
  alone.show();
  EXPECT_EQ(frame.RegisteredWindowCount(), 0);
}

TEST_F(MainFrameTest, AResizableDialogIsRegisteredAndGivesTheFocusBack) {
  CMainFrame& frame = Start();
  auto dialog = std::make_unique<CAdminResizableDialog>(&frame, 3030);
  dialog->SetFrame(&frame);
  dialog->show();
  EXPECT_EQ(frame.RegisteredWindowCount(), 1);
  // While a dialog is registered, a wait box belongs over it rather than over the frame.
  EXPECT_EQ(frame.GetWaitBoxOwner(), dialog.get());
  dialog->done(2);
  dialog.reset();
  EXPECT_EQ(frame.RegisteredWindowCount(), 0);
  // With the dialog gone the ownership falls back to the frame.
  EXPECT_EQ(frame.GetWaitBoxOwner(), &frame);
}

TEST_F(MainFrameTest, TheSystemViewFillsTheClientArea) {
  CMainFrame& frame = Start();
  Settle();
  EXPECT_TRUE(frame.GetSystemView().isVisible());
  EXPECT_EQ(frame.GetSystemView().objectName(), "59648");
  // Settle has let the layout run by now; before that the two sizes need not agree.
  EXPECT_EQ(frame.GetSystemView().size(), frame.centralWidget()->size());
  EXPECT_FALSE(frame.GetSystemView().HasIntegrityFailure());
}

// --- options ----------------------------------------------------------------------------------

TEST_F(MainFrameTest, TheAddressAndPositionsAreKeptPerAdministrator) {
  WriteAddress(CentralAddress());
  // Any name but the default section's will do; Op1 gets a section of its own in the options at
  // log-in.
  Env().ExpectDialog("CLoginDialog", TypeAndLogIn("Op1", "secret"));
  CMainFrame& frame = Start();
  Settle();
  (void)Env().RunPending();
  ASSERT_TRUE(frame.IsConnected());
  EXPECT_EQ(UserPane(), "Administrator: Op1");
  // A position saved while Op1 is logged in.
  (void)frame.GetAdministratorOptions().SetWindowPosition(48, 1, 2, 300, 200);
  frame.close();
  auto options = ReadOptions();
  // The address goes to both sections: the default one serves the next start, when nobody is
  // logged in yet, and the other belongs to Op1.
  for (const char* section : {"Administrator", "Op1"}) {
    SCOPED_TRACE(section);
    ASSERT_TRUE(options->SelectUser(section));
    CCoreString address;
    ASSERT_TRUE(options->GetCentralServerAddress(address));
    EXPECT_EQ(ToQString(address).toStdString(), CentralAddress());
  }
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  // The log-in used "Op1" and the section is found as "op1", so case does not matter in section
  // names.
  ASSERT_TRUE(options->SelectUser("op1"));
  EXPECT_TRUE(options->GetWindowPosition(48, left, top, width, height));
  // Selecting op2 succeeds although that name never logged in; its section simply holds no
  // position.
  for (const char* other : {"Administrator", "op2"}) {
    SCOPED_TRACE(other);
    ASSERT_TRUE(options->SelectUser(other));
    EXPECT_FALSE(options->GetWindowPosition(48, left, top, width, height));
  }
}

// Regression: an administrator logged in elsewhere left option 45 in a
// section named after nobody.
TEST_F(MainFrameTest, AnAccountLoggedInElsewhereKeepsTheAddressInTheDefaultSectionOnly) {
  CMainFrame& frame = Start();
  Settle();
  Env().ScriptedPrompts().VerifyAllShown();
  // Makes the server answer the log-in with result 1, the case of an account that is already
  // logged in elsewhere.
  Central().AnswerLogIn(1);
  CCentralServerAddress address{"127.0.0.1", Central().GetPort()};
  EXPECT_EQ(frame.LogInToCentralServer(address, "Op1", "secret"), 1);
  // The log-in's result goes in with the address, since it decides the sections: with 1 the
  // default section alone is written.
  frame.StoreLoggedInAddress(address, 1);
  auto options = ReadOptions();
  // One section in all, the default one. A section for Op1 or for the empty name would raise the
  // count to two.
  EXPECT_EQ(options->GetUserCount(), 1);
  ASSERT_TRUE(options->SelectUser("Administrator"));
  CCoreString stored;
  ASSERT_TRUE(options->GetCentralServerAddress(stored));
  EXPECT_EQ(ToQString(stored).toStdString(), CentralAddress());
  EXPECT_EQ(options->FindUser(""), nullptr);
}

TEST_F(MainFrameTest, ADamagedOptionsFileGivesTheDefaultsAndIsKept) {
  WriteAddress("srv:9000");
  // Keeps the bytes of a good options file, from which the damaged ones are made.
  std::string original;
  {
    std::FILE* file = std::fopen(m_optionsPath.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
      original.append(buffer, got);
    }
    std::fclose(file);
  }
  struct CCase {
    const char* what;
    std::string bytes;
  };
  std::string flipped = original;
  // Changes one byte in the middle and leaves the length alone. XOR with a value other than zero
  // always gives a different byte.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5A);
  for (const CCase& c : {CCase{"cut", original.substr(0, original.size() / 2)}, CCase{"flipped", flipped},
                         CCase{"not encrypted", "key = value\n"}}) {
    SCOPED_TRACE(c.what);
    std::FILE* file = std::fopen(m_optionsPath.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    (void)std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
    // Closed before the start, so the frame reads all the bytes of this case and not a part still
    // held in the buffer.
    std::fclose(file);
    (void)std::remove((m_optionsPath + ".damaged").c_str());
    CMainFrame& frame = Start();
    Settle();
    EXPECT_EQ(frame.geometry(), Centred());
    // The good file held srv:9000. Seeing this computer's name instead shows that nothing was
    // taken from the damaged one.
    EXPECT_EQ(ServerPane(), "Central Server: " + ToQString(GetLocalHostName()));
    frame.close();
    // The copy of the case before was removed ahead of the start, so a file found here was made by
    // this case.
    std::FILE* kept = std::fopen((m_optionsPath + ".damaged").c_str(), "rb");
    EXPECT_NE(kept, nullptr);
    if (kept != nullptr) {
      std::fclose(kept);
    }
    m_frame.reset();
  }
}

// --- settings -------------------------------------------------------------------------------

TEST_F(MainFrameTest, TheSettingsReachTheHelpAndTheRemoteServices) {
  // Drops the fixture's settings, so that the values checked below can come only from the file
  // written here.
  m_settings = CAdministratorSettings();
  CTemporaryFolder folder("administrator-settings");
  const std::string help = folder.GetPath() + "help";
  ASSERT_EQ(::mkdir(help.c_str(), 0700), 0);
  // A help topic is a page named after its number. 1001 is the log-in dialog's; no page is written
  // for 1029, which is asked for at the end.
  std::FILE* page = std::fopen((help + "/1001.html").c_str(), "w");
  ASSERT_NE(page, nullptr);
  std::fputs("<html></html>", page);
  std::fclose(page);
  const std::string path = folder.GetPath() + "QVAdministrator.settings";
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(("help_folder = " + help + "\nssh_port = 2222\nssh_program = /usr/bin/ssh\n").c_str(), file);
  std::fclose(file);
  // The file must be closed to others before Load reads it; with the mode 0644 it would be
  // refused, as the test of the second start shows.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(m_settings.Load(path, nullptr), EAdministratorSettingsResult::kRead);
  CMainFrame& frame = Start();
  EXPECT_EQ(ToQString(frame.GetHelpFilePath()).toStdString(), help);
  EXPECT_EQ(frame.GetCommunications().GetRemoteServiceSettings().port, 2222);
  EXPECT_EQ(frame.GetCommunications().GetRemoteServiceSettings().sshProgram, "/usr/bin/ssh");
  // The log-in dialog's Help opens its page; a missing page opens nothing.
  CLoginDialog login(&frame);
  login.SetFrame(&frame);
  login.show();
  // The dialog's buttons carry their control number as object name, and "9" is Help.
  login.findChild<QPushButton*>("9")->click();
  ASSERT_EQ(Env().OpenedUrls().size(), 1U);
  EXPECT_TRUE(Env().OpenedUrls().back().toString().endsWith("/1001.html"));
  // The call reports a missing page by returning false, and the count of opened addresses stays at
  // 1.
  EXPECT_FALSE(frame.ShowHelpTopic(1029));
  EXPECT_EQ(Env().OpenedUrls().size(), 1U);
}

// --- ribbon -----------------------------------------------------------------------------------

TEST_F(MainFrameTest, TheRibbonHoldsTheTabsGroupsAndCommandsInOrder) {
  CMainFrame& frame = Start();
  CRibbonBar* ribbon = frame.GetRibbonBar();
  ASSERT_NE(ribbon, nullptr);
  const std::vector<QString> tabs = {"&Administration Tools", "&Servers", "&Network", "&View", "&Help"};
  ASSERT_EQ(ribbon->TabBar()->count(), static_cast<int>(tabs.size()));
  for (int i = 0; i < ribbon->TabBar()->count(); ++i) {
    EXPECT_EQ(ribbon->TabBar()->tabText(i), tabs[static_cast<size_t>(i)]);
  }
  // One list for each tab, in the order of the tabs above, with the command numbers from left to
  // right. 4062 in the first list, for example, opens the global options.
  const std::vector<std::vector<int>> commands = {{4020, 4037, 4024, 4032, 4043, 4062},
                                                  {4050, 4057, 4072, 4075, 4030, 4031},
                                                  {4018, 4019, 4067},
                                                  {4053, 4058},
                                                  {4069, 4017, 57664}};
  for (size_t tab = 0; tab < commands.size(); ++tab) {
    SCOPED_TRACE(tab);
    QWidget* page = ribbon->Page(static_cast<int>(tab));
    ASSERT_NE(page, nullptr);
    std::vector<int> found;
    for (QToolButton* button : page->findChildren<QToolButton*>()) {
      // Buttons without an action are no commands, such as those a ribbon may use for itself, and
      // would have no number to compare.
      if (button->defaultAction() != nullptr) {
        found.push_back(CommandIdOf(button->defaultAction()));
      }
    }
    EXPECT_EQ(found, commands[tab]);
  }
}

TEST_F(MainFrameTest, TheQuickAccessMenuKeepsItsMenuTextsAndRunsTheCommands) {
  CMainFrame& frame = Start();
  Settle();
  QMenu* menu = frame.GetRibbonBar()->ApplicationMenu();
  ASSERT_NE(menu, nullptr);
  std::vector<std::pair<int, QString>> items;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator()) {
      items.emplace_back(CommandIdOf(action), action->text());
    }
  }
  ASSERT_EQ(items.size(), 16U);
  // The menu's text has its own mnemonic and, after the tab character, the key. The ribbon shows
  // the same command as plain "Log In", so the two texts must be kept apart.
  EXPECT_EQ(items.front(), (std::pair<int, QString>{4018, "Log &In...\tCtrl+L"}));
  EXPECT_EQ(items.back(), (std::pair<int, QString>{57665, "E&xit"}));
  EXPECT_EQ(frame.GetRibbonBar()->ApplicationButton()->text(), "&Quick Access Menu");
  // The ribbon's caption stays the table's.
  EXPECT_EQ(frame.GetCommandTable()->Action(4018)->text(), "Log In");
  // Sent by hand in place of opening the menu: the items' enabled states are brought up to date on
  // this signal.
  emit menu->aboutToShow();
  // Taken by its place in the menu, directly after Log In. An item put between the two would shift
  // it.
  QAction* logOut = menu->actions().at(1);
  EXPECT_FALSE(logOut->isEnabled());
  int opened = 0;
  Env().ExpectDialog("CLoginDialog", [&opened](QDialog& dialog) {
    ++opened;
    dialog.reject();
  });
  menu->actions().at(0)->trigger();
  // The dialog opens and closes within trigger, so the count can be read at once.
  EXPECT_EQ(opened, 1);
}

TEST_F(MainFrameTest, TheQuickAccessBarKeepsWhatTheAdministratorHid) {
  {
    CMainFrame& frame = Start();
    CRibbonBar* ribbon = frame.GetRibbonBar();
    std::vector<int> shown;
    // Asks for sixteen commands, of which eleven are shown by default. 4031, 4020, 4062, 4067 and
    // 4069 start hidden.
    for (int id : {4018, 4019, 4037, 4024, 4032, 4043, 4030, 4031, 4072, 4075, 4050, 4057, 4020, 4062, 4067, 4069}) {
      if (!ribbon->IsQuickAccessHidden(id)) {
        shown.push_back(id);
      }
    }
    EXPECT_EQ(shown, (std::vector<int>{4018, 4019, 4037, 4024, 4032, 4043, 4030, 4072, 4075, 4050, 4057}));
    ribbon->SetQuickAccessHidden(4019, true);
    frame.close();
  }
  auto options = ReadOptions();
  // Starts as true, so that false can come only from the file.
  bool value = true;
  ASSERT_TRUE(options->GetBoolean(114, value));
  EXPECT_FALSE(value);
  // The first frame has to go before the second start, which must take the hidden command from the
  // options rather than from memory.
  m_frame.reset();
  CMainFrame& again = Start();
  EXPECT_TRUE(again.GetRibbonBar()->IsQuickAccessHidden(4019));
  EXPECT_FALSE(again.GetRibbonBar()->IsQuickAccessHidden(4018));
}

// Regression: a command whose option is missing was shown once option 111
// existed.
TEST_F(MainFrameTest, ACommandWithoutItsOptionStaysHiddenOnceTheBarWasSaved) {
  // Writes option 111 and nothing else: the bar then counts as saved once, while command 4018 has
  // no option of its own.
  WriteOptions([](CAdministratorOptions& options) { (void)options.SetBoolean(111, false); });
  CMainFrame& frame = Start();
  EXPECT_TRUE(frame.GetRibbonBar()->IsQuickAccessHidden(4018));
}

TEST_F(MainFrameTest, EveryCommandPictureHasItsImageAtBothSizes) {
  (void)Start();
  // Each pair is a strip's number and the height of its cells in pixels; both strips hold the same
  // commands.
  for (const auto& [number, size] : {std::pair{5000, 20}, std::pair{5001, 16}}) {
    SCOPED_TRACE(number);
    const QImage strip = CResourceImages::Bitmap(number);
    ASSERT_FALSE(strip.isNull());
    EXPECT_EQ(strip.height(), size);
    const CImageStrip cells(strip, size);
    // The strip and the order table must grow together. A command added to one of them alone
    // changes one count and fails here.
    ASSERT_EQ(cells.Count(), static_cast<int>(kCommandImageOrder.size()));
    for (int i = 0; i < cells.Count(); ++i) {
      SCOPED_TRACE(i);
      // A blank cell would give a command with no visible picture although the count is right.
      EXPECT_FALSE(CThemePictures::IsBlank(cells.Image(i), cells.Image(i).rect()));
    }
  }
  EXPECT_FALSE(AdministratorFrameIcon().isNull());
}

// --- network setup ------------------------------------------------------------------------------

TEST_F(MainFrameTest, SetupNetworkTakesOnlyAHostAndAUsablePort) {
  CMainFrame& frame = Start();
  CCommunicationsSetupDialog dialog(&frame);
  dialog.SetFrame(&frame);
  dialog.show();
  EXPECT_EQ(dialog.HostEdit()->text(), ToQString(GetLocalHostName()));
  EXPECT_EQ(dialog.PortEdit()->text(), "8106");
  SaveScreenshot(dialog, "setup-network");
  struct CCase {
    const char* host;
    const char* port;
    bool enabled;
  };
  // Ports from 2 to 65534 are accepted, so both ends are tried on either side: 1 and 65535 fail, 2
  // and 65534 pass. The last case has a good port and fails for its empty host.
  for (const CCase& c : {CCase{"srv", "0", false}, CCase{"srv", "1", false}, CCase{"srv", "65535", false},
                         CCase{"srv", "", false}, CCase{"srv", "x", false}, CCase{"srv", "2", true},
                         CCase{"srv", "65534", true}, CCase{"", "8106", false}}) {
    SCOPED_TRACE(std::string(c.host) + ":" + c.port);
    // Both fields are set in each case, since the dialog keeps the text of the case before.
    dialog.HostEdit()->setText(c.host);
    dialog.PortEdit()->setText(c.port);
    EXPECT_EQ(dialog.OkButton()->isEnabled(), c.enabled);
  }
}

TEST_F(MainFrameTest, AMalformedAddressOpensSetupNetworkOnThisComputer) {
  // Each address fails in its own way: no text, no host, port 0, a port above 65535 and a port
  // that is no number. All of them end in the same defaults.
  for (const char* address : {"", ":", "h:0", "h:70000", "h:x"}) {
    SCOPED_TRACE(address);
    WriteAddress(address);
    // A host elsewhere is tried at start; its failure is the log-in's.
    if (address[0] == 'h') {
      Env().ExpectDialog("CLoginDialog", [](QDialog& dialog) { dialog.reject(); });
    }
    CMainFrame& frame = Start();
    Settle();
    Env().ScriptedPrompts().VerifyAllShown();
    {
      CCommunicationsSetupDialog dialog(&frame);
      dialog.SetFrame(&frame);
      dialog.show();
      // Even a usable host such as "h" is dropped when its port is bad; the dialog never mixes a
      // stored host with the default port.
      EXPECT_EQ(dialog.HostEdit()->text(), ToQString(GetLocalHostName()));
      EXPECT_EQ(dialog.PortEdit()->text(), "8106");
      dialog.reject();
    }
    m_frame.reset();
  }
}

TEST_F(MainFrameTest, AnUnchangedAddressWritesNothing) {
  CMainFrame& frame = Start();
  Env().ExpectDialog("CCommunicationsSetupDialog", [](QDialog& dialog) {
    static_cast<CCommunicationsSetupDialog&>(dialog).OkButton()->click();
  });
  frame.OnSetupNetwork();
  // The options file did not exist before, so it must still be missing. The frame is not closed
  // first, because closing saves the window's state and would create the file.
  std::FILE* file = std::fopen(m_optionsPath.c_str(), "rb");
  EXPECT_EQ(file, nullptr);
  if (file != nullptr) {
    std::fclose(file);
  }
}

TEST_F(MainFrameTest, ChangingThePortWhileLoggedInAsksFirst) {
  WriteAddress(CentralAddress());
  Env().ExpectDialog("CLoginDialog", TypeAndLogIn("admin", "secret"));
  CMainFrame& frame = Start();
  Settle();
  (void)Env().RunPending();
  ASSERT_TRUE(frame.IsConnected());
  const std::string changed = "127.0.0.1:" + std::to_string(Central().GetPort() + 1);
  // Used for both answers. After No the setup dialog may still be open, and rejecting it ends it;
  // after Yes it has closed itself and is left alone.
  const auto changePort = [&](QDialog& dialog) {
    auto& setup = static_cast<CCommunicationsSetupDialog&>(dialog);
    setup.PortEdit()->setText(QString::number(Central().GetPort() + 1));
    setup.OkButton()->click();
    if (setup.isVisible()) {
      setup.reject();
    }
  };
  // No keeps both.
  Env().ExpectDialog("CCommunicationsSetupDialog", changePort);
  Env().ExpectMessageBox("Your current connection with 127.0.0.1:" + QString::number(Central().GetPort()) +
                             " will be closed.*",
                         7);
  frame.OnSetupNetwork();
  EXPECT_TRUE(frame.IsConnected());
  ASSERT_FALSE(MessageBoxes().empty());
  // No is the default button, so a hasty Enter does not end the connection.
  EXPECT_EQ(MessageBoxes().back().type, kTypeYesNoQuestionNoDefault);
  // Yes logs out and keeps the new address in the default section.
  Env().ExpectDialog("CCommunicationsSetupDialog", changePort);
  // 6 is the answer Yes.
  Env().ExpectMessageBox("Your current connection*", 6);
  frame.OnSetupNetwork();
  EXPECT_FALSE(frame.IsConnected());
  EXPECT_EQ(UserPane(), "<Not Logged In>");
  // After the log-out the default section is the selected one, so the new address is stored there
  // and not with the account that was logged in.
  EXPECT_EQ(ToQString(frame.GetAdministratorOptions().GetCurrentUserName()), "administrator");
  auto options = ReadOptions();
  ASSERT_TRUE(options->SelectUser("Administrator"));
  CCoreString stored;
  ASSERT_TRUE(options->GetCentralServerAddress(stored));
  EXPECT_EQ(ToQString(stored).toStdString(), changed);
  // The Log In it posted runs now, to the new address.
  Env().ExpectDialog("CLoginDialog", [](QDialog& dialog) { dialog.reject(); });
  Settle();
}

TEST_F(MainFrameTest, SetupFromTheLogInDialogOpensNoSecondLogInDialog) {
  WriteAddress(CentralAddress());
  int logIns = 0;
  Env().ExpectDialog("CLoginDialog", [&](QDialog& dialog) {
    ++logIns;
    auto& login = static_cast<CLoginDialog&>(dialog);
    // Opens the setup dialog from inside the log-in dialog. Its script is registered further down,
    // but before Start, so it is in place by the time this runs.
    login.SetupButton()->click();
    // A changed address posts a Log In when setup is opened from the frame. This gives such a
    // posted command the chance to run while the first log-in dialog is still open.
    Settle();
    login.reject();
  });
  Env().ExpectDialog("CCommunicationsSetupDialog", [](QDialog& dialog) {
    auto& setup = static_cast<CCommunicationsSetupDialog&>(dialog);
    setup.HostEdit()->setText("srv");
    setup.OkButton()->click();
  });
  (void)Start();
  Settle();
  // A second dialog would have raised the count to 2.
  EXPECT_EQ(logIns, 1);
}

// --- log-in ---------------------------------------------------------------------------------

TEST_F(MainFrameTest, TheFramesKeysRunItsCommands) {
  CMainFrame& frame = Start();
  Settle();
  int opened = 0;
  Env().ExpectDialog("CLoginDialog", [&opened](QDialog& dialog) {
    ++opened;
    dialog.reject();
  });
  // Sent to the frame itself, so the key has to find its command without the menu being opened.
  QTest::keyClick(&frame, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(opened, 1);
  // Refresh needs a connection.
  QSignalSpy refreshes(&frame, &CMainFrame::refreshed);
  QTest::keyClick(&frame, Qt::Key_F5);
  // Gives a refresh that was merely queued the time to show itself before the count is taken as
  // zero.
  Settle();
  EXPECT_EQ(refreshes.count(), 0);
}

TEST_F(MainFrameTest, LogInIsEnabledOnlyWithAUserName) {
  CMainFrame& frame = Start();
  CLoginDialog dialog(&frame);
  dialog.SetFrame(&frame);
  dialog.show();
  EXPECT_FALSE(dialog.LogInButton()->isEnabled());
  // Typed key by key as a user would; the button has to follow the text as it changes. One
  // character is enough and no password is asked for.
  QTest::keyClicks(dialog.UserNameEdit(), "a");
  EXPECT_TRUE(dialog.LogInButton()->isEnabled());
  EXPECT_TRUE(dialog.CancelButton()->isEnabled());
}

// The replies of the central server the real one never gives.
TEST_F(MainFrameTest, OddRepliesLeaveTheProgramRunning) {
  struct CCase {
    const char* what;
    std::function<void(CScriptedAdminCentral&)> script;
    bool loggedIn;
  };
  // Request 100 fetches the options once the log-in has succeeded, so a bad reply to it leaves the
  // user logged in. Request 23 is the log-in itself, and a bad reply to that one makes it fail
  // with a message.
  const CCase cases[] = {
      {"reply 100 cut short",
       [](CScriptedAdminCentral& central) {
         central.Answer(100, {101, CTestPayload().Byte(1).Bytes()});
       },
       true},
      {"reply 100 of another type", [](CScriptedAdminCentral& central) { central.AnswerStatus(100, 1); }, true},
      {"reply 6 to the log-in",
       [](CScriptedAdminCentral& central) { central.Answer(23, {6, CTestPayload().Int32(0).Bytes()}); }, false},
      {"a log-in reply of 71 bytes",
       [](CScriptedAdminCentral& central) { central.Answer(23, {24, CTestPayload().Byte(1).Byte(0).Byte(0).Byte(0).Byte(0).Bytes()}); }, false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each case, so that no scripted answer of the case before remains. The
    // address is written afterwards, as the new server may listen on another port.
    m_central.reset();
    WriteAddress(CentralAddress());
    c.script(Central());
    // A known order before the start, so the check below shows that a damaged options reply did
    // not change it.
    SetDateOrder(0);
    if (c.loggedIn) {
      Env().ExpectDialog("CLoginDialog", TypeAndLogIn("admin", "secret"));
    } else {
      Env().ExpectDialog("CLoginDialog", TypeAndLogIn("admin", "secret"));
      Env().ExpectMessageBox("Unable to log into the Central Server 127.0.0.1:*", 1);
    }
    CMainFrame& frame = Start();
    Settle();
    (void)Env().RunPending();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(frame.IsConnected(), c.loggedIn);
    EXPECT_EQ(GetDateOrder(), 0);
    frame.close();
    m_frame.reset();
  }
}

// --- log-out ----------------------------------------------------------------------------------

TEST_F(MainFrameTest, LogOutShowsItsTextAndSelectsTheDefaultSection) {
  WriteAddress(CentralAddress());
  Env().ExpectDialog("CLoginDialog", TypeAndLogIn("Op1", "secret"));
  CMainFrame& frame = Start();
  Settle();
  (void)Env().RunPending();
  ASSERT_TRUE(frame.IsConnected());
  EXPECT_EQ(ToQString(frame.GetAdministratorOptions().GetCurrentUserName()), "op1");
  // Execute only queues the request. The text in the message pane is therefore visible on the next
  // line, and RunPending then carries the log-out through and clears it.
  ASSERT_TRUE(frame.GetCommandTable()->Execute(kCommandLogOut));
  EXPECT_EQ(ToQString(frame.GetStatusBar()->PaneText(CStatusBarManager::kMessagePane)), "Logging out of server...");
  (void)Env().RunPending();
  EXPECT_FALSE(frame.IsConnected());
  EXPECT_EQ(UserPane(), "<Not Logged In>");
  EXPECT_EQ(ToQString(frame.GetStatusBar()->PaneText(CStatusBarManager::kMessagePane)), "");
  // The selected section has to change with the log-out, or later options would be saved under
  // op1.
  EXPECT_EQ(ToQString(frame.GetAdministratorOptions().GetCurrentUserName()), "administrator");
  // With the connection already gone the log-out fails.
  Env().ExpectMessageBox("The Central Server log out failed.", 1);
  // Called directly and not through the command table, to reach the log-out while nobody is logged
  // in.
  frame.OnLogOut();
  ASSERT_FALSE(MessageBoxes().empty());
  EXPECT_EQ(MessageBoxes().back().type, kTypeWarning);
}

// --- the connection -------------------------------------------------------------------------------

class CRecordingIntegrityTarget final : public CIntegrityCheckTarget {
 public:
  // Keeps every set of values in the order of arrival, so a test can look at the first one and see
  // whether more came.
  void OnIntegrityCheckProgress(const std::array<int32_t, 6>& v) override { values.push_back(v); }
  void OnIntegrityConnectionLost() override { ++lost; }
  std::vector<std::array<int32_t, 6>> values;
  int lost = 0;
};

TEST_F(MainFrameTest, TheFrameFollowsTheConnection) {
  WriteAddress(CentralAddress());
  Env().ExpectDialog("CLoginDialog", TypeAndLogIn("admin", "secret"));
  CMainFrame& frame = Start();
  Settle();
  (void)Env().RunPending();
  ASSERT_TRUE(frame.IsConnected());
  QSignalSpy refreshes(&frame, &CMainFrame::refreshed);
  Settle();
  // Forgets the refreshes that belong to the log-in, so that the count of 1 below is the
  // notification's alone.
  refreshes.clear();

  // 49: one refresh.
  ASSERT_TRUE(Central().Notify(49, {}));
  EXPECT_TRUE(SettleUntil([&] { return refreshes.count() >= 1; }));
  // The wait above ends at the first refresh; this lets a second one arrive, if there is one,
  // before the exact count.
  Settle();
  EXPECT_EQ(refreshes.count(), 1);
  // The refresh's tree requests.
  (void)Env().RunPending();

  // 80 with no integrity dialog, and 274: dropped.
  const std::vector<uint8_t> six = CTestPayload().Int32(1).Int32(2).Int32(3).Int32(4).Int32(5).Int32(6).Bytes();
  ASSERT_TRUE(Central().Notify(80, six));
  ASSERT_TRUE(Central().Notify(274, CTestPayload().Int32(1).Int32(2).Int32(3).Bytes()));
  // With a dialog, 80's integers arrive as the router reads them: the data
  // server (1), the database (2, 3), then count (4), progress (5) and
  // state (6) in the hook's order state, progress, count, data server,
  // database.
  CRecordingIntegrityTarget target;
  // The frame keeps a bare pointer to this local object, so it is taken back at the end of the
  // test, while the frame still lives.
  frame.SetIntegrityCheckTarget(&target);
  ASSERT_TRUE(Central().Notify(80, six));
  EXPECT_TRUE(SettleUntil([&] { return !target.values.empty(); }));
  EXPECT_EQ(target.values.front(), (std::array<int32_t, 6>{6, 5, 4, 1, 2, 3}));
  EXPECT_TRUE(MessageBoxes().empty());

  // A registered dialog is told when the connection breaks; one 6039.
  CAdminNonResizableDialog open(1, &frame);
  open.SetFrame(&frame);
  open.show();
  Env().ExpectMessageBox("The network connection with the Central Server closed unexpectedly.", 1);
  Central().CloseConnections();
  // The box and the pane are changed by separate steps, so the wait asks for both.
  EXPECT_TRUE(SettleUntil([&] { return MessageBoxes().size() == 1 && UserPane() == "<Not Logged In>"; }));
  // Gives a second box time to come up; a broken connection may be noticed in more than one place,
  // yet must be reported once.
  Settle();
  ASSERT_EQ(MessageBoxes().size(), 1U);
  EXPECT_EQ(MessageBoxes()[0].type, kTypeError);
  EXPECT_EQ(target.lost, 1);
  EXPECT_FALSE(open.isVisible());
  EXPECT_EQ(ToQString(frame.GetAdministratorOptions().GetCurrentUserName()), "administrator");
  frame.SetIntegrityCheckTarget(nullptr);
}

// --- the wait box -----------------------------------------------------------------------------------

TEST_F(MainFrameTest, TheWaitBoxShowsAfterAMinuteOverTheNewestDialog) {
  CMainFrame& frame = Start();
  CLoginDialog login(&frame);
  login.SetFrame(&frame);
  login.show();
  Settle();
  EXPECT_EQ(frame.GetWaitBoxOwner(), &login);
  // The argument is the time waited so far in milliseconds, and true means go on waiting. At 59000
  // no box may be there yet; 60000 is the first value that shows it.
  EXPECT_TRUE(frame.ContinueWaiting(59000));
  Settle();
  EXPECT_EQ(login.findChild<CWaitForServerResponseDialog*>(), nullptr);
  EXPECT_TRUE(frame.ContinueWaiting(60000));
  Settle();
  auto* box = login.findChild<CWaitForServerResponseDialog*>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->TemplateId(), 3043);
  EXPECT_TRUE(box->isVisible());
  SaveScreenshot(*box, "wait-box");
  box->CancelButton()->click();
  // Cancel does not end the wait by itself: the next call returns false, which tells the waiting
  // request to stop, and the box goes away.
  EXPECT_FALSE(frame.ContinueWaiting(61000));
  Settle();
  EXPECT_EQ(login.findChild<CWaitForServerResponseDialog*>(), nullptr);
}

TEST_F(MainFrameTest, ALogInLeftUnansweredFailsOnceTheWaitBoxGivesUp) {
  WriteAddress(CentralAddress());
  // The log-in request reaches the server and gets no reply, so the wait can end only from the
  // client's side.
  Central().AnswerNothing(23);
  // Time on this clock moves only when it is told to, so ten minutes take no real time.
  CPlatformManualClock clock{PlatformGetSystemFileTime(), 0};
  auto manager = std::make_unique<CSteppedContextManager>(clock, Central());
  // Start takes over the manager further down, while the script in the dialog still needs it;
  // hence the plain pointer.
  CSteppedContextManager* stepped = manager.get();
  Env().ExpectDialog("CLoginDialog", [&](QDialog& dialog) {
    auto& login = static_cast<CLoginDialog&>(dialog);
    login.UserNameEdit()->setText("admin");
    login.PasswordEdit()->setText("secret");
    login.LogInButton()->click();
    // Ten minutes of waiting pass at once; the box's bar fills and ends
    // the wait.
    uint64_t waited = 0;
    (void)stepped->RunStepped([&] {
      // Both readings come from the stepped clock, so the difference is the time the request
      // believed it had waited.
      const uint64_t start = clock.GetTickMs();
      const size_t run = Env().RunPending();
      waited = clock.GetTickMs() - start;
      return run;
    });
    EXPECT_GE(waited, CWaitForServerResponseExecutor::kFullBarMs);
    Settle();
    // A failed log-in leaves its dialog open for another try, so the script has to close it.
    EXPECT_TRUE(login.isVisible());
    EXPECT_EQ(login.findChild<CWaitForServerResponseDialog*>(), nullptr);
    login.reject();
  });
  Env().ExpectMessageBox("Unable to log into the Central Server 127.0.0.1:*", 1);
  CMainFrame& frame = Start(std::move(manager));
  Settle();
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_FALSE(frame.IsConnected());
  // Giving up must not send the log-in again behind the user's back.
  EXPECT_EQ(Central().CountRequests(23), 1U);
}

// Steps the reply waits as CSteppedContextManager does, and once pauseAtMs
// of waiting have passed holds the request thread until the test resumes
// it, so that the test can act on the wait box meanwhile.
class CPausingContextManager final : public CSteppedContextManager {
 public:
  // The longest real time the request thread is held, so a test that fails before resuming it does
  // not hang.
  static constexpr uint32_t kBoundMs = 60000;

  CPausingContextManager(CPlatformManualClock& clock, const CScriptedPeer& peer, uint64_t pauseAtMs)
      : CSteppedContextManager(clock, peer), m_clock(clock), m_pauseAtMs(pauseAtMs) {}

  // Set by the test's thread to let the held request go on.
  CPlatformEvent resume{true, false};
  // Read once the request has ended.
  [[nodiscard]] uint64_t WaitedMs() const { return m_waitedMs; }

 protected:
  // Lets the base class step the clock and adds up how far it moved. Waits that brought the reply
  // and waits outside RunStepped do not count. With a pause at 61000 the first unanswered step
  // that brings the sum to 61000 or more holds the thread.
  [[nodiscard]] bool WaitForContextEvent(CCommTransactionContext& context, uint32_t timeoutMs) override {
    const uint64_t before = m_clock.GetTickMs();
    const bool arrived = CSteppedContextManager::WaitForContextEvent(context, timeoutMs);
    if (!arrived && stepping.load()) {
      m_waitedMs += m_clock.GetTickMs() - before;
      if (!m_paused && m_waitedMs >= m_pauseAtMs) {
        // Marked before the wait, so the request is held once and runs on freely after it is
        // resumed.
        m_paused = true;
        (void)resume.Wait(kBoundMs);
      }
    }
    return arrived;
  }

 private:
  CPlatformManualClock& m_clock;
  const uint64_t m_pauseAtMs;
  // A plain integer that the request's thread writes, which is why the test may read it only after
  // the request has completed.
  uint64_t m_waitedMs = 0;
  bool m_paused = false;
};

TEST_F(MainFrameTest, CancelInTheWaitBoxFailsTheLogIn) {
  // Requests run on a thread of their own here. The GUI thread, which is the test's, stays free to
  // press Cancel while the request waits.
  CThreadRequestRunner runner;
  CRealRunnerEnvironment environment(runner);
  SetGuiEnvironment(&environment);
  WriteAddress(CentralAddress());
  Central().AnswerNothing(23);
  CPlatformManualClock clock{PlatformGetSystemFileTime(), 0};
  // The pause comes after the 60000 at which the wait box appears, so the box is due by the time
  // the thread stops.
  auto manager = std::make_unique<CPausingContextManager>(clock, Central(), 61000);
  CPausingContextManager* pausing = manager.get();
  Env().ExpectDialog("CLoginDialog", [&](QDialog& dialog) {
    auto& login = static_cast<CLoginDialog&>(dialog);
    login.UserNameEdit()->setText("admin");
    login.PasswordEdit()->setText("secret");
    // The box goes over the frame while the frame is active: the frame's
    // own activation may still be queued behind the dialog's.
    login.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&login));
    (void)pausing->RunStepped([&] {
      // Created before the click, or a request that ended early would complete unseen and the wait
      // below would run into its bound.
      QSignalSpy done(&runner, &CRequestRunner::completed);
      login.LogInButton()->click();
      // Over the log-in dialog, the newest registered one.
      EXPECT_TRUE(SettleUntil([&] { return login.findChild<CWaitForServerResponseDialog*>() != nullptr; }));
      // A missing box has already failed the test; the condition lets it go on to resume the
      // thread instead of following a null pointer.
      if (auto* box = login.findChild<CWaitForServerResponseDialog*>()) {
        EXPECT_EQ(box->TemplateId(), 3043);
        box->CancelButton()->click();
      }
      // Set after the click on Cancel, so that the request's next look at the wait already finds
      // it cancelled.
      pausing->resume.Set();
      EXPECT_TRUE(done.wait(CPausingContextManager::kBoundMs));
      // Cancel ended it, long before the bar was full.
      EXPECT_LT(pausing->WaitedMs(), 70000U);
      return 0;
    });
    Settle();
    EXPECT_TRUE(login.isVisible());
    EXPECT_EQ(login.findChild<CWaitForServerResponseDialog*>(), nullptr);
    login.reject();
  });
  Env().ExpectMessageBox("Unable to log into the Central Server 127.0.0.1:*", 1);
  CMainFrame& frame = Start(std::move(manager));
  Settle();
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_FALSE(frame.IsConnected());
  // The order matters: the runner's thread ends first, then the frame that made the requests, and
  // last the environment is put back. Runner, environment and clock are locals and must not be in
  // use once the test returns.
  runner.Shutdown();
  m_frame.reset();
  SetGuiEnvironment(&TestGuiEnvironment());
}

TEST_F(MainFrameTest, ARequestOfTheFrameShowsItsWaitBoxOverTheFrame) {
  CMainFrame& frame = Start();
  {
    CLoginDialog login(&frame);
    login.SetFrame(&frame);
    login.show();
  }
  // The log-in dialog has left its scope and with it the frame's list, so the frame owns the box
  // again.
  EXPECT_EQ(frame.GetWaitBoxOwner(), &frame);
  EXPECT_TRUE(frame.ContinueWaiting(60000));
  Settle();
  CWaitForServerResponseDialog* box = nullptr;
  for (QWidget* child : frame.findChildren<CWaitForServerResponseDialog*>()) {
    box = static_cast<CWaitForServerResponseDialog*>(child);
  }
  ASSERT_NE(box, nullptr);
  // findChildren also looks inside child windows, so the parent is checked to show that the box
  // sits directly over the frame.
  EXPECT_EQ(box->parentWidget(), &frame);
  // A request that ends normally removes the box this way, without Cancel.
  frame.EndWaiting();
  Settle();
  EXPECT_TRUE(frame.findChildren<CWaitForServerResponseDialog*>().isEmpty());
}

// --- request operations --------------------------------------------------------------------------

TEST_F(MainFrameTest, RequestOperationsSendNothingWhileTheConnectionIsDown) {
  CMainFrame& frame = Start();
  (void)Central();
  CCoreList list;
  int32_t groupId = 0;
  int64_t userId = 0;
  CAdminDataGroup group;
  CCoreList first;
  CCoreList second;
  struct CCase {
    const char* what;
    std::function<int64_t()> call;
    int64_t expected;
  };
  // The expected values are what each operation returns for a failure, and they differ: 2 for
  // adding or copying a group, 3 for adding a user, 7 for a restore and 0 for the others. A caller
  // therefore cannot test them all against zero.
  const CCase cases[] = {
      {"GetGroups", [&] { return int64_t{frame.GetGroups(&list)}; }, 0},
      {"AddGroup", [&] { return int64_t{frame.AddGroup("g", "", &groupId)}; }, 2},
      {"EditGroup", [&] { return int64_t{frame.EditGroup(1, "g", "")}; }, 0},
      {"DeleteGroup", [&] { return int64_t{frame.DeleteGroup(1)}; }, 0},
      {"CopyGroup", [&] { return int64_t{frame.CopyGroup(1, "g")}; }, 2},
      {"GetGroupRights", [&] { return int64_t{frame.GetGroupRights(&group, nullptr)}; }, 0},
      {"GetUsers", [&] { return int64_t{frame.GetUsers(&list, 0)}; }, 0},
      {"AddUser", [&] { return int64_t{frame.AddUser("u", "", "p", &userId)}; }, 3},
      {"EditUser", [&] { return int64_t{frame.EditUser(1, "u", "", "")}; }, 0},
      {"DeleteUser", [&] { return int64_t{frame.DeleteUser(1)}; }, 0},
      {"SetUserGroup", [&] { return int64_t{frame.SetUserGroup(1, 1)}; }, 0},
      {"ForceLogOut", [&] { return int64_t{frame.ForceLogOut(1)}; }, 0},
      {"UpdateUserAssignments", [&] { return int64_t{frame.UpdateUserAssignments(0, 0, 1, first, second)}; }, 0},
      {"SetDatabaseUsers", [&] { return int64_t{frame.SetDatabaseUsers(0, 0, list)}; }, 0},
      {"BeginUserEdit", [&] { return int64_t{frame.BeginUserEdit()}; }, 0},
      {"EndUserEdit", [&] { return int64_t{frame.EndUserEdit()}; }, 0},
      {"StartBackup", [&] { return int64_t{frame.StartBackup(0, 0, 1)}; }, 0},
      {"RestoreArchive", [&] { return int64_t{frame.RestoreArchive(0, 0, "a", "f", "d")}; }, 7},
      {"UndoAllCheckouts", [&] { return int64_t{frame.UndoAllCheckouts(0, 0, 1, 1)}; }, 0},
      {"CancelMerge", [&] { return int64_t{frame.CancelMerge(0, 0, 1, 1)}; }, 0},
      {"GetGlobalOptions", [&] { return int64_t{frame.GetGlobalOptions(nullptr)}; }, 0},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.expected);
  }
  // Looks at the server's side for the whole table: no call got as far as sending something.
  EXPECT_TRUE(Central().GetRequests().empty());
}

TEST_F(MainFrameTest, RequestOperationsTestTheirArgumentsFirst) {
  WriteAddress(CentralAddress());
  Env().ExpectDialog("CLoginDialog", TypeAndLogIn("admin", "secret"));
  CMainFrame& frame = Start();
  Settle();
  (void)Env().RunPending();
  // The connection has to be up, or the operations would fail for want of it and the tests of
  // their arguments would not be reached.
  ASSERT_TRUE(frame.IsConnected());
  // Drops the requests of the log-in, so the list below holds only what these calls send.
  Central().ClearRequests();
  int32_t groupId = 0;
  // An empty name gives the same 2 as a missing connection, so the empty request list is what
  // shows that nothing was sent.
  EXPECT_EQ(frame.AddGroup("", "", &groupId), 2);
  EXPECT_FALSE(frame.DeleteGroup(-1));
  EXPECT_EQ(frame.CopyGroup(-1, "copy"), 2);
  EXPECT_FALSE(frame.EditGroup(1, "", ""));
  EXPECT_TRUE(Central().GetRequests().empty());
  // A refused 263 sends no 296.
  Central().AnswerStatus(263, 0);
  CAdminDataGroup group;
  group.groupId = 3;
  group.name = "g";
  CUserRightsManager rights;
  // Storing a group's rights takes two requests, 263 and then 296. The second must wait for the
  // first to succeed, or rights would be changed for a group whose edit was refused.
  EXPECT_FALSE(frame.SetGroupRights(group, rights));
  EXPECT_EQ(Central().CountRequests(263), 1U);
  EXPECT_EQ(Central().CountRequests(296), 0U);
}

}  // namespace
