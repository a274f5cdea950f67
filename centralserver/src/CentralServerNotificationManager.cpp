#include "centralserver/CentralServerNotificationManager.h"

CCentralServerNotificationManager::~CCentralServerNotificationManager() { (void)Shutdown(); }

void CCentralServerNotificationManager::DeliverNotification(const CCommNotificationEntry& entry) {
  if (m_sink) m_sink(entry);
}
