/*
 * Turns one-way notification frames from data servers into entries in the server's notification
 * queue. Dispatch reads the fields with a bounds-checked reader, passes them to the notification
 * manager and, for a changed database list, also tells the list of links. A frame that is too
 * short queues nothing. SetOwner or SetParts has to supply both targets first; until then Dispatch
 * returns false for each frame. Frames of other types are answered as not handled.
 */
#include "cpserver/CPServerDataServerIncomingRouter.h"

#include <vector>

#include "CPServerDataServerPayload.h"
#include "cpserver/CPServerDSInterfaceManager.h"
#include "cpserver/CPServerDataServerInterface.h"
#include "cpserver/CPServerInterface.h"
#include "dataserver/notifications/CommNotificationManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

namespace {

// n int64 values, then (when withRights) n int32 values, all within the
// payload; false for a negative count or one past the payload.
bool ReadIdLists(CCPServerDataServerReader& reader, int32_t count, bool withRights, std::vector<int64_t>* ids,
                 std::vector<int32_t>* rights) {
  // One entry takes 8 bytes for the id plus 4 for the right. With 40 bytes left, 40 / 12 allows 3
  // entries with rights and 40 / 8 allows 5 without. Dividing the remainder, not multiplying the
  // count, avoids overflow and keeps a huge count from reaching resize.
  const int64_t each = withRights ? 12 : 8;
  if (count < 0 || count > (reader.GetSize() - reader.GetPosition()) / each) return false;
  ids->resize(static_cast<size_t>(count));
  // The size check above already covers these reads, so their results are dropped.
  for (int64_t& id : *ids) (void)reader.ReadInt64(&id);
  if (withRights) {
    rights->resize(static_cast<size_t>(count));
    for (int32_t& right : *rights) (void)reader.ReadInt32(&right);
  }
  return true;
}

}  // namespace

// Shuts down here because this class's members and overrides are gone by the time the base
// destructor runs.
CCPServerDataServerIncomingRouter::~CCPServerDataServerIncomingRouter() { Shutdown(); }

void CCPServerDataServerIncomingRouter::SetOwner(CCPServerInterface* server, CCPServerDSInterfaceManager* list) {
  SetParts(server == nullptr ? nullptr : &server->GetNotificationManager(), list);
}

void CCPServerDataServerIncomingRouter::SetParts(CCommNotificationManager* notifications,
                                                 CCPServerDSInterfaceManager* list) {
  m_notifications.store(notifications);
  m_list.store(list);
}

bool CCPServerDataServerIncomingRouter::HandleRequest(CCommTransactionContext* context) { return Dispatch(context); }

bool CCPServerDataServerIncomingRouter::Dispatch(CCommTransactionContext* context) {
  // Each pointer is loaded once, so a SetParts call in the middle of a frame can't turn a checked
  // pointer into null.
  CCPServerDSInterfaceManager* list = m_list.load();
  CCommNotificationManager* notifications = m_notifications.load();
  if (list == nullptr || notifications == nullptr || context == nullptr || context->GetRequest() == nullptr) {
    return false;
  }
  CCPServerDataServerReader reader(context->GetRequest(), context->GetRequestLength());
  int32_t linkId = -1;
  int64_t databaseId = -1;
  // Notifications are one-way: each is released unanswered (false).
  switch (GetFrameType(context->GetRequest())) {
    case ETransactionType::kDatabaseListChangedNotification:
      if (reader.ReadInt32(&linkId)) {
        list->OnDatabaseListChanged(linkId);
        (void)notifications->QueueNotification(0);
      }
      return false;
    case ETransactionType::kIntegrityCheckNotification: {
      int32_t errors = 0;
      int32_t percent = 0;
      int32_t phase = 0;
      // The frame's field order is the reverse of the argument order below; && stops at the first
      // missing field, so no half-read values are queued.
      if (reader.ReadInt32(&linkId) && reader.ReadInt64(&databaseId) && reader.ReadInt32(&errors) &&
          reader.ReadInt32(&percent) && reader.ReadInt32(&phase)) {
        (void)notifications->QueueIntegrityCheckNotification(phase, percent, errors, databaseId, linkId);
      }
      return false;
    }
    case ETransactionType::kBackupCompletedNotification:
      if (reader.ReadInt32(&linkId) && reader.ReadInt64(&databaseId)) {
        (void)notifications->QueueBackupCompletedNotification(databaseId, linkId);
      }
      return false;
    case ETransactionType::kUserRightsProjectsAddedNotification: {
      int64_t userId = -1;
      int32_t count = 0;
      std::vector<int64_t> ids;
      std::vector<int32_t> rights;
      // All ids come before all rights, so ids[i] belongs with rights[i]. A count of 0 is valid
      // and queues empty lists.
      if (reader.ReadInt32(&linkId) && reader.ReadInt64(&databaseId) && reader.ReadInt64(&userId) &&
          reader.ReadInt32(&count) && ReadIdLists(reader, count, true, &ids, &rights)) {
        (void)notifications->QueueProjectsAddedNotification(databaseId, linkId, userId, ids, rights);
      }
      return false;
    }
    case ETransactionType::kUserRightsProjectsDeletedNotification: {
      int32_t count = 0;
      std::vector<int64_t> ids;
      if (reader.ReadInt32(&linkId) && reader.ReadInt64(&databaseId) && reader.ReadInt32(&count) &&
          ReadIdLists(reader, count, false, &ids, nullptr)) {
        (void)notifications->QueueProjectsDeletedNotification(databaseId, linkId, ids);
      }
      return false;
    }
    default:
      return context->ReplyNotHandled();
  }
}

// A response to the user sessions frame stops here: SendSessions queues that frame without waiting
// for a result. Other responses take the base class's path.
bool CCPServerDataServerIncomingRouter::HandleResponse(CCommTransactionContext* context) {
  const uint8_t* request = context->GetRequest();
  if (request != nullptr && GetFrameType(request) == ETransactionType::kRegisterUserSessions) {
    return false;
  }
  return CCommTransactionRouter::HandleResponse(context);
}
