#pragma once
// The records that some requests return beside the entities: the base
// CClientDataBase with its kind code, and its six kinds. The request layer
// fills them; the caller owns them for one request.
//
//   kind  class                                   filled by
//   0     CClientDataDatabase                     GetDatabaseRecord (108, 106)
//   1     CClientDataProjectSubcomponentManager   GetProjectContents
//   2     CClientDataFileModificationTimestamps   ListProjectFiles, 16-byte records
//   3     CClientDataProjectCheckOutAllFiles      CheckOutProject, 28-byte records
//   4     CClientDataProjectUndoCheckOut          UndoCheckOutProject, 20-byte records
//   5     CClientDataDBUser                       ListDatabaseUsers
//
// Thread safety: a record belongs to one thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CDataManager;
class CDatabaseInterface;
class CProjectEntity;

class CClientDataBase {
 public:
  explicit CClientDataBase(int32_t kind) : m_kind(kind) {}
  virtual ~CClientDataBase();
  CClientDataBase(const CClientDataBase&) = delete;
  CClientDataBase& operator=(const CClientDataBase&) = delete;

  [[nodiscard]] int32_t GetKind() const { return m_kind; }

 private:
  int32_t m_kind;
};

class CClientDataDatabase : public CClientDataBase {
 public:
  // Creation time now.
  CClientDataDatabase();
  ~CClientDataDatabase() override;

  int64_t databaseId = -1;
  // 0 for a record from the server level alone.
  uint8_t online = 1;
  CCoreString name;
  CCoreString description;
  // 0 Full to 3 None.
  int32_t accessLevel = 0;
  QVFileTime creationTime = 0;
};

class CClientDataDBUser : public CClientDataBase {
 public:
  CClientDataDBUser() : CClientDataBase(5) {}
  ~CClientDataDBUser() override;

  int64_t userId = -1;
  CCoreString userName;
  CCoreString domainText;
};

// An owned buffer of count records of a fixed size.
class CClientDataRecordHolder : public CClientDataBase {
 public:
  CClientDataRecordHolder(int32_t kind, int32_t recordSize) : CClientDataBase(kind), m_recordSize(recordSize) {}
  ~CClientDataRecordHolder() override;

  // Frees the held buffer, then takes buffer with count records; false and
  // nothing held for a null buffer or a negative count.
  bool SetRecords(std::unique_ptr<uint8_t[]> buffer, int32_t count);
  // The address of record index; null without a buffer or for an index
  // outside 0..count-1.
  [[nodiscard]] const uint8_t* GetRecord(int32_t index) const;
  [[nodiscard]] int32_t GetCount() const { return m_count; }
  [[nodiscard]] int32_t GetRecordSize() const { return m_recordSize; }

 private:
  int32_t m_recordSize;
  std::unique_ptr<uint8_t[]> m_buffer;
  int32_t m_count = 0;
};

class CClientDataFileModificationTimestamps : public CClientDataRecordHolder {
 public:
  static constexpr int32_t kRecordSize = 16;
  CClientDataFileModificationTimestamps() : CClientDataRecordHolder(2, kRecordSize) {}
  ~CClientDataFileModificationTimestamps() override;
};

class CClientDataProjectCheckOutAllFiles : public CClientDataRecordHolder {
 public:
  static constexpr int32_t kRecordSize = 28;
  CClientDataProjectCheckOutAllFiles() : CClientDataRecordHolder(3, kRecordSize) {}
  ~CClientDataProjectCheckOutAllFiles() override;
};

class CClientDataProjectUndoCheckOut : public CClientDataRecordHolder {
 public:
  static constexpr int32_t kRecordSize = 20;
  CClientDataProjectUndoCheckOut() : CClientDataRecordHolder(4, kRecordSize) {}
  ~CClientDataProjectUndoCheckOut() override;
};

// The contents of one project as GetProjectContents returns them: the
// block after GetProjectContentsReply's length, and its conversion into entities.
//
// Block: a table of seven (int32 count, int32 offset) pairs, pair k for
// kind k; the records of kind k start at byte 56 + offset and follow one
// another, each its fixed part and then its texts (each at the previous
// one's span), stepped by the fixed part plus the stored sizes S:
//   kind  fixed  texts                          then
//   0     144    name, description              (118 record, +118..122 the
//                                                branch flags, +124 right)
//   1     106    name, comment                  int32 n, n versions (92,
//                                                comment, user name); int32
//                                                n, n renames (56, old
//                                                name); int32 n, n moves (76)
//   2     58     name, comment, creator name
//   3     56     old name
//   4     76     -
//   5     84     -
//   6     112    merge text
// Nothing is trusted: a kind reads only the bytes from its start to the
// next kind's start (or the block's end), stops at its last whole record
// and at a negative nested count, and a count is never used to reserve.
class CClientDataProjectSubcomponentManager : public CClientDataBase {
 public:
  // The seven request flags, in their order.
  enum EContentKind : int32_t {
    kSubprojects = 0,
    kFiles = 1,
    kLabels = 2,
    kRenames = 3,
    kMoves = 4,
    kBranchRecords = 5,
    kMergeRecords = 6,
    kContentKindCount = 7,
  };

  explicit CClientDataProjectSubcomponentManager(CDataManager* dataManager = nullptr);
  ~CClientDataProjectSubcomponentManager() override;

  void FreeBuffer();
  void SetBuffer(std::vector<uint8_t> buffer);
  [[nodiscard]] const std::vector<uint8_t>& GetBuffer() const { return m_buffer; }
  [[nodiscard]] bool HasBuffer() const { return m_hasBuffer; }

  // Links the entities of every kind into project, in the kinds' order;
  // true when any kind linked one. False, nothing linked, without project,
  // buffer, data manager or database interface.
  bool ApplyAll(CProjectEntity* project);
  // The same for the kinds whose bit (1 << kind) is in mask.
  bool ApplyKinds(CProjectEntity* project, uint32_t mask);
  // One kind; true when it linked an entity.
  bool ApplyKind(int32_t kind, CProjectEntity* project);

  CDataManager* dataManager = nullptr;
  CDatabaseInterface* databaseInterface = nullptr;
  // 1 asks for the kind; all 1 when made.
  uint8_t flags[kContentKindCount] = {1, 1, 1, 1, 1, 1, 1};
  int64_t cursor = 0;

 private:
  std::vector<uint8_t> m_buffer;
  bool m_hasBuffer = false;
};
