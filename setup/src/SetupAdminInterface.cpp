/*
 * Answers two questions for setup: whether a database name is already in use on a listed data
 * server, and whether a running transaction should be waited for any longer.
 */
#include "setup/SetupAdminInterface.h"

#include <strings.h>

#include "administration/library/AdminDataDataServer.h"
#include "setup/SetupServerLists.h"

CSetupAdminInterface::~CSetupAdminInterface() { Disconnect(); }

// Compares without regard to case, so "main" matches "Main". False also comes back when the CP
// servers cannot be listed.
bool CSetupAdminInterface::DatabaseNameExists(const CCoreString& name) {
  CCoreString wanted = name;
  const char* text = wanted.GetBuffer();
  std::vector<CSetupCPServer> servers;
  if (!ReadSetupServerLists(*this, &servers)) return false;
  for (const CSetupCPServer& cp : servers) {
    for (const CSetupDataServer& ds : cp.dataServers) {
      for (const CSetupDatabase& db : ds.databases) {
        if (::strcasecmp(db.name.c_str(), text == nullptr ? "" : text) == 0) return true;
      }
    }
  }
  return false;
}

// A lost connection ends the wait at once; otherwise it ends when elapsedMs reaches kMaxWaitMs.
bool CSetupAdminInterface::ContinueWaiting(CCommTransactionContext& /*context*/, int32_t elapsedMs) {
  return IsConnected() && elapsedMs < kMaxWaitMs;
}
