/*
 * Makes the folders below the staging folder that take the copies of viewed files, and deletes
 * them when the manager is destroyed. CreateViewFolder derives a name from the current time, makes
 * a folder that was not there before and puts a marker file in it; EmptyStagingFolder deletes a
 * subfolder only if it has both the name prefix and the marker. A special folder is used as it is,
 * without subfolder or marker, and is not emptied. The frame must still be usable when the
 * destructor runs, as it is asked for the staging folder once more.
 */
#include "client/app/ViewedFileManager.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "client/app/MainFrame.h"
#include "foundation/CoreList.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"

namespace {

constexpr const char* kSubfolderPrefix = "File_";

std::string Narrow(const CCoreString& text) {
  CCoreString copy(text);
  return std::string(copy.GetBuffer());
}

// Copies go straight into these; they are never emptied.
bool IsSpecialFolder(const CCoreString& folder) {
  return folder == GetModuleFolder() || folder == GetUserDataFolder() || folder == GetCommonDataFolder();
}

// A real folder, not a link to one and not a file. A trailing separator
// would have the link followed.
bool IsPlainFolder(std::string path) {
  // "/tmp/a//" is cut to "/tmp/a"; the size test keeps "/" itself.
  while (path.size() > 1 && path.back() == kPathSeparator) {
    path.pop_back();
  }
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::directory;
}

bool IsMarked(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::symlink_status(folder / CViewedFileManager::kMarkerName, error).type() ==
         std::filesystem::file_type::regular;
}

}  // namespace

CViewedFileManager::~CViewedFileManager() { (void)EmptyStagingFolder(); }

CCoreString CViewedFileManager::BuildStagingPath() const {
  if (m_frame == nullptr) {
    return CCoreString();
  }
  CCoreString folder = m_frame->GetStagingFolder();
  if (IsSpecialFolder(folder)) {
    return folder;
  }
  folder += kSubfolderPrefix;
  folder += FormatFileTimeForFileName(GetCurrentUtcFileTime());
  (void)AddTrailingPathSeparator(folder);
  return folder;
}

CCoreString CViewedFileManager::CreateViewFolder() {
  if (m_frame == nullptr) {
    return CCoreString();
  }
  const CCoreString staging = m_frame->GetStagingFolder();
  // Tested before anything is created, so a path without an existing root leaves nothing on the
  // disk.
  if (!PathRootExists(staging)) {
    return CCoreString();
  }
  (void)CreateFolderPath(staging);
  if (!IsPlainFolder(Narrow(staging))) {
    return CCoreString();
  }
  if (IsSpecialFolder(staging)) {
    return staging;
  }
  CCoreString base = BuildStagingPath();
  (void)RemoveTrailingPathSeparators(base);
  // The folder must be new: another view of the same second has its own.
  for (int suffix = 1; suffix < 10000; ++suffix) {
    std::string candidate = Narrow(base);
    if (suffix > 1) {
      candidate += "_" + std::to_string(suffix);
    }
    std::error_code error;
    // A link counts as taken even if its target is gone, and so does a path whose status can't be
    // read. The second try has "_2" at its end.
    if (std::filesystem::symlink_status(candidate, error).type() != std::filesystem::file_type::not_found) {
      continue;
    }
    if (!CreateFolderPath(CCoreString(candidate.c_str())) || !IsPlainFolder(candidate)) {
      return CCoreString();
    }
    // The marker is written before the folder is handed out; without it EmptyStagingFolder would
    // leave the folder behind.
    std::ofstream marker(std::filesystem::path(candidate) / kMarkerName);
    if (!marker) {
      return CCoreString();
    }
    marker.close();
    CCoreString made(candidate.c_str());
    (void)AddTrailingPathSeparator(made);
    return made;
  }
  return CCoreString();
}

bool CViewedFileManager::EmptyStagingFolder() {
  if (m_frame == nullptr || m_frame->GetOptions() == nullptr) {
    return false;
  }
  const CCoreString staging = m_frame->GetStagingFolder();
  if (IsSpecialFolder(staging) || !PathExists(staging) || !IsPlainFolder(Narrow(staging))) {
    return false;
  }
  CCoreList subfolders;
  (void)FindSubfolders(staging, subfolders);
  bool deleted = false;
  for (int32_t i = 0; i < subfolders.GetCount(); ++i) {
    const auto* listed = static_cast<const CCoreString*>(subfolders.GetAt(i));
    if (listed == nullptr) {
      continue;
    }
    const CCoreString folder = *listed;
    const std::string name = Narrow(GetFileNameWithExtension(folder));
    // A link named with the prefix fails the second test, so the folder it points to is not
    // touched.
    if (name.rfind(kSubfolderPrefix, 0) != 0 || !IsPlainFolder(Narrow(folder)) || !IsMarked(Narrow(folder))) {
      continue;
    }
    // The deletion stands left of the "or" so that it runs for every folder that gets here; the
    // other way round, the first success would skip the rest.
    deleted = DeleteFolderTree(folder) || deleted;
  }
  return deleted;
}
