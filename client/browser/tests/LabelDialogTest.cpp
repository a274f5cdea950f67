// The label dialogs and the get dialog over the entities of the fixture
// (no server: the label update finds no usable database): the name clash
// in any letter case, the back label's time kept between the creation and
// now, the label information's refusal putting the old texts back, and the
// get-label dialog's folder rules.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "BrowserTestFixture.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/LabelDialog.h"
#include "client/browser/ProjectLabelDialog.h"
#include "client/data/LabelEntity.h"
#include "foundation/CoreTime.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace browser_test {
namespace {

// Opens the label dialogs on projects and labels made by the fixture and works them through their
// fields and OnOK. An accepted dialog ends with result 1 and hands its values to the getters,
// while a refused one stays visible with its OK button enabled for another try. The expected
// message box is scripted before the OnOK or OpenCalendar call that needs it. In these texts a
// star stands for any remaining characters.
class LabelDialogTest : public BrowserTest {
 protected:
  LabelDialogTest() {
    // Strings and resources are registered here, before a test body constructs its first dialog.
    RegisterClientStrings();
    RegisterGuiResources();
    view->SetFrame(&m_frame);
  }
  // m_frame belongs to this class and is destroyed before the base fixture's view, so the view
  // must let go of it first.
  ~LabelDialogTest() override { view->SetFrame(nullptr); }

  // Also takes the back label and label information dialogs, which derive from CLabelDialog.
  // Project, view and user are set before show; a test that needs a label to edit calls SetLabel
  // before this.
  void Open(CLabelDialog& dialog, CProjectEntity* project) {
    dialog.SetProject(project);
    dialog.SetView(view.get());
    dialog.SetUserName("alice");
    dialog.show();
    ProcessPosted();
  }

  CMainFrame m_frame;
};

TEST_F(LabelDialogTest, ANameTakenInAnyLetterCaseByTheProjectOrAnAncestorIsRefused) {
  CProjectEntity* root = Root("Root", 1);
  CProjectEntity* child = Child(root, "Child", 2);
  (void)Label(root, "Release 1", 10, client_test::kBaseTime);
  CLabelDialog dialog;
  Open(dialog, child);
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  QTest::keyClicks(dialog.NameEdit(), "RELEASE 1");
  dialog.DescriptionEdit()->setPlainText("first line");
  (void)SaveScreenshot(dialog, "create_label_dialog");
  // The label belongs to Root, yet the message names Child, the project the dialog was opened for.
  TestGuiEnvironment().ExpectMessageBox("The label 'RELEASE 1' already exists for project Child.", kIdOk);
  dialog.OnOK();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.NameEdit()->hasFocus() || dialog.NameEdit()->isEnabled());
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  dialog.NameEdit()->setText("Release 2");
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(ToQString(dialog.GetName()), "Release 2");
  // The description typed before the refusal is still there when the second name is accepted.
  EXPECT_EQ(ToQString(dialog.GetDescription()), "first line");
}

TEST_F(LabelDialogTest, ABackLabelDatedTomorrowTakesNowAndOneBeforeTheCreationTakesItPlusASecond) {
  CProjectEntity* root = Root("Root", 1);
  {
    CBackLabelDialog dialog;
    Open(dialog, root);
    dialog.NameEdit()->setText("Tomorrow");
    (void)dialog.TimeField().SetTime(GetCurrentUtcFileTime() + 864000000000ULL);
    TestGuiEnvironment().ExpectMessageBox("The selected timestamp is after the current time.*", kIdOk);
    dialog.OnOK();
    // The message corrects the time and doesn't refuse it: one OnOK shows the box and still
    // accepts the dialog.
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.GetLabelTime(), GetCurrentUtcFileTime());
  }
  {
    CBackLabelDialog dialog;
    Open(dialog, root);
    dialog.NameEdit()->setText("Early");
    (void)dialog.TimeField().SetTime(root->creationTime - 864000000000ULL);
    TestGuiEnvironment().ExpectMessageBox("The selected label timestamp is before the creation time of the branch.*",
                                          kIdOk);
    dialog.OnOK();
    // A time that is too early is raised to the earliest allowed one plus kAfterCreation, so the
    // label never shares the creation time itself.
    EXPECT_EQ(dialog.GetLabelTime(), CBackLabelDialog::EarliestLabelTime(*root) + CBackLabelDialog::kAfterCreation);
  }
  // With the flag set, the earliest time is taken from the branch creation time and no longer from
  // the project's own.
  root->branchTimeFlag = 1;
  EXPECT_EQ(CBackLabelDialog::EarliestLabelTime(*root), root->GetBranchCreationTime());
}

TEST_F(LabelDialogTest, TheBackLabelsCalendarOpensFullyOnScreenNearTheBottomRightCorner) {
  CProjectEntity* root = Root("Root", 1);
  CBackLabelDialog dialog;
  Open(dialog, root);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Puts the dialog in the corner, where a calendar simply opened below its field would run off
  // the screen.
  dialog.move(screen.right() - dialog.width(), screen.bottom() - dialog.height());
  ProcessPosted();
  (void)SaveScreenshot(dialog, "back_label_dialog");
  // The callback runs while OpenCalendar is showing the calendar, so it must close it for that
  // call to return. Capturing by reference works because the call ends before the test's locals
  // do.
  TestGuiEnvironment().ExpectDialog("CTimeSelectionCalendar", [&](QDialog& shown) {
    auto& calendar = static_cast<CTimeSelectionCalendar&>(shown);
    // QRect::bottom() is the last row inside, hence the + 1 on both sides. On a screen 1080 high
    // the calendar must end at 1051 or above, leaving 29 rows free.
    EXPECT_LE(calendar.frameGeometry().bottom() + 1, screen.bottom() + 1 - 29);
    EXPECT_LE(calendar.frameGeometry().right(), screen.right());
    (void)SaveScreenshot(calendar, "back_label_calendar_open");
    calendar.OnCancel();
  });
  dialog.TimeField().OpenCalendar();
}

TEST_F(LabelDialogTest, LabelInformationRefusedByTheDataLayerKeepsTheOldTextsAndStays) {
  CProjectEntity* root = Root("Root", 1);
  CLabelEntity* label = Label(root, "Beta", 10, client_test::kBaseTime);
  label->comment = "old comment";
  (void)Label(root, "Gamma", 11, client_test::kBaseTime);
  CLabelInfoDialog dialog;
  dialog.SetLabel(label);
  Open(dialog, root);
  EXPECT_EQ(dialog.windowTitle(), "Label Information");
  EXPECT_EQ(dialog.NameEdit()->text(), "Beta");
  EXPECT_EQ(dialog.NameEdit()->cursorPosition(), 0);
  (void)SaveScreenshot(dialog, "label_information_dialog");
  // Its own name in another case is no clash; another label's is.
  dialog.NameEdit()->setText("gamma");
  TestGuiEnvironment().ExpectMessageBox("The label 'gamma' already exists for project Root.", kIdOk);
  dialog.OnOK();
  EXPECT_TRUE(dialog.isVisible());
  // Regression: a refused update left the refused texts in the cache.
  dialog.NameEdit()->setText(QString(10000, 'n'));
  dialog.DescriptionEdit()->setPlainText("new comment");
  TestGuiEnvironment().ExpectMessageBox("An error occurred updating the database for the label 'nnn*'.", kIdOk);
  dialog.OnOK();
  (void)TestGuiEnvironment().RunPending();
  ProcessPosted();
  EXPECT_TRUE(dialog.isVisible());
  // The entity is checked itself, not the edit fields, as other views would read their texts from
  // it.
  EXPECT_EQ(ToQString(label->name), "Beta");
  EXPECT_EQ(ToQString(label->comment), "old comment");
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
}

TEST_F(LabelDialogTest, TheGetLabelDialogOpensOnTheWorkingFolderAndAFolderItRefusesKeepsItOpen) {
  CProjectEntity* root = Root("Root", 1);
  root->effectiveWorkingFolder = FromQString(QString::fromStdString(m_folder.GetPath()) + "/work/", false);
  CProjectLabelDialog dialog;
  dialog.SetOwnerFrame(&m_frame);
  dialog.SetProject(root);
  dialog.show();
  ProcessPosted();
  EXPECT_EQ(dialog.windowTitle(), "Get Label");
  EXPECT_EQ(dialog.HelpContext(), 1046);
  EXPECT_EQ(dialog.PromptField()->FullText(), "Specify the target folder to get Root into.");
  EXPECT_EQ(dialog.TargetEdit()->text(), ToQString(root->effectiveWorkingFolder));
  (void)SaveScreenshot(dialog, "get_label_dialog");
  // A relative path is refused with a message, whose text is left open here by the single star.
  dialog.TargetEdit()->setText("relative/folder");
  TestGuiEnvironment().ExpectMessageBox("*", kIdOk);
  dialog.OnOK();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  dialog.TargetEdit()->setText(QString::fromStdString(m_folder.GetPath()) + "/elsewhere");
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), 1);
  // The folder was typed without a slash at the end and comes back with one. The test doesn't
  // create it, so it need not exist to be accepted.
  EXPECT_EQ(ToQString(dialog.GetTargetFolder()), QString::fromStdString(m_folder.GetPath()) + "/elsewhere/");
}

}  // namespace
}  // namespace browser_test
