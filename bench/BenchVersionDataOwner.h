#pragma once
// The smallest database a version data file needs in a benchmark: a folder
// and format 1.6, with no records kept of the files it makes.
//
// Thread safety: none needed; one benchmark thread.

#include <string>

#include "foundation/CoreString.h"
#include "storage/CoreDBVersionControllerEntry.h"
#include "storage/CoreDBVersionDataOwner.h"

class CBenchDatabase : public CCoreDBVersionDataOwner {
 public:
  explicit CBenchDatabase(const std::string& folder) : m_folder(folder.c_str()) {}
  [[nodiscard]] CCoreString GetDatabaseFolder() const override { return m_folder; }
  [[nodiscard]] int32_t GetDatabaseMajorVersion() const override { return 1; }
  [[nodiscard]] int32_t GetDatabaseMinorVersion() const override { return 6; }
  [[nodiscard]] bool AddVersionControllerRecords(CCoreDBVersionControllerEntry& /*entry*/) override { return true; }
  bool MarkVersionControllerRecordDeleted(const CCoreDBVersionControllerEntry& /*entry*/) override { return true; }

 private:
  CCoreString m_folder;
};
