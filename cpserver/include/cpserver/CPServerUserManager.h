#pragma once
// CCPServerUserManager: the users logged in at this connection point
// server, each in three maps: by user id, by client connection (the
// accepted connection's registry number, which is never given twice) and
// by log-in name. Names are text keys upper-cased before the hash, and
// compared as names after the hash matched, so that names differing only
// in letter case meet and two names that hash alike stay two users. A
// record sits in all three maps or in none; the manager holds one shared
// pointer to each record it keeps.
//
// Closing a client connection goes through the server object
// (CCPServerInterface::CloseClientConnection), after the record has left
// the maps, so that the connection's removal finds no user and logs nobody
// out at the central server.
//
// Thread safety: every operation takes the manager's re-entrant lock; the
// records guard their own fields. The connection of a removed user is
// closed outside the lock.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpserver/CPServerUser.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreMap.h"
#include "foundation/ThreadAnnotations.h"

class CCPServerInterface;

class CCPServerUserManager {
 public:
  static constexpr int32_t kBucketCount = 109;

  CCPServerUserManager();
  ~CCPServerUserManager();

  CCPServerUserManager(const CCPServerUserManager&) = delete;
  CCPServerUserManager& operator=(const CCPServerUserManager&) = delete;

  // Borrowed; null: removals close no connection. REQUIRES: outlives this.
  void SetServer(CCPServerInterface* server);

  // A new record with both texts and the connection, not in the maps; null
  // for an empty name or a connection of -1.
  [[nodiscard]] static CCPServerUserPtr CreateUser(const std::string& name, const std::string& password,
                                                   int32_t connectionId);
  // Puts user into the three maps; false, and in none of them, when a map
  // refused it, the record is null or already kept.
  [[nodiscard]] bool AddUser(const CCPServerUserPtr& user);
  // Takes user out of the maps; true when it was kept. The record lives on
  // while others hold it. Closes nothing.
  bool DeleteUser(const CCPServerUserPtr& user);
  // DeleteUser, then closes the user's client connection (when it has
  // one); true when the user was kept.
  bool RemoveUser(const CCPServerUserPtr& user);
  bool RemoveUserById(int64_t userId);
  bool RemoveUserByConnection(int32_t connectionId);

  // Null for -1, an empty name or no match.
  [[nodiscard]] CCPServerUserPtr FindUserById(int64_t userId) const;
  [[nodiscard]] CCPServerUserPtr FindUserByName(const std::string& name) const;
  [[nodiscard]] CCPServerUserPtr FindUserByConnection(int32_t connectionId) const;

  // Whether user is kept (in the maps).
  [[nodiscard]] bool Contains(const CCPServerUserPtr& user) const;
  // Appends every record, in the order they were added, to *users; true
  // when any.
  bool ForEachUser(std::vector<CCPServerUserPtr>* users) const;
  // For the log-in: under the lock, the user of the same name (the old
  // session) leaves the maps and user enters them. False, nothing changed,
  // when user cannot be added; *replaced then stays null. The caller closes
  // the old session's connection (CloseUserConnection).
  [[nodiscard]] bool ReplaceUser(const CCPServerUserPtr& user, CCPServerUserPtr* replaced);
  // After the central server handed user another id (a re-log-in): the id
  // map finds it under its present id, no longer under the old one. False
  // when user is not kept or the map refused the new key; it stays under
  // the old one then.
  bool UpdateUserIdKey(const CCPServerUserPtr& user);
  // Closes the client connection of user (not -1) and sets it to -1.
  void CloseUserConnection(const CCPServerUserPtr& user);

  [[nodiscard]] int32_t GetCount() const;
  // Takes every record out of the maps; closes nothing.
  void RemoveAll();

 private:
  [[nodiscard]] bool DeleteLocked(const CCPServerUserPtr& user) QV_REQUIRES(m_lock);
  [[nodiscard]] bool AddLocked(const CCPServerUserPtr& user) QV_REQUIRES(m_lock);

  mutable CCoreLock m_lock;
  CCPServerInterface* m_server = nullptr;
  CCoreMap m_byId QV_GUARDED_BY(m_lock);
  CCoreMap m_byConnection QV_GUARDED_BY(m_lock);
  CCoreMap m_byName QV_GUARDED_BY(m_lock);
  // A kept record and the keys it went into the id and connection maps
  // under (the central server may hand the record another id later).
  struct Entry {
    CCPServerUserPtr user;
    int64_t idKey = -1;
    int32_t connectionKey = -1;
  };
  // The records the maps point to.
  std::unordered_map<const CCPServerUser*, Entry> m_records QV_GUARDED_BY(m_lock);
};
