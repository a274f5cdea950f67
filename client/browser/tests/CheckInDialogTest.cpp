// The check-in and check-out dialogs over a frame logged in against a
// scripted connection point server whose global options the tests choose:
// the enabling rules of "&Check In" (association required, option 66,
// disconnected), check box 3104 and option 96, the captions and help
// contexts, and the check-out dialog's opening state.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <vector>

#include "client/app/ChangeSetSelection.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/CheckInDialog.h"
#include "client/browser/CheckoutProjectDialog.h"
#include "client/data/ChangeSet.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/ApplicationOptions.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "support/ClientPeerLogIn.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

using client_test::Bytes;

// Stands in for the change set picker: RunSelection opens no window and returns whatever the test
// put in chosen. The pointer is borrowed, so the change set has to outlive the dialog that
// receives it.
class CChoosingSelection : public CChangeSetSelection {
 public:
  bool HasChangeSets() override { return available; }
  CChangeSet* RunSelection(QWidget* /*owner*/) override { return chosen; }
  // Nothing chosen gives an empty name, so the accessor can be called before a test sets chosen.
  CCoreString GetSelectionName() override { return chosen != nullptr ? chosen->name : CCoreString(); }
  bool available = true;
  CChangeSet* chosen = nullptr;
};

// Hands out a pointer to its own member, so the test and the dialog share one selection. A test
// changes m_factory.selection and the dialog sees it at its next call.
class CSelectionFactory : public CClientWindowFactory {
 public:
  CChangeSetSelection* GetChangeSetSelection() override { return &selection; }
  CChoosingSelection selection;
};

// Flags of the global options reply: 64 workspaces, 65 explicit log-in,
// 66 check-in comments, 67 change-set association.
struct CGlobalFlags {
  // Both flags start false; LogIn turns comments into byte 2 and association into byte 3 of the
  // scripted reply.
  bool comments = false;
  bool association = false;
};

class CheckInDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterClientStrings();
    RegisterGuiResources();
    RegisterBrowserStrings();
  }
  void TearDown() override {
    // There is no frame if the peer failed to start, since LogIn then returns before MakeFrame.
    // Otherwise the manager drops its pointer to the frame and disconnects while the peer still
    // runs to answer.
    if (m_frame != nullptr) {
      m_frame->GetDataManager().SetFrame(nullptr);
      (void)m_frame->GetDataManager().Disconnect();
    }
    m_frame.reset();
    m_peer.Stop();
    // Handles events still queued after the frame is gone, so that none carries over into the next
    // test.
    ProcessPosted();
  }

  void MakeFrame() {
    auto manager = std::make_unique<CClientDataManager>();
    // The raw pointer is taken before the move, which leaves the unique_ptr empty.
    m_manager = manager.get();
    m_frame = std::make_unique<CMainFrame>(&m_factory, std::move(manager));
  }
  // A frame logged in to the scripted server with those global options.
  void LogIn(CGlobalFlags flags) {
    ASSERT_TRUE(m_peer.Start());
    m_peer.Answer(ToWire(ETransactionType::kUserLogIn),
                  {ToWire(ETransactionType::kUserLogInReply), client_test::LogInReply(0, 42, "Alice", "CP One")});
    // The bytes stand for options 64 to 68 in order, so {false, true} becomes 0, 0, 0, 1, 0:
    // association required, comments not.
    const Bytes bytes = {0, 0, static_cast<uint8_t>(flags.comments ? 1 : 0),
                         static_cast<uint8_t>(flags.association ? 1 : 0), 0};
    m_peer.Answer(ToWire(ETransactionType::kGetGlobalOptions),
                  {ToWire(ETransactionType::kGetGlobalOptionsReply), client_test::GlobalOptionsReply(bytes, 1, "corp")});
    m_peer.AnswerStatus(ToWire(ETransactionType::kUserLogOut), 1);
    MakeFrame();
    ASSERT_TRUE(m_manager->SetServerAddress("127.0.0.1"));
    // The port is known once the peer has started, which is why Start comes first.
    ASSERT_TRUE(m_manager->SetServerPort(m_peer.GetPort()));
    ASSERT_TRUE(m_manager->Connect());
    ASSERT_EQ(m_manager->LogIn("alice", "secret"), 0);
    ASSERT_TRUE(m_frame->IsConnected());
  }
  // The dialog opened (its OnInitDialog run) over the frame.
  void Open(CClientNonResizableDialog& dialog) {
    // The owner frame is set before show, because OnInitDialog runs on showing and the opening
    // state depends on that frame's connection and options.
    dialog.SetOwnerFrame(m_frame.get());
    dialog.show();
    ProcessPosted();
  }

  CTemporaryFolder m_folder{"browser-dialogs"};
  // Declared after m_folder because its initialiser needs the folder's path. Options stored by a
  // test end up in the temporary folder.
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
  CScriptedPeer m_peer{CCommSocketClient::kConnectionClass};
  CSelectionFactory m_factory;
  // Borrowed from the frame: null until MakeFrame, and not to be used once m_frame is reset.
  CClientDataManager* m_manager = nullptr;
  std::unique_ptr<CMainFrame> m_frame;
};

// MakeFrame without LogIn leaves the frame disconnected. Project and file are set in all three
// rounds, so it is the caption id that decides which name is shown; template 4029 appears twice
// with different captions and help contexts.
TEST_F(CheckInDialogTest, DisconnectedEveryButtonIsDisabledAndCaptionsAndHelpFollowTheDialog) {
  MakeFrame();
  CProjectEntity project;
  project.name = "Alpha";
  CFileEntity file;
  file.name = "main.cpp";
  struct CCase {
    int templateId;
    int captionId;
    const char* caption;
    int help;
  };
  const std::vector<CCase> cases = {{4029, 8147, "Check In File main.cpp", 1020},
                                    {4029, 8152, "Check In Selected Files", 1036},
                                    {4030, 8153, "Check In Project Alpha", 1022}};
  for (const CCase& test : cases) {
    SCOPED_TRACE(test.caption);
    CCheckInDialog dialog(test.templateId);
    dialog.SetProject(&project);
    dialog.SetFile(&file);
    dialog.SetCaptionId(test.captionId);
    Open(dialog);
    EXPECT_EQ(dialog.windowTitle(), test.caption);
    EXPECT_EQ(dialog.HelpContext(), test.help);
    // Cancel and Help are in the list too, so a disconnected dialog is left with close().
    for (QPushButton* button : {dialog.OkButton(), dialog.CancelButton(), dialog.HelpButton(), dialog.SelectButton()}) {
      EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    }
    dialog.close();
  }
}

TEST_F(CheckInDialogTest, WithAnAssociationRequiredCheckInWaitsForAChangeSetWhateverTheDescription) {
  LogIn({false, true});
  CChangeSet set;
  set.name = "Sprint 12";
  CProjectEntity project;
  project.name = "Alpha";
  CCheckInDialog dialog(CCheckInDialog::kProjectTemplate);
  dialog.SetProject(&project);
  Open(dialog);
  EXPECT_EQ(dialog.AssociationField()->FullText(), "<< Change Set Selection Required >>");
  EXPECT_TRUE(dialog.SelectButton()->isEnabled());
  // Real key events are sent, so the check behind a text change runs. The typed text alone must
  // not enable the button here.
  QTest::keyClicks(dialog.DescriptionEdit(), "Fixed the parser");
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  (void)SaveScreenshot(dialog, "check_in_dialog_4030_change_set_required");
  // The double returned null until now; with a set chosen, the selection handler stores it and
  // enables the button without further typing.
  m_factory.selection.chosen = &set;
  dialog.OnSelectChangeSet();
  EXPECT_EQ(dialog.GetChangeSet(), &set);
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  dialog.close();
}

TEST_F(CheckInDialogTest, WithOption66CheckInFollowsTheDescriptionAndReturnStaysInIt) {
  LogIn({true, false});
  // Set before Open, because the button's state is checked straight after the dialog opens.
  m_factory.selection.available = false;
  CCheckInDialog dialog(CCheckInDialog::kFilesTemplate);
  dialog.SetCaptionId(CCheckInDialog::kCaptionSelectedFiles);
  Open(dialog);
  EXPECT_EQ(dialog.AssociationField()->FullText(), "No Change Set Selected");
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  EXPECT_FALSE(dialog.SelectButton()->isEnabled());
  QTest::keyClicks(dialog.DescriptionEdit(), "a");
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  // The OK button is enabled at this point, so a Return that reached it would close the dialog.
  // Staying visible shows that the edit kept the key.
  QTest::keyClick(dialog.DescriptionEdit(), Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  QTest::keyClicks(dialog.DescriptionEdit(), "second line");
  (void)SaveScreenshot(dialog, "check_in_dialog_4029_no_change_set");
  dialog.DescriptionEdit()->clear();
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  // The check box belongs to the project template; the next test sees it there.
  EXPECT_FALSE(dialog.AddNewBox()->isVisible());
  dialog.close();
}

TEST_F(CheckInDialogTest, CheckBox3104StartsFromOption96AndWritesItBackOnOk) {
  LogIn({false, false});
  ASSERT_TRUE(m_frame->GetClientOptions()->SetBoolean(kOptionAddNewAfterCheckIn, true));
  CCheckInDialog dialog(CCheckInDialog::kProjectTemplate);
  Open(dialog);
  EXPECT_TRUE(dialog.AddNewBox()->isVisible());
  EXPECT_TRUE(dialog.AddNewBox()->isChecked());
  // The option was stored as true, so unticking the box makes a write on OK visible.
  dialog.AddNewBox()->setChecked(false);
  // A description of 10,000 characters over CR LF lines comes back whole.
  const QString description = QString(5000, 'x') + "\r\n" + QString(4998, 'y');
  dialog.DescriptionEdit()->setPlainText(description);
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_FALSE(dialog.GetAddNewAfterCheckIn());
  // Compared with the edit's text, not with the string put in: the edit turns CR LF into one line
  // feed, so 10,000 characters come back as 9,999.
  EXPECT_EQ(ToQString(dialog.GetComment()), dialog.DescriptionEdit()->toPlainText());
  EXPECT_EQ(dialog.GetComment().GetLength() > 9000, true);
  // Starts as true, so the false below can come from the stored option alone.
  bool stored = true;
  ASSERT_TRUE(m_frame->GetClientOptions()->GetBoolean(kOptionAddNewAfterCheckIn, stored));
  EXPECT_FALSE(stored);
}

// The association option is on and the double has change sets to offer, yet projectType 3 switches
// the requirement off: the button stays disabled and a description is enough for OK.
TEST_F(CheckInDialogTest, AProjectInsideAWorkspaceNeverOffersTheChangeSetButton) {
  LogIn({false, true});
  CProjectEntity workspace;
  workspace.projectType = 3;
  CCheckInDialog dialog(CCheckInDialog::kProjectTemplate);
  dialog.SetProject(&workspace);
  Open(dialog);
  EXPECT_FALSE(dialog.SelectButton()->isEnabled());
  QTest::keyClicks(dialog.DescriptionEdit(), "x");
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  dialog.close();
}

TEST_F(CheckInDialogTest, TheCheckOutDialogOpensWithAllFilesAndShowsTheProjectAndItsFolder) {
  LogIn({false, false});
  CProjectEntity project;
  project.name = "Alpha";
  project.effectiveWorkingFolder = "/home/alice/work/Alpha/";
  CCheckoutProjectDialog dialog;
  dialog.SetProject(&project);
  Open(dialog);
  EXPECT_EQ(dialog.PatternEdit()->text(), "*.*");
  EXPECT_EQ(dialog.ProjectField()->FullText(), "Alpha");
  EXPECT_EQ(dialog.WorkingFolderField()->FullText(), "/home/alice/work/Alpha/");
  (void)SaveScreenshot(dialog, "check_out_dialog");
  dialog.PatternEdit()->setText("*.cpp");
  dialog.OnOK();
  // OnOK takes over the edited text, so the pattern is read after it.
  EXPECT_EQ(ToQString(dialog.GetFilePattern()), "*.cpp");
}

}  // namespace
