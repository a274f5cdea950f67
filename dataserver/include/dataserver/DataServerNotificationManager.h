#pragma once
// CDataServerNotificationManager: the data server's notification queue. The
// server object queues what the databases and the server-level handlers
// notice (CDataServerInterface::QueueNotification); every 750 ms its timer
// thread hands each entry to the link list, which sends it to every
// registered connection point server: kind 2 as 51, 3 as 80, 4 as 274, 5 as
// 295 and 6 as 294.
//
// Thread safety: as CCommNotificationManager; the links are set before
// delivery starts. Lock order: the queue lock, then the link lock.

#include <atomic>

#include "dataserver/DataServerNotification.h"
#include "dataserver/notifications/CommNotificationManager.h"

class CDataServerCPInterfaceManager;

class CDataServerNotificationManager : public CCommNotificationManager {
 public:
  CDataServerNotificationManager();
  // Shutdown first: ticks call DeliverNotification.
  ~CDataServerNotificationManager() override;

  // Borrowed; null delivers nothing.
  void SetLinks(CDataServerCPInterfaceManager* links);

  // The notification as its queue entry; false when it was not queued (a
  // kind it does not know, a rights notification without projects).
  [[nodiscard]] bool QueueServerNotification(const CDataServerNotification& notification);

  // Sends entry to every link, by its kind; other kinds send nothing.
  void DeliverNotification(const CCommNotificationEntry& entry) override;

 private:
  std::atomic<CDataServerCPInterfaceManager*> m_links{nullptr};
};
