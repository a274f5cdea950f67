/*
 * Serves requests against one database. ProcessTransaction sets up the requesting user, maps the
 * frame type to a handler and runs it, all under m_lock. Replies held through HoldReply wait until
 * EndBatch has flushed the whole batch durably, so success for such a change is reported only once
 * it is on disk. Other threads read a copied snapshot under its own mutex, or a few atomics,
 * instead of waiting for m_lock. Start brings up the router and then the flush timer;
 * ShutDownDatabase stops them in reverse order before closing.
 */
#include "dataserver/DataServerDatabaseInterface.h"

#include <mutex>
#include <new>
#include <utility>

#include "dataserver/DataServerAccessLevel.h"
#include "dataserver/DataServerInterface.h"
#include "dataserver/DataServerReplyFrame.h"
#include "dataserver/DataServerUserManager.h"
#include "dataserver/shell/DataServerServiceTables.h"
#include "foundation/CoreList.h"
#include "foundation/PathHelpers.h"
#include "platform/Memory.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBComparisonResults.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// Exclusive bound for IsMemoryLoadLow: a load of 69 counts as low, 70 does not.
constexpr int32_t kLowMemoryLoadPercent = 70;

using Handler = bool (CDataServerDatabaseInterface::*)(CCommTransactionContext*);

// The handler of each slot; a slot without one answers "not handled".
Handler GetSlotHandler(EDataServerDatabaseHandler slot) {
  // RunHandler picks from this table while ProcessTransaction holds m_lock, so a handler runs
  // without another request or the timer's flush in between. Each one must match the Handler
  // signature, since it is called through the returned member pointer.
  switch (slot) {
    // Database information and properties.
    case EDataServerDatabaseHandler::kGetDatabaseDetails:
      return &CDataServerDatabaseInterface::OnGetDatabaseDetails;
    case EDataServerDatabaseHandler::kEditDatabase:
      return &CDataServerDatabaseInterface::OnEditDatabase;
    case EDataServerDatabaseHandler::kGetDatabaseProperties:
      return &CDataServerDatabaseInterface::OnGetDatabaseProperties;
    case EDataServerDatabaseHandler::kGetUserNames:
      return &CDataServerDatabaseInterface::OnGetUserNames;
    case EDataServerDatabaseHandler::kListDatabaseUsers:
      return &CDataServerDatabaseInterface::OnListDatabaseUsers;
    case EDataServerDatabaseHandler::kListDatabaseUserAssignments:
      return &CDataServerDatabaseInterface::OnListDatabaseUserAssignments;

    // Change sets and their activities.
    case EDataServerDatabaseHandler::kListChangeSetCategories:
      return &CDataServerDatabaseInterface::OnListChangeSetCategories;
    case EDataServerDatabaseHandler::kAddChangeSetCategory:
      return &CDataServerDatabaseInterface::OnAddChangeSetCategory;
    case EDataServerDatabaseHandler::kEditChangeSetCategory:
      return &CDataServerDatabaseInterface::OnEditChangeSetCategory;
    case EDataServerDatabaseHandler::kDeleteChangeSetCategory:
      return &CDataServerDatabaseInterface::OnDeleteChangeSetCategory;
    case EDataServerDatabaseHandler::kAddChangeSet:
      return &CDataServerDatabaseInterface::OnAddChangeSet;
    case EDataServerDatabaseHandler::kListChangeSets:
      return &CDataServerDatabaseInterface::OnListChangeSets;
    case EDataServerDatabaseHandler::kDeleteChangeSet:
      return &CDataServerDatabaseInterface::OnDeleteChangeSet;
    case EDataServerDatabaseHandler::kEditChangeSet:
      return &CDataServerDatabaseInterface::OnEditChangeSet;
    case EDataServerDatabaseHandler::kMoveChangeSetCategory:
      return &CDataServerDatabaseInterface::OnMoveChangeSetCategory;
    case EDataServerDatabaseHandler::kMoveChangeSet:
      return &CDataServerDatabaseInterface::OnMoveChangeSet;
    case EDataServerDatabaseHandler::kMoveChangeSetActivity:
      return &CDataServerDatabaseInterface::OnMoveChangeSetActivity;
    case EDataServerDatabaseHandler::kListChangeSetActivities:
      return &CDataServerDatabaseInterface::OnListChangeSetActivities;
    case EDataServerDatabaseHandler::kAddChangeSetAssociation:
      return &CDataServerDatabaseInterface::OnAddChangeSetAssociation;
    case EDataServerDatabaseHandler::kDeleteChangeSetAssociation:
      return &CDataServerDatabaseInterface::OnDeleteChangeSetAssociation;
    case EDataServerDatabaseHandler::kRemoveChangeSetAssociations:
      return &CDataServerDatabaseInterface::OnRemoveChangeSetAssociations;
    case EDataServerDatabaseHandler::kListChangeSetAssociations:
      return &CDataServerDatabaseInterface::OnListChangeSetAssociations;
    case EDataServerDatabaseHandler::kListProjectTreeIds:
      return &CDataServerDatabaseInterface::OnListProjectTreeIds;
    case EDataServerDatabaseHandler::kRecordCheckInProjectActivity:
      return &CDataServerDatabaseInterface::OnRecordCheckInProjectActivity;
    case EDataServerDatabaseHandler::kRecordAddProjectTreeActivity:
      return &CDataServerDatabaseInterface::OnRecordAddProjectTreeActivity;
    case EDataServerDatabaseHandler::kRecordMergeActivity:
      return &CDataServerDatabaseInterface::OnRecordMergeActivity;
    case EDataServerDatabaseHandler::kFinishChangeSetActivity:
      return &CDataServerDatabaseInterface::OnFinishChangeSetActivity;
    case EDataServerDatabaseHandler::kApplyHierarchyMerge:
      return &CDataServerDatabaseInterface::OnApplyHierarchyMerge;

    // Project listing, contents and project transactions.
    case EDataServerDatabaseHandler::kCreateProject:
      return &CDataServerDatabaseInterface::CreateProject;
    case EDataServerDatabaseHandler::kListVisibleProjects:
      return &CDataServerDatabaseInterface::ListVisibleProjects;
    case EDataServerDatabaseHandler::kGetProjectContents:
      return &CDataServerDatabaseInterface::GetProjectContents;
    case EDataServerDatabaseHandler::kGetProject:
      return &CDataServerDatabaseInterface::GetProject;
    case EDataServerDatabaseHandler::kListSubprojects:
      return &CDataServerDatabaseInterface::ListSubprojects;
    case EDataServerDatabaseHandler::kQueryProjectExists:
      return &CDataServerDatabaseInterface::QueryProjectExists;
    case EDataServerDatabaseHandler::kListProjectAncestors:
      return &CDataServerDatabaseInterface::ListProjectAncestors;
    case EDataServerDatabaseHandler::kQueryProjectIsBranchBase:
      return &CDataServerDatabaseInterface::QueryProjectIsBranchBase;
    case EDataServerDatabaseHandler::kQueryProjectIsBranch:
      return &CDataServerDatabaseInterface::QueryProjectIsBranch;
    case EDataServerDatabaseHandler::kQueryProjectBranchState:
      return &CDataServerDatabaseInterface::QueryProjectBranchState;
    case EDataServerDatabaseHandler::kQueryProjectBranchTime:
      return &CDataServerDatabaseInterface::QueryProjectBranchTime;
    case EDataServerDatabaseHandler::kGetProjectTotals:
      return &CDataServerDatabaseInterface::GetProjectTotals;
    case EDataServerDatabaseHandler::kEditProjectProperties:
      return &CDataServerDatabaseInterface::EditProjectProperties;
    case EDataServerDatabaseHandler::kDeleteProject:
      return &CDataServerDatabaseInterface::DeleteProject;
    case EDataServerDatabaseHandler::kRenameProject:
      return &CDataServerDatabaseInterface::RenameProject;
    case EDataServerDatabaseHandler::kMoveProject:
      return &CDataServerDatabaseInterface::MoveProject;
    case EDataServerDatabaseHandler::kQueryProjectIsDescendant:
      return &CDataServerDatabaseInterface::QueryProjectIsDescendant;
    case EDataServerDatabaseHandler::kCheckMoveBranchConflict:
      return &CDataServerDatabaseInterface::CheckMoveBranchConflict;
    case EDataServerDatabaseHandler::kGetProjectNameText:
      return &CDataServerDatabaseInterface::GetProjectNameText;
    case EDataServerDatabaseHandler::kGetProjectLabelCount:
      return &CDataServerDatabaseInterface::GetProjectLabelCount;
    case EDataServerDatabaseHandler::kQueryProjectHasLaterLabel:
      return &CDataServerDatabaseInterface::QueryProjectHasLaterLabel;
    case EDataServerDatabaseHandler::kCheckParentProjectAccess:
      return &CDataServerDatabaseInterface::CheckParentProjectAccess;
    case EDataServerDatabaseHandler::kCheckFileProjectAccess:
      return &CDataServerDatabaseInterface::CheckFileProjectAccess;

    // Files, versions, check-outs and labels.
    case EDataServerDatabaseHandler::kMoveFile:
      return &CDataServerDatabaseInterface::MoveFile;
    case EDataServerDatabaseHandler::kAddFile:
      return &CDataServerDatabaseInterface::AddFile;
    case EDataServerDatabaseHandler::kEditFileComment:
      return &CDataServerDatabaseInterface::EditFileComment;
    case EDataServerDatabaseHandler::kDeleteFile:
      return &CDataServerDatabaseInterface::DeleteFile;
    case EDataServerDatabaseHandler::kQueryFileHasLaterLabel:
      return &CDataServerDatabaseInterface::QueryFileHasLaterLabel;
    case EDataServerDatabaseHandler::kRenameFile:
      return &CDataServerDatabaseInterface::RenameFile;
    case EDataServerDatabaseHandler::kGetFileRenameData:
      return &CDataServerDatabaseInterface::GetFileRenameData;
    case EDataServerDatabaseHandler::kGetFileModifiedTime:
      return &CDataServerDatabaseInterface::GetFileModifiedTime;
    case EDataServerDatabaseHandler::kListProjectFiles:
      return &CDataServerDatabaseInterface::ListProjectFiles;
    case EDataServerDatabaseHandler::kQueryFileExists:
      return &CDataServerDatabaseInterface::QueryFileExists;
    case EDataServerDatabaseHandler::kCheckInFile:
      return &CDataServerDatabaseInterface::CheckInFile;
    case EDataServerDatabaseHandler::kEditFileVersionComment:
      return &CDataServerDatabaseInterface::EditFileVersionComment;
    case EDataServerDatabaseHandler::kGetVersionContent:
      return &CDataServerDatabaseInterface::GetVersionContent;
    case EDataServerDatabaseHandler::kListFileVersions:
      return &CDataServerDatabaseInterface::ListFileVersions;
    case EDataServerDatabaseHandler::kCheckOutFile:
      return &CDataServerDatabaseInterface::CheckOutFile;
    case EDataServerDatabaseHandler::kUndoCheckOutFile:
      return &CDataServerDatabaseInterface::UndoCheckOutFile;
    case EDataServerDatabaseHandler::kCheckOutProject:
      return &CDataServerDatabaseInterface::CheckOutProject;
    case EDataServerDatabaseHandler::kUndoCheckOutProject:
      return &CDataServerDatabaseInterface::UndoCheckOutProject;
    case EDataServerDatabaseHandler::kCountProjectTreeFiles:
      return &CDataServerDatabaseInterface::CountProjectTreeFiles;
    case EDataServerDatabaseHandler::kCreateLabel:
      return &CDataServerDatabaseInterface::CreateLabel;
    case EDataServerDatabaseHandler::kListLabels:
      return &CDataServerDatabaseInterface::ListLabels;
    case EDataServerDatabaseHandler::kDeleteLabel:
      return &CDataServerDatabaseInterface::DeleteLabel;
    case EDataServerDatabaseHandler::kEditLabel:
      return &CDataServerDatabaseInterface::EditLabel;

    // Integrity, maintenance and backups.
    case EDataServerDatabaseHandler::kAnalyseDatabaseIntegrity:
      return &CDataServerDatabaseInterface::OnAnalyseDatabaseIntegrity;
    case EDataServerDatabaseHandler::kScheduleDatabaseMaintenance:
      return &CDataServerDatabaseInterface::OnScheduleDatabaseMaintenance;
    case EDataServerDatabaseHandler::kStartDatabaseBackup:
      return &CDataServerDatabaseInterface::OnStartDatabaseBackup;
    case EDataServerDatabaseHandler::kGetBackupSettings:
      return &CDataServerDatabaseInterface::OnGetBackupSettings;
    case EDataServerDatabaseHandler::kSetBackupSettings:
      return &CDataServerDatabaseInterface::OnSetBackupSettings;

    // Branches, workspaces, merges, administration, counts and project trees.
    case EDataServerDatabaseHandler::kCreateBranch:
      return &CDataServerDatabaseInterface::OnCreateBranch;
    case EDataServerDatabaseHandler::kCheckProjectCanBranch:
      return &CDataServerDatabaseInterface::OnCheckProjectCanBranch;
    case EDataServerDatabaseHandler::kStartMerge:
      return &CDataServerDatabaseInterface::OnStartMerge;
    case EDataServerDatabaseHandler::kCompleteMerge:
      return &CDataServerDatabaseInterface::OnCompleteMerge;
    case EDataServerDatabaseHandler::kCancelMerge:
      return &CDataServerDatabaseInterface::OnCancelMerge;
    case EDataServerDatabaseHandler::kUndoLastMerge:
      return &CDataServerDatabaseInterface::OnUndoLastMerge;
    case EDataServerDatabaseHandler::kGetMergeRecordProject:
      return &CDataServerDatabaseInterface::OnGetMergeRecordProject;
    case EDataServerDatabaseHandler::kCopyBranch:
      return &CDataServerDatabaseInterface::OnCopyBranch;
    case EDataServerDatabaseHandler::kCreateWorkspace:
      return &CDataServerDatabaseInterface::OnCreateWorkspace;
    case EDataServerDatabaseHandler::kGetMergeFileState:
      return &CDataServerDatabaseInterface::OnGetMergeFileState;
    case EDataServerDatabaseHandler::kResolveMergeProject:
      return &CDataServerDatabaseInterface::OnResolveMergeProject;
    case EDataServerDatabaseHandler::kGetMergeFileData:
      return &CDataServerDatabaseInterface::OnGetMergeFileData;
    case EDataServerDatabaseHandler::kGetUnbasedData:
      return &CDataServerDatabaseInterface::OnGetUnbasedData;
    case EDataServerDatabaseHandler::kResetMergeRelations:
      return &CDataServerDatabaseInterface::OnResetMergeRelations;
    case EDataServerDatabaseHandler::kGetDatabaseProjectCount:
      return &CDataServerDatabaseInterface::OnGetDatabaseProjectCount;
    case EDataServerDatabaseHandler::kGetDatabaseLabelCount:
      return &CDataServerDatabaseInterface::OnGetDatabaseLabelCount;
    case EDataServerDatabaseHandler::kGetDatabaseFileCount:
      return &CDataServerDatabaseInterface::OnGetDatabaseFileCount;
    case EDataServerDatabaseHandler::kGetDatabaseCheckedOutFileCount:
      return &CDataServerDatabaseInterface::OnGetDatabaseCheckedOutFileCount;
    case EDataServerDatabaseHandler::kListDatabaseProjects:
      return &CDataServerDatabaseInterface::OnListDatabaseProjects;
    case EDataServerDatabaseHandler::kResetProjectRights:
      return &CDataServerDatabaseInterface::OnResetProjectRights;
    case EDataServerDatabaseHandler::kUndoAllCheckOuts:
      return &CDataServerDatabaseInterface::OnUndoAllCheckOuts;
    case EDataServerDatabaseHandler::kCancelProjectMerge:
      return &CDataServerDatabaseInterface::OnCancelProjectMerge;
    case EDataServerDatabaseHandler::kListWorkspaces:
      return &CDataServerDatabaseInterface::OnListWorkspaces;
    case EDataServerDatabaseHandler::kMoveWorkspace:
      return &CDataServerDatabaseInterface::OnMoveWorkspace;
    case EDataServerDatabaseHandler::kEnableProjectOnly:
      return &CDataServerDatabaseInterface::OnEnableProjectOnly;
    case EDataServerDatabaseHandler::kReassignWorkspaceOnDataServer:
      return &CDataServerDatabaseInterface::OnReassignWorkspaceOnDataServer;
    case EDataServerDatabaseHandler::kUpdateUserAssignments:
      return &CDataServerDatabaseInterface::OnUpdateUserAssignments;
    case EDataServerDatabaseHandler::kRenameProjectTreeNames:
      return &CDataServerDatabaseInterface::OnRenameProjectTreeNames;
    case EDataServerDatabaseHandler::kCheckProjectTreeRenameRights:
      return &CDataServerDatabaseInterface::OnCheckProjectTreeRenameRights;
    case EDataServerDatabaseHandler::kFinishProjectTreeAdd:
      return &CDataServerDatabaseInterface::OnFinishProjectTreeAdd;
    case EDataServerDatabaseHandler::kHideProject:
      return &CDataServerDatabaseInterface::OnHideProject;
    case EDataServerDatabaseHandler::kGetHierarchyComparison:
      return &CDataServerDatabaseInterface::OnGetHierarchyComparison;

    // RunHandler turns this null into a not-handled reply, so a newly added enumerator is answered
    // that way until it gets a case above.
    default:
      return nullptr;
  }
}

// A generic reply to context's request in a block of its manager; null
// when none can be had.
uint8_t* BuildGenericReply(CCommTransactionContext* context, int32_t length, bool status, uint8_t statusByte,
                           int64_t value) {
  // The block comes from the context's own manager because HoldReply and EndBatch give unused
  // frames back to that manager.
  CCommTransactionContextManager* manager = context->GetManager();
  uint8_t* frame = manager->AllocateBlock(length);
  if (frame == nullptr) {
    return nullptr;
  }
  // The value travels as two 32-bit halves, the low one passed first. For example 4294967298,
  // which is 2^32 + 2, gives 2 and 1, and -1 gives -1 and -1. Shifting an unsigned copy keeps sign
  // bits out of the shift.
  const auto bits = static_cast<uint64_t>(value);
  // statusByte matters only when status is true, value only when it is false; callers pass 0 for
  // the ignored one.
  const bool built =
      status ? BuildStatusReply(frame, length, context->GetRequest(), statusByte)
             : BuildValueReply(frame, length, context->GetRequest(), static_cast<int32_t>(static_cast<uint32_t>(bits)),
                               static_cast<int32_t>(bits >> 32));
  // A frame that could not be filled is returned here, so the caller gets either a complete reply
  // that it owns or null with nothing to free.
  if (!built) {
    manager->FreeBlock(frame);
    return nullptr;
  }
  return frame;
}

}  // namespace

// A null flushTimer is replaced by a default one, so m_flushTimer can be used without a test until
// the destructor resets it. The owner is set last, once m_lastFlushTickMs, which FlushIfDue reads,
// has its value.
CDataServerDatabaseInterface::CDataServerDatabaseInterface(std::unique_ptr<CDataServerDatabaseFlushTimer> flushTimer)
    : m_dataManager(this),
      m_integrityManager(this),
      m_flushTimer(flushTimer != nullptr ? std::move(flushTimer) : std::make_unique<CDataServerDatabaseFlushTimer>()),
      m_lastTransactionTime(PlatformGetClock().GetSystemFileTime()) {
  CCoreLockGuard guard(m_lock);
  m_lastFlushTickMs = NowTickMs();
  m_flushTimer->SetOwner(this);
}

// ShutDownDatabase comes first because it still needs the timer, the worker and the data manager.
// The owner is cleared before the timer goes, so a late tick finds null in OnTimer and does not
// call into an object being destroyed.
CDataServerDatabaseInterface::~CDataServerDatabaseInterface() {
  ShutDownDatabase();
  m_flushTimer->SetOwner(nullptr);
  m_flushTimer->Shutdown();
  m_flushTimer.reset();
}

uint64_t CDataServerDatabaseInterface::NowTickMs() { return PlatformGetClock().GetTickMs(); }

// --- wiring and lifecycle ---------------------------------------------------------------------

void CDataServerDatabaseInterface::SetServer(CDataServerInterface* server) { m_server.store(server); }

// Afterwards either both the router and the timer run or neither does: a timer that fails to start
// takes the router down again. Enable is the last step, mirrored by Disable as the first step of
// ShutDownDatabase.
bool CDataServerDatabaseInterface::Start() {
  if (!CCommTransactionRouter::Start()) {
    return false;
  }
  if (!m_flushTimer->Start()) {
    Shutdown();
    return false;
  }
  m_flushTimer->Enable();
  return true;
}

// Only records where the database lives and publishes the folder; opening is left to
// CreateNewDatabase and OpenExistingDatabase, which refuse an empty folder. The held entry is
// moved in, so this object owns it from now on.
void CDataServerDatabaseInterface::SetDatabasePath(const CCoreString& folder, CPlatformHeldEntry held) {
  CCoreLockGuard guard(m_lock);
  m_folder = folder;
  m_heldFolder = std::move(held);
  PublishSnapshot(true, false);
}

// Database files are reached through the held entry's path while that entry is open, otherwise
// through the plain folder. An empty m_folder gives an empty result even with an entry held. The
// folder that readers see in the snapshot is m_folder in both cases.
CCoreString CDataServerDatabaseInterface::GetFolderForFiles() const {
  return m_heldFolder.IsOpen() && !m_folder.IsEmpty() ? CCoreString(m_heldFolder.GetPath().c_str()) : m_folder;
}

// Creates the database and then reopens it, so true means that both steps succeeded. A failed
// create is published too, which keeps the snapshot in line with whatever state the data manager
// is left in.
bool CDataServerDatabaseInterface::CreateNewDatabase(const CCoreString& name, const CCoreString& description) {
  CCoreLockGuard guard(m_lock);
  // CloseDatabase and ReopenDatabase take m_lock again inside this method, so the lock has to be
  // reentrant.
  if (m_dataManager.IsOpen()) {
    CloseDatabase();
  }
  if (m_folder.IsEmpty()) {
    return false;
  }
  const bool created = m_dataManager.CreateDatabase(GetFolderForFiles(), name, description);
  if (created) {
    // Set on create, on open and when a new id is assigned, but not by ReopenDatabase, so the
    // value outlasts a reopen.
    m_originalDatabaseId.store(m_dataManager.GetDatabaseId());
  }
  PublishAfterOpenOrClose();
  return created && ReopenDatabase();
}

// The folder is checked before the close, so a call without a folder leaves an open database
// alone. A failed open is published as well: the previous database may be closed by then, and
// readers must not go on seeing it as open.
bool CDataServerDatabaseInterface::OpenExistingDatabase() {
  CCoreLockGuard guard(m_lock);
  if (m_folder.IsEmpty()) {
    return false;
  }
  if (m_dataManager.IsOpen()) {
    CloseDatabase();
  }
  const bool opened = m_dataManager.OpenDatabase(GetFolderForFiles());
  if (opened) {
    m_originalDatabaseId.store(m_dataManager.GetDatabaseId());
    RestartFlushInterval();
  }
  PublishAfterOpenOrClose();
  return opened;
}

// Works only on a database that is already open, so it cannot stand in for the first open. The
// flush interval restarts only on success, while the snapshot is renewed either way.
bool CDataServerDatabaseInterface::ReopenDatabase() {
  CCoreLockGuard guard(m_lock);
  if (!m_dataManager.IsOpen()) {
    return false;
  }
  const bool reopened = m_dataManager.ReopenDatabase();
  if (reopened) {
    RestartFlushInterval();
  }
  PublishAfterOpenOrClose();
  return reopened;
}

// False means that there was nothing to close, that no folder is set, or that the close itself
// failed; in the last case the snapshot follows the data manager's own IsOpen. Held replies are
// not touched here, which is why ShutDownDatabase ends the batch first.
bool CDataServerDatabaseInterface::CloseDatabase() {
  CCoreLockGuard guard(m_lock);
  if (!m_dataManager.IsOpen() || m_folder.IsEmpty()) {
    return false;
  }
  const bool closed = m_dataManager.CloseDatabase();
  PublishAfterOpenOrClose();
  return closed;
}

// Call it without m_lock held. A tick in progress may be waiting for that lock in FlushIfDue, and
// the worker takes it for its requests, so waiting for either while holding it would deadlock. The
// timer goes first so that no tick flushes while the rest is being taken down.
void CDataServerDatabaseInterface::ShutDownDatabase() {
  m_flushTimer->Disable();
  m_flushTimer->WaitForTickDone();
  // The thread ends its batch as it stops (OnRunEnd).
  Shutdown();
  // Answers replies that are held although no worker run ended them, such as when the worker never
  // ran. It has to precede the close, because EndBatch flushes the open database and takes its
  // counts from it.
  EndBatch();
  CloseDatabase();
}

// Called from the timer and after each handled request, so both share one interval. It flushes
// only if a request came in since the last restart and more than kFlushIntervalMs have passed;
// exactly kFlushIntervalMs is still too early. True means that a flush was made and succeeded.
bool CDataServerDatabaseInterface::FlushIfDue() {
  CCoreLockGuard guard(m_lock);
  // Unsigned: a tick that went back counts as a long time.
  if (!m_dirty || NowTickMs() - m_lastFlushTickMs <= kFlushIntervalMs) {
    return false;
  }
  bool flushed = false;
  if (m_dataManager.IsOpen()) {
    // After a failed durable flush an ordinary one is not enough, since IsAvailable stays false
    // until a durable flush succeeds. Trying it here lets the database recover without waiting for
    // the next held change.
    if (m_durableFlushFailed.load()) {
      flushed = m_dataManager.FlushDatabaseDurably();
      m_durableFlushFailed.store(!flushed);
    } else {
      flushed = m_dataManager.FlushDatabase();
    }
  }
  // Restarts even when the flush failed or no database was open, so the next attempt needs a new
  // request and a full interval instead of coming with the next tick.
  RestartFlushInterval();
  return flushed;
}

// Resets both conditions that FlushIfDue tests. The callers hold m_lock, which guards these two
// fields.
void CDataServerDatabaseInterface::RestartFlushInterval() {
  m_lastFlushTickMs = NowTickMs();
  m_dirty = false;
}

// --- what any thread may read -----------------------------------------------------------------

CDataServerDatabaseSnapshot CDataServerDatabaseInterface::GetSnapshot() const {
  // Needs only m_snapshotMutex, so a reader does not wait for a long handler that holds m_lock.
  // Taking one copy gives values from the same moment, whereas two separate getter calls can have
  // a publish between them.
  std::lock_guard<std::mutex> guard(m_snapshotMutex);
  return m_snapshot;
}

CCoreString CDataServerDatabaseInterface::GetDatabaseFolder() const {
  std::lock_guard<std::mutex> guard(m_snapshotMutex);
  return m_snapshot.folder;
}

// Returns the published name, and only while the database is open. GetHeaderDatabaseName returns
// the other stored name without looking at the open state; the two description getters differ in
// the same way.
CCoreString CDataServerDatabaseInterface::GetDatabaseName() const {
  std::lock_guard<std::mutex> guard(m_snapshotMutex);
  return m_snapshot.open ? m_snapshot.publishedName : CCoreString();
}

CCoreString CDataServerDatabaseInterface::GetDatabaseDescription() const {
  std::lock_guard<std::mutex> guard(m_snapshotMutex);
  return m_snapshot.open ? m_snapshot.publishedDescription : CCoreString();
}

CCoreString CDataServerDatabaseInterface::GetHeaderDatabaseName() const {
  std::lock_guard<std::mutex> guard(m_snapshotMutex);
  return m_snapshot.name;
}

CCoreString CDataServerDatabaseInterface::GetHeaderDatabaseDescription() const {
  std::lock_guard<std::mutex> guard(m_snapshotMutex);
  return m_snapshot.description;
}

// Without an open database the answer is the current time, not the 0 that PublishSnapshot stores,
// so two such calls can differ. The clock is read after the mutex has been released.
QVFileTime CDataServerDatabaseInterface::GetCreationTime() const {
  {
    std::lock_guard<std::mutex> guard(m_snapshotMutex);
    if (m_snapshot.open) {
      return m_snapshot.creationTime;
    }
  }
  return PlatformGetClock().GetSystemFileTime();
}

// The project, file and version counts date from the last publish that included counts, so they
// can lag behind a change whose reply is still held. The byte totals are renewed by every publish,
// hence after each handled request.
int64_t CDataServerDatabaseInterface::GetProjectCount() const { return GetSnapshot().projectCount; }

int64_t CDataServerDatabaseInterface::GetFileCount() const { return GetSnapshot().fileCount; }

int64_t CDataServerDatabaseInterface::GetFileVersionCount() const { return GetSnapshot().fileVersionCount; }

uint64_t CDataServerDatabaseInterface::GetTotalOriginalBytes() const { return GetSnapshot().totalOriginalBytes; }

uint64_t CDataServerDatabaseInterface::GetTotalStoredBytes() const { return GetSnapshot().totalStoredBytes; }

// Walks the folder tree on each call, so its cost grows with the number of files. It starts from
// the published folder and does not take m_lock. 0 also stands for a missing folder or a failed
// search, and a file whose size cannot be read is left out of the sum.
uint64_t CDataServerDatabaseInterface::GetDatabaseFolderSize() const {
  const CCoreString folder = GetDatabaseFolder();
  CCoreList files;
  if (folder.IsEmpty() || !FindFilesInTree(folder, files)) {
    return 0;
  }
  uint64_t total = 0;
  for (int32_t i = 0; i < files.GetCount(); ++i) {
    uint64_t size = 0;
    if (GetFileSizeAndTimes(*static_cast<const CCoreString*>(files.GetAt(i)), &size, nullptr, nullptr, nullptr)) {
      total += size;
    }
  }
  return total;
}

// One adverse flag is enough to make the database unavailable. The integrity test stands last
// because it takes the backup manager's lock and may write m_state; when an atomic before it has
// already decided, neither happens.
bool CDataServerDatabaseInterface::IsAvailable() {
  return m_open.load() && !m_removalRunning.load() && !m_analysisRunning.load() && !m_backupRunning.load() &&
         !m_durableFlushFailed.load() && !IsIntegrityCheckFailed();
}

// Asks the backup manager about this database id and, on a recorded failure, also moves m_state to
// kIntegrityCheckFailed. A false result leaves m_state as it is. Without a server there is no
// record to ask, and the answer is false.
bool CDataServerDatabaseInterface::IsIntegrityCheckFailed() {
  CDataServerInterface* server = m_server.load();
  if (server == nullptr) {
    return false;
  }
  CDataServerAutoBackupManager& backups = server->GetAutoBackupManager();
  CCoreLockGuard guard(backups.GetLock());
  if (!backups.HasFailedIntegrityCheck(m_databaseId.load())) {
    return false;
  }
  m_state.store(EDataServerDatabaseState::kIntegrityCheckFailed);
  return true;
}

namespace {
// Shared by all instances in the process; null means that PlatformGetMemoryLoad is asked.
std::atomic<CDataServerDatabaseInterface::MemoryLoadSource> s_memoryLoadSource{nullptr};
}  // namespace

void CDataServerDatabaseInterface::SetMemoryLoadSource(MemoryLoadSource source) { s_memoryLoadSource.store(source); }

// An unknown load counts as not low, so a failed query is not mistaken for spare memory. The
// source pointer is loaded once, so SetMemoryLoadSource on another thread cannot change it between
// the test and the call.
bool CDataServerDatabaseInterface::IsMemoryLoadLow() {
  int32_t load = 0;
  const MemoryLoadSource source = s_memoryLoadSource.load();
  const bool known = source != nullptr ? source(&load) : PlatformGetMemoryLoad(&load);
  return known && load < kLowMemoryLoadPercent;
}

// Picks which of an entry's two ids a result refers to. A rename takes m_secondId at both levels,
// while kChangeFile takes it only at file level: the same change at project level gives m_firstId.
// A null entry, a change type below 0 or above kChangeFile, or another level gives kNoneId.
int64_t CDataServerDatabaseInterface::SelectComparisonResultId(const CCoreDBComparisonResultsBase* entry) {
  if (entry == nullptr || entry->m_changeType < 0 || entry->m_changeType > CCoreDBComparisonResultsBase::kChangeFile) {
    return kNoneId;
  }
  const int32_t change = entry->m_changeType;
  switch (entry->m_level) {
    case CCoreDBComparisonResultsBase::kLevelProject:
      return change == CCoreDBComparisonResultsBase::kChangeRename ? entry->m_secondId : entry->m_firstId;
    case CCoreDBComparisonResultsBase::kLevelFile:
      return change == CCoreDBComparisonResultsBase::kChangeRename || change == CCoreDBComparisonResultsBase::kChangeFile
                 ? entry->m_secondId
                 : entry->m_firstId;
    default:
      return kNoneId;
  }
}

// --- the database thread ----------------------------------------------------------------------

bool CDataServerDatabaseInterface::SetDatabaseName(const CCoreString& name) {
  CCoreLockGuard guard(m_lock);
  if (!m_dataManager.IsOpen()) {
    return false;
  }
  // The header name and the published name are set together, so GetHeaderDatabaseName and
  // GetDatabaseName agree afterwards. The publish that follows renews the names and leaves the
  // counts alone.
  m_dataManager.SetDatabaseName(name);
  m_dataManager.SetPublishedName(name);
  PublishSnapshot(true, false);
  return true;
}

// SetDatabaseName makes the open check, so a closed database is refused before its description is
// touched. It has also published already, but without the new description, hence the second
// publish here.
bool CDataServerDatabaseInterface::SetDatabaseNameAndDescription(const CCoreString& name,
                                                                 const CCoreString& description) {
  CCoreLockGuard guard(m_lock);
  if (!SetDatabaseName(name)) {
    return false;
  }
  m_dataManager.SetDatabaseDescription(description);
  m_dataManager.SetPublishedDescription(description);
  PublishSnapshot(true, false);
  return true;
}

// The ids are part of every publish, so neither names nor counts need to be asked for. When no id
// could be assigned, m_originalDatabaseId keeps its old value and the result is false.
bool CDataServerDatabaseInterface::AssignNewDatabaseId() {
  CCoreLockGuard guard(m_lock);
  const int64_t id = m_dataManager.AssignNewDatabaseId();
  if (id != kNoneId) {
    m_originalDatabaseId.store(id);
  }
  PublishSnapshot(false, false);
  return id != kNoneId;
}

// 0 stands for a closed database as well as for one without deleted records.
int32_t CDataServerDatabaseInterface::GetMarkedEntryPercent() {
  CCoreLockGuard guard(m_lock);
  return m_dataManager.IsOpen() ? m_dataManager.GetDeletedRecordPercentage() : 0;
}

// m_lock is held for the whole check, so requests and timer flushes wait until it is over. False
// means a failed check, or that no database was open to be checked.
bool CDataServerDatabaseInterface::RunIntegrityCheck() {
  CCoreLockGuard guard(m_lock);
  if (!m_dataManager.IsOpen()) {
    return false;
  }
  const bool clean = m_dataManager.CheckIntegrity(m_integrityManager);
  // The check reopens the database and may mend it.
  m_countsStale = true;
  PublishAfterOpenOrClose();
  return clean;
}

// True means that at least one root project reported success, not that all of them did. A closed
// database or a failed collection of the roots gives false.
bool CDataServerDatabaseInterface::ReleaseAllCheckOuts() {
  CCoreLockGuard guard(m_lock);
  CCoreList roots;
  if (!m_dataManager.IsOpen() || !m_dataManager.CollectRootProjectIds(roots)) {
    return false;
  }
  bool released = false;
  for (void* payload = roots.IterFirst(); payload != nullptr; payload = roots.IterNext()) {
    // The call stands to the left of the ||, so it runs for each root; with released in front,
    // short-circuiting would skip the roots after the first success.
    released = m_dataManager.UndoAllCheckOuts(*static_cast<const int64_t*>(payload)) || released;
  }
  roots.IterEnd();
  return released;
}

// --- rights -----------------------------------------------------------------------------------

int32_t CDataServerDatabaseInterface::GetDatabaseAccessRight(int64_t userId) {
  // Without a server there are no user records to consult, and the answer is kNone.
  CDataServerInterface* server = m_server.load();
  if (server == nullptr) {
    return CDataServerAccessLevel::kNone;
  }
  return server->GetUserManager().GetDatabaseRights(userId, m_dataManager.GetDatabaseId());
}

bool CDataServerDatabaseInterface::CanReadDatabase(int64_t userId) {
  return CDataServerAccessLevel::CanRead(GetDatabaseAccessRight(userId));
}

bool CDataServerDatabaseInterface::CanWriteDatabase(int64_t userId) {
  return CDataServerAccessLevel::CanWrite(GetDatabaseAccessRight(userId));
}

bool CDataServerDatabaseInterface::HasFullDatabaseAccess(int64_t userId) {
  return CDataServerAccessLevel::HasFull(GetDatabaseAccessRight(userId));
}

// Collects the chain of projects from the root to this one, looks up the user's level on each, and
// lets GetEffectiveProjectLevel combine them with the database level. A missing server, no project
// id, a chain that cannot be read or an unknown user gives kNone, so a failed lookup does not
// widen access.
int32_t CDataServerDatabaseInterface::GetProjectAccessRight(int64_t userId, int64_t projectId) {
  CDataServerInterface* server = m_server.load();
  CCoreList ancestors;
  if (server == nullptr || projectId == kNoneId || !m_dataManager.GetProjectAncestors(projectId, ancestors)) {
    return CDataServerAccessLevel::kNone;
  }
  const int64_t databaseId = m_dataManager.GetDatabaseId();
  CDataServerUserManager& users = server->GetUserManager();
  // Held until the return, because user points to a record of the user manager that is read below.
  // The ancestors are collected before this lock is taken, so a database lookup does not keep
  // other users of the manager waiting.
  CCoreLockGuard guard(users.GetLock());
  const CDataServerUser* user = users.FindUser(userId);
  if (user == nullptr) {
    return CDataServerAccessLevel::kNone;
  }
  std::vector<int32_t> levels;
  levels.reserve(static_cast<size_t>(ancestors.GetCount()));
  // Root first, the project last, as the rule takes them.
  for (void* payload = ancestors.IterFirst(); payload != nullptr; payload = ancestors.IterNext()) {
    levels.push_back(user->GetProjectRights(databaseId, *static_cast<const int64_t*>(payload)));
  }
  ancestors.IterEnd();
  return CDataServerAccessLevel::GetEffectiveProjectLevel(user->GetDatabaseRights(databaseId), levels);
}

bool CDataServerDatabaseInterface::CanReadProject(int64_t userId, int64_t projectId) {
  return CDataServerAccessLevel::CanRead(GetProjectAccessRight(userId, projectId));
}

bool CDataServerDatabaseInterface::CanWriteProject(int64_t userId, int64_t projectId) {
  return CDataServerAccessLevel::CanWrite(GetProjectAccessRight(userId, projectId));
}

bool CDataServerDatabaseInterface::HasFullProjectAccess(int64_t userId, int64_t projectId) {
  return CDataServerAccessLevel::HasFull(GetProjectAccessRight(userId, projectId));
}

// The project level already takes the database level into account, but only through the rule in
// GetEffectiveProjectLevel. Testing the database by itself makes its right a firm requirement,
// whatever that rule yields.
bool CDataServerDatabaseInterface::CanReadDatabaseAndProject(int64_t userId, int64_t projectId) {
  return CanReadDatabase(userId) && CanReadProject(userId, projectId);
}

bool CDataServerDatabaseInterface::CanWriteDatabaseAndProject(int64_t userId, int64_t projectId) {
  return CanWriteDatabase(userId) && CanWriteProject(userId, projectId);
}

bool CDataServerDatabaseInterface::HasFullDatabaseAndProjectAccess(int64_t userId, int64_t projectId) {
  return HasFullDatabaseAccess(userId) && HasFullProjectAccess(userId, projectId);
}

// Records in parameters the user's level on the source, so that the new project can carry the same
// restriction; NotifyProjectsAdded later sends such entries. False is no sure sign of an error: it
// also means that the level was full and nothing had to be recorded.
bool CDataServerDatabaseInterface::InheritProjectRights(CCoreCreateBranchParameters* parameters,
                                                        int64_t sourceProjectId, int64_t newProjectId) {
  if (parameters == nullptr || sourceProjectId == kNoneId || newProjectId == kNoneId) {
    return false;
  }
  // Full is what an unlisted project has anyway: only a restriction is
  // worth recording.
  const int32_t level = GetProjectAccessRight(parameters->userId, sourceProjectId);
  if (level == CDataServerAccessLevel::kFull) {
    return false;
  }
  return parameters->AddSelectedEntry(newProjectId, level);
}

void CDataServerDatabaseInterface::ReportIntegrityProgress(int32_t percent) {
  SendIntegrityNotification(0, percent);
}

// The error count is read at the moment of sending, so each notification carries the running
// total. False means that no server is set or that the server did not queue it. Progress reports
// use phase 0.
bool CDataServerDatabaseInterface::SendIntegrityNotification(int32_t phase, int32_t percent) {
  CDataServerInterface* server = m_server.load();
  return server != nullptr && server->QueueIntegrityCheckNotification(
                                  phase, percent, m_integrityManager.GetErrorCount(), m_databaseId.load());
}

// The two vectors are parallel: the level at an index belongs to the id at the same index. Unequal
// lengths would break that pairing and are refused. An empty list sends nothing, which is the case
// when no entry was recorded.
bool CDataServerDatabaseInterface::NotifyProjectsAdded(const CCoreCreateBranchParameters& parameters,
                                                       int64_t userId) {
  CDataServerInterface* server = m_server.load();
  const std::vector<int64_t>& ids = parameters.GetSelectedIds();
  const std::vector<int32_t>& levels = parameters.GetSelectedValues();
  if (server == nullptr || ids.empty() || ids.size() != levels.size()) {
    return false;
  }
  return server->QueueProjectsAddedNotification(m_databaseId.load(), userId, ids, levels);
}

// --- replies ----------------------------------------------------------------------------------

bool CDataServerDatabaseInterface::SendReplyTransaction(CCommTransactionContext* context,
                                                        CDataServerReplyFrame& reply) {
  // Sends at once, without waiting for a flush, so it suits replies that promise nothing about
  // stored changes. The SendChange methods are for the others.
  return context != nullptr && reply.IsAllocated() && reply.Send(context);
}

// Moves the frames for success and failure into the held list. Their manager must be the context's
// own, because HoldReply and EndBatch free frames through that one; a reply from another manager
// is refused before anything is detached.
bool CDataServerDatabaseInterface::SendChangeReply(CCommTransactionContext* context, CDataServerReplyFrame& reply) {
  if (context == nullptr || !reply.IsAllocated() || reply.GetManager() != context->GetManager()) {
    return false;
  }
  uint8_t* frame = nullptr;
  uint8_t* failure = nullptr;
  // From here HoldReply is responsible for both frames and either stores or frees them.
  reply.Detach(&frame, &failure);
  return HoldReply(context, frame, failure);
}

// Both answers are built now, with status byte 1 for success and 0 for failure; EndBatch sends one
// and frees the other, and so needs no new block after the flush. If only the failure frame cannot
// be built, the reply is still held, and a failed flush is then answered as not handled.
bool CDataServerDatabaseInterface::SendChangeStatus(CCommTransactionContext* context) {
  if (context == nullptr || context->GetManager() == nullptr || context->GetRequest() == nullptr) {
    return false;
  }
  uint8_t* done = BuildGenericReply(context, kStatusReplyLength, true, 1, 0);
  uint8_t* failed = BuildGenericReply(context, kStatusReplyLength, true, 0, 0);
  return HoldReply(context, done, failed);
}

// Works like SendChangeStatus with a 64-bit result: value goes out if the batch reaches the disk,
// failureValue if it does not.
bool CDataServerDatabaseInterface::SendChangeValue(CCommTransactionContext* context, int64_t value,
                                                   int64_t failureValue) {
  if (context == nullptr || context->GetManager() == nullptr || context->GetRequest() == nullptr) {
    return false;
  }
  uint8_t* done = BuildGenericReply(context, kValueReplyLength, false, 0, value);
  uint8_t* failed = BuildGenericReply(context, kValueReplyLength, false, 0, failureValue);
  return HoldReply(context, done, failed);
}

// Takes over both frames whatever happens: they are stored for EndBatch or freed here. Without a
// success frame nothing is held, while a null failure frame is accepted.
bool CDataServerDatabaseInterface::HoldReply(CCommTransactionContext* context, uint8_t* reply, uint8_t* failure) {
  CCommTransactionContextManager* manager = context->GetManager();
  CCoreLockGuard guard(m_lock);
  bool held = reply != nullptr;
  if (held) {
    try {
      // The transaction id is kept beside the context because EndBatch releases by id when an
      // answer cannot be sent. Growing the vector can throw, and catching that here lets the
      // frames be freed below instead of leaking.
      m_heldReplies.push_back(HeldReply{context, context->GetTransactionId(), reply, failure});
    } catch (const std::bad_alloc&) {
      held = false;
    }
  }
  if (!held) {
    if (reply != nullptr) manager->FreeBlock(reply);
    if (failure != nullptr) manager->FreeBlock(failure);
    return false;
  }
  m_countsStale = true;
  // With 10 projects published, two additions noted as 1 each bring m_projectCountChange to 2, and
  // the next count publish shows 12 without a walk. A single held change without a note marks the
  // counts stale, and that publish counts everything afresh and drops the sums.
  if (m_countChangeNoted) {
    m_projectCountChange += m_notedProjectChange;
    m_fileCountChange += m_notedFileChange;
  } else {
    m_entityCountsStale = true;
  }
  // A note is good for one reply. The next change has to state its own effect or fall back to the
  // walk.
  m_countChangeNoted = false;
  return true;
}

// Call it before the reply of the same request is held, since HoldReply uses up the note and
// ProcessTransaction clears a leftover one. A second call replaces the first, so a handler making
// several changes passes totals, negative for removals. Passing 0 and 0 is useful too: it says
// that the counts stay the same and spares the walk.
void CDataServerDatabaseInterface::NoteEntityCountChange(int64_t projects, int64_t files) {
  CCoreLockGuard guard(m_lock);
  m_countChangeNoted = true;
  m_notedProjectChange = projects;
  m_notedFileChange = files;
}

int32_t CDataServerDatabaseInterface::GetHeldReplyCount() const {
  CCoreLockGuard guard(m_lock);
  return static_cast<int32_t>(m_heldReplies.size());
}

// One durable flush serves all held replies, so 20 changes in a batch cost one flush, not 20.
// m_lock stays held from the flush to the last reply, so no other request can add a change in
// between.
void CDataServerDatabaseInterface::EndBatch() {
  CCoreLockGuard guard(m_lock);
  if (!m_heldReplies.empty()) {
    const bool durable = m_dataManager.FlushDatabaseDurably();
    if (durable) {
      // Everything written is on disk: the flush rule has nothing to add.
      RestartFlushInterval();
      m_durableFlushFailed.store(false);
    } else {
      // From here IsAvailable answers false and FlushIfDue tries durable flushes until one
      // succeeds.
      m_durableFlushFailed.store(true);
      m_state.store(EDataServerDatabaseState::kDurableFlushFailed);
    }
    // What a requester reads next of the database includes its change.
    PublishSnapshot(false, true);
    std::vector<HeldReply> held;
    // Emptying m_heldReplies before the first reply goes out ensures that a later EndBatch cannot
    // answer an entry twice.
    held.swap(m_heldReplies);
    for (const HeldReply& entry : held) {
      CCommTransactionContextManager* manager = entry.context->GetManager();
      // One frame of the pair is sent and the other freed. A missing failure frame leaves send
      // null, and the requester then gets a not-handled answer instead of none.
      uint8_t* send = durable ? entry.reply : entry.failure;
      uint8_t* drop = durable ? entry.failure : entry.reply;
      if (drop != nullptr) {
        manager->FreeBlock(drop);
      }
      const bool sent = send != nullptr ? entry.context->SetReply(send) : entry.context->ReplyNotHandled();
      if (!sent) {
        // As the router does for a request whose answer could not go.
        manager->ReleaseContextById(entry.transactionId);
      }
    }
  } else if (m_countsStale) {
    // No reply is waiting, but the counts were marked stale, so readers still get fresh ones at
    // the end of the batch.
    PublishSnapshot(false, true);
  }
}

// --- the switch -------------------------------------------------------------------------------

bool CDataServerDatabaseInterface::Route(CCommTransactionContext* context) {
  // With 3 requests queued behind the one in hand the batch is 4, and EndBatch runs after the
  // fourth. With an empty queue it is 1, and a change is flushed and answered straight away.
  if (m_batchRemaining <= 0) {
    // The request in hand and those already queued behind it; later ones
    // make the next batch, so a steady stream cannot hold replies back.
    m_batchRemaining = static_cast<int64_t>(GetQueueLength()) + 1;
  }
  const bool routed = CCommTransactionRouter::Route(context);
  // Counted down whether or not the request could be routed, so a failing request does not keep
  // the batch open.
  if (--m_batchRemaining <= 0) {
    EndBatch();
  }
  return routed;
}

// The worker may stop in the middle of a batch. Zeroing the counter makes a later run measure a
// new batch, and EndBatch answers what is still held before the base class finishes.
bool CDataServerDatabaseInterface::OnRunEnd() {
  m_batchRemaining = 0;
  EndBatch();
  return CCommTransactionRouter::OnRunEnd();
}

bool CDataServerDatabaseInterface::HandleRequest(CCommTransactionContext* context) {
  return ProcessTransaction(context);
}

bool CDataServerDatabaseInterface::ProcessTransaction(CCommTransactionContext* context) {
  CDataServerInterface* server = m_server.load();
  // User id and type are read at fixed header offsets, so a frame shorter than
  // kCommFrameHeaderSize is turned away before any read. False at this point means that no answer
  // was sent. PrepareActivityContext relies on the server test made here.
  if (context == nullptr || server == nullptr || GetContextManager() == nullptr || context->GetRequest() == nullptr ||
      context->GetRequestLength() < kCommFrameHeaderSize) {
    return false;
  }
  const uint8_t* request = context->GetRequest();
  bool result = false;
  {
    CCoreLockGuard guard(m_lock);
    // Set for every request, reads included, because the handler's effect is not known yet.
    m_dirty = true;
    m_lastTransactionTime.store(PlatformGetClock().GetSystemFileTime());
    // Has to precede the handler, whose activities are recorded under the user and change set
    // chosen here.
    PrepareActivityContext(GetFrameInt64(request, kFrameOffsetUserId));
    // A note left by an earlier handler that held no reply must not be credited to this request.
    m_countChangeNoted = false;
    const EDataServerDatabaseHandler slot =
        CDataServerDatabaseDispatch::GetHandler(GetFrameInt32(request, kFrameOffsetType));
    // A type without a slot is answered here, a slot without a method in RunHandler; the requester
    // gets a not-handled reply either way.
    result = slot == EDataServerDatabaseHandler::kNoHandler ? CDataServerReplyFrame::SendNotHandled(context)
                                                           : RunHandler(slot, context);
    // Keeps later work outside a request from being recorded under this user or change set.
    m_dataManager.ClearActivityContext();
    // Open state, ids and sizes become current after each request. Counts wait for EndBatch, since
    // they may need a walk over projects and files.
    PublishSnapshot(false, false);
    FlushIfDue();
  }
  // On the worker, Route ends the batch. A direct call from another thread has no batch to wait
  // for, so its reply is flushed and sent now, together with those the worker is holding at that
  // moment.
  if (!IsOnWorkerThread()) {
    EndBatch();
  }
  return result;
}

bool CDataServerDatabaseInterface::RunHandler(EDataServerDatabaseHandler slot, CCommTransactionContext* context) {
  const Handler handler = GetSlotHandler(slot);
  return handler != nullptr ? (this->*handler)(context) : CDataServerReplyFrame::SendNotHandled(context);
}

void CDataServerDatabaseInterface::PrepareActivityContext(int64_t userId) {
  // Cleared first, so an unknown user id does not leave the user or change set of an earlier
  // request in place. The handler still runs in that case, without a requesting user.
  m_dataManager.ClearActivityContext();
  CDataServerUserManager& users = m_server.load()->GetUserManager();
  // Held to the end of the method, because the user record and its selected change set are read
  // below.
  CCoreLockGuard guard(users.GetLock());
  CDataServerUser* user = users.FindUser(userId);
  if (user == nullptr) {
    return;
  }
  // Once per user: its first request makes it a user of the user file. A
  // failed save leaves it unstored, so its next request tries again.
  if (!users.MarkUserStored(userId)) {
    m_server.load()->ReportServerEvent(kDataServerEventUnspecifiedError,
                                       CCoreString("The user file could not be written."));
  }
  m_dataManager.SetRequestingUser(userId);
  // A change set selected on another database must not collect this
  // database's activities.
  CDataServerSelectedChangeSetManager& selection = user->GetSelectedChangeSet();
  const int64_t changeSetId = selection.GetChangeSetId();
  if (changeSetId != kNoneId && selection.GetDatabaseId() == m_dataManager.GetDatabaseId()) {
    m_dataManager.SetSelectedChangeSet(changeSetId);
    m_dataManager.SetCurrentActivity(selection.GetCurrentEntry());
  }
}

// --- the snapshot -----------------------------------------------------------------------------

void CDataServerDatabaseInterface::PublishAfterOpenOrClose() {
  // Drops what was derived from the earlier open state. The running sums may refer to a database
  // that has since been replaced, so the counts must come from a walk, and the version file map
  // must be built anew.
  m_countsStale = false;
  m_entityCountsStale = true;
  m_versionFileMapValid = false;
  PublishSnapshot(true, true);
}

void CDataServerDatabaseInterface::PublishSnapshot(bool names, bool counts) {
  // Call it under m_lock, which guards the data manager and the count bookkeeping; m_snapshotMutex
  // is taken inside it. Open state, ids, creation time and byte totals are renewed on each call.
  // Names and counts change only when asked for and otherwise keep their last published values.
  const bool open = m_dataManager.IsOpen();
  int64_t projects = 0;
  int64_t files = 0;
  int64_t versions = 0;
  if (counts && open) {
    CCoreDBFileManager& fileManager = m_dataManager.GetFileManager();
    if (m_entityCountsStale) {
      projects = fileManager.CountLiveProjects();
      files = fileManager.CountLiveFiles();
    } else {
      // Only changes whose effect is known came since the last walk.
      std::lock_guard<std::mutex> guard(m_snapshotMutex);
      // The published counts are the base for the sums: 10 projects and a change of -1 give 9. The
      // guard above must end with this block, because the same non-recursive mutex is locked again
      // further down.
      projects = m_snapshot.projectCount + m_projectCountChange;
      files = m_snapshot.fileCount + m_fileCountChange;
    }
    // The index keeps this one.
    versions = fileManager.CountFileVersions();
  }
  // Done for a closed database too. Zeros are published for it and m_entityCountsStale stays true,
  // so the first count publish after an open walks instead of adding to zero.
  if (counts) {
    m_countsStale = false;
    m_entityCountsStale = !open;
    m_projectCountChange = 0;
    m_fileCountChange = 0;
  }
  const int64_t databaseId = m_dataManager.GetDatabaseId();
  {
    // The counting was finished before this lock, so readers do not wait for a walk.
    std::lock_guard<std::mutex> guard(m_snapshotMutex);
    m_snapshot.open = open;
    m_snapshot.databaseId = databaseId;
    m_snapshot.originalDatabaseId = m_originalDatabaseId.load();
    m_snapshot.creationTime = open ? m_dataManager.GetCreationTime() : 0;
    m_snapshot.totalOriginalBytes = open ? m_dataManager.GetFirstSizeTotal() : 0;
    m_snapshot.totalStoredBytes = open ? m_dataManager.GetSecondSizeTotal() : 0;
    m_snapshot.convertedOnOpen = m_dataManager.WasConvertedOnOpen();
    if (names) {
      m_snapshot.folder = m_folder;
      m_snapshot.name = m_dataManager.GetDatabaseName();
      m_snapshot.description = m_dataManager.GetDatabaseDescription();
      m_snapshot.publishedName = m_dataManager.GetPublishedName();
      m_snapshot.publishedDescription = m_dataManager.GetPublishedDescription();
    }
    if (counts) {
      m_snapshot.projectCount = projects;
      m_snapshot.fileCount = files;
      m_snapshot.fileVersionCount = versions;
    }
  }
  // Copies for code that needs just these two without the mutex, such as IsAvailable and
  // SendIntegrityNotification. They are written after the snapshot and can lag behind it for a
  // moment.
  m_open.store(open);
  m_databaseId.store(databaseId);
}
