/*
 * Shows a three-way image comparison in a source pane above an editable merged image, with a
 * splitter between them and a tool panel beside the merged image. Mouse and key input goes to the
 * pane it belongs to, and in the merge pane to the current tool, a pan or the edit control. Edits
 * are tracked by m_undo, whose target is the merge control. Saving writes the merged file into the
 * staging folder and updates its checksum and resolved flag in the control file. OpenAdjacentFile
 * asks about unsaved changes, clears this state and loads the next or previous file into the same
 * window.
 */
#include "client/treeimagecompare/ImageMergeView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "client/app/MainFrame.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/engines/CoreImage.h"
#include "client/engines/ImageFileFunctions.h"
#include "client/engines/MergeControlEntries.h"
#include "client/engines/MergeControlFile.h"
#include "client/engines/StagingFolderPath.h"
#include "client/textcompare/ComparisonManager.h"
#include "client/treeimagecompare/ImageComparisonPane.h"
#include "client/treeimagecompare/ImageComparisonStrings.h"
#include "client/treeimagecompare/ImageEditResizeDialog.h"
#include "client/treeimagecompare/TreeImageComparePictures.h"
#include "foundation/ApplicationOptions.h"
#include "gui/ColumnViewControl.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int kBarWidth = 18;
constexpr int kStaticHeight = 16;
// The smallest distance in pixels that LayoutPanes keeps between the splitter and the header above
// or the layout's bottom edge.
constexpr int kSplitterLimit = 200;

}  // namespace

CImageMergeView::CImageMergeView(QWidget* parent)
    : CImageComparisonViewThreeWay(parent, 4088),
      m_mergeHScroll(Qt::Horizontal, this),
      m_mergeVScroll(Qt::Vertical, this),
      m_mergeCaption(this),
      m_mergePosition(this),
      m_panel(this) {
  (void)m_panel.Create(this);
  m_mergeHScroll.setObjectName(QString::number(kMergeHScrollId));
  m_mergeVScroll.setObjectName(QString::number(kMergeVScrollId));
  m_mergeCaption.setObjectName(QString::number(kMergeCaptionId));
  m_mergePosition.setObjectName(QString::number(kMergePositionId));
  m_mergeCaption.setAlignment(Qt::AlignCenter);
  m_mergePosition.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_mergePosition.hide();
  // Qt emits actionTriggered for user actions and not for setValue, so positions set by
  // SyncMergeScrollPositions do not come back here as scrolling.
  connect(&m_mergeHScroll, &QScrollBar::actionTriggered, this, [this](int action) { OnMergeScroll(true, action); });
  connect(&m_mergeVScroll, &QScrollBar::actionTriggered, this, [this](int action) { OnMergeScroll(false, action); });
}

// The tool goes first, because destroying it can still commit a paste, which needs the image and
// the history. The history then lets go of its target before the merge control is destroyed.
CImageMergeView::~CImageMergeView() {
  m_pTool.reset();
  m_undo.Clear();
  m_undo.SetTarget(nullptr);
  m_pMergeEdit.reset();
}

int CImageMergeView::PlacementOption() const { return static_cast<int>(EClientWindow::kImageMergeWindow); }

QString CImageMergeView::MessageText(int32_t id, const QString& argument) const {
  // Each "%s" in the text is replaced by the argument; a text without one comes back unchanged.
  return ToQString(ImageComparisonText(id)).replace(QStringLiteral("%s"), argument);
}

void CImageMergeView::ShowError(int32_t id, const CCoreString& path) {
  if (m_pMainFrame == nullptr) return;
  (void)m_pMainFrame->ShowMessage(this, FromQString(MessageText(id, ToQString(path)), false), kMbIconError);
}

void CImageMergeView::SetColours(const CCoreImagePixel& foreground, const CCoreImagePixel& background) {
  m_foreground = foreground;
  m_background = background;
}

CImageViewControl* CImageMergeView::GetActiveViewControl() const {
  // With only one of the two controls present there is no active pane, and callers such as OnCopy
  // have to handle null.
  if (!m_pMergeEdit || !m_pViewControl) return nullptr;
  return m_bMergeActive ? m_pMergeEdit.get() : m_pViewControl.get();
}

// --- initialisation ---------------------------------------------------------------------

bool CImageMergeView::Compare() {
  if (!m_bNewFile) return CImageComparisonViewThreeWay::Compare();
  // A new file has nothing to compare: the source pane stays hidden.
  if (m_pMainFrame == nullptr || !m_pDisplay || !m_pViewControl) return m_bCompared = false;
  // The base class's Compare is skipped for a new file, so the source control is connected to its
  // owner and display here; other methods still use it while it is hidden.
  m_pViewControl->m_pOwner = this;
  m_pViewControl->m_pDisplay = m_pDisplay.get();
  m_pViewControl->m_bFrameEnabled = false;
  return m_bCompared = true;
}

bool CImageMergeView::CreateMergeControl() {
  m_pMergeEdit = std::make_unique<CImageMergeEditControl>(this);
  m_pMergeEdit->m_pOwner = this;
  m_pMergeEdit->setObjectName(QStringLiteral("merge"));
  // The filter is installed before Create, so the view also receives events sent to the control
  // during its creation.
  m_pMergeEdit->installEventFilter(this);
  return m_pMergeEdit->Create();
}

bool CImageMergeView::OnInitDialog() {
  const bool result = CImageComparisonViewThreeWay::OnInitDialog();
  m_panel.show();
  // m_bCompared was set by Compare; without a comparison the merge half is not built and
  // m_bInitialised stays false.
  if (!m_bCompared) return result;
  if (!CreateMergeControl()) return result;
  // The target is set before any tool exists, since a record without a target can neither undo nor
  // redo.
  m_undo.SetTarget(m_pMergeEdit.get());
  if (m_pMergedImage != nullptr) {
    (void)m_pMergeEdit->SetMergedImage(*m_pMergedImage);
    (void)LoadResolvedFlag();
  }
  (void)m_splitter.Create(this, kSplitterId);
  m_splitter.SetCursorId(kSplitterCursor);
  if (CResourceImages::Bitmap(kSplitterCursor).isNull()) (void)RegisterTreeImageComparePictures();
  RestoreSplitterPosition();
  m_mergeCaption.setText(ToQString(m_strMergePaneCaption));
  m_mergeCaption.setFont(font());
  m_mergePosition.setFont(font());
  if (!m_strMergedFile.IsEmpty()) m_nImageFormat = IdentifyFileFormat(m_strMergedFile);
  UpdateHeaderTexts();
  // From here on LayoutPanes arranges both panes; until now it has used the base class's layout.
  // The splitter position and the merge control must therefore exist by this point.
  m_bInitialised = true;
  setUpdatesEnabled(false);
  RecalcLayout();
  ActivateMergePane(true);
  if (m_bNewFile) {
    // The toggle flips the flag, so it is set to true first to make sure that the pane ends up
    // hidden.
    m_bSourcePaneShown = true;
    OnToggleSourcePane();
  }
  setUpdatesEnabled(true);
  // The pane needs its final size before FindBestZoom, which depends on how much of the image
  // fits.
  RecalcLayout();
  // The merged image opens at the largest level at which it fits.
  (void)m_pMergeEdit->FindBestZoom();
  ApplyMergeZoom(m_pMergeEdit->GetMergeDisplay()->GetZoom());
  // The pencil is the first tool.
  m_panel.ToolBar().SetSelected(1);
  (void)SelectTool(1);
  // Comes after LoadResolvedFlag, because a file changed outside overrides the flag read from the
  // control file.
  CheckOutsideModification();
  UpdateHeaderTexts();
  return result;
}

void CImageMergeView::RegisterCommands() {
  CImageComparisonViewThreeWay::RegisterCommands();
  CCommandTable* table = GetCommandTarget();
  if (table == nullptr) return;
  table->Add(
      kCommandSave, [this] { (void)OnSave(); }, [this] { return CCommandState{IsSaveEnabled(), false}; },
      kCommandSave);
  table->Add(
      kCommandToggleSourcePane, [this] { OnToggleSourcePane(); },
      [this] { return CCommandState{CanToggleSourcePane(), false}; }, kCommandToggleSourcePane);
  // Tool 7 runs the resize dialog instead of staying selected as a drawing tool.
  table->Add(kKeyResize, [this] { (void)SelectTool(7); });
  table->Add(kKeyRedo, [this] {
    // The control is looked up when the key is pressed and not at registration, so the command
    // does nothing while no merge control exists.
    if (m_pMergeEdit) (void)m_pMergeEdit->Redo();
  });
  table->Add(kKeyUndo, [this] {
    if (m_pMergeEdit) (void)m_pMergeEdit->Undo();
  });
  // OnPaneKeyDown offers keys to this table first, so a key handled here does not reach the merge
  // control's OnEditKey.
  table->SetKey(kKeyResize, Qt::Key_R, Qt::ControlModifier);
  table->SetKey(kCommandSave, Qt::Key_S, Qt::ControlModifier);
  table->SetKey(kKeyRedo, Qt::Key_Y, Qt::ControlModifier);
  table->SetKey(kKeyUndo, Qt::Key_Z, Qt::ControlModifier);
}

bool CImageMergeView::CreateToolbar() {
  // The zeros are separators; they get no caption below.
  const std::vector<int> buttons{kCommandSave,        0, kCommandComposite,   kCommandImagesOnly,
                                 kCommandChangesOnly, kCommandConflictsOnly, 0, kCommandZoomIn, kCommandZoomOut, 0,
                                 kCommandZoomExtents, kCommandZoomMax,     0, kCommandFitScreen, 0,
                                 kCommandToggleSourcePane, 0, kCommandNextFile, 0, kCommandPreviousFile, 0,
                                 kHelpCommandId};
  CCommandResources::RegisterToolBar(ToolBarId(), buttons);
  const int strip = kImageToolBarMergeNormal;
  // The pictures are registered only when the first strip is not available yet.
  if (CResourceImages::Bitmap(strip).isNull()) (void)RegisterTreeImageComparePictures();
  if (!CreateToolBar(8547, ToolBarId(), strip, strip + 1, strip + 2, kBarPositionTop, 20)) return false;
  for (const int button : buttons) {
    if (button != 0 && button != kHelpCommandId) (void)SetToolbarButtonCaption(button);
  }
  (void)RestoreToolBarLayout(ToolBarLayoutKey(), kOptionDialogLayouts);
  return true;
}

// --- conflict tracking ------------------------------------------------------------------

CMergeControlImageEntry* CImageMergeView::FindEntry() const {
  if (m_pControlFile == nullptr) return nullptr;
  // The origin id is tried first and the file id only when that finds nothing. A negative id
  // counts as not set and is skipped.
  CMergeControlImageEntry* entry = m_nMergedOriginId >= 0 ? m_pControlFile->FindImageEntry(m_nMergedOriginId) : nullptr;
  if (entry == nullptr && m_nMergedFileId >= 0) entry = m_pControlFile->FindImageEntry(m_nMergedFileId);
  return entry;
}

bool CImageMergeView::LoadResolvedFlag() {
  if (!m_pMergeEdit || m_pControlFile == nullptr) return false;
  // Resolved is the default, and only an entry with a conflict can change it. With m_conflict 1
  // and m_resolved 0 the image is unresolved; with m_conflict 0 it is resolved whatever m_resolved
  // holds.
  m_pMergeEdit->m_bResolved = true;
  if (const CMergeControlImageEntry* entry = FindEntry(); entry != nullptr && entry->m_conflict != 0) {
    m_pMergeEdit->m_bResolved = entry->m_resolved != 0;
  }
  return true;
}

void CImageMergeView::CheckOutsideModification() {
  if (!m_pMergeEdit || m_pMergedImage == nullptr || m_pControlFile == nullptr || m_pMainFrame == nullptr) return;
  CMergeControlImageEntry* entry = FindEntry();
  const uint64_t checksum = m_pMergedImage->GetPixelChecksum();
  // A checksum that differs from the recorded one means that the merged file's pixels were changed
  // outside this view. Such a change counts as resolving the conflict.
  if (entry != nullptr && entry->m_checksum != checksum) {
    bool wasUnresolved = false;
    if (entry->m_conflict != 0) {
      wasUnresolved = entry->m_resolved == 0;
      entry->m_resolved = 1;
    }
    // Storing the new checksum keeps the same change from being detected again the next time the
    // file is opened.
    entry->m_checksum = checksum;
    if (!m_pControlFile->Save()) ShowError(8323, m_pControlFile->GetFilePath());
    m_pMergeEdit->m_bResolved = true;
    // The message appears only when this changed an open conflict to resolved; for a file without
    // a conflict, or one already resolved, the entry is updated silently.
    if (wasUnresolved) {
      (void)m_pMainFrame->ShowMessage(this, FromQString(MessageText(8539, ToQString(m_strMergedFile)), false),
                                      kMbIconError);
    }
  }
  UpdateHeaderTexts();
}

// --- saving ---------------------------------------------------------------------------------

bool CImageMergeView::IsSaveEnabled() const {
  // The modified flag follows the save point, so undoing back to the saved state disables saving
  // again.
  return m_pMergeEdit && m_pMergedImage != nullptr && m_pMergeEdit->IsModified();
}

bool CImageMergeView::OnSave() {
  if (m_pMainFrame == nullptr || !m_pMergeEdit || m_pMergeEdit->GetEditImage() == nullptr ||
      m_pMergedImage == nullptr || !m_pDisplay || m_pControlFile == nullptr) {
    return false;
  }
  // Finishing first lets the tool complete its work on the image before the file is written.
  if (m_pTool) m_pTool->Finish();
  if (m_strMergedFile.IsEmpty()) return false;
  // The merged file lies in the merge's staging folder, never elsewhere.
  if (!IsInsideStagingFolder(m_pControlFile->GetStagingFolder(), m_strMergedFile)) {
    ShowError(8323, m_strMergedFile);
    return false;
  }
  if (!m_pMergeEdit->WriteImageFile(m_strMergedFile, m_nImageFormat)) {
    ShowError(8323, m_strMergedFile);
    return false;
  }
  // The file as written decodes to the pixels kept from now on (a lossy
  // format changes them); their checksum is the one the entry keeps.
  CCoreImage written;
  if (LoadImageFile(written, m_strMergedFile)) {
    m_pMergedImage->CopyFrom(written);
  } else {
    // If the written file cannot be read back, the edited pixels are kept instead, and the
    // checksum below is taken from them.
    m_pMergedImage->CopyFrom(*m_pMergeEdit->GetEditImage());
  }
  // A new file skips the entry update, so neither its checksum nor its resolved flag is recorded
  // here.
  if (!m_bNewFile) {
    if (CMergeControlImageEntry* entry = FindEntry()) {
      entry->m_checksum = m_pMergedImage->GetPixelChecksum();
      entry->m_resolved = m_pMergeEdit->IsResolved() ? 1 : 0;
      // A failure here is reported but does not make the save fail, because the image file has
      // already been written.
      if (!m_pControlFile->Save()) ShowError(8323, m_pControlFile->GetFilePath());
    }
  }
  m_pMergeEdit->SetModified(false);
  // Makes the current place in the history the save point, so later undo and redo steps can tell
  // whether the image still matches the file.
  m_undo.MarkSaved();
  UpdateHeaderTexts();
  return true;
}

// Returns true when the caller may go on. No discards the changes, Cancel stops the caller, and
// Yes passes on the result of OnSave, so a failed save also keeps the file open.
bool CImageMergeView::ConfirmDiscard() {
  if (!m_pMergeEdit || m_pMergedImage == nullptr || m_pMainFrame == nullptr || !m_pMergeEdit->IsModified()) {
    return true;
  }
  const int answer = m_pMainFrame->ShowMessage(
      this, FromQString(MessageText(8312, ToQString(m_strTitle)), false), kMbYesNoCancel | kMbIconQuestion);
  if (answer == kIdCancel) return false;
  if (answer == kIdYes) return OnSave();
  return true;
}

void CImageMergeView::OnClose() {
  if (IsClosed()) return;
  if (!ConfirmDiscard()) return;
  (void)DeleteTool();
  // The pane is told only after the user has agreed to close; a cancelled question leaves
  // everything open.
  if (m_pPane != nullptr) m_pPane->OnMergedFileClosed(0);
  // While the source pane is hidden the splitter has no visible effect, so the stored position is
  // left as it is.
  if (m_bSourcePaneShown) SaveSplitterPosition();
  CImageComparisonViewThreeWay::OnClose();
}

// --- source pane --------------------------------------------------------------------------

bool CImageMergeView::CanToggleSourcePane() const {
  // A new file has no source images to show, so its pane cannot be switched on.
  return IsConnected() && !m_bNewFile && m_pDisplay && m_pMergeEdit && m_pViewControl;
}

void CImageMergeView::ShowSourceControls(bool shown) {
  QWidget* controls[] = {m_pViewControl.get(), &m_hScroll,    &m_vScroll, &m_header,   &m_nameField,
                         &m_captionsField,     &m_slider,     m_label1,   m_label2,    m_position,
                         &m_baseLabel,         &m_splitter};
  for (QWidget* control : controls) {
    // Some of these controls are held by pointer and may not exist.
    if (control == nullptr) continue;
    control->setVisible(shown);
    control->setEnabled(shown);
  }
  // The loop has just shown everything, so the controls that have to stay hidden are hidden again
  // afterwards.
  if (shown && !m_bVersionsShown) m_nameField.hide();
  if (shown) m_position->hide();
}

void CImageMergeView::OnToggleSourcePane() {
  // The flag changes first, because the scroll bar, layout and activation code called below reads
  // it.
  m_bSourcePaneShown = !m_bSourcePaneShown;
  ShowSourceControls(m_bSourcePaneShown);
  // The merge pane has its frame enabled only while there is a second pane beside which it can be
  // active.
  if (m_pMergeEdit) m_pMergeEdit->m_bFrameEnabled = m_bSourcePaneShown;
  if (m_bSourcePaneShown) ShowScrollBars();
  RefreshLayout();
  ActivateMergePane(true);
  update();
  UpdateTitle();
}

// --- layout ---------------------------------------------------------------------------------

void CImageMergeView::RestoreSplitterPosition() {
  const int clientHeight = height();
  int32_t width = 0;
  int32_t stored = 0;
  auto* options = m_pMainFrame != nullptr ? dynamic_cast<CApplicationOptions*>(m_pMainFrame->GetClientOptions())
                                          : nullptr;
  // Zero in either value means that nothing usable is stored. The width is tested for that but
  // does not affect the position.
  if (options != nullptr && options->GetImageMergePaneSizes(width, stored) && width != 0 && stored != 0) {
    // The stored value is the height below the splitter, so the merge pane keeps its size when the
    // window's height changes. Saved at height 900 with the splitter at 600 it is 300, and at
    // height 1000 the splitter goes to 700. Where the window is too small the position becomes 0,
    // and LayoutPanes clamps it.
    m_splitter.SetPosition(stored < clientHeight ? clientHeight - stored : 0);
  } else {
    m_splitter.SetPosition(clientHeight / 2);
  }
}

void CImageMergeView::SaveSplitterPosition() {
  auto* options = m_pMainFrame != nullptr ? dynamic_cast<CApplicationOptions*>(m_pMainFrame->GetClientOptions())
                                          : nullptr;
  if (options != nullptr) (void)options->SetImageMergePaneSizes(width(), height() - m_splitter.Position());
}

void CImageMergeView::OnSplitterMoved(int /*position*/, int id) {
  // The position argument is not needed: the layout methods read it from m_splitter.
  if (id == kSplitterId) RecalcLayout();
}

bool CImageMergeView::LayoutPanes() {
  if (!m_bInitialised || !m_pMergeEdit) return CImageComparisonViewThreeWay::LayoutPanes();
  const CPixelRect layout = GetLayoutRect();
  // QRect's bottom() is the last row inside the rectangle, hence the + 1. A header in rows 0 to 59
  // gives an upper limit of 60 + 200 = 260. Limits are set and applied before either pane is laid
  // out, since both use the splitter's position.
  m_splitter.SetLimits(m_header.geometry().bottom() + 1 + kSplitterLimit, layout.bottom - kSplitterLimit);
  (void)m_splitter.ClampPosition();
  m_splitter.SetExtent(layout.left, layout.top, layout.right, layout.bottom);
  (void)m_splitter.LayOut();
  if (m_bSourcePaneShown) LayoutSourcePane();
  LayoutMergePane();
  return true;
}

// The splitter's position is the middle of its thickness, so the source pane ends half a thickness
// above it and the merge pane starts half a thickness below.
void CImageMergeView::LayoutSourcePane() {
  (void)LayoutPanesAbove(m_splitter.Position() - CSplitterWindow::kThickness / 2);
}

void CImageMergeView::LayoutMergePane() {
  const CPixelRect layout = GetLayoutRect();
  const int left = layout.left + 12;
  const int top = m_bSourcePaneShown ? m_splitter.Position() + CSplitterWindow::kThickness / 2 : layout.top;
  // Leaves room for the tool panel, with a margin of 12 pixels on each side of it.
  int right = layout.right - kPanelWidth - 12 - 12;
  int bottom = layout.bottom;
  // isHidden is used because isVisible also reports false while the parent window is not shown
  // yet, and the bars would then get no room in the first layout.
  const bool horizontal = m_mergeHScroll.isEnabled() && !m_mergeHScroll.isHidden();
  const bool vertical = m_mergeVScroll.isEnabled() && !m_mergeVScroll.isHidden();
  if (horizontal) bottom -= kBarWidth;
  if (vertical) right -= kBarWidth;
  m_mergeCaption.setGeometry(left, top + 12, std::max(0, right - left), kStaticHeight);
  // Takes at most the last 200 pixels of the caption's row.
  m_mergePosition.setGeometry(std::max(left, right - 200), top + 12, std::min(200, right - left), kStaticHeight);
  // The 24 pixels are the margins above and below the caption. With top 0 the caption covers 12 to
  // 28 and the pane starts at 40. With a bottom of 600 and a horizontal bar, the pane ends at 570
  // and the bar covers 570 to 588, which leaves 12 pixels free.
  const int paneTop = top + kStaticHeight + 24;
  const int paneBottom = bottom - 12;
  const int paneHeight = std::max(0, paneBottom - paneTop);
  m_pMergeEdit->setGeometry(left, paneTop, std::max(0, right - left), paneHeight);
  m_mergeVScroll.setGeometry(right, paneTop, kBarWidth, paneHeight);
  m_mergeHScroll.setGeometry(left, paneBottom, std::max(0, right - left), kBarWidth);
  // The panel reaches down to the layout's bottom margin whether or not the horizontal bar is
  // shown.
  m_panel.setGeometry(layout.right - 12 - kPanelWidth, paneTop, kPanelWidth,
                      std::max(0, layout.bottom - 12 - paneTop));
  m_pMergeEdit->Relayout();
}

void CImageMergeView::ShowScrollBars() {
  CImageComparisonViewThreeWay::ShowScrollBars();
  if (!m_pMergeEdit) return;
  const bool horizontal = !m_pMergeEdit->IsNoHScroll();
  const bool vertical = !m_pMergeEdit->IsNoVScroll();
  // LayoutMergePane reserves room for a bar only when it is both enabled and not hidden, so the
  // two states are changed together and a layout has to follow.
  m_mergeHScroll.setEnabled(horizontal);
  m_mergeHScroll.setVisible(horizontal);
  m_mergeVScroll.setEnabled(vertical);
  m_mergeVScroll.setVisible(vertical);
  // The base class's call above may have shown the source pane's bars again.
  if (!m_bSourcePaneShown) {
    m_hScroll.hide();
    m_vScroll.hide();
  }
}

void CImageMergeView::UpdateAllScrollRanges() {
  CImageComparisonViewThreeWay::UpdateAllScrollRanges();
  if (!m_pMergeEdit || m_pMergeEdit->GetMergeDisplay() == nullptr) return;
  const CImageMergeEditDisplayManager* display = m_pMergeEdit->GetMergeDisplay();
  int32_t columns = 0;
  int32_t rows = 0;
  (void)m_pMergeEdit->GetVisibleCellCount(&columns, &rows);
  // The range runs two positions past the last full page: 100 pixels wide with 40 columns visible
  // gives 0 to 62. An image that fits by more than two columns gives a range of 0.
  m_mergeHScroll.setRange(0, std::max(0, display->GetCompositeWidth() - columns + 2));
  m_mergeVScroll.setRange(0, std::max(0, display->GetCompositeHeight() - rows + 2));
  // A page step of at least 1 keeps paging working when no whole cell is visible.
  m_mergeHScroll.setPageStep(std::max(1, columns));
  m_mergeVScroll.setPageStep(std::max(1, rows));
}

// --- active pane, zoom, scrolling ------------------------------------------------------------

void CImageMergeView::ActivateMergePane(bool active) {
  if (!m_pMergeEdit || !m_pViewControl) return;
  // Selections are dropped only when the request differs from the current state, so a second click
  // in the same pane keeps its selection.
  if (m_bMergeActive != active) {
    m_pMergeEdit->ClearSelection();
    m_pViewControl->ClearSelection();
  }
  // With the source pane hidden the merge pane stays active, even if the caller asked for the
  // other one.
  m_bMergeActive = active || !m_bSourcePaneShown;
  m_pMergeEdit->SetActive(m_bMergeActive);
  m_pViewControl->SetActive(!m_bMergeActive);
  m_pMergeEdit->update();
  m_pViewControl->update();
}

void CImageMergeView::ClampMergeOrigin() {
  CImageMergeEditDisplayManager* display = m_pMergeEdit ? m_pMergeEdit->GetMergeDisplay() : nullptr;
  if (display == nullptr) return;
  QPoint& origin = display->GetOrigin();
  int32_t columns = 0;
  int32_t rows = 0;
  (void)m_pMergeEdit->GetVisibleCellCount(&columns, &rows);
  origin.setX(std::max(0, origin.x()));
  origin.setY(std::max(0, origin.y()));
  // Pulls the origin back when the view would run past the image: width 100, 40 columns and origin
  // 75 give 60. When the whole width fits, only a negative origin is corrected.
  if (columns < display->GetCompositeWidth() && origin.x() + columns > display->GetCompositeWidth()) {
    origin.setX(display->GetCompositeWidth() - columns);
  }
  if (rows < display->GetCompositeHeight() && origin.y() + rows > display->GetCompositeHeight()) {
    origin.setY(display->GetCompositeHeight() - rows);
  }
  origin.setX(std::max(0, origin.x()));
  origin.setY(std::max(0, origin.y()));
}

void CImageMergeView::ApplyMergeZoom(int32_t level) {
  CImageMergeEditDisplayManager* display = m_pMergeEdit->GetMergeDisplay();
  display->SetZoom(level);
  // Another level changes how many cells are visible, so an origin that was valid before may now
  // lie too far right or down.
  ClampMergeOrigin();
  m_pMergeEdit->Relayout();
  setUpdatesEnabled(false);
  m_pMergeEdit->RedrawNow();
  setUpdatesEnabled(true);
  UpdateAllScrollRanges();
  // Showing or hiding the bars changes the room for the pane, so the layout has to be redone after
  // this.
  ShowScrollBars();
  ClampMergeOrigin();
  RecalcLayout();
  m_pMergeEdit->ClearSelection();
  // Comes after the ranges are updated, because a scroll bar limits its value to its range.
  SyncMergeScrollPositions();
  update();
}

void CImageMergeView::OnZoomIn() {
  if (!m_bMergeActive || !m_pMergeEdit) return CImageComparisonViewThreeWay::OnZoomIn();
  const int32_t level = m_pMergeEdit->GetMergeDisplay()->GetZoom();
  if (level > 10) return;
  // Zooming moves in steps of two levels between 1, set by OnZoomExtents, and 11, set by
  // OnZoomMax: from 9 it goes to 11, and there the test above stops it.
  ApplyMergeZoom(level + 2);
}

void CImageMergeView::OnZoomOut() {
  if (!m_bMergeActive || !m_pMergeEdit) return CImageComparisonViewThreeWay::OnZoomOut();
  const int32_t level = m_pMergeEdit->GetMergeDisplay()->GetZoom();
  // At level 1 there is nothing below; level 3 goes back to 1.
  if (level < 2) return;
  ApplyMergeZoom(level - 2);
}

void CImageMergeView::OnZoomExtents() {
  if (!m_bMergeActive || !m_pMergeEdit) return CImageComparisonViewThreeWay::OnZoomExtents();
  ApplyMergeZoom(1);
}

void CImageMergeView::OnZoomMax() {
  if (!m_bMergeActive || !m_pMergeEdit) return CImageComparisonViewThreeWay::OnZoomMax();
  ApplyMergeZoom(11);
}

void CImageMergeView::OnFitScreen() {
  // Fitting to the screen works only on the source pane, and CanFitScreen disables the command to
  // match.
  if (m_bMergeActive && m_pMergeEdit) return;
  CImageComparisonViewThreeWay::OnFitScreen();
}

bool CImageMergeView::CanZoomIn() const {
  if (!m_bMergeActive || !m_pMergeEdit) return CImageComparisonViewThreeWay::CanZoomIn();
  // The same limit as in OnZoomIn, so the command is disabled exactly when it would do nothing.
  return m_pMergeEdit->GetMergeDisplay()->GetZoom() <= 10;
}

bool CImageMergeView::CanZoomMax() const { return CanZoomIn(); }

bool CImageMergeView::CanZoomOut() const {
  if (!m_bMergeActive || !m_pMergeEdit) return CImageComparisonViewThreeWay::CanZoomOut();
  return m_pMergeEdit->GetMergeDisplay()->GetZoom() >= 2;
}

bool CImageMergeView::CanZoomExtents() const {
  if (!m_bMergeActive || !m_pMergeEdit) return CImageComparisonViewThreeWay::CanZoomExtents();
  return m_pMergeEdit->GetMergeDisplay()->GetZoom() >= 2;
}

bool CImageMergeView::CanFitScreen() const {
  return !(m_bMergeActive && m_pMergeEdit) && CImageComparisonViewThreeWay::CanFitScreen();
}

void CImageMergeView::OnComposite() {
  // The display modes belong to the comparison, so the source pane is activated first; if it is
  // hidden, the merge pane remains active.
  ActivateMergePane(false);
  CImageComparisonViewThreeWay::OnComposite();
}

void CImageMergeView::OnImagesOnly() {
  ActivateMergePane(false);
  CImageComparisonViewThreeWay::OnImagesOnly();
}

void CImageMergeView::OnChangesOnly() {
  ActivateMergePane(false);
  CImageComparisonViewThreeWay::OnChangesOnly();
}

void CImageMergeView::OnConflictsOnly() {
  ActivateMergePane(false);
  CImageComparisonViewThreeWay::OnConflictsOnly();
}

void CImageMergeView::SyncMergeScrollPositions() {
  if (!m_pMergeEdit || m_pMergeEdit->GetMergeDisplay() == nullptr) return;
  // The origin is what counts and the bars only follow it, so their signals are blocked while they
  // are set.
  const QSignalBlocker horizontal(m_mergeHScroll);
  const QSignalBlocker vertical(m_mergeVScroll);
  m_mergeHScroll.setValue(m_pMergeEdit->GetMergeDisplay()->GetOrigin().x());
  m_mergeVScroll.setValue(m_pMergeEdit->GetMergeDisplay()->GetOrigin().y());
}

void CImageMergeView::OnMergeScroll(bool horizontal, int action) {
  if (!IsConnected() || !m_pMergeEdit) return;
  ActivateMergePane(true);
  QScrollBar& bar = horizontal ? m_mergeHScroll : m_mergeVScroll;
  const int32_t code = ScrollCodeOf(action);
  // Actions without a scroll code and jumps to either end are ignored.
  if (code < 0 || code == kSbTop || code == kSbBottom) return;
  if (horizontal) {
    // While actionTriggered is being handled, value() is still the old position; the requested one
    // is in sliderPosition().
    m_pMergeEdit->OnHScroll(code, bar.sliderPosition());
  } else {
    m_pMergeEdit->OnVScroll(code, bar.sliderPosition());
  }
  // Qt sets the bar's value from its slider position once this handler has returned. The posted
  // call runs after that and puts back the origin actually reached, while the direct call below
  // updates the bar at once.
  PostToGui(this, [this] { SyncMergeScrollPositions(); });
  SyncMergeScrollPositions();
}

// --- mouse and keys ---------------------------------------------------------------------------

void CImageMergeView::PanMerge(const QPoint& point) {
  CImageMergeEditDisplayManager* display = m_pMergeEdit->GetMergeDisplay();
  int32_t lastX = -1;
  int32_t lastY = -1;
  int32_t x = -1;
  int32_t y = -1;
  // Both points are in this view's coordinates and are converted with the same origin, so their
  // difference is the distance dragged in image pixels. If either one is outside the image,
  // nothing moves.
  if (!m_pMergeEdit->ScreenToPixel(mapToGlobal(m_lastPoint), &lastX, &lastY) ||
      !m_pMergeEdit->ScreenToPixel(mapToGlobal(point), &x, &y)) {
    return;
  }
  QPoint& origin = display->GetOrigin();
  // The image follows the pointer, so the origin moves the other way: from pixel 20 to pixel 25 an
  // origin of 10 becomes 5. A direction without a scroll bar stays fixed.
  if (!m_pMergeEdit->IsNoHScroll()) origin.setX(origin.x() + lastX - x);
  if (!m_pMergeEdit->IsNoVScroll()) origin.setY(origin.y() + lastY - y);
  ClampMergeOrigin();
  m_pMergeEdit->Relayout();
  SyncMergeScrollPositions();
  m_pMergeEdit->RedrawNow();
}

void CImageMergeView::UpdateMergePositionText() {
  if (!m_pMergeEdit || !m_bMergeActive) {
    m_mergePosition.hide();
    return;
  }
  int32_t x = -1;
  int32_t y = -1;
  // Uses the current cursor position and not the point of the event being handled, so callers need
  // not pass one.
  if (m_pMergeEdit->ScreenToPixel(GuiEnvironment().Cursor().Pos(), &x, &y)) {
    m_mergePosition.setText(ToQString(Formatted(8506, {QString::number(x), QString::number(y)})));
    m_mergePosition.show();
  } else {
    m_mergePosition.setText(QString());
    m_mergePosition.hide();
  }
}

void CImageMergeView::OnPaneLeftButtonDown(CImageViewControl& pane, const QPoint& point) {
  if (&pane != m_pMergeEdit.get()) {
    ActivateMergePane(false);
    CImageComparisonViewThreeWay::OnPaneLeftButtonDown(pane, point);
    return;
  }
  if (!IsConnected()) return;
  ActivateMergePane(true);
  m_bMouseDown = true;
  m_lastPoint = point;
  // Ctrl starts a pan only when the image can scroll in some direction; otherwise the press goes
  // to the tool like any other.
  if ((m_paneModifiers & Qt::ControlModifier) != 0 &&
      (!m_pMergeEdit->IsNoHScroll() || !m_pMergeEdit->IsNoVScroll())) {
    m_bMergePanning = true;
    m_pMergeEdit->m_bOwnCursor = false;
    m_pMergeEdit->setCursor(Qt::ClosedHandCursor);
  } else if (m_pTool) {
    m_pTool->OnLButtonDown(point);
  }
  UpdateMergePositionText();
}

void CImageMergeView::OnPaneMouseMove(CImageViewControl& pane, const QPoint& point, Qt::MouseButtons buttons) {
  if (&pane != m_pMergeEdit.get()) {
    CImageComparisonViewThreeWay::OnPaneMouseMove(pane, point, buttons);
    return;
  }
  // During a pan the tool sees no mouse moves, just as it was not given the button press.
  if (IsConnected() && m_bMergePanning) {
    PanMerge(point);
  } else if (IsConnected() && m_pTool) {
    m_pTool->OnMouseMove(point);
  }
  // Updated only after PanMerge has used the previous point as the start of this step.
  m_lastPoint = point;
  UpdateMergePositionText();
}

void CImageMergeView::OnPaneLeftButtonUp(CImageViewControl& pane, const QPoint& point) {
  if (&pane != m_pMergeEdit.get()) {
    CImageComparisonViewThreeWay::OnPaneLeftButtonUp(pane, point);
    return;
  }
  m_bMouseDown = false;
  // The flag decides and not the Ctrl key, so letting go of Ctrl during the drag still ends the
  // pan and restores the cursor.
  if (m_bMergePanning) {
    m_bMergePanning = false;
    m_pMergeEdit->m_bOwnCursor = true;
    m_pMergeEdit->unsetCursor();
  } else if (m_pTool) {
    m_pTool->OnLButtonUp(point);
  }
  UpdateMergePositionText();
}

void CImageMergeView::OnPaneRightButtonDown(CImageViewControl& pane, const QPoint& point) {
  if (&pane != m_pMergeEdit.get()) {
    ActivateMergePane(false);
    CImageComparisonViewThreeWay::OnPaneRightButtonDown(pane, point);
    return;
  }
  ActivateMergePane(true);
  if (IsConnected() && m_pTool) m_pTool->OnRButtonDown(point);
}

void CImageMergeView::OnPaneRightButtonUp(CImageViewControl& pane, const QPoint& point) {
  // A release over the source pane is ignored here and is not passed on to the base class.
  if (&pane == m_pMergeEdit.get() && IsConnected() && m_pTool) m_pTool->OnRButtonUp(point);
}

bool CImageMergeView::HandleDialogKey(QWidget* target, QKeyEvent& key) {
  // Escape in the merge pane belongs to the tool and is reported as handled, even when the view is
  // not connected, so the base class does not act on it.
  if (key.key() == Qt::Key_Escape && m_pTool && m_pMergeEdit && target == m_pMergeEdit.get()) {
    if (IsConnected()) m_pTool->OnKey(Qt::Key_Escape, key.modifiers());
    return true;
  }
  return CImageComparisonViewThreeWay::HandleDialogKey(target, key);
}

bool CImageMergeView::OnCopy() {
  CImageViewControl* active = GetActiveViewControl();
  if (!IsConnected() || active == nullptr) return false;
  return active->CopySelectionToClipboard();
}

void CImageMergeView::OnPaneKeyDown(CImageViewControl& pane, int key, Qt::KeyboardModifiers modifiers) {
  if (!IsConnected()) return;
  // Esc and V are the current tool's (a paste is cancelled or made).
  if ((key == Qt::Key_Escape || key == Qt::Key_V) && m_pTool) {
    m_pTool->OnKey(key, modifiers);
    return;
  }
  QKeyEvent event(QEvent::KeyPress, key, modifiers);
  CCommandTable* table = GetCommandTarget();
  // Ctrl+A selects the source pane's whole image whichever pane is active.
  if (table != nullptr && table->HandleKey(event)) return;
  if (&pane == m_pMergeEdit.get()) {
    m_pMergeEdit->OnEditKey(key, modifiers);
    // The key may have scrolled the pane, so the bars are brought in line with the origin.
    SyncMergeScrollPositions();
    return;
  }
  CImageComparisonViewThreeWay::OnPaneKeyDown(pane, key, modifiers);
}

// --- tools and resizing -----------------------------------------------------------------------

bool CImageMergeView::SetBrushSize(int32_t choice) {
  // Choices 1 to 5 become the odd sizes 1, 3, 5, 7 and 9; any other choice leaves the size
  // unchanged.
  if (choice < 1 || choice > 5) return false;
  m_nBrushSize = choice * 2 - 1;
  return true;
}

bool CImageMergeView::DeleteTool() {
  if (!m_pTool) return false;
  // Deleting the cut-and-paste tool commits its pending paste.
  std::unique_ptr<CImageEditToolBase> tool = std::move(m_pTool);
  // m_pTool is already null while the tool is being destroyed, so view methods called from its
  // destructor find no tool and cannot finish or delete it a second time.
  tool.reset();
  m_nCurrentTool = 0;
  return true;
}

void CImageMergeView::OnColourPicked(bool foreground) {
  // The eye dropper is still running its handler: it goes afterwards.
  PostToGui(this, [this, foreground] {
    RestorePreviousTool();
    m_panel.ColorManager().ShowPickedColour(foreground);
  });
}

void CImageMergeView::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // The view forwards the mouse to the panel itself, in coordinates relative to the panel's
  // corner. Presses and double clicks need a connected view, while releases and moves are passed
  // on without that test.
  if (m_panel.geometry().contains(point)) {
    event->accept();
    if (IsConnected()) m_panel.OnPanelPress(point - m_panel.pos(), event->button() == Qt::RightButton);
    return;
  }
  CImageComparisonViewThreeWay::mousePressEvent(event);
}

void CImageMergeView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (m_panel.geometry().contains(point)) {
    event->accept();
    m_panel.OnPanelRelease(point - m_panel.pos());
    return;
  }
  CImageComparisonViewThreeWay::mouseReleaseEvent(event);
}

void CImageMergeView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (m_panel.geometry().contains(point)) {
    event->accept();
    if (IsConnected()) m_panel.OnPanelDoubleClick(point - m_panel.pos());
    return;
  }
  CImageComparisonViewThreeWay::mouseDoubleClickEvent(event);
}

void CImageMergeView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (m_panel.geometry().contains(point)) {
    event->accept();
    m_panel.OnPanelMove(point - m_panel.pos());
    return;
  }
  CImageComparisonViewThreeWay::mouseMoveEvent(event);
}

bool CImageMergeView::SelectTool(int32_t type) {
  // Remembered before CreateTool, which deletes the old tool and sets m_nCurrentTool to 0. With no
  // current tool the earlier value is kept, so it survives the resize dialog.
  if (m_nCurrentTool != 0) m_nPreviousTool = m_nCurrentTool;
  return CreateTool(type);
}

bool CImageMergeView::CreateTool(int32_t type) {
  (void)DeleteTool();
  if (!m_pMergeEdit) return false;
  if (type != 7) {
    m_pTool = CreateImageEditTool(this, type);
    // Set only when a tool was really made. Type 7 does not get here, so it cannot become the tool
    // that RestorePreviousTool goes back to.
    if (m_pTool) m_nCurrentTool = type;
    return m_pTool != nullptr;
  }
  CImageEditResizeDialog dialog(this);
  dialog.SetOwnerFrame(m_pMainFrame);
  dialog.m_pView = this;
  dialog.m_pMergeEdit = m_pMergeEdit.get();
  // Any result but 1 brings the previous tool back here; after a resize, OnImageResized does that.
  if (GuiEnvironment().Prompts().RunDialog(dialog) != 1) RestorePreviousTool();
  return false;
}

void CImageMergeView::RestorePreviousTool() {
  if (m_nPreviousTool == 0) return;
  // SelectTool overwrites m_nPreviousTool with the tool being left. With current 4 and previous 2,
  // tool 2 is selected and the previous one would become 4, so the value is copied here and put
  // back at the end.
  const int32_t previous = m_nPreviousTool;
  (void)SelectTool(previous);
  m_panel.ToolBar().SetSelected(previous);
  m_nPreviousTool = previous;
}

void CImageMergeView::OnImageResized() {
  if (!m_pMergeEdit) return;
  // These flags are set on undo and redo of a resize as well, which is why the undo record
  // restores its own flags after this call.
  m_pMergeEdit->SetModified(true);
  m_pMergeEdit->OnImageChanged();
  (void)m_pMergeEdit->MarkResolved();
  // A smaller image can leave the old origin outside it.
  ClampMergeOrigin();
  RecalcLayout();
  UpdateAllScrollRanges();
  ShowScrollBars();
  SyncMergeScrollPositions();
  UpdateHeaderTexts();
  RestorePreviousTool();
}

void CImageMergeView::OnMergePaneChanged() {
  // An undo or redo step can change the resolved flag and the image size, so the header, the
  // layout and the scroll ranges are all refreshed.
  UpdateHeaderTexts();
  m_header.update();
  RecalcLayout();
  UpdateAllScrollRanges();
  ShowScrollBars();
  if (m_pMergeEdit) m_pMergeEdit->update();
}

// --- header, title ----------------------------------------------------------------------------

void CImageMergeView::UpdateHeaderTexts() {
  CImageComparisonViewThreeWay::UpdateHeaderTexts();
  m_header.update();
}

void CImageMergeView::DrawStatistics() {
  // Calls the base view's version directly, past the three-way one, and draws the conflict rows
  // itself.
  CImageComparisonViewBase::DrawStatistics();
  CViewHeaderPanelGroup* group = m_header.FindGroup(kStatisticsGroup);
  if (group == nullptr) return;
  const int x = group->GetRect().left;
  const int y = group->GetRect().top;
  // Without a merge control nothing counts as unresolved, so the rows stay black.
  const bool resolved = !m_pMergeEdit || m_pMergeEdit->IsResolved();
  const QColor colour = m_statistics.m_nConflicts > 0 && !resolved ? QColor(255, 0, 0) : QColor(0, 0, 0);
  DrawStatisticRow(8196, m_statistics.m_nConflicts, x + 329, y + 5, x + 450, colour);
  // The second value is a word; its row is recorded with -1 for "Yes", 0
  // for "No".
  m_drawn.push_back({8197, resolved ? 0 : -1, x + 329, y + 20, x + 450, colour});
  (void)m_header.DrawLabeledText(8197, resolved ? QStringLiteral("No") : QStringLiteral("Yes"), y + 20, x + 329,
                                 x + 450, CViewHeaderPanel::kStatisticWidth, colour);
}

void CImageMergeView::UpdateTitle() {
  if (!m_pDisplay || GetTitle().IsEmpty()) return;
  QString title = MessageText(8553, ToQString(m_strMergedFile));
  const CDisplaySwitches switches = GetSwitches();
  // Images without changes, changes without images, and conflicts alone each add their own suffix;
  // with both images and changes on, the title stays plain.
  if (switches.images && !switches.changes) title += Text(8514);
  if (!switches.images && switches.changes) title += Text(8512);
  if (!switches.images && !switches.changes && switches.conflicts) title += Text(8513);
  setWindowTitle(title);
}

void CImageMergeView::Clear() {
  // The tool finishes while its image and history still exist; the history goes before the image
  // it refers to is reset.
  if (m_pTool) m_pTool->Finish();
  CImageComparisonViewThreeWay::Clear();
  m_undo.Clear();
  if (m_pMergeEdit) m_pMergeEdit->ResetState();
}

// --- next and previous file -------------------------------------------------------------------

bool CImageMergeView::OpenAdjacentFile(bool forward) {
  if (m_pMainFrame == nullptr || m_pPane == nullptr || m_pMergedImage == nullptr || !m_pMergeEdit) return false;
  // Asked before anything is changed, so Cancel or a failed save leaves the current file open and
  // editable.
  if (!ConfirmDiscard()) return false;
  m_pPane->OnMergedFileClosed(0);
  CComparisonCallingPane::CAdjacentMergedFile answer;
  if (!m_pPane->GetAdjacentChangedFileWithPath(forward, &answer)) return HandOverToPane();
  // All three versions must exist and none may be text; otherwise the pane takes over opening the
  // file.
  for (CFileVersionEntity* version : {answer.first, answer.base, answer.second}) {
    if (version == nullptr || version->IsText()) return HandOverToPane();
  }
  // Read before Clear and set again once the new file is loaded, so the display mode carries over
  // from file to file.
  const CDisplaySwitches switches = GetSwitches();
  Clear();
  // Shared pointers, because both work and done hold the images and this method may return before
  // they have run.
  auto first = std::make_shared<CCoreImage>();
  auto base = std::make_shared<CCoreImage>();
  auto second = std::make_shared<CCoreImage>();
  // Uses only the answer and the three images, not the view. Loading stops at the first version
  // that fails, and the result is passed to done as loaded.
  const auto work = [answer, first, base, second]() -> bool {
    for (CFileVersionEntity* version : {answer.first, answer.base, answer.second}) {
      if (!version->IsImage()) return false;
    }
    return answer.first->LoadImage(*first) && answer.base->LoadImage(*base) && answer.second->LoadImage(*second);
  };
  const auto done = [this, answer, first, base, second, switches](bool loaded) {
    auto merged = std::make_shared<CCoreImage>();
    // A file that cannot be shown goes back to the pane.
    if (!loaded || !LoadImageFile(*merged, answer.mergedPath)) {
      (void)HandOverToPane();
      return;
    }
    // The members take ownership here, which keeps the raw image pointers set below valid after
    // done has been destroyed.
    m_ownedImages = {first, base, second};
    m_ownedMerged = merged;
    m_bOwnsImages = true;
    m_pTitleFile = m_pFile = answer.file;
    m_pImage1 = first.get();
    m_pBaseImage = base.get();
    m_pImage2 = second.get();
    m_pMergedImage = merged.get();
    m_pBaseFile = answer.base->file;
    m_pSecondFile = answer.second->file;
    SetTitle(answer.title);
    m_strCaption1 = answer.firstCaption;
    m_strBaseCaption = answer.baseCaption;
    m_strCaption2 = answer.secondCaption;
    m_strLabel1 = CComparisonManager::GetShortCaption(answer.firstCaption);
    m_strBaseLabel = CComparisonManager::GetShortCaption(answer.baseCaption);
    m_strLabel2 = CComparisonManager::GetShortCaption(answer.secondCaption);
    m_strMergedFile = answer.mergedPath;
    m_bNewFile = answer.newFile;
    // The ids have to be set before LoadResolvedFlag and CheckOutsideModification, because
    // FindEntry uses them to look up the entry.
    if (answer.file != nullptr) SetMergedFileIds(answer.file->GetOriginId(), answer.file->GetEntityId());
    // OnSave writes the file in this format, so it has to follow the new path.
    m_nImageFormat = IdentifyFileFormat(m_strMergedFile);
    setUpdatesEnabled(false);
    SetSwitches(switches);
    if (!Compare()) {
      // Updates were switched off above and are switched on again on this early way out too.
      setUpdatesEnabled(true);
      FailAndClose();
      (void)HandOverToPane();
      return;
    }
    (void)m_pMergeEdit->SetMergedImage(*m_pMergedImage);
    (void)LoadResolvedFlag();
    UpdateHeaderTexts();
    UpdateTitle();
    if (m_bNewFile && m_bSourcePaneShown) OnToggleSourcePane();
    // Runs after the resolved flag is loaded, in the same order as in OnInitDialog, because it may
    // replace that flag.
    CheckOutsideModification();
    m_pMergeEdit->GetMergeDisplay()->SetOrigin(0, 0);
    ActivateMergePane(true);
    // The pane must have its size for the new file before the best zoom level is looked for.
    RecalcLayout();
    (void)m_pMergeEdit->FindBestZoom();
    ApplyMergeZoom(m_pMergeEdit->GetMergeDisplay()->GetZoom());
    ResetTransparency();
    setUpdatesEnabled(true);
    RecalcLayout();
    Refresh();
  };
  return GuiEnvironment().Requests().Run<bool>(this, work, done);
}
