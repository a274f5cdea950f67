#pragma once
// CAdminIncomingRouter: the router of the administration connection. The
// central server's one-way notifications become calls of the owning
// CAdminInterface's hooks; every other request is answered "not handled"
// (TransactionNotHandledReply, 70 bytes, P+0 = 0, the request's header ids).
//
//   type  payload (P+n, int32 each)                          hook
//   49    none                                               3 OnSystemChanged ()
//   80    P+0 data server id, P+4 database id low, P+8 high, 4 OnIntegrityCheckNotification
//         P+12 inconsistencies found and fixed, P+16           (state, progress, count,
//         progress percent, P+20 state (1 finished)            data server, db low, db high)
//   274   P+0 data server id, P+4 database id low, P+8 high  5 OnBackupCompletedNotification
//                                                              (P+0, P+4, P+8)
// An 80 with fewer than 24 payload bytes, or a 274 with fewer than 12, is
// released without its hook. A notification is never answered; each is
// released once handled.
//
// Thread safety: the hooks run on the router's thread, one notification
// at a time in arrival order. The sink is set before the router starts.

#include <atomic>
#include <cstdint>

#include "transport/CommTransactionRouter.h"

class CAdminInterface;

class CAdminIncomingRouter : public CCommTransactionRouter {
 public:
  CAdminIncomingRouter() = default;
  ~CAdminIncomingRouter() override;

  // Borrowed; null skips the hooks only.
  void SetSink(CAdminInterface* sink) { m_sink.store(sink); }
  [[nodiscard]] CAdminInterface* GetSink() const { return m_sink.load(); }

 protected:
  // False for a null context, one without a request frame, or while no
  // context manager is set (the base then releases it).
  [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override;

 private:
  bool HandleSystemChanged(CCommTransactionContext* context);
  bool HandleIntegrityCheck(CCommTransactionContext* context);
  bool HandleBackupCompleted(CCommTransactionContext* context);
  // Gives a handled notification back to the context manager; true.
  bool Release(CCommTransactionContext* context);

  std::atomic<CAdminInterface*> m_sink{nullptr};
};
