// The requests about connection point servers, data servers, the folders
// of a data server's computer and its databases.
#include <array>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminInterface.h"
#include "administration/library/AdminRequestBuilder.h"
#include "administration/library/AdminServerReplies.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

#include "AdminRequestRows.h"

namespace {

using Kind = EAdminArgKind;
using Test = EAdminArgTest;
using Arg = CAdminArg;


// Describes each request as a constant row of transaction type, expected reply, size and field
// layout, and sends it through a CAdminRequestBuilder made for that one call. The arguments in a
// method must follow the order of the row's fields, which can differ from the order of its
// parameters. Status answers are narrowed to a byte, Result answers stay int32, and Exchange hands
// the reply to a lambda that fills the caller's list or record. The rows are also published
// together through AdminServerRequestRows.
constexpr CAdminRequestField kCp{Kind::kInt32, 0};
// The fixed offsets follow from the widths before them: a 4-byte kCp at 0 puts kDs at 4, and the
// two put the third field at 8.
constexpr CAdminRequestField kDs{Kind::kInt32, 4};
constexpr CAdminRequestField kDb{Kind::kInt64, 8};
// Shares offset 8 with kDb, so a layout can hold one or the other as its third field, not both. It
// also serves for texts that are no paths, such as a data server's display name.
constexpr CAdminRequestField kPath{Kind::kText, 8, Test::kNotEmpty};
// Takes kAdminAtCursor instead of a number. In the layouts below such a field stands behind
// another text, so its place is not written as a constant.
constexpr CAdminRequestField kNext{Kind::kText, kAdminAtCursor};
constexpr CAdminRequestField kNextNotEmpty{Kind::kText, kAdminAtCursor, Test::kNotEmpty};

constexpr std::array<CAdminRequestField, 1> kCpOnly{kCp};
constexpr std::array<CAdminRequestField, 2> kCpDs{kCp, kDs};
constexpr std::array<CAdminRequestField, 3> kCpDsByte{kCp, kDs, {Kind::kByte, 8}};
constexpr std::array<CAdminRequestField, 3> kCpDsPath{kCp, kDs, kPath};
// The old and the new path of a rename; both carry the not-empty test.
constexpr std::array<CAdminRequestField, 4> kCpDsTwoPaths{kCp, kDs, kPath, kNextNotEmpty};
constexpr std::array<CAdminRequestField, 3> kCpDsDb{kCp, kDs, kDb};

// The name must not be empty, while the description may be.
constexpr std::array<CAdminRequestField, 2> kAddCPServerFields{{{Kind::kText, 0, Test::kNotEmpty}, kNext}};
// Unlike the add request, the name at offset 4 carries no test, so this layout lets an empty one
// through.
constexpr std::array<CAdminRequestField, 3> kEditCPServerFields{{kCp, {Kind::kText, 4}, kNext}};
// The port sits at offset 4, where other layouts have the data server's id: a server being added
// has no id to send yet. The host must not be empty; display name and description may be.
constexpr std::array<CAdminRequestField, 5> kAddDataServerFields{
    {kCp, {Kind::kInt32, 4}, {Kind::kText, 8, Test::kNotEmpty}, kNext, kNext}};
// Here kPath holds the display name and kNext the description.
constexpr std::array<CAdminRequestField, 4> kEditDataServerFields{{kCp, kDs, kPath, kNext}};
// The folder must not be empty; the name and the description behind it carry no test.
constexpr std::array<CAdminRequestField, 5> kCreateDatabaseFields{{kCp, kDs, kPath, kNext, kNext}};
// The 8-byte database id at offset 8 moves the first text to 16.
constexpr std::array<CAdminRequestField, 5> kEditDatabaseFields{
    {kCp, kDs, kDb, {Kind::kText, 16, Test::kNotEmpty}, kNext}};
constexpr std::array<CAdminRequestField, 4> kAnalyzeFields{{kCp, kDs, kDb, {Kind::kByte, 16}}};

// An index into the field list, counted from 0, and not an offset: in the three rows that pass it,
// fields[2] is kDb. A layout that moves kDb needs another index.
constexpr int32_t kHeaderDb = 2;

// type, reply, default, fixed size, fields[, header database field]
constexpr CAdminRequestEntry kListCPServers{
    "ListConnectionPointServers", ETransactionType::kListConnectionPointServers,
    ETransactionType::kListConnectionPointServersReply, 0, 66, {}};
// The sizes here equal 66 plus 4 for an int32, 8 for an int64 or a text and 2 for a byte. Two
// texts give 66 + 16 = 82. A changed field list needs its size changed with it.
constexpr CAdminRequestEntry kAddCPServer{
    "AddConnectionPointServer", ETransactionType::kAddConnectionPointServer,
    ETransactionType::kAddConnectionPointServerReply, 4, 82, kAddCPServerFields};
constexpr CAdminRequestEntry kRemoveCPServer{
    "RemoveConnectionPointServer", ETransactionType::kRemoveConnectionPointServer, ETransactionType::kStatusReply, 0,
    70, kCpOnly};
// The default differs by use: 4 in the two add rows, 2 in the three edit rows, whose methods call
// Result, and 0 in the others.
constexpr CAdminRequestEntry kEditCPServer{
    "EditConnectionPointServer", ETransactionType::kEditConnectionPointServer,
    ETransactionType::kEditConnectionPointServerReply, 2, 86, kEditCPServerFields};
constexpr CAdminRequestEntry kCPProperties{
    "GetConnectionPointProperties", ETransactionType::kGetConnectionPointProperties,
    ETransactionType::kGetConnectionPointPropertiesReply, 0, 70, kCpOnly};
constexpr CAdminRequestEntry kListDataServers{
    "ListDataServers", ETransactionType::kListDataServers, ETransactionType::kListDataServersReply, 0, 70, kCpOnly};
// 66 + 2 * 4 + 3 * 8 = 98, for two numbers and three texts.
constexpr CAdminRequestEntry kAddDataServer{
    "AddDataServer", ETransactionType::kAddDataServer, ETransactionType::kAddDataServerReply, 4, 98,
    kAddDataServerFields};
constexpr CAdminRequestEntry kEditDataServer{
    "EditDataServer", ETransactionType::kEditDataServer, ETransactionType::kEditDataServerReply, 2, 90,
    kEditDataServerFields};
constexpr CAdminRequestEntry kRemoveDataServer{
    "RemoveDataServer", ETransactionType::kRemoveDataServer, ETransactionType::kStatusReply, 0, 74, kCpDs};
constexpr CAdminRequestEntry kDataServerProperties{
    "GetDataServerProperties", ETransactionType::kGetDataServerProperties,
    ETransactionType::kGetDataServerPropertiesReply, 0, 74, kCpDs};
// Sends the kPerformTimeSynchronization type although the row is named for a get. Both
// GetTimeSynchronization overloads use this row.
constexpr CAdminRequestEntry kGetTimeSync{
    "GetTimeSynchronization", ETransactionType::kPerformTimeSynchronization, ETransactionType::kStatusReply, 0, 74,
    kCpDs};
// The byte behind the two ids is the new on value; 66 + 8 + 2 = 76.
constexpr CAdminRequestEntry kSetTimeSync{
    "SetTimeSynchronization", ETransactionType::kSetTimeSynchronization, ETransactionType::kStatusReply, 0, 76,
    kCpDsByte};
// Same layout as the row above, but here the byte carries includeCdRom.
constexpr CAdminRequestEntry kListDrives{
    "ListDataServerDrives", ETransactionType::kListDataServerDrives, ETransactionType::kListDataServerDrivesReply, 0,
    76, kCpDsByte};
constexpr CAdminRequestEntry kListFolders{
    "ListDataServerFolders", ETransactionType::kListDataServerFolders, ETransactionType::kListDataServerFoldersReply, 0,
    82, kCpDsPath};
constexpr CAdminRequestEntry kListFolderEntries{
    "ListDataServerFolderEntries", ETransactionType::kListDataServerFolderEntries,
    ETransactionType::kListDataServerFolderEntriesReply, 0, 82, kCpDsPath};
constexpr CAdminRequestEntry kValidateFolder{
    "ValidateDataServerFolder", ETransactionType::kValidateDataServerFolder, ETransactionType::kStatusReply, 0, 82,
    kCpDsPath};
constexpr CAdminRequestEntry kCreateFolder{
    "CreateDataServerFolder", ETransactionType::kCreateDataServerFolder, ETransactionType::kStatusReply, 0, 82,
    kCpDsPath};
// The second path adds 8 to the 82 of the rows with one path.
constexpr CAdminRequestEntry kRenameFolder{
    "RenameDataServerFolder", ETransactionType::kRenameDataServerFolder, ETransactionType::kStatusReply, 0, 90,
    kCpDsTwoPaths};
constexpr CAdminRequestEntry kDeleteFolder{
    "DeleteDataServerFolder", ETransactionType::kDeleteDataServerFolder, ETransactionType::kStatusReply, 0, 82,
    kCpDsPath};
constexpr CAdminRequestEntry kCreateDatabase{
    "CreateDatabase", ETransactionType::kCreateDatabase, ETransactionType::kStatusReply, 0, 98, kCreateDatabaseFields};
constexpr CAdminRequestEntry kOpenDatabase{
    "OpenDatabase", ETransactionType::kOpenDatabase, ETransactionType::kStatusReply, 0, 82, kCpDsPath};
constexpr CAdminRequestEntry kRemoveDatabase{
    "RemoveDatabase", ETransactionType::kRemoveDatabase, ETransactionType::kStatusReply, 0, 82, kCpDsDb};
// 66 + 4 + 4 + 8 + 2 * 8 = 98, the two ids, the database id and two texts.
constexpr CAdminRequestEntry kEditDatabase{
    "EditDatabase", ETransactionType::kEditDatabase, ETransactionType::kEditDatabaseReply, 2, 98, kEditDatabaseFields,
    kHeaderDb};
// The byte at offset 16 is the fix argument; 66 + 16 + 2 = 84.
constexpr CAdminRequestEntry kAnalyze{
    "AnalyseDatabaseIntegrity", ETransactionType::kAnalyseDatabaseIntegrity, ETransactionType::kStatusReply, 0, 84,
    kAnalyzeFields, kHeaderDb};
constexpr CAdminRequestEntry kDatabaseProperties{
    "GetDatabaseProperties", ETransactionType::kGetDatabaseProperties, ETransactionType::kGetDatabasePropertiesReply, 0,
    82, kCpDsDb, kHeaderDb};

// Keeps the low eight bits: 1 stays 1, but 256 would become 0. Meant for answers that fit a byte,
// so the Result methods do not use it.
uint8_t AsByte(int32_t status) { return static_cast<uint8_t>(status); }

// A new row has to be entered here as well; the methods name their rows directly and would work
// without the entry, but AdminServerRequestRows would not show it.
constexpr const CAdminRequestEntry* kRows[] = {
    &kListCPServers,
    &kAddCPServer,
    &kRemoveCPServer,
    &kEditCPServer,
    &kCPProperties,
    &kListDataServers,
    &kAddDataServer,
    &kEditDataServer,
    &kRemoveDataServer,
    &kDataServerProperties,
    &kGetTimeSync,
    &kSetTimeSync,
    &kListDrives,
    &kListFolders,
    &kListFolderEntries,
    &kValidateFolder,
    &kCreateFolder,
    &kRenameFolder,
    &kDeleteFolder,
    &kCreateDatabase,
    &kOpenDatabase,
    &kRemoveDatabase,
    &kEditDatabase,
    &kAnalyze,
    &kDatabaseProperties,
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run and the
// caller frees nothing.
std::span<const CAdminRequestEntry* const> AdminServerRequestRows() { return kRows; }

bool CAdminInterface::GetCPServers(CCoreList* list) {
  // Refused before anything is sent, as in the other methods that fill a list or a record.
  if (list == nullptr) return false;
  // The result joins two things: the exchange itself and whether the reader could make sense of
  // the reply.
  return CAdminRequestBuilder(*this).Exchange(kListCPServers, {}, [&](const CAdminReplyReader& reply) {
    return CAdminServerReplies::ReadCPServers(reply, list);
  });
}

int32_t CAdminInterface::AddCPServer(const CCoreString& name, const CCoreString& description) {
  // Result hands back an int32, which is returned whole and not cut to a byte.
  return CAdminRequestBuilder(*this).Result(kAddCPServer, {Arg::Text(name), Arg::Text(description)});
}

uint8_t CAdminInterface::RemoveCPServer(int32_t cp) {
  return AsByte(CAdminRequestBuilder(*this).Status(kRemoveCPServer, {Arg::Int32(cp)}));
}

int32_t CAdminInterface::EditCPServer(int32_t cp, const CCoreString& name, const CCoreString& description) {
  return CAdminRequestBuilder(*this).Result(kEditCPServer, {Arg::Int32(cp), Arg::Text(name), Arg::Text(description)});
}

bool CAdminInterface::GetCPServerProperties(int32_t cp, CAdminDataCPServerProperties* record) {
  if (record == nullptr) return false;
  return CAdminRequestBuilder(*this).Exchange(kCPProperties, {Arg::Int32(cp)}, [&](const CAdminReplyReader& reply) {
    return CAdminServerReplies::ReadCPServerProperties(reply, record);
  });
}

bool CAdminInterface::GetDataServersAndDatabases(int32_t cp, CCoreList* list) {
  if (list == nullptr) return false;
  return CAdminRequestBuilder(*this).Exchange(kListDataServers, {Arg::Int32(cp)}, [&](const CAdminReplyReader& reply) {
    return CAdminServerReplies::ReadDataServers(reply, list);
  });
}

int32_t CAdminInterface::AddDataServer(int32_t cp, const CCoreString& host, int32_t port,
                                       const CCoreString& displayName, const CCoreString& description) {
  // The port goes before the host, against the order of the parameters, because the layout has the
  // number at offset 4 and the texts from 8 on.
  return CAdminRequestBuilder(*this).Result(
      kAddDataServer,
      {Arg::Int32(cp), Arg::Int32(port), Arg::Text(host), Arg::Text(displayName), Arg::Text(description)});
}

int32_t CAdminInterface::EditDataServer(int32_t cp, int32_t ds, const CCoreString& displayName,
                                        const CCoreString& description) {
  return CAdminRequestBuilder(*this).Result(
      kEditDataServer, {Arg::Int32(cp), Arg::Int32(ds), Arg::Text(displayName), Arg::Text(description)});
}

uint8_t CAdminInterface::RemoveDataServer(int32_t cp, int32_t ds) {
  return AsByte(CAdminRequestBuilder(*this).Status(kRemoveDataServer, {Arg::Int32(cp), Arg::Int32(ds)}));
}

bool CAdminInterface::GetDataServerProperties(int32_t cp, int32_t ds, CAdminDataDataServerProperties* record) {
  if (record == nullptr) return false;
  return CAdminRequestBuilder(*this).Exchange(kDataServerProperties, {Arg::Int32(cp), Arg::Int32(ds)},
                                              [&](const CAdminReplyReader& reply) {
                                                return CAdminServerReplies::ReadDataServerProperties(reply, record);
                                              });
}

uint8_t CAdminInterface::GetTimeSynchronization(int32_t cp, int32_t ds) {
  // Gives the bare status byte; the overload below is the one that reports a failed exchange
  // separately.
  return AsByte(CAdminRequestBuilder(*this).Status(kGetTimeSync, {Arg::Int32(cp), Arg::Int32(ds)}));
}

// Separates a failed exchange from a setting that is off: false means no answer was read and *on
// is untouched, true means *on holds the answer.
bool CAdminInterface::GetTimeSynchronization(int32_t cp, int32_t ds, bool* on) {
  if (on == nullptr) return false;
  uint8_t status = 0;
  // Reads the byte at offset 0 of the status reply itself instead of going through Status, which
  // would leave nothing but the number.
  if (!CAdminRequestBuilder(*this).Exchange(
          kGetTimeSync, {Arg::Int32(cp), Arg::Int32(ds)},
          [&](const CAdminReplyReader& reply) { return reply.ReadByte(0, &status); })) {
    return false;
  }
  *on = status != 0;
  return true;
}

uint8_t CAdminInterface::SetTimeSynchronization(int32_t cp, int32_t ds, uint8_t on) {
  // The value is passed on as the byte it came in, without reducing it to 0 or 1.
  return AsByte(CAdminRequestBuilder(*this).Status(kSetTimeSync, {Arg::Int32(cp), Arg::Int32(ds), Arg::Byte(on)}));
}

bool CAdminInterface::GetServerDrives(int32_t cp, int32_t ds, uint8_t includeCdRom, CCoreList* list) {
  if (list == nullptr) return false;
  // Switches the list to string values before the reader fills it. This has happened even when the
  // exchange then fails.
  list->UseStringValues();
  return CAdminRequestBuilder(*this).Exchange(kListDrives, {Arg::Int32(cp), Arg::Int32(ds), Arg::Byte(includeCdRom)},
                                              [&](const CAdminReplyReader& reply) {
                                                return CAdminServerReplies::ReadDrives(reply, list);
                                              });
}

bool CAdminInterface::GetServerFolders(int32_t cp, int32_t ds, const CCoreString& path, CCoreList* list) {
  if (list == nullptr) return false;
  // An empty path meets the not-empty test of kPath in the row's layout.
  return CAdminRequestBuilder(*this).Exchange(kListFolders, {Arg::Int32(cp), Arg::Int32(ds), Arg::Text(path)},
                                              [&](const CAdminReplyReader& reply) {
                                                return CAdminServerReplies::ReadFolders(reply, list);
                                              });
}

bool CAdminInterface::GetServerFolderFiles(int32_t cp, int32_t ds, const CCoreString& path, CCoreList* list) {
  if (list == nullptr) return false;
  // Prepared like the drive list; GetServerFolders leaves its list's mode as it is.
  list->UseStringValues();
  return CAdminRequestBuilder(*this).Exchange(kListFolderEntries, {Arg::Int32(cp), Arg::Int32(ds), Arg::Text(path)},
                                              [&](const CAdminReplyReader& reply) {
                                                return CAdminServerReplies::ReadFolderFiles(reply, list);
                                              });
}

uint8_t CAdminInterface::CheckServerFolder(int32_t cp, int32_t ds, const CCoreString& path) {
  return AsByte(CAdminRequestBuilder(*this).Status(kValidateFolder, {Arg::Int32(cp), Arg::Int32(ds), Arg::Text(path)}));
}

uint8_t CAdminInterface::CreateServerFolder(int32_t cp, int32_t ds, const CCoreString& path) {
  return AsByte(CAdminRequestBuilder(*this).Status(kCreateFolder, {Arg::Int32(cp), Arg::Int32(ds), Arg::Text(path)}));
}

uint8_t CAdminInterface::RenameServerFolder(int32_t cp, int32_t ds, const CCoreString& path,
                                            const CCoreString& newPath) {
  // The old path comes first, then the new one; swapping them would rename the wrong way round.
  return AsByte(CAdminRequestBuilder(*this).Status(
      kRenameFolder, {Arg::Int32(cp), Arg::Int32(ds), Arg::Text(path), Arg::Text(newPath)}));
}

uint8_t CAdminInterface::DeleteServerFolder(int32_t cp, int32_t ds, const CCoreString& path) {
  return AsByte(CAdminRequestBuilder(*this).Status(kDeleteFolder, {Arg::Int32(cp), Arg::Int32(ds), Arg::Text(path)}));
}

uint8_t CAdminInterface::CreateDatabase(int32_t cp, int32_t ds, const CCoreString& folder, const CCoreString& name,
                                        const CCoreString& description) {
  // The folder takes the tested field at offset 8, and the name and description follow it.
  return AsByte(CAdminRequestBuilder(*this).Status(
      kCreateDatabase, {Arg::Int32(cp), Arg::Int32(ds), Arg::Text(folder), Arg::Text(name), Arg::Text(description)}));
}

uint8_t CAdminInterface::OpenDatabase(int32_t cp, int32_t ds, const CCoreString& folder) {
  // Identifies the database by its folder, since the request has no field for a database id.
  return AsByte(CAdminRequestBuilder(*this).Status(kOpenDatabase, {Arg::Int32(cp), Arg::Int32(ds), Arg::Text(folder)}));
}

uint8_t CAdminInterface::RemoveDatabase(int32_t cp, int32_t ds, int64_t db) {
  // The id is 64 bits wide, so it has to go in as Arg::Int64 to match kDb.
  return AsByte(CAdminRequestBuilder(*this).Status(kRemoveDatabase, {Arg::Int32(cp), Arg::Int32(ds), Arg::Int64(db)}));
}

int32_t CAdminInterface::EditDatabase(int32_t cp, int32_t ds, int64_t db, const CCoreString& name,
                                      const CCoreString& description) {
  return CAdminRequestBuilder(*this).Result(
      kEditDatabase, {Arg::Int32(cp), Arg::Int32(ds), Arg::Int64(db), Arg::Text(name), Arg::Text(description)});
}

uint8_t CAdminInterface::AnalyzeDatabaseIntegrity(int32_t cp, int32_t ds, int64_t db, uint8_t fix) {
  // The fix byte comes last, behind the database id, as kAnalyzeFields lays it out.
  return AsByte(
      CAdminRequestBuilder(*this).Status(kAnalyze, {Arg::Int32(cp), Arg::Int32(ds), Arg::Int64(db), Arg::Byte(fix)}));
}

bool CAdminInterface::GetDatabaseProperties(int32_t cp, int32_t ds, int64_t db, CAdminDataDatabaseProperties* record) {
  if (record == nullptr) return false;
  // The record is filled inside the lambda, so it should be used only when this returns true.
  return CAdminRequestBuilder(*this).Exchange(kDatabaseProperties, {Arg::Int32(cp), Arg::Int32(ds), Arg::Int64(db)},
                                              [&](const CAdminReplyReader& reply) {
                                                return CAdminServerReplies::ReadDatabaseProperties(reply, record);
                                              });
}
