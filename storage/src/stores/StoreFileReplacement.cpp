#include "stores/StoreFileReplacement.h"

#include <filesystem>

#include "stores/StoragePaths.h"

CStoreFileReplacement::~CStoreFileReplacement() { Abandon(); }

bool CStoreFileReplacement::Begin(const CCoreString& targetPath, const CCoreString& temporaryPath) {
  Abandon();
  std::string target = StoragePathText(targetPath);
  std::string temporary = StoragePathText(temporaryPath);
  if (target.empty() || temporary.empty() || target == temporary) {
    return false;
  }
  if (CPlatformFile::Open(temporary, PlatformFileMode::kCreateExclusive, &m_file) != PlatformFileResult::kOk) {
    return false;
  }
  m_targetPath = std::move(target);
  m_temporaryPath = std::move(temporary);
  return true;
}

bool CStoreFileReplacement::Write(const void* data, size_t count) {
  return m_file.IsOpen() && m_file.Write(data, count) == PlatformFileResult::kOk;
}

bool CStoreFileReplacement::Commit() {
  if (!m_file.IsOpen()) {
    return false;
  }
  // Renamed before it is durable, the new file could come back empty or
  // torn after a crash, with the old one gone.
  if (m_file.Flush() != PlatformFileResult::kOk) {
    Abandon();
    return false;
  }
  m_file.Close();
  if (PlatformRenameFile(m_temporaryPath, m_targetPath) != PlatformFileResult::kOk) {
    Abandon();
    return false;
  }
  // The new file is in place either way; a folder that cannot be flushed only
  // leaves the rename to the next sync of the file system.
  (void)PlatformFlushFolder(std::filesystem::path(m_targetPath).parent_path().string());
  m_temporaryPath.clear();
  m_targetPath.clear();
  return true;
}

void CStoreFileReplacement::Abandon() {
  m_file.Close();
  if (!m_temporaryPath.empty()) {
    (void)PlatformRemoveFile(m_temporaryPath);
  }
  m_temporaryPath.clear();
  m_targetPath.clear();
}

bool ReplaceStoreFile(const CCoreString& targetPath, const CCoreString& temporaryPath, const void* data,
                      size_t size) {
  CStoreFileReplacement replacement;
  return replacement.Begin(targetPath, temporaryPath) && replacement.Write(data, size) && replacement.Commit();
}
