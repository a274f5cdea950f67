/*
 * Keeps an index of databases, their categories and the change sets in them, keyed by lower-case
 * text, so that a change set can be matched by category path and name in other databases. Reload
 * builds the database and category levels; the change set level is filled later, one at a time by
 * AddChangeSet or per category by RefreshCategory. Beside this tree runs m_names, a flat list of
 * known names that lets a search by name give up early. The index points at categories and change
 * sets owned elsewhere, so it has to be cleared or reloaded when those go away.
 */
#include "client/history/ChangeSetCrossDatabaseManager.h"

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"

// Works on a copy and leaves the caller's text alone. Index entries and lookups both go through
// here, so "Main" and "MAIN" give the same key; a lookup with raw text would miss entries.
CCoreString ChangeSetIndexKeyText(const CCoreString& text) {
  CCoreString lower = text;
  lower.MakeLower();
  return lower;
}

// Different texts can share a hash, so equal keys alone do not prove equal texts.
int64_t ChangeSetIndexKey(const CCoreString& keyText) { return static_cast<int64_t>(keyText.GetHash()); }

CChangeSetCrossDatabaseManager::CChangeSetCrossDatabaseManager() = default;

CChangeSetCrossDatabaseManager::~CChangeSetCrossDatabaseManager() = default;

bool CChangeSetCrossDatabaseManager::Reload() {
  Clear();
  if (m_dataManager == nullptr) return false;
  bool any = false;
  for (CDatabaseInterface* database = m_dataManager->GetFirstDatabaseInterface(); database != nullptr;
       database = m_dataManager->GetNextDatabaseInterface()) {
    // The call stands left of the || so that it still runs once an earlier database has set the
    // flag.
    any = AddDatabase(database) || any;
  }
  // Closes the walk that GetFirstDatabaseInterface opened, after the loop has run to its null end.
  m_dataManager->EndDatabaseInterfaceIteration();
  return any;
}

void CChangeSetCrossDatabaseManager::Clear() {
  m_databases.clear();
  m_names.Clear();
}

bool CChangeSetCrossDatabaseManager::AddDatabase(CDatabaseInterface* database) {
  if (database == nullptr) return false;
  auto entry = std::make_unique<CChangeSetCrossDatabaseEntryDB>(this);
  entry->database = database;
  entry->databaseId = database->GetDatabaseId();
  // The raw pointer stays valid after the move and when m_databases grows, because the vector
  // moves the owning pointers and not the entries themselves.
  CChangeSetCrossDatabaseEntryDB* added = entry.get();
  m_databases.push_back(std::move(entry));
  for (const auto& category : database->GetCategories().GetAll()) {
    AddCategoryEntry(added, category.get());
  }
  return true;
}

CChangeSetCrossDatabaseEntryDB* CChangeSetCrossDatabaseManager::FindDatabaseEntry(int64_t databaseId) const {
  // Searched from the back, so if one id was added twice the later entry is found.
  for (auto it = m_databases.rbegin(); it != m_databases.rend(); ++it) {
    if ((*it)->databaseId == databaseId) return it->get();
  }
  return nullptr;
}

bool CChangeSetCrossDatabaseManager::AddCategoryEntry(CChangeSetCrossDatabaseEntryDB* databaseEntry,
                                                      CChangeSetCategory* category) {
  auto entry = std::make_unique<CChangeSetCrossDatabaseEntryCategory>(this);
  entry->category = category;
  // The full path is the key, not the bare name, so two categories with the same name under
  // different parents stay apart.
  entry->keyText = ChangeSetIndexKeyText(category->GetPath());
  databaseEntry->categories.Add(std::move(entry));
  return true;
}

CChangeSetCrossDatabaseEntryCategory* CChangeSetCrossDatabaseManager::FindCategoryEntry(
    CChangeSetCategory* category) const {
  if (category == nullptr) return nullptr;
  CChangeSetCrossDatabaseEntryDB* databaseEntry = FindDatabaseEntry(category->databaseId);
  if (databaseEntry == nullptr) return nullptr;
  // The entry is found through the path the category has now, so a category whose path has changed
  // since it was indexed is not found under its old key.
  return databaseEntry->categories.Lookup(ChangeSetIndexKeyText(category->GetPath()));
}

bool CChangeSetCrossDatabaseManager::AddCategoryIfMissing(CChangeSetCategory* category) {
  if (m_dataManager == nullptr || category == nullptr) return false;
  CChangeSetCrossDatabaseEntryDB* databaseEntry = FindDatabaseEntry(category->databaseId);
  // The category's database must already be indexed; this adds no database entry of its own. A
  // false result therefore means either an unknown database or a category that is already there.
  if (databaseEntry == nullptr || FindCategoryEntry(category) != nullptr) return false;
  return AddCategoryEntry(databaseEntry, category);
}

bool CChangeSetCrossDatabaseManager::RemoveCategory(CChangeSetCategory* category) {
  if (m_dataManager == nullptr || category == nullptr) return false;
  CChangeSetCrossDatabaseEntryDB* databaseEntry = FindDatabaseEntry(category->databaseId);
  if (databaseEntry == nullptr) return false;
  return databaseEntry->categories.Remove(FindCategoryEntry(category));
}

bool CChangeSetCrossDatabaseManager::AddChangeSet(CChangeSet* changeSet) {
  if (m_dataManager == nullptr || changeSet == nullptr || changeSet->category == nullptr) return false;
  CChangeSetCrossDatabaseEntryCategory* categoryEntry = FindCategoryEntry(changeSet->category);
  if (categoryEntry == nullptr) return false;
  CCoreString keyText = ChangeSetIndexKeyText(changeSet->name);
  // The first change set with a given name in a category keeps its place; a second one that
  // differs in letter case alone is turned down as well.
  if (categoryEntry->changeSets.Lookup(keyText) != nullptr) return false;
  auto entry = std::make_unique<CChangeSetCrossDatabaseEntryChangeSet>(this);
  entry->database = changeSet->category->databaseInterface;
  entry->changeSet = changeSet;
  entry->keyText = std::move(keyText);
  categoryEntry->changeSets.Add(std::move(entry));
  // The name list is updated together with the entry, so that IsNameKnown answers true for change
  // sets that were indexed one by one.
  AddName(changeSet);
  return true;
}

bool CChangeSetCrossDatabaseManager::RemoveChangeSet(CChangeSet* changeSet) {
  if (m_dataManager == nullptr || changeSet == nullptr || changeSet->category == nullptr) return false;
  CChangeSetCrossDatabaseEntryCategory* categoryEntry = FindCategoryEntry(changeSet->category);
  if (categoryEntry == nullptr) return false;
  CChangeSetCrossDatabaseEntryChangeSet* entry =
      categoryEntry->changeSets.Lookup(ChangeSetIndexKeyText(changeSet->name));
  if (entry == nullptr) return false;
  RemoveName(changeSet);
  return categoryEntry->changeSets.Remove(entry);
}

// Brings one category's entries in line with its change set list and returns true when it rebuilt
// them. The test is by count: 3 entries against 3 change sets leaves them as they are, 3 against 4
// clears and builds again. A rebuild frees the old entries, so pointers to them must not be kept
// across this call.
bool CChangeSetCrossDatabaseManager::RefreshCategory(CChangeSetCrossDatabaseEntryCategory* entry) {
  if (entry == nullptr || entry->category == nullptr) return false;
  CChangeSetCategory* category = entry->category;
  // With loading switched off, the change sets already in the category are used as they are.
  if (m_loadingAllowed) category->LoadChangeSets();
  if (entry->changeSets.GetCount() == static_cast<int32_t>(category->changeSets.size())) return false;
  entry->changeSets.Clear();
  for (const auto& changeSet : category->changeSets) {
    auto setEntry = std::make_unique<CChangeSetCrossDatabaseEntryChangeSet>(this);
    setEntry->database = category->databaseInterface;
    setEntry->changeSet = changeSet.get();
    setEntry->keyText = ChangeSetIndexKeyText(changeSet->name);
    entry->changeSets.Add(std::move(setEntry));
    AddName(changeSet.get());
  }
  return true;
}

bool CChangeSetCrossDatabaseManager::RefreshAllCategories() {
  if (m_databases.empty()) return false;
  bool any = false;
  for (const auto& database : m_databases) {
    for (const auto& category : database->categories.GetAll()) {
      any = RefreshCategory(category.get()) || any;
    }
  }
  return any;
}

bool CChangeSetCrossDatabaseManager::CollectOwnMatch(CChangeSet* changeSet, CCoreList* list) {
  if (changeSet == nullptr || list == nullptr || changeSet->category == nullptr) return false;
  CChangeSetCrossDatabaseEntryCategory* categoryEntry = FindCategoryEntry(changeSet->category);
  if (categoryEntry == nullptr) return false;
  CChangeSetCrossDatabaseEntryChangeSet* entry =
      categoryEntry->changeSets.Lookup(ChangeSetIndexKeyText(changeSet->name));
  // Unlike the search across databases, this does not refresh the category first, so the change
  // set must have been indexed before.
  return entry != nullptr && list->AddTail(entry);
}

bool CChangeSetCrossDatabaseManager::CollectMatchesAcrossDatabases(CChangeSet* changeSet, CCoreList* list) {
  if (changeSet == nullptr || list == nullptr || changeSet->category == nullptr) return false;
  const CCoreString pathKey = ChangeSetIndexKeyText(changeSet->category->GetPath());
  const CCoreString nameKey = ChangeSetIndexKeyText(changeSet->name);
  bool any = false;
  for (const auto& database : m_databases) {
    CChangeSetCrossDatabaseEntryCategory* categoryEntry = database->categories.Lookup(pathKey);
    if (categoryEntry == nullptr) continue;
    // Refreshed before the lookup, because a category that was indexed by Reload alone has no
    // change set entries yet.
    RefreshCategory(categoryEntry);
    CChangeSetCrossDatabaseEntryChangeSet* entry = categoryEntry->changeSets.Lookup(nameKey);
    if (entry != nullptr && list->AddTail(entry)) any = true;
  }
  return any;
}

CChangeSet* CChangeSetCrossDatabaseManager::FindChangeSetByName(const CCoreString& name, bool nameKnown) {
  if (m_databases.empty()) return nullptr;
  // A caller that expects the name to be in the name list passes true and skips the walk when it
  // is not. With false, the categories are walked and refreshed until the first match.
  if (nameKnown && !IsNameKnown(name)) return nullptr;
  const CCoreString nameKey = ChangeSetIndexKeyText(name);
  for (const auto& database : m_databases) {
    for (const auto& category : database->categories.GetAll()) {
      RefreshCategory(category.get());
      CChangeSetCrossDatabaseEntryChangeSet* entry = category->changeSets.Lookup(nameKey);
      if (entry != nullptr) return entry->changeSet;
    }
  }
  return nullptr;
}

bool CChangeSetCrossDatabaseManager::IsNameKnown(const CCoreString& name) const {
  return !name.IsEmpty() && m_names.Lookup(ChangeSetIndexKeyText(name)) != nullptr;
}

bool CChangeSetCrossDatabaseManager::AddName(CChangeSet* changeSet) {
  // One record per name is enough: a further change set of the same name, in whatever category,
  // adds nothing.
  if (changeSet == nullptr || changeSet->name.IsEmpty() || IsNameKnown(changeSet->name)) return false;
  auto record = std::make_unique<CNameRecord>();
  record->keyText = ChangeSetIndexKeyText(changeSet->name);
  record->changeSet = changeSet;
  m_names.Add(std::move(record));
  return true;
}

bool CChangeSetCrossDatabaseManager::RemoveName(CChangeSet* changeSet) {
  if (changeSet == nullptr) return false;
  return m_names.Remove(m_names.Lookup(ChangeSetIndexKeyText(changeSet->name)));
}
