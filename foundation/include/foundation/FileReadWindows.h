#pragma once
// CFileReadWindows: copies of a few stretches ("windows") of one file, for
// an owner that reads many small records at scattered but mostly ascending
// offsets, as a walk over every record of a store does. A read inside a
// window is served from memory; any other loads a window that starts at its
// offset, in place of the one used longest ago. The owner drops every
// window whenever it writes, opens or closes the file (nobody else may
// write it meanwhile), so a window never differs from the file.
//
// Thread safety: one thread at a time, with the file it serves.

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/File.h"

class CFileReadWindows {
 public:
  // Off: nothing is kept and every Read declines.
  CFileReadWindows() = default;

  // windowCount windows of windowBytes each; 0 for either turns the windows
  // off and frees them.
  void Configure(int64_t windowBytes, int32_t windowCount);
  [[nodiscard]] bool IsOn() const { return !m_windows.empty(); }
  // True when the last Read that copied its bytes found them in a window
  // that an earlier Read had loaded; false when it loaded one itself.
  [[nodiscard]] bool LastReadWasHeld() const { return m_lastReadHeld; }
  // Forgets every window's contents; the configuration stays.
  void Drop();

  // Copies the count bytes at offset into buffer, loading a window through
  // fill(offset, bytes, capacity) when none holds them; fill returns the
  // bytes it read (fewer at the end of the file) or -1. True when all count
  // bytes were copied; false (buffer untouched) when off, for a count above
  // the window size, and when the file has not all of them or fill failed:
  // the owner then reads the bytes itself, so failures stay its own.
  template <typename Fill>
  [[nodiscard]] bool Read(int64_t offset, void* buffer, int64_t count, Fill&& fill) {
    if (m_windows.empty() || offset < 0 || count <= 0 || count > m_windowBytes) {
      return false;
    }
    for (SWindow& window : m_windows) {
      if (window.length > 0 && offset >= window.start && offset - window.start <= window.length - count) {
        std::memcpy(buffer, window.bytes.data() + (offset - window.start), static_cast<size_t>(count));
        window.lastUse = ++m_clock;
        m_lastReadHeld = true;
        return true;
      }
    }
    SWindow& window = Oldest();
    window.length = 0;
    window.bytes.resize(static_cast<size_t>(m_windowBytes));
    const int64_t got = fill(offset, window.bytes.data(), m_windowBytes);
    if (got < count) {
      return false;
    }
    window.start = offset;
    window.length = got;
    window.lastUse = ++m_clock;
    std::memcpy(buffer, window.bytes.data(), static_cast<size_t>(count));
    m_lastReadHeld = false;
    return true;
  }
  // Read with windows loaded from file by positioned reads.
  [[nodiscard]] bool ReadFrom(const CPlatformFile& file, int64_t offset, void* buffer, int64_t count);

 private:
  struct SWindow {
    int64_t start = 0;
    // 0: holds nothing.
    int64_t length = 0;
    uint64_t lastUse = 0;
    std::vector<uint8_t> bytes;
  };

  [[nodiscard]] SWindow& Oldest();

  int64_t m_windowBytes = 0;
  uint64_t m_clock = 0;
  bool m_lastReadHeld = false;
  std::vector<SWindow> m_windows;
};
