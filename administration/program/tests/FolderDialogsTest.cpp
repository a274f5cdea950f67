// The data-server folder dialogs, their name dialogs and Open Database,
// against a scripted central server that stands in for a data server's
// folders.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AdminScriptedSystemTest.h"
#include "administration/program/FolderNameDialog.h"
#include "administration/program/SelectDataServerFolderDialog.h"
#include "administration/program/ServerFolderPaths.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "gui/ThemePictures.h"
#include "platform/gui/ResourceImages.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// The drive, folder and file list requests each have a reply code of their own. Create, rename,
// delete, open and check are answered with a status instead.
constexpr int32_t kDrives = 43;
constexpr int32_t kDrivesReply = 44;
constexpr int32_t kFolders = 45;
constexpr int32_t kFoldersReply = 46;
constexpr int32_t kFiles = 47;
constexpr int32_t kFilesReply = 48;
constexpr int32_t kCreate = 52;
constexpr int32_t kRename = 53;
constexpr int32_t kDelete = 54;
constexpr int32_t kOpen = 75;
constexpr int32_t kCheck = 300;

using Entry = CSelectDataServerFolderDisplayEntry;

// One sub-folder record of a scripted folder reply. The defaults describe a plain folder that a
// database may be made in, so {"work"} is enough for one.
struct CFolder {
  std::string name;
  bool database = false;
  // Matters for databases: Alpha is openable and enables OK in the open dialog, Locked is not and
  // leaves it disabled.
  bool openable = false;
  // False keeps the create and restore dialogs from accepting the folder, as for Fixed. Backup
  // still accepts it.
  bool usable = true;
};

// The fixture keeps a small disk in three containers and answers folder, file and in-use requests
// from them when they arrive. Creating, renaming or deleting in a dialog does not change these
// containers, so a changed tree in a test comes from the dialog's own handling of the status
// reply, not from a fresh listing.
class FolderDialogsTest : public AdminScriptedSystemTest {
 protected:
  void SetUp() override {
    AdminScriptedSystemTest::SetUp();
    // Drive a: holds Alpha (a database), Locked (one that cannot be
    // opened), work (an empty folder with an archive), InUse (a folder the
    // data server uses) and Fixed (a folder no database may be made in).
    m_folders["a:\\"] = {{"work"}, {"Alpha", true, true, false}, {"Locked", true, false, false}, {"InUse"},
                         {"Fixed", false, false, false}};
    // Keys end in a backslash because the lookups compare the requested path exactly. A key
    // without it would be answered as an empty folder.
    m_folders["a:\\work\\"] = {{"deep"}};
    // The empty name in the middle tests that a nameless file gets no entry: the archive dialog
    // must list only Beta.dat and Alpha.dat, in this order.
    m_files["a:\\work\\"] = {"Beta.dat", "", "Alpha.dat"};
    m_inUse.insert("a:\\InUse\\");
    // The ids 1 for Point and 5 for Data return as the first two integers of the open request,
    // which OpenDatabaseOpensTheChosenFolderAndSaysWhenItCannot checks.
    Script({{1, true, "Point", "127.0.0.1"}}, {{1, {{5, true, "127.0.0.1", "Data", {{10, "Alpha", true, 0}}}}}});
    // A count of 1 and one drive letter, which the tree shows as "Disk (a:)".
    Central().Answer(kDrives, {kDrivesReply, CTestPayload().Int32(1).Byte('a').Bytes()});
    Central().AnswerBy(kFolders, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      CTestPayload payload;
      const auto found = m_folders.find(RequestTextAt(request, 8));
      payload.Int32(found == m_folders.end() ? 0 : static_cast<int32_t>(found->second.size()));
      if (found != m_folders.end()) {
        for (const CFolder& f : found->second) {
          // Record layout: four flag bytes, then the name.
          // MalformedFolderRepliesLeaveTheEntryLoadedWithWhatWasWhole builds the same layout by
          // hand, so change both together.
          payload.Byte(f.database ? 1 : 0).Byte(0).Byte(f.openable ? 1 : 0).Byte(f.usable ? 1 : 0).Text(f.name);
        }
      }
      return CScriptedAnswer{kFoldersReply, payload.Bytes()};
    });
    Central().AnswerBy(kFiles, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      CTestPayload payload;
      const auto found = m_files.find(RequestTextAt(request, 8));
      payload.Int32(found == m_files.end() ? 0 : static_cast<int32_t>(found->second.size()));
      if (found != m_files.end()) {
        // Each name in a slot of its stored size (9 + n) and 8 bytes more.
        for (const std::string& name : found->second) {
          payload.Text(name).Byte(0).Int64(0);
        }
      }
      return CScriptedAnswer{kFilesReply, payload.Bytes()};
    });
    Central().AnswerBy(kCheck, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      // Status 1 means the folder is in use, 0 that it is free. The path must match an m_inUse key
      // exactly, closing backslash included.
      return CScriptedAnswer{kStatusReply, CTestPayload().Byte(m_inUse.count(RequestTextAt(request, 8)) != 0 ? 1 : 0).Bytes()};
    });
    (void)StartLoggedIn();
    // The dialogs take their server from the view's selection, so Data has to be selected before a
    // test opens one.
    Select(Child(Root("Point"), "Data"));
  }

  // Runs a dialog of class D started at initial; act sees it after its
  // first loads; a dialog still open afterwards is cancelled. The
  // dialog's result.
  template <typename D>
  int RunFolderDialog(const std::string& initial, const std::function<void(D&)>& act) {
    // View, servers and initial folder are set before the dialog runs, because its first loads
    // already depend on them.
    D dialog(m_frame.get());
    dialog.SetView(&View());
    dialog.SetServers(View().GetSelectedDataServerCPServer(), View().GetSelectedDataServer());
    dialog.SetChosenFolder(initial.c_str());
    // The expectation is registered before RunDialog, since the callback runs while that call is
    // still in progress. The same class name is expected for each variant passed as D.
    Env().ExpectDialog("CSelectDataServerFolderDialog", [&](QDialog&) {
      Load();
      act(dialog);
      // A failed ASSERT inside act returns from act only, so this still closes the dialog and
      // RunDialog can return. It is skipped when act has closed the dialog itself, for example
      // through OK.
      if (dialog.isVisible()) {
        dialog.reject();
      }
    });
    return Env().Prompts().RunDialog(dialog);
  }
  static void Load() {
    (void)TestGuiEnvironment().RunPending();
    // Settling can queue more work, so pending work is run once before it and once after.
    Settle();
    (void)TestGuiEnvironment().RunPending();
  }
  // The entry at the end of labels, from the roots down.
  static Entry* FindEntry(CSelectDataServerFolderDisplay& tree, const std::vector<std::string>& labels) {
    // A null item stands for the level above the roots, so the first label is sought among the
    // top-level items and later ones among the children of the last match.
    QTreeWidgetItem* item = nullptr;
    for (const std::string& label : labels) {
      const int count = item == nullptr ? tree.topLevelItemCount() : item->childCount();
      QTreeWidgetItem* next = nullptr;
      for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* candidate = item == nullptr ? tree.topLevelItem(i) : item->child(i);
        if (candidate->text(0).toStdString() == label) {
          // The loop does not stop at a match, so with equal labels on one level the last one
          // wins.
          next = candidate;
        }
      }
      if (next == nullptr) {
        // Null when a label is missing, which includes entries whose parent has not been loaded
        // yet. Tests use this to check that an entry is gone.
        return nullptr;
      }
      item = next;
    }
    return static_cast<Entry*>(tree.FindEntryByItem(item));
  }
  // Selects the entry as a click does, with the loads that follow.
  static void Pick(CSelectDataServerFolderDialog& dialog, const std::vector<std::string>& labels) {
    // The parent must already be loaded, so tests pick "Disk (a:)" before a folder on it unless
    // the initial path has loaded the drive.
    Entry* entry = FindEntry(dialog.Tree(), labels);
    // Ends Pick only. The calling test continues with the previous selection.
    ASSERT_NE(entry, nullptr) << labels.back();
    (void)dialog.Tree().SelectEntry(entry);
    Load();
  }
  // Labels of the direct children in tree order, so a comparison checks the order as well as the
  // names.
  static std::vector<std::string> Labels(QTreeWidgetItem* item) {
    std::vector<std::string> labels;
    for (int i = 0; i < item->childCount(); ++i) {
      labels.push_back(item->child(i)->text(0).toStdString());
    }
    return labels;
  }
  static std::string Chosen(const CSelectDataServerFolderDialog& dialog) {
    return ToQString(dialog.GetChosenFolder()).toStdString();
  }

  // Direct sub-folders by full path. The lookup is case-sensitive: the "A:\ALPHA" case finds Alpha
  // only if the dialog asks for the drive as a:\, the spelling the server gave, and not as the
  // user typed it.
  std::map<std::string, std::vector<CFolder>> m_folders;
  // Archive file names by the full path of their folder, in the order the reply lists them.
  std::map<std::string, std::vector<std::string>> m_files;
  // Full paths of the folders that the check request reports as in use.
  std::set<std::string> m_inUse;
};

TEST_F(FolderDialogsTest, EveryFolderPictureHasItsImage) {
  const QImage strip = CResourceImages::Bitmap(kServerFolderBitmap);
  // The strip holds nine cells of 16 by 16 pixels side by side; cell 3, for instance, covers x
  // from 48 to 63. An archive's images 8 and 7 are only valid while there are at least nine.
  ASSERT_EQ(strip.height(), 16);
  ASSERT_EQ(strip.width(), 9 * 16);
  for (int cell = 0; cell < 9; ++cell) {
    SCOPED_TRACE(cell);
    EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * 16, 0, 16, 16)));
  }
}

TEST_F(FolderDialogsTest, TheInitialPathIsFoundLoadingOnlyTheWayThere) {
  struct CCase {
    const char* initial;
    const char* chosen;
    const char* selected;  // null: nothing
    // Folder requests expected for this path, counting the one for the folder finally selected.
    size_t folderLoads;
    bool ok;
  };
  const std::vector<CCase> cases = {
      {"a:\\Alpha\\", "a:\\Alpha\\", "Alpha", 2, true},
      {"A:\\ALPHA", "a:\\Alpha\\", "Alpha", 2, true},
      {"a:\\work\\deep", "a:\\work\\deep\\", "deep", 3, false},
      {"a:\\nowhere\\", "", "Disk (a:)", 1, false},
      {"q:\\x", "", nullptr, 0, false},
      {"", "", nullptr, 0, false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.initial);
    // The dialogs of all cases run against the same server and its request counts add up, so each
    // case compares with the counts taken just before it.
    const size_t drives = Central().CountRequests(kDrives);
    const size_t folders = Central().CountRequests(kFolders);
    (void)RunFolderDialog<CSelectDataServerFolderDialog>(c.initial, [&](CSelectDataServerFolderDialog& dialog) {
      // The drive list is asked for exactly once, even when the initial path is empty.
      EXPECT_EQ(Central().CountRequests(kDrives), drives + 1);
      EXPECT_EQ(Central().CountRequests(kFolders), folders + c.folderLoads);
      ASSERT_EQ(dialog.Tree().topLevelItemCount(), 1);
      EXPECT_EQ(dialog.Tree().topLevelItem(0)->text(0), "Disk (a:)");
      Entry* selected = dialog.Tree().GetSelectedFolderEntry();
      if (c.selected == nullptr) {
        EXPECT_EQ(selected, nullptr);
      } else {
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->GetText(), c.selected);
      }
      EXPECT_EQ(Chosen(dialog), c.chosen);
      EXPECT_EQ(dialog.OkButton()->isEnabled(), c.ok);
      EXPECT_EQ(dialog.Prompt()->FullText(), "Select the folder on server Data containing the database to open.");
      if (std::string(c.initial) == "a:\\Alpha\\") {
        SaveScreenshot(dialog, "open-database");
      }
    });
  }
}

TEST_F(FolderDialogsTest, OkAndNewFolderFollowTheVariantAndTheEntry) {
  struct CRow {
    std::vector<std::string> entry;
    // Per variant: open, create, backup, restore, archive.
    std::array<bool, 5> ok;
    // Indexed by variant - 1, because the open dialog, variant 0, has no New Folder button: create
    // reads index 0, backup 1 and restore 2.
    std::array<bool, 4> newFolder;  // create, backup, restore (open and archive have none)
  };
  // The drive comes first because picking it loads the folders the later rows look up. Locked is a
  // database that cannot be opened, so no variant accepts it. Fixed is accepted for a backup, but
  // not for create or restore. New Folder is disabled on the two databases and enabled on the
  // drive and the plain folders.
  const std::vector<CRow> rows = {
      {{"Disk (a:)"}, {false, false, false, false, false}, {true, true, true, true}},
      {{"Disk (a:)", "Alpha"}, {true, false, false, false, false}, {false, false, false, false}},
      {{"Disk (a:)", "Locked"}, {false, false, false, false, false}, {false, false, false, false}},
      {{"Disk (a:)", "work"}, {false, true, true, true, false}, {true, true, true, true}},
      {{"Disk (a:)", "Fixed"}, {false, false, true, false, false}, {true, true, true, true}},
  };
  const auto check = [&](auto& dialog, size_t variant, const char* screenshot) {
    EXPECT_EQ(dialog.Tree().topLevelItem(0)->text(0), "Disk (a:)");
    for (const CRow& row : rows) {
      SCOPED_TRACE(row.entry.back());
      Pick(dialog, row.entry);
      EXPECT_EQ(dialog.OkButton()->isEnabled(), row.ok[variant]);
      // This test also protects the index below: for variant 0 the unsigned variant - 1 would wrap
      // round to a huge value.
      if (dialog.NewFolderButton() != nullptr) {
        EXPECT_EQ(dialog.NewFolderButton()->isEnabled(), row.newFolder[variant - 1]);
      }
    }
    if (variant == 4) {
      // The archive's files after the folders, in the data server's order.
      Pick(dialog, {"Disk (a:)", "work"});
      Entry* work = FindEntry(dialog.Tree(), {"Disk (a:)", "work"});
      // Only two of the three scripted files appear, since the one with the empty name is left
      // out.
      EXPECT_EQ(Labels(work->GetItemHandle()), (std::vector<std::string>{"deep", "Beta.dat", "Alpha.dat"}));
      Entry* archive = FindEntry(dialog.Tree(), {"Disk (a:)", "work", "Alpha.dat"});
      // Starting at -1, which is no valid image, makes the checks fail if GetImages leaves a value
      // unset.
      int32_t image = -1;
      int32_t selected = -1;
      archive->GetImages(image, selected);
      EXPECT_EQ(image, 8);
      EXPECT_EQ(selected, 7);
      Pick(dialog, {"Disk (a:)", "work", "Alpha.dat"});
      EXPECT_TRUE(dialog.OkButton()->isEnabled());
      EXPECT_EQ(ToQString(dialog.GetChosenFile()), "a:\\work\\Alpha.dat");
    } else {
      // The rows end on Fixed, so work is picked again to have its state in the screenshot.
      Pick(dialog, {"Disk (a:)", "work"});
    }
    SaveScreenshot(dialog, screenshot);
  };
  {
    SCOPED_TRACE("open");
    (void)RunFolderDialog<CSelectDataServerFolderDialog>("", [&](auto& d) { check(d, 0, "open-database-work"); });
  }
  {
    SCOPED_TRACE("create");
    (void)RunFolderDialog<CSelectDataServerFolderCreateDialog>("", [&](auto& d) { check(d, 1, "create-folder"); });
  }
  {
    SCOPED_TRACE("backup");
    (void)RunFolderDialog<CSelectDataServerFolderBackupDialog>("", [&](auto& d) { check(d, 2, "backup-folder"); });
  }
  {
    SCOPED_TRACE("restore");
    (void)RunFolderDialog<CSelectDataServerFolderRestoreDialog>("", [&](auto& d) { check(d, 3, "restore-folder"); });
  }
  {
    SCOPED_TRACE("archive");
    EXPECT_EQ(Central().GetRequests(kDrives).empty(), false);
    (void)RunFolderDialog<CSelectDataServerSelectArchiveDialog>("", [&](auto& d) { check(d, 4, "select-archive"); });
    // The archive dialog asks for the CD-ROM drives too.
    EXPECT_EQ(Central().GetRequests(kDrives).back().frame.payload.at(8), 1);
  }
}

TEST_F(FolderDialogsTest, TheContextMenuFollowsTheEntrysRow) {
  // A right click on a folder not loaded yet: the menu follows its load.
  (void)RunFolderDialog<CSelectDataServerFolderDialog>("a:\\", [&](auto& dialog) {
    Entry* work = FindEntry(dialog.Tree(), {"Disk (a:)", "work"});
    ASSERT_NE(work, nullptr);
    ASSERT_FALSE(work->childrenLoaded);
    (void)dialog.Tree().SelectEntry(work);
    // Unlike Pick, the selection above runs no Load. ShowContextMenu therefore meets the entry
    // while its load is outstanding, and the menu can only appear during the Load below.
    Env().ExpectMenu(0);
    dialog.ShowContextMenu(work, QPoint(20, 20));
    Load();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_TRUE(work->childrenLoaded);
    EXPECT_TRUE(dialog.GetCommandTable().StateOf(kCommandRenameFolder).enabled);
  });

  struct CCase {
    std::vector<std::string> entry;
    bool newFolder;
    bool rename;
    bool remove;
  };
  // An in-use folder may still get a sub-folder but can't be renamed or deleted. Alpha is the
  // reverse: it can be renamed and deleted but takes no new folder. The drive allows only New
  // Folder, while Locked and the archive file allow nothing.
  const std::vector<CCase> cases = {
      {{"Disk (a:)"}, true, false, false},
      {{"Disk (a:)", "work"}, true, true, true},
      {{"Disk (a:)", "InUse"}, true, false, false},
      {{"Disk (a:)", "Alpha"}, false, true, true},
      {{"Disk (a:)", "Locked"}, false, false, false},
      {{"Disk (a:)", "work", "Alpha.dat"}, false, false, false},
  };
  (void)RunFolderDialog<CSelectDataServerSelectArchiveDialog>("a:\\work\\", [&](auto& dialog) {
    for (const CCase& c : cases) {
      SCOPED_TRACE(c.entry.back());
      Pick(dialog, c.entry);
      // The three items are the same for each entry; only their enabled state differs, and that is
      // read from the command table below.
      Env().ExpectMenu(0, {{4060, "&New Folder..."}, {4061, "&Rename Folder..."}, {4059, "&Delete Folder"}});
      dialog.ShowContextMenu(FindEntry(dialog.Tree(), c.entry), QPoint(20, 20));
      Load();
      Env().ScriptedPrompts().VerifyAllShown();
      EXPECT_EQ(dialog.GetCommandTable().StateOf(kCommandNewFolder).enabled, c.newFolder);
      EXPECT_EQ(dialog.GetCommandTable().StateOf(kCommandRenameFolder).enabled, c.rename);
      EXPECT_EQ(dialog.GetCommandTable().StateOf(kCommandDeleteFolder).enabled, c.remove);
    }
  });
}

// Regression: the Delete key deleted a folder the data server uses, past the menu's rule.
TEST_F(FolderDialogsTest, TheDeleteKeyOnAFolderInUseDoesNothing) {
  (void)RunFolderDialog<CSelectDataServerFolderDialog>("a:\\InUse\\", [&](auto& dialog) {
    // A folder in use can still be selected and chosen; only changing it is blocked.
    ASSERT_EQ(Chosen(dialog), "a:\\InUse\\");
    // Opening the dialog may already have left records, so the check below looks for new ones: the
    // key must not even bring up the confirmation.
    const size_t shown = Env().ScriptedPrompts().Records().size();
    QTest::keyClick(&dialog.Tree(), Qt::Key_Delete);
    Load();
    EXPECT_EQ(Env().ScriptedPrompts().Records().size(), shown);
    EXPECT_EQ(Central().CountRequests(kDelete), 0u);
    EXPECT_NE(FindEntry(dialog.Tree(), {"Disk (a:)", "InUse"}), nullptr);
  });
}

TEST_F(FolderDialogsTest, NewFolderCleansTheNameAndAddsTheFolder) {
  Central().AnswerStatus(kCreate, 1);
  (void)RunFolderDialog<CSelectDataServerFolderCreateDialog>("a:\\work\\", [&](auto& dialog) {
    // Taken after the initial load, so the later comparison proves that neither creating the
    // folder nor selecting it sends another folder request.
    const size_t loads = Central().CountRequests(kFolders);
    Env().ExpectDialog("CNewFolderDialog", [&](QDialog& base) {
      auto& name = static_cast<CNewFolderDialog&>(base);
      EXPECT_EQ(name.FolderField()->FullText(), "a:\\work\\");
      EXPECT_FALSE(name.OkButton()->isEnabled());
      name.NameEdit()->setText(QStringLiteral("a:b;c/d\\e,f{g}h[i]j\"k"));
      Settle();
      EXPECT_EQ(name.NameEdit()->text(), "abcdefghijk");
      EXPECT_EQ(name.NameEdit()->cursorPosition(), 11);
      EXPECT_TRUE(name.OkButton()->isEnabled());
      // Regression: ".", ".." and control characters passed as folder names.
      for (const QString& refused : {QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a\tb")}) {
        SCOPED_TRACE(refused.toStdString());
        // These names are not cleaned like the one above. The text may stay, but OK must be
        // disabled.
        name.NameEdit()->setText(refused);
        Settle();
        EXPECT_FALSE(name.OkButton()->isEnabled());
      }
      name.NameEdit()->setText("new");
      Settle();
      SaveScreenshot(name, "new-folder");
      name.OkButton()->click();
    });
    dialog.NewFolderButton()->click();
    Load();
    Env().ScriptedPrompts().VerifyAllShown();
    ASSERT_EQ(Central().CountRequests(kCreate), 1u);
    // The request carries the new path without a closing backslash, while the entry's own path
    // below has one.
    EXPECT_EQ(RequestTextAt(Central().GetRequests(kCreate).back(), 8), "a:\\work\\new");
    // The scripted disk never learns of "new", so a reload of work would list only "deep". The
    // entry has to be added by the dialog once the status says success.
    Entry* added = FindEntry(dialog.Tree(), {"Disk (a:)", "work", "new"});
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(dialog.Tree().GetSelectedFolderEntry(), added);
    EXPECT_EQ(ToQString(added->path), "a:\\work\\new\\");
    EXPECT_EQ(Chosen(dialog), "a:\\work\\new\\");
    EXPECT_EQ(added->GetChildCount(), 0);
    // New, so empty: never asked for children.
    Pick(dialog, {"Disk (a:)", "work", "new"});
    EXPECT_EQ(Central().CountRequests(kFolders), loads);

    // A refused create says so with the name.
    Central().AnswerStatus(kCreate, 0);
    Pick(dialog, {"Disk (a:)", "work"});
    // The name dialog and the failure message are both scripted before OnNewFolder, because they
    // come up while the command and its reply are handled.
    Env().ExpectDialog("CNewFolderDialog", [&](QDialog& base) {
      auto& name = static_cast<CNewFolderDialog&>(base);
      name.NameEdit()->setText("other");
      name.OkButton()->click();
    });
    Env().ExpectMessageBox("The creation of folder 'other' failed.", 1);
    dialog.OnNewFolder();
    Load();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16u);
    EXPECT_EQ(FindEntry(dialog.Tree(), {"Disk (a:)", "work", "other"}), nullptr);
  });
}

TEST_F(FolderDialogsTest, RenameSendsBothPathsAndRelabelsTheEntry) {
  Central().AnswerStatus(kRename, 1);
  (void)RunFolderDialog<CSelectDataServerFolderCreateDialog>("a:\\work\\", [&](auto& dialog) {
    Env().ExpectDialog("CRenameFolderDialog", [&](QDialog& base) {
      auto& name = static_cast<CRenameFolderDialog&>(base);
      EXPECT_EQ(name.FolderField()->FullText(), "a:\\work\\");
      EXPECT_EQ(name.NameEdit()->text(), "work");
      name.NameEdit()->setText("renamed");
      SaveScreenshot(name, "rename-folder");
      name.OkButton()->click();
    });
    dialog.OnRenameFolder();
    Load();
    Env().ScriptedPrompts().VerifyAllShown();
    ASSERT_EQ(Central().CountRequests(kRename), 1u);
    size_t next = 0;
    // The payload holds two texts one after the other. Reading the first sets next to the offset
    // where the second starts. The old path ends in a backslash and the new one does not.
    const CScriptedRequest request = Central().GetRequests(kRename).back();
    EXPECT_EQ(RequestTextAt(request, 8, &next), "a:\\work\\");
    EXPECT_EQ(RequestTextAt(request, next), "a:\\renamed");
    Entry* renamed = FindEntry(dialog.Tree(), {"Disk (a:)", "renamed"});
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(ToQString(renamed->path), "a:\\renamed\\");
    EXPECT_EQ(Chosen(dialog), "a:\\renamed\\");
    // The loaded sub-folder follows its parent's new name.
    EXPECT_EQ(ToQString(FindEntry(dialog.Tree(), {"Disk (a:)", "renamed", "deep"})->path), "a:\\renamed\\deep\\");

    // A refused rename must leave the label alone, so the entry is looked up again under
    // "renamed", the name from the successful rename.
    Central().AnswerStatus(kRename, 0);
    Env().ExpectDialog("CRenameFolderDialog", [&](QDialog& base) {
      auto& name = static_cast<CRenameFolderDialog&>(base);
      name.NameEdit()->setText("again");
      name.OkButton()->click();
    });
    Env().ExpectMessageBox("The rename of folder 'again' failed.", 1);
    dialog.OnRenameFolder();
    Load();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_NE(FindEntry(dialog.Tree(), {"Disk (a:)", "renamed"}), nullptr);
  });
}

TEST_F(FolderDialogsTest, DeleteAsksAndRemovesTheEntryOnlyOnSuccess) {
  (void)RunFolderDialog<CSelectDataServerFolderCreateDialog>("a:\\work\\", [&](auto& dialog) {
    // The failing delete comes first so that work is still there for the No answer and for the
    // delete that succeeds at the end.
    Central().AnswerStatus(kDelete, 0);
    Env().ExpectMessageBox("Are you sure you want to delete folder 'work'?", kIdYes);
    Env().ExpectMessageBox("The deletion of the folder 'work' failed.", 1);
    dialog.OnDeleteFolder();
    Load();
    Env().ScriptedPrompts().VerifyAllShown();
    const auto& records = Env().ScriptedPrompts().Records();
    // The last two records are the question and then the failure message, so the question is the
    // one before the last.
    EXPECT_EQ(records[records.size() - 2].type, 308u);
    EXPECT_EQ(records.back().type, 16u);
    EXPECT_NE(FindEntry(dialog.Tree(), {"Disk (a:)", "work"}), nullptr);

    // No sends nothing.
    Env().ExpectMessageBox("Are you sure you want to delete folder 'work'?", kIdNo);
    dialog.OnDeleteFolder();
    Load();
    // Still the one request from the failed attempt above; answering No added none.
    EXPECT_EQ(Central().CountRequests(kDelete), 1u);

    // The Delete key on a folder nobody uses follows the menu's Delete.
    Central().AnswerStatus(kDelete, 1);
    Env().ExpectMessageBox("Are you sure you want to delete folder 'work'?", kIdYes);
    QTest::keyClick(&dialog.Tree(), Qt::Key_Delete);
    Load();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(RequestTextAt(Central().GetRequests(kDelete).back(), 8), "a:\\work\\");
    EXPECT_EQ(FindEntry(dialog.Tree(), {"Disk (a:)", "work"}), nullptr);
  });
}

TEST_F(FolderDialogsTest, OpenDatabaseOpensTheChosenFolderAndSaysWhenItCannot) {
  struct CCase {
    uint8_t status;
    const char* message;  // null: success, the tree rebuilt
  };
  for (const CCase& c : {CCase{1, nullptr},
                         CCase{0, "An error occurred opening the database located at 'a:?Alpha?' on Data."}}) {
    SCOPED_TRACE(c.status);
    Central().AnswerStatus(kOpen, c.status);
    const size_t lists = Central().CountRequests(kListDS);
    // Selected anew in each round, because the success before it rebuilds the tree and the command
    // needs a data server selected.
    Select(Child(Root("Point"), "Data"));
    Env().ExpectDialog("CSelectDataServerFolderDialog", [&](QDialog& base) {
      auto& dialog = static_cast<CSelectDataServerFolderDialog&>(base);
      Load();
      EXPECT_TRUE(Chosen(dialog).empty());
      EXPECT_FALSE(dialog.OkButton()->isEnabled());
      // The dialog starts without a chosen folder, so the drive has to be loaded before Alpha can
      // be found.
      Pick(dialog, {"Disk (a:)"});
      Pick(dialog, {"Disk (a:)", "Alpha"});
      dialog.OkButton()->click();
    });
    // Scripted after the dialog, in the order the two appear.
    if (c.message != nullptr) {
      Env().ExpectMessageBox(c.message, 1);
    }
    ASSERT_TRUE(View().GetCommandTable().Execute(kCommandOpenDatabase));
    // Checked before Load, while the open request has no processed reply yet. After Load the pane
    // must be empty again, whether the open succeeded or failed.
    EXPECT_EQ(ToQString(m_frame->GetStatusBar()->PaneText(0)), "Opening database...");
    Load();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_TRUE(m_frame->GetStatusBar()->PaneText(0).IsEmpty());
    const CScriptedRequest request = Central().GetRequests(kOpen).back();
    // Connection id 1 and server id 5 from SetUp, then the path at offset 8 with its closing
    // backslash.
    EXPECT_EQ(request.frame.Int32At(0), 1);
    EXPECT_EQ(request.frame.Int32At(4), 5);
    EXPECT_EQ(RequestTextAt(request, 8), "a:\\Alpha\\");
    if (c.message != nullptr) {
      EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 48u);
      // After a failure the database list must not be asked for again. After success it must be,
      // but how often is left open.
      EXPECT_EQ(Central().CountRequests(kListDS), lists);
    } else {
      EXPECT_GT(Central().CountRequests(kListDS), lists);
    }
  }
}

TEST_F(FolderDialogsTest, MalformedFolderRepliesLeaveTheEntryLoadedWithWhatWasWhole) {
  // A count past the payload: the whole records before it, then loaded.
  Central().AnswerBy(kFolders, [](const CScriptedRequest&) -> std::optional<CScriptedAnswer> {
    CTestPayload payload;
    // The count claims five records but only two follow, both whole, so "first" and "second" must
    // be kept.
    payload.Int32(5).Byte(0).Byte(0).Byte(0).Byte(1).Text("first").Byte(0).Byte(0).Byte(0).Byte(1).Text("second");
    return CScriptedAnswer{kFoldersReply, payload.Bytes()};
  });
  (void)RunFolderDialog<CSelectDataServerFolderDialog>("a:\\", [&](auto& dialog) {
    Entry* drive = FindEntry(dialog.Tree(), {"Disk (a:)"});
    ASSERT_NE(drive, nullptr);
    EXPECT_TRUE(drive->childrenLoaded);
    EXPECT_EQ(Labels(drive->GetItemHandle()), (std::vector<std::string>{"first", "second"}));
    // The entry counts as loaded in spite of the short reply, so picking it again must not repeat
    // the request.
    const size_t loads = Central().CountRequests(kFolders);
    Pick(dialog, {"Disk (a:)"});
    EXPECT_EQ(Central().CountRequests(kFolders), loads);
  });
  // Drives: a text past the end gives no drive.
  Central().Answer(kDrives, {kDrivesReply, CTestPayload().Int32(3).Byte('a').Bytes()});
  (void)RunFolderDialog<CSelectDataServerFolderDialog>("a:\\", [&](auto& dialog) {
    // Unlike folders, a short drive list is dropped as a whole: the count is 3 with one letter
    // present, and not even a: is shown.
    EXPECT_EQ(dialog.Tree().topLevelItemCount(), 0);
    EXPECT_TRUE(Chosen(dialog).empty());
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
  });
}

TEST(ServerFolderPathsTest, WirePathsKeepTheirBackslashes) {
  struct CCase {
    const char* path;
    const char* parent;
    const char* last;
  };
  // A closing backslash makes no difference to the parent or the last name. A drive root is its
  // own parent and has an empty last name.
  for (const CCase& c : {CCase{"a:\\work\\sub\\", "a:\\work\\", "sub"}, CCase{"a:\\work\\sub", "a:\\work\\", "sub"},
                         CCase{"a:\\work\\", "a:\\", "work"}, CCase{"a:\\", "a:\\", ""}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ToQString(WirePathParent(c.path)), c.parent);
    EXPECT_EQ(ToQString(WirePathLastName(c.path)), c.last);
  }
  // The last argument decides whether the result ends in a backslash. The separator is added only
  // if the folder lacks one, so both spellings of a:\work give a single backslash before "new".
  EXPECT_EQ(ToQString(WirePathJoin("a:\\work", "new", true)), "a:\\work\\new\\");
  EXPECT_EQ(ToQString(WirePathJoin("a:\\work\\", "new", false)), "a:\\work\\new");
  EXPECT_TRUE(IsWireSharePath("\\\\srv\\share"));
  EXPECT_FALSE(IsWireSharePath("a:\\srv"));
  // The space is kept: only the listed characters are removed.
  EXPECT_EQ(ToQString(RemoveInvalidFolderNameChars("a:b;c/d\\e,f{g}h[i]j\"k l")), "abcdefghijk l");
  EXPECT_EQ(ToQString(RemoveInvalidFolderNameChars("")), "");
  for (const char* refused : {"", ".", "..", "a\tb", "a\x01"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(IsAcceptableFolderName(refused));
  }
  // Only the exact names "." and ".." are refused for their dots, so three dots pass, and so does
  // a single space.
  EXPECT_TRUE(IsAcceptableFolderName("..."));
  EXPECT_TRUE(IsAcceptableFolderName(" "));
}

TEST_F(FolderDialogsTest, TheFolderDialogsShareTheirPlaceAndSize) {
  const QRect moved(120, 90, 520, 460);
  (void)RunFolderDialog<CSelectDataServerFolderDialog>("", [&](CSelectDataServerFolderDialog& dialog) {
    // RunFolderDialog cancels the dialog after this, so the geometry has to be remembered on
    // cancel too and not just on OK.
    dialog.setGeometry(moved);
    Settle();
  });
  // Another variant opens at the size the first was closed with.
  (void)RunFolderDialog<CSelectDataServerFolderCreateDialog>("", [&](CSelectDataServerFolderCreateDialog& dialog) {
    // Only the size, 520 by 460, is compared, not the position.
    EXPECT_EQ(dialog.geometry().size(), moved.size());
  });
}

}  // namespace
