#pragma once
// CCoreDBVersionControllerEntry: what the version controller knows of one
// version data file of the database: its file number (which gives its name,
// "FileData/Version_000000001.dat"), the repository record that keeps the
// number (its entity id and data reference), its CCoreDBVersionDataFile, and
// when the controller last used it, by which the least recently used file is
// closed. Created by the controller for a project's first stored version, or
// loaded from the version-control index at database open and attached.
//
// Thread safety: none; used on the database's transaction thread. The last
// use is read under the controller's lock when it looks for the file to close.

#include <cstdint>

#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"
#include "storage/CoreDBVersionDataFile.h"

class CCoreDBVersionController;

class CCoreDBVersionControllerEntry : public CCoreDBEntityBase {
 public:
  explicit CCoreDBVersionControllerEntry(int32_t fileNumber = -1);
  // Closes the file.
  ~CCoreDBVersionControllerEntry() override;

  CCoreDBVersionControllerEntry(const CCoreDBVersionControllerEntry&) = delete;
  CCoreDBVersionControllerEntry& operator=(const CCoreDBVersionControllerEntry&) = delete;

  [[nodiscard]] int32_t GetFileNumber() const { return m_fileNumber; }
  void SetFileNumber(int32_t fileNumber) { m_fileNumber = fileNumber; }
  // The offset of the entry's record in the repository file.
  [[nodiscard]] int64_t GetDataReference() const { return m_dataReference; }
  void SetDataReference(int64_t dataReference) { m_dataReference = dataReference; }

  // Links the entry to its controller and database (both borrowed).
  void Link(CCoreDBVersionController* controller, CCoreDBVersionDataOwner* database);
  [[nodiscard]] CCoreDBVersionController* GetController() const { return m_controller; }

  [[nodiscard]] CCoreDBVersionDataFile& GetFile() { return m_file; }
  [[nodiscard]] const CCoreDBVersionDataFile& GetFile() const { return m_file; }

  [[nodiscard]] QVFileTime GetLastUse() const { return m_lastUse; }
  void SetLastUse(QVFileTime time) { m_lastUse = time; }

  // The path of the entry's file; false (path emptied) without a controller
  // or database. REQUIRES: path is not null.
  bool GetFileName(CCoreString* path) const;
  // The file has opened: joins the controller's open list.
  void MarkOpen();
  // The file has closed: leaves the controller's open list.
  void LeaveOpenList();
  // The file was written after its last flush to disk: the controller's
  // next FlushFilesToDisk flushes it.
  void NoteUnflushedWrites();

 private:
  int64_t m_dataReference = 0;
  int32_t m_fileNumber = -1;
  CCoreDBVersionController* m_controller = nullptr;
  QVFileTime m_lastUse = 0;
  // Last, so that it goes first and can still reach the entry as it closes.
  CCoreDBVersionDataFile m_file;
};
