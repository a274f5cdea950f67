/*
 * Tests the application main frame through real widgets, with a temporary options file and a
 * hand-driven clock. The fixture loads the options, starts a frame on them, and can close it and
 * start another one to see what was stored. Work that the frame posts is delivered by
 * ProcessPosted, so many tests check the state both before and after that call. Later tests cover
 * the window registry, popup menus, splitters, panes, ribbon, tips, linked frames and help, partly
 * with small frame and widget doubles that record calls.
 */
#include "gui/ApplicationMainFrame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KeySettings.h"
#include "foundation/Options.h"
#include "gui/CommandTipManager.h"
#include "gui/DialogCloseTarget.h"
#include "gui/GuiText.h"
#include "gui/SplitterWindow.h"
#include "gui/StatusBarManager.h"
#include "gui/TooltipWindow.h"
#include "platform/StringTable.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/RibbonBar.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// The frame's place at the minimum size in the middle of the screen's
// available area.
QRect Centred() {
  // Both halves are rounded down on their own, and the frame has to match to the pixel. On an area
  // of 1000 by 800 at 0,0 this gives x = 500 - 337 = 163 and y = 400 - 275 = 125; halving the
  // difference 1000 - 675 would give 162.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  return QRect(area.x() + area.width() / 2 - 675 / 2, area.y() + area.height() / 2 - 550 / 2, 675, 550);
}

constexpr int kOpenCommand = 32001;
constexpr int kSaveCommand = 32002;
// Gets a command but no button in CTestFrame; the popup menu test uses it.
constexpr int kSortCommand = 9325;
constexpr int32_t kOpenButtonOption = 140;

// The part before the line break is a command's title, the part after it the description in its
// tip. The ampersand marks the shortcut letter and does not appear in the tip. The first
// description is long on purpose: the tip test needs it to wrap onto at least two lines.
constexpr PlatformStringEntry kStrings[] = {
    {kOpenCommand, "&Open project\nOpens a project from the server with its working folder and every file in it"},
    {kSaveCommand, "&Save"},
    {kSortCommand, "Sort Ascending"},
    {61000, "Ready to work"},
};

// A frame as the programs build theirs: commands, a tab with a group,
// quick-access buttons, then placement and ribbon state from the options.
class CTestFrame : public CApplicationMainFrame {
 public:
  // The order matters: options first, because placement and ribbon state are read from them;
  // commands before buttons, because a button for an unknown command is refused; buttons before
  // the restore calls, because a hidden state needs a button to act on. A failed OnCreate ends the
  // start with its code and leaves group at -1.
  int Start(COptions* options) {
    SetOptions(options);
    const int created = OnCreate();
    if (created != 0) {
      return created;
    }
    for (int id : {kOpenCommand, kSaveCommand, kSortCommand}) {
      // The command id serves as the text id as well. Each run is counted in runs, so a test can
      // tell how often a command was carried out.
      GetCommandTable()->Add(id, [this, id] { ++runs[id]; }, {}, id);
    }
    const int tab = GetRibbonBar()->AddTab("Home");
    group = GetRibbonBar()->AddGroup(tab, "Project");
    AddRibbonButton(group, kOpenCommand, false);
    AddRibbonButton(group, kSaveCommand, true);
    AddQuickAccessButton(kOpenCommand, false, false);
    AddQuickAccessButton(kSaveCommand, false, false);
    OnCreateClient();
    RestoreWindowPlacement();
    RestoreRibbonState();
    restoredOpen = RestoreQuickAccessButtonState(kOpenCommand, kOpenButtonOption);
    return 0;
  }

  [[nodiscard]] QToolButton* RibbonButton(int id) const {
    // Ribbon buttons carry their command id in decimal as object name; without a match the result
    // is null.
    return GetRibbonBar()->findChild<QToolButton*>(QString::number(id));
  }

  std::map<int, int> runs;
  int group = -1;
  bool restoredOpen = false;
};

// A frame that keeps splitter texts in a map.
class CMapFrame : public CTestFrame {
 public:
  bool ReadStoredText(const CCoreString& key, const CCoreString& subKey, CCoreString& text) override {
    const auto found = stored.find(Key(key, subKey));
    // False tells the frame that nothing is stored, which is a different case from a stored text
    // that is no usable ratio.
    if (found == stored.end()) {
      return false;
    }
    text = found->second.c_str();
    return true;
  }
  bool WriteStoredText(const CCoreString& key, const CCoreString& subKey, const CCoreString& text) override {
    stored[Key(key, subKey)] = ToQString(text).toStdString();
    return true;
  }
  static std::string Key(const CCoreString& key, const CCoreString& subKey) {
    // Joins both keys with a slash, so "View" and "Split" are found under "View/Split". Tests that
    // fill or read the map directly rely on this form.
    return ToQString(key).toStdString() + "/" + ToQString(subKey).toStdString();
  }

  std::map<std::string, std::string> stored;
};

// Takes the help folder from the test, so that pages can be looked up in a temporary folder.
class CHelpFrame : public CApplicationMainFrame {
 public:
  explicit CHelpFrame(CCoreString folder) : m_folder(std::move(folder)) {}
  [[nodiscard]] CCoreString GetHelpFilePath() const override { return m_folder; }

 private:
  CCoreString m_folder;
};

// Stands for a dialog that can be told to close. It counts the calls and stays open, so the test
// can show that a call came exactly once.
class CCloseDouble : public QWidget, public CDialogCloseTarget {
 public:
  void CloseDialog() override { ++closes; }
  int closes = 0;
};

class ApplicationMainFrameTest : public testing::Test {
 protected:
  // The key settings are loaded from a file that does not exist, which puts the defaults in force
  // whatever an earlier test loaded. m_path has to be set before LoadOptions reads it.
  void SetUp() override {
    PlatformRegisterStringTable(nullptr, kStrings);
    ASSERT_EQ(EKeySettingsStatus::kDefaults, CKeySettings::Reload(m_folder.PathOf("no-keys.conf").c_str()));
    m_path = m_folder.PathOf("QVClient.cfg");
    m_options = LoadOptions();
  }

  // A store on the test's options file, loaded, its section selected.
  [[nodiscard]] std::unique_ptr<COptions> LoadOptions() const {
    // The result of Load is dropped because the file does not exist before the first close. The
    // check on SelectUser is an EXPECT since ASSERT macros need a function that returns void.
    auto options = std::make_unique<COptions>();
    options->SetFilePath(m_path.c_str());
    (void)options->Load();
    EXPECT_TRUE(options->SelectUser("alice"));
    return options;
  }
  // A started frame on m_options, shown.
  std::unique_ptr<CTestFrame> Start() {
    auto frame = std::make_unique<CTestFrame>();
    // The frame gets a plain pointer, so m_options must outlive it.
    EXPECT_EQ(frame->Start(m_options.get()), 0);
    frame->show();
    ProcessPosted();
    return frame;
  }
  // Closes frame and starts a new one on the options the close wrote.
  std::unique_ptr<CTestFrame> Restart(std::unique_ptr<CTestFrame> frame) {
    EXPECT_TRUE(frame->close());
    // The old frame goes before m_options is replaced, since it still points at the old store.
    // Loading again from the file proves that the state went through the disk and not just through
    // memory.
    frame.reset();
    m_options = LoadOptions();
    return Start();
  }
  // A failing ASSERT leaves this helper but not the test that called it.
  void SaveOptions() { ASSERT_TRUE(m_options->Save()); }

  // Declared first and so destroyed last, after the store that works on a file inside it.
  CTemporaryFolder m_folder{"main-frame"};
  std::string m_path;
  std::unique_ptr<COptions> m_options;
};

// --- start and options ------------------------------------------------------------

TEST_F(ApplicationMainFrameTest, FirstStartIsCentredWithTheRibbonMinimised) {
  auto frame = Start();
  EXPECT_EQ(frame->geometry(), Centred());
  EXPECT_TRUE(frame->GetStatusBar()->IsVisible());
  EXPECT_TRUE(frame->GetRibbonBar()->IsMinimized());
  EXPECT_FALSE(frame->GetRibbonBar()->IsQuickAccessBelow());
  // With nothing stored the restore still succeeds and the button counts as shown.
  EXPECT_TRUE(frame->restoredOpen);
  EXPECT_FALSE(frame->GetRibbonBar()->IsQuickAccessHidden(kOpenCommand));
  EXPECT_EQ(frame->menuWidget(), frame->GetRibbonBar());
  SaveScreenshot(*frame, "minimised");
}

TEST_F(ApplicationMainFrameTest, SizeStaysAtLeastTheMinimum) {
  auto frame = Start();
  // Both sides lie below the minimum and are raised, 600 to 675 and 500 to 550; the second size is
  // larger and is taken as it is.
  frame->resize(600, 500);
  EXPECT_EQ(frame->size(), QSize(675, 550));
  frame->resize(900, 700);
  EXPECT_EQ(frame->size(), QSize(900, 700));
}

// Runs each case through two frames: change acts on the first one, the close writes the options,
// and check looks at the second one.
TEST_F(ApplicationMainFrameTest, StateSurvivesACloseAndANewFrame) {
  struct Case {
    const char* name;
    // Changes the running frame or the options before the close.
    std::function<void(CTestFrame&, COptions&)> change;
    std::function<void(CTestFrame&)> check;
  };
  const Case cases[] = {
      {"placement", [](CTestFrame& f, COptions&) { f.setGeometry(50, 40, 700, 560); },
       [](CTestFrame& f) { EXPECT_EQ(f.geometry(), QRect(50, 40, 700, 560)); }},
      {"width 0 is ignored", [](CTestFrame& f, COptions&) { f.SetOptions(nullptr); },
       [](CTestFrame& f) { EXPECT_EQ(f.geometry(), Centred()); }},
      // Regression: a place stored on another screen opened out of sight.
      {"off the screen", [](CTestFrame& f, COptions&) { f.SetOptions(nullptr); },
       [](CTestFrame& f) {
         // The stored place 5000,5000 is pulled back until the window just fits, with its size
         // kept. QRect's right() is left + width - 1, hence the + 1: an area of 1000 by 800 at 0,0
         // gives x = 999 + 1 - 700 = 300 and y = 799 + 1 - 560 = 240.
         const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
         EXPECT_EQ(f.geometry(), QRect(area.right() + 1 - 700, area.bottom() + 1 - 560, 700, 560));
       }},
      {"status bar hidden", [](CTestFrame& f, COptions&) { f.ShowStatusBar(false); },
       [](CTestFrame& f) { EXPECT_FALSE(f.GetStatusBar()->IsVisible()); }},
      {"quick-access bar below", [](CTestFrame& f, COptions&) { f.GetRibbonBar()->SetQuickAccessBelow(true); },
       [](CTestFrame& f) { EXPECT_TRUE(f.GetRibbonBar()->IsQuickAccessBelow()); }},
      {"ribbon expanded", [](CTestFrame& f, COptions&) { f.GetRibbonBar()->SetMinimized(false); },
       [](CTestFrame& f) { EXPECT_FALSE(f.GetRibbonBar()->IsMinimized()); }},
      {"quick-access button hidden",
       [](CTestFrame& f, COptions&) {
         f.GetRibbonBar()->SetQuickAccessHidden(kOpenCommand, true);
         EXPECT_TRUE(f.SaveQuickAccessButtonState(kOpenCommand, kOpenButtonOption));
       },
       [](CTestFrame& f) { EXPECT_TRUE(f.GetRibbonBar()->IsQuickAccessHidden(kOpenCommand)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own keeps a case from seeing options that an earlier one wrote.
    CTemporaryFolder folder("main-frame-case");
    m_path = folder.PathOf("QVClient.cfg");
    m_options = LoadOptions();
    // These two cases are prepared in the file before the first frame starts. Their change step
    // takes the options away from that frame, so its close cannot write its own place over the
    // prepared one. The names are compared as text, so renaming a case means changing it here too.
    if (std::string(c.name) == "width 0 is ignored") {
      m_options->SetMainWindowPosition(50, 40, 0, 560);
      SaveOptions();
    } else if (std::string(c.name) == "off the screen") {
      m_options->SetMainWindowPosition(5000, 5000, 700, 560);
      SaveOptions();
    }
    auto frame = Start();
    c.change(*frame, *m_options);
    frame = Restart(std::move(frame));
    c.check(*frame);
    if (std::string(c.name) == "quick-access bar below") {
      SaveScreenshot(*frame, "quick-access-below");
    }
  }
}

// The first close stores a normal placement. The second happens while minimised: the status bar
// setting must be written, but the placement must stay as it was, or the next start would open at
// the geometry of a minimised window.
TEST_F(ApplicationMainFrameTest, ClosingMinimisedKeepsTheStoredPlacement) {
  auto frame = Start();
  frame->setGeometry(50, 40, 700, 560);
  frame = Restart(std::move(frame));
  frame->showMinimized();
  frame->ShowStatusBar(false);
  EXPECT_TRUE(frame->close());
  // Read back from the file, so that the check covers what was written and not what the running
  // store holds.
  const auto options = LoadOptions();
  int32_t left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(options->GetMainWindowPosition(left, top, width, height));
  EXPECT_EQ(QRect(left, top, width, height), QRect(50, 40, 700, 560));
  EXPECT_FALSE(options->GetBooleanOrTrue(kOptionStatusBarVisible));
}

TEST_F(ApplicationMainFrameTest, CloseWithoutSavingWritesNothing) {
  auto frame = Start();
  frame->setGeometry(50, 40, 700, 560);
  frame->CloseWithoutSaving();
  EXPECT_FALSE(frame->isVisible());
  // No file at all is expected, so this also shows that starting a frame writes none.
  EXPECT_FALSE(m_folder.FileExists("QVClient.cfg"));
}

TEST_F(ApplicationMainFrameTest, CloseIsDroppedWhileARequestRuns) {
  auto frame = Start();
  CManualRequestRunner& runner = TestGuiEnvironment().ManualRunner();
  // The manual runner holds the request until RunPending, which keeps the frame busy for as long
  // as the test needs.
  ASSERT_TRUE(runner.Run<int>(frame.get(), [] { return 1; }, [](int) {}));
  // QWidget::close returns false when the close event is ignored. The frame must stay visible and
  // write no options, and the same call succeeds once the request has finished.
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_FALSE(m_folder.FileExists("QVClient.cfg"));
  EXPECT_EQ(TestGuiEnvironment().RunPending(), 1U);
  EXPECT_TRUE(frame->close());
  EXPECT_TRUE(m_folder.FileExists("QVClient.cfg"));
}

// --- registry and menus -----------------------------------------------------------

TEST_F(ApplicationMainFrameTest, ConnectionLossWithNothingRegisteredPostsNothing) {
  // This frame was never created or given options; the registry has to work without either. False
  // stands for "nothing done" in these calls, the null windows included.
  CApplicationMainFrame frame;
  EXPECT_FALSE(frame.AnyWindowRegistered());
  EXPECT_FALSE(frame.NotifyConnectionLost());
  EXPECT_FALSE(frame.ClearWindowRegistry());
  EXPECT_FALSE(frame.RegisterWindow(nullptr));
  EXPECT_FALSE(frame.UnregisterWindow(nullptr));
}

TEST_F(ApplicationMainFrameTest, EachRegisteredDialogIsClosedOnceAfterTheHandler) {
  CApplicationMainFrame frame;
  CCloseDouble first;
  CCloseDouble second;
  // A plain widget can be registered and counts towards the three entries, but it has no
  // CloseDialog to call.
  QWidget plain;
  EXPECT_TRUE(frame.RegisterWindow(&first));
  EXPECT_TRUE(frame.RegisterWindow(&second));
  // A second registration of the same window is refused, otherwise it would be told to close
  // twice.
  EXPECT_FALSE(frame.RegisterWindow(&first));
  EXPECT_TRUE(frame.RegisterWindow(&plain));
  EXPECT_EQ(frame.RegisteredWindowCount(), 3);
  EXPECT_TRUE(frame.NotifyConnectionLost());
  // Still 0 here: the calls are posted and arrive after the handler that noticed the loss has
  // returned.
  EXPECT_EQ(first.closes + second.closes, 0);
  ProcessPosted();
  EXPECT_EQ(first.closes, 1);
  EXPECT_EQ(second.closes, 1);
  // The notification leaves the entries in place, so the plain window can still be taken out,
  // once, and the clearing still finds something to remove.
  EXPECT_TRUE(frame.UnregisterWindow(&plain));
  EXPECT_FALSE(frame.UnregisterWindow(&plain));
  EXPECT_TRUE(frame.ClearWindowRegistry());
  EXPECT_FALSE(frame.AnyWindowRegistered());
}

TEST_F(ApplicationMainFrameTest, ADestroyedDialogIsSkipped) {
  CApplicationMainFrame frame;
  auto gone = std::make_unique<CCloseDouble>();
  auto early = std::make_unique<CCloseDouble>();
  ASSERT_TRUE(frame.RegisterWindow(gone.get()));
  ASSERT_TRUE(frame.RegisterWindow(early.get()));
  early.reset();
  // A destroyed window drops out of the registry without being unregistered.
  EXPECT_EQ(frame.RegisteredWindowCount(), 1);
  EXPECT_TRUE(frame.NotifyConnectionLost());
  // Destroyed between the post and its delivery.
  gone.reset();
  // The call posted for the destroyed dialog must be skipped on delivery. After that the registry
  // is empty, which is why the next notification reports false.
  ProcessPosted();
  EXPECT_FALSE(frame.NotifyConnectionLost());
  // A window made at a freed address is a new entry.
  CCloseDouble fresh;
  EXPECT_TRUE(frame.RegisterWindow(&fresh));
}

TEST_F(ApplicationMainFrameTest, PopupMenuResultFollowsTheFlags) {
  auto frame = Start();
  QMenu menu;
  menu.addAction(frame->GetCommandTable()->Action(kSortCommand));
  struct Case {
    const char* name;
    uint32_t flags;
    int result;
    int runs;
  };
  // With the return flag the chosen id is the result and the command does not run. Without it the
  // result is 1 and the command is posted, so it runs once on delivery. With the no-notify flag
  // the result is also 1, but the command does not run at all.
  const Case cases[] = {{"return command", kTrackReturnCommand | kTrackRightButton, kSortCommand, 0},
                        {"posted to the target", kTrackRightButton, 1, 1},
                        {"no notify", kTrackNoNotify, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame->runs.clear();
    // Sets the choice beforehand, so that the menu does not wait for a user.
    TestGuiEnvironment().ExpectMenu(kSortCommand);
    EXPECT_EQ(frame->TrackPopupMenu(menu, 10, 10, frame->centralWidget(), frame.get(), c.flags), c.result);
    // Zero in all three cases, because even the posted command must not run inside TrackPopupMenu.
    EXPECT_EQ(frame->runs[kSortCommand], 0);
    ProcessPosted();
    EXPECT_EQ(frame->runs[kSortCommand], c.runs);
  }
  // A menu closed without a choice gives 0. The call after it gives 0 too, as there is no menu
  // with that id.
  TestGuiEnvironment().ExpectMenu(0);
  EXPECT_EQ(frame->TrackPopupMenu(menu, 10, 10, frame->centralWidget(), frame.get(), 0), 0);
  EXPECT_EQ(frame->TrackPopupMenu(4711, 0, 10, 10, frame.get(), frame.get(), 0), 0);
}

// --- splitters ------------------------------------------------------------------

class SplitterPlacementTest : public ApplicationMainFrameTest {
 protected:
  void SetUp() override {
    ApplicationMainFrameTest::SetUp();
    // Orientation 0 measures the bar's position along the parent's height, orientation 1 along its
    // width; the expected ratios below depend on this.
    ASSERT_TRUE(m_splitter.Create(&m_parent, 100));
    m_splitter.SetOrientation(0);
  }

  CMapFrame m_frame;
  QWidget m_parent;
  // Declared after m_parent and so destroyed before the widget it was created on.
  CSplitterWindow m_splitter;
};

TEST_F(SplitterPlacementTest, StoredRatioPlacesTheBarWithinItsLimits) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    int height;
    int position;
    bool result;
  };
  // The ratio times the height gives the position: 0.25 * 400 = 100. At height 150 it gives 37.5,
  // which is raised to the minimum of 50. With nothing stored the bar goes to the middle, 400 / 2
  // = 200, whereas a stored text that is zero or no number puts it at the minimum; both report
  // false.
  const Case cases[] = {{"a quarter", "0.25", 400, 100, true},
                        {"raised to 50 and clamped", "0.25", 150, 50, true},
                        {"nothing stored", std::nullopt, 400, 200, false},
                        {"zero", "0", 400, 50, false},
                        {"not a number", "wide", 400, 50, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_frame.stored.clear();
    // Without a stored value the key stays out of the map, so that ReadStoredText reports false
    // instead of giving an empty text.
    if (c.stored) {
      m_frame.stored["View/Split"] = *c.stored;
    }
    m_parent.resize(300, c.height);
    EXPECT_EQ(m_frame.RestoreSplitterPosition(&m_parent, "View", "Split", m_splitter), c.result);
    EXPECT_EQ(m_splitter.Position(), c.position);
    EXPECT_EQ(m_splitter.Minimum(), 50);
    // The limits keep 50 pixels free on both sides, so at height 150 the bar can move between 50
    // and 100.
    EXPECT_EQ(m_splitter.Maximum(), c.height - 50);
  }
  EXPECT_FALSE(m_frame.RestoreSplitterPosition(nullptr, "View", "Split", m_splitter));
}

TEST_F(SplitterPlacementTest, SavedRatioHasFourDecimals) {
  m_parent.resize(300, 400);
  m_splitter.SetPosition(100);
  EXPECT_TRUE(m_frame.SaveSplitterPosition(&m_parent, "View", "Split", m_splitter));
  // 100 of 400 is written as 0.2500, with the zeros kept. The second save measures along the
  // width, where 100 of 300 is cut to 0.3333.
  EXPECT_EQ(m_frame.stored["View/Split"], "0.2500");
  m_splitter.SetOrientation(1);
  m_splitter.SetPosition(100);
  EXPECT_TRUE(m_frame.SaveSplitterPosition(&m_parent, "View", "Side", m_splitter));
  EXPECT_EQ(m_frame.stored["View/Side"], "0.3333");
  EXPECT_FALSE(m_frame.SaveSplitterPosition(nullptr, "View", "Split", m_splitter));
  // A parent without any extent allows no ratio to be formed, so the save is refused.
  m_parent.resize(0, 0);
  EXPECT_FALSE(m_frame.SaveSplitterPosition(&m_parent, "View", "Split", m_splitter));
}

TEST_F(SplitterPlacementTest, BaseFrameAlwaysCentresAndStoresNothing) {
  // Unlike CMapFrame, the plain frame has no storage behind its two text hooks. Restoring
  // therefore falls back to the middle and saving reports false.
  CApplicationMainFrame base;
  m_parent.resize(300, 400);
  EXPECT_FALSE(base.RestoreSplitterPosition(&m_parent, "View", "Split", m_splitter));
  EXPECT_EQ(m_splitter.Position(), 200);
  EXPECT_FALSE(base.SaveSplitterPosition(&m_parent, "View", "Split", m_splitter));
}

// --- status bar and view -----------------------------------------------------------

TEST_F(ApplicationMainFrameTest, DatabasePaneClearedStaysShownAndEmpty) {
  auto frame = Start();
  ASSERT_TRUE(frame->SetDatabasePaneText("Main database"));
  // Hiding the pane first shows that clearing brings it back: it ends up shown, empty and 50 wide,
  // where one might expect it to vanish with its text.
  ASSERT_TRUE(frame->GetStatusBar()->HideDatabasePane());
  EXPECT_TRUE(frame->ClearDatabasePane());
  EXPECT_TRUE(frame->GetStatusBar()->IsPaneShown(1));
  EXPECT_TRUE(frame->GetStatusBar()->PaneText(1).IsEmpty());
  EXPECT_EQ(frame->GetStatusBar()->PaneWidth(1), 50);
  EXPECT_TRUE(frame->SetMessagePaneTextById(61000));
  EXPECT_EQ(std::string(frame->GetStatusBar()->PaneText(0).GetBuffer()), "Ready to work");
  EXPECT_TRUE(frame->ClearMessagePane());
  EXPECT_TRUE(frame->GetStatusBar()->PaneText(0).IsEmpty());
}

TEST_F(ApplicationMainFrameTest, ViewRectLeavesOutTheRibbonAndTheStatusBar) {
  auto frame = Start();
  frame->GetRibbonBar()->SetMinimized(false);
  ASSERT_TRUE(frame->SetMessagePaneText("Ready"));
  ASSERT_TRUE(frame->SetDatabasePaneText("Main"));
  ASSERT_TRUE(frame->GetStatusBar()->SetUserPaneText("alice"));
  ASSERT_TRUE(frame->GetStatusBar()->SetFileCountPaneText("12 files"));
  ProcessPosted();
  const QRect client = frame->rect();
  const int ribbon = frame->GetRibbonBar()->height();
  const int status = frame->GetStatusBar()->height();
  // Without these two checks a bar of height 0 would let the comparisons below pass without
  // proving anything.
  ASSERT_GT(ribbon, 0);
  ASSERT_GT(status, 0);
  // The ribbon's height comes off the top and the status bar's off the bottom. A client area 550
  // high with bars of 100 and 20 leaves 430, starting at y = 100. The central widget has to fill
  // exactly the same rectangle.
  EXPECT_EQ(frame->GetViewRect(), client.adjusted(0, ribbon, 0, -status));
  EXPECT_EQ(frame->centralWidget()->geometry(), client.adjusted(0, ribbon, 0, -status));
  SaveScreenshot(*frame, "expanded-with-status-panes");
  frame->GetRibbonBar()->hide();
  frame->ShowStatusBar(false);
  // Asked without delivering posted events first, so the result has to follow the bars' visibility
  // at once.
  EXPECT_EQ(frame->GetViewRect(), client);
}

// --- ribbon ---------------------------------------------------------------------------

TEST_F(ApplicationMainFrameTest, RibbonControlsNeedARibbonAndAGroup) {
  CTestFrame frame;
  frame.SetOptions(m_options.get());
  // Created without a ribbon, the frame still has a command table. The ribbon calls that follow
  // must each refuse with false, even though the command they name exists.
  ASSERT_EQ(frame.OnCreateWithoutRibbon(), 0);
  frame.GetCommandTable()->Add(kOpenCommand, [] {}, {}, kOpenCommand);
  EXPECT_FALSE(frame.AddQuickAccessButton(kOpenCommand, false, false));
  EXPECT_FALSE(frame.AddRibbonButton(0, kOpenCommand, false));
  EXPECT_FALSE(frame.SaveQuickAccessButtonState(kOpenCommand, kOpenButtonOption));
  EXPECT_FALSE(frame.RestoreRibbonState());
  EXPECT_FALSE(frame.SaveRibbonState());
  ASSERT_TRUE(frame.CreateRibbonBar());
  // Now the ribbon exists and the refusals have other causes: group -1 does not exist, and no
  // command has the id 4711.
  EXPECT_FALSE(frame.AddRibbonButton(-1, kOpenCommand, false));
  EXPECT_FALSE(frame.AddRibbonCheckBox(-1, kOpenCommand, false));
  EXPECT_FALSE(frame.AddQuickAccessButton(4711, false, false));
  EXPECT_TRUE(frame.AddQuickAccessButton(kOpenCommand, false, false));
  EXPECT_FALSE(frame.SaveQuickAccessButtonState(4711, kOpenButtonOption));
  EXPECT_TRUE(frame.SaveRibbonState());
  EXPECT_TRUE(m_options->GetRibbonMinimized() == frame.GetRibbonBar()->IsMinimized());
  // A frame that was neither given options nor created cannot make a ribbon.
  CApplicationMainFrame bare;
  EXPECT_FALSE(bare.CreateRibbonBar());
}

// The option holds "shown", the opposite of the ribbon's hidden flag, so hiding a button stores
// false. Button and option are paired by the call alone: the state of the Save button is stored
// and then applied to the Open button, which becomes hidden.
TEST_F(ApplicationMainFrameTest, QuickAccessButtonStateGoesToItsOption) {
  auto frame = Start();
  frame->GetRibbonBar()->SetQuickAccessHidden(kSaveCommand, true);
  ASSERT_TRUE(frame->SaveQuickAccessButtonState(kSaveCommand, kOpenButtonOption));
  bool shown = true;
  ASSERT_TRUE(m_options->GetBoolean(kOpenButtonOption, shown));
  EXPECT_FALSE(shown);
  ASSERT_TRUE(frame->RestoreQuickAccessButtonState(kOpenCommand, kOpenButtonOption));
  EXPECT_TRUE(frame->GetRibbonBar()->IsQuickAccessHidden(kOpenCommand));
  ASSERT_TRUE(m_options->SetBoolean(kOpenButtonOption, true));
  ASSERT_TRUE(frame->RestoreQuickAccessButtonState(kOpenCommand, kOpenButtonOption));
  EXPECT_FALSE(frame->GetRibbonBar()->IsQuickAccessHidden(kOpenCommand));
}

TEST_F(ApplicationMainFrameTest, MinimisedRibbonPopsATabPageUp) {
  auto frame = Start();
  QTabBar* tabs = frame->GetRibbonBar()->TabBar();
  // While the ribbon is minimised its page is not part of the frame; clicking the tab must open it
  // as a popup.
  QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
  ProcessPosted();
  EXPECT_TRUE(frame->GetRibbonBar()->IsPagePoppedUp());
  SaveScreenshot(*frame, "minimised-page-popped-up");
  // The page pops up in a window of its own.
  SaveScreenshot(*frame->GetRibbonBar()->Page(0)->window(), "popped-up-page");
}

// --- tips, mirroring and help ---------------------------------------------------------

TEST_F(ApplicationMainFrameTest, CommandTipShowsAfterTheRestAndHidesOnLeaving) {
  auto frame = Start();
  frame->GetRibbonBar()->SetMinimized(false);
  ProcessPosted();
  QToolButton* button = frame->RibbonButton(kOpenCommand);
  ASSERT_NE(button, nullptr);
  QHelpEvent qtTip(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
  // The frame has to take Qt's own tooltip event for itself, or a second tip would appear beside
  // the one drawn by the frame.
  EXPECT_TRUE(QApplication::sendEvent(button, &qtTip));

  SendEnter(*button, QPoint(5, 5));
  // The tip is due after 900 of the clock's units. It must be absent at 899 and present one step
  // later, which pins the delay exactly.
  TestGuiEnvironment().Advance(899);
  auto tipShown = [&frame] {
    const CTooltipWindow* tip = frame->findChild<CTooltipWindow*>();
    return tip != nullptr && tip->IsShown();
  };
  EXPECT_FALSE(tipShown());
  TestGuiEnvironment().Advance(1);
  ASSERT_TRUE(tipShown());
  CTooltipWindow* tip = frame->findChild<CTooltipWindow*>();
  const std::vector<QString>& lines = tip->Lines();
  // The title and at least two lines of description, which shows that wrapping took place.
  ASSERT_GE(lines.size(), 3U);
  EXPECT_EQ(lines[0], "Open project");
  QStringList description;
  const QFontMetrics metrics(tip->TipFont());
  // Starts after the title, as the limit of 180 is checked for the description. Joining the lines
  // with blanks must give back the whole text, so no word is lost at a break.
  for (size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].toStdString());
    EXPECT_LE(metrics.horizontalAdvance(lines[i]), 180);
    description.push_back(lines[i]);
  }
  EXPECT_EQ(description.join(' '), "Opens a project from the server with its working folder and every file in it");
  SaveScreenshot(*tip, "command-tip");

  SendLeave(*button);
  EXPECT_FALSE(tip->IsShown());
  // Entering again starts the full wait anew. The same tip window is used again, so the pointer
  // taken above stays valid, and a mouse press hides the tip just as leaving does.
  SendEnter(*button, QPoint(5, 5));
  TestGuiEnvironment().Advance(900);
  EXPECT_TRUE(tip->IsShown());
  QTest::mousePress(button, Qt::LeftButton);
  EXPECT_FALSE(tip->IsShown());
}

TEST_F(ApplicationMainFrameTest, QuickAccessButtonsHaveTipsToo) {
  auto frame = Start();
  QToolBar* bar = frame->GetRibbonBar()->QuickAccessBar();
  QAction* open = nullptr;
  for (QAction* action : bar->actions()) {
    // The actions on this bar carry their command id as data, which leads from the id to the
    // button's widget.
    if (action->data().toInt() == kSaveCommand) {
      open = action;
    }
  }
  ASSERT_NE(open, nullptr);
  auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(open));
  ASSERT_NE(button, nullptr);
  SendEnter(*button, QPoint(3, 3));
  TestGuiEnvironment().Advance(900);
  const CTooltipWindow* tip = frame->findChild<CTooltipWindow*>();
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->IsShown());
  // The text of this command has no line break, so the tip is a title without a description.
  EXPECT_EQ(tip->Lines(), std::vector<QString>{"Save"});
}

// Regression: the tips kept a table that a view had destroyed.
TEST_F(ApplicationMainFrameTest, TipsOfADestroyedTableEnd) {
  auto frame = Start();
  auto table = std::make_unique<CCommandTable>();
  table->Add(kSaveCommand, [] {}, {}, kSaveCommand);
  // Belongs to the central widget and outlives the table, so it can be entered again after the
  // table is gone.
  auto* button = new QToolButton(frame->centralWidget());
  button->setDefaultAction(table->Action(kSaveCommand));
  EXPECT_TRUE(frame->SetupToolTips(table.get()));
  // Setting up the same table again is accepted; a null table is refused.
  EXPECT_TRUE(frame->SetupToolTips(table.get()));
  EXPECT_FALSE(frame->SetupToolTips(nullptr));
  SendEnter(*button, QPoint(2, 2));
  TestGuiEnvironment().Advance(900);
  CTooltipWindow* tip = nullptr;
  // Looks for the tip on show among all tip windows of the frame instead of relying on the first
  // one found.
  for (CTooltipWindow* candidate : frame->findChildren<CTooltipWindow*>()) {
    if (candidate->IsShown()) {
      tip = candidate;
    }
  }
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->Lines(), std::vector<QString>{"Save"});
  table.reset();
  // Destroying the table must take its tip window along, even while it is shown. Entering the
  // button afterwards and waiting the full time must not create a new one.
  EXPECT_EQ(frame->findChildren<CTooltipWindow*>().size(), 0);
  SendEnter(*button, QPoint(2, 2));
  TestGuiEnvironment().Advance(900);
  EXPECT_EQ(frame->findChildren<CTooltipWindow*>().size(), 0);
}

TEST_F(ApplicationMainFrameTest, WrappedWordsStayWithinTheWidth) {
  const QFont font = QApplication::font();
  const QStringList lines =
      CCommandTipManager::WrapText("a Supercalifragilisticexpialidocious-and-then-some word", font, 60);
  // The long word is wider than 60 pixels and has to be split inside. At least three lines show
  // that it was broken and not left to overflow.
  ASSERT_GE(lines.size(), 3);
  const QFontMetrics metrics(font);
  for (const QString& line : lines) {
    SCOPED_TRACE(line.toStdString());
    EXPECT_LE(metrics.horizontalAdvance(line), 60);
  }
  // Blanks are taken out before the comparison because a break between words drops one while a
  // break inside a word adds none. What remains shows that no letter was lost or doubled.
  EXPECT_EQ(lines.join("").remove(' '), QString("aSupercalifragilisticexpialidocious-and-then-someword"));
}

TEST_F(ApplicationMainFrameTest, StatusIsMirroredToTheLinkedFrame) {
  auto a = Start();
  auto b = Start();
  a->SetLinkedFrame(b.get());
  // Linking alone is not enough: the mirror is off until it is enabled, and the call reports
  // false.
  EXPECT_FALSE(a->MirrorStatusToLinkedFrame());
  a->EnableStatusMirror(true);
  ASSERT_TRUE(a->SetMessagePaneText("x"));
  // The copy is posted, so the linked frame still has its old text here and gets the new one on
  // delivery.
  EXPECT_TRUE(b->GetStatusBar()->PaneText(0).IsEmpty());
  ProcessPosted();
  EXPECT_EQ(std::string(b->GetStatusBar()->PaneText(0).GetBuffer()), "x");
  EXPECT_TRUE(b->GetStatusBar()->IsPaneShown(0));
}

// Records where presses arrive, in its own coordinates. Accepting the event ends it here, so that
// it does not travel up to the frame.
class CPressRecorder : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<QPoint> presses;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    presses.push_back(event->position().toPoint());
    event->accept();
  }
};

TEST_F(ApplicationMainFrameTest, FramesOwnPressGoesToTheChildUnderTheCursor) {
  auto frame = Start();
  auto* child = new CPressRecorder(frame->centralWidget());
  child->setGeometry(100, 100, 50, 40);
  child->show();
  // The press goes to the frame in the frame's coordinates. The child must get it as 10,5, which
  // shows that the position is converted on the way.
  const QPoint inFrame = child->mapTo(frame.get(), QPoint(10, 5));
  QTest::mousePress(frame.get(), Qt::LeftButton, Qt::NoModifier, inFrame);
  EXPECT_TRUE(child->presses.empty());
  ProcessPosted();
  EXPECT_EQ(child->presses, std::vector<QPoint>{QPoint(10, 5)});
  // A press the child itself got is not passed on again.
  QTest::mousePress(child, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  ProcessPosted();
  // Two presses and not three: the forwarded one and the direct one, with no extra copy of the
  // direct press.
  EXPECT_EQ(child->presses.size(), 2U);
}

class CActivationFrame : public CApplicationMainFrame {
 public:
  void OnActivateTopLevel(bool active) override {
    // Counts before passing on, so a call that the base class cuts short is counted as well.
    ++calls;
    CApplicationMainFrame::OnActivateTopLevel(active);
  }
  int calls = 0;
};

TEST_F(ApplicationMainFrameTest, ActivationReachesTheLinkedFrameOnce) {
  CActivationFrame a;
  CActivationFrame b;
  // The frames are linked in a circle, which would go round without end if nothing stopped it. The
  // call runs from a to b and back to a, where it ends; that makes two calls for a and one for b.
  a.SetLinkedFrame(&b);
  b.SetLinkedFrame(&a);
  a.OnActivateTopLevel(true);
  EXPECT_EQ(a.calls, 2);
  EXPECT_EQ(b.calls, 1);
}

TEST_F(ApplicationMainFrameTest, HelpTopicOpensItsPage) {
  {
    // The block closes the stream, so the page is completely written before the frame looks for
    // it.
    std::ofstream page(m_folder.PathOf("7.html"));
    page << "<html></html>";
  }
  CHelpFrame frame(m_folder.GetPathString());
  EXPECT_TRUE(frame.ShowHelpTopic(7));
  ASSERT_EQ(TestGuiEnvironment().OpenedUrls().size(), 1U);
  EXPECT_EQ(TestGuiEnvironment().OpenedUrls()[0].toLocalFile().toStdString(), m_folder.PathOf("7.html"));
  // Topic 8 has no page in the folder. The call reports false and the number of opened addresses
  // stays at one.
  EXPECT_FALSE(frame.ShowHelpTopic(8));
  EXPECT_EQ(TestGuiEnvironment().OpenedUrls().size(), 1U);
  EXPECT_FALSE(frame.CloseHelpWindow());
}

}  // namespace
