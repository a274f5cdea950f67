#include "centralserver/CentralServerNotificationManager.h"

CCentralServerNotificationManager::~CCentralServerNotificationManager() { (void)Shutdown(); }
