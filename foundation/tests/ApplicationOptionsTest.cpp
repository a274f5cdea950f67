/*
 * Tests the client's options store: defaults for missing values, working folders and hidden
 * projects kept per database, dialog layouts, saving and reloading, and the global options
 * snapshot that is read from and written to such a store. Every test has its own temporary folder
 * and a fresh store. Setup points an environment variable at that folder before paths are asked
 * for, so the default folders and the options file both land inside it. Several tests clear the
 * modified flag first and look at it at the end, because some setters raise it and others leave it
 * alone.
 */
#include "foundation/ApplicationOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/GlobalOptions.h"
#include "foundation/KeySettings.h"
#include "foundation/OptionsEntityPaneSize.h"
#include "foundation/PathHelpers.h"

namespace {

namespace fs = std::filesystem;

// A client store on a file in a private temporary folder, which is also the
// user's data folder.
class ApplicationOptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // Two random numbers make a clash between test runs in parallel unlikely. If the folder exists
    // all the same, create_directory returns false and the test stops instead of sharing it.
    m_folder = fs::temp_directory_path() / ("qv-appoptions-" + std::to_string(random()) + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(m_folder));
    // The final 1 overwrites a value inherited from the environment, so a developer's own data
    // folder is not used.
    ASSERT_EQ(setenv("QV_USER_DATA_DIR", m_folder.c_str(), 1), 0);
    // No file of this name exists in the new folder, so the reload reports defaults and key
    // settings from an earlier test do not carry over.
    ASSERT_EQ(EKeySettingsStatus::kDefaults, CKeySettings::Reload((m_folder / "no-keys.conf").string().c_str()));
    // Sets the path without creating a file. One appears when a test calls Save.
    m_options.SetFilePath((m_folder / "QVClient.cfg").string().c_str());
  }
  void TearDown() override {
    unsetenv("QV_USER_DATA_DIR");
    // The overload with an error code does not throw, so a failed clean-up cannot turn a passed
    // test into a failed one.
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  // The name is appended without a separator, directly after whatever the folder text ends in. The
  // temporary string lives until the std::string has copied its characters.
  [[nodiscard]] std::string UserFolder(const char* name) const {
    return std::string(CCoreString(GetUserDataFolder()).GetBuffer()) + name;
  }

  fs::path m_folder;
  CApplicationOptions m_options;
};

// Each row is a named condition that must be true on an empty store. Getters that return a value
// give a default. Those that fill a caller's variable return false and leave it alone, with the
// list of hidden projects as an exception. The rows share one store, so the entity count at the
// end covers them together.
TEST_F(ApplicationOptionsTest, MissingOptionsGiveTheirDefaults) {
  struct Case {
    const char* name;
    std::function<bool()> holds;
  };
  CApplicationOptions& o = m_options;
  const std::string mergeData = UserFolder("MergeData");
  const Case cases[] = {
      {"merge data folder", [&] { return std::string(o.GetMergeDataFolder().GetBuffer()) == mergeData; }},
      {"staging folder",
       [&] { return std::string(o.GetFileViewStagingFolder().GetBuffer()) == UserFolder("StagedData"); }},
      {"merge control folder",
       [&] { return std::string(o.GetMergeControlDataFolder().GetBuffer()) == UserFolder("MergeControlData"); }},
      {"plain text empty", [&] { return o.GetConnectionPointServer().IsEmpty(); }},
      {"delete staged files true", [&] { return o.GetDeleteStagedFilesOnComplete(); }},
      {"file version cache true", [&] { return o.GetFileVersionCacheActive(); }},
      {"ignore case true", [&] { return o.GetTextSearchIgnoreCase(); }},
      {"ribbon minimized true", [&] { return o.GetRibbonMinimized(); }},
      {"parent only false", [&] { return !o.GetFindChangeSetParentOnly(); }},
      {"changes only false", [&] { return !o.GetPdfReportChangesOnly(); }},
      {"quick access below false", [&] { return !o.GetQuickAccessBelowRibbon(); }},
      {"status bar false", [&] { return !o.GetStatusBarVisible(); }},
      {"boolean or true", [&] { return o.GetBooleanOrTrue(140); }},
      {"caller's boolean untouched",
       [&] {
         // Starts as true, so a getter that wrote false for a missing option would be noticed.
         bool value = true;
         return !o.GetAddNewInclude(value) && value && !o.GetBoolean(140, value) && value;
       }},
      {"caller's integer untouched",
       [&] {
         int32_t size = 3;
         return !o.GetMergeTabSize(size) && size == 3;
       }},
      {"ports 0", [&] { return o.GetVeltmarkPort() == 0 && o.GetServerPort() == 0; }},
      {"ids -1",
       [&] {
         return o.GetCurrentDatabaseId() == -1 && o.GetSelectedChangeSetId() == -1 && o.GetManagedChangeSetId() == -1;
       }},
      {"window position missing",
       [&] {
         int32_t l = 9, t = 9, w = 9, h = 9;
         return !o.GetClientWindowPosition(EClientWindow::kTextMergeWindow, l, t, w, h) && l == 9 && h == 9;
       }},
      {"working folder missing",
       [&] {
         // Starts at 1 to show that a missing entry does not put -1 or 0 into the caller's id.
         int64_t project = 1;
         CCoreString folder;
         return !o.GetWorkingFolderEntry(5, 0, project, folder) && project == 1;
       }},
      {"no hidden projects",
       [&] {
         // Unlike the single values above, the list is emptied even though the call fails. The id
         // put in beforehand makes that visible.
         std::vector<int64_t> ids{1};
         return !o.GetHiddenProjectDatabases(ids) && ids.empty() && !o.ShowProject(1, 2);
       }},
      {"no working folders to clear", [&] { return !o.ClearWorkingFolderEntries(5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.holds());
  }
  // None of the getters above stored anything.
  EXPECT_EQ(m_options.GetCurrentUser()->GetEntityCount(), 0);
}

// Stored text wins until it is set to empty, which counts as missing and brings the default folder
// back. The cache flag is set to false because its default is true.
TEST_F(ApplicationOptionsTest, StoredValuesWinOverDefaults) {
  ASSERT_TRUE(m_options.SetMergeDataFolder("/data/merge"));
  EXPECT_TRUE(m_options.GetMergeDataFolder() == "/data/merge");
  ASSERT_TRUE(m_options.SetMergeDataFolder(""));
  EXPECT_EQ(std::string(m_options.GetMergeDataFolder().GetBuffer()), UserFolder("MergeData"));
  ASSERT_TRUE(m_options.SetFileVersionCacheActive(false));
  EXPECT_FALSE(m_options.GetFileVersionCacheActive());
  // 2 to the power 33 does not fit in 32 bits and would come back as 0 if the id were cut to that
  // width.
  ASSERT_TRUE(m_options.SetCurrentDatabaseId(int64_t{1} << 33));
  EXPECT_EQ(m_options.GetCurrentDatabaseId(), int64_t{1} << 33);
  // Four different numbers, so a width taken from another position would not be 3.
  ASSERT_TRUE(m_options.SetClientWindowPosition(EClientWindow::kWorkItemActivityDialog, 1, 2, 3, 4));
  int32_t l = 0, t = 0, w = 0, h = 0;
  ASSERT_TRUE(m_options.GetClientWindowPosition(EClientWindow::kWorkItemActivityDialog, l, t, w, h));
  EXPECT_EQ(w, 3);
}

// This getter differs from the others: for a missing option it overwrites both variables with 0
// and leaves an option holding zeros in the store. Neither it nor the setter raises the modified
// flag.
TEST_F(ApplicationOptionsTest, PaneSizeGetterLeavesAZeroOption) {
  int32_t first = 5;
  int32_t second = 5;
  m_options.SetModified(false);
  EXPECT_FALSE(m_options.GetTextMergePaneSizes(first, second));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  // The cast is unchecked and relies on the option having this type. A null result stays null, so
  // it can still be tested afterwards.
  const auto* panes = static_cast<const COptionsEntityPaneSize*>(m_options.FindEntity(kOptionTextMergePanes));
  ASSERT_NE(panes, nullptr);
  EXPECT_EQ(panes->GetFirst(), 0);
  // A pair with a zero in it is stored but still reads as not set. The getter returns true once
  // both sizes are non-zero.
  ASSERT_TRUE(m_options.SetTextMergePaneSizes(100, 0));
  EXPECT_FALSE(m_options.GetTextMergePaneSizes(first, second));
  ASSERT_TRUE(m_options.SetTextMergePaneSizes(100, 200));
  EXPECT_TRUE(m_options.GetTextMergePaneSizes(first, second));
  EXPECT_EQ(second, 200);
  EXPECT_FALSE(m_options.IsModified());
}

// The arguments are database, project, position and folder. A position belongs to the project that
// took it first, and a project keeps its position within the database. None of these setters
// raises the modified flag.
TEST_F(ApplicationOptionsTest, WorkingFolderPerDatabaseAndPosition) {
  m_options.SetModified(false);
  ASSERT_TRUE(m_options.SetWorkingFolderEntry(5, 7, 0, "/w/seven"));
  // Position 0 is held by project 7, so project 8 is refused and the entry read back below is
  // still that of project 7.
  EXPECT_FALSE(m_options.SetWorkingFolderEntry(5, 8, 0, "/w/eight"));
  int64_t project = -1;
  CCoreString folder;
  ASSERT_TRUE(m_options.GetWorkingFolderEntry(5, 0, project, folder));
  EXPECT_EQ(project, 7);
  EXPECT_TRUE(folder == "/w/seven");
  // The same project at the same position takes the new folder.
  ASSERT_TRUE(m_options.SetWorkingFolderEntry(5, 7, 0, "/w/again"));
  ASSERT_TRUE(m_options.GetWorkingFolderEntry(5, 0, project, folder));
  EXPECT_TRUE(folder == "/w/again");
  // Another database has its own positions.
  ASSERT_TRUE(m_options.SetWorkingFolderEntry(6, 8, 0, "/w/six"));
  ASSERT_TRUE(m_options.GetWorkingFolderEntry(6, 0, project, folder));
  EXPECT_EQ(project, 8);
  // The same project at a new position replaces the folder where it stands.
  ASSERT_TRUE(m_options.SetWorkingFolderEntry(5, 7, 1, "/w/moved"));
  // Position 1 was asked for but stays empty, since the project already stands at 0.
  EXPECT_FALSE(m_options.GetWorkingFolderEntry(5, 1, project, folder));
  ASSERT_TRUE(m_options.GetWorkingFolderEntry(5, 0, project, folder));
  EXPECT_TRUE(folder == "/w/moved");
  // Project 9 and position 2 are both unused, so the empty folder is what gets this refused.
  EXPECT_FALSE(m_options.SetWorkingFolderEntry(5, 9, 2, ""));
  EXPECT_FALSE(m_options.IsModified());
  EXPECT_TRUE(m_options.ClearWorkingFolderEntries(5));
  EXPECT_FALSE(m_options.GetWorkingFolderEntry(5, 0, project, folder));
  EXPECT_TRUE(m_options.GetWorkingFolderEntry(6, 0, project, folder));
}

TEST_F(ApplicationOptionsTest, EveryWorkingFolderOfADatabaseIsListedByPosition) {
  std::vector<CApplicationOptions::SWorkingFolderEntry> entries;
  EXPECT_FALSE(m_options.GetWorkingFolderEntries(5, entries));
  // Stored with position 4 before position 0, so the order checked below comes from the position
  // and not from the order of the calls. The entry of database 6 must not show up.
  ASSERT_TRUE(m_options.SetWorkingFolderEntry(5, 7, 4, "/w/four"));
  ASSERT_TRUE(m_options.SetWorkingFolderEntry(6, 8, 1, "/w/other"));
  ASSERT_TRUE(m_options.SetWorkingFolderEntry(5, 9, 0, "/w/zero"));
  // A gap at 1 to 3 hides nothing.
  ASSERT_TRUE(m_options.GetWorkingFolderEntries(5, entries));
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].position, 0);
  EXPECT_EQ(entries[0].projectId, 9);
  EXPECT_TRUE(entries[0].folder == "/w/zero");
  EXPECT_EQ(entries[1].position, 4);
  EXPECT_EQ(entries[1].projectId, 7);
  EXPECT_TRUE(m_options.ClearWorkingFolderEntries(5));
  EXPECT_FALSE(m_options.GetWorkingFolderEntries(5, entries));
  // The list still held two entries from the earlier call, so a failed call must empty it.
  EXPECT_TRUE(entries.empty());
}

TEST_F(ApplicationOptionsTest, HiddenProjectsAreListedOnce) {
  // This is 12884901893, whose low 32 bits are 5. A store that cut ids to 32 bits would mix it up
  // with database 5.
  const int64_t big = (int64_t{3} << 32) | 5;
  ASSERT_TRUE(m_options.HideProject(5, 7));
  EXPECT_FALSE(m_options.HideProject(5, 7));
  ASSERT_TRUE(m_options.HideProject(5, big));
  ASSERT_TRUE(m_options.HideProject(big, 1));
  std::vector<int64_t> ids;
  ASSERT_TRUE(m_options.GetHiddenProjectDatabases(ids));
  // Database 5 has two hidden projects but is listed once.
  EXPECT_EQ(ids, (std::vector<int64_t>{5, big}));
  ASSERT_TRUE(m_options.GetHiddenProjects(5, ids));
  EXPECT_EQ(ids, (std::vector<int64_t>{7, big}));
  EXPECT_TRUE(m_options.ShowProject(5, 7));
  EXPECT_FALSE(m_options.ShowProject(5, 7));
  ASSERT_TRUE(m_options.GetHiddenProjects(5, ids));
  EXPECT_EQ(ids, (std::vector<int64_t>{big}));
}

// Setting empty text where nothing is stored returns false, creates no option and leaves the
// modified flag down. A real layout raises it. Reading the layout back through the general map
// shows that it is kept under "Client", and that -1 is a usable key.
TEST_F(ApplicationOptionsTest, StringMapAndDialogLayouts) {
  m_options.SetModified(false);
  EXPECT_FALSE(m_options.SetStringMapValue(kOptionDialogLayouts, "Client", 1, ""));
  EXPECT_FALSE(m_options.IsModified());
  EXPECT_EQ(m_options.FindEntity(kOptionDialogLayouts), nullptr);
  ASSERT_TRUE(m_options.SetDialogLayout(-1, "a"));
  EXPECT_TRUE(m_options.IsModified());
  CCoreString layout;
  ASSERT_TRUE(m_options.GetStringMapValue(kOptionDialogLayouts, "Client", -1, layout));
  EXPECT_TRUE(layout == "a");
  EXPECT_FALSE(m_options.GetDialogLayout(1, layout));
}

// Save has just changed the file, and the store must not take its own write for a change from
// outside.
TEST_F(ApplicationOptionsTest, ReloadIfModifiedRightAfterSaveDoesNothing) {
  ASSERT_TRUE(m_options.SetConnectionPointServer("cp:4000"));
  ASSERT_TRUE(m_options.Save());
  EXPECT_FALSE(m_options.ReloadIfModified());
  EXPECT_TRUE(m_options.GetConnectionPointServer() == "cp:4000");
}

TEST_F(ApplicationOptionsTest, GlobalOptionsKeepTheirSnapshotInTheSharedSection) {
  CGlobalOptions global;
  // With no store attached, the snapshot still answers with its defaults, while reading and
  // writing return false.
  EXPECT_TRUE(global.GetAllowPasswordChange());
  EXPECT_FALSE(global.ReadFromOptions());
  EXPECT_FALSE(global.WriteToOptions());

  global.SetOptions(&m_options);
  const CCoreString previous = m_options.GetCurrentUserName();
  // The test selects the shared section itself before the snapshot is read or written, and
  // remembers the previous user so that it can switch back before saving.
  ASSERT_TRUE(m_options.SelectUser(kSharedOptionsSectionName));
  // Only the date order there: no flag found, the date order taken.
  ASSERT_TRUE(m_options.SetGlobalDateOrder(1));
  EXPECT_FALSE(global.ReadFromOptions());
  EXPECT_EQ(global.GetDateOrder(), 1);
  EXPECT_TRUE(global.GetAllowPasswordChange());

  // Both flags are set to the opposite of what a new snapshot holds, so the checks further down
  // cannot pass on defaults.
  global.SetRequireCheckInComments(true);
  global.SetAllowPasswordChange(false);
  global.SetAdditionalText("extra");
  global.SetAdditionalInteger(42);
  ASSERT_TRUE(global.WriteToOptions());
  ASSERT_TRUE(m_options.SelectUser(previous));
  ASSERT_TRUE(m_options.Save());

  // A second store loaded from the same file shows that the values went through the disk and not
  // just through memory.
  CApplicationOptions other;
  other.SetFilePath(m_options.GetFilePath());
  ASSERT_EQ(other.Load(), EOptionsLoadResult::kLoaded);
  ASSERT_TRUE(other.SelectUser(kSharedOptionsSectionName));
  CGlobalOptions read;
  read.SetOptions(&other);
  EXPECT_TRUE(read.ReadFromOptions());
  EXPECT_TRUE(read.GetRequireCheckInComments());
  EXPECT_FALSE(read.GetRequireUserWorkspaces());
  EXPECT_FALSE(read.GetAllowPasswordChange());
  EXPECT_EQ(read.GetAdditionalInteger(), 42);
  EXPECT_EQ(read.GetDateOrder(), 1);
  // The text is written, never read back.
  EXPECT_TRUE(read.GetAdditionalText().IsEmpty());
  CCoreString text;
  EXPECT_TRUE(other.GetGlobalAdditionalText(text));
  EXPECT_TRUE(text == "extra");
}

// An empty name stands for QVClient.cfg, and a given name is used as it is. The flag puts both
// into the user's data folder.
TEST_F(ApplicationOptionsTest, PerUserFileNameGoesToTheUsersFolder) {
  ASSERT_TRUE(m_options.SetFileNameIn("", true));
  EXPECT_EQ(std::string(CCoreString(m_options.GetFilePath()).GetBuffer()), UserFolder("QVClient.cfg"));
  ASSERT_TRUE(m_options.SetFileNameIn("QVAdmin.cfg", true));
  EXPECT_EQ(std::string(CCoreString(m_options.GetFilePath()).GetBuffer()), UserFolder("QVAdmin.cfg"));
}

}  // namespace
