// The two-way project comparison window over hand-built rows: a data
// manager that is not connected, results handed to the engine, the main
// frame's comparison routines reaching a recording launcher, the request
// runner stepped by hand, and the log-in answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/app/ReportTreeData.h"
#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/FileVersionEntity.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "client/treeimagecompare/HierarchyViewFindDialog.h"
#include "client/treeimagecompare/HierarchyViewPictures.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "client/treeimagecompare/HierarchyViewTwoWay.h"
#include "client/treeimagecompare/HierarchyViewWindows.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "foundation/TextFileManager.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "gui/ResizableDialog.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/CommandToolBar.h"
#include "platform/gui/ResourceImages.h"
#include "support/ProjectTreeFixture.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

using client_test::kBaseTime;
using client_test::kSecond;
using Row = CHierarchyDisplayEntry;
using Entry = CHierarchyViewControlEntry;
using Result = CHierarchyComparisonResultEntry;

// Versions in this fixture are dated one or two seconds to either side of these two points. A
// version dated kFirstTime - kSecond is base + 99 s and so already exists at the first point; one
// dated kFirstTime + kSecond is base + 101 s and exists only at the second. Shifting either
// constant without its neighbours changes which version a side resolves to.
constexpr QVFileTime kFirstTime = kBaseTime + 100 * kSecond;
constexpr QVFileTime kSecondTime = kBaseTime + 500 * kSecond;

std::string Str(const CCoreString& text) { return CoreStringToUtf8(text); }

// What the frame's comparison routines asked of the launcher.
class CRecordingLauncher final : public CComparisonLauncher {
 public:
  // One recorded request. The pointers are borrowed from the test's tree and window, and a routine
  // that has no value for a field passes null or 0, so number carries meaning only for "single"
  // and the versions are null for "local".
  struct Call {
    std::string kind;
    CComparisonCallingPane* pane;
    CFileEntity* file;
    CFileVersionEntity* first;
    CFileVersionEntity* second;
    int32_t number;
  };
  // The routines that return false here record nothing, so a request that reached one of them
  // would show up as a missing entry in calls.
  bool CompareDiskFiles(const CComparisonRequest&, const CCoreString&, const CCoreString&) override { return false; }
  bool CompareWithWorkingCopy(const CComparisonRequest& request, CFileEntity* file) override {
    return Record({"local", request.pane, file, nullptr, nullptr, 0}, request);
  }
  bool CompareThreeVersions(const CComparisonRequest&, CFileEntity*, CFileVersionEntity*, CFileEntity*,
                            CFileVersionEntity*, CFileEntity*, CFileVersionEntity*) override {
    return false;
  }
  bool CompareTwoVersions(const CComparisonRequest& request, CFileEntity* file, CFileVersionEntity* older,
                          CFileVersionEntity* newer) override {
    // The frame's order is kept as it arrived: first is the older version and second the newer,
    // which is what the tests check by version number.
    return Record({"two", request.pane, file, older, newer, 0}, request);
  }
  bool ViewSingleVersion(const CComparisonRequest& request, CFileEntity* file, CFileVersionEntity* version,
                         int32_t number) override {
    return Record({"single", request.pane, file, version, nullptr, number}, request);
  }
  bool CompareMergeVersions(const CComparisonRequest&, CFileEntity*, CFileVersionEntity*, CFileEntity*,
                            CFileVersionEntity*, CFileEntity*, CFileVersionEntity*) override {
    return false;
  }
  bool MergeTwoWay(const CComparisonRequest&, CMergeDataEntity*, CFileEntity*, CFileVersionEntity*, CFileEntity*,
                   CFileVersionEntity*, CFileEntity*, CFileVersionEntity*, CCoreString&, const CCoreString&,
                   int32_t) override {
    return false;
  }
  bool MergeThreeWay(const CComparisonRequest&, CMergeDataEntity*, CFileEntity*, CFileVersionEntity*, CFileEntity*,
                     CFileVersionEntity*, CFileEntity*, CFileVersionEntity*, CCoreString&, const CCoreString&,
                     int32_t) override {
    return false;
  }

  // Runs while the "file window" is open, as the launcher would.
  std::function<void(CComparisonCallingPane*)> during;
  // In order of arrival. An entry is added before the during hook runs, so a hook or a nested
  // request already finds its own call at the back.
  std::vector<Call> calls;

 private:
  // The order matters. The old reopen request is cleared first, so only one raised by the during
  // hook counts; then the hook runs, then the pane is asked to reopen, and the completion is told
  // of success last. The pane may be null, and then only the recording, the hook and the
  // completion take place.
  bool Record(Call call, const CComparisonRequest& request) {
    calls.push_back(call);
    if (request.pane != nullptr) request.pane->ClearReopenRequest();
    if (during) during(request.pane);
    if (request.pane != nullptr) (void)request.pane->ReopenIfRequested();
    if (request.completion) request.completion(true);
    return true;
  }
};

// Gives the frame its launcher and comparison windows as plain members. The pointers it returns
// stay valid only as long as the factory, so it has to outlive the frame that was built with it.
class CTestFactory final : public CClientWindowFactory {
 public:
  // The report dialog shows its progress in the project view.
  std::unique_ptr<CBaseView> CreateProjectView(CMainFrame& /*frame*/) override { return std::make_unique<CBaseView>(); }
  CComparisonLauncher* GetComparisonLauncher() override { return &launcher; }
  CProjectComparisonWindows* GetProjectComparisonWindows() override { return &windows; }
  CRecordingLauncher launcher;
  CHierarchyProjectComparisonWindows windows;
};

// The window with the log-in answered by the test.
class CConnectedTwoWay final : public CHierarchyViewTwoWay {
 public:
  explicit CConnectedTwoWay(QWidget* parent) : CHierarchyViewTwoWay(parent) {}
  // The data manager in these tests has no connection, so the window is told here that it has one;
  // the window's own check is replaced and nothing else is.
  [[nodiscard]] bool IsConnectedToServer() const override { return true; }
};

// Main (1) holds Sub (2) and one file of every kind of change:
//   Main, Sub, arrived.txt (moved in), added.txt, changed.txt, deleted.txt,
//   gone.txt (moved out), old.txt -> new.txt (renamed), tool.exe (changed)
class HierarchyViewTwoWayTest : public client_test::ProjectTreeTest {
 protected:
  // Builds the frame before the tree and gives the window set a way back to that frame. Versions
  // are placed around the two comparison times so that each file has the right state on each side,
  // while the kind of change itself comes from the results that FillAll adds later.
  void SetUp() override {
    RegisterGuiResources();
    // A function-local static is initialised once per process, so the strings are added by the
    // first test only, although SetUp runs for every test.
    static const bool added = [] {
      AddClientStrings(kHierarchyViewStrings);
      return true;
    }();
    (void)added;
    RegisterClientStrings();
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    m_factory.windows.SetMainFrame(m_frame.get());
    database.SetOnline(true);
    manager.SetDatabaseInterface(&database);
    m_main = Root("Main", 1);
    m_sub = Child(m_main, "Sub", 2);
    // The version numbers skip 4 so that a test cannot pass by counting: at kFirstTime the latest
    // version is 3 (base + 99 s), at kSecondTime it is 5 (base + 499 s). Only version 3 has a
    // comment, which lets the strip test see both forms of a version line.
    m_changed = File(m_main, "changed.txt", 12);
    Version(m_changed, 3, kFirstTime - kSecond, 0x11, "fix");
    Version(m_changed, 5, kSecondTime - kSecond, 0x22, "");
    // Its one version is a second later than kFirstTime, so the file has nothing to show on the
    // first side.
    m_added = File(m_main, "added.txt", 10);
    Version(m_added, 1, kFirstTime + kSecond, 0x33, "");
    m_tool = File(m_main, "tool.exe", 14);
    Version(m_tool, 1, kFirstTime - kSecond, 0x44, "");
    Version(m_tool, 2, kSecondTime - kSecond, 0x45, "");
    // These files have one version that is older than both points. Only id 20 goes into Sub, as
    // the place arrived.txt was moved to. The checksum is built from the id, so id 20 gives 0x50 +
    // 20 = 0x64, and no two files of the fixture share one.
    for (const auto& [id, name] : {std::pair{20, "arrived.txt"}, std::pair{11, "deleted.txt"},
                                   std::pair{21, "gone.txt"}, std::pair{13, "new.txt"}}) {
      CFileEntity* file = File(id == 20 ? m_sub : m_main, name, id);
      Version(file, 1, kFirstTime - 2 * kSecond, 0x50 + static_cast<uint32_t>(id), "");
    }
  }
  // The window goes before the base class tears down, since it points at the frame, the data
  // manager and the project tree.
  void TearDown() override { m_window.reset(); }

  // ASSERT_TRUE needs a void function and leaves only this helper when it fails, not the calling
  // test. The version is moved into the file, so no caller keeps a pointer to it.
  static void Version(CFileEntity* file, int32_t number, QVFileTime time, uint32_t crc, const char* comment) {
    auto version = std::make_unique<CFileVersionEntity>();
    version->versionNumber = number;
    version->checkInTime = time;
    version->crc = crc;
    version->comment = comment;
    ASSERT_TRUE(file->AddVersionEntity(std::move(version)));
  }
  // Hands one finished comparison result to the engine, as if the server had replied. Ownership is
  // given up by release(), and the raw pointer comes back only so that a caller can set further
  // fields, as FillAll does with m_moved.
  Result* Add(CHierarchyComparisonManager& engine, int32_t kind, int64_t firstId, int64_t secondId, int64_t parentId,
              const char* name, const char* newName) {
    auto result = std::make_unique<CClientHierarchyComparisonResultEntry>();
    result->m_changeKind = kind;
    result->m_itemType = Result::kFile;
    result->m_firstId = firstId;
    result->m_secondId = secondId;
    result->m_parentId = parentId;
    result->m_databaseId = 7;
    result->m_name = name;
    result->m_newName = newName;
    // Both reply times are the window's own two points, so a version lookup by these times picks,
    // for example, versions 3 and 5 of changed.txt.
    result->m_replyFirstTime = kFirstTime;
    result->m_replySecondTime = kSecondTime;
    result->m_changeTime = kSecondTime;
    EXPECT_TRUE(engine.AddResult(result.get()));
    return result.release();
  }
  // Seven results, one for each file. For adds and deletes the first id is the file and the second
  // its parent; for content changes and renames the second id is the file and the first (9012 for
  // 12) belongs to no file in the tree. A move is two results marked m_moved: the add in Sub and
  // the delete in Main.
  void FillAll(CHierarchyComparisonManager& engine) {
    Add(engine, Result::kAdded, 20, 2, 2, "arrived.txt", "arrived.txt")->m_moved = 1;
    Add(engine, Result::kAdded, 10, 1, 1, "added.txt", "added.txt");
    Add(engine, Result::kContentChanged, 9012, 12, 1, "changed.txt", "changed.txt");
    Add(engine, Result::kDeleted, 11, 1, 1, "deleted.txt", "deleted.txt");
    Add(engine, Result::kDeleted, 21, 1, 1, "gone.txt", "gone.txt")->m_moved = 1;
    Add(engine, Result::kRenamed, 9013, 13, 1, "old.txt", "new.txt");
    Add(engine, Result::kContentChanged, 9014, 14, 1, "tool.exe", "tool.exe");
  }

  // The window over the results, initialised as a modal run would be.
  CConnectedTwoWay& Open(bool local = false, bool fill = true) {
    // Replaces the window of an earlier call, so references taken from a previous Open in the same
    // test are dead after this line.
    m_window = std::make_unique<CConnectedTwoWay>(m_frame.get());
    CConnectedTwoWay& window = *m_window;
    window.m_mainFrame = m_frame.get();
    window.m_dataManager = &manager;
    window.m_project = m_main;
    window.m_firstTime = kFirstTime;
    window.m_secondTime = kSecondTime;
    window.m_localMode = local;
    // Local mode is set in two places, the flag above and this display option; the strip's local
    // file state is tested with both on.
    if (local) window.SetShowLocalState(true);
    window.SetSourceCaption(local ? "Main [Latest Version]" : "Main [L1]");
    window.SetTargetCaption(local ? "Main (Local)" : "Main [L2]");
    if (fill) FillAll(window.GetComparisonManager());
    // Marks the results as ready before the dialog is initialised, so the rows are built from them
    // and not from a request to the server.
    window.GetComparisonManager().Complete();
    EXPECT_TRUE(window.OnInitDialog());
    // OnInitDialog only queues the building of the rows. At least one request must have been
    // waiting, and running it here fills the panes before any test reads them.
    EXPECT_GE(TestGuiEnvironment().RunPending(), 1U);
    // A fixed size keeps the geometry and scrolling tests independent of the platform's default
    // window size. Showing and settling afterwards lets the layout take effect.
    window.resize(1100, 760);
    window.show();
    Settle();
    return window;
  }
  // Every request the window or the frame started has ended.
  static void Settle() {
    // Events can start requests and finished requests can post events, so both are repeated until
    // a round finds no request to run. One pass would leave follow-up work undone.
    do {
      QApplication::processEvents();
    } while (TestGuiEnvironment().RunPending() > 0);
  }
  // The first-pane entry of a name.
  Entry* EntryOf(const char* name) {
    // Looks through the first pane by name, then through the second, and turns a second-pane hit
    // into the first-pane entry with the same row number. Searching for new.txt therefore ends at
    // the entry of old.txt, because both are sides of one row.
    for (Entry* entry : CHierarchyViewBase::TreeOrder(m_window->GetFirstPane())) {
      if (Str(entry->m_row->m_name) == name) return entry;
    }
    for (Entry* entry : CHierarchyViewBase::TreeOrder(m_window->GetSecondPane())) {
      if (Str(entry->m_row->m_name) == name) return m_window->GetFirstPane().FindEntry(entry->GetRowNumber());
    }
    // Reports the failure and returns null; Select checks for that, while tests that use the
    // result directly expect the name to exist.
    ADD_FAILURE() << "no entry " << name;
    return nullptr;
  }
  void Select(const char* name) {
    Entry* entry = EntryOf(name);
    // Stops only this helper. A test that goes on after a failed Select works with the previous
    // selection.
    ASSERT_NE(entry, nullptr);
    m_window->RevealRow(entry);
  }
  // Flattens the strip to one string per line, label, tab, value, with " [red]" added to
  // highlighted lines, so a whole strip can be compared with a list in one check.
  std::vector<std::string> StripLines() {
    std::vector<std::string> lines;
    for (const auto& line : m_window->GetInfoStrip().GetLines()) {
      lines.push_back(Str(line->m_label) + "\t" + Str(line->m_value) + (line->m_highlight ? " [red]" : ""));
    }
    return lines;
  }
  static void Press(QWidget& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The event is sent, not posted, so the window has handled the key when Press returns and its
    // effect can be checked on the next line.
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&window, &event);
  }

  // Members are destroyed in reverse order, so the window goes before the frame and the frame
  // before the factory it was given. The entity pointers below are borrowed from the tree.
  CTestFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CConnectedTwoWay> m_window;
  CProjectEntity* m_main = nullptr;
  CProjectEntity* m_sub = nullptr;
  CFileEntity* m_changed = nullptr;
  CFileEntity* m_added = nullptr;
  CFileEntity* m_tool = nullptr;
};

TEST_F(HierarchyViewTwoWayTest, LayoutFollowsTheWorkingRectangle) {
  auto& window = Open();
  // Everything is measured from the working rectangle and not from the window, since the toolbar
  // can take space at an edge. QRect's right() and bottom() name the last pixel inside, which is
  // why + 1 appears wherever two edges should meet.
  const CPixelRect layout = window.GetLayoutRect();
  const QRect panel = window.GetStatisticsPanel().geometry();
  EXPECT_EQ(panel.height(), 100);
  EXPECT_EQ(panel.left(), layout.left);
  EXPECT_EQ(panel.width(), layout.Width());
  const int widths[] = {300, 360, 360};
  const int groups[] = {8485, 8490, 8481};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(window.GetStatisticsPanel().FindGroup(groups[i]), nullptr);
    EXPECT_EQ(window.GetStatisticsPanel().FindGroup(groups[i])->GetWidth(), widths[i]);
  }
  const QRect first = window.SourceCaptionField().geometry();
  const QRect second = window.TargetCaptionField().geometry();
  // For a rectangle starting at 0 and 1100 wide the middle is 12 + 1076 / 2 = 550. The first
  // caption then ends at 526 and the second starts at 538, a gap of 12 whose centre lies 18 left
  // of the middle, the width of the vertical scroll bar.
  const int middle = layout.left + 12 + (layout.Width() - 24) / 2;
  EXPECT_EQ(first.top(), panel.bottom() + 1 + 12);
  EXPECT_EQ(first.right() + 1, middle - 18 - 6);
  EXPECT_EQ(second.left(), middle - 18 + 6);
  const QRect strip = window.GetInfoStrip().geometry();
  EXPECT_EQ(strip.bottom() + 1, layout.bottom - 12);
  // Integer arithmetic, multiplied before it is divided: a height of 700 gives 11900 / 100 = 119.
  // Dividing first would lose up to 99 pixels from the sum.
  EXPECT_EQ(strip.height(), layout.Height() * 17 / 100);
  const QRect pane = window.GetFirstPane().geometry();
  EXPECT_EQ(pane.top(), first.bottom() + 1 + 6);
  EXPECT_EQ(window.HorizontalScrollBar().geometry().bottom() + 1 + 24, strip.top());
  EXPECT_EQ(window.VerticalScrollBar().width(), 18);
  EXPECT_EQ(window.VerticalScrollBar().x(), window.GetSecondPane().geometry().right() + 1);
  // The project has no labels at these times, so both label names in the title are blank and two
  // spaces remain after the project's name.
  EXPECT_EQ(window.windowTitle(), "Project Comparison View [Main  to ]");
}

TEST_F(HierarchyViewTwoWayTest, StatisticsCountMovesOnceAndPaintAtTheirOffsets) {
  auto& window = Open();
  // The line counts of two rows, as the rows' build would have found them.
  Row* changed = EntryOf("changed.txt")->m_row;
  changed->m_addedLines = 2;
  changed->m_changedLines = 3;
  changed->m_deletedLines = 1;
  changed->m_movedLines = 4;
  EntryOf("added.txt")->m_row;
  // An added file has its real row on the second side, so it is fetched by id from there; the
  // first pane holds only the placeholder.
  Row* added = window.GetDisplayManager().FindSecondRow(10);
  ASSERT_NE(added, nullptr);
  added->m_lineCount = 7;
  // The counts were changed behind the window's back, so the totals have to be worked out again
  // before they are read.
  window.UpdateStatisticsAndCaptions();
  // Changed files are changed.txt and tool.exe. The modifications are 1 add + 1 move + 1 delete +
  // 1 rename + 2 changes = 6. The added lines are 2 + 7 = 9, and the total is 2 + 3 + 1 + 4 + 7 =
  // 17. The moved delete, gone.txt, adds neither to the deletes nor a second time to the moves.
  const CHierarchyViewStatistics& s = window.GetStatistics();
  EXPECT_EQ(s.m_adds, 1U);
  EXPECT_EQ(s.m_moves, 1U);  // the moved add, not counted in the adds
  EXPECT_EQ(s.m_deletes, 1U);
  EXPECT_EQ(s.m_renames, 1U);
  EXPECT_EQ(s.m_changedFiles, 2U);
  EXPECT_EQ(s.m_modifications, 6U);
  EXPECT_EQ(s.m_addedLines, 9U);
  EXPECT_EQ(s.m_totalLines, 17U);
  Select("changed.txt");
  // repaint() draws at once, whereas update() would wait for the event loop, and the list of drawn
  // statistics is read straight afterwards.
  window.GetStatisticsPanel().repaint();
  const auto& drawn = window.DrawnStatistics();
  ASSERT_EQ(drawn.size(), 16U);
  const CPixelRect project = window.GetStatisticsPanel().FindGroup(8485)->GetRect();
  const CPixelRect text = window.GetStatisticsPanel().FindGroup(8490)->GetRect();
  EXPECT_EQ(drawn[0].stringId, 8431);
  EXPECT_EQ(drawn[0].x, project.left + 12);
  // The value positions are lower bounds: a value may be pushed right by a long label but never
  // starts left of its column's offset.
  EXPECT_GE(drawn[0].valueX, project.left + 72);
  EXPECT_EQ(drawn[4].stringId, 8432);
  EXPECT_EQ(drawn[4].value, 2);
  EXPECT_GE(drawn[4].valueX, project.left + 224);
  EXPECT_EQ(drawn[10].stringId, 8437);
  EXPECT_EQ(drawn[10].value, 17);
  EXPECT_EQ(drawn[10].x, text.left + 174);
  EXPECT_GE(drawn[10].valueX, text.left + 284);
  EXPECT_EQ(drawn[6].y, text.top + 5);
  // Regression: with fixed offsets long labels ran into their values ("Changed Files:2").
  const QFontMetrics metrics(window.GetStatisticsPanel().font());
  // The label is measured with the panel's own font, so the check holds for whatever font the
  // platform supplies.
  for (const auto& statistic : drawn) {
    SCOPED_TRACE(statistic.stringId);
    EXPECT_GT(statistic.valueX, statistic.x + metrics.horizontalAdvance(HierarchyViewQText(statistic.stringId)));
  }
  // A column's values stay in line.
  for (size_t first : {0U, 4U, 6U, 11U}) {
    SCOPED_TRACE(first);
    EXPECT_EQ(drawn[first + 1].x, drawn[first].x);
    EXPECT_EQ(drawn[first + 1].valueX, drawn[first].valueX);
  }
  (void)SaveScreenshot(window, "statistics-and-selected-changed-file");
  window.m_showProjectStatistics = false;
  window.GetStatisticsPanel().repaint();
  // Ten of the sixteen are left, so the project group accounts for the first six, and index 6
  // above is where the text group starts.
  EXPECT_EQ(window.DrawnStatistics().size(), 10U);
  EXPECT_EQ(window.DrawnStatistics().front().stringId, 8434);
}

TEST_F(HierarchyViewTwoWayTest, StripDescribesTheSelectedRowByItsKind) {
  auto& window = Open();
  struct Case {
    const char* name;
    std::vector<std::string> lines;
  };
  // Most kinds show the time of the change, which Add sets to kSecondTime. A changed file shows
  // when its ending version was checked in, one second earlier, so the two strings differ and
  // cannot be confused.
  const std::string date = Str(FormatFileTimeText(kSecondTime, true, true));
  const std::string checkIn = Str(FormatFileTimeText(kSecondTime - kSecond, true, true));
  const Case cases[] = {
      {"added.txt", {"Added File:\tadded.txt", "Parent:\tMain\\Main", "Date:\t" + date, "User Name:\t"}},
      {"arrived.txt", {"Moved File:\tarrived.txt", "Parent:\tMain\\Main\\Sub", "Date:\t" + date, "User Name:\t"}},
      {"old.txt",
       {"Renamed File:\told.txt", "Parent:\tMain\\Main", "Old Name:\told.txt", "New Name:\tnew.txt", "Date:\t" + date,
        "User Name:\t"}},
      {"changed.txt",
       {"Changed File:\tchanged.txt", "Parent:\tMain\\Main", "Starting Version:\tVersion 3 ( fix )",
        "Ending Version:\tVersion 5", "Date:\t" + checkIn, "User Name:\t"}},
  };
  // Version 3 has a comment and gets it in brackets, while version 5 has an empty one and shows
  // the number alone. The moved file's parent ends in Sub, the folder it arrived in.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.name);
    EXPECT_EQ(StripLines(), c.lines);
  }
  // The placeholder of the added file shows the row opposite it.
  Entry* placeholder = EntryOf("added.txt");
  ASSERT_EQ(placeholder->m_row->m_rowKind, Row::RowAbsent);
  // The row is passed directly here, without a selection, and the true result says that the strip
  // had something to show for a placeholder.
  EXPECT_TRUE(window.UpdateInfoStrip(placeholder));
  EXPECT_EQ(StripLines().front(), "Added File:\tadded.txt");
  EXPECT_FALSE(window.GetInfoStrip().UsesNonAsciiFace());
  window.GetInfoStrip().AddLine(QStringLiteral("Added File:\t\u30D5\u30A1\u30A4\u30EB"), false);
  // One line outside ASCII switches the whole strip to the other typeface; the line font stays at
  // 12 pixels.
  EXPECT_TRUE(window.GetInfoStrip().UsesNonAsciiFace());
  EXPECT_EQ(window.GetInfoStrip().LineFont().pixelSize(), 12);
}

// Regression: a value began at the label's width from the strip's edge, not from the label's start, and
// ran into it ("Starting Version:Version 3").
TEST_F(HierarchyViewTwoWayTest, StripValuesStartAfterTheirLabels) {
  auto& window = Open();
  CHierarchyViewInfoDisplay& strip = window.GetInfoStrip();
  // One label is ordinary and the other is meant to be wider than the label column, so the value's
  // start has to follow the label and not only the column.
  for (const QString& label : {QStringLiteral("Starting Version:"), QStringLiteral("A label longer than the column:")}) {
    SCOPED_TRACE(label.toStdString());
    strip.ClearLines();
    // Highlighted, so the value is the only red on the strip.
    strip.AddLine(label + QStringLiteral("\tVersion 3"), true);
    strip.repaint();
    const QImage image = GrabImage(strip);
    // Starts at the image's width, meaning no red found. Each hit narrows the inner loop, so later
    // rows look only further left and the leftmost red pixel of the whole strip remains. The
    // colour limits leave room for smoothed glyph edges.
    int firstRed = image.width();
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < firstRed; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel.red() > 150 && pixel.green() < 110 && pixel.blue() < 110) firstRed = x;
      }
    }
    ASSERT_LT(firstRed, image.width());
    // The label starts 24 pixels in, and 2 more must stay free: for a label 100 pixels wide the
    // value's first red pixel has to lie beyond 126.
    EXPECT_GT(firstRed, 24 + QFontMetrics(strip.LineFont()).horizontalAdvance(label) + 2);
  }
}

TEST_F(HierarchyViewTwoWayTest, LocalStripShowsTheStateThatWins) {
  auto& window = Open(true);
  Row* row = EntryOf("changed.txt")->m_row;
  struct Case {
    uint8_t checkedOut, renegade, stale, missing;
    const char* line;
  };
  // Flags of lower rank stay set in each case, which proves the order renegade, stale, missing,
  // checked out. The first case has all four on and must still read Renegade. Checked Out, the
  // last, is the only state not highlighted.
  for (const Case& c : {Case{1, 1, 1, 1, "Local File State:\tRenegade [red]"},
                        Case{1, 0, 1, 1, "Local File State:\tStale [red]"},
                        Case{1, 0, 0, 1, "Local File State:\tMissing [red]"},
                        Case{1, 0, 0, 0, "Local File State:\tChecked Out"}}) {
    SCOPED_TRACE(c.line);
    row->m_checkedOut = c.checkedOut;
    row->m_renegade = c.renegade;
    row->m_stale = c.stale;
    row->m_missing = c.missing;
    // The strip is filled on selection, so the row is selected again after its flags change;
    // otherwise the lines of the previous case would be compared.
    Select("changed.txt");
    const std::vector<std::string> lines = StripLines();
    ASSERT_GE(lines.size(), 4U);
    // In local mode the latest version is the starting side and the file on disk the ending one,
    // so version 5 moves to where version 3 stands in a comparison of two points.
    EXPECT_EQ(lines[2], "Starting Version:\tVersion 5");
    EXPECT_EQ(lines[3], "Ending Version:\tLocal File");
    EXPECT_EQ(lines.back(), c.line);
  }
  // The last case left the row checked out only, so adding renegade gives a highlighted line to
  // read the colour from.
  row->m_missing = 0;
  row->m_renegade = 1;
  Select("changed.txt");
  EXPECT_EQ(window.GetInfoStrip().m_highlightColour, QColor(255, 0, 0));
  (void)SaveScreenshot(window, "local-mode");
}

TEST_F(HierarchyViewTwoWayTest, PanesMoveTogether) {
  auto& window = Open();
  CHierarchyViewControl& first = window.GetFirstPane();
  CHierarchyViewControl& second = window.GetSecondPane();
  // Next Change visits the placeholder rows too.
  std::vector<int32_t> kinds;
  // With nothing selected and the list at its top, the first F8 has to search from the beginning.
  first.SetSelected(nullptr);
  (void)first.SetTopRowAt(0);
  for (int i = 0; i < 4; ++i) {
    Press(window, Qt::Key_F8);
    ASSERT_NE(first.GetSelected(), nullptr);
    kinds.push_back(first.GetSelected()->GetRowKind());
    EXPECT_EQ(second.GetSelected()->GetRowNumber(), first.GetSelected()->GetRowNumber());
  }
  // The first change from the top is an added file, which on the first pane is an absent row. This
  // shows that the search stops at rows that have no file on this side.
  EXPECT_EQ(kinds[0], Row::RowAbsent);
  window.CollapseAll();
  EXPECT_EQ(first.GetTopIndex(), 0);
  EXPECT_EQ(second.GetTopIndex(), 0);
  ASSERT_NE(first.GetEntryAt(0), nullptr);
  // Collapsing everything keeps the top entry open, so its direct children can still be seen.
  EXPECT_TRUE(first.GetEntryAt(0)->IsExpanded());
  EXPECT_EQ(first.GetVisibleCount(), second.GetVisibleCount());
  window.ExpandAll();
  // The wheel near the end leaves the second-to-last row at the top.
  const int32_t count = first.GetVisibleCount();
  // Qt reports one wheel notch as 120, negative towards the user. Only one pane gets the wheel,
  // yet both must end at the same row; with the fixture's nine rows shown, that is index 7.
  window.OnPaneWheel(first, -120);
  window.OnPaneWheel(first, -120);
  EXPECT_EQ(first.GetTopIndex(), count - 2);
  EXPECT_EQ(second.GetTopIndex(), count - 2);
  // Page Down moves a page less one row.
  window.GetFirstPane().resize(window.GetFirstPane().width(), 10 + 18 * 3);
  (void)window.ScrollToRow(0);
  Press(window, Qt::Key_PageDown);
  // The pane was made 10 + 18 * 3 = 64 high, so (64 - 10) / 18 = 3 rows fit and the page moves 3 -
  // 1 = 2, keeping one row in sight as an anchor.
  EXPECT_EQ(first.GetTopIndex(), (first.height() - 10) / 18 - 1);
  // Arrows move the first pane's selection and the second follows.
  window.SelectRowAt(0);
  Press(window, Qt::Key_Down);
  // The entries are compared by pointer within the first pane, but by row number across the panes,
  // because each pane has entries of its own.
  EXPECT_EQ(first.GetSelected(), first.GetEntryAt(1));
  EXPECT_EQ(second.GetSelected()->GetRowNumber(), first.GetSelected()->GetRowNumber());
}

TEST_F(HierarchyViewTwoWayTest, ShowDifferencesGoesThroughTheFrameWithThisWindowAsPane) {
  auto& window = Open();
  auto& calls = m_factory.launcher.calls;
  Select("changed.txt");
  Press(window, Qt::Key_D, Qt::ControlModifier);
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].kind, "two");
  // The window passes itself as the calling pane. That is the link through which a file window can
  // later ask it for the next file or a reopen.
  EXPECT_EQ(calls[0].pane, &window);
  EXPECT_EQ(calls[0].first->versionNumber, 3);
  EXPECT_EQ(calls[0].second->versionNumber, 5);
  // The added file's placeholder on the first pane views the version alone
  // with the added kind.
  Select("added.txt");
  ASSERT_TRUE(window.ShowDifferences(window.GetFirstPane().GetSelected()));
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[1].kind, "single");
  EXPECT_EQ(calls[1].file, m_added);
  // For a single version the number handed over is the row's kind, taken from the real row of the
  // added file and not from the absent row that was selected.
  EXPECT_EQ(calls[1].number, Row::RowAdded);
  // A reopen asked for during the file window shows the newly selected row
  // once it has closed.
  Select("changed.txt");
  // The recorder calls this after clearing old requests, so the request made here is still set
  // when it asks the pane to reopen. The hook is emptied first; without that, the reopened
  // comparison would run it again and ask for yet another.
  m_factory.launcher.during = [this](CComparisonCallingPane* pane) {
    m_factory.launcher.during = nullptr;
    Select("tool.exe");
    pane->RequestReopen();
  };
  ASSERT_TRUE(window.ShowDifferences(window.GetFirstPane().GetSelected()));
  // Still three: the reopen is deferred to the event loop, so the fourth call appears only once
  // events are processed and this call has fully returned.
  EXPECT_EQ(calls.size(), 3U);
  QApplication::processEvents();
  ASSERT_EQ(calls.size(), 4U);
  EXPECT_EQ(calls[3].file, m_tool);
  EXPECT_FALSE(window.IsReopenRequested());
  // The flag is read for each request, so switching it on an open window is enough to send the
  // next comparison to the working copy.
  window.m_localMode = true;
  Select("changed.txt");
  ASSERT_TRUE(window.ShowDifferences(window.GetFirstPane().GetSelected()));
  EXPECT_EQ(calls.back().kind, "local");
}

TEST_F(HierarchyViewTwoWayTest, AdjacentFilePutsTheOlderVersionFirst) {
  auto& window = Open();
  Select("old.txt");
  CComparisonCallingPane::CAdjacentFile next;
  // Moves from old.txt to the following file and also selects it, so a later call continues from
  // there and the caller has to select again to repeat a step.
  ASSERT_TRUE(window.GetAdjacentFile(true, &next));
  EXPECT_EQ(Str(next.title), "tool.exe");
  EXPECT_EQ(next.version1->versionNumber, 1);
  EXPECT_EQ(next.version2->versionNumber, 2);
  // rfind with a start position of 0 can match only at the beginning, so this is a test for the
  // prefix; the date that follows is left open.
  EXPECT_EQ(Str(next.caption1).rfind("Version 1 - ", 0), 0U);
  EXPECT_EQ(Str(next.caption2).rfind("Version 2 - ", 0), 0U);
  EXPECT_EQ(window.GetFirstPane().GetSelected(), EntryOf("tool.exe"));
  // Versions given the wrong way round are swapped with their captions.
  Result* result = EntryOf("tool.exe")->m_row->m_result;
  // With the reply times exchanged the first side finds version 2 and the second version 1. The
  // pair must still come out older first, and each caption must follow its version.
  std::swap(result->m_replyFirstTime, result->m_replySecondTime);
  Select("old.txt");
  ASSERT_TRUE(window.GetAdjacentFile(true, &next));
  EXPECT_EQ(next.version1->versionNumber, 1);
  EXPECT_EQ(Str(next.caption1).rfind("Version 1 - ", 0), 0U);
  Select("tool.exe");
  CComparisonCallingPane::CAdjacentFile none;
  // tool.exe is the last file, so there is no wrapping round; the call fails and leaves the output
  // as it was constructed.
  EXPECT_FALSE(window.GetAdjacentFile(true, &none));
  EXPECT_EQ(none.version1, nullptr);
}

TEST_F(HierarchyViewTwoWayTest, ViewFileRefusesProgramsRenamesAndHugeLocalFiles) {
  auto& window = Open();
  Select("tool.exe");
  // Three rows, three answers: a program is refused by its type, a renamed file by its kind of
  // change, and a changed text file is allowed.
  EXPECT_FALSE(window.CanViewFile());
  Select("old.txt");
  EXPECT_FALSE(window.CanViewFile());
  Select("changed.txt");
  EXPECT_TRUE(window.CanViewFile());
  // Regression: a local file above the text limit was read whole into
  // memory; it is refused with 8788 before anything is read.
  window.m_localMode = true;
  // In local mode the file is looked up in the project's working folder, so this points the
  // project at the test's temporary folder, where the large file is made under the same name.
  m_main->effectiveWorkingFolder = FromQString(QString::fromStdString(m_folder.GetPath()), false);
  QFile huge(QString::fromStdString(m_folder.PathOf("changed.txt")));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  // One byte above the limit is the smallest size that must be refused. resize() sets the length
  // without the test having to build that much data in memory.
  ASSERT_TRUE(huge.resize(CTextFileManager::kMaxTextBytes + 1));
  huge.close();
  // Makes the second pane's entry the one to view, since the file on disk stands on that side in
  // local mode.
  window.OnRowSelected(window.GetSecondPane(), window.GetSecondPane().GetSelected());
  // Announced before the call, because the message comes up inside ViewFile and has to be answered
  // there.
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("An error occurred attempting to view file 'changed.txt'."), 1);
  EXPECT_FALSE(window.ViewFile());
  huge.remove();
}

TEST_F(HierarchyViewTwoWayTest, FindWrapsAndReportsWhatItCannotFind) {
  auto& window = Open();
  CHierarchyViewControl& pane = window.GetFirstPane();
  CHierarchyViewFindDialog dialog(&window, &pane, m_frame.get());
  ASSERT_TRUE(dialog.OnInitDialog());
  struct Case {
    const char* pattern;
    bool ignoreCase;
    const char* found;
  };
  // This is the last row, so the first search can succeed only by wrapping to the top. The next
  // starts from arrived.txt, and the third starts on changed.txt, its only match, and has to come
  // all the way round to it.
  Select("tool.exe");
  for (const Case& c : {Case{"*.TXT", true, "arrived.txt"}, Case{"CH*", true, "changed.txt"},
                        Case{"ch?nged.*", false, "changed.txt"}}) {
    SCOPED_TRACE(c.pattern);
    dialog.NameField().SetText(c.pattern);
    dialog.IgnoreCaseBox().setChecked(c.ignoreCase);
    ASSERT_TRUE(dialog.FindNext(true));
    EXPECT_EQ(Str(pane.GetSelected()->m_row->m_name), c.found);
  }
  // The last pattern is stored in the frame's options, which outlive this dialog.
  EXPECT_EQ(Str(m_frame->GetClientOptions()->GetProjectTreeFindText()), "ch?nged.*");
  // Backwards from the top expands all and searches from the last row.
  window.CollapseAll();
  window.SelectRowAt(0);
  dialog.NameField().SetText("deleted.txt");
  ASSERT_TRUE(dialog.FindNext(false));
  EXPECT_EQ(Str(pane.GetSelected()->m_row->m_name), "deleted.txt");
  // Not found: the message, the scroll position back, no selection.
  (void)window.ScrollToRow(1);
  dialog.NameField().SetText("*.png");
  dialog.IgnoreCaseBox().setChecked(false);
  TestGuiEnvironment().ExpectMessageBox(QRegularExpression::escape(QStringLiteral("The name '*.png' was not found.")), 1);
  EXPECT_FALSE(dialog.FindNext(true));
  EXPECT_EQ(pane.GetSelected(), nullptr);
  EXPECT_EQ(pane.GetTopIndex(), 1);
  // Previous is off on the entry at index 0.
  dialog.NameField().SetText("Main");
  // Starts below the target so that the backward search ends at index 0, above which there is no
  // entry for Previous to go to.
  window.SelectRowAt(3);
  ASSERT_TRUE(dialog.FindNext(false));
  EXPECT_FALSE(dialog.PreviousButton().isEnabled());
  dialog.show();
  QApplication::processEvents();
  (void)SaveScreenshot(dialog, "find-dialog");
  dialog.hide();
}

TEST_F(HierarchyViewTwoWayTest, BuildFailuresAreNotReportedAsNoChanges) {
  // Both versions have the checksum 0x77, so a reported content change turns out to be none once
  // the two sides are looked up, and no row is left.
  CFileEntity* same = File(m_main, "same.txt", 15);
  Version(same, 1, kFirstTime - kSecond, 0x77, "");
  Version(same, 2, kSecondTime - kSecond, 0x77, "");
  struct Case {
    const char* trace;
    bool withResult;
    const char* message;
  };
  for (const Case& c : {Case{"a change of equal content: no differences", true,
                             "There are no changes between 'Main [L1]' and 'Main [L2]'."},
                        // Regression: a failed comparison showed "no changes"; it
                        // reports the failure with the project's name.
                        Case{"the server's comparison fails", false,
                             "A problem was encountered while creating the display for 'Main'."}}) {
    SCOPED_TRACE(c.trace);
    // Set up by hand, not with Open, because Open fills in its own results, marks them complete
    // and expects the rows to be built. Each case gets a new window and a fresh state.
    auto window = std::make_unique<CConnectedTwoWay>(m_frame.get());
    window->m_mainFrame = m_frame.get();
    window->m_dataManager = &manager;
    window->m_project = m_main;
    window->m_firstTime = kFirstTime;
    window->m_secondTime = kSecondTime;
    window->SetSourceCaption("Main [L1]");
    window->SetTargetCaption("Main [L2]");
    if (c.withResult) {
      Add(window->GetComparisonManager(), Result::kContentChanged, 9015, 15, 1, "same.txt", "same.txt");
    }
    TestGuiEnvironment().ExpectMessageBox(QRegularExpression::escape(QString::fromLatin1(c.message)), 1);
    // Initialising succeeds in both cases; the outcome is known only when the queued request has
    // run in Settle, and the message appears there.
    ASSERT_TRUE(window->OnInitDialog());
    Settle();
    EXPECT_FALSE(window->IsInitialised());
    // Checked once per case, so a message missing from the first cannot be covered by the second.
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  }
}

TEST_F(HierarchyViewTwoWayTest, SetUpsGiveTheirCaptionsAndTitles) {
  CLabelEntity* first = Label(m_main, "L1", 50, kFirstTime);
  CLabelEntity* second = Label(m_main, "L2", 51, kSecondTime);
  CProjectComparisonCaptions captions{"Main [L1]", {}, "Main [L2]"};
  // The title takes its names from labels at exactly these times, so the labels' own times are
  // passed and not the names.
  auto window = CreateTwoWayComparisonWindow(m_frame.get(), nullptr, m_main, captions, first->time, second->time);
  ASSERT_NE(window, nullptr);
  window->UpdateTitle();
  EXPECT_EQ(window->windowTitle(), "Project Comparison View [Main L1 to L2]");
  // One second past the last label, no label matches any more and the title falls back to the
  // latest version.
  window->m_secondTime = kSecondTime + kSecond;
  window->UpdateTitle();
  EXPECT_EQ(window->windowTitle(), "Project Comparison View [Main L1 to Latest Version]");
  auto local = CreateLocalComparisonWindow(m_frame.get(), nullptr, m_main, captions);
  ASSERT_NE(local, nullptr);
  EXPECT_TRUE(local->m_localMode);
  // The local set-up also turns on the collecting of file states, without which the rows would
  // have no checked-out or stale flags to show.
  EXPECT_EQ(local->GetDisplayManager().m_collectLocalStatus, 1);
  local->UpdateTitle();
  EXPECT_EQ(local->windowTitle(), "Project Comparison View [Main Latest Version to Local]");
  auto results = CreateResultsComparisonWindow(m_frame.get(), nullptr, "Project Comparison View for Change Set [CS]",
                                               captions);
  ASSERT_NE(results, nullptr);
  results->UpdateTitle();
  // A window over ready results uses the title it was given unchanged, as it has no two points in
  // time to name.
  EXPECT_EQ(results->windowTitle(), "Project Comparison View for Change Set [CS]");
  EXPECT_TRUE(results->m_alternateHelp);
  // Ready results that give no rows open no window.
  CHierarchyProjectComparisonWindows windows;
  windows.SetMainFrame(m_frame.get());
  // The callback adds nothing to the engine, so there are no rows and the call returns false
  // without running a dialog.
  EXPECT_FALSE(windows.RunResults(nullptr, "t", captions, [](CHierarchyComparisonManager&) {}));
  EXPECT_EQ(CreatePeriodDialog(m_frame.get(), nullptr, nullptr), nullptr);
}

TEST_F(HierarchyViewTwoWayTest, TheFrameOpensTheWindowThroughTheFactory) {
  CLabelEntity* first = Label(m_main, "L1", 50, kFirstTime);
  CLabelEntity* second = Label(m_main, "L2", 51, kSecondTime);
  // Either order gives the earlier label as the first side.
  for (const auto& [a, b] : {std::pair{first, second}, std::pair{second, first}}) {
    // Set inside the dialog's callback and checked after the call, since the expectations in the
    // callback prove nothing if it never ran.
    bool shown = false;
    // The callback has to be in place before CompareLabels, because the window runs modally inside
    // that call and the test gets control only through the callback.
    TestGuiEnvironment().ExpectDialog(QStringLiteral("4084"), [&](QDialog& dialog) {
      auto& window = dynamic_cast<CHierarchyViewTwoWay&>(dialog);
      shown = true;
      EXPECT_EQ(window.m_firstTime, kFirstTime);
      EXPECT_EQ(window.m_secondTime, kSecondTime);
      EXPECT_EQ(Str(window.GetSourceCaption()), "Main [L1]");
      EXPECT_EQ(Str(window.GetTargetCaption()), "Main [L2]");
      EXPECT_EQ(window.windowTitle(), "Project Comparison View [Main L1 to L2]");
      // The rows' request ends; the window closes itself.
      Settle();
    });
    // The frame's data manager is not connected: the build fails.
    TestGuiEnvironment().ExpectMessageBox(QStringLiteral("A problem was encountered*"), 1);
    // True means that the window was opened. The failed build is reported by the message and does
    // not change the result.
    EXPECT_TRUE(m_frame->CompareLabels(nullptr, m_main, a, b));
    Settle();
    EXPECT_TRUE(shown);
  }
  // The same label twice opens nothing; a label with now: "Latest Version".
  EXPECT_FALSE(m_frame->CompareLabels(nullptr, m_main, first, first));
  TestGuiEnvironment().ExpectDialog(QStringLiteral("4084"), [&](QDialog& dialog) {
    auto& window = dynamic_cast<CHierarchyViewTwoWay&>(dialog);
    EXPECT_EQ(Str(window.GetTargetCaption()), "Main [Latest Version]");
    Settle();
  });
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("A problem was encountered*"), 1);
  // A null second label stands for the present time, which is why the target caption names the
  // latest version.
  EXPECT_TRUE(m_frame->CompareLabels(nullptr, m_main, first, nullptr));
  Settle();
  // An empty working folder: 8673 and no window.
  m_main->effectiveWorkingFolder = FromQString(QString::fromStdString(m_folder.PathOf("empty")) + "/", false);
  // The folder exists but holds no files, so what is refused is an empty folder and not a missing
  // one.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_folder.PathOf("empty"))));
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("The working folder * is empty."), 1);
  EXPECT_FALSE(m_frame->CompareProjectWithLocal(nullptr, m_main));
}

TEST_F(HierarchyViewTwoWayTest, ContextMenuRunsTheChosenCommand) {
  auto& window = Open();
  window.CollapseAll();
  // Counted while collapsed, so that the chosen command, Expand All, has a visible effect to
  // measure.
  const int32_t collapsed = window.GetFirstPane().GetVisibleCount();
  TestGuiEnvironment().ExpectMenu(6122, {{6126, QStringLiteral("&Next Change\tF8")},
                                         {6129, QStringLiteral("&Previous Change\tF7")},
                                         {6125, QStringLiteral("&Find Project/File...\tCtrl+F")},
                                         {6123, QStringLiteral("&Show Differences...")},
                                         {6135, QStringLiteral("&View File...")},
                                         {6122, QStringLiteral("&Expand All")},
                                         {6120, QStringLiteral("&Collapse All")},
                                         {6131, QStringLiteral("Publish to PDF...")}});
  // Calls the handler directly with the first entry. The expected menu picks 6122, and the larger
  // row count afterwards shows that the command reached the window and was not merely listed.
  window.OnRowContextMenu(window.GetFirstPane(), window.GetFirstPane().GetEntryAt(0), QPoint(10, 10));
  EXPECT_GT(window.GetFirstPane().GetVisibleCount(), collapsed);
}

TEST_F(HierarchyViewTwoWayTest, ToolbarLayoutGoesToOption80UnderKey13AndComesBack) {
  auto& window = Open();
  CCommandToolBar* bar = window.GetToolBar();
  ASSERT_NE(bar, nullptr);
  CCommandTable* table = window.GetCommandTarget();
  ASSERT_NE(table, nullptr);
  // The four commands show their captions; Help its icon alone.
  for (const int id : {6126, 6129, 6125, 6123, 9}) {
    SCOPED_TRACE(id);
    // A toolbar shows an action through a button it makes itself, so the style is read from that
    // widget and not from the action.
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(table->Action(id)));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolButtonStyle(), id == 9 ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
  }
  CClientInterfaceOptions& options = *m_frame->GetClientOptions();
  CCoreString layout;
  // A missing entry and an empty one both count as no stored layout, so the test does not depend
  // on which of them the options return.
  EXPECT_FALSE(options.GetDialogLayout(13, layout) && !layout.IsEmpty());
  // The user put the bar at the left and hid nothing; closing writes it.
  bar->setOrientation(Qt::Vertical);
  // Closing is what stores the layout. The orientation alone changes nothing in the options until
  // then.
  window.close();
  ASSERT_TRUE(options.GetDialogLayout(13, layout));
  EXPECT_EQ(Str(layout), "side=left visible=1");
  // The three-way window's key is not touched.
  CCoreString other;
  EXPECT_FALSE(options.GetDialogLayout(14, other) && !other.IsEmpty());
  // The next window opens with the bar where it was left.
  auto& again = Open();
  // The second Open destroyed the first window, so window, bar and table may not be used from here
  // on. The frame and its options were kept, and they carry the position across.
  ASSERT_NE(again.GetToolBar(), nullptr);
  EXPECT_EQ(again.GetToolBar()->orientation(), Qt::Vertical);
  EXPECT_EQ(again.ToolBarPosition(), kBarPositionLeft);
  (void)SaveScreenshot(again, "two-way-toolbar-left");
}

TEST_F(HierarchyViewTwoWayTest, PublishToPdfWritesTheReportOfBothPanes) {
  // The report shows its progress in the project view, which the frame
  // makes when it is created.
  m_frame->SetLogInAtStart(false);
  // Logging in at the start is switched off before this call, as creating the frame would
  // otherwise begin with a log-in that nothing here answers.
  ASSERT_TRUE(m_frame->Create());
  ASSERT_NE(m_frame->GetProjectView(), nullptr);
  auto& window = Open();
  CClientInterfaceOptions& options = *m_frame->GetClientOptions();
  (void)options.SetPdfReportFile(FromQString(QString::fromStdString(m_folder.PathOf("")), false));
  (void)options.SetPdfReportChangesOnly(true);
  (void)options.SetPdfReportIncludeFileChanges(false);
  CCommandTable* table = window.GetCommandTarget();
  ASSERT_NE(table, nullptr);
  // Refreshes the enabled states from the window; the action is read directly below and no menu
  // has been opened to update it.
  table->UpdateAll();
  ASSERT_TRUE(table->Action(6131)->isEnabled());
  // What the report reads of the window: every entry of both panes in
  // tree order, the moved add marked, the placeholders without names.
  CReportTreeData tree;
  ASSERT_TRUE(window.Snapshot(&tree));
  EXPECT_EQ(tree.projectName, "Main");
  EXPECT_EQ(tree.sourceCaption, "Main [L1]");
  EXPECT_EQ(tree.targetCaption, "Main [L2]");
  EXPECT_EQ(tree.adds, 1);
  EXPECT_EQ(tree.moves, 1);
  const std::vector<Entry*> left = CHierarchyViewBase::TreeOrder(window.GetFirstPane());
  const std::vector<Entry*> right = CHierarchyViewBase::TreeOrder(window.GetSecondPane());
  // The sizes are asserted before the loop, because it indexes the snapshot and the panes with the
  // same counter.
  ASSERT_EQ(tree.leftRows.size(), left.size());
  ASSERT_EQ(tree.rightRows.size(), right.size());
  for (size_t i = 0; i < right.size(); ++i) {
    SCOPED_TRACE(tree.rightRows[i].displayName);
    EXPECT_EQ(tree.rightRows[i].displayName, Str(right[i]->m_row->m_name));
    EXPECT_EQ(tree.rightRows[i].kind, right[i]->m_row->m_rowKind);
    // A placeholder keeps its place in the list so that both sides stay aligned, and the flag
    // tells the report not to print a name there.
    EXPECT_EQ(tree.rightRows[i].showsName, !right[i]->IsPlaceholder());
    EXPECT_EQ(tree.rightRows[i].moved, tree.rightRows[i].displayName == "arrived.txt");
    // Row i is the same item on both sides, whether or not one of them is only a placeholder; the
    // report relies on this to print the two lists next to each other.
    EXPECT_EQ(tree.leftRows[i].itemId, tree.rightRows[i].itemId);
  }
  // Command 6131 runs dialog 4113 over this window; OK writes the report.
  const std::string pdf = m_folder.PathOf("Main.pdf");
  std::string proposed;
  TestGuiEnvironment().ExpectDialog(QStringLiteral("CReportProjectChangesDialog"), [&](QDialog& dialog) {
    auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("3455"));
    ASSERT_NE(path, nullptr);
    // Read before OK is pressed, to catch the path the dialog proposes: the folder from the
    // options with the project's name and .pdf, here Main.pdf.
    proposed = path->text().toStdString();
    (void)SaveScreenshot(dialog, "two-way-publish-to-pdf");
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_NE(ok, nullptr);
    ok->click();
    // Runs the report's requests while the dialog is still open, so its progress and its end are
    // handled before the callback returns.
    Settle();
  });
  ASSERT_TRUE(table->Execute(6131));
  Settle();
  EXPECT_EQ(proposed, pdf);
  ASSERT_TRUE(QFile::exists(QString::fromStdString(pdf)));
  QFile file(QString::fromStdString(pdf));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // A PDF file starts with these five bytes, so this tells a real document from an empty or
  // half-written file.
  EXPECT_TRUE(file.read(5) == "%PDF-");
  ASSERT_FALSE(TestGuiEnvironment().OpenedUrls().empty());
  // The finished report is also handed to the system to be opened, and the test environment
  // records that request.
  EXPECT_EQ(TestGuiEnvironment().OpenedUrls().back().toLocalFile().toStdString(), pdf);
  // Without rows there is nothing to publish.
  window.GetFirstPane().Clear();
  // Emptying the pane does not touch the action by itself; its state follows at the next update.
  table->UpdateAll();
  EXPECT_FALSE(table->Action(6131)->isEnabled());
}

// Checks both windows' picture strips in the normal, hot and disabled states. A strip is one row
// of square cells, and a blank cell would give a button without a picture.
TEST(HierarchyViewPicturesTest, EveryToolbarCellRendersAt20Pixels) {
  ASSERT_EQ(RegisterHierarchyViewPictures(), 0);
  for (const int number : {kTwoWayToolBarNormal, kTwoWayToolBarHot, kTwoWayToolBarDisabled}) {
    SCOPED_TRACE(number);
    const QImage strip = CResourceImages::Bitmap(number);
    // The size is asserted first, because a narrower strip would make the last cells lie outside
    // the image: cell 4 covers x from 80 to 99.
    ASSERT_EQ(strip.height(), 20);
    ASSERT_EQ(strip.width(), 5 * 20);
    for (int cell = 0; cell < 5; ++cell) {
      SCOPED_TRACE(cell);
      EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * 20, 0, 20, 20)));
    }
  }
  // The three-way strips have seven cells, so the width has to be 140 and the last cell starts at
  // 120.
  for (const int number : {kThreeWayToolBarNormal, kThreeWayToolBarHot, kThreeWayToolBarDisabled}) {
    SCOPED_TRACE(number);
    const QImage strip = CResourceImages::Bitmap(number);
    ASSERT_EQ(strip.height(), 20);
    ASSERT_EQ(strip.width(), 7 * 20);
    for (int cell = 0; cell < 7; ++cell) {
      SCOPED_TRACE(cell);
      EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * 20, 0, 20, 20)));
    }
  }
}

}  // namespace
