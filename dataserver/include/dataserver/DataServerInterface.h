#pragma once
// CDataServerInterface: the data server's server object, as its database
// interfaces see it: the users with their rights, the automatic backup
// schedule, and the queue of notifications for the connection point
// servers. A database interface asks it for the user of a request and that
// user's rights, and has it queue an integrity-check notification while a
// check runs and a rights notification after a branch. The service object
// derives it and delivers the queued notifications; tests derive it to
// record them.
//
// The forwarders check what every notification of their kind needs and do
// what comes before the queuing: projects removed from or added to the
// user rights first change the users' rights (and the user file), then
// queue. QueueNotification, the derived class's part, only queues.
//
// Thread safety: every operation may run on any thread (database threads,
// the server-level router, timers); the user manager and the backup
// schedule have their own locks, and QueueNotification must be callable
// from any thread.

#include <cstdint>
#include <vector>

#include "dataserver/DataServerAutoBackupManager.h"
#include "dataserver/DataServerNotification.h"
#include "dataserver/DataServerUserManager.h"
#include "dataserver/DataServerUserManagerOwner.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Folder.h"

class CDataServerInterface : public CDataServerUserManagerOwner {
 public:
  // The user manager is wired to this object; no data folder yet.
  CDataServerInterface();
  ~CDataServerInterface() override;

  CDataServerInterface(const CDataServerInterface&) = delete;
  CDataServerInterface& operator=(const CDataServerInterface&) = delete;

  // The folder of the server's files (absolute, ending in '/').
  void SetDataFolder(const CCoreString& folder);
  [[nodiscard]] CCoreString GetDataFolder() const override;

  [[nodiscard]] CDataServerUserManager& GetUserManager() { return m_userManager; }
  // Virtual so that a test server object can stand another schedule in.
  [[nodiscard]] virtual CDataServerAutoBackupManager& GetAutoBackupManager() { return m_autoBackupManager; }

  // Kind 2: the list of open databases changed.
  bool QueueDatabaseListChangedNotification();
  // Kind 3: the integrity check of the database is at percent in phase
  // (0 while it runs), with errorCount errors listed. False for database
  // none.
  bool QueueIntegrityCheckNotification(int32_t phase, int32_t percent, int32_t errorCount, int64_t databaseId);
  // Kind 4: a backup of the database completed. False for database none.
  bool QueueBackupCompletedNotification(int64_t databaseId);
  // Kind 5: the projects left the database; every user loses its rights on
  // them first. False, nothing done, for database none or no projects.
  bool QueueProjectsDeletedNotification(int64_t databaseId, const std::vector<int64_t>& projectIds);
  // Kind 6: the user's rights on the database gain projectIds[i] at
  // rights[i] first. False, nothing done, for database none, no projects or
  // lists of different lengths.
  bool QueueProjectsAddedNotification(int64_t databaseId, int64_t userId, const std::vector<int64_t>& projectIds,
                                      const std::vector<int32_t>& rights);

  // Another open database than databaseId is named name; the base knows
  // no databases (false).
  [[nodiscard]] virtual bool IsNameOfOtherDatabase(const CCoreString& name, int64_t databaseId);
  // A database folder as replies give it ("<letter>:\<rest>" inside the
  // allowed roots); the base gives the folder as it is.
  [[nodiscard]] virtual CCoreString ToWireFolder(const CCoreString& folder);
  // A wire folder as a local path inside the allowed roots into *path;
  // false, *path empty, when it is refused. The base takes it as it is
  // (false for an empty one).
  [[nodiscard]] virtual bool ResolveWireFolder(const CCoreString& wire, CCoreString* path);
  // A backup's output folder: wire resolved as ResolveWireFolder does into
  // *path, then held (*held) by the walk below its root that makes what is
  // missing, so that the archive is written only through what the walk
  // reached. False, both empty, when refused or the walk fails. The base
  // takes wire as the path and holds that folder, made when missing.
  // REQUIRES: path and held are not null.
  [[nodiscard]] virtual bool HoldOutputFolder(const CCoreString& wire, CCoreString* path, CPlatformHeldEntry* held);
  // The port the server listens on; 0 in the base.
  [[nodiscard]] virtual int32_t GetServerPort() const;
  // One time synchronisation now; the base does nothing.
  virtual void RunTimeSynchronization();

  // Writes event id, its text followed by detail when detail is not empty,
  // to the server's event log; the base ignores events.
  virtual void ReportServerEvent(uint32_t id, const CCoreString& detail);

 protected:
  // Puts the notification on the queue that delivers it to every
  // registered connection point server; true when it was queued.
  [[nodiscard]] virtual bool QueueNotification(CDataServerNotification notification) = 0;

 private:
  mutable CCoreLock m_lock;
  CCoreString m_dataFolder QV_GUARDED_BY(m_lock);
  CDataServerUserManager m_userManager;
  CDataServerAutoBackupManager m_autoBackupManager;
};
