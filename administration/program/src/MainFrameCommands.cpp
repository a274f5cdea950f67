// The main frame's commands on the dialogs, the editing lock, this
// computer's servers, the view positions and the support mail.
#include <utility>

#include "administration/program/MainFrame.h"
#include "gui/GuiFunctions.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kEditLockRefusedString = 6263;
constexpr int32_t kResetPositionsString = 6038;
// The sum is 4 + 16 + 256. The last part makes No the default button, so a hasty Enter changes
// nothing.
constexpr uint32_t kTypeYesNoErrorNo = kMbYesNo | kMbIconError | kMbDefButton2;  // 276

struct CLocalServerTexts {
  int32_t question;  // 0: none
  int32_t progress;
  int32_t failure;
  bool logInAfter;
};

// Remove and stop ask first and never lead to a log-in; place and start do the reverse. A value
// outside the four gives zeros, which means no question.
CLocalServerTexts TextsOf(ELocalServerCommand command) {
  switch (command) {
    case ELocalServerCommand::kPlace:
      return {0, 6218, 6245, true};
    case ELocalServerCommand::kRemove:
      return {6185, 6223, 6247, false};
    case ELocalServerCommand::kStartAll:
      return {0, 6225, 6250, true};
    case ELocalServerCommand::kStopAll:
      return {6229, 6226, 6252, false};
  }
  return {0, 0, 0, false};
}

// What a local-server command's work tells its end.
struct CLocalServerOutcome {
  // Both values are gathered in the work half, so the end half needs no further request before
  // deciding about a log-in.
  bool succeeded = false;
  bool centralRunsHere = false;
};

}  // namespace

// A second dialog under the same id replaces the first.
void CMainFrame::SetCommandDialog(int id, std::function<void()> dialog) { m_commandDialogs[id] = std::move(dialog); }

void CMainFrame::TrackCommandPopup(int position, const QPoint& global, QWidget* owner, CCommandTable& table) {
  // Brings the command states up to date before the menu opens, so it doesn't offer entries by an
  // old state.
  table.UpdateAll();
  const int chosen = TrackPopupMenu(kSystemViewMenu, position, global.x(), global.y(), owner, owner, kTrackReturnCommand);
  // 0 means the menu was closed without a choice.
  if (chosen != 0) {
    table.Post(chosen);
  }
}

void CMainFrame::OnLockedDialog(int id) {
  // An id without a dialog still goes through the lock and its release, with an empty function in
  // between.
  const auto dialog = m_commandDialogs.find(id);
  RunWithUserEditLock(dialog != m_commandDialogs.end() ? dialog->second : std::function<void()>());
}

void CMainFrame::OnDialogCommand(int id) {
  const auto dialog = m_commandDialogs.find(id);
  if (dialog != m_commandDialogs.end() && dialog->second) {
    dialog->second();
  }
}

// Takes the server's editing lock, runs the dialog in the end half of that request, and then gives
// the lock back with a second request whose answer is ignored. Does nothing when disconnected or
// when another request is running.
void CMainFrame::RunWithUserEditLock(std::function<void()> dialog) {
  if (!IsConnected() || GuiEnvironment().Requests().IsBusy()) {
    return;
  }
  (void)GuiEnvironment().Requests().Run<uint8_t>(
      this, [this] { return m_comms.BeginUserEdit(); },
      [this, dialog](uint8_t granted) {
        if (granted == 0) {
          (void)ShowMessageResource(kEditLockRefusedString, kMbIconError);
          return;
        }
        if (dialog) {
          dialog();
        }
        // A connection gone meanwhile has taken the lock with it.
        if (IsConnected() && !GuiEnvironment().Requests().IsBusy()) {
          (void)GuiEnvironment().Requests().Run<uint8_t>(
              this, [this] { return m_comms.EndUserEdit(); }, [](uint8_t) {});
        }
      });
}

void CMainFrame::OnLocalServerCommand(ELocalServerCommand command) {
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (runner.IsBusy()) {
    return;
  }
  const CLocalServerTexts texts = TextsOf(command);
  // Asked just when the command would stop a running central server here while logged in. After
  // Yes, LogOut disconnects before the work begins; any other answer leaves everything as it was.
  if (texts.question != 0 && IsConnected() && m_monitor->Last().centralRunning) {
    if (ShowMessageResource(texts.question, kTypeYesNoErrorNo) != kIdYes) {
      return;
    }
    (void)LogOut();
  }
  (void)SetMessagePaneTextById(texts.progress);
  const bool started = runner.Run<CLocalServerOutcome>(
      this,
      [this, command] {
        CLocalServerOutcome outcome;
        switch (command) {
          case ELocalServerCommand::kPlace:
            outcome.succeeded = m_comms.PlaceLocalServersIntoService(true);
            break;
          case ELocalServerCommand::kRemove:
            outcome.succeeded = m_comms.RemoveLocalServersFromService();
            break;
          case ELocalServerCommand::kStartAll:
            outcome.succeeded = m_comms.StartAllLocalServers();
            break;
          case ELocalServerCommand::kStopAll:
            outcome.succeeded = m_comms.StopAllLocalServers();
            break;
        }
        // Asked after the command, so it tells the state the command left behind.
        outcome.centralRunsHere = m_comms.QueryCentralServerServiceState(CCoreString());
        return outcome;
      },
      [this, texts](CLocalServerOutcome outcome) {
        (void)ClearMessagePane();
        // Requested on failure too, because a command that failed may still have changed some of
        // the servers.
        m_monitor->RequestNow();
        if (!outcome.succeeded) {
          (void)ShowMessageResource(texts.failure, kMbIconError);
          return;
        }
        PostRefresh();
        // Uses the state read by the work itself; the monitor's last snapshot may still date from
        // before the command.
        if (texts.logInAfter && outcome.centralRunsHere && !IsConnected()) {
          GetCommandTable()->Post(kCommandLogIn);
        }
      });
  if (!started) {
    (void)ClearMessagePane();
  }
}

void CMainFrame::PostLogInIfLocalServerUp() {
  if (m_monitor->Last().centralRunning && !IsConnected()) {
    GetCommandTable()->Post(kCommandLogIn);
  }
}

void CMainFrame::OnResetViewPositions() {
  // No default button is given here, so Yes is preselected, unlike in the server questions.
  if (ShowMessageResource(kResetPositionsString, kMbYesNo | kMbIconError) != kIdYes) {
    return;
  }
  (void)m_adminOptions->ResetWindowPositions();
  (void)m_adminOptions->Save();
}

void CMainFrame::OnSendSupportMail() {
  const std::string& address = m_settings.GetSupportAddress();
  // The command's rule in AddCommands already disables it without an address; this test covers
  // direct calls.
  if (address.empty()) {
    return;
  }
  (void)ComposeMailMessage(CCoreString(address.c_str()), CCoreString(), CCoreString());
}
