#pragma once
// CAdminServerReplies: the readers of the replies about connection point
// servers, data servers with their databases, folders on a data server's
// computer, and the properties of servers and databases. CAdminInterface's
// operations call them on a reply of the right type; the fuzz target and
// the tests call them on bare payloads.
//
// Every reader reads only through its CAdminReplyReader, so nothing
// outside the payload is read:
// - a list appends one record (created with new, the caller's from then
//   on) per whole record and stops at the first that is not whole; a
//   negative count, or one larger than the records that follow, gives
//   false with the whole records kept;
// - a properties reply too short for its fixed part or its texts gives
//   false and leaves the record as it was.
//
// Layouts (P+n offsets; S a CVLStringManager text record; "then" texts
// follow at the reading cursor, which a text moves by 8 + n * w):
//
//   reply  head          record                                        next record
//   36     +0 count      +0 id, +4 connected, +6 S(name), then          at the cursor
//                        S(description), S(address)
//   38     +0 count      data server: +0 connected, +2 id, +6 number    at the cursor
//                        of databases, +10 port, +14 S(host), then
//                        S(display name), S(description); that many
//                        databases at the cursor: +0 id64, +8 open,
//                        +10 state, +14 S(name), then S(description),
//                        S(folder)
//   44     +0 count      one byte, the drive letter                     +1
//   46     +0 count      +0 database, +1 second, +2 openable,           at the cursor
//                        +3 usable, +4 S(sub-folder name)
//   48     +0 count      S(file name)                                   room(name) + 8
// The first record is at P+4 in each. GetConnectionPointPropertiesReply, GetDataServerPropertiesReply and
// GetDatabasePropertiesReply are tables in CAdminInterface.h.
//
// Folder and file texts are wire paths: the data server shows its allowed
// roots as drive letters ("a" the first root) and every path as
// "<letter>:\<rest>"; the readers pass the texts as they stand.
//
// Thread safety: none needed; each call works on its arguments alone.

#include "administration/library/AdminReplyReader.h"
#include "foundation/CoreList.h"

class CAdminDataCPServerProperties;
class CAdminDataDataServerProperties;
class CAdminDataDatabaseProperties;

class CAdminServerReplies {
 public:
  // ListConnectionPointServersReply: CAdminDataCPServer records; true when every record announced was
  // whole (also for none).
  [[nodiscard]] static bool ReadCPServers(const CAdminReplyReader& reply, CCoreList* list);
  // ListDataServersReply: CAdminDataDataServer records, each owning its CAdminDataDatabase
  // records; true when every record announced was whole (also for none).
  // A data server whose databases stop part-way keeps the whole ones.
  [[nodiscard]] static bool ReadDataServers(const CAdminReplyReader& reply, CCoreList* list);
  // ListDataServerDrivesReply: a one-letter text per drive (the caller has switched the list to
  // string values); true when every letter announced was there and at
  // least one was appended.
  [[nodiscard]] static bool ReadDrives(const CAdminReplyReader& reply, CCoreList* list);
  // ListDataServerFoldersReply: CAdminDataDataServerFolder records; true when every record
  // announced was whole and at least one was appended (false for none).
  [[nodiscard]] static bool ReadFolders(const CAdminReplyReader& reply, CCoreList* list);
  // ListDataServerFolderEntriesReply: each non-empty name as a text (string values); true when every
  // slot announced was whole and at least one name was appended.
  [[nodiscard]] static bool ReadFolderFiles(const CAdminReplyReader& reply, CCoreList* list);
  // 84, 86, 88: true for a whole reply, whose fields then replace the
  // record's; false, the record as it was, otherwise.
  [[nodiscard]] static bool ReadCPServerProperties(const CAdminReplyReader& reply,
                                                   CAdminDataCPServerProperties* record);
  [[nodiscard]] static bool ReadDataServerProperties(const CAdminReplyReader& reply,
                                                     CAdminDataDataServerProperties* record);
  [[nodiscard]] static bool ReadDatabaseProperties(const CAdminReplyReader& reply,
                                                   CAdminDataDatabaseProperties* record);
};
