/*
 * Sets up a fixed number of windows and picks the one to reuse: the first empty one, else the
 * lowest lastUse.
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

// Zero length marks a window empty; the windows themselves stay allocated.
void CFileReadWindows::Drop() {
  for (SWindow& window : m_windows) {
    window.length = 0;
  }
}

// Needs at least one window, so Configure must have received positive values.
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
