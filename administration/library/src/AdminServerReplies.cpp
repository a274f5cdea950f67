/*
 * Decodes the replies that list servers, drives, folders and files, and those that carry a set of
 * fixed numbers followed by text. List replies have a count at offset 0 and their entries from
 * kRecordsOffset on; the record readers take a cursor and move it past a record only when all of
 * it was read. Entries already added stay in the list when a later one fails. The property readers
 * change their record only after the fixed part is known to be present and the texts have been
 * read.
 */
#include "administration/library/AdminServerReplies.h"

#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "foundation/VLStringManager.h"

namespace {

constexpr int64_t kRecordsOffset = 4;

// The announced count, or false when it is negative or missing.
bool ReadCount(const CAdminReplyReader& reply, int32_t* count) {
  return reply.ReadInt32(0, count) && *count >= 0;
}

template <typename Record>
bool Append(CCoreList* list, std::unique_ptr<Record>& record) {
  if (!list->AddTail(record.get())) return false;
  (void)record.release();
  return true;
}

bool ReadTexts(const CAdminReplyReader& reply, int64_t* cursor, std::initializer_list<CCoreString*> texts) {
  for (CCoreString* text : texts) {
    // A failure part way leaves the cursor after the last good text, which is why the record
    // readers pass a local copy of theirs.
    if (!reply.ReadText(cursor, text)) return false;
  }
  return true;
}

bool ReadCPServer(const CAdminReplyReader& reply, int64_t* cursor, CAdminDataCPServer* server) {
  int32_t id = 0;
  // The texts begin after the 4-byte id, the connected byte and one byte that is not read: 4 + 1 +
  // 1 = 6.
  int64_t texts = *cursor + 6;
  if (!reply.ReadInt32(*cursor, &id) || !reply.ReadByte(*cursor + 4, &server->connected) ||
      !ReadTexts(reply, &texts, {&server->name, &server->description, &server->address})) {
    return false;
  }
  server->id = id;
  *cursor = texts;
  return true;
}

bool ReadDataServer(const CAdminReplyReader& reply, int64_t* cursor, CAdminDataDataServer* server,
                    int32_t* databases) {
  int32_t id = 0;
  // The byte after the connected flag is not read, which puts three 32-bit numbers at 2, 6 and 10
  // and the texts at 14. The number of databases goes back to the caller, since their records
  // follow this one.
  int64_t texts = *cursor + 14;
  if (!reply.ReadByte(*cursor, &server->connected) || !reply.ReadInt32(*cursor + 2, &id) ||
      !reply.ReadInt32(*cursor + 6, databases) || !reply.ReadInt32(*cursor + 10, &server->port) ||
      !ReadTexts(reply, &texts, {&server->hostName, &server->displayName, &server->description})) {
    return false;
  }
  server->id = id;
  *cursor = texts;
  return true;
}

bool ReadDatabase(const CAdminReplyReader& reply, int64_t* cursor, CAdminDataDatabase* database) {
  int64_t texts = *cursor + 14;
  if (!reply.ReadInt64(*cursor, &database->id) || !reply.ReadByte(*cursor + 8, &database->open) ||
      !reply.ReadInt32(*cursor + 10, &database->state) ||
      !ReadTexts(reply, &texts, {&database->name, &database->description, &database->folder})) {
    return false;
  }
  *cursor = texts;
  return true;
}

bool ReadFolder(const CAdminReplyReader& reply, int64_t* cursor, CAdminDataDataServerFolder* folder) {
  // Four flag bytes come first. A record at 4 with a narrow name of 3 characters has its text at 8
  // and leaves the cursor at 8 + 8 + 3 = 19.
  int64_t text = *cursor + 4;
  if (!reply.ReadByte(*cursor, &folder->isDatabase) || !reply.ReadByte(*cursor + 1, &folder->secondFlag) ||
      !reply.ReadByte(*cursor + 2, &folder->openable) || !reply.ReadByte(*cursor + 3, &folder->usable) ||
      !reply.ReadText(&text, &folder->name)) {
    return false;
  }
  *cursor = text;
  return true;
}

// A list of records read one after another at the cursor.
template <typename Record, typename Read>
bool ReadRecords(const CAdminReplyReader& reply, CCoreList* list, Read read) {
  int32_t count = 0;
  if (!ReadCount(reply, &count)) return false;
  int64_t cursor = kRecordsOffset;
  for (int32_t i = 0; i < count; ++i) {
    auto record = std::make_unique<Record>();
    // There is no stride here: the next record begins where the last text of this one left the
    // cursor.
    if (!read(&cursor, record.get()) || !Append(list, record)) return false;
  }
  return true;
}

}  // namespace

bool CAdminServerReplies::ReadCPServers(const CAdminReplyReader& reply, CCoreList* list) {
  return ReadRecords<CAdminDataCPServer>(
      reply, list, [&](int64_t* cursor, CAdminDataCPServer* server) { return ReadCPServer(reply, cursor, server); });
}

bool CAdminServerReplies::ReadDataServers(const CAdminReplyReader& reply, CCoreList* list) {
  int32_t count = 0;
  if (!ReadCount(reply, &count)) return false;
  int64_t cursor = kRecordsOffset;
  for (int32_t i = 0; i < count; ++i) {
    auto server = std::make_unique<CAdminDataDataServer>();
    int32_t databases = 0;
    if (!ReadDataServer(reply, &cursor, server.get(), &databases)) return false;
    // Append empties the unique_ptr, so a plain pointer is kept to reach the server while its
    // databases are added.
    CAdminDataDataServer* owner = server.get();
    if (!Append(list, server)) return false;
    // The server is in the list by now, so on this and later failures it stays there with the
    // databases read so far.
    if (databases < 0) return false;
    for (int32_t j = 0; j < databases; ++j) {
      auto database = std::make_unique<CAdminDataDatabase>();
      if (!ReadDatabase(reply, &cursor, database.get()) || !owner->AddDatabase(database.get())) return false;
      (void)database.release();
    }
  }
  return true;
}

bool CAdminServerReplies::ReadDrives(const CAdminReplyReader& reply, CCoreList* list) {
  int32_t count = 0;
  if (!ReadCount(reply, &count)) return false;
  bool appended = false;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t letter = 0;
    if (!reply.ReadByte(kRecordsOffset + i, &letter)) return false;
    // Each drive is a single byte, made into a text of one character by the added terminator.
    const char text[2] = {static_cast<char>(letter), '\0'};
    const CCoreString drive(text);
    if (list->AddValueTail(&drive)) appended = true;
  }
  // True only when at least one drive was added, so a count of zero returns false, unlike in
  // ReadRecords.
  return appended;
}

bool CAdminServerReplies::ReadFolders(const CAdminReplyReader& reply, CCoreList* list) {
  int32_t count = 0;
  // ReadRecords alone would take a count of zero as success; this check makes an empty folder list
  // a failure. The count is then read a second time there.
  if (!reply.ReadInt32(0, &count) || count <= 0) return false;
  return ReadRecords<CAdminDataDataServerFolder>(reply, list,
                                                 [&](int64_t* cursor, CAdminDataDataServerFolder* folder) {
                                                   return ReadFolder(reply, cursor, folder);
                                                 });
}

bool CAdminServerReplies::ReadFolderFiles(const CAdminReplyReader& reply, CCoreList* list) {
  int32_t count = 0;
  if (!ReadCount(reply, &count)) return false;
  constexpr int64_t kSlotExtra = 8;
  int64_t slot = kRecordsOffset;
  bool appended = false;
  for (int32_t i = 0; i < count; ++i) {
    CCoreString name;
    int64_t cursor = slot;
    if (!reply.ReadText(&cursor, &name)) return false;
    // Slots are spaced by the stored size plus 8, not by where ReadText leaves the cursor, so the
    // cursor is dropped after each name.
    const int64_t stride = CVLStringManager::GetStoredSize(name) + kSlotExtra;
    if (!reply.Has(slot, stride)) return false;
    slot += stride;
    // Empty names are left out, but their slot has already been stepped over, so the names after
    // them are still found.
    if (!name.IsEmpty() && list->AddValueTail(&name)) appended = true;
  }
  return appended;
}

bool CAdminServerReplies::ReadCPServerProperties(const CAdminReplyReader& reply,
                                                 CAdminDataCPServerProperties* record) {
  constexpr int64_t kHostOffset = 76;
  CCoreString host;
  int64_t cursor = kHostOffset;
  // The last fixed number is at 72 and takes 4 bytes, ending at 76. Checking that whole range once
  // means the reads below cannot fail, so their results are dropped. The host is read first so
  // that a bad text leaves the record unchanged.
  if (!reply.Has(0, kHostOffset) || !reply.ReadText(&cursor, &host)) return false;
  int64_t startTime = 0;
  (void)reply.ReadInt32(0, &record->dataServerCount);
  (void)reply.ReadInt32(4, &record->databaseCount);
  (void)reply.ReadInt32(8, &record->userPort);
  (void)reply.ReadInt64(12, &startTime);
  record->startTime = static_cast<QVFileTime>(startTime);
  (void)reply.ReadInt32(20, &record->userConnectionCount);
  (void)reply.ReadInt64(24, &record->userTransactionCount);
  (void)reply.ReadInt32(32, &record->droppedDataServerConnections);
  (void)reply.ReadInt32(36, &record->droppedCentralServerConnections);
  (void)reply.ReadInt64(40, &record->totalDatabaseSize);
  (void)reply.ReadInt64(48, &record->totalOriginalVersionSize);
  (void)reply.ReadInt64(56, &record->totalCompressedVersionSize);
  (void)reply.ReadInt32(64, &record->totalProjects);
  (void)reply.ReadInt32(68, &record->totalFiles);
  (void)reply.ReadInt32(72, &record->totalFileVersions);
  record->hostName = host;
  return true;
}

bool CAdminServerReplies::ReadDataServerProperties(const CAdminReplyReader& reply,
                                                   CAdminDataDataServerProperties* record) {
  constexpr int64_t kHostOffset = 64;
  CCoreString host;
  int64_t cursor = kHostOffset;
  // The fixed part ends with an 8-byte number at 56, and 56 + 8 = 64 is where the host text
  // starts.
  if (!reply.Has(0, kHostOffset) || !reply.ReadText(&cursor, &host)) return false;
  int64_t startTime = 0;
  (void)reply.ReadInt32(0, &record->databaseCount);
  (void)reply.ReadInt32(4, &record->port);
  (void)reply.ReadInt64(8, &startTime);
  record->startTime = static_cast<QVFileTime>(startTime);
  (void)reply.ReadInt32(16, &record->cpServerConnectionCount);
  (void)reply.ReadInt64(20, &record->totalTransactions);
  (void)reply.ReadInt64(28, &record->totalDatabaseSize);
  (void)reply.ReadInt32(36, &record->totalProjects);
  (void)reply.ReadInt32(40, &record->totalFiles);
  (void)reply.ReadInt32(44, &record->totalFileVersions);
  (void)reply.ReadInt64(48, &record->totalOriginalVersionSize);
  (void)reply.ReadInt64(56, &record->totalCompressedVersionSize);
  record->hostName = host;
  return true;
}

bool CAdminServerReplies::ReadDatabaseProperties(const CAdminReplyReader& reply,
                                                 CAdminDataDatabaseProperties* record) {
  constexpr int64_t kNameOffset = 44;
  CCoreString name;
  CCoreString description;
  CCoreString path;
  int64_t cursor = kNameOffset;
  // The fixed part ends with the 8-byte creation time at 36, so the texts start at 44. All three
  // go into locals, and one bad text leaves the record unchanged.
  if (!reply.Has(0, kNameOffset) || !ReadTexts(reply, &cursor, {&name, &description, &path})) return false;
  int64_t creationTime = 0;
  (void)reply.ReadInt32(0, &record->totalProjects);
  (void)reply.ReadInt32(4, &record->totalFiles);
  (void)reply.ReadInt32(8, &record->totalFileVersions);
  (void)reply.ReadInt64(12, &record->databaseSize);
  (void)reply.ReadInt64(20, &record->originalVersionSize);
  (void)reply.ReadInt64(28, &record->compressedVersionSize);
  (void)reply.ReadInt64(36, &creationTime);
  record->creationTime = static_cast<QVFileTime>(creationTime);
  record->name = name;
  record->description = description;
  record->path = path;
  return true;
}
