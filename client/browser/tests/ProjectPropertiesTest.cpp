// The project property sheet over alice's frame and project view, the
// projects made by bob on the real servers: the fields against the
// server's totals, the tabs, the related family with its jumps, the
// renames and the send of an edited description.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "BrowserServerFixture.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/ProjectPropertiesDialog.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/LabelEntity.h"
#include "gui/StaticField.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

// Drives the sheet across two clients that meet at the server: m_filler makes the projects, then
// LogIn brings up the client whose entities the sheet shows. An entity pointer belongs to one
// client, so a project is carried over by its id, through Alices. Open delivers the sheet's
// requests before it returns, which is why the tests can read fields, tabs and trees at once.
// Projects are made before LogIn in these tests, and a later change through m_filler plays the
// part of another user. The last test stands apart and checks text lookups without a server.
class ProjectPropertiesTest : public BrowserServerTest {
 protected:
  // Main with a subproject and label R1; its maintenance branches b10 and
  // b2 and the feature branch feat.
  void MakeFamily() {
    // The ASSERT macros need a method that returns void. A failure leaves this helper alone, so
    // the caller has to check for it before going on.
    m_main = MakeRoot(m_alpha, "Main");
    ASSERT_NE(m_main, nullptr);
    ASSERT_NE(MakeSub(m_main, "Sub"), nullptr);
    // Starts at -1 so that a call which never writes the result fails the check for 0.
    int32_t result = -1;
    ASSERT_NE(m_main->CreateLabel(Text("R1"), Text(""), 0, false, 0, 0, 0, 0, &result), nullptr);
    ASSERT_EQ(result, 0);
    // b10 precedes b2 both in creation order and in plain character order, so a tree that lists b2
    // first must have compared the numbers.
    m_b10 = Branch(m_main, "R1", "b10", 1);
    m_b2 = Branch(m_main, "R1", "b2", 1);
    m_feat = Branch(m_main, "R1", "feat", 2);
  }
  // The labels are reloaded after each branch: found again by name.
  int64_t Branch(CProjectEntity* source, const char* label, const char* name, int32_t kind) {
    CCreateBranchParameters parameters;
    parameters.sourceProject = source;
    parameters.branchLabel = source->FindLabelByName(Text(label));
    // EXPECT, because ASSERT cannot be used in a method that returns a value. The run goes on
    // after a failure, with the null label in the parameters.
    EXPECT_NE(parameters.branchLabel, nullptr) << label;
    parameters.name = name;
    // The label made by the branching gets a name of its own for each branch: "Branched b10" for
    // b10.
    parameters.labelName = CCoreString((std::string("Branched ") + name).c_str());
    // A kind of 1 selects the maintenance call; anything else falls through to the feature call.
    const int32_t result =
        kind == 1 ? m_filler->CreateMaintenanceBranch(&parameters) : m_filler->CreateFeatureBranch(&parameters);
    EXPECT_EQ(result, 0) << name;
    // The return value of the create call is just its error code; the new id comes back in the
    // parameters.
    return parameters.newProjectId;
  }
  static CCoreString Text(const char* text) { return CCoreString(text); }

  // alice's entity of id, loaded.
  CProjectEntity* Alices(int64_t id) {
    // Looks in the logged-in client's manager, so the result is a different object from the one
    // m_filler made under the same id. An unknown id gives null, which the caller must check.
    CProjectEntity* project = Manager().FindProjectById(id);
    if (project != nullptr) project->EnsureLoaded();
    return project;
  }
  // The sheet for project, shown with its requests delivered.
  std::unique_ptr<CProjectPropertiesDialog> Open(CProjectEntity* project) {
    auto sheet = std::make_unique<CProjectPropertiesDialog>();
    // Frame, view and project are set before show, so the sheet is complete by the time it appears
    // and its requests run.
    sheet->SetMainFrame(m_frame.get());
    sheet->SetProjectView(&View());
    sheet->SetProject(project);
    sheet->show();
    RunAll();
    return sheet;
  }
  static QString Shown(CProjectPropertiesDialog& sheet, int id) { return sheet.MainPage().Field(id)->text(); }
  // Left to right, so one comparison covers both which tabs exist and the index that
  // setCurrentIndex needs for them.
  static QStringList Tabs(CProjectPropertiesDialog& sheet) {
    QStringList tabs;
    for (int i = 0; i < sheet.Tabs()->count(); ++i) tabs << sheet.Tabs()->tabText(i);
    return tabs;
  }
  // The related tree's items, depth first, as "depth:text".
  static QStringList Family(CProjectPropertiesRelatedDisplay& tree) {
    QStringList items;
    // A std::function, because the lambda has to call itself. The item is added before its
    // children, so Main with a branch b2 gives "0:Main", then "1:b2".
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
      items << QString::number(depth) + ":" + item->text(0);
      for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i) walk(tree.topLevelItem(i), 0);
    return items;
  }
  static QTreeWidgetItem* ItemNamed(CProjectPropertiesRelatedDisplay& tree, const QString& text) {
    // Without MatchRecursive the search would stop at the top level and miss the branches, which
    // sit one level below their base. The first match wins if a name occurs twice.
    const QList<QTreeWidgetItem*> found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  // A point on the item's icon or on its label.
  static QPoint OnIcon(CProjectPropertiesRelatedDisplay& tree, QTreeWidgetItem* item) {
    return tree.visualItemRect(item).topLeft() + QPoint(6, 8);
  }
  static QPoint OnLabel(CProjectPropertiesRelatedDisplay& tree, QTreeWidgetItem* item) {
    // Steps over one pixel, the image and a gap of three, then six pixels into the text. OnIcon
    // stays six pixels from the left edge, so the two points fall on different sides of the
    // image's right edge.
    return tree.visualItemRect(item).topLeft() + QPoint(1 + CBaseTreeControl::kImageSize + 3 + 6, 8);
  }

  // An entity of bob's client: the tests pass its id to Alices and read the server's totals
  // through it, but open no sheet on it.
  CProjectEntity* m_main = nullptr;
  int64_t m_b10 = -1;
  int64_t m_b2 = -1;
  int64_t m_feat = -1;
};

TEST_F(ProjectPropertiesTest, TheBaseShowsTheServersTotalsItsBranchesAndItsFamily) {
  MakeFamily();
  // MakeFamily can fail without ending the test. Going on would use a null m_main or ids that are
  // still -1.
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(LogIn());
  CProjectEntity* main = Alices(m_main->GetEntityId());
  ASSERT_NE(main, nullptr);
  std::unique_ptr<CProjectPropertiesDialog> sheet = Open(main);
  ASSERT_TRUE(sheet->IsFilled());
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Project Properties"));
  // There is no Renames tab, as Main was never renamed; compare the test of the renamed project
  // below.
  EXPECT_EQ(Tabs(*sheet), (QStringList{"Properties", "Description", "Related Projects"}));
  using P = CProjectPropertiesPage;
  // What bob's own client reads of the server.
  ASSERT_TRUE(m_main->RefreshTotals());
  // These three are compared with what a second client reads instead of with fixed numbers, so the
  // test need not know how the server counts.
  EXPECT_EQ(Shown(*sheet, P::kTotalSubprojectsId), QString::number(m_main->GetTotalSubprojectCount()));
  EXPECT_EQ(Shown(*sheet, P::kTotalFilesId), QString::number(m_main->GetTotalFileCount()));
  EXPECT_EQ(Shown(*sheet, P::kLabelsId), QString::number(m_main->GetLabelCountFromServer()));
  // Sub alone makes up this number: the three branches of Main are not counted as its subprojects.
  EXPECT_EQ(Shown(*sheet, P::kSubprojectsId), QStringLiteral("1"));
  EXPECT_EQ(Shown(*sheet, P::kNameId), QStringLiteral("Main"));
  EXPECT_EQ(Shown(*sheet, P::kTypeId), QStringLiteral("Unmanaged"));
  EXPECT_EQ(Shown(*sheet, P::kRightsId), QStringLiteral("Full"));
  EXPECT_EQ(Shown(*sheet, P::kStatusId), QStringLiteral("Active"));
  EXPECT_EQ(Shown(*sheet, P::kCreatedById), ToQString(Manager().GetUserDisplayName(main->GetCreatorId())));
  // Three branch records; Main has no base.
  EXPECT_EQ(Shown(*sheet, P::kBranchesId), QStringLiteral("3"));
  EXPECT_EQ(Shown(*sheet, P::kWorkspacesId), QStringLiteral("0"));
  EXPECT_FALSE(Shown(*sheet, P::kCreationTimeId).isEmpty());
  // 10:30 has one colon, 10:30:15 would have two.
  EXPECT_EQ(Shown(*sheet, P::kCreationTimeId).count(':'), 1) << "no seconds";
  (void)SaveScreenshot(*sheet, "project_properties_properties");

  // The root base first; by type, then natural name.
  sheet->Tabs()->setCurrentIndex(2);
  CProjectPropertiesRelatedDisplay& tree = sheet->RelatedPage().Tree();
  // b2 and b10 are maintenance branches and so come before the feature branch, and 2 sorts before
  // 10. Sub is absent, since the tree holds branches and not subprojects.
  EXPECT_EQ(Family(tree), (QStringList{"0:Main", "1:b2", "1:b10", "1:feat"}));
  ASSERT_NE(tree.currentItem(), nullptr);
  EXPECT_EQ(tree.currentItem()->text(0), QStringLiteral("Main"));
  (void)SaveScreenshot(*sheet, "project_properties_related");
  // The own row is blue.
  const QImage shot = tree.viewport()->grab().toImage();
  // The rectangle is in viewport coordinates and the picture was taken of the viewport, so its
  // pixels can be looked up directly.
  const QRect own = tree.visualItemRect(tree.currentItem());
  bool blue = false;
  for (int x = own.left(); x < own.right() && !blue; ++x) {
    // One pixel of exact blue is enough, and both loops stop at it. Looking at a single fixed
    // point would be fragile, as it could miss the glyphs or hit a blended edge.
    for (int y = own.top(); y < own.bottom() && !blue; ++y) blue = shot.pixelColor(x, y) == QColor(0, 0, 255);
  }
  EXPECT_TRUE(blue);

  // A branch without branches of its own: the same family, itself
  // selected, no branch counts.
  std::unique_ptr<CProjectPropertiesDialog> feat = Open(Alices(m_feat));
  EXPECT_EQ(Shown(*feat, P::kTypeId), QStringLiteral("Feature"));
  // "-NA-" is not the same as zero: Main has branches and shows "0" workspaces above, while feat
  // has no branches and shows no number at all.
  EXPECT_EQ(Shown(*feat, P::kBranchesId), QStringLiteral("-NA-"));
  EXPECT_EQ(Shown(*feat, P::kWorkspacesId), QStringLiteral("-NA-"));
  EXPECT_EQ(Family(feat->RelatedPage().Tree()), (QStringList{"0:Main", "1:b2", "1:b10", "1:feat"}));
  EXPECT_EQ(feat->RelatedPage().Tree().currentItem()->text(0), QStringLiteral("feat"));
}

TEST_F(ProjectPropertiesTest, DoubleClickingAHiddenBranchsLabelShowsItInTheViewAndClosesTheSheet) {
  MakeFamily();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(LogIn());
  CProjectTreeControlEntry* b2 = EntryAt(m_alpha, "b2");
  ASSERT_NE(b2, nullptr);
  // The entry in b2 is not used after this call; the row is looked up again by its path.
  ASSERT_TRUE(View().HideProject(b2->GetProject()));
  RunAll();
  ASSERT_EQ(EntryAt(m_alpha, "b2"), nullptr);
  std::unique_ptr<CProjectPropertiesDialog> sheet = Open(Alices(m_main->GetEntityId()));
  sheet->Tabs()->setCurrentIndex(2);
  CProjectPropertiesRelatedDisplay& tree = sheet->RelatedPage().Tree();
  // The sheet's tree still lists the branch, although the project view has hidden it.
  QTreeWidgetItem* hidden = ItemNamed(tree, "b2");
  ASSERT_NE(hidden, nullptr);
  // Beside the label, on the icon: only expands.
  tree.OnDoubleClick(OnIcon(tree, hidden));
  RunAll();
  EXPECT_TRUE(sheet->isVisible());
  // Has to follow the click on the icon: this one closes the sheet, and the icon could not be
  // tried afterwards.
  tree.OnDoubleClick(OnLabel(tree, hidden));
  RunAll();
  EXPECT_FALSE(sheet->isVisible());
  // 1 is QDialog::Accepted, the same result that OK leaves in the tests below.
  EXPECT_EQ(sheet->result(), 1);
  ASSERT_NE(EntryAt(m_alpha, "b2"), nullptr);
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  EXPECT_EQ(View().GetSelectedProject()->GetEntityId(), m_b2);
}

TEST_F(ProjectPropertiesTest, AProjectWithoutBranchesShowsNAAndItsRenamesAndSendsAnEditedDescription) {
  CProjectEntity* solo = MakeRoot(m_alpha, "Solo");
  ASSERT_NE(solo, nullptr);
  ASSERT_EQ(m_filler->RenameProject(solo, Text("Single")), 0);
  ASSERT_TRUE(LogIn());
  CProjectEntity* single = Alices(solo->GetEntityId());
  ASSERT_NE(single, nullptr);
  // Reads the rename records before the sheet is built and its tabs are listed.
  ASSERT_TRUE(single->ReloadRenameRecords());
  {
    // The sheet lives in this block and is gone before the entity is checked, so the text found
    // there cannot come from an open editor.
    std::unique_ptr<CProjectPropertiesDialog> sheet = Open(single);
    EXPECT_EQ(Tabs(*sheet), (QStringList{"Properties", "Description", "Renames"}));
    EXPECT_EQ(Shown(*sheet, CProjectPropertiesPage::kBranchesId), QStringLiteral("-NA-"));
    EXPECT_EQ(Shown(*sheet, CProjectPropertiesPage::kWorkspacesId), QStringLiteral("-NA-"));
    // Index 2 is the Renames tab here, because this project has no Related Projects tab to take
    // that place.
    sheet->Tabs()->setCurrentIndex(2);
    CRenamesViewControl& list = sheet->RenamesPage().List();
    // One rename gives two rows, the newest name first and the original name last.
    ASSERT_EQ(list.GetRowCount(), 2);
    EXPECT_EQ(ToQString(list.GetEntry(0)->GetColumnText(1)), QStringLiteral("Single"));
    EXPECT_EQ(ToQString(list.GetEntry(1)->GetColumnText(1)), QStringLiteral("Solo"));
    (void)SaveScreenshot(*sheet, "project_properties_renames");
    sheet->Tabs()->setCurrentIndex(1);
    // setPlainText works on a disabled editor too, so the enabled state needs a check of its own.
    ASSERT_TRUE(sheet->GetDescriptionPage()->Edit()->isEnabled());
    sheet->GetDescriptionPage()->Edit()->setPlainText("The single project");
    sheet->OnOK();
    RunAll();
    EXPECT_EQ(sheet->result(), 1);
  }
  EXPECT_EQ(ToQString(single->description), QStringLiteral("The single project"));
  // A new login with its own cache folder has no earlier copy of the project, so the description
  // it finds must have come from the server.
  std::unique_ptr<CDataManager> again =
      LogInClient(m_side.GetClientPort(), "bob", kBobPassword, m_cache.GetPath() + "/again");
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->SelectDatabase(m_alpha));
  CProjectEntity* fresh = again->FindProjectById(solo->GetEntityId());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(ToQString(fresh->description), QStringLiteral("The single project"));
  (void)again->Disconnect();
}

TEST_F(ProjectPropertiesTest, ARefusedDescriptionKeepsTheOldTextAndSaysSo) {
  CProjectEntity* gone = MakeRoot(m_alpha, "Gone");
  ASSERT_NE(gone, nullptr);
  ASSERT_TRUE(LogIn());
  CProjectEntity* project = Alices(gone->GetEntityId());
  ASSERT_NE(project, nullptr);
  std::unique_ptr<CProjectPropertiesDialog> sheet = Open(project);
  sheet->Tabs()->setCurrentIndex(1);
  sheet->GetDescriptionPage()->Edit()->setPlainText("Never stored");
  // bob deletes it meanwhile: the server refuses the edit.
  ASSERT_EQ(m_filler->DeleteProject(gone), 0);
  // Scripted before OnOK, since the box comes up while the refused request is being handled.
  TestGuiEnvironment().ExpectMessageBox("An error occurred updating the description for 'Gone'.", kIdOk);
  sheet->OnOK();
  RunAll();
  // A refusal does not hold the sheet open: it still ends with 1, and the failure shows in the
  // message box and in the unchanged entity.
  EXPECT_EQ(sheet->result(), 1);
  EXPECT_TRUE(project->description.IsEmpty());
}

TEST_F(ProjectPropertiesTest, AMergeInProgressIsRedAndAReadOnlyProjectsDescriptionIsDisabled) {
  CProjectEntity* made = MakeRoot(m_alpha, "Merging");
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(LogIn());
  CProjectEntity* project = Alices(made->GetEntityId());
  ASSERT_NE(project, nullptr);
  // The state as a merge leaves it on the entity.
  project->status = kProjectStatusMergeInProgress;
  std::unique_ptr<CProjectPropertiesDialog> sheet = Open(project);
  CStaticField* status = sheet->MainPage().Field(CProjectPropertiesPage::kStatusId);
  EXPECT_EQ(status->text(), QStringLiteral("Merge In Progress"));
  EXPECT_EQ(status->TextColour(), QColor(255, 0, 0));
  (void)SaveScreenshot(*sheet, "project_properties_merge_in_progress");
  // The status is the one thing changed on this project, so it is what disables the editor.
  EXPECT_FALSE(sheet->GetDescriptionPage()->Edit()->isEnabled());
  // The entity belongs to the manager, not to the sheet, so the changed status is put back.
  project->status = kProjectStatusActive;
}

TEST(ProjectPropertiesTexts, TypesRightsAndStatusesOutsideTheirRangeAreEmpty) {
  // There is no fixture behind this test, so it registers the strings itself before it asks for
  // texts.
  RegisterBrowserStrings();
  // One value goes through three separate lookups whose ranges differ: 3 is a known type and a
  // known right, but gives an empty status.
  struct Case {
    int32_t value;
    const char* type;
    const char* rights;
    const char* status;
  };
  const std::vector<Case> cases = {
      {0, "Unmanaged", "Full", "Active"},
      {1, "Maintenance", "Read/Write", "Merge In Progress"},
      {2, "Feature", "Read Only", "Committed Feature"},
      {3, "Workspace", "None", ""},
      {4, "", "", ""},
      {-1, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ToQString(CProjectPropertiesPage::TypeText(c.value)), QString(c.type));
    EXPECT_EQ(ToQString(CProjectPropertiesPage::RightsText(c.value)), QString(c.rights));
    EXPECT_EQ(ToQString(CProjectPropertiesPage::StatusText(c.value)), QString(c.status));
  }
}

}  // namespace
}  // namespace browser_test
