#pragma once
// CFileColorProfileManager: the client's list of colour profiles. QVClient's
// main makes one, loads it once the options are read (LoadProfiles) and
// hands it to the text windows, whose line models pick the profile of the
// shown file (FindProfileForFile, else GetDefaultProfile). The profile
// dialogs change the list and call Save. When the options hold no profile
// the nine built-in ones are created and saved.
//
// The manager owns its profiles; it borrows the options store.
//
// Thread safety: none; the user-interface thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/textcompare/model/FileColorProfileEntry.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/CoreString.h"

class CFileColorProfileManager {
 public:
  // The built-in profiles, in their order, and how many there are.
  static constexpr int32_t kBuiltInProfileCount = 9;

  // No options, no profiles, next id 0.
  explicit CFileColorProfileManager(CApplicationOptions* options = nullptr);
  virtual ~CFileColorProfileManager();

  CFileColorProfileManager(const CFileColorProfileManager&) = delete;
  CFileColorProfileManager& operator=(const CFileColorProfileManager&) = delete;

  void SetOptions(CApplicationOptions* options) { m_options = options; }
  [[nodiscard]] CApplicationOptions* GetOptions() const { return m_options; }

  // With options: the profiles stored in option 91 (GetColorProfiles); when
  // that gives none, CreateDefaultProfiles. False without options, or when
  // the built-in profiles could not be made or saved.
  bool LoadProfiles();
  // Adds the nine built-in profiles and saves the list; Save's result, or
  // false when none was added.
  bool CreateDefaultProfiles();
  // The whole list into option 91, and the options file saved
  // (SetColorProfiles). False without options or when that fails.
  bool Save();

  // The first profile, in order of addition, with patterns that match name
  // (MatchesPatternList); null for an empty name or when none matches.
  // Borrowed.
  [[nodiscard]] CFileColorProfileEntry* FindProfileForFile(const CCoreString& name) const;
  // Takes the profile, gives it this owner and the next id. False only for
  // null.
  bool AddProfile(std::unique_ptr<CFileColorProfileEntry> profile);
  // Deletes the profile; false when the list does not hold it.
  bool RemoveProfile(const CFileColorProfileEntry* profile);
  void RemoveAllProfiles();

  [[nodiscard]] int32_t GetProfileCount() const { return static_cast<int32_t>(m_profiles.size()); }
  // Null outside 0..count - 1. Borrowed.
  [[nodiscard]] CFileColorProfileEntry* GetProfile(int32_t index) const;
  // A profile with the defaults, for files no profile names.
  [[nodiscard]] const CFileColorProfileEntry& GetDefaultProfile() const { return m_defaultProfile; }

 private:
  CApplicationOptions* m_options = nullptr;
  std::vector<std::unique_ptr<CFileColorProfileEntry>> m_profiles;
  CFileColorProfileEntry m_defaultProfile;
  int32_t m_nextId = 0;
};
