/*
 * Runs parsed commands one after another and prints one result line for each. ProcessCommands has
 * the generator build an entry, executes it, looks for the most exact reason if it failed and
 * passes that to Report. RunCommandFile feeds the lines of a file through a parser of its own back
 * into ProcessCommands, so command files can nest; m_runningFiles keeps track of those still open.
 * Connection and options are reached through the owner, which must be set before any command can
 * run.
 */
#include "commandline/CommandProcessor.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "commandline/CommandClientInterface.h"
#include "commandline/CommandLineInterface.h"
#include "commandline/CommandLineParser.h"
#include "commandline/CommandLineStrings.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "foundation/ReadOnlyTextFileManager.h"

namespace {

// The generator's verdict comes first, since without a valid entry nothing was executed and result
// says nothing. Argument numbers 2 to 9 are an offset into consecutive text ids: result 4 gives
// kTextErrorParameter2 + 2. The texts for 1 and 10 lie outside that run and are chosen separately.
CCoreString ReasonText(int32_t generated, int32_t result) {
  if (generated == kGenerateInvalid) return LoadCommandLineText(kTextInvalidParameter);
  if (generated == kGenerateUnknownCommand) return LoadCommandLineText(kTextUnknownCommand);
  if (generated != kGenerateValid) return LoadCommandLineText(kTextGeneralError);
  if (result == 1) return LoadCommandLineText(kTextErrorParameter1);
  if (result >= 2 && result <= 9) return LoadCommandLineText(kTextErrorParameter2 + (result - 2));
  if (result == 10) return LoadCommandLineText(kTextErrorParameter10);
  if (result == kResultFailed) return LoadCommandLineText(kTextCommandProcessingFailed);
  return LoadCommandLineText(kTextGeneralError);
}

}  // namespace

CCommandClientInterface* CCommandProcessor::GetDataManager() const {
  return m_owner == nullptr ? nullptr : &m_owner->GetDataManager();
}

CClientInterfaceOptions* CCommandProcessor::GetOptions() const {
  return m_owner == nullptr ? nullptr : &m_owner->GetOptions();
}

// The reason is picked by rank: a known text wins, then "Not Logged In" for a command that needs
// the connection and has none, then the general text for the result code. The return value tells
// whether the command succeeded.
bool CCommandProcessor::Report(const CCoreString& name, int32_t generated, int32_t result,
                               bool nameNeedsConnection, int32_t knownText) {
  const bool succeeded = generated == kGenerateValid && result == kResultOk;
  CCoreString line;
  CCoreString narrowName(name);
  if (succeeded) {
    line.FormatWithString(LoadCommandLineText(kTextSucceededLine), narrowName.GetBuffer());
  } else {
    CCoreString reason = ReasonText(generated, result);
    const CCommandClientInterface* manager = GetDataManager();
    if (knownText != 0) {
      reason = LoadCommandLineText(knownText);
    } else if (nameNeedsConnection && manager != nullptr && !manager->IsConnected()) {
      reason = LoadCommandLineText(kTextNotLoggedIn);
    }
    line.FormatWithString(LoadCommandLineText(kTextFailedLine), narrowName.GetBuffer(), reason.GetBuffer());
  }
  if (!line.IsEmpty()) PrintConsoleMessage(line);
  return succeeded;
}

// Translates the last failed request into a text id, or 0 if nothing more exact is known. An
// uncertain check-in is handled first, because telling the user that the server was unreachable
// would hide that the file may have been stored.
int32_t CCommandProcessor::RequestFailureText() {
  CCommandClientInterface* manager = GetDataManager();
  if (manager == nullptr) return 0;
  CClientDataServerInterface& server = manager->GetServerInterface();
  // Taken as a copy, because the record is cleared further down and its databaseId is still needed
  // then.
  const SClientRequestFailure failure = server.GetLastRequestFailure();
  switch (failure.kind) {
    case EClientRequestFailure::kConnectionLost:
    case EClientRequestFailure::kNoAnswer:
    case EClientRequestFailure::kRefused:
      // A check-in sent but not answered may have been stored, and a reply 6
      // may come from a link that dropped with it in flight.
      if (failure.type == kCheckInFileRequestType) return kTextResultNotKnown;
      break;
    default:
      break;
  }
  switch (failure.kind) {
    case EClientRequestFailure::kConnectionLost:
      return kTextServerNotReachable;
    case EClientRequestFailure::kNoAnswer:
      return kTextNoAnswerInTime;
    case EClientRequestFailure::kRefused:
    case EClientRequestFailure::kBlocked: {
      if (failure.databaseId == -1 || !manager->IsLoggedIn()) return 0;
      // Only the server's own list, answered, tells that the database is
      // not offered now.
      server.ClearLastRequestFailure();
      std::vector<int64_t> ids;
      server.ListDatabases(&ids);
      // If the listing fails as well, its empty result proves nothing about the database, so no
      // reason is given.
      if (server.GetLastRequestFailure().kind != EClientRequestFailure::kNone) return 0;
      return std::find(ids.begin(), ids.end(), failure.databaseId) == ids.end() ? kTextDatabaseNotAvailable : 0;
    }
    default:
      return 0;
  }
}

// A failed command does not stop the ones behind it; it only turns the overall result to false.
// Without a command or an owner the result is false too.
bool CCommandProcessor::ProcessCommands(const CCommandLineParser& parser) {
  if (parser.GetCommandCount() == 0 || m_owner == nullptr) return false;
  bool allSucceeded = true;
  for (int32_t i = 0; i < parser.GetCommandCount(); ++i) {
    const CCoreString name(parser.GetCommand(i)->GetName());
    if (parser.HasUnmatchedQuote()) {
      // A broken line runs nothing: what it would do cannot be known.
      Report(name, kGenerateInvalid, kResultOk, false, 0);
      allSucceeded = false;
      continue;
    }
    std::unique_ptr<CCommandEntryBase> entry;
    const int32_t generated = m_generator.Generate(i, parser, &entry);
    int32_t result = kResultGeneralError;
    m_failureText = 0;
    // Clears what earlier commands left behind, so a failure found afterwards belongs to this one.
    if (CCommandClientInterface* manager = GetDataManager()) manager->GetServerInterface().ClearLastRequestFailure();
    if (generated == kGenerateValid) {
      m_notify.BeginCommand();
      result = entry->Execute(*this);
      // A local edit that was kept is a failure the script must see.
      if (result == kResultOk && m_notify.WasOverwriteRefused()) result = kResultFailed;
    }
    // Every command but "login" and "cmd" needs the connection.
    const bool needsConnection = entry != nullptr && entry->GetCommandId() != kCommandLogin &&
                                 entry->GetCommandId() != kCommandFile;
    // A command file's failure is its own, not that of its last request.
    int32_t knownText = 0;
    // Only a plain failure is looked into: an argument number is already exact. A text set during
    // execution goes before the one derived from the last request.
    if (generated == kGenerateValid && result == kResultFailed && entry->GetCommandId() != kCommandFile) {
      knownText = m_failureText != 0 ? m_failureText : RequestFailureText();
    }
    entry.reset();
    if (!Report(name, generated, result, needsConnection, knownText)) allSucceeded = false;
  }
  return allSucceeded;
}

// Returns true only if the file held at least one command and all of them succeeded. A failing
// line does not end the run. A file that is missing, cannot be read or has no lines fails before
// anything is executed.
bool CCommandProcessor::RunCommandFile(const CCoreString& fileName) {
  if (fileName.IsEmpty() || !FileExists(fileName)) return false;
  CCoreString narrowName(fileName);
  std::error_code error;
  // The canonical path makes different spellings of one file equal, which the loop check below
  // depends on. The error code replaces the exception for a path that cannot be resolved.
  const std::string canonical = std::filesystem::canonical(narrowName.GetBuffer(), error).string();
  if (error || canonical.empty()) return false;
  // Stops endless nesting: if a.txt runs b.txt and that runs a.txt again, the second a.txt is
  // refused. The depth limit covers long chains of different files.
  if (m_runningFiles.size() >= kMaxCommandFileDepth ||
      std::find(m_runningFiles.begin(), m_runningFiles.end(), canonical) != m_runningFiles.end()) {
    return false;
  }
  CReadOnlyTextFileManager file;
  if (file.Open(CCoreString(canonical.c_str())) != TextFileReadResult::kOk || file.GetLineCount() == 0) return false;
  // Added only after the file was opened, so the returns above have nothing to remove. The
  // matching pop_back must be reached on every way out from here.
  m_runningFiles.push_back(canonical);
  CCommandLineParser parser;
  parser.SetOwner(m_owner);
  bool anyCommand = false;
  bool allSucceeded = true;
  for (int32_t i = 0; i < file.GetLineCount(); ++i) {
    CReadOnlyTextFileLineEntry* record = file.GetLineRecord(i);
    if (record == nullptr) continue;
    CCoreString line = record->GetText();
    if (line.IsEmpty()) continue;
    StripCommandFileComment(line);
    if (line.IsEmpty()) continue;
    parser.ParseLine(line);
    if (parser.GetCommandCount() > 0) {
      anyCommand = true;
      if (!ProcessCommands(parser)) allSucceeded = false;
    }
    // ParseLine appends to the tokens already there, so without this the commands of earlier lines
    // would run again with the next one.
    parser.Clear();
  }
  file.Clear();
  m_runningFiles.pop_back();
  return anyCommand && allSucceeded;
}

// Sets the date order that later date texts are read with, even if the user's options could not be
// selected; the return value reports only that selection. The result of Load is deliberately
// ignored, so a failed load does not end the login.
bool CCommandProcessor::OnLoggedIn(const CCoreString& userName) {
  CCommandClientInterface* manager = GetDataManager();
  CClientInterfaceOptions* options = GetOptions();
  if (manager == nullptr || options == nullptr) return false;
  (void)options->Load();
  const bool selected = options->SelectUser(userName);
  SetDateOrder(manager->GetServerInterface().GetGlobalOptionsSnapshot().GetDateOrder());
  return selected;
}

