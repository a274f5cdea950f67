/*
 * Shows a date and time beside a calendar icon and opens a picker on a left click. Paint draws
 * text and icon into an off-screen image, copies that to the window and then draws the border
 * directly on the screen. The drawing helpers fetch the image themselves and do nothing when there
 * is none. SetTime stores a time and redraws; until then the text stays blank, although m_time
 * already holds the current time.
 */
#include "gui/TimeSelectionControl.h"

#include <QMouseEvent>
#include <QPainter>

#include "foundation/CoreTime.h"
#include "gui/GuiText.h"
#include "gui/ImageLists.h"

namespace {

constexpr int kIconSize = 16;
constexpr int kTextX = 5;

}  // namespace

CTimeSelectionControl::CTimeSelectionControl() : m_time(GetCurrentUtcFileTime()) { SetBorderDrawn(true); }

CTimeSelectionControl::~CTimeSelectionControl() = default;

bool CTimeSelectionControl::CreateWithIcon(QWidget* parent, int id, int iconNumber) {
  if (!CreateInParent(parent, id)) {
    return false;
  }
  // A missing icon does not make the creation fail; the result of LoadIcon is dropped.
  LoadIcon(iconNumber);
  return true;
}

// Takes over the place of a named sibling, which stays in the dialog, hidden and disabled. Direct
// children alone are searched, because their geometry uses the same parent coordinates as this
// control.
bool CTimeSelectionControl::ReplaceDialogItem(const QString& name) {
  QWidget* dialog = parentWidget();
  if (dialog == nullptr || name.isEmpty()) {
    return false;
  }
  QWidget* placeholder = nullptr;
  for (QWidget* child : dialog->findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly)) {
    // This control may carry the same object name as the item it replaces.
    if (child != this) {
      placeholder = child;
      break;
    }
  }
  if (placeholder == nullptr) {
    return false;
  }
  setGeometry(placeholder->geometry());
  placeholder->setEnabled(false);
  placeholder->hide();
  raise();
  return true;
}

void CTimeSelectionControl::OnClick(const QPoint& point) {
  if (rect().contains(point)) {
    OpenPicker();
  }
}

bool CTimeSelectionControl::SetTime(QVFileTime time) {
  m_time = time;
  m_timeSet = true;
  return Redraw();
}

QString CTimeSelectionControl::GetTimeText() const {
  if (!m_timeSet) {
    return QString();
  }
  return ToQString(FormatFileTimeText(m_time, !m_dateOnly, false));
}

QPoint CTimeSelectionControl::IconPosition(int width, int height) {
  // The 16-pixel icon keeps 4 pixels free at the right edge. A control of 100 x 24 puts it at (80,
  // 4); below a height of 17 it starts at the top.
  return QPoint(width - 20, height < 17 ? 0 : (height - kIconSize) / 2);
}

QColor CTimeSelectionControl::GetBackgroundColor() const {
  return isEnabled() ? CNativeDisplayControl::GetBackgroundColor() : DisabledBackground();
}

void CTimeSelectionControl::Paint() {
  QPainter* image = PrepareOffScreen();
  if (image != nullptr) {
    // DrawTimeText measures and draws with the font selected here, so this comes first and the
    // font is released after the last drawing step.
    SelectControlFont(image);
    DrawTimeText();
    DrawCalendarIcon();
    DeselectControlFont();
    CopyOffScreen(0);
  }
  QPainter* screen = ScreenPainter();
  if (screen != nullptr) {
    // Drawn after the copy, which would otherwise cover it.
    DrawBorder(*screen);
  }
}

bool CTimeSelectionControl::DrawRoundRect(int left, int top, int right, int bottom, const QColor& colour,
                                          bool filled) {
  QPainter* image = GetOffScreenContext().GetDC();
  if (image == nullptr) {
    return false;
  }
  image->save();
  // A one-pixel outline reaches one pixel beyond the rectangle's size, hence the - 1 below: left 0
  // and right 10 give a width of 9 and touch pixels 0 to 9.
  image->setPen(QPen(colour, 1));
  image->setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
  // Edges exclusive of right and bottom, with 8 x 8 corner ellipses.
  image->drawRoundedRect(QRect(left, top, right - left - 1, bottom - top - 1), 4, 4);
  image->restore();
  return true;
}

bool CTimeSelectionControl::DrawIconAt(int x, int y, int index) {
  QPainter* image = GetOffScreenContext().GetDC();
  if (image == nullptr) {
    return false;
  }
  return m_icons.Draw(*image, index, QPoint(x, y));
}

void CTimeSelectionControl::DrawTimeText() {
  QPainter* image = GetOffScreenContext().GetDC();
  const QString text = GetTimeText();
  if (image == nullptr || text.isEmpty()) {
    return;
  }
  const QFontMetrics metrics(image->font());
  const int textHeight = metrics.height();
  // Centred vertically: a text 14 high in a control 24 high starts at 5. A text that is too tall
  // starts at 0 and loses its lower part.
  const int top = textHeight < height() ? (height() - textHeight) / 2 : 0;
  image->setPen(QColor(0, 0, 0));
  image->drawText(QRect(kTextX, top, qMax(0, width() - kTextX), textHeight),
                  Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void CTimeSelectionControl::DrawCalendarIcon() {
  const QPoint at = IconPosition(width(), height());
  DrawIconAt(at.x(), at.y(), 0);
}

bool CTimeSelectionControl::LoadIcon(int number) {
  // The result is judged by the number of images in the list, not by this call.
  LoadBitmapIntoImageList(number, m_icons, kIconSize);
  return m_icons.Count() > 0;
}

void CTimeSelectionControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    OnClick(event->position().toPoint());
  }
  CNativeDisplayControl::mousePressEvent(event);
}
