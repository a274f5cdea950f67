#pragma once
// CDataServerDatabaseSnapshot: what the rest of the data server may know of
// one database without touching its storage facade: its identity, names,
// folder, creation time, counts and byte totals. The database's router
// thread takes a new snapshot after the database is opened, created or
// closed and after every transaction (the counts after every batch of
// transactions that changed the database); the database list and the
// server-level handlers read the latest one from their own threads
// (CDataServerDatabaseInterface::GetSnapshot).
//
// Thread safety: a plain value; copies are handed out under a lock.

#include <cstdint>

#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"

struct CDataServerDatabaseSnapshot {
  bool open = false;
  // Kept after a close: which database the interface held last.
  int64_t databaseId = kNoneId;
  int64_t originalDatabaseId = kNoneId;
  CCoreString folder;
  // The name and description of the repository file's header; empty while
  // closed.
  CCoreString name;
  CCoreString description;
  // The storage engine's copies kept after a close.
  CCoreString publishedName;
  CCoreString publishedDescription;
  // 0 while closed.
  QVFileTime creationTime = 0;
  int64_t projectCount = 0;
  int64_t fileCount = 0;
  int64_t fileVersionCount = 0;
  uint64_t totalOriginalBytes = 0;
  uint64_t totalStoredBytes = 0;
  // The last open converted the database from an older format.
  bool convertedOnOpen = false;
};
