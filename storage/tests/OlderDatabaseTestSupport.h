/*
 * Builds the images of the database files in memory and hands them to a temporary folder. A test
 * fills the public lists, or starts from the sample at the end, and then calls Write, which
 * appends the records to byte vectors and uses the offsets it gets back for the index entries. The
 * minor version given at construction decides the record and header lengths and so which trailing
 * fields exist. Nothing checks the lists for consistency, so a test can also describe a damaged
 * database. The positions map is meaningful only after Write.
 */
#pragma once
// Version databases of the formats 1.0 to 1.5, written byte by byte as the
// programs of those formats left them, for the conversion tests. A
// COlderDatabase lists projects, files, versions, counters and change-set
// categories with the fields the conversion reads or moves; Write lays them
// out in the record sizes and header sizes of its minor version, with every
// index header carrying that version, and notes where each record went.
//
// Record sizes by minor version (the formats' own):
//   minor       0    1    2    3    4    5
//   project    118  118  118  126  126  118
//   file       106  106  118  126  126  106
//   counters    28   32   32   32   32   32
//   category    52   52   52   52   52   52
// Repository and change-set headers are 716 bytes up to 1.3, else 732.
//
// Thread safety: test code, one thread.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "storage/CoreDBRecordHead.h"
#include "support/TemporaryFolder.h"

// The extra eight bytes of 1.3 and 1.4 are the trailing id at offset 118. Format 1.5 goes back to
// the shorter record, so the size cannot be chosen with a plain "minor at least 3".
inline int32_t OldProjectSize(int32_t minor) { return minor == 3 || minor == 4 ? 126 : 118; }
inline int32_t OldFileSize(int32_t minor) {
  if (minor == 2) {
    return 118;
  }
  return minor == 3 || minor == 4 ? 126 : 106;
}
// The 16 bytes of difference are the two size totals at 716 and 724; the shorter header ends right
// after the creation time at 708.
inline size_t OldHeaderSize(int32_t minor) { return minor <= 3 ? 716 : 732; }

// SampleOlderDatabase fills these structs by position, so reordering or inserting fields silently
// shifts its values. An id of -1 means none.
struct OldProject {
  int64_t id = -1;
  int64_t parentId = -1;
  int64_t deletedBy = -1;
  uint64_t creationTime = 0;
  uint64_t deletionTime = 0;
  bool deleted = false;
  // Affects only the project record: Write creates no version data file for it.
  bool versionDataFile = false;
  int64_t trailingId = -1;  // 1.3 and 1.4 only
};

// Has no deleted flag of its own; FileRecord derives the flag from deletedBy.
struct OldFile {
  int64_t id = -1;
  int64_t projectId = -1;
  int64_t deletedBy = -1;
  uint64_t creationTime = 0;
  uint64_t deletionTime = 0;
  int32_t removalValue = 0;  // 1.2 to 1.4 only
  int64_t trailingId = -1;   // 1.3 and 1.4 only
};

struct OldVersion {
  int64_t id = -1;
  int64_t fileId = -1;
  uint32_t originalSize = 0;
  uint32_t storedSize = 0;
  int32_t number = 1;
};

struct OldCounters {
  // Goes only into the index entry, because the counter record itself does not hold the project's
  // id.
  int64_t projectId = -1;
  int64_t parentCounters = -1;
  int32_t projects = 0;
  int32_t files = 0;
  int32_t checkedOut = 0;
  uint64_t latestChange = 0;
};

struct OldCategory {
  int64_t id = -1;
  uint64_t creationTime = 0;
  int64_t userId = -1;
  int64_t nameTextId = -1;
  int64_t descriptionTextId = -1;
};

// An index entry whose position names no record of its kind: the record
// of another entry, or bytes beyond the end of the file.
struct StrayFileEntry {
  int64_t id = -1;
  int64_t projectId = -1;
  bool beyondEnd = false;  // else it points at the first project's record
};

class COlderDatabase {
 public:
  explicit COlderDatabase(int32_t minor) : m_minor(minor) {}

  int32_t minor() const { return m_minor; }

  std::string name = "Older database";
  int64_t databaseId = 0x01D0000000001234;
  // Written into both repository headers as it stands, not worked out from the lists, so raise it
  // when a test uses ids of 5000 or more.
  int64_t nextEntityId = 5000;
  uint64_t creationTime = 0x01D5000000000000;
  uint64_t firstTotal = 0;  // 1.4 and 1.5 headers only
  uint64_t secondTotal = 0;
  // Whether the move index file exists (it came with 1.5).
  bool withMoveIndex = false;

  std::vector<OldProject> projects;
  std::vector<OldFile> files;
  std::vector<OldVersion> versions;
  std::vector<OldCounters> counters;
  std::vector<OldCategory> categories;
  std::vector<StrayFileEntry> strayFiles;

  // Where Write put each record, by id.
  std::map<int64_t, int64_t> positions;

  // Writes every file of the database into folder.
  bool Write(const CTemporaryFolder& folder) {
    // Lets the same object be written again after its lists were changed, without offsets left
    // from the earlier call.
    positions.clear();
    std::vector<uint8_t> data = Header(true);
    std::vector<Entry> projectEntries;
    std::vector<Entry> fileEntries;
    std::vector<Entry> versionEntries;
    for (const OldProject& p : projects) {
      projectEntries.push_back({p.id, p.parentId, Append(data, ProjectRecord(p))});
    }
    for (const OldFile& f : files) {
      fileEntries.push_back({f.id, f.projectId, Append(data, FileRecord(f))});
    }
    for (const OldVersion& v : versions) {
      versionEntries.push_back({v.id, v.fileId, Append(data, VersionRecord(v))});
    }
    // Must come after the last append to data: only then is data.size() the final length, and 40
    // bytes past it lies outside the file. With no projects there is no record to point at, so the
    // entry goes beyond the end whatever beyondEnd says.
    for (const StrayFileEntry& s : strayFiles) {
      const int64_t position = s.beyondEnd || projectEntries.empty() ? static_cast<int64_t>(data.size()) + 40
                                                                     : projectEntries.front().position;
      fileEntries.push_back({s.id, s.projectId, position});
    }
    // This file has no header, so the first counter record is at position 0 and the second at 28
    // in format 1.0 or at 32 in the later ones.
    std::vector<uint8_t> counterData;
    std::vector<Entry> counterEntries;
    for (const OldCounters& c : counters) {
      counterEntries.push_back({c.projectId, -1, Append(counterData, CounterRecord(c))});
    }
    std::vector<uint8_t> changeSetData = Header(false);
    std::vector<Entry> categoryEntries;
    for (const OldCategory& c : categories) {
      categoryEntries.push_back({c.id, -1, Append(changeSetData, CategoryRecord(c))});
    }
    // The chain stops at the first failed write, so after a false result the folder may hold only
    // some of the files.
    bool written = folder.WriteFile("HierarchyData.dat", data) &&
                   folder.WriteFile("ProjectIndex.dat", Index(projectEntries)) &&
                   folder.WriteFile("FileIndex.dat", Index(fileEntries)) &&
                   folder.WriteFile("FileVersionIndex.dat", Index(versionEntries)) &&
                   folder.WriteFile("AccumulationIndex.dat", Index(counterEntries)) &&
                   folder.WriteFile("AccumulationData.dat", counterData) &&
                   folder.WriteFile("ChangeSetData.dat", changeSetData) &&
                   folder.WriteFile("ChangeSetCategoryIndex.dat", Index(categoryEntries)) &&
                   folder.WriteFile("TextData.dat", {});
    // An index without entries is still a 64-byte header with count 0 and highest id 0, not an
    // empty file.
    for (const char* empty : {"LabelIndex.dat", "VersionControlIndex.dat", "BranchIndex.dat", "MergeIndex.dat",
                              "RenameIndex.dat", "UnbasedIndex.dat", "TextDataIndex.dat", "ChangeSetIndex.dat",
                              "ChangeSetActivityIndex.dat", "ChangeSetActivityEntityIndex.dat",
                              "ChangeSetAssociationIndex.dat"}) {
      written = written && folder.WriteFile(empty, Index({}));
    }
    if (withMoveIndex) {
      written = written && folder.WriteFile("MoveIndex.dat", Index({}));
    }
    return written;
  }

  // Writes little-endian whatever the host's byte order; the cast to unsigned makes -1 four 0xFF
  // bytes. The vector must already reach offset + 4, as the access is unchecked.
  static void Put32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i) {
      bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    }
  }
  static void Put64(std::vector<uint8_t>& bytes, size_t offset, int64_t value) {
    for (int i = 0; i < 8; ++i) {
      bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
  }

 private:
  struct Entry {
    int64_t id;
    int64_t parentId;
    int64_t position;
  };

  // The head takes 20 bytes, so the callers' own fields start at offset 20. The checksum depends
  // on kind and size alone, not on the id or the fields, and bytes no caller sets stay zero.
  static std::vector<uint8_t> Record(int32_t kind, int32_t size, int64_t id) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
    Put32(bytes, 0, kind);
    Put32(bytes, 4, size);
    Put64(bytes, 8, id);
    Put32(bytes, 16, static_cast<int32_t>(ComputeCoreDBRecordHeadCrc(kind, size)));
    return bytes;
  }

  // The offset returned counts from the start of the vector passed in. A category's position is
  // therefore relative to the change-set data, while those of projects, files and versions are
  // relative to the hierarchy data.
  int64_t Append(std::vector<uint8_t>& data, const std::vector<uint8_t>& record) {
    const auto position = static_cast<int64_t>(data.size());
    data.insert(data.end(), record.begin(), record.end());
    if (record.size() >= 16) {
      int64_t id = 0;
      // Reads the id back from the record head, highest byte first, undoing Put64.
      for (int i = 7; i >= 0; --i) {
        id = (id << 8) | record[8 + static_cast<size_t>(i)];
      }
      positions[id] = position;
    }
    return position;
  }

  // Lays out the longest header and cuts it at the end, so the totals can be set for any minor
  // version and simply vanish up to 1.3.
  std::vector<uint8_t> Header(bool withTotals) const {
    std::vector<uint8_t> bytes(732, 0);
    const char magic[] = "Quindralvestone Data Repository";
    std::copy(magic, magic + sizeof(magic), bytes.begin());
    Put32(bytes, 40, 1);
    Put32(bytes, 44, m_minor);
    Put64(bytes, 48, databaseId);
    // The name has the 640 bytes from 56 up to the field at 696; the copy does not check its
    // length.
    std::copy(name.begin(), name.end(), bytes.begin() + 56);
    Put32(bytes, 696, 0);
    Put64(bytes, 700, nextEntityId);
    Put64(bytes, 708, static_cast<int64_t>(creationTime));
    if (withTotals) {
      Put64(bytes, 716, static_cast<int64_t>(firstTotal));
      Put64(bytes, 724, static_cast<int64_t>(secondTotal));
    }
    bytes.resize(OldHeaderSize(m_minor));
    return bytes;
  }

  std::vector<uint8_t> Index(const std::vector<Entry>& entries) const {
    std::vector<uint8_t> bytes(64, 0);
    const char magic[] = "Quindralvestone Index";
    std::copy(magic, magic + sizeof(magic), bytes.begin());
    Put32(bytes, 40, 1);
    Put32(bytes, 44, m_minor);
    Put64(bytes, 48, static_cast<int64_t>(entries.size()));
    int64_t highest = 0;
    for (const Entry& e : entries) {
      highest = std::max(highest, e.id);
    }
    Put64(bytes, 56, highest);
    int64_t number = 0;
    for (const Entry& e : entries) {
      // The last four bytes, the deleted flag, stay zero, so even a deleted project has a live
      // index entry; its deletion shows only in its record.
      std::vector<uint8_t> record(36, 0);
      Put64(record, 0, e.id);
      Put64(record, 8, e.parentId);
      Put64(record, 16, e.position);
      Put64(record, 24, number++);
      bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
  }

  std::vector<uint8_t> ProjectRecord(const OldProject& p) const {
    const int32_t size = OldProjectSize(m_minor);
    std::vector<uint8_t> bytes = Record(1, size, p.id);
    Put64(bytes, 20, 100);
    Put64(bytes, 28, p.deletedBy);
    Put64(bytes, 36, -1);
    Put64(bytes, 52, static_cast<int64_t>(p.creationTime));
    Put64(bytes, 60, static_cast<int64_t>(p.deletionTime));
    Put64(bytes, 68, static_cast<int64_t>(p.creationTime));
    // Differs from the creation time stored at 52 and 68, so reading the wrong offset gives a
    // visibly different value.
    Put64(bytes, 76, static_cast<int64_t>(p.creationTime) + 7);
    bytes[84] = p.deleted ? 1 : 0;
    // Project 12 gets number 12, and one without a data file gets -1. Ids equal modulo 1000, such
    // as 10 and 1010, would share a number.
    Put32(bytes, 88, p.versionDataFile ? static_cast<int32_t>(p.id % 1000) : -1);
    bytes[92] = p.versionDataFile ? 1 : 0;
    Put64(bytes, 94, -1);
    Put64(bytes, 102, -1);
    Put64(bytes, 110, -1);
    if (size == 126) {
      Put64(bytes, 118, p.trailingId);
    }
    return bytes;
  }

  std::vector<uint8_t> FileRecord(const OldFile& f) const {
    const int32_t size = OldFileSize(m_minor);
    std::vector<uint8_t> bytes = Record(2, size, f.id);
    Put64(bytes, 20, 101);
    Put64(bytes, 28, f.deletedBy);
    Put64(bytes, 36, -1);
    bytes[45] = f.deletedBy != -1 ? 1 : 0;
    Put64(bytes, 46, 0);
    Put64(bytes, 54, static_cast<int64_t>(f.creationTime));
    Put64(bytes, 62, static_cast<int64_t>(f.deletionTime));
    Put64(bytes, 70, static_cast<int64_t>(f.creationTime) + 3);
    Put64(bytes, 78, -1);
    Put64(bytes, 86, -1);
    // Gives files distinct values that can be traced to their id: file 20 gets 0xA5A50014.
    Put32(bytes, 94, static_cast<int32_t>(0xA5A50000u | static_cast<uint32_t>(f.id & 0xFFFF)));
    Put64(bytes, 98, -1);
    if (size >= 118) {
      Put32(bytes, 106, f.removalValue);
      Put64(bytes, 110, static_cast<int64_t>(f.creationTime));
    }
    if (size == 126) {
      Put64(bytes, 118, f.trailingId);
    }
    return bytes;
  }

  // Needs no minor version, since this record has 92 bytes in all these formats.
  static std::vector<uint8_t> VersionRecord(const OldVersion& v) {
    std::vector<uint8_t> bytes = Record(3, 92, v.id);
    Put64(bytes, 20, 102);
    Put32(bytes, 28, -1);
    Put64(bytes, 36, 0x01D6000000000000 + v.id);
    Put32(bytes, 68, static_cast<int32_t>(0x1234 + v.id));
    Put32(bytes, 72, static_cast<int32_t>(v.originalSize));
    Put32(bytes, 76, static_cast<int32_t>(v.storedSize));
    Put64(bytes, 80, -1);
    Put32(bytes, 88, v.number);
    return bytes;
  }

  // Unlike the other records it has no head. In 1.0 the time follows the third count directly at
  // 20; later formats leave four zero bytes and put it at 24.
  std::vector<uint8_t> CounterRecord(const OldCounters& c) const {
    std::vector<uint8_t> bytes(m_minor == 0 ? 28 : 32, 0);
    Put64(bytes, 0, c.parentCounters);
    Put32(bytes, 8, c.projects);
    Put32(bytes, 12, c.files);
    Put32(bytes, 16, c.checkedOut);
    Put64(bytes, m_minor == 0 ? 20 : 24, static_cast<int64_t>(c.latestChange));
    return bytes;
  }

  static std::vector<uint8_t> CategoryRecord(const OldCategory& c) {
    std::vector<uint8_t> bytes = Record(10, 52, c.id);
    Put64(bytes, 20, static_cast<int64_t>(c.creationTime));
    Put64(bytes, 28, c.userId);
    Put64(bytes, 36, c.nameTextId);
    Put64(bytes, 44, c.descriptionTextId);
    return bytes;
  }

  int32_t m_minor;
};

// The times and the user of SampleOlderDatabase's records.
inline constexpr uint64_t kOlderSampleCreationTime = 0x01D7000000000000;
// Lies 256 ticks after the base time, later than the sample's other times, whose largest offset is
// 30.
inline constexpr uint64_t kOlderSampleDeletionTime = 0x01D7000000000100;
inline constexpr int64_t kOlderSampleDeletingUser = 77;

// The conversion tests' database of format 1.minor: three projects (10
// with a version data file, 11 below it without, 12 deleted), two files,
// three versions, their counters and a category.
inline COlderDatabase SampleOlderDatabase(int32_t minor) {
  COlderDatabase db(minor);
  // Ids differ between projects, files, versions and the category, because positions is one map
  // for them all and a repeated id would replace the earlier offset.
  db.projects = {
      OldProject{10, -1, -1, kOlderSampleCreationTime, 0, false, true, -1},
      OldProject{11, 10, -1, kOlderSampleCreationTime + 1, 0, false, false, -1},
      OldProject{12, -1, kOlderSampleDeletingUser, kOlderSampleCreationTime + 2, kOlderSampleDeletionTime, true,
                 true, -1},
  };
  db.files = {
      OldFile{20, 10, -1, kOlderSampleCreationTime + 10, 0, 0, -1},
      OldFile{21, 11, -1, kOlderSampleCreationTime + 11, 0, 0, -1},
  };
  db.versions = {
      OldVersion{30, 20, 100, 50, 1},
      OldVersion{31, 20, 200, 80, 2},
      OldVersion{32, 21, 400, 90, 1},
  };
  db.counters = {
      OldCounters{10, -1, 1, 1, 0, kOlderSampleCreationTime + 20},
      OldCounters{11, 10, 0, 1, 0, kOlderSampleCreationTime + 21},
      OldCounters{12, -1, 0, 0, 0, kOlderSampleCreationTime + 22},
  };
  db.categories = {OldCategory{40, kOlderSampleCreationTime + 30, 5, 0x0102030405060708, 0x1112131415161718}};
  // The totals a 1.4 or 1.5 header carries; step 3 computes the same.
  db.firstTotal = 300;
  // The totals cover versions 30 and 31 of project 10: 100 + 200 = 300 original and 50 + 80 = 130
  // stored bytes. Version 32 belongs to project 11, which has no version data file, and is left
  // out; update both when these sizes change.
  db.secondTotal = 130;
  return db;
}
