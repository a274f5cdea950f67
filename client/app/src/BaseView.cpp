/*
 * Gives views a common base that reaches the main frame, its data manager and the project and file
 * views through m_frame. Each access checks for a null frame first, so a view without one answers
 * null or false.
 */
#include "client/app/BaseView.h"

#include <QKeyEvent>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "platform/gui/CommandTable.h"

CBaseView::CBaseView() : m_commands(std::make_unique<CCommandTable>()) {
  m_commands->Add(kCommandRefresh, [this] {
    // m_frame is read when the command runs, not when it is registered, so a frame set after
    // construction is the one refreshed.
    if (m_frame != nullptr) {
      m_frame->OnRefresh();
    }
  });
  m_commands->AttachTo(this);
  setFocusPolicy(Qt::StrongFocus);
}

CBaseView::~CBaseView() = default;

void CBaseView::SetBusy(bool busy) {
  m_busy = busy;
  setCursor(busy ? Qt::WaitCursor : Qt::ArrowCursor);
}

CClientDataManager* CBaseView::GetDataManager() const {
  return m_frame != nullptr ? &m_frame->GetDataManager() : nullptr;
}

CBaseView* CBaseView::GetProjectView() const { return m_frame != nullptr ? m_frame->GetProjectView() : nullptr; }

CBaseView* CBaseView::GetFileView() const { return m_frame != nullptr ? m_frame->GetFileView() : nullptr; }

bool CBaseView::AreFrameCommandsEnabled() const { return m_frame != nullptr && m_frame->AreFrameCommandsEnabled(); }

bool CBaseView::IsCurrentDatabaseAvailable() const {
  if (m_frame == nullptr || !m_frame->IsConnected()) {
    return false;
  }
  const CClientDataManager& manager = m_frame->GetDataManager();
  const int64_t id = manager.GetDatabaseId();
  return manager.GetDatabaseInterface() != nullptr && id != -1 && !manager.IsDatabaseBlocked(id);
}

bool CBaseView::RefreshProjectTreeState() {
  if (CBaseView* projects = GetProjectView()) {
    (void)projects->RefreshProjectState();
  }
  return false;
}

// The frame gets the key first; only a key it does not handle goes on to QWidget.
void CBaseView::keyPressEvent(QKeyEvent* event) {
  if (m_frame != nullptr && m_frame->HandleShortcutKey(this, *event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}
