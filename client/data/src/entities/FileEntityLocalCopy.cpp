// The local copy of a file and how versions are written there.
#include "client/data/ClientRequestWindow.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/FileInterface.h"
#include "foundation/PathHelpers.h"

namespace {

// The file path of name below folder; empty when either is unusable.
CCoreString FilePathIn(const CCoreString& folder, const CCoreString& name) {
  // ChildFolder builds the path as for a folder, so ending separators are removed to make it name
  // a file.
  CCoreString path = CProjectEntity::ChildFolder(folder, name);
  RemoveTrailingPathSeparators(path);
  return path;
}

// Tests from cheap to dear: size, then write time, then a CRC over the whole file. For a version
// with plainSize 120, a copy of 121 bytes fails unread, while one of 120 bytes with another write
// time is read and matches if its CRC agrees.
bool CopyAtPathMatches(const CCoreString& path, const CFileVersionEntity* version, bool byContent) {
  if (version == nullptr || path.IsEmpty()) return false;
  uint64_t size = 0;
  QVFileTime lastWrite = 0;
  if (!GetFileSizeAndTimes(path, &size, nullptr, nullptr, &lastWrite)) return false;
  if (static_cast<int64_t>(size) != static_cast<int64_t>(version->plainSize)) return false;
  // Equal size and write time count as equal content here. An edit that keeps both goes unnoticed
  // unless byContent is set, which is why CheckIn sets it.
  if (!byContent && lastWrite == version->localLastWriteTime) return true;
  uint32_t crc = 0;
  if (!GetFileCrc32(path, &crc)) return false;
  return crc == version->crc;
}

}  // namespace

CCoreString CFileEntity::GetWorkingFilePath() const {
  if (project == nullptr || project->effectiveWorkingFolder.IsEmpty()) return CCoreString();
  return FilePathIn(project->effectiveWorkingFolder, GetResolvedName());
}

// The label's time stays set in the database interface after the return. Code that needs today's
// name has to set the time again, as ExistsInWorkingFolder does.
CCoreString CFileEntity::GetWorkingFilePathAtLabel(const CLabelEntity* label) {
  CDatabaseInterface* database = GetDatabaseInterface();
  if (label == nullptr) return CCoreString();
  if (database != nullptr) database->SetNameResolutionTime(label->time);
  return GetWorkingFilePath();
}

bool CFileEntity::ExistsInWorkingFolder() {
  CDatabaseInterface* database = GetDatabaseInterface();
  if (database != nullptr) database->SetNameResolutionTime(GetCurrentUtcFileTime());
  const CCoreString path = GetWorkingFilePath();
  return !path.IsEmpty() && FileExists(path);
}

// Not the plain opposite of ExistsInWorkingFolder: when the working folder itself does not exist,
// the file is not reported missing.
bool CFileEntity::IsMissingLocally() const {
  if (project == nullptr || project->workingFolderExists == 0) return false;
  const CCoreString path = GetWorkingFilePath();
  return path.IsEmpty() || !FileExists(path);
}

bool CFileEntity::CanOpenLocalCopy() const {
  const CCoreString path = GetWorkingFilePath();
  if (path.IsEmpty()) return false;
  CFileInterface copy;
  return copy.OpenForReading(path);
}

bool CFileEntity::IsLocalCopyReadOnly() const {
  const CCoreString path = GetWorkingFilePath();
  return !path.IsEmpty() && IsFileReadOnly(path);
}

bool CFileEntity::MakeLocalCopyReadOnly() const {
  const CCoreString path = GetWorkingFilePath();
  return !path.IsEmpty() && MakeFileReadOnly(path);
}

bool CFileEntity::MakeLocalCopyWritable() const {
  const CCoreString path = GetWorkingFilePath();
  return !path.IsEmpty() && MakeFileWritable(path);
}

// Gives 0 when there is no path or the file cannot be queried; GetLocalFileTimeText turns that 0
// into an empty text.
QVFileTime CFileEntity::GetLocalWriteTime() const {
  QVFileTime lastWrite = 0;
  const CCoreString path = GetWorkingFilePath();
  if (path.IsEmpty() || !GetFileSizeAndTimes(path, nullptr, nullptr, nullptr, &lastWrite)) return 0;
  return lastWrite;
}

CCoreString CFileEntity::GetLocalFileTimeText() const {
  const QVFileTime lastWrite = GetLocalWriteTime();
  if (lastWrite == 0) return CCoreString();
  return FormatFileTimeText(lastWrite, true, true);
}

bool CFileEntity::LocalCopyMatches(const CFileVersionEntity* version, bool byContent) const {
  return CopyAtPathMatches(GetWorkingFilePath(), version, byContent);
}

bool CFileEntity::IsLocalCopyCurrent(bool refresh, bool byContent) {
  const CFileVersionEntity* current = GetCurrentVersion(refresh);
  return current != nullptr && LocalCopyMatches(current, byContent);
}

// The read-only attribute separates two cases. Copies are written read-only unless checked out, so
// a writable copy that differs was changed by the user, while a read-only one that differs is
// merely old and belongs to IsLocalCopyOutOfDate. Without a current version the match fails and
// the answer is true.
bool CFileEntity::IsModifiedWithoutCheckOut() {
  if (IsCheckedOutByCurrentUser()) return false;
  const CCoreString path = GetWorkingFilePath();
  if (path.IsEmpty() || !FileExists(path) || IsFileReadOnly(path)) return false;
  return !LocalCopyMatches(GetCurrentVersion(false));
}

bool CFileEntity::IsLocalCopyOutOfDate() {
  if (IsCheckedOutByCurrentUser()) return false;
  const CCoreString path = GetWorkingFilePath();
  if (path.IsEmpty() || !FileExists(path) || !IsFileReadOnly(path)) return false;
  return !LocalCopyMatches(GetCurrentVersion(false));
}

// Compares the copy under the name the file had at the label's time with the version found for
// that label. A version that is not found matches nothing, so a writable copy then counts as
// modified.
bool CFileEntity::IsLocalCopyModifiedSince(const CLabelEntity* label) {
  if (IsCheckedOutByCurrentUser() || label == nullptr) return false;
  const CCoreString path = GetWorkingFilePathAtLabel(label);
  if (path.IsEmpty() || !FileExists(path) || IsFileReadOnly(path)) return false;
  return !CopyAtPathMatches(path, FindVersionAtLabel(label, false), false);
}

// Needs only a usable path; the local file need not exist yet.
bool CFileEntity::CanEditAsText() const {
  return IsTextByExtension() && project != nullptr && project->IsWritable() && !GetWorkingFilePath().IsEmpty();
}

namespace {

bool SetCopyAttributes(const CCoreString& target, bool readOnly) {
  if (readOnly) return MakeFileReadOnly(target);
  return MakeFileWritable(target);
}

}  // namespace

// Brings the version to folder with the wanted attribute. A matching copy only gets its times and
// attribute set, which saves fetching the content; otherwise the whole file is written anew.
bool CFileEntity::WriteVersionToFolder(CFileVersionEntity* version, const CCoreString& folder, bool readOnly) {
  if (project == nullptr || GetDataManager() == nullptr || version == nullptr || folder.IsEmpty()) return false;
  // The match test, the times and the attributes all address the target,
  // so that a caller with another folder gets a whole copy there.
  const CCoreString target = FilePathIn(folder, GetResolvedName());
  if (target.IsEmpty()) return false;
  // The result is not tested: if the folder cannot be made, the write below fails and reports it.
  CreateFolderPath(GetParentFolder(target));
  if (CopyAtPathMatches(target, version, false)) {
    // SetTimesOnFile opens the file for reading and writing, so a read-only copy must be made
    // writable first. SetCopyAttributes puts the wanted attribute back at the end.
    MakeFileWritable(target);
    (void)version->SetTimesOnFile(target);
  } else if (!version->WriteContentToFile(target)) {
    return false;
  }
  return SetCopyAttributes(target, readOnly);
}

bool CFileEntity::WriteVersionToWorkingFolder(CFileVersionEntity* version, bool readOnly) {
  if (project == nullptr) return false;
  return WriteVersionToFolder(version, project->effectiveWorkingFolder, readOnly);
}

// Decides whether the user's edits may be overwritten. A file not checked out gets a read-only
// copy and a forced call a writable one. An overridden working folder gets a read-only copy even
// when checked out. Otherwise an existing copy is kept.
bool CFileEntity::GetVersionIntoWorkingFolder(CFileVersionEntity* version, bool force) {
  if (!IsCheckedOutByCurrentUser()) return WriteVersionToWorkingFolder(version, true);
  if (force) return WriteVersionToWorkingFolder(version, false);
  if (project != nullptr && project->IsWorkingFolderOverridden()) return WriteVersionToWorkingFolder(version, true);
  const CCoreString path = GetWorkingFilePath();
  // Keeping the checked-out copy counts as success, so true does not mean that version is now on
  // disk.
  if (!path.IsEmpty() && FileExists(path)) return true;
  return WriteVersionToWorkingFolder(version, false);
}

void CFileEntity::GetVersionIntoWorkingFolderInWindow(CClientRequestWindow& window, CFileVersionEntity* version,
                                                      const bool* stop, std::function<void(bool)> done) {
  // The choices of GetVersionIntoWorkingFolder; only a copy that needs new
  // content goes through the window.
  bool readOnly = true;
  if (IsCheckedOutByCurrentUser() && (project == nullptr || !project->IsWorkingFolderOverridden())) {
    const CCoreString path = GetWorkingFilePath();
    if (!path.IsEmpty() && FileExists(path)) {
      // Queued rather than called at once, so that done runs in the window's order. Once *stop is
      // true done is not called at all, so the caller must not wait for it.
      window.Then([stop, done] {
        if (!*stop) done(true);
      });
      return;
    }
    readOnly = false;
  }
  WriteVersionToWorkingFolderInWindow(window, version, readOnly, stop, std::move(done));
}

// The flag behind stop must outlive the queued work, which reads it only when its turn comes.
void CFileEntity::WriteVersionToWorkingFolderInWindow(CClientRequestWindow& window, CFileVersionEntity* version,
                                                      bool readOnly, const bool* stop, std::function<void(bool)> done) {
  const CCoreString target =
      project != nullptr && !project->effectiveWorkingFolder.IsEmpty() && GetDataManager() != nullptr &&
              version != nullptr
          ? FilePathIn(project->effectiveWorkingFolder, GetResolvedName())
          : CCoreString();
  // An unusable target also goes to the synchronous write, which fails on it and so passes false
  // to done. A matching copy needs no fetch, only its times and attribute.
  if (target.IsEmpty() || CopyAtPathMatches(target, version, false)) {
    window.Then([this, version, readOnly, stop, done] {
      if (!*stop) done(WriteVersionToWorkingFolder(version, readOnly));
    });
    return;
  }
  (void)CreateFolderPath(GetParentFolder(target));
  // The attribute is set only after a successful write, since until then the target may be missing
  // or hold older content.
  version->WriteContentToFileInWindow(window, target, stop, [target, readOnly, done](bool written) {
    done(written && SetCopyAttributes(target, readOnly));
  });
}
