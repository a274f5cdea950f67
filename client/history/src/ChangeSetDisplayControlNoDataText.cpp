/*
 * Draws a one-line message across the top of the change set tree's viewport. The text can be
 * replaced at any time, but size follows only when Reposition is called, which is needed after the
 * viewport's width changes.
 */
#include "client/history/ChangeSetDisplayControlNoDataText.h"

#include <QFontMetrics>
#include <QPainter>

#include "client/history/ChangeSetDisplayControl.h"
#include "client/history/HistoryStrings.h"
#include "gui/GuiText.h"
#include "platform/gui/FontTable.h"

namespace {

constexpr int kTopMargin = 5;

}  // namespace

CChangeSetDisplayControlNoDataText::CChangeSetDisplayControlNoDataText(CChangeSetDisplayControl* control)
    : QWidget(control != nullptr ? control->viewport() : nullptr),
      m_control(control),
      m_text(HistoryText(kStringNoChangeSetItems)),
      m_font(control != nullptr && control->GetFontHandle() != nullptr ? *control->GetFontHandle()
                                                                       : CFontTable::DialogFont()) {
  setObjectName("ChangeSetNoDataText");
  // Clicks pass through to the viewport, so the tree still receives them. Automatic filling is off
  // because paintEvent paints the background itself.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(false);
}

void CChangeSetDisplayControlNoDataText::SetText(const CCoreString& text) {
  m_text = text;
  update();
}

void CChangeSetDisplayControlNoDataText::Reposition() {
  if (m_control == nullptr) return;
  // A font height of 16 gives a widget 21 high; paintEvent skips the 5 pixels of margin and has 16
  // left for the text.
  const int height = QFontMetrics(m_font).height() + kTopMargin;
  setGeometry(0, 0, m_control->viewport()->width(), height);
}

void CChangeSetDisplayControlNoDataText::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  painter.setFont(m_font);
  painter.setPen(palette().text().color());
  const QRect textRect(0, kTopMargin, width(), height() - kTopMargin);
  painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, ToQString(m_text));
}
