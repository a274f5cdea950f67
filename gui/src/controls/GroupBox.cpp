/*
 * Draws a titled frame: Paint renders a rounded outline and the caption into the base class's
 * off-screen image, then copies it to the screen painter, leaving the middle untouched when
 * m_clipToFrame is set. The caption comes from a string resource or, failing that, from the window
 * title. Either setup path gives the box a bold copy of its parent's font.
 */
#include "gui/GroupBox.h"

#include <QPainter>
#include <QRegion>

#include "foundation/CoreString.h"
#include "gui/GuiText.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/SystemColours.h"

CGroupBox::CGroupBox() : m_background(CSystemColours::Get(kColourButtonFace)) { SetBorderDrawn(false); }

CGroupBox::~CGroupBox() = default;

bool CGroupBox::SetBoldFontFrom(const QWidget& parent) {
  CFontDescription description = CFontTable::FromQFont(parent.font());
  description.weight = 700;
  description.quality = EFontQuality::kAntialiased;
  const QFont bold = CFontTable::ToQFont(description);
  return SetFontLike(&bold);
}

bool CGroupBox::CreateWithCaption(QWidget* parent, int id, int captionId) {
  if (!CreateInParent(parent, id)) {
    return false;
  }
  // CreateInParent has just installed the default font, so the bold one must be set after it.
  SetBoldFontFrom(*parent);
  CCoreString caption;
  if (caption.LoadString(captionId) && !caption.IsEmpty()) {
    m_caption = ToQString(caption);
  }
  return true;
}

bool CGroupBox::InitializeFromDialogItem(QWidget* parent, CApplicationMainFrame* ownerFrame) {
  if (parent == nullptr) {
    return false;
  }
  // setParent hides a widget, so it is skipped when the parent is already right.
  if (parentWidget() != parent) {
    setParent(parent);
  }
  SetParentWindow(parent);
  SetBoldFontFrom(*parent);
  SetOwnerFrame(ownerFrame);
  GetOffScreenContext().SetTargetWindow(this);
  if (m_caption.isEmpty()) {
    m_caption = windowTitle();
  }
  return true;
}

bool CGroupBox::MoveBy(int dx, int dy) {
  if (parentWidget() == nullptr) {
    return false;
  }
  move(x() + dx, y() + dy);
  return true;
}

bool CGroupBox::SetRightMargin(int margin) {
  if (parentWidget() == nullptr) {
    return false;
  }
  // With a parent 400 wide, x at 20 and a margin of 10, the width becomes 370 and the right edge
  // lies at 390.
  resize(parentWidget()->width() - margin - x(), height());
  return true;
}

QRect CGroupBox::CaptionRect() const {
  QSize extent;
  if (!GetTextExtent(m_caption, extent)) {
    return QRect();
  }
  return QRect(m_captionX, 0, extent.width(), extent.height());
}

void CGroupBox::Paint() {
  if (m_caption.isEmpty()) {
    m_caption = windowTitle();
  }
  QPainter* image = PrepareOffScreen();
  if (image == nullptr) {
    return;
  }
  SelectControlFont(image);
  const int right = width();
  const int bottom = height();
  image->setRenderHint(QPainter::Antialiasing, false);
  // The outline covers (1, 7) to (right - 2, bottom - 2), as a rounded
  // rectangle to (right - 1, bottom - 1) with exclusive edges does.
  image->setPen(QPen(FrameColour(), 1));
  image->setBrush(Qt::NoBrush);
  image->drawRoundedRect(QRect(1, 7, right - 3, bottom - 9), 4, 4);
  if (!m_caption.isEmpty()) {
    const QRect caption = CaptionRect();
    image->setPen(QPen(m_background, 1));
    image->setBrush(m_background);
    // This plate hides the outline's top edge behind the text, so it goes between the two.
    image->drawRoundedRect(QRect(m_captionX - 3, 0, caption.width() + 5, caption.height() + 1), 4, 4);
    image->setPen(m_captionColour);
    image->drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_caption);
  }
  DeselectControlFont();
  QPainter* screen = ScreenPainter();
  if (screen != nullptr && m_clipToFrame) {
    // For a 100 by 60 box the hole spans x 3 to 96 and y 15 to 56.
    const QRegion band = QRegion(rect()) - QRegion(QRect(3, 15, right - 6, bottom - 18));
    screen->setClipRegion(band);
  }
  // Needed even without a screen painter, because it also releases the off-screen image.
  CopyOffScreen(0);
  if (screen != nullptr) {
    screen->setClipping(false);
    if (IsBorderDrawn()) {
      DrawBorder(*screen);
    }
  }
}
