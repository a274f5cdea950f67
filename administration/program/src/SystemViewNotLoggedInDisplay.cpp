/*
 * Draws a centred, framed block of text that tells a user without a log-in what to do next, with
 * small pictures beside some lines. BuildLines chooses texts and pictures from the owner's view of
 * the central server, then asks for a repaint. paintEvent has Paint draw into an off-screen buffer
 * and copies the result to the widget. Entries in m_images refer to lines by their index in
 * m_lines, so the two are rebuilt together. Paint works out the layout afresh on each call and
 * leaves it in m_lineTops and m_textRect.
 */
#include "administration/program/SystemViewNotLoggedInDisplay.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "administration/program/MainFrame.h"
#include "gui/GuiText.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/SystemColours.h"

namespace {

constexpr int32_t kTitleString = 6231;
constexpr int32_t kLogInString = 6232;
constexpr int32_t kStartString = 6238;
constexpr int32_t kFirstInstallString = 6233;
constexpr int32_t kLastInstallString = 6237;

// Cells of strip 5000.
constexpr int32_t kLogInImage = 0;
constexpr int32_t kStartImage = 6;
constexpr int32_t kPlaceImage = 14;
constexpr int32_t kSetupNetworkImage = 18;

const QColor kFrameFace(211, 214, 218);
const QColor kBlockFill(244, 244, 247);
// Ordered from the innermost line to the outermost, since Paint grows the frame by one pixel
// before drawing each.
const QColor kOutlines[] = {QColor(211, 214, 218), QColor(169, 177, 184), QColor(214, 219, 231)};

QString LoadQText(int32_t id) {
  CCoreString text;
  return text.LoadString(id) ? ToQString(text) : QString();
}

// The dialog face at the largest size whose lines are at most max high.
QFont PanelFont(int max) {
  // A font's line height usually exceeds its nominal size, so the size is stepped down until the
  // measured height fits. With max 14 the sizes tried are 14 down to 7; if none fits, the dialog
  // font is returned without being measured.
  for (int size = max; size > 6; --size) {
    CFontDescription description{QString::fromLatin1(kDialogFaceName), -size, 400, false, false, false,
                                 EFontQuality::kAntialiased};
    const QFont font = CFontTable::ToQFont(description);
    if (QFontMetrics(font).height() <= max) {
      return font;
    }
  }
  return CFontTable::DialogFont();
}

}  // namespace

CSystemViewNotLoggedInDisplay::CSystemViewNotLoggedInDisplay(CMainFrame* owner, QWidget* parent)
    : QWidget(parent),
      m_owner(owner),
      m_imageList(CResourceImages::Bitmap(kCommandBitmapLarge), kImageSize),
      m_font(PanelFont(kMaxLineHeight)),
      m_background(CSystemColours::Get(kColourWindow)) {
  setObjectName(QString::number(kControlId));
  // Qt then skips erasing the widget before a paint, so the off-screen background fill has to
  // cover the area around the block.
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_offScreen.SetTargetWindow(this);
  m_offScreen.SetBackgroundColour(m_background);
  BuildLines();
}

CSystemViewNotLoggedInDisplay::~CSystemViewNotLoggedInDisplay() = default;

void CSystemViewNotLoggedInDisplay::BuildLines() {
  // Without an owner there is no server state to read; the lines stay empty and Paint draws
  // nothing.
  if (m_owner == nullptr) {
    return;
  }
  m_lines.clear();
  m_images.clear();
  m_lines.push_back(LoadQText(kTitleString));
  const CLocalServerSnapshot& here = m_owner->GetLocalServerMonitor().Last();
  // A central server that runs here or is reachable at all wins over one that is merely installed;
  // first-time instructions are the last resort.
  if (here.centralRunning || m_owner->IsCentralServerAvailable()) {
    m_lines.push_back(LoadQText(kLogInString));
    m_images.push_back({1, kLogInImage});
  } else if (here.centralInstalled) {
    m_lines.push_back(LoadQText(kStartString));
    m_images.push_back({1, kStartImage});
  } else {
    for (int32_t id = kFirstInstallString; id <= kLastInstallString; ++id) {
      m_lines.push_back(LoadQText(id));
    }
    m_images.push_back({1, kPlaceImage});
    m_images.push_back({3, kSetupNetworkImage});
    m_images.push_back({5, kLogInImage});
  }
  update();
}

int32_t CSystemViewNotLoggedInDisplay::ImageOfLine(int32_t line) const {
  for (const CSystemViewImageLocationEntry& entry : m_images) {
    if (entry.line == line) {
      return entry.image;
    }
  }
  // Means that the line has no entry. Paint tells this from other negative values, which still
  // indent the text but draw no picture.
  return -2;
}

void CSystemViewNotLoggedInDisplay::paintEvent(QPaintEvent* /*event*/) {
  if (!m_offScreen.Create()) {
    return;
  }
  QPainter* offScreen = m_offScreen.GetDC();
  if (offScreen == nullptr) {
    return;
  }
  (void)m_offScreen.FillBackground(false);
  Paint(*offScreen);
  QPainter painter(this);
  (void)m_offScreen.DrawTo(painter);
  m_offScreen.Release();
}

void CSystemViewNotLoggedInDisplay::Paint(QPainter& painter) {
  const QFontMetrics metrics(m_font);
  const int h = metrics.height();
  const int n = static_cast<int>(m_lines.size());
  const int width = this->width();
  m_lineTops.clear();
  if (n == 0) {
    m_textRect = CPixelRect();
    return;
  }
  // The block's width: line 0 centred, the others indented (and further
  // beside a picture), 15 more on the right.
  int blockWidth = metrics.horizontalAdvance(m_lines[0]);
  for (int i = 1; i < n; ++i) {
    const int indent = kLineIndent + (ImageOfLine(i) != -2 ? kImageIndent : 0);
    blockWidth = std::max(blockWidth, indent + metrics.horizontalAdvance(m_lines[static_cast<size_t>(i)]));
  }
  blockWidth += 15;
  const int top = (height() - n * h - n * kLineGap) / 2;
  int y = top;
  for (int i = 0; i < n; ++i) {
    // With three lines the tops are top, top + h + kTitleGap, and top + 2h + kTitleGap + kLineGap.
    m_lineTops.push_back(y);
    y += h + (i == 0 ? kTitleGap : kLineGap);
  }
  const int left = (width - blockWidth) / 2;
  m_textRect = CPixelRect(left, top, left + blockWidth, m_lineTops.back() + h);

  painter.setRenderHint(QPainter::Antialiasing, false);
  // The frame reaches 12 pixels beyond the text block. Filling it first and the block over it
  // leaves a band of the frame colour around the text.
  QRect frame = m_textRect.ToQRect().adjusted(-12, -12, 12, 12);
  QPainterPath rounded;
  rounded.addRoundedRect(frame, 4, 4);
  painter.fillPath(rounded, kFrameFace);
  painter.fillRect(m_textRect.ToQRect(), kBlockFill);
  painter.setBrush(Qt::NoBrush);
  for (const QColor& colour : kOutlines) {
    frame.adjust(-1, -1, 1, 1);
    painter.setPen(colour);
    // A one-pixel pen draws an outline one pixel past the rectangle's width and height, hence the
    // smaller copy; frame itself keeps its size for the next pass.
    painter.drawRoundedRect(frame.adjusted(0, 0, -1, -1), 4, 4);
  }

  painter.setFont(m_font);
  painter.setPen(CSystemColours::Get(kColourWindowText));
  painter.setBackgroundMode(Qt::TransparentMode);
  for (int i = 0; i < n; ++i) {
    const QString& text = m_lines[static_cast<size_t>(i)];
    const int lineTop = m_lineTops[static_cast<size_t>(i)];
    int x = i == 0 ? (width - metrics.horizontalAdvance(text)) / 2 : left + kLineIndent;
    const int32_t image = ImageOfLine(i);
    if (i > 0 && image != -2) {
      if (image >= 0) {
        (void)m_imageList.Draw(painter, image, QPoint(x, lineTop - kImageRaise));
      }
      x += kImageIndent;
    }
    painter.drawText(QRect(x, lineTop, width - x, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  }
}
