/*
 * Supplies the comparison windows with the text, images and state of files straight from the data
 * layer entities. It keeps no state of its own, and apart from ReadText each method passes the
 * call on to the entity.
 */
#include "client/textcompare/ComparisonContentSource.h"

#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "foundation/ReadOnlyTextFileManager.h"

bool CDataLayerContentSource::ReadText(CFileVersionEntity& version, CReadOnlyTextFileManager& text, int32_t* status) {
  // Parsed from the content rather than through ReadContent, which
  // detaches the buffer the read-only lines point into.
  *status = 4;
  CVersionContent content;
  if (!version.GetContent(&content)) return false;
  (void)text.Clear();
  *status = 0;
  // Empty content is a success with no lines: text has been cleared and the status is 0, without a
  // call to Parse.
  if (content.GetSize() == 0) return true;
  *status = static_cast<int32_t>(text.Parse(content.GetBytes(), content.GetSize()));
  // Status 3 counts as read as well as 0; the caller still gets the status itself.
  return *status == 0 || *status == 3;
}

bool CDataLayerContentSource::IsImage(CFileVersionEntity& version) { return version.IsImage(); }

bool CDataLayerContentSource::LoadImage(CFileVersionEntity& version, CCoreImage& image) {
  return version.LoadImage(image);
}

CFileVersionEntity* CDataLayerContentSource::GetCurrentVersion(CFileEntity& file) {
  return file.GetCurrentVersion(true);
}

bool CDataLayerContentSource::IsLocalCopyCurrent(CFileEntity& file) { return file.IsLocalCopyCurrent(true); }

CCoreString CDataLayerContentSource::GetWorkingPath(CFileEntity& file) {
  return file.ExistsInWorkingFolder() ? file.GetWorkingFilePath() : CCoreString();
}
