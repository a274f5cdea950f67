#pragma once
// COptionsEntityBase: one typed record of an options file, an option entity.
// Each entity has a kind (which class holds it and how its record looks), an
// option id (0 to 169) and a value. The options store (COptions) creates the
// entities through its factory, keeps them in its sections and reads and
// writes them whole with the payload; the programs' options classes reach
// them through the store's typed accessors, never directly.
//
// Every record begins with its kind and option id (little-endian):
//   offset  size  field
//   0       4     kind, int32
//   4       4     option id, int32
//   8       ...   the kind's value (see each kind's header)
//
// GetOptionEntityKind is the one table from option id to kind, the same in
// every program, so that any program reads any options file.
//
// Thread safety: as its store's: none of its own.

#include <cstdint>
#include <optional>

class COptions;
class COptionsPayloadReader;
class COptionsPayloadWriter;

// Kind numbers as the records carry them; 3, 12 and 13 do not exist.
enum class EOptionsEntityKind : int32_t {
  kSection = 0,
  kInteger = 1,
  kLargeInteger = 2,
  kString = 4,
  kBoolean = 5,
  kPaneSize = 6,
  kWindowPosition = 7,
  kStringMap = 8,
  kProjectString = 9,
  kIntegerTupleList = 10,
  kFileTime = 11,
  kColorProfile = 14,
};

// Option ids run from 0 to kOptionIdLast; id 0 is the section.
inline constexpr int32_t kOptionIdLast = 169;

// The kind of the entity of option id; nullopt for an id outside 0..169. An
// id in range that the table does not name is a boolean.
[[nodiscard]] std::optional<EOptionsEntityKind> GetOptionEntityKind(int32_t id);

class COptionsEntityBase {
 public:
  // Option id 1 until the factory or a read sets it. owner (not owned, may
  // be null) is the store whose modified flag the list kinds set.
  COptionsEntityBase(EOptionsEntityKind kind, COptions* owner);
  virtual ~COptionsEntityBase();

  COptionsEntityBase(const COptionsEntityBase&) = delete;
  COptionsEntityBase& operator=(const COptionsEntityBase&) = delete;

  [[nodiscard]] EOptionsEntityKind GetKind() const { return m_kind; }
  [[nodiscard]] int32_t GetOptionId() const { return m_optionId; }
  void SetOptionId(int32_t id) { m_optionId = id; }
  [[nodiscard]] COptions* GetOwner() const { return m_owner; }
  void SetOwner(COptions* owner) { m_owner = owner; }

  // Bytes the entity's record occupies; 8 here (kind and id).
  [[nodiscard]] virtual int64_t GetRecordSize() const;
  // Reads the entity's record at the reader's position and moves past it.
  // False when the record is damaged: it reaches past the payload, its kind
  // is not this entity's kind, or a value inside it is refused. The entity
  // may then hold part of the record.
  [[nodiscard]] virtual bool Read(COptionsPayloadReader& reader);
  // Writes the entity's record at the writer's position and moves past it;
  // false when it does not fit.
  [[nodiscard]] virtual bool Write(COptionsPayloadWriter& writer);

 protected:
  // Kind and id: the reading side fails when the kind is not this entity's.
  [[nodiscard]] bool ReadRecord(COptionsPayloadReader& reader);
  [[nodiscard]] bool WriteRecord(COptionsPayloadWriter& writer) const;
  // Sets the owner store's modified flag; nothing without an owner.
  void MarkOwnerModified() const;

 private:
  EOptionsEntityKind m_kind;
  int32_t m_optionId = 1;
  COptions* m_owner;
};
