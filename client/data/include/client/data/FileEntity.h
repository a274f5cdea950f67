#pragma once
// CFileEntity: one file of a project, with its versions (oldest first) and
// rename and move records, as the data server reports them, its names and
// existence in time, its check-out state, the version lookups and its
// history. The project owns it; it leaves the database interface's cache
// when destroyed. The local copy, check-out and check-in are in
// FileEntityLocalCopy.cpp and its neighbours.
//
// File record (106 bytes, then the name and the comment as texts):
//   offset  size  field
//   8       8     file id (the entity's id)
//   20      8     creator id
//   28      8     second user id
//   36      8     check-out holder id
//   44      1     checked out
//   45      1     deleted
//   46      8     FILETIME check-out time
//   54      8     FILETIME creation time
//   62      8     FILETIME deletion time
//   70      8     FILETIME modification time
//   98      8     origin id
// The bytes not listed are not read.
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/data/FileVersionEntity.h"
#include "client/data/MoveDataEntity.h"
#include "client/data/RenameDataEntity.h"
#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CClientReplyReader;
class CClientRequestWindow;
class CDataManager;
class CDatabaseInterface;
class CFileHistory;
class CLabelEntity;
class CProjectEntity;

class CFileEntity : public CCoreDBEntityBase {
 public:
  static constexpr int64_t kRecordSize = 106;

  CFileEntity();
  ~CFileEntity() override;

  CFileEntity(const CFileEntity&) = delete;
  CFileEntity& operator=(const CFileEntity&) = delete;

  // Fills the fields of the record table from the record at offset of
  // reader. False, nothing changed, when the 106 bytes do not fit.
  [[nodiscard]] bool FillFromRecord(const CClientReplyReader& reader, int64_t offset);

  // Links version to this file at the end of the list; false for null.
  bool AddVersionEntity(std::unique_ptr<CFileVersionEntity> version);
  // Unlinks version and hands it back; null when it is not in the list.
  [[nodiscard]] std::unique_ptr<CFileVersionEntity> RemoveVersionEntity(const CFileVersionEntity* version);
  void DeleteAllVersions();
  // Builds a version from a version record at offset of reader and the two
  // texts that came with it, and appends it; the added version, null when
  // the record does not fit.
  CFileVersionEntity* AddVersionFromRecord(const CClientReplyReader& reader, int64_t offset,
                                           const CCoreString& comment, const CCoreString& userName);

  [[nodiscard]] const std::vector<std::unique_ptr<CFileVersionEntity>>& GetVersions() const { return m_versions; }
  [[nodiscard]] const std::vector<std::unique_ptr<CRenameDataEntity>>& GetRenameRecords() const {
    return m_renameRecords;
  }
  std::vector<std::unique_ptr<CRenameDataEntity>>& RenameRecords() { return m_renameRecords; }
  [[nodiscard]] const std::vector<std::unique_ptr<CMoveDataEntity>>& GetMoveRecords() const { return m_moveRecords; }

  // The project's data manager and database interface; null without.
  [[nodiscard]] CDataManager* GetDataManager() const;
  [[nodiscard]] CDatabaseInterface* GetDatabaseInterface() const;

  // --- identity and names ------------------------------------------------------
  // The origin id when set, else the own id.
  [[nodiscard]] int64_t GetOriginId() const;
  // The name at the database's name-resolution time; the stored name
  // without a database interface or rename records.
  [[nodiscard]] CCoreString GetResolvedName() const;
  // GetResolvedName at time; the resolution time is restored afterwards.
  [[nodiscard]] CCoreString GetNameAtTime(QVFileTime time) const;
  // The project's full path, "", the stored name.
  [[nodiscard]] CCoreString GetDatabasePath() const;
  // The database name, "", the project's full path, "".
  [[nodiscard]] CCoreString GetDatabaseFolderPath() const;
  [[nodiscard]] bool MatchesPatterns(const CCoreString& patterns) const;
  // False for the names of programs and libraries.
  [[nodiscard]] bool IsTextByExtension() const;
  [[nodiscard]] CProjectEntity* FindBranchAncestor() const;
  [[nodiscard]] CCoreString GetBranchAncestorName() const;
  // Date and time of the check-out; empty when not checked out.
  [[nodiscard]] CCoreString GetCheckOutTimeText() const;

  // --- check-out state -----------------------------------------------------------
  [[nodiscard]] bool IsCheckedOutByCurrentUser() const;

  // --- versions --------------------------------------------------------------------
  // Re-reads the version records (180); true when a version came.
  bool ReloadVersions();
  // The server's modification time (178; now when it cannot be had)
  // becomes the recorded one.
  void RefreshModificationTime();
  // The same through window: now at once, the server's time when its reply
  // has been handled. REQUIRES: the file outlives the window's handling.
  void RefreshModificationTimeInWindow(CClientRequestWindow& window);
  // Reloads the versions when the server's modification time is later than
  // the recorded one; nothing below a workspace. True when reloaded.
  bool RefreshVersionsIfChanged();
  [[nodiscard]] CFileVersionEntity* FindVersionById(int64_t id, bool refresh);
  [[nodiscard]] CFileVersionEntity* FindVersionByNumber(int32_t number) const;
  // The last version checked in at or before time; null when the first is
  // later, or without project or data manager.
  [[nodiscard]] CFileVersionEntity* FindVersionAsOf(QVFileTime time, bool refresh);
  // As FindVersionAsOf; a time at or before the creation gives the first.
  [[nodiscard]] CFileVersionEntity* FindVersionAtTime(QVFileTime time, bool refresh);
  [[nodiscard]] CFileVersionEntity* FindVersionAtLabel(const CLabelEntity* label, bool refresh);
  // The newest version; while the project is in a merge, the version as
  // of the branch ancestor's active merge time.
  [[nodiscard]] CFileVersionEntity* GetCurrentVersion(bool refresh);
  [[nodiscard]] int32_t GetCurrentContentKind();
  // The current version's last-write time; now without a version.
  [[nodiscard]] QVFileTime GetCurrentVersionWriteTime();
  [[nodiscard]] CCoreString GetCurrentVersionWriteTimeText();
  // Labels later than the creation, then the versions oldest first; false
  // when history refused one or there is no project.
  bool FillHistory(CFileHistory* history);
  // QueryFileHasLaterLabel: a label of the project is newer than the file.
  [[nodiscard]] bool HasLaterLabel();

  // --- existence in time -------------------------------------------------------------
  [[nodiscard]] QVFileTime GetEffectiveCreationTime() const;
  [[nodiscard]] bool ExistedAt(QVFileTime time) const;
  [[nodiscard]] bool ExistedAtLabel(const CLabelEntity* label) const;
  // Deleted now.
  void MarkDeleted();

  // --- rename and move records -----------------------------------------------------------
  // Takes record as kind 2 of this file; false (freed) for null.
  bool AddRenameRecord(std::unique_ptr<CRenameDataEntity> record);
  // As AddRenameRecord, and the record gets the data manager, project and
  // this file's id; needs a project with a data manager.
  bool AddRenameRecordForFile(std::unique_ptr<CRenameDataEntity> record);
  [[nodiscard]] CRenameDataEntity* FindRenameRecord(int64_t id) const;
  void DeleteRenameRecords();
  // Drops the records and reads them again (174); true when any came.
  bool ReloadRenameRecords();
  bool AddMoveRecord(std::unique_ptr<CMoveDataEntity> record);
  void DeleteMoveRecords();

  // --- local copy (no request) -----------------------------------------------------------
  // The project's effective folder plus the resolved name; empty without a
  // folder, and for a name that is not one safe path step (empty, ".",
  // "..", or holding '/', '\', ':' or a control character), so that
  // nothing is ever read or written outside the working folder.
  [[nodiscard]] CCoreString GetWorkingFilePath() const;
  // Sets the database's name-resolution time to the label's, then
  // GetWorkingFilePath; empty without a label.
  [[nodiscard]] CCoreString GetWorkingFilePathAtLabel(const CLabelEntity* label);
  // Resets the name-resolution time to now; whether the local copy exists.
  [[nodiscard]] bool ExistsInWorkingFolder();
  // The project's folder was there last time, but the local copy is not.
  [[nodiscard]] bool IsMissingLocally() const;
  [[nodiscard]] bool CanOpenLocalCopy() const;
  // No write bit (also for a copy that cannot be looked at).
  [[nodiscard]] bool IsLocalCopyReadOnly() const;
  // Every write bit taken away; the owner's write bit given.
  bool MakeLocalCopyReadOnly() const;
  bool MakeLocalCopyWritable() const;
  // 0 and empty without a local copy.
  [[nodiscard]] QVFileTime GetLocalWriteTime() const;
  [[nodiscard]] CCoreString GetLocalFileTimeText() const;
  // Whether the local copy holds version: equal size, then equal
  // last-write second (taken as unchanged without reading) or equal CRC-32.
  // With byContent the CRC-32 is always compared: for the decisions that
  // release or skip a check-out, which must not trust restored times.
  [[nodiscard]] bool LocalCopyMatches(const CFileVersionEntity* version, bool byContent = false) const;
  // LocalCopyMatches with GetCurrentVersion (refresh); false without one.
  [[nodiscard]] bool IsLocalCopyCurrent(bool refresh, bool byContent = false);
  [[nodiscard]] bool IsModifiedWithoutCheckOut();
  [[nodiscard]] bool IsLocalCopyOutOfDate();
  // False for a file the user has checked out; else the copy at the
  // label-time path exists, is writable and differs from the version of
  // the label's time.
  [[nodiscard]] bool IsLocalCopyModifiedSince(const CLabelEntity* label);
  // Text by extension, the project writable, and a working path.
  [[nodiscard]] bool CanEditAsText() const;

  // --- writing versions ------------------------------------------------------------------
  // Writes version as folder plus the resolved name (folders made): a copy
  // there that already matches only gets the version's times; otherwise the
  // content replaces it (CFileVersionEntity::WriteContentToFile, which
  // leaves the old copy whole on failure). With readOnly the copy is then
  // made read-only, else left writable. False without project, data
  // manager, version or folder, for an unsafe name, or when the write or
  // the attribute change failed.
  bool WriteVersionToFolder(CFileVersionEntity* version, const CCoreString& folder, bool readOnly);
  bool WriteVersionToWorkingFolder(CFileVersionEntity* version, bool readOnly);
  // For a file the user has checked out: force writes it writable; an
  // overridden folder read-only; an existing copy is kept (true); no copy
  // writable. Every other file is written read-only.
  bool GetVersionIntoWorkingFolder(CFileVersionEntity* version, bool force);
  // GetVersionIntoWorkingFolder without force through window: content the
  // copy needs is asked for now and the copy written when its turn comes
  // among the window's handlers; done gets the result. Nothing is written
  // and done is not called when *stop is true by then. REQUIRES: the file,
  // version and stop outlive the window's handling.
  void GetVersionIntoWorkingFolderInWindow(CClientRequestWindow& window, CFileVersionEntity* version, const bool* stop,
                                           std::function<void(bool)> done);
  // WriteVersionToWorkingFolder through window, as above.
  void WriteVersionToWorkingFolderInWindow(CClientRequestWindow& window, CFileVersionEntity* version, bool readOnly,
                                           const bool* stop, std::function<void(bool)> done);

  // --- check-out and check-in ------------------------------------------------------------
  // 5 deleted; 7 already checked out (by anybody), no project, data manager
  // or current version, or nothing sent; 6 the server accepted but the
  // version could not be written (the flag stays clear); else the server's
  // code of CheckOutFile, 0 and 3 meaning checked out to this user.
  int32_t CheckOut(bool writeLocalCopy, bool refresh);
  // UndoCheckOutFile for a file the user holds; with replaceLocalCopy
  // the current version is written back read-only.
  bool UndoCheckOut(bool replaceLocalCopy, bool refresh);
  // An unchanged copy (by CRC-32) or a missing one releases the check-out
  // and gets the current version back; a changed one becomes a new version.
  // False leaves the file checked out and its copy untouched; that includes
  // a check-in the server refuses because another user holds the file.
  bool CheckIn(const CCoreString& comment, bool refresh);
  // CheckIn through window, without refresh: a new version goes out now
  // and done gets CheckIn's result once its reply has been handled; what
  // needs no new version is done at once. REQUIRES: the file outlives the
  // window's handling of the reply.
  void CheckInInWindow(CClientRequestWindow& window, const CCoreString& comment,
                       const std::function<void(bool)>& done);
  // Reads the file at path, checks it in as a new version (160) and caches
  // its block; the version, owned by this file; null on any failure (then
  // no version is added).
  CFileVersionEntity* AddVersionFromFile(const CCoreString& path, const CCoreString& comment);
  // The same through window: the check-in goes out now and done gets the
  // version (null on any failure) when its reply has been handled.
  // REQUIRES: the file outlives the window's handling of the reply.
  void AddVersionFromFileInWindow(CClientRequestWindow& window, const CCoreString& path, const CCoreString& comment,
                                  const std::function<void(CFileVersionEntity*)>& done);
  // The appliers of the project-wide results (CheckOutProject,
  // UndoCheckOutProject); each true when it applied and wrote.
  bool ApplyCheckOut(QVFileTime time);
  // ApplyCheckOut through window: the copy is written, and the file
  // checked out, when its content's turn comes; done gets the result.
  // REQUIRES: the file outlives the window's handling.
  void ApplyCheckOutInWindow(CClientRequestWindow& window, QVFileTime time, std::function<void(bool)> done);
  bool RestoreMissingCheckedOutCopy(QVFileTime time);
  bool RewriteCheckedOutCopy();
  bool ApplyUndoCheckOut();

  CProjectEntity* project = nullptr;
  CCoreString name;
  CCoreString comment;
  uint8_t checkedOut = 0;
  QVFileTime checkOutTime = 0;
  QVFileTime creationTime = 0;
  QVFileTime deletionTime = 0;
  QVFileTime modificationTime = 0;
  uint8_t deleted = 0;
  int64_t creatorId = -1;
  int64_t secondUserId = -1;
  int64_t holderId = -1;
  int64_t originId = -1;

 private:
  // The end of a check-in that made a version or released the file; with
  // a window the modification time is asked for through it.
  void FinishCheckIn(CClientRequestWindow* window = nullptr);
  // The logged-in user becomes the holder since time and the current
  // version is written writable; checked out when written.
  bool TakeCheckOut(QVFileTime time);

  std::vector<std::unique_ptr<CFileVersionEntity>> m_versions;
  std::vector<std::unique_ptr<CRenameDataEntity>> m_renameRecords;
  std::vector<std::unique_ptr<CMoveDataEntity>> m_moveRecords;
};
