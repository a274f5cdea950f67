// CAdminInterface::ApplyGroupPolicy: the walk over every connected
// connection point server, its data servers and their databases that
// reassigns the workspaces of a group's users, so that they take the
// group's rights.
#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/library/AdminInterface.h"
#include "foundation/CoreOptimizedMap.h"

// Returns true once at least one workspace was reassigned, even if other requests failed. A
// server, database or workspace that cannot be read is passed over and the walk goes on. False
// also covers no connection, no user list and a group without users.
bool CAdminInterface::ApplyGroupPolicy(int32_t groupId) {
  if (!IsConnected()) return false;
  CCoreList users;
  if (!GetUsers(&users, 1)) {
    DeleteAdminRecords(users);
    return false;
  }
  // The group's users by id; the map owns them from here on.
  CCoreOptimizedMap members;
  for (void* p = users.IterFirst(); p != nullptr; p = users.IterNext()) {
    // Takes each record out of the list's care at once, so users outside the group and repeated
    // ids are freed at the end of their turn. The list must then be emptied with RemoveAll and not
    // DeleteAdminRecords, which would free them again.
    std::unique_ptr<CAdminDataUser> user(static_cast<CAdminDataUser*>(p));
    if (user->groupId != groupId || members.Lookup(user->userId) != nullptr) continue;
    // Copied before the move, because the order in which arguments are evaluated is not fixed.
    const int64_t id = user->userId;
    (void)members.AddOwned(id, std::move(user));
  }
  users.IterEnd();
  users.RemoveAll();
  if (members.GetCount() == 0) return false;

  bool reassigned = false;
  CCoreList cpServers;
  if (GetCPServers(&cpServers)) {
    for (void* p = cpServers.IterFirst(); p != nullptr; p = cpServers.IterNext()) {
      const auto* cpServer = static_cast<const CAdminDataCPServer*>(p);
      if (cpServer->connected == 0) continue;
      const auto cp = static_cast<int32_t>(cpServer->id);
      CCoreList dataServers;
      if (GetDataServersAndDatabases(cp, &dataServers)) {
        for (void* q = dataServers.IterFirst(); q != nullptr; q = dataServers.IterNext()) {
          auto* dataServer = static_cast<CAdminDataDataServer*>(q);
          const auto ds = static_cast<int32_t>(dataServer->id);
          for (CAdminDataDatabase* database = dataServer->GetFirstDatabase(); database != nullptr;
               database = dataServer->GetNextDatabase()) {
            CCoreList workspaces;
            if (GetWorkspaces(cp, ds, database->id, &workspaces)) {
              for (void* w = workspaces.IterFirst(); w != nullptr; w = workspaces.IterNext()) {
                const auto* workspace = static_cast<const CAdminDataWorkspace*>(w);
                if (members.Lookup(workspace->ownerUserId) == nullptr) continue;
                // The owner is passed as the user, so the workspace keeps its owner and only its
                // rights are renewed.
                if (ReassignWorkspace(cp, ds, database->id, workspace->id, workspace->ownerUserId)) reassigned = true;
              }
              workspaces.IterEnd();
            }
            DeleteAdminRecords(workspaces);
          }
          dataServer->EndDatabaseIteration();
        }
        dataServers.IterEnd();
      }
      DeleteAdminRecords(dataServers);
    }
    cpServers.IterEnd();
  }
  DeleteAdminRecords(cpServers);
  return reassigned;
}
