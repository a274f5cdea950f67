/*
 * Supplies the toolbars, menus, enabling rules and actions for a tree of databases, categories,
 * change sets and activities. The tree passes its events to a host, and the command object asks
 * that host for its window, frame, command table and database state while taking the entry to act
 * on from the tree's selection. The Can tests serve the enabling rules and the handlers alike and
 * read m_controlsEnabled and m_menu, so a change to either is followed by UpdateAll. Changes to
 * the data run as requests through RunInDatabase, and a completion callback carries the result
 * into the tree. A refresh saves the selection as an id, empties the tree, reloads the data, and
 * only then restores the target and refills.
 */
#include "client/history/ChangeSetManagementCommands.h"

#include <QAction>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <algorithm>
#include <vector>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/browser/FindChangeSetDialog.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/CurrentDatabaseScope.h"
#include "client/data/DatabaseInterface.h"
#include "client/history/AddChangeSetDataDialog.h"
#include "client/history/ChangeSetActivityProperties.h"
#include "client/history/ChangeSetManageAssociationsDialog.h"
#include "client/history/ChangeSetManagementDialog.h"
#include "client/history/HistoryPictures.h"
#include "client/history/HistoryStrings.h"
#include "gui/ApplicationMainFrame.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandToolBar.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"

using Commands = CChangeSetManagementCommands;

namespace {

constexpr uint32_t kMbIconExclamation = kMbIconWarning;
// The dialog owns these two ids. Local constants let the text table, the menus and the icon switch
// use them beside the ids of Commands.
constexpr int kCommandAddAssociation = CChangeSetManageAssociationsDialog::kCommandAddAssociation;
constexpr int kManageAssociationsPopup = CChangeSetManageAssociationsDialog::kAssociationsPopup;

// One row per command id. A null menuText means the menu has no wording of its own for the
// command.
struct CCommandText {
  int id;
  const char* caption;
  const char* menuText;
};

// Caption and tool-tip (after the line feed) of each command, and its menu
// text where the menu says more.
constexpr CCommandText kCommandTexts[] = {
    {kCommandAddAssociation, "Add Association", "&Add Association..."},
    {Commands::kCommandAddCategory, "Add &Category\nAdd a new change set category", "Add &Category..."},
    {Commands::kCommandAddChangeSet, "Add Change Set\nAdd a new change set", "&Add Change Set..."},
    {Commands::kCommandCollapseAll, "C&ollapse All", nullptr},
    {Commands::kCommandCollapseBelow, "Collapse All Children", nullptr},
    {Commands::kCommandExpandAll, "E&xpand All", nullptr},
    {Commands::kCommandExpandBelow, "Expand All Children", nullptr},
    {Commands::kCommandFind, "Find\nFind a change set or activity", "&Find..."},
    {Commands::kCommandManageAssociations, "Manage Associations\nManage associations between change sets",
     "&Manage Associations..."},
    {Commands::kCommandShowDifferences, "Show Differences\nShow the changes involved in the selected change set",
     "&Show Differences..."},
    {Commands::kCommandDelete, "&Delete...", nullptr},
    {Commands::kCommandDeleteButton, "Delete\nDelete the selected change set entity", nullptr},
    {Commands::kCommandEdit, "Edit\nEdit the selected change set", "&Edit..."},
    {Commands::kCommandProperties, "Properties\nShow properties", "Properties..."},
    {Commands::kCommandRefresh, "Refresh", nullptr},
    {Commands::kCommandRetrieveActivity, "Retrieve Activity\nRetrieve the change set activity of the period", nullptr},
    {kHelpCommandId, "Help", nullptr},
};

// A linear scan over the short table. An id without a row gives null, and each caller here checks
// for that.
const CCommandText* TextOf(int id) {
  for (const CCommandText& text : kCommandTexts) {
    if (text.id == id) return &text;
  }
  return nullptr;
}

// Uses the menu wording when the row has one. Without it the item is made from the id alone, so a
// menu can list a command that has no menuText, such as Expand All.
CMenuItem MenuCommand(int id) {
  const CCommandText* text = TextOf(id);
  if (text != nullptr && text->menuText != nullptr) return CMenuItem::Command(id, QString::fromUtf8(text->menuText));
  return CMenuItem::Command(id);
}

}  // namespace

// Registers the toolbars and popups once; later calls return at the static flag. ShowContextMenu
// builds its menu from kMenuId and a popup id, so a popup has to be registered here under that
// same pair before it can be shown.
void Commands::RegisterResources() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The zeros stand between commands and have no picture. ToolBarTable lists the same commands in
  // the same order without them, so a command added, moved or removed here needs the same change
  // there.
  CCommandResources::RegisterToolBar(Commands::kToolBarId,
                                     {Commands::kCommandAddCategory, 0, Commands::kCommandAddChangeSet, 0,
                                      Commands::kCommandEdit, 0, Commands::kCommandFind, 0,
                                      Commands::kCommandShowDifferences, 0, Commands::kCommandManageAssociations, 0,
                                      Commands::kCommandDeleteButton, 0, Commands::kCommandProperties, 0,
                                      kHelpCommandId});
  CCommandResources::RegisterToolBar(Commands::kActivityToolBarId,
                                     {Commands::kCommandRetrieveActivity, 0, Commands::kCommandFind, 0,
                                      Commands::kCommandShowDifferences, 0, Commands::kCommandProperties, 0,
                                      kHelpCommandId});
  CCommandResources::RegisterToolBar(kSelectionToolBar, {Commands::kCommandAddCategory, 0, Commands::kCommandAddChangeSet, 0,
                                                         Commands::kCommandEdit, 0, Commands::kCommandFind, 0,
                                                         Commands::kCommandDeleteButton, 0, Commands::kCommandProperties,
                                                         0, kHelpCommandId});
  CCommandResources::RegisterToolBar(kAssociationToolBar,
                                     {Commands::kCommandFind, 0, Commands::kCommandProperties, 0, kHelpCommandId});
  CCommandResources::RegisterToolBar(kManageAssociationsToolBar, {kCommandAddAssociation, 0, Commands::kCommandDeleteButton,
                                                                  0, Commands::kCommandProperties, 0, kHelpCommandId});
  // This popup has no add, edit or delete commands; its toolbar counterpart, kActivityToolBarId,
  // leaves them out as well.
  CCommandResources::RegisterSubMenu(
      Commands::kMenuId, Commands::kActivityPopup,
      CMenuItem::SubMenu(QStringLiteral("ChangeSetActivityForPeriodPopup"),
                         {MenuCommand(Commands::kCommandShowDifferences), MenuCommand(Commands::kCommandFind),
                          CMenuItem::Separator(), MenuCommand(Commands::kCommandExpandBelow),
                          MenuCommand(Commands::kCommandCollapseBelow), MenuCommand(Commands::kCommandExpandAll),
                          MenuCommand(Commands::kCommandCollapseAll), CMenuItem::Separator(),
                          MenuCommand(Commands::kCommandProperties)}));
  CCommandResources::RegisterSubMenu(
      Commands::kMenuId, kSelectionPopup,
      CMenuItem::SubMenu(QStringLiteral("ChangeSetSelectionPopup"),
                         {MenuCommand(Commands::kCommandAddCategory), MenuCommand(Commands::kCommandAddChangeSet),
                          MenuCommand(Commands::kCommandFind), MenuCommand(Commands::kCommandEdit),
                          MenuCommand(Commands::kCommandDelete), CMenuItem::Separator(),
                          MenuCommand(Commands::kCommandExpandAll), MenuCommand(Commands::kCommandCollapseAll),
                          CMenuItem::Separator(), MenuCommand(Commands::kCommandProperties)}));
  // A read-only choice of commands: finding, expanding, collapsing and properties, with nothing
  // that changes the data.
  CCommandResources::RegisterSubMenu(
      Commands::kMenuId, kAssociationSelectionPopup,
      CMenuItem::SubMenu(QStringLiteral("ChangeSetAssociationSelectionPopup"),
                         {MenuCommand(Commands::kCommandFind), CMenuItem::Separator(),
                          MenuCommand(Commands::kCommandExpandBelow), MenuCommand(Commands::kCommandCollapseBelow),
                          MenuCommand(Commands::kCommandExpandAll), MenuCommand(Commands::kCommandCollapseAll),
                          CMenuItem::Separator(), MenuCommand(Commands::kCommandProperties)}));
  // The wording is given in place because it differs from the table: kCommandDelete reads "Delete
  // Association" here, and Expand All and Collapse All have other access keys. A change to
  // kCommandTexts doesn't reach these items, except for Properties.
  CCommandResources::RegisterSubMenu(
      Commands::kMenuId, kManageAssociationsPopup,
      CMenuItem::SubMenu(QStringLiteral("ChangeSetManageAssociationsPopup"),
                         {CMenuItem::Command(kCommandAddAssociation, QStringLiteral("&Add Association...")),
                          CMenuItem::Command(Commands::kCommandDelete, QStringLiteral("&Delete Association")),
                          CMenuItem::Separator(),
                          CMenuItem::Command(Commands::kCommandExpandAll, QStringLiteral("&Expand All")),
                          CMenuItem::Command(Commands::kCommandCollapseAll, QStringLiteral("&Collapse All")),
                          CMenuItem::Separator(), MenuCommand(Commands::kCommandProperties)}));
  // The fullest of the popups. It uses kCommandDelete, while the toolbars use
  // kCommandDeleteButton; both ids run the same handler but have their own rows in the text table.
  CCommandResources::RegisterSubMenu(
      Commands::kMenuId, Commands::kPopup,
      CMenuItem::SubMenu(QStringLiteral("ChangeSetManagementPopup"),
                         {MenuCommand(Commands::kCommandShowDifferences), CMenuItem::Separator(),
                          MenuCommand(Commands::kCommandAddCategory), MenuCommand(Commands::kCommandAddChangeSet),
                          CMenuItem::Separator(), MenuCommand(Commands::kCommandFind), MenuCommand(Commands::kCommandEdit),
                          MenuCommand(Commands::kCommandDelete), MenuCommand(Commands::kCommandManageAssociations),
                          CMenuItem::Separator(), MenuCommand(Commands::kCommandExpandBelow),
                          MenuCommand(Commands::kCommandCollapseBelow), MenuCommand(Commands::kCommandExpandAll),
                          MenuCommand(Commands::kCommandCollapseAll), CMenuItem::Separator(),
                          MenuCommand(Commands::kCommandProperties)}));
}

namespace {

// The theme icon of each toolbar command.
const char* IconOf(int id) {
  switch (id) {
    case Commands::kCommandAddCategory: return "folder-new";
    case Commands::kCommandAddChangeSet: return "document-new";
    case Commands::kCommandEdit: return "document-edit";
    case Commands::kCommandFind: return "edit-find";
    case Commands::kCommandShowDifferences: return "vcs-diff";
    case Commands::kCommandManageAssociations: return "insert-link";
    case kCommandAddAssociation: return "list-add";
    case Commands::kCommandDeleteButton: return "edit-delete";
    case Commands::kCommandProperties: return "document-properties";
    case Commands::kCommandRetrieveActivity: return "view-refresh";
    // Help has no case of its own and gets its icon here, and so would a toolbar command that was
    // added without a case.
    default: return "help-contents";
  }
}

// Builds the picture table on the first call and keeps it in a static, so the reference returned
// here and the span handed out by ChangeSetToolBarPictureTable stay valid after the call.
const std::vector<CThemePicture>& ToolBarTable() {
  static const std::vector<CThemePicture> table = [] {
    // One toolbar's picture strip: the toolbar id, the resource id of its first picture, and the
    // commands in the order of their cells.
    struct CStrips {
      int toolBar;
      int normal;
      std::vector<int> commands;
    };
    const CStrips strips[] = {
        {Commands::kToolBarId, Commands::kToolBarNormal,
         {Commands::kCommandAddCategory, Commands::kCommandAddChangeSet, Commands::kCommandEdit, Commands::kCommandFind,
          Commands::kCommandShowDifferences, Commands::kCommandManageAssociations, Commands::kCommandDeleteButton,
          Commands::kCommandProperties, kHelpCommandId}},
        {Commands::kActivityToolBarId, Commands::kActivityToolBarNormal,
         {Commands::kCommandRetrieveActivity, Commands::kCommandFind, Commands::kCommandShowDifferences,
          Commands::kCommandProperties, kHelpCommandId}},
        {kSelectionToolBar, kSelectionToolBarNormal,
         {Commands::kCommandAddCategory, Commands::kCommandAddChangeSet, Commands::kCommandEdit, Commands::kCommandFind,
          Commands::kCommandDeleteButton, Commands::kCommandProperties, kHelpCommandId}},
        {kAssociationToolBar, kAssociationToolBarNormal,
         {Commands::kCommandFind, Commands::kCommandProperties, kHelpCommandId}},
        {kManageAssociationsToolBar, kManageAssociationsToolBarNormal,
         {kCommandAddAssociation, Commands::kCommandDeleteButton, Commands::kCommandProperties, kHelpCommandId}},
    };
    std::vector<CThemePicture> pictures;
    for (const CStrips& strip : strips) {
      std::vector<CThemePictureCell> cells;
      for (const int id : strip.commands) cells.push_back({IconOf(id), 20});
      // Each strip gives three pictures with identical cells under consecutive ids, normal, normal
      // + 1 and normal + 2. With five strips the table has 15 pictures. The two ids after each
      // normal id must therefore stay free for this use.
      for (int offset = 0; offset < 3; ++offset) pictures.push_back({strip.normal + offset, 20, cells});
    }
    return pictures;
  }();
  return table;
}

// The category an entry adds to: its own, or a change set's.
CChangeSetCategory* CategoryOf(const CChangeSetDisplayControlEntry* entry) {
  // Null results both for no entry and for an entry with neither a category nor a change set.
  // AddCategory reads null as "no parent" and creates a top-level category.
  if (entry == nullptr) return nullptr;
  if (entry->GetCategory() != nullptr) return entry->GetCategory();
  return entry->GetChangeSet() != nullptr ? entry->GetChangeSet()->category : nullptr;
}

// Fills the text of the given id with one or two strings. A caller with a single value leaves the
// second one empty. The local copies exist because the arguments are const and their buffers have
// to last through the format call.
CCoreString Formatted(int32_t id, const CCoreString& first, const CCoreString& second = CCoreString()) {
  CCoreString text;
  CCoreString a(first);
  CCoreString b(second);
  (void)text.FormatWithString(HistoryText(id), a.GetBuffer(), b.GetBuffer());
  return text;
}

}  // namespace

std::span<const CThemePicture> ChangeSetToolBarPictureTable() { return ToolBarTable(); }

int RegisterChangeSetToolBarPictures() {
  // The main toolbar's normal picture stands for the whole table: if it is already there, nothing
  // is registered and the result is 0. This holds only as long as the strips are registered
  // together.
  if (!CResourceImages::Bitmap(Commands::kToolBarNormal).isNull()) return 0;
  return RegisterToolBarStrips(ToolBarTable());
}


// Gives an empty string for a null change set, so the caller needs no check of its own.
CCoreString CChangeSetManagementHost::ChangeSetQuestionName(const CChangeSet* changeSet) const {
  return changeSet != nullptr ? changeSet->GetDisplayName() : CCoreString();
}

// Returns the whole caption, including the line feed and the tool-tip after it, unlike
// AddCommands, which splits the two. An id without a row gives a null QString.
QString Commands::CaptionOf(int id) {
  const CCommandText* text = TextOf(id);
  return text != nullptr ? QString::fromUtf8(text->caption) : QString();
}

// The commands of the main toolbar in toolbar order, without Help. It has to follow the list
// registered for kToolBarId.
std::vector<int> Commands::CaptionedButtons() {
  return {kCommandAddCategory, kCommandAddChangeSet, kCommandEdit, kCommandFind, kCommandShowDifferences,
          kCommandManageAssociations, kCommandDeleteButton, kCommandProperties};
}

// --- the tree -------------------------------------------------------------------

void CChangeSetManagementDisplay::OnContextMenuRequest(CChangeSetDisplayControlEntry* entry, const QPoint& global) {
  // The tree decides nothing itself: this and the following handlers pass the event to the host,
  // and without a host the event is ignored.
  if (Host() != nullptr) Host()->ShowContextMenu(entry, global);
}

void CChangeSetManagementDisplay::OnOpenRequest(CChangeSetDisplayControlEntry* entry, const QPoint&) {
  if (Host() != nullptr) (void)Host()->OpenEntry(entry);
}

void CChangeSetManagementDisplay::OnDeleteRequest(CChangeSetDisplayControlEntry* entry) {
  // m_allowDeleteKey turns off only the tree's own delete request. The Delete commands in menus
  // and toolbars don't read it.
  if (Host() != nullptr && m_allowDeleteKey) (void)Host()->DeleteEntry(entry);
}

// The command rules depend on the selected entry, so a new selection needs their states worked out
// again.
void CChangeSetManagementDisplay::OnEntrySelected(CChangeSetDisplayControlEntry*) {
  if (Host() != nullptr) Host()->EnableControls();
}

void CChangeSetManagementDisplay::OnRefreshRequest() {
  if (Host() != nullptr) (void)Host()->RefreshDisplay();
}

// Runs whether or not the fill succeeded, so that controls disabled during it don't stay disabled.
void CChangeSetManagementDisplay::OnFillCompleted(bool) {
  if (Host() != nullptr) Host()->EnableControls();
}

void CChangeSetManagementDisplay::OnSelChanged(QTreeWidgetItem* item) {
  // The base class goes first, so that the host sees its handling of the new selection completed
  // when the rules are evaluated.
  CChangeSetDisplayControl::OnSelChanged(item);
  if (Host() != nullptr) Host()->EnableControls();
}

void CChangeSetManagementDisplay::OnKeyDown(QKeyEvent& event) {
  if (Host() == nullptr) return;
  // The host has the first say. The base class gets just the keys that the host declines by
  // returning false; with no host at all, the key goes no further.
  if (Host()->HandleDisplayKey(event)) return;
  CChangeSetDisplayControl::OnKeyDown(event);
}

// --- the commands ---------------------------------------------------------------

Commands::CChangeSetManagementCommands(CChangeSetManagementHost& host, CChangeSetManagementDisplay& tree)
    : m_host(host), m_tree(tree) {}

// Gives the host's command table a handler and a rule for each command. HostCommands() must
// already return a table here, since it is used without a check. The handlers and rules hold this,
// so the command object has to live as long as the table can call them.
void Commands::AddCommands() {
  CCommandTable* table = m_host.HostCommands();
  // The menu on empty space offers none of these.
  const auto rule = [this](bool (Commands::*test)() const) {
    // m_menu is read each time the rule runs, not when the command is registered. That is why
    // ShowContextMenu can change the states by setting m_menu and calling UpdateAll.
    return [this, test] { return CCommandState{m_menu != EMenu::kEmptySpace && (this->*test)(), false}; };
  };
  const auto add = [&](int id, CCommandTable::Handler handler, CCommandTable::Rule test) {
    QAction* action = table->Add(id, std::move(handler), std::move(test));
    if (const CCommandText* text = TextOf(id)) {
      const QString all = QString::fromUtf8(text->caption);
      // For "Find" followed by a line feed and its tool-tip, the feed is at index 4: the first
      // four characters become the text and the rest from index 5 the tool-tip. Without a line
      // feed indexOf gives -1, left(-1) returns the whole string, and no tool-tip is set.
      const qsizetype feed = all.indexOf(QLatin1Char('\n'));
      action->setText(all.left(feed));
      if (feed >= 0) action->setToolTip(all.mid(feed + 1));
    }
  };
  // Captured by value in the rules below, because this local is gone by the time they run.
  const auto hasEntries = [this] { return IsReady() && m_tree.GetRootEntryCount() > 0; };
  // Add Category is offered on empty space too, where IsReady alone enables it. AddCategory still
  // tests the selected entry before it does anything, so an enabled item is no promise that a
  // category can be added.
  add(kCommandAddCategory, [this] { (void)AddCategory(); },
      [this] { return CCommandState{m_menu == EMenu::kEmptySpace ? IsReady() : CanAddCategory(), false}; });
  add(kCommandAddChangeSet, [this] { (void)AddChangeSet(); }, rule(&Commands::CanAddChangeSet));
  add(kCommandEdit, [this] { (void)EditEntry(); }, rule(&Commands::CanEdit));
  // The menu item and the toolbar button have separate ids because their texts differ, but they
  // share handler and rule. A change to one belongs in the other as well.
  add(kCommandDelete, [this] { (void)m_host.DeleteEntry(SelectedEntry()); }, rule(&Commands::CanDelete));
  add(kCommandDeleteButton, [this] { (void)m_host.DeleteEntry(SelectedEntry()); }, rule(&Commands::CanDelete));
  add(kCommandProperties, [this] { (void)ShowProperties(); }, rule(&Commands::CanShowProperties));
  add(kCommandManageAssociations, [this] { (void)ManageAssociations(); }, rule(&Commands::CanManageAssociations));
  add(kCommandAddAssociation, [] {}, [] { return CCommandState{false, false}; });
  add(kCommandFind, [this] { (void)FindEntries(); },
      [this] { return CCommandState{IsReady() && SelectedEntry() != nullptr, false}; });
  // CanShowDifferences isn't const and so can't be passed to the rule helper, which takes const
  // members. It tests for the empty-space menu itself.
  add(kCommandShowDifferences, [this] { (void)ShowDifferences(); },
      [this] { return CCommandState{CanShowDifferences(), false}; });
  add(kCommandExpandBelow,
      [this] {
        // The rule also enables the command on empty space, where there may be no selected entry,
        // so the handler has to check for one. The same goes for collapsing below.
        if (auto* entry = SelectedEntry()) (void)entry->ExpandAllBelow();
      },
      [this, hasEntries] {
        return CCommandState{m_menu == EMenu::kEmptySpace || (hasEntries() && SelectedEntry() != nullptr), false};
      });
  add(kCommandCollapseBelow,
      [this] {
        if (auto* entry = SelectedEntry()) (void)entry->CollapseAllBelow();
      },
      [this, hasEntries] {
        return CCommandState{m_menu == EMenu::kEmptySpace || (hasEntries() && SelectedEntry() != nullptr), false};
      });
  // The expansion is passed on as the step to run after loading, so that it also reaches entries
  // that weren't loaded when the command was chosen. The command may therefore return before the
  // tree is expanded.
  add(kCommandExpandAll, [this] { (void)m_tree.LoadAllThen([this] { m_tree.ExpandAll(); }); },
      [this, hasEntries] { return CCommandState{m_menu != EMenu::kEmptySpace && hasEntries(), false}; });
  add(kCommandCollapseAll, [this] { m_tree.CollapseAll(); },
      [this, hasEntries] { return CCommandState{m_menu != EMenu::kEmptySpace && hasEntries(), false}; });
  add(kCommandRefresh, [this] { (void)m_host.RefreshDisplay(); }, {});
  add(kHelpCommandId, [this] {
    if (m_host.HostFrame() != nullptr) (void)m_host.HostFrame()->ShowHelpTopic(m_host.HostHelpTopic());
    // Called even when there is no frame to show the help topic.
    m_host.AfterHelp();
  }, {});
}

// --- state ---

void Commands::DisableControls() {
  m_tree.setEnabled(false);
  // IsReady reads this flag, so it has to change before UpdateAll; the other way round the
  // commands would keep the states of the old value.
  m_controlsEnabled = false;
  if (m_host.HostCommands() != nullptr) m_host.HostCommands()->UpdateAll();
}

// The counterpart of DisableControls. It also serves as a plain refresh of the command states, for
// example after a selection change, so it must do no harm when the controls are already enabled.
void Commands::EnableControls() {
  m_tree.setEnabled(true);
  m_controlsEnabled = true;
  if (m_host.HostCommands() != nullptr) m_host.HostCommands()->UpdateAll();
}

// The tree's own data manager wins over the host's, which covers the time before RestoreLastTarget
// has given the tree one. The result can be null, and the commands check for that.
CDataManager* Commands::Manager() const {
  if (m_tree.GetDataManager() != nullptr) return m_tree.GetDataManager();
  return m_host.HostDataManager();
}

CChangeSetDisplayControlEntry* Commands::SelectedEntry() const {
  // The cast relies on the tree holding only entries of this type. No selection stays null.
  return static_cast<CChangeSetDisplayControlEntry*>(m_tree.GetSelectedEntry());
}

// The condition shared by the tests that follow: a frame, enabled controls and an open database.
// The connection isn't part of it; the actions ask HostConnected separately.
bool Commands::IsReady() const {
  return m_host.HostFrame() != nullptr && m_controlsEnabled && m_host.HostDatabaseOpen();
}

// A database entry takes a category with full access alone; a category takes one only while it
// holds no change sets. Together with the reverse test in CanAddChangeSet, this keeps a category
// from getting both subcategories and change sets through these commands.
bool Commands::CanAddCategory() const {
  const CChangeSetDisplayControlEntry* entry = SelectedEntry();
  if (!IsReady() || entry == nullptr || !entry->HasFullAccess()) return false;
  if (entry->GetKind() == kEntryDatabase) return true;
  return entry->GetKind() == kEntryCategory &&
         (entry->GetCategory() == nullptr || entry->GetCategory()->changeSets.empty());
}

// The mirror of CanAddCategory: a category that already has subcategories takes no change sets. A
// category entry without a category object passes here, and AddChangeSet turns it down.
bool Commands::CanAddChangeSet() const {
  const CChangeSetDisplayControlEntry* entry = SelectedEntry();
  return IsReady() && entry != nullptr && entry->HasFullAccess() && entry->GetKind() == kEntryCategory &&
         (entry->GetCategory() == nullptr || entry->GetCategory()->subcategories.empty());
}

// Write access is enough to edit, whereas adding and deleting ask for full access.
bool Commands::CanEdit() const {
  const CChangeSetDisplayControlEntry* entry = SelectedEntry();
  return IsReady() && entry != nullptr && entry->HasWriteAccess() &&
         (entry->GetKind() == kEntryCategory || entry->GetKind() == kEntryChangeSet);
}

// The host has the last word through its CanDeleteEntry. That call comes after the null test, so
// it gets a real entry.
bool Commands::CanDelete() const {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  return IsReady() && entry != nullptr && entry->HasFullAccess() &&
         (entry->GetKind() == kEntryCategory || entry->GetKind() == kEntryChangeSet) &&
         m_host.CanDeleteEntry(entry);
}

bool Commands::CanManageAssociations() const {
  const CChangeSetDisplayControlEntry* entry = SelectedEntry();
  return IsReady() && entry != nullptr && m_tree.IsChangeSetSelected() && entry->HasWriteAccess();
}

bool Commands::CanShowProperties() const {
  const CChangeSetDisplayControlEntry* entry = SelectedEntry();
  // Databases and their direct sub-entries have no properties. The menu state is tested here as
  // well because OpenEntry and ShowProperties call this without going through a command rule.
  return IsReady() && m_menu != EMenu::kEmptySpace && entry != nullptr && entry->GetKind() != kEntryDatabase &&
         entry->GetKind() != kEntryDatabaseSubEntry;
}

bool Commands::CanShowDifferences() {
  return IsReady() && m_menu != EMenu::kEmptySpace && SelectedEntry() != nullptr && m_tree.CanShowDifferences();
}

// Looks at the kind only. Access rights and readiness are added by CanDelete, so this alone
// doesn't allow a deletion.
bool Commands::CanDeleteEntry(const CChangeSetDisplayControlEntry* entry) {
  return entry != nullptr && (entry->GetKind() == kEntryCategory || entry->GetKind() == kEntryChangeSet);
}

// --- the context menu and the keys ---

void Commands::ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global, int popup) {
  // The controls are enabled before the menu is built, because with m_controlsEnabled off the
  // rules would grey out nearly all of its items.
  m_host.EnableControls();
  if (m_host.HostCommands() == nullptr || m_host.HostFrame() == nullptr) return;
  // The menu's items take their states when it is built: the rules of
  // where it opened hold first.
  m_menu = entry != nullptr ? EMenu::kOnEntry : EMenu::kEmptySpace;
  m_host.HostCommands()->UpdateAll();
  // The unique_ptr deletes the menu when this method ends, although the host window is passed in
  // for it as well.
  std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(kMenuId, popup, *m_host.HostCommands(), m_host.HostWindow()));
  if (menu == nullptr) {
    // m_menu must not keep its value on this early way out, or the toolbar commands would stay
    // under the rules of a menu that never opened.
    m_menu = EMenu::kNone;
    m_host.HostCommands()->UpdateAll();
    return;
  }
  // The menu only reports the chosen id, and nothing runs while it is open. That leaves time to
  // reset the menu state before the command is carried out.
  const int chosen = m_host.HostFrame()->TrackPopupMenu(*menu, global.x(), global.y(), m_host.HostWindow(), m_host.HostWindow(),
                                                    kTrackReturnCommand | kTrackNoNotify | kTrackRightButton);
  // Reset before posting: a command such as Find or Edit is to be judged by the normal rules, not
  // by those of the menu that has just closed.
  m_menu = EMenu::kNone;
  m_host.HostCommands()->UpdateAll();
  // Zero or less means that nothing was chosen. The command is posted to the table, so it gets the
  // same handler as a toolbar button.
  if (chosen > 0) m_host.HostCommands()->Post(chosen);
}

// Returns true when the key has been dealt with, which stops the tree's OnKeyDown from passing it
// to the base class.
bool Commands::HandleDisplayKey(QKeyEvent& event) {
  CMainFrame* frame = m_host.HostFrame();
  if (frame == nullptr) return false;
  if (event.key() == Qt::Key_F) return frame->PostShortcutCommand(m_host.HostWindow(), kCommandFind, true, false, false, event);
  // Only a bare F5 refreshes; with a modifier it goes on to the frame's shortcuts. The key counts
  // as handled even if there is no command table to post to.
  if (event.key() == Qt::Key_F5 && event.modifiers() == Qt::NoModifier) {
    if (m_host.HostCommands() != nullptr) m_host.HostCommands()->Post(kCommandRefresh);
    return true;
  }
  return frame->HandleShortcutKey(m_host.HostWindow(), event);
}

// The entry passed in only decides between editing and properties. The tests and the actions
// themselves work on the selected entry, so a caller should have selected this entry first. The
// result is true for any entry, even when the action wasn't allowed or was cancelled.
bool Commands::OpenEntry(CChangeSetDisplayControlEntry* entry) {
  if (entry == nullptr) return false;
  if (entry->GetKind() == kEntryCategory || entry->GetKind() == kEntryChangeSet) {
    if (CanEdit()) (void)EditEntry();
  } else if (entry->GetKind() == kEntryActivity) {
    if (CanShowProperties()) (void)ShowProperties();
  }
  return true;
}

// --- the last target ---

CChangeSetCategory* Commands::FindCategoryById(int64_t id) {
  CDataManager* manager = Manager();
  // -1 stands for "no id", as in RestoreLastTarget and SaveLastTarget.
  if (id == -1 || manager == nullptr) return nullptr;
  CChangeSetCategory* found = nullptr;
  for (CDatabaseInterface* database = manager->GetFirstDatabaseInterface(); database != nullptr;
       database = manager->GetNextDatabaseInterface()) {
    // The loop visits all databases, but the first match is kept and later ones aren't searched.
    if (found == nullptr) found = database->FindChangeSetCategoryById(id);
  }
  manager->EndDatabaseInterfaceIteration();
  return found;
}

CChangeSet* Commands::FindChangeSetById(int64_t id) {
  CDataManager* manager = Manager();
  if (id == -1 || manager == nullptr) return nullptr;
  // Only what is loaded: the look-up runs on the GUI thread and sends
  // nothing.
  CChangeSet* found = nullptr;
  // Unlike FindCategoryById, this walk stops at the first match.
  for (CDatabaseInterface* database = manager->GetFirstDatabaseInterface(); database != nullptr && found == nullptr;
       database = manager->GetNextDatabaseInterface()) {
    found = database->GetCategories().FindChangeSetById(id);
  }
  // The iteration is ended after a match as well as after a full walk, so an early return from the
  // loop would have to do this too.
  manager->EndDatabaseInterfaceIteration();
  return found;
}

// Prepares the tree for its next fill by setting what to reveal. RefreshDisplay calls it after the
// reload and before RefillTree, so the saved id is looked up in the new data.
void Commands::RestoreLastTarget() {
  CMainFrame* frame = m_host.HostFrame();
  if (frame == nullptr) return;
  const int64_t id = frame->GetClientOptions() != nullptr ? frame->GetClientOptions()->GetManagedChangeSetId() : -1;
  m_tree.SetDataManager(m_host.HostDataManager());
  m_tree.m_allowDrag = true;
  // Both targets are cleared before the id is tested. Otherwise a pointer from an earlier fill
  // could remain when there is no saved id or nothing matches it.
  m_tree.m_categoryToReveal = nullptr;
  m_tree.m_changeSetToReveal = nullptr;
  if (id == -1) return;
  // A single saved id covers both types, so it is tried as a category first and as a change set
  // only if no category has it. At most one of the two targets is set.
  m_tree.m_categoryToReveal = m_host.FindCategoryById(id);
  if (m_tree.m_categoryToReveal == nullptr) m_tree.m_changeSetToReveal = m_host.FindChangeSetById(id);
}

// Needs the selection, so it has to run before the tree is emptied or the selection cleared. With
// nothing selected it returns early and the earlier saved id stays.
void Commands::SaveLastTarget() {
  CMainFrame* frame = m_host.HostFrame();
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  if (!m_host.HostConnected() || frame == nullptr || entry == nullptr || frame->GetClientOptions() == nullptr) return;
  int64_t id = -1;
  if (entry->GetKind() == kEntryCategory && entry->GetCategory() != nullptr) {
    id = entry->GetCategory()->GetEntityId();
  } else if (entry->GetKind() == kEntryChangeSet && entry->GetChangeSet() != nullptr) {
    id = entry->GetChangeSet()->GetEntityId();
  } else if (entry->GetKind() == kEntryActivity) {
    // An activity isn't saved itself; the change set it belongs to is remembered in its place.
    if (CChangeSetDisplayControlEntry* owner = entry->GetOwningChangeSetEntry(); owner && owner->GetChangeSet()) {
      id = owner->GetChangeSet()->GetEntityId();
    }
  }
  // For an entry of another kind, such as a database, the id is still -1 and the earlier target is
  // kept.
  if (id != -1) (void)frame->GetClientOptions()->SetManagedChangeSetId(id);
}

// --- the commands ---

bool Commands::RunInDatabase(CDatabaseInterface* database, std::function<int32_t()> work,
                           std::function<void(int32_t)> done) {
  // Runs work with the given database as the current one and hands its result to done. The
  // database may be null, as in RefreshDisplay. Manager and owner are read now, because the
  // request may not start until others have finished.
  CDataManager* manager = Manager();
  QWidget* owner = m_host.HostWindow();
  // The captures are copies because the closure can wait in the queue long after this call has
  // returned. The same holds for what callers put into work and done: references to their locals
  // or to a dialog would dangle.
  return StartOrQueue(owner, [owner, manager, database, work = std::move(work), done = std::move(done)] {
    return GuiEnvironment().Requests().Run<int32_t>(
        owner,
        [manager, database, work] {
          // The scope lasts exactly as long as work, so the current database is set only around
          // the request and not while it waits.
          const CCurrentDatabaseScope scope(manager, database);
          return work();
        },
        done);
  });
}

// Starts at once when the runner is idle, otherwise waits for it. When queued, the result is true
// although nothing has run yet, and the later result of start is dropped. A caller can read true
// only as "accepted", never as "done".
bool Commands::StartOrQueue(QObject* owner, std::function<bool()> start) {
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (runner.IsBusy()) {
    runner.WhenIdle(owner, [start = std::move(start)] { (void)start(); });
    return true;
  }
  return start();
}

bool Commands::AddCategory() {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  // CanAddCategory is false without a selected entry, so testing it first makes the access to
  // entry at the end of the condition valid. The other commands rely on the same order.
  if (!CanAddCategory() || !m_host.HostConnected() || Manager() == nullptr || entry->GetDatabase() == nullptr) {
    return false;
  }
  CChangeSetCategory* parent = CategoryOf(entry);
  // The parent category's own database is preferred, and the entry's is used for a top-level
  // category or when the parent has none set.
  CDatabaseInterface* database = parent != nullptr && parent->databaseInterface != nullptr ? parent->databaseInterface
                                                                                           : entry->GetDatabase();
  CAddChangeSetDataDialog dialog(CAddChangeSetDataDialog::kCategoryTemplate, m_host.HostWindow());
  dialog.SetOwnerFrame(m_host.HostFrame());
  dialog.SetDataManager(Manager());
  dialog.SetMode(CAddChangeSetDataDialog::kModeCategory);
  dialog.SetCaption(kStringAddCategoryCaption);
  dialog.SetParentCategory(parent);
  // Cancelling and leaving the name empty end alike: nothing is sent and the result is false.
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kDialogOkId || dialog.GetName().IsEmpty()) return false;
  CCoreString path;
  if (parent != nullptr) {
    path = parent->GetPath();
    // A path joins the names with three bars: "Build" below "Tools" becomes "Tools|||Build", while
    // a top-level category is just its name. A path that already exists is refused before a
    // request is made.
    path += "|||";
  }
  path += dialog.GetName();
  if (database->FindChangeSetCategoryByPath(path) != nullptr) return false;
  auto category = std::make_unique<CChangeSetCategory>();
  category->name = dialog.GetName();
  category->description = dialog.GetDescription();
  category->databaseInterface = database;
  category->databaseId = database->GetDatabaseId();
  // -1 marks a category without a parent.
  category->parentId = parent != nullptr ? parent->GetEntityId() : -1;
  // A new category has no change sets yet, so it is marked as loaded and there is nothing to fetch
  // for it.
  category->changeSetsLoaded = 1;
  // std::function needs a callable that can be copied, which a captured unique_ptr would prevent.
  // The shared_ptr around it can be copied, and the work moves the category out of it once.
  auto held = std::make_shared<std::unique_ptr<CChangeSetCategory>>(std::move(category));
  // The slot that work fills and the callback reads. It is shared because both outlive this
  // method.
  auto added = std::make_shared<CChangeSetCategory*>(nullptr);
  // Taken before the request starts. If the number differs at the end, the callback gives up
  // before using parent or the added pointer, since those belong to the earlier state of the data.
  const uint64_t generation = Manager()->GetChangeSetGeneration();
  return RunInDatabase(
      database, [database, held, added] { return database->AddChangeSetCategory(std::move(*held), added.get()); },
      [this, added, parent, database, generation](int32_t result) {
        // A refused category was freed by the data layer.
        if (result != 0 || *added == nullptr || Manager()->GetChangeSetGeneration() != generation) return;
        // Found again: the tree may have been filled meanwhile.
        CChangeSetDisplayControlEntry* parentEntry =
            parent != nullptr ? m_tree.FindCategoryEntry(parent) : m_tree.FindDatabaseEntry(database);
        // A parent that no longer has an entry in the tree isn't an error: the category has been
        // added to the data, and only its display is skipped.
        if (parentEntry == nullptr) return;
        if (m_tree.AddCategoryEntry(parentEntry, *added, false) == nullptr) return;
        (void)m_tree.SortRootEntries();
        if (parentEntry != nullptr) (void)parentEntry->SortChildren();
        (void)m_tree.RevealCategory(*added);
        m_host.EnableControls();
      });
}

// Follows the steps of AddCategory, except that a category object is required and the check for an
// existing name is part of the request.
bool Commands::AddChangeSet() {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  if (!CanAddChangeSet() || !m_host.HostConnected() || Manager() == nullptr || entry->GetCategory() == nullptr) {
    return false;
  }
  CChangeSetCategory* category = entry->GetCategory();
  CDatabaseInterface* database = entry->GetDatabase();
  CAddChangeSetDataDialog dialog(CAddChangeSetDataDialog::kChangeSetTemplate, m_host.HostWindow());
  dialog.SetOwnerFrame(m_host.HostFrame());
  dialog.SetDataManager(Manager());
  dialog.SetMode(CAddChangeSetDataDialog::kModeChangeSet);
  dialog.SetCaption(kStringAddChangeSetCaption);
  dialog.SetParentCategory(category);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kDialogOkId || dialog.GetName().IsEmpty()) return false;
  // Copied out of the dialog, which is gone by the time a queued request runs.
  const CCoreString name = dialog.GetName();
  const CCoreString description = dialog.GetDescription();
  CDataManager* manager = Manager();
  auto added = std::make_shared<CChangeSet*>(nullptr);
  const uint64_t generation = manager->GetChangeSetGeneration();
  return RunInDatabase(
      database,
      [manager, category, name, description, added]() -> int32_t {
        // An existing name: nothing sent, nothing added.
        if (category->FindChangeSetByName(name) != nullptr) return -1;
        // Created inside the work, so no shared holder is needed to carry its ownership there as
        // in AddCategory.
        auto set = std::make_unique<CChangeSet>();
        set->name = name;
        set->description = description;
        set->activitiesLoaded = 1;
        return manager->AddChangeSet(category, std::move(set), added.get());
      },
      [this, category, added, generation](int32_t result) {
        // The -1 for an existing name ends here as well, with the tree left as it was.
        if (result != 0 || *added == nullptr || Manager()->GetChangeSetGeneration() != generation) return;
        // Found again: the tree may have been filled meanwhile.
        CChangeSetDisplayControlEntry* categoryEntry = m_tree.FindCategoryEntry(category);
        if (categoryEntry == nullptr) return;
        if (m_tree.AddChangeSetEntry(*added, categoryEntry) != nullptr) (void)m_tree.RevealChangeSet(*added);
        m_host.EnableControls();
      });
}

bool Commands::EditEntry() {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  if (!CanEdit() || !m_host.HostConnected() || Manager() == nullptr || entry->GetDatabase() == nullptr) return false;
  // One method edits both types; this flag chooses the template, the caption, the parent, the
  // request and the messages. The pointer checks below make sure that the object for the chosen
  // type exists.
  const bool isCategory = entry->GetKind() == kEntryCategory;
  CChangeSetCategory* category = entry->GetCategory();
  CChangeSet* changeSet = entry->GetChangeSet();
  // Only categories of kind 0 can be edited. CanEdit doesn't look at this, so the command may be
  // enabled and still do nothing.
  if (isCategory && (category == nullptr || category->kind != 0)) return false;
  if (!isCategory && changeSet == nullptr) return false;
  const CCoreString oldName = isCategory ? category->name : changeSet->name;
  const CCoreString oldDescription = isCategory ? category->description : changeSet->description;
  if (oldName.IsEmpty()) return false;
  CDatabaseInterface* database = entry->GetDatabase();
  CAddChangeSetDataDialog dialog(
      isCategory ? CAddChangeSetDataDialog::kCategoryTemplate : CAddChangeSetDataDialog::kChangeSetTemplate, m_host.HostWindow());
  dialog.SetOwnerFrame(m_host.HostFrame());
  // The entry's kind serves directly as the dialog mode, whereas the add commands pass the
  // dialog's own mode constants. The two sets of values have to agree for categories and change
  // sets.
  dialog.SetMode(entry->GetKind());
  dialog.SetDataManager(Manager());
  dialog.SetCaption(isCategory ? kStringEditCategoryCaption : kStringEditChangeSetCaption);
  dialog.SetName(oldName);
  dialog.SetDescription(oldDescription);
  dialog.SetParentCategory(isCategory ? category->parent : changeSet->category);
  dialog.SetEditedEntry(entry);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kDialogOkId) return false;
  const CCoreString name = dialog.GetName();
  const CCoreString description = dialog.GetDescription();
  // Pressing OK without a change sends no request.
  if (name.IsEmpty() || (name == oldName && description == oldDescription)) return false;
  CDataManager* manager = Manager();
  // Copied now for a possible message, so the callback doesn't have to touch the database object.
  const CCoreString databaseName = database->GetName();
  const uint64_t generation = manager->GetChangeSetGeneration();
  return RunInDatabase(
      database,
      [manager, isCategory, category, changeSet, name, description] {
        return isCategory ? manager->EditChangeSetCategory(category, name, description)
                          : manager->UpdateChangeSet(changeSet, name, description);
      },
      [this, isCategory, category, changeSet, name, databaseName, generation](int32_t result) {
        if (result == 0) {
          // Only the success branch needs this check. The error messages below use copied strings
          // and are shown even if the data has been reloaded meanwhile.
          if (Manager()->GetChangeSetGeneration() != generation) return;
          CChangeSetDisplayControlEntry* edited =
              isCategory ? m_tree.FindCategoryEntry(category) : m_tree.FindChangeSetEntry(changeSet);
          if (edited == nullptr) return;
          (void)edited->UpdateText();
          // With the new text in place, a category has the root entries and its own children
          // sorted. A change set has its parent's children sorted and its own children loaded
          // again.
          if (isCategory) {
            m_tree.ResetToRoot();
            (void)m_tree.SortRootEntries();
            (void)edited->SortChildren();
          } else {
            if (auto* parent = static_cast<CChangeSetDisplayControlEntry*>(edited->GetParent())) {
              (void)parent->SortChildren();
            }
            m_tree.ResetToRoot();
            (void)edited->ReloadChildren();
          }
          return;
        }
        // Result 1 means that the name is taken, and for a change set the message also names the
        // database. Any other value but 0 gives the general failure message for the type.
        const CCoreString text =
            result == 1 ? (isCategory ? Formatted(kStringCategoryNameTaken, name)
                                      : Formatted(kStringChangeSetNameTaken, name, databaseName))
                        : Formatted(isCategory ? kStringEditCategoryFailed : kStringEditChangeSetFailed, name);
        if (m_host.HostFrame() != nullptr) (void)m_host.HostFrame()->ShowMessage(m_host.HostWindow(), text, kMbIconError);
      });
}

// Takes the entry out of the tree first and sends the request afterwards. True means that the
// request was accepted; a refusal shows up later, in the callback.
bool Commands::DeleteEntry(CChangeSetDisplayControlEntry* entry) {
  CMainFrame* frame = m_host.HostFrame();
  if (!m_host.HostConnected() || entry == nullptr || Manager() == nullptr || frame == nullptr ||
      !m_host.CanDeleteEntry(entry)) {
    return false;
  }
  // CanDelete and DeleteSelectedEntry both work on the selection, so the entry has to be selected
  // before either is called.
  if (entry != SelectedEntry()) (void)m_tree.SelectEntry(entry);
  // The handlers re-check the rule on the entry the command acts on.
  if (!CanDelete()) return false;
  // Everything the removal frees is taken before it.
  CChangeSetCategory* category = entry->GetKind() == kEntryCategory ? entry->GetCategory() : nullptr;
  CChangeSet* changeSet = entry->GetKind() == kEntryChangeSet ? entry->GetChangeSet() : nullptr;
  // Exactly one of the two pointers is set from here on, and the rest of the method tells the
  // types apart by testing category.
  if (category == nullptr && changeSet == nullptr) return false;
  CChangeSetCategory* parentCategory = category != nullptr ? category->parent : nullptr;
  CDatabaseInterface* database = entry->GetDatabase();
  const CCoreString name = category != nullptr ? category->name : changeSet->name;
  // The second button, No, is the default, so pressing Enter by habit deletes nothing. Any answer
  // but Yes leaves tree and data unchanged.
  if (frame->ShowMessage(m_host.HostWindow(), Formatted(kStringDeleteQuestion, name), kMbYesNo | kMbIconExclamation | kMbDefButton2) !=
      kIdYes) {
    return false;
  }
  // Fetched while the entry still exists; after the removal it can't be asked for its parent.
  auto* parentEntry = static_cast<CChangeSetDisplayControlEntry*>(entry->GetParent());
  (void)m_tree.DeleteSelectedEntry();
  if (parentCategory != nullptr) (void)m_tree.RevealCategory(parentCategory);
  // The parent may have lost its last child, so its indicator is worked out again.
  if (parentEntry != nullptr) parentEntry->UpdateChildIndicator();
  CDataManager* manager = Manager();
  return RunInDatabase(
      database,
      [manager, category, changeSet]() -> int32_t {
        const bool deleted =
            category != nullptr ? manager->DeleteChangeSetCategory(category) : manager->DeleteChangeSet(changeSet);
        // The data manager reports success as true, while the callback expects 0 for success,
        // hence the swap.
        return deleted ? 0 : 1;
      },
      [this](int32_t result) {
        // A refused delete: the server's state comes back into the tree.
        if (result != 0) (void)m_host.RefreshDisplay();
        m_host.EnableControls();
      });
}

bool Commands::ShowProperties() {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  if (!CanShowProperties() || !m_host.HostConnected() || Manager() == nullptr) return false;
  return ShowChangeSetProperties(entry, m_host.HostFrame(), m_host.HostWindow());
}

bool Commands::ManageAssociations() {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  if (!CanManageAssociations() || !m_host.HostConnected() || entry->GetChangeSet() == nullptr ||
      entry->GetDatabase() == nullptr) {
    return false;
  }
  bool changed = false;
  {
    // The dialog runs with the change set's database as the current one. The inner block ends this
    // scope and destroys the dialog before the refresh starts its own request.
    const CCurrentDatabaseScope scope(Manager(), entry->GetDatabase());
    // Saved while the change set is still selected. The selection is cleared before the refresh,
    // so the save in RefreshDisplay finds no entry and leaves this id in place.
    m_host.SaveLastTarget();
    CChangeSetManageAssociationsDialog dialog(m_host.HostWindow());
    dialog.SetOwnerFrame(m_host.HostFrame());
    dialog.SetManagedChangeSet(entry->GetChangeSet());
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
    changed = dialog.IsChanged();
  }
  // True here means that the dialog was shown; the tree is reloaded only if something was changed
  // in it.
  if (!changed) return true;
  (void)m_tree.SelectEntry(nullptr);
  return m_host.RefreshDisplay();
}

bool Commands::FindEntries() {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  CMainFrame* frame = m_host.HostFrame();
  if (entry == nullptr || frame == nullptr || !m_host.HostConnected()) return false;
  CFindChangeSetDialog dialog(m_host.HostWindow());
  dialog.SetOwnerFrame(frame);
  // The dialog gets the frame's data manager, not the one chosen by Manager().
  dialog.SetDataManager(&frame->GetDataManager());
  dialog.SetStartEntry(entry);
  dialog.SetTree(&m_tree);
  dialog.SetLastSearchText(m_lastSearchText);
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  // Kept whatever way the dialog was closed, so the next search starts with the last text.
  m_lastSearchText = dialog.GetLastSearchText();
  return true;
}

bool Commands::RefreshDisplay() {
  CDataManager* manager = Manager();
  if (manager == nullptr) return false;
  // The target is stored as an id, which can be looked up again after the reload. It has to happen
  // before the entries are deleted, because the selection goes with them.
  m_host.SaveLastTarget();
  // Painting is held back while the entries are removed, so the tree doesn't redraw for each of
  // them.
  m_tree.setUpdatesEnabled(false);
  (void)m_tree.DeleteAllEntries();
  m_tree.setUpdatesEnabled(true);
  // No single database is made current, since the reload goes through the manager as a whole.
  return RunInDatabase(
      nullptr, [manager] { return manager->ReloadChangeSets() ? 0 : 1; },
      [this](int32_t) {
        // The result isn't looked at: even after a failed reload the tree is refilled from what
        // the manager holds, rather than left empty. The target has to be set before RefillTree so
        // that the fill can reveal it.
        m_host.RestoreLastTarget();
        (void)m_tree.RefillTree();
      });
}
