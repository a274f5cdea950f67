#pragma once
// Where the comparison launcher gets what it shows of the repository: a
// version's text and image, a file's current version and its local copy.
// CDataLayerContentSource answers from the client's data layer; tests put a
// double keyed by version in its place. Every call may reach the server,
// so the launcher makes them on the request thread.
//
// Thread safety: one call at a time, on the request thread.

#include <cstdint>

#include "foundation/CoreString.h"

class CCoreImage;
class CFileEntity;
class CFileVersionEntity;
class CReadOnlyTextFileManager;

class CComparisonContentSource {
 public:
  virtual ~CComparisonContentSource() = default;
  // The version's text into text; *status the parse's code (2 binary
  // content, 4 when no content could be had, 0 for empty content). True for
  // empty content and codes 0 and 3.
  [[nodiscard]] virtual bool ReadText(CFileVersionEntity& version, CReadOnlyTextFileManager& text, int32_t* status) = 0;
  [[nodiscard]] virtual bool IsImage(CFileVersionEntity& version) = 0;
  [[nodiscard]] virtual bool LoadImage(CFileVersionEntity& version, CCoreImage& image) = 0;
  // The file's version list refreshed first; null without one.
  [[nodiscard]] virtual CFileVersionEntity* GetCurrentVersion(CFileEntity& file) = 0;
  [[nodiscard]] virtual bool IsLocalCopyCurrent(CFileEntity& file) = 0;
  // The local copy's path; empty when it does not exist.
  [[nodiscard]] virtual CCoreString GetWorkingPath(CFileEntity& file) = 0;
};

class CDataLayerContentSource final : public CComparisonContentSource {
 public:
  bool ReadText(CFileVersionEntity& version, CReadOnlyTextFileManager& text, int32_t* status) override;
  bool IsImage(CFileVersionEntity& version) override;
  bool LoadImage(CFileVersionEntity& version, CCoreImage& image) override;
  CFileVersionEntity* GetCurrentVersion(CFileEntity& file) override;
  bool IsLocalCopyCurrent(CFileEntity& file) override;
  CCoreString GetWorkingPath(CFileEntity& file) override;
};
