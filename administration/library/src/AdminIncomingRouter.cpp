/*
 * Takes in the notifications the central server sends unasked and passes them to the
 * administration interface set as the sink. HandleRequest picks a handler by frame type; the
 * handler reads its fixed int32 fields, calls the sink and releases the context. The sink may be
 * null, and the notification is then dropped but its context is still released.
 */
#include "administration/library/AdminIncomingRouter.h"

#include "administration/library/AdminInterface.h"
#include "administration/library/AdminReplyReader.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// Payload sizes in bytes; divided by 4 they give the field counts, 24 / 4 = 6 here and 12 / 4 = 3
// below.
constexpr int64_t kIntegrityCheckPayloadSize = 24;
constexpr int64_t kBackupCompletedPayloadSize = 12;

// The first count int32 fields of the request's payload into values;
// false when they do not all fit.
bool ReadFields(const CCommTransactionContext* context, int32_t* values, int32_t count) {
  const CAdminReplyReader reader(context->GetRequest(), context->GetRequestLength());
  // Tested for the whole block first, so a short payload leaves values untouched instead of partly
  // filled.
  if (!reader.Has(0, int64_t{count} * 4)) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!reader.ReadInt32(int64_t{i} * 4, &values[i])) return false;
  }
  return true;
}

}  // namespace

CAdminIncomingRouter::~CAdminIncomingRouter() { Shutdown(); }

// False means the context was not taken and has not been released here. The length test must
// precede GetFrameType, which reads the header, and the manager test covers Release, which uses it
// unchecked.
bool CAdminIncomingRouter::HandleRequest(CCommTransactionContext* context) {
  if (context == nullptr || context->GetRequest() == nullptr ||
      context->GetRequestLength() < kCommFrameHeaderSize || GetContextManager() == nullptr) {
    return false;
  }
  switch (GetFrameType(context->GetRequest())) {
    case ETransactionType::kSystemChangedNotification:
      return HandleSystemChanged(context);
    case ETransactionType::kIntegrityCheckNotification:
      return HandleIntegrityCheck(context);
    case ETransactionType::kBackupCompletedNotification:
      return HandleBackupCompleted(context);
    default:
      return context->ReplyNotHandled();
  }
}

bool CAdminIncomingRouter::HandleSystemChanged(CCommTransactionContext* context) {
  if (CAdminInterface* sink = m_sink.load()) sink->OnSystemChanged();
  return Release(context);
}

bool CAdminIncomingRouter::HandleIntegrityCheck(CCommTransactionContext* context) {
  // Data server, database low and high, count, progress, state.
  int32_t fields[kIntegrityCheckPayloadSize / 4] = {};
  // Loaded once, so the null test and the call use the same pointer even if the sink is changed
  // meanwhile.
  CAdminInterface* sink = m_sink.load();
  if (sink != nullptr && ReadFields(context, fields, kIntegrityCheckPayloadSize / 4)) {
    // The sink takes the state first and the server and database last, so the payload's order is
    // not the argument order: fields[5] is the state, fields[0] the data server.
    sink->OnIntegrityCheckNotification(fields[5], fields[4], fields[3], fields[0], fields[1], fields[2]);
  }
  return Release(context);
}

bool CAdminIncomingRouter::HandleBackupCompleted(CCommTransactionContext* context) {
  int32_t fields[kBackupCompletedPayloadSize / 4] = {};
  CAdminInterface* sink = m_sink.load();
  if (sink != nullptr && ReadFields(context, fields, kBackupCompletedPayloadSize / 4)) {
    sink->OnBackupCompletedNotification(fields[0], fields[1], fields[2]);
  }
  return Release(context);
}

bool CAdminIncomingRouter::Release(CCommTransactionContext* context) {
  GetContextManager()->ReleaseContextById(context->GetTransactionId());
  return true;
}
