/*
 * Sets up and recycles a fixed set of read windows, in which length 0 marks a window that holds
 * nothing, and feeds them from a platform file.
 */
#include "foundation/FileReadWindows.h"

void CFileReadWindows::Configure(int64_t windowBytes, int32_t windowCount) {
  m_windows.clear();
  m_windows.shrink_to_fit();
  m_windowBytes = 0;
  m_clock = 0;
  if (windowBytes <= 0 || windowCount <= 0) {
    return;
  }
  m_windowBytes = windowBytes;
  m_windows.resize(static_cast<size_t>(windowCount));
}

void CFileReadWindows::Drop() {
  for (SWindow& window : m_windows) {
    window.length = 0;
  }
}

// An empty window wins at once, otherwise the smallest lastUse does. m_windows must not be empty,
// since front is called.
CFileReadWindows::SWindow& CFileReadWindows::Oldest() {
  SWindow* oldest = &m_windows.front();
  for (SWindow& window : m_windows) {
    if (window.length == 0) {
      return window;
    }
    if (window.lastUse < oldest->lastUse) {
      oldest = &window;
    }
  }
  return *oldest;
}

bool CFileReadWindows::ReadFrom(const CPlatformFile& file, int64_t offset, void* buffer, int64_t count) {
  // A failed platform read reaches Read as -1, a short one as its byte count.
  return file.IsOpen() && Read(offset, buffer, count, [&file](int64_t at, uint8_t* bytes, int64_t capacity) -> int64_t {
           size_t got = 0;
           return file.ReadAt(at, bytes, static_cast<size_t>(capacity), &got) == PlatformFileResult::kOk
                      ? static_cast<int64_t>(got)
                      : -1;
         });
}
