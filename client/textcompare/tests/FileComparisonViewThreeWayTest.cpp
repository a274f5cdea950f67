// The three-way text window filled directly with three texts, as the
// launcher fills it, over a main frame whose connection the test answers.
#include "client/textcompare/FileComparisonViewThreeWay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/textcompare/FileComparisonFindTextDialog.h"
#include "client/textcompare/TextCompareStrings.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandTable.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// Reports itself connected whatever the frame's state, so code that asks IsConnected goes on as if
// a connection were there. The using line makes GetPaneWidth callable from the tests, which
// compare it with the real widget widths.
class CConnectedThreeWay : public CFileComparisonViewThreeWay {
 public:
  explicit CConnectedThreeWay(QWidget* parent) : CFileComparisonViewThreeWay(parent) {}
  [[nodiscard]] bool IsConnected() const override { return true; }
  using CFileComparisonViewThreeWay::GetPaneWidth;
};

// Stands in for the pane that opened the window. It claims a changed file in both directions,
// hands out whatever the test put in answer, and counts reopen requests without acting on them, so
// the count is still there to check after the key press.
class CThreeWayPaneDouble : public CComparisonCallingPane {
 public:
  bool HasNextChangedFile() override { return true; }
  bool HasPreviousChangedFile() override { return true; }
  bool GetAdjacentFile(bool, CAdjacentFile*) override { return false; }
  // The direction flag is ignored: next and previous get the same copied answer, and the call
  // succeeds even when its pointers are still unset.
  bool GetAdjacentChangedFile(bool, CAdjacentChangedFile* out) override {
    *out = answer;
    return true;
  }
  int32_t GetSelectedRowKind() override { return kind; }
  bool IsSelectedChangedOnBothSides() override { return true; }
  void RequestReopen() override { ++reopenRequests; }
  bool ReopenIfRequested() override { return false; }
  void ClearReopenRequest() override {}
  CCoreString GetSourceCaption() const override { return {}; }
  CCoreString GetTargetCaption() const override { return {}; }

  // The adjacent-file test sets 1 for its added case and 2 for its deleted case. With 3 the row
  // kind is no obstacle, so a refusal has to come from the versions in answer.
  int32_t kind = 3;
  CAdjacentChangedFile answer;
  int reopenRequests = 0;
};

// The size is passed explicitly and the parse result is dropped, so a failed parse shows up only
// in the expectations of the calling test. A caller that passes a C string creates a temporary
// std::string that ends with this call.
void Parse(CReadOnlyTextFileManager& text, const std::string& bytes) {
  (void)text.Parse(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Rows and lines are counted from 0 in the expectations: b is 1, f is 5 and h is 7. The variants
// below replace lines one for one, so the same numbers hold in all of them.
const char* const kBase = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n";
// Both descendants change b and f differently: two conflicts.
const char* const kFirstConflicting = "a\nB1\nc\nd\ne\nF1\ng\nh\ni\nj\n";
const char* const kSecondConflicting = "a\nB2\nc\nd\ne\nF2\ng\nh\ni\nj\n";
// Each descendant changes a line of its own: no conflict.
const char* const kFirstAlone = "a\nB1\nc\nd\ne\nf\ng\nh\ni\nj\n";
const char* const kSecondAlone = "a\nb\nc\nd\ne\nf\ng\nH2\ni\nj\n";

class FileComparisonViewThreeWayTest : public testing::Test {
 protected:
  // Resources and strings are registered before the frame is built, so they are in place for
  // whatever the frame or a window looks up. The table is static: the lambda fills it for the
  // first test, and later tests register the same entries again.
  void SetUp() override {
    RegisterGuiResources();
    static const std::vector<PlatformStringEntry> table = [] {
      std::vector<PlatformStringEntry> entries(kTextCompareStrings.begin(), kTextCompareStrings.end());
      entries.push_back({kStringMessageCaption, "Quindralvestone Client"});
      return entries;
    }();
    PlatformRegisterStringTable(nullptr, table);
    m_frame = std::make_unique<CMainFrame>(&m_factory);
  }

  // Builds a shown and laid-out window from three texts. The texts stay owned by the fixture while
  // the window gets raw pointers, and these are set before OnInitDialog because the comparison is
  // expected to be ready when it returns. The returned reference is valid until the next Open or
  // the next reset of m_window.
  CConnectedThreeWay& Open(const char* first, const char* base, const char* second, int width = 1000) {
    // The old window goes first, since it still points at the texts that the next lines replace.
    m_window.reset();
    m_first = std::make_unique<CReadOnlyTextFileManager>();
    m_base = std::make_unique<CReadOnlyTextFileManager>();
    m_second = std::make_unique<CReadOnlyTextFileManager>();
    Parse(*m_first, first);
    Parse(*m_base, base);
    Parse(*m_second, second);
    m_window = std::make_unique<CConnectedThreeWay>(m_frame.get());
    m_window->m_pOwner = m_frame.get();
    m_window->m_pFirstText = m_first.get();
    m_window->m_pBaseText = m_base.get();
    m_window->m_pSecondText = m_second.get();
    m_window->SetTitle("notes.txt");
    m_window->SetFirstCaption("Version 3");
    m_window->SetBaseCaption("Version 1");
    m_window->SetSecondCaption("Version 4");
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a reference.
    EXPECT_TRUE(m_window->OnInitDialog());
    m_window->resize(width, 600);
    m_window->show();
    // Delivers the pending show, resize and layout events, so tests can read geometry straight
    // after Open.
    QApplication::processEvents();
    return *m_window;
  }
  bool Enabled(int id) { return m_window->GetCommandTarget()->StateOf(id).enabled; }
  // sendEvent delivers the key directly to the given widget and returns after it was handled. No
  // focus is needed and the result can be checked on the next line.
  static void Press(QWidget& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&window, &event);
  }

  // Members are destroyed in reverse order, so the window goes before the texts and the frame it
  // points to, and the frame before its factory. Keep m_window last.
  CClientWindowFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CReadOnlyTextFileManager> m_first;
  std::unique_ptr<CReadOnlyTextFileManager> m_base;
  std::unique_ptr<CReadOnlyTextFileManager> m_second;
  std::unique_ptr<CConnectedThreeWay> m_window;
};

TEST_F(FileComparisonViewThreeWayTest, BaseViewTogglesThePaneWidthAndTheCaption) {
  auto& window = Open(kFirstConflicting, kBase, kSecondConflicting);
  const int w = window.GetLayoutRect().Width();
  // Checks one state of the window completely, reading the widgets afresh on each call. The trace
  // adds the state to a failure message, which matters because the shown state is checked twice.
  const auto check = [&](bool baseShown) {
    SCOPED_TRACE(baseShown);
    // Integer division drops the remainder. With a layout width of 1000, three panes get (1000 -
    // 42) / 3 = 319 each and two panes get (1000 - 30) / 2 = 485.
    const int width = baseShown ? (w - 42) / 3 : (w - 30) / 2;
    EXPECT_EQ(window.GetPaneWidth(), width);
    EXPECT_EQ(window.GetFirstView()->width(), width);
    EXPECT_EQ(window.GetBaseView()->isVisible(), baseShown);
    EXPECT_EQ(window.BaseCaptionField().isVisible(), baseShown);
    // The bar touches the second pane; the horizontal bar lies under the panes.
    const QRect second = window.GetSecondView()->geometry();
    // QRect::right() is the last column inside the rectangle, left + width - 1, so the first free
    // column is one further. A pane at 10 with width 100 ends at 109 and the bar starts at 110.
    // The same holds for bottom() below.
    EXPECT_EQ(window.VerticalScrollBar().geometry().left(), second.right() + 1);
    EXPECT_EQ(window.VerticalScrollBar().width(), 18);
    EXPECT_EQ(window.HorizontalScrollBar().geometry().top(), second.bottom() + 1);
    EXPECT_EQ(window.windowTitle(), baseShown ? "File Comparison View for notes.txt"
                                              : "File Comparison View for notes.txt (Base View Not Shown)");
  };
  check(true);
  (void)SaveScreenshot(window, "three-way");
  ASSERT_TRUE(window.GetCommandTarget()->Execute(CFileComparisonViewThreeWay::kCommandBaseView));
  QApplication::processEvents();
  check(false);
  (void)SaveScreenshot(window, "three-way-no-base");
  // After switching back there is no event pass before the check, so the panes must already be
  // laid out when Execute returns.
  ASSERT_TRUE(window.GetCommandTarget()->Execute(CFileComparisonViewThreeWay::kCommandBaseView));
  check(true);
}

TEST_F(FileComparisonViewThreeWayTest, PlacementIsOption86AndTheToolbarKey11) {
  int32_t left = 0, top = 0, width = 0, height = 0;
  {
    // The window is closed and destroyed inside this block, so what is read below comes from the
    // frame and its options and not from a live window.
    auto& window = Open(kFirstAlone, kBase, kSecondAlone);
    window.setGeometry(30, 40, 1100, 650);
    window.SaveWindowPlacement();
    window.close();
    m_window.reset();
  }
  ASSERT_TRUE(m_frame->GetClientWindowPosition(86, left, top, width, height));
  EXPECT_EQ(QRect(left, top, width, height), QRect(30, 40, 1100, 650));
  // Nothing may be stored under the neighbouring number. This comes after the rectangle comparison
  // because the call gets the same output variables and could overwrite them.
  EXPECT_FALSE(m_frame->GetClientWindowPosition(85, left, top, width, height));
  CCoreString layout;
  EXPECT_TRUE(m_frame->GetClientOptions()->GetDialogLayout(11, layout));
  EXPECT_FALSE(m_frame->GetClientOptions()->GetDialogLayout(20, layout));
}

TEST_F(FileComparisonViewThreeWayTest, NarrowWindowsGiveEmptyPanesInOrder) {
  // Regression: a width below the gaps gave negative pane geometries.
  auto& window = Open(kFirstAlone, kBase, kSecondAlone);
  // Qt does not shrink a widget below its minimum size, so without this the resize to 30 could be
  // cut short and the narrow case missed.
  window.setMinimumSize(0, 0);
  window.resize(30, 400);
  QApplication::processEvents();
  (void)window.GetLayoutRect();
  // At a layout width of 30 the three-pane formula would give (30 - 42) / 3 = -4, so the width has
  // to be held at 0. The order checks below allow equal left edges, as empty panes may lie on top
  // of each other.
  EXPECT_GE(window.GetPaneWidth(), 0);
  EXPECT_GE(window.GetFirstView()->width(), 0);
  EXPECT_LE(window.GetFirstView()->geometry().left(), window.GetBaseView()->geometry().left());
  EXPECT_LE(window.GetBaseView()->geometry().left(), window.GetSecondView()->geometry().left());
}

TEST_F(FileComparisonViewThreeWayTest, WithoutConflictsTheWindowOpensOnTheFirstChange) {
  auto& window = Open(kFirstAlone, kBase, kSecondAlone);
  EXPECT_EQ(window.Statistics().m_nConflicts, 0);
  EXPECT_EQ(window.GetCurrentChangeRow(), 1);
  EXPECT_FALSE(Enabled(CFileComparisonViewThreeWay::kCommandNextConflict));
  EXPECT_FALSE(Enabled(CFileComparisonViewThreeWay::kCommandPreviousConflict));
  // F5 and F4 are the conflict keys. With no conflict to go to, they must leave both the conflict
  // row at -1 and the current change where it was.
  Press(window, Qt::Key_F5);
  Press(window, Qt::Key_F4);
  EXPECT_EQ(window.GetCurrentConflictRow(), -1);
  EXPECT_EQ(window.GetCurrentChangeRow(), 1);
  // "Conflicts:" and its 0 in black.
  (void)window.Header().grab();
  // The list is read after the grab, which forces the header to paint. The conflict count is
  // expected as its last entry.
  const auto& drawn = window.DrawnStatistics();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().stringId, 8196);
  EXPECT_EQ(drawn.back().value, 0);
  // Each descendant's change counts; conflicts are no modification.
  EXPECT_EQ(window.Statistics().m_nChanges, 2);
  // One change comes from the first descendant (b to B1) and one from the second (h to H2), so 1 +
  // 1 = 2.
  EXPECT_EQ(window.Statistics().m_nTotalModifications, 2);
}

TEST_F(FileComparisonViewThreeWayTest, ConflictsAreCountedInRedAndNavigatedBlockByBlock) {
  auto& window = Open(kFirstConflicting, kBase, kSecondConflicting);
  EXPECT_EQ(window.Statistics().m_nConflicts, 2);
  // Conflicts are left out of the sum on purpose: a conflicting line is already counted through
  // the changes that make it up.
  EXPECT_EQ(window.Statistics().m_nTotalModifications, window.Statistics().m_nAdds + window.Statistics().m_nDeletes +
                                                           window.Statistics().m_nMoves +
                                                           window.Statistics().m_nChanges);
  // Opens on the first conflict, marked in all three panes.
  const int32_t first = window.GetCurrentConflictRow();
  EXPECT_EQ(first, 1);
  for (CFileViewControl* pane : {window.GetFirstView(), window.GetBaseView(), window.GetSecondView()}) {
    EXPECT_EQ(pane->BlockHighlight().m_firstRow, first);
    // The end of the run is asked of the base pane and compared with all three, because the panes
    // share one row numbering.
    EXPECT_EQ(pane->BlockHighlight().m_lastRow, window.GetBaseView()->ConflictRunEnd(first));
  }
  Press(window, Qt::Key_F5);
  const int32_t second = window.GetCurrentConflictRow();
  // The next conflict must lie beyond the end of the first run. Landing inside it would mean that
  // F5 steps by row and not by block.
  EXPECT_GT(second, window.GetBaseView()->ConflictRunEnd(first));
  EXPECT_FALSE(Enabled(CFileComparisonViewThreeWay::kCommandNextConflict));
  // On the last conflict F5 neither wraps round nor clears the position, in line with the disabled
  // command.
  Press(window, Qt::Key_F5);
  EXPECT_EQ(window.GetCurrentConflictRow(), second);
  Press(window, Qt::Key_F4);
  // Going back lands on the first row of the block, not on its last row, which is the one met
  // first from below.
  EXPECT_EQ(window.GetCurrentConflictRow(), window.GetBaseView()->ConflictRunStart(first));
  // The count is drawn red at left + 558.
  const QImage header = GrabImage(window.Header());
  const CViewHeaderPanelGroup* group = window.Header().FindGroup(8355);
  ASSERT_NE(group, nullptr);
  bool red = false;
  const CPixelRect rect = group->GetRect();
  // Searches 42 columns by 17 rows and stops at the first red pixel. The colour limits are loose
  // so that smoothed glyph edges do not decide the result.
  for (int x = rect.left + 558; x < rect.left + 600 && !red; ++x) {
    for (int y = rect.top + 3; y < rect.top + 20 && !red; ++y) {
      const QColor colour = header.pixelColor(x, y);
      red = colour.red() > 200 && colour.green() < 80 && colour.blue() < 80;
    }
  }
  EXPECT_TRUE(red);
}

TEST_F(FileComparisonViewThreeWayTest, AMoveAcrossTheTwoComparisonsCountsOnce) {
  // The first descendant deletes "c d", the second adds it at the end.
  const char* base = "a\nb\nc c c\nd d d\ne\nf\ng\n";
  const char* first = "a\nb\ne\nf\ng\n";
  const char* second = "a\nb\nc c c\nd d d\ne\nf\ng\nc c c\nd d d\n";
  auto& window = Open(first, base, second);
  const CFileViewStatistics& s = window.Statistics();
  // The sum is checked so that the block may be counted as a delete or as a move, but not as both.
  EXPECT_EQ(s.m_nDeletes + s.m_nMoves, 1);
  EXPECT_EQ(s.m_nTotalModifications, s.m_nAdds + s.m_nDeletes + s.m_nMoves + s.m_nChanges);
}

TEST_F(FileComparisonViewThreeWayTest, NamesAndTitleComeFromTheBranchAncestors) {
  m_first = std::make_unique<CReadOnlyTextFileManager>();
  // The window keeps a plain pointer to this local, so the test must destroy the window before the
  // end of its body. The fixture would do so only after the entity is gone.
  CFileEntity file;
  file.name = "notes.txt";
  m_window.reset();
  // Does the work of Open by hand, because the file pointers and the version flag must be set
  // before OnInitDialog builds the names and the title. No captions are set here, so the names
  // have to come from the entity.
  auto& window = [&]() -> CConnectedThreeWay& {
    m_base = std::make_unique<CReadOnlyTextFileManager>();
    m_second = std::make_unique<CReadOnlyTextFileManager>();
    Parse(*m_first, kFirstAlone);
    Parse(*m_base, kBase);
    Parse(*m_second, kSecondAlone);
    m_window = std::make_unique<CConnectedThreeWay>(m_frame.get());
    m_window->m_pOwner = m_frame.get();
    m_window->m_pFirstText = m_first.get();
    m_window->m_pBaseText = m_base.get();
    m_window->m_pSecondText = m_second.get();
    // One entity serves for all sides, so the three expected names share the same ancestor and
    // differ just in their suffix.
    m_window->m_pFile = m_window->m_pFirstFile = m_window->m_pSecondFile = m_window->m_pBaseFile = &file;
    m_window->m_bFirstIsVersion = true;
    m_window->SetTitle("notes.txt");
    EXPECT_TRUE(m_window->OnInitDialog());
    return *m_window;
  }();
  const QString ancestor = ToQString(file.GetBranchAncestorName());
  EXPECT_EQ(window.FirstNameField().FullText(), "[" + ancestor + "]");
  EXPECT_EQ(window.SecondNameField().FullText(), "[" + ancestor + " - Latest Version]");
  EXPECT_EQ(window.BaseNameField().FullText(), "[" + ancestor + " - Base]");
  EXPECT_EQ(window.windowTitle(),
            "File Comparison View for " + ToQString(file.GetDatabaseFolderPath()) + "notes.txt");
  // Regression: View File handed programs to the opener.
  window.ActivatePane(2);
  EXPECT_TRUE(window.CanViewFile());
  // The window points at this entity, so the new name counts at the next CanViewFile without
  // reopening anything.
  file.name = "tool.exe";
  EXPECT_FALSE(window.CanViewFile());
  m_window.reset();
}

TEST_F(FileComparisonViewThreeWayTest, AltClickOnTheBaseOrAnUnchangedRowDoesNothing) {
  auto& window = Open(kFirstAlone, kBase, kSecondAlone);
  CFileEntity file;
  file.name = "notes.txt";
  // With files set on all sides, a missing file cannot be the reason that the click has no effect.
  window.m_pBaseFile = window.m_pFirstFile = window.m_pSecondFile = &file;
  for (CFileViewControl* pane : {window.GetBaseView(), window.GetFirstView()}) {
    // Row 0 ("a") is unchanged; on the base pane no row counts.
    const int32_t row = pane == window.GetBaseView() ? 1 : 0;
    (void)pane->grab();
    const QPoint point = pane->GetRowRect(row).ToQRect().center();
    QTest::mouseClick(pane, Qt::LeftButton, Qt::AltModifier, point);
    // A count of 0 shows that the click left no work waiting to run.
    EXPECT_EQ(TestGuiEnvironment().RunPending(), 0U);
  }
  // The entity is a local of this test while the window lives on in the fixture, so the pointers
  // are cleared before it goes.
  window.m_pBaseFile = window.m_pFirstFile = window.m_pSecondFile = nullptr;
}

TEST_F(FileComparisonViewThreeWayTest, FindOverTheBasePaneLeavesNoMarkBehind) {
  auto& window = Open(kFirstConflicting, kBase, kSecondConflicting);
  window.ActivatePane(0);
  ASSERT_EQ(window.GetActivePane(), window.GetBaseView());
  // The handler must be registered before FindText, which opens the dialog and runs the handler
  // while it is open. Rejecting the dialog at the end lets FindText return.
  TestGuiEnvironment().ExpectDialog("4049", [&](QDialog& dialog) {
    auto& find = static_cast<CFileComparisonFindTextDialog&>(dialog);
    EXPECT_EQ(find.m_pPane, window.GetBaseView());
    find.SetSearchText("f");
    EXPECT_TRUE(find.FindNext(0));
    // The base lines are a, b, c, d, e, f, so "f" is found on row 5. The mark exists while the
    // dialog is open and must be back to -1 after it.
    EXPECT_EQ(window.GetBaseView()->Highlight().m_row, 5);
    dialog.reject();
  });
  ASSERT_TRUE(window.FindText());
  EXPECT_EQ(window.GetBaseView()->Highlight().m_row, -1);
}

TEST_F(FileComparisonViewThreeWayTest, TheMagnifierShowsTheRowOverAllThreePanes) {
  auto& window = Open(kFirstConflicting, kBase, kSecondConflicting);
  CFileViewControl& pane = *window.GetFirstView();
  (void)pane.grab();
  // The row rectangle is relative to the pane, while the call takes a point in the window, so the
  // pane's top left corner is added.
  ASSERT_TRUE(window.ShowMagnificationAt(pane.geometry().topLeft() + pane.GetRowRect(1).ToQRect().center()));
  EXPECT_TRUE(window.Magnifier().IsShown());
  EXPECT_NE(window.Magnifier().BaseDisplay().Control(), nullptr);
  EXPECT_TRUE(window.windowTitle().endsWith(" (Magnification View)"));
  window.CloseMagnificationView();
  EXPECT_FALSE(window.Magnifier().IsShown());
}

TEST_F(FileComparisonViewThreeWayTest, NextFileTheWindowCannotShowIsLeftToThePane) {
  CFileEntity file;
  file.name = "notes.txt";
  CFileVersionEntity text1;
  CFileVersionEntity text2;
  CFileVersionEntity binary;
  binary.contentKind = 2;
  struct Case {
    const char* name;
    int32_t kind;
    CFileVersionEntity* second;
  };
  // In the added and deleted cases both versions are text, so the row kind alone must cause the
  // refusal. In the binary case the kind is 3 and the second version is the obstacle.
  const Case cases[] = {{"added", 1, &text2}, {"deleted", 2, &text2}, {"binary", 3, &binary}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CThreeWayPaneDouble pane;
    pane.kind = c.kind;
    pane.answer.file = &file;
    pane.answer.first = &text1;
    pane.answer.base = &text2;
    pane.answer.second = c.second;
    auto& window = Open(kFirstAlone, kBase, kSecondAlone);
    window.m_pPane = &pane;
    window.m_pFile = &file;
    Press(window, Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(pane.reopenRequests, 1);
    // The request is counted right after the key press, but the window is checked after the posted
    // work has run.
    ProcessPosted();
    EXPECT_FALSE(window.isVisible());
    // The pane double ends with this pass of the loop while the window lasts until the next Open,
    // so it must not keep the pointer.
    window.m_pPane = nullptr;
    window.m_pFile = nullptr;
  }
}

TEST_F(FileComparisonViewThreeWayTest, PopupFourteenHoldsTheThreeWayItemsAndPostsTheChoice) {
  auto& window = Open(kFirstConflicting, kBase, kSecondConflicting);
  const bool placeholders = window.IsShowPlaceholders();
  // Scripts the answer before the click: the items expected in this order, and the command to
  // choose from them. The menu would otherwise come up with no answer ready.
  TestGuiEnvironment().ExpectMenu(
      CFileComparisonViewBase::kCommandPlaceholders,
      {{6071, "&Next Change\tF8"},
       {6079, "&Previous Change\tF7"},
       {6073, "Next &Conflict\tF5"},
       {6081, "Previous C&onflict\tF4"},
       {6067, "&Find Text...\tCtrl+F"},
       {6068, "&Go To Line...\tCtrl+G"},
       {6065, "Con&tribution View...\tAlt+Click"},
       {6066, "&Copy Selection To Clipboard\tCtrl+C"},
       {6089, "&View File..."},
       {6088, "Show/Hide Placeholders\tCtrl+Shift+P"},
       {6086, "Show/Hide Changes Only\tCtrl+Shift+C"},
       {6087, "Show/Hide Line Change Detail\tCtrl+Shift+D"},
       {6069, "&Magnification View\tCtrl+Click"}});
  CFileViewControl& base = *window.GetBaseView();
  QTest::mouseClick(&base, Qt::RightButton, Qt::NoModifier, base.GetRowRect(1).ToQRect().center());
  const auto& records = TestGuiEnvironment().ScriptedPrompts().Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().kind, EPromptKind::kMenu);
  EXPECT_EQ(records.back().caption, QStringLiteral("FileComparisonViewThreeWayPopup"));
  EXPECT_EQ(window.GetActivePane(), &base) << "the right-click activates its pane";
  // The choice is posted and not run inside the click, so the placeholder setting is compared
  // after the queue has been worked off.
  ProcessPosted();
  EXPECT_NE(window.IsShowPlaceholders(), placeholders) << "the chosen command runs";
}

TEST_F(FileComparisonViewThreeWayTest, APlaceholdersTextIsReadInThePaneOfItsSide) {
  auto& window = Open(kFirstAlone, kBase, kSecondAlone);
  // Row 1: "B1" on the left against "b" in the base and on the right.
  struct Case {
    const char* name;
    CFileViewControl* control;
    int32_t side;
    int32_t from;
    int32_t to;
    const char* text;
  };
  // The positions are the first and last column, both included: 0 to 1 reads "B1" and 0 to 0 reads
  // "b". Columns past the end of the line, a start of -1, or the pane's own side give an empty
  // text.
  const Case cases[] = {
      {"base pane, first side", window.GetBaseView(), 1, 0, 1, "B1"},
      {"base pane, second side", window.GetBaseView(), 2, 0, 0, "b"},
      {"base pane, its own side", window.GetBaseView(), 0, 0, 0, ""},
      {"side pane, base side", window.GetFirstView(), 0, 0, 0, "b"},
      {"columns past the line", window.GetBaseView(), 1, 5, 6, ""},
      {"no columns", window.GetBaseView(), 1, -1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFileDisplayPlaceholderEntry entry;
    entry.m_contribution = c.side;
    entry.m_otherPosition = c.from;
    entry.m_matchedPosition = c.to;
    // Both functions must agree for the same entry, including the cases that yield nothing.
    EXPECT_EQ(ToQString(window.GetEntryBlockText(*c.control, 1, entry)), QString::fromUtf8(c.text));
    EXPECT_EQ(ToQString(window.GetPlaceholderText(*c.control, 1, entry)), QString::fromUtf8(c.text));
  }
}

TEST_F(FileComparisonViewThreeWayTest, ShowEntryBlockSelectsInThePaneOfTheEntrysSide) {
  auto& window = Open(kFirstAlone, kBase, kSecondAlone);
  // Scrolls one pane away from column 0 first, so the later comparison of left columns tests that
  // the base pane follows or that both are reset together.
  window.GetSecondView()->SetLeftColumn(1);
  CFileDisplayPlaceholderEntry entry;
  entry.m_contribution = 2;
  entry.m_otherPosition = 0;
  entry.m_matchedPosition = 1;
  ASSERT_TRUE(window.ShowEntryBlock(7, entry));
  EXPECT_EQ(window.GetActivePane(), window.GetSecondView());
  EXPECT_EQ(window.GetSecondView()->Highlight().m_row, 7);
  EXPECT_EQ(window.GetFirstView()->Highlight().m_row, -1) << "the other panes' marks are cleared";
  EXPECT_EQ(window.GetBaseView()->GetLeftColumn(), window.GetSecondView()->GetLeftColumn());
  // The columns 0 to 1 are kept from before, although "b" on this row has one character. The call
  // must still succeed and mark the row.
  entry.m_contribution = 0;
  ASSERT_TRUE(window.ShowEntryBlock(1, entry));
  EXPECT_EQ(window.GetActivePane(), window.GetBaseView());
  EXPECT_EQ(window.GetBaseView()->Highlight().m_row, 1);
  (void)SaveScreenshot(window, "three-way-entry-block");
  entry.m_contribution = 3;
  EXPECT_FALSE(window.ShowEntryBlock(1, entry)) << "no pane has side 3";
  // A refused call must leave the active pane as it was.
  EXPECT_EQ(window.GetActivePane(), window.GetBaseView());
}

TEST_F(FileComparisonViewThreeWayTest, AnEntrysBlockComesFromTheComparisonOfItsSide) {
  auto& window = Open(kFirstAlone, kBase, kSecondAlone);
  CFileComparisonResultEntry* first = window.GetFirstComparisonBlock(0);
  CFileComparisonResultEntry* second = window.GetSecondComparisonBlock(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The table below tells the comparisons apart by these pointers, so they must differ.
  ASSERT_NE(first, second);
  struct Case {
    const char* name;
    int32_t activeSide;
    int32_t partnerPane;
    CFileComparisonResultEntry* block;
    CFileViewControl* pane;
    int32_t startRow;
  };
  // The first descendant changes base line 1, the second base line 7; the
  // base is the first text of both comparisons.
  const Case cases[] = {
      {"first side", 2, 1, first, window.GetFirstView(), 1},
      {"second side", 1, 2, second, window.GetSecondView(), 7},
      {"base, first side active", 1, 0, first, window.GetBaseView(), 1},
      {"base, second side active", 2, 0, second, window.GetBaseView(), 7},
      {"unknown side", 1, 5, nullptr, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.ActivatePane(c.activeSide);
    CFileDisplayEntry entry;
    entry.SetPartner(0, c.partnerPane);
    CFileComparisonResultEntry* block = window.GetComparisonBlockOfEntry(entry);
    EXPECT_EQ(block, c.block);
    EXPECT_EQ(window.GetPaneOfEntry(entry), c.pane);
    // For the unknown side, block and pane are both null here, and the answer must be -1.
    EXPECT_EQ(window.GetBlockStartRowOfEntry(entry, block, window.GetPaneOfEntry(entry)), c.startRow);
  }
}

TEST_F(FileComparisonViewThreeWayTest, CtrlShiftClickOnAMovedBlockJumpsToItsPartnerInTheBase) {
  // The first descendant moves lines 2-4 below line 15; the second keeps the base.
  std::string base;
  std::string first;
  for (int i = 0; i < 20; ++i) base += "line number " + std::to_string(i) + " of the text\n";
  for (int i = 0; i < 20; ++i) {
    if (i >= 2 && i <= 4) continue;
    first += "line number " + std::to_string(i) + " of the text\n";
    if (i == 15) {
      for (int j = 2; j <= 4; ++j) first += "line number " + std::to_string(j) + " of the text\n";
    }
  }
  auto& window = Open(first.c_str(), base.c_str(), base.c_str());
  CFileViewControl& pane = *window.GetFirstView();
  int32_t moved = -1;
  for (int32_t row = 0; row < pane.GetRowCount() && moved < 0; ++row) {
    const CFileDisplayEntry* entry = pane.GetEntry(row);
    // A moved line shows up at its new place as an added row that also names a partner block. A
    // plain added row has none, hence the second condition.
    if (entry != nullptr && entry->GetType() == EFileDisplayRowType::kAdded && entry->GetPartnerBlock() >= 0) {
      moved = row;
    }
  }
  ASSERT_GE(moved, 0) << "the model pairs the moved lines";
  const CFileDisplayEntry& entry = *pane.GetEntry(moved);
  ASSERT_EQ(entry.GetPartnerPane(), 0);
  // The partner is in the base, which both comparisons share, so the first side must be active for
  // the lookup to use the first comparison.
  window.ActivatePane(1);
  CFileComparisonResultEntry* block = window.GetComparisonBlockOfEntry(entry);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block, window.GetFirstComparisonBlock(entry.GetPartnerBlock()));
  // The block gives a line number of the base file, while the jump is checked by display row. The
  // two can differ when a pane shows extra rows, so the number is converted first.
  const int32_t partner = window.GetBaseView()->GetDisplayIndexOfFileLine(block->GetFirstStart());
  EXPECT_EQ(ToQString(window.GetBaseView()->GetLineText(partner)), QStringLiteral("line number 2 of the text"));
  (void)pane.grab();
  ASSERT_TRUE(window.GoToMovedBlock(pane.geometry().topLeft() + pane.GetRowRect(moved).ToQRect().center()));
  EXPECT_EQ(window.GetCurrentChangeRow(), partner);
}

}  // namespace
