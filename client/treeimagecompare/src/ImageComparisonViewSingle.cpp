/*
 * Shows one image on its own instead of a pair. Compare hands the image to the display manager and
 * then connects the view control to it, while the header, title and layout are built from the
 * window's own members. OpenAdjacentFile steps to a neighbouring file: it loads the image through
 * the request runner and refills those members, or passes the file back to the calling pane when
 * this window does not take it.
 */
#include "client/treeimagecompare/ImageComparisonViewSingle.h"

#include <QGuiApplication>
#include <QLabel>
#include <algorithm>
#include <memory>

#include "client/app/MainFrame.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/engines/CoreImage.h"
#include "client/textcompare/ComparisonManager.h"
#include "client/treeimagecompare/ImageComparisonPane.h"
#include "gui/GuiText.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

CImageComparisonViewSingle::CImageComparisonViewSingle(QWidget* parent) : CImageComparisonViewBase(parent, 4085) {}

bool CImageComparisonViewSingle::Compare() {
  // A refusal also stores false in m_bCompared, so the result for an earlier image cannot linger.
  // The view control is connected only after InitSingle has returned 0.
  if (m_pMainFrame == nullptr || !m_pDisplay || !m_pViewControl || m_pImage1 == nullptr) return m_bCompared = false;
  m_pDisplay->SetOwner(m_pMainFrame);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  m_bCompared = m_pDisplay->InitSingle(m_pImage1) == 0;
  QGuiApplication::restoreOverrideCursor();
  if (m_bCompared) {
    m_pViewControl->m_pOwner = this;
    m_pViewControl->m_pDisplay = m_pDisplay.get();
    m_pViewControl->m_bFrameEnabled = false;
  }
  return m_bCompared;
}

void CImageComparisonViewSingle::GetStatistics(CImageFileStatistics& statistics) {
  if (!m_pDisplay) return;
  statistics.Reset();
  // Widening both factors before multiplying keeps the product in 64 bits: 50000 by 50000 pixels
  // is 2500000000, more than a 32-bit int holds. Row kind 1 then counts the whole image as added
  // and kind 2 as deleted; for other kinds both counts stay as Reset left them.
  const int64_t pixels =
      static_cast<int64_t>(m_pDisplay->GetCompositeWidth()) * static_cast<int64_t>(m_pDisplay->GetCompositeHeight());
  statistics.m_nTotal = pixels;
  if (m_nRowKind == 1) statistics.m_nAdds = pixels;
  if (m_nRowKind == 2) statistics.m_nDeletes = pixels;
}

void CImageComparisonViewSingle::UpdateHeaderTexts() {
  if (!m_bDrawingEnabled || !m_pDisplay) return;
  m_captionsField.SetText(Formatted(8508, {ToQString(m_strCaption1)}));
  GetStatistics(m_statistics);
  m_nameField.SetText(m_bVersionsShown ? m_strNameText : CCoreString());
  m_label1->setText(ToQString(m_strLabel1));
  m_header.update();
}

void CImageComparisonViewSingle::UpdateTitle() {
  if (!m_pDisplay || GetTitle().IsEmpty()) return;
  QString shown = ToQString(m_strTitle);
  if (m_pTitleFile != nullptr) shown = ToQString(m_pTitleFile->GetDatabaseFolderPath()) + shown;
  setWindowTitle(ToQString(Formatted(8516, {shown})));
}

bool CImageComparisonViewSingle::LayoutPanes() {
  if (!m_pViewControl || m_pViewControl->parentWidget() != this) return false;
  const CPixelRect layout = GetLayoutRect();
  const int workLeft = layout.left + 12;
  const int workRight = layout.right - 12;
  const bool horizontal = m_hScroll.isEnabled() && !m_hScroll.isHidden();
  const bool vertical = m_vScroll.isEnabled() && !m_vScroll.isHidden();
  // The 1 steps past the last row of the captions field, and the 6 is the gap below it. With
  // layout.bottom at 600 the picture ends at 576, or at 558 when the horizontal bar takes its 18
  // pixels.
  const int top = m_captionsField.geometry().bottom() + 1 + 6;
  int bottom = layout.bottom - 24;
  int right = workRight;
  if (horizontal) bottom -= 18;
  if (vertical) right -= 18;
  m_pViewControl->setGeometry(workLeft, top, std::max(0, right - workLeft), std::max(0, bottom - top));
  if (vertical) m_vScroll.setGeometry(right, top, 18, std::max(0, bottom - top));
  if (horizontal) m_hScroll.setGeometry(workLeft, bottom, std::max(0, right - workLeft), 18);
  m_slider.hide();
  m_label1->hide();
  m_label2->hide();
  return true;
}

bool CImageComparisonViewSingle::OpenAdjacentFile(bool forward) {
  if (m_pPane == nullptr) return false;
  CComparisonCallingPane::CAdjacentFile answer;
  if (!m_pPane->GetAdjacentFile(forward, &answer)) return HandOverToPane();
  const int32_t kind = m_pPane->GetSelectedRowKind();
  if (kind == 0 || kind == 3 || kind == 4 || answer.version1 == nullptr || answer.version1->IsText()) {
    return HandOverToPane();
  }
  m_nRowKind = kind;
  // Read before Clear, so that ShowSteppedFile gets the zoom state of the file being left.
  const bool fitted = m_pDisplay && m_pDisplay->GetZoom() == 0;
  Clear();
  // Both lambdas share ownership of the image, so it outlives this call; m_ownedImages then keeps
  // the raw pointer m_pImage1 valid.
  auto image = std::make_shared<CCoreImage>();
  const auto work = [answer, image]() -> bool { return answer.version1->LoadImage(*image); };
  const auto done = [this, answer, image, fitted](bool loaded) {
    m_ownedImages = {image};
    m_bOwnsImages = true;
    m_pTitleFile = m_pFile = answer.file1;
    m_pImage1 = image.get();
    SetTitle(answer.title);
    m_strCaption1 = answer.caption1;
    m_strLabel1 = CComparisonManager::GetShortCaption(answer.caption1);
    m_strNameText = answer.title;
    m_nFirstVersion = answer.version1->versionNumber;
    m_bMouseDown = false;
    m_bTrackingMouse = false;
    if (!loaded) {
      (void)HandOverToPane();
      return;
    }
    (void)ShowSteppedFile(CDisplaySwitches{true, false, false}, fitted);
  };
  return GuiEnvironment().Requests().Run<bool>(this, work, done);
}
