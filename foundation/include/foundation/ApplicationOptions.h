#pragma once
// CApplicationOptions: the options store of the client programs. It adds a
// getter and a setter for every option id the graphical client uses, with
// the client's defaults. The graphical client's, the command-line client's
// and the setup tool's connection options classes derive from it, and so
// does the administrator's options class. Every accessor works on the
// current section; where a comment says "shared section", the caller selects
// kSharedOptionsSectionName first and its previous section afterwards.
//
// Getters without a stated default return false (or an empty text) when the
// option is missing and leave their outputs as the caller set them. Setters
// create the option when missing and set the modified flag, unless a
// comment says otherwise; they fail only when no section is current.
//
// Thread safety: as COptions: the accessors take no lock.

#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/Options.h"
#include "foundation/OptionsEntityColorProfile.h"

// The windows and dialogs whose positions the client keeps, by option id.
// The main window's is the base class's (id 1).
enum class EClientWindow : int32_t {
  kBranchHistoryView = 2,
  kChangeSetManagementDialog = 3,
  kChangeSetSelectionDialog = 4,
  kFindChangeSetDialog = 7,
  kBranchHistoryMergeDialog = 8,
  kBranchHistoryWorkspaceMergeDialog = 9,
  kBranchHistoryTimeRangeDialog = 10,
  kBranchHistoryBranchDialog = 11,
  kShowProjectDialog = 29,
  kProjectHistoryDialog = 30,
  kFileHistoryDialog = 31,
  kAddNewProjectsAndFilesDialog = 33,
  kFileStatusSearchDialog = 36,
  kCreateWorkspaceDialog = 79,
  kMoveProjectDialog = 83,
  kMoveFileDialog = 84,
  kTextComparisonWindow = 85,  // single and two-way
  kThreeWayTextComparisonWindow = 86,
  kBlockComparisonWindow = 87,
  kProjectTreeComparisonWindow = 88,  // two-way
  kThreeWayProjectTreeComparisonWindow = 89,
  kProjectTreeMergeWindow = 90,
  kColorizationProfileDialog = 92,
  kTextMergeWindow = 93,
  kChangeSetAssociationsDialog = 101,
  kChangeSetAssociationSelectionDialog = 102,
  kProjectTimeSelectionDialog = 110,
  kImageComparisonWindow = 152,  // single and two-way
  kThreeWayImageComparisonWindow = 153,
  kImageMergeWindow = 154,
  kStartMergeDialog = 157,
  kWorkItemActivityDialog = 167,
};

inline constexpr int32_t kOptionCurrentDatabase = 12;
inline constexpr int32_t kOptionMainWindowPanes = 13;
inline constexpr int32_t kOptionCurrentProjectPath = 14;
inline constexpr int32_t kOptionWorkingFolders = 15;
inline constexpr int32_t kOptionAddProjectTreeSourceFolder = 16;
inline constexpr int32_t kOptionFindEntityText = 17;
inline constexpr int32_t kOptionMergeDataFolder = 18;
inline constexpr int32_t kOptionSelectedChangeSet = 19;
inline constexpr int32_t kOptionManagedChangeSet = 20;
inline constexpr int32_t kOptionFindChangeSetParentOnly = 21;
inline constexpr int32_t kOptionFindChangeSetIncludeActivity = 22;
inline constexpr int32_t kOptionFileViewStagingFolder = 25;
inline constexpr int32_t kOptionMergeControlDataFolder = 26;
inline constexpr int32_t kOptionDeleteStagedFilesOnComplete = 27;
inline constexpr int32_t kOptionHiddenProjects = 28;
inline constexpr int32_t kOptionAddProjectTreeInclude = 32;
inline constexpr int32_t kOptionAddNewInclude = 35;
inline constexpr int32_t kOptionAddNewIncludeSpec = 56;
inline constexpr int32_t kOptionAddNewExcludeSpec = 57;
inline constexpr int32_t kOptionAddProjectTreeIncludeSpec = 58;
inline constexpr int32_t kOptionAddProjectTreeExcludeSpec = 59;
inline constexpr int32_t kOptionConnectionPointServer = 60;
inline constexpr int32_t kOptionRememberLogIn = 61;
inline constexpr int32_t kOptionRememberedUserName = 62;
inline constexpr int32_t kOptionRememberedPassword = 63;
inline constexpr int32_t kOptionBranchHistoryTooltips = 73;
inline constexpr int32_t kOptionCacheFilePath = 74;
inline constexpr int32_t kOptionFileVersionCacheActive = 75;
inline constexpr int32_t kOptionColorProfiles = 91;
inline constexpr int32_t kOptionTextMergePanes = 94;
inline constexpr int32_t kOptionTextSearchText = 95;
inline constexpr int32_t kOptionAddNewAfterCheckIn = 96;
inline constexpr int32_t kOptionMergeReplaceTabs = 97;
inline constexpr int32_t kOptionMergeTabSize = 98;
inline constexpr int32_t kOptionMergeReplaceText = 99;
inline constexpr int32_t kOptionProjectTreeFindText = 100;
inline constexpr int32_t kOptionResourceNormalization = 108;
inline constexpr int32_t kOptionResourceFileSpec = 109;
inline constexpr int32_t kOptionImageMergePanes = 155;
inline constexpr int32_t kOptionTextSearchIgnoreCase = 156;
inline constexpr int32_t kOptionPdfReportFile = 158;
inline constexpr int32_t kOptionPdfReportChangesOnly = 159;
inline constexpr int32_t kOptionPdfReportIncludeFileChanges = 160;
inline constexpr int32_t kOptionExternalComparisonFile = 162;
inline constexpr int32_t kOptionWorkItemUserName = 163;
inline constexpr int32_t kOptionWorkItemPassword = 164;
inline constexpr int32_t kOptionWorkItemHostName = 165;
inline constexpr int32_t kOptionVeltmarkPort = 166;

class CApplicationOptions : public COptions {
 public:
  CApplicationOptions() = default;

  // --- window positions -----------------------------------------------------
  [[nodiscard]] bool GetClientWindowPosition(EClientWindow window, int32_t& left, int32_t& top, int32_t& width,
                                             int32_t& height) const;
  bool SetClientWindowPosition(EClientWindow window, int32_t left, int32_t top, int32_t width, int32_t height);

  // --- pane sizes -------------------------------------------------------------
  // The getters create the option with zeros when it is missing; true with
  // both sizes only when both are non-zero, else false with both 0. The
  // setters do not set the modified flag.
  [[nodiscard]] bool GetMainWindowPaneSizes(int32_t& first, int32_t& second);
  bool SetMainWindowPaneSizes(int32_t first, int32_t second);
  [[nodiscard]] bool GetTextMergePaneSizes(int32_t& first, int32_t& second);
  bool SetTextMergePaneSizes(int32_t first, int32_t second);
  [[nodiscard]] bool GetImageMergePaneSizes(int32_t& first, int32_t& second);
  bool SetImageMergePaneSizes(int32_t first, int32_t second);

  // --- texts (empty when missing) ------------------------------------------------
  // The project current when the main window last saved its state.
  [[nodiscard]] CCoreString GetCurrentProjectPath() const;
  bool SetCurrentProjectPath(const CCoreString& path);
  // The last source folder of Add Project Tree, with a trailing separator.
  [[nodiscard]] CCoreString GetAddProjectTreeSourceFolder() const;
  bool SetAddProjectTreeSourceFolder(const CCoreString& folder);
  [[nodiscard]] CCoreString GetFindEntityText() const;
  bool SetFindEntityText(const CCoreString& text);
  // The folders: missing or empty, the user's data folder followed by
  // "MergeData", "StagedData" or "MergeControlData", without a trailing
  // separator; the default is not stored.
  [[nodiscard]] CCoreString GetMergeDataFolder() const;
  bool SetMergeDataFolder(const CCoreString& folder);
  [[nodiscard]] CCoreString GetFileViewStagingFolder() const;
  bool SetFileViewStagingFolder(const CCoreString& folder);
  [[nodiscard]] CCoreString GetMergeControlDataFolder() const;
  bool SetMergeControlDataFolder(const CCoreString& folder);
  // The file patterns last used with Include or Exclude chosen.
  [[nodiscard]] CCoreString GetAddNewIncludeSpec() const;
  bool SetAddNewIncludeSpec(const CCoreString& spec);
  [[nodiscard]] CCoreString GetAddNewExcludeSpec() const;
  bool SetAddNewExcludeSpec(const CCoreString& spec);
  [[nodiscard]] CCoreString GetAddProjectTreeIncludeSpec() const;
  bool SetAddProjectTreeIncludeSpec(const CCoreString& spec);
  [[nodiscard]] CCoreString GetAddProjectTreeExcludeSpec() const;
  bool SetAddProjectTreeExcludeSpec(const CCoreString& spec);
  // "name:port" of the connection point server.
  [[nodiscard]] CCoreString GetConnectionPointServer() const;
  bool SetConnectionPointServer(const CCoreString& server);
  // The remembered log-in (shared section).
  [[nodiscard]] CCoreString GetRememberedUserName() const;
  bool SetRememberedUserName(const CCoreString& name);
  [[nodiscard]] CCoreString GetRememberedPassword() const;
  bool SetRememberedPassword(const CCoreString& password);
  // The folder of the local file version cache.
  [[nodiscard]] CCoreString GetCacheFilePath() const;
  bool SetCacheFilePath(const CCoreString& path);
  // The last search text of the text comparison and merge windows.
  [[nodiscard]] CCoreString GetTextSearchText() const;
  bool SetTextSearchText(const CCoreString& text);
  // The last replacement text of the merge editor's Find And Replace.
  [[nodiscard]] CCoreString GetMergeReplaceText() const;
  bool SetMergeReplaceText(const CCoreString& text);
  // The last search text of the project-tree windows' Find.
  [[nodiscard]] CCoreString GetProjectTreeFindText() const;
  bool SetProjectTreeFindText(const CCoreString& text);
  [[nodiscard]] CCoreString GetResourceFileSpec() const;
  bool SetResourceFileSpec(const CCoreString& spec);
  // The output file of the PDF change reports.
  [[nodiscard]] CCoreString GetPdfReportFile() const;
  bool SetPdfReportFile(const CCoreString& path);
  // The last file chosen for a comparison with an external file.
  [[nodiscard]] CCoreString GetExternalComparisonFile() const;
  bool SetExternalComparisonFile(const CCoreString& path);
  // The work-item integration's server.
  [[nodiscard]] CCoreString GetWorkItemUserName() const;
  bool SetWorkItemUserName(const CCoreString& name);
  [[nodiscard]] CCoreString GetWorkItemPassword() const;
  bool SetWorkItemPassword(const CCoreString& password);
  [[nodiscard]] CCoreString GetWorkItemHostName() const;
  bool SetWorkItemHostName(const CCoreString& host);

  // --- booleans ---------------------------------------------------------------------
  // With a fixed default: the value, or the default when missing.
  [[nodiscard]] bool GetFindChangeSetParentOnly() const;  // false
  bool SetFindChangeSetParentOnly(bool value);
  [[nodiscard]] bool GetFindChangeSetIncludeActivity() const;  // false
  bool SetFindChangeSetIncludeActivity(bool value);
  // Complete Merge deletes the staged files on the local drive.
  [[nodiscard]] bool GetDeleteStagedFilesOnComplete() const;  // true
  bool SetDeleteStagedFilesOnComplete(bool value);
  [[nodiscard]] bool GetFileVersionCacheActive() const;  // true
  bool SetFileVersionCacheActive(bool value);
  [[nodiscard]] bool GetTextSearchIgnoreCase() const;  // true
  bool SetTextSearchIgnoreCase(bool value);
  [[nodiscard]] bool GetPdfReportChangesOnly() const;  // false
  bool SetPdfReportChangesOnly(bool value);
  [[nodiscard]] bool GetPdfReportIncludeFileChanges() const;  // false
  bool SetPdfReportIncludeFileChanges(bool value);
  // With the caller's default: true and the value when the option exists.
  [[nodiscard]] bool GetAddProjectTreeInclude(bool& include) const;
  bool SetAddProjectTreeInclude(bool include);
  [[nodiscard]] bool GetAddNewInclude(bool& include) const;
  bool SetAddNewInclude(bool include);
  // Shared section.
  [[nodiscard]] bool GetRememberLogIn(bool& remember) const;
  bool SetRememberLogIn(bool remember);
  [[nodiscard]] bool GetBranchHistoryTooltips(bool& show) const;
  bool SetBranchHistoryTooltips(bool show);
  [[nodiscard]] bool GetAddNewAfterCheckIn(bool& value) const;
  bool SetAddNewAfterCheckIn(bool value);
  // The merge editor replaces tabs with spaces.
  [[nodiscard]] bool GetMergeReplaceTabs(bool& replace) const;
  bool SetMergeReplaceTabs(bool replace);
  [[nodiscard]] bool GetResourceNormalizationEnabled(bool& enabled) const;
  bool SetResourceNormalizationEnabled(bool enabled);

  // --- integers ----------------------------------------------------------------------
  // Spaces per tab in the merge editor, 1 to 8.
  [[nodiscard]] bool GetMergeTabSize(int32_t& size) const;
  bool SetMergeTabSize(int32_t size);
  // 0 when missing.
  [[nodiscard]] int32_t GetVeltmarkPort() const;
  bool SetVeltmarkPort(int32_t port);

  // --- colour profiles ----------------------------------------------------------------
  // The colour profiles of the text views (option 91); null when missing.
  // Owned by the current section.
  [[nodiscard]] const COptionsEntityColorProfile* FindColorProfiles() const;
  // The same, created when missing; null when no section is current.
  [[nodiscard]] COptionsEntityColorProfile* GetOrCreateColorProfiles();

  // --- large integers (-1 when missing) ----------------------------------------------
  // The database current when the main window last saved its state.
  [[nodiscard]] int64_t GetCurrentDatabaseId() const;
  bool SetCurrentDatabaseId(int64_t id);
  // The change set last chosen in the change set selection dialogs.
  [[nodiscard]] int64_t GetSelectedChangeSetId() const;
  bool SetSelectedChangeSetId(int64_t id);
  // The change set last chosen in change set management.
  [[nodiscard]] int64_t GetManagedChangeSetId() const;
  bool SetManagedChangeSetId(int64_t id);

  // --- working folders ------------------------------------------------------------------
  // The project and folder at position of the database's list; false when
  // the option or the element is missing.
  [[nodiscard]] bool GetWorkingFolderEntry(int64_t databaseId, int64_t position, int64_t& projectId,
                                           CCoreString& folder) const;
  // Sets the folder at position of the database's list. When no element
  // stands there, one is added (or, when an element of the same database
  // and project stands elsewhere, that one's folder is replaced); when the
  // element there has the same project its folder is replaced; when it has
  // another project: false, nothing changed. False also for an id of -1 or
  // an empty folder. Does not set the modified flag.
  bool SetWorkingFolderEntry(int64_t databaseId, int64_t projectId, int64_t position, const CCoreString& folder);
  // Removes every element of the database; false when the option is missing.
  bool ClearWorkingFolderEntries(int64_t databaseId);
  // One element of the list as stored, whatever its values.
  struct SWorkingFolderEntry {
    int64_t position = 0;
    int64_t projectId = -1;
    CCoreString folder;
  };
  // Every element of the database, by position (equal positions in list
  // order); false when there is none.
  bool GetWorkingFolderEntries(int64_t databaseId, std::vector<SWorkingFolderEntry>& entries) const;

  // --- hidden projects ----------------------------------------------------------------------
  // The databases with hidden projects, each once, in list order; false
  // when none.
  bool GetHiddenProjectDatabases(std::vector<int64_t>& databaseIds) const;
  // The hidden projects of the database; false when none.
  bool GetHiddenProjects(int64_t databaseId, std::vector<int64_t>& projectIds) const;
  // False when the project is hidden already.
  bool HideProject(int64_t databaseId, int64_t projectId);
  // False when the option or the project is missing.
  bool ShowProject(int64_t databaseId, int64_t projectId);

 protected:
  // COptions(firstSection).
  explicit CApplicationOptions(const CCoreString& firstSection) : COptions(firstSection) {}

 private:
  [[nodiscard]] CCoreString GetText(int32_t id) const;
  [[nodiscard]] CCoreString GetFolder(int32_t id, const char* folderName) const;
  [[nodiscard]] bool GetBooleanOr(int32_t id, bool missing) const;
  [[nodiscard]] int64_t GetLargeIntegerOrNone(int32_t id) const;
  [[nodiscard]] bool GetPaneSizes(int32_t id, int32_t& first, int32_t& second);
  bool SetPaneSizes(int32_t id, int32_t first, int32_t second);
};
