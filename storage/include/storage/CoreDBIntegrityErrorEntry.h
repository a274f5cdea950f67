#pragma once
// CCoreDBIntegrityErrorEntry: one inconsistency that the integrity check
// (CCoreDBIntegrityManager) found in a version database: what is wrong, in
// which record of which store. The manager owns its entries; the data
// server reads their count after a run.
//
// Kinds:
//   0  a stored version's contents fail verification
//   1  a record is unreadable, of the wrong kind, lacks a required text or
//      names something that does not exist
//   2  a version data file is missing or a version-control record is unusable
//   3  a change-set store record is wrong
// Entity codes: 0 project, 1 file, 2 file version, 3 version-control
// record, 4 label, 5 branch, 6 merge, 7 accumulated project totals,
// 8 stored text, 9 rename, 10 change-set category, change set or activity,
// 11 change-set association, 12 unbased data, 13 move.
//
// Thread safety: a plain record; used with its manager.

#include <cstdint>

#include "foundation/CoreString.h"
#include "foundation/EntityId.h"

class CCoreDBIndexFileManager;

enum : int32_t {
  kIntegrityBadContents = 0,
  kIntegrityBadRecord = 1,
  kIntegrityVersionData = 2,
  kIntegrityChangeSet = 3,
};

enum : int32_t {
  kIntegrityCodeProject = 0,
  kIntegrityCodeFile = 1,
  kIntegrityCodeFileVersion = 2,
  kIntegrityCodeVersionControl = 3,
  kIntegrityCodeLabel = 4,
  kIntegrityCodeBranch = 5,
  kIntegrityCodeMerge = 6,
  kIntegrityCodeAccumulation = 7,
  kIntegrityCodeText = 8,
  kIntegrityCodeRename = 9,
  kIntegrityCodeChangeSet = 10,
  kIntegrityCodeAssociation = 11,
  kIntegrityCodeUnbased = 12,
  kIntegrityCodeMove = 13,
};

class CCoreDBIntegrityErrorEntry {
 public:
  CCoreDBIntegrityErrorEntry() = default;
  virtual ~CCoreDBIntegrityErrorEntry() = default;

  int32_t kind = kIntegrityBadContents;
  // The project's name for code 0, the file's for code 1; empty otherwise.
  CCoreString nameText;
  // Kind 0: the version data file that holds the bad version.
  int32_t dataFileNumber = -1;
  int64_t entityId = kNoneId;
  // The store that holds the record (borrowed; valid until the database
  // is reopened). Null when none applies.
  const CCoreDBIndexFileManager* store = nullptr;
  int32_t entityCode = kIntegrityCodeProject;
  // Kind 0: the bad version and its file.
  int64_t versionId = kNoneId;
  int64_t fileId = kNoneId;
};
