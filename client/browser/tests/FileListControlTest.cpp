// The file list against the real servers: row states and texts, the
// right-click menu's rules, and the file commands with their questions.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <set>

#include "FileListFixture.h"
#include "client/browser/CheckInDialog.h"
#include "client/browser/DeleteDialog.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/FileListStrings.h"
#include "client/data/FileVersionEntity.h"
#include "gui/ImageLists.h"
#include "gui/StaticField.h"
#include "gui/StatusBarManager.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

QString Q(int32_t id) { return ToQString(ClientText(id)); }
// Makes a message text into a wildcard pattern: "'%s' is gone" becomes "'*' is gone" and matches
// whatever name is filled in.
QString Pattern(int32_t id) {
  QString text = Q(id);
  text.replace(QStringLiteral("%s"), QStringLiteral("*"));
  return text;
}

// A list whose check-in dialog and locks the test decides.
class CScriptedFileList : public CFileListControl {
 public:
  // Takes the dialog's place: it notes what it was asked, fills both results and answers at once.
  // The results are filled even when answerOk is false, and no change set is ever given.
  bool RunCheckInDialog(CProjectEntity* project, CFileEntity* single, CCoreString& comment,
                        CChangeSet*& changeSet) override {
    ++dialogRuns;
    dialogProject = project;
    dialogFile = single;
    comment = nextComment;
    changeSet = nullptr;
    return answerOk;
  }
  bool IsLocalCopyLocked(CFileEntity* file) const override {
    // A file counts as locked if the test names it or if the real check says so, so the scripted
    // names add to the real rule and do not replace it.
    return lockedNames.count(std::string(CCoreString(file->name).GetBuffer())) != 0 ||
           CFileListControl::IsLocalCopyLocked(file);
  }

  int dialogRuns = 0;
  CProjectEntity* dialogProject = nullptr;
  // Null when the check-in covers several files, as the list then passes no single one.
  CFileEntity* dialogFile = nullptr;
  CCoreString nextComment = CCoreString("checked in by the list");
  bool answerOk = true;
  std::set<std::string> lockedNames;
};

// Adds short steps for alice to the file list fixture. Several of them change the disk or the
// entities directly, so a test calls RefreshRows before it reads the rows.
class FileListCommandsTest : public FileListTest {
 protected:
  // As AliceOpensTheList with the scripted list in place of the plain one.
  void AliceOpensTheScriptedList() {
    // The plain version does the log-in and makes the owner window; its list is then exchanged for
    // the scripted one.
    AliceOpensTheList();
    // The old list goes before the new one is made, so the owner window does not hold two.
    m_list.reset();
    auto list = std::make_unique<CScriptedFileList>();
    // Kept before the move, because m_list knows the object just by its base type.
    scripted = list.get();
    m_list = std::move(list);
    m_list->SetMainFrame(m_frame.get());
    m_list->SetOwnerWindow(m_owner.get());
    m_list->SetOwnerNotify(m_owner.get());
    ASSERT_TRUE(m_list->CreateInParentDefault(m_owner.get()));
    m_list->setGeometry(0, 0, 900, 300);
    LoadRows();
  }
  void AliceGets(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      CFileEntity* file = AliceFile(name);
      ASSERT_NE(file, nullptr) << name;
      // Fetches the current version as a copy without a check-out. A failed file ends the helper,
      // and its name is in the message.
      ASSERT_TRUE(file->GetVersionIntoWorkingFolder(file->GetCurrentVersion(true), false)) << name;
    }
  }
  void AliceChecksOut(const std::string& name) {
    ASSERT_EQ(AliceFile(name)->CheckOut(true, true), 0) << name;
  }
  void AliceWrites(const std::string& name, const std::string& content) {
    // Writes straight to the disk without telling the client, the way an editor would.
    ASSERT_TRUE(WriteAll(AlicePath(name), Bytes(content.begin(), content.end())));
  }
  [[nodiscard]] bool AliceHasCopy(const std::string& name) const {
    return QFileInfo::exists(QString::fromStdString(m_aliceWork.PathOf(name)));
  }

  // Borrowed from m_list and null until AliceOpensTheScriptedList has run.
  CScriptedFileList* scripted = nullptr;
};

TEST(FileListPicturesTest, TheSevenStateCellsAreDrawnAndTheSixStatesDiffer) {
  (void)RegisterBrowserPictures();
  const QImage strip = CResourceImages::Bitmap(kPictureFileStates);
  ASSERT_EQ(strip.width(), 16 * kFileStateCells);
  ASSERT_EQ(strip.height(), 16);
  std::vector<QImage> cells;
  for (int cell = 0; cell < kFileStateCells; ++cell) {
    // The cells lie side by side, 16 pixels wide: cell 3 covers x from 48 to 63.
    cells.push_back(strip.copy(cell * 16, 0, 16, 16));
    EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * 16, 0, 16, 16))) << cell;
  }
  // Starts at 1, so cell 0 has to be drawn but may look like another. The remaining six make 15
  // pairs, compared once each.
  for (int first = 1; first < kFileStateCells; ++first) {
    for (int second = first + 1; second < kFileStateCells; ++second) {
      EXPECT_NE(cells[first], cells[second]) << first << " and " << second;
    }
  }
}

TEST(FileListColumnsTest, SixColumnsWithoutDateAddedAndSevenWithItCheckOutDateLast) {
  RegisterClientStrings();
  const struct {
    bool dateAdded;
    std::vector<std::pair<QString, int32_t>> columns;
  } cases[] = {
      {false,
       {{"File Name", 0}, {"Status", 0}, {"User", 0}, {"Local File Date", 1}, {"Latest Version Date", 1},
        {"Check Out Date", 1}}},
      {true,
       {{"File Name", 0}, {"Status", 0}, {"User", 0}, {"Local File Date", 1}, {"Latest Version Date", 1},
        {"Date Added", 1}, {"Check Out Date", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dateAdded ? "with Date Added" : "without Date Added");
    // Declared before the list, so the list is destroyed first and leaves its parent. The other
    // way round, the parent would delete a child that lives on the stack.
    QWidget parent;
    CFileListControl list;
    // Set before creation, as the columns are made there.
    list.SetShowDateAdded(c.dateAdded);
    ASSERT_TRUE(list.CreateInParentDefault(&parent));
    ASSERT_EQ(list.GetColumnCount(), static_cast<int32_t>(c.columns.size()));
    for (int32_t i = 0; i < list.GetColumnCount(); ++i) {
      EXPECT_EQ(ToQString(list.GetColumn(i)->m_title), c.columns[static_cast<size_t>(i)].first);
      // Kind 0 is used for the text columns and 1 for the dates.
      EXPECT_EQ(list.GetColumn(i)->m_kind, c.columns[static_cast<size_t>(i)].second);
    }
    // The check-out column has no fixed index: it is 5 without Date Added and 6 with it.
    EXPECT_EQ(list.GetCheckOutColumn(), list.GetColumnCount() - 1);
    EXPECT_TRUE(list.m_multipleSelection);
  }
}

TEST_F(FileListCommandsTest, EveryRowStateAndStatusTextFromTheServersAndTheWorkingFolder) {
  for (const char* name : {"missing.txt", "not-edited.txt", "edited.txt", "mine-missing.txt", "bobs.txt",
                           "renegade.txt", "stale.txt", "normal.txt"}) {
    ASSERT_NE(BobAdds(name, std::string("first text of ") + name), nullptr);
  }
  // Done before alice opens her list, so that her first load brings bob's check-out along.
  BobChecksOut("bobs.txt");
  AliceOpensTheScriptedList();
  // Leaves missing.txt out on purpose: without a copy and without a check-out it has to come out
  // as Missing.
  AliceGets({"renegade.txt", "stale.txt", "normal.txt", "bobs.txt"});
  AliceChecksOut("not-edited.txt");
  AliceChecksOut("edited.txt");
  AliceChecksOut("mine-missing.txt");
  AliceWrites("edited.txt", "changed by alice");
  // Removed after the check-out, so the file is still alice's while its copy is gone.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(AlicePath("mine-missing.txt"))));
  AliceWrites("renegade.txt", "changed without a check-out");
  AliceWrites("stale.txt", "an older text");
  // Both stale.txt and renegade.txt differ from the server without a check-out. What tells them
  // apart is the read-only attribute: a read-only copy is Stale, a writable one Renegade.
  ASSERT_TRUE(MakeFileReadOnly(Text(AlicePath("stale.txt"))));
  // The disk was changed behind the list's back; the rows take their new states here.
  RefreshRows();
  const QString bobName = ToQString(m_frame->GetDataManager().GetUserDisplayName(AliceFile("bobs.txt")->holderId));
  EXPECT_FALSE(bobName.isEmpty());
  // State 2 covers both of alice's own check-outs with a copy, and the text tells Edited from Not
  // Edited. A missing copy gives 6 whether or not the file is checked out.
  const struct {
    const char* name;
    int32_t state;
    QString status;
    QString user;
  } cases[] = {
      {"missing.txt", 6, "Missing", ""},          {"not-edited.txt", 2, "Not Edited", "Alice"},
      {"edited.txt", 2, "Edited", "Alice"},       {"mine-missing.txt", 6, "Missing", "Alice"},
      {"bobs.txt", 3, "", "Bob"},                 {"renegade.txt", 4, "Renegade", ""},
      {"stale.txt", 5, "Stale", ""},              {"normal.txt", 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFileListControlEntry* row = Row(c.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetState(), c.state);
    // The picture number is one above the state: state 6 shows picture 7.
    EXPECT_EQ(row->m_image, c.state + 1);
    EXPECT_EQ(ToQString(row->GetColumnText(CFileListControl::kColumnName)), QString::fromLatin1(c.name));
    EXPECT_EQ(ToQString(row->GetColumnText(CFileListControl::kColumnStatus)), c.status);
    EXPECT_EQ(ToQString(row->GetStatusText()), c.status);
    const QString user = ToQString(row->GetColumnText(CFileListControl::kColumnUser));
    // The table's user text decides just whether a name is expected. The exact name is compared
    // for bobs.txt after the loop.
    if (QString(c.user).isEmpty()) {
      EXPECT_TRUE(user.isEmpty()) << user.toStdString();
    } else {
      EXPECT_FALSE(user.isEmpty());
    }
    const bool checkedOut = AliceFile(c.name)->checkedOut != 0;
    // The check-out date is shown for a checked-out file and is empty otherwise, whoever holds it.
    EXPECT_EQ(row->GetColumnText(m_list->GetCheckOutColumn()).IsEmpty(), !checkedOut);
  }
  EXPECT_EQ(ToQString(Row("bobs.txt")->GetColumnText(CFileListControl::kColumnUser)), bobName);
  // A new row skips the missing test.
  EXPECT_EQ(CFileListControlEntry::StateOf(AliceFile("missing.txt"), true), 1);
  // Repaints the list so that the picture saved next shows the new states.
  m_list->RefreshDisplay();
  (void)SaveScreenshot(*m_owner, "file_list_states");
}

TEST_F(FileListCommandsTest, DatesSortByTheirTimesNotByTheirTexts) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) ASSERT_NE(BobAdds(name, name), nullptr);
  AliceOpensTheScriptedList();
  // Times whose texts sort the other way round: December before February
  // of the next year, and a far future.
  const QVFileTime december = 133480000000000000ull;  // 2023-12
  const QVFileTime february = december + 600000000000ull * 10;  // two months on
  AliceFile("a.txt")->checkOutTime = february;
  AliceFile("b.txt")->checkOutTime = december;
  // The top bit is set. Compared as a signed number this time would be negative and come first;
  // the expected order puts it last.
  AliceFile("c.txt")->checkOutTime = 0xF000000000000000ull;
  // The check-out column stays empty for a file that is not checked out, so the flag is set along
  // with the time.
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) AliceFile(name)->checkedOut = 1;
  RefreshRows();
  // Ascending by the check-out column, whose index depends on the columns shown.
  m_list->SortByColumn(m_list->GetCheckOutColumn(), true);
  std::vector<std::string> order;
  for (int32_t i = 0; i < m_list->GetRowCount(); ++i) {
    order.emplace_back(CCoreString(m_list->GetFileEntry(i)->GetColumnText(0)).GetBuffer());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"b.txt", "a.txt", "c.txt"}));
  // The server knows nothing of these check-outs, so the flags are put back before the fixture is
  // taken down.
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) AliceFile(name)->checkedOut = 0;
}

TEST_F(FileListCommandsTest, TheRightClickMenuGreysByTheRules) {
  for (const char* name : {"free.txt", "mine.txt", "bobs.txt", "tool.exe", "other.txt"}) {
    ASSERT_NE(BobAdds(name, name), nullptr);
  }
  BobChecksOut("bobs.txt");
  AliceOpensTheScriptedList();
  AliceChecksOut("mine.txt");
  RefreshRows();
  // A row lists commands that must be greyed, not the complete set. For the others, the test asks
  // that the menu agree with GetGreyedCommands.
  const struct {
    const char* what;
    std::vector<std::string> selection;
    bool workingFolder;
    std::set<int> greyed;
  } cases[] = {
      {"mixed checked-out and free", {"free.txt", "mine.txt"}, true, {6043, 6044, 6042, 6200}},
      {"two rows", {"free.txt", "other.txt"}, true, {6179, 6190, 6177, 6203}},
      {"no working folder", {"free.txt"}, false, {6042, 6043, 6111, 6044}},
      {"another user's check-out", {"bobs.txt"}, true, {6060}},
      {"a binary name", {"tool.exe"}, true, {6203, 6062}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CCoreString folder = project->effectiveWorkingFolder;
    // Cleared before the selection is made and the rules are read, and put back at the end of the
    // round for the next row.
    if (!c.workingFolder) project->effectiveWorkingFolder = CCoreString();
    Select(c.selection);
    const std::set<int> greyed = m_list->GetGreyedCommands();
    for (int id : c.greyed) EXPECT_EQ(greyed.count(id), 1u) << id;
    std::unique_ptr<QMenu> menu = m_list->BuildContextMenu();
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      const int id = CommandIdOf(action);
      // The menu must follow the same set in both directions: greyed if the id is in it, enabled
      // if not.
      EXPECT_EQ(action->isEnabled(), greyed.count(id) == 0) << id;
    }
    project->effectiveWorkingFolder = folder;
  }
  // A free file alone: nothing of checking in or out is greyed wrongly.
  Select({"free.txt"});
  // The same file without a working folder had 6043 and 6111 greyed in the table, so it is the
  // folder that makes the difference.
  const std::set<int> free = m_list->GetGreyedCommands();
  EXPECT_EQ(free.count(6043), 0u);
  EXPECT_EQ(free.count(6111), 0u);
  EXPECT_EQ(free.count(6042), 1u);

  // The menu on the mixed selection, and its choice posted to the owner.
  Select({"free.txt", "mine.txt"});
  std::unique_ptr<QMenu> menu = m_list->BuildContextMenu();
  ASSERT_NE(menu, nullptr);
  menu->adjustSize();
  menu->show();
  for (QAction* action : menu->actions()) {
    if (CommandIdOf(action) == 6043 || CommandIdOf(action) == 6042) {
      EXPECT_FALSE(action->isEnabled());
    }
  }
  (void)SaveScreenshot(*menu, "file_list_menu_mixed_selection");
  menu->hide();
  Select({"free.txt"});
  TestGuiEnvironment().ExpectMenu(6177);
  EXPECT_TRUE(m_list->ShowContextMenu(QPoint(10, 10)));
  // The choice is posted and not sent, so the owner has it after the queue has been handled.
  ProcessPosted();
  EXPECT_EQ(m_owner->posted, (std::vector<int>{6177}));
}

TEST_F(FileListCommandsTest, GetLatestAsksAboutWritableCopiesAndNamesFilesOthersDeleted) {
  for (const char* name : {"one.txt", "two.txt", "gone.txt", "mine.txt"}) ASSERT_NE(BobAdds(name, name), nullptr);
  AliceOpensTheScriptedList();
  AliceChecksOut("mine.txt");
  RefreshRows();
  // A file checked out by the user: nothing happens.
  Select({"one.txt", "mine.txt"});
  // One file checked out by alice stops the command for the whole selection, without a question.
  EXPECT_FALSE(m_list->GetLatestVersion());
  EXPECT_TRUE(TestGuiEnvironment().ScriptedPrompts().Records().empty());

  // Two files got; both rows turn normal.
  Select({"one.txt", "two.txt"});
  bool changed = false;
  // True says that the command has started. The outcome reaches the callback while RunRequests
  // works through the queue.
  ASSERT_TRUE(m_list->GetLatestVersion([&changed](bool c) { changed = c; }));
  RunRequests();
  EXPECT_TRUE(changed);
  EXPECT_TRUE(AliceHasCopy("one.txt"));
  EXPECT_TRUE(AliceHasCopy("two.txt"));
  EXPECT_EQ(Row("one.txt")->GetState(), 1);

  // A writable copy asks 8369; No ends the command.
  ASSERT_TRUE(MakeFileWritable(Text(AlicePath("one.txt"))));
  TestGuiEnvironment().ExpectMessageBox(Q(kStringWritableSelection), kIdNo);
  Select({"one.txt"});
  // False because the user ended the command before any request was queued.
  EXPECT_FALSE(m_list->GetLatestVersion());
  ASSERT_TRUE(MakeFileReadOnly(Text(AlicePath("one.txt"))));

  // Bob deletes a file: alice is told 8367 with its name.
  CFileEntity* bobsGone = bobProject->FindFileByName(Text("gone.txt"), true);
  // Bob deletes it in his own session. Alice's list still has the row, so her Get is what finds
  // out.
  ASSERT_TRUE(bobProject->DeleteFile(bobsGone));
  Select({"gone.txt"});
  TestGuiEnvironment().ExpectMessageBox(Pattern(kStringFileDeletedByOther), kIdOk);
  // The command still starts and returns true; the deletion shows up later as a message.
  ASSERT_TRUE(m_list->GetLatestVersion());
  RunRequests();
  EXPECT_FALSE(AliceHasCopy("gone.txt"));
  const auto& records = TestGuiEnvironment().ScriptedPrompts().Records();
  ASSERT_FALSE(records.empty());
  // The pattern would accept whatever name was filled in, so the name itself is checked here.
  EXPECT_TRUE(records.back().text.contains("gone.txt"));
}

TEST_F(FileListCommandsTest, CheckOutAsksAboutRenegadesRestoresAMissingCopyAndReportsADeletedFile) {
  for (const char* name : {"free.txt", "renegade.txt", "mine.txt", "gone.txt"}) {
    ASSERT_NE(BobAdds(name, std::string("text of ") + name), nullptr);
  }
  AliceOpensTheScriptedList();
  AliceGets({"renegade.txt"});
  AliceWrites("renegade.txt", "edited without a check-out");
  AliceChecksOut("mine.txt");
  // Alice keeps the check-out but loses the copy, which is the case that CheckOut has to repair
  // below.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(AlicePath("mine.txt"))));
  RefreshRows();

  // A renegade in the selection asks 8158; No ends it.
  Select({"free.txt", "renegade.txt"});
  TestGuiEnvironment().ExpectMessageBox(Q(kStringRenegadedSelection), kIdNo);
  EXPECT_FALSE(m_list->CheckOut());
  // No holds for the whole selection: the free file beside the renegade is not checked out either.
  EXPECT_EQ(AliceFile("free.txt")->checkedOut, 0);

  // A free file is checked out (writable, "Not Edited"); the user's own
  // check-out without a copy gets its copy back, writable.
  Select({"free.txt", "mine.txt"});
  // The selection mixes a free file with one alice already holds. The first needs a check-out, the
  // second just its copy.
  ASSERT_TRUE(m_list->CheckOut());
  RunRequests();
  EXPECT_TRUE(AliceFile("free.txt")->IsCheckedOutByCurrentUser());
  EXPECT_TRUE(IsFileWritable(Text(AlicePath("free.txt"))));
  EXPECT_EQ(ToQString(Row("free.txt")->GetColumnText(CFileListControl::kColumnStatus)), Q(kStringStatusNotEdited));
  ASSERT_TRUE(AliceHasCopy("mine.txt"));
  EXPECT_TRUE(IsFileWritable(Text(AlicePath("mine.txt"))));

  // Another user deleted the file: 8367, and it is not counted as done.
  ASSERT_TRUE(bobProject->DeleteFile(bobProject->FindFileByName(Text("gone.txt"), true)));
  Select({"gone.txt"});
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("*gone.txt*"), kIdOk);
  // Starts as true, so the false expected below shows that the callback really ran.
  bool changed = true;
  ASSERT_TRUE(m_list->CheckOut([&changed](bool c) { changed = c; }));
  RunRequests();
  EXPECT_FALSE(changed);
  EXPECT_FALSE(AliceFile("gone.txt")->IsCheckedOutByCurrentUser());
}

TEST_F(FileListCommandsTest, CheckInAsksAboutLockedCopiesAndCopiesThatAreGone) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) ASSERT_NE(BobAdds(name, name), nullptr);
  AliceOpensTheScriptedList();
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) AliceChecksOut(name);
  AliceWrites("a.txt", "a, second version");
  AliceWrites("b.txt", "b, second version");
  AliceWrites("c.txt", "c, second version");
  RefreshRows();

  // All three locked: 8149, nothing checked in.
  scripted->lockedNames = {"a.txt", "b.txt", "c.txt"};
  Select({"a.txt", "b.txt", "c.txt"});
  TestGuiEnvironment().ExpectMessageBox(Q(kStringAllLocked), kIdOk);
  EXPECT_FALSE(m_list->CheckIn());
  // The locks are looked at before the dialog opens, so nobody is asked for a description that
  // cannot be used.
  EXPECT_EQ(scripted->dialogRuns, 0);

  // One locked of three asks 8150; Yes checks in the other two.
  scripted->lockedNames = {"c.txt"};
  // The selection of three files from the step before still stands; just the locks have changed.
  TestGuiEnvironment().ExpectMessageBox(Q(kStringSomeLocked), kIdYes);
  ASSERT_TRUE(m_list->CheckIn());
  RunRequests();
  EXPECT_EQ(scripted->dialogRuns, 1);
  // Two files are left after the locked one is dropped, so the dialog is given the project and no
  // single file.
  EXPECT_EQ(scripted->dialogFile, nullptr);
  EXPECT_EQ(scripted->dialogProject, project);
  EXPECT_EQ(AliceFile("a.txt")->checkedOut, 0);
  EXPECT_EQ(AliceFile("b.txt")->checkedOut, 0);
  EXPECT_TRUE(AliceFile("c.txt")->IsCheckedOutByCurrentUser());
  // The new versions are on the server, with the description.
  bobProject->Unload();
  // Bob's project was unloaded, so its files come from the server again and include alice's new
  // version.
  ASSERT_TRUE(bobProject->EnsureLoaded());
  CFileEntity* bobsA = bobProject->FindFileByName(Text("a.txt"), true);
  ASSERT_NE(bobsA, nullptr);
  // The version bob added and the one alice checked in.
  ASSERT_EQ(bobsA->GetVersions().size(), 2u);
  EXPECT_EQ(ToQString(bobsA->GetVersions().back()->comment), QStringLiteral("checked in by the list"));

  // A checked-out file without a copy: Yes to 8151 undoes its check-out
  // and the rest are checked in.
  scripted->lockedNames.clear();
  ASSERT_TRUE(QFile::remove(QString::fromStdString(AlicePath("d.txt"))));
  Select({"c.txt", "d.txt"});
  // The question is about d.txt, whose copy is gone. After Yes both files end up not checked out,
  // c.txt through a check-in and d.txt through an undo.
  TestGuiEnvironment().ExpectMessageBox(Q(kStringNoWorkingFile), kIdYes);
  ASSERT_TRUE(m_list->CheckIn());
  RunRequests();
  EXPECT_EQ(AliceFile("c.txt")->checkedOut, 0);
  EXPECT_EQ(AliceFile("d.txt")->checkedOut, 0);
  EXPECT_EQ(Row("c.txt")->GetState(), 1);
}

TEST_F(FileListCommandsTest, CheckInThroughTheFilesDialogMakesANewVersionWithItsDescription) {
  ASSERT_NE(BobAdds("one.txt", "one"), nullptr);
  // Uses the plain list, because here the real dialog has to run and not the scripted answer.
  AliceOpensTheList();
  ASSERT_EQ(AliceFile("one.txt")->CheckOut(true, true), 0);
  AliceWrites("one.txt", "a longer second text");
  RefreshRows();
  EXPECT_EQ(ToQString(Row("one.txt")->GetColumnText(CFileListControl::kColumnStatus)), Q(kStringStatusEdited));
  Select({"one.txt"});
  TestGuiEnvironment().ExpectDialog("CCheckInDialog", [](QDialog& shown) {
    // The cast rests on the class name given to ExpectDialog, which picks this dialog.
    auto& dialog = static_cast<CCheckInDialog&>(shown);
    EXPECT_EQ(dialog.TemplateId(), CCheckInDialog::kFilesTemplate);
    // One file uses the same template as several, but the caption names it.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Check In File one.txt"));
    // The dialog's controls carry their id as object name, so the edit is found by the number
    // written as text.
    auto* edit = dialog.findChild<QPlainTextEdit*>(QString::number(CCheckInDialog::kDescriptionId));
    // A failed assertion leaves this handler alone, not the test around it.
    ASSERT_NE(edit, nullptr);
    edit->setPlainText("the second text");
    dialog.OnOK();
  });
  ASSERT_TRUE(m_list->CheckIn());
  RunRequests();
  EXPECT_EQ(AliceFile("one.txt")->checkedOut, 0);
  EXPECT_EQ(Row("one.txt")->GetState(), 1);
  bobProject->Unload();
  ASSERT_TRUE(bobProject->EnsureLoaded());
  CFileEntity* bobs = bobProject->FindFileByName(Text("one.txt"), true);
  ASSERT_EQ(bobs->GetVersions().size(), 2u);
  EXPECT_EQ(ToQString(bobs->GetVersions().back()->comment), QStringLiteral("the second text"));
}

TEST_F(FileListCommandsTest, UndoCheckOutAsksByTheNumberOfRows) {
  for (const char* name : {"a.txt", "b.txt"}) ASSERT_NE(BobAdds(name, name), nullptr);
  AliceOpensTheScriptedList();
  AliceChecksOut("a.txt");
  AliceChecksOut("b.txt");
  RefreshRows();
  Select({"a.txt"});
  // A single row is asked about by name; two rows get a general question without names.
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("Do you want to undo the check out for 'a.txt'?"), kIdNo);
  EXPECT_FALSE(m_list->UndoCheckOut());
  EXPECT_TRUE(AliceFile("a.txt")->IsCheckedOutByCurrentUser());
  Select({"a.txt", "b.txt"});
  TestGuiEnvironment().ExpectMessageBox(Q(kStringUndoCheckOutAll), kIdYes);
  ASSERT_TRUE(m_list->UndoCheckOut());
  RunRequests();
  EXPECT_EQ(AliceFile("a.txt")->checkedOut, 0);
  EXPECT_EQ(AliceFile("b.txt")->checkedOut, 0);
  // Undoing takes the write permission away again, so the copy is back to that of a file not
  // checked out.
  EXPECT_FALSE(IsFileWritable(Text(AlicePath("a.txt"))));
}

TEST_F(FileListCommandsTest, DeleteTakesTheCopiesOfDeletedFilesToTheTrashAndNamesTheFilesRefused) {
  for (const char* name : {"keep.txt", "drop.txt", "bobs.txt"}) ASSERT_NE(BobAdds(name, name), nullptr);
  BobChecksOut("bobs.txt");
  AliceOpensTheScriptedList();
  // Alice needs a copy of both files, to show that the refused one keeps its copy.
  AliceGets({"drop.txt", "bobs.txt"});
  RefreshRows();
  Select({"drop.txt", "bobs.txt"});
  // Three answers are queued in the order they are needed: the dialog, the question about the
  // local copies, then the message about the refused file.
  TestGuiEnvironment().ExpectDialog("CDeleteDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CDeleteDialog&>(shown);
    EXPECT_EQ(dialog.windowTitle(), Q(kStringDeleteFilesCaption));
    EXPECT_EQ(dialog.PromptField()->text(), Q(kStringDeleteFilesPrompt));
    // No file has a later label: no association, "&Delete" at once.
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_FALSE(dialog.SelectButton()->isEnabled());
    EXPECT_EQ(dialog.GetHelpTopic(), 1045);
    (void)SaveScreenshot(dialog, "delete_dialog_files");
    dialog.OnOK();
  });
  TestGuiEnvironment().ExpectMessageBox(Q(kStringDeleteLocalFiles), kIdYes);
  // The refused names follow the text on lines of their own. bobs.txt is refused because bob has
  // it checked out.
  TestGuiEnvironment().ExpectMessageBox(Q(kStringDeleteFailed) + "\nbobs.txt", kIdOk);
  bool changed = false;
  ASSERT_TRUE(m_list->DeleteFiles([&changed](bool c) { changed = c; }));
  RunRequests();
  // One deleted file is enough to report a change, although the other was refused.
  EXPECT_TRUE(changed);
  const auto& records = TestGuiEnvironment().ScriptedPrompts().Records();
  ASSERT_GE(records.size(), 2u);
  // The yes/no style belongs to the question about the local copies. Its second button is the
  // default, so a hasty Return does not delete them.
  EXPECT_EQ(records[1].type, kMbYesNo | kMbIconError | kMbDefButton2);
  EXPECT_EQ(Row("drop.txt"), nullptr);
  EXPECT_NE(Row("bobs.txt"), nullptr);
  EXPECT_FALSE(AliceHasCopy("drop.txt"));
  EXPECT_TRUE(AliceHasCopy("bobs.txt"));
  // The copy is moved to the trash folder under the test's own data home and not erased.
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(m_dataHome.PathOf("Trash/files/drop.txt"))));
  // Bob's fresh listing no longer has the file.
  bobProject->Unload();
  ASSERT_TRUE(bobProject->EnsureLoaded());
  EXPECT_EQ(bobProject->FindFileByName(Text("drop.txt"), true), nullptr);
  EXPECT_NE(bobProject->FindFileByName(Text("keep.txt"), true), nullptr);
}

TEST_F(FileListCommandsTest, FocusChangesNotifyTheOwnerAndShowTheFileInTheStatusBar) {
  for (const char* name : {"a.txt", "b.txt"}) ASSERT_NE(BobAdds(name, name), nullptr);
  AliceOpensTheScriptedList();
  // The focus row is set by hand and the notification called directly, as no mouse or key is
  // involved here.
  m_list->m_focusRow = 1;
  EXPECT_TRUE(m_list->OnSelectionChanged());
  // One focus change makes two calls to the owner, and their order is checked as well.
  EXPECT_EQ(m_owner->focusCalls, (std::vector<std::string>{"focus 1", "side 1"}));
  const QString shown = ToQString(m_frame->GetStatusBar()->PaneText(0));
  EXPECT_TRUE(shown.contains(ToQString(m_list->GetFileEntry(1)->GetColumnText(0)))) << shown.toStdString();
  // A row without a file sends nothing.
  m_list->GetFileEntry(0)->SetFile(nullptr);
  m_list->m_focusRow = 0;
  m_owner->focusCalls.clear();
  // The row has lost its file, so moving to it by keyboard is handled but the owner is told
  // nothing.
  EXPECT_TRUE(m_list->OnKeyboardNavigate());
  EXPECT_TRUE(m_owner->focusCalls.empty());
  // The mouse leaving clears the message.
  EXPECT_TRUE(m_list->OnMouseLeft());
  EXPECT_TRUE(ToQString(m_frame->GetStatusBar()->PaneText(0)).isEmpty());
  // Delete and Enter go to the owner as commands.
  EXPECT_TRUE(m_list->OnDeleteKey());
  Select({"b.txt"});
  EXPECT_TRUE(m_list->OnActivate());
  ProcessPosted();
  // Both commands were waiting in the queue, and they arrive in the order of the keys: Delete
  // first, then Enter.
  EXPECT_EQ(m_owner->posted, (std::vector<int>{6060, 6190}));
}

TEST_F(FileListCommandsTest, MalformedServerDataIsListedAsTextAndTouchesNoLocalFile) {
  for (const char* name : {"dots.txt", "slash.txt", "long.txt", "control.txt", "held.txt", "times.txt"}) {
    ASSERT_NE(BobAdds(name, name), nullptr);
  }
  AliceOpensTheScriptedList();
  AliceGets({"held.txt", "times.txt"});
  // What a faulty or hostile server could send, put into alice's entities.
  const struct {
    const char* file;
    std::string name;
    // True where the name must not become a path: GetWorkingFilePath then returns an empty one.
    // The long name does get a path, and its Get fails later.
    bool pathless;
  } names[] = {{"dots.txt", "..", true},
               {"slash.txt", "a/b", true},
               {"control.txt", "a\x01b", true},
               {"long.txt", std::string(10000, 'n'), false}};
  std::vector<CFileEntity*> odd;
  // The entities are gathered before the renaming, because AliceFile looks them up by the name
  // they still have.
  for (const auto& n : names) odd.push_back(AliceFile(n.file));
  for (size_t i = 0; i < odd.size(); ++i) {
    SCOPED_TRACE(names[i].file);
    ASSERT_NE(odd[i], nullptr);
    odd[i]->name = Text(names[i].name);
    EXPECT_EQ(odd[i]->GetWorkingFilePath().IsEmpty(), names[i].pathless);
  }
  CFileEntity* held = AliceFile("held.txt");
  held->checkedOut = 1;
  // An id that belongs to no user of the database, so the name lookup has to cope with finding
  // nobody.
  held->holderId = 987654321;
  CFileEntity* times = AliceFile("times.txt");
  times->checkedOut = 1;
  times->holderId = 987654321;
  times->checkOutTime = 0xF000000000000000ull;
  RefreshRows();
  for (size_t i = 0; i < odd.size(); ++i) {
    SCOPED_TRACE(names[i].file);
    // Looked up by entity, since the names no longer match the ones the files were added with.
    CFileListControlEntry* row = m_list->FindFileEntry(odd[i]);
    ASSERT_NE(row, nullptr);
    // The odd name is shown unchanged in full: neither the control character nor the 10,000
    // letters are cut or replaced.
    EXPECT_EQ(std::string(row->GetColumnText(0).GetBuffer()), names[i].name);
  }
  // A holder the database does not know: no name, still another's check-out.
  EXPECT_EQ(m_list->FindFileEntry(held)->GetState(), 3);
  EXPECT_TRUE(m_list->FindFileEntry(held)->GetColumnText(CFileListControl::kColumnUser).IsEmpty());
  EXPECT_EQ(ToQString(m_list->FindFileEntry(times)->GetColumnText(m_list->GetCheckOutColumn())),
            ToQString(times->GetCheckOutTimeText()));
  // The row keeps the raw value, so an extreme time still sorts by what the server sent.
  EXPECT_EQ(m_list->FindFileEntry(times)->checkOutTime, 0xF000000000000000ull);
  // Get reports 8366 for each such name and writes nothing.
  for (size_t i = 0; i < odd.size(); ++i) {
    SCOPED_TRACE(names[i].file);
    ASSERT_TRUE(m_list->SelectFile(odd[i]));
    TestGuiEnvironment().ExpectMessageBox(QStringLiteral("An error occurred getting the latest version for*"), kIdOk);
    // The command starts in spite of the odd name, and the failure is reported by a message box
    // while the requests run.
    ASSERT_TRUE(m_list->GetLatestVersion());
    RunRequests();
  }
  const QStringList entries =
      QDir(QString::fromStdString(m_aliceWork.GetPath())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
  // Just the two copies fetched at the start are there. The listing is sorted by name, so the
  // order can be compared too.
  EXPECT_EQ(entries, (QStringList{"held.txt", "times.txt"}));
  // These check-outs were made up in alice's entities, so they are cleared before the session
  // ends.
  held->checkedOut = 0;
  times->checkedOut = 0;
}

}  // namespace
}  // namespace browser_test
