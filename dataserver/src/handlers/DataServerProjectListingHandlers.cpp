// Creating projects, the projects a user sees and a project's contents in
// one reply (DataServerProjectTransactions.h).

#include <array>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "handlers/DataServerProjectHandlerSupport.h"
#include "dataserver/DataServerDatabaseInterface.h"
#include "dataserver/DataServerInterface.h"
#include "foundation/EntityNameRule.h"
#include "dataserver/DataServerProjectTransactions.h"
#include "dataserver/DataServerReplyFrame.h"
#include "dataserver/DataServerUserManager.h"
#include "foundation/EntityId.h"
#include "foundation/ProjectKinds.h"
#include "platform/Clock.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBFileRecord.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBLabelRecord.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBRenameRecord.h"
#include "transport/CommTransactionContext.h"
#include "transport/TransactionTypes.h"

namespace {

using Transactions = CDataServerProjectTransactions;

// Upper bound of the kinds a client may ask for under a parent of whatever kind: CreateProject
// accepts 0, 1 and 2 by this range. A workspace kind goes through a separate test there that also
// looks at the parent.
constexpr int32_t kHighestClientKind = 2;

// 110's results.
constexpr int32_t kCreated = 0;
constexpr int32_t kNameTaken = 1;
constexpr int32_t kNoRights = 2;
// CreateProject writes this value into its reply before reading the request, so a path that sends
// the reply untouched reports it. The other results have to be written over it.
constexpr int32_t kFailed = 3;

int64_t TextSize(const CCoreString& text) { return CDataServerReplyFrame::GetTextSize(text); }

// Assembles the value from the lowest byte up, so neither the host's byte order nor the alignment
// of the pointer matters. Each byte is widened to unsigned before the shift, because a top byte of
// 0x80 or more would otherwise be shifted into the sign of an int. The bytes 02 00 00 00 give 2,
// and FF FF FF FF give -1. The caller must have four readable bytes.
int32_t LoadInt32(const uint8_t* bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                              (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

// A record's bytes as its own coder lays them out.
template <typename Record>
bool WriteRecord(CDataServerReplyFrame& reply, const Record& record) {
  // The bytes written are as many as the image holds, while the Size() methods below count
  // Record::kSize. The two have to agree for a record type, or the reply is measured for a
  // different length than is written.
  const typename Record::Image image = record.Encode();
  return reply.WriteBytes(image.data(), static_cast<int64_t>(image.size()));
}

// Texts that follow one another, then the cursor where what follows the
// group starts: the sum of their reserved sizes.
bool WriteTexts(CDataServerReplyFrame& reply, std::initializer_list<const CCoreString*> texts) {
  // The end position is computed from the start instead of taken from wherever the last write left
  // the cursor. With reserved sizes of 10, 6 and 8 and a start at 200, the next field goes to 224.
  // The Size() methods add up the same TextSize values, which keeps measuring and writing in step.
  const int64_t start = reply.GetPosition();
  int64_t reserved = 0;
  for (const CCoreString* text : texts) {
    if (!reply.WriteText(*text)) {
      return false;
    }
    reserved += TextSize(*text);
  }
  return reply.Seek(start + reserved);
}

// --- the contents of a project, read once, then measured and written -------------------------

struct ProjectElement {
  CCoreDBProjectRecord record;
  CCoreString name;
  CCoreString description;
  // Written directly behind the encoded record, ahead of the access level.
  std::array<uint8_t, 5> flags{};
  // The asking user's access level for this project, so an element is good only for the user it
  // was read for. It is written at byte 124 of the element.
  int32_t level = 0;
  // The fixed part already covers the record, the flags and the level, so only the two texts are
  // added. A new fixed field must fit inside kProjectElementSize or raise it.
  [[nodiscard]] int64_t Size() const { return Transactions::kProjectElementSize + TextSize(name) + TextSize(description); }
};

struct VersionElement {
  CCoreDBFileVersionRecord record;
  CCoreString comment;
  CCoreString userName;
  [[nodiscard]] int64_t Size() const {
    return static_cast<int64_t>(CCoreDBFileVersionRecord::kSize) + TextSize(comment) + TextSize(userName);
  }
};

struct RenameElement {
  CCoreDBRenameRecord record;
  CCoreString oldName;
  [[nodiscard]] int64_t Size() const { return static_cast<int64_t>(CCoreDBRenameRecord::kSize) + TextSize(oldName); }
};

// Wraps a record that has no texts, so that SizeOf can measure it by the same Size() call as the
// elements that do.
template <typename Record>
struct FixedElement {
  Record record;
  [[nodiscard]] int64_t Size() const { return static_cast<int64_t>(Record::kSize); }
};

using MoveElement = FixedElement<CCoreDBMoveRecord>;

// A file travels with its own history nested inside it: its texts, then versions, renames and
// moves, each group led by its count. Size() and the writing loop in GetProjectContents must both
// change when something is added here.
struct FileElement {
  CCoreDBFileRecord record;
  CCoreString name;
  CCoreString description;
  std::vector<VersionElement> versions;
  std::vector<RenameElement> renames;
  std::vector<MoveElement> moves;
  // A file without versions, renames or moves still takes 12 bytes beyond its record and texts,
  // since three four-byte counts are written even when they are zero.
  [[nodiscard]] int64_t Size() const {
    // The three nested counts.
    int64_t size = static_cast<int64_t>(CCoreDBFileRecord::kSize) + TextSize(name) + TextSize(description) + 12;
    for (const VersionElement& version : versions) size += version.Size();
    for (const RenameElement& rename : renames) size += rename.Size();
    // Move records carry no texts, so their number times the record size is exact and no loop is
    // needed.
    size += static_cast<int64_t>(moves.size() * CCoreDBMoveRecord::kSize);
    return size;
  }
};

struct LabelElement {
  CCoreDBLabelRecord record;
  CCoreString name;
  CCoreString description;
  CCoreString userName;
  [[nodiscard]] int64_t Size() const {
    return static_cast<int64_t>(CCoreDBLabelRecord::kSize) + TextSize(name) + TextSize(description) +
           TextSize(userName);
  }
};

struct MergeElement {
  CCoreDBMergeRecord record;
  CCoreString description;
  [[nodiscard]] int64_t Size() const { return static_cast<int64_t>(CCoreDBMergeRecord::kSize) + TextSize(description); }
};

// The members stand in the order of the request's flags, and the same order is used for the sizes,
// the counts and the data in the reply. Moving or adding a kind means changing all of these
// together.
struct ProjectContents {
  std::vector<ProjectElement> projects;
  std::vector<FileElement> files;
  std::vector<LabelElement> labels;
  std::vector<RenameElement> renames;
  std::vector<MoveElement> moves;
  std::vector<FixedElement<CCoreDBBranchRecord>> branches;
  std::vector<MergeElement> merges;
};

// Gives 0 for an empty list, so a kind that was not asked for or has no elements takes no room in
// the data.
template <typename Element>
int64_t SizeOf(const std::vector<Element>& elements) {
  int64_t size = 0;
  for (const Element& element : elements) size += element.Size();
  return size;
}

// The user names of one reply, each looked up once.
class UserNames {
 public:
  explicit UserNames(CDataServerInterface* server) : m_server(server) {}
  // An id without a user is remembered with an empty name too, so it is not searched for again. A
  // name changed while the reply is being built may still appear in its earlier form.
  CCoreString Get(int64_t userId) {
    const auto found = m_names.find(userId);
    if (found != m_names.end()) {
      return found->second;
    }
    CCoreString name;
    CDataServerUserManager& users = m_server->GetUserManager();
    {
      // The user object is looked at only while the manager's lock is held; the name is taken into
      // the local string, and the pointer is not used after the block ends.
      CCoreLockGuard guard(users.GetLock());
      const CDataServerUser* user = users.FindUser(userId);
      if (user != nullptr) {
        name = user->GetUserName();
      }
    }
    m_names.emplace(userId, name);
    return name;
  }

 private:
  CDataServerInterface* m_server;
  std::map<int64_t, CCoreString> m_names;
};

// The ids the storage engine lists under parentId by one of its lists;
// empty when it lists none.
template <typename List>
std::vector<int64_t> ListIds(List list, int64_t parentId) {
  // The list is switched to 64-bit values before the engine fills it. A failed listing and an
  // empty one look the same to the callers: their loops run zero times and the reply shows no
  // elements.
  CCoreList ids;
  ids.UseInt64Values();
  return list(parentId, ids) ? HandlerIds(ids) : std::vector<int64_t>();
}

// The renames and moves kept under an entity (a project or a file).
void ReadRenames(CDataServerDataManager& data, int64_t entityId, std::vector<RenameElement>* renames) {
  // An id whose record or old name cannot be read is left out rather than failing the request. The
  // counts in the reply are taken from the vector afterwards, so a skipped entry leaves no gap.
  for (const int64_t id : ListIds([&](int64_t parent, CCoreList& ids) { return data.ListRenameIds(parent, ids); },
                                  entityId)) {
    RenameElement element;
    if (data.GetRenameAndName(id, &element.record, &element.oldName)) {
      renames->push_back(std::move(element));
    }
  }
}

void ReadMoves(CDataServerDataManager& data, int64_t entityId, std::vector<MoveElement>* moves) {
  for (const int64_t id :
       ListIds([&](int64_t parent, CCoreList& ids) { return data.ListMoveIds(parent, ids); }, entityId)) {
    MoveElement element;
    // Moves follow the same rule as renames: an unreadable record is dropped and the rest are
    // still listed.
    if (data.ReadMoveRecord(id, &element.record)) {
      moves->push_back(element);
    }
  }
}

// A project's contents are many small records, read mostly in ascending
// order within a few interleaved runs: read ahead while they are read, so
// that most reads need no system call.
class CContentsReadAhead {
 public:
  // 32 shifted left by 10 is 32768 bytes.
  static constexpr int64_t kWindowBytes = int64_t{32} << 10;
  static constexpr int32_t kWindowCount = 8;

  // Switches the file manager's read windows on for the lifetime of this object; the destructor
  // sets both values to zero again, whichever return ends the scope. The file manager is held by
  // reference and must outlive it.
  explicit CContentsReadAhead(CCoreDBFileManager& files) : m_files(files) {
    m_files.SetReadWindows(kWindowBytes, kWindowCount);
  }
  ~CContentsReadAhead() { m_files.SetReadWindows(0, 0); }
  // Copying is ruled out because the first copy to be destroyed would switch the windows off while
  // another was still in use.
  CContentsReadAhead(const CContentsReadAhead&) = delete;
  CContentsReadAhead& operator=(const CContentsReadAhead&) = delete;

 private:
  CCoreDBFileManager& m_files;
};

}  // namespace

// --- 110 --------------------------------------------------------------------------------------

bool CDataServerDatabaseInterface::CreateProject(CCommTransactionContext* context) {
  // The checks run from rights to parent to kind and name to namesake, and the database is changed
  // only after all of them have passed.
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kCreateProject)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  CDataServerRequestReader& reader = request.Reader();
  CDataServerReplyFrame reply;
  // Eight bytes for the new project's id and four for the result. Both are filled with the failure
  // answer at once, so each early exit below can send the frame as it stands.
  if (!reply.Allocate(context, ETransactionType::kCreateProjectReply, 12) || !reply.WriteInt64(kNoneId) ||
      !reply.WriteInt32(kFailed)) {
    return false;
  }
  // Replaces only the result: seeking to 8 steps over the id, which stays kNoneId.
  const auto answer = [&](int32_t result) {
    return reply.Seek(8) && reply.WriteInt32(result) && SendReplyTransaction(context, reply);
  };
  int64_t parentId = kNoneId;
  if (!reader.ReadInt64(&parentId)) {
    return SendReplyTransaction(context, reply);
  }
  // Full database access is needed in either case, and a project below another needs full access
  // to that parent as well. This comes before the rest of the request is read, so a user without
  // rights gets kNoRights whatever name or kind was sent.
  if (!HasFullDatabaseAccess(userId) || (parentId != kNoneId && !HasFullProjectAccess(userId, parentId))) {
    return answer(kNoRights);
  }
  const uint8_t* clientRecord = nullptr;
  CCoreString name;
  CCoreString description;
  if (!reader.ReadBytes(static_cast<int64_t>(CCoreDBProjectRecord::kSize), &clientRecord) ||
      !reader.ReadString(&name) || !reader.ReadString(&description)) {
    return SendReplyTransaction(context, reply);
  }
  // Filled only when there is a parent. For a project at the root it stays as constructed, which
  // is why the kind test below checks parentId before it looks at the parent's type. A parent that
  // is missing or marked deleted gives the plain failure reply.
  CCoreDBProjectRecord parent;
  if (parentId != kNoneId && (!m_dataManager.GetProject(parentId, &parent) || parent.deletedFlag != 0)) {
    return SendReplyTransaction(context, reply);
  }
  // Only the kind is the client's. A workspace at the root is made as a
  // branch (249); inside a workspace its projects and folder trees are
  // workspaces too.
  const int32_t kind = LoadInt32(clientRecord + CCoreDBProjectRecord::kOffsetProjectType);
  // A kind of 1 passes under a readable parent or at the root, and -1 fails the range. The
  // workspace kind passes only when there is a parent and that parent is itself a workspace.
  const bool kindAllowed = (kind >= 0 && kind <= kHighestClientKind) ||
                           (kind == kProjectTypeWorkspace && parentId != kNoneId &&
                            parent.projectType == kProjectTypeWorkspace);
  if (!kindAllowed || !CEntityNameRule::IsValidNewName(name)) {
    return SendReplyTransaction(context, reply);
  }
  // The lookup alone does not decide; IsProjectNameTaken judges the project found. Only this
  // refusal is answered as kNameTaken, while an invalid name is reported as kFailed.
  const int64_t namesake = m_dataManager.FindSubprojectByName(parentId, name);
  if (IsProjectNameTaken(m_dataManager, parentId, namesake, name, kNoneId)) {
    return answer(kNameTaken);
  }
  // The stored record starts from the engine's initial values, not from the client's bytes, so
  // nothing but the kind is carried over from the request.
  CCoreDBProjectRecord record;
  CCoreDBFileManager::InitProjectRecord(&record);
  record.projectType = kind;
  record.deletedByUserId = kNoneId;
  record.branchedByUserId = kNoneId;
  record.creationTime = PlatformGetClock().GetSystemFileTime();
  // Copied from the creation time instead of reading the clock again, so the two are exactly equal
  // in a new project.
  record.modificationTime = record.creationTime;
  // Must come while the frame still holds kNoneId and kFailed, and before the database is touched:
  // if it fails here, no project has been created yet.
  if (!reply.KeepFailureReply()) {
    return SendReplyTransaction(context, reply);
  }
  const int64_t projectId = m_dataManager.CreateProject(parentId, &record, name, description, userId);
  if (projectId == kNoneId) {
    return SendReplyTransaction(context, reply);
  }
  // The project already exists at this point. An activity is recorded only while a change set is
  // selected, and if recording fails or the user is not found, the reply still reports the project
  // as created.
  if (m_dataManager.GetSelectedChangeSet() != kNoneId) {
    int64_t activityId = kNoneId;
    if (m_dataManager.RecordProjectActivity(projectId, kActivityKindProjectAdded, name, &activityId)) {
      CDataServerUserManager& users = GetServer()->GetUserManager();
      // Covers both finding the user and adding the entry, so the pointer is used only under the
      // manager's lock.
      CCoreLockGuard guard(users.GetLock());
      CDataServerUser* user = users.FindUser(userId);
      if (user != nullptr) {
        (void)user->PushSelectedChangeSetEntry(activityId);
      }
    }
  }
  // Goes back to the start and overwrites both prefilled fields, 8 and 4 bytes. This is the one
  // path that has changed data, and the only one here that goes out through SendChangeReply.
  return reply.Seek(0) && reply.WriteInt64(projectId) && reply.WriteInt32(kCreated) &&
         SendChangeReply(context, reply);
}

// --- 112 --------------------------------------------------------------------------------------

bool CDataServerDatabaseInterface::ListVisibleProjects(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kListVisibleProjects)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  // Stays empty when the user may not read the database or the roots cannot be collected; the
  // reply is then sent with no ids instead of an error.
  std::vector<int64_t> visible;
  CCoreList roots;
  roots.UseInt64Values();
  if (CanReadDatabase(userId) && m_dataManager.CollectRootProjectIds(roots)) {
    std::vector<int64_t> all;
    for (const int64_t root : HandlerIds(roots)) {
      all.push_back(root);
      CCoreList tree;
      tree.UseInt64Values();
      // The root was added before this call, so it remains a candidate even when the projects
      // below it cannot be collected.
      if (m_dataManager.CollectSubprojectTree(root, tree)) {
        const std::vector<int64_t> below = HandlerIds(tree);
        all.insert(all.end(), below.begin(), below.end());
      }
    }
    for (const int64_t projectId : all) {
      CCoreDBProjectRecord record;
      if (!m_dataManager.GetProject(projectId, &record)) {
        continue;
      }
      // For other kinds the user's read access settles it, with no look at the owner.
      if (record.projectType != kProjectTypeWorkspace) {
        if (CanReadProject(userId, projectId)) {
          visible.push_back(projectId);
        }
        continue;
      }
      // A workspace is its owner's alone, and only while the owner may read
      // what it was made from; inside a workspace that is the source of the
      // workspace at its top.
      if (record.ownerUserId != userId) {
        continue;
      }
      int64_t sourceId = kNoneId;
      CCoreList ancestors;
      ancestors.UseInt64Values();
      if (m_dataManager.GetProjectAncestors(projectId, ancestors)) {
        std::vector<int64_t> path = HandlerIds(ancestors);
        // Goes through the ancestors from the last entry to the first and stops at the first one
        // that has a base project. For a path of 10, 20, 30 where only 10 was made from project 7,
        // it tries 30 and 20, then ends with 7.
        for (auto it = path.rbegin(); it != path.rend() && sourceId == kNoneId; ++it) {
          sourceId = m_dataManager.GetBranchBaseProjectId(*it);
        }
      }
      // A workspace for which no source was found is hidden even from its owner, as is one whose
      // source the owner can no longer read.
      if (sourceId != kNoneId && CanReadProject(userId, sourceId)) {
        visible.push_back(projectId);
      }
    }
  }
  // The client makes every listed project a root of its tree and finds the
  // others below them: a project whose parent is listed is left out, so no
  // subproject stands at the top as well (or stays there after a move).
  const std::set<int64_t> listed(visible.begin(), visible.end());
  std::erase_if(visible, [&](int64_t projectId) { return listed.count(m_dataManager.GetProjectParentId(projectId)) != 0; });
  CDataServerReplyFrame reply;
  const auto count = static_cast<int64_t>(visible.size());
  // Twenty bytes plus eight for each id: three projects make a frame of 44 bytes.
  if (!reply.Allocate(context, ETransactionType::kListVisibleProjectsReply, 20 + 8 * count)) {
    return false;
  }
  return reply.Seek(8) && WriteHandlerIds(reply, visible) && SendReplyTransaction(context, reply);
}

// --- 116 --------------------------------------------------------------------------------------

bool CDataServerDatabaseInterface::GetProjectContents(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetProjectContents)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  CDataServerRequestReader& reader = request.Reader();
  int64_t projectId = kNoneId;
  const uint8_t* flags = nullptr;
  // The flags pointer is set only if both reads succeed, and it is not used until this result has
  // been tested.
  const bool allowed = reader.ReadInt64(&projectId) && reader.ReadBytes(Transactions::kContentsKinds, &flags) &&
                       CanReadDatabaseAndProject(userId, projectId);
  // Builds a frame of its own with room for the header alone. It serves both a refused request and
  // contents too large to send, so the client cannot tell the two apart.
  const auto emptyReply = [&]() {
    CDataServerReplyFrame empty;
    return empty.Allocate(context, ETransactionType::kGetProjectContentsReply, Transactions::kContentsHeaderSize) &&
           SendReplyTransaction(context, empty);
  };
  if (!allowed) {
    return emptyReply();
  }
  CDataServerDataManager& data = m_dataManager;
  // Shared by file versions and labels, so a user who appears in both is looked up once for the
  // whole reply.
  UserNames users(GetServer());
  ProjectContents contents;
  // Created only after access is granted, and in force until the method returns, including the
  // return for an oversized reply.
  CContentsReadAhead readAhead(data.GetFileManager());
  // Each flag byte asks for the kind at its own position, and nonzero means yes. A kind not asked
  // for stays empty and still gets its entry in the header, with count 0.
  if (flags[0] != 0) {
    for (const int64_t id : ListIds([&](int64_t p, CCoreList& ids) { return data.ListSubprojectIds(p, ids); },
                                    projectId)) {
      ProjectElement element;
      // The child's own effective level decides, not the parent's listing.
      if (!CanReadProject(userId, id) || !data.GetProjectAndTexts(id, &element.record, &element.name,
                                                                  &element.description)) {
        continue;
      }
      element.flags = GetProjectBranchFlags(data, id);
      element.level = GetProjectAccessRight(userId, id);
      contents.projects.push_back(std::move(element));
    }
  }
  if (flags[1] != 0) {
    for (const int64_t id :
         ListIds([&](int64_t p, CCoreList& ids) { return data.ListFileIds(p, ids); }, projectId)) {
      FileElement file;
      // A file that cannot be read is skipped before its versions, renames and moves are listed,
      // so none of them appear without their file.
      if (!data.GetFileAndTexts(id, &file.record, &file.name, &file.description)) {
        continue;
      }
      for (const int64_t versionId :
           ListIds([&](int64_t p, CCoreList& ids) { return data.ListFileVersionIds(p, ids); }, id)) {
        VersionElement version;
        if (data.GetFileVersionAndComment(versionId, &version.record, &version.comment)) {
          version.userName = users.Get(version.record.userId);
          file.versions.push_back(std::move(version));
        }
      }
      ReadRenames(data, id, &file.renames);
      ReadMoves(data, id, &file.moves);
      contents.files.push_back(std::move(file));
    }
  }
  if (flags[2] != 0) {
    for (const int64_t id :
         ListIds([&](int64_t p, CCoreList& ids) { return data.ListLabelIds(p, ids); }, projectId)) {
      LabelElement label;
      if (data.GetLabelAndTexts(id, &label.record, &label.name, &label.description)) {
        label.userName = users.Get(label.record.userId);
        contents.labels.push_back(std::move(label));
      }
    }
  }
  if (flags[3] != 0) {
    ReadRenames(data, projectId, &contents.renames);
  }
  if (flags[4] != 0) {
    ReadMoves(data, projectId, &contents.moves);
  }
  if (flags[5] != 0) {
    for (const int64_t id :
         ListIds([&](int64_t p, CCoreList& ids) { return data.ListBranchIds(p, ids); }, projectId)) {
      FixedElement<CCoreDBBranchRecord> branch;
      if (data.ReadBranchRecord(id, &branch.record)) {
        contents.branches.push_back(branch);
      }
    }
  }
  if (flags[6] != 0) {
    for (const int64_t id :
         ListIds([&](int64_t p, CCoreList& ids) { return data.ListMergeIds(p, ids); }, projectId)) {
      MergeElement merge;
      if (data.ReadMergeRecord(id, &merge.record)) {
        // A merge whose description cannot be read is kept with an empty one, whereas the elements
        // read together with their texts are dropped on failure. The reset discards whatever the
        // failed read may have left in the string.
        if (merge.record.descriptionTextId != kNoneId && !data.GetText(merge.record.descriptionTextId, &merge.description)) {
          merge.description = CCoreString();
        }
        contents.merges.push_back(std::move(merge));
      }
    }
  }

  // Each count is that of the elements written, so that a reader stepping
  // by the counts never runs past what is there.
  const int64_t sizes[] = {SizeOf(contents.projects), SizeOf(contents.files),    SizeOf(contents.labels),
                           SizeOf(contents.renames),  SizeOf(contents.moves),    SizeOf(contents.branches),
                           SizeOf(contents.merges)};
  // Indexed by kind, in the same order as the sizes above; the header loop pairs the two by
  // position.
  const size_t counts[] = {contents.projects.size(), contents.files.size(),    contents.labels.size(),
                           contents.renames.size(),  contents.moves.size(),    contents.branches.size(),
                           contents.merges.size()};
  int64_t dataSize = 0;
  for (const int64_t size : sizes) dataSize += size;
  // The length field does not count its own four bytes, hence the subtraction.
  const int64_t blockLength = Transactions::kContentsHeaderSize - 4 + dataSize;
  CDataServerReplyFrame reply;
  if (blockLength > INT32_MAX || !reply.Allocate(context, ETransactionType::kGetProjectContentsReply,
                                                 Transactions::kContentsHeaderSize + dataSize)) {
    // Too much for one frame: answered as a project that cannot be read.
    return emptyReply();
  }
  // Once a write fails, this stays false and the remaining writes are skipped; the method then
  // returns false without sending the partly filled frame.
  bool written = reply.WriteInt32(static_cast<int32_t>(blockLength));
  int64_t offset = 0;
  for (int32_t kind = 0; kind < Transactions::kContentsKinds; ++kind) {
    // Offsets are counted from the start of the data, not of the frame. With sizes of 300, 0 and
    // 120 the first three offsets are 0, 300 and 300, and the fourth is 420. The length check
    // above keeps them within 32 bits.
    written = written && reply.WriteInt32(static_cast<int32_t>(counts[kind])) &&
              reply.WriteInt32(static_cast<int32_t>(offset));
    offset += sizes[kind];
  }
  for (const ProjectElement& element : contents.projects) {
    // The level and the texts sit at fixed distances from the start of their own element, so the
    // position is noted anew for each one. The last seek makes the texts begin exactly where
    // ProjectElement::Size() counts them from.
    const int64_t start = reply.GetPosition();
    written = written && WriteRecord(reply, element.record) &&
              reply.WriteBytes(element.flags.data(), static_cast<int64_t>(element.flags.size())) &&
              reply.Seek(start + 124) && reply.WriteInt32(element.level) &&
              reply.Seek(start + Transactions::kProjectElementSize) &&
              WriteTexts(reply, {&element.name, &element.description});
  }
  for (const FileElement& file : contents.files) {
    // The order here is the layout FileElement::Size() measures: record, two texts, then each
    // nested group behind its count. A count is written even for an empty group, because the
    // reader needs it to find the next one.
    written = written && WriteRecord(reply, file.record) && WriteTexts(reply, {&file.name, &file.description}) &&
              reply.WriteInt32(static_cast<int32_t>(file.versions.size()));
    for (const VersionElement& version : file.versions) {
      written = written && WriteRecord(reply, version.record) && WriteTexts(reply, {&version.comment, &version.userName});
    }
    written = written && reply.WriteInt32(static_cast<int32_t>(file.renames.size()));
    for (const RenameElement& rename : file.renames) {
      written = written && WriteRecord(reply, rename.record) && WriteTexts(reply, {&rename.oldName});
    }
    written = written && reply.WriteInt32(static_cast<int32_t>(file.moves.size()));
    for (const MoveElement& move : file.moves) {
      written = written && WriteRecord(reply, move.record);
    }
  }
  for (const LabelElement& label : contents.labels) {
    // All three texts go in one WriteTexts call, so the cursor ends behind the last of them, where
    // the next label begins.
    written = written && WriteRecord(reply, label.record) &&
              WriteTexts(reply, {&label.name, &label.description, &label.userName});
  }
  for (const RenameElement& rename : contents.renames) {
    written = written && WriteRecord(reply, rename.record) && WriteTexts(reply, {&rename.oldName});
  }
  for (const auto& move : contents.moves) {
    // Without texts, the records lie back to back, and so do the branches below.
    written = written && WriteRecord(reply, move.record);
  }
  for (const auto& branch : contents.branches) {
    written = written && WriteRecord(reply, branch.record);
  }
  for (const MergeElement& merge : contents.merges) {
    written = written && WriteRecord(reply, merge.record) && WriteTexts(reply, {&merge.description});
  }
  // Nothing has gone out before this point, so a failed write leaves no half-sent reply behind.
  return written && SendReplyTransaction(context, reply);
}
