/*
 * Paints one line of text on a white sheet over the project view, saying either that there are no
 * databases or that no server is logged in to. The constructor leaves it hidden; CreateWindow
 * picks the text from the frame's connection and calls LayOut, which fits the sheet to the view
 * and shows it.
 */
#include "client/browser/ProjectViewEmptyViewWindow.h"

#include <QFontMetrics>
#include <QPainter>

#include "client/app/MainFrame.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/ProjectView.h"

CProjectViewEmptyViewWindow::CProjectViewEmptyViewWindow(CProjectView& view) : QWidget(&view), m_view(view) {
  setObjectName(QString::number(kControlId));
  // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  hide();
}

CProjectViewEmptyViewWindow::~CProjectViewEmptyViewWindow() = default;

bool CProjectViewEmptyViewWindow::CreateWindow() {
  CMainFrame* frame = m_view.GetFrame();
  m_text = BrowserQText(frame != nullptr && frame->IsConnected() ? kStringNoDatabases : kStringNotLoggedInToServer);
  LayOut();
  return frame != nullptr;
}

void CProjectViewEmptyViewWindow::LayOut() {
  // The text is drawn at the view's middle, so the window covers the view
  // and every pixel of it is the placeholder's white.
  setGeometry(m_view.rect());
  show();
  raise();
  update();
}

// The bottom of the line lies on the view's middle: a view 200 high with a font 16 high gives 84.
// A view too low for that gives 0, not a negative top.
int CProjectViewEmptyViewWindow::TextTop() const {
  const int textHeight = QFontMetrics(font()).height();
  return std::max(0, m_view.height() / 2 - textHeight);
}

void CProjectViewEmptyViewWindow::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const QFontMetrics metrics(font());
  const int width = metrics.horizontalAdvance(m_text);
  const int left = width > this->width() ? 0 : (this->width() - width) / 2;
  painter.setPen(Qt::black);
  // drawText takes the baseline, hence the ascent added to the top.
  painter.drawText(QPoint(left, TextTop() + metrics.ascent()), m_text);
}
