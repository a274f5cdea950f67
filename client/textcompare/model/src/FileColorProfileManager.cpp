/*
 * Owns the profiles in a list and finds the one for a file name. LoadProfiles fills the list from
 * the options, or creates and saves the built-in profiles when that brings none; Save writes the
 * list back. Callers get plain pointers, which hold only until the profile is removed or the list
 * is cleared or reloaded.
 */
#include "client/textcompare/model/FileColorProfileManager.h"

#include <algorithm>

#include "BuiltInColorProfiles.h"
#include "client/textcompare/model/ColorProfileOptions.h"
#include "foundation/PathHelpers.h"

CFileColorProfileManager::CFileColorProfileManager(CApplicationOptions* options) : m_options(options) {}

CFileColorProfileManager::~CFileColorProfileManager() = default;

bool CFileColorProfileManager::LoadProfiles() {
  if (m_options == nullptr) return false;
  if (GetColorProfiles(*m_options, *this)) return true;
  return CreateDefaultProfiles();
}

bool CFileColorProfileManager::CreateDefaultProfiles() {
  if (AddBuiltInProfiles(*this) == 0) return false;
  // The profiles stay in the manager even when saving fails and the result is false.
  return Save();
}

bool CFileColorProfileManager::Save() {
  if (m_options == nullptr) return false;
  return SetColorProfiles(*m_options, *this);
}

CFileColorProfileEntry* CFileColorProfileManager::FindProfileForFile(const CCoreString& name) const {
  if (name.IsEmpty()) return nullptr;
  // The first match wins, so the order of adding decides between profiles whose patterns overlap.
  for (const auto& profile : m_profiles) {
    // MatchesPatternList takes an empty list as matching every name.
    if (!profile->GetFilePatterns().IsEmpty() && MatchesPatternList(name, profile->GetFilePatterns())) {
      return profile.get();
    }
  }
  return nullptr;
}

bool CFileColorProfileManager::AddProfile(std::unique_ptr<CFileColorProfileEntry> profile) {
  if (profile == nullptr) return false;
  profile->SetOwner(this);
  // The count goes on after removals, so RemoveAllProfiles does not bring old ids back.
  profile->SetId(m_nextId++);
  m_profiles.push_back(std::move(profile));
  return true;
}

bool CFileColorProfileManager::RemoveProfile(const CFileColorProfileEntry* profile) {
  auto it = std::find_if(m_profiles.begin(), m_profiles.end(), [&](const auto& p) { return p.get() == profile; });
  if (it == m_profiles.end()) return false;
  m_profiles.erase(it);
  return true;
}

void CFileColorProfileManager::RemoveAllProfiles() { m_profiles.clear(); }

CFileColorProfileEntry* CFileColorProfileManager::GetProfile(int32_t index) const {
  if (index < 0 || index >= GetProfileCount()) return nullptr;
  return m_profiles[static_cast<size_t>(index)].get();
}
