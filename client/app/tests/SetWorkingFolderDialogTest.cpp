// The set-working-folder dialog over a frame: what it opens with, the
// folder check of a typed path, the chooser and its cancel.
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include "ClientAppFixture.h"
#include "client/app/SetWorkingFolderDialog.h"
#include "client/data/ProjectEntity.h"
#include "foundation/PathHelpers.h"
#include "gui/StaticField.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"

namespace client_app_test {
namespace {

class SetWorkingFolderTest : public ClientAppTest {
 protected:
  void SetUp() override {
    ClientAppTest::SetUp();
    (void)MakeFrame();
    m_project.name = "Proj";
    // The trailing slash matters: the chooser test compares the edit with this text as it stands
    // and builds its chosen path by appending a bare name to it.
    m_project.effectiveWorkingFolder = CCoreString((m_root + "/inherited/Proj/").toStdString().c_str());
    // The folder has to exist on disk because the chooser is opened on it. A failed assertion here
    // is fatal, so the test body does not run.
    ASSERT_TRUE(QDir().mkpath(m_root + "/inherited/Proj"));
  }
  // The dialog shown for the project.
  std::unique_ptr<CSetWorkingFolderDialog> Open() {
    auto dialog = std::make_unique<CSetWorkingFolderDialog>(m_frame.get());
    dialog->SetOwnerFrame(m_frame.get());
    // The dialog is handed the address of the fixture's project, so a test sets the project's
    // fields before calling Open.
    dialog->SetProject(&m_project);
    dialog->show();
    ProcessPosted();
    return dialog;
  }
  static bool ButtonsEnabled(const CSetWorkingFolderDialog& dialog) {
    return dialog.OkButton()->isEnabled() && dialog.CancelButton()->isEnabled() && dialog.HelpButton()->isEnabled();
  }

  // Must stay declared before m_root, whose initialiser reads the path; members are initialised in
  // declaration order.
  CTemporaryFolder m_temp{"working-folder"};
  QString m_root = QDir::cleanPath(QString::fromStdString(m_temp.GetPath()));
  CProjectEntity m_project;
};

TEST_F(SetWorkingFolderTest, AnInheritedFolderOpensEmptyAndAnEmptyEditIsAccepted) {
  std::unique_ptr<CSetWorkingFolderDialog> dialog = Open();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Set Working Folder"));
  EXPECT_EQ(dialog->Field()->text(), QStringLiteral("Specify the working folder for Proj"));
  EXPECT_TRUE(dialog->Edit()->text().isEmpty());
  (void)SaveScreenshot(*dialog, "set_working_folder");
  // No message box is expected here: an empty edit passes without the folder check complaining,
  // and the result is the empty folder.
  dialog->OnOK();
  EXPECT_EQ(dialog->result(), 1);
  EXPECT_TRUE(dialog->GetFolder().IsEmpty());
}

TEST_F(SetWorkingFolderTest, TheOwnFolderIsShownAndClearingItReturnsTheEmptyFolder) {
  m_project.ownWorkingFolder = CCoreString((m_root + "/own/").toStdString().c_str());
  std::unique_ptr<CSetWorkingFolderDialog> dialog = Open();
  EXPECT_EQ(dialog->Edit()->text(), m_root + "/own/");
  dialog->Edit()->clear();
  dialog->OnOK();
  EXPECT_EQ(dialog->result(), 1);
  EXPECT_TRUE(dialog->GetFolder().IsEmpty());
}

// A refused path must leave the dialog usable, while an accepted one ends it with the path exactly
// as typed. The third case is never created on disk, so a folder that does not exist yet is
// accepted.
TEST_F(SetWorkingFolderTest, ATypedFolderGoesThroughTheFramesCheck) {
  const QString program = QDir::cleanPath(ToQString(GetModuleFolder()));
  struct Case {
    QString typed;
    QString message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"rel/path", "The drive specified in 'rel/path' could not be found."},
      {program + "/inside", "The folder '*' is in the installation folder and cannot be used."},
      {m_root + "/not/yet/made", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // A fresh dialog for each case keeps the result and button states of one case out of the next.
    std::unique_ptr<CSetWorkingFolderDialog> dialog = Open();
    dialog->Edit()->setText(c.typed);
    // The expectation has to be in place before OnOK, because the box comes up during that call.
    if (!c.message.isEmpty()) TestGuiEnvironment().ExpectMessageBox(c.message, kIdOk);
    dialog->OnOK();
    if (c.message.isEmpty()) {
      EXPECT_EQ(dialog->result(), 1);
      // No slash is added to a typed path, unlike one picked in the chooser.
      EXPECT_EQ(ToQString(dialog->GetFolder()), c.typed);
    } else {
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_TRUE(ButtonsEnabled(*dialog));
      // The refused text stays out of GetFolder, so a caller cannot pick it up by mistake.
      EXPECT_TRUE(dialog->GetFolder().IsEmpty());
    }
  }
}

TEST_F(SetWorkingFolderTest, TheChooserStartsAtTheInheritedFolderAndACancelShowsIt) {
  std::unique_ptr<CSetWorkingFolderDialog> dialog = Open();
  const QString effective = ToQString(m_project.effectiveWorkingFolder);
  // Registered ahead of OnBrowse, since the handler has to act while the chooser is open.
  TestGuiEnvironment().ExpectDialog("BrowseForFolder", [](QDialog& shown) {
    EXPECT_EQ(shown.windowTitle(), QStringLiteral("Select working folder for 'Proj'."));
    shown.reject();
  });
  dialog->OnBrowse();
  // The edit was empty before, as the project has no folder of its own; cancelling fills in the
  // inherited one.
  EXPECT_EQ(dialog->Edit()->text(), effective);

  // A chosen folder that passes the check replaces it.
  const QString chosen = effective + "chosen";
  // Created first so that the file system model can give a valid index for it.
  ASSERT_TRUE(QDir().mkpath(chosen));
  TestGuiEnvironment().ExpectDialog("BrowseForFolder", [chosen](QDialog& shown) {
    auto* model = shown.findChild<QFileSystemModel*>();
    // "listView" is the object name Qt's own file dialog gives its list, so the lookup depends on
    // the Qt-drawn chooser.
    auto* list = shown.findChild<QListView*>(QStringLiteral("listView"));
    // A fatal assertion inside the lambda leaves only the lambda, not the test.
    ASSERT_NE(model, nullptr);
    ASSERT_NE(list, nullptr);
    list->setCurrentIndex(model->index(chosen));
    shown.accept();
  });
  dialog->OnBrowse();
  // The chooser's path gains a closing slash: ".../Proj/chosen" becomes ".../Proj/chosen/".
  EXPECT_EQ(dialog->Edit()->text().toStdString(), (chosen + "/").toStdString());
  dialog->OnOK();
  EXPECT_EQ(ToQString(dialog->GetFolder()), chosen + "/");
}

TEST_F(SetWorkingFolderTest, CancelEndsWithTwoAndItsButtonsDisabled) {
  std::unique_ptr<CSetWorkingFolderDialog> dialog = Open();
  dialog->OnCancel();
  // Cancel reports 2, not QDialog::Rejected, which is 0, so callers cannot test for Qt's own
  // value.
  EXPECT_EQ(dialog->result(), 2);
  EXPECT_FALSE(dialog->OkButton()->isEnabled());
}

}  // namespace
}  // namespace client_app_test
