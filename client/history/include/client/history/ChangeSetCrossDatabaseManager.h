#pragma once
// CChangeSetCrossDatabaseManager: an in-memory index over the change-set
// categories and change sets of every open database of a data manager. It
// answers which change sets of other databases carry the same category path
// and name as a given one (change sets are matched across databases by path
// and name, never by id), which index entry holds a change set, and which
// change set of any database has a name. Names and paths compare without
// regard to case.
//
// One lives inside every change-set tree (CChangeSetDisplayControl), which
// reloads it when it fills and clears it when it deletes its entries. It
// holds pointers to the data layer's records: after the data manager frees
// them (its change-set generation moved) the index must be reloaded before
// it is asked anything.
//
// Thread safety: one thread at a time (the tree's load or build step).

#include <memory>
#include <vector>

#include "client/history/ChangeSetCrossDatabaseEntry.h"
#include "foundation/CoreList.h"
#include "foundation/CoreString.h"

class CDataManager;

class CChangeSetCrossDatabaseManager {
 public:
  CChangeSetCrossDatabaseManager();
  virtual ~CChangeSetCrossDatabaseManager();

  CChangeSetCrossDatabaseManager(const CChangeSetCrossDatabaseManager&) = delete;
  CChangeSetCrossDatabaseManager& operator=(const CChangeSetCrossDatabaseManager&) = delete;

  [[nodiscard]] CDataManager* GetDataManager() const { return m_dataManager; }
  // REQUIRES: the data manager outlives the index or is cleared first.
  void SetDataManager(CDataManager* dataManager) { m_dataManager = dataManager; }

  // Clear, then every database of the data manager added; true when any
  // database entry was added (false, and empty, without a data manager).
  bool Reload();
  // Whether RefreshCategory may have a category load its change sets (on
  // by default). The change-set tree turns it off: its load steps load
  // what its build steps then index, so that the GUI thread sends nothing.
  void SetLoadingAllowed(bool allowed) { m_loadingAllowed = allowed; }

  // Every entry destroyed, the name map emptied.
  void Clear();
  // A database entry with one entry per category of every level (change
  // sets are not read). False for null.
  bool AddDatabase(CDatabaseInterface* database);
  // A category entry unless the category has one; true when added.
  bool AddCategoryIfMissing(CChangeSetCategory* category);
  // True when the category's entry was removed with its change-set entries.
  bool RemoveCategory(CChangeSetCategory* category);
  // An entry for the change set unless its category entry holds one of that
  // name, and the name recorded; true when added.
  bool AddChangeSet(CChangeSet* changeSet);
  // The name forgotten and the change set's entry destroyed; true then.
  bool RemoveChangeSet(CChangeSet* changeSet);
  // Loads the category's change sets once; when the entry no longer has one
  // change-set entry per change set, rebuilds them (true).
  bool RefreshCategory(CChangeSetCrossDatabaseEntryCategory* entry);
  // RefreshCategory on every category entry; true when any was rebuilt,
  // false at once when nothing is indexed.
  bool RefreshAllCategories();
  // Appends the change set's own entry (CChangeSetCrossDatabaseEntryChangeSet
  // pointers the index owns); true when one was appended.
  bool CollectOwnMatch(CChangeSet* changeSet, CCoreList* list);
  // Appends the entry of the same category path and name of every database,
  // the change set's own included, in database order; true when any.
  bool CollectMatchesAcrossDatabases(CChangeSet* changeSet, CCoreList* list);
  // The first change set of that name over every database; with nameKnown
  // only when IsNameKnown. Null when none.
  [[nodiscard]] CChangeSet* FindChangeSetByName(const CCoreString& name, bool nameKnown);
  // False for an empty text.
  [[nodiscard]] bool IsNameKnown(const CCoreString& name) const;
  // Records the change set under its name unless the name is known.
  bool AddName(CChangeSet* changeSet);
  // Forgets the name, whichever change set it was recorded for.
  bool RemoveName(CChangeSet* changeSet);

  [[nodiscard]] int32_t GetDatabaseEntryCount() const { return static_cast<int32_t>(m_databases.size()); }
  // The entry of the category (by its database id and path); null when none.
  [[nodiscard]] CChangeSetCrossDatabaseEntryCategory* FindCategoryEntry(CChangeSetCategory* category) const;

 private:
  struct CNameRecord {
    CCoreString keyText;
    CChangeSet* changeSet = nullptr;
  };

  [[nodiscard]] CChangeSetCrossDatabaseEntryDB* FindDatabaseEntry(int64_t databaseId) const;
  bool AddCategoryEntry(CChangeSetCrossDatabaseEntryDB* databaseEntry, CChangeSetCategory* category);

  CDataManager* m_dataManager = nullptr;
  bool m_loadingAllowed = true;
  // Insertion order; a look-up gives the newest entry of an id.
  std::vector<std::unique_ptr<CChangeSetCrossDatabaseEntryDB>> m_databases;
  CChangeSetIndexKeyMap<CNameRecord> m_names;
};
