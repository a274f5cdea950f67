/*
 * Turns calls about databases, users and projects into binary request frames for the data server
 * and decodes the replies into records, id lists and result codes. A typical call checks the
 * login, allocates a frame, writes the payload at fixed offsets and passes the frame to Exchange,
 * which waits for the reply and hands it to a decoding callback. Requests that carry just a few
 * ids share the helpers ending in OfIds. Offsets in writers and readers count from the end of the
 * frame header, so both sides must agree on each byte position. Connection and wait events go to
 * the base class first and then to m_owner, when one is set.
 */
#include "client/data/ClientDataServerInterface.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "requests/ClientRequestSupport.h"
#include "client/data/ClientReplyReader.h"
#include "client/data/ClientRequestTypes.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "foundation/CoreTime.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"

using namespace client_request;  // NOLINT(google-build-using-namespace): the layer's own helpers

CClientDataServerInterface::CClientDataServerInterface(std::unique_ptr<CCommTransactionContextManager> manager)
    : CClientInterface(std::move(manager)) {}

// Once this body ends, virtual calls resolve to the base class, so an event raised later would
// miss the overrides below and never reach m_owner. The owner must therefore still be alive, or
// m_owner be null, when this object is destroyed.
CClientDataServerInterface::~CClientDataServerInterface() {
  // Closed here, so the close is reported while this object is still whole.
  Close();
}

// --- events -------------------------------------------------------------------

void CClientDataServerInterface::OnConnectionClosed(int32_t closeReason) {
  // The base handles the event before the owner hears of it, so an owner that reacts by calling
  // back finds the base already up to date. The other event handlers keep the same order.
  CClientInterface::OnConnectionClosed(closeReason);
  if (m_owner != nullptr) m_owner->OnConnectionClosed();
}

void CClientDataServerInterface::OnConnectionLost() {
  CClientInterface::OnConnectionLost();
  if (m_owner != nullptr) m_owner->OnConnectionLost();
}

void CClientDataServerInterface::OnRequestFailed(int32_t value, int64_t databaseId) {
  CClientInterface::OnRequestFailed(value, databaseId);
  if (m_owner != nullptr) m_owner->OnRequestFailed(value, databaseId);
}

// The base is asked even when its answer will be dropped, so whatever it does on this call still
// happens. With an owner set, the owner's answer alone decides whether the wait goes on; the base
// answer counts only without one.
bool CClientDataServerInterface::ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs) {
  const bool base = CClientInterface::ContinueWaiting(context, elapsedMs);
  return m_owner != nullptr ? m_owner->ContinueWaiting(context, elapsedMs) : base;
}

void CClientDataServerInterface::OnWaitTick(CCommTransactionContext& context, bool replyArrived) {
  CClientInterface::OnWaitTick(context, replyArrived);
  if (m_owner != nullptr) m_owner->OnWaitTick(context, replyArrived);
}

// --- shared mechanics -------------------------------------------------------------

bool CClientDataServerInterface::Exchange(uint8_t* request,
                                          const std::function<bool(const CClientReplyReader&)>& read) {
  // Accepting null here lets callers pass the result of a frame allocation straight in, as
  // ResultOfIds and IdListOfIds do, and get false back.
  if (request == nullptr) return false;
  ETransactionType expected{};
  const bool known = FindClientReplyType(GetFrameType(request), &expected);
  // The assert disappears in builds with NDEBUG, which is why known is tested again before the
  // reply is read. A new request type needs its row in the reply table, or its replies are dropped
  // and the call reports failure.
  assert(known && "every request the layer sends has a row");
  CCommTransactionContext* context = nullptr;
  const uint8_t* reply = SendRequestAndWait(request, &context);
  bool result = false;
  // A reply of another type than the table names for this request is not decoded, because its
  // bytes would be read at the wrong offsets. The caller then gets false, the same as for no
  // reply.
  if (known && reply != nullptr && GetFrameType(reply) == expected) {
    result = read(CClientReplyReader::ForFrame(reply, context->GetReplyLength()));
  }
  // The release comes after the callback and also runs when the reply was missing or of the wrong
  // type. Callbacks must copy what they need: the reader and its payload pointer must not be used
  // once Exchange returns.
  ReleaseReply(context);
  return result;
}

// Builds a frame whose payload is the given ids, eight bytes each, in list order. The order is
// part of the protocol: {a, b} puts a at offset 0 and b at offset 8.
uint8_t* CClientDataServerInterface::RequestOfIds(ETransactionType type, int64_t databaseId,
                                                  std::initializer_list<int64_t> ids, int64_t payloadSize) {
  // payloadSize is a minimum, so a request can be longer than its ids. ListDatabases passes no ids
  // and 8, giving max(8, 0) = 8 payload bytes; one id with payloadSize 0 gives max(0, 8) = 8.
  const int64_t total = kHeader + std::max<int64_t>(payloadSize, 8 * static_cast<int64_t>(ids.size()));
  uint8_t* frame = AllocateRequest(type, total, databaseId);
  if (frame == nullptr) return nullptr;
  CRequestWriter writer(frame, total);
  int64_t offset = 0;
  for (int64_t id : ids) {
    writer.Int64(offset, id);
    offset += 8;
  }
  return frame;
}

// Returns the status byte for an id request, or 0 when logged out or when no frame could be
// allocated. Since 0 can also be a real status, a caller that must tell them apart passes
// answered, which is cleared before the first early return.
uint8_t CClientDataServerInterface::StatusOfIds(ETransactionType type, int64_t databaseId,
                                                std::initializer_list<int64_t> ids, bool* answered) {
  if (answered != nullptr) *answered = false;
  if (!IsLoggedIn()) return 0;
  uint8_t* frame = RequestOfIds(type, databaseId, ids, 0);
  return frame != nullptr ? SendStatusRequest(frame, answered) : 0;
}

// Returns 0 when logged out or without a frame, so a caller cannot tell that from a true value of
// 0.
int64_t CClientDataServerInterface::ValueOfIds(ETransactionType type, int64_t databaseId,
                                               std::initializer_list<int64_t> ids) {
  if (!IsLoggedIn()) return 0;
  uint8_t* frame = RequestOfIds(type, databaseId, ids, 0);
  return frame != nullptr ? SendValueRequest(frame) : 0;
}

// The caller picks the fallback because result codes differ by request: DeleteProject uses 5,
// while other edits here use 2 or 3. It is returned when logged out, when no frame was allocated
// and when no reply of the expected type came.
int32_t CClientDataServerInterface::ResultOfIds(ETransactionType type, int64_t databaseId,
                                                std::initializer_list<int64_t> ids, int32_t fallback) {
  if (!IsLoggedIn()) return fallback;
  int32_t result = fallback;
  Exchange(RequestOfIds(type, databaseId, ids, 0),
           [&](const CClientReplyReader& reader) { return reader.ReadInt32(0, &result); });
  return result;
}

// Reads a reply that holds a 32-bit count at countOffset followed directly by the ids. The return
// value says whether the reply could be read, and nonEmpty says whether it held ids, so an empty
// list is a success with nonEmpty false. nonEmpty must not be null; out may be, which gives false.
bool CClientDataServerInterface::IdListOfIds(ETransactionType type, int64_t databaseId,
                                             std::initializer_list<int64_t> ids, int64_t payloadSize,
                                             int64_t countOffset, std::vector<int64_t>* out, bool* nonEmpty) {
  *nonEmpty = false;
  if (out == nullptr) return false;
  // Cleared before the login check, so a failed call never leaves ids from an earlier one in the
  // list.
  out->clear();
  if (!IsLoggedIn()) return false;
  return Exchange(RequestOfIds(type, databaseId, ids, payloadSize), [&](const CClientReplyReader& reader) {
    int32_t count = 0;
    // A negative count marks the reply as unusable and is refused before it can reach AppendIds.
    if (!reader.ReadInt32(countOffset, &count) || count < 0) return false;
    AppendIds(reader, countOffset + 4, count, out);
    *nonEmpty = !out->empty();
    return true;
  });
}

// -1 in a record means that no user was set, and the id of the current user takes its place. Any
// other value, 0 included, is passed on as it is.
int64_t CClientDataServerInterface::SenderId(int64_t recordUserId) const {
  return recordUserId != -1 ? recordUserId : GetUserId();
}

// --- database-wide and server-wide ---------------------------------------------------

bool CClientDataServerInterface::ListDatabases(std::vector<int64_t>* ids) {
  // Returning nonEmpty instead of the helper's result means false covers both a failed request and
  // a server that lists no databases. LoadDatabaseRecords relies on this to stop early.
  bool nonEmpty = false;
  IdListOfIds(ETransactionType::kListDatabases, -1, {}, 8, 0, ids, &nonEmpty);
  return nonEmpty;
}

// Works in up to two exchanges. The first reply carries a flag at offset 12: when it is 0, the
// same reply holds the time and texts and the record is built from it with online set to 0. When
// it is not 0, the callback only notes that details are needed, and a second request fetches the
// full record. Null means that the exchange that should have filled the record failed.
std::unique_ptr<CClientDataDatabase> CClientDataServerInterface::GetDatabaseRecord(int64_t databaseId) {
  if (!IsLoggedIn()) return nullptr;
  uint8_t* frame = AllocateRequest(ETransactionType::kGetDatabaseInformation, kHeader + 8, databaseId);
  if (frame == nullptr) return nullptr;
  CRequestWriter(frame, kHeader + 8).Int64(0, databaseId);
  std::unique_ptr<CClientDataDatabase> record;
  bool askDetails = false;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    int32_t result = -1;
    uint8_t open = 0;
    if (!reader.ReadInt32(0, &result) || result != 0 || !reader.ReadByte(12, &open)) return false;
    // The second request is sent after this exchange has finished, not from inside the callback,
    // so the first reply is released before the next one is awaited.
    if (open != 0) {
      askDetails = true;
      return true;
    }
    int64_t created = 0;
    CCoreString texts[2];
    int64_t reserved = 0;
    if (!reader.ReadInt64(14, &created) || !reader.ReadTextRun(22, 2, texts, &reserved)) return false;
    record = std::make_unique<CClientDataDatabase>();
    record->databaseId = databaseId;
    record->online = 0;
    record->creationTime = static_cast<QVFileTime>(created);
    record->name = texts[0];
    record->description = texts[1];
    return true;
  });
  if (!askDetails) return record;

  frame = AllocateRequest(ETransactionType::kGetDatabaseDetails, kHeader, databaseId);
  // No null check is needed on the new frame, since Exchange refuses null and record then stays
  // null.
  Exchange(frame, [&](const CClientReplyReader& reader) {
    int32_t result = -1;
    int64_t id = 0;
    uint8_t online = 0;
    int32_t level = 0;
    int64_t created = 0;
    CCoreString texts[2];
    int64_t reserved = 0;
    // The fields follow one another: id at 4, online byte at 12, level at 14 to 17, time at 18 to
    // 25, and the two texts from 26. One failed read drops the whole record, so no half-filled one
    // is returned.
    if (!reader.ReadInt32(0, &result) || result != 0 || !reader.ReadInt64(4, &id) || !reader.ReadByte(12, &online) ||
  !reader.ReadInt32(14, &level) || !reader.ReadInt64(18, &created) ||
  !reader.ReadTextRun(26, 2, texts, &reserved)) {
      return false;
    }
    record = std::make_unique<CClientDataDatabase>();
    record->databaseId = id;
    record->online = online;
    record->accessLevel = level;
    record->creationTime = static_cast<QVFileTime>(created);
    record->name = texts[0];
    record->description = texts[1];
    return true;
  });
  return record;
}

// Fetches the ids first and then each record in its own exchange, so n databases cost at least n +
// 1 round trips. A database whose record cannot be read is skipped.
bool CClientDataServerInterface::LoadDatabaseRecords(const Collector<CClientDataDatabase>& collector) {
  std::vector<int64_t> ids;
  if (!collector || !ListDatabases(&ids)) return false;
  bool accepted = false;
  for (int64_t id : ids) {
    std::unique_ptr<CClientDataDatabase> record = GetDatabaseRecord(id);
    // Ownership passes to the collector. A refusal does not end the loop, unlike in
    // ListDatabaseUsers; the result is true as soon as one record was accepted.
    if (record != nullptr && collector(std::move(record))) accepted = true;
  }
  return accepted;
}

// This count and the three below send an empty payload, because the database id travels in the
// frame itself. A result of 0 can mean an empty database or a call that was never sent.
int64_t CClientDataServerInterface::GetDatabaseProjectCount(int64_t databaseId) {
  return ValueOfIds(ETransactionType::kGetDatabaseProjectCount, databaseId, {});
}
int64_t CClientDataServerInterface::GetDatabaseLabelCount(int64_t databaseId) {
  return ValueOfIds(ETransactionType::kGetDatabaseLabelCount, databaseId, {});
}
int64_t CClientDataServerInterface::GetDatabaseFileCount(int64_t databaseId) {
  return ValueOfIds(ETransactionType::kGetDatabaseFileCount, databaseId, {});
}
int64_t CClientDataServerInterface::GetDatabaseCheckedOutFileCount(int64_t databaseId) {
  return ValueOfIds(ETransactionType::kGetDatabaseCheckedOutFileCount, databaseId, {});
}

bool CClientDataServerInterface::GetUserNames(int64_t databaseId, int64_t userId, CCoreString* name,
                                              CCoreString* domain) {
  if (name == nullptr || domain == nullptr || !IsLoggedIn()) return false;
  uint8_t* frame = AllocateRequest(ETransactionType::kGetUserNames, kHeader + 8, databaseId);
  if (frame == nullptr) return false;
  CRequestWriter(frame, kHeader + 8).Int64(0, userId);
  uint8_t success = 0;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    CCoreString texts[2];
    int64_t reserved = 0;
    // Both texts must be readable before either output is written, and success is reset if they
    // are not. The outputs are stored even when the success byte is 0, so callers must go by the
    // return value and not by whether the names changed.
    if (!reader.ReadByte(0, &success) || !reader.ReadTextRun(2, 2, texts, &reserved)) {
      success = 0;
      return false;
    }
    *name = texts[0];
    *domain = texts[1];
    return true;
  });
  return success != 0;
}

// Decodes a list whose entries vary in length, handing each user to the collector as soon as it is
// read. The collector runs while the reply is still held, and a false from it ends the listing and
// makes the call return false.
bool CClientDataServerInterface::ListDatabaseUsers(int64_t databaseId, const Collector<CClientDataDBUser>& collector) {
  if (!collector || !IsLoggedIn()) return false;
  uint8_t* frame = AllocateRequest(ETransactionType::kListDatabaseUsers, kHeader, databaseId);
  return Exchange(frame, [&](const CClientReplyReader& reader) {
    uint8_t success = 0;
    int32_t count = 0;
    if (!reader.ReadByte(0, &success) || success == 0 || !reader.ReadInt32(2, &count) || count < 0) return false;
    int64_t at = 6;
    for (int32_t i = 0; i < count; ++i) {
      int64_t id = 0;
      CCoreString texts[2];
      int64_t reserved = 0;
      // An entry that cannot be read ends the loop but not the call: the users already delivered
      // stand and the result is still true.
      if (!reader.ReadInt64(at, &id) || !reader.ReadTextRun(at + 8, 2, texts, &reserved)) break;
      auto user = std::make_unique<CClientDataDBUser>();
      user->userId = id;
      user->userName = texts[0];
      user->domainText = texts[1];
      if (!collector(std::move(user))) return false;
      // reserved is the room the two texts took in the reply. With a first entry at 6 and texts
      // taking 40 bytes, the next entry starts at 6 + 8 + 40 = 54.
      at += 8 + reserved;
    }
    return true;
  });
}

QVFileTime CClientDataServerInterface::GetServerTime(int64_t databaseId) {
  // The local clock is the fallback, so the caller gets a usable time even when logged out or
  // without a reply, but cannot tell which clock it came from.
  QVFileTime time = GetCurrentUtcFileTime();
  if (!IsLoggedIn()) return time;
  uint8_t* frame = AllocateRequest(ETransactionType::kGetServerTime, kHeader, databaseId);
  Exchange(frame, [&](const CClientReplyReader& reader) {
    int64_t value = 0;
    if (!reader.ReadInt64(0, &value)) return false;
    time = static_cast<QVFileTime>(value);
    return true;
  });
  return time;
}

uint8_t CClientDataServerInterface::ChangePassword(const CCoreString& newPassword) {
  if (!IsLoggedIn()) return 0;
  // The text starts at payload offset 8, so those eight bytes are part of the size although
  // nothing is written to them here. The request belongs to no single database and is sent with -1
  // as its id.
  const int64_t total = kHeader + 8 + S(newPassword);
  uint8_t* frame = AllocateRequest(ETransactionType::kChangePassword, total, -1);
  if (frame == nullptr) return 0;
  CRequestWriter(frame, total).Texts(8, {&newPassword});
  return SendStatusRequest(frame);
}

// --- projects ------------------------------------------------------------------

bool CClientDataServerInterface::ProjectEntityToRecord(uint8_t* record, const CProjectEntity* project) {
  if (project == nullptr || record == nullptr) return false;
  // Cleared first because the fields leave gaps, such as bytes 87 and 93, which would otherwise
  // send leftover memory to the server.
  std::memset(record, 0, kProjectRecordSize);
  SetFrameInt64(record, 8, project->GetEntityId());
  SetFrameInt64(record, 20, project->creatorId);
  SetFrameInt64(record, 28, project->deletingUserId);
  SetFrameInt64(record, 36, project->alternateCreatorId);
  SetFrameInt32(record, 44, project->projectType);
  SetFrameInt32(record, 48, project->status);
  SetFrameInt64(record, 52, static_cast<int64_t>(project->creationTime));
  SetFrameInt64(record, 60, static_cast<int64_t>(project->deletionTime));
  SetFrameInt64(record, 68, static_cast<int64_t>(project->alternateCreationTime));
  SetFrameInt64(record, 76, static_cast<int64_t>(project->validFromTime));
  record[84] = project->deleted;
  record[85] = project->alternateCreationFlag;
  record[86] = project->ownLabelFlag;
  SetFrameInt32(record, 88, project->contentStoreNumber);
  record[92] = project->contentStoreCurrent;
  // Fills four 32-bit words at 94, 98, 102 and 106, ending right before originId at 110.
  // ProjectRecordToEntity does not read them back.
  for (int32_t i = 0; i < 4; ++i) SetFrameInt32(record, 94 + 4 * i, -1);
  SetFrameInt64(record, 110, project->originId);
  return true;
}

// Fills the entity from a record and the two texts that came with it. The branch flags and the
// access right are not in the record; ReadProject sets those itself.
bool CClientDataServerInterface::ProjectRecordToEntity(CProjectEntity* project, const uint8_t* record,
                                                       const CCoreString& name, const CCoreString& description) {
  if (project == nullptr || record == nullptr) return false;
  project->name = name;
  project->description = description;
  project->SetEntityId(GetFrameInt64(record, 8));
  project->creatorId = GetFrameInt64(record, 20);
  project->deletingUserId = GetFrameInt64(record, 28);
  project->alternateCreatorId = GetFrameInt64(record, 36);
  project->projectType = GetFrameInt32(record, 44);
  project->status = GetFrameInt32(record, 48);
  project->creationTime = static_cast<QVFileTime>(GetFrameInt64(record, 52));
  project->deletionTime = static_cast<QVFileTime>(GetFrameInt64(record, 60));
  project->alternateCreationTime = static_cast<QVFileTime>(GetFrameInt64(record, 68));
  project->validFromTime = static_cast<QVFileTime>(GetFrameInt64(record, 76));
  project->deleted = record[84];
  // The data server sets this byte on a copy only (its store calls it the
  // hidden flag); a user's hidden projects are the client's own list.
  project->alternateCreationFlag = record[85];
  project->ownLabelFlag = record[86];
  project->contentStoreNumber = GetFrameInt32(record, 88);
  project->contentStoreCurrent = record[92];
  project->originId = GetFrameInt64(record, 110);
  return true;
}

// Returns the server's code, or 3 when the request was not sent or its reply could not be read.
// newId is -1 until a complete reply arrives, which makes it the better sign of whether the server
// answered.
int32_t CClientDataServerInterface::CreateProject(int64_t databaseId, int64_t parentId, const CProjectEntity* project,
                                                  int64_t* newId) {
  constexpr int32_t kDefault = 3;
  if (newId != nullptr) *newId = -1;
  if (project == nullptr || newId == nullptr || !IsLoggedIn()) return kDefault;
  const int64_t total = kHeader + 142 + S(project->name) + S(project->description);
  uint8_t* frame = AllocateRequest(ETransactionType::kCreateProject, total, databaseId);
  if (frame == nullptr) return kDefault;
  uint8_t record[kProjectRecordSize];
  ProjectEntityToRecord(record, project);
  // The server gives the id and ignores the four words.
  std::memset(record, 0, 20);
  // Clears bytes 94 to 109, the four words that ProjectEntityToRecord set to -1, and leaves
  // originId at 110 intact. The call before it clears bytes 0 to 19, which include the entity id
  // at 8.
  std::memset(record + 94, 0, 16);
  CRequestWriter writer(frame, total);
  writer.Int64(0, parentId);
  writer.Bytes(8, record, kProjectRecordSize);
  // The parent id takes bytes 0 to 7 and the record starts at 8, so the texts begin at 126. If the
  // record size changes, this offset and the total must change with it.
  writer.Texts(126, {&project->name, &project->description});
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    int64_t id = -1;
    int32_t code = 0;
    if (!reader.ReadInt64(0, &id) || !reader.ReadInt32(8, &code)) return false;
    *newId = id;
    result = code;
    return true;
  });
  return result;
}

// Takes the parent from the entity itself and stores the new id in it. The id is stored whatever
// the result, so after a failed exchange the entity's id is -1 and any earlier id is gone.
int32_t CClientDataServerInterface::CreateProjectUnderParent(int64_t databaseId, CProjectEntity* project) {
  if (project == nullptr) return 3;
  int64_t newId = -1;
  const int32_t result = CreateProject(databaseId, ProjectIdOf(project->parent), project, &newId);
  project->SetEntityId(newId);
  return result;
}

bool CClientDataServerInterface::ListVisibleProjects(int64_t databaseId, std::vector<int64_t>* ids) {
  bool nonEmpty = false;
  // In this reply the count sits at offset 8, so the ids start at 12. As with ListDatabases, false
  // stands for both an empty list and a failure.
  IdListOfIds(ETransactionType::kListVisibleProjects, databaseId, {}, 0, 8, ids, &nonEmpty);
  return nonEmpty;
}

bool CClientDataServerInterface::GetProject(int64_t databaseId, int64_t projectId, CProjectEntity* project) {
  return ReadProject(databaseId, projectId, project, [](CProjectEntity* entity, const uint8_t* record,
                                                        const CCoreString& name, const CCoreString& description) {
    return ProjectRecordToEntity(entity, record, name, description);
  });
}

// Differs from the overload above only in who fills the entity: here the database object does it
// through FillProjectFromRecord. The pointer is captured but used only during this call, so the
// database need not outlive it.
bool CClientDataServerInterface::GetProject(CDatabaseInterface* database, int64_t projectId, CProjectEntity* project) {
  if (database == nullptr) return false;
  return ReadProject(database->GetDatabaseId(), projectId, project,
                     [database](CProjectEntity* entity, const uint8_t* record, const CCoreString& name,
                                const CCoreString& description) {
                       return database->FillProjectFromRecord(entity, record, name, description);
                     });
}

// Shared by both GetProject overloads, with fill deciding how the record becomes an entity. Reply
// layout: found byte at 0, five flags at 1 to 5, access right at 6 to 9, the record from 10 and
// the texts from 128.
bool CClientDataServerInterface::ReadProject(
    int64_t databaseId, int64_t projectId, CProjectEntity* project,
    const std::function<bool(CProjectEntity*, const uint8_t*, const CCoreString&, const CCoreString&)>& fill) {
  if (project == nullptr || !IsLoggedIn()) return false;
  uint8_t* frame = AllocateRequest(ETransactionType::kGetProject, kHeader + 8, databaseId);
  if (frame == nullptr) return false;
  CRequestWriter(frame, kHeader + 8).Int64(0, projectId);
  return Exchange(frame, [&](const CClientReplyReader& reader) {
    uint8_t found = 0;
    uint8_t flags[5] = {};
    int32_t right = 0;
    CCoreString texts[2];
    int64_t reserved = 0;
    // All of the reply is checked before fill runs, so a short one leaves the project untouched.
    // Has covers the record because fill gets a raw pointer and cannot check bounds itself.
    if (!reader.ReadByte(0, &found) || found == 0 || !reader.Has(10, kProjectRecordSize) ||
        !reader.ReadInt32(6, &right) || !reader.ReadTextRun(128, 2, texts, &reserved)) {
      return false;
    }
    // The results can be ignored: the record at offset 10 was found present, so bytes 1 to 5 are
    // there as well.
    for (int32_t i = 0; i < 5; ++i) (void)reader.ReadByte(1 + i, &flags[i]);
    if (!fill(project, reader.GetPayload() + 10, texts[0], texts[1])) return false;
    // Set after fill, so that these values from the reply win over anything fill may have stored
    // in the same fields.
    project->branchBase = flags[0];
    project->branch = flags[1];
    project->branchTimeFlag = flags[2];
    project->branchStateFlag = flags[3];
    project->branchBlockFlag = flags[4];
    project->accessRight = right;
    return true;
  });
}

bool CClientDataServerInterface::GetProjectContents(int64_t databaseId, int64_t projectId,
                                                    CClientDataProjectSubcomponentManager* holder) {
  if (holder == nullptr) return false;
  // The old contents go before the first check that can fail, so a failed call does not leave
  // another project's data in the holder.
  holder->FreeBuffer();
  if (!IsLoggedIn()) return false;
  uint8_t* frame = AllocateRequest(ETransactionType::kGetProjectContents, kHeader + 15, databaseId);
  if (frame == nullptr) return false;
  CRequestWriter writer(frame, kHeader + 15);
  writer.Int64(0, projectId);
  // One flag byte per content kind tells the server what to send. The payload of 15 leaves 7 bytes
  // after the id, so a larger kContentKindCount also needs a larger frame.
  for (int32_t i = 0; i < CClientDataProjectSubcomponentManager::kContentKindCount; ++i) {
    writer.Byte(8 + i, holder->flags[i]);
  }
  return Exchange(frame, [&](const CClientReplyReader& reader) {
    int32_t length = 0;
    if (!reader.ReadInt32(0, &length) || length < 0 || !reader.Has(4, length)) return false;
    // The bytes are copied into a vector owned by the holder, since the reply is released when
    // Exchange returns. A length of 0 is valid and gives an empty buffer.
    holder->SetBuffer(std::vector<uint8_t>(reader.GetPayload() + 4, reader.GetPayload() + 4 + length));
    return true;
  });
}

bool CClientDataServerInterface::ListSubprojects(int64_t databaseId, int64_t projectId, std::vector<int64_t>* ids) {
  bool nonEmpty = false;
  // Returns whether the reply was read, so a project without subprojects gives true and an empty
  // list. ListProjectAncestors differs: it also requires at least one id.
  return IdListOfIds(ETransactionType::kListSubprojects, databaseId, {projectId}, 0, 0, ids, &nonEmpty);
}

bool CClientDataServerInterface::ListProjectAncestors(int64_t databaseId, int64_t projectId,
                                                      std::vector<int64_t>* ids) {
  bool nonEmpty = false;
  return IdListOfIds(ETransactionType::kListProjectAncestors, databaseId, {projectId}, 0, 0, ids, &nonEmpty) &&
         nonEmpty;
}

// Of the status queries here, this one lets the caller learn whether an answer came. Without that,
// a lost connection would look the same as a project that does not exist, as both give 0.
uint8_t CClientDataServerInterface::QueryProjectExists(int64_t databaseId, int64_t projectId, bool* answered) {
  return StatusOfIds(ETransactionType::kQueryProjectExists, databaseId, {projectId}, answered);
}
uint8_t CClientDataServerInterface::QueryProjectIsBranchBase(int64_t databaseId, int64_t projectId) {
  return StatusOfIds(ETransactionType::kQueryProjectIsBranchBase, databaseId, {projectId});
}
uint8_t CClientDataServerInterface::QueryProjectIsBranch(int64_t databaseId, int64_t projectId) {
  return StatusOfIds(ETransactionType::kQueryProjectIsBranch, databaseId, {projectId});
}
uint8_t CClientDataServerInterface::QueryProjectBranchState(int64_t databaseId, int64_t projectId) {
  return StatusOfIds(ETransactionType::kQueryProjectBranchState, databaseId, {projectId});
}
uint8_t CClientDataServerInterface::QueryProjectBranchTime(int64_t databaseId, int64_t projectId) {
  return StatusOfIds(ETransactionType::kQueryProjectBranchTime, databaseId, {projectId});
}
uint8_t CClientDataServerInterface::QueryProjectHasLaterLabel(int64_t databaseId, int64_t projectId) {
  return StatusOfIds(ETransactionType::kQueryProjectHasLaterLabel, databaseId, {projectId});
}
// The two ids are sent in argument order, so swapping them asks a different question.
uint8_t CClientDataServerInterface::QueryProjectIsDescendant(int64_t databaseId, int64_t firstId, int64_t secondId) {
  return StatusOfIds(ETransactionType::kQueryProjectIsDescendant, databaseId, {firstId, secondId});
}

uint8_t CClientDataServerInterface::CheckMoveBranchConflict(int64_t databaseId, const CProjectEntity* first,
                                                            const CProjectEntity* second) {
  if (first == nullptr || second == nullptr) return 0;
  return StatusOfIds(ETransactionType::kCheckMoveBranchConflict, databaseId,
                     {first->GetEntityId(), second->GetEntityId()});
}

std::unique_ptr<CAccumulationDataEntity> CClientDataServerInterface::GetProjectTotals(int64_t databaseId,
                                                                                       int64_t projectId) {
  if (!IsLoggedIn()) return nullptr;
  uint8_t* frame = AllocateRequest(ETransactionType::kGetProjectTotals, kHeader + 8, databaseId);
  if (frame == nullptr) return nullptr;
  CRequestWriter(frame, kHeader + 8).Int64(0, projectId);
  std::unique_ptr<CAccumulationDataEntity> totals;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    int64_t value = 0;
    int32_t counts[5] = {};
    int64_t latest = 0;
    // The time at offset 28 is the last field, so reading it proves that the five counts at 8, 12,
    // 16, 20 and 24 are present too. That is why their read results can be ignored below.
    if (!reader.ReadInt64(0, &value) || !reader.ReadInt64(28, &latest)) return false;
    for (int32_t i = 0; i < 5; ++i) (void)reader.ReadInt32(8 + 4 * i, &counts[i]);
    totals = std::make_unique<CAccumulationDataEntity>();
    totals->projectId = projectId;
    totals->value = value;
    totals->subprojectCount = counts[0];
    totals->fileCount = counts[1];
    totals->checkedOutByAllUsers = counts[2];
    totals->checkedOutByCurrentUser = counts[3];
    totals->fifthTotal = counts[4];
    totals->latestChangeTime = static_cast<QVFileTime>(latest);
    return true;
  });
  return totals;
}

// Sends a record prepared by the caller, not one built from the project, which supplies only its
// id and description. record must point to kProjectRecordSize bytes. The name is not sent as a
// text here; RenameProject does that.
int32_t CClientDataServerInterface::EditProjectProperties(int64_t databaseId, const CProjectEntity* project,
                                                          const uint8_t* record) {
  constexpr int32_t kDefault = 2;
  if (project == nullptr || record == nullptr || !IsLoggedIn()) return kDefault;
  const int64_t total = kHeader + 126 + S(project->description);
  uint8_t* frame = AllocateRequest(ETransactionType::kEditProjectProperties, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int64(0, project->GetEntityId());
  writer.Bytes(8, record, kProjectRecordSize);
  writer.Texts(126, {&project->description});
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) { return reader.ReadInt32(0, &result); });
  return result;
}

int32_t CClientDataServerInterface::DeleteProject(int64_t databaseId, const CProjectEntity* project) {
  if (project == nullptr) return 5;
  return ResultOfIds(ETransactionType::kDeleteProject, databaseId, {project->GetEntityId()}, 5);
}

int32_t CClientDataServerInterface::RenameProject(int64_t databaseId, int64_t projectId, const CCoreString& newName) {
  constexpr int32_t kDefault = 3;
  if (!IsLoggedIn()) return kDefault;
  const int64_t total = kHeader + 8 + S(newName);
  uint8_t* frame = AllocateRequest(ETransactionType::kRenameProject, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int64(0, projectId);
  writer.Texts(8, {&newName});
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) { return reader.ReadInt32(0, &result); });
  return result;
}

int32_t CClientDataServerInterface::MoveProject(int64_t databaseId, int64_t projectId, int64_t targetId,
                                                int64_t* out) {
  constexpr int32_t kDefault = 3;
  if (!IsLoggedIn()) return kDefault;
  uint8_t* frame = AllocateRequest(ETransactionType::kMoveProject, kHeader + 16, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, kHeader + 16);
  writer.Int64(0, projectId);
  writer.Int64(8, targetId);
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    int32_t code = 0;
    int64_t value = 0;
    // Both fields must be readable before either is used, so out is left alone when the result is
    // the default 3.
    if (!reader.ReadInt32(0, &code) || !reader.ReadInt64(4, &value)) return false;
    result = code;
    if (out != nullptr) *out = value;
    return true;
  });
  return result;
}

// An empty text is returned on any failure, so it does not prove that the project has an empty
// name.
CCoreString CClientDataServerInterface::GetProjectNameText(int64_t databaseId, int64_t projectId) {
  CCoreString text;
  if (!IsLoggedIn()) return text;
  uint8_t* frame = AllocateRequest(ETransactionType::kGetProjectNameText, kHeader + 8, databaseId);
  if (frame == nullptr) return text;
  CRequestWriter(frame, kHeader + 8).Int64(0, projectId);
  Exchange(frame, [&](const CClientReplyReader& reader) { return reader.ReadText(0, &text, nullptr); });
  return text;
}

int64_t CClientDataServerInterface::GetProjectLabelCount(int64_t databaseId, const CProjectEntity* project) {
  if (project == nullptr) return 0;
  return ValueOfIds(ETransactionType::kGetProjectLabelCount, databaseId, {project->GetEntityId()});
}

bool CClientDataServerInterface::CheckParentProjectAccess(int64_t databaseId, int64_t projectId, int64_t* out) {
  // The login is tested here although ValueOfIds tests it too: that helper answers 0 when logged
  // out, and 0 would pass the comparison with -1 below. out is left unchanged on this early
  // return.
  if (out == nullptr || !IsLoggedIn()) return false;
  *out = ValueOfIds(ETransactionType::kCheckParentProjectAccess, databaseId, {projectId});
  return *out != -1;
}

bool CClientDataServerInterface::CheckFileProjectAccess(int64_t databaseId, int64_t projectId, int64_t* out) {
  if (out == nullptr || !IsLoggedIn()) return false;
  *out = ValueOfIds(ETransactionType::kCheckFileProjectAccess, databaseId, {projectId});
  return *out != -1;
}

int64_t CClientDataServerInterface::CountProjectTreeFiles(int64_t databaseId, const CProjectEntity* project,
                                                          const std::vector<int64_t>& ids) {
  if (project == nullptr || !IsLoggedIn()) return 0;
  // The payload is the project id, a 32-bit count at 8 and the ids from 12. Three ids need 12 + 8
  // * 3 = 36 bytes, the last one at offset 28.
  const int64_t total = kHeader + 12 + 8 * static_cast<int64_t>(ids.size());
  uint8_t* frame = AllocateRequest(ETransactionType::kCountProjectTreeFiles, total, databaseId);
  if (frame == nullptr) return 0;
  CRequestWriter writer(frame, total);
  writer.Int64(0, project->GetEntityId());
  writer.Int32(8, static_cast<int32_t>(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) writer.Int64(12 + 8 * static_cast<int64_t>(i), ids[i]);
  return SendValueRequest(frame);
}

uint8_t CClientDataServerInterface::RenameProjectTreeNames(int64_t databaseId, int64_t projectId,
                                                           const CCoreString& find, const CCoreString& replacement,
                                                           uint8_t ignoreCase, int32_t* changed, int32_t* failed) {
  if (!IsLoggedIn()) return 0;
  const int64_t total = kHeader + 10 + S(find) + S(replacement);
  uint8_t* frame = AllocateRequest(ETransactionType::kRenameProjectTreeNames, total, databaseId);
  if (frame == nullptr) return 0;
  CRequestWriter writer(frame, total);
  writer.Int64(0, projectId);
  writer.Byte(8, ignoreCase);
  writer.Texts(10, {&find, &replacement});
  uint8_t result = 0;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    uint8_t code = 0;
    int32_t names[2] = {};
    // The code and both counters are read into locals first, so changed and failed are either both
    // updated from one complete reply or not touched. Callers that use them after a failure must
    // set them beforehand.
    if (!reader.ReadByte(0, &code) || !reader.ReadInt32(2, &names[0]) || !reader.ReadInt32(6, &names[1])) {
      return false;
    }
    result = code;
    if (changed != nullptr) *changed = names[0];
    if (failed != nullptr) *failed = names[1];
    return true;
  });
  return result;
}

uint8_t CClientDataServerInterface::CheckProjectTreeRenameRights(int64_t databaseId, int64_t projectId) {
  // The default is 1, not 0, so a missing login, frame or reply counts as not allowed. StatusOfIds
  // would give 0 in some of these cases, which is why this request is built by hand.
  constexpr uint8_t kNotAllowed = 1;
  if (!IsLoggedIn()) return kNotAllowed;
  uint8_t* frame = AllocateRequest(ETransactionType::kCheckProjectTreeRenameRights, kHeader + 8, databaseId);
  if (frame == nullptr) return kNotAllowed;
  CRequestWriter(frame, kHeader + 8).Int64(0, projectId);
  uint8_t status = kNotAllowed;
  Exchange(frame, [&](const CClientReplyReader& reader) { return reader.ReadByte(0, &status); });
  return status;
}

uint8_t CClientDataServerInterface::FinishProjectTreeAdd(int64_t databaseId, const CProjectEntity* project) {
  if (project == nullptr) return 0;
  return StatusOfIds(ETransactionType::kFinishProjectTreeAdd, databaseId, {project->GetEntityId()});
}

// On success, ids holds the list from the reply, with the count at 2 and the ids from 6. An
// invalid call, with a null list, a project id of -1 or no login, returns before the list is
// cleared; later failures leave it empty.
bool CClientDataServerInterface::HideProject(int64_t databaseId, int64_t projectId, std::vector<int64_t>* ids,
                                             uint8_t* out) {
  if (ids == nullptr || projectId == -1 || !IsLoggedIn()) return false;
  ids->clear();
  uint8_t* frame = AllocateRequest(ETransactionType::kHideProject, kHeader + 8, databaseId);
  if (frame == nullptr) return false;
  CRequestWriter(frame, kHeader + 8).Int64(0, projectId);
  return Exchange(frame, [&](const CClientReplyReader& reader) {
    uint8_t done = 0;
    uint8_t value = 0;
    int32_t count = 0;
    // done must be nonzero and the count valid before out is written, so out keeps its old value
    // when the call returns false.
    if (!reader.ReadByte(0, &done) || done == 0 || !reader.ReadByte(1, &value) || !reader.ReadInt32(2, &count) ||
        count < 0) {
      return false;
    }
    if (out != nullptr) *out = value;
    AppendIds(reader, 6, count, ids);
    return true;
  });
}
