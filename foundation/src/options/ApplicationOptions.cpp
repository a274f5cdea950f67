/*
 * Gives the application's settings named getters and setters over a store addressed by option id.
 * Simple values pass through the typed accessors, with small helpers that supply a fallback when
 * nothing is stored. Pane sizes, color profiles, working folders and hidden projects live in
 * structured entities, which are fetched by id and kind before being cast. Reads mostly look an
 * entity up without making one, while writes create it on demand. The store works on the currently
 * selected section, so a user must be selected before settings can be kept.
 */
#include "foundation/ApplicationOptions.h"

#include <algorithm>

#include "foundation/OptionsEntityIntegerTupleList.h"
#include "foundation/OptionsEntityPaneSize.h"
#include "foundation/OptionsEntityProjectString.h"
#include "foundation/PathHelpers.h"

namespace {

using Kind = EOptionsEntityKind;

// Low and High split a 64-bit id into the two 32-bit halves that the hidden-project tuples hold.
// 0x0000000500000007 gives Low 7 and High 5; -1 gives -1 for both.
int32_t Low(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }
// The shift is done on the unsigned value, so a negative id brings its bits down unchanged and no
// sign bits are smeared in.
int32_t High(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32)); }

}  // namespace

// --- helpers -------------------------------------------------------------------------

CCoreString CApplicationOptions::GetText(int32_t id) const {
  // Starts empty and stays so when the lookup fails, so callers can't tell a text that was never
  // stored from one stored as empty.
  CCoreString text;
  (void)GetString(id, text);
  return text;
}

// Falls back to folderName placed in the user data folder. The fallback is worked out on each call
// and not stored, so it follows the data folder if that moves.
CCoreString CApplicationOptions::GetFolder(int32_t id, const char* folderName) const {
  CCoreString folder = GetText(id);
  // A stored empty text counts as unset, so passing an empty folder to one of the folder setters
  // brings the default back.
  if (!folder.IsEmpty()) return folder;
  return ReplaceFileNameInPath(GetUserDataFolder(), folderName);
}

// The fallback is loaded first and GetBoolean overwrites it only on success. It therefore covers
// an absent option, one of another kind, and the case where no section is selected.
bool CApplicationOptions::GetBooleanOr(int32_t id, bool missing) const {
  bool value = missing;
  (void)GetBoolean(id, value);
  return value;
}

// -1 stands for no id. Storing -1 through one of the id setters reads back the same as never
// having stored anything, which gives callers a way to clear a selection.
int64_t CApplicationOptions::GetLargeIntegerOrNone(int32_t id) const {
  int64_t value = -1;
  (void)GetLargeInteger(id, value);
  return value;
}

// Not const, because the lookup makes the entity when it is missing: even a first read can add an
// entry to the current section.
bool CApplicationOptions::GetPaneSizes(int32_t id, int32_t& first, int32_t& second) {
  first = 0;
  second = 0;
  const auto* panes = static_cast<const COptionsEntityPaneSize*>(GetOrCreateEntityOfKind(id, Kind::kPaneSize));
  // A zero on either side means the panes were never sized. A stored 300 and 0 returns false with
  // both outputs at 0, so callers never get half a pair.
  if (panes == nullptr || panes->GetFirst() == 0 || panes->GetSecond() == 0) return false;
  first = panes->GetFirst();
  second = panes->GetSecond();
  return true;
}

// Sizes are stored as given. A pair with a zero in it is accepted here but reported as unset by
// GetPaneSizes.
bool CApplicationOptions::SetPaneSizes(int32_t id, int32_t first, int32_t second) {
  auto* panes = static_cast<COptionsEntityPaneSize*>(GetOrCreateEntityOfKind(id, Kind::kPaneSize));
  if (panes == nullptr) return false;
  // The cast above holds because the lookup returns an entity only when its kind is the pane size
  // kind.
  panes->SetSizes(first, second);
  return true;
}

// --- window positions and panes ---------------------------------------------------

bool CApplicationOptions::GetClientWindowPosition(EClientWindow window, int32_t& left, int32_t& top, int32_t& width,
                                                  int32_t& height) const {
  // The enumerator's number is itself the option id, so renumbering EClientWindow would detach
  // positions that are already saved. An id of another kind makes the call return false.
  return GetWindowPosition(static_cast<int32_t>(window), left, top, width, height);
}

bool CApplicationOptions::SetClientWindowPosition(EClientWindow window, int32_t left, int32_t top, int32_t width,
                                                  int32_t height) {
  // Uses the same number as the getter; the two casts must stay alike for a saved position to be
  // found again.
  return SetWindowPosition(static_cast<int32_t>(window), left, top, width, height);
}

// Both outputs are 0 when this returns false, so a caller should test the result before laying out
// panes.
bool CApplicationOptions::GetMainWindowPaneSizes(int32_t& first, int32_t& second) {
  return GetPaneSizes(kOptionMainWindowPanes, first, second);
}
bool CApplicationOptions::SetMainWindowPaneSizes(int32_t first, int32_t second) {
  return SetPaneSizes(kOptionMainWindowPanes, first, second);
}
bool CApplicationOptions::GetTextMergePaneSizes(int32_t& first, int32_t& second) {
  return GetPaneSizes(kOptionTextMergePanes, first, second);
}
bool CApplicationOptions::SetTextMergePaneSizes(int32_t first, int32_t second) {
  return SetPaneSizes(kOptionTextMergePanes, first, second);
}
bool CApplicationOptions::GetImageMergePaneSizes(int32_t& first, int32_t& second) {
  return GetPaneSizes(kOptionImageMergePanes, first, second);
}
bool CApplicationOptions::SetImageMergePaneSizes(int32_t first, int32_t second) {
  return SetPaneSizes(kOptionImageMergePanes, first, second);
}

// --- texts ---------------------------------------------------------------------------

CCoreString CApplicationOptions::GetCurrentProjectPath() const { return GetText(kOptionCurrentProjectPath); }
// The text setters return false when no section is selected, since there is then nowhere to create
// the entry.
bool CApplicationOptions::SetCurrentProjectPath(const CCoreString& path) {
  return SetString(kOptionCurrentProjectPath, path);
}
CCoreString CApplicationOptions::GetAddProjectTreeSourceFolder() const {
  return GetText(kOptionAddProjectTreeSourceFolder);
}
bool CApplicationOptions::SetAddProjectTreeSourceFolder(const CCoreString& folder) {
  return SetString(kOptionAddProjectTreeSourceFolder, folder);
}
CCoreString CApplicationOptions::GetFindEntityText() const { return GetText(kOptionFindEntityText); }
bool CApplicationOptions::SetFindEntityText(const CCoreString& text) { return SetString(kOptionFindEntityText, text); }
// With nothing stored, this yields a "MergeData" folder under the user's data. Nothing here
// creates the folder on disk.
CCoreString CApplicationOptions::GetMergeDataFolder() const { return GetFolder(kOptionMergeDataFolder, "MergeData"); }
bool CApplicationOptions::SetMergeDataFolder(const CCoreString& folder) {
  return SetString(kOptionMergeDataFolder, folder);
}
CCoreString CApplicationOptions::GetFileViewStagingFolder() const {
  // Kept under a different name from the other two defaults, so staged files don't mix with merge
  // data.
  return GetFolder(kOptionFileViewStagingFolder, "StagedData");
}
bool CApplicationOptions::SetFileViewStagingFolder(const CCoreString& folder) {
  return SetString(kOptionFileViewStagingFolder, folder);
}
CCoreString CApplicationOptions::GetMergeControlDataFolder() const {
  // A third default name. Changing any of these literals moves users who never chose a folder to a
  // new, empty place.
  return GetFolder(kOptionMergeControlDataFolder, "MergeControlData");
}
bool CApplicationOptions::SetMergeControlDataFolder(const CCoreString& folder) {
  return SetString(kOptionMergeControlDataFolder, folder);
}
CCoreString CApplicationOptions::GetAddNewIncludeSpec() const { return GetText(kOptionAddNewIncludeSpec); }
// The include and exclude specs are separate options, and the flag behind SetAddNewInclude is a
// third; setting one leaves the others alone.
bool CApplicationOptions::SetAddNewIncludeSpec(const CCoreString& spec) {
  return SetString(kOptionAddNewIncludeSpec, spec);
}
CCoreString CApplicationOptions::GetAddNewExcludeSpec() const { return GetText(kOptionAddNewExcludeSpec); }
bool CApplicationOptions::SetAddNewExcludeSpec(const CCoreString& spec) {
  return SetString(kOptionAddNewExcludeSpec, spec);
}
CCoreString CApplicationOptions::GetAddProjectTreeIncludeSpec() const {
  return GetText(kOptionAddProjectTreeIncludeSpec);
}
bool CApplicationOptions::SetAddProjectTreeIncludeSpec(const CCoreString& spec) {
  // Held under its own id, apart from the spec for adding new files, so the two dialogs remember
  // different filters.
  return SetString(kOptionAddProjectTreeIncludeSpec, spec);
}
CCoreString CApplicationOptions::GetAddProjectTreeExcludeSpec() const {
  return GetText(kOptionAddProjectTreeExcludeSpec);
}
bool CApplicationOptions::SetAddProjectTreeExcludeSpec(const CCoreString& spec) {
  return SetString(kOptionAddProjectTreeExcludeSpec, spec);
}
CCoreString CApplicationOptions::GetConnectionPointServer() const { return GetText(kOptionConnectionPointServer); }
bool CApplicationOptions::SetConnectionPointServer(const CCoreString& server) {
  return SetString(kOptionConnectionPointServer, server);
}
CCoreString CApplicationOptions::GetRememberedUserName() const { return GetText(kOptionRememberedUserName); }
bool CApplicationOptions::SetRememberedUserName(const CCoreString& name) {
  return SetString(kOptionRememberedUserName, name);
}
CCoreString CApplicationOptions::GetRememberedPassword() const { return GetText(kOptionRememberedPassword); }
bool CApplicationOptions::SetRememberedPassword(const CCoreString& password) {
  return SetString(kOptionRememberedPassword, password);
}
CCoreString CApplicationOptions::GetCacheFilePath() const { return GetText(kOptionCacheFilePath); }
bool CApplicationOptions::SetCacheFilePath(const CCoreString& path) { return SetString(kOptionCacheFilePath, path); }
CCoreString CApplicationOptions::GetTextSearchText() const { return GetText(kOptionTextSearchText); }
bool CApplicationOptions::SetTextSearchText(const CCoreString& text) { return SetString(kOptionTextSearchText, text); }
CCoreString CApplicationOptions::GetMergeReplaceText() const { return GetText(kOptionMergeReplaceText); }
bool CApplicationOptions::SetMergeReplaceText(const CCoreString& text) {
  return SetString(kOptionMergeReplaceText, text);
}
CCoreString CApplicationOptions::GetProjectTreeFindText() const { return GetText(kOptionProjectTreeFindText); }
bool CApplicationOptions::SetProjectTreeFindText(const CCoreString& text) {
  return SetString(kOptionProjectTreeFindText, text);
}
CCoreString CApplicationOptions::GetResourceFileSpec() const { return GetText(kOptionResourceFileSpec); }
bool CApplicationOptions::SetResourceFileSpec(const CCoreString& spec) {
  return SetString(kOptionResourceFileSpec, spec);
}
CCoreString CApplicationOptions::GetPdfReportFile() const { return GetText(kOptionPdfReportFile); }
bool CApplicationOptions::SetPdfReportFile(const CCoreString& path) { return SetString(kOptionPdfReportFile, path); }
CCoreString CApplicationOptions::GetExternalComparisonFile() const { return GetText(kOptionExternalComparisonFile); }
bool CApplicationOptions::SetExternalComparisonFile(const CCoreString& path) {
  return SetString(kOptionExternalComparisonFile, path);
}
CCoreString CApplicationOptions::GetWorkItemUserName() const { return GetText(kOptionWorkItemUserName); }
bool CApplicationOptions::SetWorkItemUserName(const CCoreString& name) {
  return SetString(kOptionWorkItemUserName, name);
}
CCoreString CApplicationOptions::GetWorkItemPassword() const { return GetText(kOptionWorkItemPassword); }
bool CApplicationOptions::SetWorkItemPassword(const CCoreString& password) {
  return SetString(kOptionWorkItemPassword, password);
}
CCoreString CApplicationOptions::GetWorkItemHostName() const { return GetText(kOptionWorkItemHostName); }
bool CApplicationOptions::SetWorkItemHostName(const CCoreString& host) {
  return SetString(kOptionWorkItemHostName, host);
}

// --- booleans --------------------------------------------------------------------------

bool CApplicationOptions::GetFindChangeSetParentOnly() const {
  // The second argument is what a user who never touched the setting sees. Changing it alters
  // behavior for them without any change to their saved options.
  return GetBooleanOr(kOptionFindChangeSetParentOnly, false);
}
bool CApplicationOptions::SetFindChangeSetParentOnly(bool value) {
  return SetBoolean(kOptionFindChangeSetParentOnly, value);
}
bool CApplicationOptions::GetFindChangeSetIncludeActivity() const {
  return GetBooleanOr(kOptionFindChangeSetIncludeActivity, false);
}
bool CApplicationOptions::SetFindChangeSetIncludeActivity(bool value) {
  return SetBoolean(kOptionFindChangeSetIncludeActivity, value);
}
bool CApplicationOptions::GetDeleteStagedFilesOnComplete() const {
  // On unless it was turned off: with no stored value the answer is true, unlike the find options
  // above.
  return GetBooleanOr(kOptionDeleteStagedFilesOnComplete, true);
}
bool CApplicationOptions::SetDeleteStagedFilesOnComplete(bool value) {
  return SetBoolean(kOptionDeleteStagedFilesOnComplete, value);
}
bool CApplicationOptions::GetFileVersionCacheActive() const {
  // Also true when absent, so only a stored false switches it off.
  return GetBooleanOr(kOptionFileVersionCacheActive, true);
}
bool CApplicationOptions::SetFileVersionCacheActive(bool value) {
  return SetBoolean(kOptionFileVersionCacheActive, value);
}
// True when absent, so a first search ignores case.
bool CApplicationOptions::GetTextSearchIgnoreCase() const { return GetBooleanOr(kOptionTextSearchIgnoreCase, true); }
bool CApplicationOptions::SetTextSearchIgnoreCase(bool value) {
  return SetBoolean(kOptionTextSearchIgnoreCase, value);
}
// The two report options default to false, which means a report covers everything but leaves out
// file changes until told otherwise.
bool CApplicationOptions::GetPdfReportChangesOnly() const { return GetBooleanOr(kOptionPdfReportChangesOnly, false); }
bool CApplicationOptions::SetPdfReportChangesOnly(bool value) {
  return SetBoolean(kOptionPdfReportChangesOnly, value);
}
bool CApplicationOptions::GetPdfReportIncludeFileChanges() const {
  return GetBooleanOr(kOptionPdfReportIncludeFileChanges, false);
}
bool CApplicationOptions::SetPdfReportIncludeFileChanges(bool value) {
  return SetBoolean(kOptionPdfReportIncludeFileChanges, value);
}
bool CApplicationOptions::GetAddProjectTreeInclude(bool& include) const {
  // From here on, the boolean getters report whether a value exists instead of picking a fallback.
  // On false, include keeps what the caller put in it, so set it beforehand.
  return GetBoolean(kOptionAddProjectTreeInclude, include);
}
bool CApplicationOptions::SetAddProjectTreeInclude(bool include) {
  return SetBoolean(kOptionAddProjectTreeInclude, include);
}
bool CApplicationOptions::GetAddNewInclude(bool& include) const { return GetBoolean(kOptionAddNewInclude, include); }
bool CApplicationOptions::SetAddNewInclude(bool include) { return SetBoolean(kOptionAddNewInclude, include); }
// The return value says whether the choice was ever stored; the choice itself is in remember.
// Testing only the result would treat a stored false as a yes.
bool CApplicationOptions::GetRememberLogIn(bool& remember) const { return GetBoolean(kOptionRememberLogIn, remember); }
bool CApplicationOptions::SetRememberLogIn(bool remember) { return SetBoolean(kOptionRememberLogIn, remember); }
bool CApplicationOptions::GetBranchHistoryTooltips(bool& show) const {
  return GetBoolean(kOptionBranchHistoryTooltips, show);
}
bool CApplicationOptions::SetBranchHistoryTooltips(bool show) { return SetBoolean(kOptionBranchHistoryTooltips, show); }
bool CApplicationOptions::GetAddNewAfterCheckIn(bool& value) const {
  // False here means absent, not off; value is left alone in that case.
  return GetBoolean(kOptionAddNewAfterCheckIn, value);
}
bool CApplicationOptions::SetAddNewAfterCheckIn(bool value) { return SetBoolean(kOptionAddNewAfterCheckIn, value); }
bool CApplicationOptions::GetMergeReplaceTabs(bool& replace) const {
  return GetBoolean(kOptionMergeReplaceTabs, replace);
}
bool CApplicationOptions::SetMergeReplaceTabs(bool replace) { return SetBoolean(kOptionMergeReplaceTabs, replace); }
bool CApplicationOptions::GetResourceNormalizationEnabled(bool& enabled) const {
  return GetBoolean(kOptionResourceNormalization, enabled);
}
bool CApplicationOptions::SetResourceNormalizationEnabled(bool enabled) {
  return SetBoolean(kOptionResourceNormalization, enabled);
}

// --- integers ---------------------------------------------------------------------------

bool CApplicationOptions::GetMergeTabSize(int32_t& size) const { return GetInteger(kOptionMergeTabSize, size); }
// No range is checked, so a zero or negative size is stored as it is and must be caught by whoever
// uses it.
bool CApplicationOptions::SetMergeTabSize(int32_t size) { return SetInteger(kOptionMergeTabSize, size); }
// Looks up without creating, so it can stay const and returns null until profiles exist. Use the
// creating variant below before changing colors.
const COptionsEntityColorProfile* CApplicationOptions::FindColorProfiles() const {
  return static_cast<const COptionsEntityColorProfile*>(FindEntityOfKind(kOptionColorProfiles, Kind::kColorProfile));
}

// Still null when no section is selected. The entity belongs to its section, so the pointer dies
// when sections are cleared, for instance by a load.
COptionsEntityColorProfile* CApplicationOptions::GetOrCreateColorProfiles() {
  return static_cast<COptionsEntityColorProfile*>(GetOrCreateEntityOfKind(kOptionColorProfiles, Kind::kColorProfile));
}

// 0 means that no port was stored. A stored 0 looks the same, and so does the absence of a
// selected section.
int32_t CApplicationOptions::GetVeltmarkPort() const {
  int32_t port = 0;
  (void)GetInteger(kOptionVeltmarkPort, port);
  return port;
}
bool CApplicationOptions::SetVeltmarkPort(int32_t port) { return SetInteger(kOptionVeltmarkPort, port); }

// Gives -1 when no database was chosen, so an id of 0 remains distinguishable from none.
int64_t CApplicationOptions::GetCurrentDatabaseId() const { return GetLargeIntegerOrNone(kOptionCurrentDatabase); }
bool CApplicationOptions::SetCurrentDatabaseId(int64_t id) { return SetLargeInteger(kOptionCurrentDatabase, id); }
int64_t CApplicationOptions::GetSelectedChangeSetId() const { return GetLargeIntegerOrNone(kOptionSelectedChangeSet); }
bool CApplicationOptions::SetSelectedChangeSetId(int64_t id) { return SetLargeInteger(kOptionSelectedChangeSet, id); }
int64_t CApplicationOptions::GetManagedChangeSetId() const { return GetLargeIntegerOrNone(kOptionManagedChangeSet); }
bool CApplicationOptions::SetManagedChangeSetId(int64_t id) { return SetLargeInteger(kOptionManagedChangeSet, id); }

// --- working folders ------------------------------------------------------------------------

bool CApplicationOptions::GetWorkingFolderEntry(int64_t databaseId, int64_t position, int64_t& projectId,
                                                CCoreString& folder) const {
  // A record holds database, project and position as its first, second and third numbers. The
  // search uses database and position; the project is part of the answer.
  const auto* folders =
      static_cast<const COptionsEntityProjectString*>(FindEntityOfKind(kOptionWorkingFolders, Kind::kProjectString));
  if (folders == nullptr) return false;
  const COptionsEntityProjectStringEntity* entry = folders->FindByFirstAndThird(databaseId, position);
  // Both outputs are untouched on either false return, because they are written only once an entry
  // is in hand.
  if (entry == nullptr) return false;
  projectId = entry->GetSecond();
  folder = entry->GetText();
  return true;
}

// Takes project before position, whereas the getter takes position before project. Both are 64-bit
// integers, so the compiler won't notice a swap.
bool CApplicationOptions::SetWorkingFolderEntry(int64_t databaseId, int64_t projectId, int64_t position,
                                                const CCoreString& folder) {
  auto* folders =
      static_cast<COptionsEntityProjectString*>(GetOrCreateEntityOfKind(kOptionWorkingFolders, Kind::kProjectString));
  if (folders == nullptr) return false;
  COptionsEntityProjectStringEntity* entry = folders->FindByFirstAndThird(databaseId, position);
  // A free position is filled with a new record. With database 1 and position 0 taken by project
  // 7, a call for project 8 finds that entry and is refused below.
  if (entry == nullptr) return folders->SetEntry(databaseId, projectId, position, folder);
  // One position holds one project; another project must not take it over.
  if (entry->GetSecond() != projectId || folder.IsEmpty()) return false;
  // Reached only for the same project with a non-empty folder, so just the text changes and the
  // key numbers stay as they are.
  entry->SetText(folder);
  return true;
}

// Returns true whenever the list exists, even if it held nothing for this database. It looks up
// without creating, as there is no point in making a list to empty it.
bool CApplicationOptions::ClearWorkingFolderEntries(int64_t databaseId) {
  auto* folders =
      static_cast<COptionsEntityProjectString*>(FindEntityOfKind(kOptionWorkingFolders, Kind::kProjectString));
  if (folders == nullptr) return false;
  folders->RemoveAllFor(databaseId);
  return true;
}

bool CApplicationOptions::GetWorkingFolderEntries(int64_t databaseId, std::vector<SWorkingFolderEntry>& entries) const {
  // Cleared before the lookup so that a false return can't leave results from an earlier call in
  // the vector.
  entries.clear();
  const auto* folders =
      static_cast<const COptionsEntityProjectString*>(FindEntityOfKind(kOptionWorkingFolders, Kind::kProjectString));
  if (folders == nullptr) return false;
  // Records of all databases share one list, so the whole list is walked and filtered by the first
  // number.
  for (int32_t index = 0; index < folders->GetEntryCount(); ++index) {
    const COptionsEntityProjectStringEntity* entry = folders->GetEntry(index);
    if (entry != nullptr && entry->GetFirst() == databaseId) {
      // The order is position, project, folder, which is not the order in which the record stores
      // its numbers.
      entries.push_back({entry->GetThird(), entry->GetSecond(), entry->GetText()});
    }
  }
  // Records sit in storage order, so positions 2, 0, 1 must be put into 0, 1, 2 here. The stable
  // sort keeps storage order for equal positions.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SWorkingFolderEntry& a, const SWorkingFolderEntry& b) { return a.position < b.position; });
  // False also covers a list that exists but has nothing for this database.
  return !entries.empty();
}

// --- hidden projects ---------------------------------------------------------------------------

bool CApplicationOptions::GetHiddenProjectDatabases(std::vector<int64_t>& databaseIds) const {
  // Emptied first, so a missing list gives false together with an empty result.
  databaseIds.clear();
  const auto* hidden = static_cast<const COptionsEntityIntegerTupleList*>(
      FindEntityOfKind(kOptionHiddenProjects, Kind::kIntegerTupleList));
  // A hidden project is a tuple of four 32-bit numbers; the first pair is the database id, as
  // HideProject writes it.
  return hidden != nullptr && hidden->CollectFirstPairs(databaseIds);
}

bool CApplicationOptions::GetHiddenProjects(int64_t databaseId, std::vector<int64_t>& projectIds) const {
  projectIds.clear();
  const auto* hidden = static_cast<const COptionsEntityIntegerTupleList*>(
      FindEntityOfKind(kOptionHiddenProjects, Kind::kIntegerTupleList));
  // The second pair of each tuple is the project id, and databaseId selects which tuples count.
  return hidden != nullptr && hidden->CollectSecondPairs(databaseId, projectIds);
}

bool CApplicationOptions::HideProject(int64_t databaseId, int64_t projectId) {
  auto* hidden = static_cast<COptionsEntityIntegerTupleList*>(
      GetOrCreateEntityOfKind(kOptionHiddenProjects, Kind::kIntegerTupleList));
  // The order is low half, then high half, database before project. ShowProject must pass the same
  // order or its tuple would not match the one added here.
  return hidden != nullptr && hidden->AddTuple(Low(databaseId), High(databaseId), Low(projectId), High(projectId));
}

// Only looks the list up: with no list nothing is hidden, and false is returned without adding an
// empty entity.
bool CApplicationOptions::ShowProject(int64_t databaseId, int64_t projectId) {
  auto* hidden = static_cast<COptionsEntityIntegerTupleList*>(
      FindEntityOfKind(kOptionHiddenProjects, Kind::kIntegerTupleList));
  return hidden != nullptr &&
         hidden->RemoveTuple(Low(databaseId), High(databaseId), Low(projectId), High(projectId));
}
