// The frame's request operations for its dialogs. Each answers its fixed
// failure value, sending nothing, while the connection is down.
#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDatabaseBackup.h"
#include "administration/program/MainFrame.h"
#include "foundation/GlobalOptions.h"

bool CMainFrame::GetGroups(CCoreList* list) { return IsConnected() && m_comms.GetGroups(list); }

int32_t CMainFrame::AddGroup(const CCoreString& name, const CCoreString& description, int32_t* groupId) {
  // An empty name gets the same answer as a closed connection, and groupId is left untouched in
  // both cases.
  if (!IsConnected() || name.IsEmpty()) {
    return 2;
  }
  return m_comms.AddGroup(name, description, groupId);
}

bool CMainFrame::EditGroup(int32_t groupId, const CCoreString& name, const CCoreString& description) {
  // The library answers with a number here and nonzero counts as success. An empty name is turned
  // away without a request, as in AddGroup, but the caller sees plain false and can't tell the
  // reasons apart.
  return IsConnected() && !name.IsEmpty() && m_comms.EditGroup(groupId, name, description) != 0;
}

bool CMainFrame::DeleteGroup(int32_t groupId) {
  // -1 stands for "no group" and is refused before anything is sent.
  return IsConnected() && groupId != -1 && m_comms.DeleteGroup(groupId) != 0;
}

int32_t CMainFrame::CopyGroup(int32_t groupId, const CCoreString& newName) {
  // Any one of the three conditions is enough for answer 2; otherwise the library's own code is
  // passed through unchanged.
  if (!IsConnected() || groupId == -1 || newName.IsEmpty()) {
    return 2;
  }
  return m_comms.CopyGroup(groupId, newName);
}

bool CMainFrame::GetGroupRights(CAdminDataGroup* group, CUserRightsManager* rights) {
  // When the connection is down, group and rights are not touched, so their contents mean
  // something just after true.
  return IsConnected() && m_comms.GetGroupRights(group, rights);
}

bool CMainFrame::SetGroupRights(const CAdminDataGroup& group, const CUserRightsManager& rights) {
  // Two steps in a fixed order: the rights are stored first, and the policy is applied for that
  // group only if this succeeded. The result of the second step is ignored, so true means that the
  // rights were stored.
  if (!IsConnected() || m_comms.SetGroupRights(group, rights) == 0) {
    return false;
  }
  (void)m_comms.ApplyGroupPolicy(group.groupId);
  return true;
}

bool CMainFrame::GetUsers(CCoreList* list, uint8_t activeOnly) {
  return IsConnected() && m_comms.GetUsers(list, activeOnly);
}

bool CMainFrame::GetDatabaseUsers(int32_t cp, int32_t ds, int64_t db, CCoreList* list) {
  return IsConnected() && m_comms.GetDatabaseUsers(cp, ds, db, list);
}

int32_t CMainFrame::AddUser(const CCoreString& name, const CCoreString& fullName, const CCoreString& password,
                            int64_t* userId) {
  // The fixed failure value is 3 here, not the 2 of the group operations; callers must read the
  // codes per operation. Unlike AddGroup, an empty name is not stopped here but goes to the
  // library.
  if (!IsConnected()) {
    return 3;
  }
  return m_comms.AddUser(name, fullName, password, userId);
}

bool CMainFrame::EditUser(int64_t userId, const CCoreString& name, const CCoreString& fullName,
                          const CCoreString& password) {
  // Folds the library's number into true or false, so a dialog can't show a more precise reason
  // for a failed edit.
  return IsConnected() && m_comms.EditUser(userId, name, fullName, password) != 0;
}

bool CMainFrame::DeleteUser(int64_t userId) { return IsConnected() && m_comms.DeleteUser(userId) != 0; }

bool CMainFrame::SetUserGroup(int64_t userId, int32_t groupId) {
  return IsConnected() && m_comms.SetUserGroup(userId, groupId) != 0;
}

bool CMainFrame::ForceLogOut(int64_t userId) { return IsConnected() && m_comms.ForceLogOut(userId) != 0; }

bool CMainFrame::UpdateUserAssignments(int32_t cp, int32_t ds, int64_t db, CCoreList& databaseUserIds,
                                       CCoreList& systemUserIds) {
  // The two lists travel in one request, so the caller has to fill both before the call.
  return IsConnected() && m_comms.UpdateUserAssignments(cp, ds, db, databaseUserIds, systemUserIds) != 0;
}

bool CMainFrame::SetDatabaseUsers(int32_t cp, int32_t ds, CCoreList& users) {
  CGlobalOptions options;
  // The global options are fetched first, because their additional text goes along with the user
  // list. If they can't be read, no users are set. This makes two requests, and the connection can
  // fail between them.
  if (!IsConnected() || !m_comms.GetGlobalOptions(&options)) {
    return false;
  }
  return m_comms.SetDatabaseUsers(cp, ds, users, options.GetAdditionalText()) != 0;
}

// For dialogs that manage the editing lock themselves. RunWithUserEditLock doesn't come through
// here but asks the connection directly, so a change made here does not reach it. Each successful
// call needs its EndUserEdit.
bool CMainFrame::BeginUserEdit() { return IsConnected() && m_comms.BeginUserEdit() != 0; }

bool CMainFrame::EndUserEdit() { return IsConnected() && m_comms.EndUserEdit() != 0; }

bool CMainFrame::ResetProjectRights(int32_t cp, int32_t ds, int64_t db, int64_t projectId, CCoreList* list) {
  // The library's answer is already a bool and is passed on as it is; list is left alone when
  // there is no connection.
  return IsConnected() && m_comms.ResetProjectRights(cp, ds, db, projectId, list);
}

bool CMainFrame::EnableProjectOnly(int32_t cp, int32_t ds, int64_t db, int64_t projectId, uint8_t workspaces,
                                   CCoreList* list) {
  return IsConnected() && m_comms.EnableProjectOnly(cp, ds, db, projectId, workspaces, list);
}

bool CMainFrame::GetBackupSettings(int32_t cp, int32_t ds, int64_t db, CAdminDatabaseBackup* backup) {
  // backup is filled by the library; after false the caller should not rely on its contents.
  return IsConnected() && m_comms.GetBackupSettings(cp, ds, db, backup);
}

bool CMainFrame::SetBackupSettings(int32_t cp, int32_t ds, int64_t db, const CAdminDatabaseBackup& backup) {
  return IsConnected() && m_comms.SetBackupSettings(cp, ds, db, backup) != 0;
}

bool CMainFrame::StartBackup(int32_t cp, int32_t ds, int64_t db) {
  // True tells that the library accepted the call with a nonzero answer.
  return IsConnected() && m_comms.StartBackup(cp, ds, db) != 0;
}

int32_t CMainFrame::RestoreArchive(int32_t cp, int32_t ds, const CCoreString& archive, const CCoreString& folder,
                                   const CCoreString& databaseName) {
  // 7 is this operation's own value for a closed connection. Archive, folder and database name are
  // not checked here, so empty ones reach the library.
  if (!IsConnected()) {
    return 7;
  }
  return m_comms.RestoreArchive(cp, ds, archive, folder, databaseName);
}

bool CMainFrame::UndoAllCheckouts(int32_t cp, int32_t ds, int64_t db, int64_t projectId) {
  return IsConnected() && m_comms.UndoAllCheckouts(cp, ds, db, projectId) != 0;
}

bool CMainFrame::CancelMerge(int32_t cp, int32_t ds, int64_t db, int64_t projectId) {
  return IsConnected() && m_comms.CancelMerge(cp, ds, db, projectId) != 0;
}

// AfterLogIn calls this from the work half of a request, so it must not touch any widgets.
bool CMainFrame::GetGlobalOptions(CGlobalOptions* options) { return IsConnected() && m_comms.GetGlobalOptions(options); }
