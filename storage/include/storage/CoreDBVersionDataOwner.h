#pragma once
// What the version data files and their controller need from the database
// that owns them: the database folder (the files lie below it in
// "FileData/"), the database's format version (the reference for the
// version check and what a new file is stamped with), and the repository
// records of the controller's entries, which the entity file manager keeps.
// The database facade derives from it; tests give a stand-in.
//
// Thread safety: used on the database's transaction thread only.

#include <cstdint>

#include "foundation/CoreString.h"

class CCoreDBVersionControllerEntry;

class CCoreDBVersionDataOwner {
 public:
  virtual ~CCoreDBVersionDataOwner() = default;

  // The database folder, with or without its trailing '/'; empty while no
  // database is set.
  [[nodiscard]] virtual CCoreString GetDatabaseFolder() const = 0;
  // The database's format version: 1 and 6.
  [[nodiscard]] virtual int32_t GetDatabaseMajorVersion() const = 0;
  [[nodiscard]] virtual int32_t GetDatabaseMinorVersion() const = 0;

  // Files a new entry of the controller: gives it its entity id from the
  // database's id counter, appends its record (the file number) to the
  // repository and its index record, and sets its data reference. False
  // when any of it fails; the controller then destroys the entry.
  [[nodiscard]] virtual bool AddVersionControllerRecords(CCoreDBVersionControllerEntry& entry) = 0;
  // Marks the index record of an entry that the controller deletes as
  // deleted. False when it cannot.
  virtual bool MarkVersionControllerRecordDeleted(const CCoreDBVersionControllerEntry& entry) = 0;

 protected:
  CCoreDBVersionDataOwner() = default;
  CCoreDBVersionDataOwner(const CCoreDBVersionDataOwner&) = default;
  CCoreDBVersionDataOwner& operator=(const CCoreDBVersionDataOwner&) = default;
};
