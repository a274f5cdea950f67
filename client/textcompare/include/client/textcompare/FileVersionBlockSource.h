#pragma once
// CFileVersionBlockSource: the block tracking's versions of a file entity of
// the client data layer. Texts are fetched through the version cache or the
// server (CFileVersionEntity::GetContent) and parsed into the caller's
// read-only text, never through ReadContent, which detaches the buffer that
// read-only lines point into. The walk runs as a request's work, so a
// cancelled request ends it.
//
// Thread safety: the thread of the walk; the file is borrowed and outlives
// the source.

#include "client/textcompare/model/BlockVersionSource.h"

class CFileEntity;

class CFileVersionBlockSource : public CBlockVersionSource {
 public:
  explicit CFileVersionBlockSource(CFileEntity* file) : m_file(file) {}

  [[nodiscard]] std::vector<int32_t> GetVersionNumbers(int32_t first, int32_t last) override;
  [[nodiscard]] bool LoadText(int32_t number, CReadOnlyTextFileManager& text) override;
  [[nodiscard]] bool GetDetails(int32_t number, CDetails* out) override;
  [[nodiscard]] bool IsCancelRequested() const override;

 private:
  CFileEntity* m_file;
};
