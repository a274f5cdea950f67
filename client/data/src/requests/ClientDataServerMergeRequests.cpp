// The merge and project-tree comparison requests of the request layer.
#include "client/data/ClientDataServerInterface.h"

#include <algorithm>

#include "requests/ClientRequestSupport.h"
#include "client/data/ClientReplyReader.h"
#include "client/data/MergeDataEntity.h"
#include "client/engines/MergeControlEntries.h"
#include "client/engines/MergeControlFile.h"
#include "foundation/CoreTime.h"
#include "transport/TransactionTypes.h"

using namespace client_request;

namespace {

// Two int64 ids at 0 and 8, then one flag byte each at 16 and 17, packed without padding: 8 + 8 +
// 1 + 1.
constexpr int64_t kUnbasedRecordSize = 18;
constexpr int64_t kFileStateRecordSize = 16;
constexpr int64_t kAppliedPairSize = 16;

// ApplyHierarchyMerge payload:
//   0 merge project | 8 base project | 16 target | 24 window start (V) |
//   32 the reference label's time | 40 W1 | 44 W2 | 48 n | 52 entries
// Entry (40 + S(name)): 0 the conflict's entity id | 8 the first entry's
//   first id | 16 the second entry's first id | 24 conflict kind | 28
//   resolution (stored by the handler) | 32 the resolved name.
constexpr int64_t kApplyFixedSize = 52;
// The part of an entry before its text. The step to the next entry is 32 + 8 + S(name), so a name
// with an S of 20 takes 60 bytes.
constexpr int64_t kApplyEntryFixedSize = 32;
// Unbased file conflicts are the client's alone.
constexpr int32_t kClientOnlyConflictKind = 4;

// Checks all 18 bytes before the first read, so the four reads below cannot fail and a short
// record leaves the entry as it was.
bool ReadUnbasedRecord(const CClientReplyReader& reader, int64_t offset, CHierarchyComparisonUnbasedDataEntry* entry) {
  if (!reader.Has(offset, kUnbasedRecordSize)) return false;
  (void)reader.ReadInt64(offset, &entry->m_entityId);
  (void)reader.ReadInt64(offset + 8, &entry->m_counterpartId);
  (void)reader.ReadByte(offset + 16, &entry->m_firstFlag);
  (void)reader.ReadByte(offset + 17, &entry->m_secondFlag);
  return true;
}

// The request of 291 for ids; null without a frame.
uint8_t* UnbasedRequest(CClientDataServerInterface& server, int64_t databaseId, const std::vector<int64_t>& ids,
                        int64_t relativeTo) {
  // The 12 fixed bytes are relativeTo (8) and the id count (4). Three ids make a payload of 12 +
  // 24 = 36 bytes, with the last id at 28.
  const int64_t total = kHeader + 12 + 8 * static_cast<int64_t>(ids.size());
  uint8_t* frame = server.AllocateRequest(ETransactionType::kGetUnbasedData, total, databaseId);
  if (frame == nullptr) return nullptr;
  CRequestWriter writer(frame, total);
  writer.Int64(0, relativeTo);
  writer.Int32(8, static_cast<int32_t>(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) writer.Int64(12 + 8 * static_cast<int64_t>(i), ids[i]);
  return frame;
}

}  // namespace

// Returns the server's result code, or 6 when a precondition fails, no frame is built or the reply
// is too short for an int32.
int32_t CClientDataServerInterface::StartMerge(int64_t databaseId, const CProjectEntity* source,
                                               const CProjectEntity* target, const CLabelEntity* label,
                                               int32_t direction) {
  constexpr int32_t kNotAttempted = 6;
  if (!IsLoggedIn() || source == nullptr || target == nullptr || label == nullptr) return kNotAttempted;
  // The payload is three ids (24 bytes) plus the int32 direction, hence 28. The writer below must
  // be given the same size, or its bounds check would not match the frame.
  uint8_t* frame = RequestOfIds(ETransactionType::kStartMerge, databaseId,
                                {source->GetEntityId(), target->GetEntityId(), label->GetEntityId()}, 28);
  if (frame == nullptr) return kNotAttempted;
  CRequestWriter(frame, kHeader + 28).Int32(24, direction);
  int32_t result = kNotAttempted;
  Exchange(frame, [&](const CClientReplyReader& reader) { return reader.ReadInt32(0, &result); });
  return result;
}

// The label name is required, while both comments may be empty. 7 stands for a merge completion
// that was not sent or got no readable result.
int32_t CClientDataServerInterface::CompleteMerge(int64_t databaseId, const CProjectEntity* source,
                                                  const CProjectEntity* target, const CLabelEntity* label,
                                                  const CCoreString& labelName, const CCoreString& labelComment,
                                                  const CCoreString& mergeComment) {
  constexpr int32_t kNotAttempted = 7;
  if (!IsLoggedIn() || source == nullptr || target == nullptr || label == nullptr || labelName.IsEmpty()) {
    return kNotAttempted;
  }
  // This sum must cover every text written below. Texts checks the three sizes together and writes
  // none of them if they do not fit.
  const int64_t total = kHeader + 24 + S(labelName) + S(labelComment) + S(mergeComment);
  uint8_t* frame = AllocateRequest(ETransactionType::kCompleteMerge, total, databaseId);
  if (frame == nullptr) return kNotAttempted;
  CRequestWriter writer(frame, total);
  writer.Int64(0, source->GetEntityId());
  writer.Int64(8, target->GetEntityId());
  writer.Int64(16, label->GetEntityId());
  writer.Texts(24, {&labelName, &labelComment, &mergeComment});
  int32_t result = kNotAttempted;
  Exchange(frame, [&](const CClientReplyReader& reader) { return reader.ReadInt32(0, &result); });
  return result;
}

// A null project yields 3 without a request; the same 3 is passed on to ResultOfIds.
int32_t CClientDataServerInterface::CancelMerge(int64_t databaseId, const CProjectEntity* project) {
  if (project == nullptr) return 3;
  return ResultOfIds(ETransactionType::kCancelMerge, databaseId, {project->GetEntityId()}, 3);
}

// Works like CancelMerge, but with 4 as the code for a null project.
int32_t CClientDataServerInterface::UndoLastMerge(int64_t databaseId, const CProjectEntity* project) {
  if (project == nullptr) return 4;
  return ResultOfIds(ETransactionType::kUndoLastMerge, databaseId, {project->GetEntityId()}, 4);
}

// The time travels as a second int64 behind the project id, so the plain id request can carry it.
// A null project gives 0 and sends nothing.
uint8_t CClientDataServerInterface::ResetMergeRelations(int64_t databaseId, const CProjectEntity* project,
                                                        QVFileTime time) {
  if (project == nullptr) return 0;
  return StatusOfIds(ETransactionType::kResetMergeRelations, databaseId,
                     {project->GetEntityId(), static_cast<int64_t>(time)});
}

// Returns true if the collector accepted at least one pair. An empty list therefore gives false,
// just as a malformed one does.
bool CClientDataServerInterface::ReadMergeFileState(const CClientReplyReader& reader,
                                                    const std::function<bool(int64_t originId, int64_t id)>& collector) {
  int32_t count = 0;
  // Dividing the payload size avoids multiplying an untested count. A 36-byte payload admits (36 -
  // 4) / 16 = 2 records. ReadInt32 has already failed if there are fewer than 4 bytes, so the
  // difference is not negative here.
  if (!reader.ReadInt32(0, &count) || count < 0 || count > (reader.GetSize() - 4) / kFileStateRecordSize) return false;
  bool accepted = false;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t offset = 4 + kFileStateRecordSize * int64_t{i};
    int64_t originId = -1;
    int64_t id = -1;
    (void)reader.ReadInt64(offset, &originId);
    (void)reader.ReadInt64(offset + 8, &id);
    // The loop goes on after a pair is accepted, so the collector sees the whole list.
    if (collector(originId, id)) accepted = true;
  }
  return accepted;
}

// A false return may mean a failure or a list from which nothing was accepted; answered separates
// the two and is true only for a well-formed list.
bool CClientDataServerInterface::GetMergeFileState(int64_t databaseId, int64_t projectId,
                                                   const std::function<bool(int64_t originId, int64_t id)>& collector,
                                                   bool* answered) {
  // Cleared before the checks, so every early return reports no answer.
  if (answered != nullptr) *answered = false;
  if (!IsLoggedIn() || projectId == -1 || !collector) return false;
  // One id plus one byte make 9; the byte at offset 8 is written separately below.
  uint8_t* frame = RequestOfIds(ETransactionType::kGetMergeFileState, databaseId, {projectId}, 9);
  if (frame == nullptr) return false;
  CRequestWriter(frame, kHeader + 9).Byte(8, 1);
  return Exchange(frame, [&](const CClientReplyReader& reader) {
    int32_t count = 0;
    // Repeats the count check of ReadMergeFileState, because that method's result alone cannot
    // tell an empty list from a broken one. Keep the two conditions alike.
    if (answered != nullptr) {
      *answered = reader.ReadInt32(0, &count) && count >= 0 && count <= (reader.GetSize() - 4) / kFileStateRecordSize;
    }
    return ReadMergeFileState(reader, collector);
  });
}

// Returns -1 when not logged in, without a frame or on a reply under 8 bytes. A -1 sent by the
// server looks the same to the caller.
int64_t CClientDataServerInterface::ResolveMergeProject(int64_t databaseId, int64_t projectId, int64_t id,
                                                        int64_t otherId) {
  if (!IsLoggedIn()) return -1;
  uint8_t* frame = RequestOfIds(ETransactionType::kResolveMergeProject, databaseId, {projectId, id, otherId}, 0);
  if (frame == nullptr) return -1;
  int64_t value = -1;
  Exchange(frame, [&](const CClientReplyReader& reader) { return reader.ReadInt64(0, &value); });
  return value;
}

// Both output pointers must be valid, as they are set to -1 before any check. If the server
// answers with one id missing, the outputs still receive what it sent, but the return value is
// false.
bool CClientDataServerInterface::GetMergeFileData(int64_t databaseId, int64_t projectId, int64_t fileId,
                                                  int64_t thirdId, int64_t* first, int64_t* second) {
  *first = -1;
  *second = -1;
  if (!IsLoggedIn()) return false;
  int64_t a = -1;
  int64_t b = -1;
  const bool read =
      Exchange(RequestOfIds(ETransactionType::kGetMergeFileData, databaseId, {projectId, fileId, thirdId}, 0),
               [&](const CClientReplyReader& reader) {
                 // Requires both values to be present, so a reply of 8 to 15 bytes is refused as a
                 // whole.
                 return reader.Has(0, 16) && reader.ReadInt64(0, &a) && reader.ReadInt64(8, &b);
               });
  if (!read) return false;
  *first = a;
  *second = b;
  return a != -1 && b != -1;
}

// The payload starts with a found flag at 0, has the count at 2 and its records from 6. Byte 1 is
// not read. A zero flag returns false before the count is looked at.
bool CClientDataServerInterface::ReadUnbasedData(
    const CClientReplyReader& reader, std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>>* collection) {
  uint8_t found = 0;
  int32_t count = 0;
  if (!reader.ReadByte(0, &found) || found == 0) return false;
  // A 42-byte payload admits (42 - 6) / 18 = 2 records. After this test each record below lies
  // within the payload, which is why the result of ReadUnbasedRecord is not checked.
  if (!reader.ReadInt32(2, &count) || count < 0 || count > (reader.GetSize() - 6) / kUnbasedRecordSize) return false;
  collection->reserve(collection->size() + static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    auto entry = std::make_unique<CHierarchyComparisonUnbasedDataEntry>();
    ReadUnbasedRecord(reader, 6 + kUnbasedRecordSize * int64_t{i}, entry.get());
    collection->push_back(std::move(entry));
  }
  return true;
}

// Appends to the collection and keeps what it already holds. On false, answered is true if the
// server replied that it found nothing, and false if the request was not made or the reply was
// unusable.
bool CClientDataServerInterface::GetUnbasedData(
    int64_t databaseId, const std::vector<int64_t>& ids,
    std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>>* collection, int64_t relativeTo,
    bool* answered) {
  if (answered != nullptr) *answered = false;
  if (!IsLoggedIn() || ids.empty() || collection == nullptr) return false;
  // Entries are gathered here first, so the caller's collection changes only after the exchange
  // has succeeded.
  std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>> read;
  bool foundNone = false;
  if (!Exchange(UnbasedRequest(*this, databaseId, ids, relativeTo), [&](const CClientReplyReader& reader) {
        uint8_t found = 1;
        // A zero flag counts as an answer only if the 6 bytes of flag and count are present; a
        // shorter reply remains a failure.
        foundNone = reader.Has(0, 6) && reader.ReadByte(0, &found) && found == 0;
        return ReadUnbasedData(reader, &read);
      })) {
    if (answered != nullptr) *answered = foundNone;
    return false;
  }
  if (answered != nullptr) *answered = true;
  for (auto& entry : read) collection->push_back(std::move(entry));
  return true;
}

// True means only that the found flag was set. The entry is overwritten just when the count is
// exactly 1 and the record is complete; otherwise it keeps the caller's values.
bool CClientDataServerInterface::ReadUnbasedDataEntry(const CClientReplyReader& reader,
                                                      CHierarchyComparisonUnbasedDataEntry* entry) {
  uint8_t found = 0;
  int32_t count = 0;
  if (!reader.ReadByte(0, &found) || found == 0) return false;
  if (reader.ReadInt32(2, &count) && count == 1) {
    CHierarchyComparisonUnbasedDataEntry record;
    if (ReadUnbasedRecord(reader, 6, &record)) *entry = record;
  }
  return true;
}

// Sends the same request as GetUnbasedData with a list of one id, but reads the reply into a
// single entry. An id of -1 is refused before sending.
bool CClientDataServerInterface::GetUnbasedDataEntry(int64_t databaseId, int64_t id,
                                                     CHierarchyComparisonUnbasedDataEntry* entry,
                                                     int64_t relativeTo) {
  if (!IsLoggedIn() || id == -1 || entry == nullptr) return false;
  return Exchange(UnbasedRequest(*this, databaseId, {id}, relativeTo),
                  [&](const CClientReplyReader& reader) { return ReadUnbasedDataEntry(reader, entry); });
}

// Takes the result code at 0, the count at 4 and records of varying length from 8. Entries go to
// the collector one at a time, so those delivered before a later failure are not taken back.
int32_t CClientDataServerInterface::ReadHierarchyComparison(
    const CClientReplyReader& reader, int64_t databaseId, int64_t leftPoint, int32_t rightLow, int32_t rightHigh,
    const Collector<CClientHierarchyComparisonResultEntry>& collector) {
  constexpr int32_t kFailed = 4;
  int32_t result = kFailed;
  int32_t count = 0;
  if (!reader.ReadInt32(0, &result)) return kFailed;
  // A failed comparison carries no records.
  if (!reader.ReadInt32(4, &count)) return result;
  // A record takes its fixed part, 8 + S per text and at least 9 bytes per S.
  constexpr int64_t kSmallestRecord = CClientHierarchyComparisonResultEntry::kRecordFixedSize + 16 + 18;
  // Records vary in length, so the smallest one gives only an upper limit. If the fixed part were
  // 66 bytes, the smallest record would be 66 + 16 + 18 = 100 and a 308-byte payload would admit
  // at most 3. FillFromRecord can still refuse a record after this.
  if (count < 0 || count > (reader.GetSize() - 8) / kSmallestRecord) {
    return kFailed;
  }
  int64_t offset = 8;
  for (int32_t i = 0; i < count; ++i) {
    auto entry = std::make_unique<CClientHierarchyComparisonResultEntry>();
    int64_t step = 0;
    if (!entry->FillFromRecord(reader, offset, &step)) return kFailed;
    // These fields, and the two times below, are filled from the arguments of the call and not
    // from the record. The caller must pass the same values it sent in the request.
    entry->m_databaseId = databaseId;
    entry->m_requestPoint = leftPoint;
    entry->m_requestLow = rightLow;
    entry->m_requestHigh = rightHigh;
    entry->m_requestExtra = 0;
    entry->m_replyFirstTime = static_cast<QVFileTime>(leftPoint);
    entry->m_replySecondTime =
        static_cast<QVFileTime>(MakeInt64(static_cast<uint32_t>(rightLow), static_cast<uint32_t>(rightHigh)));
    // Ownership moves to the collector here. If it returns false, reading stops and the whole call
    // yields 4, whatever the server's result was.
    if (!collector(std::move(entry))) return kFailed;
    // The step comes from FillFromRecord, as each record's texts decide where the next one begins.
    offset += step;
  }
  return result;
}

int32_t CClientDataServerInterface::GetHierarchyComparison(
    int64_t databaseId, int64_t projectId, int64_t otherId, int64_t thirdId, int64_t leftPoint, int32_t rightLow,
    int32_t rightHigh, const Collector<CClientHierarchyComparisonResultEntry>& collector) {
  constexpr int32_t kFailed = 4;
  if (!IsLoggedIn() || projectId == -1 || !collector) return kFailed;
  // Four ids take 32 bytes and the two int32 halves of the right point follow at 32 and 36, which
  // makes 40.
  uint8_t* frame =
      RequestOfIds(ETransactionType::kGetHierarchyComparison, databaseId, {projectId, otherId, thirdId, leftPoint}, 40);
  if (frame == nullptr) return kFailed;
  CRequestWriter writer(frame, kHeader + 40);
  writer.Int32(32, rightLow);
  writer.Int32(36, rightHigh);
  int32_t result = kFailed;
  // The handler returns true even for a failed comparison, because the outcome travels in result.
  // Without a handled reply, result keeps its initial 4.
  Exchange(frame, [&](const CClientReplyReader& reader) {
    result = ReadHierarchyComparison(reader, databaseId, leftPoint, rightLow, rightHigh, collector);
    return true;
  });
  return result;
}

// Adds id pairs to the map, key at 8 + 16 * i and value at 16 + 16 * i. A repeated key keeps the
// last value. With a missing or impossible count, the server's result is still returned and the
// map is unchanged.
int32_t CClientDataServerInterface::ReadAppliedMerge(const CClientReplyReader& reader,
                                                     std::unordered_map<int64_t, int64_t>* collector) {
  constexpr int32_t kFailed = 6;
  int32_t result = kFailed;
  int32_t count = 0;
  if (!reader.ReadInt32(0, &result)) return kFailed;
  if (!reader.ReadInt32(4, &count) || count < 0 || count > (reader.GetSize() - 8) / kAppliedPairSize) return result;
  for (int32_t i = 0; i < count; ++i) {
    int64_t key = -1;
    int64_t value = -1;
    (void)reader.ReadInt64(8 + kAppliedPairSize * int64_t{i}, &key);
    (void)reader.ReadInt64(16 + kAppliedPairSize * int64_t{i}, &value);
    (*collector)[key] = value;
  }
  return result;
}

// Sends the resolved hierarchy conflicts of the project's active merge and collects the id pairs
// of the reply. Returns 6 if the request could not be made and 3 if a conflict is still open;
// otherwise the server's result.
int32_t CClientDataServerInterface::ApplyHierarchyMerge(int64_t databaseId, CProjectEntity* project,
                                                        const CLabelEntity* reference, const CProjectEntity* target,
                                                        int64_t windowStart, int32_t targetLow, int32_t targetHigh,
                                                        std::unordered_map<int64_t, int64_t>* collector) {
  constexpr int32_t kNotAttempted = 6;
  constexpr int32_t kOpenConflict = 3;
  // Cleared ahead of the checks, so a failed call does not leave pairs from an earlier one.
  if (collector != nullptr) collector->clear();
  if (!IsLoggedIn() || project == nullptr || reference == nullptr || target == nullptr || collector == nullptr) {
    return kNotAttempted;
  }
  CMergeDataEntity* merge = project->GetActiveMergeData();
  if (merge == nullptr) return kNotAttempted;
  // The control file must be loaded before its conflicts are examined below.
  merge->EnsureControlFileLoaded();
  CMergeControlFile& control = merge->controlFile;
  if (!control.AreAllConflictsResolved()) return kOpenConflict;
  CProjectEntity* base = project->FindBaseProject();
  // The base project is used only if it is the very object passed as target; otherwise the project
  // stands in for it. For project 7 with base 5, target 5 sends 5 and target 9 sends 7. This also
  // replaces a null base, since target is not null here, so the id can be read below.
  if (base != target) base = project;

  std::vector<const CMergeControlEntryHierarchyConflict*> entries;
  int64_t total = kHeader + kApplyFixedSize;
  // The position of the iteration is held by the control file, so the loop has no early exit and
  // EndEntryIteration follows it. The collected pointers are used until the frame is written; the
  // entries must stay alive and unchanged until then.
  for (CMergeControlEntryBase* entry = control.GetFirstEntry(); entry != nullptr; entry = control.GetNextEntry()) {
    const auto* conflict = dynamic_cast<const CMergeControlEntryHierarchyConflict*>(entry);
    if (conflict == nullptr || conflict->m_conflictKind == kClientOnlyConflictKind) continue;
    entries.push_back(conflict);
    // Must equal the step used when the entries are written. If it were smaller, the writer would
    // skip the fields that fall outside the frame.
    total += kApplyEntryFixedSize + 8 + S(conflict->m_resolvedName);
  }
  control.EndEntryIteration();

  uint8_t* frame = AllocateRequest(ETransactionType::kApplyHierarchyMerge, total, databaseId);
  if (frame == nullptr) return kNotAttempted;
  CRequestWriter writer(frame, total);
  writer.Int64(0, project->GetEntityId());
  writer.Int64(8, base->GetEntityId());
  writer.Int64(16, target->GetEntityId());
  writer.Int64(24, windowStart);
  writer.Int64(32, static_cast<int64_t>(reference->time));
  writer.Int32(40, targetLow);
  writer.Int32(44, targetHigh);
  // Counts the entries kept by the filter, not all those in the control file.
  writer.Int32(48, static_cast<int32_t>(entries.size()));
  int64_t offset = kApplyFixedSize;
  for (const CMergeControlEntryHierarchyConflict* conflict : entries) {
    writer.Int64(offset, conflict->m_entityId);
    writer.Int64(offset + 8, conflict->m_firstFirstId);
    writer.Int64(offset + 16, conflict->m_secondFirstId);
    writer.Int32(offset + 24, conflict->m_conflictKind);
    writer.Int32(offset + 28, conflict->m_resolution);
    writer.Texts(offset + kApplyEntryFixedSize, {&conflict->m_resolvedName});
    // With an S of 20 the first entry starts at 52 and the second at 52 + 32 + 8 + 20 = 112.
    offset += kApplyEntryFixedSize + 8 + S(conflict->m_resolvedName);
  }
  int32_t result = kNotAttempted;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    result = ReadAppliedMerge(reader, collector);
    return true;
  });
  return result;
}
