/*
 * Splits a container widget into a panel column at the left and one hosted pane in the remaining
 * width. LayOut fits the container to the owner frame's view rectangle and then places both parts,
 * and paintEvent starts it again when the height no longer matches. The container owns the pane
 * and deletes it in RemovePane, through which replacing, closing, resetting and destruction go.
 * The owner frame must be set before Create or LayOut can succeed.
 */
#include "gui/TaskPanelControlContainer.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

#include "gui/ApplicationMainFrame.h"
#include "gui/TaskPanelBase.h"
#include "platform/gui/CommandTable.h"

// --- CTaskPanelControlBase ---------------------------------------------------------------

CTaskPanelControlBase::CTaskPanelControlBase() { SetBorderDrawn(false); }

CTaskPanelControlBase::~CTaskPanelControlBase() = default;

// SetHostedPane sets the container and the owner frame before it calls this. With either one
// missing the geometry stays as it was.
bool CTaskPanelControlBase::FitToParent() {
  if (GetOwnerFrame() == nullptr || m_container == nullptr) {
    return false;
  }
  setGeometry(m_container->GetPaneRect().ToQRect());
  RepositionBars();
  return true;
}

bool CTaskPanelControlBase::UpdateToolBarStates() {
  if (GetToolBar() == nullptr || GetCommandTarget() == nullptr) {
    return false;
  }
  GetCommandTarget()->UpdateAll();
  return true;
}

// The wheel over a pane scrolls the task panel beside it, and the pane's own wheel handling runs
// when there is no panel.
void CTaskPanelControlBase::wheelEvent(QWheelEvent* event) {
  if (m_container == nullptr || m_container->GetTaskPanel() == nullptr) {
    CNativeDisplayControl::wheelEvent(event);
    return;
  }
  m_container->GetTaskPanel()->WheelBy(event->angleDelta().y());
  event->accept();
}

// --- CTaskPanelControlContainer ------------------------------------------------------------

CTaskPanelControlContainer::CTaskPanelControlContainer() {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CTaskPanelControlContainer::~CTaskPanelControlContainer() {
  RemovePane();
  m_offScreen.Release();
}

// The widget starts with an empty rectangle and gets its real one from LayOut. Visibility comes
// from m_shown, so a SetShown call made before Create still counts.
bool CTaskPanelControlContainer::Create(QWidget* parent, int id) {
  if (parent == nullptr || m_ownerFrame == nullptr) {
    return false;
  }
  setParent(parent);
  setObjectName(QString::number(id));
  setGeometry(0, 0, 0, 0);
  setVisible(m_shown);
  return true;
}

// Takes ownership of the pane. Null just removes the present one.
void CTaskPanelControlContainer::SetHostedPane(CTaskPanelControlBase* pane) {
  RemovePane();
  if (pane == nullptr) {
    return;
  }
  m_pane.reset(pane);
  pane->SetContainer(this);
  if (pane->parentWidget() != this) {
    pane->setParent(this);
  }
  // An owner frame that the pane already has is kept. One must be there before FitToParent, which
  // otherwise refuses.
  if (pane->GetOwnerFrame() == nullptr) {
    pane->SetOwnerFrame(m_ownerFrame);
  }
  pane->FitToParent();
  pane->show();
}

bool CTaskPanelControlContainer::LayOut() {
  if (m_ownerFrame == nullptr) {
    return false;
  }
  // The container is sized first, because GetPaneRect derives the pane's rectangle from width()
  // and height().
  setGeometry(m_ownerFrame->GetViewRect());
  if (m_taskPanel != nullptr) {
    m_taskPanel->PlaceInContainer();
  }
  if (m_pane != nullptr) {
    m_pane->FitToParent();
  }
  return true;
}

void CTaskPanelControlContainer::SetShown(bool shown) {
  m_shown = shown;
  setVisible(shown);
}

CPixelRect CTaskPanelControlContainer::GetPanelRect() const {
  return CPixelRect(0, 0, m_panelColumnWidth, height());
}

CPixelRect CTaskPanelControlContainer::GetPaneRect() const {
  return CPixelRect(m_panelColumnWidth, 0, width(), height());
}

bool CTaskPanelControlContainer::Redraw() {
  update();
  return true;
}

bool CTaskPanelControlContainer::CheckResize() {
  if (m_ownerFrame == nullptr || height() == m_ownerFrame->GetViewRect().height()) {
    return false;
  }
  return LayOut();
}

bool CTaskPanelControlContainer::CanChangePane() { return m_pane == nullptr || m_pane->CanBeReplaced(); }

bool CTaskPanelControlContainer::ClosePane() {
  RemovePane();
  return true;
}

// Unlike ClosePane, this also forgets the pane id.
bool CTaskPanelControlContainer::ResetPane() {
  m_currentPaneId = 0;
  RemovePane();
  return true;
}

bool CTaskPanelControlContainer::PaintEmptyPane() {
  if (m_screen == nullptr) {
    return false;
  }
  m_offScreen.SetTargetWindow(this);
  m_offScreen.SetBackgroundColour(EmptyPaneColour());
  if (!m_offScreen.Create() || !m_offScreen.FillBackground(false)) {
    return false;
  }
  // With a column of 200 and a width of 800, the pane is 600 wide and is drawn at x = 200.
  const CPixelRect pane = GetPaneRect();
  m_screen->drawImage(QPoint(pane.left, 0), m_offScreen.Image(), QRect(0, 0, pane.Width(), pane.Height()));
  m_offScreen.Release();
  return true;
}

bool CTaskPanelControlContainer::SetItemEnabled(uint64_t groupKey, int itemId, bool enabled) {
  return m_taskPanel != nullptr && m_taskPanel->SetItemEnabled(groupKey, itemId, enabled);
}

bool CTaskPanelControlContainer::QueryPane() { return m_pane != nullptr && m_pane->QueryPaneState(); }

// Returns false with no pane hosted, and then leaves the panel's selection alone.
bool CTaskPanelControlContainer::RemovePane() {
  if (m_pane == nullptr) {
    return false;
  }
  // The pane's close hook runs while it is whole.
  m_pane->close();
  m_pane.reset();
  if (m_taskPanel != nullptr) {
    m_taskPanel->ClearSelection();
  }
  update();
  return true;
}

void CTaskPanelControlContainer::paintEvent(QPaintEvent* /*event*/) {
  CheckResize();
  if (m_pane != nullptr) {
    // The pane is a child: Qt paints it after the container.
    return;
  }
  QPainter screen(this);
  // The painter is a local, so m_screen is valid just for this call. Setting it back to null makes
  // PaintEmptyPane refuse at other times.
  m_screen = &screen;
  PaintEmptyPane();
  m_screen = nullptr;
}

void CTaskPanelControlContainer::keyPressEvent(QKeyEvent* event) {
  if (m_pane == nullptr) {
    QWidget::keyPressEvent(event);
    return;
  }
  m_pane->OnPaneKeyDown(event->key(), event->count(), event->modifiers());
}

void CTaskPanelControlContainer::wheelEvent(QWheelEvent* event) {
  if (m_taskPanel == nullptr) {
    // An ignored wheel event goes on to the parent widget.
    event->ignore();
    return;
  }
  m_taskPanel->WheelBy(event->angleDelta().y());
  event->accept();
}

void CTaskPanelControlContainer::closeEvent(QCloseEvent* event) {
  RemovePane();
  QWidget::closeEvent(event);
}
