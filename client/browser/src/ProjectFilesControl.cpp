/*
 * Shows the project view and the file view side by side with a draggable splitter between them.
 * The shared state is m_position, the x coordinate of the bar's centre: dragging sets it,
 * ApplyLimits clamps it, and LayOut derives both view rectangles from it. Zero means that no
 * position has been chosen yet, and the first layout with a real size then reads it from the
 * client options. The views are borrowed: AttachViews remembers their former parents and
 * DetachViews returns them there.
 */
#include "client/browser/ProjectFilesControl.h"

#include <QResizeEvent>
#include <algorithm>

#include "client/app/BaseView.h"
#include "client/app/MainFrame.h"
#include "client/browser/ProjectFilesPanel.h"
#include "client/data/ClientInterfaceOptions.h"

CProjectFilesControl::CProjectFilesControl() { m_splitter.SetOrientation(1); }

// Attached views are Qt children of this control, and Qt deletes children along with their parent.
// Handing them back first keeps them alive for their former parents.
CProjectFilesControl::~CProjectFilesControl() { DetachViews(); }

bool CProjectFilesControl::CreateInParent(QWidget* parent, int id) {
  if (!CClientNativeDisplayControl::CreateInParent(parent, id)) return false;
  SetBorderDrawn(false);
  // Sized at once: the first layout takes the middle of the real width.
  (void)FitToParent();
  return m_splitter.Create(this, kSplitterId);
}

// Takes the owner pane's display rectangle as this control's geometry. A changed size reaches
// resizeEvent and so LayOut; without an owner or a parent the geometry stays as it was.
bool CProjectFilesControl::FitToParent() {
  if (m_owner == nullptr || GetParentWindow() == nullptr) return false;
  setGeometry(m_owner->DisplayRect().ToQRect());
  return true;
}

CPixelRect CProjectFilesControl::LayoutRect() const { return CPixelRect::FromQRect(rect()); }

// Pushes extent, limits and position into the splitter, lets it clamp, and reads the results back.
// The order matters, because clamping works on the values set just before it. The clamped value
// replaces m_position: 900 in a control 600 wide becomes 600 less kEdgeDistance, and widening the
// control later does not bring 900 back.
void CProjectFilesControl::ApplyLimits() {
  const CPixelRect area = LayoutRect();
  m_splitter.SetExtent(area.left, area.top, area.right, area.bottom);
  m_splitter.SetLimits(area.left + kEdgeDistance, area.right - kEdgeDistance);
  m_splitter.SetPosition(m_position);
  // A control narrower than twice the distance has the limits the wrong
  // way round: the splitter orders them before clamping.
  (void)m_splitter.ClampPosition();
  m_minimum = m_splitter.Minimum();
  m_maximum = m_splitter.Maximum();
  m_position = m_splitter.Position();
}

bool CProjectFilesControl::RestorePosition() {
  CMainFrame* frame = GetMainFrame();
  CClientInterfaceOptions* options = frame != nullptr ? frame->GetClientOptions() : nullptr;
  if (width() <= 0 || height() <= 0 || options == nullptr) return false;
  // The options object has one current user at a time, shared with other code. The name is kept so
  // that the selection can be put back after the pane sizes are read.
  const CCoreString previous = options->GetCurrentUserName();
  (void)options->SelectUser(kClientOptionsSection);
  int32_t first = 0;
  int32_t second = 0;
  const bool stored = options->GetMainWindowPaneSizes(first, second) && first > 0;
  if (!previous.IsEmpty()) (void)options->SelectUser(previous);
  // A stored size of zero or less counts as missing, and the bar then goes to the middle: a width
  // of 801 gives 400. The return value tells a stored position from this default.
  m_position = stored ? first : width() / 2;
  ApplyLimits();
  return stored;
}

bool CProjectFilesControl::SavePosition() {
  CMainFrame* frame = GetMainFrame();
  CClientInterfaceOptions* options = frame != nullptr ? frame->GetClientOptions() : nullptr;
  // A minimized window or a position that was never set is not written, so the value saved earlier
  // survives.
  if (GetParentWindow() == nullptr || options == nullptr || window()->isMinimized() || m_position <= 0) return false;
  const CCoreString previous = options->GetCurrentUserName();
  (void)options->SelectUser(kClientOptionsSection);
  (void)options->SetMainWindowPaneSizes(m_position, m_position);
  if (!previous.IsEmpty()) (void)options->SelectUser(previous);
  return options->Save();
}

bool CProjectFilesControl::LayOut() {
  if (GetParentWindow() == nullptr || m_owner == nullptr || m_projectView == nullptr || m_fileView == nullptr) {
    return false;
  }
  // An empty control has no middle yet: the position waits for a size.
  if (width() <= 0 || height() <= 0) return false;
  // Restoring waits until here because both the default and the clamping need a real width.
  if (m_position == 0) (void)RestorePosition();
  setUpdatesEnabled(false);
  ApplyLimits();
  const CPixelRect area = LayoutRect();
  // The bar is centred on m_position, so each view gives up half its thickness. With a thickness
  // of 6 and a position of 400, the project view ends at 397 and the file view starts at 403. The
  // std::max calls below keep widths from going negative in a very narrow control.
  const int half = CSplitterWindow::kThickness / 2;
  m_projectView->setGeometry(area.left, area.top, std::max(0, m_position - half - area.left), area.Height());
  const int right = m_position + half;
  m_fileView->setGeometry(right, area.top, std::max(0, area.right - right), area.Height());
  (void)m_splitter.LayOut();
  // The bar and the views are sibling widgets, so it is raised to stay on top where they overlap.
  m_splitter.raise();
  setUpdatesEnabled(true);
  update();
  return true;
}

void CProjectFilesControl::OnSplitterMoved(int position, int id) {
  if (id != kSplitterId || position == m_lastPosition) return;
  m_position = position;
  (void)LayOut();
  // LayOut may have clamped the position, so the value actually used is remembered rather than the
  // reported one. If 790 was clamped to 760, a following report of 760 is ignored.
  m_lastPosition = m_position;
}

void CProjectFilesControl::resizeEvent(QResizeEvent* event) {
  CClientNativeDisplayControl::resizeEvent(event);
  (void)LayOut();
}

bool CProjectFilesControl::AttachViews(CBaseView* projectView, CBaseView* fileView) {
  bool taken = false;
  const auto take = [this, &taken](CBaseView* view, QPointer<CBaseView>& held, QPointer<QWidget>& previous) {
    // A missing view or an occupied slot is skipped, so repeated calls are harmless and one side
    // can be attached later than the other.
    if (view == nullptr || held != nullptr) return;
    // Has to be read before setParent, which replaces it.
    previous = view->parentWidget();
    view->setParent(this);
    view->SetHostingPane(m_owner);
    // Qt hides a widget when its parent changes, so it must be shown again.
    view->show();
    held = view;
    taken = true;
  };
  take(projectView, m_projectView, m_previousProjectParent);
  take(fileView, m_fileView, m_previousFileParent);
  return taken;
}

void CProjectFilesControl::DetachViews() {
  // The view is hidden before it moves, so it does not appear in its old place. If the former
  // parent has been destroyed, its QPointer is null and the view is left without a parent.
  // Clearing both pointers makes a second call do nothing and frees the slot for AttachViews.
  const auto give = [](QPointer<CBaseView>& held, QPointer<QWidget>& previous) {
    if (held == nullptr) return;
    held->hide();
    held->setParent(previous);
    held->SetHostingPane(nullptr);
    held = nullptr;
    previous = nullptr;
  };
  give(m_projectView, m_previousProjectParent);
  give(m_fileView, m_previousFileParent);
}
