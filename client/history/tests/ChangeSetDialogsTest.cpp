// The change-set windows' read-only property dialogs and their add and edit
// dialog of categories and change sets.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <map>

#include "ChangeSetInputFixture.h"
#include "client/data/RenameDataEntity.h"
#include "client/history/AddChangeSetDataDialog.h"
#include "client/history/ChangeSetActivityProperties.h"
#include "foundation/CoreTime.h"
#include "gui/StaticField.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace history_test {
namespace {

using Fields = std::map<int32_t, std::string>;

// Fields are found by object name, which is the decimal id. A field that does not exist gives
// "<missing>" and not an empty text, so an expectation of "" also proves that the field is there.
std::string FieldText(QDialog& dialog, int32_t id) {
  auto* field = dialog.findChild<CStaticField*>(QString::number(id));
  return field != nullptr ? field->FullText().toStdString() : std::string("<missing>");
}

// Property dialogs are made from tree entries, so a test first creates its records, then builds
// the tree, expands the change set and passes one of its entries to RunProperties.
class ChangeSetDialogsTest : public ChangeSetInputTest {
 protected:
  void SetUp() override {
    ChangeSetInputTest::SetUp();
    // Each request for user names gets this one reply, which is why the creator and owner fields
    // below read "Alice Smith".
    m_peer.Answer(ToWire(ETransactionType::kGetUserNames),
                  {ToWire(ETransactionType::kGetUserNamesReply),
                   CTestPayload().Byte(1).Byte(0).Text("Alice Smith").Text("corp").Bytes()});
  }
  // The dialog of entry, loaded and run; check sees it open.
  void RunProperties(CChangeSetDisplayControlEntry* entry, const std::function<void(QDialog&)>& check,
                     bool withFrame = true) {
    // The factory picks the dialog class from the entry. The null check leaves only this helper,
    // so the calling test carries on after such a failure.
    std::unique_ptr<CChangeSetActivityPropertiesBase> dialog = MakeChangeSetPropertiesDialog(entry, nullptr);
    ASSERT_NE(dialog, nullptr);
    if (withFrame) dialog->SetOwnerFrame(m_frame.get());
    (void)dialog->LoadValues();
    // The callback has to be registered before the dialog runs. It calls reject itself, since
    // RunDialog would otherwise wait for someone to close the dialog.
    TestGuiEnvironment().ExpectDialog(dialog->objectName(), [check](QDialog& shown) {
      check(shown);
      shown.reject();
    });
    (void)GuiEnvironment().Prompts().RunDialog(*dialog);
    // Fails when the dialog never appeared, so a check that was never run cannot pass unnoticed.
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  }
  // Expected times are formatted by the program's own function, so the tests do not depend on a
  // particular date format or time zone.
  static CCoreString Time(QVFileTime time) { return FormatFileTimeText(time, true, false); }
};

TEST_F(ChangeSetDialogsTest, EachPropertyDialogShowsItsFields) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  release->description = "the next release";
  release->creatorId = client_test::kUserId;
  CChangeSet* fix = AddChangeSet(release, 10, "Fix");
  fix->description = "one fix";
  fix->ownerId = client_test::kUserId;
  CProjectEntity* proj = AddRootProject(kAlpha, 500, "Proj");
  CFileEntity* file = AddFile(proj, 600, "main.cpp", {{700, 1234}});
  // Rename records supply the old names. Ownership moves to the project or file, and the
  // activities below refer to the records by their ids, 800 and 801.
  auto projectRename = std::make_unique<CRenameDataEntity>();
  projectRename->SetEntityId(800);
  projectRename->time = kTime - kDay;
  projectRename->oldName = "Proj draft";
  ASSERT_TRUE(proj->AddRenameRecord(std::move(projectRename)));
  auto fileRename = std::make_unique<CRenameDataEntity>();
  fileRename->SetEntityId(801);
  fileRename->time = kTime;
  fileRename->oldName = "main draft.cpp";
  ASSERT_TRUE(file->AddRenameRecord(std::move(fileRename)));

  // The expected name "Imported" is the last part of this path without its closing backslash. The
  // two children, one project and one file, give the two counts of 1 that the dialog shows.
  CChangeSetActivity* tree = AddActivity(fix, 101, kActivityAddProjectTree, "C:\\work\\Imported\\", client_test::kUserId, kTime + kDay);
  tree->projectId = -1;
  AddChild(tree, 111, kActivityAddProject, "\\Proj\\Imported");
  AddChild(tree, 112, kActivityAddFile, "\\Proj\\Imported\\a.txt");
  CChangeSetActivity* addProject = AddActivity(fix, 102, kActivityAddProject, "\\Proj", client_test::kUserId, kTime + kDay);
  addProject->projectId = 500;
  CChangeSetActivity* addFile = AddActivity(fix, 103, kActivityAddFile, "\\Proj\\main.cpp", client_test::kUserId, kTime + kDay);
  // For file activities projectId carries the id of the file, here 600, and not that of the
  // project around it.
  addFile->projectId = 600;
  AddActivity(fix, 104, kActivityDeleteProject, "\\Proj\\Old");
  AddActivity(fix, 105, kActivityDeleteFile, "\\Proj\\old.txt");
  CChangeSetActivity* renameProject =
      AddActivity(fix, 106, kActivityRenameProject, "\\Proj", client_test::kUserId, kTime - kDay);
  // In a rename activity projectId is the id of the rename record and fileId that of the renamed
  // object, so 800 leads to "Proj draft" and 500 to "Proj".
  renameProject->projectId = 800;
  renameProject->fileId = 500;
  CChangeSetActivity* renameFile = AddActivity(fix, 107, kActivityRenameFile, "\\Proj\\main.cpp");
  renameFile->projectId = 801;
  renameFile->fileId = 600;
  CChangeSetActivity* checkInProject = AddActivity(fix, 108, kActivityCheckInProject, "\\Proj", client_test::kUserId, kTime + kDay);
  checkInProject->projectId = 500;
  // The dialog counts the checked-in files from the children, so this one child makes field 3083
  // read "1".
  AddChild(checkInProject, 118, kActivityCheckInFile, "\\Proj\\main.cpp", client_test::kUserId, kTime + kDay);
  CChangeSetActivity* checkInFile =
      AddActivity(fix, 109, kActivityCheckInFile, "\\Proj\\main.cpp", client_test::kUserId, kTime + kDay);
  // For a file check-in projectId is the id of the version and fileId that of the file. Version
  // 700 was created with 1234, which the dialog shows grouped as "1,234".
  checkInFile->projectId = 700;
  checkInFile->fileId = 600;
  CChangeSetActivity* merge = AddActivity(fix, 110, kActivityMerge, "\\Proj", client_test::kUserId, kTime + kDay);
  // The id 500 is resolved to the name "Proj" in field 3094. The three texts appear in 3091, 3090
  // and 3093, firstTime in 3092 and secondTime in 3087. A firstValue of 0 with a secondValue of 1
  // goes with "Out Merge"; the next test pairs 3 and 0 with "In Merge".
  merge->mergeData.value = 500;
  merge->mergeData.secondValue = 1;
  merge->mergeData.firstValue = 0;
  merge->mergeData.texts[0] = "\\Branch";
  merge->mergeData.texts[1] = "Branch 1";
  merge->mergeData.texts[2] = "Proj 2";
  merge->mergeData.firstTime = kTime - kDay;
  merge->mergeData.secondTime = kTime;

  CRecordingTree& shown = InputTree();
  (void)shown;
  CChangeSetDisplayControlEntry* releaseEntry = At({"Alpha", "Release"});
  CChangeSetDisplayControlEntry* fixEntry = At({"Alpha", "Release", "Fix"});
  // The activities are looked up as children of this entry, so it is expanded before FindChild is
  // used.
  Expand(*m_tree, fixEntry);
  const std::string time = Time(kTime).GetBuffer();
  const std::string later = Time(kTime + kDay).GetBuffer();
  struct Case {
    CChangeSetDisplayControlEntry* entry;
    const char* caption;
    Fields fields;
  };
  // Finds an activity by its id, so the order of the children does not matter. A null result is
  // caught by the assertion in the loop.
  auto activity = [&](int64_t id) { return fixEntry->FindChild(id); };
  // Each case lists only the fields it wants compared; a field that is left out is not checked.
  // The deletions expect the whole recorded path, while the other project and file dialogs split
  // it into a name and a parent.
  const Case cases[] = {
      {releaseEntry,
       "Change Set Category Properties [Alpha]",
       {{3074, "Release"}, {3103, time}, {3084, "Alice Smith"}, {3075, "1"}, {3073, "the next release"}}},
      {fixEntry,
       "Change Set Properties [Alpha]",
       {{3095, "Release"}, {3077, "Fix"}, {3103, time}, {3084, "Alice Smith"}, {3078, "10"}, {3076, "one fix"}}},
      {activity(101),
       "Add Tree Properties [Alpha]",
       {{3095, "Fix"}, {3103, later}, {3070, "Alpha"}, {3069, "Imported"}, {3072, "1"}, {3071, "1"}}},
      {activity(102), "Add Project Properties [Alpha]", {{3067, "Proj"}, {3068, "Alpha"}}},
      {activity(103), "Add File Properties [Alpha]", {{3065, "main.cpp"}, {3066, "Proj"}}},
      {activity(104), "Delete Project Properties [Alpha]", {{3086, "\\Proj\\Old"}, {3084, "Alice Smith"}}},
      {activity(105), "Delete File Properties [Alpha]", {{3085, "\\Proj\\old.txt"}}},
      {activity(106), "Rename Project Properties [Alpha]", {{3102, "Alpha"}, {3101, "Proj draft"}, {3100, "Proj"}}},
      {activity(107),
       "Rename File Properties [Alpha]",
       {{3099, "Proj"}, {3098, "main draft.cpp"}, {3097, "main.cpp"}}},
      {activity(108), "Check In Project Properties [Alpha]", {{3082, "Proj"}, {3083, "1"}}},
      {activity(109),
       "Check In File Properties [Alpha]",
       {{3079, "main.cpp"}, {3080, "Proj"}, {3081, "1,234"}}},
      {activity(110),
       "Merge Properties [Alpha]",
       {{3092, Time(kTime - kDay).GetBuffer()},
        {3087, time},
        {3088, "Out Merge"},
        {3091, "\\Branch"},
        {3094, "Proj"},
        {3090, "Branch 1"},
        {3093, "Proj 2"},
        {3089, "0"}}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.caption);
    ASSERT_NE(item.entry, nullptr);
    // Capturing item by reference is fine because the dialog has closed before RunProperties
    // returns.
    RunProperties(item.entry, [&item](QDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle().toStdString(), item.caption);
      for (const auto& [id, text] : item.fields) EXPECT_EQ(FieldText(dialog, id), text) << id;
      EXPECT_TRUE(SaveScreenshot(dialog, QStringLiteral("change-set-properties-") + dialog.objectName()));
    });
  }
}

TEST_F(ChangeSetDialogsTest, PropertyValuesFollowTheirRecords) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  CChangeSet* fix = AddChangeSet(release, 10, "Fix");
  CProjectEntity* proj = AddRootProject(kAlpha, 500, "Proj");
  AddFile(proj, 600, "main.cpp", {{700, 3}});
  CChangeSetActivity* renamed = AddActivity(fix, 106, kActivityRenameProject, "\\Proj");
  // No rename record has the id 999, while fileId still names an existing project, so only the old
  // name is lost.
  renamed->projectId = 999;
  renamed->fileId = 500;
  CChangeSetActivity* workspace = AddActivity(fix, 110, kActivityMerge, "\\Proj");
  workspace->mergeData.value = 500;
  workspace->mergeData.firstValue = 3;
  workspace->mergeData.secondValue = 0;
  // A merge from another user's workspace hides its path behind a general text; the copy below
  // shows the path because it belongs to the logged-in user.
  workspace->mergeData.id = kOtherUser;
  workspace->mergeData.texts[0] = "\\Proj workspace";
  CChangeSetActivity* own = AddActivity(fix, 111, kActivityMerge, "\\Proj");
  // Copying everything and then changing only the id makes the user the one difference between the
  // two merges.
  own->mergeData = workspace->mergeData;
  own->mergeData.id = client_test::kUserId;
  CChangeSetActivity* gone = AddActivity(fix, 109, kActivityCheckInFile, "\\Proj\\main.cpp");
  // The file has version 700 only, so 701 stands for a version that has since been removed.
  gone->projectId = 701;
  gone->fileId = 600;
  InputTree();
  CChangeSetDisplayControlEntry* fixEntry = At({"Alpha", "Release", "Fix"});
  Expand(*m_tree, fixEntry);

  // A rename record that no longer exists leaves Previous Name empty.
  RunProperties(fixEntry->FindChild(106), [](QDialog& dialog) {
    EXPECT_EQ(FieldText(dialog, 3101), "");
    EXPECT_EQ(FieldText(dialog, 3100), "Proj");
  });
  RunProperties(fixEntry->FindChild(110), [](QDialog& dialog) {
    EXPECT_EQ(FieldText(dialog, 3091), "<< User Workspace >>");
    EXPECT_EQ(FieldText(dialog, 3088), "In Merge");
  });
  RunProperties(fixEntry->FindChild(111),
                [](QDialog& dialog) { EXPECT_EQ(FieldText(dialog, 3091), "\\Proj workspace"); });

  // A removed version: 8142 with the error icon, and the dialog closes.
  std::unique_ptr<CChangeSetActivityPropertiesBase> dialog =
      MakeChangeSetPropertiesDialog(fixEntry->FindChild(109), nullptr);
  // RunProperties is not used here because it ignores the result of LoadValues, and this dialog
  // closes by itself after its message.
  dialog->SetOwnerFrame(m_frame.get());
  EXPECT_FALSE(dialog->LoadValues());
  TestGuiEnvironment().ExpectMessageBox("The data associated with this change set activity is not*", 1);
  // The dialog ends with 2, the code that the add and edit dialog also returns when it is
  // cancelled.
  EXPECT_EQ(dialog->exec(), 2);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // The mask keeps the bits in which a message-box type holds its icon, so the choice of buttons
  // does not affect the comparison.
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type & 0xF0U, kMbIconError);
}

TEST_F(ChangeSetDialogsTest, CountsAreGroupedByTheDateSetting) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  CChangeSet* fix = AddChangeSet(release, 10, "Fix");
  CProjectEntity* proj = AddRootProject(kAlpha, 500, "Proj");
  CFileEntity* file = AddFile(proj, 600, "main.cpp", {{700, 1234}});
  (void)file;
  CChangeSetActivity* checkIn = AddActivity(fix, 109, kActivityCheckInFile, "\\Proj\\main.cpp");
  checkIn->projectId = 700;
  checkIn->fileId = 600;
  InputTree();
  CChangeSetDisplayControlEntry* fixEntry = At({"Alpha", "Release", "Fix"});
  Expand(*m_tree, fixEntry);
  // The date order also selects the grouping sign: 1234 reads "1.234" with 1 and "1,234" with 0.
  // The same activity is opened twice, so the setting has to be read anew for each dialog. The
  // test ends on 0, under which the field test above expects "1,234".
  SetDateOrder(1);
  RunProperties(fixEntry->FindChild(109), [](QDialog& dialog) { EXPECT_EQ(FieldText(dialog, 3081), "1.234"); });
  SetDateOrder(0);
  RunProperties(fixEntry->FindChild(109), [](QDialog& dialog) { EXPECT_EQ(FieldText(dialog, 3081), "1,234"); });
}

TEST_F(ChangeSetDialogsTest, WithoutEntryOrDataManagerTheFieldsStayEmpty) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  CChangeSet* fix = AddChangeSet(release, 10, "Fix");
  AddActivity(fix, 105, kActivityDeleteFile, "\\Proj\\old.txt");
  AddActivity(fix, 104, kActivityDeleteProject, "\\Proj\\Old");
  InputTree();
  CChangeSetDisplayControlEntry* fixEntry = At({"Alpha", "Release", "Fix"});
  Expand(*m_tree, fixEntry);
  // No frame, so no data manager: the delete dialogs still show the
  // recorded text.
  RunProperties(
      fixEntry->FindChild(105),
      [](QDialog& dialog) {
        // The database name in brackets is missing from the title, since it cannot be looked up
        // without a data manager.
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Delete File Properties");
        EXPECT_EQ(FieldText(dialog, 3085), "\\Proj\\old.txt");
        EXPECT_EQ(FieldText(dialog, 3103), "");
        EXPECT_EQ(FieldText(dialog, 3095), "");
      },
      false);
  RunProperties(
      fixEntry->FindChild(104), [](QDialog& dialog) { EXPECT_EQ(FieldText(dialog, 3086), "\\Proj\\Old"); }, false);
  std::unique_ptr<CChangeSetActivityPropertiesBase> dialog = MakeChangeSetPropertiesDialog(fixEntry, nullptr);
  // Now the frame is there and the entry is not. LoadValues still returns true, unlike for the
  // removed version above, so a missing entry gives empty fields and no error.
  dialog->SetEntry(nullptr);
  dialog->SetOwnerFrame(m_frame.get());
  EXPECT_TRUE(dialog->LoadValues());
  TestGuiEnvironment().ExpectDialog(dialog->objectName(), [](QDialog& shown) {
    EXPECT_EQ(shown.windowTitle().toStdString(), "Change Set Properties");
    // These are the six fields of the change-set dialog. FieldText would return "<missing>" for an
    // absent one, so they have to exist and be empty.
    for (int32_t id : {3095, 3077, 3103, 3084, 3078, 3076}) EXPECT_EQ(FieldText(shown, id), "") << id;
    shown.reject();
  });
  (void)GuiEnvironment().Prompts().RunDialog(*dialog);
}

class AddChangeSetDataDialogTest : public ChangeSetDialogsTest {
 protected:
  struct CResult {
    int code = 0;
    bool okEnabledAtStart = false;
  };
  // Runs the dialog of the use with name typed in and OK pressed; the
  // dialog is cancelled when it stays open.
  CResult RunWith(int templateId, int32_t mode, int32_t caption, CChangeSetCategory* parent,
                  CChangeSetDisplayControlEntry* edited, const QString& name, const char* message,
                  const std::string& screenshot = {}) {
    // The uses differ only in these settings: the tests pair template 4001 with mode 1 for
    // categories and 4002 with mode 2 for change sets. An edited entry is passed only when an
    // existing name is being changed.
    CAddChangeSetDataDialog dialog(templateId, nullptr);
    dialog.SetOwnerFrame(m_frame.get());
    dialog.SetDataManager(&Client());
    dialog.SetMode(mode);
    dialog.SetCaption(caption);
    dialog.SetParentCategory(parent);
    dialog.SetEditedEntry(edited);
    CResult result;
    // The callback captures locals by reference, which works because RunDialog does not return
    // before the dialog has closed.
    TestGuiEnvironment().ExpectDialog("CAddChangeSetDataDialog", [&](QDialog& shown) {
      auto& own = static_cast<CAddChangeSetDataDialog&>(shown);
      result.okEnabledAtStart = own.OkButton()->isEnabled();
      // A parent that was given has to be visible and named. Without one nothing is checked here;
      // a root category is covered by a later test.
      if (parent != nullptr) {
        EXPECT_FALSE(own.ParentField()->isHidden());
        EXPECT_EQ(own.ParentField()->FullText(), ToQString(parent->name));
      }
      own.NameEdit()->setText(name);
      if (!screenshot.empty()) {
        EXPECT_TRUE(SaveScreenshot(own, QString::fromStdString(screenshot)));
      }
      own.OkButton()->click();
      TestGuiEnvironment().RunPending();
      // After a refused name the dialog is still open and has no result, so it has to be cancelled
      // here or RunDialog would never return. An accepted name has closed it already.
      if (own.isVisible() && own.result() == 0) {
        // Focus is demanded only when the window is active, because Qt gives keyboard focus to no
        // widget of an inactive window.
        EXPECT_TRUE(own.NameEdit()->hasFocus() || !own.isActiveWindow());
        EXPECT_TRUE(own.NameEdit()->isEnabled());
        own.reject();
      }
    });
    // The box appears while the dialog is open, so it is scripted before the run and after the
    // dialog itself. A null message means that the name should be accepted.
    if (message != nullptr) TestGuiEnvironment().ExpectMessageBox(message, 1);
    result.code = GuiEnvironment().Prompts().RunDialog(dialog);
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
    // The dialog is a local object, so its name is saved for the caller before it goes away.
    m_lastName = dialog.GetName();
    return result;
  }
  CCoreString m_lastName;
};

TEST_F(AddChangeSetDataDialogTest, ANameTakenInItsPlaceIsRefused) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  CChangeSetCategory* other = AddCategory(kAlpha, 2, "Other");
  // The existing names differ in case from the typed "Fix", so the refusals also show that the
  // comparison ignores case. Uniqueness holds within one parent only: "Fix" is refused below
  // Release and accepted below Other.
  CChangeSetCategory* fixCategory = AddCategory(kAlpha, 3, "fix", release);
  CChangeSetCategory* withSets = AddCategory(kAlpha, 4, "Sets");
  AddChangeSet(withSets, 40, "FIX");
  (void)fixCategory;
  InputTree();
  CChangeSetDisplayControlEntry* fixEntry = At({"Alpha", "Release", "fix"});
  struct Case {
    const char* name;
    int templateId;
    int32_t mode;
    int32_t caption;
    CChangeSetCategory* parent;
    CChangeSetDisplayControlEntry* edited;
    QString typed;
    const char* message;
    const char* screenshot;
  };
  // The edited category would clash with itself if the check did not skip the entry being edited.
  // The refusal of a change set also names its category, Sets.
  const Case cases[] = {
      {"a category taken at the same level", 4001, 1, 8000, release, nullptr, "Fix",
       "A change set category named 'Fix' already exists.", "add-change-set-category"},
      {"the same name below another parent", 4001, 1, 8000, other, nullptr, "Fix", nullptr, nullptr},
      {"an edited category keeping its own name", 4001, 1, 8250, release, fixEntry, "fix", nullptr,
       "edit-change-set-category"},
      {"a change set taken in its category", 4002, 2, 8004, withSets, nullptr, "Fix",
       "A change set named 'Fix' already exists in Sets.", "add-change-set"},
      {"a new change set", 4002, 2, 8251, withSets, nullptr, "Other", nullptr, "edit-change-set"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const CResult result = RunWith(item.templateId, item.mode, item.caption, item.parent, item.edited, item.typed,
                                   item.message, item.screenshot != nullptr ? item.screenshot : "");
    // A refused name gives 2 because RunWith cancels the dialog that stayed open; an accepted one
    // closes it with 1.
    EXPECT_EQ(result.code, item.message != nullptr ? 2 : 1);
    if (item.message == nullptr) {
      EXPECT_EQ(ToQString(m_lastName), item.typed);
    }
  }
  // The records cover all the cases run above, so one pass at the end checks every box. Dialogs
  // are recorded too and have no icon to compare, hence the test of the kind.
  for (const CPromptRecord& record : TestGuiEnvironment().ScriptedPrompts().Records()) {
    if (record.kind == EPromptKind::kMessageBox) {
      EXPECT_EQ(record.type & 0xF0U, kMbIconError);
    }
  }
}

TEST_F(AddChangeSetDataDialogTest, OkNeedsANameAndTheConnection) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  CAddChangeSetDataDialog dialog(4001, nullptr);
  dialog.SetOwnerFrame(m_frame.get());
  dialog.SetDataManager(&Client());
  dialog.SetCaption(8000);
  // The blanks around the name are deliberate: the dialog has to return the text exactly as typed,
  // without trimming it.
  dialog.SetName(" Typed  ");
  dialog.SetDescription("line one\nline two");
  TestGuiEnvironment().ExpectDialog("CAddChangeSetDataDialog", [&](QDialog& shown) {
    auto& own = static_cast<CAddChangeSetDataDialog&>(shown);
    EXPECT_EQ(shown.windowTitle(), "Add Change Set Category");
    // A root category has no parent to show.
    EXPECT_TRUE(own.ParentField()->isHidden());
    EXPECT_FALSE(own.ParentField()->isEnabled());
    EXPECT_TRUE(own.OkButton()->isEnabled());
    // OK follows the text at once, going off when the name is emptied and on again with a single
    // letter.
    own.NameEdit()->clear();
    EXPECT_FALSE(own.OkButton()->isEnabled());
    own.NameEdit()->setText("x");
    EXPECT_TRUE(own.OkButton()->isEnabled());
    own.NameEdit()->setText(" Typed  ");
    own.OkButton()->click();
    TestGuiEnvironment().RunPending();
  });
  EXPECT_EQ(GuiEnvironment().Prompts().RunDialog(dialog), 1);
  EXPECT_EQ(ToQString(dialog.GetName()), " Typed  ");
  EXPECT_EQ(ToQString(dialog.GetDescription()), "line one\nline two");
  (void)release;

  CAddChangeSetDataDialog offline(4002, nullptr);
  offline.SetOwnerFrame(m_frame.get());
  offline.SetDataManager(&Client());
  // The name is filled in so that only the lost connection can be the reason for a disabled OK.
  offline.SetName("Fix");
  // The disconnection frees the databases' records.
  Client().Disconnect();
  TestGuiEnvironment().ExpectDialog("CAddChangeSetDataDialog", [&](QDialog& shown) {
    auto& own = static_cast<CAddChangeSetDataDialog&>(shown);
    EXPECT_FALSE(own.OkButton()->isEnabled());
    // A disabled button ignores clicks, so the handler is called directly to show that it checks
    // the connection itself and leaves the dialog open.
    own.OnOK();
    EXPECT_TRUE(own.isVisible());
    own.reject();
  });
  EXPECT_EQ(GuiEnvironment().Prompts().RunDialog(offline), 2);
}

TEST_F(AddChangeSetDataDialogTest, TheHelpTopicFollowsTheCaption) {
  // Captions 8000 and 8250 belong to the category template, 8004 and 8251 to the one for change
  // sets, and each has a topic of its own.
  const std::pair<int32_t, int32_t> cases[] = {{8000, 1007}, {8250, 1009}, {8004, 1006}, {8251, 1008}};
  for (const auto& [caption, topic] : cases) {
    SCOPED_TRACE(caption);
    CAddChangeSetDataDialog dialog(caption == 8000 || caption == 8250 ? 4001 : 4002, nullptr);
    dialog.SetCaption(caption);
    // The dialog is never run and has no frame or data manager, so the topic has to come from the
    // caption alone.
    EXPECT_EQ(dialog.GetHelpTopic(), topic);
  }
}

}  // namespace
}  // namespace history_test
