// Adding, renaming and deleting the files of a project.
#include "client/data/ClientRequestWindow.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"

namespace {

// Covers the failures that carry no server code: a name already in use, no dataManager, an entity
// that could not be made or added, or a first version that failed. Server codes travel through the
// same result, where 0 means success.
constexpr int32_t kNotAttempted = 3;
// DeleteFile: removed, or kept as deleted history.
constexpr int32_t kFileRemoved = 0;
constexpr int32_t kFileKeptAsHistory = 1;

const char* const kFirstVersionComment = "Created";

}  // namespace

// Works from the inside out: the entity joins the project first, then the server registers it,
// then the first version is stored. A failure at a later step takes back the earlier ones. The
// project owns the returned file, so the caller must not delete it.
CFileEntity* CProjectEntity::AddFile(const CCoreString& fileName, const CCoreString& localPath,
                                     const CCoreString& fileComment, int32_t* result) {
  int32_t ignored = 0;
  // Lets the code below write the result without testing for null each time.
  if (result == nullptr) result = &ignored;
  *result = kNotAttempted;
  CFileEntity* existing = FindFileByName(fileName, true);
  cachedFileCount = -1;
  EnsureLoaded();
  if (existing != nullptr || dataManager == nullptr) return nullptr;
  std::unique_ptr<CFileEntity> made = dataManager->NewFileEntity(fileName, GetCurrentUtcFileTime(), fileComment);
  if (made == nullptr) return nullptr;
  // Taken before the move, which leaves made empty; from then on the project holds the entity.
  CFileEntity* file = made.get();
  if (!AddFileEntity(std::move(made))) return nullptr;

  *result = dataManager->AddFile(file);
  if (*result != 0) {
    // Refused: the server made nothing, so there is nothing to delete.
    (void)RemoveFileEntity(file);
    return nullptr;
  }
  // By now the server knows the file, so undoing takes a server delete as well as the local
  // removal. The result is already 0 from the accepted add and must be set back.
  if (file->AddVersionFromFile(localPath, kFirstVersionComment) == nullptr) {
    dataManager->DeleteFile(file);
    (void)RemoveFileEntity(file);
    *result = kNotAttempted;
    return nullptr;
  }
  IndexFileById(file);
  ReleaseAccumulationData();
  return file;
}

// Same steps as AddFile, but the outcome goes to done instead of being returned. When no request
// can be sent, done runs before this method returns.
void CProjectEntity::AddFileInWindow(CClientRequestWindow& window, const CCoreString& fileName,
                                     const CCoreString& localPath, const CCoreString& fileComment,
                                     const std::function<void(CFileEntity*, int32_t)>& done) {
  CFileEntity* existing = FindFileByName(fileName, true);
  cachedFileCount = -1;
  (void)EnsureLoaded();
  if (existing != nullptr || dataManager == nullptr) {
    done(nullptr, kNotAttempted);
    return;
  }
  std::unique_ptr<CFileEntity> made = dataManager->NewFileEntity(fileName, GetCurrentUtcFileTime(), fileComment);
  CFileEntity* file = made.get();
  if (made == nullptr || !AddFileEntity(std::move(made))) {
    done(nullptr, kNotAttempted);
    return;
  }
  // localPath and done are copied because the caller's references may be gone when the reply
  // arrives. The window, this project and the file are held without ownership, so they must
  // outlive the reply.
  window.Submit(dataManager->AddFileRequest(file), [this, &window, file, localPath,
                                                    done](const CClientReplyReader* reader) {
    const int32_t result = CClientDataServerInterface::ReadAddFileReply(reader, file);
    if (result != 0) {
      // Refused: the server made nothing, so there is nothing to delete.
      (void)RemoveFileEntity(file);
      done(nullptr, result);
      return;
    }
    // Started from inside the first reply, since a version can only be added once the server has
    // accepted the file.
    file->AddVersionFromFileInWindow(window, localPath, kFirstVersionComment,
                                     [this, file, done](CFileVersionEntity* version) {
                                       if (version == nullptr) {
                                         (void)dataManager->DeleteFile(file);
                                         (void)RemoveFileEntity(file);
                                         done(nullptr, kNotAttempted);
                                         return;
                                       }
                                       (void)IndexFileById(file);
                                       ReleaseAccumulationData();
                                       done(file, 0);
                                     });
  });
}

// The server is asked first, so a refused rename leaves the local entity untouched.
bool CProjectEntity::RenameFile(CFileEntity* file, const CCoreString& newName) {
  if (file == nullptr || file->project != this || dataManager == nullptr) return false;
  if (dataManager->RenameFile(file, newName) != 0) return false;
  // The records are read while the file still belongs here.
  file->ReloadRenameRecords();
  // The name changes only while owned holds the entity outside the project, so AddFileEntity takes
  // it in under newName.
  std::unique_ptr<CFileEntity> owned = RemoveFileEntity(file);
  if (owned == nullptr) return false;
  owned->name = newName;
  const bool added = AddFileEntity(std::move(owned));
  // So that the new name applies to the local copy from now on.
  dataManager->RefreshNameResolutionTime();
  return added;
}

// After true the pointer may be dangling: kFileRemoved destroys the entity, while
// kFileKeptAsHistory leaves it in the project marked as deleted.
bool CProjectEntity::DeleteFile(CFileEntity* file) {
  cachedFileCount = -1;
  if (file == nullptr || file->project != this || dataManager == nullptr || file->deleted != 0) return false;
  // Another user's checkout blocks the delete. The current user's own is undone first, and if that
  // fails the server is never asked to delete.
  if (file->checkedOut != 0 && !file->IsCheckedOutByCurrentUser()) return false;
  if (file->IsCheckedOutByCurrentUser() && !file->UndoCheckOut(false, false)) return false;
  const int32_t result = dataManager->DeleteFile(file);
  bool done = false;
  if (result == kFileRemoved) {
    (void)RemoveFileEntity(file);
    done = true;
  } else if (result == kFileKeptAsHistory) {
    if (file->deleted == 0) file->MarkDeleted();
    done = true;
  }
  // Runs for refused deletes too, because a checkout may already have been undone above.
  ReleaseAccumulationData();
  RefreshBranchFlags();
  ReloadHistoryRecordsRecursive();
  return done;
}
