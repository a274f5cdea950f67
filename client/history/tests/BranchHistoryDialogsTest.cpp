// The branch history window's property dialogs, filled from records in memory.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "BranchHistoryEntityFixture.h"
#include "client/app/ClientStrings.h"
#include "client/data/AccumulationDataEntity.h"
#include "client/data/BranchDataEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/history/BranchHistoryEntityBranch.h"
#include "client/history/BranchHistoryEntityMerge.h"
#include "client/history/BranchHistoryPropertyDialogs.h"
#include "client/history/HistoryStrings.h"
#include "foundation/CoreTime.h"
#include "gui/GuiResources.h"
#include "gui/StaticField.h"

namespace {

// Two distinct moments, kCopied being the later, so that a field filled from the wrong one can be
// told apart.
constexpr QVFileTime kCreated = 134100000000000000ull;
constexpr QVFileTime kCopied = 134150000000000000ull;

// The marker text separates a dialog that lacks the control from one whose control is empty. The
// workspace merge test depends on that difference.
std::string FieldText(const CBranchHistoryPropertiesDialogBase& dialog, int32_t id) {
  const CStaticField* field = dialog.Field(id);
  return field != nullptr ? field->FullText().toStdString() : std::string("<missing>");
}

// Expected times go through the formatter instead of being written out, so no date layout is fixed
// here. The result is copied into a std::string before the temporary that owns the buffer is
// destroyed.
std::string Time(QVFileTime time) { return FormatFileTimeText(time, true, false).GetBuffer(); }

class BranchHistoryDialogsTest : public ::testing::Test {
 protected:
  // The strings and resources are registered before a test creates its first dialog. The fixture
  // is constructed anew for each test, so the registration is repeated within one run.
  BranchHistoryDialogsTest() : m_host(100, 100) {
    RegisterClientStrings();
    RegisterHistoryStrings();
    RegisterGuiResources();
  }

  // A loaded project of that type and status with its totals in memory.
  std::unique_ptr<CProjectEntity> Project(const char* name, int32_t type, int32_t status) {
    auto project = std::make_unique<CProjectEntity>();
    project->name = CCoreString(name);
    project->projectType = type;
    project->status = status;
    project->loaded = 1;
    project->creationTime = kCreated;
    project->totals = std::make_unique<CAccumulationDataEntity>();
    project->totals->latestChangeTime = kCreated + 1000000000;
    return project;
  }

  // Returns void because ASSERT_TRUE requires it. A failed assertion leaves this helper only, and
  // the calling test carries on.
  static void AddBranch(CProjectEntity& project, int32_t side, int32_t kind) {
    auto record = std::make_unique<CBranchDataEntity>();
    record->sideFlag = side;
    record->branchKind = kind;
    ASSERT_TRUE(project.AddBranchRecord(std::move(record)));
  }

  template <typename Dialog, typename Entity>
  void Show(Dialog& dialog, Entity* entity, const char* screenshot = nullptr) {
    // The entity has to be set first, because OnInitDialog, called directly here, fills the fields
    // from it. The dialog is shown only when a screenshot is wanted.
    dialog.SetEntity(entity);
    (void)dialog.OnInitDialog();
    if (screenshot != nullptr) {
      dialog.show();
      (void)SaveScreenshot(dialog, QString::fromUtf8(screenshot));
    }
  }

  CImageEntityHost m_host;
};

TEST_F(BranchHistoryDialogsTest, BranchPropertiesByTypeStatusAndBase) {
  struct Case {
    const char* name;
    int32_t type;
    int32_t status;
    bool base;
    bool isBranch;
    bool copied;
    const char* description;
    const char* typeText;
    const char* statusText;
    const char* branches;
    const char* workspaces;
    const char* changes;
  };
  // Type 0 reads Base or Unmanaged depending on whether the project is a branch base; the other
  // types keep their own name even when they are bases, as the third branch type row shows. The
  // two counts read -NA- unless the project is a base.
  const Case cases[] = {
      {"base", 0, 0, true, false, false, "", "Base", "Active", "2", "1", "-NA-"},
      {"unmanaged", 0, 0, false, false, true, "kept", "Unmanaged", "Active", "-NA-", "-NA-", "No"},
      {"maintenance merging", 1, 1, false, true, false, "", "Maintenance", "Merge In Progress", "-NA-", "-NA-", "No"},
      {"feature committed, a base itself", 2, 2, true, true, false, "", "Feature", "Committed Feature", "2", "1",
       "No"},
      {"workspace", 3, 0, false, true, false, "", "Workspace", "Active", "-NA-", "-NA-", "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto project = Project("Proj", c.type, c.status);
    project->description = CCoreString(c.description);
    // A copied project has two times: the alternate one appears as its creation in field 3032, and
    // creationTime appears as the copy time in 3031. Without the flag, 3032 shows creationTime and
    // 3031 reads -NA-.
    if (c.copied) {
      project->alternateCreationFlag = 1;
      project->alternateCreationTime = kCreated - 5000000000;
      project->creationTime = kCopied;
    }
    // Three records with side 0 give 2 branches and 1 workspace, because the workspace kind is
    // counted separately.
    if (c.base) {
      project->branchBase = 1;
      AddBranch(*project, 0, 1);
      AddBranch(*project, 0, 2);
      AddBranch(*project, 0, kProjectTypeWorkspace);
    }
    // The project's own record has side 1 and must stay out of the counts: the committed feature
    // holds four records and still shows 2 and 1.
    if (c.isBranch) {
      project->branch = 1;
      AddBranch(*project, 1, c.type);
    }
    auto merge = std::make_unique<CMergeDataEntity>();
    ASSERT_TRUE(project->AddMergeRecord(std::move(merge)));
    CBranchHistoryEntityBranch entity(&m_host, project.get(), nullptr, CBranchHistoryEntityBranch::kRoleRoot);
    CBranchHistoryBranchDialog dialog;
    // The condition holds for the first row only, so the loop saves a single image.
    Show(dialog, &entity, c.type == 0 && c.base ? "branch-properties" : nullptr);
    EXPECT_EQ(FieldText(dialog, 3035), "Proj");
    EXPECT_EQ(FieldText(dialog, 3033), c.description[0] == '\0' ? "(Not Specified)" : c.description);
    EXPECT_EQ(FieldText(dialog, 3031), c.copied ? Time(kCopied) : "-NA-");
    EXPECT_EQ(FieldText(dialog, 3032), Time(c.copied ? kCreated - 5000000000 : kCreated));
    EXPECT_EQ(FieldText(dialog, 3034), Time(kCreated + 1000000000));
    EXPECT_EQ(FieldText(dialog, 3040), c.typeText);
    EXPECT_EQ(FieldText(dialog, 3039), c.statusText);
    EXPECT_EQ(FieldText(dialog, 3037), "1");
    EXPECT_EQ(FieldText(dialog, 3036), c.branches);
    EXPECT_EQ(FieldText(dialog, 3038), c.workspaces);
    EXPECT_EQ(FieldText(dialog, 3030), c.changes);
    EXPECT_EQ(FieldText(dialog, 3041), "") << "no data manager, no user name";
  }
  CBranchHistoryBranchDialog empty;
  // The cast gives the template a pointer type to deduce, which a bare nullptr does not. With no
  // entity the fields stay empty.
  Show(empty, static_cast<CBranchHistoryEntityBranch*>(nullptr));
  EXPECT_EQ(FieldText(empty, 3035), "");
  EXPECT_EQ(empty.GetPositionOption(), EClientWindow::kBranchHistoryBranchDialog);
  EXPECT_EQ(empty.GetHelpTopic(), 1070);
}

TEST_F(BranchHistoryDialogsTest, MergePropertiesCompletedAndInProgress) {
  auto base = Project("Main", 0, 0);
  auto branch = Project("Feature A", 2, 0);
  base->SetEntityId(10);
  branch->SetEntityId(20);
  // Both passes set the same completion time, so the state alone decides whether field 3043 shows
  // it or reads Not Completed.
  for (const int32_t state : {0, 1}) {
    SCOPED_TRACE(state);
    CMergeDataEntity source;
    source.project = branch.get();
    source.direction = 0;
    source.state = state;
    source.startTime = kCreated;
    source.completionTime = kCopied;
    source.mergeText = CCoreString("merge the fix");
    source.partnerProjectId = 10;
    CBranchHistoryEntityMerge merge(&m_host);
    merge.SetProjects(branch.get(), base.get());
    merge.SetRecords(&source, nullptr);
    CBranchHistoryMergeDialog dialog;
    Show(dialog, &merge, state == 0 ? "merge-properties" : nullptr);
    EXPECT_EQ(FieldText(dialog, 3045), "Feature A");
    EXPECT_EQ(FieldText(dialog, 3049), "Main");
    EXPECT_EQ(FieldText(dialog, 3050), "Delivery To Base");
    EXPECT_EQ(FieldText(dialog, 3047), state == 0 ? "Completed" : "In Progress");
    EXPECT_EQ(FieldText(dialog, 3044), "(Not Specified)");
    // No target record is passed, so this field reads Not Completed even when the source side is
    // finished.
    EXPECT_EQ(FieldText(dialog, 3048), "Not Completed");
    EXPECT_EQ(FieldText(dialog, 3046), Time(kCreated));
    EXPECT_EQ(FieldText(dialog, 3043), state == 0 ? Time(kCopied) : "Not Completed");
    EXPECT_EQ(FieldText(dialog, 3042), "merge the fix");
  }
  CMergeDataEntity rebase;
  rebase.direction = 1;
  CBranchHistoryEntityMerge merge(&m_host);
  merge.SetProjects(base.get(), branch.get());
  // With no source record the direction is taken from the target record, and 1 reads as a rebase.
  merge.SetRecords(nullptr, &rebase);
  CBranchHistoryMergeDialog dialog;
  Show(dialog, &merge);
  EXPECT_EQ(FieldText(dialog, 3050), "Rebase of Branch");
  // The same record without projects leaves the direction field empty, so the record alone does
  // not fill this dialog.
  CBranchHistoryEntityMerge noProjects(&m_host);
  noProjects.SetRecords(nullptr, &rebase);
  CBranchHistoryMergeDialog blank;
  Show(blank, &noProjects);
  EXPECT_EQ(FieldText(blank, 3050), "");
}

TEST_F(BranchHistoryDialogsTest, WorkspaceMergeIsAlwaysADeliveryToBase) {
  auto base = Project("Main", 0, 0);
  CMergeDataEntity target;
  target.project = base.get();
  // Direction 1 reads Rebase of Branch in the ordinary merge dialog. Here the text must remain
  // Delivery To Base, so this value shows that the direction is not consulted.
  target.direction = 1;
  target.state = 1;
  target.side = 1;
  target.startTime = kCreated;
  CBranchHistoryEntityWorkspaceInMerge merge(&m_host);
  // The first project is null, yet the dialog is still filled from the base project and the target
  // record.
  merge.SetProjects(nullptr, base.get());
  merge.SetRecords(nullptr, &target);
  CBranchHistoryWorkspaceMergeDialog dialog;
  Show(dialog, &merge, "workspace-merge-properties");
  EXPECT_EQ(FieldText(dialog, 3049), "Main");
  EXPECT_EQ(FieldText(dialog, 3050), "Delivery To Base");
  EXPECT_EQ(FieldText(dialog, 3047), "In Progress");
  EXPECT_EQ(FieldText(dialog, 3043), "Not Completed");
  EXPECT_EQ(FieldText(dialog, 3048), "Not Completed");
  // This dialog has no control for the field that names the source in the ordinary merge dialog,
  // hence the marker text from FieldText and not an empty string.
  EXPECT_EQ(FieldText(dialog, 3045), "<missing>");
  EXPECT_EQ(dialog.GetPositionOption(), EClientWindow::kBranchHistoryWorkspaceMergeDialog);
}

}  // namespace
