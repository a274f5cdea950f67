#pragma once
// CCoreDBChangeSetDataManager: the change-set store of a version database.
// Change sets group the changes users make; they sit below categories,
// which form a tree, and hold the activities (recorded operations) of the
// users who had them selected, some nested below group activities. Two
// change sets can be associated. The entity file manager owns the store and
// records activities through it; the database facade forwards the
// change-set requests of the data server to it.
//
// Files: the data file "ChangeSetData.dat", with the 732-byte header and
// the record framing of the data repository (CCoreDBMultipleEntityFileManager),
// holding four record kinds, and five index files:
//   index                               parent                       data reference
//   "ChangeSetCategoryIndex.dat"        parent category, none: root  category record, kind 10 (64 bytes)
//   "ChangeSetIndex.dat"                the category                 change-set record, kind 11 (52 bytes)
//   "ChangeSetActivityIndex.dat"        change set or group activity activity record, kind 12 (132 bytes)
//   "ChangeSetActivityEntityIndex.dat"  the entity the activity      0: no record; id = the activity id
//                                       concerns
//   "ChangeSetAssociationIndex.dat"     the change set owning it     association record, kind 13 (28 bytes)
// The record layouts are in CoreDBChangeSet*Record.h. Names, descriptions
// and activity texts live in the database's text store (SetTextStore);
// records hold their text ids.
//
// Nothing is removed in place: deleting flags the index records (the texts
// are deleted in the text store, which flags them too), and CompactDataFile
// copies the live records into a new data file and swaps it in with the
// indexes as one set, so an interruption leaves either every old record or
// only the live ones.
//
// Reads: a record whose head fails its check (CRC, kind, size), that lies
// partly past the end of the file, or (read by id) whose head holds another
// id than the one asked for, is treated as missing. Walks of the category
// and activity trees visit each id once, so a parent loop in damaged files
// ends them; a move into a category's or activity's own subtree is refused.
//
// Operations give false, none, 0 or an empty text on failure. An operation
// whose record write fails leaves the record's texts as they were.
//
// Thread safety: none; used on the database's transaction thread only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetAssociationRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBChangeSetRecord.h"
#include "storage/CoreDBIndexKinds.h"
#include "storage/CoreDBMultipleEntityFileManager.h"

class CCoreDBTextDataManager;

class CCoreDBChangeSetDataManager : public CCoreDBMultipleEntityFileManager {
 public:
  static constexpr const char* kDataFileName = "ChangeSetData.dat";
  // The position argument of the Write...WithTexts operations that appends
  // the record at the end of the data file.
  static constexpr int64_t kAppendAtEnd = -1;

  // Data file name "ChangeSetData.dat", no owner, no index stores.
  CCoreDBChangeSetDataManager();
  ~CCoreDBChangeSetDataManager() override;

  // The text store that holds the records' texts (not owned; null: texts
  // are neither stored nor read). REQUIRES: it outlives its use here.
  void SetTextStore(CCoreDBTextDataManager* texts) { m_texts = texts; }

  // --- store management ----------------------------------------------------------------
  // Makes the five index stores and creates their files; true when all five
  // were created.
  [[nodiscard]] bool CreateStores() override;
  // Makes the five index stores and opens each, creating a missing file;
  // an existing file that cannot be opened is kept and fails the call.
  [[nodiscard]] bool OpenStores() override;
  bool CloseStores() override;
  // Destroys the index stores (closing them).
  bool DeleteStores() override;
  void SetOwnerOfStores() override;
  [[nodiscard]] bool HasAllStores() override;
  // True when one of the five indexes holds a record flagged deleted.
  [[nodiscard]] bool HasDeletedRecords() override;
  // Writes the data file's counters and every index header; true when all
  // were written.
  [[nodiscard]] bool SaveHeader() override;
  // The data file (with its header) when it was written since its last
  // flush, then each index that was (CCoreDBIndexFileManager::FlushToDisk);
  // everyFile flushes them all. False at the first flush that fails.
  [[nodiscard]] bool FlushToDisk(bool everyFile) override;
  // The live records of kinds 10 to 13 and the activity-entity records of
  // live activities, into target.
  [[nodiscard]] bool CopyLiveData(CCoreDBStoreCompaction* target) override;
  // The greatest highest id of the five indexes; -1 without them.
  [[nodiscard]] int64_t GetHighestIdOfStores() override;
  // Every record of the kind (10 to 13), deleted ones included, into target
  // (the format conversion); false for another kind.
  [[nodiscard]] virtual bool CopyAllRecordsOfKind(CCoreDBStoreCompaction* target, std::span<uint8_t> buffer,
                                                  int32_t recordSize, int32_t kind);

  // --- categories --------------------------------------------------------------------------
  // Appends a category under record->parentId (creation time, user, value
  // and parent filled by the caller) with a new id, which record->id
  // receives (none on failure), and the two texts. Duplicate names are not
  // refused: callers ask CategoryNameExists first.
  [[nodiscard]] virtual bool AddCategory(CCoreDBChangeSetCategoryRecord* record, const CCoreString& name,
                                         const CCoreString& description);
  // Stores the name and description (a text equal to the record's old one
  // keeps its id; an empty one becomes none), then writes the 64 bytes at
  // *position, or at the end for kAppendAtEnd (*position then receives the
  // offset). On false the record's text ids and the texts are as before.
  // REQUIRES: record and position are not null.
  [[nodiscard]] virtual bool WriteCategoryWithTexts(CCoreDBChangeSetCategoryRecord* record, const CCoreString& name,
                                                    const CCoreString& description, int64_t* position);
  // WriteCategoryWithTexts at the record's data reference.
  [[nodiscard]] virtual bool RewriteCategory(CCoreDBChangeSetCategoryRecord* record, const CCoreString& name,
                                             const CCoreString& description);
  [[nodiscard]] virtual bool UpdateCategory(int64_t id, const CCoreString& name, const CCoreString& description);
  // Deletes, depth first, the category's change sets (DeleteChangeSet),
  // its subcategories with theirs, then its texts and its index record.
  // False when the category cannot be read; otherwise the result of
  // flagging its own index record.
  [[nodiscard]] virtual bool DeleteCategory(int64_t id);
  // Puts the category below newParent (none: a root category). False when
  // the category is absent or deleted, newParent is the category itself, its
  // current parent, a category of its own subtree, or neither none nor a
  // live category.
  [[nodiscard]] virtual bool MoveCategory(int64_t id, int64_t newParent);
  // True when a live category below parentId has the name, case ignored.
  [[nodiscard]] virtual bool CategoryNameExists(const CCoreString& name, int64_t parentId);
  // True for none and for a category without live change sets.
  [[nodiscard]] virtual bool CategoryHasNoChangeSets(int64_t id);
  // Makes list a list of int64 values holding the ids of the category's
  // live change sets; false when there is none.
  [[nodiscard]] virtual bool ListChangeSetIds(int64_t categoryId, CCoreList& list);
  // The category's name; empty when it cannot be read.
  [[nodiscard]] virtual CCoreString GetCategoryName(int64_t id);
  // The category's index parent; none when the id is none or absent.
  [[nodiscard]] virtual int64_t GetCategoryParent(int64_t id);
  [[nodiscard]] virtual int32_t CountRootCategories();
  [[nodiscard]] virtual int32_t CountSubcategories(int64_t parentId);
  // REQUIRES (both reads): record is not null. False, *record default, when
  // the record cannot be read whole or its head fails; a negative offset
  // fails.
  [[nodiscard]] virtual bool ReadCategoryAt(CCoreDBChangeSetCategoryRecord* record, int64_t offset);
  [[nodiscard]] virtual bool ReadCategory(CCoreDBChangeSetCategoryRecord* record, int64_t id);

  // --- change sets ------------------------------------------------------------------------
  // A new change set in the category; *id (none on entry) receives its id.
  // REQUIRES: id is not null.
  [[nodiscard]] virtual bool AddChangeSet(int64_t categoryId, const CCoreString& name,
                                          const CCoreString& description, QVFileTime creationTime, int64_t userId,
                                          int64_t* id);
  // Appends record (creation time and user filled) under the category with
  // a new id, which record->id receives (none on failure).
  [[nodiscard]] virtual bool AddChangeSetRecord(int64_t categoryId, CCoreDBChangeSetRecord* record,
                                                const CCoreString& name, const CCoreString& description);
  // As WriteCategoryWithTexts, for the 52 bytes of a change set.
  [[nodiscard]] virtual bool WriteChangeSetWithTexts(CCoreDBChangeSetRecord* record, const CCoreString& name,
                                                     const CCoreString& description, int64_t* position);
  [[nodiscard]] virtual bool RewriteChangeSet(CCoreDBChangeSetRecord* record, const CCoreString& name,
                                              const CCoreString& description);
  [[nodiscard]] virtual bool UpdateChangeSet(int64_t id, const CCoreString& name, const CCoreString& description);
  // Removes the change set's associations (both records of each), deletes
  // its activities as DeleteActivity does, its texts and its index record;
  // the last is the result. False when it cannot be read.
  [[nodiscard]] virtual bool DeleteChangeSet(int64_t id);
  // False when newCategory is none, the current one or not a live category.
  [[nodiscard]] virtual bool MoveChangeSet(int64_t id, int64_t newCategory);
  // True when a live change set of the category other than excludedId has
  // the name, case ignored.
  [[nodiscard]] virtual bool ChangeSetNameExists(int64_t categoryId, int64_t excludedId, const CCoreString& name);
  [[nodiscard]] virtual CCoreString GetChangeSetName(int64_t id);
  [[nodiscard]] virtual int64_t GetChangeSetCategory(int64_t id);
  [[nodiscard]] virtual int32_t CountChangeSets(int64_t categoryId);
  [[nodiscard]] virtual bool ReadChangeSetAt(CCoreDBChangeSetRecord* record, int64_t offset);
  [[nodiscard]] virtual bool ReadChangeSet(CCoreDBChangeSetRecord* record, int64_t id);

  // --- activities -------------------------------------------------------------------------
  // Appends the activity below parentId with a new id (record->id; none on
  // failure) and the text, and lists it under its entity (record->entityId)
  // in the activity-entity index. False when parentId is none.
  [[nodiscard]] virtual bool AddActivityRecord(int64_t parentId, CCoreDBChangeSetActivityRecord* record,
                                               const CCoreString& text);
  // As WriteCategoryWithTexts, for the 132 bytes of an activity and its text
  // at offset 52.
  [[nodiscard]] virtual bool WriteActivityWithText(CCoreDBChangeSetActivityRecord* record, const CCoreString& text,
                                                   int64_t* position);
  // Rewrites the 132 bytes at the data reference of record.id.
  [[nodiscard]] virtual bool WriteActivity(const CCoreDBChangeSetActivityRecord& record);
  // Replaces the activity's text and rewrites it.
  [[nodiscard]] virtual bool UpdateActivityText(CCoreDBChangeSetActivityRecord* record, const CCoreString& text);
  // Deletes the activity below parentId with its nested activities: their
  // texts, activity-entity records and index records. False when the
  // activity is not below parentId; otherwise the result of flagging its
  // own records. A group left empty above it stays.
  [[nodiscard]] virtual bool DeleteActivity(int64_t parentId, int64_t id);
  // False when newParent is none, the current parent, or the activity
  // itself or one nested in it.
  [[nodiscard]] virtual bool MoveActivity(int64_t id, int64_t newParent);
  // Makes list a list of int64 values holding the ids of the parent's live
  // activities; false when there is none.
  [[nodiscard]] virtual bool ListActivityIds(int64_t parentId, CCoreList& list);
  [[nodiscard]] virtual int64_t GetActivityParent(int64_t id);
  [[nodiscard]] virtual int32_t CountChildActivities(int64_t parentId);
  [[nodiscard]] virtual bool ReadActivityAt(CCoreDBChangeSetActivityRecord* record, int64_t offset);
  [[nodiscard]] virtual bool ReadActivity(CCoreDBChangeSetActivityRecord* record, int64_t id);
  // Deletes (as DeleteActivityTree) every activity listed under the entity;
  // true when one was deleted.
  [[nodiscard]] virtual bool RemoveActivitiesOfEntity(int64_t entityId);
  // Deletes every live merge activity (kind 10) whose project (offset 68)
  // is projectId and whose start time (offset 116) is not earlier than
  // time; true when one was deleted.
  [[nodiscard]] virtual bool RemoveMergeActivitiesSince(int64_t projectId, QVFileTime time);
  // The same whatever the time.
  [[nodiscard]] virtual bool RemoveMergeActivities(int64_t projectId);
  // Deletes the activity when none of its nested activities is live; false
  // when one is (the activity stays) or it cannot be deleted.
  [[nodiscard]] virtual bool FinishActivity(int64_t id);
  // Records an activity now (creation, start and second time; userId at 28
  // and 108; merge fields none and 0) below parentId; its id, or none.
  [[nodiscard]] virtual int64_t RecordActivity(int32_t nestedFlag, int64_t parentId, int32_t kind, int64_t entityId,
                                               int64_t secondEntityId, const CCoreString& text, int64_t userId);

  // --- associations -----------------------------------------------------------------------
  // Two records: one under a naming b, one under b naming a; true when both
  // were added.
  [[nodiscard]] virtual bool AddAssociation(int64_t a, int64_t b);
  // Appends record (associatedId filled) under parentId with a new id
  // (record->id; none on failure).
  [[nodiscard]] virtual bool AddAssociationRecord(int64_t parentId, CCoreDBChangeSetAssociationRecord* record);
  // Writes the 28 bytes at *position, or at the end for kAppendAtEnd.
  [[nodiscard]] virtual bool WriteAssociation(const CCoreDBChangeSetAssociationRecord& record, int64_t* position);
  // The id of the live record under a naming b (the last found); none otherwise.
  [[nodiscard]] virtual int64_t FindAssociation(int64_t a, int64_t b);
  // Flags the record under a naming b and, when that succeeded, the one
  // under b naming a; false, nothing changed, when there is none under a.
  [[nodiscard]] virtual bool RemoveAssociation(int64_t a, int64_t b);
  // RemoveAssociation (a, x) for every x associated with a; true when one
  // succeeded.
  [[nodiscard]] virtual bool RemoveAllAssociations(int64_t a);
  // Makes list a list of int64 values holding the change set named by each
  // live record under a; true when it is not empty.
  [[nodiscard]] virtual bool ListAssociatedIds(int64_t a, CCoreList& list);
  [[nodiscard]] virtual bool ReadAssociationAt(CCoreDBChangeSetAssociationRecord* record, int64_t offset);
  [[nodiscard]] virtual bool ReadAssociation(CCoreDBChangeSetAssociationRecord* record, int64_t id);

  // --- user ids ------------------------------------------------------------------------------
  // Adds to ids the user ids of every live category, change set and activity
  // (offset 28; activities also 108), none excepted; true when one was added.
  virtual bool CollectUserIds(std::set<int64_t>& ids);
  // Replaces each of those user ids that map holds by its value and
  // rewrites the record; true when a record was rewritten.
  virtual bool RemapUserIds(const std::map<int64_t, int64_t>& map);

  // --- index stores (owned; null while the store is closed) -------------------------------
  [[nodiscard]] CCoreDBChangeSetCategoryIndexFileManager* GetCategoryIndex() const { return m_categories.get(); }
  [[nodiscard]] CCoreDBChangeSetIndexFileManager* GetChangeSetIndex() const { return m_changeSets.get(); }
  [[nodiscard]] CCoreDBChangeSetActivityIndexFileManager* GetActivityIndex() const { return m_activities.get(); }
  [[nodiscard]] CCoreDBChangeSetActivityEntityIndexFileManager* GetActivityEntityIndex() const {
    return m_activityEntities.get();
  }
  [[nodiscard]] CCoreDBChangeSetAssociationIndexFileManager* GetAssociationIndex() const {
    return m_associations.get();
  }

 protected:
  [[nodiscard]] CCoreDBTextDataManager* GetTextStore() override { return m_texts; }

 private:
  // A text of a record being written: the id the record takes, and what to
  // delete once the record is written (the replaced text) or when it is not
  // (the text stored for it).
  struct TextChange {
    int64_t id = kNoneId;
    int64_t replacedId = kNoneId;
    int64_t storedId = kNoneId;
  };

  // The five index stores, in file order; null where one is missing.
  [[nodiscard]] std::array<CCoreDBIndexFileManager*, 5> GetStores() const;
  void MakeStores();

  [[nodiscard]] bool PrepareText(const CCoreString& text, int64_t oldId, TextChange* change);
  void FinishTexts(std::span<const TextChange> changes, bool written);
  void DeleteTextId(int64_t id);
  // Writes bytes at *position or appends them (kAppendAtEnd).
  [[nodiscard]] bool WriteRecordBytes(std::span<const uint8_t> bytes, int64_t* position);
  [[nodiscard]] int64_t FindDataReference(CCoreDBIndexFileManager* index, int64_t id) const;
  [[nodiscard]] static bool IsLive(const CCoreDBIndexFileManager* index, int64_t id);
  [[nodiscard]] static int32_t CountLiveChildren(const CCoreDBIndexFileManager* index, int64_t parentId);
  // The ids of the children of parentId whose flag is not 1.
  [[nodiscard]] static std::vector<int64_t> LiveChildIds(const CCoreDBIndexFileManager* index, int64_t parentId);

  // What adding and writing a category and a change set share: both carry
  // a name and a description text. AddNamedRecord writes through write, so
  // the store's own Write...WithTexts stays the one that is called.
  template <typename Record>
  [[nodiscard]] bool AddNamedRecord(
      CCoreDBIndexFileManager* index, int64_t parentId, Record* record, const CCoreString& name,
      const CCoreString& description,
      bool (CCoreDBChangeSetDataManager::*write)(Record*, const CCoreString&, const CCoreString&, int64_t*));
  template <typename Record>
  [[nodiscard]] bool WriteNamedRecord(Record* record, const CCoreString& name, const CCoreString& description,
                                      int64_t* position);
  // visit(record, data reference) for each live record of index that readAt reads.
  template <typename Record, typename Visit>
  void ForEachLiveRecord(CCoreDBIndexFileManager* index,
                         bool (CCoreDBChangeSetDataManager::*readAt)(Record*, int64_t), Visit visit);

  // Flags the activity and every activity nested in it, with their texts
  // and activity-entity records; true when the activity's own records were
  // flagged.
  [[nodiscard]] bool DeleteActivitySubtree(int64_t id);
  // DeleteActivitySubtree of a readable activity; when it was nested, the
  // groups above that it leaves empty go too.
  [[nodiscard]] bool DeleteActivityTree(int64_t id, int64_t parentId);
  // Deletes the group activity when it holds no live activity, and so on up
  // while the one deleted was nested; only kinds 1, 8 and 10 go.
  void DeleteEmptyGroupActivities(int64_t groupId);
  [[nodiscard]] bool RemoveMergeActivitiesMatching(int64_t projectId, bool sinceTime, QVFileTime time);

  CCoreDBTextDataManager* m_texts = nullptr;
  std::unique_ptr<CCoreDBChangeSetCategoryIndexFileManager> m_categories;
  std::unique_ptr<CCoreDBChangeSetIndexFileManager> m_changeSets;
  std::unique_ptr<CCoreDBChangeSetActivityIndexFileManager> m_activities;
  std::unique_ptr<CCoreDBChangeSetActivityEntityIndexFileManager> m_activityEntities;
  std::unique_ptr<CCoreDBChangeSetAssociationIndexFileManager> m_associations;
};
