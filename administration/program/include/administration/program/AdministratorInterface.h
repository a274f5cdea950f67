#pragma once
// CAdministratorInterface: the administration connection with the
// administrator's hooks. The library calls hooks 1 to 5 on its own
// threads, so they only post to the main frame: a close or a system change
// posts the frame's refresh, a lost connection its connection-lost
// message, notification 80 its six integers; notification 274 is dropped.
// Hooks 6 and 7 run on the request thread and go to the frame's wait box
// policy. Without a frame the library's own hooks run.
//
// Thread safety: the hooks on any thread; SetFrame on the GUI thread while
// no request runs.

#include <atomic>
#include <cstdint>
#include <memory>

#include "administration/library/AdminInterface.h"

class CMainFrame;

class CAdministratorInterface : public CAdminInterface {
 public:
  // manager: the connection's context manager, null for the transport's.
  // timings: the bounds of the service operations (tests shorten them).
  explicit CAdministratorInterface(std::unique_ptr<CCommTransactionContextManager> manager = nullptr,
                                   CAdminServiceTimings timings = {});
  // Disconnects while the hooks' frame pointer is cleared.
  ~CAdministratorInterface() override;

  void SetFrame(CMainFrame* frame) { m_frame.store(frame); }
  [[nodiscard]] CMainFrame* GetFrame() const { return m_frame.load(); }

  void OnConnectionClosed() override;
  void OnConnectionLost() override;
  void OnSystemChanged() override;
  void OnIntegrityCheckNotification(int32_t state, int32_t progress, int32_t count, int32_t dataServerId,
                                    int32_t databaseIdLow, int32_t databaseIdHigh) override;
  void OnBackupCompletedNotification(int32_t dataServerId, int32_t databaseIdLow, int32_t databaseIdHigh) override;
  [[nodiscard]] bool ContinueWaiting(CCommTransactionContext& context, int32_t elapsedMs) override;
  void OnWaitEnded(CCommTransactionContext& context, int32_t result) override;

 private:
  std::atomic<CMainFrame*> m_frame{nullptr};
};
