/*
 * Shows the change sets that belong to Veltmark items, in a dialog for one item and in a pane for
 * several. Both follow one path: ReadVeltmarkItem fetches an item's number, title and change-set
 * name, FindChangeSets looks the names up as request work, and the completion labels the results
 * and puts them into the tree. The item data travels between these steps in a shared list, which
 * the work fills and the completion reads afterwards. The dialog shows only change sets that
 * exist, while the pane creates what is missing.
 */
#include "client/history/VeltmarkItemActivity.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTreeWidget>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/app/VeltmarkIntegration.h"
#include "client/data/ChangeSet.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/CurrentDatabaseScope.h"
#include "client/data/DatabaseInterface.h"
#include "client/history/ChangeSetCrossDatabaseManager.h"
#include "client/history/HistoryPictures.h"
#include "client/history/HistoryStrings.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/CommandToolBar.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"

using Commands = CChangeSetManagementCommands;
using Dialog = CVeltmarkItemViewActivityDialog;
using Panel = CManageVeltmarkItemActivityPanel;

namespace {

// The wait cursor while the items' change sets are looked up.
struct CItemWaitCursor {
  // Qt keeps override cursors on a stack, so each set needs exactly one restore; tying the pair to
  // an object's lifetime ensures that.
  CItemWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CItemWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  // A copy would restore the cursor a second time.
  CItemWaitCursor(const CItemWaitCursor&) = delete;
  CItemWaitCursor& operator=(const CItemWaitCursor&) = delete;
};

// An item's change set as the runner work found or made it. A made one
// has no category: the root entry that shows it takes it over.
struct CItemChangeSet {
  // Filled by ReadVeltmarkItem before the request starts; its changeData is the name that is
  // looked up.
  CVeltmarkItemData item;
  // Borrowed, and null while nothing was found.
  CChangeSet* found = nullptr;
  // Shared ownership frees the object if the completion never takes it over.
  std::shared_ptr<CChangeSet> made;
};
using CItemChangeSets = std::vector<CItemChangeSet>;

// The index over every open database, its categories' change sets loaded;
// then each item's change set looked up (made when unknown and makeMissing)
// and its activities loaded. Runner work: it sends.
void FindChangeSets(CDataManager* manager, CItemChangeSets& items, bool makeMissing) {
  // The index is built anew for each lookup and covers all the items of that lookup.
  CChangeSetCrossDatabaseManager index;
  index.SetDataManager(manager);
  (void)index.Reload();
  (void)index.RefreshAllCategories();
  for (CItemChangeSet& entry : items) {
    const CCoreString& name = entry.item.changeData;
    // The lookup is made only for a name the index knows; otherwise found stays null and the
    // makeMissing branch decides.
    entry.found = index.IsNameKnown(name) ? index.FindChangeSetByName(name, true) : nullptr;
    if (entry.found != nullptr) {
      (void)entry.found->LoadActivities();
    } else if (makeMissing) {
      entry.made = std::make_shared<CChangeSet>();
      // The name is the only thing set here; the item's label is added later by Labelled.
      entry.made->name = name;
    }
  }
}

// The item's label on its change set.
CChangeSet* Labelled(CItemChangeSet& entry) {
  // A found change set is labelled in place and wins over a made one. A made one is replaced by a
  // plain heap object with the same name, since a shared_ptr cannot give up its object.
  CChangeSet* changeSet = entry.found;
  if (changeSet == nullptr && entry.made != nullptr) {
    // The shared owner gives it up: the tree's root entry frees it.
    changeSet = new CChangeSet();
    changeSet->name = entry.made->name;
    // After this the entry holds nothing, so a second call for the same made entry would return
    // null.
    entry.made.reset();
  }
  // Reached for an unknown name when nothing was made, as in the dialog; callers must test for
  // null.
  if (changeSet == nullptr) return nullptr;
  // The display text call receives only the change set, so the three item fields are set before
  // it.
  changeSet->workItemText = entry.item.title;
  changeSet->workItemId = entry.item.id;
  changeSet->workItemNumber = entry.item.number;
  (void)CChangeSetDisplayControl::SetWorkItemDisplayText(changeSet);
  return changeSet;
}

// Both the dialog and the pane call this from their constructors; the flag keeps the tool bars and
// menus from being registered twice.
void RegisterActivityResources() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // A 0 separates buttons and has no picture: three entries here, but two cells in the matching
  // strip of PictureTable. The cells must stay in the order of the commands.
  CCommandResources::RegisterToolBar(Dialog::kToolBarId, {Commands::kCommandShowDifferences, 0,
                                                          Commands::kCommandProperties});
  CCommandResources::RegisterToolBar(Panel::kToolBarId, {Panel::kCommandSelectItems, 0, Panel::kCommandFind, 0,
                                                         Panel::kCommandShowDifferences, 0,
                                                         Commands::kCommandProperties});
  const auto item = [](int id, const char* text) { return CMenuItem::Command(id, QString::fromUtf8(text)); };
  // Both menus hang under the same menu number and differ in their popup number, which
  // ShowContextMenu of the window concerned passes on.
  CCommandResources::RegisterSubMenu(
      Commands::kMenuId, Dialog::kPopup,
      CMenuItem::SubMenu(QStringLiteral("VeltmarkItemActivityPopup"),
                         {item(Commands::kCommandFind, "&Find..."), CMenuItem::Separator(),
                          item(Commands::kCommandExpandAll, "E&xpand All"),
                          item(Commands::kCommandCollapseAll, "C&ollapse All"), CMenuItem::Separator(),
                          item(Commands::kCommandProperties, "Properties...")}));
  CCommandResources::RegisterSubMenu(
      Commands::kMenuId, Panel::kPopup,
      CMenuItem::SubMenu(QStringLiteral("ManageVeltmarkItemActivityPopup"),
                         {item(Panel::kCommandSelectItems, "&Select Veltmark Items..."), CMenuItem::Separator(),
                          item(Panel::kCommandFind, "&Find..."),
                          item(Panel::kCommandShowDifferences, "&Show Differences..."), CMenuItem::Separator(),
                          item(Commands::kCommandExpandBelow, "Expand All Children"),
                          item(Commands::kCommandCollapseBelow, "Collapse All Children"),
                          item(Commands::kCommandExpandAll, "E&xpand All"),
                          item(Commands::kCommandCollapseAll, "C&ollapse All"), CMenuItem::Separator(),
                          item(Commands::kCommandProperties, "Properties...")}));
}

const std::vector<CThemePicture>& PictureTable() {
  static const std::vector<CThemePicture> table = [] {
    std::vector<CThemePicture> pictures;
    const auto add = [&pictures](int normal, std::vector<CThemePictureCell> cells) {
      // Pushes the normal, hot and disabled rows one after another, numbered normal, normal + 1
      // and normal + 2. RegisterToolBarStrips picks the look from the row index modulo 3, so a row
      // added outside this helper would shift the looks of all rows after it.
      for (int offset = 0; offset < 3; ++offset) pictures.push_back({normal + offset, 20, cells});
    };
    add(Dialog::kToolBarNormal, {{"vcs-diff", 20}, {"document-properties", 20}});
    add(Panel::kToolBarNormal, {{"view-task", 20}, {"edit-find", 20}, {"vcs-diff", 20}, {"document-properties", 20}});
    return pictures;
  }();
  return table;
}

}  // namespace

int RegisterVeltmarkActivityPictures() {
  // The dialog's normal strip stands for the whole set: once it exists, nothing is registered
  // again and 0 is returned.
  if (!CResourceImages::Bitmap(Dialog::kToolBarNormal).isNull()) return 0;
  return RegisterToolBarStrips(PictureTable());
}

// Returns true only when the item has a change-set name that is not empty. On false the item may
// be partly filled, its id at least, so callers drop it.
bool ReadVeltmarkItem(CVeltmarkIntegration& integration, int64_t id, bool create, CVeltmarkItemData* item) {
  item->id = id;
  if (!integration.GetAttributesForItem(id, &item->number, &item->title)) return false;
  if (!integration.GetQVChangeDataForItem(id, &item->changeData)) {
    // Cleared so that nothing left by the failed read is taken for a name. With create false the
    // item is only read, never given new change data.
    item->changeData = CCoreString();
    if (!create || !integration.CreateQVChangeDataForItem(id, &item->changeData)) return false;
  }
  // A text that is empty once read names no change set.
  return !item->changeData.IsEmpty();
}

// --- the activity dialog ------------------------------------------------------------

CVeltmarkItemViewActivityDialog::CVeltmarkItemViewActivityDialog(QWidget* parent, int templateId)
    : CChangeSetManagementDialog(templateId, parent) {
  // The tool bar, menu and pictures must be registered before OnInitDialog creates the bar from
  // their numbers.
  RegisterActivityResources();
  (void)RegisterVeltmarkActivityPictures();
  setObjectName(QStringLiteral("CVeltmarkItemViewActivityDialog"));
  SetTemplateSize(kTemplateWidth, kTemplateHeight);
}

CVeltmarkItemViewActivityDialog::~CVeltmarkItemViewActivityDialog() = default;

Dialog::CToolBarSpec CVeltmarkItemViewActivityDialog::ToolBarSpec() const {
  // The two numbers after the normal strip are the hot and disabled rows made by PictureTable. The
  // list at the end names the buttons that get a caption and has no separators.
  return {kToolBarId,      kToolBarTitle,      kToolBarLayoutKey,
          kToolBarNormal,  kToolBarNormal + 1, kToolBarNormal + 2,
          {Commands::kCommandShowDifferences, Commands::kCommandProperties}};
}

int32_t CVeltmarkItemViewActivityDialog::PlacementOption() const {
  return static_cast<int32_t>(EClientWindow::kWorkItemActivityDialog);
}

bool CVeltmarkItemViewActivityDialog::OnInitDialog() {
  // The change-set window's own initialisation fills the whole tree: this
  // window shows one change set.
  if (!CClientResizableDialog::OnInitDialog()) return false;
  // The size before any saved placement is restored becomes the minimum; after
  // RestoreWindowPlacement it would be whatever size the user last left.
  SetMinimumSize(width(), height());
  if (GetMainFrame() != nullptr) SetOptions(GetMainFrame()->GetClientOptions());
  (void)SetIcon(kIcon);
  AddCommands();
  const CToolBarSpec bar = ToolBarSpec();
  (void)CreateToolBar(bar.title, bar.toolBar, bar.normal, bar.hot, bar.disabled, kBarPositionTop, 20);
  if (GetToolBar() != nullptr) GetToolBar()->setWindowTitle(ToQString(HistoryText(bar.title)));
  for (const int id : bar.captioned) (void)SetToolbarButtonCaption(id);
  (void)RestoreToolBarLayout(bar.layoutKey, bar.title);
  (void)GetTree()->CreateControl();
  // Gives the tree its data manager, so it precedes the reset and the load.
  RestoreLastTarget();
  GetTree()->ResetToRoot();
  GetTree()->SetNoDataString(HistoryText(kStringNoWorkItemActivity));
  (void)GetTree()->UpdateNoDataText();
  (void)LoadItem();
  // Sets the controls for a tree that may still be waiting for its data; the completion in
  // LoadItem calls it again.
  EnableControls();
  RestoreWindowPlacement();
  OnResized();
  Commands()->UpdateAll();
  return true;
}

// Clears both reveal targets, so the tree does not go looking for an entry from elsewhere.
void CVeltmarkItemViewActivityDialog::RestoreLastTarget() {
  CChangeSetManagementDisplay* tree = GetTree();
  tree->SetDataManager(m_dataManager);
  tree->m_categoryToReveal = nullptr;
  tree->m_changeSetToReveal = nullptr;
}

// Having nothing to show counts as success: no item, no usable integration or no change data
// returns true with an empty tree. False means there is no main frame or the request was not
// accepted.
bool CVeltmarkItemViewActivityDialog::LoadItem() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return false;
  // A change set of an earlier load goes with its entry.
  m_changeSet = nullptr;
  (void)GetTree()->DeleteAllEntries();
  // Clearing the entries emptied the index the activities are matched in.
  GetTree()->ResetToRoot();
  if (!frame->IsWorkItemIntegrationUsable() || m_workItemId == -1) return true;
  CItemChangeSet entry;
  if (!ReadVeltmarkItem(frame->GetVeltmarkIntegration(), m_workItemId, false, &entry.item)) return true;
  // Kept even if the lookup finds no change set later.
  m_itemNumber = entry.item.number;
  m_itemTitle = entry.item.title;
  m_itemChangeData = entry.item.changeData;
  CDataManager* manager = m_dataManager;
  if (manager == nullptr) return true;
  // The list has exactly one entry, which is why the completion may use front(). It is shared
  // because the work and the completion both need it after this method has returned.
  auto items = std::make_shared<CItemChangeSets>(1, std::move(entry));
  return Commands::StartOrQueue(this, [this, manager, items] {
    return GuiEnvironment().Requests().Run<bool>(
      this,
      [manager, items] {
        // Missing change sets are not made here, so an unknown name leaves the tree with its
        // no-data text.
        FindChangeSets(manager, *items, false);
        return true;
      },
      [this, items](bool) {
        m_changeSet = Labelled(items->front());
        if (m_changeSet != nullptr && GetTree()->ShowWorkItemChangeSet(m_changeSet)) {
          // Its activities were loaded with it: the selected entry opens on
          // them.
          CChangeSetDisplayControlEntry* shown = SelectedEntry();
          if (shown != nullptr && shown->GetItemHandle() != nullptr) shown->GetItemHandle()->setExpanded(true);
        }
        EnableControls();
      });
  });
}

void CVeltmarkItemViewActivityDialog::ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) {
  SharedCommands().ShowContextMenu(entry, global, kPopup);
}

void CVeltmarkItemViewActivityDialog::OnOK() {
  // The tree takes no more input while the dialog closes.
  GetTree()->setEnabled(false);
  (void)SaveToolBarLayout(kToolBarLayoutKey, kToolBarTitle);
  AcceptAndClose();
}

void CVeltmarkItemViewActivityDialog::OnCancel() {
  (void)SaveToolBarLayout(kToolBarLayoutKey, kToolBarTitle);
  // A minimised window keeps the placement saved earlier.
  if (!isMinimized()) SaveWindowPlacement();
  CChangeSetManagementDialog::OnCancel();
}

// True means that the dialog was run, however it was closed. An item of -1 stands for no item.
bool RunVeltmarkItemActivityDialog(CMainFrame& frame, int64_t item) {
  if (item == -1 || !frame.IsWorkItemIntegrationUsable()) return false;
  CVeltmarkItemViewActivityDialog dialog(&frame);
  // Frame, data manager and item are set before the dialog runs, because OnInitDialog uses them to
  // load the item.
  dialog.SetOwnerFrame(&frame);
  dialog.SetDataManager(&frame.GetDataManager());
  dialog.SetWorkItem(item);
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  return true;
}

// --- the pane -----------------------------------------------------------------------

CManageVeltmarkItemActivityPanel::CManageVeltmarkItemActivityPanel() {
  RegisterActivityResources();
  (void)RegisterVeltmarkActivityPictures();
  setObjectName(QStringLiteral("CManageVeltmarkItemActivityPanel"));
  // Dragging and the Delete key are switched off for this tree.
  GetTree().m_allowDrag = false;
  GetTree().m_allowDeleteKey = false;
}

CManageVeltmarkItemActivityPanel::~CManageVeltmarkItemActivityPanel() = default;

Panel::CToolBarSpec CManageVeltmarkItemActivityPanel::ToolBarSpec() const {
  return {kToolBarId,
          kToolBarTitle,
          kToolBarNormal,
          kToolBarNormal + 1,
          kToolBarNormal + 2,
          {kCommandSelectItems, kCommandFind, kCommandShowDifferences, Commands::kCommandProperties}};
}

void CManageVeltmarkItemActivityPanel::AddCommands() {
  // The shared commands come from the base class; the numbers added below forward to them.
  CChangeSetManagementPanel::AddCommands();
  CCommandTable* table = GetCommandTarget();
  // Gives a shared command a second number for this pane. Running it executes the base command,
  // and its state is asked from the base each time, so the two cannot disagree. The lambdas keep
  // the table's address, so they must not be used after it is gone.
  const auto same = [table](int id, int base, const char* caption, const char* tip) {
    QAction* action = table->Add(
      id, [table, base] { (void)table->Execute(base); }, [table, base] { return table->StateOf(base); });
    action->setText(QString::fromUtf8(caption));
    action->setToolTip(QString::fromUtf8(tip));
  };
  same(kCommandFind, Commands::kCommandFind, "Find", "Find a change set entity");
  same(kCommandShowDifferences, Commands::kCommandShowDifferences, "Show Differences",
       "Show the changes involved in the selected change set");
  // The state is constant; whether the integration can be used is tested in SelectItems when the
  // command runs.
  QAction* select = table->Add(kCommandSelectItems, [this] { (void)SelectItems(); },
                               [] { return CCommandState{true, false}; });
  select->setText(QStringLiteral("Select Veltmark Items"));
  select->setToolTip(QStringLiteral("Select the Veltmark items whose activity is shown"));
}

bool CManageVeltmarkItemActivityPanel::CreateContents() {
  (void)CreatePaneToolBar();
  (void)UpdateLayout();
  CChangeSetManagementControl& host = GetHostControl();
  // The host learns its frame and pane before its window is created.
  host.SetOwnerFrame(GetOwnerFrame());
  host.SetOwnerPane(this);
  Initialise();
  // The host control's first fill shows nothing until Reload ran.
  (void)host.CreateInParent(this, kHostId);
  (void)GetTree().DeleteAllEntries();
  (void)Reload();
  UpdateEmptyText();
  EnableControls();
  (void)LayoutDisplay();
  (void)UpdateToolBarStates();
  return true;
}

// Puts the tree back to its starting settings whenever the entries were deleted. m_firstChangeSet
// is cleared too, since its change set may have gone with its entry.
void CManageVeltmarkItemActivityPanel::Initialise() {
  CChangeSetManagementPanelDisplay& tree = GetTree();
  tree.SetDataManager(GetDataManager());
  tree.m_showAssociations = true;
  tree.m_acrossDatabases = true;
  tree.m_categoryToReveal = nullptr;
  tree.m_changeSetToReveal = nullptr;
  m_firstChangeSet = nullptr;
}

void CManageVeltmarkItemActivityPanel::UpdateEmptyText() {
  GetTree().SetNoDataString(HistoryText(kStringNoSelectedWorkItemActivity));
  (void)GetTree().UpdateNoDataText();
  // Repaints at once, because a changed text alone may not touch any entry.
  GetTree().viewport()->update();
}

// Empties the pane and reloads the change sets of the open databases. The items shown before are
// not put back; SelectItems has to be run again for that.
bool CManageVeltmarkItemActivityPanel::Reload() {
  CClientDataManager* manager = GetDataManager();
  if (manager == nullptr || GetMainFrame() == nullptr) return false;
  CChangeSetManagementPanelDisplay& tree = GetTree();
  tree.setUpdatesEnabled(false);
  (void)tree.DeleteAllEntries();
  Initialise();
  // Updates are back on before the request starts, so the emptied tree can be painted while it
  // runs.
  tree.setUpdatesEnabled(true);
  return Commands::StartOrQueue(this, [this, manager] {
    return GuiEnvironment().Requests().Run<bool>(
      this,
      [manager] {
        // Collected first, so that the iteration has ended before the current database is changed
        // below.
        std::vector<CDatabaseInterface*> open;
        for (CDatabaseInterface* database = manager->GetFirstDatabaseInterface(); database != nullptr;
             database = manager->GetNextDatabaseInterface()) {
          if (database->CanSend()) open.push_back(database);
        }
        manager->EndDatabaseInterfaceIteration();
        bool all = true;
        for (CDatabaseInterface* database : open) {
          // A new scope for each round, so each database is the current one during its own reload.
          const CCurrentDatabaseScope scope(manager, database);
          // The reload stands left of the && so that it always runs: if the second of three
          // databases fails, the third is still reloaded and the result stays false.
          all = database->ReloadChangeSets() && all;
        }
        return all;
      },
      [this](bool) {
        // The tree is reset whether or not every reload succeeded.
        GetTree().ResetToRoot();
        UpdateEmptyText();
      });
  });
}

bool CManageVeltmarkItemActivityPanel::SelectItems() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr || !frame->IsWorkItemIntegrationUsable()) return false;
  CVeltmarkIntegration& integration = frame->GetVeltmarkIntegration();
  const std::vector<int64_t> ids = integration.SelectVeltmarkItemIDList(this);
  // Choosing nothing leaves the entries shown so far untouched; from here on the old selection is
  // replaced.
  if (ids.empty()) return false;
  auto items = std::make_shared<CItemChangeSets>();
  for (const int64_t id : ids) {
    CItemChangeSet entry;
    // Items that cannot be read are left out without a message. Passing true gives an item without
    // change data a new one.
    if (ReadVeltmarkItem(integration, id, true, &entry.item)) items->push_back(std::move(entry));
  }
  CChangeSetManagementPanelDisplay& tree = GetTree();
  tree.setUpdatesEnabled(false);
  (void)tree.DeleteAllEntries();
  Initialise();
  // Follows the deletion because clearing the entries also emptied the index the tree matches
  // activities in.
  tree.ResetToRoot();
  tree.setUpdatesEnabled(true);
  CDataManager* manager = GetDataManager();
  // Held by the queued start and the completion but not by the work function, so the cursor lasts
  // until the completion is released, and also goes if the request is dropped.
  auto wait = std::make_shared<CItemWaitCursor>();
  return Commands::StartOrQueue(this, [this, manager, items, wait] {
    return GuiEnvironment().Requests().Run<bool>(
      this,
      [manager, items] {
        // Unlike the dialog, names not yet known get a change set of their own, so each item read
        // can have an entry.
        FindChangeSets(manager, *items, true);
        return true;
      },
      [this, items, wait](bool) {
        CChangeSetManagementPanelDisplay& display = GetTree();
        // Painting is held back until all the entries are in.
        display.setUpdatesEnabled(false);
        for (CItemChangeSet& entry : *items) {
          CChangeSet* changeSet = Labelled(entry);
          // An entry that gives no change set or is refused by the tree is passed over and the
          // rest still go in.
          if (changeSet == nullptr || !display.AddRootChangeSet(changeSet)) continue;
          // Remembers the first one that was really added, not the first selected.
          if (m_firstChangeSet == nullptr) m_firstChangeSet = changeSet;
        }
        UpdateEmptyText();
        display.setUpdatesEnabled(true);
        display.viewport()->update();
        EnableControls();
      });
  });
}

void CManageVeltmarkItemActivityPanel::ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) {
  SharedCommands().ShowContextMenu(entry, global, kPopup);
}

// Activities alone open their properties. Other entries return true as well, so only a null entry
// is reported as not handled.
bool CManageVeltmarkItemActivityPanel::OpenEntry(CChangeSetDisplayControlEntry* entry) {
  if (entry == nullptr) return false;
  if (entry->GetKind() == kEntryActivity && SharedCommands().CanShowProperties()) {
    (void)SharedCommands().ShowProperties();
  }
  return true;
}

bool CManageVeltmarkItemActivityPanel::HandleDisplayKey(QKeyEvent& event) {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return false;
  // If the frame does not accept the shortcut, F falls through to the general shortcut handling at
  // the end.
  if (event.key() == Qt::Key_F && frame->PostShortcutCommand(this, kCommandFind, true, false, false, event)) {
    return true;
  }
  if (event.key() == Qt::Key_F5) {
    // Refresh is posted instead of run, so the key handler returns before the tree is rebuilt. The
    // key counts as handled even without a command table.
    if (GetCommandTarget() != nullptr) GetCommandTarget()->Post(Commands::kCommandRefresh);
    return true;
  }
  return frame->HandleShortcutKey(this, event);
}

void CManageVeltmarkItemActivityPanel::keyPressEvent(QKeyEvent* event) {
  // Keys that nobody handled go on to the base class, which keeps its own keys working.
  if (HandleDisplayKey(*event)) {
    event->accept();
    return;
  }
  CChangeSetManagementPanel::keyPressEvent(event);
}
