// The create-project and delete dialogs over a frame logged in through the
// real servers.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "FileListFixture.h"
#include "client/browser/CreateProjectDialog.h"
#include "client/browser/DeleteDialog.h"
#include "client/browser/FileListStrings.h"
#include "foundation/EntityNameRule.h"
#include "gui/StaticField.h"
#include "integration/TestAdministrator.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

// Checks when the dialogs enable their buttons, what result they end with and which title and help
// topic they show. Tests open the list as alice first, then build a dialog on m_frame and hand it
// the owner frame and project before show. RequireAssociation, where used, has to precede
// AliceOpensTheList. Dialogs are driven by direct calls such as OnOK and OnCancel rather than by a
// modal loop.
class BrowserDialogsTest : public FileListTest {
 protected:
  // The global option "Require Change Set / Veltmark Item Association"
  // set through the central server, before alice logs in.
  void RequireAssociation() {
    CTestAdministrator administrator;
    // A failed ASSERT leaves only this helper, not the calling test, so the caller checks
    // IsAssociationRequired itself after the login.
    ASSERT_TRUE(administrator.Connect(m_side.GetCentralAdminPort()));
    ASSERT_EQ(administrator.LogIn(CTestServerSide::kAdministratorName, m_side.GetAdministratorPassword()), 0);
    // Five flags and a byte, the date order, an empty text.
    const Bytes payload = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CTestReply reply;
    ASSERT_TRUE(administrator.Send(102, payload, &reply));
  }
};

TEST_F(BrowserDialogsTest, CreateStaysDisabledWhileTheDataServerWouldRefuseTheTrimmedName) {
  AliceOpensTheList();
  // U+0085 sits between two letters, so trimming the ends cannot remove it. Only the padded row is
  // accepted, so bob makes a single project and no row meets a name already taken.
  const struct {
    const char* what;
    QString typed;
    bool accepted;
  } cases[] = {
      {"empty", "", false},          {"blank", " ", false},         {"dot", ".", false},
      {"dot dot", "..", false},      {"slash", "a/b", false},       {"backslash", "a\\b", false},
      {"colon", "a:b", false},       {"tab", "\t", false},          {"C1 control", QString::fromUtf16(u"a\u0085b"), false},
      {"padded", " Docs ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CCreateProjectDialog dialog(m_frame.get());
    dialog.SetOwnerFrame(m_frame.get());
    dialog.SetParentProject(project);
    dialog.show();
    dialog.NameEdit()->setText(c.typed);
    // Read right after setText with no event processing between, so the dialog has to update the
    // button synchronously.
    EXPECT_EQ(dialog.OkButton()->isEnabled(), c.accepted);
    // The data server's handlers answer the same from the same rule.
    const QString trimmed = CCreateProjectDialog::TrimName(c.typed);
    int32_t result = 0;
    // A refusal shows as a null entity. For " Docs " the trimmed name sent is "Docs", which is
    // also what the dialog's GetName must return.
    CProjectEntity* made = bob->CreateRootProject(FromQString(trimmed, true), GetCurrentUtcFileTime(), Text(""), &result);
    EXPECT_EQ(made != nullptr, c.accepted);
    if (c.accepted) {
      dialog.OnOK();
      // 1 is the value of QDialog::Accepted.
      EXPECT_EQ(dialog.result(), 1);
      EXPECT_EQ(ToQString(dialog.GetName()), QStringLiteral("Docs"));
      EXPECT_EQ(ToQString(made->name), QStringLiteral("Docs"));
    }
    dialog.hide();
  }
}

TEST_F(BrowserDialogsTest, AnAssociationRequiredHoldsCreateBackExceptInAWorkspace) {
  RequireAssociation();
  CAvailableSelection selection;
  m_factory.selection = &selection;
  AliceOpensTheList();
  ASSERT_TRUE(m_frame->IsAssociationRequired());
  {
    CCreateProjectDialog dialog(m_frame.get());
    dialog.SetOwnerFrame(m_frame.get());
    dialog.SetParentProject(project);
    dialog.show();
    dialog.NameEdit()->setText("Docs");
    dialog.DescriptionEdit()->setPlainText("The manuals");
    // Name and description are both filled in, which leaves the missing association as the reason
    // Create is held back.
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_TRUE(dialog.SelectButton()->isEnabled());
    EXPECT_EQ(dialog.findChild<CStaticField*>("3159")->text(), ToQString(ClientText(kStringChangeSetRequired)));
    (void)SaveScreenshot(dialog, "create_project_association_required");
  }
  // Inside a workspace there is no association to give.
  project->projectType = kProjectTypeWorkspace;
  CCreateProjectDialog dialog(m_frame.get());
  dialog.SetOwnerFrame(m_frame.get());
  dialog.SetParentProject(project);
  dialog.show();
  dialog.NameEdit()->setText("Docs");
  EXPECT_FALSE(dialog.SelectButton()->isEnabled());
  // The same name now suffices, even without a description: the workspace type alone turns Create
  // on and the select button off.
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  project->projectType = kProjectTypeUnmanaged;
  // The factory belongs to the fixture and outlives the local selection, so its raw pointer is
  // cleared before TearDown uses the frame.
  m_factory.selection = nullptr;
}

TEST_F(BrowserDialogsTest, TheDeleteDialogOfAProjectNamesItAndOpensItsOwnHelp) {
  AliceOpensTheList();
  // All rows set the same project, so the caption id alone decides title and help topic. Id 0
  // stands for no caption and falls back to "Delete" with the file topic, 1045.
  const struct {
    int32_t caption;
    QString title;
    int32_t help;
  } cases[] = {
      {kStringDeleteProjectCaption, "Delete Project", 1080},
      {kStringDeleteFilesCaption, "Delete Selected Files", 1045},
      {0, "Delete", 1045},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    CDeleteDialog dialog(m_frame.get());
    dialog.SetOwnerFrame(m_frame.get());
    dialog.SetProject(project);
    dialog.SetCaptionId(c.caption);
    dialog.SetPrompt(Text("Please confirm you want to delete the project 'Main'."));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), c.title);
    EXPECT_EQ(dialog.GetHelpTopic(), c.help);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    if (c.caption == kStringDeleteProjectCaption) (void)SaveScreenshot(dialog, "delete_dialog_project");
    dialog.OnCancel();
    // Cancelling ends with 2, not with the 0 of QDialog::Rejected.
    EXPECT_EQ(dialog.result(), 2);
  }
}

}  // namespace
}  // namespace browser_test
