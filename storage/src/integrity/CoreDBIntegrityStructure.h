#pragma once
// CCoreDBIntegrityStructure: the structural share of the integrity check.
// It holds every index of an open database against the store it indexes
// before anything is compacted: each live index entry must have a record
// of its kind with its id (and, where the record names it, its parent) at
// its data reference, a parent that exists and is of the right kind, no
// cycle above it, a deleted flag of 0 or 1, an id below the database's id
// counter; every text reference of a live record must name a live text,
// every live text must be referred to; every counter record must belong to
// a live project and hang where the project hangs; every change-set record
// must agree with its category, change set, activity and association links.
// Each finding is listed through the integrity manager together with what
// its repair may do.
//
// The repair uses it again, without a manager, to learn which texts the
// live records still refer to.
//
// Thread safety: none; runs on the database's transaction thread with the
// integrity manager that made it.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "storage/CoreDBIndexRecord.h"
#include "storage/CoreDBIntegrityManager.h"

class CCoreDBFileManager;
class CCoreDBIndexFileManager;

class CCoreDBIntegrityStructure {
 public:
  // manager: where findings go (borrowed); null to gather the referred
  // texts only.
  CCoreDBIntegrityStructure(CCoreDBFileManager& files, CCoreDBIntegrityManager* manager);

  // Runs every check. True when nothing was found.
  bool Run();

  // After Run: whether a live record refers to the text.
  [[nodiscard]] bool IsTextReferred(int64_t textId) const { return m_referredTexts.count(textId) != 0; }
  // After Run: an entry's record could not be read, or an entry's owner is
  // missing. The texts and counters such records referred to may look
  // unreferred, so none of them is removed.
  [[nodiscard]] bool FoundDamagedReferrers() const { return m_damagedReferrers; }
  // After Run: whether a live branch or merge record names the label.
  [[nodiscard]] bool IsLabelReferred(int64_t labelId) const { return m_referredLabels.count(labelId) != 0; }
  // After Run: the live texts that no live record refers to, and how many
  // text references name a text the store does not hold at all.
  [[nodiscard]] const std::vector<int64_t>& GetUnreferredTexts() const { return m_unreferredTexts; }
  [[nodiscard]] int64_t CountMissingTextReferences() const { return m_missingTextReferences; }

 private:
  using ERepair = CCoreDBIntegrityManager::ERepair;

  void List(CCoreDBIndexFileManager* store, int64_t id, ERepair repair);
  [[nodiscard]] bool IsLive(const CCoreDBIndexFileManager* index, int64_t id) const;
  // An id field that is none or could have come from the counter.
  [[nodiscard]] bool IsIdOrNone(int64_t id) const { return id == kNoneId || (id >= 0 && id < m_nextId); }
  // Notes a text reference; false when it is set and names no live text,
  // or when it is none and required.
  bool ReferText(int64_t textId, bool required);

  void CheckEntries();
  void CheckEntityRecords();
  void CheckChangeSetRecords();
  void CheckTexts();
  void CheckCounters();
  // Lists every project (or category) above which the parents run in a
  // circle. REQUIRES: index is not null.
  void CheckCycles(CCoreDBIndexFileManager* index);

  // Reads each live entry's record of index with read, in storage order;
  // an entry whose record is not there with its id is listed, the others
  // go to check(entry, record).
  template <typename Owner, typename Record, typename Check>
  void WalkRecords(Owner& owner, CCoreDBIndexFileManager* index, Record* record, bool (Owner::*read)(Record*, int64_t),
                   Check check);
  // The live entries of index, in the order of their data references.
  [[nodiscard]] static std::vector<CCoreDBIndexRecord> LiveEntriesByPosition(CCoreDBIndexFileManager* index);

  CCoreDBFileManager& m_files;
  CCoreDBIntegrityManager* m_manager;
  int64_t m_nextId = 0;
  bool m_found = false;
  bool m_damagedReferrers = false;
  std::unordered_set<int64_t> m_referredTexts;
  std::vector<int64_t> m_unreferredTexts;
  int64_t m_missingTextReferences = 0;
  // Labels that a live branch or merge record names.
  std::unordered_set<int64_t> m_referredLabels;
};
