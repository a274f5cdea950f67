/*
 * Compares two images against a common base image and shows the result in several modes. Compare
 * feeds the three images to the three-way display manager, whose conflict flag the mode methods
 * here read and write while the base class handles the other switches. GetStatistics adds up the
 * two comparisons held by the merge, and the stored result feeds the header and decides whether
 * the conflicts command is available. OpenAdjacentFile loads all three images of a neighbouring
 * file, or hands the file back to the pane.
 */
#include "client/treeimagecompare/ImageComparisonViewThreeWay.h"

#include <QGuiApplication>
#include <algorithm>
#include <memory>

#include "client/app/MainFrame.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/engines/CoreImage.h"
#include "client/textcompare/ComparisonManager.h"
#include "client/treeimagecompare/ImageComparisonPane.h"
#include "client/treeimagecompare/TreeImageComparePictures.h"
#include "foundation/ApplicationOptions.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/ResourceImages.h"

namespace {

constexpr int kVertBarWidth = 18;
constexpr int kHorzBarHeight = 18;
constexpr int kStaticHeight = 16;

}  // namespace

// The label is a member as well as a Qt child of this window. Members are destroyed before the
// QWidget base, so the label removes itself from its parent in time and is not deleted twice.
CImageComparisonViewThreeWay::CImageComparisonViewThreeWay(QWidget* parent, int templateId)
    : CImageComparisonViewBase(parent, templateId), m_baseLabel(this) {
  m_baseLabel.setObjectName(QString::number(kBaseLabelId));
  m_baseLabel.setAlignment(Qt::AlignCenter);
}

int CImageComparisonViewThreeWay::PlacementOption() const {
  return static_cast<int>(EClientWindow::kThreeWayImageComparisonWindow);
}

// Gives null both when there is no display yet and when the display is of another type, so callers
// must test the result before using it.
CImageDisplayManagerThreeWay* CImageComparisonViewThreeWay::GetThreeWayDisplay() const {
  return dynamic_cast<CImageDisplayManagerThreeWay*>(m_pDisplay.get());
}

bool CImageComparisonViewThreeWay::OnInitDialog() {
  m_baseLabel.setFont(font());
  return CImageComparisonViewBase::OnInitDialog();
}

bool CImageComparisonViewThreeWay::CreateDisplayManager() {
  m_pDisplay = std::make_unique<CImageDisplayManagerThreeWay>();
  m_pDisplay->SetTitle(m_strTitle);
  return true;
}

void CImageComparisonViewThreeWay::RegisterCommands() {
  CImageComparisonViewBase::RegisterCommands();
  CCommandTable* table = GetCommandTarget();
  if (table == nullptr) return;
  table->Add(
      kCommandShowBase, [this] { SetTransparencyAndSlider(50); },
      [this] { return CCommandState{CanShowBase(), false}; }, kCommandShowBase);
  table->Add(
      kCommandConflictsOnly, [this] { OnConflictsOnly(); }, [this] { return CCommandState{CanConflictsOnly(), false}; },
      kCommandConflictsOnly);
}

bool CImageComparisonViewThreeWay::CreateToolbar() {
  const std::vector<int> buttons{kCommandComposite, kCommandImagesOnly, kCommandChangesOnly, kCommandConflictsOnly,
                                 0,
                                 kCommandZoomIn,    kCommandZoomOut,    0,
                                 kCommandZoomExtents, kCommandZoomMax,  0,
                                 kCommandFitScreen, 0,
                                 kCommandNextFile,  0,
                                 kCommandPreviousFile, 0,
                                 kHelpCommandId};
  // The button list has to be registered under ToolBarId() before CreateToolBar is called with the
  // same id.
  CCommandResources::RegisterToolBar(ToolBarId(), buttons);
  const int strip = kImageToolBarThreeWayNormal;
  // The first strip stands for the whole set: if its bitmap is missing, the pictures are
  // registered now, before the toolbar asks for the three consecutive ids beginning at strip.
  if (CResourceImages::Bitmap(strip).isNull()) (void)RegisterTreeImageComparePictures();
  if (!CreateToolBar(8515, ToolBarId(), strip, strip + 1, strip + 2, kBarPositionTop, 20)) return false;
  // Zero entries in the list are not commands and the help button is left without a caption, so
  // both are skipped. The saved layout is restored after the captions are set, and a failure there
  // does not make the toolbar fail.
  for (const int button : buttons) {
    if (button != 0 && button != kHelpCommandId) (void)SetToolbarButtonCaption(button);
  }
  (void)RestoreToolBarLayout(ToolBarLayoutKey(), kOptionDialogLayouts);
  return true;
}

// --- display modes ---------------------------------------------------------------------

CImageComparisonViewBase::CDisplaySwitches CImageComparisonViewThreeWay::GetSwitches() const {
  // The conflict switch lives in the display manager, not in this window. Without a three-way
  // display the value from the base class is passed on unchanged.
  CDisplaySwitches switches = CImageComparisonViewBase::GetSwitches();
  if (const CImageDisplayManagerThreeWay* display = GetThreeWayDisplay()) {
    switches.conflicts = display->m_bShowConflicts;
  }
  return switches;
}

void CImageComparisonViewThreeWay::SetSwitches(const CDisplaySwitches& switches) {
  CImageComparisonViewBase::SetSwitches(switches);
  if (CImageDisplayManagerThreeWay* display = GetThreeWayDisplay()) display->m_bShowConflicts = switches.conflicts;
}

void CImageComparisonViewThreeWay::OnComposite() {
  // The flag is changed before the base handler runs, so anything that handler refreshes already
  // sees the new value. The other mode overrides keep the same order: composite and changes-only
  // turn conflicts on, images-only and a transparency change turn them off.
  if (CImageDisplayManagerThreeWay* display = GetThreeWayDisplay()) display->m_bShowConflicts = true;
  CImageComparisonViewBase::OnComposite();
}

void CImageComparisonViewThreeWay::OnImagesOnly() {
  if (CImageDisplayManagerThreeWay* display = GetThreeWayDisplay()) display->m_bShowConflicts = false;
  CImageComparisonViewBase::OnImagesOnly();
}

void CImageComparisonViewThreeWay::OnChangesOnly() {
  if (CImageDisplayManagerThreeWay* display = GetThreeWayDisplay()) display->m_bShowConflicts = true;
  CImageComparisonViewBase::OnChangesOnly();
}

void CImageComparisonViewThreeWay::SetTransparency(int position) {
  if (CImageDisplayManagerThreeWay* display = GetThreeWayDisplay()) display->m_bShowConflicts = false;
  CImageComparisonViewBase::SetTransparency(position);
}

void CImageComparisonViewThreeWay::OnConflictsOnly() {
  if (!m_pDisplay || !m_pViewControl) return;
  SetSwitches({false, false, true});
  AfterModeChange();
}

bool CImageComparisonViewThreeWay::CanConflictsOnly() const {
  // The conflict count is the one UpdateHeaderTexts last stored in m_statistics, so this answer is
  // only as recent as that call.
  if (!m_pDisplay || !m_bDrawingEnabled || m_statistics.m_nConflicts <= 0) return false;
  const CDisplaySwitches switches = GetSwitches();
  // The command is unavailable while its own mode is already showing: images and changes off with
  // conflicts on gives false here, and any other combination gives true.
  return !(!switches.images && !switches.changes && switches.conflicts);
}

// --- comparison and statistics -------------------------------------------------------------

bool CImageComparisonViewThreeWay::Compare() {
  CImageDisplayManagerThreeWay* display = GetThreeWayDisplay();
  if (m_pMainFrame == nullptr || display == nullptr || !m_pViewControl || m_pImage1 == nullptr ||
      m_pImage2 == nullptr || m_pBaseImage == nullptr) {
    return m_bCompared = false;
  }
  display->SetOwner(m_pMainFrame);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const int32_t result = display->InitThreeWay(m_pImage1, m_pBaseImage, m_pImage2);
  QGuiApplication::restoreOverrideCursor();
  // Two results, 0 and 2, count as a usable comparison; with any other value the view control is
  // not connected to the display.
  m_bCompared = result == 0 || result == 2;
  if (m_bCompared) {
    m_pViewControl->m_pOwner = this;
    m_pViewControl->m_pDisplay = m_pDisplay.get();
    m_pViewControl->m_bFrameEnabled = false;
  }
  return m_bCompared;
}

void CImageComparisonViewThreeWay::GetStatistics(CImageFileStatistics& statistics) {
  const CImageDisplayManagerThreeWay* display = GetThreeWayDisplay();
  if (display == nullptr) return;
  statistics.Reset();
  const CImageMergeManager& merge = display->GetMerge();
  const CImageComparisonManager& source = merge.GetFirstComparison();
  const CImageComparisonManager& target = merge.GetSecondComparison();
  // Each count is the sum of both comparisons, with the first operand widened so that the addition
  // is done in 64 bits. If the first has 100 adds, 20 deletes and 30 changes and the second 50, 0
  // and 10, the result is 150, 20 and 40 with a total of 210. Conflicts are reported separately
  // and are not part of the total.
  statistics.m_nAdds = static_cast<int64_t>(source.GetSecondOnly()) + target.GetSecondOnly();
  statistics.m_nDeletes = static_cast<int64_t>(source.GetFirstOnly()) + target.GetFirstOnly();
  statistics.m_nChanges = static_cast<int64_t>(source.GetSecondChanged()) + target.GetSecondChanged();
  statistics.m_nTotal = statistics.m_nAdds + statistics.m_nDeletes + statistics.m_nChanges;
  statistics.m_nConflicts = merge.GetConflicts();
}

void CImageComparisonViewThreeWay::DrawStatistics() {
  CImageComparisonViewBase::DrawStatistics();
  CViewHeaderPanelGroup* group = m_header.FindGroup(kStatisticsGroup);
  if (group == nullptr) return;
  const int x = group->GetRect().left;
  const int y = group->GetRect().top;
  // Uses the stored m_statistics, so UpdateHeaderTexts must have refreshed them before the header
  // is painted. The row turns red from the first conflict on.
  const QColor colour = m_statistics.m_nConflicts > 0 ? QColor(255, 0, 0) : QColor(0, 0, 0);
  DrawStatisticRow(8196, m_statistics.m_nConflicts, x + 329, y + 5, x + 393, colour);
}

void CImageComparisonViewThreeWay::UpdateHeaderTexts() {
  if (!m_bDrawingEnabled || !m_pDisplay) return;
  GetStatistics(m_statistics);
  // Without a pane the window's own captions stand in for the pane's.
  const QString source = ToQString(m_pPane != nullptr ? m_pPane->GetSourceCaption() : m_strCaption1);
  const QString target = ToQString(m_pPane != nullptr ? m_pPane->GetTargetCaption() : m_strCaption2);
  const QString base = ToQString(m_pPane != nullptr ? m_pPane->GetBaseCaption() : m_strBaseCaption);
  m_captionsField.SetText(Formatted(8510, {source, target}));
  m_label1->setText(ToQString(Formatted(8509, {source, ToQString(m_strLabel1)})));
  m_label2->setText(ToQString(Formatted(8509, {target, ToQString(m_strLabel2)})));
  m_baseLabel.setText(ToQString(Formatted(8509, {base, ToQString(m_strBaseLabel)})));
  m_nameField.SetText(m_bVersionsShown ? m_strNameText : CCoreString());
  m_header.update();
}

void CImageComparisonViewThreeWay::UpdateTitle() {
  // The base call has to come first, because the suffix for conflicts-only mode is appended to
  // whatever title the window has at that point.
  CImageComparisonViewBase::UpdateTitle();
  if (!m_pDisplay || GetTitle().IsEmpty()) return;
  const CDisplaySwitches switches = GetSwitches();
  if (!switches.images && !switches.changes && switches.conflicts) setWindowTitle(windowTitle() + Text(8513));
}

bool CImageComparisonViewThreeWay::FillNameFromBranch() {
  if (m_pBaseFile == nullptr) return false;
  return CImageComparisonViewBase::FillNameFromBranch();
}

void CImageComparisonViewThreeWay::Clear() {
  CImageComparisonViewBase::Clear();
  // The base image is known only to this class, so its pointer is dropped here. Compare then
  // refuses to run until a new base image has been set.
  m_pBaseImage = nullptr;
}

// --- layout ----------------------------------------------------------------------------------

bool CImageComparisonViewThreeWay::LayoutPanes() { return LayoutPanesAbove(GetLayoutRect().bottom); }

// Everything below the picture is measured upwards from workBottom, so a caller can keep space
// free underneath by passing a smaller value than the layout's own bottom.
bool CImageComparisonViewThreeWay::LayoutPanesAbove(int workBottom) {
  if (!m_pViewControl || m_pViewControl->parentWidget() != this) return false;
  const CPixelRect layout = GetLayoutRect();
  const int workLeft = layout.left + 12;
  const int workRight = layout.right - 12;
  const bool horizontal = m_hScroll.isEnabled() && !m_hScroll.isHidden();
  const bool vertical = m_vScroll.isEnabled() && !m_vScroll.isHidden();
  const int top = m_captionsField.geometry().bottom() + 1 + 6;
  // From the bottom up, room is taken for the margin, the horizontal bar, the slider and the base
  // label. With workBottom 600, a slider 30 high and no scroll bars, the picture ends at 600 - 12
  // - 30 - 12 - 28 = 518.
  int bottom = workBottom - 12;
  int right = workRight;
  if (horizontal) bottom -= kHorzBarHeight;
  bottom -= m_slider.height();
  if (!vertical) bottom -= 12;
  bottom -= kStaticHeight + 12;
  if (vertical) right -= kVertBarWidth;
  const int paneHeight = std::max(0, bottom - top);
  m_pViewControl->setGeometry(workLeft, top, std::max(0, right - workLeft), paneHeight);
  // Both bars are positioned even when they are not in use; their visibility is not changed here.
  m_vScroll.setGeometry(right, top, kVertBarWidth, paneHeight);
  m_hScroll.setGeometry(workLeft, bottom, std::max(0, right - workLeft), kHorzBarHeight);
  // In the same example the base label starts at 600 - 30 - 16 - 12 = 542 and is 16 high, so it
  // ends at 558, exactly where the slider begins.
  const int baseY = workBottom - m_slider.height() - kStaticHeight - 12;
  m_baseLabel.setGeometry(workLeft, baseY, std::max(0, workRight - workLeft), kStaticHeight);
  m_baseLabel.show();
  const int cw = width();
  // The slider takes the middle quarter of the window: at a width of 800 it runs from 300 to 500.
  // The side labels keep 12 pixels away from it, so the second one starts at 512.
  const int sliderX = cw / 2 - cw / 8;
  const int sliderTop = workBottom - 12 - m_slider.height();
  m_slider.setGeometry(sliderX, sliderTop, cw / 4, m_slider.height());
  m_slider.show();
  const int labelY = sliderTop + (m_slider.height() - kStaticHeight) / 2 + 5;
  m_label1->setGeometry(workLeft, labelY, std::max(0, sliderX - 12 - workLeft), kStaticHeight);
  const int label2Left = sliderX + cw / 4 + 12;
  m_label2->setGeometry(label2Left, labelY, std::max(0, workRight - label2Left), kStaticHeight);
  m_label1->show();
  m_label2->show();
  return true;
}

// --- next and previous file ------------------------------------------------------------------

bool CImageComparisonViewThreeWay::OpenAdjacentFile(bool forward) {
  if (m_pPane == nullptr) return false;
  CComparisonCallingPane::CAdjacentChangedFile answer;
  if (!m_pPane->GetAdjacentChangedFile(forward, &answer)) return HandOverToPane();
  const int32_t kind = m_pPane->GetSelectedRowKind();
  // Besides refusing row kinds 1, 2 and 5, this window takes only files changed on both sides,
  // since it needs two changed versions and a base to compare.
  bool refused = kind == 1 || kind == 2 || kind == 5 || !m_pPane->IsSelectedChangedOnBothSides();
  for (CFileVersionEntity* version : {answer.first, answer.base, answer.second}) {
    // The order matters: once refused is true the rest is skipped, and the null test protects the
    // IsText call. The work below relies on this and uses the three versions without testing them
    // again.
    refused = refused || version == nullptr || version->IsText();
  }
  if (refused) return HandOverToPane();
  // Mode and zoom are read before Clear and carried into the completion step, so the next file
  // opens in the mode the user was working in.
  const CDisplaySwitches switches = GetSwitches();
  const bool fitted = m_pDisplay && m_pDisplay->GetZoom() == 0;
  Clear();
  auto first = std::make_shared<CCoreImage>();
  auto base = std::make_shared<CCoreImage>();
  auto second = std::make_shared<CCoreImage>();
  // Whether a version is an image may need its content: asked in the work.
  const auto work = [answer, first, base, second]() -> bool {
    for (CFileVersionEntity* version : {answer.first, answer.base, answer.second}) {
      if (!version->IsImage()) return false;
    }
    // Loading stops at the first image that fails, and a single failure makes the whole step count
    // as not loaded.
    return answer.first->LoadImage(*first) && answer.base->LoadImage(*base) && answer.second->LoadImage(*second);
  };
  const auto done = [this, answer, first, base, second, switches, fitted](bool loaded) {
    // A file that cannot be shown goes back to the pane, whose selection
    // has already moved to it.
    if (!loaded) {
      (void)HandOverToPane();
      return;
    }
    // These shared pointers keep the images alive after the lambdas are gone; m_pImage1,
    // m_pBaseImage and m_pImage2 only point into them.
    m_ownedImages = {first, base, second};
    m_bOwnsImages = true;
    // The first version's own file is preferred for the title, with the file from the pane's
    // answer as the fallback when that version has none.
    m_pTitleFile = m_pFile = answer.first->file != nullptr ? answer.first->file : answer.file;
    m_pImage1 = first.get();
    m_pBaseImage = base.get();
    m_pImage2 = second.get();
    m_pBaseFile = answer.base->file;
    m_pSecondFile = answer.second->file;
    SetTitle(answer.title);
    m_strCaption1 = answer.firstCaption;
    m_strBaseCaption = answer.baseCaption;
    m_strCaption2 = answer.secondCaption;
    m_strLabel1 = CComparisonManager::GetShortCaption(answer.firstCaption);
    m_strBaseLabel = CComparisonManager::GetShortCaption(answer.baseCaption);
    m_strLabel2 = CComparisonManager::GetShortCaption(answer.secondCaption);
    m_strNameText = answer.title;
    m_nFirstVersion = answer.first->versionNumber;
    m_bMouseDown = false;
    m_bTrackingMouse = false;
    (void)ShowSteppedFile(switches, fitted);
  };
  return GuiEnvironment().Requests().Run<bool>(this, work, done);
}
