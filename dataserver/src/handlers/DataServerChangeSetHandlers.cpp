// The database-level handlers of change sets: categories, change sets,
// their activities and associations, and the ids of a project tree.

#include "dataserver/DataServerDatabaseInterface.h"

#include <cstdint>
#include <set>
#include <vector>

#include "handlers/DataServerEntityHandlerSupport.h"
#include "handlers/DataServerHandlerSupport.h"
#include "dataserver/DataServerDatabaseDispatch.h"
#include "dataserver/DataServerReplyFrame.h"
#include "dataserver/DataServerRequestReader.h"
#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBChangeSetRecord.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

namespace {

// Answers client requests about change sets: listing, adding, editing, moving and deleting
// categories and change sets, listing and moving activities, keeping associations, and listing the
// ids below a project. A handler checks that the request is its own, reads its fields, tests the
// user's right and then works through m_dataManager, the state all of them share. Where the answer
// is a result code, the reply frame is obtained before the data changes, so a missing frame leaves
// the data as it was. Listings collect their entries first, because the frame is allocated once at
// full length.
constexpr int64_t kCategoryFixed = 40;
// Three 8-byte fields and one 4-byte count, 24 + 4 = 28, as the lambda in OnListChangeSets writes
// them. A field added there has to be added here too.
constexpr int64_t kChangeSetFixed = 28;
// Nine 8-byte fields and five 4-byte ones, 72 + 20 = 92, as the lambda in
// OnListChangeSetActivities writes them.
constexpr int64_t kActivityFixed = 92;
// Each text of an entry takes its reserved size and 8 bytes more.
constexpr int64_t kEntryTextExtra = 8;
constexpr int64_t kIdSize = 8;
// A flag byte, a skipped byte and two 4-byte counts, 1 + 1 + 4 + 4 = 10, ahead of the ids in
// OnListProjectTreeIds.
constexpr int64_t kTreeHead = 10;

// Has to reserve at least what WriteText puts into the frame for the same text: the seek in
// WriteEntryTexts goes by strides summed from this, and a smaller value would let the next entry
// overwrite the end of this one.
int64_t EntryTextSize(const CCoreString& text) { return CDataServerReplyFrame::GetTextSize(text) + kEntryTextExtra; }

// An entry's fixed fields and then its texts.
int64_t EntryStride(int64_t fixed, const std::vector<CCoreString>& texts) {
  // With 28 fixed bytes and two texts whose GetTextSize is 10 and 20, the stride is 28 + 18 + 28 =
  // 74.
  int64_t stride = fixed;
  for (const CCoreString& text : texts) {
    stride += EntryTextSize(text);
  }
  return stride;
}

// A deleted category's record still reads: only the live ones are listed.
bool IsLiveCategory(CDataServerDataManager& data, int64_t id) {
  // Fetches the whole category list on each call and searches it from the front. kNoneId gives
  // false, so callers that accept kNoneId as a parent test for it before they ask here. A list
  // that cannot be read counts as not live.
  CCoreList list;
  if (id == kNoneId || !data.ListChangeSetCategories(list)) {
    return false;
  }
  for (const int64_t listed : HandlerIds(list)) {
    if (listed == id) {
      return true;
    }
  }
  return false;
}

// Lets the edit handlers keep a name, or change only its case, without searching for it among the
// names in use, where the entry could collide with itself. The comparison works on copies, so both
// arguments stay as they are.
bool SameNameIgnoringCase(const CCoreString& a, const CCoreString& b) {
  CCoreString left = a;
  CCoreString right = b;
  return left.CompareNoCase(right) == 0;
}

// Writes the entry's texts one after another from the cursor, then puts
// the cursor at the next entry, stride bytes after start.
bool WriteEntryTexts(CDataServerReplyFrame& reply, int64_t start, int64_t stride,
                     const std::vector<CCoreString>& texts) {
  for (const CCoreString& text : texts) {
    if (!reply.WriteText(text)) {
      return false;
    }
  }
  // start is the first byte of the entry, before its fixed fields, and not the first byte of its
  // texts. The seek puts the next entry exactly where the summed strides expect it, wherever the
  // last text ended.
  return reply.Seek(start + stride);
}

// The list reply of type for count entries: the head, then each entry of
// entries (its fixed fields by writeFixed, then its texts) at its stride.
// An empty list still has room for one entry of textCount empty texts.
template <typename Entry, typename WriteFixed>
bool SendTextEntryList(CDataServerDatabaseInterface& database, CCommTransactionContext* context, int32_t type,
                       int32_t count, int64_t fixed, size_t textCount, const std::vector<Entry>& entries,
                       WriteFixed writeFixed) {
  // The length is the sum of the strides the caller computed, so each entry must have its stride
  // set before it comes here. count goes into the head as given and need not equal entries.size():
  // the activity list passes only its top-level number while entries holds the nested ones too.
  int64_t length = kListReplyHeadSize;
  for (const Entry& entry : entries) {
    length += entry.stride;
  }
  if (entries.empty()) {
    // For change sets this reserves 28 bytes plus the room of two empty texts. Nothing is written
    // there, as the loop below has no entry to write; the count in the head tells the reader that
    // the list is empty.
    length += EntryStride(fixed, std::vector<CCoreString>(textCount));
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, type, length)) {
    return false;
  }
  // After the first failed write the && chain skips the remaining ones, and the incomplete frame
  // is not sent.
  bool written = WriteListReplyHead(reply, count);
  for (const Entry& entry : entries) {
    // Taken before the fixed fields are written, because the stride covers them as well as the
    // texts.
    const int64_t start = reply.GetPosition();
    written = written && writeFixed(reply, entry) && WriteEntryTexts(reply, start, entry.stride, entry.texts);
  }
  return written && database.SendReplyTransaction(context, reply);
}


// The 20-byte reply of a creation: time, new id, result; as
// SendHandlerResult.
bool SendCreated(CDataServerDatabaseInterface& database, CCommTransactionContext* context,
                 CDataServerReplyFrame& reply, QVFileTime time, int64_t id, int32_t result, int32_t made,
                 int32_t failed) {
  // The id goes out as kNoneId at first, so a refusal carries a time, no id and its code in the
  // same 8 + 8 + 4 = 20 bytes as a success.
  if (!reply.WriteInt64(static_cast<int64_t>(time)) || !reply.WriteInt64(kNoneId)) {
    return false;
  }
  // A refusal reports no new entry, so it needs no kept failure reply and goes out directly.
  if (result != made) {
    return reply.WriteInt32(result) && database.SendReplyTransaction(context, reply);
  }
  // The frame is first completed as a failure and kept in that state. Then the cursor returns to
  // byte 8, just past the time, and the real id and made overwrite kNoneId and failed.
  // KeepFailureReply has to run before the seek, while the frame still holds the failure.
  return reply.WriteInt32(failed) && reply.KeepFailureReply() && reply.Seek(8) && reply.WriteInt64(id) &&
         reply.WriteInt32(made) && database.SendChangeReply(context, reply);
}

// A status change: done goes once it is on disk.
bool SendChangeOutcome(CDataServerDatabaseInterface& database, CCommTransactionContext* context, bool done) {
  // Unreadable ids, a missing right and a refusal by the data manager all arrive here as done ==
  // false, so the client gets the same negative status for each of them.
  return done ? database.SendChangeStatus(context) : CDataServerReplyFrame::SendStatus(context, false);
}

}  // namespace

// --- categories -------------------------------------------------------------------------------

bool CDataServerDatabaseInterface::OnListChangeSetCategories(CCommTransactionContext* context) {
  // A request meant for another handler is answered before any of its fields are read. The
  // handlers below open with the same test against their own enumerator.
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kListChangeSetCategories)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  struct Entry {
    CCoreDBChangeSetCategoryRecord record;
    int32_t entries = 0;
    // Name, then description. The size has to agree with the textCount of 2 passed to
    // SendTextEntryList, which sizes the reply of an empty list by it.
    std::vector<CCoreString> texts = std::vector<CCoreString>(2);
    int64_t stride = 0;
  };
  std::vector<Entry> entries;
  int32_t listed = 0;
  CCoreList list;
  // A user without the read right and a failed listing both end in a normal reply with count 0,
  // not in an error code.
  if (CanReadDatabase(request.GetUserId()) && m_dataManager.ListChangeSetCategories(list)) {
    const std::vector<int64_t> ids = HandlerIds(list);
    listed = static_cast<int32_t>(ids.size());
    for (const int64_t id : ids) {
      Entry entry;
      if (!m_dataManager.ReadCategory(&entry.record, id)) {
        continue;
      }
      // Subcategories and change sets are reported as one sum: 2 subcategories and 3 change sets
      // give 5.
      entry.entries = m_dataManager.CountSubcategories(id) + m_dataManager.CountChangeSets(id);
      (void)m_dataManager.GetText(entry.record.nameTextId, &entry.texts[0]);
      (void)m_dataManager.GetText(entry.record.descriptionTextId, &entry.texts[1]);
      // Computed only once both texts are loaded, since their sizes are part of it. The entry is
      // moved away right after and must not be used again.
      entry.stride = EntryStride(kCategoryFixed, entry.texts);
      entries.push_back(std::move(entry));
    }
  }
  // The reply type is the request type plus one, as in the other replies allocated in these
  // handlers.
  return SendTextEntryList(*this, context, request.GetType() + 1, listed, kCategoryFixed, 2, entries,
                           [](CDataServerReplyFrame& reply, const Entry& entry) {
                             // Four 8-byte and two 4-byte fields, 32 + 8 = 40, which has to stay
                             // equal to kCategoryFixed: the strides and the allocated length are
                             // built on that number.
                             return reply.WriteInt64(static_cast<int64_t>(entry.record.creationTime)) &&
                                    reply.WriteInt64(entry.record.userId) && reply.WriteInt64(entry.record.id) &&
                                    reply.WriteInt64(entry.record.parentId) && reply.WriteInt32(entry.entries) &&
                                    reply.WriteInt32(entry.record.value);
                           });
}

bool CDataServerDatabaseInterface::OnAddChangeSetCategory(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kAddChangeSetCategory)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  // These codes go to the client in the last four bytes of the reply, so their values are part of
  // the protocol.
  constexpr int32_t kMade = 0;
  constexpr int32_t kNameInUse = 1;
  constexpr int32_t kNoParent = 2;
  constexpr int32_t kFailed = 3;
  CDataServerRequestReader& reader = request.Reader();
  int32_t kind = 0;
  int64_t parentId = kNoneId;
  CCoreString name;
  CCoreString description;
  // The reads follow the order of the fields in the request and stop at the first that fails. The
  // handler still answers then, with the result left at kFailed.
  const bool parsed = reader.ReadInt32(&kind) && reader.ReadInt64(&parentId) && reader.ReadString(&name) &&
                      reader.ReadString(&description);
  CDataServerReplyFrame reply;
  // Allocated before the category is added, so that a failure here returns without having changed
  // the database.
  if (!reply.Allocate(context, request.GetType() + 1, 20)) {
    return false;
  }
  int32_t result = kFailed;
  int64_t id = kNoneId;
  const QVFileTime now = GetCurrentUtcFileTime();
  if (parsed && CanWriteDatabase(request.GetUserId())) {
    // The name is tested first: a request with both a taken name and a parent that is not live
    // gets kNameInUse. A parent of kNoneId skips the live test, which would otherwise refuse it.
    if (m_dataManager.CategoryNameExists(name, parentId)) {
      result = kNameInUse;
    } else if (parentId != kNoneId && !IsLiveCategory(m_dataManager, parentId)) {
      result = kNoParent;
    } else if (m_dataManager.AddCategory(parentId, kind, name, description,
                                         request.GetUserId(), &id)) {
      result = kMade;
    }
  }
  // AddCategory is given no time, so the stored creation time is read back for the reply. now
  // takes its place for a refusal, or when the new record cannot be read.
  CCoreDBChangeSetCategoryRecord made;
  const QVFileTime time = result == kMade && m_dataManager.ReadCategory(&made, id) ? made.creationTime : now;
  return SendCreated(*this, context, reply, time, id, result, kMade, kFailed);
}

bool CDataServerDatabaseInterface::OnEditChangeSetCategory(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kEditChangeSetCategory)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  constexpr int32_t kStored = 0;
  constexpr int32_t kNameInUse = 1;
  constexpr int32_t kFailed = 2;
  CDataServerRequestReader& reader = request.Reader();
  int64_t id = kNoneId;
  CCoreString currentName;
  CCoreString newName;
  CCoreString description;
  // currentName has to be read to reach newName behind it, although its value is not used
  // afterwards.
  const bool parsed = reader.ReadInt64(&id) && reader.ReadString(&currentName) && reader.ReadString(&newName) &&
                      reader.ReadString(&description);
  CDataServerReplyFrame reply;
  // The reply is set up with kFailed at offset 0 of a 4-byte payload before anything is changed;
  // without a frame the edit does not take place.
  if (!request.StartReply({.payloadLength = 4, .resultOffset = 0, .initialResult = kFailed}, &reply)) {
    return false;
  }
  int32_t result = kFailed;
  CCoreDBChangeSetCategoryRecord record;
  // ReadCategory alone would let a deleted category through, so the live test has to stand beside
  // it. The record then supplies the stored name's text id and the parent for the name test.
  if (parsed && CanWriteDatabase(request.GetUserId()) && IsLiveCategory(m_dataManager, id) &&
      m_dataManager.ReadCategory(&record, id)) {
    // The stored name decides, not the one the client believes current; the
    // name is looked for among the category's siblings.
    CCoreString storedName;
    (void)m_dataManager.GetText(record.nameTextId, &storedName);
    // With "Build" stored, a request for "build" goes straight to the update, while "Test" is
    // refused if CategoryNameExists finds it under the same parent.
    if (!SameNameIgnoringCase(storedName, newName) && m_dataManager.CategoryNameExists(newName, record.parentId)) {
      result = kNameInUse;
    } else if (m_dataManager.UpdateCategory(id, newName, description)) {
      result = kStored;
    }
  }
  // kStored and kFailed are passed along with the result so that the helper can tell the code that
  // reports a change from the refusals, as SendCreated does with made and failed.
  return SendHandlerResult(*this, context, reply, result, kStored, kFailed);
}

bool CDataServerDatabaseInterface::OnDeleteChangeSetCategory(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kDeleteChangeSetCategory)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t id = kNoneId;
  // Each step runs only if the one before succeeded, so DeleteCategory is not reached with an
  // unread id or without the write right.
  const bool done = request.ReadIds({&id}) && CanWriteDatabase(request.GetUserId()) &&
                    m_dataManager.DeleteCategory(id);
  return SendChangeOutcome(*this, context, done);
}

bool CDataServerDatabaseInterface::OnMoveChangeSetCategory(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kMoveChangeSetCategory)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  constexpr int32_t kMoved = 0;
  constexpr int32_t kNameInUse = 1;
  constexpr int32_t kNoParent = 2;
  constexpr int32_t kFailed = 3;
  int64_t id = kNoneId;
  int64_t parentId = kNoneId;
  const bool parsed = request.ReadIds({&id, &parentId});
  CDataServerReplyFrame reply;
  if (!request.StartReply({.payloadLength = 4, .resultOffset = 0, .initialResult = kFailed}, &reply)) {
    return false;
  }
  int32_t result = kFailed;
  if (parsed && CanWriteDatabase(request.GetUserId())) {
    // The request carries only ids, so the name to look for under the new parent comes from the
    // stored category.
    const CCoreString name = m_dataManager.GetCategoryName(id);
    // The parent is tested before the name here, the other way round from OnAddChangeSetCategory:
    // a parent that is not live gives kNoParent even if the name is taken as well.
    if (parentId != kNoneId && !IsLiveCategory(m_dataManager, parentId)) {
      result = kNoParent;
    } else if (m_dataManager.CategoryNameExists(name, parentId)) {
      result = kNameInUse;
    } else if (m_dataManager.MoveCategory(id, parentId)) {
      // MoveCategory refuses the category itself and its own subtree.
      result = kMoved;
    }
  }
  return SendHandlerResult(*this, context, reply, result, kMoved, kFailed);
}

// --- change sets ------------------------------------------------------------------------------

bool CDataServerDatabaseInterface::OnAddChangeSet(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kAddChangeSet)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  constexpr int32_t kMade = 0;
  constexpr int32_t kNameInUse = 1;
  constexpr int32_t kHasSubcategories = 2;
  constexpr int32_t kFailed = 3;
  CDataServerRequestReader& reader = request.Reader();
  int64_t categoryId = kNoneId;
  CCoreString name;
  CCoreString description;
  const bool parsed = reader.ReadInt64(&categoryId) && reader.ReadString(&name) && reader.ReadString(&description);
  CDataServerReplyFrame reply;
  // As for a new category, the 20 bytes are obtained first, so that no change set is added without
  // a frame to report it in.
  if (!reply.Allocate(context, request.GetType() + 1, 20)) {
    return false;
  }
  const int64_t userId = request.GetUserId();
  // One reading of the clock serves both AddChangeSet and the reply, so the client learns the time
  // handed to storage without the record being read back.
  const QVFileTime now = GetCurrentUtcFileTime();
  int32_t result = kFailed;
  int64_t id = kNoneId;
  if (parsed && CanWriteDatabase(userId)) {
    // kNoneId stands where OnEditChangeSet passes the change set's own id, because the new one has
    // no id yet.
    if (m_dataManager.ChangeSetNameExists(categoryId, kNoneId, name)) {
      result = kNameInUse;
    } else if (categoryId != kNoneId && m_dataManager.CountSubcategories(categoryId) > 0) {
      // Change sets are not added to a category that has subcategories. The count is skipped for
      // kNoneId, which names no category.
      result = kHasSubcategories;
    } else if (m_dataManager.AddChangeSet(categoryId, name, description, now, userId, &id)) {
      result = kMade;
    }
  }
  return SendCreated(*this, context, reply, now, id, result, kMade, kFailed);
}

bool CDataServerDatabaseInterface::OnListChangeSets(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kListChangeSets)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  struct Entry {
    CCoreDBChangeSetRecord record;
    int32_t activities = 0;
    std::vector<CCoreString> texts = std::vector<CCoreString>(2);
    int64_t stride = 0;
  };
  CDataServerRequestReader& reader = request.Reader();
  int64_t categoryId = kNoneId;
  std::vector<Entry> entries;
  int32_t listed = 0;
  CCoreList list;
  // The category id comes from the request, so an unreadable request ends like a missing right or
  // a failed listing: with a list of count 0.
  if (reader.ReadInt64(&categoryId) && CanReadDatabase(request.GetUserId()) &&
      m_dataManager.ListChangeSetIds(categoryId, list)) {
    const std::vector<int64_t> ids = HandlerIds(list);
    listed = static_cast<int32_t>(ids.size());
    for (const int64_t id : ids) {
      Entry entry;
      if (!m_dataManager.ReadChangeSet(&entry.record, id)) {
        continue;
      }
      entry.activities = m_dataManager.CountChildActivities(id);
      (void)m_dataManager.GetText(entry.record.nameTextId, &entry.texts[0]);
      (void)m_dataManager.GetText(entry.record.descriptionTextId, &entry.texts[1]);
      entry.stride = EntryStride(kChangeSetFixed, entry.texts);
      entries.push_back(std::move(entry));
    }
  }
  return SendTextEntryList(*this, context, request.GetType() + 1, listed, kChangeSetFixed, 2, entries,
                           [](CDataServerReplyFrame& reply, const Entry& entry) {
                             // These fields add up to 24 + 4 = 28 bytes, the kChangeSetFixed from
                             // which the strides were computed above.
                             return reply.WriteInt64(static_cast<int64_t>(entry.record.creationTime)) &&
                                    reply.WriteInt64(entry.record.userId) && reply.WriteInt64(entry.record.id) &&
                                    reply.WriteInt32(entry.activities);
                           });
}

bool CDataServerDatabaseInterface::OnDeleteChangeSet(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kDeleteChangeSet)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t id = kNoneId;
  // The order matters: the id has to be read and the write right confirmed before DeleteChangeSet
  // may touch the data.
  const bool done = request.ReadIds({&id}) && CanWriteDatabase(request.GetUserId()) &&
                    m_dataManager.DeleteChangeSet(id);
  return SendChangeOutcome(*this, context, done);
}

bool CDataServerDatabaseInterface::OnEditChangeSet(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kEditChangeSet)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  constexpr int32_t kStored = 0;
  constexpr int32_t kNameInUse = 1;
  constexpr int32_t kFailed = 2;
  CDataServerRequestReader& reader = request.Reader();
  int64_t categoryId = kNoneId;
  int64_t id = kNoneId;
  CCoreString currentName;
  CCoreString newName;
  CCoreString description;
  // The category comes ahead of the change set id in this request. currentName is read only to
  // move the reader on to newName.
  const bool parsed = reader.ReadInt64(&categoryId) && reader.ReadInt64(&id) && reader.ReadString(&currentName) &&
                      reader.ReadString(&newName) && reader.ReadString(&description);
  CDataServerReplyFrame reply;
  if (!request.StartReply({.payloadLength = 4, .resultOffset = 0, .initialResult = kFailed}, &reply)) {
    return false;
  }
  int32_t result = kFailed;
  CCoreDBChangeSetRecord record;
  // An id without a readable change set leaves the result at kFailed. The record is needed for the
  // text id of the stored name.
  if (parsed && CanWriteDatabase(request.GetUserId()) &&
      m_dataManager.ReadChangeSet(&record, id)) {
    CCoreString storedName;
    (void)m_dataManager.GetText(record.nameTextId, &storedName);
    // The comparison with the stored name comes first, so an edit that changes only the
    // description does not search the names at all.
    if (!SameNameIgnoringCase(storedName, newName) && m_dataManager.ChangeSetNameExists(categoryId, id, newName)) {
      result = kNameInUse;
    } else if (m_dataManager.UpdateChangeSet(id, newName, description)) {
      result = kStored;
    }
  }
  return SendHandlerResult(*this, context, reply, result, kStored, kFailed);
}

bool CDataServerDatabaseInterface::OnMoveChangeSet(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kMoveChangeSet)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  constexpr int32_t kMoved = 0;
  constexpr int32_t kNameInUse = 1;
  constexpr int32_t kHasSubcategories = 2;
  constexpr int32_t kFailed = 3;
  int64_t id = kNoneId;
  int64_t targetId = kNoneId;
  const bool parsed = request.ReadIds({&id, &targetId});
  CDataServerReplyFrame reply;
  if (!request.StartReply({.payloadLength = 4, .resultOffset = 0, .initialResult = kFailed}, &reply)) {
    return false;
  }
  int32_t result = kFailed;
  if (parsed && CanWriteDatabase(request.GetUserId())) {
    // Only ids arrive in the request, so the name is looked up from the change set in order to
    // test it against the target category.
    const CCoreString name = m_dataManager.GetChangeSetName(id);
    if (m_dataManager.ChangeSetNameExists(targetId, kNoneId, name)) {
      result = kNameInUse;
    } else if (m_dataManager.CountSubcategories(targetId) > 0) {
      // Keeps the rule of OnAddChangeSet: a category that has subcategories does not receive
      // change sets by a move either.
      result = kHasSubcategories;
    } else if (m_dataManager.MoveChangeSet(id, targetId)) {
      result = kMoved;
    }
  }
  return SendHandlerResult(*this, context, reply, result, kMoved, kFailed);
}

// --- activities -------------------------------------------------------------------------------

bool CDataServerDatabaseInterface::OnMoveChangeSetActivity(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kMoveChangeSetActivity)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  constexpr int32_t kMoved = 0;
  constexpr int32_t kFailed = 1;
  int64_t id = kNoneId;
  int64_t targetId = kNoneId;
  const bool parsed = request.ReadIds({&id, &targetId});
  CDataServerReplyFrame reply;
  if (!request.StartReply({.payloadLength = 4, .resultOffset = 0, .initialResult = kFailed}, &reply)) {
    return false;
  }
  // The target must be a change set: an activity below any other id would
  // drop out of every listing.
  CCoreDBChangeSetRecord target;
  // ReadChangeSet serves only as a test of the target; the record it fills is not used. A failure
  // at any of the four steps gives kFailed, so the client cannot tell which one it was.
  const bool moved = parsed && CanWriteDatabase(request.GetUserId()) &&
                     m_dataManager.ReadChangeSet(&target, targetId) && m_dataManager.MoveActivity(id, targetId);
  return SendHandlerResult(*this, context, reply, moved ? kMoved : kFailed, kMoved, kFailed);
}

bool CDataServerDatabaseInterface::OnListChangeSetActivities(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kListChangeSetActivities)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  struct Entry {
    CCoreDBChangeSetActivityRecord record;
    int32_t children = 0;
    // Stays empty until the activity's record has been read; the walk then resizes it to the four
    // texts that the empty list reply also reckons with.
    std::vector<CCoreString> texts;
    int64_t stride = 0;
  };
  CDataServerRequestReader& reader = request.Reader();
  int64_t changeSetId = kNoneId;
  std::vector<Entry> entries;
  // Goes into the reply head as the count. Nested activities follow in the same list without being
  // counted there; a reader finds them by the child count that each entry carries.
  int32_t topLevel = 0;
  CCoreList list;
  if (reader.ReadInt64(&changeSetId) && CanReadDatabase(request.GetUserId()) &&
      m_dataManager.ListActivityIds(changeSetId, list)) {
    std::vector<int64_t> top = HandlerIds(list);
    // Taken now, because top is handed over to the stack just below.
    topLevel = static_cast<int32_t>(top.size());
    // Depth first without recursion; an id seen before is not entered
    // again, so a loop in the index cannot keep the walk going.
    std::set<int64_t> visited{changeSetId};
    // A stack of sibling lists; next holds, for each level, the index of the sibling to visit
    // next, so both must be pushed and popped together. If change set 5 has activities 7 and 8,
    // and 7 has child 9, the stack starts as {7, 8}, grows to {7, 8}, {9} after 7, and the entries
    // come out as 7, 9, 8 with a head count of 2.
    std::vector<std::vector<int64_t>> pending{std::move(top)};
    std::vector<size_t> next{0};
    while (!pending.empty()) {
      // This level is used up, so the walk goes back to the siblings of the parent. An activity
      // without children leaves through here on the next turn.
      if (next.back() >= pending.back().size()) {
        pending.pop_back();
        next.pop_back();
        continue;
      }
      // The index advances before any continue, so a skipped activity is not met again at this
      // level. The id is a copy, because the push_back further down may relocate the lists.
      const int64_t id = pending.back()[next.back()++];
      Entry entry;
      // insert runs before the read, so an id counts as visited even if its record cannot be read.
      // Such an activity is left out, and its children are not looked up from here.
      if (!visited.insert(id).second || !m_dataManager.ReadActivity(&entry.record, id)) {
        continue;
      }
      CCoreList childList;
      std::vector<int64_t> children;
      // If the children cannot be listed, the activity is still reported, with a child count of 0.
      if (m_dataManager.ListActivityIds(id, childList)) {
        children = HandlerIds(childList);
      }
      // Has to be set before children is moved onto the stack and before entry is moved into
      // entries.
      entry.children = static_cast<int32_t>(children.size());
      entry.texts.resize(4);
      (void)m_dataManager.GetText(entry.record.textId, &entry.texts[0]);
      (void)m_dataManager.GetText(entry.record.partnerPathTextId, &entry.texts[1]);
      (void)m_dataManager.GetText(entry.record.firstLabelTextId, &entry.texts[2]);
      (void)m_dataManager.GetText(entry.record.secondLabelTextId, &entry.texts[3]);
      entry.stride = EntryStride(kActivityFixed, entry.texts);
      entries.push_back(std::move(entry));
      // Pushing the children right after their parent was stored makes them come before the
      // parent's next sibling, and the reader of the flat list relies on that order.
      pending.push_back(std::move(children));
      next.push_back(0);
    }
  }
  return SendTextEntryList(
      *this, context, request.GetType() + 1, topLevel, kActivityFixed, 4, entries,
      [](CDataServerReplyFrame& reply, const Entry& entry) {
        const CCoreDBChangeSetActivityRecord& record = entry.record;
        return reply.WriteInt64(record.id) && reply.WriteInt64(static_cast<int64_t>(record.creationTime)) &&
               reply.WriteInt64(record.userId) && reply.WriteInt32(record.nestedFlag) &&
               reply.WriteInt32(record.activityKind) && reply.WriteInt64(record.entityId) &&
               reply.WriteInt64(record.secondEntityId) && reply.WriteInt32(entry.children) &&
               reply.WriteInt64(record.mergeProjectId) && reply.WriteInt32(record.mergeKind) &&
               reply.WriteInt32(record.partnerType) && reply.WriteInt64(record.secondUserId) &&
               reply.WriteInt64(static_cast<int64_t>(record.startTime)) &&
               reply.WriteInt64(static_cast<int64_t>(record.secondTime));
      });
}

// --- associations and project trees -----------------------------------------------------------

bool CDataServerDatabaseInterface::OnAddChangeSetAssociation(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kAddChangeSetAssociation)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t a = kNoneId;
  int64_t b = kNoneId;
  // The pair is passed on in the order of the request. AddAssociation runs only after both ids
  // were read and the write right was confirmed.
  const bool done = request.ReadIds({&a, &b}) &&
                    CanWriteDatabase(request.GetUserId()) && m_dataManager.AddAssociation(a, b);
  return SendChangeOutcome(*this, context, done);
}

bool CDataServerDatabaseInterface::OnDeleteChangeSetAssociation(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kDeleteChangeSetAssociation)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t a = kNoneId;
  int64_t b = kNoneId;
  // Takes the same two ids as the add request, so an association is named by its pair and has no
  // id of its own in these requests.
  const bool done = request.ReadIds({&a, &b}) &&
                    CanWriteDatabase(request.GetUserId()) &&
                    m_dataManager.RemoveAssociation(a, b);
  return SendChangeOutcome(*this, context, done);
}

bool CDataServerDatabaseInterface::OnRemoveChangeSetAssociations(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kRemoveChangeSetAssociations)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t id = kNoneId;
  // Needs one id instead of a pair, and answers with a single status for the whole removal,
  // without saying how many associations went.
  const bool done = request.ReadIds({&id}) && CanWriteDatabase(request.GetUserId()) &&
                    m_dataManager.RemoveAllAssociations(id);
  return SendChangeOutcome(*this, context, done);
}

bool CDataServerDatabaseInterface::OnListChangeSetAssociations(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kListChangeSetAssociations)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  int64_t id = kNoneId;
  std::vector<int64_t> ids;
  CCoreList list;
  // If any of these steps fails, ids stays empty and the client receives an ordinary list with
  // count 0.
  if (reader.ReadInt64(&id) && CanReadDatabase(request.GetUserId()) &&
      m_dataManager.ListAssociatedIds(id, list)) {
    ids = HandlerIds(list);
  }
  CDataServerReplyFrame reply;
  const auto count = static_cast<int64_t>(ids.size());
  // Three ids take 24 bytes after the head. Without ids, the room of one is still reserved and
  // left unwritten, as in the text lists above.
  if (!reply.Allocate(context, request.GetType() + 1,
                      kListReplyHeadSize + kIdSize * (ids.empty() ? 1 : count))) {
    return false;
  }
  bool written = WriteListReplyHead(reply, static_cast<int32_t>(count));
  for (const int64_t associated : ids) {
    written = written && reply.WriteInt64(associated);
  }
  return written && SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::OnListProjectTreeIds(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kListProjectTreeIds)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  int64_t projectId = kNoneId;
  std::vector<int64_t> projects;
  std::vector<int64_t> files;
  // Goes out as the first byte of the reply and stays 0 when the request, the right or the
  // collection fails. This lets the client tell a refusal from a tree without ids, which the
  // association list does not.
  bool listed = false;
  // The right is tested for the project as well as for the database, so the project id has to be
  // read first.
  if (reader.ReadInt64(&projectId) &&
      CanReadDatabaseAndProject(request.GetUserId(), projectId)) {
    CCoreList projectList;
    CCoreList fileList;
    // Both lists are switched to 64-bit values before CollectProjectTree fills them.
    projectList.UseInt64Values();
    fileList.UseInt64Values();
    listed = m_dataManager.CollectProjectTree(projectId, projectList, fileList);
    projects = HandlerIds(projectList);
    files = HandlerIds(fileList);
  }
  const auto total = static_cast<int64_t>(projects.size() + files.size());
  CDataServerReplyFrame reply;
  // Two projects and three files need 10 + 8 * 5 = 50 bytes; with no ids at all, 10 + 8 = 18 are
  // reserved.
  if (!reply.Allocate(context, request.GetType() + 1,
                      kTreeHead + kIdSize * (total == 0 ? 1 : total))) {
    return false;
  }
  bool written = reply.WriteByte(listed ? 1 : 0) && reply.Skip(1) &&
                 reply.WriteInt32(static_cast<int32_t>(projects.size())) &&
                 reply.WriteInt32(static_cast<int32_t>(files.size()));
  // Projects go first, then files. The ids carry no mark of their kind, so the two counts in the
  // head are what tells the reader where the files begin.
  for (const std::vector<int64_t>* ids : {&projects, &files}) {
    for (const int64_t id : *ids) {
      written = written && reply.WriteInt64(id);
    }
  }
  return written && SendReplyTransaction(context, reply);
}
