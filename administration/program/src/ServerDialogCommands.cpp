/*
 * Connects the server commands of the system view to their dialogs and offers a few helpers for
 * showing server text. InstallServerDialogCommands registers one handler per command; each handler
 * checks the frame and the selected records, then runs a modal dialog. Editing a CP server and
 * opening a database go on to send a request through the request runner, with a message in the
 * pane until it completes. Changes that succeed end in Regenerate, which brings the view up to
 * date.
 */
#include "administration/program/ServerDialogCommands.h"

#include <QPushButton>
#include <cstdio>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/program/AddCPServerDialog.h"
#include "administration/program/AddDataServerDialog.h"
#include "administration/program/CPServerPropertiesDialog.h"
#include "administration/program/DataServerPropertiesDialog.h"
#include "administration/program/EditCPServerDialog.h"
#include "administration/program/EditDataServerDialog.h"
#include "administration/program/MainFrame.h"
#include "administration/program/SelectDataServerFolderDialog.h"
#include "administration/program/SystemView.h"
#include "gui/DialogBase.h"
#include "gui/StaticField.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kUpdatingCPServerString = 6209;
constexpr int32_t kCPServerNameExistsString = 6269;
constexpr int32_t kCPServerUpdateFailedString = 6268;
constexpr int32_t kOpeningDatabaseString = 6217;
constexpr int32_t kOpenDatabaseFailedString = 6273;

// One unit is 100 nanoseconds, so ten million of them make a second. The larger constants build on
// this one.
constexpr uint64_t kUnitsPerSecond = 10'000'000;
constexpr uint64_t kUnitsPerMinute = 60 * kUnitsPerSecond;
constexpr uint64_t kUnitsPerHour = 60 * kUnitsPerMinute;
constexpr uint64_t kUnitsPerDay = 24 * kUnitsPerHour;

void OnAddCPServer(CSystemView& view) {
  CMainFrame* frame = view.GetFrame();
  if (frame == nullptr || !frame->IsConnected()) {
    return;
  }
  CAddCPServerDialog dialog(frame);
  dialog.SetFrame(frame);
  // The view is regenerated only after OK; a cancelled dialog leaves it as it was.
  if (GuiEnvironment().Prompts().RunDialog(dialog) == kDialogOkId) {
    view.Regenerate();
  }
}

void OnEditCPServer(CSystemView& view) {
  CMainFrame* frame = view.GetFrame();
  CAdminDataCPServer* server = view.GetSelectedCPServer();
  // Editing needs both a live connection of the frame and a selected server that is itself
  // connected.
  if (frame == nullptr || !frame->IsConnected() || server == nullptr || server->connected == 0) {
    return;
  }
  // Name and id are copied before the dialog opens, so the code after it does not touch the server
  // record again. The old name is needed later for the failure message.
  const CCoreString oldName = server->name;
  const auto cp = static_cast<int32_t>(server->id);
  CEditCPServerDialog dialog(frame);
  dialog.SetFrame(frame);
  dialog.SetTexts(server->name, server->description);
  // Confirming with an empty name ends the command like a cancel, without a request.
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kDialogOkId || dialog.GetName().IsEmpty()) {
    return;
  }
  CRequestRunner& runner = GuiEnvironment().Requests();
  // Checked before the message pane is changed, so a request already in progress keeps its own
  // message.
  if (runner.IsBusy()) {
    return;
  }
  const CCoreString name = dialog.GetName();
  const CCoreString description = dialog.GetDescription();
  (void)frame->SetMessagePaneTextById(kUpdatingCPServerString);
  CSystemView* target = &view;
  // The first function makes the call and the second handles its result. Both capture the strings
  // and the id by value, because the dialog and the locals here may be gone by the time they run.
  // The frame and the view are captured as plain pointers and must still exist then.
  const bool started = runner.Run<int32_t>(
      &view, [frame, cp, name, description] { return frame->GetCommunications().EditCPServer(cp, name, description); },
      [target, frame, name, oldName](int32_t result) {
        (void)frame->ClearMessagePane();
        // Result 0 is success. Result 1 means the name is taken, so the warning quotes the new
        // name; any other value is a general failure and quotes the old name, which the server
        // still has in the view.
        if (result == 0) {
          target->Regenerate();
        } else if (result == 1) {
          (void)ShowServerDialogMessage(frame, target, kCPServerNameExistsString, name, kMbIconWarning);
        } else {
          (void)ShowServerDialogMessage(frame, target, kCPServerUpdateFailedString, oldName, kMbIconWarning);
        }
      });
  // The completion function clears the pane only for a request that was started, so a refused one
  // has to be cleared here.
  if (!started) {
    (void)frame->ClearMessagePane();
  }
}

void OnCPServerProperties(CSystemView& view) {
  CMainFrame* frame = view.GetFrame();
  CAdminDataCPServer* server = view.GetSelectedCPServer();
  // Viewing properties asks for no connection, and as nothing is edited the view is not
  // regenerated afterwards.
  if (frame == nullptr || server == nullptr) {
    return;
  }
  CCPServerPropertiesDialog dialog(frame);
  dialog.SetFrame(frame);
  dialog.SetServer(server);
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
}

void OnAddDataServer(CSystemView& view) {
  CMainFrame* frame = view.GetFrame();
  CAdminDataCPServer* server = view.GetSelectedCPServer();
  // The new data server is added under the selected CP server, so one must be selected.
  if (frame == nullptr || server == nullptr) {
    return;
  }
  CAddDataServerDialog dialog(frame);
  dialog.SetFrame(frame);
  dialog.SetParentServer(server);
  if (GuiEnvironment().Prompts().RunDialog(dialog) == kDialogOkId) {
    view.Regenerate();
  }
}

void OnEditDataServer(CSystemView& view) {
  CMainFrame* frame = view.GetFrame();
  CAdminDataDataServer* server = view.GetSelectedDataServer();
  CAdminDataCPServer* cp = view.GetSelectedDataServerCPServer();
  // The connection that counts here is that of the CP server owning the data server, in addition
  // to the frame's own.
  if (frame == nullptr || !frame->IsConnected() || server == nullptr || cp == nullptr || cp->connected == 0) {
    return;
  }
  CEditDataServerDialog dialog(frame);
  dialog.SetFrame(frame);
  dialog.SetServers(cp, server);
  if (GuiEnvironment().Prompts().RunDialog(dialog) == kDialogOkId) {
    view.Regenerate();
  }
}

void OnDataServerProperties(CSystemView& view) {
  CMainFrame* frame = view.GetFrame();
  CAdminDataDataServer* server = view.GetSelectedDataServer();
  CAdminDataCPServer* cp = view.GetSelectedDataServerCPServer();
  if (frame == nullptr || server == nullptr || cp == nullptr) {
    return;
  }
  CDataServerPropertiesDialog dialog(frame);
  dialog.SetFrame(frame);
  dialog.SetServers(cp, server);
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
}

void OnOpenDatabase(CSystemView& view) {
  CMainFrame* frame = view.GetFrame();
  CAdminDataDataServer* server = view.GetSelectedDataServer();
  CAdminDataCPServer* cp = view.GetSelectedDataServerCPServer();
  if (frame == nullptr || server == nullptr || cp == nullptr) {
    return;
  }
  // Copied first: the tree may be rebuilt, and the records freed, while
  // the folder dialog is open.
  const CCoreString displayName = server->displayName;
  const auto cpId = static_cast<int32_t>(cp->id);
  const auto dsId = static_cast<int32_t>(server->id);
  CSelectDataServerFolderDialog dialog(frame);
  dialog.SetView(&view);
  dialog.SetServers(cp, server);
  // OK without a chosen folder is treated like a cancel.
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kDialogOkId || dialog.GetChosenFolder().IsEmpty()) {
    return;
  }
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (runner.IsBusy()) {
    return;
  }
  const CCoreString folder = dialog.GetChosenFolder();
  (void)frame->SetMessagePaneTextById(kOpeningDatabaseString);
  // Schedules a repaint of the view before the request starts.
  view.update();
  CSystemView* target = &view;
  const bool started = runner.Run<uint8_t>(
      &view, [frame, cpId, dsId, folder] { return frame->GetCommunications().OpenDatabase(cpId, dsId, folder); },
      [target, frame, folder, displayName](uint8_t opened) {
        (void)frame->ClearMessagePane();
        // Here nonzero means success, the opposite of the result of EditCPServer.
        if (opened != 0) {
          target->Regenerate();
          return;
        }
        CCoreString format;
        (void)format.LoadString(kOpenDatabaseFailedString);
        // The captured strings are const inside this lambda, so GetBuffer is called on local
        // copies. The folder fills the first placeholder and the server's display name the second.
        CCoreString first(folder);
        CCoreString second(displayName);
        CCoreString text;
        (void)text.FormatWithString(format, first.GetBuffer(), second.GetBuffer());
        (void)frame->ShowMessage(target, text, kMbIconWarning);
      });
  if (!started) {
    (void)frame->ClearMessagePane();
  }
}

}  // namespace

// The handlers hold a reference to the view they are registered on, so they must not be run after
// it is destroyed. The view's database commands are installed by the call at the end.
void InstallServerDialogCommands(CSystemView& view) {
  view.SetCommandHandler(kCommandAddCPServer, [&view] { OnAddCPServer(view); });
  view.SetCommandHandler(kCommandEditCPServer, [&view] { OnEditCPServer(view); });
  view.SetCommandHandler(kCommandCPServerProperties, [&view] { OnCPServerProperties(view); });
  view.SetCommandHandler(kCommandAddDataServer, [&view] { OnAddDataServer(view); });
  view.SetCommandHandler(kCommandEditDataServer, [&view] { OnEditDataServer(view); });
  view.SetCommandHandler(kCommandDataServerProperties, [&view] { OnDataServerProperties(view); });
  view.SetCommandHandler(kCommandOpenDatabase, [&view] { OnOpenDatabase(view); });
  InstallDatabaseDialogCommands(view);
}

// Loads the string with the given id, inserts value into it and returns the answer from the
// message box. Without a frame nothing is shown and the result is 0.
int ShowServerDialogMessage(CMainFrame* frame, QWidget* owner, int32_t id, const CCoreString& value, uint32_t type) {
  if (frame == nullptr) {
    return 0;
  }
  CCoreString format;
  (void)format.LoadString(id);
  CCoreString copy(value);
  CCoreString text;
  (void)text.FormatWithString(format, copy.GetBuffer());
  return frame->ShowMessage(owner, text, type);
}

void ShowWholeText(CStaticField& field, const CCoreString& text) {
  // Fixed text is switched off while the new text is set and on again before GetDisplayText is
  // read, so the order of these calls matters.
  field.SetFixedText(false);
  field.SetText(text);
  field.SetFixedText(true);
  field.setText(field.GetDisplayText());
  // Setting the text leaves the cursor at the end; moving it to 0 shows the beginning of a text
  // wider than the field.
  field.setCursorPosition(0);
}

// Splits the elapsed units into days, hours, minutes and seconds, each step working on the
// remainder of the one before. A difference of 937,840,000,000 units gives 1 day, then 2 hours, 3
// minutes and 4 seconds, shown as "1 day  02:03:04". Parts of a second are dropped.
CCoreString FormatRunTime(uint64_t startTime, uint64_t now) {
  // Equal or reversed times give an empty string. The test also keeps the unsigned subtraction
  // below from wrapping round to a huge value.
  if (now <= startTime) {
    return CCoreString();
  }
  uint64_t rest = now - startTime;
  const uint64_t days = rest / kUnitsPerDay;
  rest %= kUnitsPerDay;
  const uint64_t hours = rest / kUnitsPerHour;
  rest %= kUnitsPerHour;
  const uint64_t minutes = rest / kUnitsPerMinute;
  rest %= kUnitsPerMinute;
  const uint64_t seconds = rest / kUnitsPerSecond;
  // Even the largest 64-bit difference has only eight digits of days, so the text stays far below
  // 64 characters.
  char text[64];
  // Days appear only from the first full one, with a plural from two; 90 seconds gives "00:01:30".
  if (days > 0) {
    (void)std::snprintf(text, sizeof(text), "%llu day%s  %02llu:%02llu:%02llu", static_cast<unsigned long long>(days),
                        days >= 2 ? "s" : "", static_cast<unsigned long long>(hours),
                        static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds));
  } else {
    (void)std::snprintf(text, sizeof(text), "%02llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                        static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds));
  }
  return CCoreString(text);
}
