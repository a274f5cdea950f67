/*
 * Tracks a caret by row and column in a file view, blinks it with a timer and draws it with a blue
 * frame around its line. RecomputeRects turns the position into pixel rectangles, the repaint
 * helpers invalidate those areas, and the drawing itself happens in Paint. Most entry points hold
 * the view's line lock and some call each other while holding it, so the lock must allow re-entry
 * by the same thread.
 */
#include "client/textcompare/FileEditCursorManager.h"

#include <QPainter>

#include "client/textcompare/FileViewControl.h"
#include "foundation/CoreLock.h"

CFileEditCursorManager::CFileEditCursorManager(CFileViewControl* view)
    : m_view(view), m_timer(view, [this] { OnTimer(); }) {
  m_timer.SetPeriod(kBlinkMs);
}

void CFileEditCursorManager::Reset() {
  // Must precede the clearing below, since RepaintCaret does nothing once the rectangle is empty.
  if (m_caretDrawn != 0) RepaintCaret();
  m_timer.Disable();
  m_timer.SetPeriod(kBlinkMs);
  m_enabled = 0;
  m_caretDrawn = 0;
  m_lineFrameShown = 1;
  m_busy = 0;
  m_caretRow = 0;
  m_caretColumn = 0;
  m_caretRect = CPixelRect();
  m_lineRect = CPixelRect();
  m_drawCaret = 1;
}

bool CFileEditCursorManager::GetCaretPosition(int32_t* row, int32_t* column, bool onlyWhenEnabled) const {
  if (onlyWhenEnabled && m_enabled == 0) return false;
  *row = m_caretRow;
  *column = m_caretColumn;
  return true;
}

// Negative values become 0, and there is no upper limit here. No repaint is requested; MoveCaret
// adds that.
void CFileEditCursorManager::SetCaretPosition(int32_t row, int32_t column) {
  if (m_view == nullptr) return;
  CCoreLockGuard guard(m_view->LineLock());
  m_caretRow = row < 0 ? 0 : row;
  m_caretColumn = column < 0 ? 0 : column;
  RecomputeRects();
}

bool CFileEditCursorManager::SetCaretPositionFromPoint(const QPoint& global) {
  if (m_view == nullptr) return false;
  CCoreLockGuard guard(m_view->LineLock());
  const QPoint local = m_view->mapFromGlobal(global);
  const int32_t top = m_view->GetTopRow();
  // The upper bound is inclusive, so with top row 10 and 20 painted rows, rows 10 to 30 are
  // tested.
  for (int32_t row = top; row <= top + m_view->GetPaintedRowCount(); ++row) {
    CFileDisplayEntry* entry = m_view->GetEntry(row);
    if (entry == nullptr) break;
    const CPixelRect rect = m_view->GetRowRect(row);
    if (local.y() >= rect.top && local.y() < rect.bottom) {
      SetCaretPosition(row, m_view->ColumnAtX(*entry, local, false));
      return true;
    }
  }
  return false;
}

void CFileEditCursorManager::MoveCaret(int32_t row, int32_t column) {
  if (m_view == nullptr) return;
  CCoreLockGuard guard(m_view->LineLock());
  const bool rowChanged = row != m_caretRow;
  // Invalidates the old area while the rectangles still describe it; the calls after
  // SetCaretPosition cover the new one. Without the first pass the old caret could stay on screen.
  RepaintCaret();
  if (rowChanged) RepaintLine();
  SetCaretPosition(row, column);
  RepaintCaret();
  if (rowChanged) RepaintLine();
}

void CFileEditCursorManager::SetEnabled(bool enabled) {
  if (m_view == nullptr) return;
  CCoreLockGuard guard(m_view->LineLock());
  if (!enabled && m_enabled != 0) {
    m_caretDrawn = 0;
    m_timer.Disable();
    // These only schedule a repaint. By the time it runs m_enabled is 0, so Paint draws neither
    // caret nor frame and both disappear.
    RepaintCaret();
    RepaintLine();
  }
  if (enabled && m_enabled == 0) m_timer.Enable();
  m_enabled = enabled ? 1 : 0;
}

void CFileEditCursorManager::RecomputeRects() {
  if (m_view == nullptr) return;
  m_lineRect = m_view->GetRowRect(m_caretRow);
  if (!m_lineRect.IsEmpty() && m_view->IsOpenConflictRow(m_caretRow)) m_lineRect.left += kConflictIndent;
  const CPixelRect caret = m_view->GetCaretRect(m_caretRow, m_caretColumn);
  m_caretRect = CPixelRect(caret.left, caret.top, caret.left + kCaretWidth, caret.bottom);
  // Keeps the caret off the frame's lines: a caret from y 100 to 118 shrinks to 101 to 117.
  if (m_lineFrameShown != 0) {
    m_caretRect.top += 1;
    m_caretRect.bottom -= 1;
  }
}

bool CFileEditCursorManager::IsCaretVisible() const {
  if (m_view == nullptr || m_drawCaret == 0 || m_caretRect.IsEmpty()) return false;
  return m_view->IsLineVisible(m_caretRow) && m_caretColumn >= m_view->GetLeftColumn() &&
         m_caretRect.right <= m_lineRect.right;
}

void CFileEditCursorManager::Paint(QPainter& painter) {
  if (m_view == nullptr || m_enabled == 0) return;
  CCoreLockGuard guard(m_view->LineLock());
  m_busy = 1;
  // Row positions come from the view and can shift as it scrolls, so stored rectangles are
  // refreshed before drawing.
  RecomputeRects();
  if (m_lineFrameShown != 0 && m_view->IsLineVisible(m_caretRow) && !m_lineRect.IsEmpty()) {
    painter.save();
    painter.setPen(QPen(QColor(0, 0, 255), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_lineRect.left, m_lineRect.top, m_lineRect.Width() - 1, m_lineRect.Height() - 1);
    painter.restore();
  }
  if (m_caretDrawn != 0 && IsCaretVisible()) painter.fillRect(m_caretRect.ToQRect(), QColor(0, 0, 0));
  m_busy = 0;
}

void CFileEditCursorManager::OnTimer() {
  if (m_view == nullptr) return;
  CCoreLockGuard guard(m_view->LineLock());
  // Checked under the lock, so a tick that arrives after disabling cannot turn the caret back on.
  if (m_enabled == 0) return;
  m_caretDrawn = m_caretDrawn != 0 ? 0 : 1;
  RepaintCaret();
}

void CFileEditCursorManager::RepaintCaret() {
  if (m_view != nullptr && !m_caretRect.IsEmpty()) m_view->update(m_caretRect.ToQRect());
}

void CFileEditCursorManager::RepaintLine() {
  if (m_view != nullptr && !m_lineRect.IsEmpty()) m_view->update(m_lineRect.ToQRect());
}
