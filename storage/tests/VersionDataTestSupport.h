#pragma once
// What the version data tests share: a stand-in for the database that owns
// the files, a version data file built byte by byte independently of the
// code under test, readers of its fields, and contents that differ from
// entry to entry.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "storage/CoreDBVersionControllerEntry.h"
#include "storage/CoreDBVersionDataOwner.h"

// The database of the files under test: a folder, a version, and a log of
// the records the controller asked it to file and delete.
class CTestVersionDatabase : public CCoreDBVersionDataOwner {
 public:
  explicit CTestVersionDatabase(const std::string& folder, int32_t major = 1, int32_t minor = 6)
      : m_folder(folder.c_str()), m_major(major), m_minor(minor) {}

  [[nodiscard]] CCoreString GetDatabaseFolder() const override { return m_folder; }
  [[nodiscard]] int32_t GetDatabaseMajorVersion() const override { return m_major; }
  [[nodiscard]] int32_t GetDatabaseMinorVersion() const override { return m_minor; }

  [[nodiscard]] bool AddVersionControllerRecords(CCoreDBVersionControllerEntry& entry) override {
    if (m_refuseFiling) {
      return false;
    }
    entry.SetEntityId(m_nextEntityId++);
    entry.SetDataReference(732 + 24 * static_cast<int64_t>(m_filed.size()));
    m_filed.push_back(entry.GetFileNumber());
    return true;
  }
  bool MarkVersionControllerRecordDeleted(const CCoreDBVersionControllerEntry& entry) override {
    m_deletedEntityIds.push_back(entry.GetEntityId());
    return true;
  }

  void SetVersion(int32_t major, int32_t minor) {
    m_major = major;
    m_minor = minor;
  }
  void RefuseFiling(bool refuse) { m_refuseFiling = refuse; }
  [[nodiscard]] const std::vector<int32_t>& Filed() const { return m_filed; }
  [[nodiscard]] const std::vector<int64_t>& DeletedEntityIds() const { return m_deletedEntityIds; }

 private:
  CCoreString m_folder;
  int32_t m_major;
  int32_t m_minor;
  bool m_refuseFiling = false;
  int64_t m_nextEntityId = 100;
  std::vector<int32_t> m_filed;
  std::vector<int64_t> m_deletedEntityIds;
};

inline void PutLittle(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes.at(offset + static_cast<size_t>(i)) = static_cast<uint8_t>(value >> (8 * i));
  }
}

inline uint64_t GetLittle(const std::vector<uint8_t>& bytes, size_t offset, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | bytes.at(offset + static_cast<size_t>(i));
  }
  return value;
}

inline int32_t Int32At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(GetLittle(bytes, offset, 4)));
}

inline int64_t Int64At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<int64_t>(GetLittle(bytes, offset, 8));
}

// One entry as the test reads it from a file's bytes.
struct TestVersionEntry {
  int32_t id = -1;
  int32_t reserved = 0;
  int64_t offset = 0;
  int32_t length = 0;
  int32_t removed = 0;
};

inline size_t TestEntryOffset(size_t n) { return 64 + 24 * n; }

inline TestVersionEntry EntryAt(const std::vector<uint8_t>& bytes, size_t n) {
  const size_t at = TestEntryOffset(n);
  return {Int32At(bytes, at), Int32At(bytes, at + 4), Int64At(bytes, at + 8), Int32At(bytes, at + 16),
          Int32At(bytes, at + 20)};
}

// Header fields of a file's bytes.
inline int32_t MajorOf(const std::vector<uint8_t>& bytes) { return Int32At(bytes, 40); }
inline int32_t MinorOf(const std::vector<uint8_t>& bytes) { return Int32At(bytes, 44); }
inline int32_t UsedCountOf(const std::vector<uint8_t>& bytes) { return Int32At(bytes, 48); }
inline int32_t CapacityOf(const std::vector<uint8_t>& bytes) { return Int32At(bytes, 52); }
inline int32_t NextIdOf(const std::vector<uint8_t>& bytes) { return Int32At(bytes, 56); }

// A stored version as the builder writes it.
struct TestVersionContents {
  int32_t id = 0;
  std::string contents;
  bool removed = false;
};

// A version data file of the format: header, the table with room for
// 250 + capacity entries (capacity the least whole step when -1), the
// contents records in order.
inline std::vector<uint8_t> BuildVersionDataFile(const std::vector<TestVersionContents>& versions, int32_t major = 1,
                                                 int32_t minor = 6, int32_t capacity = -1) {
  if (capacity < 0) {
    capacity = 0;
    while (250 + capacity < static_cast<int32_t>(versions.size())) {
      capacity += 250;
    }
  }
  const size_t tableEnd = TestEntryOffset(250 + static_cast<size_t>(capacity));
  std::vector<uint8_t> bytes(tableEnd, 0);
  static const char kMagic[] = "Quindralvestone Version Data";
  std::copy(kMagic, kMagic + sizeof(kMagic), bytes.begin());
  int32_t next = 0;
  for (const TestVersionContents& version : versions) {
    next = std::max(next + 1, version.id + 1);
  }
  PutLittle(bytes, 40, static_cast<uint32_t>(major), 4);
  PutLittle(bytes, 44, static_cast<uint32_t>(minor), 4);
  PutLittle(bytes, 48, versions.size(), 4);
  PutLittle(bytes, 52, static_cast<uint32_t>(capacity), 4);
  PutLittle(bytes, 56, static_cast<uint32_t>(next), 4);
  for (size_t n = 0; n < 250 + static_cast<size_t>(capacity); ++n) {
    PutLittle(bytes, TestEntryOffset(n), 0xFFFFFFFFu, 4);
  }
  for (size_t n = 0; n < versions.size(); ++n) {
    const size_t at = TestEntryOffset(n);
    PutLittle(bytes, at, static_cast<uint32_t>(versions[n].id), 4);
    PutLittle(bytes, at + 8, bytes.size(), 8);
    PutLittle(bytes, at + 16, versions[n].contents.size(), 4);
    PutLittle(bytes, at + 20, versions[n].removed ? 1 : 0, 4);
    const size_t record = bytes.size();
    bytes.resize(record + 4 + versions[n].contents.size());
    PutLittle(bytes, record, versions[n].contents.size(), 4);
    std::copy(versions[n].contents.begin(), versions[n].contents.end(), bytes.begin() + static_cast<long>(record) + 4);
  }
  return bytes;
}

// Contents of the n-th stored version: a length and bytes that differ
// from n to n.
inline std::string VersionContents(int32_t n) {
  std::string text(static_cast<size_t>(5 + (n * 7) % 41), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char>('a' + (n + static_cast<int32_t>(i)) % 26);
  }
  return text;
}
