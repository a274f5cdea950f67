// The add-new search and its dialog over alice's frame and project view,
// the repository filled by bob on the real servers and the working folders
// made in a temporary folder: what the search offers, the tree, the modes
// and their options, cancelling and closing during a search, and Add with
// its summaries and the pruned tree.
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QRegularExpression>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "BrowserServerFixture.h"
#include "client/app/ChangeSetSelection.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetCategory.h"
#include "client/browser/AddNewDialog.h"
#include "client/browser/AddNewSearch.h"
#include "client/browser/BrowserPictures.h"
#include "client/data/FileEntity.h"
#include "foundation/Checksum.h"
#include "gui/MessageBoxDialog.h"
#include "gui/ThemePictures.h"
#include "integration/TestAdministrator.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/ResourceImages.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

using D = CAddNewDialog;

// True only when the whole array was accepted; an existing file is replaced and missing parent
// folders are made, so callers can name deep paths directly.
bool Write(const QString& path, const QByteArray& bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
// Looks at the owner's permission bit rather than asking whether this process may write, so the
// answer is the same for a user whom permissions do not stop.
bool IsWritable(const QString& path) { return (QFileInfo(path).permissions() & QFile::WriteOwner) != 0; }

// The results as lines: two blanks per level, a project or folder by name
// (a folder with a trailing '/'), a file by name, "!" after what cannot be
// added.
void Flatten(const CAddNewDialogProjectResultEntry& entry, int depth, QStringList& lines) {
  const QString indent(depth * 2, QLatin1Char(' '));
  lines << indent + ToQString(entry.name) + (entry.project == nullptr ? "/" : "") + (entry.offerable ? "" : "!");
  // Files come before nested entries, and both keep the order the search gave them, so the
  // expected lists check the sorting too.
  for (const auto& file : entry.files) {
    lines << indent + "  " + ToQString(file->GetName()) + (file->offerable ? "" : "!");
  }
  for (const auto& sub : entry.subprojects) Flatten(*sub, depth + 1, lines);
}

// The tree as lines: two blanks per level, the item's text, "[ ]" or "[x]"
// before a checkable entry's.
void FlattenTree(CAddNewDialogDisplay& tree, QTreeWidgetItem* item, int depth, QStringList& lines) {
  // An item may have no entry or no check box; it then gets no mark, which is how the expected
  // lists tell a plain holder such as the root from an unchecked item.
  const CAddNewDialogDisplayEntry* entry = tree.FindDisplayEntry(item);
  QString mark;
  if (entry != nullptr && entry->IsCheckable()) mark = entry->IsChecked() ? "[x] " : "[ ] ";
  lines << QString(depth * 2, QLatin1Char(' ')) + mark + item->text(0);
  for (int i = 0; i < item->childCount(); ++i) FlattenTree(tree, item->child(i), depth + 1, lines);
}
QStringList TreeLines(CAddNewDialogDisplay& tree) {
  QStringList lines;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) FlattenTree(tree, tree.topLevelItem(i), 0, lines);
  return lines;
}

// A change-set choice that is available and answers the set chosen.
class CChoosingSelection : public CChangeSetSelection {
 public:
  bool HasChangeSets() override { return true; }
  CChangeSet* RunSelection(QWidget* /*owner*/) override { return chosen; }
  CCoreString GetSelectionName() override { return chosen != nullptr ? chosen->name : CCoreString(); }
  // Not owned. While it is null the selection answers as if nothing had been chosen, with an empty
  // name.
  CChangeSet* chosen = nullptr;
};

// The tests share one order of steps: bob's projects and files are made first, LogIn then opens
// alice's session, Alice() gives her copy of a project a working folder, and Local() fills that
// folder before a search. Pointers from bob's session serve alice's only through their entity ids.
class AddNewDialogTest : public BrowserServerTest {
 protected:
  // The global option "Require Change Set / Veltmark Item Association"
  // set through the central server (the watch's administrator session),
  // before alice logs in.
  void RequireAssociation() {
    CTestAdministrator& administrator = m_watch.Administrator();
    // Five flags and a byte, the date order, an empty text.
    const std::vector<uint8_t> payload = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CTestReply reply;
    ASSERT_TRUE(administrator.Send(102, payload, &reply));
  }
  // With its trailing '/'.
  [[nodiscard]] QString Work() const { return QString::fromStdString(m_work.GetPath()); }
  // The path is relative to the work folder and has no leading '/'. A failed ASSERT in this helper
  // ends the helper, not the test that called it.
  void Local(const QString& relative, const QByteArray& text = "text\n") {
    ASSERT_TRUE(Write(Work() + relative, text)) << relative.toStdString();
  }
  // bob adds a file of that name (its content from a scratch file).
  void BobFile(CProjectEntity* project, const char* name) {
    // The source lies under the cache folder, outside the work folder, so a search over a working
    // folder cannot come across it.
    const QString source = QString::fromStdString(m_cache.GetPath()) + "/source/" + name;
    ASSERT_TRUE(Write(source, QByteArray("repository ") + name));
    // Starts at -1 so that the failure message shows whether AddFile reported a result at all.
    int32_t result = -1;
    ASSERT_NE(project->AddFile(name, FromQString(source, false), "", &result), nullptr) << name << " " << result;
  }
  // alice's copy of the project of that id, with its working folder the
  // given folder below the work folder (none for an empty one).
  CProjectEntity* Alice(int64_t id, const QString& folder) {
    CProjectEntity* project = Manager().FindProjectInCurrentDatabase(id);
    // EXPECT and a null return are used because ASSERT cannot stand in a function that returns a
    // value; callers check for null themselves.
    EXPECT_NE(project, nullptr) << id;
    if (project == nullptr) return nullptr;
    (void)project->EnsureLoaded();
    // With an empty folder name the project is left without a working folder of its own, which the
    // test of the project "Bare" relies on.
    if (!folder.isEmpty()) {
      EXPECT_TRUE(QDir().mkpath(Work() + folder));
      EXPECT_TRUE(project->SetAndStoreWorkingFolder(FromQString(Work() + folder + "/", false)));
    }
    return project;
  }
  static QStringList Search(CProjectEntity* target, const CAddNewSearchInput& input) {
    // Runs the search directly on the test's thread, without a dialog. Nothing else here holds the
    // flag, so it stays true for the whole run and the search is not stopped early.
    CAddNewSearch search(input, std::make_shared<std::atomic<bool>>(true));
    QStringList lines;
    (void)search.Run(target, [&lines](std::unique_ptr<CAddNewDialogProjectResultEntry> root) {
      // The callback can run more than once, with one root per call; each is flattened at depth 0
      // before its unique_ptr frees it. No call at all gives an empty list.
      Flatten(*root, 0, lines);
    });
    return lines;
  }
  // Sets the pattern and the mode; the other options keep their defaults, which a test can change
  // on the returned copy.
  static CAddNewSearchInput Spec(const char* text, bool include = true) {
    CAddNewSearchInput input;
    input.pattern = text;
    input.include = include;
    return input;
  }

  // The frame, view, target, change set and search option are all set before show(), so the dialog
  // comes up with them in place. RunAll then lets the pending work finish before the caller looks
  // at the dialog.
  std::unique_ptr<D> Open(CProjectEntity* target, CChangeSet* changeSet = nullptr, bool autoSearch = false) {
    auto dialog = std::make_unique<D>(m_frame.get());
    dialog->SetOwnerFrame(m_frame.get());
    dialog->SetProjectView(&View());
    dialog->SetTargetProject(target);
    dialog->SetChangeSet(changeSet);
    dialog->SetAutoSearch(autoSearch);
    dialog->show();
    RunAll();
    return dialog;
  }
  // Returns after the search has completed, because RunAll waits for it. Tests that need a search
  // still under way call StartSearch and ProcessPosted instead.
  static void SearchIn(D& dialog) {
    ASSERT_TRUE(dialog.CanSearch());
    dialog.StartSearch();
    RunAll();
  }
  // Asks the command target rather than a widget, so the same check covers commands that appear in
  // the toolbar and in the context menu.
  static bool Enabled(D& dialog, int command) { return dialog.GetCommandTarget()->StateOf(command).enabled; }
  // Matches the full text at any depth and gives the first hit, or null. File items carry just
  // their name, while folder items also carry their path in brackets, so the tests look up files
  // this way.
  static QTreeWidgetItem* Item(D& dialog, const QString& text) {
    const QList<QTreeWidgetItem*> found = dialog.Tree().findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  // The names of the project's files that are not deleted, as the server
  // gives them to a fresh log-in.
  QStringList RepositoryFiles(int64_t id) {
    // A second session with its own cache folder reads the state from the server, so the answer
    // does not depend on what alice's objects hold in memory. A failed log-in gives an empty list,
    // which the comparisons then report.
    auto fresh = LogInClient(m_side.GetClientPort(), "bob", kBobPassword, m_cache.GetPath() + "/bob2");
    QStringList names;
    if (fresh == nullptr || !fresh->SelectDatabase(m_alpha)) return names;
    if (CProjectEntity* project = fresh->FindProjectInCurrentDatabase(id)) {
      (void)project->EnsureLoaded();
      for (const auto& file : project->GetFiles()) {
        if (file->deleted == 0) names << ToQString(file->name);
      }
      // Subprojects are listed with a trailing '/', one level deep: "src/" appears, its contents
      // do not.
      for (const auto& child : project->GetSubprojects()) {
        if (child->deleted == 0) names << ToQString(child->name) + "/";
      }
    }
    // Sorted so that the expected lists do not depend on the order in which the server sends the
    // entries.
    names.sort();
    (void)fresh->Disconnect();
    return names;
  }

  // A member of the fixture, so each test has its own folder and files from one test cannot turn
  // up in another's search.
  CTemporaryFolder m_work{"addnew-work"};
};

TEST_F(AddNewDialogTest, TheSearchOffersWhatTheRepositoryLacks) {
  // One root per case, each with its own working folder.
  struct Case {
    // Serves as the root project's name, as its working folder below the work folder, and as the
    // first line of most expected results.
    const char* name;
    std::vector<const char*> repository;
    // These names must also be in the repository list, since each is looked up in the project
    // before it is deleted.
    std::vector<const char*> deleted;
    std::vector<const char*> local;
    std::vector<const char*> emptyFolders;
    CAddNewSearchInput input;
    // An empty list means that the search delivers no root at all, as for the pattern ";;", which
    // holds no usable part.
    QStringList expected;
  };
  CAddNewSearchInput noSubfolders = Spec("*.*");
  noSubfolders.includeSubfolders = false;
  // The pattern matches neither local file of its case, so both can turn up only because
  // includeAll overrides it.
  CAddNewSearchInput all = Spec("*.none");
  all.includeAll = true;
  // "Main.CPP" is hidden by the repository's "main.cpp", so names are compared without regard to
  // case, while a file deleted in the repository is offered again. Numbers sort by value:
  // "File2.txt" comes before "File10.txt". A file that matches two patterns, as "a.c" matches
  // "*.c" and "a.*", is listed once. Names with a colon, a backslash, a tab or a byte that is not
  // UTF-8 are shown but cannot be added, and a folder with such a name passes this on to the file
  // inside it.
  const std::vector<Case> cases = {
      {"CaseHides", {"main.cpp"}, {}, {"Main.CPP", "other.c"}, {}, Spec("*.*"), {"CaseHides", "  other.c"}},
      {"CaseDeleted", {"gone.txt", "kept.txt"}, {"gone.txt"}, {"gone.txt", "kept.txt"}, {}, Spec("*.*"),
       {"CaseDeleted", "  gone.txt"}},
      // Both names have the lower-cased CRC-32 of "alpha.txt".
      {"CaseCrc", {"alpha.txt"}, {}, {"alpha.txt", "note2399_sxpx", "note2870_1i-t"}, {}, Spec("*"),
       {"CaseCrc", "  note2399_sxpx", "  note2870_1i-t"}},
      {"CaseEmptyFolders", {}, {}, {"top.c"}, {"empty/e1/e2", "empty/e3"}, Spec("*.*"), {"CaseEmptyFolders", "  top.c"}},
      {"CaseThreeLevels", {}, {}, {"l1/l2/l3/deep.c", "l1/l2/l3/skip.h"}, {}, Spec("*.c"),
       {"CaseThreeLevels", "  l1/", "    l2/", "      l3/", "        deep.c"}},
      {"CaseOrder", {}, {}, {"File10.txt", "File2.txt", "file2.c"}, {}, Spec("*.*"),
       {"CaseOrder", "  file2.c", "  File2.txt", "  File10.txt"}},
      {"CaseOnce", {}, {}, {"a.c", "b.h"}, {}, Spec("*.c;a.*"), {"CaseOnce", "  a.c"}},
      {"CaseExclude", {}, {}, {"x.obj", "y.pdb", "z.c", "w.txt", "Makefile"}, {}, Spec("*.obj;*.pdb", false),
       {"CaseExclude", "  Makefile", "  w.txt", "  z.c"}},
      {"CaseAll", {}, {}, {"x.obj", "y.pdb"}, {}, all, {"CaseAll", "  x.obj", "  y.pdb"}},
      {"CaseNoPattern", {}, {}, {"x.obj"}, {}, Spec(";;"), {}},
      // And "bad\xff.txt", made below: not UTF-8.
      {"CaseNames", {}, {}, {"a\\b", "a:b", "tab\there", "ok.txt", "bad\\dir/inner.c"}, {}, Spec("*"),
       {"CaseNames", "  a:b!", "  a\\b!", "  " + ToQString(CCoreString("bad\xff.txt")) + "!", "  ok.txt",
        "  tab\there!", "  bad\\dir/!", "    inner.c!"}},
  };
  // The ids link the two loops: the projects are made in bob's session, and alice's copies are
  // found by id after her log-in.
  std::vector<int64_t> ids;
  for (const Case& c : cases) {
    CProjectEntity* made = MakeRoot(m_alpha, c.name);
    ASSERT_NE(made, nullptr);
    ids.push_back(made->GetEntityId());
    for (const char* name : c.repository) BobFile(made, name);
    for (const char* name : c.deleted) ASSERT_TRUE(made->DeleteFile(made->FindFileByName(name, true))) << name;
  }
  ASSERT_TRUE(LogIn());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    CProjectEntity* project = Alice(ids[i], c.name);
    ASSERT_NE(project, nullptr);
    for (const char* name : c.local) Local(QString(c.name) + "/" + name);
    // These folders hold no files, and the expected list of their case leaves them out.
    for (const char* folder : c.emptyFolders) ASSERT_TRUE(QDir().mkpath(Work() + c.name + "/" + folder));
    if (std::string(c.name) == "CaseNames") {
      // Written through a byte path, because a QString cannot carry the lone byte 0xFF unchanged
      // into a file name.
      std::ofstream raw(m_work.PathOf("CaseNames/bad\xff.txt"));
      raw << "bytes";
    }
    EXPECT_EQ(Search(project, c.input), c.expected);
  }
  // The collision is real.
  const auto crc = [](const char* name) { return UpdateCRC32(name, std::strlen(name), kCRC32Start, false); };
  // Without these checks the checksum case would also pass with names whose sums differ. Equal
  // sums show that a name is not taken as present in the repository on its checksum alone.
  EXPECT_EQ(crc("note2399_sxpx"), crc("alpha.txt"));
  EXPECT_EQ(crc("note2870_1i-t"), crc("alpha.txt"));
}

TEST_F(AddNewDialogTest, SubprojectsAreSearchedWhateverTheFolderSettingsSay) {
  CProjectEntity* root = MakeRoot(m_alpha, "Root");
  CProjectEntity* sub = MakeSub(root, "Sub");
  CProjectEntity* closed = MakeSub(root, "Closed");
  CProjectEntity* inner = MakeSub(closed, "Inner");
  CProjectEntity* bare = MakeRoot(m_alpha, "Bare");
  CProjectEntity* bareChild = MakeSub(bare, "Child");
  ASSERT_TRUE(root && sub && closed && inner && bare && bareChild);
  ASSERT_TRUE(LogIn());
  // Only the root is given a working folder. The files below "Root/Sub" and "Root/Closed" are
  // still found, so the subprojects use the folders of their names below it.
  CProjectEntity* aliceRoot = Alice(root->GetEntityId(), "Root");
  ASSERT_NE(aliceRoot, nullptr);
  Local("Root/Sub/new.c");
  Local("Root/fresh/a.c");
  Local("Root/Closed/hidden.c");
  Local("Root/Closed/Inner/deeper.c");
  {
    SCOPED_TRACE("subfolders off: the subproject's file, no new folder");
    CAddNewSearchInput input = Spec("*.*");
    input.includeSubfolders = false;
    // Without "fresh/" the root has nothing of its own to offer and is left out, so "Sub" and
    // "Closed" arrive as two separate roots at depth 0. "Inner" stays nested because "Closed" has
    // a file to show.
    EXPECT_EQ(Search(aliceRoot, input), QStringList({"Sub", "  new.c", "Closed", "  hidden.c", "  Inner", "    deeper.c"}));
  }
  {
    SCOPED_TRACE("a project without full access is skipped with its subtree");
    CProjectEntity* aliceClosed = Manager().FindProjectInCurrentDatabase(closed->GetEntityId());
    ASSERT_NE(aliceClosed, nullptr);
    // Changed on alice's object alone, not on the server, and set back to 0 below so that the
    // later blocks see the usual rights.
    aliceClosed->accessRight = 2;
    // "Inner" has its usual rights but is missing too, because the walk does not go past "Closed".
    // "fresh/" is back since subfolders are on again.
    EXPECT_EQ(Search(aliceRoot, Spec("*.*")), QStringList({"Root", "  fresh/", "    a.c", "  Sub", "    new.c"}));
    aliceClosed->accessRight = 0;
  }
  {
    SCOPED_TRACE("a project without a working folder adds nothing of its own, its subprojects are searched");
    CProjectEntity* aliceBare = Alice(bare->GetEntityId(), {});
    CProjectEntity* aliceChild = Alice(bareChild->GetEntityId(), "Elsewhere");
    ASSERT_TRUE(aliceBare != nullptr && aliceChild != nullptr);
    // Guards the premise: with a working folder set, the result below would prove nothing about
    // projects that lack one.
    ASSERT_FALSE(aliceBare->HasWorkingFolder());
    Local("Elsewhere/child.txt");
    // "Bare" does not appear even as a holder; its child becomes the root of the result.
    EXPECT_EQ(Search(aliceBare, Spec("*.*")), QStringList({"Child", "  child.txt"}));
  }
}

TEST_F(AddNewDialogTest, TheFolderWalkEndsOnLinksAndDepthAndSkipsWhatItCannotRead) {
  CProjectEntity* root = MakeRoot(m_alpha, "Walk");
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(LogIn());
  CProjectEntity* project = Alice(root->GetEntityId(), "Walk");
  ASSERT_NE(project, nullptr);
  // A link to its parent, 300 levels of folders and an unreadable folder.
  QString deep = "Walk/deep";
  // The path starts with "deep" as the first level and gains 299 more, 300 in all, with the file
  // at the bottom.
  for (int level = 1; level < 300; ++level) deep += "/d";
  Local(deep + "/bottom.c");
  // Following this link would lead from "deep/d/up" back to "deep" and round again without end.
  ASSERT_TRUE(QFile::link(Work() + "Walk/deep", Work() + "Walk/deep/d/up"));
  Local("Walk/locked/inside.c");
  // A pipe is no file to add (reading it would never end); a link to a file
  // is that file.
  ASSERT_EQ(mkfifo((Work() + "Walk/pipe.c").toLocal8Bit().constData(), 0600), 0);
  Local("Walk/target.txt");
  ASSERT_TRUE(QFile::link(Work() + "Walk/target.txt", Work() + "Walk/alias.c"));
  ASSERT_TRUE(QFile::setPermissions(Work() + "Walk/locked", QFileDevice::Permissions()));
  const QStringList lines = Search(project, Spec("*.c"));
  // The rights are given back before the first ASSERT that could leave the test, so that the
  // folder can be removed afterwards whatever the checks find.
  ASSERT_TRUE(QFile::setPermissions(Work() + "Walk/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner));
  // The deepest file, once, below 300 folder levels.
  ASSERT_FALSE(lines.isEmpty());
  // Exactly one hit: the file is reached despite its depth, and the link does not bring it up a
  // second time.
  EXPECT_EQ(lines.filter(QRegularExpression("bottom\\.c$")).size(), 1);
  EXPECT_EQ(lines.filter(QRegularExpression("/$")).size(), 300 + (QFileInfo(Work() + "Walk/locked/inside.c").isReadable() ? 1 : 0));
  EXPECT_FALSE(lines.join('\n').contains("up/"));
  // The link's own name decides the match: "alias.c" fits "*.c" although its target "target.txt"
  // does not. Two blanks place it directly below the project.
  EXPECT_TRUE(lines.contains("  alias.c"));
  EXPECT_FALSE(lines.join('\n').contains("pipe.c"));
}

TEST_F(AddNewDialogTest, TheTreeShowsTheThreeLevelsCheckedAndAddMakesFoldersBeforeFiles) {
  CProjectEntity* root = MakeRoot(m_alpha, "Tree");
  ASSERT_NE(root, nullptr);
  // Present both in the repository and on disk, so it must be missing from the tree below.
  BobFile(root, "known.txt");
  ASSERT_TRUE(LogIn());
  CProjectEntity* project = Alice(root->GetEntityId(), "Tree");
  ASSERT_NE(project, nullptr);
  Local("Tree/known.txt");
  Local("Tree/readme.txt");
  Local("Tree/src/lib/core/engine.c");
  Local("Tree/src/lib/core/engine.h");
  Local("Tree/src/main.c");
  std::unique_ptr<D> dialog = Open(project);
  EXPECT_EQ(dialog->objectName(), "4004");
  EXPECT_EQ(dialog->PatternField().Text(), "*.*");
  EXPECT_TRUE(dialog->IncludeButton()->isChecked());
  EXPECT_TRUE(dialog->SubfoldersBox()->isChecked());
  EXPECT_FALSE(dialog->IncludeAllBox()->isChecked());
  // Nothing has been searched yet, so nothing is checked and there is nothing to add.
  EXPECT_FALSE(Enabled(*dialog, D::kCommandAdd));
  SearchIn(*dialog);
  const QString folder = Work() + "Tree/";
  // Within each level files come before folders, as "main.c" before "lib". The root shows its
  // working folder but has no check box, since the project already exists.
  EXPECT_EQ(TreeLines(dialog->Tree()),
            QStringList({"Tree (" + folder + ")", "  [x] readme.txt", "  [x] src (" + folder + "src/)",
                         "    [x] main.c", "    [x] lib (" + folder + "src/lib/)",
                         "      [x] core (" + folder + "src/lib/core/)", "        [x] engine.c", "        [x] engine.h"}));
  // Three folders (src, lib, core) and four files (readme.txt, main.c, engine.c, engine.h) make 7;
  // the root does not count.
  EXPECT_EQ(dialog->TotalField().FullText(), "Total Selected Items 7");
  EXPECT_TRUE(Enabled(*dialog, D::kCommandAdd));
  EXPECT_TRUE(Enabled(*dialog, D::kCommandSearch));
  EXPECT_FALSE(Enabled(*dialog, D::kCommandCancelSearch));
  dialog->Tree().ExpandAll();
  (void)SaveScreenshot(*dialog, "three_level_results");

  // The context menu on a fully checked tree: only Unselect All besides
  // Expand and Collapse.
  EXPECT_FALSE(Enabled(*dialog, D::kCommandSelectAll));
  EXPECT_TRUE(Enabled(*dialog, D::kCommandUnselectAll));
  EXPECT_TRUE(Enabled(*dialog, D::kCommandExpandAll));
  EXPECT_TRUE(Enabled(*dialog, D::kCommandCollapseAll));
  // The answer is prepared before the menu opens: it names the command to pick and the entries the
  // menu must show. The counts after RunAll prove that the picked command was carried out.
  TestGuiEnvironment().ExpectMenu(D::kCommandUnselectAll, {{D::kCommandSelectAll, "&Select All"},
                                                           {D::kCommandUnselectAll, "&Unselect All"},
                                                           {D::kCommandExpandAll, "&Expand All"},
                                                           {D::kCommandCollapseAll, "&Collapse All"}});
  dialog->ShowContextMenu(dialog->Tree().FindDisplayEntry(Item(*dialog, "readme.txt")), dialog->mapToGlobal(QPoint(60, 300)));
  RunAll();
  EXPECT_EQ(dialog->Tree().GetCheckedCount(), 0);
  EXPECT_EQ(dialog->TotalField().FullText(), "Total Selected Items 0");
  EXPECT_FALSE(Enabled(*dialog, D::kCommandAdd));
  EXPECT_TRUE(Enabled(*dialog, D::kCommandSelectAll));
  EXPECT_FALSE(Enabled(*dialog, D::kCommandUnselectAll));
  {
    // A real menu for the screenshot, since the one above was answered by the script. The dialog
    // is its parent, but the unique_ptr deletes it first at the end of the block, and Qt then
    // takes it off the parent's list.
    std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(D::kMenu, D::kPopupPosition, *dialog->GetCommandTarget(), dialog.get()));
    ASSERT_NE(menu, nullptr);
    // Brings the entries' states up to date before the menu is shown.
    dialog->GetCommandTarget()->UpdateAll();
    menu->popup(dialog->mapToGlobal(QPoint(60, 300)));
    ProcessPosted();
    (void)SaveScreenshot(*menu, "context_menu");
    menu->close();
  }

  // Everything but engine.h: core stays, without a check box, holding it.
  (void)dialog->Tree().SetAllChecks(true);
  ASSERT_TRUE(dialog->Tree().SetItemChecked(Item(*dialog, "engine.h"), false));
  // The checks were changed from code, not by a user's click, so the controls are refreshed
  // explicitly before the add.
  dialog->UpdateControls();
  EXPECT_EQ(dialog->Tree().GetCheckedCount(), 6);
  // The 6 checked items split into 3 projects (src, lib, core) and 3 files (readme.txt, main.c,
  // engine.c).
  TestGuiEnvironment().ExpectMessageBox(
      "The selected projects and files were added successfully.\n\n   Projects Added:   3\n\n   Files Added:   3",
      kIdOk);
  dialog->OnAdd();
  // The add goes on after OnAdd returns, so the prompt, the tree and the files are examined once
  // RunAll has finished it.
  RunAll();
  EXPECT_TRUE(dialog->WasAddRun());
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().caption, "Add Operation Results");
  // The added files are gone from the tree. The three folders are projects now and have no check
  // box, but they stay because "engine.h" still needs its place.
  EXPECT_EQ(TreeLines(dialog->Tree()),
            QStringList({"Tree (" + folder + ")", "  src (" + folder + "src/)", "    lib (" + folder + "src/lib/)",
                         "      core (" + folder + "src/lib/core/)", "        [ ] engine.h"}));
  for (const char* added : {"readme.txt", "src/main.c", "src/lib/core/engine.c"}) {
    SCOPED_TRACE(added);
    // An added file becomes read-only in the working folder, while "engine.h", which was left out,
    // keeps its write permission.
    EXPECT_FALSE(IsWritable(folder + added));
  }
  EXPECT_TRUE(IsWritable(folder + "src/lib/core/engine.h"));
  (void)SaveScreenshot(*dialog, "after_add_pruned");
  EXPECT_EQ(RepositoryFiles(root->GetEntityId()), QStringList({"known.txt", "readme.txt", "src/"}));

  // The last one: nothing checkable stays, so the tree empties.
  ASSERT_TRUE(dialog->Tree().SetItemChecked(Item(*dialog, "engine.h"), true));
  dialog->UpdateControls();
  // The asterisks stand for the text between the parts that matter. The project count is 0 because
  // "core" was already made by the first add.
  TestGuiEnvironment().ExpectMessageBox("The selected projects and files were added successfully.*Projects Added:   0*Files Added:   1", kIdOk);
  dialog->OnAdd();
  RunAll();
  EXPECT_EQ(dialog->Tree().topLevelItemCount(), 0);
  EXPECT_TRUE(dialog->Results().empty());
  dialog->close();
  RunAll();
}

TEST_F(AddNewDialogTest, SummariesTellFailuresAndMissingRights) {
  CProjectEntity* root = MakeRoot(m_alpha, "Sum");
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(LogIn());
  CProjectEntity* project = Alice(root->GetEntityId(), "Sum");
  ASSERT_NE(project, nullptr);
  Local("Sum/one.txt");
  Local("Sum/two.txt");
  Local("Sum/three.txt");
  std::unique_ptr<D> dialog = Open(project);
  SearchIn(*dialog);
  ASSERT_EQ(dialog->Tree().GetCheckedCount(), 3);
  // Gone since the search: its first version cannot be sent.
  ASSERT_TRUE(QFile::remove(Work() + "Sum/two.txt"));
  // Of the 3 checked files 2 are added and 1 fails, which selects the wording for a partial
  // failure.
  TestGuiEnvironment().ExpectMessageBox("Some of the selected projects and files failed to be added.*Projects Added:   "
                                        "0*Files Added:   2*Projects Failed:   0*Files Failed:   1",
                                        kIdOk);
  dialog->OnAdd();
  RunAll();
  // A copy, so the text stays at hand for the box below whatever later prompts add to the records.
  const CPromptRecord summary = TestGuiEnvironment().ScriptedPrompts().Records().back();
  EXPECT_EQ(summary.caption, "Add Operation Results");
  EXPECT_EQ(dialog->GetLastCounts().filesFailed, 1);
  // The failed file stays checked.
  EXPECT_EQ(TreeLines(dialog->Tree()), QStringList({"Sum (" + Work() + "Sum/)", "  [x] two.txt"}));
  // The scripted prompt draws no window, so a real box is filled with the recorded text, caption
  // and type for the screenshot.
  CMessageBoxDialog box(m_frame.get());
  box.SetText(summary.text);
  box.SetCaption(summary.caption);
  box.SetType(summary.type);
  box.show();
  ProcessPosted();
  (void)SaveScreenshot(box, "summary_8012");
  box.close();

  // Again, with the rights gone: 8011 and nothing else.
  project->accessRight = 2;
  TestGuiEnvironment().ExpectMessageBox("One or more items could not be added to 'Sum'\nbecause you do not have full "
                                        "rights to its child projects.",
                                        kIdOk);
  dialog->OnAdd();
  RunAll();
  project->accessRight = 0;
  EXPECT_TRUE(dialog->GetLastCounts().rights);
  // All failed.
  TestGuiEnvironment().ExpectMessageBox("All of the selected projects and files failed to be added.*Projects Failed:   "
                                        "0*Files Failed:   1",
                                        kIdOk);
  dialog->OnAdd();
  RunAll();
  dialog->close();
  RunAll();
}

TEST_F(AddNewDialogTest, ModesKeepTheirOwnTextsAndEscWhileIdleStoresNothing) {
  CProjectEntity* root = MakeRoot(m_alpha, "Modes");
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(LogIn());
  CProjectEntity* project = Alice(root->GetEntityId(), "Modes");
  ASSERT_NE(project, nullptr);
  // The options belong to the frame and outlive each dialog, so they show what one dialog stored
  // and what the next one starts with.
  CClientInterfaceOptions* options = m_frame->GetClientOptions();
  {
    std::unique_ptr<D> dialog = Open(project);
    dialog->PatternField().SetText("*.cpp");
    dialog->UpdateControls();
    // Changing the mode stores the text of the mode being left and then loads that of the other,
    // here "*.*", which has not been edited yet.
    dialog->ExcludeButton()->click();
    EXPECT_EQ(ToQString(options->GetAddNewIncludeSpec()), "*.cpp");
    EXPECT_EQ(dialog->PatternField().Text(), "*.*");
    // "*" excludes everything: Search is off in Exclude mode only.
    dialog->PatternField().SetText("*");
    dialog->UpdateControls();
    EXPECT_FALSE(dialog->CanSearch());
    EXPECT_FALSE(Enabled(*dialog, D::kCommandSearch));
    dialog->PatternField().SetText("*.obj;*.pdb");
    dialog->UpdateControls();
    EXPECT_TRUE(dialog->CanSearch());
    (void)SaveScreenshot(*dialog, "exclude_mode");
    dialog->IncludeButton()->click();
    EXPECT_EQ(ToQString(options->GetAddNewExcludeSpec()), "*.obj;*.pdb");
    EXPECT_EQ(dialog->PatternField().Text(), "*.cpp");
    // The same text that blocks Search in Exclude mode is accepted here, because in Include mode
    // it matches every name.
    dialog->PatternField().SetText("*");
    dialog->UpdateControls();
    EXPECT_TRUE(dialog->CanSearch());
    dialog->PatternField().SetText("");
    dialog->UpdateControls();
    // An empty pattern turns Search off in Include mode as well.
    EXPECT_FALSE(dialog->CanSearch());
    // Include All: the field and the modes are off.
    dialog->IncludeAllBox()->click();
    EXPECT_FALSE(dialog->PatternField().isEnabled());
    EXPECT_FALSE(dialog->ExcludeButton()->isEnabled());
    // The second click turns the option off again; the mode buttons must be usable for the change
    // of mode that follows.
    dialog->IncludeAllBox()->click();
    // Leaving Include mode on the next line stores "*.h", the value checked at the end of the
    // test.
    dialog->PatternField().SetText("*.h");
    dialog->ExcludeButton()->click();
    // Closing stores the text and the mode.
    dialog->PatternField().SetText("*.tmp");
    dialog->close();
    RunAll();
    // Closing ends with 1, while Esc in an idle dialog ends with 2 below; only the former stores
    // the settings.
    EXPECT_EQ(dialog->result(), 1);
  }
  EXPECT_EQ(ToQString(options->GetAddNewExcludeSpec()), "*.tmp");
  bool include = true;
  ASSERT_TRUE(options->GetAddNewInclude(include));
  EXPECT_FALSE(include);
  {
    // Opens in Exclude mode with its text; Esc while idle stores neither.
    std::unique_ptr<D> dialog = Open(project);
    EXPECT_TRUE(dialog->ExcludeButton()->isChecked());
    EXPECT_EQ(dialog->PatternField().Text(), "*.tmp");
    // Both the mode and the text are altered before Esc, so if either were stored, one of the
    // checks after the block would show it.
    dialog->IncludeButton()->setChecked(true);
    dialog->PatternField().SetText("changed");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    RunAll();
    EXPECT_EQ(dialog->result(), 2);
  }
  EXPECT_EQ(ToQString(options->GetAddNewExcludeSpec()), "*.tmp");
  EXPECT_EQ(ToQString(options->GetAddNewIncludeSpec()), "*.h");
  ASSERT_TRUE(options->GetAddNewInclude(include));
  EXPECT_FALSE(include);
}

TEST_F(AddNewDialogTest, CancellingAndClosingDuringASearch) {
  CProjectEntity* root = MakeRoot(m_alpha, "Busy");
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(LogIn());
  CProjectEntity* project = Alice(root->GetEntityId(), "Busy");
  ASSERT_NE(project, nullptr);
  Local("Busy/a.txt");
  {
    SCOPED_TRACE("Cancel Search: an empty tree and no message");
    std::unique_ptr<D> dialog = Open(project);
    dialog->StartSearch();
    // ProcessPosted leaves the search unfinished, so the busy state can be examined; RunAll here
    // would carry it through to its end.
    ProcessPosted();
    ASSERT_TRUE(dialog->IsSearching());
    EXPECT_TRUE(Enabled(*dialog, D::kCommandCancelSearch));
    EXPECT_FALSE(Enabled(*dialog, D::kCommandSearch));
    EXPECT_FALSE(Enabled(*dialog, D::kCommandAdd));
    EXPECT_FALSE(dialog->Tree().isEnabled());
    (void)SaveScreenshot(*dialog, "searching");
    // Goes through the command target, so the command has to be enabled and connected for the
    // cancel to happen.
    ASSERT_TRUE(dialog->GetCommandTarget()->Execute(D::kCommandCancelSearch));
    RunAll();
    EXPECT_FALSE(dialog->IsSearching());
    // The working folder does hold a file that matches, so the empty tree comes from the cancel
    // and not from an empty result.
    EXPECT_EQ(dialog->Tree().topLevelItemCount(), 0);
    EXPECT_TRUE(dialog->Results().empty());
    EXPECT_TRUE(dialog->Tree().isEnabled());
    dialog->close();
    RunAll();
  }
  {
    SCOPED_TRACE("closing during a search: the dialog ends in the completion, storing spec and mode");
    std::unique_ptr<D> dialog = Open(project);
    dialog->PatternField().SetText("*.txt");
    dialog->StartSearch();
    ProcessPosted();
    ASSERT_TRUE(dialog->IsSearching());
    // During a search, closing is only noted: the dialog stays visible until the search has ended,
    // and RunAll below brings that end.
    dialog->close();
    ProcessPosted();
    EXPECT_TRUE(dialog->isVisible());
    (void)dialog->grab();
    RunAll();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_EQ(ToQString(m_frame->GetClientOptions()->GetAddNewIncludeSpec()), "*.txt");
  }
  {
    SCOPED_TRACE("Esc during a search goes the same way");
    std::unique_ptr<D> dialog = Open(project);
    dialog->PatternField().SetText("*.esc");
    dialog->StartSearch();
    ProcessPosted();
    // While a search runs, Esc behaves like closing, with result 1 and the text stored, unlike Esc
    // in an idle dialog, which ends with 2 and stores nothing.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    ProcessPosted();
    EXPECT_TRUE(dialog->isVisible());
    RunAll();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_EQ(ToQString(m_frame->GetClientOptions()->GetAddNewIncludeSpec()), "*.esc");
  }
  {
    SCOPED_TRACE("nothing found: 8008");
    std::unique_ptr<D> dialog = Open(project);
    dialog->PatternField().SetText("*.none");
    // The expected box is registered before the search starts, since the message comes up while
    // SearchIn is still running.
    TestGuiEnvironment().ExpectMessageBox("No results were found that matched the file pattern.", kIdOk);
    SearchIn(*dialog);
    EXPECT_FALSE(dialog->WasFound());
    dialog->close();
    RunAll();
  }
  {
    SCOPED_TRACE("an automatic search that finds nothing closes without a word");
    // Stored in the options because the dialog takes its first pattern from there, and an
    // automatic search leaves no time to type one. No message box is expected, as the dialog
    // closes silently.
    m_frame->GetClientOptions()->SetAddNewIncludeSpec("*.none");
    std::unique_ptr<D> dialog = Open(project, nullptr, true);
    RunAll();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 1);
  }
}

TEST_F(AddNewDialogTest, AnAssociationRequiredHoldsAddBackAndEachAdditionIsRecordedInTheChosenSet) {
  CProjectEntity* root = MakeRoot(m_alpha, "Assoc");
  ASSERT_NE(root, nullptr);
  // The option has to be on the server before alice logs in, as her session picks it up then.
  RequireAssociation();
  CChoosingSelection selection;
  // The factory gets a pointer to a local object, which therefore has to stay alive while the
  // dialog can ask for a choice.
  m_factory.selection = &selection;
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(m_frame->IsAssociationRequired());
  CProjectEntity* project = Alice(root->GetEntityId(), "Assoc");
  ASSERT_NE(project, nullptr);
  Local("Assoc/a.txt");
  Local("Assoc/dir/b.txt");
  std::unique_ptr<D> dialog = Open(project);
  SearchIn(*dialog);
  // The file "a.txt", the folder "dir" and "b.txt" inside it.
  ASSERT_EQ(dialog->Tree().GetCheckedCount(), 3);
  // Items are checked, yet Add stays off: the missing change set alone holds it back until the
  // choice below is made.
  EXPECT_FALSE(Enabled(*dialog, D::kCommandAdd));
  EXPECT_TRUE(dialog->Association().Button()->isEnabled());
  // Set before the click, because the click runs the selection, which simply answers with this
  // pointer.
  selection.chosen = m_frame->GetVeltmarkChangeSet(m_frame->GetVeltmarkCategory(), "Adds");
  ASSERT_NE(selection.chosen, nullptr);
  QTest::mouseClick(dialog->Association().Button(), Qt::LeftButton);
  EXPECT_EQ(dialog->Association().Field()->FullText(), "Change Set : Adds");
  EXPECT_TRUE(Enabled(*dialog, D::kCommandAdd));
  TestGuiEnvironment().ExpectMessageBox(
      "The selected projects and files were added successfully.\n\n   Projects Added:   1\n\n   Files Added:   2", kIdOk);
  dialog->OnAdd();
  RunAll();
  // Cleared after each item.
  EXPECT_EQ(Manager().GetDatabaseInterface()->GetActiveChangeSet(), nullptr);
  dialog->close();
  RunAll();
  {
    // bob reads the set's activities.
    auto fresh = LogInClient(m_side.GetClientPort(), "bob", kBobPassword, m_cache.GetPath() + "/bob3");
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(fresh->SelectDatabase(m_alpha));
    CChangeSet* found = nullptr;
    for (const auto& category : fresh->GetDatabaseInterface()->GetCategories().GetAll()) {
      // Categories of other kinds are passed over. The sets of a category are loaded before the
      // search by name, which looks through what has been loaded.
      if (category->kind != 1) continue;
      (void)fresh->GetDatabaseInterface()->LoadChangeSetsOfCategory(category.get());
      found = category->FindChangeSetByName("Adds");
    }
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->LoadActivities());
    // One activity per added item: 1 project and 2 files. The set belongs to the second session,
    // so it is read before that session disconnects.
    EXPECT_EQ(found->activities.size(), 3u);
    (void)fresh->Disconnect();
  }
  // Inside a workspace there is no association to give.
  Local("Assoc/later.txt");
  // Changed on the client's object only and set back below. The option still asks for an
  // association, but in this project Add is available without one.
  project->projectType = kProjectTypeWorkspace;
  // The new dialog is opened before the assignment destroys the old one, which was closed above.
  dialog = Open(project);
  SearchIn(*dialog);
  EXPECT_FALSE(dialog->Association().Button()->isEnabled());
  EXPECT_TRUE(Enabled(*dialog, D::kCommandAdd));
  project->projectType = kProjectTypeUnmanaged;
  dialog->close();
  RunAll();
  // The factory is a member of the fixture and outlives the local selection, so the pointer is
  // cleared before that object goes away.
  m_factory.selection = nullptr;
}

TEST_F(AddNewDialogTest, TheProjectViewOpensTheDialogAndReloadsTheProjectAfterAnAdd) {
  CProjectEntity* root = MakeRoot(m_alpha, "Viewed");
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(LogIn());
  CProjectTreeControlEntry* entry = EntryAt(m_alpha, "Viewed");
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(QDir().mkpath(Work() + "Viewed"));
  ASSERT_TRUE(entry->GetProject()->SetAndStoreWorkingFolder(FromQString(Work() + "Viewed/", false)));
  // Selects the project as a click by the user would; AddNewToSelectedProject works on whatever
  // the view has selected.
  View().OnTreeEntryClicked(entry);
  RunAll();
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  Local("Viewed/one.txt");
  Local("Viewed/sub/two.txt");
  // The view runs the dialog and returns when it closes, so the steps to take inside it are handed
  // over beforehand. The cast relies on "4004" being the object name of the add-new dialog, which
  // the tree test checks.
  TestGuiEnvironment().ExpectDialog("4004", [](QDialog& shown) {
    auto& dialog = static_cast<D&>(shown);
    // After a check-in the search starts by itself.
    RunAll();
    // The file "one.txt", the folder "sub" and "two.txt" inside it, found without a call to
    // StartSearch.
    EXPECT_EQ(dialog.Tree().GetCheckedCount(), 3);
    TestGuiEnvironment().ExpectMessageBox("The selected projects and files were added successfully.*", kIdOk);
    dialog.OnAdd();
    RunAll();
    // Ends the dialog, which lets the call below return.
    dialog.close();
  });
  EXPECT_TRUE(View().AddNewToSelectedProject(nullptr, true));
  RunAll();
  // The project's entry was rebuilt with the new subproject below it.
  EXPECT_NE(EntryAt(m_alpha, "Viewed\\sub"), nullptr);
  EXPECT_EQ(RepositoryFiles(root->GetEntityId()), QStringList({"one.txt", "sub/"}));
}

TEST(AddNewPictures, EveryToolbarCellIsDrawnAt20Pixels) {
  (void)RegisterBrowserPictures();
  // The three strips share one layout, so a cell left blank in just one of the button states is
  // found as well.
  for (const int number : {kPictureAddNewNormal, kPictureAddNewHot, kPictureAddNewDisabled}) {
    SCOPED_TRACE(number);
    const QImage strip = CResourceImages::Bitmap(number);
    // Checked before the loop so that each cell lies inside the picture. Cells stand side by side:
    // cell 2 covers the columns 40 to 59.
    ASSERT_EQ(strip.size(), QSize(kAddNewCells * 20, 20));
    for (int cell = 0; cell < kAddNewCells; ++cell) {
      EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * 20, 0, 20, 20))) << cell;
    }
  }
}

}  // namespace
}  // namespace browser_test
