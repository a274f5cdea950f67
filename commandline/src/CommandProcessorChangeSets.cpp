// The processor's selected change set, step D that links the changes to it,
// and the category paths that "addcategory" creates.

#include <memory>

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DatabaseInterface.h"
#include "commandline/CommandClientInterface.h"
#include "commandline/CommandProcessor.h"

void CCommandProcessor::SelectChangeSet(const CChangeSet& set) {
  const CDatabaseInterface* database = set.GetDatabaseInterface();
  if (database == nullptr || set.GetEntityId() == -1) {
    ClearSelectedChangeSet();
    return;
  }
  m_selectedDatabaseId = database->GetDatabaseId();
  m_selectedChangeSetId = set.GetEntityId();
}

void CCommandProcessor::ClearSelectedChangeSet() {
  m_selectedDatabaseId = -1;
  m_selectedChangeSetId = -1;
}

namespace {

// Ends the active change set of the current database on the server also
// when the data layer knows of none there: the server may still hold one
// that the data layer has forgotten or never made active on this database.
// The server answers 0 when it held none, which is what was wanted, so its
// answer is no failure; a lost answer blocks the database, and the change
// that follows fails on its own.
bool EndActiveChangeSet(CCommandClientInterface& manager, CDatabaseInterface& current) {
  if (current.GetActiveChangeSet() != nullptr) return manager.ClearActiveChangeSet();
  manager.GetServerInterface().UnselectChangeSet(current.GetDatabaseId());
  return true;
}

}  // namespace

bool CCommandProcessor::ApplyChangeSetSelection() {
  CCommandClientInterface* manager = GetDataManager();
  if (manager == nullptr) return false;
  CDatabaseInterface* current = manager->GetDatabaseInterface();
  if (current == nullptr) return false;
  if (!HasSelectedChangeSet()) return manager->ClearActiveChangeSet();
  if (current->GetDatabaseId() != m_selectedDatabaseId) return EndActiveChangeSet(*manager, *current);
  // Found again each time: the objects of an earlier log-in are gone, and
  // the change set may have been deleted or moved since.
  if (CChangeSet* set = manager->FindChangeSetById(m_selectedChangeSetId); set != nullptr) {
    return manager->SetActiveChangeSet(set);
  }
  ClearSelectedChangeSet();
  return EndActiveChangeSet(*manager, *current);
}

CChangeSetCategory* CCommandProcessor::FindOrCreateCategoryPath(const CCoreString& path) {
  CCommandClientInterface* manager = GetDataManager();
  if (manager == nullptr || path.IsEmpty()) return nullptr;
  CDatabaseInterface* database = manager->GetDatabaseInterface();
  if (database == nullptr) return nullptr;
  CChangeSetCategory* reached = nullptr;
  CCoreString rest(path);
  while (!rest.IsEmpty()) {
    CCoreString name;
    CCoreString remainder;
    CChangeSetCategory::SplitPath(rest, &name, &remainder);
    if (name.IsEmpty()) return nullptr;
    CChangeSetCategory* next =
        reached == nullptr ? manager->FindChangeSetCategoryByPath(name) : reached->FindSubcategoryByPath(name);
    if (next == nullptr) {
      auto made = std::make_unique<CChangeSetCategory>();
      made->name = name;
      made->SetParent(reached);
      // A refused level ends the path: what would follow must not land one
      // level higher than typed.
      if (database->AddChangeSetCategory(std::move(made), &next) != 0 || next == nullptr) return nullptr;
    }
    reached = next;
    rest = remainder;
  }
  return reached;
}
