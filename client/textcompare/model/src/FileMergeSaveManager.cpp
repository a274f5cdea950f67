/*
 * Writes a merged text to disk and then brings the merge control file up to date, so that a later
 * check can tell whether the text was changed elsewhere. A save runs in a fixed order: path check,
 * text, save marker, checksum, control file. The check compares the stored checksum with that of
 * the current text, and detaches the contributions when the two differ.
 */
#include "client/textcompare/model/FileMergeSaveManager.h"

#include <filesystem>
#include <system_error>

#include "foundation/CoreStringUtf8.h"

namespace {

namespace fs = std::filesystem;

bool HasRecords(CMergeControlFile& control) { return control.GetEntryCount() > 0; }

}  // namespace

// The origin id is tried first and the file id only when that finds nothing; -1 stands for an id
// that is not set.
CMergeControlFileEntry* CFileMergeSaveManager::FindControlFileEntry() const {
  if (m_control == nullptr) return nullptr;
  CMergeControlFileEntry* entry = m_originId != -1 ? m_control->FindFileEntry(m_originId) : nullptr;
  if (entry == nullptr && m_fileId != -1) entry = m_control->FindFileEntry(m_fileId);
  return entry;
}

// A symbolic link is refused, and with a staging folder set the file must lie below it. For the
// folder /w/stage, /w/stage/a/b.txt gives a/b.txt and passes, /w/other.txt gives ../other.txt and
// fails, and the folder itself gives a single dot and fails.
bool CFileMergeSaveManager::IsPathAllowed() const {
  std::error_code error;
  const fs::path path(CoreStringToUtf8(m_path));
  if (fs::is_symlink(fs::symlink_status(path, error))) return false;
  if (m_control == nullptr) return true;
  const std::string staging = CoreStringToUtf8(m_control->GetStagingFolder());
  if (staging.empty()) return true;
  const fs::path folder = fs::weakly_canonical(fs::path(staging), error);
  if (error) return false;
  // weakly_canonical also accepts a path whose last parts do not exist yet, so a file about to be
  // created can be checked.
  const fs::path file = fs::weakly_canonical(path, error);
  if (error) return false;
  const fs::path relative = file.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

bool CFileMergeSaveManager::Save(bool replaceTabs, int32_t tabSize, CResult* result) {
  *result = CResult();
  if (m_text == nullptr || m_model == nullptr || m_path.IsEmpty()) return false;
  result->path = m_path;
  if (!IsPathAllowed()) {
    result->message = kCannotOpenForWriting;
    return false;
  }
  if (tabSize < 1 || tabSize > 8) tabSize = 3;
  (void)m_text->SetTabExpansion(replaceTabs, tabSize);
  switch (m_text->Save(m_path)) {
    case TextFileSaveResult::kSaved:
      break;
    case TextFileSaveResult::kCannotCreate:
      result->message = kCannotOpenForWriting;
      return false;
    case TextFileSaveResult::kNothingLoaded:
      result->message = kNoData;
      return false;
    default:
      result->message = kErrorWriting;
      return false;
  }
  result->textWritten = true;
  // Only a text that is on the disk is a save point.
  m_model->AddSaveMarker();
  (void)m_model->ClearModifiedFlags();
  m_model->SetModified(false);
  if (m_newFile || m_control == nullptr) {
    m_model->Undo().SetSavePointLost(false);
    return true;
  }
  if (CMergeControlFileEntry* entry = FindControlFileEntry()) {
    m_model->RecomputeContributionRanges();
    // The CRC of the lines as written: Save expanded their leading tabs.
    (void)entry->SetChecksum(m_text->ComputeChecksum());
  }
  result->controlWritten = m_control->Save();
  // The text is already on disk at this point, so a failed control file still returns true;
  // message and path then refer to the control file.
  if (!result->controlWritten && HasRecords(*m_control)) {
    result->message = kErrorWriting;
    result->path = m_control->GetFilePath();
    return true;
  }
  m_model->Undo().SetSavePointLost(false);
  return true;
}

CFileMergeSaveManager::ECheck CFileMergeSaveManager::CheckMergedFile(int32_t* message) {
  *message = 0;
  if (m_model == nullptr || m_text == nullptr || m_control == nullptr) return ECheck::kNotChecked;
  CMergeControlFileEntry* entry = FindControlFileEntry();
  if ((entry != nullptr && entry->AllContributionFlagsCleared()) || m_newFile) {
    m_model->DetachContributions();
    return ECheck::kTrackingOffSilently;
  }
  if (entry != nullptr && entry->m_checksumRecord != nullptr && entry->m_checksum == m_text->ComputeChecksum()) {
    return ECheck::kTracking;
  }
  // The conflict state has to be read before the records are cleared below.
  const bool unresolved = entry != nullptr && !entry->AreAllConflictsResolved();
  if (entry != nullptr) {
    (void)m_control->ClearFileRecords(entry->m_fileId);
    (void)m_control->Save();
  }
  m_model->DetachContributions();
  *message = unresolved ? kModifiedOutsideResolved : kModifiedOutside;
  return ECheck::kModifiedOutside;
}
