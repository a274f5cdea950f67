/*
 * Puts a pen and brush on the host's working painter, skipping the work when the same ones are
 * already selected, and keeps those they replaced so that Release can put them back.
 */
#include "client/history/BranchHistoryPenBrush.h"

#include <QPainter>

#include "client/history/BranchHistoryEntityBase.h"
#include "client/history/BranchHistoryEntityHost.h"

bool CBranchHistoryPenBrush::Select(int32_t style, int32_t width, uint32_t color, bool filled) {
  QPainter* painter = m_host != nullptr ? m_host->GetWorkingPainter() : nullptr;
  if (painter == nullptr) {
    return false;
  }
  if (m_hasPen && style == m_style && width == m_width && color == m_color && filled == m_filled) {
    return true;
  }
  // Comes before the painter's pen is saved, so that m_replacedPen holds the painter's own pen and
  // not one selected earlier.
  Release();
  m_replacedPen = painter->pen();
  m_replacedBrush = painter->brush();
  const QColor colour = CBranchHistoryEntityBase::ToQColor(color);
  QPen pen(colour);
  pen.setStyle(style == kStyleDashDot ? Qt::DashDotLine : Qt::SolidLine);
  pen.setWidth(width);
  painter->setPen(pen);
  painter->setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
  m_hasPen = true;
  m_style = style;
  m_width = width;
  m_color = color;
  m_filled = filled;
  return true;
}

void CBranchHistoryPenBrush::Release() {
  if (!m_hasPen) {
    return;
  }
  if (QPainter* painter = m_host != nullptr ? m_host->GetWorkingPainter() : nullptr; painter != nullptr) {
    painter->setPen(m_replacedPen);
    painter->setBrush(m_replacedBrush);
  }
  // With this cleared, the next Select sets the pen anew even for equal values.
  m_hasPen = false;
  m_style = 0;
  m_width = 0;
  m_color = 0;
  m_filled = false;
}
