/*
 * Paints a strip of text over a vertical gradient. SetText stores the text and repaints at once;
 * paintEvent then fills an off-screen buffer row by row with RowColour, draws the text on top and
 * copies the buffer to the widget, so the rows do not show half drawn.
 */
#include "client/browser/FileViewCurrentFolderWindow.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "platform/gui/FontTable.h"

namespace {

constexpr QRgb kTopRgb = 0xFCFDFD;
constexpr QRgb kBottomRgb = 0xD4D7DB;

// Interpolates one colour channel from top at row 0 towards bottom. With top 252, bottom 212 and
// height 24, row 12 gives 212 + 12 * 40 / 24 = 232. The height must not be zero.
int Channel(int top, int bottom, int row, int height) {
  return std::min(top, bottom + (height - row) * (top - bottom) / height);
}

}  // namespace

CFileViewCurrentFolderWindow::CFileViewCurrentFolderWindow(QWidget* owner)
    : QWidget(owner), m_font(CFontTable::ToQFont({kDialogFaceName, 12})) {
  setObjectName(QString::number(kControlId));
  // Qt does not erase the background first, so paintEvent has to cover the full area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_offScreen.SetTargetWindow(this);
}

CFileViewCurrentFolderWindow::~CFileViewCurrentFolderWindow() { m_offScreen.Release(); }

void CFileViewCurrentFolderWindow::SetText(const QString& text) {
  m_text = text;
  repaint();
}

QColor CFileViewCurrentFolderWindow::RowColour(int row, int height) {
  if (row == height - 1) return {111, 112, 116};
  if (row == height - 2) return {230, 230, 230};
  const QColor top = QColor::fromRgb(kTopRgb);
  const QColor bottom = QColor::fromRgb(kBottomRgb);
  return {Channel(top.red(), bottom.red(), row, height), Channel(top.green(), bottom.green(), row, height),
          Channel(top.blue(), bottom.blue(), row, height)};
}

void CFileViewCurrentFolderWindow::paintEvent(QPaintEvent* /*event*/) {
  if (!m_offScreen.Create()) return;
  QPainter* painter = m_offScreen.GetDC();
  if (painter == nullptr) return;
  const int h = height();
  painter->setRenderHint(QPainter::Antialiasing, false);
  for (int row = 0; row < h; ++row) {
    painter->setPen(RowColour(row, h));
    painter->drawLine(0, row, width() - 1, row);
  }
  painter->setFont(m_font);
  painter->setPen(Qt::black);
  const QFontMetrics metrics(m_font);
  painter->drawText(5, 5 + metrics.ascent(), m_text);
  QPainter screen(this);
  (void)m_offScreen.DrawTo(screen);
  m_offScreen.Release();
}
