/*
 * Shows databases, categories, change sets and their activities as a tree that is filled on
 * demand. Work runs in two halves: a load step gathers data into a CChangeSetTreeLoad, then a
 * build step turns it into entries, both arranged by RunLoadThenBuild. Fills and expansions go
 * through it, except where an expansion needs no load. m_activityTexts and m_associations carry
 * loaded data to the build, m_index finds the same change set in other databases, and m_included
 * stops associations from repeating. A generation number reveals a tree built from outdated data,
 * and an epoch counter marks each full clear.
 */
#include "client/history/ChangeSetDisplayControl.h"

#include <QTreeWidgetItem>
#include <algorithm>
#include <memory>
#include <utility>

#include "ChangeSetTreeLoad.h"
#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/history/ChangeSetDisplayControlNoDataText.h"
#include "client/history/HistoryPictures.h"
#include "client/history/HistoryStrings.h"
#include "foundation/TextHelpers.h"
#include "gui/ImageLists.h"
#include "gui/sort/SortManager.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

namespace {

// Takes a snapshot of the list, so callers can add or remove entries, or walk the same list again,
// without disturbing the loop. The pointers are not owned.
std::vector<CChangeSetDisplayControlEntry*> EntriesOf(CCoreList& list) {
  std::vector<CChangeSetDisplayControlEntry*> entries;
  for (CCoreListElement* element = list.MoveFirst(); element != nullptr; element = element->GetNext()) {
    entries.push_back(static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload()));
  }
  return entries;
}

// Reduces a comparison result to its sign, for example -7 to -1 and 12 to 1.
int32_t Clamp(int32_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

int32_t CompareTimes(QVFileTime a, QVFileTime b) { return a < b ? -1 : (a > b ? 1 : 0); }

CCoreString CategoryPathWithSlashes(CChangeSetCategory* category) {
  CCoreString path = category->GetPath();
  path.ReplaceText(kCategoryPathSeparator, "/");
  return path;
}

// Heap-sort order of SortEntryList: full text in natural order, then time.
class CFullTextSortManager : public CSortManager {
 public:
  int32_t Compare(void* a, void* b) override {
    auto* first = static_cast<CChangeSetDisplayControlEntry*>(a);
    auto* second = static_cast<CChangeSetDisplayControlEntry*>(b);
    // Natural order compares runs of digits as numbers, so "Set 9" comes before "Set 10".
    const int32_t byText = CompareTextNatural(first->GetFullText(), second->GetFullText());
    if (byText != 0) return byText;
    return CompareTimes(first->GetTime(), second->GetTime());
  }
};

}  // namespace

CChangeSetDisplayControl::CChangeSetDisplayControl(QWidget* parent)
    : CBaseTreeControl(parent),
      m_periodStart(PlatformGetSystemFileTime()),
      m_periodEnd(m_periodStart),
      m_noDataString(HistoryText(kStringNoChangeSetItems)) {
  SetDragEnabled(false);
  // The index must not load by itself: it is used in the build half, and what it needs has been
  // fetched by the load step before.
  m_index.SetLoadingAllowed(false);
}

CChangeSetDisplayControl::~CChangeSetDisplayControl() {
  m_included.clear();
  m_noDataText.reset();
  // The base version is named on purpose; the override's extra work on the epoch, the index and
  // the exclusions is of no use to an object that is going away.
  CBaseTreeControl::DeleteAllEntries();
  m_expansionsPending.clear();
}

// --- life of the tree -------------------------------------------------------------

bool CChangeSetDisplayControl::CreateControl() {
  SetDefaultFont();
  RegisterHistoryPictures();
  CImageStrip images;
  // Without the picture strip the control counts as not created, and the text for an empty tree is
  // not set up either.
  if (!LoadBitmapIntoImageList(kPictureChangeSetTree, images, kImageSize)) return false;
  SetImageList(images);
  UpdateNoDataText();
  return true;
}

void CChangeSetDisplayControl::DestroyControl() {
  CBaseTreeControl::DestroyControl();
  UpdateNoDataText();
}

// Runs load on a separate step object, then merges what it gathered into this tree and calls
// build. The load function must therefore touch nothing but the step it is given. With fill set,
// the cached texts and associations are replaced; without it, new ones are added to those already
// there, as an expansion brings data for one entry only.
bool CChangeSetDisplayControl::RunLoadThenBuild(std::function<void(CChangeSetTreeLoad&)> load, bool fill,
                                                std::function<void()> build) {
  CRequestRunner& runner = GuiEnvironment().Requests();
  auto start = [this, load = std::move(load), fill, build = std::move(build)]() {
    // The step works on its own copy of the settings; the tree may be gone
    // by the time it ends, and then its completion is dropped.
    auto step = std::make_shared<CChangeSetTreeLoad>();
    // Copied when the step starts and not when it was asked for, so a request that had to wait
    // uses the settings in force at its start.
    step->dataManager = m_dataManager;
    step->acrossDatabases = m_acrossDatabases;
    step->showAssociations = m_showAssociations;
    step->currentDatabaseOnly = m_currentDatabaseOnly;
    step->changeSetToReveal = m_changeSetToReveal;
    return GuiEnvironment().Requests().Run<bool>(
        this,
        [load, step]() {
          load(*step);
          return true;
        },
        [this, step, fill, build](bool) {
          // A fill begins with empty caches, because their keys are pointers to activities and
          // change sets of the previous data.
          if (fill) {
            m_activityTexts.clear();
            m_associations.clear();
          }
          for (auto& [activity, text] : step->texts) m_activityTexts.insert_or_assign(activity, std::move(text));
          for (auto& [set, list] : step->associations) m_associations.insert_or_assign(set, std::move(list));
          build();
        });
  };
  // While another request runs, the start is put off until the runner is idle. True then means
  // accepted, not finished, so callers cannot expect entries to exist when this returns.
  if (runner.IsBusy()) {
    runner.WhenIdle(this, [start]() { (void)start(); });
    return true;
  }
  return start();
}

// Clears a tree whose change set data has moved on, seen by a generation number other than the one
// noted at the last fill. It returns true only if it cleared, which tells the caller that entry
// pointers it holds are gone.
bool CChangeSetDisplayControl::DropIfStale() {
  if (!m_filled || m_dataManager == nullptr) return false;
  if (m_dataManager->GetChangeSetGeneration() == m_fillGeneration) return false;
  DeleteAllEntries();
  m_filled = false;
  UpdateNoDataText();
  return true;
}

bool CChangeSetDisplayControl::StartFill(std::function<bool()> fill,
                                         std::function<void(CChangeSetTreeLoad&)> loadExtra) {
  // Stays false until the build has run, so a reader in between does not see the previous fill's
  // result.
  m_lastFillResult = false;
  return RunLoadThenBuild(
      [loadExtra](CChangeSetTreeLoad& step) {
        // The common load comes first, so that the extra load can replace or extend what it left
        // in the step.
        step.LoadForPopulate();
        if (loadExtra) loadExtra(step);
      },
      true,
      [this, fill]() {
        // Has to come before fill(): it empties m_excluded and the index, which the fill then sets
        // up again. The caches of texts and associations are left alone, as they were filled just
        // before this build.
        DeleteAllEntries();
        m_lastFillResult = fill();
        OnFillCompleted(m_lastFillResult);
      });
}

bool CChangeSetDisplayControl::RefillTree() {
  return StartFill([this]() { return Populate(); }, {});
}

// The change set pointer is kept until the build runs, which may be after this returns, so the
// object has to live that long.
bool CChangeSetDisplayControl::RefillExcluding(CChangeSet* changeSet) {
  DropIfStale();
  return StartFill([this, changeSet]() { return PopulateExcluding(changeSet); },
                   [changeSet](CChangeSetTreeLoad& step) {
                     // The change sets associated with it are left out too.
                     if (changeSet == nullptr || changeSet->GetDatabaseInterface() == nullptr) return;
                     std::vector<CChangeSet*>& list = step.associations[changeSet];
                     // Drops what the common load may have left for this change set, so that no
                     // association is listed twice.
                     list.clear();
                     (void)changeSet->GetDatabaseInterface()->GetAssociatedChangeSets(
                         changeSet, [&list](CChangeSet* associated) {
                           list.push_back(associated);
                           return true;
                         });
                   });
}

bool CChangeSetDisplayControl::RequestExpansion(CChangeSetDisplayControlEntry* entry, bool openItem) {
  // After a clear the entry pointer is no longer valid, so it is not looked at again; the tree is
  // filled anew and the expansion is given up.
  if (DropIfStale()) {
    RefillTree();
    return false;
  }
  // The pending set turns away a second request for an entry whose load is still under way.
  if (entry == nullptr || entry->WasExpanded() || m_expansionsPending.contains(entry)) return false;
  if (!NeedsLoadToExpand(entry)) {
    const bool expanded = ExpandEntry(entry);
    if (openItem && entry->GetItemHandle() != nullptr) entry->GetItemHandle()->setExpanded(true);
    return expanded;
  }
  m_expansionsPending.insert(entry);
  // Noted now and compared at completion. A full clear in between raises the epoch, so the old
  // pointer is not used even if a new entry happens to sit at the same address.
  const uint64_t epoch = m_entriesEpoch;
  const int32_t kind = entry->GetKind();
  CChangeSetCategory* category = entry->GetCategory();
  CChangeSet* changeSet = entry->GetChangeSet();
  // Kind, category and change set are passed by value because the load step must not reach into
  // tree entries. The returned value tells about the start of the load, not whether children were
  // found.
  return RunLoadThenBuild([kind, category, changeSet](
                              CChangeSetTreeLoad& step) { step.LoadEntryExpansion(kind, category, changeSet); },
                          false,
                          [this, entry, epoch, openItem]() {
                            // The entry may have gone meanwhile (a refill, a
                            // removal or a move's reload of its parent).
                            if (m_expansionsPending.erase(entry) == 0 || epoch != m_entriesEpoch) return;
                            ExpandEntry(entry);
                            if (openItem && entry->GetItemHandle() != nullptr) {
                              entry->GetItemHandle()->setExpanded(true);
                            }
                          });
}

bool CChangeSetDisplayControl::ShowAssociationsOf(CChangeSet* changeSet) {
  DropIfStale();
  if (changeSet == nullptr) return false;
  return StartFill(
      [this, changeSet]() {
        bool any = false;
        if (m_dataManager != nullptr) {
          for (CChangeSet* associated : AssociationsOf(changeSet)) {
            any = AddChangeSetWithCategoryPath(associated) || any;
          }
          // Marks the roots as already filled, so that opening them in ExpandAll does not ask for
          // another expansion on top of the chosen entries.
          for (auto* root : EntriesOf(GetRootEntries())) root->SetExpanded(true);
          SortRootEntries();
          // Only database roots are sorted one level down here; change sets were sorted as they
          // were added.
          for (auto* root : EntriesOf(GetRootEntries())) {
            if (root->GetKind() == kEntryDatabase) SortChildrenOf(root);
          }
          ExpandAll();
          SelectAndRemember(static_cast<CChangeSetDisplayControlEntry*>(LookupItem(topLevelItem(0))));
        }
        UpdateNoDataText();
        return any;
      },
      [changeSet](CChangeSetTreeLoad& step) {
        if (step.dataManager == nullptr || changeSet->GetDatabaseInterface() == nullptr) return;
        std::vector<CChangeSet*>& list = step.associations[changeSet];
        list.clear();
        (void)changeSet->GetDatabaseInterface()->GetAssociatedChangeSets(changeSet, [&list](CChangeSet* associated) {
          list.push_back(associated);
          return true;
        });
        // Loads the contents of the associated change sets in the same step, since the build opens
        // those entries at once and would otherwise find nothing in them.
        for (CChangeSet* associated : list) step.LoadChangeSetExpansion(associated, 1);
      });
}

// Adds one change set as a root and selects it, replacing the text for an empty tree. Existing
// roots are kept unless the data was stale.
bool CChangeSetDisplayControl::ShowWorkItemChangeSet(CChangeSet* changeSet) {
  if (changeSet == nullptr) return false;
  DropIfStale();
  CChangeSetDisplayControlEntry* entry = AddRootChangeSetEntry(changeSet);
  if (entry == nullptr) return false;
  // A change set without a category is in no category's list, so the entry takes charge of its
  // lifetime.
  entry->SetOwnsChangeSet(changeSet->category == nullptr);
  m_noDataString = HistoryText(kStringNoWorkItemActivity);
  if (m_noDataText != nullptr) m_noDataText->SetText(m_noDataString);
  SelectAndRemember(entry);
  RequestExpansion(entry);
  return true;
}

// Does the same as ShowWorkItemChangeSet but leaves the selection and the text for an empty tree
// as they are.
bool CChangeSetDisplayControl::AddRootChangeSet(CChangeSet* changeSet) {
  if (changeSet == nullptr) return false;
  DropIfStale();
  CChangeSetDisplayControlEntry* entry = AddRootChangeSetEntry(changeSet);
  if (entry == nullptr) return false;
  entry->SetOwnsChangeSet(changeSet->category == nullptr);
  RequestExpansion(entry);
  return true;
}

void CChangeSetDisplayControl::SetNoDataString(const CCoreString& text) {
  m_noDataString = text;
  if (m_noDataText != nullptr) m_noDataText->SetText(m_noDataString);
}

void CChangeSetDisplayControl::ResetToRoot() {
  // The index reads its databases from the data manager, so this must be set before Reload, which
  // otherwise leaves the index empty and returns false.
  m_index.SetDataManager(m_dataManager);
  m_index.Reload();
}

void CChangeSetDisplayControl::OnEntryExpanded(CBaseTreeControlEntry* entry, bool expanded) {
  // Closing an entry needs no work; its children stay in place and are shown again at the next
  // opening.
  if (!expanded || entry == nullptr) return;
  auto* own = static_cast<CChangeSetDisplayControlEntry*>(entry);
  if (!own->WasExpanded()) RequestExpansion(own);
}

void CChangeSetDisplayControl::resizeEvent(QResizeEvent* event) {
  CBaseTreeControl::resizeEvent(event);
  if (m_noDataText != nullptr) m_noDataText->Reposition();
}

// --- build steps ----------------------------------------------------------------------

bool CChangeSetDisplayControl::DeleteAllEntries() {
  // Raised before the entries go, so that a load still under way recognises its entry as lost when
  // it completes.
  ++m_entriesEpoch;
  const bool any = CBaseTreeControl::DeleteAllEntries();
  // These three describe the entries just deleted or the fill that made them. Leaving m_included
  // filled, for instance, would keep associations out of the next tree as if they were already
  // shown.
  m_included.clear();
  m_index.Clear();
  m_excluded.clear();
  return any;
}

CChangeSetDisplayControlEntry* CChangeSetDisplayControl::InsertNewEntry(
    std::unique_ptr<CChangeSetDisplayControlEntry> entry, CChangeSetDisplayControlEntry* parent,
    const CCoreString& text) {
  QTreeWidgetItem* parentItem = parent != nullptr ? parent->GetItemHandle() : nullptr;
  // A null item means the root level to the insertion, so a parent that has no item must be
  // refused here, or its child would turn up among the roots.
  if (parent != nullptr && parentItem == nullptr) return nullptr;
  // Kept apart because release() empties the unique_ptr. If the insertion fails, the unique_ptr
  // still owns the entry and frees it on return.
  CChangeSetDisplayControlEntry* raw = entry.get();
  // The insertion hands the entry to its parent (filed under its id key) or
  // to the root list.
  if (InsertEntry(raw, parentItem, text, nullptr) == nullptr) return nullptr;
  (void)entry.release();
  raw->UpdateImages(false);
  return raw;
}

bool CChangeSetDisplayControl::Populate() {
  bool result = false;
  if (m_dataManager != nullptr) {
    // Noted before the entries are built; DropIfStale compares it with the current generation
    // later on.
    m_fillGeneration = m_dataManager->GetChangeSetGeneration();
    m_filled = true;
    if (m_showActivities) ResetToRoot();
    if (m_currentDatabaseOnly) {
      result = LoadDatabase(m_dataManager->GetDatabaseInterface());
    } else {
      // The databases are collected first and the walk is closed before the first one is loaded,
      // so that loading does not run inside an open iteration of the data manager.
      std::vector<CDatabaseInterface*> databases;
      for (CDatabaseInterface* database = m_dataManager->GetFirstDatabaseInterface(); database != nullptr;
           database = m_dataManager->GetNextDatabaseInterface()) {
        databases.push_back(database);
      }
      m_dataManager->EndDatabaseInterfaceIteration();
      // LoadDatabase stands first in the expression, so one success does not keep the remaining
      // databases from being loaded.
      for (CDatabaseInterface* database : databases) result = LoadDatabase(database) || result;
    }
  }
  if (result) {
    SortRootEntries();
    CChangeSetDisplayControlEntry* reveal = nullptr;
    if (m_changeSetToReveal != nullptr) {
      reveal = FindChangeSetEntry(m_changeSetToReveal);
      // Change sets get entries only when their category is expanded, so a first search usually
      // finds nothing. Expanding the category and searching again finds it, unless the category
      // has no entry or the change set is excluded.
      if (reveal == nullptr && m_changeSetToReveal->category != nullptr) {
        ExpandCategoryEntryOf(m_changeSetToReveal->category);
        reveal = FindChangeSetEntry(m_changeSetToReveal);
      }
      if (reveal != nullptr) {
        ExpandEntry(reveal);
        SelectAndRemember(reveal);
        if (reveal->GetItemHandle() != nullptr) reveal->GetItemHandle()->setExpanded(true);
      }
    } else {
      // With no change set to reveal, the wanted category is chosen, or the current database when
      // no category is set either.
      reveal = m_categoryToReveal != nullptr ? FindCategoryEntry(m_categoryToReveal)
                                             : FindDatabaseEntry(m_dataManager->GetDatabaseInterface());
      if (reveal != nullptr) {
        ExpandEntry(reveal);
        SelectAndRemember(reveal);
        ExpandEntryIfNeeded(reveal);
        if (reveal->GetItemHandle() != nullptr) reveal->GetItemHandle()->setExpanded(true);
      }
    }
    // Comes after the selection, as the selected entry decides which database stays open.
    // LoadDatabase has opened them all.
    CollapseOtherDatabases();
  }
  UpdateNoDataText();
  return result;
}

void CChangeSetDisplayControl::CollapseOtherDatabases() {
  auto* selected = static_cast<CChangeSetDisplayControlEntry*>(GetSelectedEntry());
  // With nothing selected there is no database to favour, so they all stay as they are.
  if (selected == nullptr) return;
  CBaseTreeControlEntry* selectedRoot = selected->GetRoot();
  for (CChangeSetDisplayControlEntry* root : EntriesOf(GetRootEntries())) {
    if (root->GetKind() == kEntryDatabase && root != selectedRoot) root->CollapseSubtree();
  }
}

bool CChangeSetDisplayControl::PopulateExcluding(CChangeSet* changeSet) {
  // Must run between the clearing of the tree, which empties the exclusions, and Populate, which
  // reads them while expanding categories.
  FillExcludedChangeSets(changeSet);
  return Populate();
}

void CChangeSetDisplayControl::FillExcludedChangeSets(CChangeSet* changeSet) {
  if (changeSet == nullptr) return;
  // The change set itself is left out along with its associates. AssociationsOf reads the cache,
  // so the load step must have stored the associations before.
  m_excluded.insert(changeSet->GetEntityId());
  for (CChangeSet* associated : AssociationsOf(changeSet)) m_excluded.insert(associated->GetEntityId());
}

bool CChangeSetDisplayControl::IsExcluded(const CChangeSet* changeSet) const {
  return changeSet != nullptr && m_excluded.contains(changeSet->GetEntityId());
}

// Adds one database with its category tree. False does not mean that nothing was added: a database
// without categories keeps its entry but does not count as a result.
bool CChangeSetDisplayControl::LoadDatabase(CDatabaseInterface* database) {
  if (m_dataManager == nullptr || database == nullptr) return false;
  CChangeSetDisplayControlEntry* databaseEntry = AddDatabaseEntry(database);
  if (databaseEntry == nullptr) return false;
  const auto& categories = database->GetCategories().GetAll();
  if (categories.empty()) return false;
  bool any = false;
  for (const auto& category : categories) {
    // Only top-level categories are taken here, since the recursion in AddCategoryEntry brings in
    // those below. With a/b and c in the list, a and c are added and b arrives through a.
    // Uncategorized ones are not shown at this level.
    if (category->parent != nullptr || category->kind == kCategoryKindUncategorized) continue;
    any = AddCategoryEntry(databaseEntry, category.get(), true) != nullptr || any;
  }
  SortChildrenOf(databaseEntry);
  databaseEntry->UpdateChildIndicator();
  if (databaseEntry->GetItemHandle() != nullptr) databaseEntry->GetItemHandle()->setExpanded(true);
  // If the current database has a single category, it is opened at once to spare the user a click.
  // The count includes categories that were skipped above, in which case the search finds no entry
  // and nothing is opened.
  if (categories.size() == 1 && database == m_dataManager->GetDatabaseInterface()) {
    if (CChangeSetDisplayControlEntry* only = FindCategoryEntry(categories.front().get())) {
      ExpandEntry(only);
      if (only->GetItemHandle() != nullptr) only->GetItemHandle()->setExpanded(true);
    }
  }
  return any;
}

// Returns null for a database that already has a root entry as well as for one the tree does not
// accept, so a caller that wants the existing entry has to look it up first.
CChangeSetDisplayControlEntry* CChangeSetDisplayControl::AddDatabaseEntry(CDatabaseInterface* database) {
  if (database == nullptr || FindDatabaseEntry(database) != nullptr || !AcceptsDatabase(database)) return nullptr;
  auto entry = std::make_unique<CChangeSetDisplayControlEntry>(this);
  entry->SetKind(kEntryDatabase);
  entry->SetDatabase(database);
  entry->SetIdKey(database->GetDatabaseId());
  CChangeSetDisplayControlEntry* added = InsertNewEntry(std::move(entry), nullptr, database->GetName());
  UpdateNoDataText();
  return added;
}

CChangeSetDisplayControlEntry* CChangeSetDisplayControl::AddCategoryEntry(CChangeSetDisplayControlEntry* parent,
                                                                          CChangeSetCategory* category, bool recurse) {
  CChangeSetDisplayControlEntry* added = nullptr;
  // A category gets at most one entry in the tree. A duplicate gives null, not the existing entry.
  if (parent != nullptr && category != nullptr && FindCategoryEntry(category) == nullptr &&
      AcceptsCategory(category)) {
    auto entry = std::make_unique<CChangeSetDisplayControlEntry>(this);
    entry->SetKind(kEntryCategory);
    entry->SetCategory(category);
    entry->SetDatabase(category->databaseInterface);
    entry->SetIdKey(category->GetEntityId());
    CChangeSetDisplayControlEntry* raw = entry.get();
    QTreeWidgetItem* item = parent->GetItemHandle();
    if (item != nullptr && InsertEntry(raw, item, category->name, nullptr) != nullptr) {
      (void)entry.release();
      raw->UpdateImages(false);
      // Loaded by the load step; counted here so that the button shows.
      category->RecountEntries();
      // Keeps the index in step for categories that Reload did not meet; for one already indexed
      // the call changes nothing.
      m_index.AddCategoryIfMissing(category);
      if (recurse) {
        // Goes in after the category's own insertion, as the children need its item as their
        // parent.
        for (CChangeSetCategory* sub : category->subcategories) AddCategoryEntry(raw, sub, true);
      }
      raw->UpdateChildIndicator();
      parent->UpdateChildIndicator();
      added = raw;
    }
  }
  UpdateNoDataText();
  return added;
}

// Makes sure that the database and the whole chain of parents have entries, and returns the entry
// of the category itself. Entries that exist are reused; if one link cannot be added, the result
// is null and the links added so far remain.
CChangeSetDisplayControlEntry* CChangeSetDisplayControl::AddCategoryPath(CChangeSetCategory* category) {
  if (category == nullptr || category->databaseInterface == nullptr) return nullptr;
  CDatabaseInterface* database = category->databaseInterface;
  CChangeSetDisplayControlEntry* entry = FindDatabaseEntry(database);
  if (entry == nullptr) entry = AddDatabaseEntry(database);
  if (entry == nullptr) return nullptr;
  std::vector<CChangeSetCategory*> chain;
  // Collected from the category upwards and then walked backwards: for a/b/c the chain is c, b, a,
  // and the loop handles a, then b below it, then c.
  for (CChangeSetCategory* step = category; step != nullptr; step = step->parent) chain.push_back(step);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    CChangeSetDisplayControlEntry* found = FindCategoryEntry(*it);
    if (found == nullptr) {
      (*it)->changeSetsLoaded = 1;
      found = AddCategoryEntry(entry, *it, false);
    }
    if (found == nullptr) return nullptr;
    entry = found;
  }
  return entry;
}

CChangeSetDisplayControlEntry* CChangeSetDisplayControl::AddChangeSetEntry(CChangeSet* changeSet,
                                                                           CChangeSetDisplayControlEntry* categoryEntry) {
  // A change set appears once below a category, judged by its entity id. The record that is being
  // moved is left out, so that it does not come back at its old place while the move runs.
  if (changeSet == nullptr || categoryEntry == nullptr || categoryEntry->FindChild(changeSet->GetEntityId()) != nullptr ||
      changeSet == m_recordBeingMoved) {
    return nullptr;
  }
  auto entry = std::make_unique<CChangeSetDisplayControlEntry>(this);
  entry->SetKind(kEntryChangeSet);
  entry->SetChangeSet(changeSet);
  entry->SetCategory(changeSet->category);
  entry->SetDatabase(changeSet->GetDatabaseInterface());
  entry->SetIdKey(changeSet->GetEntityId());
  CChangeSetDisplayControlEntry* added = InsertNewEntry(std::move(entry), categoryEntry, changeSet->name);
  if (added == nullptr) return nullptr;
  added->UpdateChildIndicator();
  categoryEntry->UpdateChildIndicator();
  // A category's expansion adds all its change sets and sorts once after.
  if (!m_fillingCategory) SortChildrenOf(categoryEntry);
  // Has an effect only if the category is already in the index, which is why categories are
  // registered when their entries are made.
  m_index.AddChangeSet(changeSet);
  return added;
}

bool CChangeSetDisplayControl::AddChangeSetWithCategoryPath(CChangeSet* changeSet) {
  if (changeSet == nullptr || changeSet->category == nullptr) return false;
  CChangeSetDisplayControlEntry* categoryEntry = AddCategoryPath(changeSet->category);
  if (categoryEntry == nullptr) return false;
  // Marks the category as filled before the change set goes in. Otherwise opening it would list
  // the category's other change sets too, not just the chosen one.
  categoryEntry->SetExpanded(true);
  if (CChangeSetDisplayControlEntry* database = FindDatabaseEntry(changeSet->category->databaseInterface)) {
    if (database->GetItemHandle() != nullptr) database->GetItemHandle()->setExpanded(true);
  }
  if (AddChangeSetEntry(changeSet, categoryEntry) == nullptr) return false;
  categoryEntry->ExpandSubtree();
  return true;
}

CChangeSetDisplayControlEntry* CChangeSetDisplayControl::AddRootChangeSetEntry(CChangeSet* changeSet) {
  if (changeSet == nullptr) return nullptr;
  auto entry = std::make_unique<CChangeSetDisplayControlEntry>(this);
  entry->SetKind(kEntryChangeSet);
  entry->SetChangeSet(changeSet);
  entry->SetCategory(changeSet->category);
  entry->SetDatabase(changeSet->GetDatabaseInterface());
  entry->SetIdKey(changeSet->GetEntityId());
  CChangeSetDisplayControlEntry* added = InsertNewEntry(std::move(entry), nullptr, changeSet->GetDisplayName());
  if (added == nullptr) return nullptr;
  if (m_dataManager != nullptr) {
    // A tree built from single root change sets never passes through Populate, so the generation
    // is noted here for DropIfStale to work on it as well.
    m_filled = true;
    m_fillGeneration = m_dataManager->GetChangeSetGeneration();
  }
  // The index turns down change sets as long as it has no data manager, hence the order of these
  // two calls.
  m_index.SetDataManager(m_dataManager);
  m_index.AddChangeSet(changeSet);
  added->UpdateChildIndicator();
  UpdateNoDataText();
  return added;
}

CChangeSetDisplayControlEntry* CChangeSetDisplayControl::AddDatabaseSubEntry(CChangeSet* changeSet,
                                                                             CChangeSetDisplayControlEntry* parent,
                                                                             CDatabaseInterface* database) {
  if (changeSet == nullptr || parent == nullptr || database == nullptr) return nullptr;
  auto entry = std::make_unique<CChangeSetDisplayControlEntry>(this);
  entry->SetKind(kEntryDatabaseSubEntry);
  entry->SetChangeSet(changeSet);
  entry->SetCategory(changeSet->category);
  entry->SetDatabase(database);
  // Keyed by the database and not by the change set, because the siblings below one change set
  // differ in their database.
  entry->SetIdKey(database->GetDatabaseId());
  return InsertNewEntry(std::move(entry), parent, database->GetName());
}

CChangeSetDisplayControlEntry* CChangeSetDisplayControl::AddActivityEntry(CChangeSetActivity* activity,
                                                                          CChangeSetDisplayControlEntry* parent) {
  // The filter is not checked here; callers test PassesFilter before they add an activity.
  if (activity == nullptr || parent == nullptr || activity == m_recordBeingMoved) return nullptr;
  auto entry = std::make_unique<CChangeSetDisplayControlEntry>(this);
  entry->SetKind(kEntryActivity);
  entry->SetActivity(activity);
  entry->SetDatabase(activity->GetDatabaseInterface());
  entry->SetIdKey(activity->GetEntityId());
  CChangeSetDisplayControlEntry* added = InsertNewEntry(std::move(entry), parent, GetActivityText(activity));
  if (added != nullptr) added->UpdateChildIndicator();
  return added;
}

const std::vector<CChangeSet*>& CChangeSetDisplayControl::AssociationsOf(CChangeSet* changeSet) const {
  // The shared empty list lets the method return a reference when nothing is stored. Callers
  // cannot tell associations that were not loaded from having none.
  static const std::vector<CChangeSet*> kNone;
  const auto found = m_associations.find(changeSet);
  return found != m_associations.end() ? found->second : kNone;
}

// Names the root whose shown associations are recorded together, built from database id, category
// name and change set name. Without a category the key is empty, and IncludedFor then keeps no
// record.
std::string CChangeSetDisplayControl::IncludedKeyOf(CChangeSet* changeSet) {
  if (changeSet == nullptr || changeSet->category == nullptr) return {};
  CCoreString key;
  key.FormatWithString(HistoryText(kStringIncludedAssociationsKey), changeSet->category->databaseId,
                       CCoreString(changeSet->category->name).GetBuffer(), CCoreString(changeSet->name).GetBuffer());
  return key.GetBuffer();
}

CCoreString CChangeSetDisplayControl::AssociatedText(CChangeSet* changeSet) {
  CCoreString text;
  if (changeSet == nullptr || changeSet->category == nullptr) return text;
  // Serves both as the label of an associated entry and as the text recorded in m_included, so a
  // change to its format affects the check for repeats too. It holds no database, so the same path
  // and name in two databases count as one.
  text.FormatWithString(HistoryText(kStringCategoryAndName), CategoryPathWithSlashes(changeSet->category).GetBuffer(),
                        CCoreString(changeSet->name).GetBuffer());
  return text;
}

CChangeSetDisplayControl::CIncludedAssociations* CChangeSetDisplayControl::IncludedFor(CChangeSet* root, bool create) {
  const std::string key = IncludedKeyOf(root);
  if (key.empty()) return nullptr;
  auto found = m_included.find(key);
  if (found != m_included.end()) return found->second.get();
  // Callers that just want to check pass false, so that looking does not leave empty records
  // behind.
  if (!create) return nullptr;
  return m_included.emplace(key, std::make_unique<CIncludedAssociations>()).first->second.get();
}

// Adds an associated change set unless it has been shown below the same root before, which is what
// ends cycles. Say root A is associated with B, and B with A and C: B goes in below A, C below B,
// and A is refused as the root itself.
CChangeSetDisplayControlEntry* CChangeSetDisplayControl::AddAssociatedChangeSetEntry(
    CChangeSet* associated, CChangeSetDisplayControlEntry* parent) {
  if (associated == nullptr || parent == nullptr) return nullptr;
  CChangeSetDisplayControlEntry* owning = parent->GetOwningChangeSetEntry();
  // The owning change set entry, if there is one, decides the root, so nested levels share one
  // record. A parent without such an owner acts as its own root.
  CChangeSet* root = owning != nullptr ? owning->GetChangeSet() : parent->GetChangeSet();
  const CCoreString text = AssociatedText(associated);
  const std::string recorded = CCoreString(text).GetBuffer();
  // The root itself counts as shown, so that associations that point back
  // to it end there.
  const CCoreString rootText = AssociatedText(root);
  if (CIncludedAssociations* included = IncludedFor(root, false)) {
    if (included->texts.contains(recorded)) return nullptr;
  }
  if (root == associated || (!rootText.IsEmpty() && recorded == CCoreString(rootText).GetBuffer())) return nullptr;
  auto entry = std::make_unique<CChangeSetDisplayControlEntry>(this);
  entry->SetKind(kEntryAssociatedChangeSet);
  entry->SetChangeSet(associated);
  entry->SetCategory(associated->category);
  entry->SetDatabase(associated->GetDatabaseInterface());
  entry->SetIdKey(associated->GetEntityId());
  CChangeSetDisplayControlEntry* added = InsertNewEntry(std::move(entry), parent, text);
  if (added == nullptr) return nullptr;
  // Recorded after the insertion has succeeded; an entry that failed to go in can be tried again
  // later.
  if (CIncludedAssociations* included = IncludedFor(root, true)) included->texts.insert(recorded);
  added->UpdateChildIndicator();
  parent->UpdateChildIndicator();
  m_index.AddChangeSet(associated);
  return added;
}

bool CChangeSetDisplayControl::AddAssociatedChangeSetEntries(CChangeSetDisplayControlEntry* target,
                                                             CChangeSet* changeSet) {
  if (m_dataManager == nullptr || !m_showAssociations || target == nullptr || changeSet == nullptr) return false;
  bool any = false;
  for (CChangeSet* associated : AssociationsOf(changeSet)) {
    any = AddAssociatedChangeSetEntry(associated, target) != nullptr || any;
  }
  return any;
}

// Tells in advance whether AddAssociatedChangeSetEntries would have something to add, without
// adding it, so that no database sub-entry is made that would stay empty.
bool CChangeSetDisplayControl::HasAssociationsToShow(CChangeSetDisplayControlEntry* entry, CChangeSet* collected) {
  if (!m_showAssociations) return false;
  CChangeSetDisplayControlEntry* owning = entry->GetOwningChangeSetEntry();
  CChangeSet* root = owning != nullptr ? owning->GetChangeSet() : entry->GetChangeSet();
  CIncludedAssociations* included = IncludedFor(root, false);
  for (CChangeSet* associated : AssociationsOf(collected)) {
    if (associated == root) continue;
    const std::string text = CCoreString(AssociatedText(associated)).GetBuffer();
    if (included == nullptr || !included->texts.contains(text)) return true;
  }
  return false;
}

// Fills a change set entry with the activities of its matches, from its own database or from all
// of them, depending on m_acrossDatabases. A first pass over the matches counts those with visible
// activities; the second needs that number to decide whether they are grouped by database.
bool CChangeSetDisplayControl::AddActivitiesAcrossDatabases(CChangeSetDisplayControlEntry* entry,
                                                            CChangeSet* changeSet) {
  if (m_dataManager == nullptr || entry == nullptr || changeSet == nullptr) return false;
  CCoreList collected;
  const bool any = m_acrossDatabases ? m_index.CollectMatchesAcrossDatabases(changeSet, &collected)
                                     : m_index.CollectOwnMatch(changeSet, &collected);
  if (!any) return false;
  std::vector<CChangeSetCrossDatabaseEntryChangeSet*> matches;
  for (CCoreListElement* element = collected.MoveFirst(); element != nullptr; element = element->GetNext()) {
    // The matches are copied out and the list is emptied before entries are added, as adding them
    // updates the index as well.
    matches.push_back(static_cast<CChangeSetCrossDatabaseEntryChangeSet*>(element->GetPayload()));
  }
  collected.RemoveAll();
  int32_t visibleDatabases = 0;
  for (CChangeSetCrossDatabaseEntryChangeSet* match : matches) {
    CChangeSet* set = match->changeSet;
    // Matches in other databases take over the work item data and display text of the change set
    // being expanded, so that they show the same.
    if (set != changeSet) {
      set->workItemId = changeSet->workItemId;
      set->workItemNumber = changeSet->workItemNumber;
      set->workItemText = changeSet->workItemText;
      set->displayText = changeSet->displayText;
    }
    if (!set->activities.empty() && HasVisibleActivity(set)) ++visibleDatabases;
  }
  bool result = false;
  for (CChangeSetCrossDatabaseEntryChangeSet* match : matches) {
    CChangeSet* set = match->changeSet;
    CDatabaseInterface* database = match->database;
    CChangeSetDisplayControlEntry* target = entry;
    if (!set->activities.empty()) {
      const bool plainCategory = set->category != nullptr && set->category->kind != kCategoryKindUncategorized;
      // Activities go directly below the entry only for an ordinary category, in the entry's own
      // database, with at most one match having visible activities. If two databases have some,
      // both get a sub-entry. A match whose activities are all filtered out gets none.
      if (!(plainCategory && visibleDatabases <= 1 && database == entry->GetDatabase()) && HasVisibleActivity(set)) {
        target = AddDatabaseSubEntry(set, entry, database);
        // If the sub-entry cannot be made, the activities go below the change set itself and are
        // not lost.
        if (target == nullptr) target = entry;
      }
      bool added = false;
      for (const auto& activity : set->activities) {
        if (PassesFilter(activity.get())) added = AddActivityEntry(activity.get(), target) != nullptr || added;
      }
      if (added) {
        // Goes up by one for a match that added something, however many activities it has.
        ++changeSet->activityCount;
        result = true;
      }
      result = AddAssociatedChangeSetEntries(target, set) || result;
    } else {
      if (!HasAssociationsToShow(entry, set)) continue;
      // Without activities, a match in the current database needs no sub-entry; its associations
      // go straight below the change set.
      if (database != m_dataManager->GetDatabaseInterface()) {
        target = AddDatabaseSubEntry(set, entry, database);
        if (target == nullptr) target = entry;
      }
      result = AddAssociatedChangeSetEntries(target, set) || result;
    }
    if (target != entry) target->UpdateChildIndicator();
  }
  // Done once after the matches are handled, because the ancestors' expand buttons depend on what
  // was added in total.
  entry->UpdateIndicatorsUpward();
  return result;
}

bool CChangeSetDisplayControl::ExpandChangeSet(CChangeSetDisplayControlEntry* entry) {
  CChangeSet* changeSet = entry->GetChangeSet();
  bool any = AddActivitiesAcrossDatabases(entry, changeSet);
  // Those already shown below the same root are left out again.
  any = AddAssociatedChangeSetEntries(entry, changeSet) || any;
  // Sorted once at the end, when activities, sub-entries and associations are all in place.
  SortChildrenOf(entry);
  return any;
}

bool CChangeSetDisplayControl::ExpandEntry(CChangeSetDisplayControlEntry* entry) {
  if (entry == nullptr || entry->WasExpanded()) return false;
  // Set before the children are made, so that an expansion asked for again in the meantime returns
  // at once and adds nothing twice.
  entry->SetExpanded(true);
  bool result = false;
  switch (entry->GetKind()) {
    case kEntryCategory: {
      CChangeSetCategory* category = entry->GetCategory();
      // Every category but the work-item one lists its change sets (the
      // server gives other kinds than 0 to categories users made).
      if (!m_showChangeSets || category == nullptr || category->kind == kCategoryKindUncategorized) break;
      // Switches off the sort in AddChangeSetEntry for the length of this loop. Without it, 500
      // change sets would mean 500 sorts instead of the one below, so the flag must be reset
      // before leaving.
      m_fillingCategory = true;
      for (const auto& changeSet : category->changeSets) {
        if (!IsExcluded(changeSet.get())) AddChangeSetEntry(changeSet.get(), entry);
      }
      m_fillingCategory = false;
      SortChildrenOf(entry);
      // True even if the category turned out empty or had nothing but excluded change sets.
      result = true;
      break;
    }
    case kEntryChangeSet:
    case kEntryAssociatedChangeSet:
      if (m_showActivities) result = ExpandChangeSet(entry);
      break;
    case kEntryActivity:
      if (!m_showActivities || entry->GetActivity() == nullptr) break;
      for (const auto& child : entry->GetActivity()->children) {
        // The test is on the left of && in effect: children that fail the filter are not added,
        // while a parent stays if one of its children passes.
        if (PassesFilter(child.get())) result = AddActivityEntry(child.get(), entry) != nullptr || result;
      }
      break;
    default:
      break;
  }
  // Also runs when nothing was added, so that an expand button with nothing behind it can go.
  entry->UpdateChildIndicator();
  return result;
}

bool CChangeSetDisplayControl::ExpandEntryIfNeeded(CChangeSetDisplayControlEntry* entry) {
  return entry != nullptr && !entry->WasExpanded() && ExpandEntry(entry);
}

// The item is opened either way; the result says whether this call filled the entry, so it is
// false for one that was filled before.
bool CChangeSetDisplayControl::ExpandCategoryEntryOf(CChangeSetCategory* category) {
  CChangeSetDisplayControlEntry* entry = FindCategoryEntry(category);
  if (entry == nullptr) return false;
  const bool expanded = ExpandEntryIfNeeded(entry);
  if (entry->GetItemHandle() != nullptr) entry->GetItemHandle()->setExpanded(true);
  return expanded;
}

bool CChangeSetDisplayControl::ExpandChangeSetEntryOf(CChangeSet* changeSet) {
  if (changeSet == nullptr) return false;
  CChangeSetDisplayControlEntry* entry = FindChangeSetEntry(changeSet);
  if (entry == nullptr) {
    // The change set may have no entry just because its category was not expanded yet, so that is
    // done before the second search.
    ExpandCategoryEntryOf(changeSet->category);
    entry = FindChangeSetEntry(changeSet);
  }
  return entry != nullptr && ExpandEntryIfNeeded(entry);
}

bool CChangeSetDisplayControl::RevealCategory(CChangeSetCategory* category) {
  // Selection from outside is refused while the client is not connected.
  if (!IsEnabledForInput()) return false;
  CChangeSetDisplayControlEntry* entry = FindCategoryEntry(category);
  return entry != nullptr && SelectAndRemember(entry);
}

bool CChangeSetDisplayControl::RevealChangeSet(CChangeSet* changeSet) {
  if (!IsEnabledForInput()) return false;
  CChangeSetDisplayControlEntry* entry = FindChangeSetEntry(changeSet);
  return entry != nullptr && SelectAndRemember(entry);
}

// Keeps the overlay text in step with the tree: it exists exactly while there are no root entries.
// Methods that add or clear roots call this afterwards. The result tells whether the overlay was
// changed.
bool CChangeSetDisplayControl::UpdateNoDataText() {
  if (GetRootEntryCount() > 0) {
    if (m_noDataText == nullptr) return false;
    m_noDataText.reset();
    // Redraws the area that the overlay covered.
    viewport()->repaint();
    return true;
  }
  // A new overlay replaces an existing one, so repeated calls on an empty tree do not pile up.
  m_noDataText = std::make_unique<CChangeSetDisplayControlNoDataText>(this);
  m_noDataText->SetText(m_noDataString);
  m_noDataText->Reposition();
  m_noDataText->show();
  return true;
}

bool CChangeSetDisplayControl::UpdateAllImages() {
  if (!IsEnabledForInput() || GetRootEntryCount() == 0) return false;
  bool any = false;
  // UpdateImages is called before the flag is looked at, so the remaining roots are updated after
  // the first success too.
  for (CChangeSetDisplayControlEntry* root : EntriesOf(GetRootEntries())) any = root->UpdateImages(true) || any;
  return any;
}

bool CChangeSetDisplayControl::SelectAndRemember(CChangeSetDisplayControlEntry* entry) {
  if (!SelectEntry(entry)) return false;
  // The tree reports a selection to its hooks only while input is enabled;
  // an entry the tree selects itself is the selected one in any case.
  SetSelectedEntry(entry);
  return true;
}

// --- queries --------------------------------------------------------------------------

bool CChangeSetDisplayControl::IsEnabledForInput() const {
  // The cast gives null for a missing data manager and for one of another type; both count as not
  // enabled.
  const auto* client = dynamic_cast<const CClientDataManager*>(m_dataManager);
  return client != nullptr && client->GetFrame() != nullptr && client->GetFrame()->IsConnected();
}

std::unique_ptr<CBaseTreeControlEntry> CChangeSetDisplayControl::CreateEntry() {
  return std::make_unique<CChangeSetDisplayControlEntry>(this);
}

bool CChangeSetDisplayControl::SortRootEntries() { return CBaseTreeControl::SortRootEntries(); }

int32_t CChangeSetDisplayControl::CompareEntriesForSort(const CBaseTreeControlEntry& first,
                                                        const CBaseTreeControlEntry& second) {
  return CompareEntries(static_cast<const CChangeSetDisplayControlEntry*>(&first),
                        static_cast<const CChangeSetDisplayControlEntry*>(&second), this);
}

bool CChangeSetDisplayControl::SortChildrenOf(CChangeSetDisplayControlEntry* entry) {
  return entry != nullptr && entry->SortChildren();
}

int32_t CChangeSetDisplayControl::CompareEntries(const CChangeSetDisplayControlEntry* first,
                                                 const CChangeSetDisplayControlEntry* second,
                                                 CChangeSetDisplayControl* control) {
  if (first == nullptr || second == nullptr || control == nullptr) return 0;
  // Entries of different kinds compare as equal, as do entries whose data is missing, so the
  // comparison lays down no order between them.
  if (first->GetKind() != second->GetKind()) return 0;
  switch (first->GetKind()) {
    case kEntryDatabase:
    case kEntryDatabaseSubEntry:
      if (first->GetDatabase() == nullptr || second->GetDatabase() == nullptr) return 0;
      return Clamp(CompareTextNatural(first->GetDatabase()->GetName(), second->GetDatabase()->GetName()));
    case kEntryCategory:
      if (first->GetCategory() == nullptr || second->GetCategory() == nullptr) return 0;
      return Clamp(CompareTextNatural(first->GetCategory()->name, second->GetCategory()->name));
    case kEntryChangeSet:
    case kEntryAssociatedChangeSet:
      if (first->GetChangeSet() == nullptr || second->GetChangeSet() == nullptr) return 0;
      return Clamp(CompareTextNatural(first->GetChangeSet()->name, second->GetChangeSet()->name));
    case kEntryActivity: {
      if (first->GetActivity() == nullptr || second->GetActivity() == nullptr || first->GetDatabase() == nullptr ||
          second->GetDatabase() == nullptr) {
        return 0;
      }
      // Activities are listed by time, and the path decides only between those of the same time.
      // Two at 10:00 on a/x2 and a/x10 come in that order.
      const int32_t byTime = CompareTimes(first->GetActivity()->time, second->GetActivity()->time);
      if (byTime != 0) return byTime;
      return Clamp(CompareTextNatural(first->GetActivity()->path, second->GetActivity()->path));
    }
    default:
      return 0;
  }
}

// An activity passes if it meets the user and period filters itself or if something nested in it
// does, at whatever depth. A merge by another user thus stays visible as the way to a child by the
// wanted one.
bool CChangeSetDisplayControl::PassesFilter(CChangeSetActivity* activity) const {
  if (activity == nullptr) return true;
  bool passes = !m_userFilter.has_value() || activity->userId == *m_userFilter;
  // Both ends belong to the period: an activity exactly at m_periodEnd still passes.
  if (m_periodFilter && (activity->time < m_periodStart || activity->time > m_periodEnd)) passes = false;
  if (passes) return true;
  for (const auto& child : activity->children) {
    if (PassesFilter(child.get())) return true;
  }
  return false;
}

bool CChangeSetDisplayControl::HasVisibleActivity(CChangeSet* changeSet) const {
  if (changeSet == nullptr) return false;
  // Stops at the first activity that passes; with no activities the answer is false.
  return std::any_of(changeSet->activities.begin(), changeSet->activities.end(),
                     [this](const auto& activity) { return PassesFilter(activity.get()); });
}

CChangeSetDisplayControlEntry* CChangeSetDisplayControl::FindDatabaseEntry(const CDatabaseInterface* database) {
  if (database == nullptr) return nullptr;
  for (CChangeSetDisplayControlEntry* root : EntriesOf(GetRootEntries())) {
    if (root->GetKind() == kEntryDatabase && root->GetDatabase() == database) return root;
  }
  return nullptr;
}

namespace {

// Searches for an entry by kind, database and id. The direct child filed under the id is tried
// first, and its kind and database are checked because an id alone may belong to something else.
// Then the search goes down through databases and categories only, so it does not look inside
// change sets.
CChangeSetDisplayControlEntry* FindBelow(CChangeSetDisplayControlEntry* entry, int32_t kind, int64_t databaseId,
                                         int64_t id) {
  CCoreList& children = entry->GetChildren();
  if (auto* byId = entry->FindChild(id)) {
    if (byId->GetKind() == kind && byId->GetDatabaseId() == databaseId) return byId;
  }
  for (CChangeSetDisplayControlEntry* child : EntriesOf(children)) {
    if (child->GetKind() != kEntryDatabase && child->GetKind() != kEntryCategory) continue;
    if (auto* found = FindBelow(child, kind, databaseId, id)) return found;
  }
  return nullptr;
}

}  // namespace

CChangeSetDisplayControlEntry* CChangeSetDisplayControl::FindCategoryEntry(const CChangeSetCategory* category) {
  if (category == nullptr) return nullptr;
  for (CChangeSetDisplayControlEntry* root : EntriesOf(GetRootEntries())) {
    // A category can be a root itself, and FindBelow looks at children only, so the root is
    // compared here.
    if (root->GetKind() == kEntryCategory && root->GetCategory() == category) return root;
    if (auto* found = FindBelow(root, kEntryCategory, category->databaseId, category->GetEntityId())) return found;
  }
  return nullptr;
}

CChangeSetDisplayControlEntry* CChangeSetDisplayControl::FindChangeSetEntry(const CChangeSet* changeSet) {
  // The database id comes from the category, so a change set without one cannot be searched for.
  if (changeSet == nullptr || changeSet->category == nullptr) return nullptr;
  const int64_t databaseId = changeSet->category->databaseId;
  for (CChangeSetDisplayControlEntry* root : EntriesOf(GetRootEntries())) {
    if (auto* found = FindBelow(root, kEntryChangeSet, databaseId, changeSet->GetEntityId())) return found;
  }
  return nullptr;
}

bool CChangeSetDisplayControl::CollectRootChangeSetEntries(CCoreList* list) {
  if (list == nullptr) return false;
  bool any = false;
  for (CChangeSetDisplayControlEntry* root : EntriesOf(GetRootEntries())) {
    if (root->GetKind() == kEntryChangeSet) any = list->AddTail(root) || any;
  }
  return any;
}

void CChangeSetDisplayControl::CollectCategoryEntriesBelow(CChangeSetDisplayControlEntry* entry, CCoreList* list) {
  for (CChangeSetDisplayControlEntry* child : EntriesOf(entry->GetChildren())) {
    if (child->GetKind() != kEntryCategory) continue;
    (void)list->AddTail(child);
    CollectCategoryEntriesBelow(child, list);
  }
}

bool CChangeSetDisplayControl::CollectCategoryEntries(CCoreList* list) {
  if (list == nullptr) return false;
  // The caller's list may already hold entries, so success is judged by growth and not by the
  // final count.
  const int32_t before = list->GetCount();
  for (CChangeSetDisplayControlEntry* root : EntriesOf(GetRootEntries())) {
    if (root->GetKind() == kEntryCategory) (void)list->AddTail(root);
    CollectCategoryEntriesBelow(root, list);
  }
  return list->GetCount() > before;
}

bool CChangeSetDisplayControl::SortEntryList(CCoreList* list) {
  // Fewer than two entries need no sorting, and false here means that nothing was done, not that
  // something failed.
  if (list == nullptr || list->GetCount() < 2) return false;
  CFullTextSortManager sorter;
  return sorter.SortList(list);
}

// Counts activities that pass the filter below an entry, filling the entry first from data already
// loaded. Of nested activities only those of a merge are added: a merge with 3 children, all
// passing, counts as 4.
int32_t CChangeSetDisplayControl::CountActivities(CChangeSetDisplayControlEntry* entry, bool withAssociated) {
  if (entry == nullptr) return 0;
  ExpandEntryIfNeeded(entry);
  int32_t count = 0;
  for (CChangeSetDisplayControlEntry* child : EntriesOf(entry->GetChildren())) {
    switch (child->GetKind()) {
      case kEntryActivity:
        if (PassesFilter(child->GetActivity())) ++count;
        if (child->GetActivity() != nullptr && child->GetActivity()->kind == kActivityMerge) {
          count += CountActivities(child, withAssociated);
        }
        break;
      case kEntryDatabaseSubEntry:
        count += CountActivities(child, withAssociated);
        break;
      case kEntryAssociatedChangeSet:
        // Off, this keeps the count to the change set's own activities across its databases;
        // associated ones then stay unfilled as well.
        if (withAssociated) count += CountActivities(child, withAssociated);
        break;
      default:
        break;
    }
  }
  return count;
}

// Looks for the first activity entry at whatever depth. Children are filled on the way down, but
// the entry passed in is not, so one that was never expanded gives false.
bool CChangeSetDisplayControl::HasActivityEntries(CChangeSetDisplayControlEntry* entry) {
  if (entry == nullptr) return false;
  for (CChangeSetDisplayControlEntry* child : EntriesOf(entry->GetChildren())) {
    if (child->GetKind() == kEntryActivity) return true;
    if (child->GetKind() == kEntryChangeSet || child->GetKind() == kEntryDatabaseSubEntry ||
        child->GetKind() == kEntryAssociatedChangeSet || child->GetKind() == kEntryDatabase) {
      ExpandEntryIfNeeded(child);
      if (HasActivityEntries(child)) return true;
    }
  }
  return false;
}

bool CChangeSetDisplayControl::CanShowDifferences() {
  auto* selected = static_cast<CChangeSetDisplayControlEntry*>(GetSelectedEntry());
  if (selected == nullptr) return false;
  if (selected->GetKind() == kEntryActivity) return selected->GetActivity() != nullptr;
  // Beyond a single activity, differences need a change set of some kind with at least one
  // activity entry below it. The test may fill entries, so it can alter the tree.
  const int32_t kind = selected->GetKind();
  return (kind == kEntryChangeSet || kind == kEntryDatabaseSubEntry || kind == kEntryAssociatedChangeSet) &&
         HasActivityEntries(selected);
}

bool CChangeSetDisplayControl::IsChangeSetSelected() const {
  const auto* selected = static_cast<const CChangeSetDisplayControlEntry*>(GetSelectedEntry());
  return selected != nullptr && selected->GetKind() == kEntryChangeSet;
}

CCoreString CChangeSetDisplayControl::GetActivityText(CChangeSetActivity* activity) const {
  if (m_dataManager == nullptr || activity == nullptr) return CCoreString();
  const auto found = m_activityTexts.find(activity);
  // Texts are prepared by the load step; the plain path stands in for an activity that has none
  // stored.
  if (found != m_activityTexts.end()) return found->second;
  return activity->path;
}

bool CChangeSetDisplayControl::SetWorkItemDisplayText(CChangeSet* changeSet) {
  // A work item id of -1 stands for none, and the display text is then left as it was.
  if (changeSet == nullptr || changeSet->workItemId == -1) return false;
  CCoreString text;
  text.FormatWithString(HistoryText(kStringWorkItemDisplayText), changeSet->workItemNumber,
                        CCoreString(changeSet->workItemText).GetBuffer());
  changeSet->displayText = text;
  return true;
}

// --- the change-set search's view ----------------------------------------------------

int32_t CChangeSetDisplayControl::GetEntryKind(const CBaseTreeControlEntry* entry) const {
  // A null entry gives -1, so a search can ask about the parent of a root without testing it
  // first.
  return entry != nullptr ? static_cast<const CChangeSetDisplayControlEntry*>(entry)->GetKind() : -1;
}

CCoreString CChangeSetDisplayControl::GetEntryMatchText(const CBaseTreeControlEntry* entry) const {
  // The same full text that SortEntryList orders by, so the matches and the sorted order agree.
  return entry != nullptr ? static_cast<const CChangeSetDisplayControlEntry*>(entry)->GetFullText() : CCoreString();
}

CBaseTreeControlEntry* CChangeSetDisplayControl::GetEntryParent(const CBaseTreeControlEntry* entry) const {
  return entry != nullptr ? entry->GetParent() : nullptr;
}

std::vector<CBaseTreeControlEntry*> CChangeSetDisplayControl::GetEntryChildren(CBaseTreeControlEntry* entry) const {
  std::vector<CBaseTreeControlEntry*> children;
  if (entry == nullptr) return children;
  // Returns children that exist at this moment and does not cause a load; LoadEntryChildren has to
  // be called for that.
  for (CChangeSetDisplayControlEntry* child : EntriesOf(entry->GetChildren())) children.push_back(child);
  return children;
}

bool CChangeSetDisplayControl::LoadEntryChildren(CBaseTreeControlEntry* entry) {
  // True may mean that a load has merely started, so the children can appear after this returns.
  return RequestExpansion(static_cast<CChangeSetDisplayControlEntry*>(entry));
}

bool CChangeSetDisplayControl::SelectAndShowEntry(CBaseTreeControlEntry* entry) {
  auto* own = static_cast<CChangeSetDisplayControlEntry*>(entry);
  // Scrolling waits for a successful selection, and after that the entry can be used without a
  // further test.
  if (!SelectAndRemember(own)) return false;
  scrollToItem(own->GetItemHandle());
  return true;
}
