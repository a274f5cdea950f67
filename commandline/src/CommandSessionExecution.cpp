// The frame of CCommandEntryBase::Execute and the commands of the session:
// "login", "logout" and "cmd".

#include "CommandChangeSetExecution.h"
#include "CommandProjectExecution.h"
#include "commandline/CommandClientInterface.h"
#include "commandline/CommandEntries.h"
#include "commandline/CommandLineStrings.h"
#include "commandline/CommandProcessor.h"

namespace {

int32_t ExecuteLogin(const CCommandEntryLogin& entry, CCommandProcessor& processor,
                     CCommandClientInterface& manager) {
  // The old connection is dropped first, so that the address and port set next are used by a new
  // one.
  if (manager.IsConnected()) manager.Disconnect();
  manager.SetServerAddress(entry.m_server);
  manager.SetServerPort(entry.m_port);
  if (!manager.Connect()) {
    processor.SetFailureText(kTextServerNotReachable);
    return kResultFailed;
  }
  const int32_t loggedIn = manager.LogIn(entry.m_user, entry.m_password);
  // Only a missing answer gets its text here; any other refused log-in just returns kResultFailed.
  if (loggedIn == kLogInNoAnswer) processor.SetFailureText(kTextNoAnswerInTime);
  if (loggedIn != kLogInOk) return kResultFailed;
  processor.OnLoggedIn(entry.m_user);
  // Without the server's databases no later command could work. None
  // offered while every request was answered: the connection point server
  // offers only the databases it can reach.
  if (!processor.Resynchronise()) {
    // The text is set only when no request failed, so that it does not stand in for the reason of
    // a failed one.
    if (manager.GetServerInterface().GetLastRequestFailure().kind == EClientRequestFailure::kNone) {
      processor.SetFailureText(kTextDatabaseNotAvailable);
    }
    return kResultFailed;
  }
  // Needs the databases fetched by Resynchronise. Its result is ignored, as a user without
  // recorded working folders is logged in all the same.
  processor.OpenData();
  return kResultOk;
}

}  // namespace

// Handles the session commands itself and sends the rest on by id. The project commands are
// recognised by a range, so their ids must stay together between kCommandAddProject and
// kCommandGetLabelFile; an id outside it goes to ExecuteChangeSetCommand.
int32_t CCommandEntryBase::Execute(CCommandProcessor& processor) {
  CCommandClientInterface* manager = processor.GetDataManager();
  if (manager == nullptr) return kResultGeneralError;
  switch (m_commandId) {
    case kCommandLogin:
      return ExecuteLogin(static_cast<const CCommandEntryLogin&>(*this), processor, *manager);
    case kCommandLogout:
      // Logging out without a connection is a failure, while "login" accepts either state.
      if (!manager->IsConnected()) return kResultFailed;
      return manager->Disconnect() ? kResultOk : kResultFailed;
    case kCommandFile:
      return processor.RunCommandFile(static_cast<const CCommandEntryCommandFile&>(*this).m_file) ? kResultOk
                                                                                                   : kResultFailed;
    default:
      if (m_commandId >= kCommandAddProject && m_commandId <= kCommandGetLabelFile) {
        return ExecuteProjectCommand(*this, processor, *manager);
      }
      return ExecuteChangeSetCommand(*this, processor, *manager);
  }
}
