/*
 * Shows one scrollable, zoomable picture pane and offers the selection, scroll and clipboard
 * actions that its owner triggers. The display object supplies the composite pixels, the zoom and
 * the scroll origin, while mouse and key events are handed to the owner, which decides what they
 * mean. A scroll method changes the origin through a reference, then the cells are laid out again,
 * the selection is dropped and the pane repaints. Painting fills an off-screen buffer, either
 * fitted to the pane or cell by cell from the origin, and copies it to the screen. Layout must
 * follow a change of origin, because drawing takes its cell positions from it.
 */
#include "client/treeimagecompare/ImageViewControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <vector>

#include "client/engines/CoreImage.h"
#include "client/treeimagecompare/CoreImageExchange.h"
#include "client/treeimagecompare/ImageDisplayManager.h"
#include "client/treeimagecompare/ImageViewControlOwner.h"
#include "client/treeimagecompare/TreeImageComparePictures.h"
#include "gui/ColumnViewControl.h"
#include "gui/GuiDrawing.h"
#include "platform/gui/PixelPainting.h"
#include "platform/gui/ResourceImages.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kGridGrey = 0xFFC0C0C0u;
const QColor kBorder(0, 0, 0);
const QColor kSelectionLight(132, 172, 221);
const QColor kSelectionDark(0, 0, 128);
const QColor kWindowFrame(169, 177, 184);
// The pane's margin that every paint clears, around the border.
constexpr int kMargin = 4;

// Centre markers by pixel state, in the buffer's 0xAARRGGBB form; 0 for none.
constexpr uint32_t kMarkers[5] = {0, 0xFF9DFF9Du, 0xFF4BF1FAu, 0xFFFFFFFFu, 0xFF000000u};

// The colour the pane shows for a composite value: partly transparent
// pixels flattened on white, every pixel opaque (the screen has no alpha).
// Without branches, so that the row copies vectorise: 255 - alpha +
// trunc(alpha x c / 255) is c itself for an opaque pixel.
inline uint32_t Divide255(uint32_t x) { return ((x + 1) * 257) >> 16; }

// A pixel with alpha 0 keeps its colour and is merely made opaque; it does not turn white. With
// alpha 128, a channel of 0 gives 255 - 128 + 0 = 127 and a channel of 255 gives 127 + 128 = 255.
uint32_t ShownValue(uint32_t value) {
  const uint32_t alpha = value >> 24;
  const auto flat = [alpha](uint32_t channel) { return 255 - alpha + Divide255(alpha * channel); };
  const uint32_t flattened = (flat((value >> 16) & 0xFF) << 16) | (flat((value >> 8) & 0xFF) << 8) | flat(value & 0xFF);
  return 0xFF000000u | (alpha == 0 ? value : flattened);
}

// ShownValue of count values; runs of opaque pixels are plain copies.
void CopyShown(const uint32_t* source, uint32_t* target, int count) {
  // Copied first, then checked where it is still in the cache.
  std::memcpy(target, source, static_cast<size_t>(count) * sizeof(uint32_t));
  // One AND over a block decides whether it needs work: the top byte stays 0xFF only if each pixel
  // in the block has alpha 0xFF. A single translucent pixel sends the whole block through
  // ShownValue, which leaves its opaque neighbours unchanged.
  constexpr int kBlock = 64;
  for (int x = 0; x < count; x += kBlock) {
    const int length = std::min(kBlock, count - x);
    uint32_t opaque = 0xFFFFFFFFu;
    for (int k = 0; k < length; ++k) opaque &= target[x + k];
    if ((opaque >> 24) == 0xFF) continue;
    for (int k = 0; k < length; ++k) target[x + k] = ShownValue(target[x + k]);
  }
}

// Red sits in the lowest byte, the reverse of the buffer's 0xAARRGGBB order, so 255 is pure red
// and 0xFF0000 is pure blue.
QColor ColourOfRef(uint32_t colorRef) {
  return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                static_cast<int>((colorRef >> 16) & 0xFF));
}

// The pixels of one line from its first point, alternately first and second
// colour; end points included. Nothing when a coordinate is negative.
void DottedLine(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& first, const QColor& second) {
  // DrawComposite passes -1 for an edge that lies off the pane, and this test then drops the lines
  // that touch it.
  if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) return;
  // Steps go right or down only, so the smaller coordinate has to come first. From (5, 3) to (8,
  // 3) the length is 3 and four pixels are set: 5 and 7 in the first colour, 6 and 8 in the
  // second.
  const int dx = x2 > x1 ? 1 : 0;
  const int dy = y2 > y1 ? 1 : 0;
  const int length = std::max(x2 - x1, y2 - y1);
  for (int k = 0; k <= length; ++k) SetPixelAt(painter, x1 + k * dx, y1 + k * dy, (k & 1) == 0 ? first : second);
}

// Writes straight into an ARGB32 image, clipped to it.
class CBufferWriter {
 public:
  // Holds a reference to the image and its size as of now, so the image must outlive the writer
  // and keep its size while the writer is in use.
  explicit CBufferWriter(QImage& image) : m_image(image), m_width(image.width()), m_height(image.height()) {}

  // Right and bottom are exclusive. After clipping, a rectangle without width returns early and
  // one without height runs no loop turn, so FillOutside can pass bands that turn out empty.
  void Fill(int left, int top, int right, int bottom, uint32_t value) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, m_width);
    bottom = std::min(bottom, m_height);
    if (left >= right) return;
    for (int y = top; y < bottom; ++y) std::fill_n(Row(y) + left, right - left, value);
  }
  void Set(int x, int y, uint32_t value) {
    if (x >= 0 && y >= 0 && x < m_width && y < m_height) Row(y)[x] = value;
  }
  // Dotted grid line pixels: even steps from the start grey, odd ones white.
  void DottedHorizontal(int y, int left, int right) {
    if (y < 0 || y >= m_height) return;
    uint32_t* row = Row(y);
    // Parity is counted from the unclipped left, so clipping does not shift the dots: with left at
    // -3, the pixel at 0 is step 3 and therefore white.
    for (int x = std::max(left, 0); x < std::min(right, m_width); ++x)
      row[x] = ((x - left) & 1) == 0 ? kGridGrey : kWhite;
  }
  // There is no bounds check here: y must lie between 0 and the height minus 1. The cast needs
  // 32-bit pixels, which paintEvent ensures when it creates the buffer.
  [[nodiscard]] uint32_t* Row(int y) { return reinterpret_cast<uint32_t*>(m_image.scanLine(y)); }

 private:
  QImage& m_image;
  int m_width;
  int m_height;
};

}  // namespace

CImageViewControl::CImageViewControl(QWidget* parent) : QWidget(parent) {
  setObjectName(QString::number(kControlId));
  // Qt then skips erasing the background, so paintEvent has to cover the pane itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  // Move events now arrive with no button held too, and mouseMoveEvent passes them to the owner.
  setMouseTracking(true);
  m_selection.m_pOwner = this;
}

CImageViewControl::~CImageViewControl() = default;

bool CImageViewControl::Create() {
  QWidget* parent = m_pOwner != nullptr ? m_pOwner->GetOwnerWindow() : nullptr;
  if (parent == nullptr) return false;
  if (parentWidget() != parent) setParent(parent);
  // Looking the bitmap up first keeps a second pane from registering the cursor again.
  if (CResourceImages::Bitmap(kSelectionCursor).isNull()) RegisterImageSelectionCursor();
  // Qt hides a widget when setParent moves it, so this call has to come after the change of
  // parent.
  show();
  return true;
}

void CImageViewControl::ResetState() {
  m_bActive = false;
  // ColourOfRef turns this into red, the focus frame's colour after a reset.
  m_nFrameColour = 255;
  m_selection.Clear();
}

bool CImageViewControl::SelectAll() {
  if (m_pDisplay == nullptr) return false;
  if (m_pDisplay->GetCompositeWidth() > 0 && m_pDisplay->GetCompositeHeight() > 0) {
    // Corners are inclusive, so a composite of 100 by 50 is selected from (0, 0) to (99, 49). An
    // empty one takes the other branch, as subtracting 1 would give corners at -1.
    SetSelection(0, 0, m_pDisplay->GetCompositeWidth() - 1, m_pDisplay->GetCompositeHeight() - 1);
  } else {
    SetSelection(0, 0, 0, 0);
  }
  update();
  return m_selection.HasSelection();
}

bool CImageViewControl::CopySelectionToClipboard() {
  if (m_pDisplay == nullptr || !m_selection.HasSelection()) return false;
  CPixelRect rect;
  m_selection.GetNormalized(rect);
  CCoreImage selected;
  // The corners are inclusive, but the row range excludes its end and the extraction takes sizes,
  // hence the + 1: columns 3 to 7 make a width of 5. The selected rows are requested explicitly
  // because a paint asks the display only for the rows on screen.
  if (!selected.ExtractRect(m_pDisplay->GetCompositeRows(rect.top, rect.bottom + 1), rect.left, rect.top,
                            rect.right - rect.left + 1, rect.bottom - rect.top + 1)) {
    return false;
  }
  return CopyToClipboard(selected);
}

// The selection cursor needs both a selection and an owner that reports the left button down;
// otherwise the arrow is set. A false result means that the cursor was left as it was.
bool CImageViewControl::UpdateCursor() {
  if (m_pOwner == nullptr || !m_bOwnCursor) return false;
  if (!m_selection.HasSelection() || !m_pOwner->IsLeftButtonDown()) {
    setCursor(Qt::ArrowCursor);
    return true;
  }
  if (CResourceImages::Bitmap(kSelectionCursor).isNull()) return false;
  setCursor(CResourceImages::Cursor(kSelectionCursor));
  return true;
}

// Both results become -1 before the first test, so a pane without a display does not leave old
// values in them. The hit test uses the same inner rectangle that DrawComposite counts its visible
// cells in.
bool CImageViewControl::ScreenToPixel(const QPoint& screenPoint, int32_t* x, int32_t* y) {
  *x = -1;
  *y = -1;
  if (m_pDisplay == nullptr) return false;
  return m_pDisplay->HitTest(mapFromGlobal(screenPoint), InnerRect(), x, y);
}

// Tries the zoom levels on the display itself and keeps the last one at which the composite is
// smaller than the visible cell count in both directions. An exact fit already fails: 20 columns
// of picture in 20 visible columns end the loop. Stopping at the first failure relies on the
// levels being in rising order.
bool CImageViewControl::FindBestZoom() {
  if (m_pDisplay == nullptr) return false;
  const CPixelRect client(0, 0, width(), height());
  const int32_t compositeWidth = m_pDisplay->GetCompositeWidth();
  const int32_t compositeHeight = m_pDisplay->GetCompositeHeight();
  // Level 1 remains the choice when not even the first level tried fits.
  int32_t chosen = 1;
  for (const int32_t level : CImageDisplayManager::kZoomLevels) {
    m_pDisplay->SetZoom(level);
    int32_t columns = 0;
    int32_t rows = 0;
    (void)m_pDisplay->GetVisibleCellCount(client, &columns, &rows);
    if (compositeWidth >= columns || compositeHeight >= rows) break;
    chosen = level;
  }
  // The loop leaves the display at the last level tried, which may be the one that failed, so the
  // choice is set again before the layout.
  m_pDisplay->SetZoom(chosen);
  Relayout();
  return true;
}

// Common tail of the scroll and page methods, run after they have moved the origin. The layout
// comes before the repaint so that the cells match the new origin, and the selection does not
// survive the move.
bool CImageViewControl::Scrolled() {
  Relayout();
  (void)UpdateCursor();
  ClearSelection();
  RedrawNow();
  return true;
}

bool CImageViewControl::ScrollLeft() {
  if (m_pDisplay == nullptr || m_pDisplay->GetOrigin().x() < 1) return false;
  m_pDisplay->GetOrigin().rx() -= 1;
  return Scrolled();
}

bool CImageViewControl::ScrollRight() {
  int32_t columns = 0;
  int32_t rows = 0;
  if (m_pDisplay == nullptr) return false;
  (void)GetVisibleCellCount(&columns, &rows);
  // The origin may run two columns past the point where the last column is at the edge. With 100
  // columns of picture and 30 visible, the step from 71 to 72 is allowed, and at 72 the sum of 102
  // stops it. The sums are 64-bit so that they cannot overflow.
  if (int64_t{m_pDisplay->GetOrigin().x()} + columns >= int64_t{m_pDisplay->GetCompositeWidth()} + 2) return false;
  m_pDisplay->GetOrigin().rx() += 1;
  return Scrolled();
}

bool CImageViewControl::PageLeft() {
  if (m_pDisplay == nullptr || m_pDisplay->GetOrigin().x() < 1) return false;
  m_pDisplay->GetOrigin().setX(std::max(m_pDisplay->GetOrigin().x() - 10, 0));
  return Scrolled();
}

bool CImageViewControl::PageRight() {
  // Keeps the origin inside the picture after a jump of 10: with a width of 100, an origin of 88
  // moves to 98 and one of 89 is refused. A width of 11 or less does not page at all from origin
  // 0.
  if (m_pDisplay == nullptr || m_pDisplay->GetOrigin().x() >= m_pDisplay->GetCompositeWidth() - 11) return false;
  m_pDisplay->GetOrigin().rx() += 10;
  return Scrolled();
}

bool CImageViewControl::ScrollUp() {
  if (m_pDisplay == nullptr || m_pDisplay->GetOrigin().y() < 1) return false;
  m_pDisplay->GetOrigin().ry() -= 1;
  return Scrolled();
}

bool CImageViewControl::ScrollDown() {
  int32_t columns = 0;
  int32_t rows = 0;
  if (m_pDisplay == nullptr) return false;
  (void)GetVisibleCellCount(&columns, &rows);
  if (int64_t{m_pDisplay->GetOrigin().y()} + rows >= int64_t{m_pDisplay->GetCompositeHeight()} + 2) return false;
  m_pDisplay->GetOrigin().ry() += 1;
  return Scrolled();
}

bool CImageViewControl::PageUp() {
  if (m_pDisplay == nullptr || m_pDisplay->GetOrigin().y() < 1) return false;
  m_pDisplay->GetOrigin().setY(std::max(m_pDisplay->GetOrigin().y() - 10, 0));
  return Scrolled();
}

bool CImageViewControl::PageDown() {
  if (m_pDisplay == nullptr) return false;
  const int32_t height = m_pDisplay->GetCompositeHeight();
  if (m_pDisplay->GetOrigin().y() >= height) return false;
  // The jump is cut short at the last row, unlike PageRight, which refuses it: with a height of
  // 100, an origin of 95 goes to 99.
  m_pDisplay->GetOrigin().setY(std::min(m_pDisplay->GetOrigin().y() + 10, height - 1));
  return Scrolled();
}

bool CImageViewControl::ScrollHome() {
  if (m_pDisplay == nullptr || m_pDisplay->GetOrigin() == QPoint(0, 0)) return false;
  m_pDisplay->SetOrigin(0, 0);
  return Scrolled();
}

// Each axis moves on its own, and only if the picture is larger than the view and the end is not
// yet reached. The target equals the limit of ScrollRight and ScrollDown: width 100 with 30
// visible columns gives 100 - 30 + 2 = 72.
bool CImageViewControl::ScrollEnd() {
  if (m_pDisplay == nullptr) return false;
  int32_t columns = 0;
  int32_t rows = 0;
  (void)GetVisibleCellCount(&columns, &rows);
  const int64_t width = m_pDisplay->GetCompositeWidth();
  const int64_t height = m_pDisplay->GetCompositeHeight();
  QPoint& origin = m_pDisplay->GetOrigin();
  const bool horizontal = width > columns && origin.x() + int64_t{columns} < width + 2;
  const bool vertical = height > rows && origin.y() + int64_t{rows} < height + 2;
  if (!horizontal && !vertical) return false;
  if (horizontal) origin.setX(static_cast<int32_t>(width - columns + 2));
  if (vertical) origin.setY(static_cast<int32_t>(height - rows + 2));
  return Scrolled();
}

// Starts a selection of a single pixel whose second corner ExtendSelection then moves. The old
// selection goes first, so a press outside the picture leaves none, yet the call still returns
// true. The coordinates are global screen ones, not the owner coordinates that the mouse handlers
// report.
bool CImageViewControl::BeginSelection(int screenX, int screenY) {
  if (!IsConnected() || m_pDisplay == nullptr) return false;
  (void)UpdateCursor();
  m_selection.Clear();
  int32_t x = -1;
  int32_t y = -1;
  if (ScreenToPixel(QPoint(screenX, screenY), &x, &y)) SetSelection(x, y, x, y);
  RedrawNow();
  return true;
}

bool CImageViewControl::ExtendSelection(int screenX, int screenY) {
  if (!IsConnected() || m_pDisplay == nullptr || !m_selection.HasSelection()) return false;
  int32_t x = -1;
  int32_t y = -1;
  // Outside the picture the second corner stays at the last pixel hit. The first corner stays
  // fixed, so the two may end up in either order; GetNormalized sorts them for the readers.
  if (ScreenToPixel(QPoint(screenX, screenY), &x, &y)) {
    m_selection.m_x2 = x;
    m_selection.m_y2 = y;
  }
  RedrawNow();
  (void)UpdateCursor();
  return true;
}

// Returns true only when the selection was still a single pixel, as after a click without a drag,
// and removes it. A larger selection stays and gives false, as does having none, so false alone
// does not tell these cases apart.
bool CImageViewControl::EndSelection() {
  if (!IsConnected() || m_pDisplay == nullptr || !m_selection.HasSelection()) return false;
  if (m_selection.m_x1 != m_selection.m_x2 || m_selection.m_y1 != m_selection.m_y2) return false;
  ClearSelection();
  RedrawNow();
  return true;
}

void CImageViewControl::ClearSelection() {
  (void)UpdateCursor();
  m_selection.Clear();
}

void CImageViewControl::SetSelection(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  m_selection.Set(x1, y1, x2, y2);
}

// Without a selection the caller's rectangle comes back unchanged, so its earlier contents must
// not be taken for a selection.
CPixelRect& CImageViewControl::GetSelectionRect(CPixelRect& rect) const {
  m_selection.GetNormalized(rect);
  return rect;
}

// Activation takes the keyboard focus, whereas deactivation does not give it away.
void CImageViewControl::SetActive(bool active) {
  m_bActive = active;
  if (active) setFocus(Qt::OtherFocusReason);
}

void CImageViewControl::Relayout() {
  // A minimised pane keeps its last layout; resizeEvent applies the same test before it calls
  // this.
  if (m_pDisplay == nullptr || isMinimized()) return;
  (void)m_pDisplay->Layout(CPixelRect(0, 0, width(), height()), kInset);
}

// The counts are zeroed first because the scroll methods ignore the result and calculate with the
// counts anyway. They cover the whole client area, while DrawComposite counts within the smaller
// inner rectangle.
bool CImageViewControl::GetVisibleCellCount(int32_t* columns, int32_t* rows) const {
  *columns = 0;
  *rows = 0;
  if (m_pDisplay == nullptr || isMinimized()) return false;
  return m_pDisplay->GetVisibleCellCount(CPixelRect(0, 0, width(), height()), columns, rows);
}

// Paints before it returns, unlike update, which queues a paint for the event loop.
void CImageViewControl::RedrawNow() { repaint(); }

void CImageViewControl::OnHScroll(int32_t code, int32_t position) {
  if (!IsConnected()) return;
  (void)UpdateCursor();
  m_selection.Clear();
  if (m_pDisplay == nullptr) return;
  // The line and page codes named up and down stand for left and right here. Those four cases
  // redraw through Scrolled, so only the thumb case has to lay out and redraw itself.
  switch (code) {
    case kSbLineUp:
      (void)ScrollLeft();
      break;
    case kSbLineDown:
      (void)ScrollRight();
      break;
    case kSbPageUp:
      (void)PageLeft();
      break;
    case kSbPageDown:
      (void)PageRight();
      break;
    case kSbThumbPosition:
    case kSbThumbTrack:
      m_pDisplay->GetOrigin().setX(position);
      Relayout();
      RedrawNow();
      break;
    default:
      break;
  }
}

void CImageViewControl::OnVScroll(int32_t code, int32_t position) {
  if (!IsConnected()) return;
  (void)UpdateCursor();
  m_selection.Clear();
  if (m_pDisplay == nullptr) return;
  QPoint& origin = m_pDisplay->GetOrigin();
  const int32_t height = m_pDisplay->GetCompositeHeight();
  switch (code) {
    // The line and page cases return because their methods have already laid out and redrawn
    // through Scrolled. The cases that end in break change the origin directly and need the two
    // calls after the switch.
    case kSbLineUp:
      (void)ScrollUp();
      return;
    case kSbLineDown:
      (void)ScrollDown();
      return;
    case kSbPageUp:
      (void)PageUp();
      return;
    case kSbPageDown:
      (void)PageDown();
      return;
    case kSbThumbPosition:
    case kSbThumbTrack:
      // Stops at the last row: with a height of 100, a position of 120 becomes 99.
      origin.setY(std::min(position, height - 1));
      break;
    case kSbTop:
      if (origin.y() < 1) return;
      origin.setY(0);
      break;
    case kSbBottom: {
      int32_t columns = 0;
      int32_t rows = 0;
      (void)GetVisibleCellCount(&columns, &rows);
      if (int64_t{origin.y()} + rows >= int64_t{height} + 2) return;
      // Puts the last row at the top of the view, further than ScrollEnd goes: with a height of
      // 100 and 30 visible rows this gives 99, while ScrollEnd gives 72.
      origin.setY(height - 1);
      break;
    }
    default:
      return;
  }
  Relayout();
  RedrawNow();
}

// The pane's keyPressEvent does not call this; it reports the key to the owner, so these actions
// run when a caller passes the key back. The arrow, Home and End keys work with any modifiers,
// while A and C need Control.
void CImageViewControl::OnKey(int key, Qt::KeyboardModifiers modifiers) {
  if (!IsConnected() || m_pDisplay == nullptr) return;
  const bool control = (modifiers & Qt::ControlModifier) != 0;
  switch (key) {
    case Qt::Key_End:
      (void)ScrollEnd();
      break;
    case Qt::Key_Home:
      (void)ScrollHome();
      break;
    case Qt::Key_Left:
      (void)ScrollLeft();
      break;
    case Qt::Key_Up:
      (void)ScrollUp();
      break;
    case Qt::Key_Right:
      (void)ScrollRight();
      break;
    case Qt::Key_Down:
      (void)ScrollDown();
      break;
    case Qt::Key_A:
      if (control) (void)SelectAll();
      break;
    case Qt::Key_C:
      if (control) (void)CopySelectionToClipboard();
      break;
    default:
      break;
  }
}

bool CImageViewControl::IsConnected() const { return m_pOwner != nullptr && m_pOwner->IsConnected(); }

// For a pane of 100 by 80 this gives the corners (4, 4) and (95, 75).
CPixelRect CImageViewControl::InnerRect() const { return CPixelRect(4, 4, width() - 5, height() - 5); }

// With painting disabled, the buffer from the last enabled paint is shown again, and the two
// scroll flags keep their values too.
void CImageViewControl::paintEvent(QPaintEvent* /*event*/) {
  QPainter screen(this);
  const CPixelRect client(0, 0, width(), height());
  if (!IsConnected()) {
    FillPixelRect(screen, client, QColor(255, 255, 255));
  } else {
    if (m_bPaintEnabled) {
      // A new QImage has undefined contents, so each of the three branches below has to write the
      // whole buffer.
      if (m_buffer.size() != size() || m_buffer.format() != QImage::Format_ARGB32) {
        m_buffer = QImage(size(), QImage::Format_ARGB32);
      }
      m_bNoHScroll = false;
      m_bNoVScroll = false;
      // Zoom 0 stands for fitting the whole picture into the pane, where there is nothing to
      // scroll.
      if (m_pDisplay != nullptr && m_pDisplay->GetZoom() == 0) {
        m_bNoHScroll = true;
        m_bNoVScroll = true;
        DrawFitted();
      } else if (m_pDisplay != nullptr) {
        DrawComposite();
      } else {
        m_buffer.fill(kWhite);
      }
    }
    if (!m_buffer.isNull()) {
      // Every pixel of the buffer is opaque, so it goes to the screen as
      // RGB32, a plain copy.
      const QImage opaque(m_buffer.constBits(), m_buffer.width(), m_buffer.height(), m_buffer.bytesPerLine(),
                          QImage::Format_RGB32);
      screen.drawImage(0, 0, opaque);
    }
    // The frame goes on the screen and not into the buffer, so a buffer that is shown again
    // carries no old focus frame.
    if (m_bActive && m_bFrameEnabled) {
      DrawDottedFocusRect(screen, CPixelRect(1, 1, width() - 1, height() - 1), ColourOfRef(m_nFrameColour));
    }
  }
  (void)DrawWindowFrame(screen, this, kWindowFrame, 1);
}

void CImageViewControl::DrawComposite() {
  // The empty row range gets the image for its size before the visible rows are known. The pixels
  // are later read through this same reference, after the visible rows have been requested.
  const CCoreImage& composite = m_pDisplay->GetCompositeRows(0, 0);
  if (!composite.IsValid()) {
    m_buffer.fill(kWhite);
    return;
  }
  const int32_t compositeWidth = composite.GetWidth();
  const int32_t compositeHeight = composite.GetHeight();
  int32_t columns = 0;
  int32_t rows = 0;
  if (!m_pDisplay->GetVisibleCellCount(InnerRect(), &columns, &rows)) {
    m_buffer.fill(kWhite);
    return;
  }
  QPoint& origin = m_pDisplay->GetOrigin();
  const QPoint before = origin;
  // A picture that fits is pulled back to origin 0. The flags below are stricter and need spare
  // room: 30 columns of picture in 30 visible ones reset the origin but leave m_bNoHScroll false,
  // and 31 visible ones set it.
  if (columns >= compositeWidth) origin.setX(0);
  if (rows >= compositeHeight) origin.setY(0);
  m_bNoHScroll = origin.x() == 0 && columns > compositeWidth;
  m_bNoVScroll = origin.y() == 0 && rows > compositeHeight;
  // The cells follow the origin, so a forced origin needs its own layout.
  if (origin != before || !m_pDisplay->IsLaidOut()) Relayout();
  CPixelRect first;
  if (!m_pDisplay->GetCellRect(origin.x(), origin.y(), &first)) {
    m_buffer.fill(kWhite);
    return;
  }

  const int32_t zoom = m_pDisplay->GetZoom();
  // Exclusive ends, cut to the picture: origin 90 with 30 visible columns and a width of 100 ends
  // at 100. The sum is 64-bit so that it cannot overflow before the cut.
  const int64_t endX = std::min<int64_t>(int64_t{origin.x()} + columns, compositeWidth);
  const int64_t endY = std::min<int64_t>(int64_t{origin.y()} + rows, compositeHeight);
  // Only the rows on screen are drawn for this paint.
  (void)m_pDisplay->GetCompositeRows(origin.y(), static_cast<int32_t>(endY));
  const uint32_t* pixels = composite.GetPixelBuffer();
  CBufferWriter writer(m_buffer);
  int extentX = first.left;
  int extentY = first.top;
  // What the cells cover; the rest of the buffer is made white.
  CPixelRect covered;
  if (zoom > 1) {
    const bool markers = m_pDisplay->IsShowingChanges() && zoom > 2;
    // The states share the composite's indexing through GetPixelIndex. The pointer may be null,
    // which the marker step checks.
    const int32_t* states = m_pDisplay->GetStateRows(origin.y(), static_cast<int32_t>(endY));
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    (void)m_pDisplay->GetCellSize(&cellWidth, &cellHeight);
    CPixelRect last;
    if (!m_pDisplay->GetCellRect(static_cast<int32_t>(endX - 1), static_cast<int32_t>(endY - 1), &last)) {
      m_buffer.fill(kWhite);
      return;
    }
    extentX = last.right;
    extentY = last.bottom;
    // Cells lie side by side from the first, so each row of cells is one
    // line of pixels repeated down the cell's height.
    const int bufferWidth = m_buffer.width();
    const int bufferHeight = m_buffer.height();
    // Two versions of each line: the vertical grid lines are grey on the
    // even rows below the first cell's top and white on the odd ones.
    std::vector<uint32_t> lines[2] = {std::vector<uint32_t>(static_cast<size_t>(bufferWidth), kWhite),
                                      std::vector<uint32_t>(static_cast<size_t>(bufferWidth), kWhite)};
    const int lineLeft = std::max(first.left, 0);
    const int lineRight = std::min(extentX, bufferWidth);
    const bool grid = zoom > 2;
    for (int32_t y = origin.y(); y < endY; ++y) {
      // Position relative to the origin row: with first.top 5, origin row 10 and cells 8 high, row
      // 12 starts at 5 + 2 x 8 = 21.
      const int top = first.top + (y - origin.y()) * cellHeight;
      if (top >= bufferHeight) break;
      const uint32_t* source = pixels + composite.GetPixelIndex(0, y);
      for (int32_t x = origin.x(); x < endX; ++x) {
        const int left = first.left + (x - origin.x()) * cellWidth;
        if (left >= bufferWidth) break;
        // The last cell may be cut by the buffer's edge: at left 96 in a buffer 100 wide, 4 of its
        // 8 pixels are filled.
        const int length = std::min(cellWidth, bufferWidth - left);
        const uint32_t value = ShownValue(source[x]);
        std::fill_n(lines[0].data() + left, length, value);
        std::fill_n(lines[1].data() + left, length, value);
        if (grid && left >= 0) {
          lines[0][static_cast<size_t>(left)] = kGridGrey;
          lines[1][static_cast<size_t>(left)] = kWhite;
        }
      }
      for (int row = std::max(top, 0); row < std::min(top + cellHeight, bufferHeight); ++row) {
        if (lineRight <= lineLeft) break;
        const std::vector<uint32_t>& line = lines[(row - first.top) & 1];
        std::memcpy(writer.Row(row) + lineLeft, line.data() + lineLeft,
                    static_cast<size_t>(lineRight - lineLeft) * sizeof(uint32_t));
      }
      // Has to follow the row copies, because it overwrites the topmost pixel line of the cells.
      if (grid) writer.DottedHorizontal(top, first.left, extentX);
      if (markers && states != nullptr) {
        const int32_t* stateRow = states + composite.GetPixelIndex(0, y);
        for (int32_t x = origin.x(); x < endX; ++x) {
          const int32_t state = stateRow[x];
          // Besides skipping pixels without a marker, this keeps the index within the five entries
          // of kMarkers.
          if (state < 1 || state > 4) continue;
          const int left = first.left + (x - origin.x()) * cellWidth;
          writer.Set(left + cellWidth / 2, top + cellHeight / 2, kMarkers[state]);
        }
      }
    }
    covered = CPixelRect(lineLeft, std::max(first.top, 0), lineRight, std::min(extentY, bufferHeight));
  } else {
    // Level 1: the visible part row by row from the bottom-up buffer.
    const int copyWidth = static_cast<int>(std::min<int64_t>(m_buffer.width() - first.left, endX - origin.x()));
    const int copyHeight = static_cast<int>(std::min<int64_t>(m_buffer.height() - first.top, endY - origin.y()));
    for (int i = 0; i < copyHeight; ++i) {
      const uint32_t* source = pixels + composite.GetPixelIndex(origin.x(), origin.y() + i);
      uint32_t* target = writer.Row(first.top + i) + first.left;
      CopyShown(source, target, copyWidth);
    }
    covered =
        CPixelRect(first.left, first.top, first.left + std::max(copyWidth, 0), first.top + std::max(copyHeight, 0));
    const CPixelRect inner = InnerRect();
    const int64_t restX = compositeWidth - int64_t{origin.x()};
    const int64_t restY = compositeHeight - int64_t{origin.y()};
    // A picture that continues past the pane ends the border at the inner rectangle; a smaller one
    // ends it at its own edge. With first.left 5 and an inner width of 91, 200 remaining columns
    // give 95 and 40 give 45.
    extentX = static_cast<int>(restX > inner.Width() ? first.left + inner.Width() - 1 : first.left + restX);
    extentY = static_cast<int>(restY > inner.Height() ? first.top + inner.Height() - 1 : first.top + restY);
  }

  // Has to precede the border, which lies outside the covered cells and would be painted white. It
  // also writes to the buffer directly, so it is done before a painter is opened on it.
  FillOutside(covered);
  QPainter painter(&m_buffer);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The border lies just outside the drawn cells.
  FramePixelRect(painter, CPixelRect(first.left - 1, first.top - 1, extentX + 1, extentY + 1), kBorder);

  if (m_selection.HasSelection()) {
    CPixelRect selected;
    m_selection.GetNormalized(selected);
    CPixelRect topLeft;
    CPixelRect bottomRight;
    (void)m_pDisplay->GetCellRect(selected.left, selected.top, &topLeft);
    (void)m_pDisplay->GetCellRect(selected.right, selected.bottom, &bottomRight);
    const int left = topLeft.left;
    const int top = topLeft.top;
    const int right = bottomRight.right;
    const int bottom = bottomRight.bottom;
    // Two nested outlines with swapped colours: the inner one is one pixel further in and starts
    // with the other colour, so the dots alternate across the two rings as well as along them.
    for (int ring = 0; ring < 2; ++ring) {
      const QColor& lead = ring == 0 ? kSelectionLight : kSelectionDark;
      const QColor& other = ring == 0 ? kSelectionDark : kSelectionLight;
      // An edge off the pane stays at -1 in both rings. Adding the ring to a left edge of -1 would
      // give 0 and draw a false line along the pane's edge. With left at -1, only the right-hand
      // line remains.
      const int l = left < 0 ? -1 : left + ring;
      const int t = top < 0 ? -1 : top + ring;
      const int r = right < 0 ? -1 : right - ring;
      const int b = bottom < 0 ? -1 : bottom - ring;
      DottedLine(painter, l, t, r, t, lead, other);
      DottedLine(painter, l, t, l, b, lead, other);
      DottedLine(painter, r, t, r, b, lead, other);
      DottedLine(painter, l, b, r, b, lead, other);
    }
  }

  // Cleared last, so that cells, markers and selection lines reaching into the margin are wiped
  // there.
  const QColor white(255, 255, 255);
  const int w = m_buffer.width();
  const int h = m_buffer.height();
  FillPixelRect(painter, CPixelRect(0, 0, kMargin, h), white);
  FillPixelRect(painter, CPixelRect(w - kMargin, 0, w, h), white);
  FillPixelRect(painter, CPixelRect(0, 0, w, kMargin), white);
  FillPixelRect(painter, CPixelRect(0, h - kMargin, w, h), white);
}

// Scales the whole composite to the largest size that keeps its proportions, caches the result and
// centres it in the buffer. Smaller pictures are enlarged as well.
void CImageViewControl::DrawFitted() {
  const CCoreImage& composite = m_pDisplay->GetComposite();
  if (!composite.IsValid()) {
    m_buffer.fill(kWhite);
    return;
  }
  const int clientWidth = width();
  const int clientHeight = height();
  if (clientWidth <= 0 || clientHeight <= 0) {
    m_buffer.fill(kWhite);
    return;
  }
  const double ratio = static_cast<double>(composite.GetWidth()) / composite.GetHeight();
  double fitWidth = 0;
  double fitHeight = 0;
  // The shorter side of the pane is filled first and corrected if the other side overflows. A 400
  // by 200 picture in a 300 by 200 pane starts as 400 by 200, is too wide, and becomes 300 by 200
  // x 300 / 400 = 150.
  if (clientWidth > clientHeight) {
    fitHeight = clientHeight;
    fitWidth = static_cast<int>(clientHeight * ratio);
    if (fitWidth > clientWidth) {
      fitHeight = fitHeight * clientWidth / fitWidth;
      fitWidth = clientWidth;
    }
  } else {
    fitWidth = clientWidth;
    fitHeight = static_cast<int>(clientWidth / ratio);
    if (fitHeight > clientHeight) {
      fitWidth = fitWidth * clientHeight / fitHeight;
      fitHeight = clientHeight;
    }
  }
  // A very flat or narrow picture can round down to 0, which would give an empty image and a
  // division by zero in the scaling.
  const int targetWidth = std::max(static_cast<int>(fitWidth), 1);
  const int targetHeight = std::max(static_cast<int>(fitHeight), 1);
  const QSize target(targetWidth, targetHeight);
  // Scaling is repeated only if the display, its composite version, the pane size or the target
  // size has changed. The display is compared as well, since two displays could carry the same
  // version number.
  if (m_fitted.isNull() || m_fittedDisplay != m_pDisplay || m_fittedVersion != m_pDisplay->GetCompositeVersion() ||
      m_fittedPane != size() || m_fitted.size() != target) {
    // Nearest pixels, their values as they are: alpha is not applied here.
    m_fitted = QImage(target, QImage::Format_ARGB32);
    const int64_t sourceWidth = composite.GetWidth();
    const int64_t sourceHeight = composite.GetHeight();
    std::vector<int64_t> columns(static_cast<size_t>(targetWidth));
    // The source column for each target column, worked out once and reused for each row. With 400
    // source and 100 target columns, column 99 reads 99 x 400 / 100 = 396; the division keeps the
    // result below the source width.
    for (int x = 0; x < targetWidth; ++x) columns[static_cast<size_t>(x)] = x * sourceWidth / targetWidth;
    const uint32_t* pixels = composite.GetPixelBuffer();
    for (int y = 0; y < targetHeight; ++y) {
      const uint32_t* source =
          pixels + composite.GetPixelIndex(0, static_cast<int32_t>(y * sourceHeight / targetHeight));
      auto* row = reinterpret_cast<uint32_t*>(m_fitted.scanLine(y));
      for (int x = 0; x < targetWidth; ++x) row[x] = source[columns[static_cast<size_t>(x)]] | 0xFF000000u;
    }
    m_fittedDisplay = m_pDisplay;
    m_fittedVersion = m_pDisplay->GetCompositeVersion();
    m_fittedPane = size();
    ++m_fitScaleCount;
  }
  const int left = (clientWidth - targetWidth) / 2;
  const int top = (clientHeight - targetHeight) / 2;
  for (int y = 0; y < targetHeight && top + y < m_buffer.height(); ++y) {
    std::memcpy(m_buffer.scanLine(top + y) + static_cast<size_t>(left) * sizeof(uint32_t), m_fitted.constScanLine(y),
                static_cast<size_t>(std::min(targetWidth, m_buffer.width() - left)) * sizeof(uint32_t));
  }
  FillOutside(CPixelRect(left, top, left + targetWidth, top + targetHeight));
}

void CImageViewControl::FillOutside(const CPixelRect& covered) {
  CBufferWriter writer(m_buffer);
  const int width = m_buffer.width();
  const int height = m_buffer.height();
  // An empty rectangle means that no picture was drawn, so the whole buffer turns white.
  if (covered.IsEmpty()) {
    writer.Fill(0, 0, width, height, kWhite);
    return;
  }
  // Full-width bands above and below, then the strips to the left and right between them, so the
  // covered pixels are not touched.
  writer.Fill(0, 0, width, covered.top, kWhite);
  writer.Fill(0, covered.bottom, width, height, kWhite);
  writer.Fill(0, covered.top, covered.left, covered.bottom, kWhite);
  writer.Fill(covered.right, covered.top, width, covered.bottom, kWhite);
}

void CImageViewControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!isMinimized()) Relayout();
  update();
}

// Owner callbacks receive positions in the owner window's coordinates. Without an owner window the
// pane's own coordinates are returned.
QPoint CImageViewControl::ToOwner(const QPoint& point) const {
  QWidget* window = m_pOwner != nullptr ? m_pOwner->GetOwnerWindow() : nullptr;
  return window != nullptr ? window->mapFromGlobal(mapToGlobal(point)) : point;
}

void CImageViewControl::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (m_pOwner == nullptr) return;
  const QPoint point = ToOwner(event->position().toPoint());
  if (event->button() == Qt::LeftButton) {
    // Cleared before the owner is told, since clearing afterwards would wipe a selection that its
    // handler had begun. A right press leaves the selection alone.
    ClearSelection();
    update();
    m_pOwner->OnPaneLeftButtonDown(*this, point);
  } else if (event->button() == Qt::RightButton) {
    m_pOwner->OnPaneRightButtonDown(*this, point);
  }
}

// Qt sends this in place of the second press, and a release still follows, so the owner also gets
// a button-up call after it.
void CImageViewControl::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (m_pOwner == nullptr || event->button() != Qt::LeftButton) return;
  ClearSelection();
  update();
  m_pOwner->OnPaneLeftButtonDoubleClick(*this, ToOwner(event->position().toPoint()));
}

void CImageViewControl::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (m_pOwner == nullptr) return;
  const QPoint point = ToOwner(event->position().toPoint());
  if (event->button() == Qt::LeftButton) m_pOwner->OnPaneLeftButtonUp(*this, point);
  if (event->button() == Qt::RightButton) m_pOwner->OnPaneRightButtonUp(*this, point);
}

void CImageViewControl::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  // The held buttons are passed because a move event has no single button that caused it.
  if (m_pOwner != nullptr) m_pOwner->OnPaneMouseMove(*this, ToOwner(event->position().toPoint()), event->buttons());
}

void CImageViewControl::keyPressEvent(QKeyEvent* event) {
  // Accepted whatever the key, so key presses do not travel on to the parent widget.
  event->accept();
  if (m_pOwner != nullptr) m_pOwner->OnPaneKeyDown(*this, event->key(), event->modifiers());
}
