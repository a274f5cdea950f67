#pragma once
// CChangeSetDisplayControl: the change-set tree every change-set window of
// the client embeds. Below one entry per open database it shows the
// database's change-set categories, their change sets, each change set's
// activities (below one sub-entry per database when the same change set -
// same category path and name - has visible activity in several
// databases), nested activities and associated change sets; filtered by
// user and period, sorted, with the "no data" line when it is empty. The
// owners derive it and override the notification hooks.
//
// Threads: whatever makes the data layer fetch (category contents,
// activities, associations, project and file look-ups for the activity
// texts) runs as a load step on the GUI environment's request runner; its
// completion on the GUI thread builds the entries from loaded data only.
// RefillTree, RefillExcluding, RequestExpansion, ShowAssociationsOf,
// ShowWorkItemChangeSet and AddRootChangeSet start such a request and
// return at once (true when it was started or queued behind the running
// one); OnFillCompleted reports a fill's result. The other operations are
// build steps: they read what a load step loaded and send nothing.
//
// Records: the tree points to the data layer's categories, change sets and
// activities. When the data manager's change-set generation moved since the
// fill (a reload freed them), every operation that starts a request first
// drops the entries and the index and fills again.
//
// Thread safety: the GUI thread; the load steps run while the runner is
// busy and touch only the data layer and a load object of their own.

#include <QPoint>
#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/history/ChangeSetCrossDatabaseManager.h"
#include "client/history/ChangeSetDisplayControlEntry.h"
#include "client/history/ChangeSetTreeInterface.h"
#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "gui/BaseTreeControl.h"
#include "platform/Clock.h"

class CChangeSet;
class CChangeSetActivity;
class CChangeSetCategory;
class CChangeSetDisplayControlNoDataText;
class CChangeSetTreeLoad;
class CDataManager;
class CDatabaseInterface;

class CChangeSetDisplayControl : public CBaseTreeControl, public CChangeSetTreeInterface {
 public:
  explicit CChangeSetDisplayControl(QWidget* parent = nullptr);
  ~CChangeSetDisplayControl() override;

  // --- life of the tree ----------------------------------------------------
  // The font, and picture 2018 as 16-pixel images made the image list; false
  // when the picture gives no images.
  bool CreateControl() override;
  void DestroyControl() override;
  // Starts a fill: DeleteAllEntries, then Populate.
  bool RefillTree();
  // Starts a fill without changeSet (PopulateExcluding).
  bool RefillExcluding(CChangeSet* changeSet);
  // Starts the expansion of entry (ExpandEntry after its data is loaded);
  // false when it needs none, one is under way or the tree had to fill
  // again. With openItem the item is opened once the children are built.
  bool RequestExpansion(CChangeSetDisplayControlEntry* entry, bool openItem = true);
  // Starts a fill with the change sets associated with changeSet.
  bool ShowAssociationsOf(CChangeSet* changeSet);
  // changeSet as a root entry, expanded and selected; the "no data" line
  // then says there is no activity for the work item. An uncategorised
  // change set is taken over by the root entry.
  bool ShowWorkItemChangeSet(CChangeSet* changeSet);
  // changeSet as a root entry, expanded; an uncategorised change set is
  // taken over by the root entry.
  bool AddRootChangeSet(CChangeSet* changeSet);
  // Sets the index's data manager and reloads it; the tree is not touched.
  void ResetToRoot();

  // --- settings (set by the owner before a fill) -------------------------------
  [[nodiscard]] CDataManager* GetDataManager() const { return m_dataManager; }
  // REQUIRES: dataManager outlives the tree or is cleared first.
  void SetDataManager(CDataManager* dataManager) { m_dataManager = dataManager; }
  bool m_showChangeSets = true;
  bool m_showActivities = true;
  bool m_allowDrag = false;
  bool m_allowDeleteKey = true;
  bool m_showAssociations = true;
  bool m_acrossDatabases = true;
  bool m_currentDatabaseOnly = false;
  CChangeSetCategory* m_categoryToReveal = nullptr;
  CChangeSet* m_changeSetToReveal = nullptr;
  // Only activities of this user when set.
  std::optional<int64_t> m_userFilter;
  bool m_periodFilter = false;
  QVFileTime m_periodStart;
  QVFileTime m_periodEnd;

  // --- build steps ------------------------------------------------------------------
  // REQUIRES (all of them): the data they read loaded by a load step.
  bool DeleteAllEntries() override;
  bool Populate();
  bool PopulateExcluding(CChangeSet* changeSet);
  bool LoadDatabase(CDatabaseInterface* database);
  CChangeSetDisplayControlEntry* AddDatabaseEntry(CDatabaseInterface* database);
  CChangeSetDisplayControlEntry* AddCategoryEntry(CChangeSetDisplayControlEntry* parent, CChangeSetCategory* category,
                                                  bool recurse);
  CChangeSetDisplayControlEntry* AddCategoryPath(CChangeSetCategory* category);
  CChangeSetDisplayControlEntry* AddChangeSetEntry(CChangeSet* changeSet, CChangeSetDisplayControlEntry* categoryEntry);
  bool AddChangeSetWithCategoryPath(CChangeSet* changeSet);
  CChangeSetDisplayControlEntry* AddRootChangeSetEntry(CChangeSet* changeSet);
  CChangeSetDisplayControlEntry* AddDatabaseSubEntry(CChangeSet* changeSet, CChangeSetDisplayControlEntry* parent,
                                                     CDatabaseInterface* database);
  CChangeSetDisplayControlEntry* AddActivityEntry(CChangeSetActivity* activity, CChangeSetDisplayControlEntry* parent);
  CChangeSetDisplayControlEntry* AddAssociatedChangeSetEntry(CChangeSet* associated,
                                                             CChangeSetDisplayControlEntry* parent);
  bool AddAssociatedChangeSetEntries(CChangeSetDisplayControlEntry* target, CChangeSet* changeSet);
  bool AddActivitiesAcrossDatabases(CChangeSetDisplayControlEntry* entry, CChangeSet* changeSet);
  // Creates the entry's children once; false when it had been expanded or
  // nothing was added.
  bool ExpandEntry(CChangeSetDisplayControlEntry* entry);
  bool ExpandEntryIfNeeded(CChangeSetDisplayControlEntry* entry);
  bool ExpandCategoryEntryOf(CChangeSetCategory* category);
  bool ExpandChangeSetEntryOf(CChangeSet* changeSet);
  bool RevealCategory(CChangeSetCategory* category);
  bool RevealChangeSet(CChangeSet* changeSet);
  bool UpdateNoDataText();
  bool UpdateAllImages();

  // --- queries ----------------------------------------------------------------------
  [[nodiscard]] bool IsEnabledForInput() const override;
  [[nodiscard]] std::unique_ptr<CBaseTreeControlEntry> CreateEntry() override;
  bool SortRootEntries() override;
  [[nodiscard]] int32_t CompareEntriesForSort(const CBaseTreeControlEntry& first,
                                              const CBaseTreeControlEntry& second) override;
  // The sort callback of the tree: entries of different kinds are equal;
  // -1, 0 or 1.
  static int32_t CompareEntries(const CChangeSetDisplayControlEntry* first, const CChangeSetDisplayControlEntry* second,
                                CChangeSetDisplayControl* control);
  [[nodiscard]] bool PassesFilter(CChangeSetActivity* activity) const;
  [[nodiscard]] bool HasVisibleActivity(CChangeSet* changeSet) const;
  [[nodiscard]] CChangeSetDisplayControlEntry* FindDatabaseEntry(const CDatabaseInterface* database);
  [[nodiscard]] CChangeSetDisplayControlEntry* FindCategoryEntry(const CChangeSetCategory* category);
  [[nodiscard]] CChangeSetDisplayControlEntry* FindChangeSetEntry(const CChangeSet* changeSet);
  bool CollectRootChangeSetEntries(CCoreList* list) override;
  bool CollectCategoryEntries(CCoreList* list) override;
  // Sorts two or more entries by full text, then time; the list rewritten.
  bool SortEntryList(CCoreList* list) override;

  // --- the change-set search's view of the tree ---------------------------------
  [[nodiscard]] int32_t GetEntryKind(const CBaseTreeControlEntry* entry) const override;
  [[nodiscard]] CCoreString GetEntryMatchText(const CBaseTreeControlEntry* entry) const override;
  [[nodiscard]] CBaseTreeControlEntry* GetEntryParent(const CBaseTreeControlEntry* entry) const override;
  [[nodiscard]] std::vector<CBaseTreeControlEntry*> GetEntryChildren(CBaseTreeControlEntry* entry) const override;
  bool LoadEntryChildren(CBaseTreeControlEntry* entry) override;
  bool SelectAndShowEntry(CBaseTreeControlEntry* entry) override;
  int32_t CountActivities(CChangeSetDisplayControlEntry* entry, bool withAssociated);
  bool HasActivityEntries(CChangeSetDisplayControlEntry* entry);
  [[nodiscard]] bool CanShowDifferences();
  [[nodiscard]] bool IsChangeSetSelected() const;
  // The text of an activity as the load step computed it; the recorded text
  // for an activity no load step saw. Empty without a data manager.
  [[nodiscard]] CCoreString GetActivityText(CChangeSetActivity* activity) const;
  // The text of an associated change set's entry: "category path/name", the
  // path with "/"; empty without a category.
  [[nodiscard]] static CCoreString AssociatedText(CChangeSet* changeSet);
  // With a work-item id: "(number) text" becomes the display text; true then.
  static bool SetWorkItemDisplayText(CChangeSet* changeSet);

  [[nodiscard]] CChangeSetCrossDatabaseManager& GetCrossDatabaseIndex() { return m_index; }
  [[nodiscard]] CChangeSetDisplayControlNoDataText* GetNoDataText() const { return m_noDataText.get(); }
  // The text of the "no data" line from now on.
  void SetNoDataString(const CCoreString& text);
  // The result of the last fill; false before one ended.
  [[nodiscard]] bool GetLastFillResult() const { return m_lastFillResult; }
  [[nodiscard]] bool IsExcluded(const CChangeSet* changeSet) const;

  // --- hooks of the owners -----------------------------------------------------
  virtual void OnContextMenuRequest(CChangeSetDisplayControlEntry* /*entry*/, const QPoint& /*global*/) {}
  virtual void OnOpenRequest(CChangeSetDisplayControlEntry* /*entry*/, const QPoint& /*point*/) {}
  virtual void OnDeleteRequest(CChangeSetDisplayControlEntry* /*entry*/) {}
  virtual void OnEntrySelected(CChangeSetDisplayControlEntry* /*entry*/) {}
  virtual void OnRefreshRequest() {}
  // After a fill's build step, with Populate's result.
  virtual void OnFillCompleted(bool /*result*/) {}
  [[nodiscard]] virtual bool AcceptsDatabase(CDatabaseInterface* database) { return database != nullptr; }
  [[nodiscard]] virtual bool AcceptsCategory(CChangeSetCategory* category) { return category != nullptr; }

  // A user's expansion of an item starts its expansion request.
  void OnEntryExpanded(CBaseTreeControlEntry* entry, bool expanded) override;

  // --- the mouse, the keys and right-button drags --------------------------------
  // Every handler does nothing while IsEnabledForInput is false (the
  // button-down events are swallowed then); a button-down or a key press
  // ends a drag in progress first. Expanding an entry starts its expansion
  // request (the entry's data loaded once, then its children built).
  // A click selects the hit entry, expands it once and reports it
  // (OnEntrySelected).
  void OnClick(const QPoint& pos) override;
  // Selects and expands the hit entry; OnContextMenuRequest, hit or not.
  void OnRightClick(const QPoint& pos) override;
  void OnSelChanged(QTreeWidgetItem* item) override;
  // Only with m_allowDrag, on an entry whose CanDrag holds; the drag image
  // is the entry's picture.
  void OnBeginDrag(const QPoint& pos) override;
  // The drop: see OnDrop.
  void OnRButtonUp(QMouseEvent& event) override;
  // Delete: OnDeleteKey; F1: command 9 posted to the parent's command
  // table; F5: OnRefreshRequest; other keys the base's.
  void OnKeyDown(QKeyEvent& event) override;
  // With m_allowDeleteKey: the caret's entry selected and OnDeleteRequest.
  void OnDeleteKey() override;
  // Whether the dragged (selected) entry may drop on entry.
  bool CanDropOn(CBaseTreeControlEntry* entry) override;

  // Ends the drag and, when the hover entry accepts the dragged one, moves
  // it on the server in one request (the dragged entry's database current
  // meanwhile, the current database restored after); its completion moves
  // the entries or shows 8602. False when nothing was started.
  bool OnDrop();
  // Input enabled: the parent's item opened and selected first, then the
  // entry's; the entry becomes the selected one and OnEntrySelected runs.
  // Input disabled: only the tree's caret moves (no hook runs).
  bool SelectEntry(CBaseTreeControlEntry* entry) override;
  bool SelectRootEntry();
  // The entry to select once the selected one is removed: its next
  // sibling, a change set's category, else the first root; null with
  // input disabled, nothing selected or fewer than two root entries.
  [[nodiscard]] CChangeSetDisplayControlEntry* GetEntryToSelectAfterRemoval();
  // Removes the selected entry from the tree (not from the server), its
  // index entries with it, and selects GetEntryToSelectAfterRemoval's.
  bool DeleteSelectedEntry() override;
  bool RemoveEntry(CChangeSetDisplayControlEntry* entry);
  // The entries' side of a drop's success (the data layer relinked the
  // records already); true when the entry moved.
  bool MoveCategoryEntry(CChangeSetDisplayControlEntry* entry, CChangeSetDisplayControlEntry* target);
  bool MoveChangeSetEntry(CChangeSetDisplayControlEntry* entry, CChangeSetDisplayControlEntry* target);
  bool MoveActivityEntry(CChangeSetDisplayControlEntry* entry, CChangeSetDisplayControlEntry* target);
  // Every root loaded and opened / closed, redrawing off meanwhile.
  // REQUIRES (ExpandAll): the data of the entries loaded (LoadAllData).
  void ExpandAll() override;
  void CollapseAll() override;
  // Databases and categories opened, change sets loaded but left closed.
  bool ExpandAllCategories();
  // Starts the request that loads the data of every entry's subtree, then
  // runs then (ExpandAll, ExpandAllCategories) in its completion. False
  // when nothing was started.
  bool LoadAllThen(std::function<void()> then);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class CChangeSetDisplayControlEntry;

  // Which change sets are shown below one root change set.
  struct CIncludedAssociations {
    // The "category path/name" texts of the change sets shown.
    std::unordered_set<std::string> texts;
  };

  // Runs load on the request runner and build in its completion; queued
  // behind a running request. False when the runner refuses.
  // With fill, the texts and lists of earlier steps are dropped first.
  bool RunLoadThenBuild(std::function<void(CChangeSetTreeLoad&)> load, bool fill, std::function<void()> build);
  // Drops everything when the change-set generation moved since the fill;
  // true when it did (the pointers the caller holds are then gone).
  bool DropIfStale();
  // Starts a fill of the kind given: DeleteAllEntries and then fill.
  bool StartFill(std::function<bool()> fill, std::function<void(CChangeSetTreeLoad&)> loadExtra);

  // --- build helpers ---
  [[nodiscard]] const std::vector<CChangeSet*>& AssociationsOf(CChangeSet* changeSet) const;
  [[nodiscard]] bool HasAssociationsToShow(CChangeSetDisplayControlEntry* entry, CChangeSet* collected);
  // The key of a root change set's record; empty (nothing recorded) without
  // a category.
  [[nodiscard]] static std::string IncludedKeyOf(CChangeSet* changeSet);
  [[nodiscard]] CIncludedAssociations* IncludedFor(CChangeSet* root, bool create);
  bool ExpandChangeSet(CChangeSetDisplayControlEntry* entry);
  void FillExcludedChangeSets(CChangeSet* changeSet);
  bool SortChildrenOf(CChangeSetDisplayControlEntry* entry);
  CChangeSetDisplayControlEntry* InsertNewEntry(std::unique_ptr<CChangeSetDisplayControlEntry> entry,
                                                CChangeSetDisplayControlEntry* parent, const CCoreString& text);
  void CollapseOtherDatabases();
  // SelectEntry, and the entry becomes the selected entry.
  bool SelectAndRemember(CChangeSetDisplayControlEntry* entry);
  void CollectCategoryEntriesBelow(CChangeSetDisplayControlEntry* entry, CCoreList* list);

  // The drop's request and completion.
  struct CDropRequest;
  bool RunDrop(CChangeSetDisplayControlEntry* dragged, CChangeSetDisplayControlEntry* target);
  void FinishDrop(const CDropRequest& drop);
  // Categories and change sets load their data before they expand; the
  // other kinds build from what is loaded already.
  [[nodiscard]] static bool NeedsLoadToExpand(const CChangeSetDisplayControlEntry* entry);
  // Expands the entry once (its data loaded first; the item opened after
  // with openItem) and refreshes its images.
  void ExpandOnce(CChangeSetDisplayControlEntry* entry, bool openItem);
  // Takes the entry's items out of the tree and its parent's children.
  void DetachEntry(CChangeSetDisplayControlEntry* entry);
  void InsertDetachedEntry(CChangeSetDisplayControlEntry* entry, CChangeSetDisplayControlEntry* parent,
                           const CCoreString& text);

 public:
  // An entry on its way out is no longer waited for by a pending
  // expansion or drop.
  void ForgetPendingExpansion(const CChangeSetDisplayControlEntry* entry);

 private:
  CDataManager* m_dataManager = nullptr;
  // Entries whose expansion request is under way.
  std::unordered_set<const CChangeSetDisplayControlEntry*> m_expansionsPending;
  // The change set or activity a drop is moving: the target's expansion
  // leaves it out, since its entry comes along.
  const void* m_recordBeingMoved = nullptr;
  // Set while a button-down's default handling moves the caret: the click
  // at the release expands the entry, so that no request holds the input
  // between the press and the release.
  bool m_pressing = false;
  // The drop under way; null when none.
  std::shared_ptr<CDropRequest> m_drop;
  std::unique_ptr<CChangeSetDisplayControlNoDataText> m_noDataText;
  CCoreString m_noDataString;
  CChangeSetCrossDatabaseManager m_index;
  std::unordered_set<int64_t> m_excluded;
  std::unordered_map<std::string, std::unique_ptr<CIncludedAssociations>> m_included;
  // What the load steps computed: activity texts and association lists.
  std::unordered_map<const CChangeSetActivity*, CCoreString> m_activityTexts;
  std::unordered_map<const CChangeSet*, std::vector<CChangeSet*>> m_associations;
  uint64_t m_fillGeneration = 0;
  // Raised whenever every entry is deleted, so that a pending step can tell
  // whether the entry it was given still exists.
  uint64_t m_entriesEpoch = 0;
  bool m_fillingCategory = false;
  bool m_filled = false;
  bool m_lastFillResult = false;
};
