/*
 * Finds and reads the client's settings file; a refused file leaves every value empty.
 */
#include "client/app/ClientSettings.h"

#include <cstdlib>

#include "foundation/PathHelpers.h"
#include "foundation/SettingsFile.h"

std::string CClientSettings::DefaultPath() {
  // A variable that is set but empty counts as not set, and the user data folder is used.
  if (const char* path = std::getenv("QV_CLIENT_SETTINGS"); path != nullptr && *path != '\0') return path;
  CCoreString folder = GetUserDataFolder();
  return std::string(folder.GetBuffer()) + "QVClient.settings";
}

void CClientSettings::Clear() {
  m_reportFontFolder.clear();
  m_workItemLibrary.clear();
  m_workItemLibrarySha256.clear();
  m_supportAddress.clear();
}

EClientSettingsResult CClientSettings::Load(const std::string& path, std::string* problem) {
  Clear();
  // The keys point straight at the members, so a read that is refused part of the way could leave
  // some of them filled. That is why the failure branch clears them again.
  const CSettingsFileKey keys[] = {{"report_font_folder", &m_reportFontFolder, {}},
                                   {"workitem_library", &m_workItemLibrary, {}},
                                   {"workitem_library_sha256", &m_workItemLibrarySha256, {}},
                                   {"support_address", &m_supportAddress, {}}};
  if (ReadSettingsFile(path, kMaxFileSize, ESettingsFileOwner::kUser, keys, problem) != ESettingsFileResult::kRead) {
    Clear();
    return EClientSettingsResult::kRefused;
  }
  return EClientSettingsResult::kRead;
}
