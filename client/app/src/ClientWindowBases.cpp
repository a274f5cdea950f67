/*
 * Gives the client's dialogs, resizable windows and panes their way to the main frame and its data
 * manager, and registers windows with the frame that owns them. The getters start from
 * GetOwnerFrame() and pass a missing frame on as null, which the state queries turn into false.
 * The dialog classes register in OnInitDialog() and unregister in their destructors.
 */
#include "client/app/ClientNonResizableDialog.h"

#include <QEvent>
#include <QWindowStateChangeEvent>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientNativeDisplayControl.h"
#include "client/app/ClientResizableDialog.h"
#include "client/app/ClientTaskPanelControlBase.h"
#include "client/app/MainFrame.h"

namespace {

// The cast gives null both for a null frame and for a frame of another class, so callers need a
// single check.
CMainFrame* MainFrameOf(CApplicationMainFrame* frame) { return dynamic_cast<CMainFrame*>(frame); }

// The manager belongs to the frame; the pointer must not be kept beyond the frame's life.
CClientDataManager* DataManagerOf(CMainFrame* frame) { return frame != nullptr ? &frame->GetDataManager() : nullptr; }

bool IsDatabaseOpen(const CClientDataManager* manager) {
  return manager != nullptr && manager->IsCurrentDatabaseOnline();
}

}  // namespace

void InstallClientDialogRegistration() {
  // The first function registers a dialog, the second unregisters it. Each looks up the owner
  // frame when it runs, so a dialog without one is passed over.
  SetDialogRegistrationHook(
      [](CDialogBase& dialog) {
        if (CApplicationMainFrame* frame = dialog.GetOwnerFrame()) {
          (void)frame->RegisterWindow(&dialog);
        }
      },
      [](CDialogBase& dialog) {
        if (CApplicationMainFrame* frame = dialog.GetOwnerFrame()) {
          (void)frame->UnregisterWindow(&dialog);
        }
      });
}

// --- fixed-size dialogs ------------------------------------------------------------

CClientNonResizableDialog::CClientNonResizableDialog(int templateId, QWidget* parent)
    : CNonResizableDialog(templateId, parent) {}

CClientNonResizableDialog::~CClientNonResizableDialog() {
  // Runs even if OnInitDialog() did not, so UnregisterWindow() can be given a window that was not
  // registered.
  if (GetOwnerFrame() != nullptr) {
    (void)GetOwnerFrame()->UnregisterWindow(this);
  }
}

bool CClientNonResizableDialog::OnInitDialog() {
  const bool result = CNonResizableDialog::OnInitDialog();
  if (GetOwnerFrame() != nullptr) {
    (void)GetOwnerFrame()->RegisterWindow(this);
  }
  // This is the base class's answer; the outcome of the registration does not change it.
  return result;
}

CMainFrame* CClientNonResizableDialog::GetMainFrame() const { return MainFrameOf(GetOwnerFrame()); }

CClientDataManager* CClientNonResizableDialog::GetDataManager() const { return DataManagerOf(GetMainFrame()); }

bool CClientNonResizableDialog::IsConnected() const {
  return GetMainFrame() != nullptr && GetMainFrame()->IsConnected();
}

bool CClientNonResizableDialog::IsCurrentDatabaseOpen() const { return IsDatabaseOpen(GetDataManager()); }

// --- resizable windows -------------------------------------------------------------

CClientResizableDialog::CClientResizableDialog(QWidget* parent, int templateId)
    : CResizableDialog(templateId, parent) {}

CClientResizableDialog::~CClientResizableDialog() {
  if (CApplicationMainFrame* frame = GetOwnerFrame()) {
    frame->setFocus();
    (void)frame->UnregisterWindow(this);
  }
}

bool CClientResizableDialog::OnInitDialog() {
  const bool result = CResizableDialog::OnInitDialog();
  if (GetOwnerFrame() != nullptr) {
    (void)GetOwnerFrame()->RegisterWindow(this);
  }
  return result;
}

void CClientResizableDialog::OnClosing() {
  if (CApplicationMainFrame* frame = GetOwnerFrame()) {
    frame->raise();
    frame->activateWindow();
  }
}

CMainFrame* CClientResizableDialog::GetMainFrame() const { return MainFrameOf(GetOwnerFrame()); }

CClientDataManager* CClientResizableDialog::GetDataManager() const { return DataManagerOf(GetMainFrame()); }

bool CClientResizableDialog::MinimizeMainFrame() {
  CApplicationMainFrame* frame = GetOwnerFrame();
  if (frame == nullptr) {
    return false;
  }
  // Read before minimizing. The return value tells whether the frame was visible until now, not
  // whether minimizing worked.
  const bool wasVisible = frame->isVisible();
  (void)MinimizeWindow(frame);
  return wasVisible;
}

bool CClientResizableDialog::IsConnected() const { return GetMainFrame() != nullptr && GetMainFrame()->IsConnected(); }

bool CClientResizableDialog::IsCurrentDatabaseOpen() const { return IsDatabaseOpen(GetDataManager()); }

// The qualified call goes straight to the base class, so an OnOK() override in a derived window is
// bypassed.
void CClientResizableDialog::AcceptAndClose() { CResizableDialog::OnOK(); }

void CClientResizableDialog::changeEvent(QEvent* event) {
  CResizableDialog::changeEvent(event);
  // The event also arrives when a window is restored or maximized; the second test limits this to
  // minimizing, which then takes the main frame along.
  if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    (void)MinimizeMainFrame();
  }
}

// --- panes -------------------------------------------------------------------------

CClientNativeDisplayControl::CClientNativeDisplayControl() = default;

CClientNativeDisplayControl::~CClientNativeDisplayControl() = default;

CMainFrame* CClientNativeDisplayControl::GetMainFrame() const { return MainFrameOf(GetOwnerFrame()); }

CClientDataManager* CClientNativeDisplayControl::GetDataManager() const { return DataManagerOf(GetMainFrame()); }

CClientTaskPanelControlBase::CClientTaskPanelControlBase() = default;

CClientTaskPanelControlBase::~CClientTaskPanelControlBase() = default;

// Returns true when the pane was fitted anew. Only the size is compared: a pane of 300 x 180
// offered 300 x 200 is refitted, while one that has just moved is left alone.
bool CClientTaskPanelControlBase::UpdateLayout() {
  if (GetOwnerFrame() == nullptr || GetContainer() == nullptr) {
    return false;
  }
  const CPixelRect offered = GetContainer()->GetPaneRect();
  if (offered.Width() == width() && offered.Height() == height()) {
    return false;
  }
  (void)FitToParent();
  return true;
}

QColor CClientTaskPanelControlBase::GetBackgroundColor() const {
  // Inside a container the pane takes the container's empty colour, otherwise white.
  return GetContainer() != nullptr ? CTaskPanelControlContainer::EmptyPaneColour() : QColor(255, 255, 255);
}

CMainFrame* CClientTaskPanelControlBase::GetMainFrame() const { return MainFrameOf(GetOwnerFrame()); }

CClientDataManager* CClientTaskPanelControlBase::GetDataManager() const { return DataManagerOf(GetMainFrame()); }

bool CClientTaskPanelControlBase::IsConnected() const {
  // Unlike the dialogs, which ask the frame's IsConnected(), a pane counts as connected once the
  // data manager reports a log-in.
  return GetDataManager() != nullptr && GetDataManager()->IsLoggedIn();
}

bool CClientTaskPanelControlBase::IsCurrentDatabaseOpen() const { return IsDatabaseOpen(GetDataManager()); }

// Null can mean no main frame or a frame without options, so callers have to check the result.
CClientInterfaceOptions* CClientTaskPanelControlBase::GetOptions() const {
  return GetMainFrame() != nullptr ? GetMainFrame()->GetClientOptions() : nullptr;
}
