// The file status search against the real servers: a tree of bob's with
// files in every state for alice, the search's rows, count and status
// field, the check rules of the criteria, the user filter, cancelling and
// closing during a search, the projects loaded only for the search, the
// file commands on the results, and the project view's three find
// commands.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>

#include "BrowserServerFixture.h"
#include "client/browser/FileListControlEntry.h"
#include "client/browser/FileStatusSearch.h"
#include "client/browser/FileStatusSearchDialog.h"
#include "client/browser/FindEntityDialog.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "foundation/PathHelpers.h"
#include "integration/ClientFiles.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

using D = CFileStatusSearchDialog;
using L = CFileListControl;

// A limit after every file of the tree (the year 2234).
constexpr QVFileTime kFarFuture = 200000000000000000ULL;

// Builds a small project tree through bob's client, puts local copies in different states into
// alice's folder, and works the search dialog through its own controls and commands. Tests that
// use MakeTree call it before alice logs in, so that she loads the finished tree. The usual path
// is Open, Criteria, ChooseUser and SearchIn, after which Rows gives the names found. The dialog
// does its work through queued steps, so the helpers that start something run the queue before
// they return.
class FileStatusSearchDialogTest : public BrowserServerTest {
 protected:
  void SetUp() override { SetUpWithFiles(1100); }

  // bob's "Search" with its subproject "Sub" and an empty "Other"; the
  // files of Search: plain, renegade, stale, missing, mine-edited,
  // mine-same, bob-a; of Sub: bob-b.txt and sub.dat. bob holds bob-a and
  // bob-b.
  void MakeTree() {
    CProjectEntity* search = MakeRoot(m_alpha, "Search");
    ASSERT_NE(search, nullptr);
    CProjectEntity* sub = MakeSub(search, "Sub");
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(MakeRoot(m_alpha, "Other"), nullptr);
    // The walk test expects one batch of seven files in this very order, so adding or moving a
    // name here changes its result as well.
    for (const char* name :
         {"plain.txt", "renegade.txt", "stale.txt", "missing.txt", "mine-edited.txt", "mine-same.txt", "bob-a.txt"}) {
      BobFile(search, name);
    }
    BobFile(sub, "bob-b.txt");
    BobFile(sub, "sub.dat");
    // Bob holds one file in the parent and one in the subproject, so a search for his check-outs
    // has to go down a level to find both.
    ASSERT_EQ(search->FindFileByName("bob-a.txt", true)->CheckOut(false, true), 0);
    ASSERT_EQ(sub->FindFileByName("bob-b.txt", true)->CheckOut(false, true), 0);
  }
  void BobFile(CProjectEntity* project, const char* name) {
    const std::string source = m_cache.GetPath() + "/source-" + name;
    // The content is the file's own name, so no two files are alike and the local texts written
    // later, such as "edit" or "old", differ from the stored version.
    ASSERT_TRUE(WriteAll(source, Bytes(name, name + strlen(name))));
    // Starts at -1 so that the failure message shows a definite value even if AddFile sets no
    // result.
    int32_t result = -1;
    ASSERT_NE(project->AddFile(name, Text(source), "", &result), nullptr) << name << " " << result;
  }
  // alice logged in; her Search with a working folder and the local copies
  // of each state; Sub has no working folder of its own beyond Search's.
  CProjectEntity* AliceWithCopies() {
    // GoogleTest's ASSERT macros need a function that returns void. This one returns a pointer, so
    // it uses EXPECT, leaves by hand when the project is null, and the callers check for null.
    EXPECT_TRUE(LogIn());
    CProjectEntity* search = Manager().FindRootProjectByName("Search", true);
    EXPECT_NE(search, nullptr);
    if (search == nullptr) return nullptr;
    (void)search->EnsureLoaded();
    // The working folder is set before the copies are written, since WriteVersionToWorkingFolder
    // puts them there. missing.txt deliberately gets no copy below.
    EXPECT_TRUE(search->SetAndStoreWorkingFolder(FromQString(Work(), false)));
    (void)search->CheckWorkingFolderExists();
    const auto get = [&](const char* name) {
      CFileEntity* file = search->FindFileByName(name, true);
      ASSERT_NE(file, nullptr) << name;
      ASSERT_TRUE(file->WriteVersionToWorkingFolder(file->GetCurrentVersion(false), true)) << name;
    };
    get("plain.txt");
    get("renegade.txt");
    // The fetched copy is overwritten without a check-out, which makes it renegade.
    EXPECT_TRUE(WriteAll(Path("renegade.txt"), Bytes{'c', 'h', 'a', 'n', 'g', 'e', 'd'}));
    EXPECT_TRUE(WriteAll(Path("stale.txt"), Bytes{'o', 'l', 'd'}));
    // Unlike renegade.txt, this copy is not fetched first and is made read-only: it differs from
    // the current version without looking edited, which is what the Stale box finds.
    EXPECT_TRUE(MakeFileReadOnly(Text(Path("stale.txt"))));
    EXPECT_EQ(search->FindFileByName("mine-edited.txt", true)->CheckOut(true, true), 0);
    // The write follows the check-out, so the edited text is what stays on disk. mine-same.txt
    // gets no such write and keeps an equal copy.
    EXPECT_TRUE(WriteAll(Path("mine-edited.txt"), Bytes{'e', 'd', 'i', 't'}));
    EXPECT_EQ(search->FindFileByName("mine-same.txt", true)->CheckOut(true, true), 0);
    return search;
  }
  [[nodiscard]] QString Work() const { return QString::fromStdString(m_work.GetPath()); }
  [[nodiscard]] std::string Path(const char* name) const { return m_work.PathOf(name); }

  // Frame, view and parent are set before show(). A null parent makes the search cover the whole
  // database. The queue runs once, so the dialog is ready for use when the caller takes it over.
  std::unique_ptr<D> Open(CProjectEntity* parent) {
    auto dialog = std::make_unique<D>(m_frame.get());
    dialog->SetOwnerFrame(m_frame.get());
    dialog->SetProjectView(&View());
    dialog->SetParentProject(parent);
    dialog->show();
    RunAll();
    return dialog;
  }
  // For searches that should start and finish. Tests that need a search still under way call
  // StartSearch themselves and follow it with ProcessPosted instead of RunAll.
  static void SearchIn(D& dialog) {
    ASSERT_TRUE(dialog.CanSearch());
    dialog.StartSearch();
    RunAll();
    ASSERT_FALSE(dialog.IsSearching());
  }
  // Only the boxes named are checked (Checked Out's sub-boxes as given).
  static void Criteria(D& dialog, std::initializer_list<QCheckBox*> checked) {
    // The eight boxes are cleared first, so nothing remains from an earlier search. Sub-boxes that
    // should stay on must therefore be named along with Checked Out.
    for (QCheckBox* box : {dialog.CheckedOutBox(), dialog.EditedBox(), dialog.NotEditedBox(), dialog.NotCheckedOutBox(),
                           dialog.MissingBox(), dialog.RenegadeBox(), dialog.StaleBox(), dialog.FileDateBox()}) {
      box->setChecked(false);
    }
    for (QCheckBox* box : checked) box->setChecked(true);
    dialog.UpdateControlStates();
  }
  static void ChooseUser(D& dialog, const QString& shown) {
    const int index = dialog.UserFilter()->findText(shown);
    // findText gives -1 for an unknown name, and setting that index would silently clear the
    // choice, so the helper stops here.
    ASSERT_GE(index, 0) << shown.toStdString();
    dialog.UserFilter()->setCurrentIndex(index);
  }
  // The names of the rows, sorted, each followed by a blank.
  static std::string Rows(D& dialog) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < dialog.ResultList().GetRowCount(); ++i) {
      CFileListControlEntry* row = dialog.ResultList().GetFileEntry(i);
      // A row that has lost its file appears as "?", so the comparison fails visibly instead of
      // the row being skipped.
      names.push_back(row != nullptr && row->GetFile() != nullptr ? std::string(row->GetFile()->name.GetBuffer())
                                                                  : "?");
    }
    // Sorting makes the result independent of the order in which the rows arrive, while a file
    // listed twice still shows up twice.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += name + " ";
    return joined;
  }
  static void SelectRows(D& dialog, std::initializer_list<const char*> names) {
    CFileListControl& list = dialog.ResultList();
    (void)list.ClearSelection();
    int32_t count = 0;
    for (const char* name : names) {
      for (int32_t i = 0; i < list.GetRowCount(); ++i) {
        CFileListControlEntry* row = list.GetFileEntry(i);
        if (row != nullptr && row->GetFile() != nullptr && row->GetFile()->name == CCoreString(name)) {
          // The mark is set directly on the row, so m_selectedCount has to be brought into line
          // below. Names without a row are passed over and not counted; an empty list of names
          // leaves nothing selected.
          row->m_selected = true;
          ++count;
        }
      }
    }
    list.m_selectedCount = count;
  }
  static bool Enabled(D& dialog, int command) { return dialog.GetCommandTarget()->StateOf(command).enabled; }

  CTemporaryFolder m_work{"status-search-work"};
};

TEST_F(FileStatusSearchDialogTest, EachCriterionFindsItsFilesAndTheCountAndParentAreShown) {
  MakeTree();
  CProjectEntity* search = AliceWithCopies();
  ASSERT_NE(search, nullptr);
  std::unique_ptr<D> dialog = Open(search);
  EXPECT_EQ(dialog->windowTitle(), "File Status Search");
  EXPECT_EQ(dialog->PatternEdit()->text(), "*.*");
  EXPECT_EQ(dialog->ParentField().FullText(), "Search");
  EXPECT_TRUE(dialog->CheckedOutBox()->isChecked());
  EXPECT_TRUE(dialog->EditedBox()->isChecked());
  EXPECT_TRUE(dialog->NotEditedBox()->isChecked());
  EXPECT_TRUE(dialog->ModificationDateButton()->isChecked());
  EXPECT_FALSE(dialog->DateAddedButton()->isEnabled());
  EXPECT_FALSE(dialog->TimeField().isEnabled());
  // The user filter: "All Users" first, then each user by name.
  ASSERT_GE(dialog->UserFilter()->count(), 3);
  EXPECT_EQ(dialog->UserFilter()->itemText(0), "All Users");
  EXPECT_EQ(dialog->UserFilter()->currentIndex(), 0);
  EXPECT_GE(dialog->UserFilter()->findText("bob"), 1);
  EXPECT_GE(dialog->UserFilter()->findText("alice"), 1);
  EXPECT_TRUE(dialog->CountField().FullText().isEmpty());

  struct CCase {
    const char* what;
    // An initializer_list does not own its elements. Here they live as long as the array, because
    // it is initialized in place; collecting such cases in a vector would leave the lists pointing
    // at dead storage.
    std::initializer_list<QCheckBox*> checked;
    const char* user;
    const char* pattern;
    const char* rows;
  };
  const CCase cases[] = {
      {"no criterion: the name alone",
       {},
       nullptr,
       "*.txt",
       "bob-a.txt bob-b.txt mine-edited.txt mine-same.txt missing.txt plain.txt renegade.txt stale.txt "},
      {"the pattern", {}, nullptr, "*.dat", "sub.dat "},
      {"checked out by anyone",
       {dialog->CheckedOutBox(), dialog->EditedBox(), dialog->NotEditedBox()},
       nullptr,
       "*.*",
       "bob-a.txt bob-b.txt mine-edited.txt mine-same.txt "},
      {"checked out and edited: a differing copy or none",
       {dialog->CheckedOutBox(), dialog->EditedBox()},
       nullptr,
       "*.*",
       "bob-a.txt bob-b.txt mine-edited.txt "},
      {"checked out, not edited: an equal copy or none",
       {dialog->CheckedOutBox(), dialog->NotEditedBox()},
       nullptr,
       "*.*",
       "bob-a.txt bob-b.txt mine-same.txt "},
      {"checked out by bob",
       {dialog->CheckedOutBox(), dialog->EditedBox(), dialog->NotEditedBox()},
       "bob",
       "*.*",
       "bob-a.txt bob-b.txt "},
      {"renegade", {dialog->RenegadeBox()}, nullptr, "*.*", "renegade.txt "},
      {"stale", {dialog->StaleBox()}, nullptr, "*.*", "stale.txt "},
      {"missing", {dialog->MissingBox()}, nullptr, "*.txt", "bob-a.txt bob-b.txt missing.txt "},
      {"not checked out, last version by alice: none", {dialog->NotCheckedOutBox()}, "alice", "*.*", ""},
  };
  // One dialog serves all cases, so each pass sets the boxes, the user and the pattern again.
  // Bob's two files pass as edited and as not edited, since alice has no copy to compare. The
  // missing case uses *.txt because sub.dat has no copy either and would join the rows under *.*.
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.what);
    Criteria(*dialog, c.checked);
    ChooseUser(*dialog, c.user != nullptr ? QString::fromUtf8(c.user) : QStringLiteral("All Users"));
    dialog->PatternEdit()->setText(QString::fromUtf8(c.pattern));
    SearchIn(*dialog);
    EXPECT_EQ(Rows(*dialog), c.rows);
    const int32_t count = dialog->ResultList().GetRowCount();
    // With no rows the field is empty and does not read "Total Files: 0".
    EXPECT_EQ(dialog->CountField().FullText(), count > 0 ? QStringLiteral("Total Files: %1").arg(count) : QString());
  }

  // The focused row names its project.
  Criteria(*dialog, {dialog->CheckedOutBox(), dialog->EditedBox(), dialog->NotEditedBox()});
  ChooseUser(*dialog, "bob");
  dialog->PatternEdit()->setText("*.*");
  SearchIn(*dialog);
  ASSERT_EQ(Rows(*dialog), "bob-a.txt bob-b.txt ");
  // Row 1 is the second of the two rows just asserted, bob-b.txt, so the status field must name
  // the subproject and not the parent searched from.
  dialog->OnFileFocusChanged(1);
  EXPECT_EQ(dialog->StatusField().FullText(), "File Parent : Search\\Sub");
  (void)SaveScreenshot(*dialog, "status_search_results");
  dialog->close();
  RunAll();
  // Closing the window ends this dialog with 2, not with the 0 of Qt's ordinary reject.
  EXPECT_EQ(dialog->result(), 2);
}

TEST_F(FileStatusSearchDialogTest, TheCheckRulesAndTheFileDateControls) {
  MakeTree();
  ASSERT_TRUE(LogIn());
  std::unique_ptr<D> dialog = Open(nullptr);
  // Without a parent the field names the database.
  EXPECT_EQ(dialog->ParentField().FullText(), "Alpha");
  // click() is used here because the check rules answer the user's own action; the Criteria helper
  // sets the boxes from code instead.
  dialog->CheckedOutBox()->click();
  EXPECT_FALSE(dialog->EditedBox()->isChecked());
  EXPECT_FALSE(dialog->NotEditedBox()->isChecked());
  EXPECT_FALSE(dialog->EditedBox()->isEnabled());
  EXPECT_FALSE(dialog->NotEditedBox()->isEnabled());
  dialog->CheckedOutBox()->click();
  EXPECT_TRUE(dialog->EditedBox()->isChecked());
  EXPECT_TRUE(dialog->NotEditedBox()->isChecked());
  EXPECT_TRUE(dialog->EditedBox()->isEnabled());
  dialog->EditedBox()->click();
  EXPECT_FALSE(dialog->EditedBox()->isChecked());
  EXPECT_TRUE(dialog->NotEditedBox()->isChecked());
  // Not Edited was the last sub-box left on, so switching it off brings Edited back.
  dialog->NotEditedBox()->click();
  EXPECT_FALSE(dialog->NotEditedBox()->isChecked());
  EXPECT_TRUE(dialog->EditedBox()->isChecked());

  // The File Date sub-controls follow their box alone.
  EXPECT_FALSE(dialog->ModificationDateButton()->isEnabled());
  dialog->FileDateBox()->click();
  EXPECT_TRUE(dialog->DateAddedButton()->isEnabled());
  EXPECT_TRUE(dialog->ModificationDateButton()->isEnabled());
  EXPECT_TRUE(dialog->TimeField().isEnabled());
  dialog->DateAddedButton()->click();
  EXPECT_TRUE(dialog->DateAddedButton()->isChecked());
  (void)SaveScreenshot(*dialog, "status_search_file_date");

  // Help opens topic 1025.
  const std::string help = m_work.PathOf("help");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(help)));
  ASSERT_TRUE(WriteAll(help + "/1025.html", Bytes{'<', 'p', '>'}));
  m_frame->SetHelpFolder(Text(help + "/"));
  // Opened addresses pile up in the shared test environment, so the count beforehand is the base
  // for the comparison.
  const size_t opened = TestGuiEnvironment().OpenedUrls().size();
  ASSERT_TRUE(dialog->GetCommandTarget()->Execute(kHelpCommandId));
  ASSERT_EQ(TestGuiEnvironment().OpenedUrls().size(), opened + 1);
  EXPECT_TRUE(TestGuiEnvironment().OpenedUrls().back().toLocalFile().endsWith("/1025.html"));

  // A search without text cannot start.
  dialog->PatternEdit()->clear();
  EXPECT_FALSE(dialog->CanSearch());
  EXPECT_FALSE(Enabled(*dialog, D::kCommandSearch));
  dialog->PatternEdit()->setText("*.txt");
  EXPECT_TRUE(Enabled(*dialog, D::kCommandSearch));
  // Enter searches.
  ASSERT_TRUE(ShowActive(*dialog));
  dialog->PatternEdit()->setFocus();
  QTest::keyClick(dialog->PatternEdit(), Qt::Key_Return);
  // The search counts as running as soon as Enter is handled, while its work waits in the queue;
  // RunAll then brings it to its end.
  EXPECT_TRUE(dialog->IsSearching());
  RunAll();
  EXPECT_FALSE(dialog->IsSearching());

  // File Date + Date Added with the limit before the tree: every file
  // added since, of every user; with the limit after it, none.
  Criteria(*dialog, {dialog->FileDateBox()});
  dialog->DateAddedButton()->setChecked(true);
  (void)dialog->TimeField().SetTime(0);
  SearchIn(*dialog);
  // The pattern is still *.txt from above, so the limit of 0 lets through the eight text files but
  // not sub.dat.
  EXPECT_EQ(Rows(*dialog),
            "bob-a.txt bob-b.txt mine-edited.txt mine-same.txt missing.txt plain.txt renegade.txt stale.txt ");
  // Bob added the whole tree, so filtering the added files by alice leaves nothing.
  ChooseUser(*dialog, "alice");
  SearchIn(*dialog);
  EXPECT_EQ(Rows(*dialog), "");
  EXPECT_TRUE(dialog->CountField().FullText().isEmpty());
  // With Checked Out: only the checked-out files changed since.
  ChooseUser(*dialog, "All Users");
  Criteria(*dialog, {dialog->FileDateBox(), dialog->CheckedOutBox(), dialog->EditedBox(), dialog->NotEditedBox()});
  SearchIn(*dialog);
  EXPECT_EQ(Rows(*dialog), "bob-a.txt bob-b.txt ");
  (void)dialog->TimeField().SetTime(kFarFuture);
  // The limit now lies after the tree, yet bob's two files remain: Checked Out lets them through
  // by itself, whatever their dates. With File Date as the sole criterion, as in the next search,
  // nothing is left.
  SearchIn(*dialog);
  EXPECT_EQ(Rows(*dialog), "bob-a.txt bob-b.txt ");
  Criteria(*dialog, {dialog->FileDateBox()});
  SearchIn(*dialog);
  EXPECT_EQ(Rows(*dialog), "");

  // Whole-database search: the rows come from every root, but the file
  // commands stay disabled.
  Criteria(*dialog, {});
  SearchIn(*dialog);
  EXPECT_EQ(Rows(*dialog),
            "bob-a.txt bob-b.txt mine-edited.txt mine-same.txt missing.txt plain.txt renegade.txt stale.txt ");
  // Under a parent project this same row has View File, Edit File and Check Out enabled, so it is
  // the missing parent that disables them here.
  SelectRows(*dialog, {"plain.txt"});
  for (const int id : {L::kCommandGetLatest, L::kCommandViewFile, L::kCommandEditFile, L::kCommandCheckOut,
                       L::kCommandCheckIn, L::kCommandUndoCheckOut, L::kCommandDelete}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(Enabled(*dialog, id));
  }
  dialog->close();
  RunAll();

  // Without a usable database the users cannot be listed: the filter
  // stays empty and lets every user pass.
  Manager().SetDatabaseInterface(nullptr);
  std::unique_ptr<D> bare = Open(nullptr);
  EXPECT_EQ(bare->UserFilter()->count(), 0);
  // With nothing chosen in the empty filter the snapshot carries -1, the value that stands for no
  // particular user.
  EXPECT_EQ(bare->TakeSnapshot().userId, -1);
  bare->close();
  RunAll();
}

TEST_F(FileStatusSearchDialogTest, CancelAndCloseDuringASearchAndTheProjectsLoadedForIt) {
  MakeTree();
  ASSERT_TRUE(LogIn());
  CProjectEntity* other = Manager().FindRootProjectByName("Other", true);
  CProjectEntity* search = Manager().FindRootProjectByName("Search", true);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(search, nullptr);
  // Both projects must start unloaded, or their state after the search would prove nothing.
  ASSERT_EQ(other->loaded, 0);
  ASSERT_EQ(search->loaded, 0);
  {
    SCOPED_TRACE("only the projects with hits stay loaded");
    std::unique_ptr<D> dialog = Open(nullptr);
    // The dialog opens with Checked Out on, and bob holds bob-b.txt, so there is one hit. It lies
    // in Sub, yet Search has to stay loaded as its parent, while Other gave no hit and is back at
    // 0.
    dialog->PatternEdit()->setText("bob-b.txt");
    SearchIn(*dialog);
    EXPECT_EQ(Rows(*dialog), "bob-b.txt ");
    EXPECT_EQ(other->loaded, 0);
    EXPECT_NE(search->loaded, 0);
    dialog->close();
    RunAll();
  }
  {
    SCOPED_TRACE("a second Search cannot start while one runs; Cancel keeps what was found");
    std::unique_ptr<D> dialog = Open(search);
    Criteria(*dialog, {});
    dialog->StartSearch();
    // ProcessPosted handles the posted events without finishing the search, which keeps the dialog
    // in its running state for the checks below. RunAll here would end the search first.
    ProcessPosted();
    ASSERT_TRUE(dialog->IsSearching());
    EXPECT_FALSE(dialog->CanSearch());
    EXPECT_FALSE(Enabled(*dialog, D::kCommandSearch));
    EXPECT_TRUE(Enabled(*dialog, D::kCommandCancelSearch));
    EXPECT_FALSE(dialog->PatternEdit()->isEnabled());
    EXPECT_FALSE(dialog->CheckedOutBox()->isEnabled());
    (void)SaveScreenshot(*dialog, "status_search_running");
    // Cancel just asks the search to stop; the dialog leaves the running state and frees its
    // controls when the queue has run.
    ASSERT_TRUE(dialog->GetCommandTarget()->Execute(D::kCommandCancelSearch));
    RunAll();
    EXPECT_FALSE(dialog->IsSearching());
    EXPECT_TRUE(dialog->PatternEdit()->isEnabled());
    dialog->close();
    RunAll();
  }
  {
    SCOPED_TRACE("closing during a search: the dialog ends in the completion");
    std::unique_ptr<D> dialog = Open(search);
    dialog->StartSearch();
    ProcessPosted();
    dialog->close();
    ProcessPosted();
    // Closing is put off while the search runs: the dialog stays visible and still counts as
    // searching, and RunAll below lets the completion end it.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->IsSearching());
    (void)dialog->grab();
    RunAll();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 2);
    int32_t left = 0;
    int32_t top = 0;
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_TRUE(
        m_frame->GetClientOptions()->GetClientWindowPosition(EClientWindow::kFileStatusSearchDialog, left, top, w, h));
  }
}

TEST_F(FileStatusSearchDialogTest, TheWalkStopsWhenToldAndKeepsWhatItHandedOver) {
  MakeTree();
  ASSERT_TRUE(LogIn());
  CProjectEntity* search = Manager().FindRootProjectByName("Search", true);
  ASSERT_NE(search, nullptr);
  CFileStatusSearchCriteria criteria;
  criteria.checkedOut = criteria.edited = criteria.notEdited = false;
  // The flag means "go on" while it is true. The walk and the callback share it, and it is atomic
  // so that it can also be cleared from another thread.
  auto keep = std::make_shared<std::atomic<bool>>(true);
  std::vector<std::string> batches;
  CFileStatusSearch walk(criteria, keep, [&](std::vector<CFileEntity*> files) {
    std::string names;
    for (CFileEntity* file : files) names += std::string(file->name.GetBuffer()) + " ";
    batches.push_back(names);
    // Cancel Search as the first batch arrives.
    keep->store(false);
  });
  // Seven is the number of files in Search itself; the two in Sub are not counted because the walk
  // stopped before them.
  EXPECT_EQ(walk.Run(search, &Manager(), GetCurrentUtcFileTime()), 7);
  ASSERT_EQ(batches.size(), 1U);
  EXPECT_EQ(batches.front(), "plain.txt renegade.txt stale.txt missing.txt mine-edited.txt mine-same.txt bob-a.txt ");
  // Sub was never reached: not loaded.
  ASSERT_EQ(search->GetSubprojects().size(), 1U);
  EXPECT_EQ(search->GetSubprojects().front()->loaded, 0);
}

TEST_F(FileStatusSearchDialogTest, TheFileCommandsOnTheResults) {
  MakeTree();
  CProjectEntity* search = AliceWithCopies();
  ASSERT_NE(search, nullptr);
  std::unique_ptr<D> dialog = Open(search);
  Criteria(*dialog, {});
  dialog->PatternEdit()->setText("*.txt");
  SearchIn(*dialog);
  struct CCase {
    std::initializer_list<const char*> rows;
    int command;
    bool enabled;
  };
  // The mixed selections show the rule for each command. Undo Check Out is enabled for
  // mine-same.txt with bob-a.txt, as one row held by alice is enough. Delete is disabled for
  // plain.txt with bob-a.txt, as one row held by bob is enough to forbid it.
  const CCase cases[] = {
      {{}, L::kCommandViewFile, false},
      {{"plain.txt"}, L::kCommandGetLatest, true},
      {{"mine-edited.txt"}, L::kCommandGetLatest, false},
      {{"plain.txt"}, L::kCommandViewFile, true},
      {{"plain.txt"}, L::kCommandCheckOut, true},
      {{"bob-a.txt", "mine-same.txt"}, L::kCommandCheckOut, false},
      {{"plain.txt"}, L::kCommandCheckIn, false},
      {{"mine-edited.txt"}, L::kCommandCheckIn, true},
      {{"bob-a.txt"}, L::kCommandUndoCheckOut, false},
      {{"mine-same.txt", "bob-a.txt"}, L::kCommandUndoCheckOut, true},
      {{"plain.txt", "mine-same.txt"}, L::kCommandDelete, true},
      {{"plain.txt", "bob-a.txt"}, L::kCommandDelete, false},
      {{"plain.txt"}, L::kCommandEditFile, true},
      {{"bob-b.txt"}, L::kCommandEditFile, false},
  };
  for (const CCase& c : cases) {
    // The first name is read only when the list has one, since the first case has no rows.
    SCOPED_TRACE(testing::Message() << c.command << " on " << (c.rows.size() > 0 ? *c.rows.begin() : "nothing"));
    SelectRows(*dialog, c.rows);
    EXPECT_EQ(Enabled(*dialog, c.command), c.enabled);
  }

  // View File opens the current version of each selected text file.
  SelectRows(*dialog, {"plain.txt"});
  const size_t opened = TestGuiEnvironment().OpenedUrls().size();
  ASSERT_TRUE(dialog->GetCommandTarget()->Execute(L::kCommandViewFile));
  RunAll();
  ASSERT_EQ(TestGuiEnvironment().OpenedUrls().size(), opened + 1);
  EXPECT_TRUE(TestGuiEnvironment().OpenedUrls().back().toLocalFile().endsWith("/plain.txt"));

  // Edit File opens alice's own checked-out copy through the frame.
  SelectRows(*dialog, {"mine-edited.txt"});
  ASSERT_TRUE(dialog->GetCommandTarget()->Execute(L::kCommandEditFile));
  RunAll();
  ASSERT_EQ(TestGuiEnvironment().OpenedUrls().size(), opened + 2);
  // Editing must open the copy in alice's working folder, so the full path is compared; for
  // viewing, the file name at the end was enough.
  EXPECT_EQ(TestGuiEnvironment().OpenedUrls().back().toLocalFile().toStdString(), Path("mine-edited.txt"));

  // Check Out through the list: the row shows alice's check-out.
  SelectRows(*dialog, {"plain.txt"});
  ASSERT_TRUE(dialog->GetCommandTarget()->Execute(L::kCommandCheckOut));
  RunAll();
  CFileEntity* plain = search->FindFileByName("plain.txt", true);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->IsCheckedOutByCurrentUser());
  // The selection is left as it was, so the command state has to follow the file's new holder by
  // itself.
  EXPECT_TRUE(Enabled(*dialog, L::kCommandUndoCheckOut));

  // Delete: the parent is read again and the rows bound to its fresh
  // files; the count follows.
  const int32_t before = dialog->ResultList().GetRowCount();
  SelectRows(*dialog, {"missing.txt"});
  ASSERT_TRUE(Enabled(*dialog, L::kCommandDelete));
  // The answer for the confirmation dialog is registered before the command runs, because the
  // dialog comes up during it.
  TestGuiEnvironment().ExpectDialog("CDeleteDialog", [](QDialog& shown) { shown.done(kIdOk); });
  ASSERT_TRUE(dialog->GetCommandTarget()->Execute(L::kCommandDelete));
  RunAll();
  // The search had eight rows, and deleting missing.txt leaves seven.
  EXPECT_EQ(dialog->ResultList().GetRowCount(), before - 1);
  EXPECT_EQ(Rows(*dialog), "bob-a.txt bob-b.txt mine-edited.txt mine-same.txt plain.txt renegade.txt stale.txt ");
  CProjectEntity* fresh = Manager().FindRootProjectByName("Search", true);
  ASSERT_NE(fresh, nullptr);
  // Goes through the remaining rows because a reload replaces the file objects; a row that was not
  // bound again would have no file, or one without a project.
  for (int32_t i = 0; i < dialog->ResultList().GetRowCount(); ++i) {
    CFileEntity* file = dialog->ResultList().GetFileEntry(i)->GetFile();
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file->project, nullptr);
  }
  EXPECT_EQ(dialog->CountField().FullText(), QStringLiteral("Total Files: %1").arg(before - 1));
  dialog->close();
  RunAll();
}

TEST_F(FileStatusSearchDialogTest, TheProjectViewOpensTheSearchAndTheFindDialogs) {
  MakeTree();
  ASSERT_TRUE(LogIn());
  CProjectTreeControlEntry* entry = EntryAt(m_alpha, "Search");
  ASSERT_NE(entry, nullptr);
  // The click selects the project in the view, and the three commands are then asked for with that
  // selection in place.
  View().OnTreeEntryClicked(entry);
  RunAll();
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  struct CCase {
    int command;
    const char* dialog;
    const char* title;
  };
  // The second column is the key by which the expected dialog is recognized. Find File and Find
  // Project share one class, so the window title tells them apart.
  const CCase cases[] = {
      {6105, "4059", "File Status Search"},
      {6109, "CFindEntityDialog", "Find File"},
      {6110, "CFindEntityDialog", "Find Project"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_TRUE(View().Commands().StateOf(c.command).enabled);
    QString title;
    // The handler notes the title and cancels at once, so no search starts. It must be registered
    // before Execute, and VerifyAllShown then confirms that the dialog really appeared.
    TestGuiEnvironment().ExpectDialog(c.dialog, [&title](QDialog& shown) {
      title = shown.windowTitle();
      shown.done(kIdCancel);
    });
    ASSERT_TRUE(View().Commands().Execute(c.command));
    RunAll();
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(title, c.title);
  }
}

// The standard fixture in Alpha: bob checks out readme.txt of the project
// Alpha and notes.txt of its subproject Beta.
class FileStatusSearchFixtureTest : public FileStatusSearchDialogTest {
 protected:
  // Set in the constructor because GoogleTest calls SetUp after it, and the choice of database has
  // to be in place by then.
  FileStatusSearchFixtureTest() { m_alphaKind = ETestDatabase::kStandardFixture; }
  [[nodiscard]] QString SelectedFileName() {
    const std::vector<CFileEntity*> files = m_factory.fileView->GetList().GetSelectedFiles();
    // Returns an empty name unless exactly one file is selected, so no selection or several cannot
    // pass for a hit.
    return files.size() == 1 ? ToQString(files.front()->name) : QString();
  }
};

TEST_F(FileStatusSearchFixtureTest, BobsCheckOutsAreFoundAndFindFileStepsThroughTheTextFiles) {
  ASSERT_TRUE(m_filler->SelectDatabase(m_alpha));
  CProjectEntity* bobsAlpha = m_filler->FindRootProjectByName("Alpha", true);
  ASSERT_NE(bobsAlpha, nullptr);
  (void)bobsAlpha->EnsureLoaded();
  CProjectEntity* bobsBeta = bobsAlpha->FindSubprojectByName("Beta");
  ASSERT_NE(bobsBeta, nullptr);
  (void)bobsBeta->EnsureLoaded();
  // The check-outs are made before alice logs in, so the project data she loads already names bob
  // as the holder.
  ASSERT_EQ(bobsAlpha->FindFileByName("readme.txt", true)->CheckOut(false, true), 0);
  ASSERT_EQ(bobsBeta->FindFileByName("notes.txt", true)->CheckOut(false, true), 0);

  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(Manager().SelectDatabase(m_alpha));
  CProjectTreeControlEntry* entry = EntryAt(m_alpha, "Alpha");
  ASSERT_NE(entry, nullptr);
  View().OnTreeEntryClicked(entry);
  RunAll();
  CProjectEntity* alpha = View().GetSelectedProject();
  ASSERT_NE(alpha, nullptr);
  {
    std::unique_ptr<D> dialog = Open(alpha);
    // Criteria is not called: the boxes the dialog opens with already ask for checked-out files,
    // so the user is all that has to be chosen.
    ChooseUser(*dialog, "bob");
    SearchIn(*dialog);
    EXPECT_EQ(Rows(*dialog), "notes.txt readme.txt ");
    EXPECT_EQ(dialog->CountField().FullText(), "Total Files: 2");
    dialog->close();
    RunAll();
  }
  CFindEntityDialog find(CFindEntityDialog::kCaptionFindFile);
  find.SetOwnerFrame(m_frame.get());
  find.SetProjectView(&View());
  find.SetStartProject(alpha);
  find.SetMode(CFindEntityDialog::kFileMode);
  find.show();
  RunAll();
  QTest::keyClicks(find.NameEdit(), "*.txt");
  QStringList found;
  // Find takes the first match and Next the one after it. The queue runs after each click so that
  // the selection has settled before its name is read.
  for (QPushButton* button : {find.FindButton(), find.NextButton()}) {
    ASSERT_TRUE(button->isEnabled());
    button->click();
    RunAll();
    found << SelectedFileName();
  }
  EXPECT_EQ(found, (QStringList{"readme.txt", "notes.txt"}));
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  // The second match, notes.txt, lies in the subproject, so stepping on has to move the view's
  // selection from Alpha to Beta.
  EXPECT_EQ(ToQString(View().GetSelectedProject()->name), "Beta");
  find.OnCancel();
}

}  // namespace
}  // namespace browser_test
