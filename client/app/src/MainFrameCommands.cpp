// The main frame's own commands of the Options, View and Help tabs and the
// rest of the Network tab: each opens a dialog or does a small local
// action; none sends anything.
#include <QPointer>

#include "client/app/AboutDialog.h"
#include "client/app/BaseView.h"
#include "client/app/ClientChangePasswordDialog.h"
#include "client/app/ClientCommandDialog.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/FilePathsDialog.h"
#include "client/app/FileVersionCacheDialog.h"
#include "client/app/MainDisplay.h"
#include "client/app/MainFrame.h"
#include "client/app/ResourceNormalizationOptionsDialog.h"
#include "foundation/Options.h"
#include "gui/GuiFunctions.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kStringResetPositionsQuestion = 8171;
constexpr int32_t kStringHelpNotInstalled = 8806;
constexpr int32_t kHelpTopicFrame = 1040;
constexpr int32_t kHelpTopicContents = 1000;

// Runs dialog with frame as its owner frame.
int RunFrameDialog(CMainFrame& frame, CClientNonResizableDialog& dialog) {
  dialog.SetOwnerFrame(&frame);
  return GuiEnvironment().Prompts().RunDialog(dialog);
}

}  // namespace

// The table must exist before this is called, since it is dereferenced unchecked. The state
// functions capture the frame and read its members when the table asks for them, so a change to
// m_commandsEnabled or the connection needs no new registration. It also means the table must not
// call them once the frame is gone.
void CMainFrame::AddGlobalCommands() {
  CCommandTable& table = *GetCommandTable();
  const auto enabled = [this] { return CCommandState{m_commandsEnabled, false}; };
  const auto always = [] { return CCommandState{true, false}; };
  // Builds a state function for one id. The inner lambda copies id, so it stays valid after this
  // call returns, and it asks the factory each time for the dialog that belongs to the command.
  const auto withWindow = [this](int id) {
    return [this, id] { return CCommandState{m_commandsEnabled && FactoryDialog(id) != nullptr, false}; };
  };
  table.Add(kCommandFilePaths, [this] { OnFilePathsOptions(); }, enabled, kCommandFilePaths);
  table.Add(kCommandFileVersionCache, [this] { OnFileVersionCacheOptions(); }, enabled, kCommandFileVersionCache);
  table.Add(
      kCommandResourceNormalization, [this] { OnResourceNormalizationOptions(); }, enabled,
      kCommandResourceNormalization);
  // Both ids share one handler and differ only in the number they pass on. The id is captured by
  // value because the loop variable ends with each pass.
  for (const int id : {kCommandMergeEditorOptions, kCommandColorProfiles}) {
    table.Add(id, [this, id] { (void)OnFactoryCommand(id); }, withWindow(id), id);
  }
  table.Add(
      kCommandCompareExternalFiles, [this] { (void)OnCompareExternalFiles(); },
      [this] {
        // Three conditions must hold together: commands enabled, a connection, and a factory that
        // supplies this dialog. The two commands in the loop above do not need the connection.
        return CCommandState{
            m_commandsEnabled && IsConnected() && FactoryDialog(kCommandCompareExternalFiles) != nullptr, false};
      },
      kCommandCompareExternalFiles);
  // m_commandsEnabled plays no part in this state; the connection and the server's global option
  // decide it. OnChangePassword tests the same two conditions again.
  table.Add(
      kCommandChangePassword, [this] { OnChangePassword(); },
      [this] { return CCommandState{IsConnected() && m_globalOptions.GetAllowPasswordChange(), false}; },
      kCommandChangePassword);
  table.Add(
      kCommandSetupVeltmark, [this] { OnSetupVeltmark(); },
      [this] { return CCommandState{IsConnected() && (m_veltmark.IsDllLoaded() || m_veltmark.IsInstalled()), false}; },
      kCommandSetupVeltmark);
  table.Add(
      kCommandResetViewPositions, [this] { (void)OnResetViewPositions(); },
      [this] { return CCommandState{IsConnected() && GetOptions() != nullptr, false}; }, kCommandResetViewPositions);
  table.Add(kCommandHelp, [this] { (void)OnHelp(); }, always, kCommandHelp);
  // This second id runs the same handler. It is also the id that OnHelp posts to a pane's own
  // table.
  table.Add(kHelpCommandId, [this] { (void)OnHelp(); }, always, kCommandHelp);
  table.Add(kCommandHelpContents, [this] { (void)OnHelpContents(); }, always, kCommandHelpContents);
  table.Add(
      kCommandSupportMail, [this] { (void)OnSupportMail(); },
      [this] { return CCommandState{!m_supportAddress.empty(), false}; }, kCommandSupportMail);
  table.Add(kCommandAbout, [this] { OnAbout(); }, always, kCommandAbout);
}

// Gives null both without a factory and when the factory has no dialog for the id, so callers need
// just one test. Callers here run the returned dialog but do not delete it.
CClientCommandDialog* CMainFrame::FactoryDialog(int commandId) const {
  return m_factory != nullptr ? m_factory->GetCommandDialog(commandId) : nullptr;
}

void CMainFrame::OnFilePathsOptions() {
  CFilePathsDialog dialog(this);
  (void)RunFrameDialog(*this, dialog);
}

void CMainFrame::OnFileVersionCacheOptions() {
  CFileVersionCacheDialog dialog;
  (void)RunFrameDialog(*this, dialog);
}

void CMainFrame::OnResourceNormalizationOptions() {
  CResourceNormalizationOptionsDialog dialog(this);
  (void)RunFrameDialog(*this, dialog);
}

// Returns false only when there is no dialog to run. The dialog's own result is dropped, so true
// says that it ran, not that the user accepted it.
bool CMainFrame::OnFactoryCommand(int commandId) {
  CClientCommandDialog* window = FactoryDialog(commandId);
  if (window == nullptr) return false;
  (void)window->Run(*this);
  return true;
}

bool CMainFrame::OnCompareExternalFiles() {
  CClientCommandDialog* window = FactoryDialog(kCommandCompareExternalFiles);
  if (window == nullptr) return false;
  // The view may be destroyed while the dialog runs. QPointer then turns null, and the second test
  // below skips the call on it.
  QPointer<CBaseView> view(m_projectView);
  // Commands and view input go off before Run and come back after it, so the frame's commands that
  // test this flag cannot be started beside the open comparison dialog.
  m_commandsEnabled = false;
  if (view != nullptr) view->EnableInput(false);
  (void)window->Run(*this);
  m_commandsEnabled = true;
  if (view != nullptr) view->EnableInput(true);
  return true;
}

void CMainFrame::OnChangePassword() {
  // Tested again here because the command's state may have been read earlier, and the connection
  // or the option can have changed since.
  if (!IsConnected() || !m_globalOptions.GetAllowPasswordChange()) return;
  CClientChangePasswordDialog dialog(this);
  (void)RunFrameDialog(*this, dialog);
}

bool CMainFrame::OnResetViewPositions() {
  COptions* options = GetOptions();
  // Any answer but Yes leaves the options untouched, including the 0 that ShowMessageResource
  // gives for an empty text. The result after a Yes is that of Save alone.
  if (options == nullptr ||
      ShowMessageResource(this, kStringResetPositionsQuestion, kMbYesNo | kMbIconError) != kIdYes) {
    return false;
  }
  (void)options->ResetWindowPositions();
  return options->Save();
}

// True means the topic was shown. Otherwise the user has already been told that help is not
// installed, so callers need no message of their own.
bool CMainFrame::ShowHelpPage(int32_t topic) {
  if (ShowHelpTopic(topic)) return true;
  (void)ShowMessageResource(this, kStringHelpNotInstalled, kMbIconInformation);
  return false;
}

bool CMainFrame::OnHelp() {
  if (m_display != nullptr && m_display->GetHostedPane() != nullptr) {
    // A pane without a table of its own finds the frame's, whose 9 would
    // come back here.
    CCommandTable* table = CCommandTable::FindCommandTable(m_display->GetHostedPane());
    // Help goes to the hosted pane only when the pane has a table other than the frame's. In the
    // other cases the frame's own topic is shown.
    if (table != nullptr && table != GetCommandTable()) {
      table->Post(kHelpCommandId);
      return true;
    }
  }
  return ShowHelpPage(kHelpTopicFrame);
}

bool CMainFrame::OnHelpContents() { return ShowHelpPage(kHelpTopicContents); }

bool CMainFrame::OnSupportMail() {
  // The same condition disables the menu entry, but a direct call must not open a mail without a
  // recipient.
  if (m_supportAddress.empty()) return false;
  return ComposeMailMessage(CCoreString(m_supportAddress.c_str()), CCoreString(), CCoreString());
}

void CMainFrame::OnAbout() {
  CAboutDialog dialog(this);
  (void)RunFrameDialog(*this, dialog);
}
