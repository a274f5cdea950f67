/*
 * Copies the tree of CP servers, their data servers and databases from the administration
 * interface into plain values. The CP servers are listed first, then each one's data servers are
 * asked for by its id. Every list is read, its iteration ended and its records deleted before the
 * next request, so the result holds no pointers to the records.
 */
#include "setup/SetupServerLists.h"

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/library/AdminInterface.h"
#include "foundation/CoreList.h"

namespace {

// A null buffer becomes an empty string, since std::string must not be built from null.
std::string TextOf(const CCoreString& text) {
  const char* buffer = const_cast<CCoreString&>(text).GetBuffer();
  return buffer != nullptr ? std::string(buffer) : std::string();
}

}  // namespace

// Fails only when the CP servers cannot be listed. A failure for one CP server is kept in its
// listed member and the remaining ones are still read.
bool ReadSetupServerLists(CAdminInterface& admin, std::vector<CSetupCPServer>* out) {
  out->clear();
  CCoreList cpList;
  const bool listed = admin.GetCPServers(&cpList);
  for (void* p = cpList.IterFirst(); p != nullptr; p = cpList.IterNext()) {
    CSetupCPServer cp;
    cp.id = static_cast<int32_t>(static_cast<CAdminDataBase*>(p)->id);
    out->push_back(cp);
  }
  cpList.IterEnd();
  DeleteAdminRecords(cpList);
  // Checked only after the records are deleted, so a failed call that filled part of the list is
  // cleaned up too. The entries already copied stay in out.
  if (!listed) return false;
  for (CSetupCPServer& cp : *out) {
    CCoreList dsList;
    cp.listed = admin.GetDataServersAndDatabases(cp.id, &dsList);
    for (void* p = dsList.IterFirst(); p != nullptr; p = dsList.IterNext()) {
      auto* record = static_cast<CAdminDataDataServer*>(p);
      CSetupDataServer ds;
      ds.id = static_cast<int32_t>(record->id);
      ds.connected = record->connected != 0;
      for (CAdminDataDatabase* db = record->GetFirstDatabase(); db != nullptr; db = record->GetNextDatabase()) {
        ds.databases.push_back({db->id, TextOf(db->name), db->open != 0});
      }
      record->EndDatabaseIteration();
      cp.dataServers.push_back(std::move(ds));
    }
    dsList.IterEnd();
    DeleteAdminRecords(dsList);
  }
  return true;
}
