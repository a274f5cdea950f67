// The image merge window over images and a merge control file written by
// the test into a temporary folder (the merged file in its staging
// folder), with the merged image changed through the resize dialog and
// the pane's undo history; the connection check is answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QTest>
#include <QMouseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/engines/CoreImage.h"
#include "client/engines/CoreImagePixel.h"
#include "client/engines/ImageFileFunctions.h"
#include "client/engines/MergeControlEntries.h"
#include "client/engines/MergeControlFile.h"
#include "client/treeimagecompare/ImageComparisonPane.h"
#include "client/treeimagecompare/ImageComparisonStrings.h"
#include "client/treeimagecompare/ImageEditControlPanel.h"
#include "client/treeimagecompare/ImageEditResizeDialog.h"
#include "client/treeimagecompare/ImageMergeView.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandTable.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

using Base = CImageComparisonViewBase;

// Lets a test cut the connection while the window is open by setting a plain field.
class CConnectedMergeView : public CImageMergeView {
 public:
  using CImageMergeView::CImageMergeView;
  [[nodiscard]] bool IsConnected() const override { return connected; }
  bool connected = true;
};

// Answers the window's questions about its file list with fixed values and records what the window
// tells it: requests to reopen, and the kind given at each close.
class CMergePane final : public CImageComparisonPane {
 public:
  bool HasNextChangedFile() override { return true; }
  bool HasPreviousChangedFile() override { return false; }
  bool GetAdjacentFile(bool, CComparisonCallingPane::CAdjacentFile*) override { return false; }
  bool GetAdjacentChangedFile(bool, CComparisonCallingPane::CAdjacentChangedFile*) override { return false; }
  int32_t GetSelectedRowKind() override { return 3; }
  bool IsSelectedChangedOnBothSides() override { return true; }
  void RequestReopen() override { ++reopens; }
  CCoreString GetSourceCaption() const override { return "Source"; }
  CCoreString GetTargetCaption() const override { return "Target"; }
  CCoreString GetBaseCaption() const override { return "Base"; }
  bool GetAdjacentChangedFileWithPath(bool, CComparisonCallingPane::CAdjacentMergedFile* out) override {
    // Without a prepared next file there is nothing to step to. A test that steps fills next
    // first, and its contents are copied out.
    if (!next) return false;
    *out = *next;
    return true;
  }
  void OnMergedFileClosed(int32_t kind) override { closed.push_back(kind); }

  std::unique_ptr<CComparisonCallingPane::CAdjacentMergedFile> next;
  int reopens = 0;
  std::vector<int32_t> closed;
};

// The id links the control file's image entry to the window; both must use the same one or the
// window would not find its entry.
constexpr int64_t kFileId = 77;
const CCoreImagePixel kPaper(250, 250, 250, 255);

// The block runs from (x0, y0) up to but not including (x1, y1), so 4, 4, 8, 8 colours 16 pixels.
// Equal corners give plain paper.
CCoreImage Block(int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 const CCoreImagePixel& ink) {
  CCoreImage image;
  EXPECT_TRUE(image.Resize(width, height, kPaper));
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) (void)image.SetPixel(x, y, ink);
  }
  return image;
}

// Members are destroyed in reverse order, so the window goes first, while the frame, the images
// and the control file whose pointers it was given still exist. Keep m_window last.
class ImageMergeViewTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterGuiResources();
    // Built once, on first use, and kept for the whole run. The caption is added here because
    // messages need it and it is appended separately from the comparison strings.
    static const std::vector<PlatformStringEntry> table = [] {
      std::vector<PlatformStringEntry> entries(kImageComparisonStrings.begin(), kImageComparisonStrings.end());
      entries.push_back({kStringMessageCaption, "Quindralvestone Client"});
      return entries;
    }();
    PlatformRegisterStringTable(nullptr, table);
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    // The trailing slash matters, because WriteMerge appends the file name directly to this
    // string.
    m_staging = m_folder.PathOf("staging/");
    ASSERT_EQ(mkdir(m_staging.c_str(), 0700), 0);
    // Source and target colour the same 16 pixels differently, and the base has paper there, so
    // both sides changed the same place in conflicting ways.
    m_source = Block(12, 10, 4, 4, 8, 8, CCoreImagePixel(200, 30, 30, 255));
    m_target = Block(12, 10, 4, 4, 8, 8, CCoreImagePixel(30, 180, 30, 255));
    m_base = Block(12, 10, 0, 0, 0, 0, kPaper);
  }
  void TearDown() override {
    // A test can leave its window open and modified. Clearing the flag keeps the unsaved-changes
    // question from appearing here, where no answer is prepared. Messages still queued are handled
    // before the members go.
    if (m_window) {
      m_window->connected = false;
      if (m_window->GetMergeEdit() != nullptr) m_window->GetMergeEdit()->SetModified(false);
      m_window->hide();
    }
    ProcessPosted();
  }

  // The merged file (format) and a control file whose image entry has
  // conflicts (resolved as given) and the merged pixels' checksum.
  void WriteMerge(const CCoreImage& merged, int32_t format, bool resolved = false, const char* name = "logo.img") {
    m_mergedPath = CCoreString((m_staging + name).c_str());
    ASSERT_TRUE(SaveImageFile(merged, m_mergedPath, format));
    // The checksum is taken from the file read back, because a format may not keep the pixels
    // exactly and the window later compares with what is on disk.
    CCoreImage written;
    ASSERT_TRUE(LoadImageFile(written, m_mergedPath));
    m_control = std::make_unique<CMergeControlFile>();
    m_control->SetFilePath(CCoreString(m_folder.PathOf("merge.ctl").c_str()));
    ASSERT_TRUE(m_control->AddStagingFolder(CCoreString(m_staging.c_str())));
    // The entry starts with a conflict, and resolved decides whether it still counts as open when
    // the window reads it.
    ASSERT_TRUE(m_control->SetImageEntry(kFileId, 1, resolved ? 1 : 0, 0, written.GetPixelChecksum()));
    ASSERT_TRUE(m_control->Save());
  }
  struct CEntry {
    uint8_t m_resolved = 0;
    uint64_t m_checksum = 0;
  };
  CEntry ReadEntry() {
    // Reads the file from disk into a new object, so a test sees what was really saved and not
    // what the window's control file holds in memory. A missing entry leaves zeros.
    CMergeControlFile file;
    file.SetFilePath(m_control->GetFilePath());
    EXPECT_TRUE(file.Load());
    CEntry copy;
    if (CMergeControlImageEntry* entry = file.FindImageEntry(kFileId)) {
      copy.m_resolved = entry->m_resolved;
      copy.m_checksum = entry->m_checksum;
    }
    return copy;
  }
  CConnectedMergeView& Open(bool newFile = false, CImageComparisonPane* pane = nullptr) {
    // The old window goes before the merged image it points to is replaced. References returned by
    // an earlier Open are invalid from here on.
    m_window.reset();
    m_merged = std::make_unique<CCoreImage>();
    // The merged image is loaded from the path as it is now, so whatever a test does to the file
    // must happen before Open to be seen.
    EXPECT_TRUE(LoadImageFile(*m_merged, m_mergedPath));
    m_window = std::make_unique<CConnectedMergeView>(m_frame.get());
    CConnectedMergeView& window = *m_window;
    window.SetMainFrame(m_frame.get());
    window.SetImage1(&m_source);
    window.SetImage2(&m_target);
    window.SetBaseImage(&m_base);
    window.SetTitle("logo.img");
    window.SetCaption1("Source 3");
    window.SetCaption2("Target 4");
    window.SetBaseCaption("Base 2");
    window.SetLabel1("3");
    window.SetLabel2("4");
    window.SetBaseLabel("2");
    window.SetMergedImage(m_merged.get());
    window.SetControlFile(m_control.get());
    window.SetMergedFile(m_mergedPath);
    window.SetMergedFileIds(kFileId, kFileId);
    window.SetMergePaneCaption("Merged logo.img");
    window.SetNewFile(newFile);
    window.SetPane(pane);
    // The window builds its panes from the values set above, so all of them come before this call.
    EXPECT_TRUE(window.OnInitDialog());
    // A fixed size gives the panes and the splitter the same room in each run.
    window.resize(1000, 900);
    EXPECT_TRUE(ShowActive(window));
    QApplication::processEvents();
    ProcessPosted();
    return window;
  }
  // A folder in place of the merged file: writing it fails (also as root).
  void BlockMergedFile() {
    const std::string path = ToQString(m_mergedPath).toStdString();
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  }
  static bool Enabled(Base& window, int command) {
    // States are brought up to date first, since a command's stored state may date from before the
    // last change.
    window.GetCommandTarget()->UpdateAll();
    return window.GetCommandTarget()->StateOf(command).enabled;
  }
  static void Run(Base& window, int command) { (void)window.GetCommandTarget()->Execute(command); }
  static void Key(CImageMergeView& window, int key, Qt::KeyboardModifiers modifiers) {
    // sendEvent delivers the key directly to the merge pane and returns once it is handled,
    // including any dialog it opens.
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(window.GetMergeEdit(), &event);
  }
  // The merged image resized through the dialog, its fields typed.
  static void ResizeThroughDialog(CImageMergeView& window, const char* width, const char* height) {
    // The answer must be registered before the key is sent, because the dialog runs inside that
    // call. The callback types both fields and reports the change itself before pressing OK.
    TestGuiEnvironment().ExpectDialog("4087", [width, height](QDialog& dialog) {
      auto& resize = dynamic_cast<CImageEditResizeDialog&>(dialog);
      resize.NewWidth().SetText(width);
      resize.NewHeight().SetText(height);
      resize.OnSizeChanged();
      resize.OnOK();
    });
    Key(window, Qt::Key_R, Qt::ControlModifier);
    // Fails the test if the dialog never appeared, which would otherwise go unnoticed.
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  }
  static QString UnresolvedText(CImageMergeView& window) {
    // The statistics are collected while the header is drawn, so it is repainted first to get the
    // present rows. If the row was not drawn the result is empty and equals neither answer.
    window.Header().repaint();
    for (const auto& row : window.DrawnStatistics()) {
      if (row.stringId == 8197) return row.value == 0 ? QStringLiteral("No") : QStringLiteral("Yes");
    }
    return {};
  }

  CTemporaryFolder m_folder{"image-merge"};
  std::string m_staging;
  CClientWindowFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  CCoreImage m_source;
  CCoreImage m_target;
  CCoreImage m_base;
  std::unique_ptr<CCoreImage> m_merged;
  std::unique_ptr<CMergeControlFile> m_control;
  CCoreString m_mergedPath;
  std::unique_ptr<CConnectedMergeView> m_window;
};

TEST_F(ImageMergeViewTest, LayoutStatisticsAndTitleOfAConflictingImage) {
  WriteMerge(m_source, 1);
  auto& window = Open();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Image Merge View for ") + ToQString(m_mergedPath));
  EXPECT_EQ(window.GetImageFormat(), 1);
  EXPECT_EQ(window.ToolBarId(), 7023);
  EXPECT_EQ(window.ToolBarLayoutKey(), 24);
  // Nothing has changed since the file was loaded, so there is nothing to save.
  EXPECT_FALSE(Enabled(window, CImageMergeView::kCommandSave));
  EXPECT_TRUE(Enabled(window, CImageMergeView::kCommandToggleSourcePane));
  EXPECT_EQ(UnresolvedText(window), "Yes");
  CViewHeaderPanelGroup* group = window.Header().FindGroup(8549);
  ASSERT_NE(group, nullptr);
  // The loop alone would pass if the conflict row was never drawn; the flag makes its absence a
  // failure.
  bool conflicts = false;
  for (const auto& row : window.DrawnStatistics()) {
    if (row.stringId != 8196 && row.stringId != 8197) continue;
    SCOPED_TRACE(row.stringId);
    conflicts = conflicts || row.stringId == 8196;
    EXPECT_EQ(row.x, group->GetRect().left + 329);
    // Both rows share a column; the second stands 15 pixels below the first.
    EXPECT_EQ(row.y, group->GetRect().top + (row.stringId == 8196 ? 5 : 20));
    EXPECT_EQ(row.valueX, row.x + 121);
    EXPECT_EQ(row.colour, QColor(255, 0, 0));
  }
  EXPECT_TRUE(conflicts);
  // The layout: the panel column, the merge pane under its caption, the
  // splitter at half the height without a stored one.
  const CPixelRect layout = window.GetLayoutRect();
  const QRect panel = window.Panel().geometry();
  EXPECT_EQ(panel.width(), 124);
  // QRect's right() is the last column inside, so one is added to get the exclusive edge used by
  // CPixelRect. The same holds for bottom() below.
  EXPECT_EQ(layout.right - (panel.right() + 1), 12);
  const QRect pane = window.GetMergeEdit()->geometry();
  // The pane starts 44 pixels below the splitter's position.
  EXPECT_EQ(pane.top(), window.Splitter().Position() + 4 + 16 + 24);
  // The horizontal scroll bar takes 18 pixels only when shown, so the expected bottom depends on
  // it.
  const int barHeight = window.MergeHorizontalScrollBar().isHidden() ? 0 : 18;
  EXPECT_EQ(layout.bottom - barHeight - 12, pane.bottom() + 1);
  // The limits keep 200 pixels for the panes on both sides of the splitter.
  EXPECT_EQ(window.Splitter().Minimum(), window.Header().geometry().bottom() + 1 + 200);
  EXPECT_EQ(window.Splitter().Maximum(), layout.bottom - 200);
  window.repaint();
  (void)SaveScreenshot(window, "merge-composite");
  // Hiding the source pane also takes away the statistics header that belongs to it.
  Run(window, CImageMergeView::kCommandToggleSourcePane);
  EXPECT_FALSE(window.IsSourcePaneShown());
  EXPECT_TRUE(window.Header().isHidden());
  EXPECT_TRUE(window.GetViewControl()->isHidden());
  window.repaint();
  (void)SaveScreenshot(window, "merge-source-hidden");
}

TEST_F(ImageMergeViewTest, SavesInTheFilesOwnFormatAndReopensWithoutAnOutsideModification) {
  // Regression: the checksum stored was that of the pixels in memory, not
  // of the written file, so a lossy format looked modified outside.
  const CCoreImage merged = Block(12, 10, 1, 1, 5, 5, CCoreImagePixel(20, 120, 240, 180));
  // Each pass writes a new merged file and control file, so no format depends on the one before.
  for (const int32_t format : {2, 0, 3, 1}) {
    SCOPED_TRACE(format);
    WriteMerge(merged, format);
    auto& window = Open();
    EXPECT_EQ(window.GetImageFormat(), format);
    // The resize makes the image modified, which enables Save, and gives the written file a width
    // of 14 that can be recognised.
    ResizeThroughDialog(window, "14", "9");
    EXPECT_TRUE(Enabled(window, CImageMergeView::kCommandSave));
    EXPECT_TRUE(window.OnSave());
    EXPECT_FALSE(window.GetMergeEdit()->IsModified());
    EXPECT_FALSE(Enabled(window, CImageMergeView::kCommandSave));
    // The window must keep the format it found and not write each file in one fixed format.
    EXPECT_EQ(IdentifyFileFormat(m_mergedPath), format);
    CCoreImage written;
    ASSERT_TRUE(LoadImageFile(written, m_mergedPath));
    EXPECT_EQ(written.GetWidth(), 14);
    const CEntry entry = ReadEntry();
    // The stored checksum must be that of the file as read back. The opening at the end of the
    // loop compares the same two values and stays silent only if they agree.
    EXPECT_EQ(entry.m_checksum, written.GetPixelChecksum());
    // WriteMerge stored the conflict as open; the resize resolved it and the save wrote that down.
    EXPECT_EQ(entry.m_resolved, 1);
    // Opened again: no message (an unexpected one fails the test).
    (void)Open();
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  }
}

TEST_F(ImageMergeViewTest, AFailedWriteKeepsThePaneModifiedAndTheControlFileUntouched) {
  WriteMerge(m_base, 1);
  auto& window = Open();
  ResizeThroughDialog(window, "6", "6");
  // Taken after opening and before the failing save, so a difference later can come from the save
  // alone.
  const std::vector<uint8_t> before = m_folder.ReadFile("merge.ctl");
  // Comes after Open, which still has to load the real file.
  BlockMergedFile();
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("An error occurred writing to '%1'.").arg(ToQString(m_mergedPath)),
                                        kIdOk);
  EXPECT_FALSE(window.OnSave());
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // The pane stays modified so the changes can be saved again. The control file must not change
  // either, or its checksum would describe a file that was never written.
  EXPECT_TRUE(window.GetMergeEdit()->IsModified());
  EXPECT_EQ(m_folder.ReadFile("merge.ctl"), before);
}

TEST_F(ImageMergeViewTest, AFailedControlFileSaveIsReported) {
  // Regression: the control file's save result was not checked.
  WriteMerge(m_base, 1);
  // A file where the control file's folder should be: no one can write it.
  ASSERT_TRUE(m_folder.WriteFile("blocker", {1}));
  m_control->SetFilePath(CCoreString(m_folder.PathOf("blocker/merge.ctl").c_str()));
  auto& window = Open();
  ResizeThroughDialog(window, "6", "6");
  TestGuiEnvironment().ExpectMessageBox("An error occurred writing to '*merge.ctl'.", kIdOk);
  // The image itself was written, so the save counts as done and the pane is no longer modified;
  // the control file's failure shows only as a message.
  EXPECT_TRUE(window.OnSave());
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_FALSE(window.GetMergeEdit()->IsModified());
}

TEST_F(ImageMergeViewTest, AMergedPathOutsideTheStagingFolderIsRefused) {
  // Regression: the merged path was written wherever it pointed.
  WriteMerge(m_base, 1);
  // The new path lies beside the staging folder, which is the one folder the control file was
  // given.
  m_mergedPath = CCoreString(m_folder.PathOf("outside.png").c_str());
  ASSERT_TRUE(SaveImageFile(m_base, m_mergedPath, 1));
  const std::vector<uint8_t> before = m_folder.ReadFile("outside.png");
  auto& window = Open();
  ResizeThroughDialog(window, "6", "6");
  TestGuiEnvironment().ExpectMessageBox("An error occurred writing to '*outside.png'.", kIdOk);
  // Refused with the same message as a failed write, and the file's bytes stay as they were.
  EXPECT_FALSE(window.OnSave());
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(m_folder.ReadFile("outside.png"), before);
}

TEST_F(ImageMergeViewTest, AnOutsideModificationIsToldOnceAndMarksTheConflictsResolved) {
  WriteMerge(m_base, 1);
  // The file changed after the control file recorded it.
  ASSERT_TRUE(SaveImageFile(m_source, m_mergedPath, 1));
  // Registered before Open, because the message appears while the window starts.
  TestGuiEnvironment().ExpectMessageBox("The merge file '*' has been modified outside of Quindralvestone.*", kIdOk);
  auto& window = Open();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(UnresolvedText(window), "No");
  const CEntry entry = ReadEntry();
  EXPECT_EQ(entry.m_resolved, 1);
  // The new checksum is stored at once, which is why the second opening finds both equal and says
  // nothing.
  EXPECT_EQ(entry.m_checksum, m_merged->GetPixelChecksum());
  (void)Open();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // Already resolved: the new checksum is stored silently.
  WriteMerge(m_base, 1, true);
  ASSERT_TRUE(SaveImageFile(m_target, m_mergedPath, 1));
  (void)Open();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(ReadEntry().m_checksum, m_merged->GetPixelChecksum());
}

TEST_F(ImageMergeViewTest, MergePaneZoomAndSelectAll) {
  WriteMerge(m_base, 1);
  auto& window = Open();
  // The zoom commands act on the active pane, so the merge pane must be the active one for this
  // test to mean anything.
  ASSERT_TRUE(window.IsMergePaneActive());
  CImageDisplayManager* merge = window.GetMergeEdit()->GetMergeDisplay();
  struct Case {
    int32_t from;
    int command;
    int32_t to;
  };
  // Covers both ends, where a further step changes nothing, one step from 1 to 3, and the two
  // jumps to level 1 and level 11.
  for (const Case& c : {Case{11, Base::kCommandZoomIn, 11}, Case{1, Base::kCommandZoomOut, 1},
                        Case{1, Base::kCommandZoomIn, 3}, Case{5, Base::kCommandZoomExtents, 1},
                        Case{3, Base::kCommandZoomMax, 11}}) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.command);
    merge->SetZoom(c.from);
    window.OnZoomIn();
    // The level is set again after an extra zoom step, so the command under test starts from the
    // given level even right after another zoom.
    merge->SetZoom(c.from);
    switch (c.command) {
      case Base::kCommandZoomIn:
        window.OnZoomIn();
        break;
      case Base::kCommandZoomOut:
        window.OnZoomOut();
        break;
      case Base::kCommandZoomExtents:
        window.OnZoomExtents();
        break;
      default:
        window.OnZoomMax();
        break;
    }
    EXPECT_EQ(merge->GetZoom(), c.to);
  }
  // Fitting to the pane is not offered while the merge pane is active.
  EXPECT_FALSE(Enabled(window, Base::kCommandFitScreen));
  // Ctrl+A selects the source pane's whole image.
  Key(window, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(window.GetViewControl()->GetSelection().HasSelection());
  // The key was sent to the merge pane, yet it must keep no selection of its own.
  EXPECT_FALSE(window.GetMergeEdit()->GetSelection().HasSelection());
}

TEST_F(ImageMergeViewTest, ResizeDialogKeepsDigitsAndResizesWithTheBackground) {
  CCoreImage merged;
  // Two marked pixels: (1, 1) is inside both the old and the new size, while (3, 0) is cut off by
  // the new width of 2.
  ASSERT_TRUE(merged.Resize(4, 2, CCoreImagePixel(10, 20, 30, 255)));
  ASSERT_TRUE(merged.SetPixel(1, 1, CCoreImagePixel(1, 2, 3, 255)));
  ASSERT_TRUE(merged.SetPixel(3, 0, CCoreImagePixel(7, 7, 7, 255)));
  WriteMerge(merged, 1);
  auto& window = Open();
  TestGuiEnvironment().ExpectDialog("4087", [](QDialog& dialog) {
    auto& resize = dynamic_cast<CImageEditResizeDialog&>(dialog);
    EXPECT_EQ(resize.ExistingWidth().text(), "4");
    EXPECT_EQ(resize.ExistingHeight().text(), "2");
    EXPECT_EQ(resize.NewWidth().Text(), "4");
    EXPECT_EQ(resize.NewHeight().Text(), "2");
    // The new size starts equal to the old one, so there is nothing to confirm yet. A width of 0
    // is refused as well.
    EXPECT_FALSE(resize.IsOkEnabled());
    resize.NewWidth().SetText("0");
    resize.OnSizeChanged();
    EXPECT_FALSE(resize.IsOkEnabled());
    // The letter is removed from the typed text, leaving 12, a valid width.
    resize.NewWidth().SetText("1a2");
    resize.OnSizeChanged();
    EXPECT_EQ(resize.NewWidth().Text(), "12");
    EXPECT_TRUE(resize.IsOkEnabled());
    resize.NewWidth().SetText("2");
    resize.NewHeight().SetText("4");
    resize.OnSizeChanged();
    (void)SaveScreenshot(resize, "resize-dialog");
    resize.OnOK();
  });
  Key(window, Qt::Key_R, Qt::ControlModifier);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  CCoreImage& image = window.GetMergeEdit()->GetMergeDisplay()->GetImage();
  ASSERT_EQ(image.GetWidth(), 2);
  ASSERT_EQ(image.GetHeight(), 4);
  CCoreImagePixel pixel;
  // Pixels common to both sizes keep their places from the top left corner; the new row 3 gets the
  // background, here opaque white.
  ASSERT_TRUE(image.GetPixel(1, 1, &pixel));
  EXPECT_EQ(pixel.GetRed(), 1);
  ASSERT_TRUE(image.GetPixel(0, 3, &pixel));
  EXPECT_EQ(pixel.GetRed(), 255);
  EXPECT_EQ(pixel.GetAlpha(), 255);
  EXPECT_TRUE(window.GetMergeEdit()->IsModified());
  EXPECT_EQ(UnresolvedText(window), "No");
  // Undo brings back the old size and every pixel; redo the new one.
  Key(window, Qt::Key_Z, Qt::ControlModifier);
  CCoreImage& back = window.GetMergeEdit()->GetMergeDisplay()->GetImage();
  ASSERT_EQ(back.GetWidth(), 4);
  // Column 3 was lost in the resize, so its 7 can come only from the undo record.
  ASSERT_TRUE(back.GetPixel(3, 0, &pixel));
  EXPECT_EQ(pixel.GetRed(), 7);
  // Undoing the single change returns both flags to their state at opening, so the conflict is
  // open again.
  EXPECT_FALSE(window.GetMergeEdit()->IsModified());
  EXPECT_EQ(UnresolvedText(window), "Yes");
  Key(window, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(window.GetMergeEdit()->GetMergeDisplay()->GetImage().GetWidth(), 2);
  // A transparent background fills with transparent pixels.
  window.SetColours(CCoreImagePixel(0, 0, 0, 255), CCoreImagePixel(0, 0, 0, 0));
  // The second colour given to SetColours is the background. Pixel (2, 4) lies in the part added
  // by growing from 2 x 4 to 3 x 5.
  ResizeThroughDialog(window, "3", "5");
  ASSERT_TRUE(window.GetMergeEdit()->GetMergeDisplay()->GetImage().GetPixel(2, 4, &pixel));
  EXPECT_EQ(pixel.GetAlpha(), 0);
}

TEST_F(ImageMergeViewTest, NewFileShowsOnlyTheMergePaneAndLeavesTheControlFile) {
  WriteMerge(m_base, 1);
  // The bytes are compared after the save: a new file has its image written, while the control
  // file stays as it was.
  const std::vector<uint8_t> before = m_folder.ReadFile("merge.ctl");
  auto& window = Open(true);
  EXPECT_FALSE(window.IsSourcePaneShown());
  EXPECT_TRUE(window.GetViewControl()->isHidden());
  // There is no source pane to bring back, so its command is off as well.
  EXPECT_FALSE(Enabled(window, CImageMergeView::kCommandToggleSourcePane));
  ResizeThroughDialog(window, "5", "5");
  EXPECT_TRUE(window.OnSave());
  CCoreImage written;
  ASSERT_TRUE(LoadImageFile(written, m_mergedPath));
  EXPECT_EQ(written.GetWidth(), 5);
  EXPECT_EQ(m_folder.ReadFile("merge.ctl"), before);
}

TEST_F(ImageMergeViewTest, ClosingAsksAlsoWhileDisconnectedAndAFailedSaveKeepsItOpen) {
  // Regression: the question was asked only while connected, and Yes closed
  // even when the save failed.
  WriteMerge(m_base, 1);
  CMergePane pane;
  auto& window = Open(false, &pane);
  ResizeThroughDialog(window, "6", "6");
  // The save is a local matter and the question must appear without a connection too.
  window.connected = false;
  BlockMergedFile();
  // The messages are expected in this order: Yes starts the save, the save fails on the folder,
  // and the window stays open with the pane not told of any close.
  TestGuiEnvironment().ExpectMessageBox("The changes made to 'logo.img' have not been saved.*", kIdYes);
  TestGuiEnvironment().ExpectMessageBox("An error occurred writing to '*'.", kIdOk);
  window.OnClose();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_FALSE(window.IsClosed());
  EXPECT_TRUE(pane.closed.empty());
  // No gives up the changes, so the second attempt closes and tells the pane once, with kind 0.
  TestGuiEnvironment().ExpectMessageBox("The changes made to 'logo.img' have not been saved.*", kIdNo);
  window.OnClose();
  EXPECT_TRUE(window.IsClosed());
  EXPECT_EQ(pane.closed, std::vector<int32_t>{0});
}

TEST_F(ImageMergeViewTest, NextFileCancelKeepsTheChangesAndAFailedStepHandsOver) {
  // Regression: a version that failed to load left the window open with its
  // panes emptied.
  WriteMerge(m_base, 1);
  CMergePane pane;
  pane.next = std::make_unique<CComparisonCallingPane::CAdjacentMergedFile>();
  // The three versions have a kind and no other details, so loading them fails and the step takes
  // the path that hands over to the pane.
  CFileVersionEntity versions[3];
  for (CFileVersionEntity& version : versions) version.contentKind = 2;
  pane.next->first = &versions[0];
  pane.next->base = &versions[1];
  pane.next->second = &versions[2];
  pane.next->mergedPath = m_mergedPath;
  pane.next->title = "next.img";
  auto& window = Open(false, &pane);
  window.SetTitleFile(window.GetFile());
  ResizeThroughDialog(window, "6", "6");
  // Cancel must come before anything is replaced: the flag, the undo record and the resized image
  // are all checked to be still there.
  TestGuiEnvironment().ExpectMessageBox("The changes made to 'logo.img' have not been saved.*", kIdCancel);
  EXPECT_FALSE(window.OpenAdjacentFile(true));
  EXPECT_TRUE(window.GetMergeEdit()->IsModified());
  EXPECT_EQ(window.UndoManager().GetCount(), 1);
  EXPECT_EQ(window.GetMergeEdit()->GetMergeDisplay()->GetImage().GetWidth(), 6);
  // No lets the step go on. It cannot load the versions, so the window asks the pane to reopen
  // once and closes instead of staying with empty panes.
  TestGuiEnvironment().ExpectMessageBox("The changes made to 'logo.img' have not been saved.*", kIdNo);
  (void)window.OpenAdjacentFile(true);
  (void)TestGuiEnvironment().RunPending();
  // Work the window has queued for later is run here; without this the checks below would come too
  // early.
  ProcessPosted();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(pane.reopens, 1);
  EXPECT_TRUE(window.IsClosed());
}

}  // namespace

namespace {

// The tools on the merge pane at zoom level 1, driven by mouse events at
// the pane's pixel positions.
class ImageEditToolsTest : public ImageMergeViewTest {
 protected:
  CConnectedMergeView& OpenWith(const CCoreImage& merged) {
    WriteMerge(merged, 1);
    auto& window = Open();
    // Level 1 makes each image pixel one screen pixel. The layout has to follow the zoom, because
    // PointOf asks for cell rectangles that depend on both.
    window.GetMergeEdit()->GetMergeDisplay()->SetZoom(1);
    window.GetMergeEdit()->Relayout();
    window.GetMergeEdit()->RedrawNow();
    return window;
  }
  static QPoint PointOf(CImageMergeView& window, int32_t x, int32_t y) {
    // The top left point of the cell, which at level 1 is its only point. The image pixel must be
    // visible or the expectation fails.
    CPixelRect cell;
    EXPECT_TRUE(window.GetMergeEdit()->GetMergeDisplay()->GetCellRect(x, y, &cell));
    return QPoint(cell.left, cell.top);
  }
  static void Mouse(CImageMergeView& window, QEvent::Type type, int32_t x, int32_t y,
                    Qt::MouseButton button = Qt::LeftButton) {
    CImageMergeEditControl& pane = *window.GetMergeEdit();
    const QPoint point = PointOf(window, x, y);
    const QPoint global = pane.mapToGlobal(point);
    // The test cursor is moved along with the event, so code that asks for the cursor's position
    // and code that reads the event see the same point.
    TestGuiEnvironment().TestCursor().MoveTo(global);
    // Qt reports the buttons held after the event, so a release has none. A move names no changed
    // button but still carries the held one, which makes it a drag.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(point), QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(&pane, &event);
  }
  static void Click(CImageMergeView& window, int32_t x, int32_t y, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(window, QEvent::MouseButtonPress, x, y, button);
    Mouse(window, QEvent::MouseButtonRelease, x, y, button);
  }
  static CCoreImagePixel PixelAt(CImageMergeView& window, int32_t x, int32_t y) {
    CCoreImagePixel pixel;
    EXPECT_TRUE(window.GetMergeEdit()->GetMergeDisplay()->GetImage().GetPixel(x, y, &pixel));
    return pixel;
  }
  // Compares the image itself and not the screen, so pixels a tool has put there before its record
  // is made are counted too.
  static int CountColour(CImageMergeView& window, const CCoreImagePixel& colour) {
    const CCoreImage& image = window.GetMergeEdit()->GetMergeDisplay()->GetImage();
    int count = 0;
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
      for (int32_t x = 0; x < image.GetWidth(); ++x) {
        CCoreImagePixel pixel;
        count += image.GetPixel(x, y, &pixel) && pixel.Equals(colour) ? 1 : 0;
      }
    }
    return count;
  }
};

// The tests count this colour after painting without setting one, so it also relies on the window
// starting with a black foreground.
const CCoreImagePixel kBlack(0, 0, 0, 255);

TEST_F(ImageEditToolsTest, TheBrushSquareStaysInsideTheImage) {
  auto& window = OpenWith(Block(20, 12, 0, 0, 0, 0, kPaper));
  ASSERT_TRUE(window.SelectTool(8));
  ASSERT_TRUE(window.SetBrushSize(5));
  // Size 5 paints 9 x 9 = 81 pixels. Centred on 18 the square would reach column 22, so it is
  // moved left to columns 11 to 19 and is not cut.
  Click(window, 18, 5);
  EXPECT_EQ(CountColour(window, kBlack), 81);
  EXPECT_TRUE(PixelAt(window, 19, 5).Equals(kBlack));
  EXPECT_TRUE(PixelAt(window, 11, 5).Equals(kBlack));
  EXPECT_FALSE(PixelAt(window, 10, 5).Equals(kBlack));
  ASSERT_NE(window.UndoManager().GetNewest(), nullptr);
  // The recorded area is one pixel wider on each side than the painted columns 11 to 19 and rows 1
  // to 9, and is cut at the image's right edge, 20.
  EXPECT_EQ(window.UndoManager().GetNewest()->m_rect, CPixelRect(10, 0, 20, 11));
  // Enlarged, the square follows the pointer without a button.
  window.OnZoomMax();
  Mouse(window, QEvent::MouseMove, 6, 6, Qt::NoButton);
  window.repaint();
  (void)SaveScreenshot(window, "brush-square");
  window.OnZoomExtents();
  // Size 1 paints the one pixel.
  Key(window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(CountColour(window, kBlack), 0);
  ASSERT_TRUE(window.SetBrushSize(1));
  Click(window, 3, 3);
  EXPECT_EQ(CountColour(window, kBlack), 1);
  // An image 5 px wide cuts the square to 5 columns.
  auto& narrow = OpenWith(Block(5, 12, 0, 0, 0, 0, kPaper));
  ASSERT_TRUE(narrow.SelectTool(8));
  ASSERT_TRUE(narrow.SetBrushSize(5));
  Click(narrow, 2, 6);
  // Moving cannot help when the image is narrower than the square, so 5 columns of 9 rows remain,
  // 45 pixels.
  EXPECT_EQ(CountColour(narrow, kBlack), 45);
}

TEST_F(ImageEditToolsTest, FilledRectangleLineAndBlendingColours) {
  auto& window = OpenWith(Block(12, 10, 0, 0, 0, 0, kPaper));
  ASSERT_TRUE(window.SelectTool(5));
  // Both corners are included: columns 2 to 4 and rows 2 to 5 give 3 x 4 = 12 pixels. The
  // rectangles shown during the drag must leave nothing behind, and the whole drag makes one
  // record.
  Mouse(window, QEvent::MouseButtonPress, 2, 2);
  Mouse(window, QEvent::MouseMove, 3, 4);
  Mouse(window, QEvent::MouseMove, 4, 5);
  Mouse(window, QEvent::MouseButtonRelease, 4, 5);
  EXPECT_EQ(CountColour(window, kBlack), 12);
  EXPECT_EQ(window.UndoManager().GetCount(), 1);
  // The line ends at the pointer's pixel whichever way it goes; the right
  // button draws with the background colour.
  ASSERT_TRUE(window.SelectTool(3));
  window.SetColours(kBlack, CCoreImagePixel(0, 0, 255, 255));
  // Drawn from right to left, with both ends included: columns 7 to 10 are 4 pixels. A missing end
  // point in this direction would give 3.
  Mouse(window, QEvent::MouseButtonPress, 10, 8, Qt::RightButton);
  Mouse(window, QEvent::MouseMove, 7, 8, Qt::RightButton);
  Mouse(window, QEvent::MouseButtonRelease, 7, 8, Qt::RightButton);
  EXPECT_EQ(CountColour(window, CCoreImagePixel(0, 0, 255, 255)), 4);
  EXPECT_EQ(window.UndoManager().GetCount(), 2);
  // A half-transparent red pencil pixel on opaque black.
  ASSERT_TRUE(window.SelectTool(1));
  window.SetColours(CCoreImagePixel(255, 0, 0, 128), kPaper);
  Click(window, 3, 3);
  const CCoreImagePixel blended = PixelAt(window, 3, 3);
  EXPECT_EQ(blended.GetRed(), 127);
  EXPECT_EQ(blended.GetGreen(), 63);
  EXPECT_EQ(blended.GetBlue(), 63);
  EXPECT_EQ(blended.GetAlpha(), 255);
  // Alpha 0: the pencil leaves the pixel, the brush writes it.
  window.SetColours(CCoreImagePixel(9, 9, 9, 0), kPaper);
  // (8, 2) lies outside the rectangle and the line, so it is still paper and a stray pencil mark
  // would show.
  Click(window, 8, 2);
  EXPECT_TRUE(PixelAt(window, 8, 2).Equals(kPaper));
  ASSERT_TRUE(window.SelectTool(8));
  Click(window, 8, 2);
  EXPECT_EQ(PixelAt(window, 8, 2).GetAlpha(), 0);
}

TEST_F(ImageEditToolsTest, TheEyeDropperPicksAndReturnsToThePreviousTool) {
  auto& window = OpenWith(Block(12, 10, 2, 2, 4, 4, CCoreImagePixel(10, 20, 30, 40)));
  // Another tool is chosen first, so that the return to type 8 differs from falling back to the
  // tool the window starts with.
  ASSERT_TRUE(window.SelectTool(8));
  ASSERT_TRUE(window.SelectTool(6));
  Click(window, 3, 3);
  // The return to the earlier tool is done after the click through the message queue, so it must
  // be run before the tool is checked.
  ProcessPosted();
  // The picked colour includes the pixel's alpha of 40, and picking makes no undo record.
  EXPECT_TRUE(window.GetForeground().Equals(CCoreImagePixel(10, 20, 30, 40)));
  ASSERT_NE(window.GetTool(), nullptr);
  EXPECT_EQ(window.GetTool()->GetType(), 8);
  EXPECT_EQ(window.UndoManager().GetCount(), 0);
}

TEST_F(ImageEditToolsTest, APasteIsCutToTheImageCancelledOrCommittedAsOneRecord) {
  // Regression: the whole clipboard picture was converted before it was
  // cut to the image.
  auto& window = OpenWith(Block(12, 10, 0, 0, 0, 0, kPaper));
  // Larger than the 12 x 10 image both ways, so the pasted area must be cut to 120 pixels.
  QImage picture(40, 30, QImage::Format_ARGB32);
  picture.fill(qRgba(0, 0, 0, 255));
  QApplication::clipboard()->setImage(picture);
  ASSERT_TRUE(window.SelectTool(2));
  Key(window, Qt::Key_V, Qt::ControlModifier);
  auto* paste = dynamic_cast<CImageEditToolCopyPaste*>(window.GetTool());
  ASSERT_NE(paste, nullptr);
  ASSERT_TRUE(paste->IsPasting());
  EXPECT_EQ(paste->GetPasteRect(), CPixelRect(0, 0, 12, 10));
  // A pending paste is already in the image, though the history has no record of it. Escape
  // therefore has to put the old pixels back itself.
  EXPECT_EQ(CountColour(window, kBlack), 120);
  window.OnZoomMax();
  window.repaint();
  (void)SaveScreenshot(window, "pending-paste");
  window.OnZoomExtents();
  Key(window, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_EQ(CountColour(window, kBlack), 0);
  EXPECT_EQ(window.UndoManager().GetCount(), 0);
  // A small picture dragged against the right edge ends on the last column.
  QImage small(4, 3, QImage::Format_ARGB32);
  small.fill(qRgba(0, 0, 0, 255));
  QApplication::clipboard()->setImage(small);
  Key(window, Qt::Key_V, Qt::ControlModifier);
  Mouse(window, QEvent::MouseMove, 1, 1, Qt::NoButton);
  // An open hand shows that the pointer is over the pending paste; it closes while the paste is
  // held.
  EXPECT_EQ(window.GetMergeEdit()->cursor().shape(), Qt::OpenHandCursor);
  Mouse(window, QEvent::MouseButtonPress, 1, 1);
  EXPECT_EQ(window.GetMergeEdit()->cursor().shape(), Qt::ClosedHandCursor);
  // The drag moves by (10, 4), which would put the left edge at 10. The paste is 4 wide in a
  // 12-wide image, so it stops at 8 and keeps all 12 pixels.
  Mouse(window, QEvent::MouseMove, 11, 5);
  Mouse(window, QEvent::MouseButtonRelease, 11, 5);
  EXPECT_EQ(paste->GetPasteRect(), CPixelRect(8, 4, 12, 7));
  EXPECT_EQ(CountColour(window, kBlack), 12);
  // Another tool commits the paste as one record.
  ASSERT_TRUE(window.SelectTool(1));
  EXPECT_EQ(window.UndoManager().GetCount(), 1);
  EXPECT_EQ(CountColour(window, kBlack), 12);
  Key(window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(CountColour(window, kBlack), 0);
}

TEST_F(ImageEditToolsTest, TheFirstStrokeResolvesAndItsUndoBringsTheConflictsBack) {
  auto& window = OpenWith(m_base);
  EXPECT_EQ(UnresolvedText(window), "Yes");
  ASSERT_TRUE(window.SelectTool(1));
  Mouse(window, QEvent::MouseButtonPress, 1, 1);
  Mouse(window, QEvent::MouseMove, 3, 1);
  Mouse(window, QEvent::MouseButtonRelease, 3, 1);
  EXPECT_EQ(UnresolvedText(window), "No");
  EXPECT_TRUE(window.GetMergeEdit()->IsModified());
  while (window.UndoManager().CanUndo()) Key(window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(UnresolvedText(window), "Yes");
  EXPECT_FALSE(window.GetMergeEdit()->IsModified());
}

}  // namespace

namespace {

// The control panel with input through the window's routing; the hover
// tips run on the test environment's manual clock and test cursor.
class ImageEditControlPanelTest : public ImageEditToolsTest {
 protected:
  static void Type(CEditField& field, const QString& text) {
    // Clears the field directly, then types key by key, so the field's own filtering sees each
    // character. What the field posts about its change is delivered before returning.
    field.SetText("");
    QTest::keyClicks(&field, text);
    ProcessPosted();
  }
  static void Empty(CEditField& field) {
    // One character is typed and deleted again, so the field becomes empty through input and
    // reports it as a user's edit would.
    Type(field, "7");
    QTest::keyClick(&field, Qt::Key_Backspace);
    ProcessPosted();
  }
  // A press on the window at a point of a strip.
  static void PressOn(CImageMergeView& window, QWidget& strip, const QPoint& point,
                      Qt::MouseButton button = Qt::LeftButton, QEvent::Type type = QEvent::MouseButtonPress) {
    // The event goes to the window and not to the strip, at the same point in window coordinates,
    // so the window's own routing to the strip is part of the test.
    const QPoint at = strip.mapTo(&window, point);
    QMouseEvent event(type, QPointF(at), QPointF(window.mapToGlobal(at)), button, button, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
  }
};

TEST_F(ImageEditControlPanelTest, TheColourFieldsReadTheirTextsAndReachTheWindow) {
  auto& window = OpenWith(m_base);
  CImageEditColorManager& colours = window.Panel().ColorManager();
  // A value above 255 is brought down to it, in the field as well as in the colour.
  Type(colours.Red(), "300");
  EXPECT_EQ(colours.Red().Text(), "255");
  EXPECT_EQ(window.GetForeground().GetRed(), 255);
  // The letter is dropped and the rest is read as a number, so the leading zero goes too.
  Type(colours.Green(), "0x1");
  EXPECT_EQ(colours.Green().Text(), "1");
  EXPECT_EQ(window.GetForeground().GetGreen(), 1);
  Type(colours.Blue(), "9");
  // An empty field counts as 0 and does not keep the earlier 9.
  Empty(colours.Blue());
  EXPECT_EQ(window.GetForeground().GetBlue(), 0);
  // The sign and the letter outside the hexadecimal digits are dropped, leaving 124. Read in pairs
  // this is 12, then a single 4, then nothing: 0x12, 0x04 and 0.
  Type(colours.Html(), "#12g4");
  EXPECT_EQ(colours.Html().Text(), "124");
  EXPECT_TRUE(window.GetForeground().Equals(CCoreImagePixel(0x12, 0x04, 0, 255)));
  // The transparent button makes the foreground transparent; editing the
  // HTML field makes it opaque again.
  PressOn(window, colours, QPoint(colours.TransparentRect().left + 2, colours.TransparentRect().top + 2));
  EXPECT_EQ(window.GetForeground().GetAlpha(), 0);
  Empty(colours.Html());
  EXPECT_TRUE(window.GetForeground().Equals(CCoreImagePixel(0, 0, 0, 255)));
  // Swap leaves the fields until a sample is clicked.
  window.SetColours(CCoreImagePixel(10, 0, 0, 255), CCoreImagePixel(20, 0, 0, 255));
  // Typed so that the field agrees with the foreground before the swap; the 10 it still shows
  // afterwards is then known to be the old text.
  Type(colours.Red(), "10");
  PressOn(window, colours, QPoint(colours.SwapRect().left + 2, colours.SwapRect().top + 2));
  EXPECT_EQ(window.GetForeground().GetRed(), 20);
  EXPECT_EQ(colours.Red().Text(), "10");
  PressOn(window, colours, QPoint(colours.Foreground().m_rect.left + 2, colours.Foreground().m_rect.top + 2));
  EXPECT_EQ(colours.Red().Text(), "20");
  // A double click on a sample opens the colour dialog; OK makes the colour
  // opaque.
  window.SetColours(CCoreImagePixel(1, 2, 3, 40), CCoreImagePixel(20, 0, 0, 255));
  TestGuiEnvironment().ExpectDialog("QColorDialog", [](QDialog& dialog) {
    auto& chooser = dynamic_cast<QColorDialog&>(dialog);
    chooser.setCurrentColor(QColor(200, 100, 50));
    (void)SaveScreenshot(chooser, "colour-dialog");
    chooser.accept();
  });
  PressOn(window, colours, QPoint(colours.Foreground().m_rect.left + 2, colours.Foreground().m_rect.top + 2),
          Qt::LeftButton, QEvent::MouseButtonDblClick);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(window.GetForeground().Equals(CCoreImagePixel(200, 100, 50, 255)));
}

TEST_F(ImageEditControlPanelTest, ButtonsSelectToolsAndSizesAndTheStripsStandAtTheirPlaces) {
  auto& window = OpenWith(m_base);
  CImageEditControlPanel& panel = window.Panel();
  // The strips stand one below the other with 18 pixels between them: 12 + 45 + 18 = 75, then 75 +
  // 25 + 18 = 118.
  EXPECT_EQ(panel.ToolBar().geometry(), QRect(12, 12, panel.width() - 24, 45));
  EXPECT_EQ(panel.BrushSizeBar().geometry(), QRect(12, 75, panel.width() - 24, 25));
  EXPECT_EQ(panel.ColorManager().geometry(), QRect(12, 118, panel.width() - 24, 175));
  ASSERT_NE(window.GetTool(), nullptr);
  EXPECT_EQ(window.GetTool()->GetType(), 1);
  EXPECT_EQ(panel.ToolBar().GetSelected(), 1);
  const QImage shown = GrabImage(panel);
  // Checks two points on the grey lines, one at the left edge and one 6 pixels below the tool bar,
  // and one point of the lighter ground.
  EXPECT_TRUE(ExpectPixels(shown, {{0, 4, QColor(190, 190, 190)},
                                   {40, panel.ToolBar().geometry().bottom() + 1 + 6, QColor(190, 190, 190)},
                                   {40, 30, QColor(240, 240, 240)}}));
  (void)SaveScreenshot(panel, "panel-pencil");
  // Button 5 is cut and paste.
  const CPixelRect cut = panel.ToolBar().GetButtonRect(5);
  // The button's position and the tool's type are different numbers: button 5 gives type 2.
  PressOn(window, panel.ToolBar(), QPoint(cut.left + 5, cut.top + 5));
  EXPECT_EQ(window.GetTool()->GetType(), 2);
  // Beside the size buttons: the single-pixel size.
  ASSERT_TRUE(window.SetBrushSize(5));
  PressOn(window, panel.BrushSizeBar(), QPoint(5, 23));
  EXPECT_EQ(window.GetBrushSize(), 1);
  EXPECT_EQ(panel.BrushSizeBar().GetSelected(), 1);
  // Button 9 is the resize dialog; Cancel brings the previous button back.
  TestGuiEnvironment().ExpectDialog("4087", [](QDialog& dialog) { dialog.reject(); });
  const CPixelRect resize = panel.ToolBar().GetButtonRect(9);
  PressOn(window, panel.ToolBar(), QPoint(resize.left + 5, resize.top + 5));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // The bar reports its selection as the tool's type, so 2 is the cut and paste tool and not the
  // button at place 2.
  EXPECT_EQ(panel.ToolBar().GetSelected(), 2);
  EXPECT_EQ(window.GetTool()->GetType(), 2);
}

TEST_F(ImageEditControlPanelTest, AToolTipShowsAfterTheRestBelowTheButton) {
  auto& window = OpenWith(m_base);
  CImageEditButtonBar& bar = window.Panel().ToolBar();
  const CPixelRect button = bar.GetButtonRect(0);
  const QPoint global = bar.mapToGlobal(QPoint(button.left + 5, button.top + 5));
  // Both the cursor and the event stand over the button, since a tip may look at either while it
  // waits.
  TestGuiEnvironment().TestCursor().MoveTo(global);
  PressOn(window, bar, QPoint(button.left + 5, button.top + 5), Qt::NoButton, QEvent::MouseMove);
  ProcessPosted();
  // Entering the button does not show the tip at once; time has to pass on the manual clock, which
  // advances only through the calls below.
  EXPECT_FALSE(bar.Hover().Tooltip().IsShown());
  // Armed at the first tick, shown at the third.
  TestGuiEnvironment().Advance(1000);
  ProcessPosted();
  EXPECT_FALSE(bar.Hover().Tooltip().IsShown());
  TestGuiEnvironment().Advance(1000);
  ProcessPosted();
  ASSERT_TRUE(bar.Hover().Tooltip().IsShown());
  // The tip hangs 12 pixels below the button's lower edge, independent of where in the button the
  // pointer rests.
  EXPECT_EQ(bar.Hover().Tooltip().ShownPoint().y(), bar.mapToGlobal(QPoint(0, button.bottom)).y() + 12);
  // Moving hides it.
  TestGuiEnvironment().TestCursor().MoveTo(global + QPoint(3, 0));
  // Moved 3 pixels and still inside the same button, so the movement itself hides the tip and not
  // leaving the button.
  PressOn(window, bar, QPoint(button.left + 8, button.top + 5), Qt::NoButton, QEvent::MouseMove);
  EXPECT_FALSE(bar.Hover().Tooltip().IsShown());
}

}  // namespace

namespace {

TEST_F(ImageMergeViewTest, ARightClickOnTheSourcePaneOpensTheMergeWindowsMenu) {
  WriteMerge(m_base, 1);
  auto& window = Open();
  // Registered first, because the menu opens while the press is being delivered.
  TestGuiEnvironment().ExpectMenu(0);
  CImageViewControl& source = *window.GetViewControl();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(source.mapToGlobal(QPoint(10, 10))),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(&source, &press);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // The merge pane is active when the window opens, so the press must also have moved the activity
  // to the source pane.
  EXPECT_FALSE(window.IsMergePaneActive());
}

}  // namespace
