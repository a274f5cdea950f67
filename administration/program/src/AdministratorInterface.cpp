/*
 * Passes events of the administration connection on to the main frame, mostly as posted
 * notifications. The handlers read m_frame once and test that copy, so the pointer cannot turn
 * null between test and call. Without a frame the events are dropped, except that waiting falls
 * back to the base class.
 */
#include "administration/program/AdministratorInterface.h"

#include <array>

#include "administration/program/MainFrame.h"

CAdministratorInterface::CAdministratorInterface(std::unique_ptr<CCommTransactionContextManager> manager,
                                                 CAdminServiceTimings timings)
    : CAdminInterface(std::move(manager), nullptr, timings) {}

CAdministratorInterface::~CAdministratorInterface() {
  // Cleared before disconnecting, so that events raised by the disconnect no longer reach the
  // frame.
  m_frame.store(nullptr);
  (void)Disconnect();
}

void CAdministratorInterface::OnConnectionClosed() {
  CAdminInterface::OnConnectionClosed();
  if (CMainFrame* frame = m_frame.load()) {
    frame->PostRefresh();
  }
}

void CAdministratorInterface::OnConnectionLost() {
  if (CMainFrame* frame = m_frame.load()) {
    frame->PostConnectionLost();
  }
}

void CAdministratorInterface::OnSystemChanged() {
  if (CMainFrame* frame = m_frame.load()) {
    frame->PostRefresh();
  }
}

void CAdministratorInterface::OnIntegrityCheckNotification(int32_t state, int32_t progress, int32_t count,
                                                           int32_t dataServerId, int32_t databaseIdLow,
                                                           int32_t databaseIdHigh) {
  if (CMainFrame* frame = m_frame.load()) {
    frame->PostIntegrityCheckNotification({state, progress, count, dataServerId, databaseIdLow, databaseIdHigh});
  }
}

void CAdministratorInterface::OnBackupCompletedNotification(int32_t /*dataServerId*/, int32_t /*databaseIdLow*/,
                                                            int32_t /*databaseIdHigh*/) {}

bool CAdministratorInterface::ContinueWaiting(CCommTransactionContext& context, int32_t elapsedMs) {
  CMainFrame* frame = m_frame.load();
  // The frame, when there is one, decides alone whether to go on waiting; the base is asked only
  // without it.
  return frame != nullptr ? frame->ContinueWaiting(elapsedMs) : CAdminInterface::ContinueWaiting(context, elapsedMs);
}

void CAdministratorInterface::OnWaitEnded(CCommTransactionContext& context, int32_t result) {
  if (CMainFrame* frame = m_frame.load()) {
    frame->EndWaiting();
    // The frame handled this wait in ContinueWaiting, so the base must not end it as well.
    return;
  }
  CAdminInterface::OnWaitEnded(context, result);
}
