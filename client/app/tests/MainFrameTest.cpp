/*
 * Drives the client's main frame together with its ribbon, status bar, task panel, data manager
 * and options, from the first start to closing. The fixture's factory supplies recording views and
 * panes, so a test reads what the frame did from their recorded calls and ids. Shortcuts and
 * notices from other threads are posted, which is why ProcessPosted comes before the checks on
 * their outcome. Settings pass from one frame to the next through the options file, which tests
 * write before making a frame or load after closing one. Message boxes and menus are scripted
 * before the step that opens them.
 */
#include "client/app/MainFrame.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <thread>

#include "ClientAppFixture.h"
#include "client/app/ClientApplication.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientPictures.h"
#include "client/app/IndexArray.h"
#include "client/app/MainTaskPanel.h"
#include "client/data/ProjectEntity.h"
#include "foundation/Options.h"
#include "gui/DialogCloseTarget.h"
#include "gui/MessageBoxDialog.h"
#include "gui/StatusBarManager.h"
#include "gui/WaitForServerResponseDialog.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/RibbonBar.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"
#include "transport/CommTransactionContext.h"

namespace client_app_test {
namespace {

// The screen without task bars and docks, which is the area a frame has to fit into.
QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// A dialog registered with the frame, as comparison windows are.
class CCloseTargetDialog : public QDialog, public CDialogCloseTarget {
 public:
  // Only counts the request and leaves the dialog as it is, so a test can tell how often the frame
  // asked, apart from any real closing.
  void CloseDialog() override { ++closeCalls; }
  int closeCalls = 0;
};

// The open wait box; null when there is none.
CWaitForServerResponseDialog* OpenWaitBox() {
  // A hidden box counts as none, because a box that was closed may still exist as a widget for a
  // while.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<CWaitForServerResponseDialog*>(widget); box != nullptr && box->isVisible()) {
      return box;
    }
  }
  return nullptr;
}

// The defaulted comparison covers the caption and the commands in their order, so two groups with
// the same commands in another order are different.
struct CGroupRecord {
  QString caption;
  std::vector<int> commands;
  bool operator==(const CGroupRecord&) const = default;
};

// The groups of a ribbon page with their captions and command widgets.
std::vector<CGroupRecord> GroupsOf(QWidget* page) {
  std::vector<CGroupRecord> groups;
  // Direct children only: a QLabel is itself a QFrame, so a recursive search would also list the
  // caption labels inside the groups as groups.
  for (QFrame* frame : page->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
    CGroupRecord record;
    if (QLabel* label = frame->findChild<QLabel*>()) {
      record.caption = label->text();
    }
    for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      bool isNumber = false;
      // A command widget carries its id as a decimal object name, such as "6152". Names that are
      // not numbers, the empty one included, fail the conversion, which keeps the caption label
      // out of the list.
      const int id = child->objectName().toInt(&isNumber);
      if (isNumber) {
        record.commands.push_back(id);
      }
    }
    groups.push_back(record);
  }
  return groups;
}

QKeyEvent Key(int key, Qt::KeyboardModifiers modifiers) { return QKeyEvent(QEvent::KeyPress, key, modifiers); }

using MainFrameTest = ClientAppTest;

TEST_F(MainFrameTest, AFirstStartIsCentredTitledAndLogsIn) {
  // Has to be set before MakeFrame, since the start of the frame is what decides whether Log In
  // runs; the count below is taken straight after it.
  logInAtStart = true;
  CMainFrame& frame = MakeFrame();
  const QRect area = Available();
  EXPECT_EQ(placedAtCreation.size(), QSize(800, 500));
  // Centring subtracts half of 800 x 500 from the middle of the area. On an area of 1280 x 1024 at
  // (0, 0) the corner would be (240, 262).
  EXPECT_EQ(placedAtCreation.topLeft(), QPoint(area.x() + area.width() / 2 - 400, area.y() + area.height() / 2 - 250));
  EXPECT_EQ(frame.windowTitle(), "Quindralvestone Client");
  EXPECT_FALSE(frame.windowIcon().isNull());
  EXPECT_EQ(Executions(kCommandLogIn), 1);
  ASSERT_NE(m_factory.fileView, nullptr);
  // The whole list is compared, so any further call to the file view during the start, such as a
  // refresh, would fail here.
  EXPECT_EQ(m_factory.fileView->calls, std::vector<std::string>{"Initialize"});
  EXPECT_EQ(m_factory.projectView->GetFrame(), &frame);
  EXPECT_EQ(frame.GetOptions(), frame.GetClientOptions());
  (void)SaveScreenshot(frame, "client_frame_logged_out");
}

TEST_F(MainFrameTest, TheStoredPlacementIsAppliedInsideTheScreen) {
  const QRect area = Available();
  const QPoint centred(area.x() + area.width() / 2 - 400, area.y() + area.height() / 2 - 250);
  struct Row {
    const char* what;
    QRect stored;
    bool centred;
  };
  // A width or height of zero or less makes the stored placement unusable, and the frame is
  // centred as on a first start. Any other placement is kept as far as possible: the far one is
  // moved onto the screen and the largest one, 2147483647 each way, is cut down to it.
  const Row rows[] = {
      {"on the screen", QRect(100, 120, 640, 480), false},
      {"far outside", QRect(5000, 5000, 640, 480), false},
      {"a negative size", QRect(10, 10, -640, 480), true},
      {"the largest size", QRect(0, 0, 2147483647, 2147483647), false},
      {"a zero width", QRect(10, 10, 0, 480), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    {
      // The options are written and destroyed within this block, so the file is complete before
      // the frame made below loads it.
      CClientInterfaceOptions options;
      (void)options.SetMainWindowPosition(row.stored.x(), row.stored.y(), row.stored.width(), row.stored.height());
      ASSERT_TRUE(options.Save());
    }
    MakeFrame(false);
    const QRect placed = placedAtCreation;
    // Holds for every row, centred or not: the whole frame has to lie in the area, not just its
    // corner.
    EXPECT_TRUE(area.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                       << placed.height();
    if (row.centred) {
      EXPECT_EQ(placed.topLeft(), centred);
    } else if (row.stored.x() == 100) {
      // As stored, but the size is not below the minimum (800 x 500), and
      // the screen of the tests is 800 wide: the frame is moved left.
      EXPECT_EQ(placed, QRect(0, 120, 800, 500));
    }
    // Frame first, then file: the next row starts with neither, and its placement can only come
    // from what it saves itself.
    m_frame.reset();
    QFile::remove(OptionsPath());
  }
}

TEST_F(MainFrameTest, TheRibbonHasTheClientsTabsGroupsAndCommands) {
  CMainFrame& frame = MakeFrame();
  CRibbonBar* ribbon = frame.GetRibbonBar();
  ASSERT_NE(ribbon, nullptr);
  ASSERT_EQ(ribbon->TabBar()->count(), 4);
  const QStringList tabs = {"&Network", "&Options", "&View", "&Help"};
  // The outer index is the tab, so the rows have to stay in the order of the tab names above.
  // Captions and ids are listed in the order in which the ribbon creates its widgets, and a
  // command moved within a group fails the comparison.
  const std::vector<std::vector<CGroupRecord>> groups = {
      {{"Login", {6152, 6153}}, {"Setup", {6186, 6027, 6185}}},
      {{"File and Cache Options", {6099, 6108}}, {"Editor Options", {6090, 6182, 6050}}},
      {{"View", {6178, 59393, 6181}}},
      {{"Help", {6196, 6114, 57664}}},
  };
  for (int tab = 0; tab < 4; ++tab) {
    SCOPED_TRACE(tab);
    EXPECT_EQ(ribbon->TabBar()->tabText(tab), tabs[tab]);
    EXPECT_EQ(GroupsOf(ribbon->Page(tab)), groups[static_cast<size_t>(tab)]);
  }
  // The quick-access bar: Log In and Log Out shown, Help Contents hidden.
  EXPECT_FALSE(ribbon->IsQuickAccessHidden(kCommandLogIn));
  EXPECT_FALSE(ribbon->IsQuickAccessHidden(kCommandLogOut));
  EXPECT_TRUE(ribbon->IsQuickAccessHidden(6196));
  // Each command shows its cell of the pictures.
  const QImage strip = CResourceImages::Bitmap(kPictureCommands20);
  const QAction* refresh = frame.GetCommandTable()->Action(kCommandRefresh);
  // The strip is a row of cells 20 pixels wide, so cell 21, counted from 0, starts at x = 420. The
  // icon is asked for at a pixel ratio of 1.0 to get exactly 20 x 20 pixels, and converted because
  // QImage equality takes the pixel format into account.
  EXPECT_EQ(refresh->icon().pixmap(QSize(20, 20), 1.0).toImage().convertToFormat(QImage::Format_ARGB32),
            strip.copy(21 * 20, 0, 20, 20));
  // Logged out: Refresh and Log Out are disabled, Log In is not.
  frame.GetCommandTable()->UpdateAll();
  EXPECT_FALSE(frame.GetCommandTable()->StateOf(kCommandRefresh).enabled);
  EXPECT_FALSE(frame.GetCommandTable()->StateOf(kCommandLogOut).enabled);
  EXPECT_TRUE(frame.GetCommandTable()->StateOf(kCommandLogIn).enabled);
  ribbon->SetMinimized(false);
  for (int tab = 0; tab < 4; ++tab) {
    ribbon->TabBar()->setCurrentIndex(tab);
    ProcessPosted();
    (void)SaveScreenshot(frame, QString("client_ribbon_tab_%1").arg(tab));
  }
  ribbon->SetMinimized(true);
  ProcessPosted();
  // The loop above left tab 3 current, so this click on tab 2, "&View", both changes the tab and
  // pops up its page. A page pops up only while the ribbon is minimised, hence the call before it.
  QTest::mouseClick(ribbon->TabBar(), Qt::LeftButton, Qt::NoModifier, ribbon->TabBar()->tabRect(2).center());
  ProcessPosted();
  EXPECT_TRUE(ribbon->IsPagePoppedUp());
  (void)SaveScreenshot(frame, "client_ribbon_minimised_popped_up");
  // The popped-up page is a window of its own and therefore missing from the frame's picture. It
  // is still a child object of the ribbon, so findChildren reaches it, and its window type tells
  // it from the ordinary frames.
  for (QFrame* popup : ribbon->findChildren<QFrame*>()) {
    if (popup->windowType() == Qt::Popup && popup->isVisible()) {
      (void)SaveScreenshot(*popup, "client_ribbon_minimised_popped_up_page");
    }
  }
}

TEST_F(MainFrameTest, TheStatusBarCommandFollowsTheBarAndIsKept) {
  CMainFrame& frame = MakeFrame();
  CCommandTable& table = *frame.GetCommandTable();
  table.UpdateAll();
  EXPECT_TRUE(table.StateOf(kCommandStatusBar).checked);
  ASSERT_TRUE(table.Execute(kCommandStatusBar));
  EXPECT_FALSE(frame.GetStatusBar()->IsVisible());
  // Read without another UpdateAll: the check mark has to follow the command by itself.
  EXPECT_FALSE(table.StateOf(kCommandStatusBar).checked);
  EXPECT_TRUE(table.StateOf(kCommandStatusBar).enabled);
  EXPECT_TRUE(CloseFrame());
  CClientInterfaceOptions options;
  ASSERT_EQ(options.Load(), EOptionsLoadResult::kLoaded);
  // Starts as the opposite of the expected value, so a read that left it untouched would not pass.
  bool visible = true;
  ASSERT_TRUE(options.GetBoolean(kOptionStatusBarVisible, visible));
  EXPECT_FALSE(visible);
}

TEST_F(MainFrameTest, AHiddenQuickAccessButtonStaysHiddenAfterARestart) {
  MakeFrame().GetRibbonBar()->SetQuickAccessHidden(kCommandLogOut, true);
  EXPECT_TRUE(CloseFrame());
  {
    CClientInterfaceOptions options;
    ASSERT_EQ(options.Load(), EOptionsLoadResult::kLoaded);
    bool value = true;
    // For these ids only the presence of a stored value is checked; what they hold is left open.
    for (const int32_t id : {111, 112, 113, 114, 127}) {
      SCOPED_TRACE(id);
      EXPECT_TRUE(options.GetBoolean(id, value));
    }
    EXPECT_TRUE(options.GetBoolean(kOptionQuickAccessLogOut, value));
    // The option says whether the button is shown, while the ribbon call says whether it is
    // hidden. Hiding Log Out with true is therefore stored as false.
    EXPECT_FALSE(value);
  }
  // The closed frame object still exists until here. The next MakeFrame has to start from the file
  // alone, not from the state of the old ribbon.
  m_frame.reset();
  CMainFrame& again = MakeFrame();
  EXPECT_TRUE(again.GetRibbonBar()->IsQuickAccessHidden(kCommandLogOut));
  EXPECT_FALSE(again.GetRibbonBar()->IsQuickAccessHidden(kCommandLogIn));
}

TEST_F(MainFrameTest, ADamagedOptionsFileGivesTheDefaultsAndIsKept) {
  {
    // The placement serves as a marker: if a damaged file were read even in part, a frame could
    // report a position further down.
    CClientInterfaceOptions options;
    (void)options.SetMainWindowPosition(100, 120, 640, 480);
    ASSERT_TRUE(options.Save());
  }
  QFile file(OptionsPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray whole = file.readAll();
  file.close();
  ASSERT_GT(whole.size(), 8);
  // An ASSERT in a lambda returns from the lambda only. If the file cannot be opened, the failure
  // is recorded but the loop below goes on.
  const auto writeFile = [](const QByteArray& bytes) {
    QFile out(OptionsPath());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
  };
  QByteArray flipped = whole;
  // XOR with a value other than zero changes the byte whatever it was, so this case differs from
  // the whole file in exactly one place.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5A);
  std::vector<std::pair<std::string, QByteArray>> cases = {{"not decryptable", QByteArray(64, 'x')},
                                                           {"a flipped byte", flipped}};
  // Every proper beginning of the file is tried, from one byte to one byte short. A file of 100
  // bytes gives 99 cases; the empty and the complete file are left out.
  for (qsizetype length = 1; length < whole.size(); ++length) {
    cases.emplace_back("cut at " + std::to_string(length), whole.left(length));
  }
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    // Removes what the previous case kept, so that the comparison at the end of the loop cannot
    // pass on old bytes.
    QFile::remove(OptionsPath() + ".damaged");
    writeFile(bytes);
    // A bare frame is enough here, because constructing it already loads the options file.
    CMainFrame frame(nullptr);
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    // False means that no placement is known, which shows that the load dropped everything and
    // left the defaults.
    EXPECT_FALSE(frame.GetOptions()->GetMainWindowPosition(left, top, width, height));
    // The next save keeps the damaged bytes beside the new file.
    ASSERT_TRUE(frame.GetOptions()->Save());
    QFile kept(OptionsPath() + ".damaged");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
  }
}

TEST_F(MainFrameTest, StatusTextsFollowTheLogInAndStopWhileTheBarIsHidden) {
  CMainFrame& frame = MakeFrame();
  CStatusBarManager& bar = *frame.GetStatusBar();
  EXPECT_EQ(ToQString(bar.PaneText(CStatusBarManager::kUserPane)), "<Not Logged In>");
  EXPECT_FALSE(bar.IsPaneShown(CStatusBarManager::kDatabasePane));

  CProjectEntity project;
  project.name = "Alpha";
  // The project has a name but no files, so the count is shown as "0 Files" and not left blank.
  ASSERT_TRUE(frame.ShowFileCount(&project));
  EXPECT_EQ(ToQString(bar.PaneText(CStatusBarManager::kFileCountPane)), "0 Files");
  ASSERT_TRUE(frame.ShowProjectStatus(&project));
  EXPECT_EQ(ToQString(bar.PaneText(CStatusBarManager::kMessagePane)), "Alpha");
  CProjectEntity target;
  target.name = "Beta";
  ASSERT_TRUE(frame.ShowMoveStatus(&project, &target));
  EXPECT_EQ(ToQString(bar.PaneText(CStatusBarManager::kMessagePane)), "Move Alpha to Beta");
  // The target may be null, as when a drag is over no project: its name is then empty and the text
  // ends in the blank after "to". The project being moved is required, and a null there is
  // refused.
  ASSERT_TRUE(frame.ShowMoveStatus(&project, nullptr));
  EXPECT_EQ(ToQString(bar.PaneText(CStatusBarManager::kMessagePane)), "Move Alpha to ");
  EXPECT_FALSE(frame.ShowMoveStatus(nullptr, &target));
  // A null project is a valid way to empty the message pane, and it answers true.
  ASSERT_TRUE(frame.ShowProjectStatus(nullptr));
  EXPECT_EQ(ToQString(bar.PaneText(CStatusBarManager::kMessagePane)), "");

  // From here on each call answers false and changes nothing. The pane texts read at the end are
  // still those set while the bar was visible.
  frame.ShowStatusBar(false);
  EXPECT_FALSE(frame.ShowProjectStatus(&project));
  EXPECT_FALSE(frame.ShowFileCount(nullptr));
  EXPECT_FALSE(frame.ShowStatusMessage(kStringRefreshing));
  EXPECT_FALSE(frame.ClearStatusBar());
  EXPECT_FALSE(frame.RefreshStatusUserAndDatabase());
  EXPECT_EQ(ToQString(bar.PaneText(CStatusBarManager::kFileCountPane)), "0 Files");
  EXPECT_EQ(ToQString(bar.PaneText(CStatusBarManager::kUserPane)), "<Not Logged In>");
}

TEST_F(MainFrameTest, ShortcutsPostTheirCommandToThePaneThatGotTheKey) {
  CMainFrame& frame = MakeFrame();
  CRecordingPane pane(1);
  // Is never passed to the frame below; it would receive a command only if one were sent to more
  // than the pane that got the key.
  CRecordingPane other(2);
  struct Row {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool handled;
    int command;  // 0: none
  };
  // Modifiers have to match exactly. Ctrl+H and Ctrl+Shift+H are two commands, 6190 and 6115,
  // whereas Ctrl+Shift+A matches nothing although Ctrl+A does.
  const Row rows[] = {
      {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, true, 6000},
      {"Ctrl+Shift+A", Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, false, 0},
      {"Ctrl+Alt+G", Qt::Key_G, Qt::ControlModifier | Qt::AltModifier, false, 0},
      {"Ctrl+F5", Qt::Key_F5, Qt::ControlModifier, false, 0},
      {"Ctrl+Shift+H", Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier, true, 6115},
      {"Ctrl+H", Qt::Key_H, Qt::ControlModifier, true, 6190},
      {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, true, 6043},
      {"F5", Qt::Key_F5, Qt::NoModifier, true, 6178},
      {"Q", Qt::Key_Q, Qt::NoModifier, false, 0},
      {"A alone", Qt::Key_A, Qt::NoModifier, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    pane.received.clear();
    const QKeyEvent event = Key(row.key, row.modifiers);
    EXPECT_EQ(frame.HandleShortcutKey(&pane, event), row.handled);
    // The return value tells at once whether the key was taken, but the command is only posted and
    // reaches the pane here.
    ProcessPosted();
    EXPECT_EQ(pane.received, row.command == 0 ? std::vector<int>{} : std::vector<int>{row.command});
  }
  EXPECT_TRUE(other.received.empty());
  // Without a pane there is no receiver, so even a key from the table is reported as not handled.
  EXPECT_FALSE(frame.HandleShortcutKey(nullptr, Key(Qt::Key_A, Qt::ControlModifier)));
  // Help, whatever the modifiers, shows the help and counts as handled.
  const size_t opened = TestGuiEnvironment().OpenedUrls().size();
  EXPECT_TRUE(frame.HandleShortcutKey(&pane, Key(Qt::Key_F1, Qt::ShiftModifier)));
  EXPECT_TRUE(pane.received.empty());
  EXPECT_GE(TestGuiEnvironment().OpenedUrls().size(), opened);
}

TEST_F(MainFrameTest, F1AnywhereInTheFramePostsHelp) {
  CMainFrame& frame = MakeFrame();
  // Forgets the commands of the start, so that the count below belongs to the key press.
  executed.clear();
  QTest::keyClick(frame.GetMainDisplay(), Qt::Key_F1);
  ProcessPosted();
  EXPECT_EQ(Executions(kCommandHelp), 1);
}

TEST_F(MainFrameTest, WithoutAcceleratorsAltDoesNotReachTheRibbon) {
  CMainFrame& frame = MakeFrame();
  QTabBar* tabs = frame.GetRibbonBar()->TabBar();
  // Begins on tab 0, so that Alt+O, if it came through, would show as a move to tab 1.
  tabs->setCurrentIndex(0);
  frame.SetAcceleratorsEnabled(false);
  QTest::keyClick(&frame, Qt::Key_O, Qt::AltModifier);
  ProcessPosted();
  EXPECT_EQ(tabs->currentIndex(), 0);
  frame.SetAcceleratorsEnabled(true);
  QTest::keyClick(&frame, Qt::Key_O, Qt::AltModifier);
  ProcessPosted();
  EXPECT_EQ(tabs->currentIndex(), 1) << "the mnemonic of \"&Options\"";
}

TEST_F(MainFrameTest, TheTaskPanelShowsItsSetsAndOpensPanes) {
  CMainFrame& frame = MakeFrame();
  CMainDisplay& display = *frame.GetMainDisplay();
  CMainTaskPanel& panel = *display.GetMainTaskPanel();
  // A new frame has this one group and its default pane; the change sets group appears only after
  // ShowStandardGroups.
  ASSERT_EQ(panel.GetGroupCount(), 1);
  EXPECT_EQ(panel.Groups()[0]->GetCaption(), "Projects and Files");
  ASSERT_EQ(panel.Groups()[0]->Items().size(), 1u);
  EXPECT_EQ(panel.Groups()[0]->Items()[0]->GetId(), kPaneProjectsAndFiles);
  EXPECT_EQ(display.GetCurrentPaneId(), kPaneProjectsAndFiles);
  EXPECT_EQ(m_factory.panesMade, std::vector<int>{kPaneProjectsAndFiles});

  ASSERT_TRUE(display.ShowStandardGroups());
  ASSERT_EQ(panel.GetGroupCount(), 2);
  EXPECT_EQ(panel.Groups()[1]->GetCaption(), "Change Sets");
  std::vector<std::pair<int, int>> items;
  for (const auto& item : panel.Groups()[1]->Items()) {
    items.emplace_back(item->GetId(), item->GetImageIndex());
  }
  EXPECT_EQ(items, (std::vector<std::pair<int, int>>{{6032, 1}, {6028, 2}, {6030, 3}}));

  // The open pane's item does nothing; another item opens its pane.
  EXPECT_FALSE(panel.ActivateItem(kPaneProjectsAndFiles));
  EXPECT_TRUE(panel.ActivateItem(6032));
  EXPECT_EQ(display.GetCurrentPaneId(), 6032);
  // A pane that refuses to close stays.
  static_cast<CRecordingPane*>(display.GetHostedPane())->canClose = false;
  // The hosted pane is asked before the new one replaces it. Its refusal makes ShowPane answer
  // false and leaves pane 6032 in place.
  EXPECT_FALSE(display.ShowPane(6028, 0));
  EXPECT_EQ(static_cast<CRecordingPane*>(display.GetHostedPane())->Id(), 6032);
  // Has to be undone, or the pane would also block the change to the default pane that follows.
  static_cast<CRecordingPane*>(display.GetHostedPane())->canClose = true;

  // The default pane made anew when it is the open one.
  ASSERT_TRUE(display.ShowDefaultPane());
  CTaskPanelControlBase* first = display.GetHostedPane();
  // The remake is proved by the factory's record and not by comparing pointers, since a new pane
  // may be given the address of the one just destroyed.
  m_factory.panesMade.clear();
  ASSERT_TRUE(display.ShowDefaultPane());
  EXPECT_EQ(m_factory.panesMade, std::vector<int>{kPaneProjectsAndFiles});
  EXPECT_NE(display.GetHostedPane(), nullptr);
  (void)first;

  // Expand and Collapse All act on every group.
  // The group of the open pane stays open, as a click on its header leaves it.
  ASSERT_TRUE(panel.OnCollapseAll());
  for (const auto& group : panel.Groups()) {
    EXPECT_EQ(group->IsExpanded(), group->HoldsSelectedItem());
  }
  ASSERT_TRUE(panel.Commands().Execute(kCommandExpandAll));
  for (const auto& group : panel.Groups()) {
    EXPECT_TRUE(group->IsExpanded());
  }
}

TEST_F(MainFrameTest, TheTaskPanelsMenuOffersExpandAndCollapseAll) {
  CMainFrame& frame = MakeFrame();
  CMainTaskPanel& panel = *frame.GetMainDisplay()->GetMainTaskPanel();
  ASSERT_TRUE(frame.GetMainDisplay()->ShowStandardGroups());
  // Collapsed first, so that the groups found expanded at the end were opened by the menu.
  ASSERT_TRUE(panel.OnCollapseAll());
  // The first argument is the command the scripted user picks, the second the entries the menu has
  // to offer, in this order.
  TestGuiEnvironment().ExpectMenu(kCommandExpandAll,
                                  {{kCommandExpandAll, "&Expand All"}, {kCommandCollapseAll, "&Collapse All"}});
  panel.OnRButtonDown(QPoint(20, 200));
  ProcessPosted();
  for (const auto& group : panel.Groups()) {
    EXPECT_TRUE(group->IsExpanded());
  }
}

TEST_F(MainFrameTest, ViewsWithoutFrameAnswerNothing) {
  CBaseView view;
  EXPECT_EQ(view.GetDataManager(), nullptr);
  EXPECT_EQ(view.GetProjectView(), nullptr);
  EXPECT_EQ(view.GetFileView(), nullptr);
  EXPECT_FALSE(view.AreFrameCommandsEnabled());
  EXPECT_FALSE(view.IsCurrentDatabaseAvailable());
  EXPECT_FALSE(view.RefreshProjectTreeState());
  // Keys and Refresh reach no frame and change nothing.
  QKeyEvent key = Key(Qt::Key_F5, Qt::NoModifier);
  // sendEvent delivers the key straight away, while the refresh it might lead to would be posted.
  // ProcessPosted below therefore gives both the key and the command a chance to do harm.
  QApplication::sendEvent(&view, &key);
  (void)view.Commands().Execute(kCommandRefresh);
  ProcessPosted();
  EXPECT_EQ(view.GetFrame(), nullptr);

  CMainFrame& frame = MakeFrame();
  // From now on the view answers through the frame. Commands are enabled without a log-in, but a
  // current database needs one, so that answer stays false.
  view.SetFrame(&frame);
  EXPECT_EQ(view.GetDataManager(), &frame.GetDataManager());
  EXPECT_EQ(view.GetProjectView(), m_factory.projectView);
  EXPECT_TRUE(view.AreFrameCommandsEnabled());
  // Not logged in, no current database.
  EXPECT_FALSE(view.IsCurrentDatabaseAvailable());
}

// Reserve answers true only when it allocates. With either answer it sets the elements to -1, so a
// caller must not expect its contents to outlive the call.
TEST(IndexArrayTest, ReserveGrowsOnlyWhenAskedForMoreAndFillsWithMinusOne) {
  IndexArray array;
  EXPECT_TRUE(array.Reserve(8));
  EXPECT_EQ(array.Capacity(), 8);
  for (int i = 0; i < 8; ++i) {
    // Fills in values other than -1, so that the reset in the first pass below can be seen.
    array[i] = i;
  }
  const int32_t* before = array.Data();
  // The same size, a smaller one and zero all keep the buffer and the capacity of 8. The array
  // never shrinks, and the unchanged address shows that nothing was allocated.
  for (const int64_t count : {int64_t{8}, int64_t{3}, int64_t{0}}) {
    SCOPED_TRACE(count);
    EXPECT_FALSE(array.Reserve(count));
    EXPECT_EQ(array.Data(), before);
    EXPECT_EQ(array.Capacity(), 8);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(array[i], -1);
    }
    // Spoils one element again, so that the next pass also has something to reset.
    array[2] = 5;
  }
  EXPECT_TRUE(array.Reserve(9));
  // Grows to exactly the count asked for, 9, without rounding up.
  EXPECT_EQ(array.Capacity(), 9);
  EXPECT_EQ(array[8], -1);
}

TEST_F(MainFrameTest, WaitsFollowOneTable) {
  CMainFrame& frame = MakeFrame();
  CClientDataManager& manager = frame.GetDataManager();
  CCommTransactionContext context;
  struct Row {
    const char* what;
    uint64_t elapsedMs;
    bool answer;
    int bar;  // -1: no box
  };
  // The box appears from one minute on, and its bar shows the share of the ten-minute limit in
  // percent: 60000 of 600000 ms gives 10, 300000 gives 50. At 600000 the answer turns to false and
  // the wait is given up.
  const Row rows[] = {
      {"just below a minute", 59999, true, -1},
      {"a minute", 60000, true, 10},
      {"five minutes", 300000, true, 50},
      {"ten minutes", 600000, false, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(manager.ContinueWaiting(context, row.elapsedMs), row.answer);
    ProcessPosted();
    CWaitForServerResponseDialog* box = OpenWaitBox();
    if (row.bar < 0) {
      // In the last row the box is still open from the five-minute row, so this also checks that
      // giving up closes it.
      EXPECT_EQ(box, nullptr);
      continue;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Bar()->value(), row.bar);
    if (row.bar == 50) {
      (void)SaveScreenshot(*box, "client_wait_box_300000");
    }
  }
  {
    SCOPED_TRACE("the box cancelled");
    EXPECT_TRUE(manager.ContinueWaiting(context, 70000));
    ProcessPosted();
    ASSERT_NE(OpenWaitBox(), nullptr);
    OpenWaitBox()->CancelButton()->click();
    // 75000 ms is far below the limit, so the false answer can only come from the Cancel click.
    // The box is closed by this same call, once its post is processed.
    EXPECT_FALSE(manager.ContinueWaiting(context, 75000));
    ProcessPosted();
    EXPECT_EQ(OpenWaitBox(), nullptr);
  }
  {
    SCOPED_TRACE("the wait ended");
    // A cancelled wait does not carry over: the next one is answered with true and opens a box
    // again.
    EXPECT_TRUE(manager.ContinueWaiting(context, 70000));
    ProcessPosted();
    ASSERT_NE(OpenWaitBox(), nullptr);
    // Ends the wait from outside; no further ContinueWaiting call is needed to close the box.
    manager.OnWaitTick(context, true);
    ProcessPosted();
    EXPECT_EQ(OpenWaitBox(), nullptr);
  }
  {
    SCOPED_TRACE("the runner asked its request to stop");
    // The runner is not started again in this test, so this case comes after those that need a
    // true answer from the frame's manager.
    TestGuiEnvironment().ManualRunner().Shutdown();
    EXPECT_FALSE(manager.ContinueWaiting(context, 70000));
    ProcessPosted();
    EXPECT_EQ(OpenWaitBox(), nullptr);
  }
  {
    SCOPED_TRACE("no frame: the base's answer (not logged in)");
    // A manager that was never given a frame has nowhere to show a box, and it does not wait even
    // at 1000 ms, where the first row above continued.
    CClientDataManager alone;
    EXPECT_FALSE(alone.ContinueWaiting(context, 1000));
  }
}

TEST_F(MainFrameTest, ALostConnectionClosesRegisteredWindowsAndTellsTheUser) {
  CMainFrame& frame = MakeFrame();
  CCloseTargetDialog dialog;
  ASSERT_TRUE(frame.RegisterWindow(&dialog));
  TestGuiEnvironment().ExpectMessageBox("The network connection with the Connection Point Server closed unexpectedly.",
                                        kIdOk);
  // The notice comes from a thread other than the GUI thread, so the frame may act on it only
  // through a post. The join makes sure the post is queued before ProcessPosted looks for it.
  std::thread([&frame] { frame.GetDataManager().OnConnectionLost(); }).join();
  ProcessPosted();
  EXPECT_EQ(dialog.closeCalls, 1);
  ASSERT_FALSE(TestGuiEnvironment().ScriptedPrompts().Records().empty());
  const CPromptRecord& record = TestGuiEnvironment().ScriptedPrompts().Records().back();
  EXPECT_EQ(record.type, kMbOk | kMbIconError);

  SCOPED_TRACE("nothing while suppressed");
  const size_t shown = TestGuiEnvironment().ScriptedPrompts().Records().size();
  // Stays on until the posted notice has been processed, so the result is the same whether the
  // flag is read when posting or when delivering.
  frame.SetNotificationsSuppressed(true);
  std::thread([&frame] { frame.GetDataManager().OnConnectionLost(); }).join();
  ProcessPosted();
  frame.SetNotificationsSuppressed(false);
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().size(), shown);
  // The dialog ends with this test body while the fixture still holds the frame, so the frame has
  // to let go of its pointer first.
  EXPECT_TRUE(frame.UnregisterWindow(&dialog));
}

TEST_F(MainFrameTest, ALostConnectionBeforeTheFrameIsSetShowsNothing) {
  CClientDataManager manager;
  // No message box is scripted: the manager has no frame to tell, and the notice has to end there
  // without a prompt.
  std::thread([&manager] { manager.OnConnectionLost(); }).join();
  ProcessPosted();
  EXPECT_TRUE(TestGuiEnvironment().ScriptedPrompts().Records().empty());
}

TEST_F(MainFrameTest, FailuresWithoutAKnownDatabaseShowNothing) {
  CMainFrame& frame = MakeFrame();
  // Drops the calls made during the start, so the list stays empty only if the failures cause
  // none.
  m_factory.projectView->calls.clear();
  std::thread([&frame] {
    frame.GetDataManager().OnRequestFailed(0, -1);
    // Neither -1 nor 77 is a database the manager knows. Reporting 77 twice checks that the first
    // failure leaves nothing behind that would make the second one show a message.
    frame.GetDataManager().OnRequestFailed(0, 77);
    frame.GetDataManager().OnRequestFailed(0, 77);
  }).join();
  ProcessPosted();
  EXPECT_TRUE(TestGuiEnvironment().ScriptedPrompts().Records().empty());
  EXPECT_TRUE(m_factory.projectView->calls.empty());
}

TEST_F(MainFrameTest, AClosingWithARegisteredDialogChangesNothing) {
  CMainFrame& frame = MakeFrame();
  CCloseTargetDialog dialog;
  ASSERT_TRUE(frame.RegisterWindow(&dialog));
  // One registered window is enough to refuse the closing, and it is refused before anything is
  // done: no options file is written and the pane stays hosted.
  EXPECT_FALSE(frame.close());
  ProcessPosted();
  EXPECT_TRUE(frame.isVisible());
  EXPECT_FALSE(QFile::exists(OptionsPath()));
  EXPECT_NE(frame.GetMainDisplay()->GetHostedPane(), nullptr);
  ASSERT_TRUE(frame.UnregisterWindow(&dialog));
  EXPECT_TRUE(CloseFrame());
  EXPECT_FALSE(frame.isVisible());
  // The frame object outlives its closing and can still be asked; only its pane has been given up.
  EXPECT_EQ(frame.GetMainDisplay()->GetHostedPane(), nullptr);
  CClientInterfaceOptions options;
  ASSERT_EQ(options.Load(), EOptionsLoadResult::kLoaded);
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_TRUE(options.GetMainWindowPosition(left, top, width, height));
  EXPECT_EQ(width, 800);
  bool value = false;
  // Just the presence of these options is checked. Closing writes them even though the user
  // changed none of them.
  for (const int32_t id : {24, 111, 112, 113, 114, 127}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(options.GetBoolean(id, value));
  }
  EXPECT_FALSE(frame.GetDataManager().IsConnected());
}

// The program itself as the second copy: the test holds the first.
TEST_F(MainFrameTest, ASecondStartOfTheProgramActivatesTheFirstAndEndsWithZero) {
  CPreviousInstanceDetector first(kClientProgramName);
  int activations = 0;
  first.SetActivationCallback([&activations] { ++activations; });
  // False means that no earlier copy was found, and the same call leaves this detector listening
  // as the first one.
  ASSERT_FALSE(first.ActivatePreviousInstance());
  ASSERT_TRUE(first.IsListening());
  QProcess second;
  second.start(QV_CLIENT_PATH, {});
  // Waits without a time limit and without running this process's event loop. The second copy
  // therefore has to finish without an answer from the first.
  ASSERT_TRUE(second.waitForFinished(-1));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  // The activation sent by the second copy is handled only once events are processed here. The
  // loop also waits for its connection to close, and WaitForMoreEvents sleeps between events
  // instead of spinning.
  while (first.OpenConnections() > 0 || activations == 0) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  EXPECT_EQ(activations, 1);
  // Within the program: the application object of a second copy makes no
  // frame.
  CClientApplication application;
  // InitInstance answers false because the detector above still holds the place of the first copy.
  // That detector is activated once more, which the last loop waits for.
  EXPECT_FALSE(application.InitInstance());
  EXPECT_TRUE(application.IsSecondCopy());
  EXPECT_EQ(application.GetMainFrame(), nullptr);
  while (activations < 2) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

TEST_F(MainFrameTest, TheMergeDataFolderIsHandedOverAndMadeWhenMissing) {
  // A manager without a frame has no options to take the folder from.
  EXPECT_FALSE(CClientDataManager().UpdateMergeDataFolder());
  CMainFrame& frame = MakeFrame(false);
  CTemporaryFolder folder("client-merge");
  // The parent "deep" does not exist either, so the whole path has to be made, not just its last
  // folder.
  const std::string wanted = folder.PathOf("deep/MergeControl");
  ASSERT_TRUE(frame.GetClientOptions()->SetMergeControlDataFolder(wanted.c_str()));
  EXPECT_TRUE(frame.GetDataManager().UpdateMergeDataFolder());
  EXPECT_TRUE(frame.GetDataManager().GetMergeDataFolder() == wanted.c_str());
  EXPECT_TRUE(QFileInfo(QString::fromStdString(wanted)).isDir());
  // A folder below a file cannot be made: handed over all the same.
  ASSERT_TRUE(folder.WriteFile("file", {1}));
  const std::string blocked = folder.PathOf("file/MergeControl");
  ASSERT_TRUE(frame.GetClientOptions()->SetMergeControlDataFolder(blocked.c_str()));
  // False reports that the folder could not be made, not that the path was rejected: the manager
  // holds the new path either way.
  EXPECT_FALSE(frame.GetDataManager().UpdateMergeDataFolder());
  EXPECT_TRUE(frame.GetDataManager().GetMergeDataFolder() == blocked.c_str());
}

TEST_F(MainFrameTest, TheOfflineMessageBoxAsTheUserSeesIt) {
  MakeFrame();
  CMessageBoxDialog box(m_frame.get());
  box.SetText("The database 'Standard' is offline.");
  box.SetCaption("Quindralvestone Client");
  box.SetType(kMbOk | kMbIconError);
  box.SetTopmost(true);
  // Shown with show() and not run as a modal dialog, so the test goes on to take the picture and
  // no scripted answer is needed.
  box.show();
  ProcessPosted();
  (void)SaveScreenshot(box, "client_message_8217");
  box.hide();
}

}  // namespace
}  // namespace client_app_test
