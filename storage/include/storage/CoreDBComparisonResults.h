#pragma once
// Result entries of a project-tree comparison: one entry per change found
// (an added, renamed or deleted project or file, or a file's new version),
// and the conflict the project-tree merge finds between two such entries.
// Made by CCoreDBHierarchyComparisonManager, read by the data server and
// the project-tree merge.
// Thread safety: none; an entry belongs to the manager that lists it.

#include <cstdint>

#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"

class CCoreDBHierarchyComparisonManager;

// The unbased relation data an entry carries for the merge.
class CCoreDBHierarchyComparisonUnbasedDataEntry {
 public:
  CCoreDBHierarchyComparisonUnbasedDataEntry() = default;
  virtual ~CCoreDBHierarchyComparisonUnbasedDataEntry();

  int64_t m_unbasedPartnerId = kNoneId;
  bool m_sameFirstVersion = false;
  bool m_open = true;
};

class CCoreDBComparisonResultsBase {
 public:
  static constexpr int32_t kLevelProject = 0;
  static constexpr int32_t kLevelFile = 1;
  static constexpr int32_t kChangeAdd = 0;
  static constexpr int32_t kChangeRename = 1;
  static constexpr int32_t kChangeDelete = 2;
  static constexpr int32_t kChangeFile = 4;
  static constexpr int32_t kNoAccess = 3;
  // Indexes into m_flags that the merge uses.
  static constexpr int32_t kFlagInConflict = 0;
  static constexpr int32_t kFlagHandled = 2;
  static constexpr int32_t kFlagNew = 3;

  virtual ~CCoreDBComparisonResultsBase();
  CCoreDBComparisonResultsBase(const CCoreDBComparisonResultsBase&) = delete;
  CCoreDBComparisonResultsBase& operator=(const CCoreDBComparisonResultsBase&) = delete;

  // The id of the entity that changed.
  [[nodiscard]] int64_t GetKey() const;
  // The entity's origin when known, else its key.
  [[nodiscard]] int64_t GetBaseOrKey() const;
  [[nodiscard]] bool IsAddedFile() const { return m_level == kLevelFile && m_changeType == kChangeAdd; }
  [[nodiscard]] bool IsAddedProject() const { return m_level == kLevelProject && m_changeType == kChangeAdd; }
  // The keyed entity's name at time; empty without an owner or a database.
  [[nodiscard]] CCoreString GetNameAtTime(QVFileTime time) const;
  [[nodiscard]] bool HasUnbasedPartner() const { return m_unbasedData.m_unbasedPartnerId != kNoneId; }
  [[nodiscard]] bool HasOpenUnbasedPartner() const { return HasUnbasedPartner() && m_unbasedData.m_open; }
  [[nodiscard]] bool IsInConflict() const { return m_flags[kFlagInConflict]; }
  [[nodiscard]] bool IsHandled() const { return m_flags[kFlagHandled]; }
  [[nodiscard]] bool IsNew() const { return m_flags[kFlagNew]; }

  CCoreDBHierarchyComparisonManager* m_owner = nullptr;
  int32_t m_level = kLevelProject;
  int32_t m_changeType = kChangeAdd;
  int64_t m_firstId = kNoneId;
  int64_t m_secondId = kNoneId;
  int64_t m_parentId = kNoneId;
  int64_t m_entityOriginId = kNoneId;
  int64_t m_baseId = kNoneId;
  int64_t m_movedFromId = kNoneId;
  QVFileTime m_changeTime;
  QVFileTime m_moveTime;
  // The first four belong to the merge; the last marks a move.
  bool m_flags[4] = {false, false, false, false};
  bool m_moved = false;
  CCoreDBHierarchyComparisonUnbasedDataEntry m_unbasedData;
  int32_t m_projectAccess = kNoAccess;
  int32_t m_parentAccess = kNoAccess;

 protected:
  explicit CCoreDBComparisonResultsBase(int32_t changeType);
};

class CCoreDBComparisonResultsAdd : public CCoreDBComparisonResultsBase {
 public:
  CCoreDBComparisonResultsAdd() : CCoreDBComparisonResultsBase(kChangeAdd) {}
};

class CCoreDBComparisonResultsRename : public CCoreDBComparisonResultsBase {
 public:
  CCoreDBComparisonResultsRename() : CCoreDBComparisonResultsBase(kChangeRename) {}
};

class CCoreDBComparisonResultsDelete : public CCoreDBComparisonResultsBase {
 public:
  CCoreDBComparisonResultsDelete() : CCoreDBComparisonResultsBase(kChangeDelete) {}
};

class CCoreDBComparisonResultsFileChange : public CCoreDBComparisonResultsBase {
 public:
  CCoreDBComparisonResultsFileChange() : CCoreDBComparisonResultsBase(kChangeFile) {}
};

// A conflict between an entry of each side, and how the client resolved it.
class CCoreDBComparisonResultsConflict {
 public:
  CCoreDBComparisonResultsConflict() = default;
  virtual ~CCoreDBComparisonResultsConflict();
  CCoreDBComparisonResultsConflict(const CCoreDBComparisonResultsConflict&) = delete;
  CCoreDBComparisonResultsConflict& operator=(const CCoreDBComparisonResultsConflict&) = delete;

  int32_t m_kind = 0;
  CCoreDBComparisonResultsBase* m_source = nullptr;
  CCoreDBComparisonResultsBase* m_target = nullptr;
  int32_t m_resolution = 0;
  CCoreString m_text;
};
