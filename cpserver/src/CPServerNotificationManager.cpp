#include "cpserver/CPServerNotificationManager.h"

CCPServerNotificationManager::~CCPServerNotificationManager() { (void)Shutdown(); }

void CCPServerNotificationManager::DeliverNotification(const CCommNotificationEntry& /*entry*/) {}
