/*
 * Looks up and edits project, file and file version records. A lookup goes from an id through an
 * index to a record position, reads the record there and fetches its texts by the text ids it
 * holds. Edits of a text prepare the new text, write the record that names it and commit last.
 * Tree questions are answered from the project index, and walks up the parent links are bounded by
 * its size. Check-outs write the file record first and adjust the project's count afterwards.
 */
#include "storage/CoreDBFileManager.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "filemanager/FileManagerRecordSupport.h"
#include "foundation/Checksum.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBEntityRecordAccess.h"

namespace {

[[nodiscard]] QVFileTime Now() { return PlatformGetClock().GetSystemFileTime(); }

// Case-insensitive equality of a stored name and a wanted one.
[[nodiscard]] bool SameNameNoCase(CCoreString stored, const CCoreString& wanted) {
  CCoreString other(wanted);
  return stored.CompareNoCase(other) == 0;
}

// True when the entity or its origin is one of the two given ids. With own id 7 and origin 3, the
// pair (7, 9) matches by the id, (3, 9) by the origin, and (8, 9) not at all.
[[nodiscard]] bool IsSameOrOrigin(int64_t ownId, int64_t originId, int64_t firstId, int64_t secondId) {
  if (firstId != kNoneId && (ownId == firstId || ownId == secondId)) {
    return true;
  }
  // Without this return, an entity without an origin would match a firstId of kNoneId in the last
  // comparison.
  if (originId == kNoneId) {
    return false;
  }
  return (secondId != kNoneId && secondId == originId) || firstId == originId;
}

// Live children of parentId as int64 values in ids (emptied first).
[[nodiscard]] bool ListLiveChildIds(const CCoreDBIndexFileManager* index, int64_t parentId, CCoreList& ids) {
  // A missing index returns before the list is touched, so the caller's old values stay in it.
  if (index == nullptr) {
    return false;
  }
  ids.UseInt64Values();
  return index->CollectLiveChildIds(parentId, ids);
}

// The file records at the entries' positions, read with as few reads as
// their layout allows: records that lie close together in the repository
// (a project's files added one after another) come in one read. An entry
// whose record cannot be read is left empty.
[[nodiscard]] std::vector<std::optional<CCoreDBFileRecord>> ReadFileRecords(
    CCoreDBFileManager& manager, const std::vector<CEntityIndexEntry>& entries) {
  constexpr auto kSize = static_cast<int64_t>(CCoreDBFileRecord::kSize);
  // Bytes between two records that one read takes along rather than make
  // a second read, and the most one read takes.
  constexpr int64_t kMaxGap = 4096;
  constexpr int64_t kMaxSpan = int64_t{1} << 20;
  // Results stand in the order of entries, not in reading order, so callers can pair both vectors
  // by subscript.
  std::vector<std::optional<CCoreDBFileRecord>> records(entries.size());
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Sorting subscripts and not the entries brings neighbours in the file together while order
  // still tells where each result belongs.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entries[a].position < entries[b].position; });
  std::vector<uint8_t> buffer;
  size_t first = 0;
  while (first < order.size()) {
    const int64_t start = entries[order[first]].position;
    size_t last = first + 1;
    int64_t end = start + kSize;
    while (last < order.size()) {
      const int64_t next = entries[order[last]].position;
      // A record starting 4096 bytes after the group's end still joins it, one starting 4097 bytes
      // after opens a new group. The second test keeps a group within 1048576 bytes. Two entries
      // with the same position give a negative gap and share the group.
      if (next - end > kMaxGap || next + kSize - start > kMaxSpan) {
        break;
      }
      end = std::max(end, next + kSize);
      ++last;
    }
    // A group's read fails as a whole when one of its records is cut off
    // by the end of the file; each record is then read on its own.
    buffer.resize(static_cast<size_t>(end - start));
    // Checking start is enough for the group, as the later positions are not below it. When the
    // check or the read fails, the loop below falls back to single reads.
    const bool whole = IsEntityRecordPosition(start) && manager.ReadBytesAt(buffer, start);
    for (size_t k = first; k < last; ++k) {
      const CEntityIndexEntry& entry = entries[order[k]];
      CCoreDBFileRecord record;
      const bool read =
          whole ? CCoreDBFileRecord::Decode(
                      std::span<const uint8_t>(buffer).subspan(static_cast<size_t>(entry.position - start)), &record)
                : manager.ReadFileRecordAt(&record, entry.position);
      if (read) {
        records[order[k]] = record;
      }
    }
    // last is at least first + 1, so each round consumes one record or more and the loop ends.
    first = last;
  }
  return records;
}

}  // namespace

// --- texts ------------------------------------------------------------------------------------

bool CCoreDBFileManager::WriteProjectRecordWithTexts(CCoreDBProjectRecord* record, const CCoreString& name,
                                                     const CCoreString& description, int64_t position) {
  // Both texts must be prepared before anything is written, so a failure with the second one
  // leaves the record as it was and neither replacement committed.
  CRecordTextReplacement nameText(GetTextDataStore());
  CRecordTextReplacement descriptionText(GetTextDataStore());
  if (!nameText.Prepare(name, record->nameTextId) || !descriptionText.Prepare(description, record->descriptionTextId)) {
    return false;
  }
  // The changes go into a copy, and *record receives it only after the write, so the caller never
  // holds text ids that are not in the stored record.
  CCoreDBProjectRecord updated = *record;
  updated.nameTextId = nameText.GetId();
  updated.descriptionTextId = descriptionText.GetId();
  if (!WriteProjectRecordAt(updated, position)) {
    return false;
  }
  nameText.Commit();
  descriptionText.Commit();
  *record = updated;
  return true;
}

// Writes the caller's whole record, not a merge with the stored one, so *record should come from a
// fresh read. The index supplies the position, and an id without an entry fails before any text is
// prepared.
bool CCoreDBFileManager::WriteProjectRecordAndTexts(CCoreDBProjectRecord* record, int64_t projectId,
                                                    const CCoreString& name, const CCoreString& description) {
  const CCoreDBIndexRecord* entry =
      projectId == kNoneId || GetProjectIndex() == nullptr ? nullptr : GetProjectIndex()->FindRecord(projectId);
  if (entry == nullptr) {
    return false;
  }
  return WriteProjectRecordWithTexts(record, name, description, entry->dataReference);
}

// Both texts are emptied before the lookup, so after a failure the caller holds empty strings and
// not those of an earlier file.
bool CCoreDBFileManager::GetFileAndTexts(int64_t fileId, CCoreDBFileRecord* record, CCoreString* name,
                                         CCoreString* description) {
  *name = CCoreString();
  *description = CCoreString();
  if (!GetFile(fileId, record)) {
    return false;
  }
  *name = CCoreDBMultipleEntityFileManager::GetText(record->nameTextId);
  *description = CCoreDBMultipleEntityFileManager::GetText(record->descriptionTextId);
  return true;
}

// The comment is emptied even when the version cannot be read, so an old value cannot be taken for
// this version's.
bool CCoreDBFileManager::GetFileVersionAndComment(int64_t versionId, CCoreDBFileVersionRecord* record,
                                                  CCoreString* comment) {
  *comment = CCoreString();
  if (versionId == kNoneId || !ReadFileVersionRecord(versionId, record)) {
    return false;
  }
  *comment = CCoreDBMultipleEntityFileManager::GetText(record->commentTextId);
  return true;
}

// The old text id goes to Prepare along with the new comment, and the commit waits until the
// version record naming the new text is written.
bool CCoreDBFileManager::SetFileVersionComment(int64_t versionId, const CCoreString& comment) {
  CCoreDBFileVersionRecord record;
  if (versionId == kNoneId || GetFileVersionIndex() == nullptr || !ReadFileVersionRecord(versionId, &record)) {
    return false;
  }
  CRecordTextReplacement commentText(GetTextDataStore());
  if (!commentText.Prepare(comment, record.commentTextId)) {
    return false;
  }
  record.commentTextId = commentText.GetId();
  if (!WriteFileVersionRecordAt(record, GetFileVersionIndex()->GetDataReference(versionId))) {
    return false;
  }
  commentText.Commit();
  return true;
}

// --- projects ----------------------------------------------------------------------------------

void CCoreDBFileManager::InitProjectRecord(CCoreDBProjectRecord* record) { *record = CCoreDBProjectRecord(); }

// Reads the stored record and takes over selected fields, so values need not be complete. The
// project's id and name text id stay as stored, and the description comes from the parameter, not
// from the text id in values.
bool CCoreDBFileManager::EditProjectProperties(int64_t projectId, const CCoreDBProjectRecord& values,
                                               const CCoreString& description) {
  CCoreDBProjectRecord record;
  if (!GetProject(projectId, &record)) {
    return false;
  }
  record.ownerUserId = values.ownerUserId;
  record.deletedByUserId = values.deletedByUserId;
  record.branchedByUserId = values.branchedByUserId;
  record.projectType = values.projectType;
  record.status = values.status;
  record.creationTime = values.creationTime;
  record.deletionTime = values.deletionTime;
  record.furtherTime = values.furtherTime;
  record.modificationTime = values.modificationTime;
  record.deletedFlag = values.deletedFlag;
  record.hiddenFlag = values.hiddenFlag;
  record.movedFlag = values.movedFlag;
  record.versionDataFileNumber = values.versionDataFileNumber;
  record.versionDataFileFlag = values.versionDataFileFlag;
  record.originProjectId = values.originProjectId;

  CRecordTextReplacement descriptionText(GetTextDataStore());
  if (!descriptionText.Prepare(description, record.descriptionTextId)) {
    return false;
  }
  record.descriptionTextId = descriptionText.GetId();
  if (!WriteProjectRecordAt(record, GetProjectIndex()->GetDataReference(projectId))) {
    return false;
  }
  descriptionText.Commit();
  return true;
}

// Writes project by project and stops at the first failure; the projects handled before it keep
// the new status. A tree listing that comes back empty gives true with nothing written.
bool CCoreDBFileManager::SetProjectStatusTree(int64_t projectId, int32_t status) {
  if (projectId == kNoneId) {
    return false;
  }
  CCoreDBProjectRecord record;
  for (const int64_t id : LiveProjectTreeIds(GetProjectIndex(), projectId)) {
    if (!GetProject(id, &record)) {
      return false;
    }
    record.status = status;
    if (!WriteProjectRecordAt(record, GetProjectIndex()->GetDataReference(id))) {
      return false;
    }
  }
  return true;
}

// Only the index entry is moved here. The project record is not rewritten and no counter record is
// adjusted by this method, so counts of the old and new parents have to be handled by the caller.
bool CCoreDBFileManager::ReparentProject(int64_t projectId, int64_t oldParentId, int64_t newParentId) {
  if (projectId == kNoneId || GetProjectIndex() == nullptr) {
    return false;
  }
  return GetProjectIndex()->MoveRecord(projectId, oldParentId, newParentId);
}

bool CCoreDBFileManager::GetProjectAncestors(int64_t projectId, CCoreList& ids) {
  ids.UseInt64Values();
  const CCoreDBIndexFileManager* projects = GetProjectIndex();
  if (projectId == kNoneId || projects == nullptr || projects->FindRecord(projectId) == nullptr) {
    return false;
  }
  // A damaged index can link parents in a circle; no real chain is longer
  // than the index.
  int64_t id = projectId;
  // Each parent is put in front of what is there, so the list runs from the root to the project
  // itself. For project 5 under 3 under root 1 it becomes 5, then 3 5, then 1 3 5.
  for (int64_t steps = 0; id != kNoneId && steps <= projects->GetCount(); ++steps) {
    if (!ids.AddValueHead(&id)) {
      // Drops the ancestors gathered so far, so a failure does not leave a list that looks like a
      // shorter path.
      ids.UseInt64Values();
      return false;
    }
    id = projects->GetParentId(id);
  }
  return ids.GetCount() > 0;
}

// A project does not count as its own descendant: equal ids give false.
bool CCoreDBFileManager::IsDescendantProject(int64_t ancestorId, int64_t candidateId) {
  const CCoreDBIndexFileManager* projects = GetProjectIndex();
  if (ancestorId == kNoneId || candidateId == kNoneId || ancestorId == candidateId || projects == nullptr) {
    return false;
  }
  // Walking up from the candidate through live entries is the depth-first
  // search from the ancestor seen from the other end.
  const CCoreDBIndexRecord* entry = projects->FindRecord(candidateId);
  for (int64_t steps = 0; entry != nullptr && steps <= projects->GetCount(); ++steps) {
    // Tested on the candidate and on each project between it and the ancestor, since a deleted
    // link cuts the branch off. The ancestor's own entry is not looked at, because the match on
    // parentId comes first.
    if (projects->IsDeleted(entry)) {
      return false;
    }
    if (entry->parentId == ancestorId) {
      return true;
    }
    if (entry->parentId == kNoneId) {
      return false;
    }
    entry = projects->FindRecord(entry->parentId);
  }
  return false;
}

// Root projects are the index entries whose parent is kNoneId, so they are listed like the
// children of any other project.
bool CCoreDBFileManager::CollectRootProjectIds(CCoreList& ids) {
  ids.UseInt64Values();
  return GetProjectIndex() != nullptr && GetProjectIndex()->CollectLiveChildIds(kNoneId, ids);
}

bool CCoreDBFileManager::CollectSubprojectTree(int64_t projectId, CCoreList& ids) {
  if (projectId == kNoneId) {
    return false;
  }
  const std::vector<int64_t> tree = LiveProjectTreeIds(GetProjectIndex(), projectId);
  bool added = false;
  // Starts at 1 because the first id of the tree is projectId itself, which is not one of its
  // subprojects.
  for (size_t i = 1; i < tree.size(); ++i) {
    // The call stands before the ||, so every id is still added after the first success.
    added = AddIdToList(ids, tree[i]) || added;
  }
  return added;
}

bool CCoreDBFileManager::CollectProjectTree(int64_t projectId, CCoreList& projects, CCoreList& files) {
  if (projectId == kNoneId) {
    return false;
  }
  // LiveProjectTreeIds visits each parent before its children, depth first,
  // so adding a project's files on its visit puts them ahead of every file
  // of its subprojects.
  const std::vector<int64_t> tree = LiveProjectTreeIds(GetProjectIndex(), projectId);
  bool added = false;
  for (size_t i = 0; i < tree.size(); ++i) {
    // The top project's files are collected but its own id is not, so projects holds the
    // subprojects only.
    if (i > 0) {
      added = AddIdToList(projects, tree[i]) || added;
    }
    for (const CEntityIndexEntry& file : LiveIndexEntries(GetFileIndex(), tree[i])) {
      added = AddIdToList(files, file.id) || added;
    }
  }
  return added;
}

// Returns the first match in index order. Every readable child costs a text lookup, as no name
// checksum is used for projects. An unreadable record is skipped like one with another name.
int64_t CCoreDBFileManager::FindSubprojectByName(int64_t parentId, const CCoreString& name) {
  CCoreDBProjectRecord record;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetProjectIndex(), parentId)) {
    if (ReadProjectRecordAt(&record, entry.position) &&
        SameNameNoCase(CCoreDBMultipleEntityFileManager::GetText(record.nameTextId), name)) {
      return entry.id;
    }
  }
  return kNoneId;
}

// Passing kNoneId as the parent is intended here: it is the parent under which the roots are
// listed.
int64_t CCoreDBFileManager::FindRootProjectByName(const CCoreString& name) {
  return FindSubprojectByName(kNoneId, name);
}

bool CCoreDBFileManager::HasWorkspaceNamed(int64_t userId, const CCoreString& name) {
  CCoreDBProjectRecord record;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetProjectIndex(), kNoneId)) {
    // Only root projects are looked at. The type and owner tests come before the name, so a text
    // is fetched only for this user's own projects of that type.
    if (ReadProjectRecordAt(&record, entry.position) && record.projectType == 3 && record.ownerUserId == userId &&
        SameNameNoCase(CCoreDBMultipleEntityFileManager::GetText(record.nameTextId), name)) {
      return true;
    }
  }
  return false;
}

// Adds an id unless the tree of rootId already contains it. With root 10 and project 12 below it,
// 12 is refused, a project outside the tree is added, and 10 itself is added too.
bool CCoreDBFileManager::AddUnlessBelow(std::set<int64_t>& ids, int64_t projectId, int64_t rootId) {
  if (projectId == kNoneId || rootId == kNoneId || ids.contains(projectId)) {
    return false;
  }
  // The root is let through before the question, as IsSameOrAncestor would also be true for it.
  // Without an index nothing can be shown to lie below, and the id is added.
  if (rootId != projectId && GetProjectIndex() != nullptr && GetProjectIndex()->IsSameOrAncestor(rootId, projectId)) {
    return false;
  }
  ids.insert(projectId);
  return true;
}

// Gives projects that share an origin one common id to compare by. A project without an origin
// stands for itself.
int64_t CCoreDBFileManager::GetProjectOriginOrSelf(const CCoreDBProjectRecord& record) {
  return record.originProjectId != kNoneId ? record.originProjectId : record.id;
}

bool CCoreDBFileManager::IsSameProjectOrOrigin(const CCoreDBProjectRecord& record, int64_t firstId, int64_t secondId) {
  return IsSameOrOrigin(record.id, record.originProjectId, firstId, secondId);
}

// The start counts as existing and the deletion time no longer does. A project with reference time
// 100 that was deleted at 200 existed at 100 and at 199, but not at 99 or 200.
bool CCoreDBFileManager::ProjectExistedAt(const CCoreDBProjectRecord& record, QVFileTime time, bool useCreationTime) {
  const QVFileTime reference = useCreationTime ? record.creationTime : record.modificationTime;
  if (reference > time) {
    return false;
  }
  return record.deletedFlag == 0 || record.deletionTime > time;
}

// False also means that the project already has a file, so it is not an error in every case. The
// number is reserved first because the record has to name it.
bool CCoreDBFileManager::AssignVersionDataFile(CCoreDBProjectRecord* record, int64_t projectId) {
  if (record->versionDataFileNumber != -1 || projectId == kNoneId || GetProjectIndex() == nullptr ||
      GetProjectIndex()->FindRecord(projectId) == nullptr) {
    return false;
  }
  const int32_t number = GetVersionController().CreateEntry();
  if (number < 0) {
    return false;
  }
  CCoreDBProjectRecord updated = *record;
  updated.versionDataFileNumber = number;
  // Marks the project as owner of the file. CleanUpProjectVersionData regenerates a file only
  // through a project with this flag set.
  updated.versionDataFileFlag = 1;
  if (!WriteProjectRecord(projectId, updated)) {
    // No record names the new file: drop it rather than leave it unowned.
    DeleteVersionDataFile(number);
    return false;
  }
  *record = updated;
  return true;
}

// --- files --------------------------------------------------------------------------------------

bool CCoreDBFileManager::FileRecordExists(int64_t fileId) {
  // Both conditions matter: a record that can still be read but carries the deleted flag does not
  // count as existing.
  CCoreDBFileRecord record;
  return GetFile(fileId, &record) && record.deletedFlag == 0;
}

// Lowercasing first gives names that differ only in case the same sum, as the search ignores case.
// The terminating zero is summed too, so an empty name still covers one byte. Stored checksums
// have to be made the same way or FindFileByName will miss the file.
uint32_t CCoreDBFileManager::NameChecksum(const CCoreString& name) {
  CCoreString lower(name);
  lower.MakeLower();
  const char* bytes = lower.GetBuffer();
  return UpdateCRC32(bytes, std::strlen(bytes) + 1, kCRC32Start, false);
}

int64_t CCoreDBFileManager::FindFileByName(int64_t projectId, const CCoreString& name) {
  if (projectId == kNoneId || GetFileIndex() == nullptr) {
    return kNoneId;
  }
  const uint32_t checksum = NameChecksum(name);
  const std::vector<CEntityIndexEntry> entries = LiveIndexEntries(GetFileIndex(), projectId);
  // Reads all records up front in grouped reads, even if an early one matches, because single
  // reads in index order would cost more than the records left unused.
  const std::vector<std::optional<CCoreDBFileRecord>> records = ReadFileRecords(*this, entries);
  for (size_t i = 0; i < entries.size(); ++i) {
    // The checksum only narrows the search: different names share checksums.
    const std::optional<CCoreDBFileRecord>& record = records[i];
    // The cheap tests come first, so a name is fetched from the text store only for live files
    // whose checksum fits.
    if (record && record->deletedFlag == 0 && record->nameChecksum == checksum &&
        SameNameNoCase(CCoreDBMultipleEntityFileManager::GetText(record->nameTextId), name)) {
      return entries[i].id;
    }
  }
  return kNoneId;
}

bool CCoreDBFileManager::SetFileModificationTime(int64_t fileId, QVFileTime time) {
  CCoreDBFileRecord record;
  if (!GetFile(fileId, &record)) {
    return false;
  }
  record.modificationTime = time;
  return WriteFileRecord(fileId, record);
}

// The current time stands in when the file cannot be read, so the result alone does not tell
// whether the file exists.
QVFileTime CCoreDBFileManager::GetFileModificationTime(int64_t fileId) {
  CCoreDBFileRecord record;
  return GetFile(fileId, &record) ? record.modificationTime : Now();
}

bool CCoreDBFileManager::CheckOutFile(int64_t projectId, int64_t fileId, int64_t userId, QVFileTime* checkOutTime) {
  if (checkOutTime != nullptr) {
    *checkOutTime = 0;
  }
  CCoreDBFileRecord record;
  // A file given with another project would move that project's counts.
  if (projectId == kNoneId || !GetFile(fileId, &record) || record.deletedFlag != 0 ||
      GetFileParentId(fileId) != projectId) {
    return false;
  }
  // Taken once, so the time handed back to the caller is exactly the one in the record.
  const QVFileTime now = Now();
  record.checkedOutByUserId = userId;
  record.checkedOutFlag = 1;
  record.checkOutTime = now;
  // The record is written before the count is raised. If it fails, the count stays right; if the
  // count fails afterwards, the check-out still holds and RecountProject can rebuild the number
  // from the records.
  if (!WriteFileRecord(fileId, record)) {
    return false;
  }
  (void)AdjustCheckedOutCount(projectId, 1, kAccumulationAdd);
  if (checkOutTime != nullptr) {
    *checkOutTime = now;
  }
  return true;
}

// A file that is not checked out is refused, so a repeated call cannot lower the project's count
// twice. The parent test keeps the subtraction in the project that holds the file.
bool CCoreDBFileManager::UndoCheckOutFile(int64_t projectId, int64_t fileId) {
  CCoreDBFileRecord record;
  if (projectId == kNoneId || !GetFile(fileId, &record) || record.checkedOutFlag == 0 ||
      GetFileParentId(fileId) != projectId) {
    return false;
  }
  // User and flag are cleared while checkOutTime keeps its value, so that time means something
  // only while the flag is set.
  record.checkedOutByUserId = kNoneId;
  record.checkedOutFlag = 0;
  if (!WriteFileRecord(fileId, record)) {
    return false;
  }
  (void)AdjustCheckedOutCount(projectId, 1, kAccumulationSubtract);
  return true;
}

// The stored counters do not tell who holds a file, so the records of the whole live tree have to
// be read. Records that cannot be read are left out of the count.
int32_t CCoreDBFileManager::CountFilesCheckedOutByUser(int64_t userId, int64_t projectId) {
  if (projectId == kNoneId) {
    return 0;
  }
  int32_t count = 0;
  for (const int64_t id : LiveProjectTreeIds(GetProjectIndex(), projectId)) {
    for (const std::optional<CCoreDBFileRecord>& record :
         ReadFileRecords(*this, LiveIndexEntries(GetFileIndex(), id))) {
      if (record && record->checkedOutFlag != 0 && record->checkedOutByUserId == userId) {
        ++count;
      }
    }
  }
  return count;
}

bool CCoreDBFileManager::IsSameFileOrOrigin(const CCoreDBFileRecord& record, int64_t firstId, int64_t secondId) {
  return IsSameOrOrigin(record.id, record.originFileId, firstId, secondId);
}

bool CCoreDBFileManager::FileExistedAt(const CCoreDBFileRecord& record, QVFileTime time) {
  // A moved file exists here only from its move on. When it was created at 100 and moved at 300,
  // it is not found at 200.
  if (GetFileEffectiveCreationTime(record) > time) {
    return false;
  }
  // As with projects, a file deleted exactly at the asked time no longer exists at that time.
  return record.deletedFlag == 0 || record.deletionTime > time;
}

QVFileTime CCoreDBFileManager::GetFileEffectiveCreationTime(const CCoreDBFileRecord& record) {
  CCoreDBMoveRecord move;
  // The move's time takes the place of the creation time when such a move is found. A record
  // without an id is not looked up.
  if (record.id != kNoneId && FindFirstSideMove(record.id, &move)) {
    return move.secondTime;
  }
  return record.creationTime;
}

// --- file versions --------------------------------------------------------------------------------

bool CCoreDBFileManager::ReadFirstFileVersion(int64_t fileId, CCoreDBFileVersionRecord* record) {
  *record = CCoreDBFileVersionRecord();
  if (fileId == kNoneId) {
    return false;
  }
  const std::vector<CEntityIndexEntry> versions = LiveIndexEntries(GetFileVersionIndex(), fileId);
  // The first live entry is the only one tried. When its record cannot be read the result is
  // false, not the second version.
  return !versions.empty() && ReadFileVersionRecordAt(record, versions.front().position);
}

bool CCoreDBFileManager::HaveSameFirstVersion(int64_t fileId, int64_t otherFileId) {
  if (fileId == kNoneId || otherFileId == kNoneId) {
    return false;
  }
  CCoreDBFileVersionRecord first;
  CCoreDBFileVersionRecord other;
  if (!ReadFirstFileVersion(fileId, &first) || !ReadFirstFileVersion(otherFileId, &other)) {
    // Also true when a first version is missing or unreadable on either side, so true does not
    // prove that the files share one.
    return true;
  }
  // Compares checksums only and reads no contents, so different contents with the same checksum
  // would count as the same.
  return first.contentCrc == other.contentCrc;
}

int64_t CCoreDBFileManager::FindVersionAtTime(int64_t fileId, QVFileTime time) {
  if (fileId == kNoneId) {
    return kNoneId;
  }
  int64_t found = kNoneId;
  CCoreDBFileVersionRecord record;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileVersionIndex(), fileId)) {
    if (!ReadFileVersionRecordAt(&record, entry.position)) {
      continue;
    }
    // Stopping here relies on the index listing versions in ascending time. With versions at 10,
    // 20 and 30, time 25 finds the second, 20 finds it too, and 5 finds none.
    if (record.versionTime > time) {
      break;
    }
    found = entry.id;
  }
  return found;
}

bool CCoreDBFileManager::CopyFileVersionRecord(const CCoreDBFileVersionRecord& source,
                                               const CCoreDBFileRecord& targetFile, const CCoreString& comment,
                                               bool renumber) {
  if (GetFileVersionIndex() == nullptr || targetFile.id == kNoneId) {
    return false;
  }
  // The copy still carries the source's content entry index. This method moves no contents;
  // CopyVersionContentsToFile does that and sets the new index.
  CCoreDBFileVersionRecord copy = source;
  if (renumber) {
    copy.versionNumber = 1;
  }
  CRecordTextReplacement commentText(GetTextDataStore());
  // kNoneId is passed in place of the source's text id, so the source's comment is not treated as
  // the text to be replaced.
  if (!commentText.Prepare(comment, kNoneId)) {
    return false;
  }
  copy.commentTextId = commentText.GetId();
  int64_t position = 0;
  // The record has to be added first, because the index entry needs the position it was given. If
  // either step fails, the comment text is not committed.
  if (!AddFileVersionRecord(&copy, &position) || !GetFileVersionIndex()->AddRecord(copy.id, targetFile.id, position)) {
    return false;
  }
  commentText.Commit();
  return true;
}

bool CCoreDBFileManager::CopyVersionContentsToFile(int64_t versionId, int32_t sourceFileNumber,
                                                   int32_t targetFileNumber) {
  CCoreDBFileVersionRecord record;
  if (versionId == kNoneId || GetFileVersionIndex() == nullptr || GetDatabase() == nullptr ||
      !ReadFileVersionRecord(versionId, &record)) {
    return false;
  }
  const int64_t position = GetFileVersionIndex()->GetDataReference(versionId);
  CCacheMemoryManager& cache = GetDatabase()->GetBlockCache();
  const auto storedSize = static_cast<int32_t>(record.storedSize);
  // A version without stored bytes gets no buffer and ends in the same false result as a failed
  // allocation.
  void* buffer = storedSize > 0 ? cache.Allocate(storedSize) : nullptr;
  if (buffer == nullptr) {
    return false;
  }
  int32_t length = storedSize;
  bool copied = false;
  if (ReadVersionContents(sourceFileNumber, record.contentEntryIndex, buffer, &length)) {
    // Appends the length that the read reported, which may have changed from storedSize.
    const int32_t entryIndex = GetVersionController().AppendContents(targetFileNumber, buffer, length);
    if (entryIndex >= 0) {
      // The changed index goes into a copy that is written at the old position, so until that
      // write succeeds the stored version still points to the source entry.
      CCoreDBFileVersionRecord updated = record;
      updated.contentEntryIndex = entryIndex;
      copied = WriteFileVersionRecordAt(updated, position);
      if (copied) {
        // The totals grow only once the record points to the new entry, so a copy that is taken
        // out again is never counted.
        AddToDatabaseTotals(record.originalSize, record.storedSize);
      } else {
        // No record points at the copy: take it out again.
        (void)GetVersionController().RemoveContents(targetFileNumber, entryIndex);
      }
    }
  }
  // All paths after the allocation meet here, so the block goes back to the cache whether or not
  // the copy succeeded.
  cache.Free(buffer);
  return copied;
}

// --- child listings and small helpers -------------------------------------------------------------

bool CCoreDBFileManager::ListSubprojectIds(int64_t parentId, CCoreList& ids) {
  return ListLiveChildIds(GetProjectIndex(), parentId, ids);
}

bool CCoreDBFileManager::ListFileIds(int64_t parentId, CCoreList& ids) {
  return ListLiveChildIds(GetFileIndex(), parentId, ids);
}

bool CCoreDBFileManager::ListFileVersionIds(int64_t parentId, CCoreList& ids) {
  return ListLiveChildIds(GetFileVersionIndex(), parentId, ids);
}

bool CCoreDBFileManager::ListLabelIds(int64_t parentId, CCoreList& ids) {
  return ListLiveChildIds(GetLabelIndex(), parentId, ids);
}

bool CCoreDBFileManager::ListRenameIds(int64_t parentId, CCoreList& ids) {
  return ListLiveChildIds(GetRenameIndex(), parentId, ids);
}

bool CCoreDBFileManager::ListMoveIds(int64_t parentId, CCoreList& ids) {
  return ListLiveChildIds(GetMoveIndex(), parentId, ids);
}

bool CCoreDBFileManager::ListBranchIds(int64_t parentId, CCoreList& ids) {
  return ListLiveChildIds(GetBranchIndex(), parentId, ids);
}

bool CCoreDBFileManager::ListMergeIds(int64_t parentId, CCoreList& ids) {
  return ListLiveChildIds(GetMergeIndex(), parentId, ids);
}

bool CCoreDBFileManager::CollectRenameIds(int64_t entityId, CCoreList& ids) {
  // Emptied here because the listing is not reached for kNoneId, and would leave old values in
  // place when its index is missing.
  ids.UseInt64Values();
  return entityId != kNoneId && ListRenameIds(entityId, ids);
}

bool CCoreDBFileManager::CollectMoveIds(int64_t entityId, CCoreList& ids) {
  // As in CollectRenameIds, the list is empty after a call with kNoneId and holds nothing from
  // earlier use.
  ids.UseInt64Values();
  return entityId != kNoneId && ListMoveIds(entityId, ids);
}

int64_t CCoreDBFileManager::LookUpMappedId(const std::map<int64_t, int64_t>& map, int64_t id) {
  if (id == kNoneId) {
    return kNoneId;
  }
  const auto found = map.find(id);
  // An id without a mapping gives kNoneId and not the id itself, so a caller cannot tell it from
  // an id that was none to begin with.
  return found == map.end() ? kNoneId : found->second;
}
