/*
 * Provides the common base of display controls: double-buffered painting, a border, a font, a
 * hosted toolbar and a Tab ring of child controls. A paint event lends its painter to Paint
 * through m_screen; PrepareOffScreen then opens a filled image, and CopyOffScreen puts it on
 * screen and releases it. The border flags set the contents margins, which in turn place the
 * toolbar and keep children off the frame. The font and the toolbar are owned by the control and
 * are replaced or filled through its setters.
 */
#include "gui/NativeDisplayControl.h"

#include <QApplication>
#include <QChildEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "frame/HostedToolBar.h"
#include "gui/ApplicationMainFrame.h"
#include "gui/GuiDrawing.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/PixelPainting.h"

CNativeDisplayControl::CNativeDisplayControl() : m_toolBar(std::make_unique<CHostedToolBar>(*this)) {
  // Qt does not clear the background of an opaque widget, so painting has to cover the area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::TabFocus);
  ApplyBorderMargins();
}

CNativeDisplayControl::~CNativeDisplayControl() { m_offScreen.Release(); }

bool CNativeDisplayControl::CreateInParent(QWidget* parent, int id) {
  if (parent == nullptr) {
    return false;
  }
  m_parentWindow = parent;
  setParent(parent);
  setObjectName(QString::number(id));
  ApplyBorderMargins();
  // This replaces a font set earlier, so callers wanting another one must set it after this
  // method.
  CreateDefaultFont();
  m_offScreen.SetTargetWindow(this);
  // setParent hides the widget, hence the explicit show at the end.
  show();
  return true;
}

bool CNativeDisplayControl::FitToParent() {
  if (m_parentWindow == nullptr) {
    return false;
  }
  setGeometry(m_parentWindow->rect());
  // A hidden widget gets its resize event only when shown, so the bars are placed here too.
  RepositionBars();
  return true;
}

// Compares sizes only: a control of the right size at a different position is left where it is.
// Paint calls this first, and once the sizes match it does nothing.
bool CNativeDisplayControl::UpdateLayout() {
  if (m_parentWindow == nullptr || size() == m_parentWindow->size()) {
    return false;
  }
  return FitToParent();
}

COptions* CNativeDisplayControl::GetApplicationOptions() const {
  return m_ownerFrame != nullptr ? m_ownerFrame->GetOptions() : nullptr;
}

// --- painting ---------------------------------------------------------------------

QPainter* CNativeDisplayControl::PrepareOffScreen() {
  // The target and colour are handed over before each Create, so the fill uses the current
  // background. A non-null result must be followed by CopyOffScreen, which ends the image's life.
  m_offScreen.SetTargetWindow(this);
  m_offScreen.SetBackgroundColour(GetBackgroundColor());
  if (!m_offScreen.Create()) {
    return nullptr;
  }
  QPainter* painter = m_offScreen.GetDC();
  if (painter != nullptr) {
    m_offScreen.FillBackground(false);
  }
  return painter;
}

void CNativeDisplayControl::CopyOffScreen(int top) {
  if (m_screen != nullptr && m_offScreen.IsValid()) {
    m_screen->drawImage(QPoint(0, top), m_offScreen.Image());
  }
  // m_fontPainter may still point to the image's painter, so the font is deselected before the
  // image is released.
  DeselectControlFont();
  m_offScreen.Release();
}

void CNativeDisplayControl::Paint() {
  UpdateLayout();
  const CPixelRect display = DisplayRect();
  if (PrepareOffScreen() != nullptr) {
    // The image starts below a shown toolbar: with one 28 pixels high it is drawn from y 28.
    CopyOffScreen(display.top);
  }
  if (m_screen != nullptr) {
    DrawBorder(*m_screen);
  }
}

// At most one frame is drawn. The bottom-line style counts only while the border is on, and the
// white frame only while it is off.
void CNativeDisplayControl::DrawBorder(QPainter& painter) {
  if (m_borderDrawn && m_bottomLine) {
    DrawWindowEdgesWithBottomLine(painter, this, BorderColour());
  } else if (m_borderDrawn) {
    DrawWindowFrame(painter, this, BorderColour(), 1);
  } else if (m_whiteFrame) {
    DrawWindowFrame(painter, this, QColor(255, 255, 255), 1);
  }
}

bool CNativeDisplayControl::Redraw() {
  update();
  return true;
}

bool CNativeDisplayControl::RefreshWindow(QWidget* window) {
  if (window == nullptr || !window->isVisible()) {
    return false;
  }
  window->update();
  return true;
}

// Works only during a paint event, since m_screen is null otherwise. The child may be nested
// deeper than one level, which is why its position is mapped rather than read directly.
bool CNativeDisplayControl::PaintAroundChild(QWidget* child) {
  if (child == nullptr || !isAncestorOf(child) || m_screen == nullptr) {
    return false;
  }
  const CPixelRect display = DisplayRect();
  const CPixelRect around = CPixelRect::FromQRect(QRect(child->mapTo(this, QPoint(0, 0)), child->size()));
  const QColor colour = GetBackgroundColor();
  // For a 200 by 100 display and a 100 by 60 child at (50, 20), the bands are the top 20 rows, the
  // left 50 columns, the columns from 150 and the rows from 80. They overlap at the corners, and a
  // side the child touches gives an empty band.
  const CPixelRect bands[] = {
      {display.left, display.top, display.right, around.top},
      {display.left, display.top, around.left, display.bottom},
      {around.right, display.top, display.right, display.bottom},
      {display.left, around.bottom, display.right, display.bottom},
  };
  bool drawn = false;
  for (const CPixelRect& band : bands) {
    if (!band.IsEmpty()) {
      FillPixelRect(*m_screen, band, colour);
      drawn = true;
    }
  }
  return drawn;
}

void CNativeDisplayControl::SetBorderDrawn(bool drawn) {
  m_borderDrawn = drawn;
  ApplyBorderMargins();
}

void CNativeDisplayControl::SetWhiteFrameDrawn(bool drawn) {
  m_whiteFrame = drawn;
  ApplyBorderMargins();
}

void CNativeDisplayControl::SetBottomLineBorder(bool bottomLine) {
  // The margins stay as they are, because they depend on the other two flags alone.
  m_bottomLine = bottomLine;
  update();
}

void CNativeDisplayControl::ApplyBorderMargins() {
  // One pixel is enough with both flags set, as DrawBorder never draws two frames.
  const int margin = m_borderDrawn || m_whiteFrame ? 1 : 0;
  setContentsMargins(margin, margin, margin, margin);
  update();
}

// --- geometry ---------------------------------------------------------------------

CPixelRect CNativeDisplayControl::DisplayRect() const {
  // Right and bottom are exclusive. A 300 by 200 control with a shown toolbar 28 high yields (0,
  // 28, 300, 200); the border pixel is not taken off.
  CPixelRect rect(0, 0, width(), height());
  if (const CCommandToolBar* toolBar = m_toolBar->ShownToolBar()) {
    rect.top += toolBar->height();
  }
  return rect;
}

// Fills in left and right only; top and bottom remain the caller's.
void CNativeDisplayControl::GetDisplayWidth(CPixelRect& rect) const {
  const CPixelRect display = DisplayRect();
  rect.left = display.left + kDisplayMargin;
  rect.right = display.right - kDisplayMargin;
}

// --- fonts ------------------------------------------------------------------------

bool CNativeDisplayControl::SetFontByName(const QString& face, int height) {
  if (face.isEmpty()) {
    return false;
  }
  CFontDescription description;
  description.face = face;
  description.height = height;
  description.weight = 400;
  description.quality = EFontQuality::kAntialiased;
  m_font = std::make_unique<QFont>(CFontTable::ToQFont(description));
  return true;
}

bool CNativeDisplayControl::SetFontLike(const QFont* font) {
  if (font == nullptr) {
    return false;
  }
  return SetFontLikeWithHeight(font, CFontTable::FromQFont(*font).height);
}

bool CNativeDisplayControl::SetFontLikeWithHeight(const QFont* font, int height) {
  if (font == nullptr) {
    return false;
  }
  CFontDescription description = CFontTable::FromQFont(*font);
  description.height = height;
  description.quality = EFontQuality::kAntialiased;
  // The description was copied out above, so the control's own font may be passed in although it
  // is destroyed here.
  m_font = std::make_unique<QFont>(CFontTable::ToQFont(description));
  return true;
}

bool CNativeDisplayControl::CreateDefaultFont() { return SetFontByName(kDialogFaceName, 14); }

// The pointer stays owned by the control and becomes invalid at the next font change.
const QFont* CNativeDisplayControl::GetFontObject() const { return m_font.get(); }

bool CNativeDisplayControl::SelectControlFont(QPainter* painter) {
  if (painter == nullptr || m_font == nullptr) {
    return false;
  }
  // Restores the earlier selection first. Selecting twice on one painter would otherwise save the
  // control's own font as the previous one and lose the original.
  DeselectControlFont();
  m_fontPainter = painter;
  m_previousFont = painter->font();
  painter->setFont(*m_font);
  painter->setBackgroundMode(Qt::TransparentMode);
  return true;
}

bool CNativeDisplayControl::DeselectControlFont() {
  if (m_fontPainter == nullptr) {
    return false;
  }
  // A painter that has ended cannot take a font, but the object itself must still exist here.
  if (m_fontPainter->isActive()) {
    m_fontPainter->setFont(m_previousFont);
  }
  m_fontPainter = nullptr;
  return true;
}

// Measures a single line: the height is that of the font, whatever the text. Without a font the
// caller's size is left unchanged.
bool CNativeDisplayControl::GetTextExtent(const QString& text, QSize& size) const {
  if (m_font == nullptr) {
    return false;
  }
  const QFontMetrics metrics(*m_font);
  size = QSize(metrics.horizontalAdvance(text), metrics.height());
  return true;
}

// --- child controls and keys --------------------------------------------------------

bool CNativeDisplayControl::AddChildControl(QWidget* child) {
  if (child == nullptr || std::find(m_children.begin(), m_children.end(), child) != m_children.end()) {
    return false;
  }
  // The order of adding is the order in which Tab visits the children.
  m_children.emplace_back(child);
  return true;
}

bool CNativeDisplayControl::RemoveChildControl(QWidget* child) {
  const auto found = std::find(m_children.begin(), m_children.end(), child);
  if (child == nullptr || found == m_children.end()) {
    return false;
  }
  m_children.erase(found);
  return true;
}

// A null start means the widget with the focus. The result is null when the start is not in the
// list, and the start itself when no other child can take the focus.
QWidget* CNativeDisplayControl::GetNextChildControl(QWidget* from, bool backwards) const {
  if (from == nullptr) {
    from = QApplication::focusWidget();
  }
  if (from == nullptr || m_children.empty()) {
    return nullptr;
  }
  const auto found = std::find(m_children.begin(), m_children.end(), from);
  if (found == m_children.end()) {
    return nullptr;
  }
  const int count = static_cast<int>(m_children.size());
  const int start = static_cast<int>(found - m_children.begin());
  // A disabled or hidden child cannot take the focus, so the walk passes
  // over it, also after wrapping; with none other, the focus stays.
  for (int step = 1; step < count; ++step) {
    // Adding count keeps the dividend positive: with four children, going back from index 0 gives
    // (0 - 1 + 4) % 4 = 3, and going forward from 3 gives 0.
    const int index = backwards ? (start - step + count) % count : (start + step) % count;
    QWidget* candidate = m_children[static_cast<size_t>(index)].data();
    if (candidate != nullptr && candidate->isEnabled() && candidate->isVisible()) {
      return candidate;
    }
  }
  return from;
}

bool CNativeDisplayControl::HandleTabKey(bool backwards) {
  QWidget* focus = QApplication::focusWidget();
  QWidget* next = GetNextChildControl(focus, backwards);
  if (next == nullptr) {
    return false;
  }
  // When the focus has nowhere else to go the key still counts as handled, so it does not leave
  // the ring.
  if (next != focus) {
    next->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
  }
  return true;
}

void CNativeDisplayControl::keyPressEvent(QKeyEvent* event) {
  // The command table gets the key before the help check, so a table that handles F1 takes
  // precedence.
  if (m_toolBar->Table() != nullptr && m_toolBar->Table()->HandleKey(*event)) {
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_F1) {
    CCommandTable::PostHelp(this);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool CNativeDisplayControl::focusNextPrevChild(bool next) {
  // Qt passes true for forwards while HandleTabKey expects true for backwards. Children pass their
  // own Tab requests up to this method, and false from HandleTabKey hands over to Qt's usual focus
  // chain.
  if (HandleTabKey(!next)) {
    return true;
  }
  return QWidget::focusNextPrevChild(next);
}

void CNativeDisplayControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RepositionBars();
}

void CNativeDisplayControl::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  // The child may still be under construction at this point, so nothing beyond its widget type is
  // used.
  if (event->added() && event->child()->isWidgetType()) {
    event->child()->installEventFilter(this);
  }
}

bool CNativeDisplayControl::eventFilter(QObject* watched, QEvent* event) {
  // Children keep off the border ring, as they would off a window border.
  if ((event->type() == QEvent::Move || event->type() == QEvent::Show) && watched->parent() == this) {
    auto* child = static_cast<QWidget*>(watched);
    const QMargins margins = contentsMargins();
    // With margins of 1, a child at (0, 5) goes to (1, 5). The move sends another Move event,
    // which finds the position already right and stops there. Right and bottom are not limited.
    const QPoint kept(std::max(child->x(), margins.left()), std::max(child->y(), margins.top()));
    if (kept != child->pos() && !child->isWindow()) {
      child->move(kept);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CNativeDisplayControl::paintEvent(QPaintEvent* /*event*/) {
  QPainter screen(this);
  // The painter is a local object, so the pointer must be cleared before this method returns.
  m_screen = &screen;
  Paint();
  m_screen = nullptr;
}

// --- toolbar ------------------------------------------------------------------------

int CNativeDisplayControl::CreateCommandTarget() {
  // The callback refers to this control, which owns the toolbar host.
  m_toolBar->CreateCommandTarget([this] { UpdateCommandTarget(); });
  return 1;
}

CCommandTable* CNativeDisplayControl::GetCommandTarget() const { return m_toolBar->Table(); }

int CNativeDisplayControl::UpdateCommandTarget() {
  if (m_toolBar->Table() != nullptr) {
    m_toolBar->Table()->UpdateAll();
  }
  return 0;
}

bool CNativeDisplayControl::LoadToolBarImages(int /*toolBarId*/, int normal, int hot, int disabled, int iconSize) {
  return m_toolBar->LoadImages(normal, hot, disabled, iconSize);
}

bool CNativeDisplayControl::CreateToolBar(int titleId, int toolBarId, int normal, int hot, int disabled,
                                          int /*position*/, int iconSize) {
  // The toolbar is created with the owner frame, so that has to be set beforehand.
  if (m_ownerFrame == nullptr) {
    return false;
  }
  if (!m_toolBar->Create(m_ownerFrame, titleId, toolBarId, normal, hot, disabled, iconSize)) {
    return false;
  }
  m_toolBar->ToolBar()->setOrientation(Qt::Horizontal);
  RepositionBars();
  update();
  return true;
}

CCommandToolBar* CNativeDisplayControl::GetToolBar() const { return m_toolBar->ToolBar(); }

bool CNativeDisplayControl::SetToolbarButtonCaption(int command) { return m_toolBar->SetButtonCaption(command); }

void CNativeDisplayControl::RepositionBars() {
  // A hidden toolbar is placed as well. In a control 300 wide with margins of 1 it gets x 1 and
  // width 298.
  CCommandToolBar* toolBar = m_toolBar->ToolBar();
  if (toolBar == nullptr) {
    return;
  }
  const QMargins margins = contentsMargins();
  toolBar->setGeometry(margins.left(), margins.top(), width() - margins.left() - margins.right(),
                       toolBar->sizeHint().height());
}

const CImageStrip* CNativeDisplayControl::GetNormalImageList() const { return &m_toolBar->Normal(); }
const CImageStrip* CNativeDisplayControl::GetHotImageList() const { return &m_toolBar->Hot(); }
const CImageStrip* CNativeDisplayControl::GetDisabledImageList() const { return &m_toolBar->Disabled(); }
