#pragma once
// The administration records: plain data that the administration requests
// read out of the central server's replies, and that the administrator's
// views and dialogs keep in their lists and maps. Every record starts with
// its kind, fixed by its class, an id (-1 until set) and an owner (null; a
// database record points to the data server record that holds it).
//
//   kind  class                            filled by
//   0     CAdminDataCPServer               ListConnectionPointServers
//   1     CAdminDataDataServer             ListDataServers
//   2     CAdminDataDatabase               ListDataServers
//   3     CAdminDataProject                ListDatabaseProjects
//   4     CAdminDataWorkspace              ListWorkspaces
//   5     CAdminDataDataServerFolder       ListDataServerFolders
//   6     CAdminDataAdministrator          ListAdministrators
//   8     CAdminDataCPServerProperties     GetConnectionPointProperties
//   9     CAdminDataDataServerProperties   GetDataServerProperties
//   10    CAdminDataDatabaseProperties     GetDatabaseProperties
//   11    CAdminDataUser                   ListUsers
//   12    CAdminDataGroup                  ListGroups, GetGroupRights
//   13    CAdminDatabaseBackup             GetBackupSettings
//   14    CAdminDataDatabaseUser           ListDatabaseUserAssignments
//
// The data server record and its databases (AdminDataDataServer.h) and the
// backup settings (AdminDatabaseBackup.h) carry operations; the others are
// only their fields. Texts start empty, times are UTC FILETIMEs.
//
// Ownership: the request that reads a record creates it with new; from
// then on it belongs to the caller's list or map, which deletes it. Only a
// data server record owns other records (its databases).
//
// Thread safety: a record belongs to the thread that requested it.

#include <cstdint>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/CoreTime.h"
#include "transport/DefaultPorts.h"

inline constexpr int32_t kAdminKindCPServer = 0;
inline constexpr int32_t kAdminKindDataServer = 1;
inline constexpr int32_t kAdminKindDatabase = 2;
inline constexpr int32_t kAdminKindProject = 3;
inline constexpr int32_t kAdminKindWorkspace = 4;
inline constexpr int32_t kAdminKindDataServerFolder = 5;
inline constexpr int32_t kAdminKindAdministrator = 6;
inline constexpr int32_t kAdminKindCPServerProperties = 8;
inline constexpr int32_t kAdminKindDataServerProperties = 9;
inline constexpr int32_t kAdminKindDatabaseProperties = 10;
inline constexpr int32_t kAdminKindUser = 11;
inline constexpr int32_t kAdminKindGroup = 12;
inline constexpr int32_t kAdminKindDatabaseBackup = 13;
inline constexpr int32_t kAdminKindDatabaseUser = 14;

// The port a data server record starts with.

class CAdminDataBase {
 public:
  explicit CAdminDataBase(int32_t kind) : m_kind(kind) {}
  virtual ~CAdminDataBase();
  CAdminDataBase(const CAdminDataBase&) = delete;
  CAdminDataBase& operator=(const CAdminDataBase&) = delete;

  [[nodiscard]] int32_t GetKind() const { return m_kind; }

  // The record's own id where it has one (a server, database, project or
  // workspace); a server's int32 id is sign-extended.
  int64_t id = -1;
  // Borrowed: the record that holds this one.
  CAdminDataBase* owner = nullptr;

 private:
  int32_t m_kind;
};

// Deletes every record of list (records that the requests made, each a
// CAdminDataBase) and empties it.
void DeleteAdminRecords(CCoreList& list);

class CAdminDataCPServer : public CAdminDataBase {
 public:
  CAdminDataCPServer() : CAdminDataBase(kAdminKindCPServer) {}
  ~CAdminDataCPServer() override;

  // The server's link to the central server is up.
  uint8_t connected = 0;
  CCoreString name;
  CCoreString description;
  // Where the server's link came from; empty until it has connected.
  CCoreString address;
};

class CAdminDataProject : public CAdminDataBase {
 public:
  CAdminDataProject() : CAdminDataBase(kAdminKindProject) {}
  ~CAdminDataProject() override;

  CCoreString name;
  // 3 is a workspace.
  int32_t projectType = 0;
  int32_t subProjectCount = 0;
  uint8_t mergeActive = 0;
  uint8_t hasCheckOuts = 0;
};

class CAdminDataWorkspace : public CAdminDataBase {
 public:
  CAdminDataWorkspace() : CAdminDataBase(kAdminKindWorkspace) {}
  ~CAdminDataWorkspace() override;

  CCoreString name;
  int64_t ownerUserId = -1;
  int32_t cpServerId = -1;
  int32_t dataServerId = -1;
  int64_t databaseId = -1;
  // The project the data server finds for the workspace in its index.
  int64_t projectId = -1;
};

class CAdminDataDataServerFolder : public CAdminDataBase {
 public:
  CAdminDataDataServerFolder() : CAdminDataBase(kAdminKindDataServerFolder) {}
  ~CAdminDataDataServerFolder() override;

  // The sub-folder's own name, without the listed folder's path.
  CCoreString name;
  // The folder holds a database.
  uint8_t isDatabase = 0;
  // Only meaningful with isDatabase; not used by the administrator.
  uint8_t secondFlag = 0;
  // Only meaningful with isDatabase: it may be opened, renamed or deleted.
  uint8_t openable = 0;
  // The data server takes it as the place of a new or restored database.
  uint8_t usable = 1;
};

class CAdminDataAdministrator : public CAdminDataBase {
 public:
  CAdminDataAdministrator() : CAdminDataBase(kAdminKindAdministrator) {}
  ~CAdminDataAdministrator() override;

  CCoreString name;
  // What the central server listed.
  CCoreString password;
  uint8_t loggedIn = 0;
  uint8_t allowEditing = 1;
};

class CAdminDataCPServerProperties : public CAdminDataBase {
 public:
  CAdminDataCPServerProperties() : CAdminDataBase(kAdminKindCPServerProperties) {}
  ~CAdminDataCPServerProperties() override;

  int32_t dataServerCount = 0;
  int32_t databaseCount = 0;
  int32_t userPort = 0;
  QVFileTime startTime = GetCurrentUtcFileTime();
  int32_t userConnectionCount = 0;
  int64_t userTransactionCount = 0;
  int32_t droppedDataServerConnections = 0;
  int32_t droppedCentralServerConnections = 0;
  int64_t totalDatabaseSize = 0;
  int64_t totalOriginalVersionSize = 0;
  int64_t totalCompressedVersionSize = 0;
  int32_t totalProjects = 0;
  int32_t totalFiles = 0;
  int32_t totalFileVersions = 0;
  CCoreString hostName;
};

class CAdminDataDataServerProperties : public CAdminDataBase {
 public:
  CAdminDataDataServerProperties() : CAdminDataBase(kAdminKindDataServerProperties) {}
  ~CAdminDataDataServerProperties() override;

  int32_t databaseCount = 0;
  int32_t port = 0;
  QVFileTime startTime = GetCurrentUtcFileTime();
  int32_t cpServerConnectionCount = 0;
  int64_t totalTransactions = 0;
  int64_t totalDatabaseSize = 0;
  int64_t totalOriginalVersionSize = 0;
  int64_t totalCompressedVersionSize = 0;
  int32_t totalProjects = 0;
  int32_t totalFiles = 0;
  int32_t totalFileVersions = 0;
  CCoreString hostName;
};

class CAdminDataDatabaseProperties : public CAdminDataBase {
 public:
  CAdminDataDatabaseProperties() : CAdminDataBase(kAdminKindDatabaseProperties) {}
  ~CAdminDataDatabaseProperties() override;

  CCoreString name;
  CCoreString description;
  CCoreString path;
  int64_t databaseSize = 0;
  int64_t originalVersionSize = 0;
  int64_t compressedVersionSize = 0;
  int32_t totalProjects = 0;
  int32_t totalFiles = 0;
  int32_t totalFileVersions = 0;
  QVFileTime creationTime = GetCurrentUtcFileTime();
};

class CAdminDataUser : public CAdminDataBase {
 public:
  CAdminDataUser() : CAdminDataBase(kAdminKindUser) {}
  ~CAdminDataUser() override;

  int64_t userId = -1;
  QVFileTime creationTime = GetCurrentUtcFileTime();
  QVFileTime lastLogInTime = creationTime;
  // The central server's mark (ListUsers lists only these on request).
  uint8_t active = 1;
  int32_t logInCount = 0;
  // -1: no group.
  int32_t groupId = -1;
  uint8_t loggedIn = 0;
  CCoreString userName;
  // What the central server listed.
  CCoreString password;
  CCoreString fullName;
};

class CAdminDataGroup : public CAdminDataBase {
 public:
  CAdminDataGroup() : CAdminDataBase(kAdminKindGroup) {}
  ~CAdminDataGroup() override;

  int32_t groupId = -1;
  QVFileTime creationTime = GetCurrentUtcFileTime();
  CCoreString name;
  CCoreString description;
  int32_t userCount = 0;
  // In order: require user workspaces, require explicit user log-in,
  // require check-in comments, require change-set association for all
  // activity, allow users to change their passwords.
  uint8_t requireUserWorkspaces = 0;
  uint8_t requireExplicitLogIn = 0;
  uint8_t requireCheckInComments = 0;
  uint8_t requireChangeSetAssociation = 0;
  uint8_t allowPasswordChange = 0;
};

class CAdminDataDatabaseUser : public CAdminDataBase {
 public:
  CAdminDataDatabaseUser() : CAdminDataBase(kAdminKindDatabaseUser) {}
  ~CAdminDataDatabaseUser() override;

  int64_t userId = -1;
  // Both as the data server lists them.
  CCoreString name;
  CCoreString secondText;
};
