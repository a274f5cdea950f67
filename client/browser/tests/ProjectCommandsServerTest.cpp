// The project commands against the three servers, the client's first main
// road at project level: get latest, check out, change, check in with a
// description, get into another folder, and the renegaded-file question;
// the commands' rules on what the selection fetched.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "BrowserServerFixture.h"
#include "client/browser/CheckInDialog.h"
#include "client/browser/CheckoutProjectDialog.h"
#include "client/browser/ProgressIndicatorEvent.h"
#include "client/browser/ProjectLabelDialog.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "gui/MessageBoxDialog.h"
#include "gui/ProgressIndicatorDialog.h"
#include "gui/ProgressIndicatorExecutor.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

// Runs the project commands from the view through the servers and checks the outcome on disk, in
// the commands' enabled states and through bob's client. Most tests create Road as bob, log in as
// alice, select the project with a working folder and fetch the files, in that order. SelectRoad
// sets m_work, which GetLatest's callers use to build file paths. Dialog answers and message boxes
// are queued before the command that raises them, in the order they appear, and RunAll then
// delivers the remaining work.
QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// Read-only by the owner's write bit (root may write whatever the bits say).
bool IsWritable(const QString& path) { return (QFileInfo(path).permissions() & QFile::WriteOwner) != 0; }
// Replaces the whole content and succeeds only if every byte was taken. Opening a read-only file
// for writing normally fails, so tests set the owner's write bit before changing a fetched file
// that is not checked out.
bool Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// m_work always ends with a slash once SelectRoad has set it, so file names are appended directly.
class ProjectCommandsServerTest : public BrowserServerTest {
 protected:
  // bob's project "Road" with three files.
  void MakeRoad() {
    CProjectEntity* road = MakeRoot(m_alpha, "Road");
    const QString source = QString::fromStdString(m_cache.GetPath()) + "/source/";
    ASSERT_TRUE(QDir().mkpath(source));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      const QString path = source + name;
      // For a.txt this writes "first content of a.txt" and a newline; later checks compare these
      // exact bytes with the fetched copies.
      ASSERT_TRUE(Write(path, QByteArray("first content of ") + name + "\n"));
      int32_t result = -1;
      ASSERT_NE(road->AddFile(name, FromQString(path, false), "", &result), nullptr) << result;
    }
  }
  // alice's Road selected with its working folder.
  CProjectEntity* SelectRoad() {
    CProjectTreeControlEntry* entry = EntryAt(m_alpha, "Road");
    // An ASSERT cannot be used in a function that returns a value, so the null case is returned by
    // hand on the next line.
    EXPECT_NE(entry, nullptr);
    if (entry == nullptr) return nullptr;
    // cleanPath drops a trailing slash, so one is added back afterwards.
    m_work = QDir::cleanPath(QString::fromStdString(m_cache.GetPath()) + "/alice/Road") + "/";
    EXPECT_TRUE(QDir().mkpath(m_work));
    EXPECT_TRUE(entry->GetProject()->SetAndStoreWorkingFolder(FromQString(m_work, false)));
    // Clicked after the folder is stored, so the selection has its working folder when the
    // commands check for it.
    View().OnTreeEntryClicked(entry);
    // The commands stay disabled until the selection's totals have arrived, so this must run
    // before a caller asks for their state.
    RunAll();
    return View().GetSelectedProject();
  }
  // then: the prompts expected after the dialog.
  void GetLatest(const QString& target, const std::function<void()>& then = {}) {
    // The cast below relies on the class name given here. The target is captured by value, as the
    // handler runs later, inside the command.
    TestGuiEnvironment().ExpectDialog("CProjectLabelDialog", [target](QDialog& shown) {
      auto& dialog = static_cast<CProjectLabelDialog&>(shown);
      // An empty target leaves the dialog's own text alone, so the get goes to the project's
      // working folder.
      if (!target.isEmpty()) dialog.TargetEdit()->setText(target);
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    // Queued after the dialog because these prompts appear once it has been confirmed.
    if (then) then();
    View().OnGetLatestVersion();
    RunAll();
  }

  QString m_work;
};

TEST_F(ProjectCommandsServerTest, CheckOutChangeCheckInAndGetIntoAnotherFolder) {
  MakeRoad();
  ASSERT_TRUE(LogIn());
  CProjectEntity* road = SelectRoad();
  ASSERT_NE(road, nullptr);
  EXPECT_TRUE(View().OnUpdateGetLatestVersion().enabled);
  EXPECT_TRUE(View().OnUpdateCheckOut().enabled);
  // Nothing is checked out yet, so there is nothing to check in or undo.
  EXPECT_FALSE(View().OnUpdateCheckIn().enabled);
  EXPECT_FALSE(View().OnUpdateUndoCheckOut().enabled);
  // A target that differs only in letter case is no override: the get
  // writes into the working folder (after 8378 for the folder it names).
  const QString upper = m_work.left(m_work.size() - 5) + "ROAD/";
  // m_work ends in "Road/", which is five characters; cutting them off and adding "ROAD/" turns
  // .../alice/Road/ into .../alice/ROAD/.
  GetLatest(upper, [] { TestGuiEnvironment().ExpectMessageBox("The folder '*ROAD' does not exist.*", kIdYes); });
  ASSERT_EQ(Read(m_work + "a.txt"), "first content of a.txt\n");
  // Where file names are case-sensitive, ROAD is a folder of its own, so this shows that nothing
  // was written there.
  EXPECT_FALSE(QFileInfo::exists(upper + "a.txt"));
  // A fetched file stays read-only until it is checked out; the write bit is how these tests see
  // the difference.
  EXPECT_FALSE(IsWritable(m_work + "a.txt"));

  // Check out "*.*": the three files turn writable.
  TestGuiEnvironment().ExpectDialog("CCheckoutProjectDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CCheckoutProjectDialog&>(shown);
    EXPECT_EQ(dialog.PatternEdit()->text(), "*.*");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  View().OnCheckOut();
  RunAll();
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_TRUE(IsWritable(m_work + name)) << name;
  EXPECT_TRUE(View().OnUpdateCheckIn().enabled);
  EXPECT_TRUE(View().OnUpdateGoToFirstCheckedOutFile().enabled);
  {
    // The box as the check-out's events fill it (the request itself runs
    // at once on the tests' runner).
    CProgressIndicatorEvent event;
    // The event reports to the view, so it needs its owner before the box is begun and before
    // Notify.
    event.SetOwnerView(&View());
    ASSERT_TRUE(View().BeginProgress(8639, &event, nullptr));
    View().SetProgressText(8638);
    View().SetProgressRange(3);
    event.item = road;
    event.Notify(6);
    // The box takes in the notification through posted events, so they are processed before the
    // title is read.
    ProcessPosted();
    EXPECT_EQ(View().GetProgress()->Dialog()->windowTitle(), "Check Out Project");
    (void)SaveScreenshot(*View().GetProgress()->Dialog(), "progress_box_project_check_out");
    // This box was begun by hand, so it is ended by hand before the next command runs.
    EXPECT_TRUE(View().EndProgress());
  }

  // Change one and check the project in with a description.
  ASSERT_TRUE(Write(m_work + "b.txt", "second content of b.txt\r\n"));
  TestGuiEnvironment().ExpectDialog("CCheckInDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CCheckInDialog&>(shown);
    dialog.DescriptionEdit()->setPlainText("The second road");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  View().OnCheckIn();
  RunAll();
  // The check-in released the files, so the command has nothing left to work on.
  EXPECT_FALSE(View().OnUpdateCheckIn().enabled);
  // bob sees the new version with that comment.
  CProjectEntity* bobs = m_filler->FindProjectInDatabaseById(m_alpha, road->GetEntityId());
  ASSERT_NE(bobs, nullptr);
  // bob's client created Road and still holds its earlier state. Unloading makes the lookup below
  // fetch the files again, now with alice's check-in.
  bobs->Unload();
  CFileEntity* b = bobs->FindFileByName("b.txt", true);
  ASSERT_NE(b, nullptr);
  // The versions are loaded by a call of their own; finding the file is not enough to read them.
  ASSERT_TRUE(m_filler->LoadFileVersions(b));
  // One version comes from adding the file and one from the check-in. The newest is last, so
  // back() below is alice's.
  ASSERT_EQ(b->GetVersions().size(), 2u);
  EXPECT_EQ(ToQString(b->GetVersions().back()->comment), "The second road");

  // Get latest into another folder: byte-identical and read-only.
  const QString other = QString::fromStdString(m_cache.GetPath()) + "/alice/Other/";
  ASSERT_TRUE(QDir().mkpath(other));
  GetLatest(other);
  // The carriage return and newline written above must come back unchanged, so the transfer may
  // not convert line ends.
  EXPECT_EQ(Read(other + "b.txt"), "second content of b.txt\r\n");
  EXPECT_EQ(Read(other + "a.txt"), "first content of a.txt\n");
  EXPECT_FALSE(IsWritable(other + "b.txt"));
  // The override was restored.
  EXPECT_EQ(ToQString(road->effectiveWorkingFolder), m_work);

  // A writable changed copy: the get asks 8625 and No keeps it.
  QFile::setPermissions(m_work + "a.txt", QFile::ReadOwner | QFile::WriteOwner);
  // This write succeeds because the write bit has just been set; the first check-in had left the
  // file unchecked-out.
  ASSERT_TRUE(Write(m_work + "a.txt", "my own change\n"));
  GetLatest({}, [] { TestGuiEnvironment().ExpectMessageBox("The file '*a.txt' has been renegaded.*", kIdNo); });
  EXPECT_EQ(Read(m_work + "a.txt"), "my own change\n");
  // The question as the program's box shows it: Yes, Yes to All, No, the
  // stop icon, No the default.
  const CPromptRecord& asked = TestGuiEnvironment().ScriptedPrompts().Records().back();
  // The last record is the question just asked. Its type is checked here and then handed unchanged
  // to a real box.
  EXPECT_EQ(asked.type, 0x217u);
  EXPECT_TRUE(asked.text.contains(m_work + "a.txt"));
  // The box gets the recorded text, caption and type, so its buttons are checked against what the
  // command asked for and not against a copy in the test.
  CMessageBoxDialog box(m_frame.get());
  box.SetText(asked.text);
  box.SetCaption(asked.caption);
  box.SetType(asked.type);
  box.show();
  ProcessPosted();
  EXPECT_EQ(box.Button(0)->text(), "&Yes");
  EXPECT_EQ(box.Button(1)->text(), "&Yes to All");
  EXPECT_EQ(box.Button(2)->text(), "&No");
  (void)SaveScreenshot(box, "renegaded_file_question");
  box.close();
}

TEST_F(ProjectCommandsServerTest, UndoCheckOutAsksThenUndoesTheTreesCheckOuts) {
  MakeRoad();
  ASSERT_TRUE(LogIn());
  ASSERT_NE(SelectRoad(), nullptr);
  // The files are fetched first, so that the check-out has working files to turn writable.
  GetLatest({});
  TestGuiEnvironment().ExpectDialog("CCheckoutProjectDialog", [](QDialog& shown) {
    QTest::mouseClick(static_cast<CCheckoutProjectDialog&>(shown).OkButton(), Qt::LeftButton);
  });
  View().OnCheckOut();
  RunAll();
  ASSERT_TRUE(View().OnUpdateUndoCheckOut().enabled);
  // The question covers the project and its subprojects; Yes is needed for the undo to go ahead.
  TestGuiEnvironment().ExpectMessageBox("Do you want to undo the check out for Road and all subprojects?", kIdYes);
  View().OnUndoCheckOut();
  RunAll();
  EXPECT_FALSE(View().OnUpdateUndoCheckOut().enabled);
  // Undoing must also take the write bit away again, as after a plain get.
  EXPECT_FALSE(IsWritable(m_work + "a.txt"));
}

TEST_F(ProjectCommandsServerTest, WithoutWorkingFolderGetIsDisabledAndCheckOutSays8803) {
  MakeRoad();
  ASSERT_TRUE(LogIn());
  // SelectRoad is avoided here because it would give the project a working folder.
  CProjectTreeControlEntry* entry = EntryAt(m_alpha, "Road");
  ASSERT_NE(entry, nullptr);
  View().OnTreeEntryClicked(entry);
  RunAll();
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  EXPECT_FALSE(View().OnUpdateGetLatestVersion().enabled);
  // Check In is disabled as well, while Check Out can still be called and explains the problem in
  // a box.
  EXPECT_FALSE(View().OnUpdateCheckIn().enabled);
  TestGuiEnvironment().ExpectMessageBox("A working folder must be specified in order to check out files.", kIdOk);
  View().OnCheckOut();
  // Each of the two commands raises its own box, so the same text is expected twice.
  TestGuiEnvironment().ExpectMessageBox("A working folder must be specified in order to check out files.", kIdOk);
  View().OnCheckOutAllModified();
  RunAll();
  // A working folder the frame refuses (no root): 8667.
  View().GetSelectedProject()->SetWorkingFolder("relative/folder", false, true);
  // The folder was set without a slash at the end, but the message shows it with one.
  TestGuiEnvironment().ExpectMessageBox("The drive specified in working folder 'relative/folder/' could not be found.",
                                        kIdOk);
  View().OnCheckOut();
  RunAll();
}

}  // namespace
}  // namespace browser_test

namespace browser_test {
namespace {

TEST_F(ProjectCommandsServerTest, YesToAMissingWorkingFileUndoesThoseCheckOutsAndTheCheckInSucceeds) {
  MakeRoad();
  ASSERT_TRUE(LogIn());
  ASSERT_NE(SelectRoad(), nullptr);
  GetLatest({});
  TestGuiEnvironment().ExpectDialog("CCheckoutProjectDialog", [](QDialog& shown) {
    QTest::mouseClick(static_cast<CCheckoutProjectDialog&>(shown).OkButton(), Qt::LeftButton);
  });
  View().OnCheckOut();
  RunAll();
  // a.txt is checked out and now has no working file, while b.txt has a real change to check in.
  ASSERT_TRUE(QFile::remove(m_work + "a.txt"));
  ASSERT_TRUE(Write(m_work + "b.txt", "changed\n"));
  // Regression: Yes to 8155 left those check-outs in place, and the
  // check-in then failed on them with 8661.
  TestGuiEnvironment().ExpectMessageBox("Road contains checked out files that have no working file.*", kIdYes);
  // Queued second, since the question about missing files comes before the description dialog.
  TestGuiEnvironment().ExpectDialog("CCheckInDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CCheckInDialog&>(shown);
    dialog.DescriptionEdit()->setPlainText("without a");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  View().OnCheckIn();
  RunAll();
  // Both ways out of a check-out are covered: a.txt's was undone and those of the remaining files
  // ended with the check-in.
  EXPECT_FALSE(View().OnUpdateCheckIn().enabled);
  CProjectEntity* bobs = m_filler->FindProjectInDatabaseById(m_alpha, View().GetSelectedProject()->GetEntityId());
  ASSERT_NE(bobs, nullptr);
  // Drops what bob's client had loaded, so that the check-out state and versions below are
  // current.
  bobs->Unload();
  CFileEntity* a = bobs->FindFileByName("a.txt", true);
  CFileEntity* b = bobs->FindFileByName("b.txt", true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Zero means that nobody has a.txt checked out, so Yes released it on the server and not just in
  // alice's view.
  EXPECT_EQ(a->checkedOut, 0);
  ASSERT_TRUE(m_filler->LoadFileVersions(b));
  EXPECT_EQ(ToQString(b->GetVersions().back()->comment), "without a");
}

// The rules of the seven commands over the fetched totals of the
// selection.
TEST_F(ProjectCommandsServerTest, TheCommandsRulesFollowWorkingFolderCountsAndCommandsEnabled) {
  MakeRoad();
  ASSERT_TRUE(LogIn());
  CProjectEntity* road = SelectRoad();
  ASSERT_NE(road, nullptr);
  // The first five values after the name are the state to set: file count, files checked out by
  // all users and by this user, working folder, frame commands. The other five are the expected
  // states.
  struct CCase {
    const char* name;
    int32_t files, byAll, byMe;
    bool folder;
    bool commands;
    bool get, checkOut, checkIn, undo, first;
  };
  // Get needs a folder. Check Out needs a file that is still free, so 3 of 3 taken disables it,
  // but a missing folder does not. Check In needs a folder and a file of the user's own. Undo and
  // Go To First need only the user's own file. With the frame's commands off, all five are
  // disabled.
  const std::vector<CCase> cases = {
      {"fresh", 3, 0, 0, true, true, true, true, false, false, false},
      {"mine", 3, 1, 1, true, true, true, true, true, true, true},
      {"all out", 3, 3, 1, true, true, true, false, true, true, true},
      {"no folder", 3, 1, 1, false, true, false, true, false, true, true},
      {"commands off", 3, 1, 1, true, false, false, false, false, false, false},
  };
  // Kept because the loop overwrites the entity's folder, and the check after the loop needs the
  // real one again.
  const CCoreString folder = road->effectiveWorkingFolder;
  for (const CCase& test : cases) {
    SCOPED_TRACE(test.name);
    // The totals are written straight into the selected entity, so no request is made and RunAll
    // is not needed between the cases.
    road->totals->fileCount = test.files;
    road->totals->checkedOutByAllUsers = test.byAll;
    road->totals->checkedOutByCurrentUser = test.byMe;
    road->effectiveWorkingFolder = test.folder ? folder : CCoreString();
    m_frame->SetFrameCommandsEnabled(test.commands);
    EXPECT_EQ(View().OnUpdateGetLatestVersion().enabled, test.get);
    EXPECT_EQ(View().OnUpdateCheckOut().enabled, test.checkOut);
    EXPECT_EQ(View().OnUpdateCheckIn().enabled, test.checkIn);
    EXPECT_EQ(View().OnUpdateUndoCheckOut().enabled, test.undo);
    EXPECT_EQ(View().OnUpdateGoToFirstCheckedOutFile().enabled, test.first);
  }
  m_frame->SetFrameCommandsEnabled(true);
  road->effectiveWorkingFolder = folder;
  // Totals not fetched yet: disabled.
  road->totals.reset();
  // Folder and frame commands are back in place, so the missing totals are the only reason left
  // for the disabled state. The rules must cope with a null totals pointer.
  EXPECT_FALSE(View().OnUpdateGetLatestVersion().enabled);
  EXPECT_FALSE(View().OnUpdateCheckOut().enabled);
}

}  // namespace
}  // namespace browser_test

namespace browser_test {
namespace {

TEST_F(ProjectCommandsServerTest, YesToAllAnswersEveryLaterRenegadedFileOfThatGetAndTheNextGetAsksAgain) {
  MakeRoad();
  ASSERT_TRUE(LogIn());
  ASSERT_NE(SelectRoad(), nullptr);
  GetLatest({});
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    // The get left the files read-only, so the write bit is set before each is replaced.
    QFile::setPermissions(m_work + name, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(Write(m_work + name, "renegade\n"));
  }
  // One box is expected for three files, so a second question would not match the script. The star
  // leaves open which file is asked about first.
  GetLatest({}, [] { TestGuiEnvironment().ExpectMessageBox("The file '*' has been renegaded.*", kIdYesToAll); });
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    // The fetched content is back in every file, including the two that were not asked about.
    EXPECT_EQ(Read(m_work + name), QByteArray("first content of ") + name + "\n") << name;
  }
  // The answer is held by the view during a get and must be cleared at its end; otherwise the next
  // get would overwrite changed files without asking.
  EXPECT_FALSE(View().IsOverwriteAllSet());
  QFile::setPermissions(m_work + "c.txt", QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_TRUE(Write(m_work + "c.txt", "renegade again\n"));
  GetLatest({}, [] { TestGuiEnvironment().ExpectMessageBox("The file '*c.txt' has been renegaded.*", kIdNo); });
  // No keeps the local bytes, which shows that the second get did ask and did not reuse the
  // earlier answer.
  EXPECT_EQ(Read(m_work + "c.txt"), "renegade again\n");
}

}  // namespace
}  // namespace browser_test

namespace browser_test {
namespace {

TEST_F(ProjectCommandsServerTest, FailuresAreReportedInWordsAndGoToFirstCheckedOutFileFindsTheUsersFile) {
  MakeRoad();
  ASSERT_TRUE(LogIn());
  CProjectEntity* road = SelectRoad();
  ASSERT_NE(road, nullptr);
  GetLatest({});
  // Nothing modified: 8663.
  TestGuiEnvironment().ExpectMessageBox("All files in Road that are not currently checked out*", kIdYes);
  // Yes to the opening question starts the search, and this box reports that it found nothing, as
  // the files are still as fetched.
  TestGuiEnvironment().ExpectMessageBox("No locally modified files were found to check out for Road.", kIdOk);
  View().OnCheckOutAllModified();
  RunAll();
  // A renegaded file: 8159; No skips the check-out.
  QFile::setPermissions(m_work + "b.txt", QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_TRUE(Write(m_work + "b.txt", "renegade\n"));
  TestGuiEnvironment().ExpectDialog("CCheckoutProjectDialog", [](QDialog& shown) {
    QTest::mouseClick(static_cast<CCheckoutProjectDialog&>(shown).OkButton(), Qt::LeftButton);
  });
  // The dialog is confirmed first and this question follows. No leaves the whole project
  // unchecked-out, as Check In stays disabled below.
  TestGuiEnvironment().ExpectMessageBox("The project 'Road' contains files that are renegaded.*", kIdNo);
  View().OnCheckOut();
  RunAll();
  EXPECT_FALSE(View().OnUpdateCheckIn().enabled);
  // Check Out All Modified takes b.txt; then the user's first file is it.
  TestGuiEnvironment().ExpectMessageBox("All files in Road that are not currently checked out*", kIdYes);
  View().OnCheckOutAllModified();
  RunAll();
  // Checking out a modified file must keep the user's bytes and not replace them with the
  // server's.
  EXPECT_EQ(Read(m_work + "b.txt"), "renegade\n");
  ASSERT_TRUE(View().OnUpdateGoToFirstCheckedOutFile().enabled);
  CFileEntity* selected = nullptr;
  // The view names the file through a signal and not a return value, so a local variable catches
  // it.
  QObject::connect(&View(), &CProjectView::fileToSelect, [&selected](CFileEntity* file) { selected = file; });
  View().OnGoToFirstCheckedOutFile();
  RunAll();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(ToQString(selected->name), "b.txt");
  // The project deleted by another user: the get says 8372.
  CProjectEntity* bobs = m_filler->FindProjectInDatabaseById(m_alpha, road->GetEntityId());
  // Road is looked up by id in bob's client, because alice's entity belongs to her own data
  // manager.
  ASSERT_NE(bobs, nullptr);
  TestGuiEnvironment().ExpectMessageBox("Do you want to undo the check out for Road and all subprojects?", kIdYes);
  View().OnUndoCheckOut();
  RunAll();
  ASSERT_TRUE(m_filler->SelectDatabase(m_alpha));
  const int32_t deleted = m_filler->DeleteProject(bobs);
  // Either 0 or 1 is accepted from the delete; another value stops the test and is printed.
  ASSERT_TRUE(deleted == 0 || deleted == 1) << deleted;
  // alice's client still has Road selected, so the command starts as usual and the label dialog
  // opens before this box.
  GetLatest({}, [] {
    TestGuiEnvironment().ExpectMessageBox("The project 'Road' has been deleted by another user*", kIdOk);
  });
}

}  // namespace
}  // namespace browser_test

namespace browser_test {
namespace {

// The test environment with one prompt of its own: the renegaded-file
// question presses the progress box's Cancel, then answers No.
class CCancellingPrompts final : public CUserPrompts {
 public:
  // The view is held by reference because its progress box does not exist yet; it is looked up
  // when the question arrives.
  explicit CCancellingPrompts(CProjectView& view) : m_view(view) {}
  int RunDialog(QDialog& dialog) override { return TestGuiEnvironment().Prompts().RunDialog(dialog); }
  int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, uint32_t type,
                     bool topmost) override {
    // Boxes with any other text go to the scripted prompts, so an unexpected one is handled there
    // as usual.
    if (!text.contains("has been renegaded")) {
      return TestGuiEnvironment().Prompts().ShowMessageBox(owner, text, caption, type, topmost);
    }
    ++questions;
    // The box may be absent, so both pointers are checked before the click on Cancel.
    if (m_view.GetProgress() != nullptr && m_view.GetProgress()->Dialog() != nullptr) {
      QTest::mouseClick(m_view.GetProgress()->Dialog()->CancelButton(), Qt::LeftButton);
    }
    // No keeps the file in question, so whatever happens to the files after it depends on Cancel
    // alone.
    return kIdNo;
  }
  int RunMenu(QMenu& menu, const QPoint& global) override { return TestGuiEnvironment().Prompts().RunMenu(menu, global); }
  int questions = 0;

 private:
  CProjectView& m_view;
};

// Replaces the prompts and forwards clock, requests, cursor and shell to the shared test
// environment, so that queued work still runs through RunAll.
class CCancellingEnvironment final : public CGuiEnvironment {
 public:
  explicit CCancellingEnvironment(CProjectView& view) : prompts(view) {}
  CGuiClock& Clock() override { return TestGuiEnvironment().Clock(); }
  CUserPrompts& Prompts() override { return prompts; }
  CRequestRunner& Requests() override { return TestGuiEnvironment().Requests(); }
  CCursorSource& Cursor() override { return TestGuiEnvironment().Cursor(); }
  CShellOpener& Shell() override { return TestGuiEnvironment().Shell(); }
  // Public so that the test can read how many questions were asked.
  CCancellingPrompts prompts;
};

TEST_F(ProjectCommandsServerTest, CancelStopsAGetOfFiftyFilesBetweenFilesAndReportsNothing) {
  CProjectEntity* big = MakeRoot(m_alpha, "Big");
  const QString source = QString::fromStdString(m_cache.GetPath()) + "/big/";
  ASSERT_TRUE(QDir().mkpath(source));
  for (int i = 0; i < 50; ++i) {
    // Two digits padded with zeros, so 7 gives f07.txt. Each file's content is its own name, which
    // differs from the "mine" written locally later.
    const QString name = QString("f%1.txt").arg(i, 2, 10, QChar('0'));
    ASSERT_TRUE(Write(source + name, name.toUtf8()));
    int32_t result = -1;
    ASSERT_NE(big->AddFile(FromQString(name, false), FromQString(source + name, false), "", &result), nullptr);
  }
  ASSERT_TRUE(LogIn());
  CProjectTreeControlEntry* entry = EntryAt(m_alpha, "Big");
  ASSERT_NE(entry, nullptr);
  const QString work = QString::fromStdString(m_cache.GetPath()) + "/alice/Big/";
  ASSERT_TRUE(QDir().mkpath(work));
  // The folder is set before the entry is clicked, in the same order as in SelectRoad.
  ASSERT_TRUE(entry->GetProject()->SetAndStoreWorkingFolder(FromQString(work, false)));
  View().OnTreeEntryClicked(entry);
  RunAll();
  // Every file is renegaded: the first question presses Cancel.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(Write(work + QString("f%1.txt").arg(i, 2, 10, QChar('0')), "mine"));
  CCancellingEnvironment environment(View());
  // Installed for the get alone. An ASSERT must not be placed between here and the reset below,
  // since it would leave the test with the pointer to a local object still set.
  SetGuiEnvironment(&environment);
  // The dialog is still scripted on the shared environment, because RunDialog forwards to it.
  TestGuiEnvironment().ExpectDialog("CProjectLabelDialog", [](QDialog& shown) {
    QTest::mouseClick(static_cast<CProjectLabelDialog&>(shown).OkButton(), Qt::LeftButton);
  });
  View().OnGetLatestVersion();
  RunAll();
  SetGuiEnvironment(&TestGuiEnvironment());
  // Fifty files could each raise the question. A single one shows that the get stopped before it
  // reached the second file.
  EXPECT_EQ(environment.prompts.questions, 1);
  int kept = 0;
  for (int i = 0; i < 50; ++i) {
    if (Read(work + QString("f%1.txt").arg(i, 2, 10, QChar('0'))) == "mine") ++kept;
  }
  // The first file is kept by the No and the other 49 by the Cancel, so all 50 must still read
  // "mine".
  EXPECT_EQ(kept, 50);
  // The progress box must be gone after a cancelled get too, so that a later command can begin its
  // own.
  EXPECT_EQ(View().GetProgress(), nullptr);
}

}  // namespace
}  // namespace browser_test
