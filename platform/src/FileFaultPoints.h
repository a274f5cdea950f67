#pragma once
// The points where the file layer asks whether an armed fault hits this
// operation (see platform/FileFaults.h).

#include <cstddef>

#include "platform/FileFaults.h"

class PlatformFileFaultPoints {
 public:
  // True when a write of count bytes must fail after writing *allowed bytes
  // (0 or more, below count); false when it may write all count bytes.
  [[nodiscard]] static bool OnWrite(size_t count, size_t* allowed) {
    *allowed = count;
    return PlatformFileFaults::IsArmed() && OnWriteArmed(count, allowed);
  }
  // True when this flush of descriptor fd, or this rename, must fail.
  [[nodiscard]] static bool OnFlush(int fd) {
    return (PlatformFileFaults::IsArmed() || PlatformFileFaults::s_counting.load(std::memory_order_relaxed)) &&
           OnFlushArmed(fd);
  }
  [[nodiscard]] static bool OnRename() { return PlatformFileFaults::IsArmed() && OnRenameArmed(); }

 private:
  static bool OnWriteArmed(size_t count, size_t* allowed);
  static bool OnFlushArmed(int fd);
  static bool OnRenameArmed();
};
