// The show-hidden-projects dialog over alice's frame and project view,
// the projects made by bob and hidden by alice's view: the families in
// the tree, the command states, Show through the view, and what is kept
// of the placement and the toolbar between openings.
#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <algorithm>

#include "BrowserServerFixture.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/ShowProjectDialog.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/LabelEntity.h"
#include "gui/ThemePictures.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/CommandToolBar.h"
#include "platform/gui/ResourceImages.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

using D = CShowProjectDialog;

// Runs the dialog against projects that really exist on the fixture's server. Each test makes its
// roots before LogIn, hides some through the view afterwards, then opens the dialog and compares
// three things: the dialog's tree, the states of its commands and the hidden ids in the frame's
// client options. Hiding has to follow the login because Hide looks the project up in the view's
// own tree.
class ShowProjectDialogTest : public BrowserServerTest {
 protected:
  // A root and, with a branch name, its maintenance branch (a root too);
  // the ids.
  std::pair<int64_t, int64_t> Family(const char* base, const char* branch) {
    CProjectEntity* made = MakeRoot(m_alpha, base);
    // The second id is -1 whenever no branch was asked for, so Family("Lone", nullptr) gives {id,
    // -1}. Both are -1 when the root could not be made.
    if (made == nullptr || branch == nullptr) return {made != nullptr ? made->GetEntityId() : -1, -1};
    int32_t result = -1;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. The label has to exist before the branch parameters are filled, since they
    // look it up by name.
    EXPECT_NE(made->CreateLabel(CCoreString("L"), CCoreString(""), 0, false, 0, 0, 0, 0, &result), nullptr);
    CCreateBranchParameters parameters;
    parameters.sourceProject = made;
    parameters.branchLabel = made->FindLabelByName(CCoreString("L"));
    parameters.name = branch;
    parameters.labelName = "Branched";
    EXPECT_EQ(m_filler->CreateMaintenanceBranch(&parameters), 0);
    // newProjectId is meaningful only after CreateMaintenanceBranch has run on these parameters.
    return {made->GetEntityId(), parameters.newProjectId};
  }
  void Hide(const char* name) {
    CProjectTreeControlEntry* entry = EntryAt(m_alpha, name);
    // A project already hidden has no entry, so hiding one name twice fails here. The assertion
    // leaves only this helper and the calling test goes on.
    ASSERT_NE(entry, nullptr) << name;
    ASSERT_TRUE(View().HideProject(entry->GetProject()));
    RunAll();
  }
  std::unique_ptr<D> Open() {
    auto dialog = std::make_unique<D>(m_frame.get());
    // Frame and view are handed over before show, so both are in place when the dialog opens.
    dialog->SetOwnerFrame(m_frame.get());
    dialog->SetProjectView(&View());
    dialog->show();
    RunAll();
    return dialog;
  }
  static bool Enabled(D& dialog, int command) { return dialog.GetCommandTarget()->StateOf(command).enabled; }
  static QStringList TopLevel(D& dialog) {
    QStringList texts;
    // Children are left out on purpose: a branch nested under its base is missing from this list,
    // which is how the tests tell it from one standing at the top.
    for (int i = 0; i < dialog.Tree().topLevelItemCount(); ++i) texts << dialog.Tree().topLevelItem(i)->text(0);
    return texts;
  }
  static QTreeWidgetItem* Item(D& dialog, const QString& text) {
    // The search goes through nested items too and the first match wins, so project names must be
    // unique within a test.
    const QList<QTreeWidgetItem*> found = dialog.Tree().findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  std::vector<int64_t> StillHidden() {
    // Nothing stored reads as false with an empty list.
    std::vector<int64_t> hidden;
    (void)m_frame->GetClientOptions()->GetHiddenProjects(m_alpha, hidden);
    // Sorted so that a comparison doesn't depend on the order in which projects were hidden.
    // Expected lists must be sorted as well.
    std::sort(hidden.begin(), hidden.end());
    return hidden;
  }
};

TEST_F(ShowProjectDialogTest, WithoutHiddenProjectsTheTreeIsEmptyAndEveryCommandDisabled) {
  ASSERT_NE(MakeRoot(m_alpha, "Plain"), nullptr);
  ASSERT_TRUE(LogIn());
  std::unique_ptr<D> dialog = Open();
  ASSERT_TRUE(dialog->IsFilled());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Show Hidden Projects in Alpha"));
  EXPECT_EQ(dialog->Tree().topLevelItemCount(), 0);
  for (const int command : {D::kCommandShow, D::kCommandSelectAll, D::kCommandClearAll}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(Enabled(*dialog, command));
    // One state is checked in three places: the command target, its action and the toolbar button
    // made for that action.
    EXPECT_FALSE(dialog->GetCommandTarget()->Action(command)->isEnabled());
    EXPECT_FALSE(dialog->GetToolBar()->widgetForAction(dialog->GetCommandTarget()->Action(command))->isEnabled());
  }
  (void)SaveScreenshot(*dialog, "show_hidden_projects_empty");
}

TEST_F(ShowProjectDialogTest, ASingleHiddenProjectIsCheckedAndShowBringsItBack) {
  const int64_t lone = Family("Lone", nullptr).first;
  ASSERT_TRUE(LogIn());
  Hide("Lone");
  ASSERT_EQ(EntryAt(m_alpha, "Lone"), nullptr);
  std::unique_ptr<D> dialog = Open();
  ASSERT_EQ(TopLevel(*dialog), QStringList{"Lone"});
  // A lone hidden project arrives already ticked. Show is therefore usable at once and Select All
  // has nothing left to tick.
  EXPECT_EQ(dialog->Tree().GetCheckedCount(), 1);
  EXPECT_TRUE(Enabled(*dialog, D::kCommandShow));
  EXPECT_FALSE(Enabled(*dialog, D::kCommandSelectAll));
  dialog->OnShow();
  RunAll();
  // Show ends the dialog with 1, while closing it gives 2.
  EXPECT_EQ(dialog->result(), 1);
  ASSERT_NE(dialog->GetResultProject(), nullptr);
  EXPECT_EQ(dialog->GetResultProject()->GetEntityId(), lone);
  EXPECT_NE(EntryAt(m_alpha, "Lone"), nullptr);
  EXPECT_TRUE(StillHidden().empty());
  // The caller resumes the view with the result.
  ASSERT_TRUE(View().SelectProject(dialog->GetResultProject()));
  EXPECT_EQ(View().GetSelectedProject()->GetEntityId(), lone);
}

TEST_F(ShowProjectDialogTest, BranchesStandBelowTheirHiddenBaseAndShowUnhidesOnlyTheChecked) {
  const auto [base, branch] = Family("Base", "Br");
  const auto [other, otherBranch] = Family("Other", "OBr");
  const int64_t lone = Family("Lone", nullptr).first;
  ASSERT_TRUE(LogIn());
  // Four of the five projects are hidden and Other stays visible. Br is hidden before Base, so its
  // place below Base doesn't come from the order of hiding.
  for (const char* name : {"Br", "Base", "OBr", "Lone"}) Hide(name);
  std::unique_ptr<D> dialog = Open();
  // The base first; a branch whose base is visible at the top level.
  QStringList top = TopLevel(*dialog);
  // Four hidden projects give three top-level items, because Br is counted below Base.
  ASSERT_EQ(top.size(), 3);
  EXPECT_EQ(top.front(), QStringLiteral("Base"));
  EXPECT_TRUE(top.contains("OBr"));
  EXPECT_TRUE(top.contains("Lone"));
  QTreeWidgetItem* baseItem = Item(*dialog, "Base");
  ASSERT_EQ(baseItem->childCount(), 1);
  EXPECT_EQ(baseItem->child(0)->text(0), QStringLiteral("Br"));
  baseItem->setExpanded(true);
  // Unlike the single project above, several hidden ones start unticked, so there is nothing to
  // show or clear yet.
  EXPECT_FALSE(Enabled(*dialog, D::kCommandShow));
  EXPECT_FALSE(Enabled(*dialog, D::kCommandClearAll));
  EXPECT_TRUE(Enabled(*dialog, D::kCommandSelectAll));
  (void)SaveScreenshot(*dialog, "show_hidden_projects");

  // Select All from the context menu, Clear All, then two ticked by hand.
  TestGuiEnvironment().ExpectMenu(D::kCommandSelectAll);
  // The menu's answer is registered before the menu opens, so that Select All is chosen while it
  // is up.
  dialog->ShowContextMenu(dialog->mapToGlobal(QPoint(40, 60)));
  RunAll();
  // Four, not three: Select All also ticks the nested Br.
  EXPECT_EQ(dialog->Tree().GetCheckedCount(), 4);
  EXPECT_FALSE(Enabled(*dialog, D::kCommandSelectAll));
  dialog->OnClearAll();
  EXPECT_EQ(dialog->Tree().GetCheckedCount(), 0);
  ASSERT_TRUE(dialog->Tree().SetItemChecked(Item(*dialog, "OBr"), true));
  ASSERT_TRUE(dialog->Tree().SetItemChecked(Item(*dialog, "Lone"), true));
  // The ticks were set from code, so the command states are refreshed explicitly before they are
  // read.
  dialog->UpdateCommandStates();
  EXPECT_TRUE(Enabled(*dialog, D::kCommandShow));
  // The toolbar follows the commands, each button with its picture.
  CCommandToolBar* bar = dialog->GetToolBar();
  ASSERT_NE(bar, nullptr);
  for (const int command : {D::kCommandShow, D::kCommandSelectAll, D::kCommandClearAll}) {
    SCOPED_TRACE(command);
    QAction* action = dialog->GetCommandTarget()->Action(command);
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->icon().isNull());
    // The button is compared with the command's current state instead of a fixed value, so the
    // check holds whichever commands are enabled.
    EXPECT_EQ(button->isEnabled(), Enabled(*dialog, command));
  }
  dialog->OnShow();
  RunAll();
  EXPECT_EQ(dialog->result(), 1);
  ASSERT_NE(dialog->GetResultProject(), nullptr);
  const int64_t first = dialog->GetResultProject()->GetEntityId();
  // Either of the two shown projects may become the result; the order is left open.
  EXPECT_TRUE(first == otherBranch || first == lone);
  EXPECT_NE(EntryAt(m_alpha, "OBr"), nullptr);
  EXPECT_NE(EntryAt(m_alpha, "Lone"), nullptr);
  // Hidden were Br, Base, OBr and Lone. With OBr and Lone shown again, exactly the unticked Base
  // and Br must remain.
  std::vector<int64_t> kept = {base, branch};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(StillHidden(), kept);
  (void)other;
}

TEST_F(ShowProjectDialogTest, ClosingKeepsThePlacementAndADamagedOneIsNotUsed) {
  ASSERT_NE(MakeRoot(m_alpha, "Plain"), nullptr);
  ASSERT_TRUE(LogIn());
  QSize own;
  {
    std::unique_ptr<D> dialog = Open();
    // The size before any placement is stored, used below as the measure for the default.
    own = dialog->size();
    // Grown by 60 and 30 pixels so that a restored size can't be mistaken for the default one.
    dialog->setGeometry(40, 50, own.width() + 60, own.height() + 30);
    dialog->close();
    RunAll();
    EXPECT_EQ(dialog->result(), 2);
  }
  // The toolbar's layout went under key 7 of option 80.
  CCoreString layout;
  ASSERT_TRUE(m_frame->GetClientOptions()->GetDialogLayout(D::kToolBarLayoutKey, layout));
  EXPECT_FALSE(layout.IsEmpty());
  {
    std::unique_ptr<D> dialog = Open();
    // This is a new dialog object, so the larger size can only have come from what the first one
    // stored on closing.
    EXPECT_EQ(dialog->size(), QSize(own.width() + 60, own.height() + 30));
    EXPECT_TRUE(dialog->RestoreToolBarLayout(D::kToolBarLayoutKey, D::kStringToolBarTitle));
    dialog->close();
  }
  // A damaged layout leaves the default toolbar.
  ASSERT_TRUE(m_frame->GetClientOptions()->SetDialogLayout(D::kToolBarLayoutKey, CCoreString("\x01garbage")));
  {
    std::unique_ptr<D> dialog = Open();
    ASSERT_NE(dialog->GetToolBar(), nullptr);
    EXPECT_TRUE(dialog->GetToolBar()->isVisible());
    EXPECT_EQ(dialog->ToolBarPosition(), kBarPositionTop);
    dialog->close();
  }
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    QRect placed;
  };
  const std::vector<Case> cases = {
      {"negative size", QRect(10, 10, -300, -200)},
      {"off every screen", QRect(screen.right() + 5000, screen.bottom() + 5000, 400, 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew before each opening, because closing the previous dialog stores its own
    // placement over the damaged one.
    ASSERT_TRUE(m_frame->GetClientOptions()->SetClientWindowPosition(
        EClientWindow::kShowProjectDialog, c.placed.x(), c.placed.y(), c.placed.width(), c.placed.height()));
    std::unique_ptr<D> dialog = Open();
    // An unusable placement falls back to the default size. The width may differ from the first
    // opening by one pixel, the height not at all.
    EXPECT_LE(std::abs(dialog->width() - own.width()), 1);
    EXPECT_EQ(dialog->height(), own.height());
    dialog->close();
  }
}

TEST(ShowProjectPictures, EveryToolbarCellIsDrawnAt20Pixels) {
  (void)RegisterBrowserPictures();
  for (const int number : {kPictureShowProjectNormal, kPictureShowProjectHot, kPictureShowProjectDisabled}) {
    SCOPED_TRACE(number);
    const QImage strip = CResourceImages::Bitmap(number);
    // Each strip is one row of square cells, so a cell's left edge is its index times the cell
    // size: at 20 pixels, cell 2 covers x 40 to 59.
    ASSERT_EQ(strip.size(), QSize(kShowProjectCells * kShowProjectCellSize, kShowProjectCellSize));
    for (int cell = 0; cell < kShowProjectCells; ++cell) {
      EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * kShowProjectCellSize, 0, 20, 20))) << cell;
    }
  }
  // The hot and disabled strips are other modes of the same icons.
  EXPECT_NE(CResourceImages::Bitmap(kPictureShowProjectNormal), CResourceImages::Bitmap(kPictureShowProjectDisabled));
}

}  // namespace
}  // namespace browser_test
