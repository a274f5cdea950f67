// The server-level handlers of database archives: the archives of a folder
// (47) and the restore of one into a new database (269).

#include "dataserver/DataServerDBInterfaceManager.h"

#include <string>
#include <utility>
#include <vector>

#include "dataserver/DataServerArchiveManager.h"
#include "dataserver/DataServerReplyFrame.h"
#include "dataserver/DataServerRequestReader.h"
#include "foundation/CoreList.h"
#include "foundation/PathHelpers.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "transport/CommTransactionContext.h"
#include "transport/TransactionTypes.h"

#include "server/DataServerPathText.h"

namespace {

// Both handlers skip the first 8 bytes of the request; their parameters start after them.
constexpr int64_t kRelayedParameters = 8;

// These values go to the client unchanged as the whole restore reply, so their numbers must not
// shift.
enum ERestoreResult : int32_t {
  kRestored = 0,
  kNoArchive = 1,
  kNotExtracted = 2,
  kNoTarget = 3,
  kNotAttached = 4,
  kEmptyName = 5,
  kNameInUse = 6,
};

using ETextResult = CDataServerRequestReader::ETextResult;

// Every exit of the restore handler goes through here, so a refused restore still gets an answer.
// The return value tells whether the reply was sent, not whether the restore worked.
bool SendRestoreResult(CCommTransactionContext* context, int32_t result) {
  CDataServerReplyFrame reply;
  return reply.Allocate(context, ETransactionType::kRestoreDatabaseArchiveReply, 4) && reply.WriteInt32(result) &&
         reply.Send(context);
}

}  // namespace

// Replies with the sorted names of the archives in a folder. A folder that cannot be read, or that
// is itself a database folder, gives a count of 0 and not an error.
bool CDataServerDBInterfaceManager::OnListFolderEntries(CCommTransactionContext* context) {
  CDataServerRequestReader reader = CDataServerRequestReader::ForRequest(context->GetRequest(),
                                                                          context->GetRequestLength());
  HeldFolder held;
  std::vector<CCoreString> names;
  const CCoreString folder = reader.Seek(kRelayedParameters) && ReadFolder(reader, &held)
                                 ? CCoreString(held.held.GetPath().c_str())
                                 : CCoreString();
  if (!folder.IsEmpty() && !IsDatabaseFolder(folder)) {
    CCoreList files;
    // The cast in the loop relies on the list holding CCoreString values.
    files.UseStringValues();
    FindFilesInFolder(folder, "*.*", files, true);
    const std::string base = TrimmedPath(PathText(folder));
    for (void* payload = files.IterFirst(); payload != nullptr; payload = files.IterNext()) {
      const CCoreString& name = *static_cast<const CCoreString*>(payload);
      if (CDataServerArchiveManager::IsArchive(CCoreString((base + "/" + PathText(name)).c_str()))) {
        names.push_back(name);
      }
    }
    files.IterEnd();
    SortTextList(names);
  }
  // Four bytes for the count, then each name's text size plus 8 bytes that are not written here.
  // Text sizes of 10 and 20 give 4 + 18 + 28 = 50, with the names at 4 and 22. The write loop must
  // use the same step.
  int64_t length = 4;
  for (const CCoreString& name : names) {
    length += CDataServerReplyFrame::GetTextSize(name) + 8;
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kListDataServerFolderEntriesReply, length) ||
      !reply.WriteInt32(static_cast<int32_t>(names.size()))) {
    return false;
  }
  int64_t position = 4;
  for (const CCoreString& name : names) {
    if (!reply.Seek(position) || !reply.WriteText(name)) {
      return false;
    }
    position += CDataServerReplyFrame::GetTextSize(name) + 8;
  }
  return reply.Send(context);
}

// Cheap refusals on the name come first, then both paths are checked and opened, then the archive
// is unpacked and the result attached. No folder is created until all checks on the archive and
// target have passed.
bool CDataServerDBInterfaceManager::OnRestoreDatabaseArchive(CCommTransactionContext* context) {
  CDataServerRequestReader reader = CDataServerRequestReader::ForRequest(context->GetRequest(),
                                                                          context->GetRequestLength());
  CCoreString archiveWire;
  CCoreString targetWire;
  CCoreString name;
  // Only a malformed text stops here. An empty one gets through, which lets an empty name have its
  // own result code.
  if (!reader.Seek(kRelayedParameters) || reader.ReadText(&archiveWire) == ETextResult::kBad ||
      reader.ReadText(&targetWire) == ETextResult::kBad || reader.ReadText(&name) == ETextResult::kBad) {
    return SendRestoreResult(context, kNoArchive);
  }
  if (name.IsEmpty()) {
    return SendRestoreResult(context, kEmptyName);
  }
  if (FindDatabaseByName(name) != nullptr) {
    return SendRestoreResult(context, kNameInUse);
  }
  // The archive and the target are checked by name, then reached only
  // through what the walks below their roots hold.
  HeldFolder archiveFile;
  if (!CheckFolder(archiveWire, true, &archiveFile)) {
    return SendRestoreResult(context, kNoArchive);
  }
  HeldFolder target;
  if (!CheckFolder(targetWire, true, &target)) {
    return SendRestoreResult(context, kNoTarget);
  }
  OnFolderChecked();
  if (PlatformOpenFileBeneath(archiveFile.root, archiveFile.components, &archiveFile.held) !=
      PlatformFileResult::kOk) {
    return SendRestoreResult(context, kNoArchive);
  }
  // From here on the archive is addressed by the path of the opened file, not by the text from the
  // request.
  const CCoreString archive(archiveFile.held.GetPath().c_str());
  const std::string targetText = TrimmedPath(PathText(target.path));
  target.path = CCoreString(targetText.c_str());
  // This first walk must not create anything, so a missing target is accepted and made further
  // down.
  const PlatformFileResult found = PlatformOpenFolderBeneath(target.root, target.components, false, &target.held);
  if (found != PlatformFileResult::kOk && found != PlatformFileResult::kNotFound) {
    return SendRestoreResult(context, kNoTarget);
  }
  // A restore never writes into a live database or over anything.
  bool refused = target.held.IsOpen() && !IsFolderEmpty(CCoreString(target.held.GetPath().c_str()));
  // Overlap is refused in both directions. With a live database in /data/a, both /data/a/b and
  // /data are turned down as targets.
  for (const DatabasePtr& database : GetDatabases()) {
    const std::string folder = TrimmedPath(PathText(database->GetDatabaseFolder()));
    refused = refused || IsSameOrBelowPath(folder, targetText) || IsSameOrBelowPath(targetText, folder);
  }
  // Testing the archive before the target is created means that a file of another kind leaves no
  // new folder behind.
  if (refused || !CDataServerArchiveManager::IsArchive(archive)) {
    return SendRestoreResult(context, kNotExtracted);
  }
  if (!target.held.IsOpen()) {
    // The second walk may create the folder, and target.made records whether it did. Both the
    // emptiness test and the cleanup after a failure depend on it.
    if (PlatformOpenFolderBeneath(target.root, target.components, true, &target.held, &target.made) !=
        PlatformFileResult::kOk) {
      return SendRestoreResult(context, kNoTarget);
    }
    // Made by another between the two walks: it must be empty too.
    if (!target.made && !IsFolderEmpty(CCoreString(target.held.GetPath().c_str()))) {
      return SendRestoreResult(context, kNotExtracted);
    }
  }
  CDataServerArchiveManager archives;
  archives.SetDatabaseFolder(CCoreString(target.held.GetPath().c_str()));
  archives.SetArchivePathToRead(archive);
  if (!archives.RestoreArchive()) {
    // Only a folder made by this request is taken away again; one that existed before stays. The
    // handle is closed before the removal.
    if (target.made) {
      target.held.Close();
      (void)PlatformRemoveEmptyFolderBeneath(target.root, target.components);
    }
    return SendRestoreResult(context, kNotExtracted);
  }
  // The restored database's check-outs go before it is listed, so no
  // request sees them.
  const OpenResult result = AttachDatabase(
      target.path, name, [](CDataServerDatabaseInterface& database) { (void)database.ReleaseAllCheckOuts(); },
      std::move(target.held));
  // The outcome of the send is kept for the return value, so a converted database still gets its
  // follow-up work when the client has gone.
  const bool sent = SendRestoreResult(context, result.opened ? kRestored : kNotAttached);
  if (result.opened && result.converted) {
    if (DatabasePtr database = FindDatabaseInterface(result.databaseId); database != nullptr) {
      // The state is set before the analysis is queued, so the database is already marked as
      // converting when that work starts.
      database->SetDatabaseState(EDataServerDatabaseState::kConverting);
      QueueIntegrityAnalysis(result.databaseId);
    }
  }
  return sent;
}
