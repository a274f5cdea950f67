#pragma once
// Archives laid out by hand, for the tests and the fuzz target's seeds:
// entries with any path (also ones the writer never makes) and blocks
// stored as they are, so that a test can name the exact bytes it spoils.
//
// Thread safety: pure functions.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Checksum.h"

struct CTestArchiveEntry {
  std::string path;
  std::vector<uint8_t> bytes;
  uint64_t lastWrite = 0;
};

inline void PutArchiveInt32(std::vector<uint8_t>* out, int32_t value) {
  for (int i = 0; i < 4; ++i) {
    out->push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
  }
}

inline void PutArchiveInt64(std::vector<uint8_t>* out, int64_t value) {
  for (int i = 0; i < 8; ++i) {
    out->push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
  }
}

inline void PatchArchiveInt64(std::vector<uint8_t>* out, size_t at, int64_t value) {
  for (int i = 0; i < 8; ++i) {
    (*out)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  }
}

inline int32_t ArchiveInt32At(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | bytes[at + static_cast<size_t>(i)];
  }
  return static_cast<int32_t>(value);
}

inline int64_t ArchiveInt64At(const std::vector<uint8_t>& bytes, size_t at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | bytes[at + static_cast<size_t>(i)];
  }
  return static_cast<int64_t>(value);
}

// One uncompressed block per entry with bytes (none for an empty one).
inline std::vector<uint8_t> BuildTestArchive(const std::vector<CTestArchiveEntry>& entries, int32_t version = 1) {
  std::vector<uint8_t> out(72, 0);
  std::memcpy(out.data(), "QVDatabaseArchive", 17);
  for (int i = 0; i < 4; ++i) {
    out[40 + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(version) >> (8 * i));
    out[52 + static_cast<size_t>(i)] =
        static_cast<uint8_t>(static_cast<uint32_t>(entries.size()) >> (8 * i));
  }
  std::vector<size_t> records;
  for (const CTestArchiveEntry& entry : entries) {
    records.push_back(out.size());
    PutArchiveInt64(&out, 0);
    PutArchiveInt64(&out, static_cast<int64_t>(entry.bytes.size()));
    PutArchiveInt32(&out, static_cast<int32_t>(entry.path.size()));
    out.push_back(0);
    out.insert(out.end(), entry.path.begin(), entry.path.end());
    out.push_back(0);
    // To the record's end: 24 + the path's stored size (its bytes, a
    // terminator and 8).
    out.insert(out.end(), 11, 0);
  }
  const auto tableSize = static_cast<int32_t>(out.size() - 72);
  for (size_t i = 0; i < entries.size(); ++i) {
    PatchArchiveInt64(&out, records[i], static_cast<int64_t>(out.size()));
    PutArchiveInt64(&out, static_cast<int64_t>(entries[i].lastWrite));
    PutArchiveInt64(&out, static_cast<int64_t>(entries[i].lastWrite));
    PutArchiveInt64(&out, static_cast<int64_t>(entries[i].lastWrite));
    PutArchiveInt32(&out, entries[i].bytes.empty() ? 0 : 1);
    if (!entries[i].bytes.empty()) {
      const auto size = static_cast<int32_t>(entries[i].bytes.size());
      PutArchiveInt32(&out, size);
      PutArchiveInt32(&out, size);
      PutArchiveInt32(&out, static_cast<int32_t>(UpdateCRC32(entries[i].bytes.data(), entries[i].bytes.size(),
                                                             kCRC32Start, false)));
      PutArchiveInt32(&out, 0);
      out.insert(out.end(), entries[i].bytes.begin(), entries[i].bytes.end());
    }
  }
  for (int i = 0; i < 4; ++i) {
    out[56 + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(tableSize) >> (8 * i));
  }
  PatchArchiveInt64(&out, 64, static_cast<int64_t>(out.size()));
  return out;
}
