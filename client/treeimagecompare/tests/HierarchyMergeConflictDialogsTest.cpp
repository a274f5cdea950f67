// The project merge conflict dialogs over conflicts built by hand, their
// entries' names looked up in an in-memory data layer: a source project
// (10) and a target project (20), each with the renamed file and a few
// others.
#include "client/treeimagecompare/HierarchyMergeConflictDialogs.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <memory>
#include <string>

#include "EngineDataDouble.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/treeimagecompare/HierarchyDisplayEntry.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

using Conflict = CHierarchyComparisonResultsConflict;
using Result = CHierarchyComparisonResultEntry;
using Choice = CHierarchyResolveChoiceDialog;
using Rename = CHierarchyResolveRenameConflictDialog;

// The ids of the two root projects. Files and subprojects below them take ids from the same ten,
// such as 11 in the source and 21 in the target.
constexpr int64_t kSource = 10;
constexpr int64_t kTarget = 20;

// Holds one conflict with its two results, the row that carries it and the data layer behind both
// comparisons. A test shapes these with MakeConflict, plays the user through Run and then reads
// the resolution from the conflict. A name check goes from a result to its comparison and from
// there to the data layer, so the entries added in SetUp decide which names are taken.
class HierarchyMergeConflictDialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterGuiResources();
    // SetUp runs for each test, but a static local is initialised once per process, so the dialog
    // strings are added a single time. This happens before the strings are registered below.
    static const bool added = [] {
      AddClientStrings(kHierarchyConflictDialogStrings);
      return true;
    }();
    (void)added;
    RegisterClientStrings();
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    // Both sides read from the same data layer; the project ids keep their entries apart.
    m_sourceComparison.m_dataManager = &m_data;
    m_targetComparison.m_dataManager = &m_data;
    m_data.AddProject(kSource, -1, "Main");
    m_data.AddProject(kTarget, -1, "Release");
    // The conflict's file: "base.txt" renamed "a.txt" in the source, "b.txt" in the target.
    m_data.AddFile(11, kSource, "a.txt");
    m_data.AddFile(21, kTarget, "b.txt");
    m_data.AddFile(12, kSource, "used.txt");
    // Spelt with a capital so that tests asking for "taken.txt" or "TAKEN.TXT" show whether upper
    // and lower case are told apart.
    m_data.AddFile(22, kTarget, "Taken.txt");
    // Marked as deleted, which should leave its name free for use.
    m_data.AddFile(23, kTarget, "gone.txt").deleted = true;
    m_data.AddProject(13, kSource, "Docs");
  }

  // A scripted dialog or message box that never appeared fails the test here. Without this, the
  // checks inside an action that was never called would be passed over in silence.
  void TearDown() override { TestGuiEnvironment().ScriptedPrompts().VerifyAllShown(); }

  // The two sides of a conflict of kind on the entity (source id, target
  // id) of itemType, named base in the base and sourceName / targetName
  // after the change; the row carries it.
  Conflict& MakeConflict(int32_t kind, int32_t changeKind = Result::kRenamed, int32_t itemType = Result::kFile,
                         int64_t sourceId = 11, int64_t targetId = 21, const char* sourceName = "a.txt",
                         const char* targetName = "b.txt") {
    // Both sides are filled by the same rule and differ just in comparison, id, parent and new
    // name.
    const auto fill = [&](Result& entry, CHierarchyComparisonManager& comparison, int64_t id, int64_t parent,
                          const char* newName) {
      entry.m_itemType = itemType;
      entry.m_changeKind = changeKind;
      // Where the entity's id goes depends on the change. For a rename or a content change it is
      // the second id and the first is -1: entity 11 in project 10 gives -1 and 11. For an
      // addition or a deletion it is the first id and the parent takes the second place: 11 and
      // 10.
      entry.m_firstId = changeKind == Result::kRenamed || changeKind == Result::kContentChanged ? -1 : id;
      entry.m_secondId = changeKind == Result::kRenamed || changeKind == Result::kContentChanged ? id : parent;
      entry.m_parentId = parent;
      entry.m_name = "base.txt";
      entry.m_newName = newName;
      // The link by which a result reaches the data layer.
      entry.m_manager = &comparison;
    };
    fill(m_first, m_sourceComparison, sourceId, kSource, sourceName);
    fill(m_second, m_targetComparison, targetId, kTarget, targetName);
    // Kind and sides are set anew, but the resolution, the resolved name and the re-added flag
    // keep what an earlier call left. The returned reference is always to the same object, so a
    // test that loops over cases has to set these itself where they matter.
    m_conflict.m_kind = kind;
    m_conflict.m_first = &m_first;
    m_conflict.m_second = &m_second;
    m_row.m_name = "base.txt";
    m_row.m_entityKind = itemType == Result::kFile ? CHierarchyDisplayEntry::kFile : CHierarchyDisplayEntry::kProject;
    m_row.m_hasConflict = 1;
    // Replaces the list, so repeated calls leave one conflict in the row. The pointers lead to
    // members of the fixture.
    m_row.m_conflicts = {&m_conflict};
    return m_conflict;
  }

  // Runs dialog templateId through the window's entry; action plays the
  // user inside it. The entry's answer.
  template <typename Dialog>
  bool Run(int templateId, std::function<void(Dialog&)> action) {
    // The action has to be registered before the dialog is opened, since the call below returns
    // only after the dialog has closed. The template number, written as text, is the name by which
    // the expected dialog is recognised.
    TestGuiEnvironment().ExpectDialog(QString::number(templateId), [action](QDialog& shown) {
      auto* dialog = dynamic_cast<Dialog*>(&shown);
      ASSERT_NE(dialog, nullptr);
      action(*dialog);
      // A dialog the action left open is cancelled.
      if (shown.isVisible()) dialog->OnCancel();
    });
    // True when the dialog was accepted with OK; false after a cancel, and also when the row has
    // no conflict of the kind the dialog handles.
    return RunHierarchyConflictDialog(templateId, m_frame.get(), &m_row, nullptr, m_frame.get());
  }

  // A typed text, as the user types it (the field announces it).
  static void Type(CEditField& field, const QString& text) {
    // Emptied first, or the keys would be added to the text already in the field.
    field.SetText(CCoreString());
    QTest::keyClicks(&field, text);
    // Lets the posted notices of the change be handled, so that the state of the OK button is up
    // to date when the caller looks at it.
    ProcessPosted();
    EXPECT_EQ(field.Text(), text);
  }

  static void ExpectWarning(const QString& text) {
    // Has to be called before the click that brings up the warning, because the answer must be
    // waiting when the box opens.
    TestGuiEnvironment().ExpectMessageBox(text, kIdOk);
  }

  static uint32_t LastMessageIcon() {
    const auto& records = TestGuiEnvironment().ScriptedPrompts().Records();
    // The mask keeps the icon bits of the message box type and drops the button set in the lowest
    // four bits. With no box recorded the result is zero, which equals no icon.
    return records.empty() ? 0 : (records.back().type & 0xF0U);
  }

  // Declared before the frame that is built on it, so it is destroyed after the frame. In the same
  // way the data layer outlives the two comparisons that point to it.
  CClientWindowFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  CEngineDataDouble m_data;
  CHierarchyComparisonManager m_sourceComparison;
  CHierarchyComparisonManager m_targetComparison;
  Result m_first;
  Result m_second;
  Conflict m_conflict;
  CHierarchyDisplayEntry m_row;
};

// --- the two-choice dialogs ------------------------------------------------------------------

TEST_F(HierarchyMergeConflictDialogsTest, TwoChoiceDialogsOpenOnTheirDefaultAndSetTheChosenValue) {
  struct Case {
    const char* trace;
    int templateId;
    int32_t kind;
    int32_t changeKind;
    // The resolution the conflict already has when the dialog opens; zero is an unresolved one.
    int32_t before;
    uint8_t readded;
    // When false the test presses OK without touching a choice, so the value shows what the dialog
    // offers by default.
    bool takeSecond;
    // What the dialog opens with and what OK gives.
    bool firstChecked;
    bool secondEnabled;
    int32_t value;
  };
  // The source and target dialogs give 4 for the first choice and 5 for the second; the deletion
  // dialog gives 1 and 2. A fresh deletion opens on its second choice, so OK alone gives 2, while
  // an earlier 1 brings the first choice back. A re-added entity disables the second choice, and
  // OK gives 1 although nothing was chosen before.
  const Case cases[] = {
      {"fresh add keeps the source", 4077, Conflict::kAdd, Result::kAdded, 0, 0, false, true, true, 4},
      {"add takes the target", 4077, Conflict::kAdd, Result::kAdded, 0, 0, true, true, true, 5},
      {"add reopens on the target", 4077, Conflict::kAdd, Result::kAdded, 5, 0, false, false, true, 5},
      {"binary keeps the source", 4078, Conflict::kUnbasedFile, Result::kContentChanged, 0, 0, false, true, true, 4},
      {"binary takes the target", 4078, Conflict::kUnbasedFile, Result::kContentChanged, 0, 0, true, true, true, 5},
      {"unbased keeps the source", 4081, Conflict::kCounterpartContent, Result::kContentChanged, 0, 0, false, true,
       true, 4},
      {"unbased takes the target", 4081, Conflict::kCounterpartContent, Result::kContentChanged, 0, 0, true, true,
       true, 5},
      {"fresh deletion keeps the source changes", 4079, Conflict::kDeletion, Result::kDeleted, 0, 0, false, false,
       true, 2},
      {"deletion kept", 4079, Conflict::kDeletion, Result::kDeleted, 1, 0, false, true, true, 1},
      {"re-added deletion cannot undelete", 4079, Conflict::kDeletion, Result::kDeleted, 0, 1, false, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    Conflict& conflict = MakeConflict(c.kind, c.changeKind);
    // Written in each case because the conflict object is shared by all of them and still holds
    // the value of the case before.
    conflict.m_resolution = c.before;
    conflict.m_readded = c.readded;
    // The dialog's state is copied out while it is open and compared after Run.
    bool firstChecked = false;
    bool secondEnabled = false;
    QString entity;
    int32_t chosen = 0;
    EXPECT_TRUE(Run<Choice>(c.templateId, [&](Choice& dialog) {
      firstChecked = dialog.FirstChoice().isChecked();
      secondEnabled = dialog.SecondChoice().isEnabled();
      entity = dialog.EntityField().FullText();
      EXPECT_TRUE(dialog.OkButton().isEnabled());
      if (c.takeSecond) dialog.SecondChoice().click();
      dialog.OkButton().click();
      // Read after the click on OK and still inside the action, while the dialog exists.
      chosen = dialog.GetChosenValue();
    }));
    EXPECT_EQ(firstChecked, c.firstChecked);
    EXPECT_EQ(secondEnabled, c.secondEnabled);
    EXPECT_EQ(entity, QStringLiteral("base.txt"));
    EXPECT_EQ(chosen, c.value);
    EXPECT_EQ(conflict.m_resolution, c.value);
  }
}

TEST_F(HierarchyMergeConflictDialogsTest, CancelLeavesTheConflictAsItWas) {
  for (const int templateId : {4077, 4078, 4079, 4080, 4081}) {
    SCOPED_TRACE(templateId);
    // The pairing is easy to mix up: 4078, titled as the binary file dialog, handles kUnbasedFile,
    // and 4081, titled as the unbased one, handles kCounterpartContent. With the wrong kind no
    // dialog would open and the test would not reach its button.
    const int32_t kind = templateId == 4077   ? Conflict::kAdd
                         : templateId == 4078 ? Conflict::kUnbasedFile
                         : templateId == 4079 ? Conflict::kDeletion
                         : templateId == 4080 ? Conflict::kRename
                                              : Conflict::kCounterpartContent;
    Conflict& conflict = MakeConflict(kind);
    // Registered directly and not through Run, because the five templates do not share one dialog
    // class and the cancel button can be found in a plain QDialog.
    TestGuiEnvironment().ExpectDialog(QString::number(templateId), [](QDialog& dialog) {
      // The button's object name is its control id written as text; 2 is the usual id of Cancel.
      auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("2"));
      ASSERT_NE(cancel, nullptr);
      cancel->click();
    });
    EXPECT_FALSE(RunHierarchyConflictDialog(templateId, m_frame.get(), &m_row, nullptr, m_frame.get()));
    EXPECT_EQ(conflict.m_resolution, Conflict::kUnresolved);
  }
  // Without a conflict of its kind no dialog opens.
  MakeConflict(Conflict::kRename);
  // The row now has a rename conflict alone, so the dialog for added files finds nothing to
  // resolve and the answer is false. No dialog is scripted for this call.
  EXPECT_FALSE(RunHierarchyConflictDialog(4077, m_frame.get(), &m_row, nullptr, m_frame.get()));
}

TEST_F(HierarchyMergeConflictDialogsTest, TwoChoiceDialogsReadAsTheUserSeesThem) {
  struct Case {
    int templateId;
    int32_t kind;
    const char* title;
    const char* first;
    const char* second;
    const char* group;
    uint8_t readded;
    // Names the picture that is saved and also serves as the trace of the case.
    const char* screenshot;
  };
  // The deletion dialog is listed twice because a re-added entity keeps the same wording; what
  // differs is the state of its second choice.
  const Case cases[] = {
      {4077, Conflict::kAdd, "Resolve Add File Conflict", "Keep source version", "Keep target version",
       "Add File Version Resolution", 0, "conflict-dialog-add"},
      {4078, Conflict::kUnbasedFile, "Resolve Binary File Conflict", "Keep Source Version", "Keep Target Version",
       "Binary File Version Resolution", 0, "conflict-dialog-binary"},
      {4079, Conflict::kDeletion, "Resolve Deletion Conflict", "Keep the Deletion (lose source changes)",
       "Keep Source Changes (undelete entity in target)", "Deletion Resolution", 0, "conflict-dialog-deletion"},
      {4079, Conflict::kDeletion, "Resolve Deletion Conflict", "Keep the Deletion (lose source changes)",
       "Keep Source Changes (undelete entity in target)", "Deletion Resolution", 1,
       "conflict-dialog-deletion-readded"},
      {4081, Conflict::kCounterpartContent, "Resolve Unbased File Conflict", "Keep Source Version",
       "Keep Target Version", "Unbased File Version Resolution", 0, "conflict-dialog-unbased"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screenshot);
    // Set in each case, zero included, or the flag of the re-added deletion would carry over to
    // the unbased case after it.
    MakeConflict(c.kind).m_readded = c.readded;
    (void)Run<Choice>(c.templateId, [&](Choice& dialog) {
      EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title));
      EXPECT_EQ(dialog.FirstChoice().text(), QString::fromUtf8(c.first));
      EXPECT_EQ(dialog.SecondChoice().text(), QString::fromUtf8(c.second));
      EXPECT_EQ(dialog.Group().GetCaption(), QString::fromUtf8(c.group));
      (void)SaveScreenshot(dialog, QString::fromUtf8(c.screenshot));
      // Cancelled so that the shared conflict stays unresolved and the next case opens as a fresh
      // one.
      dialog.OnCancel();
    });
  }
}

// --- the rename dialog ---------------------------------------------------------------------------

TEST_F(HierarchyMergeConflictDialogsTest, AFreshRenameOpensOnANewNameWithTheSourceName) {
  MakeConflict(Conflict::kRename);
  EXPECT_TRUE(Run<Rename>(4080, [](Rename& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Resolve Rename Conflict"));
    EXPECT_EQ(dialog.EntityField().FullText(), QStringLiteral("base.txt"));
    EXPECT_EQ(dialog.SourceChoice().text(), QStringLiteral("Use Source Name (a.txt)"));
    EXPECT_EQ(dialog.TargetChoice().text(), QStringLiteral("Use Target Name (b.txt)"));
    EXPECT_EQ(dialog.Group().GetCaption(), QStringLiteral("Resolved Name"));
    // The dialog prefers a new name to either side's own and offers the source name as a start.
    // Both direct choices stay enabled because "a.txt" and "b.txt" are free in the other project.
    EXPECT_TRUE(dialog.NewNameChoice().isChecked());
    EXPECT_EQ(dialog.NameEdit().Text(), QStringLiteral("a.txt"));
    EXPECT_TRUE(dialog.NameEdit().isEnabled());
    EXPECT_TRUE(dialog.SourceChoice().isEnabled());
    EXPECT_TRUE(dialog.TargetChoice().isEnabled());
    EXPECT_TRUE(dialog.OkButton().isEnabled());
    (void)SaveScreenshot(dialog, QStringLiteral("conflict-dialog-rename"));
    // The target's own name is the entity's name there: it may stay.
    dialog.TargetChoice().click();
    // The name field belongs to the new-name choice and is locked as soon as another one is
    // picked.
    EXPECT_FALSE(dialog.NameEdit().isEnabled());
    dialog.OkButton().click();
    EXPECT_EQ(dialog.GetChosenName(), CCoreString("b.txt"));
  }));
  // Choosing the target's name is stored as a resolved name with its text, not as the keep-target
  // value of the two-choice dialogs.
  EXPECT_EQ(m_conflict.m_resolution, Conflict::kUseResolvedName);
  EXPECT_EQ(m_conflict.m_resolvedName, CCoreString("b.txt"));
}

TEST_F(HierarchyMergeConflictDialogsTest, WithoutAUsableNameOkWaitsForATypedOne) {
  // "x.txt" is another file's in the target, "y.txt" another's in the source.
  m_data.AddFile(14, kSource, "x.txt");
  // The names are crossed: "x.txt" belongs to the entity in the source but to file 26 in the
  // target, and "y.txt" belongs to the entity in the target but to file 15 in the source. Each
  // name is therefore taken in one of the two projects, and neither can be used.
  m_data.AddFile(15, kSource, "y.txt");
  m_data.AddFile(25, kTarget, "y.txt");
  m_data.AddFile(26, kTarget, "x.txt");
  MakeConflict(Conflict::kRename, Result::kRenamed, Result::kFile, 14, 25, "x.txt", "y.txt");
  EXPECT_TRUE(Run<Rename>(4080, [this](Rename& dialog) {
    EXPECT_TRUE(dialog.NewNameChoice().isChecked());
    // With no usable name to suggest, the field starts empty and OK is disabled until something is
    // typed.
    EXPECT_TRUE(dialog.NameEdit().Text().isEmpty());
    EXPECT_FALSE(dialog.SourceChoice().isEnabled());
    EXPECT_FALSE(dialog.TargetChoice().isEnabled());
    EXPECT_FALSE(dialog.OkButton().isEnabled());
    (void)SaveScreenshot(dialog, QStringLiteral("conflict-dialog-rename-no-usable-name"));
    Type(dialog.NameEdit(), QStringLiteral("z.txt"));
    EXPECT_TRUE(dialog.OkButton().isEnabled());
    // A used name is refused and the dialog stays open.
    Type(dialog.NameEdit(), QStringLiteral("TAKEN.TXT"));
    // The stored name is "Taken.txt", so the check ignores case, while the message repeats the
    // name as it was typed. The check is made on OK and not during typing.
    ExpectWarning(QStringLiteral("The name 'TAKEN.TXT' already exists in the target branch.\n\nPlease specify another "
                                 "name to use."));
    dialog.OkButton().click();
    EXPECT_EQ(LastMessageIcon(), kMbIconWarning);
    EXPECT_TRUE(dialog.isVisible());
    // A refused name must leave no trace in the conflict.
    EXPECT_EQ(m_conflict.m_resolution, Conflict::kUnresolved);
    Type(dialog.NameEdit(), QStringLiteral("z.txt"));
    dialog.OkButton().click();
  }));
  EXPECT_EQ(m_conflict.m_resolution, Conflict::kUseResolvedName);
  EXPECT_EQ(m_conflict.m_resolvedName, CCoreString("z.txt"));
}

TEST_F(HierarchyMergeConflictDialogsTest, ARowWithTwoConflictsGivesEachDialogItsOwnKind) {
  Conflict& rename = MakeConflict(Conflict::kRename);
  // A separate object, since MakeConflict works on the fixture's single conflict and a second call
  // would turn the rename into something else.
  Conflict content;
  content.m_kind = Conflict::kUnbasedFile;
  content.m_first = &m_first;
  content.m_second = &m_second;
  // The rename stands second on purpose: a dialog that simply took the first conflict of the row
  // would work on the wrong one.
  m_row.m_conflicts = {&content, &rename};
  EXPECT_TRUE(Run<Rename>(4080, [](Rename& dialog) {
    EXPECT_EQ(dialog.SourceChoice().text(), QStringLiteral("Use Source Name (a.txt)"));
    dialog.SourceChoice().click();
    dialog.OkButton().click();
  }));
  EXPECT_EQ(rename.m_resolvedName, CCoreString("a.txt"));
  EXPECT_EQ(content.m_resolution, Conflict::kUnresolved);
  EXPECT_TRUE(Run<Choice>(4078, [](Choice& dialog) {
    dialog.SecondChoice().click();
    dialog.OkButton().click();
  }));
  EXPECT_EQ(content.m_resolution, Conflict::kKeepTarget);
  // The second dialog must also leave the result of the first as it was.
  EXPECT_EQ(rename.m_resolution, Conflict::kUseResolvedName);
}

TEST_F(HierarchyMergeConflictDialogsTest, AResolvedRenameReopensOnItsName) {
  struct Case {
    const char* trace;
    const char* resolved;
    bool sourceChecked;
    bool targetChecked;
    const char* edit;
  };
  const Case cases[] = {
      {"the source name", "a.txt", true, false, ""},
      {"the target name", "b.txt", false, true, ""},
      {"a name of its own", "c.txt", false, false, "c.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    Conflict& conflict = MakeConflict(Conflict::kRename);
    // Replaces the resolution left by the case before, so each dialog opens on the name of its own
    // case.
    ASSERT_TRUE(conflict.SetRenameResolution(c.resolved));
    (void)Run<Rename>(4080, [&](Rename& dialog) {
      EXPECT_EQ(dialog.SourceChoice().isChecked(), c.sourceChecked);
      EXPECT_EQ(dialog.TargetChoice().isChecked(), c.targetChecked);
      EXPECT_EQ(dialog.NewNameChoice().isChecked(), !c.sourceChecked && !c.targetChecked);
      // The field is filled just for a name that belongs to neither side; "a.txt" and "b.txt" are
      // shown by their choices instead.
      EXPECT_EQ(dialog.NameEdit().Text(), QString::fromUtf8(c.edit));
      dialog.OnCancel();
      // After a cancel there is no chosen name, even though the dialog opened on a resolved one.
      EXPECT_TRUE(dialog.GetChosenName().IsEmpty());
    });
  }
}

// Regression: a resolved name became a path in the staging folder, so
// "../x" or "a/b" led a merged file out of it.
TEST_F(HierarchyMergeConflictDialogsTest, NamesThatCannotBeAPathComponentAreRefused) {
  // Covers both ways out of a folder, a separator and a colon inside the name, the folder itself
  // and the empty name.
  for (const char* name : {"../x", "a/b", "", ".", "a:b", ".."}) {
    SCOPED_TRACE(name);
    Conflict& conflict = MakeConflict(Conflict::kRename);
    EXPECT_FALSE(Rename::NameUsable(m_frame.get(), &m_row, &conflict, CCoreString(name)));
    (void)Run<Rename>(4080, [&](Rename& dialog) {
      // Set directly, as an empty name cannot be typed.
      dialog.NameEdit().SetText(CCoreString(name));
      ExpectWarning(QStringLiteral("The name '%1' cannot be used.\n\nPlease specify another name to use.")
                        .arg(QString::fromUtf8(name)));
      // Called without the button, which is disabled while the field is empty, so that the empty
      // name reaches the same check as the others.
      dialog.OnOK();
      EXPECT_EQ(LastMessageIcon(), kMbIconWarning);
      EXPECT_TRUE(dialog.isVisible());
    });
    // The dialog was still open after the warning and was then cancelled by Run, so nothing may
    // have been stored.
    EXPECT_EQ(conflict.m_resolution, Conflict::kUnresolved);
  }
}

TEST_F(HierarchyMergeConflictDialogsTest, NameUsableLooksInBothParentsForTheEntitysKind) {
  struct Case {
    const char* trace;
    int32_t itemType;
    const char* name;
    bool usable;
  };
  // A name is taken when another live entry of the same kind has it in either project, whatever
  // its case. The entity's own entries do not count, so "B.TXT" passes although file 21 is called
  // "b.txt". Files and subprojects are checked apart: "Docs" is free for a file, while "docs" is
  // refused for a subproject.
  const Case cases[] = {
      {"a free name", Result::kFile, "c.txt", true},
      {"a name with a backslash", Result::kFile, "a\\b", false},
      {"the entity's own source name", Result::kFile, "a.txt", true},
      {"the entity's own target name, in another case", Result::kFile, "B.TXT", true},
      {"another file's in the source", Result::kFile, "used.txt", false},
      {"another file's in the target, in another case", Result::kFile, "taken.txt", false},
      {"a deleted file's", Result::kFile, "gone.txt", true},
      {"a subproject's, for a file", Result::kFile, "Docs", true},
      {"a subproject's, for a subproject", Result::kSubproject, "docs", false},
      {"a file's, for a subproject", Result::kSubproject, "used.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    // Only the item type changes between the cases; the ids stay 11 and 21, and the type decides
    // which kind of entry is searched.
    Conflict& conflict = MakeConflict(Conflict::kRename, Result::kRenamed, c.itemType);
    EXPECT_EQ(Rename::NameUsable(m_frame.get(), &m_row, &conflict, CCoreString(c.name)), c.usable);
  }
  Conflict& conflict = MakeConflict(Conflict::kRename);
  // Without a window, a row, a conflict or one of its two sides the name cannot be checked, and
  // the answer is then no. "c.txt" is used because it passes when everything is present.
  EXPECT_FALSE(Rename::NameUsable(nullptr, &m_row, &conflict, "c.txt"));
  EXPECT_FALSE(Rename::NameUsable(m_frame.get(), nullptr, &conflict, "c.txt"));
  EXPECT_FALSE(Rename::NameUsable(m_frame.get(), &m_row, nullptr, "c.txt"));
  conflict.m_second = nullptr;
  EXPECT_FALSE(Rename::NameUsable(m_frame.get(), &m_row, &conflict, "c.txt"));
}

}  // namespace
