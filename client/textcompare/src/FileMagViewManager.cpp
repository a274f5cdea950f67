/*
 * Shows one row in full, wrapped, in up to three panes at once. Attach links a display and a
 * control in both directions; Show wraps the row in the attached panes, takes the largest line
 * count and sizes their boxes by it before marking them active. A click on a placeholder in the
 * active pane's box selects the related columns in the pane it names, while a click elsewhere
 * closes the view through the window.
 */
#include "client/textcompare/FileMagViewManager.h"

#include <algorithm>

#include "client/textcompare/FileViewControl.h"
#include "client/textcompare/TextComparePictures.h"
#include "gui/ImageLists.h"

CFileMagViewManager::CFileMagViewManager(CFileViewWindow* window) : m_window(window) {
  EnsureTextComparePicture(kContinuationPicture);
  (void)LoadBitmapIntoImageList(kContinuationPicture, m_icons, kIconSize);
}

CFileMagViewManager::~CFileMagViewManager() {
  ClearDisplays();
  for (CFileMagViewDisplay* display : {&m_firstDisplay, &m_baseDisplay, &m_secondDisplay}) {
    // The control may have been given another display since, so its pointer is cleared just when
    // it still refers to this one. Leaving it set would keep a pointer to a destroyed display.
    if (display->Control() != nullptr && display->Control()->GetMagnificationDisplay() == display) {
      display->Control()->SetMagnificationDisplay(nullptr);
    }
  }
}

CFileMagViewDisplay* CFileMagViewManager::Attach(CFileMagViewDisplay& display, CFileViewControl* control) {
  display.SetControl(control);
  if (control != nullptr) control->SetMagnificationDisplay(&display);
  return &display;
}

CFileMagViewDisplay* CFileMagViewManager::AttachFirstControl(CFileViewControl* control) {
  return Attach(m_firstDisplay, control);
}

CFileMagViewDisplay* CFileMagViewManager::AttachBaseControl(CFileViewControl* control) {
  return Attach(m_baseDisplay, control);
}

CFileMagViewDisplay* CFileMagViewManager::AttachSecondControl(CFileViewControl* control) {
  return Attach(m_secondDisplay, control);
}

void CFileMagViewManager::ClearDisplays() {
  for (CFileMagViewDisplay* display : {&m_firstDisplay, &m_baseDisplay, &m_secondDisplay}) {
    display->SetActive(false);
    display->Clear();
  }
  m_lineCount = 0;
  m_shown = 0;
}

bool CFileMagViewManager::Show(int32_t row) {
  // ClearDisplays sets m_shown to 0, so the false returns below leave the view hidden.
  ClearDisplays();
  m_row = row;
  // A window with one pane (the block window) has no second display.
  if (!m_firstDisplay.BuildSegments()) return false;
  if (m_secondDisplay.Control() != nullptr && !m_secondDisplay.BuildSegments()) return false;
  if (m_baseDisplay.Control() != nullptr && !m_baseDisplay.BuildSegments()) return false;
  // The segments of the attached panes must exist before this: with 2, 4 and 1 of them, each box
  // gets 4 lines, which keeps the panes aligned.
  ComputeLineCount();
  for (CFileMagViewDisplay* display : {&m_firstDisplay, &m_baseDisplay, &m_secondDisplay}) {
    if (display->Control() == nullptr) continue;
    (void)display->ComputeBox(m_lineCount);
    display->SetActive(true);
  }
  m_shown = 1;
  return true;
}

bool CFileMagViewManager::Hide() {
  if (m_shown == 0) return false;
  ClearDisplays();
  return true;
}

void CFileMagViewManager::ComputeLineCount() {
  // The 1 in the list gives an empty row, which has no segments, a line to show.
  m_lineCount =
      std::max({m_firstDisplay.SegmentCount(), 1, m_baseDisplay.SegmentCount(), m_secondDisplay.SegmentCount()});
}

void CFileMagViewManager::ActivatePane(int32_t pane) {
  if (m_window != nullptr) m_window->ActivatePane(pane);
}

void CFileMagViewManager::SelectInPane(int32_t row, int32_t column, int32_t count) {
  if (m_window != nullptr) m_window->SelectInPane(row, column, count);
}

void CFileMagViewManager::CloseView() {
  if (m_window != nullptr) m_window->CloseMagnificationView();
}

CFileMagViewDisplay* CFileMagViewManager::FindDisplayAtPoint(const QPoint& global) {
  if (m_shown == 0) return nullptr;
  for (CFileMagViewDisplay* display : {&m_firstDisplay, &m_secondDisplay, &m_baseDisplay}) {
    CFileViewControl* control = display->Control();
    if (control == nullptr) continue;
    // Boxes are in their control's client coordinates, so the global point is mapped anew for each
    // pane.
    const QPoint local = control->mapFromGlobal(global);
    if (display->Box().Contains(local.x(), local.y())) return display;
  }
  return nullptr;
}

CFileDisplayPlaceholderEntry* CFileMagViewManager::FindPlaceholderAtPoint(const QPoint& global, int32_t* row) {
  CFileMagViewDisplay* display = FindDisplayAtPoint(global);
  if (display == nullptr) return nullptr;
  CFileViewControl* control = display->Control();
  CFileDisplayEntry* entry = control->GetEntry(m_row);
  if (entry == nullptr) return nullptr;
  CFileDisplayPlaceholderEntry* placeholder = control->HitTestPlaceholder(*entry, control->mapFromGlobal(global));
  // The row is written on a hit alone; on a null return the caller's value stands.
  if (placeholder != nullptr) *row = m_row;
  return placeholder;
}

void CFileMagViewManager::OnClick(const QPoint& global) {
  if (m_shown == 0) return;
  CFileMagViewDisplay* display = FindDisplayAtPoint(global);
  if (display != nullptr && m_window != nullptr && m_window->GetActivePaneControl() == display->Control()) {
    int32_t row = -1;
    const CFileDisplayPlaceholderEntry* placeholder = FindPlaceholderAtPoint(global, &row);
    if (placeholder != nullptr) {
      const int32_t other = placeholder->m_otherPosition;
      // SelectInPane takes no pane argument, so the target pane is activated first. Both ends
      // count: from 10 to 14 selects 14 - 10 + 1 = 5 columns.
      ActivatePane(placeholder->m_contribution);
      SelectInPane(row, other, placeholder->m_matchedPosition - other + 1);
      return;
    }
  }
  CloseView();
}
