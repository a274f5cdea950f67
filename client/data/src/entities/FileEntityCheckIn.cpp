// Check-out, undo check-out and check-in of one file, and the appliers of the
// project-wide results.
#include <memory>
#include <vector>

#include "client/data/ClientRequestWindow.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"

namespace {

// Results of CheckOut besides the server's.
constexpr int32_t kCheckOutDeleted = 5;
// CheckOut gives this when the file is already checked out, has no data manager or has no current
// version; CheckOutFile is not called then.
constexpr int32_t kCheckOutNotDone = 7;
// The user holds the file but the local copy could not be written. checkedOut stays 0, so CheckOut
// can be called again and goes on when CheckOutFile answers kAlreadyHeld.
constexpr int32_t kCheckOutNotWritten = 6;
// CheckOutFile: checked out now, already held by this user.
constexpr int32_t kCheckedOutNow = 0;
constexpr int32_t kAlreadyHeld = 3;

// A new version of file from the local file at path, its stored content
// in *stored; null when the file cannot be read or coded.
std::unique_ptr<CFileVersionEntity> PrepareVersion(CFileEntity& file, const CCoreString& path,
                                                   const CCoreString& versionComment, std::vector<uint8_t>* stored) {
  CDataManager* manager = file.GetDataManager();
  if (file.deleted != 0 || manager == nullptr || path.IsEmpty() || !FileExists(path)) return nullptr;
  auto version = std::make_unique<CFileVersionEntity>();
  // The local file's own times go into the version. CopyAtPathMatches later compares
  // localLastWriteTime with the copy on disk, so the file just read counts as matching without a
  // read of its bytes.
  if (!GetFileSizeAndTimes(path, nullptr, &version->localCreationTime, &version->localLastAccessTime,
                           &version->localLastWriteTime)) {
    return nullptr;
  }
  // Must be set before PrepareContent, which reaches the data manager through file->project and
  // fails without it.
  version->file = &file;
  version->comment = versionComment;
  version->SetUserName(manager->GetUserName());
  version->creatorId = manager->GetUserId();
  int32_t plainSize = 0;
  int32_t storedSize = 0;
  if (!version->PrepareContent(path, &plainSize, stored, &storedSize)) return nullptr;
  version->checkInTime = GetCurrentUtcFileTime();
  // The sizes come back through the out parameters and are stored here; PrepareContent sets crc
  // and contentKind on the version itself.
  version->plainSize = plainSize;
  version->storedSize = storedSize;
  return version;
}

}  // namespace

// Asks the data manager for the check-out first and touches the local copy only once it is
// granted. With writeLocalCopy the current version is written as a writable file; without it the
// file already there is only made writable.
int32_t CFileEntity::CheckOut(bool writeLocalCopy, bool refresh) {
  if (deleted != 0) return kCheckOutDeleted;
  CDataManager* manager = GetDataManager();
  if (checkedOut != 0 || manager == nullptr) return kCheckOutNotDone;
  CFileVersionEntity* current = GetCurrentVersion(refresh);
  if (current == nullptr) return kCheckOutNotDone;
  const int32_t result = manager->CheckOutFile(this);
  // Both 0 and 3 go on, so a user who already holds the file still gets a local copy. Another
  // result goes back unchanged, before any field of this file is altered.
  if (result != kCheckedOutNow && result != kAlreadyHeld) return result;
  holderId = manager->GetUserId();
  int32_t outcome = result;
  if (writeLocalCopy) {
    if (WriteVersionToWorkingFolder(current, false)) {
      checkedOut = 1;
    } else {
      outcome = kCheckOutNotWritten;
    }
  } else {
    checkedOut = 1;
    // The result is ignored: a missing local file does not take back the check-out.
    MakeLocalCopyWritable();
  }
  // Reached after kCheckOutNotWritten too, because holderId has changed by then.
  project->ReleaseAccumulationData();
  return outcome;
}

// Returns true once the data manager has released the file, even if the local copy could not be
// replaced afterwards.
bool CFileEntity::UndoCheckOut(bool replaceLocalCopy, bool refresh) {
  CDataManager* manager = GetDataManager();
  if (deleted != 0 || manager == nullptr || !IsCheckedOutByCurrentUser()) return false;
  if (!manager->UndoCheckOutFile(this)) return false;
  // Changed before the copy is replaced, because GetVersionIntoWorkingFolder asks
  // IsCheckedOutByCurrentUser whether to write a read-only copy or keep the file that is there.
  checkedOut = 0;
  if (replaceLocalCopy) GetVersionIntoWorkingFolder(GetCurrentVersion(refresh), false);
  project->ReleaseAccumulationData();
  return true;
}

// Adds a version only when the local content differs from the current version. A missing local
// file or unchanged content ends in UndoCheckOut, so the history gains no version that repeats the
// last one.
bool CFileEntity::CheckIn(const CCoreString& checkInComment, bool refresh) {
  CDataManager* manager = GetDataManager();
  if (deleted != 0 || manager == nullptr || !IsCheckedOutByCurrentUser()) return false;
  const CCoreString path = GetWorkingFilePath();
  if (path.IsEmpty()) return false;
  // With no local file there is nothing to check in: the check-out is given up and the current
  // version written back. FinishCheckIn is not run on this path.
  if (!FileExists(path)) return UndoCheckOut(true, refresh);
  // Sizes and times can be put back by hand or by tools; only the content
  // tells that nothing changed.
  if (LocalCopyMatches(GetCurrentVersion(refresh), true)) {
    if (!UndoCheckOut(true, refresh)) return false;
  } else {
    // Read before the version is added, so that the later choice rests on the store as the
    // check-in found it.
    const bool storeWasCurrent = project->contentStoreCurrent != 0;
    if (AddVersionFromFile(path, checkInComment) == nullptr) return false;
    if (!storeWasCurrent) project->ReloadAllFileVersions();
  }
  FinishCheckIn();
  return true;
}

// Calls done once, either before returning or later from the window's reply. This file and the
// window are captured by pointer and reference, so both must live until then.
void CFileEntity::CheckInInWindow(CClientRequestWindow& window, const CCoreString& checkInComment,
                                  const std::function<void(bool)>& done) {
  CDataManager* manager = GetDataManager();
  // An empty path stands for each failed precondition. CheckIn then repeats the tests and its
  // false reaches done, so refusals need no branch of their own here.
  const CCoreString path = deleted == 0 && manager != nullptr && IsCheckedOutByCurrentUser() ? GetWorkingFilePath()
                                                                                            : CCoreString();
  // What needs no new version goes as CheckIn does it.
  if (path.IsEmpty() || !FileExists(path) || LocalCopyMatches(GetCurrentVersion(false), true)) {
    done(CheckIn(checkInComment, false));
    return;
  }
  // A check-in into a store that is not current moves the project's other
  // versions, which are read again after it: that one goes alone.
  if (project->contentStoreCurrent == 0) {
    window.Drain();
    done(CheckIn(checkInComment, false));
    return;
  }
  AddVersionFromFileInWindow(window, path, checkInComment, [this, &window, done](CFileVersionEntity* added) {
    if (added != nullptr) FinishCheckIn(&window);
    done(added != nullptr);
  });
}

// The end shared by both ways of checking in: the copy becomes read-only, which
// IsLocalCopyOutOfDate and IsModifiedWithoutCheckOut rely on to tell stale copies from edited
// ones. A null window means the modification time is refreshed synchronously.
void CFileEntity::FinishCheckIn(CClientRequestWindow* window) {
  (void)MakeLocalCopyReadOnly();
  checkedOut = 0;
  if (window != nullptr) {
    RefreshModificationTimeInWindow(*window);
  } else {
    RefreshModificationTime();
  }
  project->ReleaseAccumulationData();
}

// The version joins the file's list before it is sent and is taken out again if refused. The
// returned pointer is not the caller's to delete, since ownership moved to AddVersionEntity.
CFileVersionEntity* CFileEntity::AddVersionFromFile(const CCoreString& path, const CCoreString& versionComment) {
  std::vector<uint8_t> stored;
  std::unique_ptr<CFileVersionEntity> version = PrepareVersion(*this, path, versionComment, &stored);
  if (version == nullptr) return nullptr;
  // The plain pointer is taken before the move, which leaves version null.
  CFileVersionEntity* added = version.get();
  (void)AddVersionEntity(std::move(version));
  // An empty block is passed as null with size 0; a result of 0 means accepted.
  if (GetDataManager()->CheckInFileVersion(added, stored.empty() ? nullptr : stored.data(),
                                           static_cast<int64_t>(stored.size())) != 0) {
    // A refused check-in (another user holds the file, among others) leaves
    // the file's versions as they were.
    (void)RemoveVersionEntity(added);
    return nullptr;
  }
  return added;
}

void CFileEntity::AddVersionFromFileInWindow(CClientRequestWindow& window, const CCoreString& path,
                                             const CCoreString& versionComment,
                                             const std::function<void(CFileVersionEntity*)>& done) {
  // Shared with the reply callback, which runs after this method has returned and still hands the
  // stored bytes to FinishCheckInFileVersion.
  auto stored = std::make_shared<std::vector<uint8_t>>();
  std::unique_ptr<CFileVersionEntity> version = PrepareVersion(*this, path, versionComment, stored.get());
  if (version == nullptr) {
    done(nullptr);
    return;
  }
  CDataManager* manager = GetDataManager();
  CFileVersionEntity* added = version.get();
  (void)AddVersionEntity(std::move(version));
  window.Submit(manager->CheckInFileVersionRequest(added, stored->empty() ? nullptr : stored->data(),
                                                  static_cast<int64_t>(stored->size())),
                [this, manager, added, stored, &window, done](const CClientReplyReader* reader) {
                  // Until this reply the new version already stands in the file's list; a nonzero
                  // result removes it, as in AddVersionFromFile.
                  if (manager->FinishCheckInFileVersion(reader, added, stored, window) != 0) {
                    (void)RemoveVersionEntity(added);
                    done(nullptr);
                    return;
                  }
                  done(added);
                });
}

bool CFileEntity::ApplyCheckOut(QVFileTime time) {
  if (deleted != 0 || checkedOut != 0) return false;
  return TakeCheckOut(time);
}

void CFileEntity::ApplyCheckOutInWindow(CClientRequestWindow& window, QVFileTime time, std::function<void(bool)> done) {
  // Static because the window's callbacks read the stop flag through this pointer after the method
  // has returned; a local variable would be gone.
  static const bool kNeverStopped = false;
  CDataManager* manager = GetDataManager();
  CFileVersionEntity* current = GetCurrentVersion(false);
  if (deleted != 0 || checkedOut != 0 || manager == nullptr || current == nullptr) {
    done(false);
    return;
  }
  holderId = manager->GetUserId();
  checkOutTime = time;
  WriteVersionToWorkingFolderInWindow(window, current, false, &kNeverStopped, [this, done](bool written) {
    // checkedOut follows the write, so a failed write leaves it 0 although holderId and
    // checkOutTime are already set.
    if (written) checkedOut = 1;
    done(written);
  });
}

// For a file that is checked out but whose copy is gone. An existing copy is left untouched, as it
// may hold the user's edits.
bool CFileEntity::RestoreMissingCheckedOutCopy(QVFileTime time) {
  if (deleted != 0 || checkedOut == 0) return false;
  const CCoreString path = GetWorkingFilePath();
  if (path.IsEmpty() || FileExists(path)) return false;
  return TakeCheckOut(time);
}

// Records holder and time, then writes a writable copy; it asks for no check-out itself, since the
// project-wide request has been answered. The state tests are left to the callers, which need
// opposite values of checkedOut.
bool CFileEntity::TakeCheckOut(QVFileTime time) {
  CDataManager* manager = GetDataManager();
  CFileVersionEntity* current = GetCurrentVersion(false);
  if (manager == nullptr || current == nullptr) return false;
  holderId = manager->GetUserId();
  checkOutTime = time;
  if (!WriteVersionToWorkingFolder(current, false)) return false;
  checkedOut = 1;
  return true;
}

bool CFileEntity::RewriteCheckedOutCopy() {
  if (deleted != 0 || checkedOut == 0) return false;
  return GetVersionIntoWorkingFolder(GetCurrentVersion(false), false);
}

// Only applies a result locally and does not call UndoCheckOutFile. The check-out fields are
// cleared even if the copy then fails to be written; the return value tells about the copy alone.
bool CFileEntity::ApplyUndoCheckOut() {
  if (deleted != 0) return false;
  CFileVersionEntity* current = GetCurrentVersion(false);
  if (current == nullptr) return false;
  holderId = -1;
  checkedOut = 0;
  return GetVersionIntoWorkingFolder(current, false);
}
