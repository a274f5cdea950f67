#pragma once
// CStoreRecordCache: copies of the small records of one store's data file as
// they were last read or written in place, so that a record read again soon
// (the project and file records and the project's counters of every
// check-in) is not read from the file once more. The store keeps its data
// file to itself while it is open, so what it wrote is what the file holds:
// the store reads and writes its records through the cache (ReadThrough,
// WriteThrough), tells it of every other write that may touch them
// (Forget), and clears it whenever the file is opened, closed or replaced.
// Damage done to the file from outside while the store has it open is
// therefore seen only after the next open.
//
// Bounded: one record per slot, the slot chosen by the record's position; a
// record written over a held one drops it.
//
// Thread safety: none; used with its store on the database's thread.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/FileInterface.h"

class CStoreRecordCache {
 public:
  // Records larger than this are never held.
  static constexpr size_t kMaxRecordSize = 160;
  static constexpr size_t kSlotCount = 1024;

  // Reads buffer.size() bytes at position of file, the data file the cache
  // stands for, from the copy when it holds them; true when all came. What
  // the file read from a read-ahead window it had already loaded is not
  // kept (CFileInterface::LastReadWasReadAhead).
  [[nodiscard]] bool ReadThrough(CFileInterface& file, int64_t position, std::span<uint8_t> buffer);
  // Writes bytes at position of file and keeps them (forgets what they
  // overlap when the write fails); true when all were written.
  [[nodiscard]] bool WriteThrough(CFileInterface& file, int64_t position, std::span<const uint8_t> bytes);

  // True, buffer filled, when the record of buffer.size() bytes at position
  // is held.
  [[nodiscard]] bool Find(int64_t position, std::span<uint8_t> buffer) const;
  // Holds bytes as what the file has at position (nothing for a record too
  // large); every other held record that overlaps it is dropped.
  void Keep(int64_t position, std::span<const uint8_t> bytes);
  // Drops every held record that overlaps count bytes at position.
  void Forget(int64_t position, int64_t count);
  void Clear();

 private:
  // Slots are chosen by 16-byte granules of the position.
  static constexpr int kGranuleShift = 4;

  struct CSlot {
    int64_t position = -1;
    size_t size = 0;
    std::array<uint8_t, kMaxRecordSize> bytes{};
  };

  [[nodiscard]] static size_t SlotOf(int64_t position) {
    return static_cast<size_t>(position >> kGranuleShift) & (kSlotCount - 1);
  }

  // Made on the first Keep.
  std::vector<CSlot> m_slots;
};
