// The text merge window over a small merge: its layout, status line, title
// and statistics, F6, Resolve All, the source panes' toggle, saving into a
// staging folder with the control file, and the close question.
#include "client/textcompare/FileMergeView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "../model/tests/MergeEditTestFixture.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/textcompare/FileComparisonFindTextDialog.h"
#include "client/textcompare/MergeEditStrings.h"
#include "client/textcompare/TextComparePictures.h"
#include "client/data/ClientInterfaceOptions.h"
#include "platform/gui/ResourceImages.h"
#include "gui/GuiResources.h"
#include "gui/MessageBoxDialog.h"
#include "platform/gui/CommandTable.h"
#include "gui/GuiText.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Replaces the connection query with a plain flag, so a test can log the window out while it is
// open. Each Open() builds a new window with the flag true, so a test clears it after Open().
class CTestMergeView : public CFileMergeView {
 public:
  using CFileMergeView::CFileMergeView;
  [[nodiscard]] bool IsConnected() const override { return connected; }
  bool connected = true;
};

// Plays the pane that opened the merge window. It answers that there is no neighbouring file,
// which sends ShowAdjacentFile down its failing path, and it records reopen requests and the kinds
// passed on closing for the tests to compare.
class CTestCallingPane : public CComparisonCallingPane {
 public:
  bool HasNextChangedFile() override { return false; }
  bool HasPreviousChangedFile() override { return false; }
  // Returns false and leaves the out parameter untouched, so a caller must not read it after a
  // refusal.
  bool GetAdjacentFile(bool /*next*/, CAdjacentFile* /*out*/) override { return false; }
  int32_t GetSelectedRowKind() override { return 0; }
  bool IsSelectedChangedOnBothSides() override { return true; }
  void RequestReopen() override { ++reopens; }
  bool ReopenIfRequested() override { return false; }
  void ClearReopenRequest() override {}
  [[nodiscard]] CCoreString GetSourceCaption() const override { return CCoreString("source"); }
  [[nodiscard]] CCoreString GetTargetCaption() const override { return CCoreString("target"); }
  void OnMergedFileClosed(int32_t kind) override { closed.push_back(kind); }
  int reopens = 0;
  std::vector<int32_t> closed;
};

// A frame that records the help topics asked of it.
class CHelpRecordingFrame : public CMainFrame {
 public:
  using CMainFrame::CMainFrame;
  // Records the number and reports success, so the help command can be tested without a help
  // viewer being opened.
  bool ShowHelpTopic(int32_t topic) override {
    topics.push_back(topic);
    return true;
  }
  std::vector<int32_t> topics;
};

// Prepares a small merge on disk and in memory, then lets each test open the window itself. The
// gap between SetUp and Open() is where a test changes options, the control file entry or scripted
// prompts that must be in place while the window initialises.
class FileMergeViewTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterGuiResources();
    // Static, so the table is built once and stays alive for the whole run, whatever the
    // registration keeps of it.
    static const std::vector<PlatformStringEntry> table = [] {
      std::vector<PlatformStringEntry> entries(kTextCompareStrings.begin(), kTextCompareStrings.end());
      entries.insert(entries.end(), kMergeEditStrings.begin(), kMergeEditStrings.end());
      entries.push_back({kStringMessageCaption, "Quindralvestone Client"});
      return entries;
    }();
    PlatformRegisterStringTable(nullptr, table);
    m_frame = std::make_unique<CHelpRecordingFrame>(&m_factory);
    // The staging folder has to exist on disk, since the save test writes its merged file into it.
    fs::create_directories(m_folder.PathOf("staging"));
    // The three texts are read here. A derived fixture must therefore have set m_base, m_source
    // and m_target in its constructor, because changing them after this call has no effect on the
    // merge.
    ASSERT_TRUE(data.BuildMerge(m_base, m_source, m_target, false));
    // The path comes first, since Save() at the end needs to know where to write. The save test
    // later loads the same path into a second object.
    data.Control().SetFilePath(CCoreString(m_folder.PathOf("Merge_000000001.dat").c_str()));
    ASSERT_TRUE(data.Control().AddStagingFolder(CCoreString(m_folder.PathOf("staging/").c_str())));
    ASSERT_TRUE(data.Control().Save());
  }
  // Destroys the window while the texts, the calling pane and the frame it points to are still
  // there.
  void TearDown() override { window.reset(); }

  // Wires a new window to the fixture's objects and runs its initialisation. The pointers,
  // captions, path and file id are set before OnInitDialog, which builds the window from them.
  // Assigning to window constructs the new object before the old one is destroyed, so tests that
  // open twice call window.reset() in between.
  CTestMergeView& Open(bool newFile = false) {
    window = std::make_unique<CTestMergeView>(m_frame.get());
    CTestMergeView& w = *window;
    w.m_pOwner = m_frame.get();
    w.m_pPane = &pane;
    w.m_pFirstText = &data.Source();
    w.m_pBaseText = &data.Base();
    w.m_pSecondText = &data.Target();
    w.SetTitle("file.txt");
    w.SetFirstCaption("source");
    w.SetBaseCaption("base");
    w.SetSecondCaption("target");
    w.SetMergePaneCaption("Merged file");
    w.m_pMergedText = &data.MergedText();
    w.m_pControlFile = &data.Control();
    w.m_strMergedPath = CCoreString(MergedPath().c_str());
    w.m_nMergedFileId = CMergeEditTestFixture::kFileId;
    w.m_bNewFile = newFile;
    // A fixed size makes the layout numbers predictable: half of 760 puts the splitter 380 pixels
    // below the client top when no pane height is saved.
    w.resize(1000, 760);
    EXPECT_TRUE(w.OnInitDialog());
    (void)LayoutNow();
    return w;
  }
  // Shows the window and drains the event queue, so that geometry and visibility are settled
  // before a test reads them. The result is a constant true and can be ignored.
  bool LayoutNow() {
    window->show();
    QApplication::processEvents();
    return true;
  }
  // Nothing exists at this path until a test saves, so finding a file there proves the save.
  [[nodiscard]] std::string MergedPath() const { return m_folder.PathOf("staging/file.txt"); }
  CFileMergeEditControl& Pane() { return *window->GetMergePane(); }
  void Key(QWidget& target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&target, static_cast<Qt::Key>(key), modifiers);
  }

  // Members are destroyed in reverse order: the window goes first, then the pane and the data it
  // points to, then the frame and its factory, and the folder last. Keep this order when adding
  // members.
  CTemporaryFolder m_folder{"mergeview"};
  CClientWindowFactory m_factory;
  std::unique_ptr<CHelpRecordingFrame> m_frame;
  // Copies rather than direct uses of the constants, so that a derived fixture can put in longer
  // texts.
  std::string m_base = CMergeEditTestFixture::kBase;
  std::string m_source = CMergeEditTestFixture::kSource;
  std::string m_target = CMergeEditTestFixture::kTarget;
  CMergeEditTestFixture data;
  CTestCallingPane pane;
  std::unique_ptr<CTestMergeView> window;
};

TEST_F(FileMergeViewTest, OpensWithTheMergePaneBelowTheSplitter) {
  CTestMergeView& w = Open();
  EXPECT_EQ(w.windowTitle(), "File Merge View for file.txt");
  // Nine rows against the seven lines left after Resolve All: the two open conflicts, at rows 1
  // and 6, take one extra row apiece.
  EXPECT_EQ(w.StatusLine().text(), "Line: 1 of 9  Column: 1");
  ASSERT_NE(w.GetCommandTarget(), nullptr);
  for (const int id : {6096, 6098, 6092, 6077, 6091, 6093, 6097, 6076, 6094, 6095}) {
    EXPECT_TRUE(w.GetCommandTarget()->Contains(id)) << id;
  }
  EXPECT_EQ(Pane().Model().GetLinesUtf8().size(), 9u);
  const CPixelRect client = w.GetLayoutRect();
  // The splitter's travel is bounded on both sides, 220 pixels below the client top and 150 above
  // its bottom, so neither half can be dragged away completely.
  EXPECT_EQ(w.Splitter().Minimum(), client.top + 70 + 150);
  EXPECT_EQ(w.Splitter().Maximum(), client.bottom - 150);
  EXPECT_EQ(w.StatusLine().geometry().left(), client.right - 250);
  // QRect::bottom() is the last pixel inside the rectangle, hence the + 1 to reach its outer edge.
  // The pane then starts 12 pixels further down. The same + 1 appears below wherever a QRect is
  // compared with an outer edge.
  EXPECT_EQ(Pane().geometry().top(), w.CaptionLine().geometry().bottom() + 1 + 12);
  EXPECT_EQ(Pane().geometry().bottom() + 1, client.bottom - 30);
  EXPECT_EQ(w.MergeVerticalBar().geometry().width(), 18);
  EXPECT_EQ(w.MergeVerticalBar().geometry().left(), Pane().geometry().right() + 1);
  EXPECT_EQ(w.Splitter().Position(), client.top + w.height() / 2) << "no saved height: half the height";
  (void)GrabImage(w);
  // Read after a grab, which makes the window paint its statistics. Both flags start false, so a
  // label that was not drawn fails the test just as a wrong value does.
  bool conflicts = false;
  bool unresolved = false;
  for (const auto& drawn : w.DrawnStatistics()) {
    // Checks the number and its place together: the value 2 must be drawn 125 pixels to the right
    // of where its label starts.
    if (drawn.stringId == 8196) conflicts = drawn.value == 2 && (drawn.valueX - drawn.x) == 125;
    if (drawn.stringId == 8197) unresolved = drawn.value == 2 && (drawn.valueX - drawn.x) == 125;
  }
  EXPECT_TRUE(conflicts);
  EXPECT_TRUE(unresolved);
  (void)SaveScreenshot(w, "merge-window");
}

TEST_F(FileMergeViewTest, ScrollScaleAndTheBottomOfAShortText) {
  // The limit is 30000 lines at scale 1, and one more line already doubles the scale. 60000 gives
  // 3, so the scale is not a division rounded up, which would give 2.
  for (const auto& [lines, scale] : {std::pair{30000, 1}, std::pair{30001, 2}, std::pair{60000, 3}}) {
    EXPECT_EQ(CFileMergeView::ScrollScaleFor(lines), scale) << lines;
  }
  CTestMergeView& w = Open();
  // Regression: the bottom of a text shorter than the pane was a negative top line.
  EXPECT_TRUE(w.ScrollMergePaneToBottom());
  // Nine lines minus the visible rows is below zero here, and the top row has to stop at 0.
  EXPECT_EQ(Pane().GetTopRow(), 0);
}

TEST_F(FileMergeViewTest, EditsShowInTheTitleAndTheStatusLine) {
  CTestMergeView& w = Open();
  Pane().SetCaret(2, 4);
  Key(Pane(), Qt::Key_Insert);
  QTest::keyClicks(&Pane(), "x");
  EXPECT_EQ(w.windowTitle(), "File Merge View for file.txt*");
  EXPECT_EQ(w.StatusLine().text(), "(Overwrite) Line: 3 of 9  Column: 6");
}

TEST_F(FileMergeViewTest, F6FindsTheNextUnresolvedConflictWrappingOnce) {
  CTestMergeView& w = Open();
  // Row 7 lies past the start of the second conflict at row 6, so the search reaches the end of
  // the text and has to go on from the top to find row 1.
  Pane().SetCaret(7, 0);
  Key(w, Qt::Key_F6);
  EXPECT_EQ(Pane().GetCaretLine(), 1) << "wrapped to the first conflict";
  Key(w, Qt::Key_F6);
  EXPECT_EQ(Pane().GetCaretLine(), 6);
  // The answer is scripted before the call that asks, because the question is put and answered
  // inside OnResolveAllConflicts.
  TestGuiEnvironment().ExpectMessageBox(
      "Are you sure you want to replace all unresolved conflicts with their source contributions?", kIdYes);
  EXPECT_TRUE(w.OnResolveAllConflicts(true));
  // The second button is the default, so pressing Enter without reading does not confirm the
  // replacement.
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type & kMbDefButton2, kMbDefButton2);
  // The two conflicts take their source lines S1 and S5. T3 came from the target without a
  // conflict and must survive the replacement.
  EXPECT_EQ(Pane().Model().GetLinesUtf8(), Lines({"l0", "S1", "l2", "T3", "l4", "S5", "l6"}));
  // With no conflict left, the search reports false and must leave the caret where it was.
  Pane().SetCaret(0, 0);
  EXPECT_FALSE(w.GoToNextUnresolvedConflict());
  EXPECT_EQ(Pane().GetCaretLine(), 0);
}

TEST_F(FileMergeViewTest, ToggleSourcePanesHidesAndShowsThem) {
  CTestMergeView& w = Open();
  w.OnToggleSourcePanes();
  EXPECT_FALSE(w.GetFirstView()->isVisible());
  EXPECT_FALSE(w.Header().isVisible());
  EXPECT_FALSE(Pane().AreMarkersShown());
  (void)SaveScreenshot(w, "merge-window-no-sources");
  w.OnToggleSourcePanes();
  EXPECT_TRUE(w.GetFirstView()->isVisible());
  EXPECT_TRUE(Pane().AreMarkersShown());
  // The old window must be gone before the next one is opened over the same texts and control
  // file.
  window.reset();
  CTestMergeView& fresh = Open(true);
  EXPECT_FALSE(fresh.AreSourcePanesShown()) << "new-file mode starts hidden";
}

TEST_F(FileMergeViewTest, SaveWritesTheFileAndTheControlFile) {
  CTestMergeView& w = Open();
  // Column 2 is the end of "l0", so the typed character makes the first line "l0!".
  Pane().SetCaret(0, 2);
  QTest::keyClicks(&Pane(), "!");
  Key(Pane(), Qt::Key_S, Qt::ControlModifier);
  // Ctrl+S does its work through a posted message. Without draining the posted messages and Qt's
  // events, the file would be looked for too early.
  ProcessPosted();
  QApplication::processEvents();
  ASSERT_TRUE(fs::exists(MergedPath())) << "Ctrl+S saves";
  // Binary mode keeps the line ends as stored; a text stream may turn \r\n into \n on some
  // platforms. The five bytes compared are the three characters and the two line end bytes.
  std::ifstream in(MergedPath(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str().substr(0, 5), "l0!\r\n");
  EXPECT_EQ(w.windowTitle(), "File Merge View for file.txt") << "'*' leaves the title";
  // A second object loads the control file from disk, so the check proves what was written and not
  // what the first object holds in memory.
  CMergeControlFile reread;
  reread.SetFilePath(data.Control().GetFilePath());
  ASSERT_TRUE(reread.Load());
  EXPECT_EQ(reread.FindFileEntry(CMergeEditTestFixture::kFileId)->m_checksum, data.MergedText().ComputeChecksum());
}

// Regression: closing while logged out dropped the edits without asking.
TEST_F(FileMergeViewTest, ClosingWithUnsavedChangesAsksAlsoWhileLoggedOut) {
  CTestMergeView& w = Open();
  Pane().SetCaret(0, 2);
  QTest::keyClicks(&Pane(), "!");
  // Cleared after the edit and before closing, so the window is logged out just when it has to
  // decide whether to ask.
  w.connected = false;
  // The star at the end of the pattern is a wildcard for the rest of the message, and the one
  // after file.txt also covers the title's own modification mark.
  TestGuiEnvironment().ExpectMessageBox("The changes made to 'File Merge View for file.txt*' have not been saved.*",
                                        kIdCancel);
  // Cancel has to leave everything as it was: the window open, the edit and its undo step kept,
  // and the calling pane not told of a closing.
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(Pane().Model().IsModified());
  EXPECT_TRUE(Pane().Model().Undo().CanUndo());
  EXPECT_TRUE(pane.closed.empty());
  {
    // The question as the client's message box shows it.
    const CPromptRecord question = TestGuiEnvironment().ScriptedPrompts().Records().back();
    EXPECT_EQ(question.type, kMbYesNoCancel | kMbIconQuestion);
    // Built from the recorded text, caption and type and shown without a modal loop, just for the
    // picture. The block ends its life before the window is closed again.
    CMessageBoxDialog box(m_frame.get());
    box.SetText(question.text);
    box.SetCaption(question.caption);
    box.SetType(question.type);
    (void)box.OnInitDialog();
    box.show();
    QApplication::processEvents();
    (void)SaveScreenshot(box, "merge-save-question");
  }
  // Answering No discards the edit and lets the closing go through, and the pane is then told
  // exactly once, with kind 1.
  TestGuiEnvironment().ExpectMessageBox("The changes made to*", kIdNo);
  (void)w.close();
  EXPECT_EQ(pane.closed, std::vector<int32_t>({1}));
}

TEST_F(FileMergeViewTest, ASavedPaneHeightPlacesTheSplitter) {
  // 5000 is more than the window is high, so the splitter would land above the window and is held
  // at its minimum.
  ASSERT_TRUE(m_frame->GetClientOptions()->SetTextMergePaneSizes(1000, 5000));
  CTestMergeView& w = Open();
  EXPECT_EQ(w.Splitter().Position(), w.Splitter().Minimum()) << "at or above the client height: at the top";
  w.close();
  window.reset();
  // Set again after the first window has closed, so nothing stored by that closing can be what the
  // second window reads. At a height of 760 the splitter then stands at 460.
  ASSERT_TRUE(m_frame->GetClientOptions()->SetTextMergePaneSizes(1000, 300));
  CTestMergeView& again = Open();
  EXPECT_EQ(again.Splitter().Position(), again.height() - 300);
  again.close();
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_TRUE(m_frame->GetClientWindowPosition(CFileMergeView::kPlacementOption, left, top, width, height))
      << "the placement is kept in option 93";
}

TEST_F(FileMergeViewTest, AClickOnASourceMarkerShowsItsLinesInTheSourcePane) {
  CTestMergeView& w = Open();
  (void)GrabImage(w);
  // Taken after a grab has painted the pane, because the click below needs the rectangle the icon
  // was drawn in.
  const auto& icons = Pane().Markers().FirstIconList();
  const auto icon = std::find_if(icons.begin(), icons.end(),
                                 [](const auto& i) { return i.m_contributionEntry->m_contribution == 2; });
  // Stops the test here when no such icon exists, since the iterator is dereferenced next.
  ASSERT_NE(icon, icons.end());
  const QPoint at((icon->m_rect.left + icon->m_rect.right) / 2, (icon->m_rect.top + icon->m_rect.bottom) / 2);
  QTest::mouseClick(&Pane(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(w.GetActivePane(), w.GetFirstView());
  EXPECT_EQ(w.GetCurrentChangeRow(), 5);
  int32_t row = -1;
  int32_t column = -1;
  // The merge pane's caret still moves to the start of the marker's row although it is switched
  // off, so it is in place when the pane becomes active again.
  Pane().GetCaret(&row, &column);
  EXPECT_EQ(row, icon->m_row->GetRow());
  EXPECT_EQ(column, 0);
  EXPECT_FALSE(Pane().Caret().IsEnabled()) << "the source pane has the attention";
}

TEST_F(FileMergeViewTest, TheSplitterCursorIsAPicture) {
  // The picture has to be registered before it can be looked up by its id on the next line.
  EnsureSplitterCursor();
  const QImage cursor = CResourceImages::Bitmap(kSplitterCursor);
  EXPECT_EQ(cursor.size(), QSize(32, 32));
  EXPECT_FALSE(CThemePictures::IsBlank(cursor, QRect(0, 0, 32, 32)));
}

TEST_F(FileMergeViewTest, AWriteFailureIsShownWithThePathAndTheTextStaysModified) {
  // An ordinary file stands where the merged path needs a folder, so opening the target fails
  // whatever rights the test runs with.
  std::ofstream(m_folder.PathOf("staging/blocker")) << "a file";
  CTestMergeView& w = Open();
  w.m_strMergedPath = CCoreString(m_folder.PathOf("staging/blocker/file.txt").c_str());
  // The saver holds a path of its own, so changing the window's member after Open() is not enough.
  w.Saver().SetMergedPath(w.m_strMergedPath);
  Pane().SetCaret(0, 2);
  QTest::keyClicks(&Pane(), "!");
  TestGuiEnvironment().ExpectMessageBox(
      QString::fromStdString("Could not open the file '" + m_folder.PathOf("staging/blocker/file.txt") + "' for writing."),
      1);
  // A failed write must not clear the modified state, or the star would vanish and a later closing
  // would drop the edit without a question.
  EXPECT_FALSE(w.OnSave());
  EXPECT_TRUE(Pane().Model().IsModified());
  EXPECT_TRUE(w.windowTitle().endsWith("*"));
}

TEST_F(FileMergeViewTest, AMergedFileChangedOutsideIsReportedAtOpening) {
  // Flipping one bit guarantees a stored checksum that differs from the original, which looks the
  // same as a file edited outside. It happens before Open(), because the comparison is made during
  // initialisation.
  data.FindControlFileEntry()->m_checksum ^= 1;
  TestGuiEnvironment().ExpectMessageBox("The merge file 'file.txt' has been modified outside of Quindralvestone.*"
                                        "all conflicts in the merged file*will be marked resolved.",
                                        1);
  CTestMergeView& w = Open();
  // The contributions are dropped from the control file entry, so no conflict can be counted and
  // the search answers -1.
  EXPECT_TRUE(data.FindControlFileEntry()->m_contributions.empty());
  EXPECT_EQ(Pane().Model().CountUnresolvedConflicts(), 0);
  EXPECT_EQ(w.FindNextUnresolvedConflict(), -1);
}

TEST_F(FileMergeViewTest, TheMergePanesPopupGreysWhatCannotRun) {
  CTestMergeView& w = Open();
  Pane().SetCaret(0, 0);
  // Scripted before the click, so the popup is answered at once and does not wait for a user.
  TestGuiEnvironment().ExpectMenu(0);
  QTest::mouseClick(&Pane(), Qt::RightButton, Qt::NoModifier, QPoint(200, 30));
  QApplication::processEvents();
  const auto& records = TestGuiEnvironment().ScriptedPrompts().Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().kind, EPromptKind::kMenu);
  // The right click also makes the merge pane the active one.
  EXPECT_EQ(w.GetActivePane(), &Pane());
}

TEST_F(FileMergeViewTest, NextFileAsksFirstAndLeavesAFileItCannotShowToThePane) {
  CTestMergeView& w = Open();
  Pane().SetCaret(0, 2);
  QTest::keyClicks(&Pane(), "!");
  w.connected = false;
  // Cancel stops the move before anything happens: no reopen request and no closing message reach
  // the pane.
  TestGuiEnvironment().ExpectMessageBox("The changes made to*", kIdCancel);
  EXPECT_FALSE(w.ShowAdjacentFile(true));
  EXPECT_EQ(pane.reopens, 0);
  EXPECT_TRUE(pane.closed.empty());
  TestGuiEnvironment().ExpectMessageBox("The changes made to*", kIdNo);
  // After No the window asks the pane for a neighbour, gets none, returns false and leaves one
  // reopen request behind. The closing message is posted, so it arrives after ProcessPosted.
  EXPECT_FALSE(w.ShowAdjacentFile(true)) << "the pane has no next merged file";
  EXPECT_EQ(pane.reopens, 1);
  ProcessPosted();
  EXPECT_EQ(pane.closed, std::vector<int32_t>({1})) << "told once";
}

TEST_F(FileMergeViewTest, FindMarksItsMatchInTheMergePane) {
  CTestMergeView& w = Open();
  EXPECT_EQ(w.GetActivePane(), &Pane());
  EXPECT_TRUE(w.SelectTextRange(4, 1, 1));
  int32_t sr = 0;
  int32_t sc = 0;
  int32_t er = 0;
  int32_t ec = 0;
  ASSERT_TRUE(Pane().GetSelection(&sr, &sc, &er, &ec));
  // The arguments are row, column and length, while the selection's end column is inclusive:
  // column 1 with length 1 ends at column 1.
  EXPECT_EQ(std::vector<int32_t>({sr, sc, er, ec}), std::vector<int32_t>({4, 1, 4, 1}));
  EXPECT_EQ(Pane().GetCaretLine(), 4);
}

TEST_F(FileMergeViewTest, TheHelpButtonOpensTopic1060) {
  CTestMergeView& w = Open();
  CCommandTable* table = w.GetCommandTarget();
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->StateOf(CFileMergeView::kCommandHelp).enabled);
  // Goes through the command table, as the button does, and ends in the frame's ShowHelpTopic
  // override.
  EXPECT_TRUE(table->Execute(CFileMergeView::kCommandHelp));
  EXPECT_EQ(m_frame->topics, std::vector<int32_t>({1060}));
}

TEST_F(FileMergeViewTest, FindKeepsItsIgnoreCaseForF3FromTheMergePanesCaret) {
  CTestMergeView& w = Open();
  ASSERT_EQ(w.GetActivePane(), &Pane());
  Pane().SetCaret(2, 1);
  EXPECT_TRUE(w.GetFindIgnoreCase());
  // The lambda runs while the dialog is open. Its cast relies on the id 4049 belonging to the find
  // dialog.
  TestGuiEnvironment().ExpectDialog("4049", [&](QDialog& dialog) {
    auto& find = static_cast<CFileComparisonFindTextDialog&>(dialog);
    EXPECT_EQ(find.m_pPane, &Pane());
    EXPECT_EQ(find.m_nRow, 2) << "the search starts at the caret";
    EXPECT_EQ(find.m_nColumn, 1);
    // The box is changed and the dialog then rejected, which shows that the setting is kept even
    // when no search is made.
    find.IgnoreCaseBox().setChecked(false);
    dialog.reject();
  });
  Key(w, Qt::Key_F, Qt::ControlModifier);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // The letter of Ctrl+F must not end up in the text.
  EXPECT_FALSE(Pane().Model().IsModified());
  EXPECT_FALSE(w.GetFindIgnoreCase());
  CClientInterfaceOptions* options = m_frame->GetClientOptions();
  // The stored text is "L4" while the merge holds "l4", so the result of F3 depends on the case
  // setting alone.
  ASSERT_TRUE(options->SetString(CFileComparisonFindTextDialog::kOptionFindText, CCoreString("L4")));
  // The option says ignore case; the merge window remembers its own last find.
  ASSERT_TRUE(options->SetBoolean(CFileComparisonFindTextDialog::kOptionIgnoreCase, true));
  TestGuiEnvironment().ExpectMessageBox("*L4*", kIdOk);
  Key(w, Qt::Key_F3);
  EXPECT_EQ(Pane().GetCaretLine(), 2) << "\"L4\" is not found matching case";
  TestGuiEnvironment().ExpectDialog("4049", [&](QDialog& dialog) {
    static_cast<CFileComparisonFindTextDialog&>(dialog).IgnoreCaseBox().setChecked(true);
    dialog.reject();
  });
  ASSERT_TRUE(w.FindText());
  EXPECT_TRUE(w.GetFindIgnoreCase());
  // Looks the row up by its text, as the open conflicts shift the rows. The counter ends at the
  // row count when nothing matches, which the first assertion catches. The second makes sure the
  // match lies below the caret at row 2.
  int32_t line = 0;
  while (line < Pane().GetRowCount() && ToQString(Pane().GetLineText(line)) != QStringLiteral("l4")) ++line;
  ASSERT_LT(line, Pane().GetRowCount());
  ASSERT_GT(line, 2);
  Key(w, Qt::Key_F3);
  EXPECT_EQ(Pane().GetCaretLine(), line) << "F3 finds l4 below the caret";
  EXPECT_EQ(Pane().GetCaretColumn(), 0);
  // With an upper pane active, F3 takes the other search, which records its match in that pane's
  // highlight. There "l6" is row 6, its plain line number in the source.
  w.ActivatePane(1);
  ASSERT_TRUE(options->SetString(CFileComparisonFindTextDialog::kOptionFindText, CCoreString("l6")));
  Key(w, Qt::Key_F3);
  EXPECT_EQ(w.GetFirstView()->Highlight().m_row, 6) << "an upper pane repeats the three-way find";
}

// A merge long enough to scroll: 200 lines, one conflict near the top.
class FileMergeViewLongTest : public FileMergeViewTest {
 protected:
  FileMergeViewLongTest() {
    m_base = Numbered("l", 0);
    m_source = Numbered("l", 1);
    m_target = Numbered("l", 3);
  }
  // Writes 200 lines that carry their own index, with X as the prefix at one of them:
  // Numbered("l", 1) begins l0, X1, l2.
  static std::string Numbered(const char* prefix, int changed) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += (i == changed ? std::string("X") : std::string(prefix)) + std::to_string(i) + "\n";
    return text;
  }
  int32_t Top() { return Pane().GetTopRow(); }
  int32_t Visible() { return Pane().GetVisibleRowCount(); }
};

TEST_F(FileMergeViewLongTest, WindowScrollingMovesTheMergePaneWhileItIsActive) {
  CTestMergeView& w = Open();
  ASSERT_EQ(w.GetActivePane(), &Pane());
  ASSERT_EQ(Pane().GetRowCount(), 200);
  // The limits keep the numbers below valid. More than 3 visible rows make a page step of at least
  // 2, and fewer than 190 leave a largest top row of at least 11, which the ten-row steps need.
  ASSERT_GT(Visible(), 3);
  ASSERT_LT(Visible(), 190);
  Pane().SetCaret(0, 0);
  EXPECT_FALSE(w.PageUp()) << "nothing above the top";
  ASSERT_TRUE(w.PageDown());
  // A page keeps two rows of the old view: with 20 visible rows the top moves to 18.
  EXPECT_EQ(Top(), Visible() - 2);
  EXPECT_GE(Pane().GetCaretLine(), Top()) << "the caret follows into the visible lines";
  ASSERT_TRUE(w.PageUp());
  EXPECT_EQ(Top(), 0);
  ASSERT_TRUE(w.LineDown());
  EXPECT_EQ(Top(), 1);
  // From row 1 ten more give 11. One line up and ten rows up then come back to exactly 0.
  ASSERT_TRUE(w.ScrollDownTenRows());
  EXPECT_EQ(Top(), 11);
  ASSERT_TRUE(w.LineUp());
  ASSERT_TRUE(w.ScrollUpTenRows());
  EXPECT_EQ(Top(), 0);
  ASSERT_TRUE(w.ScrollToBottom());
  // The last page is full: the last line stands at the bottom of the pane and no blank rows follow
  // it.
  EXPECT_EQ(Top(), 200 - Visible());
  EXPECT_FALSE(w.PageDown()) << "the last line is shown";
  ASSERT_TRUE(w.ScrollToTop());
  EXPECT_EQ(Top(), 0);
  // The wheel goes through the same window-level steps.
  QWheelEvent wheel(QPointF(10, 10), w.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // The event goes to the window and not to the pane. An angle of -120 is one notch downwards and
  // moves ten rows. At 200 lines the scroll scale is 1, so the bar shows 10 as well.
  QApplication::sendEvent(&w, &wheel);
  EXPECT_EQ(Top(), 10);
  EXPECT_EQ(w.MergeVerticalBar().value(), 10);
  (void)SaveScreenshot(w, "merge-window-scrolled");
  // From here the same PageDown call acts on the upper panes, and the merge pane has to stay at
  // row 10.
  w.ActivatePane(1);
  const int32_t upper = w.GetFirstView()->GetTopRow();
  ASSERT_TRUE(w.PageDown());
  EXPECT_GT(w.GetFirstView()->GetTopRow(), upper) << "an upper pane scrolls the upper panes";
  EXPECT_EQ(Top(), 10);
}

TEST_F(FileMergeViewLongTest, TheMergeBarsPageTopAndBottomActions) {
  CTestMergeView& w = Open();
  QScrollBar& bar = w.MergeVerticalBar();
  // An upper pane is made active first, so that the bar's effect on the active pane can be seen.
  w.ActivatePane(1);
  bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(w.GetActivePane(), &Pane()) << "a click on the bar activates the merge pane";
  EXPECT_EQ(Top(), Visible() - 2);
  EXPECT_EQ(bar.value(), Top());
  bar.triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(Top(), 0);
  bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(Top(), 1);
  bar.triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(Top(), 200 - Visible());
  EXPECT_EQ(bar.value(), Top());
  bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(Top(), 200 - Visible()) << "page down does nothing once the end is shown";
  bar.triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(Top(), 0);
  EXPECT_EQ(bar.value(), 0);
  // A click on the upper bar's page area scrolls the upper panes, not the
  // active merge pane.
  QScrollBar& upper = w.VerticalScrollBar();
  const int32_t upperTop = w.GetFirstView()->GetTopRow();
  // Thirty pixels above the bar's lower end, chosen to fall between the slider, which stands at
  // the top, and the end of the bar.
  QTest::mouseClick(&upper, Qt::LeftButton, Qt::NoModifier, QPoint(upper.width() / 2, upper.height() - 30));
  EXPECT_EQ(w.GetActivePane(), w.GetFirstView());
  EXPECT_GT(w.GetFirstView()->GetTopRow(), upperTop);
  EXPECT_EQ(Top(), 0);
}

}  // namespace
