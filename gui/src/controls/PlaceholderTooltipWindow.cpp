/*
 * Widens the standard tip by a fixed amount and draws the manager's current icon over it; without
 * a manager nothing is painted.
 */
#include "gui/PlaceholderTooltipWindow.h"

#include <QPainter>

#include "gui/PlaceholderTooltipManager.h"

int CPlaceholderTooltipWindow::GetTipWidth(int widestLineWidth) const {
  return CTooltipWindow::GetTipWidth(widestLineWidth) + kIconExtraWidth;
}

void CPlaceholderTooltipWindow::PaintTip(QPainter& image, int width, int height) {
  if (m_manager == nullptr) {
    return;
  }
  CTooltipWindow::PaintTip(image, width, height);
  m_manager->Icons().Draw(image, m_iconIndex, QPoint(kIconLeft, kIconTop));
}
