#pragma once
// The records of a merge control file (CMergeControlFile) and the view of
// one merged file's records (CMergeControlFileEntry). The control file owns
// every record in its list, in file order; its maps and file entries only
// point at them. Each record writes its 8-byte head and payload and reads
// its payload; all integers are little-endian, ids two 32-bit halves, low
// half first.
//
// Record head: length (uint32), kind (uint32). The length written is the
// kind's table value below (24 for kinds 0-2, whose records are 16 bytes
// long); a reader takes a record only when the length is that value.
//
//   kind  class                                length  payload
//   0     CMergeControlEntryDatabase             24       8  database id
//   1     CMergeControlEntrySourceProject        24       8  source project id
//   2     CMergeControlEntryTargetProject        24       8  target project id
//   3     CMergeControlEntryStagingFolder       268     260  path, UTF-8, zero-padded
//   4     CMergeControlEntryContentStaged        10       2  staged flag, zero
//   5     CMergeControlEntryHierarchyConflict   316     308  project-tree conflict
//   6     CMergeControlEntryFileConflict         30      22  text conflict of a file
//   7     CMergeControlEntryFileContribution     64      56  content-merge entry
//   8     CMergeControlEntryMergeFileCRC         24      16  file id, 64-bit checksum
//   9     CMergeControlImageEntry                28      20  image merge state
//
// Kind 5:  0 First's FirstId (8) | 8 entity id (8) | 16 First's ItemType |
//          20 First's ChangeKind | 24 Second's FirstId (8) | 32 Second's
//          ItemType | 36 Second's ChangeKind | 40 Resolution | 44 Kind |
//          48 ResolvedName (260, UTF-8, zero-terminated and padded)
// Kind 6:  0 file id (8) | 8 number | 12 first value | 16 second value |
//          20 resolved | 21 zero
// Kind 7:  0 file id (8) | 8 number | 12 base start | 16 base end |
//          20 descendant start | 24 descendant start again | 28 merged
//          first | 32 merged last | 36 side | 40 block kind | 44 conflict
//          flag | 48-51 editor flags 1-4 | 52 conflict marker | 53 identical |
//          54 identical again | 55 zero
// Kind 9:  0 file id (8) | 8 conflict | 9 resolved | 10 identical | 11 zero |
//          12 checksum (8)
//
// Thread safety: none; records belong to their control file's thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"

class CMergeControlFile;

class CMergeControlEntryBase {
 public:
  static constexpr uint32_t kDatabase = 0;
  static constexpr uint32_t kSourceProject = 1;
  static constexpr uint32_t kTargetProject = 2;
  static constexpr uint32_t kStagingFolder = 3;
  static constexpr uint32_t kContentStaged = 4;
  static constexpr uint32_t kHierarchyConflict = 5;
  static constexpr uint32_t kFileConflict = 6;
  static constexpr uint32_t kFileContribution = 7;
  static constexpr uint32_t kMergeFileCRC = 8;
  static constexpr uint32_t kImage = 9;
  static constexpr uint32_t kKindCount = 10;
  static constexpr size_t kHeadSize = 8;
  // The longest text (bytes) a text field holds; one zero byte follows it.
  static constexpr size_t kMaxTextBytes = 259;

  // The table values of a kind; 0 for a kind outside the table.
  [[nodiscard]] static uint32_t LengthOfKind(uint32_t kind);
  [[nodiscard]] static size_t PayloadSizeOfKind(uint32_t kind);
  // A new, empty record of kind; null outside the table or without memory.
  [[nodiscard]] static std::unique_ptr<CMergeControlEntryBase> Make(uint32_t kind);

  explicit CMergeControlEntryBase(uint32_t kind) : m_length(LengthOfKind(kind)), m_kind(kind) {}
  virtual ~CMergeControlEntryBase();

  CMergeControlEntryBase(const CMergeControlEntryBase&) = delete;
  CMergeControlEntryBase& operator=(const CMergeControlEntryBase&) = delete;

  // Appends the head and the payload.
  void Write(std::vector<uint8_t>& out) const;
  // Reads the payload of PayloadSizeOfKind(m_kind) bytes; false when it is
  // malformed (a text without its zero byte), the record then unchanged.
  [[nodiscard]] virtual bool Read(const uint8_t* payload) = 0;

  uint32_t m_length;
  uint32_t m_kind;
  CMergeControlFile* m_owner = nullptr;

 protected:
  virtual void WritePayload(std::vector<uint8_t>& out) const = 0;
};

// Kinds 0, 1 and 2: one id.
class CMergeControlEntryId : public CMergeControlEntryBase {
 public:
  using CMergeControlEntryBase::CMergeControlEntryBase;
  ~CMergeControlEntryId() override;
  [[nodiscard]] bool Read(const uint8_t* payload) override;

  int64_t m_id = -1;

 protected:
  void WritePayload(std::vector<uint8_t>& out) const override;
};

class CMergeControlEntryDatabase : public CMergeControlEntryId {
 public:
  CMergeControlEntryDatabase() : CMergeControlEntryId(kDatabase) {}
  ~CMergeControlEntryDatabase() override;
};

class CMergeControlEntrySourceProject : public CMergeControlEntryId {
 public:
  CMergeControlEntrySourceProject() : CMergeControlEntryId(kSourceProject) {}
  ~CMergeControlEntrySourceProject() override;
};

class CMergeControlEntryTargetProject : public CMergeControlEntryId {
 public:
  CMergeControlEntryTargetProject() : CMergeControlEntryId(kTargetProject) {}
  ~CMergeControlEntryTargetProject() override;
};

class CMergeControlEntryStagingFolder : public CMergeControlEntryBase {
 public:
  CMergeControlEntryStagingFolder() : CMergeControlEntryBase(kStagingFolder) {}
  ~CMergeControlEntryStagingFolder() override;
  [[nodiscard]] bool Read(const uint8_t* payload) override;

  // Narrow, holding the path's UTF-8 bytes.
  CCoreString m_path;

 protected:
  void WritePayload(std::vector<uint8_t>& out) const override;
};

class CMergeControlEntryContentStaged : public CMergeControlEntryBase {
 public:
  CMergeControlEntryContentStaged() : CMergeControlEntryBase(kContentStaged) {}
  ~CMergeControlEntryContentStaged() override;
  [[nodiscard]] bool Read(const uint8_t* payload) override;

  uint8_t m_staged = 0;

 protected:
  void WritePayload(std::vector<uint8_t>& out) const override;
};

class CMergeControlEntryHierarchyConflict : public CMergeControlEntryBase {
 public:
  CMergeControlEntryHierarchyConflict() : CMergeControlEntryBase(kHierarchyConflict) {}
  ~CMergeControlEntryHierarchyConflict() override;
  [[nodiscard]] bool Read(const uint8_t* payload) override;
  // An unbased file conflict: the data server is not told of it.
  [[nodiscard]] bool IsKind4Conflict() const { return m_conflictKind == 4; }

  int64_t m_firstFirstId = -1;
  int64_t m_entityId = -1;
  int32_t m_firstItemType = 0;
  int32_t m_firstChangeKind = 0;
  int64_t m_secondFirstId = -1;
  int32_t m_secondItemType = 0;
  int32_t m_secondChangeKind = 0;
  int32_t m_resolution = 0;
  int32_t m_conflictKind = 0;
  // Narrow, holding the name's UTF-8 bytes.
  CCoreString m_resolvedName;

 protected:
  void WritePayload(std::vector<uint8_t>& out) const override;
};

class CMergeControlEntryFileConflict : public CMergeControlEntryBase {
 public:
  CMergeControlEntryFileConflict() : CMergeControlEntryBase(kFileConflict) {}
  ~CMergeControlEntryFileConflict() override;
  [[nodiscard]] bool Read(const uint8_t* payload) override;

  int64_t m_fileId = -1;
  int32_t m_number = 0;
  int32_t m_firstValue = 0;
  int32_t m_secondValue = 0;
  uint8_t m_resolved = 0;

 protected:
  void WritePayload(std::vector<uint8_t>& out) const override;
};

// The values of one entry of a file's automatic content merge, as
// AddContribution takes them.
struct CMergeControlContribution {
  int32_t number = 0;
  int32_t baseStart = 0;
  int32_t baseEnd = 0;
  int32_t descendantStart = 0;
  int32_t mergedFirst = 0;
  int32_t mergedLast = 0;
  int32_t side = 0;
  int32_t blockKind = 0;
  int32_t conflictFlag = 0;
  uint8_t identical = 0;
};

class CMergeControlEntryFileContribution : public CMergeControlEntryBase {
 public:
  CMergeControlEntryFileContribution() : CMergeControlEntryBase(kFileContribution) {}
  ~CMergeControlEntryFileContribution() override;
  [[nodiscard]] bool Read(const uint8_t* payload) override;

  int64_t m_fileId = -1;
  int32_t m_number = 0;
  int32_t m_baseStart = 0;
  int32_t m_baseEnd = 0;
  int32_t m_descendantStart = 0;
  int32_t m_descendantStartAgain = 0;
  int32_t m_mergedFirst = 0;
  int32_t m_mergedLast = 0;
  int32_t m_side = 0;
  int32_t m_blockKind = 0;
  int32_t m_conflictFlag = 0;
  // The merge editor's; stored and passed on unchanged.
  uint8_t m_editorFlags[4] = {1, 1, 1, 0};
  uint8_t m_conflictMarker = 0;
  uint8_t m_identical = 0;
  uint8_t m_identicalAgain = 0;

 protected:
  void WritePayload(std::vector<uint8_t>& out) const override;
};

class CMergeControlEntryMergeFileCRC : public CMergeControlEntryBase {
 public:
  CMergeControlEntryMergeFileCRC() : CMergeControlEntryBase(kMergeFileCRC) {}
  ~CMergeControlEntryMergeFileCRC() override;
  [[nodiscard]] bool Read(const uint8_t* payload) override;

  int64_t m_fileId = -1;
  uint64_t m_checksum = 0;

 protected:
  void WritePayload(std::vector<uint8_t>& out) const override;
};

class CMergeControlImageEntry : public CMergeControlEntryBase {
 public:
  CMergeControlImageEntry() : CMergeControlEntryBase(kImage) {}
  ~CMergeControlImageEntry() override;
  [[nodiscard]] bool Read(const uint8_t* payload) override;

  int64_t m_fileId = -1;
  uint8_t m_conflict = 0;
  uint8_t m_resolved = 0;
  uint8_t m_identical = 0;
  uint64_t m_checksum = 0;

 protected:
  void WritePayload(std::vector<uint8_t>& out) const override;
};

// The records of one merged file. Made by its control file, which owns it;
// it borrows the records.
class CMergeControlFileEntry {
 public:
  CMergeControlFileEntry(CMergeControlFile* owner, int64_t fileId) : m_owner(owner), m_fileId(fileId) {}
  virtual ~CMergeControlFileEntry();

  CMergeControlFileEntry(const CMergeControlFileEntry&) = delete;
  CMergeControlFileEntry& operator=(const CMergeControlFileEntry&) = delete;

  // Every conflict record has its resolved flag; true without any.
  [[nodiscard]] bool AreAllConflictsResolved() const;
  // Null when the file has no record of that number.
  [[nodiscard]] CMergeControlEntryFileConflict* GetConflict(int32_t number) const;
  [[nodiscard]] CMergeControlEntryFileContribution* GetContribution(int32_t number) const;
  // Sets the checksum here and in the kind 8 record; false without one.
  bool SetChecksum(uint64_t checksum);
  void ResolveAllConflicts();
  // Take the file's conflict (contribution) records out of the control
  // file's list and delete them.
  void RemoveConflicts();
  void RemoveContributions();
  // Editor flag 1 of every contribution is 0 (true without any).
  [[nodiscard]] bool AllContributionFlagsCleared() const;

  CMergeControlFile* m_owner;
  int64_t m_fileId;
  uint64_t m_checksum = 0;
  CMergeControlEntryMergeFileCRC* m_checksumRecord = nullptr;
  // By entry number; the last record read or added under a number.
  std::map<int32_t, CMergeControlEntryFileConflict*> m_conflicts;
  std::map<int32_t, CMergeControlEntryFileContribution*> m_contributions;
};
