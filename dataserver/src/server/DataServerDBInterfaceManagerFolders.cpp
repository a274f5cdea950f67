// The server-level handlers of the data server's folders, time
// synchronisation, properties and user assignments.

#include "dataserver/DataServerDBInterfaceManager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dataserver/DataServerAllowedRoots.h"
#include "dataserver/DataServerCPInterfaceManager.h"
#include "dataserver/DataServerInterface.h"
#include "dataserver/DataServerOptions.h"
#include "dataserver/DataServerReplyFrame.h"
#include "dataserver/DataServerRequestReader.h"
#include "dataserver/DataServerStatistics.h"
#include "dataserver/DataServerUserManager.h"
#include "foundation/CoreList.h"
#include "foundation/FileInterface.h"
#include "foundation/PathHelpers.h"
#include "foundation/TextHelpers.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "storage/CoreDBDataManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommNetHelpers.h"
#include "transport/CommTransactionContext.h"

#include "server/DataServerPathText.h"

namespace {

// Handlers that take parameters seek here before reading, so a request's first parameter starts at
// byte 8.
constexpr int64_t kRelayedParameters = 8;
// Bytes a listed folder needs beyond the measured size of its name: four one-byte flags and 8
// more. A name measuring 5 takes 17 bytes.
constexpr int64_t kFolderEntryExtra = 12;
constexpr int64_t kPropertiesFixed = 72;

using ETextResult = CDataServerRequestReader::ETextResult;

CDataServerRequestReader ReaderOf(const CCommTransactionContext* context) {
  return CDataServerRequestReader::ForRequest(context->GetRequest(), context->GetRequestLength());
}

// Copies each string out of the list while the iteration is open, so the returned vector does not
// depend on the list, which ends with this function.
std::vector<CCoreString> ListSubfolders(const CCoreString& folder) {
  CCoreList list;
  list.UseStringValues();
  FindSubfolders(folder, list);
  std::vector<CCoreString> folders;
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    folders.push_back(*static_cast<const CCoreString*>(payload));
  }
  list.IterEnd();
  return folders;
}

// Yields the text after the last slash of the trimmed path, so "/data/alpha" gives "alpha". A path
// without a slash comes back whole.
CCoreString LastElement(const CCoreString& path) {
  const std::string text = TrimmedPath(PathText(path));
  const size_t slash = text.rfind('/');
  return CCoreString((slash == std::string::npos ? text : text.substr(slash + 1)).c_str());
}

CCoreString Join(const CCoreString& folder, const char* name) {
  return CCoreString((TrimmedPath(PathText(folder)) + "/" + name).c_str());
}

}  // namespace

// --- helpers ------------------------------------------------------------------------------------

bool CDataServerDBInterfaceManager::ListDrives(bool /*includeRemovable*/, std::vector<char>& list) const {
  // Every allowed root is a fixed folder: removable media are never roots.
  const size_t before = list.size();
  // Each root is shown as a letter taken from its position, so the first becomes 'a' and the third
  // 'c'. Reordering the roots therefore changes which letter stands for which. Without roots
  // nothing is added and the result is false.
  if (m_wiring.roots != nullptr) {
    for (size_t i = 0; i < m_wiring.roots->GetRoots().size(); ++i) {
      list.push_back(static_cast<char>('a' + i));
    }
  }
  return list.size() > before;
}

// A folder counts as a database as soon as the repository file exists in it; the file is not
// opened. The empty test comes first so that Join never builds a path from no folder.
bool CDataServerDBInterfaceManager::IsDatabaseFolder(const CCoreString& folder) {
  return !folder.IsEmpty() && FileExists(Join(folder, CCoreDBDataManager::kRepositoryFileName));
}

// Tests only what lies below the folder, not the folder itself, so a caller who cares about both
// asks IsDatabaseFolder first. The first hit ends the walk; without one the whole tree is read.
bool CDataServerDBInterfaceManager::HoldsDatabaseFolder(const CCoreString& folder) {
  // Breadth first without recursion; FindSubfolders leaves links and
  // system entries out, so the walk stays inside the tree.
  std::vector<CCoreString> pending = ListSubfolders(folder);
  // The vector serves as a stack: the folder added last is taken first, so one branch is followed
  // down before its siblings are looked at.
  while (!pending.empty()) {
    const CCoreString next = pending.back();
    pending.pop_back();
    if (IsDatabaseFolder(next)) {
      return true;
    }
    for (CCoreString& below : ListSubfolders(next)) {
      pending.push_back(std::move(below));
    }
  }
  return false;
}

// Goes further than IsDatabaseFolder by really opening the repository file for reading. It is
// closed at once, so the answer holds only for that moment.
bool CDataServerDBInterfaceManager::CanOpenHierarchyFile(const CCoreString& folder) {
  CFileInterface file;
  if (!file.OpenForReading(Join(folder, CCoreDBDataManager::kRepositoryFileName))) {
    return false;
  }
  file.Close();
  return true;
}

void CDataServerDBInterfaceManager::SortTextList(std::vector<CCoreString>& list) {
  if (list.size() < 2) {
    return;
  }
  std::sort(list.begin(), list.end(),
            [](const CCoreString& a, const CCoreString& b) { return CompareTextNatural(a, b) < 0; });
}

bool CDataServerDBInterfaceManager::ReadFolder(CDataServerRequestReader& reader, HeldFolder* folder) const {
  CCoreString wire;
  *folder = HeldFolder();
  // Only a kText result goes on to HoldFolder, and the folder must already exist. The listing and
  // validation handlers use this and then work on the held path; handlers that change folders use
  // ReadFolderBeneath.
  return reader.ReadText(&wire) == ETextResult::kText && HoldFolder(wire, EHold::kExisting, false, folder);
}

// --- folders ------------------------------------------------------------------------------------

bool CDataServerDBInterfaceManager::OnListDrives(CCommTransactionContext* context) {
  // A request that cannot be read still gets a reply, with a count of zero. False is returned only
  // when the reply cannot be built or sent.
  CDataServerRequestReader reader = ReaderOf(context);
  uint8_t removable = 0;
  std::vector<char> letters;
  if (reader.Seek(kRelayedParameters) && reader.ReadByte(&removable)) {
    ListDrives(removable != 0, letters);
  }
  CDataServerReplyFrame reply;
  // Four bytes hold the count and one byte each letter, so three roots make a reply of 7 bytes.
  if (!reply.Allocate(context, ETransactionType::kListDataServerDrivesReply,
                      4 + static_cast<int64_t>(letters.size())) ||
      !reply.WriteInt32(static_cast<int32_t>(letters.size()))) {
    return false;
  }
  for (const char letter : letters) {
    if (!reply.WriteByte(static_cast<uint8_t>(letter))) {
      return false;
    }
  }
  return reply.Send(context);
}

bool CDataServerDBInterfaceManager::OnListFolders(CCommTransactionContext* context) {
  // One subfolder as it goes out: the flags in this order, one byte each, then the name. The open
  // flag means this manager has the database open, while opens means its repository file could be
  // read from disk.
  struct Entry {
    uint8_t database = 0;
    uint8_t open = 0;
    uint8_t opens = 0;
    uint8_t empty = 0;
    CCoreString name;
  };
  CDataServerRequestReader reader = ReaderOf(context);
  HeldFolder folder;
  std::vector<Entry> entries;
  // A folder that cannot be read or held leaves the entries empty, and the client receives a count
  // of zero just as for a folder without subfolders.
  if (reader.Seek(kRelayedParameters) && ReadFolder(reader, &folder)) {
    const CCoreString held(folder.held.GetPath().c_str());
    // A database folder is treated as a leaf: its own subfolders are not listed.
    if (!IsDatabaseFolder(held)) {
      std::vector<CCoreString> folders = ListSubfolders(held);
      SortTextList(folders);
      for (const CCoreString& path : folders) {
        Entry entry;
        entry.name = LastElement(path);
        entry.database = IsDatabaseFolder(path) ? 1 : 0;
        // For a plain folder both open and opens stay 0, which spares the lookup and the attempt
        // to open a file that is not there.
        if (entry.database != 0) {
          // The lookup uses folder.path, whereas the disk checks use the held path. The temporary
          // copy of the name lives until the end of the full expression, so its buffer stays valid
          // during Join.
          entry.open = FindDatabaseByFolder(Join(folder.path, CCoreString(entry.name).GetBuffer())) != nullptr ? 1 : 0;
          entry.opens = CanOpenHierarchyFile(path) ? 1 : 0;
        }
        entry.empty = IsFolderEmpty(path) ? 1 : 0;
        entries.push_back(std::move(entry));
      }
    }
  }
  // The length is summed before allocating and has to match the writes below. Names measuring 5
  // and 7 give 4 + 17 + 19 = 40 bytes.
  int64_t length = 4;
  for (const Entry& entry : entries) {
    length += CDataServerReplyFrame::GetTextSize(entry.name) + kFolderEntryExtra;
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kListDataServerFoldersReply, length) ||
      !reply.WriteInt32(static_cast<int32_t>(entries.size()))) {
    return false;
  }
  for (const Entry& entry : entries) {
    if (!reply.WriteByte(entry.database) || !reply.WriteByte(entry.open) || !reply.WriteByte(entry.opens) ||
        !reply.WriteByte(entry.empty) || !reply.WriteText(entry.name)) {
      return false;
    }
  }
  return reply.Send(context);
}

// Uses CheckFolder where ReadFolder uses HoldFolder. The handlers that create, rename and delete
// pass the resulting root and components to the platform calls instead of a joined path.
bool CDataServerDBInterfaceManager::ReadFolderBeneath(CDataServerRequestReader& reader, HeldFolder* folder) const {
  CCoreString wire;
  *folder = HeldFolder();
  return reader.ReadText(&wire) == ETextResult::kText && CheckFolder(wire, false, folder);
}

// The changes below go through walks below the root (platform/Folder.h):
// a link swapped in after ReadFolderBeneath's check cannot lead out.
bool CDataServerDBInterfaceManager::OnCreateFolder(CCommTransactionContext* context) {
  CDataServerRequestReader reader = ReaderOf(context);
  HeldFolder folder;
  // The chain stops at the first step that fails, so nothing is created unless the folder was read
  // and accepted. The client sees one status for all these failures.
  const bool made = reader.Seek(kRelayedParameters) && ReadFolderBeneath(reader, &folder) &&
                    PlatformCreateFolderBeneath(folder.root, folder.components) == PlatformFileResult::kOk;
  return CDataServerReplyFrame::SendStatus(context, made);
}

bool CDataServerDBInterfaceManager::OnRenameFolder(CCommTransactionContext* context) {
  CDataServerRequestReader reader = ReaderOf(context);
  HeldFolder from;
  HeldFolder to;
  // Both folders come from the same reader, so the order of the calls is the wire order: source
  // first, then target.
  bool renamed = reader.Seek(kRelayedParameters) && ReadFolderBeneath(reader, &from) && ReadFolderBeneath(reader, &to);
  if (renamed) {
    // An open database's folder, or one holding it, must stay where it is.
    const std::string source = TrimmedPath(PathText(from.path));
    // With a database open in "/data/a/db1", renaming "/data/a" is refused as well as renaming the
    // database folder. Once renamed is false, no later database can turn it back.
    for (const DatabasePtr& database : GetDatabases()) {
      renamed = renamed && !IsSameOrBelowPath(source, TrimmedPath(PathText(database->GetDatabaseFolder())));
    }
  }
  renamed =
      renamed && PlatformRenameBeneath(from.root, from.components, to.root, to.components) == PlatformFileResult::kOk;
  return CDataServerReplyFrame::SendStatus(context, renamed);
}

bool CDataServerDBInterfaceManager::OnDeleteFolder(CCommTransactionContext* context) {
  CDataServerRequestReader reader = ReaderOf(context);
  HeldFolder folder;
  // A root itself has no components: never removed.
  bool allowed = reader.Seek(kRelayedParameters) && ReadFolderBeneath(reader, &folder) && !folder.components.empty();
  const std::string path = TrimmedPath(PathText(folder.path));
  // A request already refused loops over an empty vector, so the databases are not fetched for it.
  for (const DatabasePtr& database : allowed ? GetDatabases() : std::vector<DatabasePtr>()) {
    allowed = allowed && !IsSameOrBelowPath(path, TrimmedPath(PathText(database->GetDatabaseFolder())));
  }
  // The protected folder test must come before the removal, because the call takes away the whole
  // tree. Any result other than kRemoved is reported as a failure.
  const bool deleted =
      allowed && !PlatformIsProtectedFolder(path) &&
      PlatformRemoveFolderTreeBeneath(folder.root, folder.components) == PlatformRemoveTreeResult::kRemoved;
  return CDataServerReplyFrame::SendStatus(context, deleted);
}

bool CDataServerDBInterfaceManager::OnValidateFolder(CCommTransactionContext* context) {
  CDataServerRequestReader reader = ReaderOf(context);
  HeldFolder folder;
  // The folder itself is tested first, which is one file check; the walk through the tree runs
  // only when that fails.
  const bool valid = reader.Seek(kRelayedParameters) && ReadFolder(reader, &folder) &&
                     (IsDatabaseFolder(CCoreString(folder.held.GetPath().c_str())) ||
                      HoldsDatabaseFolder(CCoreString(folder.held.GetPath().c_str())));
  return CDataServerReplyFrame::SendStatus(context, valid);
}

// --- time and properties ------------------------------------------------------------------------

bool CDataServerDBInterfaceManager::OnPerformTimeSynchronization(CCommTransactionContext* context) {
  bool exists = false;
  // GetTimeSynchronization returns true when the option is absent, so exists is needed to tell a
  // stored setting from that default. The call must stand left of exists, as it fills it. Nothing
  // is synchronised here; the handler only reports.
  const bool on = m_wiring.options != nullptr && m_wiring.options->GetTimeSynchronization(&exists) && exists;
  return CDataServerReplyFrame::SendStatus(context, on);
}

bool CDataServerDBInterfaceManager::OnSetTimeSynchronization(CCommTransactionContext* context) {
  CDataServerRequestReader reader = ReaderOf(context);
  uint8_t on = 0;
  // The new value has to be both set and saved to count as success, and only then can the
  // synchronisation below start.
  const bool set = reader.Seek(kRelayedParameters) && reader.ReadByte(&on) && m_wiring.options != nullptr &&
                   m_wiring.options->SetTimeSynchronization(on != 0) && m_wiring.options->SaveOptions();
  // The status goes out before the synchronisation runs, so the client does not wait for it.
  const bool sent = CDataServerReplyFrame::SendStatus(context, set);
  if (set && on != 0 && m_wiring.server != nullptr) {
    m_wiring.server->RunTimeSynchronization();
  }
  return sent;
}

bool CDataServerDBInterfaceManager::OnGetProperties(CCommTransactionContext* context) {
  const std::vector<DatabasePtr> databases = GetDatabases();
  const CCoreString host = GetLocalHostName();
  CDataServerReplyFrame reply;
  const CDataServerStatistics* statistics = m_wiring.statistics;
  // The order of the writes is the layout of the reply. A missing server or missing statistics are
  // written as zeros, so later fields keep their place. The counters ahead of the totals take 4 +
  // 4 + 8 + 4 + 8 = 28 of the 72 fixed bytes.
  const bool written = reply.Allocate(context, ETransactionType::kGetDataServerPropertiesReply,
                                      kPropertiesFixed + CDataServerReplyFrame::GetTextSize(host)) &&
                       reply.WriteInt32(static_cast<int32_t>(databases.size())) &&
                       reply.WriteInt32(m_wiring.server != nullptr ? m_wiring.server->GetServerPort() : 0) &&
                       reply.WriteInt64(statistics != nullptr ? static_cast<int64_t>(statistics->GetStartTime()) : 0) &&
                       reply.WriteInt32(statistics != nullptr ? statistics->GetLinkCount() : 0) &&
                       reply.WriteInt64(statistics != nullptr ? statistics->GetTransactionCount() : 0) &&
                       WriteTotals(databases, reply) && reply.WriteText(host);
  return written && reply.Send(context);
}

// --- users --------------------------------------------------------------------------------------

bool CDataServerDBInterfaceManager::OnSetUserAssignments(CCommTransactionContext* context) {
  struct Assignment {
    int64_t userId;
    CCoreString name;
  };
  CDataServerRequestReader reader = ReaderOf(context);
  int32_t count = 0;
  CCoreString domain;
  // An empty domain is accepted, as only kBad is refused. The first entry starts at 20 plus the
  // domain's size, so a domain measuring 6 puts it at byte 26.
  bool usable = reader.Seek(kRelayedParameters) && reader.ReadInt32(&count) && count >= 0 &&
                reader.ReadText(&domain) != ETextResult::kBad &&
                reader.Seek(20 + CDataServerReplyFrame::GetTextSize(domain));
  // Every entry is read before any user changes, so a request cut short
  // stores nothing.
  std::vector<Assignment> assignments;
  // The count only bounds the loop and reserves no memory, so a count larger than the request ends
  // at the first read that fails.
  for (int32_t i = 0; usable && i < count; ++i) {
    const int64_t entry = reader.GetPosition();
    Assignment assignment{0, CCoreString()};
    usable = reader.ReadInt64(&assignment.userId) && reader.ReadText(&assignment.name) != ETextResult::kBad;
    if (usable) {
      assignments.push_back(std::move(assignment));
      // The name is measured in the vector because assignment has just been moved from. An entry
      // at byte 26 with a name measuring 5 puts the next at 26 + 16 + 5 = 47.
      const int64_t next = entry + 16 + CDataServerReplyFrame::GetTextSize(assignments.back().name);
      // No seek follows the last entry, since the request may end there.
      usable = i + 1 == count || reader.Seek(next);
    }
  }
  bool stored = false;
  if (usable && m_wiring.server != nullptr) {
    CDataServerUserManager& users = m_wiring.server->GetUserManager();
    // The lock covers all updates and the save, so they form one step for other holders of the
    // lock. It is released before the reply is sent.
    CCoreLockGuard guard(users.GetLock());
    for (const Assignment& assignment : assignments) {
      CDataServerUser* user = users.UpdateOrAddUser(assignment.userId, assignment.name, domain);
      // Users that could not be updated or added are skipped, and one success is enough to set
      // stored. An empty list leaves it false, so nothing is saved and the reply reports failure.
      if (user != nullptr) {
        user->SetDomainName(domain);
        user->SetStored(true);
        stored = true;
      }
    }
    // A user file that could not be written leaves the assignment undone
    // for the next start: the administrator must hear so.
    stored = stored && users.SaveUsers();
  }
  return CDataServerReplyFrame::SendStatus(context, stored);
}
