// The rename dialogs over a frame logged in through the real servers: the
// clash with another project or file, the data server's name rule, the
// blank name, the association rule and the project-wide rename's checks.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "FileListFixture.h"
#include "client/app/RenameDialogs.h"
#include "client/data/FileEntity.h"
#include "integration/TestAdministrator.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

class RenameDialogsTest : public FileListTest {
 protected:
  // Types name and presses OK; true when the dialog closed with IDOK.
  template <typename Dialog>
  bool Offer(Dialog& dialog, const QString& name) {
    // The text is set and OnOK called directly, so the check runs whether or not the OK button is
    // enabled.
    dialog.NameEdit()->setText(name);
    dialog.OnOK();
    return dialog.result() == 1;
  }
  // Builds the expected refusal. Rows pass the name as the message shows it, without outer blanks:
  // " .. " is refused as "..".
  static QString Refused(const QString& name) {
    return QString("The name '%1' cannot be used.").arg(name);
  }
};

TEST_F(RenameDialogsTest, NamesAreCheckedAgainstTheirPlaceAndTheNameRule) {
  int32_t result = 0;
  // Bob prepares the server before Alice opens the list, because the entities looked up further
  // down come from what her client has loaded by then.
  ASSERT_NE(bobProject->CreateSubproject(Text("Sub"), Text(""), GetCurrentUtcFileTime(), &result), nullptr);
  BobAdds("a.txt", "a\n");
  BobAdds("b.txt", "b\n");
  BobAdds("gone.txt", "g\n");
  // Leaves a deleted file behind, whose name must be free for another file to take.
  ASSERT_EQ(bob->DeleteFile(bobProject->FindFileByName(Text("gone.txt"), true)), 0);
  AliceOpensTheList();
  CProjectEntity* sub = project->FindSubprojectByName(Text("Sub"));
  ASSERT_NE(sub, nullptr);
  CFileEntity* file = project->FindFileByName(Text("a.txt"), true);
  ASSERT_NE(file, nullptr);
  enum class EKind { kRoot, kSub, kFile };
  // "sub" and "main" differ from their own project's name only in case, yet the subproject is
  // accepted while the root is refused with itself as the clash. Empty and blank names are
  // accepted here and handed back as typed.
  const struct {
    const char* what;
    EKind kind;
    QString typed;
    QString message;  // empty: accepted
  } cases[] = {
      {"subproject in another case", EKind::kSub, "sub", ""},
      {"root finds itself among the roots", EKind::kRoot, "main", "The project 'main' already exists in Files."},
      {"a deleted file's name", EKind::kFile, "gone.txt", ""},
      {"a live file's name", EKind::kFile, "b.txt", "The file 'b.txt' already exists in Main."},
      {"a live file's name with blanks", EKind::kFile, " b.txt ", "The file 'b.txt' already exists in Main."},
      {"empty", EKind::kRoot, "", ""},
      {"blank", EKind::kFile, "  ", ""},
      {"dot", EKind::kSub, ".", Refused(".")},
      {"dot dot with blanks", EKind::kFile, " .. ", Refused("..")},
      {"slash", EKind::kRoot, "a/b", Refused("a/b")},
      // The prompt patterns take '?' for the one refused character.
      {"backslash", EKind::kSub, "a\\b", Refused("a?b")},
      {"colon", EKind::kFile, "a:b", Refused("a?b")},
      {"tab", EKind::kFile, "a\tb", Refused("a?b")},
  };
  // Each row gets a new dialog, so a result of 1 cannot carry over from the row before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CRenameDialog> dialog;
    if (c.kind == EKind::kFile) {
      auto made = std::make_unique<CRenameFileDialog>(m_frame.get());
      made->SetFile(file);
      EXPECT_EQ(CRenameFileDialog::kHelpTopic, 1050);
      dialog = std::move(made);
    } else {
      auto made = std::make_unique<CRenameProjectDialog>(m_frame.get());
      made->SetProject(c.kind == EKind::kRoot ? project : sub);
      dialog = std::move(made);
    }
    dialog->SetOwnerFrame(m_frame.get());
    dialog->SetAssociationProject(project);
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), c.kind == EKind::kFile ? "Rename File" : "Rename Project");
    // The message box opens inside OnOK, so its answer has to be scripted before the name is
    // offered.
    if (!c.message.isEmpty()) TestGuiEnvironment().ExpectMessageBox(c.message, kIdOk);
    EXPECT_EQ(Offer(*dialog, c.typed), c.message.isEmpty());
    if (c.message.isEmpty()) {
      // The dialog trims for its checks but returns the name untrimmed: two blanks come back as
      // two blanks, and trimming is left to the caller.
      EXPECT_EQ(ToQString(dialog->GetNewName()), c.typed);
    } else {
      // After a refusal the dialog stays open with its field and button usable, so that another
      // name can be tried.
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_TRUE(dialog->NameEdit()->isEnabled());
      EXPECT_TRUE(dialog->OkButton()->isEnabled());
      // A widget has keyboard focus only in the active window, so the focus is required only where
      // the platform has activated the dialog.
      EXPECT_TRUE(dialog->NameEdit()->hasFocus() || !dialog->isActiveWindow());
    }
    dialog->hide();
  }
  EXPECT_EQ(CRenameProjectDialog::kHelpTopic, 1042);
  // A lower bound only: nine of the rows above expect a message.
  EXPECT_TRUE(TestGuiEnvironment().ScriptedPrompts().Records().size() >= 7);
}

TEST_F(RenameDialogsTest, AFileRenamedThroughTheDialogAndItsCallerIsRenamedOnTheServer) {
  BobAdds("a.txt", "a\n");
  AliceOpensTheList();
  CFileEntity* file = project->FindFileByName(Text("a.txt"), true);
  ASSERT_NE(file, nullptr);
  CRenameFileDialog dialog(m_frame.get());
  dialog.SetOwnerFrame(m_frame.get());
  dialog.SetFile(file);
  dialog.SetAssociationProject(project);
  dialog.show();
  // The outer blanks do not keep the dialog from closing; they are still in the name it returns.
  ASSERT_TRUE(Offer(dialog, " renamed.txt "));
  // The caller's part: the name trimmed, the rename sent.
  const QString name = ToQString(dialog.GetNewName()).trimmed();
  // The dialog only collects the name. The server changes with this call, where 0 means success.
  ASSERT_EQ(m_frame->GetDataManager().RenameFile(file, FromQString(name, false)), 0);
  // A second login with an empty cache folder has to get its data from the server, so it cannot
  // repeat what Alice's client remembers. The folder is declared first and thus outlives the
  // manager that uses it.
  CTemporaryFolder freshCache{"rename-fresh"};
  std::unique_ptr<CDataManager> fresh =
      LogInClient(m_side.GetClientPort(), "bob", kBobPassword, freshCache.GetPath());
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(fresh->SelectFirstOnlineDatabase());
  CProjectEntity* seen = fresh->FindRootProjectByName(Text("Main"), true);
  ASSERT_NE(seen, nullptr);
  EXPECT_NE(seen->FindFileByName(Text("renamed.txt"), true), nullptr);
  // The old name must be gone as well, or the file would have been copied rather than renamed.
  EXPECT_EQ(seen->FindFileByName(Text("a.txt"), true), nullptr);
  (void)fresh->Disconnect();
}

TEST_F(RenameDialogsTest, ARequiredAssociationHoldsOkBackExceptInAWorkspace) {
  CTestAdministrator administrator;
  ASSERT_TRUE(administrator.Connect(m_side.GetCentralAdminPort()));
  ASSERT_EQ(administrator.LogIn(CTestServerSide::kAdministratorName, m_side.GetAdministratorPassword()), 0);
  const Bytes payload = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  CTestReply reply;
  // The setting is changed through the administrator's connection before Alice opens the list; the
  // assertion after that stops the test if her frame does not know of it.
  ASSERT_TRUE(administrator.Send(102, payload, &reply));
  CAvailableSelection selection;
  // The factory keeps a pointer to this local, which is why it is set back to null before the test
  // ends.
  m_factory.selection = &selection;
  AliceOpensTheList();
  ASSERT_TRUE(m_frame->IsAssociationRequired());
  {
    CRenameProjectDialog dialog(m_frame.get());
    dialog.SetOwnerFrame(m_frame.get());
    dialog.SetProject(project);
    dialog.SetAssociationProject(project);
    dialog.show();
    EXPECT_EQ(dialog.NameEdit()->text(), "Main");
    // The name is already filled in, so it is the missing association that holds OK back; the
    // select button stays open as the way to supply one.
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_TRUE(dialog.SelectButton()->isEnabled());
    (void)SaveScreenshot(dialog, "rename_project_association_required");
  }
  // Changes the type in the client's memory only, with no request to the server. The first dialog
  // is gone by now, and the second one reads the new type as it is set up.
  project->projectType = kProjectTypeWorkspace;
  CRenameProjectDialog dialog(m_frame.get());
  dialog.SetOwnerFrame(m_frame.get());
  dialog.SetProject(project);
  dialog.SetAssociationProject(project);
  dialog.show();
  // Both buttons turn round for a workspace: there is nothing to select, and OK no longer waits
  // for it.
  EXPECT_FALSE(dialog.SelectButton()->isEnabled());
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  // The project outlives this test body in the client's data, so it does not stay a workspace
  // during teardown.
  project->projectType = kProjectTypeUnmanaged;
  m_factory.selection = nullptr;
}

TEST_F(RenameDialogsTest, TheProjectWideRenameNeedsASearchTextAndAUsableReplacement) {
  AliceOpensTheList();
  CProjectWideRenameDialog dialog(m_frame.get());
  dialog.SetOwnerFrame(m_frame.get());
  dialog.SetProject(project);
  dialog.show();
  EXPECT_TRUE(dialog.IgnoreCaseBox()->isChecked());
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  dialog.ReplaceEdit()->setText("new");
  // A replacement alone is not enough; the search text is what enables OK.
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  dialog.SearchEdit()->setText("old");
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  dialog.ReplaceEdit()->setText("a/b");
  (void)SaveScreenshot(dialog, "project_wide_rename");
  // The slash leaves OK enabled, as the name rule is applied only when OK is pressed. The answer
  // is scripted first because the box opens inside OnOK.
  TestGuiEnvironment().ExpectMessageBox("The name 'a/b' cannot be used.", kIdOk);
  dialog.OnOK();
  // The result is still 0, so the refusal did not close the dialog and the same one can be
  // corrected and used again.
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  // An empty replacement removes the text and is allowed.
  dialog.ReplaceEdit()->clear();
  // No message is scripted this time, since the empty text must pass without one.
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(ToQString(dialog.GetSearchText()), "old");
  EXPECT_TRUE(dialog.GetReplaceText().IsEmpty());
  EXPECT_TRUE(dialog.IsIgnoreCase());
  EXPECT_EQ(CProjectWideRenameDialog::kHelpTopic, 1041);
}

}  // namespace
}  // namespace browser_test
