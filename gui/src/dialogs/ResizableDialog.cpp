/*
 * Base for dialogs that can be resized by a grip and may carry a command toolbar along the top or
 * left edge. A size change flows from the grip through resizeEvent, which places the toolbar and
 * grip first and then calls OnResized. The placement helpers measure from GetLayoutRect, the area
 * the shown toolbar leaves free. Registered controls keep their original rectangles, so a layout
 * can be worked out from them again and again. Toolbar state is saved to and restored from the
 * options by key.
 */
#include "gui/ResizableDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include "frame/HostedToolBar.h"
#include "foundation/Options.h"
#include "gui/ApplicationMainFrame.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandTable.h"

CResizableDialog::CResizableDialog(int templateId, QWidget* parent)
    : CDialogBase(templateId, parent), m_toolBar(std::make_unique<CHostedToolBar>(*this)) {
  // The dialog places its own grip, so QDialog's built-in one is switched off.
  setSizeGripEnabled(false);
  m_grip.Create(this, kGripId);
  m_grip.Place(0, 0, width(), height());
}

// Releasing drops the recorded rectangles; the controls themselves are not deleted.
CResizableDialog::~CResizableDialog() { ReleaseControls(); }

// With dialog keys off this reports the key as not handled and RunDialogKey is not reached.
bool CResizableDialog::HandleDialogKey(QWidget* target, QKeyEvent& key) {
  return m_dialogKeys && RunDialogKey(target, key, AllowsTabNavigation(), true);
}

void CResizableDialog::keyPressEvent(QKeyEvent* event) {
  // Qt's own dialog handling would reject the dialog on Esc that no child
  // took, keys off or not.
  if (!m_dialogKeys && event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  CDialogBase::keyPressEvent(event);
}

// Hides the window first, then saves the placement and calls OnClosing while the dialog has not
// yet finished; done comes last because it delivers the result. A minimised window skips the save.
void CResizableDialog::OnOK() {
  hide();
  if (!isMinimized()) {
    SaveWindowPlacement();
  }
  OnClosing();
  done(kDialogOkId);
}

// Centres over the parent's top-level window, or on the primary screen when there is no parent.
// For an area of 1000 by 800 at the origin and a dialog of 400 by 300, the centres are (499, 399)
// and (199, 149), so it moves to (300, 250). With no area it stays where it is.
void CResizableDialog::CenterDialog() {
  const QWidget* over = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  QRect area;
  if (over != nullptr) {
    area = over->frameGeometry();
  } else if (const QScreen* screen = QApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  if (!area.isEmpty()) {
    move(area.center() - rect().center());
  }
}

// --- size -------------------------------------------------------------------------

void CResizableDialog::SetMinimumSize(int width, int height) {
  m_minimumSize = QSize(width, height);
  // When HasMinimumSize says no, 0 by 0 lifts any limit set earlier.
  setMinimumSize(HasMinimumSize() ? m_minimumSize : QSize(0, 0));
}

void CResizableDialog::SetMaximumSize(int width, int height) {
  m_maximumSize = QSize(width, height);
  // QWIDGETSIZE_MAX is Qt's own value for no maximum, so it removes an earlier limit.
  setMaximumSize(HasMaximumSize() ? m_maximumSize : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

// Takes changes in size, not a new size. The position is read before resizing and set again after
// it, so the top left corner stays put while the lower right one follows the grip.
void CResizableDialog::OnGripResize(int dx, int dy) {
  const QPoint topLeft = pos();
  resize(width() + dx, height() + dy);
  move(topLeft);
  update();
}

void CResizableDialog::resizeEvent(QResizeEvent* event) {
  CDialogBase::resizeEvent(event);
  // Must come before OnResized, so that code placing controls there finds the toolbar at its new
  // size.
  RepositionBars();
  OnResized();
  update();
}

void CResizableDialog::paintEvent(QPaintEvent* event) {
  CDialogBase::paintEvent(event);
  // A control raised or added since the last paint could cover the grip, so it is lifted again.
  m_grip.raise();
}

// --- layout -------------------------------------------------------------------------

CPixelRect CResizableDialog::GetLayoutRect() const {
  CPixelRect layout(0, 0, width(), height());
  const CCommandToolBar* toolBar = m_toolBar->ShownToolBar();
  if (toolBar == nullptr) {
    return layout;
  }
  // Only the edge that holds the bar moves in: in a 400 by 300 dialog a top bar 30 high gives top
  // 30, with left 0, right 400 and bottom 300.
  switch (ToolBarPosition()) {
    case kBarPositionTop:
      layout.top += toolBar->height();
      break;
    case kBarPositionLeft:
      layout.left += toolBar->width();
      break;
    default:
      break;
  }
  return layout;
}

// Places a control offset pixels from the right edge, then adds its width to offset, so repeated
// calls build a row from right to left. At width 400 with offset 10, a button 80 wide lands at x
// 310 and offset becomes 90; a second lands at 230. The caller adds any gap between them. Offsets
// below 1 are refused.
bool CResizableDialog::PlaceAtBottomRight(QWidget* control, int& offset) {
  if (control == nullptr || offset < 1) {
    return false;
  }
  const int right = GetLayoutRect().right - offset;
  const int bottom = GetLayoutRect().bottom - kEdgeGap;
  control->move(right - control->width(), bottom - control->height());
  offset += control->width();
  return true;
}

// Stacks controls downwards along the right edge: top advances by the control's height, so one 25
// high placed at 20 leaves 45 for the next.
bool CResizableDialog::PlaceAtRightEdge(QWidget* control, int& top) {
  if (control == nullptr || top < 1) {
    return false;
  }
  control->move(GetLayoutRect().right - kEdgeGap - control->width(), top);
  top += control->height();
  return true;
}

// Needs a created toolbar, though it may be hidden. The control's top becomes y plus kEdgeGap
// whatever it was before.
bool CResizableDialog::PlaceBelowCommandBar(QWidget* control, int y) {
  if (control == nullptr || m_toolBar->ToolBar() == nullptr) {
    return false;
  }
  CPixelRect rect;
  GetControlRect(control, rect);
  rect.Offset(0, y + kEdgeGap - rect.top);
  CPixelRect registered;
  const CCommandToolBar* toolBar = m_toolBar->ShownToolBar();
  // With a bar on the left, the sides come from the registered rectangle, not the current one. A
  // control registered at left 10 beside a bar 40 wide goes to 50 on every call; adding to the
  // current place would push it further right each time.
  if (toolBar != nullptr && ToolBarPosition() == kBarPositionLeft && GetRegisteredRect(control, registered)) {
    rect.left = registered.left + toolBar->width();
    rect.right = registered.right + toolBar->width();
  }
  control->setGeometry(rect.ToQRect());
  return true;
}

bool CResizableDialog::GetControlRect(const QWidget* control, CPixelRect& rect) const {
  if (control == nullptr) {
    return false;
  }
  // Gives dialog coordinates even for a nested control. Qt's mapTo expects the control to be a
  // descendant of this dialog.
  const QPoint topLeft = control->mapTo(this, QPoint(0, 0));
  rect = CPixelRect::FromQRect(QRect(topLeft, control->size()));
  return true;
}

// Sets left and right and leaves the caller's top and bottom alone.
void CResizableDialog::GetHorizontalMargins(CPixelRect& rect) const {
  rect.left = GetLayoutRect().left + kEdgeGap;
  rect.right = GetLayoutRect().right - kEdgeGap;
}

bool CResizableDialog::RegisterControl(QWidget* control) {
  CPixelRect rect;
  if (!GetControlRect(control, rect)) {
    return false;
  }
  // The first rectangle recorded wins; registering the same control again returns false and
  // changes nothing.
  return m_registered.emplace(control, rect).second;
}

bool CResizableDialog::ReleaseControls() {
  if (m_registered.empty()) {
    return false;
  }
  m_registered.clear();
  return true;
}

// On a miss rect keeps the value the caller gave it.
bool CResizableDialog::GetRegisteredRect(const QWidget* control, CPixelRect& rect) const {
  const auto found = m_registered.find(control);
  if (found == m_registered.end()) {
    return false;
  }
  rect = found->second;
  return true;
}

int CResizableDialog::GetControlBottom(const QWidget* control, bool lessSix) const {
  CPixelRect rect;
  if (!GetControlRect(control, rect)) {
    return 0;
  }
  return lessSix ? rect.bottom - 6 : rect.bottom;
}

// Relative, so repeated calls add up; moves to the left and zero are refused.
bool CResizableDialog::MoveControlRight(QWidget* control, int dx) {
  if (control == nullptr || dx < 1) {
    return false;
  }
  control->move(control->x() + dx, control->y());
  return true;
}

// Stretches the control while its left edge stays: with x 100, a right of 300 makes it 200 wide.
bool CResizableDialog::SetControlRight(QWidget* control, int right) {
  if (control == nullptr || right < 1) {
    return false;
  }
  control->resize(right - control->x(), control->height());
  return true;
}

// Takes top before left, the reverse of QWidget::move; swapped arguments would compile unnoticed.
bool CResizableDialog::MoveControlTo(QWidget* control, int top, int left) {
  if (control == nullptr) {
    return false;
  }
  control->move(left, top);
  return true;
}

bool CResizableDialog::RepaintControl(QWidget* control) {
  if (control == nullptr || !control->isEnabled()) {
    return false;
  }
  control->update();
  return true;
}

// Turns a point in dialog coordinates into a mouse event for the grip, and returns false when the
// grip does not contain it. The event is queued, so the grip reacts after this returns.
bool CResizableDialog::PostMouseToGrip(QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers flags, int x,
                                       int y) {
  const QPoint point = m_grip.mapFrom(this, QPoint(x, y));
  if (!m_grip.ContainsPoint(point)) {
    return false;
  }
  const QPointF local(point);
  const QPointF global(m_grip.mapToGlobal(point));
  // Qt expects the buttons held after the event, so a press includes its button and a release does
  // not.
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
  // postEvent takes ownership, so the event must be on the heap and is not deleted here.
  QCoreApplication::postEvent(&m_grip, new QMouseEvent(type, local, global, button, buttons, flags));
  return true;
}

bool CResizableDialog::ForwardLButtonDownToGrip(Qt::KeyboardModifiers flags, int x, int y) {
  return PostMouseToGrip(QEvent::MouseButtonPress, Qt::LeftButton, flags, x, y);
}

bool CResizableDialog::ForwardLButtonUpToGrip(Qt::KeyboardModifiers flags, int x, int y) {
  return PostMouseToGrip(QEvent::MouseButtonRelease, Qt::LeftButton, flags, x, y);
}

bool CResizableDialog::ForwardMouseMoveToGrip(Qt::KeyboardModifiers flags, int x, int y) {
  return PostMouseToGrip(QEvent::MouseMove, Qt::NoButton, flags, x, y);
}

// --- toolbar ------------------------------------------------------------------------

int CResizableDialog::CreateCommandTarget() {
  m_toolBar->CreateCommandTarget();
  return 1;
}

CCommandTable* CResizableDialog::GetCommandTarget() const { return m_toolBar->Table(); }

bool CResizableDialog::LoadToolBarImages(int /*toolBarId*/, int normal, int hot, int disabled, int iconSize) {
  return m_toolBar->LoadImages(normal, hot, disabled, iconSize);
}

bool CResizableDialog::CreateToolBar(int titleId, int toolBarId, int normal, int hot, int disabled, int position,
                                     int iconSize) {
  if (!m_toolBar->Create(GetOwnerFrame(), titleId, toolBarId, normal, hot, disabled, iconSize)) {
    return false;
  }
  // The orientation has to be set before RepositionBars, which chooses the edge by it. Any
  // position other than left gives a horizontal bar.
  m_toolBar->ToolBar()->setOrientation(position == kBarPositionLeft ? Qt::Vertical : Qt::Horizontal);
  RepositionBars();
  return true;
}

// Returns the bar even while it is hidden, unlike the layout code, which goes by ShownToolBar.
CCommandToolBar* CResizableDialog::GetToolBar() const { return m_toolBar->ToolBar(); }

bool CResizableDialog::SetToolbarButtonCaption(int command) { return m_toolBar->SetButtonCaption(command); }

// The position is read back from the bar's orientation, not stored; -1 means no bar is shown.
int CResizableDialog::ToolBarPosition() const {
  const CCommandToolBar* toolBar = m_toolBar->ShownToolBar();
  if (toolBar == nullptr) {
    return -1;
  }
  return toolBar->orientation() == Qt::Vertical ? kBarPositionLeft : kBarPositionTop;
}

void CResizableDialog::RepositionBars() {
  if (CCommandToolBar* toolBar = m_toolBar->ShownToolBar()) {
    // The hint supplies the bar's thickness; its length follows the dialog.
    const QSize hint = toolBar->sizeHint();
    if (toolBar->orientation() == Qt::Vertical) {
      toolBar->setGeometry(0, 0, hint.width(), height());
    } else {
      toolBar->setGeometry(0, 0, width(), hint.height());
    }
  }
  m_grip.Place(0, 0, width(), height());
  // Raised last, so a bar reaching the corner does not cover the grip.
  m_grip.raise();
}

// Options set on the dialog take precedence over the owner frame's; the result may be null, and
// callers check for it.
COptions* CResizableDialog::GetOptions() const {
  if (m_options != nullptr) {
    return m_options;
  }
  return GetOwnerFrame() != nullptr ? GetOwnerFrame()->GetOptions() : nullptr;
}

bool CResizableDialog::SaveToolBarLayout(int key, int /*sectionId*/) {
  COptions* options = GetOptions();
  const CCommandToolBar* toolBar = m_toolBar->ToolBar();
  if (options == nullptr || toolBar == nullptr) {
    return false;
  }
  const QString state = toolBar->SaveState();
  // An empty state is not written, so it does not replace a layout saved before.
  if (state.isEmpty()) {
    return false;
  }
  return options->SetDialogLayout(key, FromQString(state, false));
}

bool CResizableDialog::RestoreToolBarLayout(int key, int /*sectionId*/) {
  COptions* options = GetOptions();
  CCommandToolBar* toolBar = m_toolBar->ToolBar();
  if (options == nullptr || toolBar == nullptr) {
    return false;
  }
  CCoreString text;
  if (!options->GetDialogLayout(key, text) || text.IsEmpty()) {
    return false;
  }
  if (!toolBar->RestoreState(ToQString(text))) {
    return false;
  }
  // Restoring does not resize the dialog, so the two layout steps resizeEvent would take are run
  // here by hand.
  RepositionBars();
  OnResized();
  return true;
}
