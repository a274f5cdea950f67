#pragma once
// CClientDataServerInterface: the client's request layer: one method per
// transaction about a database (and a few about the connection point and
// central servers). Each builds its frame with the logged-in user's id and
// the database id in the header, sends it, waits, reads the reply of the
// expected type (the request type + 1) through a bounded reader and gives
// it back. The data manager embeds it and is its owner; the connection's
// events go on to the owner.
//
// Defaults: each method has one result for "not logged in, an argument
// missing, no frame, no reply, a reply of another type (6 and 7 included)
// or one that does not hold what it should": the value named beside it.
// The caller's entity changes only from a usable reply of the expected
// type. Value methods give 0 when not logged in, -1 when no ValueReply came.
// List readers keep the whole records before the first that does not fit
// the payload, and stop there.
//
// Frames: 66 header bytes, the fixed part, S(text) per text, raw content.
// Ids travel as int64 (the low half first). Texts are CVLStringManager
// records; texts that follow one another start at the previous one's span,
// and a repeated record steps past its texts by 8 + S each. Layouts are
// given beside each method as payload offsets.
//
// Project record (118 bytes, the client's form):
//   offset  size  field
//   0       8     zero
//   8       8     project id
//   16      4     zero
//   20      8     creator id
//   28      8     deleting user id
//   36      8     alternate creator id
//   44      4     int32 project type
//   48      4     int32 status
//   52      8     FILETIME creation time
//   60      8     FILETIME deletion time
//   68      8     FILETIME alternate creation time
//   76      8     FILETIME valid-from time
//   84      1     deleted
//   85      1     alternate-creation flag
//   86      1     own-label flag
//   88      4     int32 content-store number
//   92      1     content-store current
//   94      16    four int32 -1 when built from an entity; not read
//   110     8     origin id
//
// Thread safety: as CClientInterface; requests run on the calling thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/data/AccumulationDataEntity.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/ClientDataBase.h"
#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/ClientInterface.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/CreateWorkspaceParameters.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/data/RenameDataEntity.h"
#include "client/engines/HierarchyComparisonUnbasedDataEntry.h"
#include "platform/Clock.h"
#include "transport/TransactionTypes.h"

class CClientReplyReader;
class CDataManager;
class CDatabaseInterface;
class CHierarchyMergeManager;

inline constexpr int32_t kProjectRecordSize = 118;

class CClientDataServerInterface : public CClientInterface {
 public:
  template <typename T>
  using Collector = std::function<bool(std::unique_ptr<T>)>;

  explicit CClientDataServerInterface(std::unique_ptr<CCommTransactionContextManager> manager = nullptr);
  ~CClientDataServerInterface() override;

  void SetOwner(CDataManager* owner) { m_owner = owner; }
  [[nodiscard]] CDataManager* GetOwner() const { return m_owner; }

  // --- events: the base, then the owner's operation of the same name -------
  void OnConnectionClosed(int32_t closeReason) override;
  void OnConnectionLost() override;
  void OnRequestFailed(int32_t value, int64_t databaseId) override;
  [[nodiscard]] bool ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs) override;
  void OnWaitTick(CCommTransactionContext& context, bool replyArrived) override;

  // --- database-wide and server-wide ---------------------------------------
  // 104 (database id -1, 8 zero bytes) -> ListDatabasesReply: +0 count, ids from +4. The
  // list is emptied first; true when an id was appended.
  bool ListDatabases(std::vector<int64_t>* ids);
  // 108 (+0 the id) -> GetDatabaseInformationReply: +0 result, +12 open flag, +14 creation time, +22
  // name, description. With the flag 0 the record comes from 109 (online
  // 0); else 106 (no payload) -> GetDatabaseDetailsReply: +0 result, +4 id, +12 online, +14
  // access level, +18 creation time, +26 name, description. Null otherwise.
  [[nodiscard]] std::unique_ptr<CClientDataDatabase> GetDatabaseRecord(int64_t databaseId);
  // ListDatabases, then GetDatabaseRecord for each id; each record goes to
  // the collector. True when it accepted one.
  bool LoadDatabaseRecords(const Collector<CClientDataDatabase>& collector);
  // 168 to 171, no payload -> ValueReply.
  [[nodiscard]] int64_t GetDatabaseProjectCount(int64_t databaseId);
  [[nodiscard]] int64_t GetDatabaseLabelCount(int64_t databaseId);
  [[nodiscard]] int64_t GetDatabaseFileCount(int64_t databaseId);
  [[nodiscard]] int64_t GetDatabaseCheckedOutFileCount(int64_t databaseId);
  // 164 (+0 user id) -> GetUserNamesReply: +0 success byte, +2 name, domain text. False.
  bool GetUserNames(int64_t databaseId, int64_t userId, CCoreString* name, CCoreString* domain);
  // ListDatabaseUsers -> ListDatabaseUsersReply: +0 success byte, +2 count, from +6 entries of an int64 id,
  // name and domain text. False; false when the collector refuses one.
  bool ListDatabaseUsers(int64_t databaseId, const Collector<CClientDataDBUser>& collector);
  // GetServerTime -> GetServerTimeReply: +0 FILETIME. Default: the local time taken before sending.
  [[nodiscard]] QVFileTime GetServerTime(int64_t databaseId);
  // 103 (database id -1; +8 the new password) -> StatusReply. 0.
  uint8_t ChangePassword(const CCoreString& newPassword);

  // --- projects ---------------------------------------------------------------
  // CreateProject: +0 parent id, +8 the record (bytes 0-19 and 94-109 zero), +126
  // name, description -> CreateProjectReply: +0 new id, +8 result. *newId -1 first. 3.
  int32_t CreateProject(int64_t databaseId, int64_t parentId, const CProjectEntity* project, int64_t* newId);
  // CreateProject under the project's parent (-1 without one); the project
  // takes the new id (-1 when none came). 3.
  int32_t CreateProjectUnderParent(int64_t databaseId, CProjectEntity* project);
  // ListVisibleProjects -> ListVisibleProjectsReply: +8 count, ids from +12. False, also for count 0.
  bool ListVisibleProjects(int64_t databaseId, std::vector<int64_t>* ids);
  // 114 (+0 id) -> GetProjectReply: +0 found byte, +1..5 branch base, branch, branch
  // time, branch state, branch block, +6 access right, +10 the record, +128
  // name, description. False.
  bool GetProject(int64_t databaseId, int64_t projectId, CProjectEntity* project);
  // The same through database, which fills the entity from the record
  // (CDatabaseInterface::FillProjectFromRecord); header id its id.
  bool GetProject(CDatabaseInterface* database, int64_t projectId, CProjectEntity* project);
  // 116 (+0 id, +8..14 the holder's seven flags) -> GetProjectContentsReply: +0 L, the L bytes
  // from +4 into the holder. The holder's buffer is freed first. False.
  bool GetProjectContents(int64_t databaseId, int64_t projectId, CClientDataProjectSubcomponentManager* holder);
  // ListSubprojects -> ListSubprojectsReply (+0 count, ids from +4); true on 119. 121 -> ListProjectAncestorsReply as 119; true
  // when an id was appended. Lists emptied first.
  bool ListSubprojects(int64_t databaseId, int64_t projectId, std::vector<int64_t>* ids);
  bool ListProjectAncestors(int64_t databaseId, int64_t projectId, std::vector<int64_t>* ids);
  // Status requests (+0 the id) -> StatusReply: 120, 123, 124, 125, 126, 166. 0.
  // *answered (when not null): whether a StatusReply came.
  uint8_t QueryProjectExists(int64_t databaseId, int64_t projectId, bool* answered = nullptr);
  uint8_t QueryProjectIsBranchBase(int64_t databaseId, int64_t projectId);
  uint8_t QueryProjectIsBranch(int64_t databaseId, int64_t projectId);
  uint8_t QueryProjectBranchState(int64_t databaseId, int64_t projectId);
  uint8_t QueryProjectBranchTime(int64_t databaseId, int64_t projectId);
  uint8_t QueryProjectHasLaterLabel(int64_t databaseId, int64_t projectId);
  // 141 (+0, +8) -> StatusReply. 0.
  uint8_t QueryProjectIsDescendant(int64_t databaseId, int64_t firstId, int64_t secondId);
  // 142 (+0, +8 the projects' ids) -> StatusReply. 0.
  uint8_t CheckMoveBranchConflict(int64_t databaseId, const CProjectEntity* first, const CProjectEntity* second);
  // 129 (+0 id) -> GetProjectTotalsReply: +0 int64, +8..24 five counts, +28 FILETIME. Null.
  [[nodiscard]] std::unique_ptr<CAccumulationDataEntity> GetProjectTotals(int64_t databaseId, int64_t projectId);
  // EditProjectProperties: +0 id, +8 the caller's record, +126 the description -> EditProjectPropertiesReply +0. 2.
  int32_t EditProjectProperties(int64_t databaseId, const CProjectEntity* project, const uint8_t* record);
  // 133 (+0 id) -> DeleteProjectReply +0. 5.
  int32_t DeleteProject(int64_t databaseId, const CProjectEntity* project);
  // 135 (+0 id, +8 name) -> RenameProjectReply +0. 3.
  int32_t RenameProject(int64_t databaseId, int64_t projectId, const CCoreString& newName);
  // 137 (+0, +8) -> MoveProjectReply: +0 result, +4 int64 into *out. 3.
  int32_t MoveProject(int64_t databaseId, int64_t projectId, int64_t targetId, int64_t* out);
  // 143 (+0 id) -> GetProjectNameTextReply: +0 text. Empty.
  [[nodiscard]] CCoreString GetProjectNameText(int64_t databaseId, int64_t projectId);
  // 153 (+0 id) -> ValueReply.
  [[nodiscard]] int64_t GetProjectLabelCount(int64_t databaseId, const CProjectEntity* project);
  // 237 and 238 (+0 id) -> ValueReply into *out; true when it is not -1. False.
  bool CheckParentProjectAccess(int64_t databaseId, int64_t projectId, int64_t* out);
  bool CheckFileProjectAccess(int64_t databaseId, int64_t projectId, int64_t* out);
  // CountProjectTreeFiles: +0 id, +8 count, ids from +12 -> ValueReply.
  [[nodiscard]] int64_t CountProjectTreeFiles(int64_t databaseId, const CProjectEntity* project,
                                              const std::vector<int64_t>& ids);
  // RenameProjectTreeNames: +0 id, +8 ignore-case byte, +10 find text, replacement -> RenameProjectTreeNamesReply: +0
  // byte, +2 changed, +6 failed. 0.
  uint8_t RenameProjectTreeNames(int64_t databaseId, int64_t projectId, const CCoreString& find,
                                 const CCoreString& replacement, uint8_t ignoreCase, int32_t* changed,
                                 int32_t* failed);
  // 266 (+0 id) -> StatusReply: 0 the rename is allowed, 1 not. 1 whenever it cannot
  // be asked, so a failure never reads as allowed.
  uint8_t CheckProjectTreeRenameRights(int64_t databaseId, int64_t projectId);
  // 306 (+0 id) -> StatusReply. 0.
  uint8_t FinishProjectTreeAdd(int64_t databaseId, const CProjectEntity* project);
  // 307 (+0 id; -1 sends nothing) -> HideProjectReply: +0 byte, +1 into *out, +2 count,
  // ids from +6. False.
  bool HideProject(int64_t databaseId, int64_t projectId, std::vector<int64_t>* ids, uint8_t* out);

  // The 118-byte record of project (see above); false for a null entity.
  // REQUIRES: record holds kProjectRecordSize bytes.
  static bool ProjectEntityToRecord(uint8_t* record, const CProjectEntity* project);
  // Sets the texts, then every field but bytes 0-7, 16-19 and 94-109;
  // false for a null entity. REQUIRES: record holds kProjectRecordSize.
  static bool ProjectRecordToEntity(CProjectEntity* project, const uint8_t* record, const CCoreString& name,
                                    const CCoreString& description);

  // --- files, versions, labels -------------------------------------------------
  // AddFile: +0 project id, +8 name, comment -> AddFileReply: +0 file id, +8 result, +12
  // creation time, +20 creator id (fields kept from any 155). 3.
  int32_t AddFile(int64_t databaseId, CFileEntity* file);
  // AddFile's halves for a request window (ClientRequestWindow.h): the
  // request (null when it cannot be made: the default) and the reader of
  // its reply (null: no usable one), which gives the result and fills the
  // entity as AddFile does.
  static constexpr int32_t kAddFileDefault = 3;
  [[nodiscard]] uint8_t* AddFileRequest(int64_t databaseId, const CFileEntity* file);
  static int32_t ReadAddFileReply(const CClientReplyReader* reader, CFileEntity* file);
  // EditFileComment: +0 project, +8 file, +16 comment -> EditFileCommentReply +0. 2.
  int32_t EditFileComment(int64_t databaseId, const CFileEntity* file);
  // DeleteFile: +0 project, +8 file -> DeleteFileReply +0. 3.
  int32_t DeleteFile(int64_t databaseId, const CFileEntity* file);
  // MoveFile: +0 file, +8 target project -> MoveFileReply: +0 result, +4 byte. 3.
  int32_t MoveFile(int64_t databaseId, int64_t fileId, int64_t targetProjectId, uint8_t* out);
  // RenameFile: +0 project, +8 file, +16 name -> RenameFileReply +0. 3.
  int32_t RenameFile(int64_t databaseId, int64_t projectId, int64_t fileId, const CCoreString& newName);
  // 174 (+0, +8) -> GetFileRenameDataReply: +0 count, records from +4 stepped by 64 + S. True
  // on 175; false when the collector refuses one.
  bool GetFileRenameData(int64_t databaseId, int64_t firstId, int64_t secondId,
                         const Collector<CRenameDataEntity>& collector);
  // 178 (+0 project, +8 file) -> GetFileModifiedTimeReply +0. Default: local time before sending.
  [[nodiscard]] QVFileTime GetFileModifiedTime(int64_t databaseId, int64_t projectId, int64_t fileId);
  // Its halves, for a window of requests; the reader is true, *time set,
  // for a usable reply.
  [[nodiscard]] uint8_t* GetFileModifiedTimeRequest(int64_t databaseId, int64_t projectId, int64_t fileId);
  [[nodiscard]] static bool ReadFileModifiedTimeReply(const CClientReplyReader* reader, QVFileTime* time);
  // 167 and 310 (+0, +8) -> StatusReply. 0.
  uint8_t QueryFileHasLaterLabel(int64_t databaseId, int64_t projectId, int64_t fileId);
  uint8_t QueryFileExists(int64_t databaseId, int64_t projectId, int64_t fileId);
  // 180 (+0 project, +8 file) -> ListFileVersionsReply: +0 count, from +4 version records,
  // each with the user name, then the comment; stepped by 108 + S + S. The
  // file's list is emptied on a usable 181. True when a version was added.
  bool ListFileVersions(int64_t databaseId, CFileEntity* file);
  // GetVersionContent: +0 content-store number, +4 content index, +8 capacity (*length)
  // -> GetVersionContentReply: +0 result byte, +2 n, the n bytes from +6 into buffer. 0 (also
  // for a null buffer, sending nothing); a length above the capacity or
  // the payload, or negative, gives 0 and writes nothing.
  uint8_t GetVersionContent(int64_t databaseId, int32_t contentStoreNumber, int32_t contentIndex, uint8_t* buffer,
                            int32_t* length);
  // GetVersionContent's halves, for a window of requests. The reader is
  // true for a usable reply: *code its result byte, *block (borrowed from
  // the reply) and *length its bytes; false, all zero and null, otherwise.
  [[nodiscard]] uint8_t* GetVersionContentRequest(int64_t databaseId, int32_t contentStoreNumber,
                                                  int32_t contentIndex, int32_t capacity);
  [[nodiscard]] static bool ReadGetVersionContentReply(const CClientReplyReader* reader, int32_t capacity,
                                                       uint8_t* code, const uint8_t** block, int32_t* length);
  // 160, encrypt flag cleared: +0 project, +8 file, +16 kind, +20 +28 +36
  // the local times, +44 CRC-32, +48 plain size, +52 stored size, +56
  // comment, the content from +66 + S(comment) -> CheckInFileReply: +0 result, +4 time,
  // +12 content index, +16 version number, +20 content-store number, +24
  // version id (kept from any 161). 2; 2 also, nothing sent, for a plain
  // size of 2^31 or more or a frame above kCommDefaultMaxFrameSize.
  int32_t CheckInFile(int64_t databaseId, CFileVersionEntity* version, const uint8_t* content,
                      int64_t contentLength);
  // CheckInFile's halves, as AddFile's; the reader takes the content the
  // request was made of.
  static constexpr int32_t kCheckInFileDefault = 2;
  [[nodiscard]] uint8_t* CheckInFileRequest(int64_t databaseId, const CFileVersionEntity* version,
                                            const uint8_t* content, int64_t contentLength);
  static int32_t ReadCheckInFileReply(const CClientReplyReader* reader, CFileVersionEntity* version,
                                      const uint8_t* content, int64_t contentLength);
  // EditFileVersionComment: +0 project, +8 file, +16 version, +24 comment -> EditFileVersionCommentReply +0. 2.
  int32_t EditFileVersionComment(int64_t databaseId, const CFileVersionEntity* version);
  // 182 (+0 project, +8 file) -> CheckOutFileReply: +0 check-out time, +8 result (the time
  // kept from any 183). 7.
  int32_t CheckOutFile(int64_t databaseId, CFileEntity* file);
  // 184 (+0 project, +8 file) -> StatusReply. 0.
  uint8_t UndoCheckOutFile(int64_t databaseId, const CFileEntity* file);
  // 198 (+0 project), 200 (+0 project, +8 file pattern), 202 (+0
  // project) -> ListProjectFilesReply/201/203: +0 result byte; when not 0, +2 count and the
  // records from +6 into the holder. 0.
  uint8_t ListProjectFiles(int64_t databaseId, const CProjectEntity* project,
                           CClientDataFileModificationTimestamps* holder);
  uint8_t CheckOutProject(int64_t databaseId, const CProjectEntity* project, const CCoreString& filePattern,
                          CClientDataProjectCheckOutAllFiles* holder);
  uint8_t UndoCheckOutProject(int64_t databaseId, const CProjectEntity* project,
                              CClientDataProjectUndoCheckOut* holder);
  // CreateLabel: +0 project, +8 kind, +12 flag byte, +13 allow duplicate, +14 back
  // label, +16 +20 wanted time halves, +24 name, comment -> CreateLabelReply: +0 time,
  // +8 id (kept from any 146), +16 result. 3.
  int32_t CreateLabel(int64_t databaseId, CLabelEntity* label, uint8_t backLabel, int32_t timeLow, int32_t timeHigh,
                      uint8_t allowDuplicate);
  // 147 (+0 id) -> ListLabelsReply: +0 count, ids from +4; true on 148. False.
  bool ListLabels(int64_t databaseId, int64_t projectId, std::vector<int64_t>* ids);
  // EditLabel: +0 project, +8 label, +16 name, comment -> EditLabelReply +0. 2.
  int32_t EditLabel(int64_t databaseId, const CLabelEntity* label);
  // DeleteLabel: +0 project, +8 label -> DeleteLabelReply +0. 3.
  int32_t DeleteLabel(int64_t databaseId, const CLabelEntity* label);

  // Fills rename from the rename record at offset of reader (the renaming
  // user at +20, the renamed item at +36; RenameDataEntity.h) and its text,
  // and gives it this interface's owner; *reserved as FillFromRecord's.
  // False, nothing changed, when the record or its text does not fit.
  bool RenameRecordToEntity(CRenameDataEntity* rename, const CClientReplyReader& reader, int64_t offset,
                            int64_t* reserved) const;

  // --- branches --------------------------------------------------------------
  // 185, 247 and 249 (CreateBranchParameters.h, CreateWorkspaceParameters.h)
  // -> CreateBranchReply/248/250: +0 new id into the record, +8 result. 4.
  int32_t CreateBranch(int64_t databaseId, CCreateBranchParameters* parameters);
  int32_t CopyBranch(int64_t databaseId, CCopyBranchParameters* parameters);
  int32_t CreateWorkspace(int64_t databaseId, CCreateWorkspaceParameters* parameters);
  // 187 (+0 id) -> StatusReply. 0.
  uint8_t CheckProjectCanBranch(int64_t databaseId, int64_t projectId);

  // --- merges and project-tree comparison (ClientDataServerMergeRequests.cpp) ---
  // StartMerge: +0 source (the project whose changes are merged), +8 target, +16
  // merge label, +24 direction -> StartMergeReply +0. 6, also without an entity.
  int32_t StartMerge(int64_t databaseId, const CProjectEntity* source, const CProjectEntity* target,
                     const CLabelEntity* label, int32_t direction);
  // CompleteMerge: +0 source, +8 target, +16 the target's merge label, from +24 the
  // label's name and comment and the merge's comment -> CompleteMergeReply +0. 7, also
  // without an entity or with an empty labelName.
  int32_t CompleteMerge(int64_t databaseId, const CProjectEntity* source, const CProjectEntity* target,
                        const CLabelEntity* label, const CCoreString& labelName, const CCoreString& labelComment,
                        const CCoreString& mergeComment);
  // 192 and 194 (+0 id) -> CancelMergeReply/195 +0. 3 and 4.
  int32_t CancelMerge(int64_t databaseId, const CProjectEntity* project);
  int32_t UndoLastMerge(int64_t databaseId, const CProjectEntity* project);
  // ResetMergeRelations: +0 id, +8 FILETIME -> StatusReply. 0.
  uint8_t ResetMergeRelations(int64_t databaseId, const CProjectEntity* project, QVFileTime time);
  // GetMergeFileState: +0 id, +8 byte 1 -> GetMergeFileStateReply: +0 count, 16-byte records from +4 (origin
  // id, id of the entity derived from it), each offered to collector. True
  // when it accepted one. False. *answered (when not null): whether a 287
  // came whose records lie inside it, one without records included.
  bool GetMergeFileState(int64_t databaseId, int64_t projectId,
                         const std::function<bool(int64_t originId, int64_t id)>& collector,
                         bool* answered = nullptr);
  // ResolveMergeProject: +0 +8 +16 the ids -> ValueReply. -1.
  [[nodiscard]] int64_t ResolveMergeProject(int64_t databaseId, int64_t projectId, int64_t id, int64_t otherId);
  // GetMergeFileData: +0 +8 +16 the ids -> GetMergeFileDataReply: +0 A, +8 B. Both outs -1 first; true
  // when neither is -1. False. REQUIRES: the outs are not null.
  bool GetMergeFileData(int64_t databaseId, int64_t projectId, int64_t fileId, int64_t thirdId, int64_t* first,
                        int64_t* second);
  // GetUnbasedData: +0 relativeTo, +8 count, the ids from +12 -> GetUnbasedDataReply: +0 byte, when not
  // 0 +2 count and 18-byte records from +6 (entity id, counterpart id, two
  // flags). The list form appends a new entry per record; when one cannot
  // be made or is refused, *collection is emptied and the result is false.
  // The single form fills *entry only when the count is exactly 1. False,
  // also for no ids or the id -1. *answered (when not null): whether a
  // well-formed 292 came, one that found nothing included.
  bool GetUnbasedData(int64_t databaseId, const std::vector<int64_t>& ids,
                      std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>>* collection,
                      int64_t relativeTo, bool* answered = nullptr);
  bool GetUnbasedDataEntry(int64_t databaseId, int64_t id, CHierarchyComparisonUnbasedDataEntry* entry,
                           int64_t relativeTo);
  // GetHierarchyComparison: +0 project, +8 +16 the related projects, +24 the left point, +32
  // +36 the halves of the right point -> GetHierarchyComparisonReply: +0 result, +4 count, records
  // from +8 (ClientHierarchyComparisonResultEntry.h), each handed to
  // collector with the database id and the request's points. 4, also when
  // an entry cannot be read or is refused.
  int32_t GetHierarchyComparison(int64_t databaseId, int64_t projectId, int64_t otherId, int64_t thirdId,
                                 int64_t leftPoint, int32_t rightLow, int32_t rightHigh,
                                 const Collector<CClientHierarchyComparisonResultEntry>& collector);
  // 196 (ClientDataServerMergeRequests.cpp has the layout) -> ApplyHierarchyMergeReply: +0
  // result, +4 count, 16-byte pairs from +8 each offered to collector.
  // *collector's map is emptied first. 6: not logged in, an entity missing,
  // no merge in progress of project; 3, nothing sent, while the merge's
  // control file has an open conflict.
  int32_t ApplyHierarchyMerge(int64_t databaseId, CProjectEntity* project, const CLabelEntity* reference,
                              const CProjectEntity* target, int64_t windowStart, int32_t targetLow, int32_t targetHigh,
                              std::unordered_map<int64_t, int64_t>* collector);

  // The partners of project's merge in progress: *source and *target, the
  // project that the merge's direction and side choose, its merge label and
  // the staging folder of its control file. False, the outs null and
  // empty, when project has no merge in progress. REQUIRES: outs not null.
  bool FindMergePartners(CProjectEntity* project, CProjectEntity** source, CProjectEntity** target,
                         CProjectEntity** chosen, CLabelEntity** label, CCoreString* folder);
  // Runs merge over project's merge in progress (the target reloaded
  // first); true when the merge succeeded.
  bool RunHierarchyMerge(CProjectEntity* project, CHierarchyMergeManager* merge);
  // Checks in, with the comment "Created", the local copies in the merge
  // folder of the files that the merge added to the target (merge's source
  // additions; idMap from ApplyHierarchyMerge). 0 all checked in, 1 none to
  // do, 3 at the first that fails (those before stay checked in; a name
  // that is not one path component or a path outside the merge folder
  // fails too), 4 not logged in or no project.
  int32_t CheckInMergeAddedFiles(CProjectEntity* project, CHierarchyMergeManager* merge,
                                 const std::unordered_map<int64_t, int64_t>& idMap);

  // The readers of 281, 287, 290, 292 and 197 as the methods above use
  // them; each reads nothing outside the payload.
  static int32_t ReadHierarchyComparison(const CClientReplyReader& reader, int64_t databaseId, int64_t leftPoint,
                                         int32_t rightLow, int32_t rightHigh,
                                         const Collector<CClientHierarchyComparisonResultEntry>& collector);
  static bool ReadMergeFileState(const CClientReplyReader& reader,
                                 const std::function<bool(int64_t originId, int64_t id)>& collector);
  static bool ReadUnbasedData(const CClientReplyReader& reader,
                              std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>>* collection);
  static bool ReadUnbasedDataEntry(const CClientReplyReader& reader, CHierarchyComparisonUnbasedDataEntry* entry);
  static int32_t ReadAppliedMerge(const CClientReplyReader& reader, std::unordered_map<int64_t, int64_t>* collector);

  // --- change sets, categories, activities, associations ----------------------
  // (ClientDataServerChangeSetRequests.cpp) Records as the replies carry
  // them, each followed by its texts and stepped over by 8 + S per text:
  //   category (205), 40 fixed bytes: +0 creation time, +8 creator id, +16
  //     id, +24 parent id (-1 top level), +32 int32 entry count, +36 int32
  //     kind, +40 name, description.
  //   change set (214), 28 fixed bytes: +0 creation time, +8 creator id, +16
  //     id, +24 int32 activity count, +28 name, description.
  //   activity (227), 92 fixed bytes: +0 id, +8 time, +16 user id, +24 not
  //     read, +28 int32 kind, +32 project id, +40 file id, +48 int32 count
  //     of the sub-activities that follow it (depth first), +52 int64, +60
  //     int32, +64 int32, +68 int64, +76 +84 FILETIMEs of the merge data,
  //     +92 path, then the merge data's three texts.
  // Counts are checked against the payload left (an activity takes at
  // least kActivityRecordMinimum bytes); a count that cannot fit stops the
  // reading there, keeping what was read. Local objects change only after
  // the server's success.
  static constexpr int64_t kActivityRecordMinimum = 124;
  // ListChangeSetCategories -> ListChangeSetCategoriesReply: +0 result byte; when not 0, +2 count and the records from
  // +6, each added to map under its id (a refused add makes the result 0,
  // the rest are still read); then map->LinkTree(). 0.
  uint8_t ListChangeSetCategories(int64_t databaseId, CChangeSetCategoryMap* map);
  // AddChangeSetCategory: +0 int32 kind, +4 parent id, +12 name, description -> AddChangeSetCategoryReply: +0
  // creation time, +8 id, +16 result. On 0 the category takes the time, the
  // id and the logged-in user as creator. 3.
  int32_t AddChangeSetCategory(int64_t databaseId, CChangeSetCategory* category);
  // EditChangeSetCategory: +0 id, +8 current name, new name, new description -> EditChangeSetCategoryReply +0. On 0
  // the category takes the new texts. 2.
  int32_t EditChangeSetCategory(int64_t databaseId, CChangeSetCategory* category, const CCoreString& newName,
                                const CCoreString& newDescription);
  // 210 (+0 id) -> StatusReply. false.
  bool DeleteChangeSetCategory(int64_t databaseId, const CChangeSetCategory* category);
  // MoveChangeSetCategory: +0 id, +8 new parent id (-1 top level) -> MoveChangeSetCategoryReply +0. On 0 the category
  // goes below newParent (null: the top level), unless that would put it
  // below itself. 3.
  int32_t MoveChangeSetCategory(int64_t databaseId, CChangeSetCategory* category, CChangeSetCategory* newParent);
  // AddChangeSet: +0 category id, +8 name, description -> AddChangeSetReply: +0 creation time, +8
  // id, +16 result. On 0 the set takes the time, the id and the logged-in
  // user as owner. 3.
  int32_t AddChangeSet(int64_t databaseId, const CChangeSetCategory* category, CChangeSet* set);
  // 213 (+0 category id) -> ListChangeSetsReply: +0 result byte, +2 count, records from +6;
  // each with a name becomes a change set of the category. 0.
  uint8_t ListChangeSets(int64_t databaseId, CChangeSetCategory* category);
  // EditChangeSet: +0 category id, +8 id, +16 current name, new name, new description
  // -> EditChangeSetReply +0. On 0 the set takes the new texts. 2, also without category.
  int32_t EditChangeSet(int64_t databaseId, CChangeSet* set, const CCoreString& newName,
                        const CCoreString& newDescription);
  // 215 (+0 id) -> StatusReply. On a non-zero status the set leaves its category and
  // is freed (set then dangles): true. false, also without category.
  bool DeleteChangeSet(int64_t databaseId, CChangeSet* set);
  // MoveChangeSet: +0 id, +8 target id -> MoveChangeSetReply +0. On 0 the set moves to target. 3,
  // also without category or target.
  int32_t MoveChangeSet(int64_t databaseId, CChangeSet* set, CChangeSetCategory* target);
  // 226 (+0 id) -> ListChangeSetActivitiesReply: +0 result byte, +2 count of top-level activities,
  // the activities from +6; then the set's activities are sorted. 0.
  uint8_t ListChangeSetActivities(int64_t databaseId, CChangeSet* set);
  // MoveChangeSetActivity: +0 activity id, +8 target id -> MoveChangeSetActivityReply +0. On 0 a top-level activity
  // moves to target, whose activities are sorted. 1, also when the
  // activity has no change set.
  int32_t MoveChangeSetActivity(int64_t databaseId, CChangeSetActivity* activity, CChangeSet* target);
  // Status requests -> StatusReply: 224 (+0 id), 225, 228, 229 (+0 id), 230 (+0 id, +8
  // text), 231 (+0, +8), 246, 232 and 233 (+0, +8 the two change sets). 0.
  uint8_t SelectChangeSet(int64_t databaseId, const CChangeSet* set);
  uint8_t UnselectChangeSet(int64_t databaseId);
  uint8_t PopChangeSetActivity(int64_t databaseId);
  uint8_t RecordCheckInProjectActivity(int64_t databaseId, int64_t id);
  uint8_t RecordAddProjectTreeActivity(int64_t databaseId, int64_t id, const CCoreString& text);
  uint8_t RecordMergeActivity(int64_t databaseId, int64_t firstId, int64_t secondId);
  uint8_t FinishChangeSetActivity(int64_t databaseId);
  uint8_t AddChangeSetAssociation(int64_t databaseId, int64_t firstId, int64_t secondId);
  uint8_t DeleteChangeSetAssociation(int64_t databaseId, int64_t firstId, int64_t secondId);
  // 235 (+0 id) -> ListChangeSetAssociationsReply: +0 result byte; when not 0 *ids is emptied and the
  // ids (+2 count, from +6) appended. 0.
  uint8_t ListChangeSetAssociations(int64_t databaseId, int64_t changeSetId, std::vector<int64_t>* ids);
  // 239 (+0 project id) -> ListProjectTreeIdsReply: +0 result byte; when not 0, +2 project
  // count p, +6 file count f, from +10 the p project ids, then the f file
  // ids, each offered to collector with whether it is a file. 0.
  uint8_t ListProjectTreeIds(int64_t databaseId, int64_t projectId,
                             const std::function<void(int64_t id, bool isFile)>& collector);
  // Reads the activity at *offset of reader and, depth first, its
  // sub-activities, with a stack of its own; each goes to its parent (the
  // first to parent, else to set) with databaseId. *offset moves past what
  // was read; *complete (when not null) tells whether the whole subtree
  // was read, so that a caller stops at a fault. True when an activity was
  // added; false, nothing read, when there is neither parent nor set.
  static bool ReadActivityRecord(int64_t databaseId, CChangeSet* set, const CClientReplyReader& reader,
                                 int64_t* offset, CChangeSetActivity* parent, bool* complete = nullptr);
  // The readers of the list replies 205, 214, 227, 236 and 240 as the
  // methods above use them; each gives the reply's result byte (0 when it
  // cannot be read) and fills the caller's objects as described there.
  // REQUIRES: the objects are not null.
  static uint8_t ReadCategoryList(const CClientReplyReader& reader, int64_t databaseId, CChangeSetCategoryMap* map);
  static uint8_t ReadChangeSetList(const CClientReplyReader& reader, CChangeSetCategory* category);
  static uint8_t ReadActivityList(const CClientReplyReader& reader, int64_t databaseId, CChangeSet* set);
  static uint8_t ReadAssociationList(const CClientReplyReader& reader, std::vector<int64_t>* ids);
  static uint8_t ReadProjectTreeIds(const CClientReplyReader& reader,
                                    const std::function<void(int64_t id, bool isFile)>& collector);

 private:
  // Sends request, and when the reply is of the type the request waits for
  // (ClientRequestTypes.h) hands its payload to read; true when read
  // returned true. The reply is released.
  bool Exchange(uint8_t* request, const std::function<bool(const CClientReplyReader&)>& read);
  // A request of type whose payload is the given ids, zero-filled to
  // payloadSize; null when no frame can be had.
  [[nodiscard]] uint8_t* RequestOfIds(ETransactionType type, int64_t databaseId, std::initializer_list<int64_t> ids,
                                      int64_t payloadSize);
  // A status or value request whose payload is the given ids.
  uint8_t StatusOfIds(ETransactionType type, int64_t databaseId, std::initializer_list<int64_t> ids,
                      bool* answered = nullptr);
  int64_t ValueOfIds(ETransactionType type, int64_t databaseId, std::initializer_list<int64_t> ids);
  // A request whose payload is the given ids, answered by an int32 at +0 of
  // its reply; fallback otherwise.
  int32_t ResultOfIds(ETransactionType type, int64_t databaseId, std::initializer_list<int64_t> ids, int32_t fallback);
  // A request of ids (payloadSize bytes at least) answered by an int32
  // count at countOffset and int64 ids after it. *out is emptied first;
  // *nonEmpty: whether an id was appended. True on a usable reply.
  bool IdListOfIds(ETransactionType type, int64_t databaseId, std::initializer_list<int64_t> ids, int64_t payloadSize,
                   int64_t countOffset, std::vector<int64_t>* out, bool* nonEmpty);
  // GetProject's exchange; fill makes the entity from the record.
  bool ReadProject(int64_t databaseId, int64_t projectId, CProjectEntity* project,
                   const std::function<bool(CProjectEntity*, const uint8_t*, const CCoreString&, const CCoreString&)>&
                       fill);
  // The project-wide records of ListProjectFiles, CheckOutProject and
  // UndoCheckOutProject.
  uint8_t ReadRecordHolder(uint8_t* request, CClientDataRecordHolder* holder);
  // The user id a parameter record sends.
  [[nodiscard]] int64_t SenderId(int64_t recordUserId) const;

  CDataManager* m_owner = nullptr;
};
