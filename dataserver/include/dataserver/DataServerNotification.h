#pragma once
// CDataServerNotification: one event that the data server tells its
// connection point servers about, as the server object queues it for
// delivery: the database list changed (kind 2), an integrity check
// progressed or ended (3), a backup completed (4), projects left the user
// rights (5) or were added to a user's rights (6). The delivery turns each
// kind into its notification transaction (51, 80, 274, 295, 294).
//
// Thread safety: a plain value.

#include <cstdint>
#include <vector>

#include "foundation/EntityId.h"

enum class EDataServerNotificationKind : int32_t {
  kDatabaseListChanged = 2,
  kIntegrityCheck = 3,
  kBackupCompleted = 4,
  kProjectsDeleted = 5,
  kProjectsAdded = 6,
};

struct CDataServerNotification {
  EDataServerNotificationKind kind = EDataServerNotificationKind::kDatabaseListChanged;
  // Kinds 3 to 6.
  int64_t databaseId = kNoneId;
  // Kind 3: the phase (0 running), the percent done and the number of
  // errors listed so far.
  int32_t phase = 0;
  int32_t percent = 0;
  int32_t errorCount = 0;
  // Kind 6: the user whose rights receive the projects.
  int64_t userId = kNoneId;
  // Kinds 5 and 6; kind 6 gives each project its level in rights.
  std::vector<int64_t> projectIds;
  std::vector<int32_t> rights;
};
