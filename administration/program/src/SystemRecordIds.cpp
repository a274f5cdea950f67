/*
 * Keeps the ids of a connection point server, a data server and a database in place of pointers to
 * their records. The finders look the records up in the view's tree again, and give null if the
 * view or the entry is missing.
 */
#include "administration/program/SystemRecordIds.h"

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/program/SystemView.h"
#include "administration/program/SystemViewDisplay.h"

CSystemRecordIds::CSystemRecordIds(const CAdminDataCPServer* cpServer, const CAdminDataDataServer* dataServer,
                                   const CAdminDataDatabase* database) {
  if (cpServer == nullptr) {
    return;
  }
  cp = static_cast<int32_t>(cpServer->id);
  if (dataServer == nullptr) {
    return;
  }
  ds = static_cast<int32_t>(dataServer->id);
  // The ids are filled from the top down and stop at the first null record; a missing database
  // alone is stored as -1.
  db = database != nullptr ? database->id : -1;
}

CAdminDataCPServer* CSystemRecordIds::FindCPServer(CSystemView* view) const {
  CSystemViewDisplayEntry* entry = view != nullptr && cp != -1 ? view->GetDisplay().FindCPServerEntry(cp) : nullptr;
  return entry != nullptr ? static_cast<CAdminDataCPServer*>(entry->GetRecord()) : nullptr;
}

CAdminDataDataServer* CSystemRecordIds::FindDataServer(CSystemView* view) const {
  CSystemViewDisplayEntry* entry =
      view != nullptr && HasServers() ? view->GetDisplay().FindDataServerEntry(cp, ds) : nullptr;
  return entry != nullptr ? static_cast<CAdminDataDataServer*>(entry->GetRecord()) : nullptr;
}
