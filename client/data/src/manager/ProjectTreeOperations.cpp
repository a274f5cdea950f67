// Check-out, undo check-out and check-in over project trees, the refresh
// of a project's file list and the collection of changed local copies.
#include <unordered_map>

#include "client/data/ClientDataBase.h"
#include "client/data/ClientRequestWindow.h"
#include "client/data/ClientReplyReader.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/PathHelpers.h"
#include "manager/ProjectWalkSupport.h"

namespace {

// Events of the tree operations.
constexpr int32_t kEventCheckOutProject = 6;
constexpr int32_t kEventCheckInProject = 7;
constexpr int32_t kEventUndoProject = 8;
constexpr int32_t kEventCheckInModifiedProject = 12;

// Record results of CheckOutProject (201) and UndoCheckOutProject (203).
constexpr int32_t kCheckedOutNow = 0;
// CFileEntity::CheckOut is judged by the same 0, 2 and 3 in the walks over modified files.
constexpr int32_t kHeldByAnother = 2;
constexpr int32_t kAlreadyHeld = 3;
constexpr int32_t kNameNotMatched = 5;
constexpr int32_t kFileDeleted = 6;
constexpr int32_t kReleased = 0;
constexpr int32_t kNotHeld = 2;

// The project's own files by id (the records of 198, 200 and 202 name
// only those; a subproject's file of the same id is not this project's).
std::unordered_map<int64_t, CFileEntity*> OwnFilesById(const CProjectEntity& project) {
  // The map points into the project's file list without owning anything, so it must not be used
  // after that list has been reloaded.
  std::unordered_map<int64_t, CFileEntity*> files;
  for (const std::unique_ptr<CFileEntity>& file : project.GetFiles()) files.emplace(file->GetEntityId(), file.get());
  return files;
}

struct SFileRecord {
  int64_t fileId = -1;
  int64_t time = 0;
  int64_t checkOutTime = 0;
  int32_t result = -1;
};

// Record index of holder; false when it cannot be read.
bool ReadRecord(const CClientDataRecordHolder& holder, int32_t index, int64_t resultOffset, bool withCheckOutTime,
                SFileRecord* out) {
  // A record starts with the file id at byte 0 and a time at byte 8. With a check-out time at byte
  // 16 the result follows at 24; without one the result itself sits at 16. A negative resultOffset
  // means that the records carry no result, and out->result keeps its -1.
  const uint8_t* record = holder.GetRecord(index);
  if (record == nullptr) return false;
  const CClientReplyReader reader(record, holder.GetRecordSize());
  if (!reader.ReadInt64(0, &out->fileId) || !reader.ReadInt64(8, &out->time)) return false;
  if (withCheckOutTime && !reader.ReadInt64(16, &out->checkOutTime)) return false;
  return resultOffset < 0 || reader.ReadInt32(resultOffset, &out->result);
}

// Whether child takes part in an operation that leaves out deleted, hidden
// (unless ignoreHidden) and, with needWritable, read-only projects.
bool TakesPart(const CProjectEntity& child, bool needWritable, bool ignoreHidden = false) {
  if (child.deleted != 0) return false;
  if (child.hidden != 0 && !ignoreHidden) return false;
  return !needWritable || child.IsWritable();
}

// A copy is changed when it exists and its content differs from the
// current version's.
bool CopyIsChanged(CFileEntity& file) {
  const CCoreString path = file.GetWorkingFilePath();
  return !path.IsEmpty() && FileExists(path) && !file.IsLocalCopyCurrent(false, true);
}

}  // namespace

bool CProjectEntity::RefreshFileModificationTimes() {
  if (dataManager == nullptr) return false;
  CClientDataFileModificationTimestamps holder;
  // 199 says "no entries" both for a project without files and for one
  // that cannot be read.
  if (!dataManager->ListProjectFiles(this, &holder)) return GetFiles().empty();
  const std::unordered_map<int64_t, CFileEntity*> files = OwnFilesById(*this);
  for (int32_t i = 0; i < holder.GetCount(); ++i) {
    SFileRecord record;
    if (!ReadRecord(holder, i, -1, false, &record)) return false;
    const auto found = files.find(record.fileId);
    if (found == files.end()) continue;
    CFileEntity* file = found->second;
    // Versions are reloaded only for files the server knows to be newer: a record time of 200
    // against a cached 150 reloads, an equal time does not. The first reload that fails ends the
    // refresh.
    if (static_cast<QVFileTime>(record.time) > file->modificationTime && !file->ReloadVersions()) return false;
  }
  return true;
}

bool CProjectEntity::CheckOutProjectFiles(const CCoreString& patterns) {
  if (dataManager == nullptr) return false;
  CClientDataProjectCheckOutAllFiles holder;
  // One request checks out the whole project on the server; the loop then carries each file's
  // outcome over to the entity and its local copy. A bad record or a failed file makes the result
  // false, but the remaining records are still worked through, since the server has already acted
  // on them.
  if (!dataManager->CheckOutProject(this, patterns, &holder)) return false;
  const std::unordered_map<int64_t, CFileEntity*> files = OwnFilesById(*this);
  bool result = true;
  // The new copies' contents are asked for together.
  CClientRequestWindow window(dataManager->GetServerInterface());
  for (int32_t i = 0; i < holder.GetCount(); ++i) {
    SFileRecord record;
    if (!ReadRecord(holder, i, 24, true, &record)) {
      result = false;
      continue;
    }
    const auto found = files.find(record.fileId);
    if (found == files.end()) continue;
    CFileEntity* file = found->second;
    switch (record.result) {
      case kCheckedOutNow:
        // Done before the check-out is applied, so that the copy is made from the newest version
        // and not from an outdated cached one.
        if (static_cast<QVFileTime>(record.time) > file->modificationTime) file->ReloadVersions();
        // The server has given it to this user, whatever the entity showed.
        file->checkedOut = 0;
        file->ApplyCheckOutInWindow(window, static_cast<QVFileTime>(record.checkOutTime), [&result](bool applied) {
          if (!applied) result = false;
        });
        break;
      case kHeldByAnother:
        // A file held by someone else is no failure of this call.
        file->RewriteCheckedOutCopy();
        break;
      case kAlreadyHeld: {
        const CCoreString path = file->GetWorkingFilePath();
        // Only a missing copy is restored. One that exists may hold the user's edits and is left
        // alone.
        const bool missing = file->checkedOut != 0 && (path.IsEmpty() || !FileExists(path));
        if (missing && !file->RestoreMissingCheckedOutCopy(static_cast<QVFileTime>(record.checkOutTime))) {
          result = false;
        }
        break;
      }
      case kNameNotMatched:
      case kFileDeleted:
        break;
      default:
        result = false;
        break;
    }
  }
  // The callbacks write to result, so the window must be drained before it is returned.
  window.Drain();
  ReleaseAccumulationData();
  return result;
}

bool CProjectEntity::CheckOutRecursive(const CCoreString& patterns, CEventNotify* notify) {
  if (!TakesPart(*this, true)) return false;
  CLoadedForCall contents(this);
  if (!contents.Usable()) return false;
  Raise(notify, kEventCheckOutProject, this, nullptr);
  // The files are checked out even when the receiver cancelled at the event.
  if (!GetFiles().empty() && (!HasWorkingFolder() || !CheckOutProjectFiles(patterns))) return false;
  for (const std::unique_ptr<CProjectEntity>& child : GetSubprojects()) {
    if (!Continuing(notify)) break;
    if (!TakesPart(*child, true)) continue;
    if (!child->CheckOutRecursive(patterns, notify)) return false;
  }
  return true;
}

bool CProjectEntity::UndoCheckOutProjectFiles() {
  if (dataManager == nullptr) return false;
  CClientDataProjectUndoCheckOut holder;
  if (!dataManager->UndoCheckOutProject(this, &holder)) return false;
  const std::unordered_map<int64_t, CFileEntity*> files = OwnFilesById(*this);
  bool result = true;
  // The new copies' contents are asked for together.
  CClientRequestWindow window(dataManager->GetServerInterface());
  // As with the check-out, a failed record is noted and the loop goes on. A file that was not held
  // at all counts as no failure.
  for (int32_t i = 0; i < holder.GetCount(); ++i) {
    SFileRecord record;
    if (!ReadRecord(holder, i, 16, false, &record)) {
      result = false;
      continue;
    }
    const auto found = files.find(record.fileId);
    if (found == files.end()) continue;
    CFileEntity* file = found->second;
    if (record.result == kReleased) {
      if (static_cast<QVFileTime>(record.time) > file->modificationTime) file->ReloadVersions();
      if (!file->ApplyUndoCheckOut()) result = false;
    } else if (record.result != kNotHeld) {
      result = false;
    }
  }
  ReleaseAccumulationData();
  return result;
}

bool CProjectEntity::UndoCheckOutRecursive(bool unmodifiedOnly, bool replaceLocalCopy, CEventNotify* notify) {
  Raise(notify, kEventUndoProject, this, nullptr);
  if (!TakesPart(*this, true)) return false;
  CLoadedForCall contents(this);
  if (!contents.Usable()) return false;
  bool result = true;
  if (!GetFiles().empty()) {
    // Without unmodifiedOnly one request releases all of the project's files. Otherwise each file
    // must first be compared with its current version, so they are undone one by one.
    if (!unmodifiedOnly) {
      result = UndoCheckOutProjectFiles();
    } else {
      // Brings the cached versions up to date first, so that the comparison below is made against
      // the latest ones.
      RefreshFileModificationTimes();
      for (const std::unique_ptr<CFileEntity>& file : GetFiles()) {
        if (!Continuing(notify)) break;
        if (!file->IsCheckedOutByCurrentUser() || !file->IsLocalCopyCurrent(false, true)) continue;
        if (!file->UndoCheckOut(replaceLocalCopy, false)) result = false;
      }
    }
  }
  for (const std::unique_ptr<CProjectEntity>& child : GetSubprojects()) {
    if (!Continuing(notify)) break;
    if (!TakesPart(*child, true)) continue;
    if (!child->UndoCheckOutRecursive(unmodifiedOnly, replaceLocalCopy, notify)) result = false;
  }
  return result;
}

bool CProjectEntity::UndoAllCheckOutsRecursive() {
  // Read-only projects are included, unlike in UndoCheckOutRecursive, and there is no notifier, so
  // the walk cannot be cancelled.
  if (!TakesPart(*this, false)) return false;
  CLoadedForCall contents(this);
  if (!contents.Usable()) return false;
  RefreshFileModificationTimes();
  bool result = true;
  for (const std::unique_ptr<CFileEntity>& file : GetFiles()) {
    if (file->IsCheckedOutByCurrentUser() && !file->UndoCheckOut(false, false)) result = false;
  }
  for (const std::unique_ptr<CProjectEntity>& child : GetSubprojects()) {
    if (TakesPart(*child, false) && !child->UndoAllCheckOutsRecursive()) result = false;
  }
  return result;
}

bool CProjectEntity::CheckInRecursive(const CCoreString& comment, CEventNotify* notify) {
  if (dataManager == nullptr) return false;
  // A cancel ends the walk; what was done stays done and is no failure.
  if (!Raise(notify, kEventCheckInProject, this, nullptr)) return true;
  if (!TakesPart(*this, true)) return false;
  CLoadedForCall contents(this);
  if (!contents.Usable()) return false;
  bool result = true;
  bool fileFailed = false;
  bool activityRecorded = false;
  // Without files checked out by this user, the refresh and the window are skipped and only the
  // subprojects are visited.
  if (GetCheckedOutByCurrentUserCount() > 0) {
    (void)RefreshFileModificationTimes();
    // The files' check-ins are in flight together, so that the server makes
    // many of them durable with one flush; after a failure no further one
    // is sent.
    CClientRequestWindow window(dataManager->GetServerInterface());
    for (const std::unique_ptr<CFileEntity>& file : GetFiles()) {
      // fileFailed is set by callbacks that may run while later files are being sent. Check-ins
      // already under way are still completed by the drain.
      if (fileFailed || !Continuing(notify)) break;
      if (!file->IsCheckedOutByCurrentUser()) continue;
      // A copy that cannot be read is not checked in, and says so.
      if (!file->CanOpenLocalCopy()) {
        result = false;
        continue;
      }
      // Recorded just before the first file that can be sent, and only with an active change set,
      // so a project with nothing to check in leaves no activity behind.
      if (!activityRecorded && databaseInterface != nullptr && databaseInterface->GetActiveChangeSet() != nullptr) {
        activityRecorded = dataManager->RecordCheckInProjectActivity(this);
      }
      file->CheckInInWindow(window, comment, [&result, &fileFailed](bool checkedIn) {
        if (!checkedIn) {
          result = false;
          fileFailed = true;
        }
      });
    }
    window.Drain();
  }
  // A failed check-in keeps the walk out of the subprojects. A copy that merely could not be
  // opened does not: result is false then, but fileFailed is still false.
  if (!fileFailed) {
    for (const std::unique_ptr<CProjectEntity>& child : GetSubprojects()) {
      if (!Continuing(notify)) break;
      if (!TakesPart(*child, true)) continue;
      if (!child->CheckInRecursive(comment, notify)) result = false;
    }
  }
  // Closed only after the subprojects, so their check-ins fall within this project's activity.
  if (activityRecorded) dataManager->FinishChangeSetActivity();
  return result;
}

bool CProjectEntity::CheckInModifiedRecursive(const CCoreString& comment, CEventNotify* notify,
                                              bool ignoreHidden) {
  // Read-only projects are not left out. ignoreHidden is handed down to the subprojects;
  // MergeProjects passes false.
  if (deleted != 0 || (hidden != 0 && !ignoreHidden)) return false;
  CLoadedForCall contents(this);
  if (!contents.Usable()) return false;
  const bool go = Raise(notify, kEventCheckInModifiedProject, this, nullptr);
  RefreshFileModificationTimes();
  if (!go) return true;
  bool result = true;
  for (const std::unique_ptr<CFileEntity>& file : GetFiles()) {
    if (file->deleted != 0 || !CopyIsChanged(*file)) continue;
    // A changed file that nobody holds is checked out first, since a check-in needs the check-out.
    // The copy with the changes is the one then checked in.
    if (file->checkedOut == 0) {
      const int32_t checkOut = file->CheckOut(false, false);
      // Another user holds it: as when the entity knew it, the project fails.
      if (checkOut == kHeldByAnother) return false;
      if (checkOut != kCheckedOutNow && checkOut != kAlreadyHeld) {
        // Refused: the change stays unsaved, which the result reports.
        result = false;
        continue;
      }
    }
    // A failed check-in ends this project at once, before its remaining files and its subprojects.
    if (!file->CheckIn(comment, false)) return false;
  }
  for (const std::unique_ptr<CProjectEntity>& child : GetSubprojects()) {
    if (!Continuing(notify)) break;
    if (!TakesPart(*child, false, ignoreHidden)) continue;
    // Each subproject gets an override of its own for the length of its walk. It is restored
    // whatever the walk returned, but not when the override itself was refused.
    if (!child->OverrideWorkingFolder(CCoreString())) {
      result = false;
      continue;
    }
    if (!child->CheckInModifiedRecursive(comment, notify, ignoreHidden)) result = false;
    child->RestoreWorkingFolder();
  }
  return result;
}

bool CProjectEntity::CheckOutModifiedRecursive(CEventNotify* notify) {
  if (!TakesPart(*this, false)) return false;
  CLoadedForCall contents(this);
  if (!contents.Usable()) return false;
  const bool go = Raise(notify, kEventCheckOutProject, this, nullptr);
  RefreshFileModificationTimes();
  // A cancel at the event ends the walk as a success, after the refresh but before a file is
  // checked out.
  if (!go) return true;
  for (const std::unique_ptr<CFileEntity>& file : GetFiles()) {
    if (file->deleted != 0 || file->checkedOut != 0 || !CopyIsChanged(*file)) continue;
    const int32_t checkOut = file->CheckOut(false, false);
    // Any refusal, including a file held by another user, ends this project and leaves its
    // subprojects unvisited. A failure inside one subproject, by contrast, lets the next one run.
    if (checkOut != kCheckedOutNow && checkOut != kAlreadyHeld) return false;
  }
  bool result = true;
  for (const std::unique_ptr<CProjectEntity>& child : GetSubprojects()) {
    if (!Continuing(notify)) break;
    if (!TakesPart(*child, false)) continue;
    if (!child->CheckOutModifiedRecursive(notify)) result = false;
  }
  return result;
}

bool CProjectEntity::CollectModifiedFiles(std::vector<CProjectFileModifiedLocallyEntity>* list) {
  // Rows are appended to whatever list already holds. The result tells whether some were added, so
  // false can mean no changes as well as a project that could not be examined.
  if (list == nullptr || !TakesPart(*this, false)) return false;
  CLoadedForCall contents(this);
  if (!contents.Usable()) return false;
  RefreshFileModificationTimes();
  bool added = false;
  for (const std::unique_ptr<CFileEntity>& file : GetFiles()) {
    if (file->deleted != 0) continue;
    const CCoreString path = file->GetWorkingFilePath();
    if (path.IsEmpty()) continue;
    const bool missing = !FileExists(path);
    CFileVersionEntity* current = file->GetCurrentVersion(false);
    // A missing copy gets a row without a comparison; an existing one gets a row only if it
    // differs from the current version.
    if (!missing && file->LocalCopyMatches(current)) continue;
    CProjectFileModifiedLocallyEntity row;
    row.projectId = GetEntityId();
    row.fileId = file->GetEntityId();
    row.localPath = path;
    row.fileName = file->GetResolvedName();
    // 0 stands for a file without a current version.
    row.versionWriteTime = current != nullptr ? current->localLastWriteTime : 0;
    row.missing = missing ? 1 : 0;
    list->push_back(row);
    added = true;
  }
  for (const std::unique_ptr<CProjectEntity>& child : GetSubprojects()) {
    if (TakesPart(*child, false) && child->CollectModifiedFiles(list)) added = true;
  }
  return added;
}

bool CProjectEntity::HasMissingLocalFiles(bool checkedOutOnly) {
  // A project without a working folder ends the search for its whole subtree.
  if (!HasWorkingFolder()) return false;
  for (const std::unique_ptr<CFileEntity>& file : GetFiles()) {
    if (file->deleted != 0 || (checkedOutOnly && !file->IsCheckedOutByCurrentUser())) continue;
    const CCoreString path = file->GetWorkingFilePath();
    if (!path.IsEmpty() && !FileExists(path)) return true;
  }
  for (const std::unique_ptr<CProjectEntity>& child : GetSubprojects()) {
    if (child->HasMissingLocalFiles(checkedOutOnly)) return true;
  }
  return false;
}

bool CProjectEntity::HasUnreadableCheckedOutFiles() {
  if (!HasWorkingFolder()) return false;
  for (const std::unique_ptr<CFileEntity>& file : GetFiles()) {
    if (file->deleted != 0 || !file->IsCheckedOutByCurrentUser()) continue;
    const CCoreString path = file->GetWorkingFilePath();
    // The copy must exist but refuse to open; a missing one is the business of
    // HasMissingLocalFiles. CheckInRecursive passes over such files and reports false for them.
    if (!path.IsEmpty() && FileExists(path) && !file->CanOpenLocalCopy()) return true;
  }
  for (const std::unique_ptr<CProjectEntity>& child : GetSubprojects()) {
    if (child->HasUnreadableCheckedOutFiles()) return true;
  }
  return false;
}

bool CProjectEntity::HasFilesModifiedWithoutCheckOut(const CCoreString& patterns) {
  for (const std::unique_ptr<CFileEntity>& file : GetFiles()) {
    // The first match ends the search, here and in the subprojects, which are tested with the same
    // patterns.
    if (file->deleted == 0 && file->MatchesPatterns(patterns) && file->IsModifiedWithoutCheckOut()) return true;
  }
  for (const std::unique_ptr<CProjectEntity>& child : GetSubprojects()) {
    if (child->HasFilesModifiedWithoutCheckOut(patterns)) return true;
  }
  return false;
}
