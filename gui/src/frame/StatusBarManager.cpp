/*
 * Keeps a row of status panes, with a stored text and a fitted width for each. InitPanes creates
 * the panes on its first run and blanks them on later ones; after that SetPaneText stores a text,
 * refits the pane and repaints it at once. Painting runs the other way: a pane's paintEvent calls
 * DrawPane on the bar, which draws the stored text. CaptureContext and ApplyContext copy texts and
 * shown states out to a context object and back.
 */
#include "gui/StatusBarManager.h"

#include <QFontMetrics>
#include <QMainWindow>
#include <QPainter>
#include <QPaintEvent>

#include "gui/ApplicationMainFrameStatusBarContext.h"
#include "gui/GuiText.h"

// One pane: a text the bar measures and the pane paints.
class CStatusPane final : public QWidget {
 public:
  CStatusPane(CStatusBarManager& bar, int index) : QWidget(&bar), m_bar(bar), m_index(index) {}

  CCoreString text;
  // Last width computed by FitPaneToText. For the message pane it is a minimum, so the widget
  // itself may be wider.
  int width = CStatusBarManager::kEmptyPaneWidth;

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    m_bar.DrawPane(painter, m_index, rect());
  }

 private:
  CStatusBarManager& m_bar;
  int m_index;
};

CStatusBarManager::CStatusBarManager() { setObjectName("59393"); }

CStatusBarManager::~CStatusBarManager() = default;

bool CStatusBarManager::Create(QMainWindow* frame) {
  if (frame == nullptr) {
    return false;
  }
  m_frame = frame;
  // QMainWindow takes ownership of its status bar, so the bar must live on the heap and is deleted
  // with the frame.
  frame->setStatusBar(this);
  return InitPanes();
}

bool CStatusBarManager::InitPanes() {
  if (m_frame == nullptr) {
    return false;
  }
  for (int i = 0; i < kPaneCount; ++i) {
    CStatusPane*& pane = m_panes[static_cast<size_t>(i)];
    if (pane == nullptr) {
      pane = new CStatusPane(*this, i);
      // Stretch 1 hands the free width to the message pane; the others have stretch 0 and keep
      // their fitted width.
      addWidget(pane, i == kMessagePane ? 1 : 0);
    }
    pane->text = CCoreString();
    FitPaneToText(i, pane->text);
  }
  return true;
}

CStatusPane* CStatusBarManager::Pane(int index) const {
  return index < 0 || index >= kPaneCount ? nullptr : m_panes[static_cast<size_t>(index)];
}

QWidget* CStatusBarManager::PaneWidget(int index) const { return Pane(index); }

void CStatusBarManager::FitPaneToText(int index, const CCoreString& text) {
  CStatusPane* pane = Pane(index);
  if (pane == nullptr) {
    return;
  }
  int width = kEmptyPaneWidth;
  if (!text.IsEmpty()) {
    // A text measuring 40 pixels gives 40 plus kPaneTextMargin. One that measures zero gets
    // kUnmeasuredPaneWidth instead of the bare margin.
    const int measured = QFontMetrics(font()).horizontalAdvance(ToQString(text));
    width = measured > 0 ? measured + kPaneTextMargin : kUnmeasuredPaneWidth;
  }
  pane->width = width;
  if (index == kMessagePane) {
    // Stretches over the free width, but never below its text.
    pane->setMinimumWidth(width);
  } else {
    pane->setFixedWidth(width);
  }
}

bool CStatusBarManager::SetPaneText(int index, const CCoreString& text) {
  CStatusPane* pane = Pane(index);
  if (pane == nullptr) {
    return false;
  }
  pane->text = text;
  FitPaneToText(index, text);
  // repaint draws immediately instead of waiting for the event loop, so the text shows even while
  // the caller is busy.
  pane->repaint();
  return true;
}

bool CStatusBarManager::SetMessagePaneText(const CCoreString& text) { return SetPaneText(kMessagePane, text); }
bool CStatusBarManager::SetDatabasePaneText(const CCoreString& text) { return SetPaneText(kDatabasePane, text); }
bool CStatusBarManager::SetUserPaneText(const CCoreString& text) { return SetPaneText(kUserPane, text); }
bool CStatusBarManager::SetFileCountPaneText(const CCoreString& text) { return SetPaneText(kFileCountPane, text); }

bool CStatusBarManager::HideDatabasePane() {
  CStatusPane* pane = Pane(kDatabasePane);
  if (pane == nullptr) {
    return false;
  }
  pane->hide();
  return true;
}

bool CStatusBarManager::ShowDatabasePane() {
  CStatusPane* pane = Pane(kDatabasePane);
  if (pane == nullptr) {
    return false;
  }
  pane->show();
  return true;
}

bool CStatusBarManager::IsVisible() const { return !isHidden(); }

bool CStatusBarManager::IsPaneShown(int index) const {
  const CStatusPane* pane = Pane(index);
  // isHidden reflects the pane's own state; isVisible would also be false while the frame is off
  // screen.
  return pane != nullptr && !pane->isHidden();
}

CCoreString CStatusBarManager::PaneText(int index) const {
  const CStatusPane* pane = Pane(index);
  return pane == nullptr ? CCoreString() : pane->text;
}

int CStatusBarManager::PaneWidth(int index) const {
  const CStatusPane* pane = Pane(index);
  return pane == nullptr ? 0 : pane->width;
}

void CStatusBarManager::CaptureContext(CApplicationMainFrameStatusBarContext& context) const {
  for (int i = 0; i < kPaneCount; ++i) {
    if (const CStatusPane* pane = Pane(i)) {
      context.At(i).text = pane->text;
      context.At(i).shown = !pane->isHidden();
    }
  }
}

bool CStatusBarManager::ApplyContext(const CApplicationMainFrameStatusBarContext& context) {
  for (int i = 0; i < kPaneCount; ++i) {
    if (SetPaneText(i, context.At(i).text)) {
      // SetPaneText returned true, so Pane(i) is not null here.
      Pane(i)->setVisible(context.At(i).shown);
    }
  }
  return true;
}

// Rewrites the stored text, so once a pane has been painted PaneText returns it without
// ampersands: "A&B" becomes "AB". The text keeps its wide or narrow form.
bool CStatusBarManager::StripPaneAmpersands(int index) {
  CStatusPane* pane = Pane(index);
  if (pane == nullptr || pane->text.IsEmpty()) {
    return false;
  }
  const bool wide = pane->text.IsWide();
  pane->text = FromQString(ToQString(pane->text).remove('&'), wide);
  return true;
}

void CStatusBarManager::DrawPane(QPainter& painter, int index, const QRect& rect) {
  StripPaneAmpersands(index);
  const CStatusPane* pane = Pane(index);
  if (pane == nullptr) {
    return;
  }
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(rect.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   ToQString(pane->text));
}
