// The file, version, label and branch requests of the request layer
// (ClientDataServerInterface.h).

#include <cstring>
#include <limits>

#include "requests/ClientRequestSupport.h"
#include "client/data/ClientDataServerInterface.h"
#include "client/data/ClientReplyReader.h"
#include "foundation/CoreTime.h"
#include "transport/CommFrameHeader.h"

using namespace client_request;  // NOLINT(google-build-using-namespace): the layer's own helpers

// Sends one request per operation on files, versions, labels and branches, and carries each reply
// back into the caller's entities. The usual path is to check arguments and login, work out the
// frame size, have AllocateRequest make the frame, fill it through CRequestWriter and pass it to
// Exchange, whose callback decodes the reply. The size given to AllocateRequest counts kHeader,
// while the offsets given to the writer and the reader start after it, so a new field must change
// both. Results start at a default fixed by each method and keep it unless the callback stores
// something else, so a caller sees that default for a refused request and for an unreadable reply.
// Some requests have their building and reading split into separate methods, where a null frame
// means that the request was refused.
int32_t CClientDataServerInterface::AddFile(int64_t databaseId, CFileEntity* file) {
  int32_t result = kAddFileDefault;
  (void)Exchange(AddFileRequest(databaseId, file), [&](const CClientReplyReader& reader) {
    result = ReadAddFileReply(&reader, file);
    return true;
  });
  return result;
}

// Builds the frame that AddFile sends, or returns null when the file has no project, nobody is
// logged in or no frame could be allocated. The project id fills bytes 0 to 7 and the two texts
// follow from 8, which is why the total is the header plus 8 plus both text sizes.
uint8_t* CClientDataServerInterface::AddFileRequest(int64_t databaseId, const CFileEntity* file) {
  if (file == nullptr || file->project == nullptr || !IsLoggedIn()) return nullptr;
  const int64_t total = kHeader + 8 + S(file->name) + S(file->comment);
  uint8_t* frame = AllocateRequest(ETransactionType::kAddFile, total, databaseId);
  if (frame == nullptr) return nullptr;
  CRequestWriter writer(frame, total);
  writer.Int64(0, file->project->GetEntityId());
  writer.Texts(8, {&file->name, &file->comment});
  return frame;
}

// Decodes an add reply of 28 bytes: id at 0, code at 8, creation time at 12 and creator at 20. All
// four are read into locals first, so a short reply gives kAddFileDefault and leaves the file as
// it was. Once they are read, the file takes the id, time and creator whatever the code is, so
// callers must look at the code before relying on them.
int32_t CClientDataServerInterface::ReadAddFileReply(const CClientReplyReader* reader, CFileEntity* file) {
  int64_t id = 0;
  int32_t code = 0;
  int64_t created = 0;
  int64_t creator = 0;
  if (reader == nullptr || file == nullptr || !reader->ReadInt64(0, &id) || !reader->ReadInt32(8, &code) ||
      !reader->ReadInt64(12, &created) || !reader->ReadInt64(20, &creator)) {
    return kAddFileDefault;
  }
  file->SetEntityId(id);
  file->creationTime = static_cast<QVFileTime>(created);
  file->creatorId = creator;
  return code;
}

// Sends the comment held in the entity, so the caller sets file->comment first. The value 2 comes
// back when the ids cannot be obtained, nobody is logged in or no frame is made.
int32_t CClientDataServerInterface::EditFileComment(int64_t databaseId, const CFileEntity* file) {
  constexpr int32_t kDefault = 2;
  int64_t projectId = -1;
  int64_t fileId = -1;
  if (!FileIds(file, &projectId, &fileId) || !IsLoggedIn()) return kDefault;
  // Two ids of 8 bytes each make the 16, and the text starts right behind them at offset 16.
  const int64_t total = kHeader + 16 + S(file->comment);
  uint8_t* frame = AllocateRequest(ETransactionType::kEditFileComment, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int64(0, projectId);
  writer.Int64(8, fileId);
  writer.Texts(16, {&file->comment});
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) { return reader.ReadInt32(0, &result); });
  return result;
}

// Needs no frame code of its own, because a request made only of ids goes through ResultOfIds. The
// 3 returned for a file without usable ids is the same value that is passed on to ResultOfIds.
int32_t CClientDataServerInterface::DeleteFile(int64_t databaseId, const CFileEntity* file) {
  int64_t projectId = -1;
  int64_t fileId = -1;
  if (!FileIds(file, &projectId, &fileId)) return 3;
  return ResultOfIds(ETransactionType::kDeleteFile, databaseId, {projectId, fileId}, 3);
}

// The result is the reply's code, and a further byte of the reply goes to *out. A caller with no
// use for that byte may pass null for out.
int32_t CClientDataServerInterface::MoveFile(int64_t databaseId, int64_t fileId, int64_t targetProjectId,
                                             uint8_t* out) {
  constexpr int32_t kDefault = 3;
  if (!IsLoggedIn()) return kDefault;
  uint8_t* frame = AllocateRequest(ETransactionType::kMoveFile, kHeader + 16, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, kHeader + 16);
  writer.Int64(0, fileId);
  writer.Int64(8, targetProjectId);
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    int32_t code = 0;
    uint8_t value = 0;
    // Both fields are read before either is stored, so a reply that ends after the code changes
    // neither the result nor *out.
    if (!reader.ReadInt32(0, &code) || !reader.ReadByte(4, &value)) return false;
    result = code;
    if (out != nullptr) *out = value;
    return true;
  });
  return result;
}

// Takes plain ids instead of an entity, so no CFileEntity is updated here. A caller that holds one
// must set the new name itself once the result allows it.
int32_t CClientDataServerInterface::RenameFile(int64_t databaseId, int64_t projectId, int64_t fileId,
                                               const CCoreString& newName) {
  constexpr int32_t kDefault = 3;
  if (!IsLoggedIn()) return kDefault;
  const int64_t total = kHeader + 16 + S(newName);
  uint8_t* frame = AllocateRequest(ETransactionType::kRenameFile, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int64(0, projectId);
  writer.Int64(8, fileId);
  writer.Texts(16, {&newName});
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) { return reader.ReadInt32(0, &result); });
  return result;
}

// Hands the records of the reply to the collector one at a time, in reply order. An empty
// collector is refused before anything is sent.
bool CClientDataServerInterface::GetFileRenameData(int64_t databaseId, int64_t firstId, int64_t secondId,
                                                   const Collector<CRenameDataEntity>& collector) {
  if (!collector || !IsLoggedIn()) return false;
  uint8_t* frame = AllocateRequest(ETransactionType::kGetFileRenameData, kHeader + 16, databaseId);
  if (frame == nullptr) return false;
  CRequestWriter writer(frame, kHeader + 16);
  writer.Int64(0, firstId);
  writer.Int64(8, secondId);
  return Exchange(frame, [&](const CClientReplyReader& reader) {
    int32_t count = 0;
    // A negative count is rejected as a bad reply, while zero is valid and ends in true without a
    // call to the collector.
    if (!reader.ReadInt32(0, &count) || count < 0) return false;
    // The records start right after the four bytes of the count.
    int64_t at = 4;
    for (int32_t i = 0; i < count; ++i) {
      auto record = std::make_unique<CRenameDataEntity>();
      int64_t reserved = 0;
      // An unreadable record ends the walk but not the request: the records already collected
      // stand and the callback still returns true. Only a missing count or a collector that
      // returns false makes it return false.
      if (!RenameRecordToEntity(record.get(), reader, at, &reserved)) break;
      // The record is moved away here, so nothing below may use it. That is why the variable
      // length is kept in the separate local reserved.
      if (!collector(std::move(record))) return false;
      // Records differ in length, so each start depends on the one before. If the first record
      // reserves 30 bytes beyond its fixed part, the second starts at 4 + kRecordSize + 30.
      at += CRenameDataEntity::kRecordSize + reserved;
    }
    return true;
  });
}

// Fills the entity from the record at offset and reports in *reserved how many bytes follow the
// fixed part, which GetFileRenameData needs to find the next record. The data manager is set only
// after the record was read successfully.
bool CClientDataServerInterface::RenameRecordToEntity(CRenameDataEntity* rename, const CClientReplyReader& reader,
                                                      int64_t offset, int64_t* reserved) const {
  if (rename == nullptr || reserved == nullptr || !rename->FillFromRecord(reader, offset, reserved)) return false;
  rename->dataManager = GetOwner();
  return true;
}

// Falls back to the current UTC time, read before the request goes out. A caller therefore cannot
// tell a failed query from a file modified just now.
QVFileTime CClientDataServerInterface::GetFileModifiedTime(int64_t databaseId, int64_t projectId, int64_t fileId) {
  QVFileTime time = GetCurrentUtcFileTime();
  (void)Exchange(GetFileModifiedTimeRequest(databaseId, projectId, fileId),
                 [&](const CClientReplyReader& reader) { return ReadFileModifiedTimeReply(&reader, &time); });
  return time;
}

// The project id comes first and the file id second. Both are 64-bit integers, so swapping them
// would compile without complaint and ask about the wrong file.
uint8_t* CClientDataServerInterface::GetFileModifiedTimeRequest(int64_t databaseId, int64_t projectId,
                                                                int64_t fileId) {
  if (!IsLoggedIn()) return nullptr;
  uint8_t* frame = AllocateRequest(ETransactionType::kGetFileModifiedTime, kHeader + 16, databaseId);
  if (frame == nullptr) return nullptr;
  CRequestWriter writer(frame, kHeader + 16);
  writer.Int64(0, projectId);
  writer.Int64(8, fileId);
  return frame;
}

// Leaves *time alone when it returns false, which is what preserves the fallback in
// GetFileModifiedTime. Unlike reader, time is not checked for null, so it must point to a value.
bool CClientDataServerInterface::ReadFileModifiedTimeReply(const CClientReplyReader* reader, QVFileTime* time) {
  int64_t value = 0;
  if (reader == nullptr || !reader->ReadInt64(0, &value)) return false;
  *time = static_cast<QVFileTime>(value);
  return true;
}

// The ids are passed on in the order project, then file, as in the other file requests that carry
// both.
uint8_t CClientDataServerInterface::QueryFileHasLaterLabel(int64_t databaseId, int64_t projectId, int64_t fileId) {
  return StatusOfIds(ETransactionType::kQueryFileHasLaterLabel, databaseId, {projectId, fileId});
}

uint8_t CClientDataServerInterface::QueryFileExists(int64_t databaseId, int64_t projectId, int64_t fileId) {
  return StatusOfIds(ETransactionType::kQueryFileExists, databaseId, {projectId, fileId});
}

// Replaces the versions held by the file with those from the reply. The return value says whether
// at least one version was added, so a valid reply with no versions also gives false.
bool CClientDataServerInterface::ListFileVersions(int64_t databaseId, CFileEntity* file) {
  int64_t projectId = -1;
  int64_t fileId = -1;
  if (!FileIds(file, &projectId, &fileId) || !IsLoggedIn()) return false;
  uint8_t* frame = AllocateRequest(ETransactionType::kListFileVersions, kHeader + 16, databaseId);
  if (frame == nullptr) return false;
  CRequestWriter writer(frame, kHeader + 16);
  writer.Int64(0, projectId);
  writer.Int64(8, fileId);
  bool added = false;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    int32_t count = 0;
    if (!reader.ReadInt32(0, &count) || count < 0) return false;
    // The old versions go only after a usable count has been read, so a failed request or a broken
    // reply keeps the previous list. From here on the list is rebuilt, and pointers to the old
    // versions must not be used.
    file->DeleteAllVersions();
    int64_t at = 4;
    for (int32_t i = 0; i < count; ++i) {
      // The user name comes first, then the comment.
      CCoreString texts[2];
      int64_t reserved = 0;
      // The order of these tests matters: the fixed part must be present, then the texts behind it
      // are read and their length obtained, and only then is a version added to the file. The two
      // texts are passed in the opposite order to the one in which they arrive. Any failure ends
      // the loop and keeps the versions added so far.
      if (!reader.Has(at, CFileVersionEntity::kRecordSize) ||
    !reader.ReadTextRun(at + CFileVersionEntity::kRecordSize, 2, texts, &reserved) ||
    file->AddVersionFromRecord(reader, at, texts[1], texts[0]) == nullptr) {
  break;
      }
      added = true;
      // Steps over the fixed part and the texts that belong to it, since the next record begins
      // directly behind them.
      at += CFileVersionEntity::kRecordSize + reserved;
    }
    return true;
  });
  return added;
}

// Copies the content of one version into the caller's buffer. On entry *length is the capacity of
// the buffer, and after a good reply it is the number of bytes copied. With a capacity of 4096 and
// a content of 1500 bytes, *length becomes 1500; an announced 5000 is refused, leaving the buffer
// and *length unchanged and the result 0.
uint8_t CClientDataServerInterface::GetVersionContent(int64_t databaseId, int32_t contentStoreNumber,
                                                      int32_t contentIndex, uint8_t* buffer, int32_t* length) {
  if (buffer == nullptr || length == nullptr || *length < 0) return 0;
  // Kept apart because *length is overwritten with the count, while the request and the check of
  // the reply both need the original capacity.
  const int32_t capacity = *length;
  uint8_t result = 0;
  (void)Exchange(GetVersionContentRequest(databaseId, contentStoreNumber, contentIndex, capacity),
                 [&](const CClientReplyReader& reader) {
                   const uint8_t* block = nullptr;
                   int32_t count = 0;
                   // The block points into the reply's payload and is not a copy, so the bytes
                   // must be copied out inside this callback.
                   if (!ReadGetVersionContentReply(&reader, capacity, &result, &block, &count)) return false;
                   if (count > 0) std::memcpy(buffer, block, static_cast<size_t>(count));
                   *length = count;
                   return true;
                 });
  return result;
}

// Sends three 32-bit fields, hence the 12 bytes after the header. The capacity goes along as the
// third, and the same value must later be given to ReadGetVersionContentReply, which measures the
// reply against it.
uint8_t* CClientDataServerInterface::GetVersionContentRequest(int64_t databaseId, int32_t contentStoreNumber,
                                                              int32_t contentIndex, int32_t capacity) {
  if (capacity < 0 || !IsLoggedIn()) return nullptr;
  uint8_t* frame = AllocateRequest(ETransactionType::kGetVersionContent, kHeader + 12, databaseId);
  if (frame == nullptr) return nullptr;
  CRequestWriter writer(frame, kHeader + 12);
  writer.Int32(0, contentStoreNumber);
  writer.Int32(4, contentIndex);
  writer.Int32(8, capacity);
  return frame;
}

// Expects a code byte at 0, a 32-bit length at 2 and the content from 6. The outputs are cleared
// first, so a false return leaves code 0, a null block and length 0. The three output pointers
// must not be null.
bool CClientDataServerInterface::ReadGetVersionContentReply(const CClientReplyReader* reader, int32_t capacity,
                                                            uint8_t* code, const uint8_t** block, int32_t* length) {
  *code = 0;
  *block = nullptr;
  *length = 0;
  uint8_t result = 0;
  int32_t count = 0;
  // A length beyond what was asked for or what came is refused whole.
  if (reader == nullptr || !reader->ReadByte(0, &result) || !reader->ReadInt32(2, &count) || count < 0 ||
      count > capacity || !reader->Has(6, count)) {
    return false;
  }
  *code = result;
  *block = reader->GetPayload() + 6;
  *length = count;
  return true;
}

// The same content and length go to the building and the reading half, because the reply does not
// repeat the size and the reader derives the stored size from them.
int32_t CClientDataServerInterface::CheckInFile(int64_t databaseId, CFileVersionEntity* version,
                                                const uint8_t* content, int64_t contentLength) {
  int32_t result = kCheckInFileDefault;
  (void)Exchange(CheckInFileRequest(databaseId, version, content, contentLength),
                 [&](const CClientReplyReader& reader) {
                   result = ReadCheckInFileReply(&reader, version, content, contentLength);
                   return true;
                 });
  return result;
}

// Builds the check-in frame: ids, content kind, local times, checksum and sizes in fixed fields up
// to 56, then the comment, then the content. The version must be attached to a file and the file
// to a project, as both ids are taken through those links.
uint8_t* CClientDataServerInterface::CheckInFileRequest(int64_t databaseId, const CFileVersionEntity* version,
                                                        const uint8_t* content, int64_t contentLength) {
  if (version == nullptr || version->file == nullptr || version->file->project == nullptr || !IsLoggedIn()) {
    return nullptr;
  }
  // Null content or a length of zero or less counts as no content, and the request then carries
  // only the fields and the comment. ReadCheckInFileReply uses the same expression for the stored
  // size, so the two must change together.
  const int64_t sent = content != nullptr && contentLength > 0 ? contentLength : 0;
  // The 66 here must match the 66 in the content offset below. With a comment size of 20 and 1000
  // bytes of content, the content starts at 86 and the total is the header plus 1086.
  const int64_t total = kHeader + 66 + S(version->comment) + sent;
  // Nothing is cut: a size that the fields or a frame cannot carry is
  // refused before anything is sent.
  if (version->plainSize < 0 || sent > std::numeric_limits<int32_t>::max() || total > kCommDefaultMaxFrameSize) {
    return nullptr;
  }
  uint8_t* frame = AllocateRequest(ETransactionType::kCheckInFile, total, databaseId);
  if (frame == nullptr) return nullptr;
  // The encrypt byte lies in the frame header, outside the reach of the writer's payload offsets,
  // so it is set directly in the frame. It can be set only once AllocateRequest has returned the
  // frame, and must be set before the frame is handed on.
  frame[kFrameOffsetEncrypt] = 0;
  CRequestWriter writer(frame, total);
  writer.Int64(0, version->file->project->GetEntityId());
  writer.Int64(8, version->file->GetEntityId());
  writer.Int32(16, version->contentKind);
  writer.Int64(20, static_cast<int64_t>(version->localCreationTime));
  writer.Int64(28, static_cast<int64_t>(version->localLastAccessTime));
  writer.Int64(36, static_cast<int64_t>(version->localLastWriteTime));
  writer.Int32(44, static_cast<int32_t>(version->crc));
  writer.Int32(48, version->plainSize);
  // This cast loses nothing, because larger lengths were turned away above.
  writer.Int32(52, static_cast<int32_t>(sent));
  writer.Texts(56, {&version->comment});
  writer.Bytes(66 + S(version->comment), content, sent);
  return frame;
}

// Takes the results of a successful check-in into the version and its project. A reply too short
// for all six fields gives kCheckInFileDefault, and a nonzero code is returned with both entities
// unchanged.
int32_t CClientDataServerInterface::ReadCheckInFileReply(const CClientReplyReader* reader,
                                                         CFileVersionEntity* version, const uint8_t* content,
                                                         int64_t contentLength) {
  int32_t code = 0;
  int64_t time = 0;
  int32_t index = 0;
  int32_t number = 0;
  int32_t store = 0;
  int64_t id = 0;
  if (reader == nullptr || version == nullptr || version->file == nullptr || version->file->project == nullptr ||
      !reader->ReadInt32(0, &code) || !reader->ReadInt64(4, &time) || !reader->ReadInt32(12, &index) ||
      !reader->ReadInt32(16, &number) || !reader->ReadInt32(20, &store) || !reader->ReadInt64(24, &id)) {
    return kCheckInFileDefault;
  }
  // A refused check-in carries zeros; they would misaddress the content.
  if (code != 0) return code;
  version->checkInTime = static_cast<QVFileTime>(time);
  version->contentIndex = index;
  version->versionNumber = number;
  version->storedSize = static_cast<int32_t>(content != nullptr && contentLength > 0 ? contentLength : 0);
  version->SetEntityId(id);
  // The content index belongs to the version but the store number to its project.
  // GetVersionContent needs both to find the content, so they are updated together.
  version->file->project->contentStoreNumber = store;
  version->file->project->contentStoreCurrent = 1;
  return code;
}

// Three ids precede the text: project, file and version, which gives the 24. FileIds works on the
// file that the version points to, so the version must still be attached to it.
int32_t CClientDataServerInterface::EditFileVersionComment(int64_t databaseId, const CFileVersionEntity* version) {
  constexpr int32_t kDefault = 2;
  int64_t projectId = -1;
  int64_t fileId = -1;
  if (version == nullptr || !FileIds(version->file, &projectId, &fileId) || !IsLoggedIn()) return kDefault;
  const int64_t total = kHeader + 24 + S(version->comment);
  uint8_t* frame = AllocateRequest(ETransactionType::kEditFileVersionComment, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int64(0, projectId);
  writer.Int64(8, fileId);
  writer.Int64(16, version->GetEntityId());
  writer.Texts(24, {&version->comment});
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) { return reader.ReadInt32(0, &result); });
  return result;
}

// Besides the result, the reply brings the check-out time, which is stored in the file.
int32_t CClientDataServerInterface::CheckOutFile(int64_t databaseId, CFileEntity* file) {
  constexpr int32_t kDefault = 7;
  int64_t projectId = -1;
  int64_t fileId = -1;
  if (!FileIds(file, &projectId, &fileId) || !IsLoggedIn()) return kDefault;
  uint8_t* frame = AllocateRequest(ETransactionType::kCheckOutFile, kHeader + 16, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, kHeader + 16);
  writer.Int64(0, projectId);
  writer.Int64(8, fileId);
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    int64_t time = 0;
    int32_t code = 0;
    // The time comes first in this reply and the code at 8. Both must be readable before the file
    // is touched; after that the time is stored whatever the code is.
    if (!reader.ReadInt64(0, &time) || !reader.ReadInt32(8, &code)) return false;
    file->checkOutTime = static_cast<QVFileTime>(time);
    result = code;
    return true;
  });
  return result;
}

// Returns 0 when the file yields no ids, without sending a request.
uint8_t CClientDataServerInterface::UndoCheckOutFile(int64_t databaseId, const CFileEntity* file) {
  int64_t projectId = -1;
  int64_t fileId = -1;
  if (!FileIds(file, &projectId, &fileId)) return 0;
  return StatusOfIds(ETransactionType::kUndoCheckOutFile, databaseId, {projectId, fileId});
}

// Sends a finished request and moves the records of its reply into the holder; the three
// project-wide requests below share it. The reply has a code byte at 0, a count at 2 and the
// records from 6. A nonzero return means that the holder was filled, because the result is set
// only after SetRecords. The holder is not checked here, so callers must rule out null.
uint8_t CClientDataServerInterface::ReadRecordHolder(uint8_t* request, CClientDataRecordHolder* holder) {
  uint8_t result = 0;
  Exchange(request, [&](const CClientReplyReader& reader) {
    uint8_t code = 0;
    if (!reader.ReadByte(0, &code)) return false;
    // With code 0 the rest of the reply is not looked at and the holder keeps what it had.
    if (code == 0) return true;
    int32_t count = 0;
    if (!reader.ReadInt32(2, &count) || count < 0) return false;
    // The whole records that came, no more than were announced.
    const int64_t size = holder->GetRecordSize();
    // The division rounds down, so a partly received record at the end is dropped. With records of
    // 40 bytes, a payload of 150 and an announced count of 5, (150 - 6) / 40 gives 3, and 3
    // records are kept. The record size must not be zero.
    const int64_t whole = std::min<int64_t>(count, (reader.GetSize() - 6) / size);
    auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(whole * size, 1)));
    if (whole > 0) std::memcpy(buffer.get(), reader.GetPayload() + 6, static_cast<size_t>(whole * size));
    holder->SetRecords(std::move(buffer), static_cast<int32_t>(whole));
    result = code;
    return true;
  });
  return result;
}

// Sends only the project id and leaves the reply to ReadRecordHolder. The type of the holder
// settles the record size by which the reply is cut up.
uint8_t CClientDataServerInterface::ListProjectFiles(int64_t databaseId, const CProjectEntity* project,
                                                     CClientDataFileModificationTimestamps* holder) {
  if (project == nullptr || holder == nullptr || !IsLoggedIn()) return 0;
  uint8_t* frame = AllocateRequest(ETransactionType::kListProjectFiles, kHeader + 8, databaseId);
  if (frame == nullptr) return 0;
  CRequestWriter(frame, kHeader + 8).Int64(0, project->GetEntityId());
  return ReadRecordHolder(frame, holder);
}

// Adds the file pattern as a text behind the project id. The pattern is passed on unchanged, and
// an empty one is not refused here.
uint8_t CClientDataServerInterface::CheckOutProject(int64_t databaseId, const CProjectEntity* project,
                                                    const CCoreString& filePattern,
                                                    CClientDataProjectCheckOutAllFiles* holder) {
  if (project == nullptr || holder == nullptr || !IsLoggedIn()) return 0;
  const int64_t total = kHeader + 8 + S(filePattern);
  uint8_t* frame = AllocateRequest(ETransactionType::kCheckOutProject, total, databaseId);
  if (frame == nullptr) return 0;
  CRequestWriter writer(frame, total);
  writer.Int64(0, project->GetEntityId());
  writer.Texts(8, {&filePattern});
  return ReadRecordHolder(frame, holder);
}

uint8_t CClientDataServerInterface::UndoCheckOutProject(int64_t databaseId, const CProjectEntity* project,
                                                        CClientDataProjectUndoCheckOut* holder) {
  if (project == nullptr || holder == nullptr || !IsLoggedIn()) return 0;
  uint8_t* frame = AllocateRequest(ETransactionType::kUndoCheckOutProject, kHeader + 8, databaseId);
  if (frame == nullptr) return 0;
  CRequestWriter(frame, kHeader + 8).Int64(0, project->GetEntityId());
  return ReadRecordHolder(frame, holder);
}

// Creates the label on the server and writes the id and time from the reply into the entity. The
// label must already point to its project.
int32_t CClientDataServerInterface::CreateLabel(int64_t databaseId, CLabelEntity* label, uint8_t backLabel,
                                                int32_t timeLow, int32_t timeHigh, uint8_t allowDuplicate) {
  constexpr int32_t kDefault = 3;
  if (label == nullptr || label->project == nullptr || !IsLoggedIn()) return kDefault;
  const int64_t total = kHeader + 24 + S(label->name) + S(label->comment);
  uint8_t* frame = AllocateRequest(ETransactionType::kCreateLabel, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int64(0, label->project->GetEntityId());
  writer.Int32(8, label->kind);
  writer.Byte(12, static_cast<uint8_t>(label->flag));
  writer.Byte(13, allowDuplicate);
  // The three single bytes take offsets 12 to 14, and the next integer starts at 16, so offset 15
  // is not written here. The bytes do not follow the order of the parameters: allowDuplicate comes
  // before backLabel.
  writer.Byte(14, backLabel);
  writer.Int32(16, timeLow);
  writer.Int32(20, timeHigh);
  writer.Texts(24, {&label->name, &label->comment});
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    int64_t time = 0;
    int64_t id = 0;
    int32_t code = 0;
    // All three fields must be present before the label changes, so a short reply leaves its id
    // and time alone.
    if (!reader.ReadInt64(0, &time) || !reader.ReadInt64(8, &id) || !reader.ReadInt32(16, &code)) return false;
    label->time = static_cast<QVFileTime>(time);
    label->SetEntityId(id);
    result = code;
    return true;
  });
  return result;
}

bool CClientDataServerInterface::ListLabels(int64_t databaseId, int64_t projectId, std::vector<int64_t>* ids) {
  // IdListOfIds wants somewhere to put this flag, but it is not passed on. A caller that must know
  // whether there are labels looks at ids.
  bool nonEmpty = false;
  return IdListOfIds(ETransactionType::kListLabels, databaseId, {projectId}, 0, 0, ids, &nonEmpty);
}

// Sends both the name and the comment on each call, so a caller changing just one of them must
// leave the other at its current value in the entity.
int32_t CClientDataServerInterface::EditLabel(int64_t databaseId, const CLabelEntity* label) {
  constexpr int32_t kDefault = 2;
  if (label == nullptr || label->project == nullptr || !IsLoggedIn()) return kDefault;
  const int64_t total = kHeader + 16 + S(label->name) + S(label->comment);
  uint8_t* frame = AllocateRequest(ETransactionType::kEditLabel, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int64(0, label->project->GetEntityId());
  writer.Int64(8, label->GetEntityId());
  writer.Texts(16, {&label->name, &label->comment});
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) { return reader.ReadInt32(0, &result); });
  return result;
}

// The check for null comes first because the ids are read through both pointers while the
// arguments are built.
int32_t CClientDataServerInterface::DeleteLabel(int64_t databaseId, const CLabelEntity* label) {
  if (label == nullptr || label->project == nullptr) return 3;
  return ResultOfIds(ETransactionType::kDeleteLabel, databaseId, {label->project->GetEntityId(), label->GetEntityId()},
                     3);
}

// --- branches ---------------------------------------------------------------------

namespace {

// CreateBranchReply, CopyBranchReply or CreateWorkspaceReply: the new id into *newId, the result.
bool ReadBranchReply(const CClientReplyReader& reader, int64_t* newId, int32_t* result) {
  int64_t id = 0;
  int32_t code = 0;
  // Both fields are read into locals before the outputs are set, so a short reply leaves the
  // caller's id and default result untouched.
  if (!reader.ReadInt64(0, &id) || !reader.ReadInt32(8, &code)) return false;
  *newId = id;
  *result = code;
  return true;
}

// Adds up the frame space of the four texts that each branch request carries. The fixed fields are
// not included, as their size differs between the requests.
int64_t BranchTextsSize(const CCoreString& a, const CCoreString& b, const CCoreString& c, const CCoreString& d) {
  return S(a) + S(b) + S(c) + S(d);
}

}  // namespace

// Needs a source project and a branch label. The parent is not among the required pointers, so its
// id is taken through ProjectIdOf and not read directly. On a readable reply the new project's id
// is stored in the parameters.
int32_t CClientDataServerInterface::CreateBranch(int64_t databaseId, CCreateBranchParameters* parameters) {
  constexpr int32_t kDefault = 4;
  if (parameters == nullptr || parameters->sourceProject == nullptr || parameters->branchLabel == nullptr ||
      !IsLoggedIn()) {
    return kDefault;
  }
  // One local copy serves both the size and the writing, so the two cannot disagree, and it
  // outlives the pointer given to Texts.
  const CCoreString name = parameters->GetName();
  // The texts start at 36, and the total counts 32 bytes beyond that offset and the four text
  // sizes. With sizes of 12, 40, 10 and 14, the frame is the header plus 68 plus 76, or 144 bytes
  // after the header.
  const int64_t total = kHeader + 68 + BranchTextsSize(name, parameters->description, parameters->labelName,
                                                       parameters->labelComment);
  uint8_t* frame = AllocateRequest(ETransactionType::kCreateBranch, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int64(0, parameters->sourceProject->GetEntityId());
  writer.Int64(8, ProjectIdOf(parameters->parentProject));
  writer.Int64(16, parameters->branchLabel->GetEntityId());
  writer.Int32(24, parameters->branchKind);
  writer.Int64(28, SenderId(parameters->userId));
  writer.Texts(36, {&name, &parameters->description, &parameters->labelName, &parameters->labelComment});
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    return ReadBranchReply(reader, &parameters->newProjectId, &result);
  });
  return result;
}

// Resembles CreateBranch but needs no label: a time and an option are sent instead. The fixed
// fields again end at 36 but stand in a different order, with the user at 16, so the two layouts
// must not be mixed.
int32_t CClientDataServerInterface::CopyBranch(int64_t databaseId, CCopyBranchParameters* parameters) {
  constexpr int32_t kDefault = 4;
  if (parameters == nullptr || parameters->sourceProject == nullptr || !IsLoggedIn()) return kDefault;
  const CCoreString name = parameters->GetName();
  const int64_t total = kHeader + 68 + BranchTextsSize(name, parameters->description, parameters->labelName,
                                                       parameters->labelComment);
  uint8_t* frame = AllocateRequest(ETransactionType::kCopyBranch, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int64(0, parameters->sourceProject->GetEntityId());
  writer.Int64(8, ProjectIdOf(parameters->parentProject));
  writer.Int64(16, SenderId(parameters->userId));
  writer.Int64(24, static_cast<int64_t>(parameters->time));
  writer.Int32(32, parameters->option);
  writer.Texts(36, {&name, &parameters->description, &parameters->labelName, &parameters->labelComment});
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    return ReadBranchReply(reader, &parameters->newProjectId, &result);
  });
  return result;
}

// The source is given either by a label or by a time, and no parent is sent. The fixed fields
// therefore end at 32, four bytes earlier than in the other two branch requests, and the total
// starts from 64.
int32_t CClientDataServerInterface::CreateWorkspace(int64_t databaseId, CCreateWorkspaceParameters* parameters) {
  constexpr int32_t kDefault = 4;
  if (parameters == nullptr || parameters->sourceProject == nullptr || !IsLoggedIn()) return kDefault;
  const int64_t total = kHeader + 64 + BranchTextsSize(parameters->name, parameters->description,
                                                       parameters->labelName, parameters->labelComment);
  uint8_t* frame = AllocateRequest(ETransactionType::kCreateWorkspace, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int64(0, parameters->sourceProject->GetEntityId());
  // Without a label the id is sent as -1 and the time comes from the parameters. With one, the
  // label's own time is sent and parameters->time is ignored, so the id and the time always
  // describe the same source.
  writer.Int64(8, parameters->sourceLabel != nullptr ? parameters->sourceLabel->GetEntityId() : -1);
  writer.Int64(16, static_cast<int64_t>(parameters->sourceLabel != nullptr ? parameters->sourceLabel->time
                                                                           : parameters->time));
  writer.Int64(24, SenderId(parameters->userId));
  writer.Texts(32, {&parameters->name, &parameters->description, &parameters->labelName, &parameters->labelComment});
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    return ReadBranchReply(reader, &parameters->newProjectId, &result);
  });
  return result;
}

uint8_t CClientDataServerInterface::CheckProjectCanBranch(int64_t databaseId, int64_t projectId) {
  return StatusOfIds(ETransactionType::kCheckProjectCanBranch, databaseId, {projectId});
}
