#pragma once
// The one way the stores replace a file of the database folder: the new
// contents go into a temporary file beside it, which is flushed to disk and
// renamed over the old file in one step, so that an interruption at any
// point leaves either the old file or the new one, whole. Index compaction
// writes its new index through it; the data stores stream their compacted
// data files through it.
//
// The folder entry itself is not flushed after the rename (the platform
// layer has no folder flush to offer): after a power loss the rename may be
// undone, which brings back the old file, whole.
//
// Thread safety: one thread at a time, like the store that owns it.

#include <cstddef>
#include <string>

#include "foundation/CoreString.h"
#include "platform/File.h"

class CStoreFileReplacement {
 public:
  CStoreFileReplacement() = default;
  // Abandons a replacement that was begun and not committed.
  ~CStoreFileReplacement();

  CStoreFileReplacement(const CStoreFileReplacement&) = delete;
  CStoreFileReplacement& operator=(const CStoreFileReplacement&) = delete;

  // Abandons what was begun, then creates (or empties) the temporary file
  // at temporaryPath, which is to replace targetPath. False when the
  // temporary file cannot be created; the target is never touched here.
  [[nodiscard]] bool Begin(const CCoreString& targetPath, const CCoreString& temporaryPath);

  // Writes all count bytes at the temporary file's current position.
  // REQUIRES: Begin succeeded; data is not null when count > 0.
  [[nodiscard]] bool Write(const void* data, size_t count);

  // The temporary file, for writers that seek or ask for sizes.
  // REQUIRES: Begin succeeded.
  [[nodiscard]] CPlatformFile& GetFile() { return m_file; }

  // Flushes and closes the temporary file and renames it over the target.
  // True when the target is the new file. On false the target is as it was
  // and the temporary file is removed.
  [[nodiscard]] bool Commit();

  // Closes and removes the temporary file; the target stays as it was.
  void Abandon();

 private:
  CPlatformFile m_file;
  std::string m_targetPath;
  std::string m_temporaryPath;
};

// Replaces the file at targetPath with size bytes at data through a
// CStoreFileReplacement with temporaryPath. True when the target holds the
// new bytes; on false it is as it was.
[[nodiscard]] bool ReplaceStoreFile(const CCoreString& targetPath, const CCoreString& temporaryPath,
                                    const void* data, size_t size);
