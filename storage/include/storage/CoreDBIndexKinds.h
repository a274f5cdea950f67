#pragma once
// The seventeen index kinds of a version database: one index file per kind
// of entity, all in the format of CCoreDBIndexFileManager, differing only in
// their file name and in what a record's three fields stand for. The entity
// file manager owns the first ten, the text and accumulation stores derive
// from theirs, and the change-set store owns the last five. Every id of
// every kind comes from the database's one id counter, so ids are unique
// across kinds; the activity-entity index reuses the activity ids and the
// accumulation index the project ids.
//
// Data references point into "HierarchyData.dat" unless said otherwise.
//
// Each kind adds no data: GetFileName gives its kFileName; everything else is
// CCoreDBIndexFileManager's.
//
// Thread safety: as CCoreDBIndexFileManager.

#include "foundation/CoreString.h"
#include "storage/CoreDBIndexFileManager.h"

// "ProjectIndex.dat", owned by the entity file manager.
//   id: project id; parent: parent project; none for a root project; data reference: offset of the project
//   record (kind 1) in "HierarchyData.dat".
class CProjectIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "ProjectIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "FileIndex.dat", owned by the entity file manager.
//   id: file id; parent: the project holding the file; data reference: offset of the file record (kind 2).
class CFileIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "FileIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "FileVersionIndex.dat", owned by the entity file manager.
//   id: file version id; parent: the file; data reference: offset of the file-version record (kind 3).
class CFileVersionIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "FileVersionIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "LabelIndex.dat", owned by the entity file manager.
//   id: label id; parent: the labelled project or file; data reference: offset of the label record (kind 4).
class CLabelIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "LabelIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "VersionControlIndex.dat", owned by the entity file manager.
//   id: id of a version data file entry; parent: none; data reference: offset of the version-data-file
//   record (kind 5).
class CVersionControlIndexManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "VersionControlIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "BranchIndex.dat", owned by the entity file manager.
//   id: branch record id; parent: the project; data reference: offset of the branch record (kind 6).
class CBranchDataIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "BranchIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "MergeIndex.dat", owned by the entity file manager.
//   id: merge record id; parent: the project; data reference: offset of the merge record (kind 7).
class CMergeDataIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "MergeIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "RenameIndex.dat", owned by the entity file manager.
//   id: rename record id; parent: the project or file whose name changed; data reference: offset of the
//   rename record (kind 8).
class CRenameDataIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "RenameIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "UnbasedIndex.dat", owned by the entity file manager.
//   id: unbased record id; parent: the entity the record belongs to; data reference: offset of the unbased
//   record (kind 9).
class CUnbasedDataIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "UnbasedIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "MoveIndex.dat", owned by the entity file manager.
//   id: move record id; parent: one of the two entities of the move; data reference: offset of the move
//   record (kind 14).
class CMoveDataIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "MoveIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "TextDataIndex.dat", owned by the base of the text store.
//   id: text id; parent: the same text id; data reference: offset of the text record in "TextData.dat".
class CTextDataIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "TextDataIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "AccumulationIndex.dat", owned by the base of the accumulation store.
//   id: project id; parent: none (the record itself holds the parent); data reference: offset of the 32-byte
//   record in "AccumulationData.dat".
class CCoreDBAccumulationDataIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "AccumulationIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "ChangeSetCategoryIndex.dat", owned by the change-set store.
//   id: category id; parent: parent category; none at the root; data reference: offset of the category record
//   (kind 10) in "ChangeSetData.dat".
class CCoreDBChangeSetCategoryIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "ChangeSetCategoryIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "ChangeSetIndex.dat", owned by the change-set store.
//   id: change set id; parent: its category; data reference: offset of the change-set record (kind 11).
class CCoreDBChangeSetIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "ChangeSetIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "ChangeSetActivityIndex.dat", owned by the change-set store.
//   id: activity id; parent: the change set, or the group activity it is nested in; data reference: offset of
//   the activity record (kind 12).
class CCoreDBChangeSetActivityIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "ChangeSetActivityIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "ChangeSetActivityEntityIndex.dat", owned by the change-set store.
//   id: activity id; parent: the entity the activity concerns; data reference: 0 (no record of its own).
class CCoreDBChangeSetActivityEntityIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "ChangeSetActivityEntityIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};

// "ChangeSetAssociationIndex.dat", owned by the change-set store.
//   id: association record id; parent: the change set owning the record; data reference: offset of the
//   association record (kind 13).
class CCoreDBChangeSetAssociationIndexFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kFileName = "ChangeSetAssociationIndex.dat";
  [[nodiscard]] CCoreString GetFileName() const override;
};
