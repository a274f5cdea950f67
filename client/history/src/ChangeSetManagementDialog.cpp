/*
 * Runs the window in which a user browses, adds, edits and deletes change sets and their
 * categories. The tree forwards clicks, keys and selection changes to the window, where command
 * rules read the selected entry and the editing handlers test those rules again before they act.
 * Database work goes through RunInDatabase, whose done step brings the tree up to date; adding and
 * editing first compare the change set generation, so that pointers from before a reload are not
 * used. The texts, menus and toolbar pictures are registered in the constructor, before
 * OnInitDialog builds the tree, the commands and the toolbar.
 */
#include "client/history/ChangeSetManagementDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <algorithm>
#include <vector>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/CurrentDatabaseScope.h"
#include "client/data/DatabaseInterface.h"
#include "client/history/AddChangeSetDataDialog.h"
#include "client/history/ChangeSetActivityProperties.h"
#include "client/history/ChangeSetManageAssociationsDialog.h"
#include "client/history/HistoryStrings.h"
#include "gui/ApplicationMainFrame.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandToolBar.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"

using Dialog = CChangeSetManagementDialog;

namespace {

constexpr int kInitialWidth = 760;
constexpr int kInitialHeight = 380;
// Pixels that LayoutDisplay leaves free between the tree and the lower edge of the layout area.
constexpr int kBottomMargin = 17;
constexpr uint32_t kMbIconExclamation = kMbIconWarning;
constexpr int kCommandAddAssociation = CChangeSetManageAssociationsDialog::kCommandAddAssociation;
constexpr int kManageAssociationsPopup = CChangeSetManageAssociationsDialog::kAssociationsPopup;

// One row of command texts. The caption may carry a tool-tip after a line feed, which AddCommands
// splits off; menuText is null where the row has no separate wording for menus.
struct CCommandText {
  int id;
  const char* caption;
  const char* menuText;
};

// Caption and tool-tip (after the line feed) of each command, and its menu
// text where the menu says more.
constexpr CCommandText kCommandTexts[] = {
    {kCommandAddAssociation, "Add Association", "&Add Association..."},
    {Dialog::kCommandAddCategory, "Add &Category\nAdd a new change set category", "Add &Category..."},
    {Dialog::kCommandAddChangeSet, "Add Change Set\nAdd a new change set", "&Add Change Set..."},
    {Dialog::kCommandCollapseAll, "C&ollapse All", nullptr},
    {Dialog::kCommandCollapseBelow, "Collapse All Children", nullptr},
    {Dialog::kCommandExpandAll, "E&xpand All", nullptr},
    {Dialog::kCommandExpandBelow, "Expand All Children", nullptr},
    {Dialog::kCommandFind, "Find\nFind a change set or activity", "&Find..."},
    {Dialog::kCommandManageAssociations, "Manage Associations\nManage associations between change sets",
     "&Manage Associations..."},
    {Dialog::kCommandShowDifferences, "Show Differences\nShow the changes involved in the selected change set",
     "&Show Differences..."},
    {Dialog::kCommandDelete, "&Delete...", nullptr},
    {Dialog::kCommandDeleteButton, "Delete\nDelete the selected change set entity", nullptr},
    {Dialog::kCommandEdit, "Edit\nEdit the selected change set", "&Edit..."},
    {Dialog::kCommandProperties, "Properties\nShow properties", "Properties..."},
    {Dialog::kCommandRefresh, "Refresh", nullptr},
    {kHelpCommandId, "Help", nullptr},
};

// Linear search over the table; the pointer returned refers to static storage, so callers may keep
// it.
const CCommandText* TextOf(int id) {
  for (const CCommandText& text : kCommandTexts) {
    if (text.id == id) return &text;
  }
  // An id without a row is allowed: MenuCommand then passes the bare id on, and AddCommands leaves
  // the action's text untouched.
  return nullptr;
}

// Uses the menu wording only where the table has one. For example, kCommandFind gives "&Find...",
// while kCommandDelete has a null menuText and is passed on by id alone.
CMenuItem MenuCommand(int id) {
  const CCommandText* text = TextOf(id);
  if (text != nullptr && text->menuText != nullptr) return CMenuItem::Command(id, QString::fromUtf8(text->menuText));
  return CMenuItem::Command(id);
}

// Fills the shared resource registry with the toolbars and popups of this window and of the
// related change set windows. The static flag makes repeated construction of the dialog register
// them once per process; it is a plain bool, so calls are expected from one thread.
void RegisterManagementResources() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The zeros stand between the buttons and take no picture cell. The remaining ids have to keep
  // the order of the matching list in ToolBarTable, because the pictures are cut from a strip by
  // position: this bar has nine commands here and nine cells there.
  CCommandResources::RegisterToolBar(Dialog::kToolBarId,
                                     {Dialog::kCommandAddCategory, 0, Dialog::kCommandAddChangeSet, 0,
                                      Dialog::kCommandEdit, 0, Dialog::kCommandFind, 0,
                                      Dialog::kCommandShowDifferences, 0, Dialog::kCommandManageAssociations, 0,
                                      Dialog::kCommandDeleteButton, 0, Dialog::kCommandProperties, 0,
                                      kHelpCommandId});
  CCommandResources::RegisterToolBar(kSelectionToolBar, {Dialog::kCommandAddCategory, 0, Dialog::kCommandAddChangeSet, 0,
                                                         Dialog::kCommandEdit, 0, Dialog::kCommandFind, 0,
                                                         Dialog::kCommandDeleteButton, 0, Dialog::kCommandProperties,
                                                         0, kHelpCommandId});
  CCommandResources::RegisterToolBar(kAssociationToolBar,
                                     {Dialog::kCommandFind, 0, Dialog::kCommandProperties, 0, kHelpCommandId});
  CCommandResources::RegisterToolBar(kManageAssociationsToolBar, {kCommandAddAssociation, 0, Dialog::kCommandDeleteButton,
                                                                  0, Dialog::kCommandProperties, 0, kHelpCommandId});
  CCommandResources::RegisterSubMenu(
      Dialog::kMenuId, kSelectionPopup,
      CMenuItem::SubMenu(QStringLiteral("ChangeSetSelectionPopup"),
                         {MenuCommand(Dialog::kCommandAddCategory), MenuCommand(Dialog::kCommandAddChangeSet),
                          MenuCommand(Dialog::kCommandFind), MenuCommand(Dialog::kCommandEdit),
                          MenuCommand(Dialog::kCommandDelete), CMenuItem::Separator(),
                          MenuCommand(Dialog::kCommandExpandAll), MenuCommand(Dialog::kCommandCollapseAll),
                          CMenuItem::Separator(), MenuCommand(Dialog::kCommandProperties)}));
  CCommandResources::RegisterSubMenu(
      Dialog::kMenuId, kAssociationSelectionPopup,
      CMenuItem::SubMenu(QStringLiteral("ChangeSetAssociationSelectionPopup"),
                         {MenuCommand(Dialog::kCommandFind), CMenuItem::Separator(),
                          MenuCommand(Dialog::kCommandExpandBelow), MenuCommand(Dialog::kCommandCollapseBelow),
                          MenuCommand(Dialog::kCommandExpandAll), MenuCommand(Dialog::kCommandCollapseAll),
                          CMenuItem::Separator(), MenuCommand(Dialog::kCommandProperties)}));
  // This popup spells out its own texts instead of using MenuCommand, since the same ids read
  // differently here: kCommandDelete is "&Delete Association" rather than the "&Delete..." of the
  // table.
  CCommandResources::RegisterSubMenu(
      Dialog::kMenuId, kManageAssociationsPopup,
      CMenuItem::SubMenu(QStringLiteral("ChangeSetManageAssociationsPopup"),
                         {CMenuItem::Command(kCommandAddAssociation, QStringLiteral("&Add Association...")),
                          CMenuItem::Command(Dialog::kCommandDelete, QStringLiteral("&Delete Association")),
                          CMenuItem::Separator(),
                          CMenuItem::Command(Dialog::kCommandExpandAll, QStringLiteral("&Expand All")),
                          CMenuItem::Command(Dialog::kCommandCollapseAll, QStringLiteral("&Collapse All")),
                          CMenuItem::Separator(), MenuCommand(Dialog::kCommandProperties)}));
  // The popup that ShowContextMenu builds for this window. Its items get their enabled state from
  // the rules set in AddCommands, so an item added here needs a command there too.
  CCommandResources::RegisterSubMenu(
      Dialog::kMenuId, Dialog::kPopup,
      CMenuItem::SubMenu(QStringLiteral("ChangeSetManagementPopup"),
                         {MenuCommand(Dialog::kCommandShowDifferences), CMenuItem::Separator(),
                          MenuCommand(Dialog::kCommandAddCategory), MenuCommand(Dialog::kCommandAddChangeSet),
                          CMenuItem::Separator(), MenuCommand(Dialog::kCommandFind), MenuCommand(Dialog::kCommandEdit),
                          MenuCommand(Dialog::kCommandDelete), MenuCommand(Dialog::kCommandManageAssociations),
                          CMenuItem::Separator(), MenuCommand(Dialog::kCommandExpandBelow),
                          MenuCommand(Dialog::kCommandCollapseBelow), MenuCommand(Dialog::kCommandExpandAll),
                          MenuCommand(Dialog::kCommandCollapseAll), CMenuItem::Separator(),
                          MenuCommand(Dialog::kCommandProperties)}));
}

// The theme icon of each toolbar command.
const char* IconOf(int id) {
  switch (id) {
    case Dialog::kCommandAddCategory: return "folder-new";
    case Dialog::kCommandAddChangeSet: return "document-new";
    case Dialog::kCommandEdit: return "document-edit";
    case Dialog::kCommandFind: return "edit-find";
    case Dialog::kCommandShowDifferences: return "vcs-diff";
    case Dialog::kCommandManageAssociations: return "insert-link";
    case kCommandAddAssociation: return "list-add";
    case Dialog::kCommandDeleteButton: return "edit-delete";
    case Dialog::kCommandProperties: return "document-properties";
    // Help has no case of its own and lands here, and so does any id that was forgotten above. A
    // new toolbar command without a case therefore shows the help picture instead of failing.
    default: return "help-contents";
  }
}

// Describes the picture strips of the four toolbars, three strips for each, so twelve in all. The
// table is built on the first call and then kept, which keeps the span handed out by
// ChangeSetToolBarPictureTable valid.
const std::vector<CThemePicture>& ToolBarTable() {
  static const std::vector<CThemePicture> table = [] {
    struct CStrips {
      int toolBar;
      int normal;
      std::vector<int> commands;
    };
    // The commands of each strip stand in button order, without separators. Keep them in step with
    // the RegisterToolBar calls, or buttons get their neighbour's picture.
    const CStrips strips[] = {
        {Dialog::kToolBarId, Dialog::kToolBarNormal,
         {Dialog::kCommandAddCategory, Dialog::kCommandAddChangeSet, Dialog::kCommandEdit, Dialog::kCommandFind,
          Dialog::kCommandShowDifferences, Dialog::kCommandManageAssociations, Dialog::kCommandDeleteButton,
          Dialog::kCommandProperties, kHelpCommandId}},
        {kSelectionToolBar, kSelectionToolBarNormal,
         {Dialog::kCommandAddCategory, Dialog::kCommandAddChangeSet, Dialog::kCommandEdit, Dialog::kCommandFind,
          Dialog::kCommandDeleteButton, Dialog::kCommandProperties, kHelpCommandId}},
        {kAssociationToolBar, kAssociationToolBarNormal,
         {Dialog::kCommandFind, Dialog::kCommandProperties, kHelpCommandId}},
        {kManageAssociationsToolBar, kManageAssociationsToolBarNormal,
         {kCommandAddAssociation, Dialog::kCommandDeleteButton, Dialog::kCommandProperties, kHelpCommandId}},
    };
    std::vector<CThemePicture> pictures;
    for (const CStrips& strip : strips) {
      std::vector<CThemePictureCell> cells;
      for (const int id : strip.commands) cells.push_back({IconOf(id), 20});
      // The three strips of a toolbar share the same cells and differ only in number: normal,
      // normal + 1 and normal + 2. The hot and disabled ids that ToolBarSpec passes on have to
      // follow that numbering for their images to be found.
      for (int offset = 0; offset < 3; ++offset) pictures.push_back({strip.normal + offset, 20, cells});
    }
    return pictures;
  }();
  return table;
}

// The category an entry adds to: its own, or a change set's.
CChangeSetCategory* CategoryOf(const CChangeSetDisplayControlEntry* entry) {
  if (entry == nullptr) return nullptr;
  if (entry->GetCategory() != nullptr) return entry->GetCategory();
  // A null result means there is no category to add under; AddCategory then creates a top-level
  // category with parentId -1.
  return entry->GetChangeSet() != nullptr ? entry->GetChangeSet()->category : nullptr;
}

// Builds a message from a registered text and up to two inserted strings. The copies are needed
// because GetBuffer is called on them while the parameters are const; an omitted second string
// goes in as empty.
CCoreString Formatted(int32_t id, const CCoreString& first, const CCoreString& second = CCoreString()) {
  CCoreString text;
  CCoreString a(first);
  CCoreString b(second);
  (void)text.FormatWithString(HistoryText(id), a.GetBuffer(), b.GetBuffer());
  return text;
}

}  // namespace

std::span<const CThemePicture> ChangeSetToolBarPictureTable() { return ToolBarTable(); }

// Renders the strips of ToolBarTable and registers them as images, returning how many cells came
// out blank. With 9, 7, 3 and 4 commands and three strips for each toolbar, the result can reach
// 69 when no icon can be drawn.
int RegisterChangeSetToolBarPictures() {
  // The normal strip of the main toolbar serves as the mark that registration has run. A later
  // call returns 0 whatever the first one counted, so only the first result says anything about
  // missing icons.
  if (!CResourceImages::Bitmap(Dialog::kToolBarNormal).isNull()) return 0;
  int blank = 0;
  for (const CThemePicture& picture : ToolBarTable()) {
    QImage strip = CThemePictures::Render(picture);
    // A strip that cannot be rendered counts all its cells as blank and is not registered. If that
    // happens to the main toolbar's normal strip, the mark tested at the top stays unset and the
    // next call goes through the table again.
    if (strip.isNull()) {
      blank += static_cast<int>(picture.cells.size());
      continue;
    }
    for (int cell = 0; cell < static_cast<int>(picture.cells.size()); ++cell) {
      // Cells are tested before the hot or disabled look is applied, so the count reflects the
      // icon itself. Cell 2 of a strip with 20-pixel cells covers x from 40 to 59.
      if (CThemePictures::IsBlank(strip, QRect(cell * picture.cellSize, 0, picture.cellSize, picture.cellSize))) {
        ++blank;
      }
    }
    // Each toolbar's strips are numbered normal, hot, disabled.
    const int offset = (picture.number - ToolBarTable().front().number) % 3;
    // The remainder works only while the base numbers of the toolbars lie a multiple of three
    // apart from the first one. For a first number n, picture n + 4 gives 4 % 3 = 1 and is
    // therefore the hot strip of a second toolbar.
    const QIcon::Mode mode = offset == 1 ? QIcon::Active : offset == 2 ? QIcon::Disabled : QIcon::Normal;
    if (mode != QIcon::Normal) {
      // Qt's icon code derives the highlighted or greyed look from the plain picture. Asking for a
      // device pixel ratio of 1.0 keeps the strip at its own size, so the cell positions still
      // hold.
      const QIcon icon(QPixmap::fromImage(strip));
      strip = icon.pixmap(strip.size(), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    CResourceImages::RegisterImage(picture.number, strip);
  }
  return blank;
}

// --- the tree -------------------------------------------------------------------

void CChangeSetManagementDialogDisplay::OnContextMenuRequest(CChangeSetDisplayControlEntry* entry,
                                                             const QPoint& global) {
  if (m_owner != nullptr) m_owner->ShowContextMenu(entry, global);
}

// The window's result is dropped: whether a dialog opened makes no difference to the tree.
void CChangeSetManagementDialogDisplay::OnOpenRequest(CChangeSetDisplayControlEntry* entry, const QPoint&) {
  if (m_owner != nullptr) (void)m_owner->OpenEntry(entry);
}

// The key deletes only while m_allowDeleteKey is set. The flag does not touch the delete commands,
// which call DeleteEntry directly.
void CChangeSetManagementDialogDisplay::OnDeleteRequest(CChangeSetDisplayControlEntry* entry) {
  if (m_owner != nullptr && m_allowDeleteKey) (void)m_owner->DeleteEntry(entry);
}

// The command rules read the selection afresh, so a new selection has to trigger an update or the
// buttons keep the states of the previous entry.
void CChangeSetManagementDialogDisplay::OnEntrySelected(CChangeSetDisplayControlEntry*) {
  if (m_owner != nullptr) m_owner->EnableControls();
}

void CChangeSetManagementDialogDisplay::OnRefreshRequest() {
  if (m_owner != nullptr) (void)m_owner->RefreshDisplay();
}

// Entries can appear or vanish during a fill, which changes rules such as the one behind Expand
// All. The controls are brought back whatever the flag says.
void CChangeSetManagementDialogDisplay::OnFillCompleted(bool) {
  if (m_owner != nullptr) m_owner->EnableControls();
}

// The base class handles the change first, so that the rules evaluated by EnableControls see the
// tree after it.
void CChangeSetManagementDialogDisplay::OnSelChanged(QTreeWidgetItem* item) {
  CChangeSetDisplayControl::OnSelChanged(item);
  if (m_owner != nullptr) m_owner->EnableControls();
}

// The window gets the first look at a key, and the tree's own handling runs only for keys it
// declines. Without an owner the key is dropped and does not reach the base class either.
void CChangeSetManagementDialogDisplay::OnKeyDown(QKeyEvent& event) {
  if (m_owner == nullptr) return;
  if (m_owner->HandleDisplayKey(event)) return;
  CChangeSetDisplayControl::OnKeyDown(event);
}

// --- the window -----------------------------------------------------------------

CChangeSetManagementDialog::CChangeSetManagementDialog(int templateId, QWidget* parent)
    : CClientResizableDialog(parent, templateId), m_tree(this) {
  // Texts and resources have to be in place before OnInitDialog, which looks up the caption and
  // creates the toolbar from them. All three registrations may run again for a second window.
  RegisterHistoryStrings();
  RegisterManagementResources();
  (void)RegisterChangeSetToolBarPictures();
  setObjectName(QStringLiteral("CChangeSetManagementDialog"));
  m_tree.setObjectName(QString::number(kTreeId));
  resize(kInitialWidth, kInitialHeight);
}

CChangeSetManagementDialog::~CChangeSetManagementDialog() = default;

// Builds the window in an order that matters: the tree gets its data manager and target before it
// is filled, the commands exist before the toolbar is made, and the stored placement comes last,
// so that the final layout already counts the toolbar.
bool CChangeSetManagementDialog::OnInitDialog() {
  if (!CClientResizableDialog::OnInitDialog()) return false;
  // The minimum is taken from the size the dialog has now, before the stored placement is applied.
  // A window that was saved large can thus still be made smaller the next time.
  SetMinimumSize(width(), height());
  // Has to come before FillTree: it hands the tree its data manager and sets the category or
  // change set to reveal.
  RestoreLastTarget();
  if (GetMainFrame() != nullptr) SetOptions(GetMainFrame()->GetClientOptions());
  (void)SetIcon(kIcon);
  (void)m_tree.CreateControl();
  (void)FillTree();
  // Runs before AddCommands has created the command target, which is why EnableControls tests
  // Commands() for null. The final UpdateAll below then sets the real states.
  EnableControls();
  const QString caption = InitialCaption();
  // An empty caption means there is no database interface to work with; the title then stays as it
  // was.
  if (!caption.isEmpty()) setWindowTitle(caption);
  AddCommands();
  const CToolBarSpec bar = ToolBarSpec();
  (void)CreateToolBar(bar.title, bar.toolBar, bar.normal, bar.hot, bar.disabled, kBarPositionTop, 20);
  if (GetToolBar() != nullptr) GetToolBar()->setWindowTitle(ToQString(HistoryText(bar.title)));
  for (const int id : bar.captioned) (void)SetToolbarButtonCaption(id);
  (void)RestoreToolBarLayout(bar.layoutKey, bar.title);
  RestoreWindowPlacement();
  OnResized();
  Commands()->UpdateAll();
  return true;
}

// The one source for the toolbar's ids and its layout key. OnInitDialog restores the layout and
// closeEvent saves it with the same values, so a change here affects both sides alike. The last
// list names the buttons that get a caption, which is each of them except Help.
Dialog::CToolBarSpec CChangeSetManagementDialog::ToolBarSpec() const {
  return {kToolBarId,
          kToolBarTitle,
          kToolBarLayoutKey,
          kToolBarNormal,
          kToolBarHot,
          kToolBarDisabled,
          {kCommandAddCategory, kCommandAddChangeSet, kCommandEdit, kCommandFind, kCommandShowDifferences,
           kCommandManageAssociations, kCommandDeleteButton, kCommandProperties}};
}

bool CChangeSetManagementDialog::FillTree() { return m_tree.RefillTree(); }

QString CChangeSetManagementDialog::InitialCaption() const {
  if (Manager() == nullptr || Manager()->GetDatabaseInterface() == nullptr) return {};
  return ToQString(HistoryText(kStringManagementCaption));
}

// The key under which the window's position is both saved and restored.
int32_t CChangeSetManagementDialog::PlacementOption() const {
  return static_cast<int32_t>(EClientWindow::kChangeSetManagementDialog);
}

// Registers a handler and a rule for each command, plus its texts. The rules are closures that run
// at every update, so they see the selection and m_menu as they are then, not as they were at
// registration.
void CChangeSetManagementDialog::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = Commands();
  // The menu on empty space offers none of these.
  const auto rule = [this](bool (Dialog::*test)() const) {
    // Wraps a const test method as a rule. While the menu on empty space is open the answer is
    // false without the test being called, since an entry that happens to be selected is not what
    // the user clicked.
    return [this, test] { return CCommandState{m_menu != EMenu::kEmptySpace && (this->*test)(), false}; };
  };
  const auto add = [&](int id, CCommandTable::Handler handler, CCommandTable::Rule test) {
    QAction* action = table->Add(id, std::move(handler), std::move(test));
    if (const CCommandText* text = TextOf(id)) {
      const QString all = QString::fromUtf8(text->caption);
      const qsizetype feed = all.indexOf(QLatin1Char('\n'));
      // For "Edit\nEdit the selected change set" the text becomes "Edit" and the tool-tip the
      // rest. Without a line feed indexOf gives -1, for which QString::left returns the whole
      // string, so the caption is used as it stands.
      action->setText(all.left(feed));
      if (feed >= 0) action->setToolTip(all.mid(feed + 1));
    }
  };
  // Guards the commands that open or close branches. It is captured by value in the rules below,
  // because they outlive this method.
  const auto hasEntries = [this] { return IsReady() && m_tree.GetRootEntryCount() > 0; };
  // On empty space the rule asks only for IsReady, as no entry was clicked. AddCategory itself
  // still tests CanAddCategory on the selected entry before it opens its dialog.
  add(kCommandAddCategory, [this] { (void)AddCategory(); },
      [this] { return CCommandState{m_menu == EMenu::kEmptySpace ? IsReady() : CanAddCategory(), false}; });
  add(kCommandAddChangeSet, [this] { (void)AddChangeSet(); }, rule(&Dialog::CanAddChangeSet));
  add(kCommandEdit, [this] { (void)EditEntry(); }, rule(&Dialog::CanEdit));
  add(kCommandDelete, [this] { (void)DeleteEntry(SelectedEntry()); }, rule(&Dialog::CanDelete));
  // The toolbar button and the menu item have separate ids, because their texts differ, but they
  // share one handler and one rule.
  add(kCommandDeleteButton, [this] { (void)DeleteEntry(SelectedEntry()); }, rule(&Dialog::CanDelete));
  add(kCommandProperties, [this] { (void)ShowProperties(); }, rule(&Dialog::CanShowProperties));
  add(kCommandManageAssociations, [this] { (void)ManageAssociations(); }, rule(&Dialog::CanManageAssociations));
  add(kCommandAddAssociation, [] {}, [] { return CCommandState{false, false}; });
  // Find opens a window this library does not have yet: it stays
  // disabled.
  add(kCommandFind, [] {}, [] { return CCommandState{false, false}; });
  // CanShowDifferences is not const and so does not fit the rule wrapper; it makes the empty-space
  // test itself.
  add(kCommandShowDifferences, [this] { (void)ShowDifferences(); },
      [this] { return CCommandState{CanShowDifferences(), false}; });
  add(kCommandExpandBelow,
      [this] {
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
  // The expansion is handed over as a continuation instead of being called on the next line, so
  // that it also reaches entries which are loaded first. Collapsing needs no load and runs
  // directly.
  add(kCommandExpandAll, [this] { (void)m_tree.LoadAllThen([this] { m_tree.ExpandAll(); }); },
      [this, hasEntries] { return CCommandState{m_menu != EMenu::kEmptySpace && hasEntries(), false}; });
  add(kCommandCollapseAll, [this] { m_tree.CollapseAll(); },
      [this, hasEntries] { return CCommandState{m_menu != EMenu::kEmptySpace && hasEntries(), false}; });
  // Refresh and Help pass an empty rule, so no state of the selection or the menu is tested for
  // them here.
  add(kCommandRefresh, [this] { (void)RefreshDisplay(); }, {});
  add(kHelpCommandId, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(HelpTopic());
  }, {});
}

// --- placement and layout ---

void CChangeSetManagementDialog::SaveWindowPlacement() {
  // A minimized window keeps the placement stored earlier, as its present state says nothing
  // useful about where to open next time.
  if (GetMainFrame() == nullptr || isMinimized()) return;
  // geometry() leaves out the window frame, and so does the setGeometry call in
  // RestoreWindowPlacement. Using frameGeometry on one side only would shift the window a little
  // at each opening.
  const QRect rect = geometry();
  (void)GetMainFrame()->SetClientWindowPosition(PlacementOption(), rect.left(), rect.top(), rect.width(), rect.height());
}

// Applies the stored placement only if it has a positive width and height; otherwise the position
// is left alone and only the size is nudged.
void CChangeSetManagementDialog::RestoreWindowPlacement() {
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  if (GetMainFrame() != nullptr &&
      GetMainFrame()->GetClientWindowPosition(PlacementOption(), left, top, w, h) &&
      w > 0 && h > 0) {
    setGeometry(left, top, w, h);
    return;
  }
  // One pixel wider, so that the layout runs once.
  resize(width() + 1, height());
}

void CChangeSetManagementDialog::OnResized() { LayoutDisplay(); }

// Fits the tree into the layout area. With top 30 and bottom 380 the tree gets 380 - 17 - 30 = 333
// pixels; with bottom 40 the sum is -7 and the height is held at 0, since a negative size must not
// reach setGeometry.
void CChangeSetManagementDialog::LayoutDisplay() {
  const CPixelRect area = GetLayoutRect();
  m_tree.setGeometry(area.left, area.top, std::max(0, area.right - area.left),
                     std::max(0, area.bottom - kBottomMargin - area.top));
}

// Takes the closing over from Qt: the event is ignored so that Qt does not hide the window itself,
// and AcceptAndClose ends the dialog instead. The toolbar layout and the target are saved first,
// while the toolbar and the tree's selection still exist.
void CChangeSetManagementDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  (void)SaveToolBarLayout(ToolBarSpec().layoutKey, ToolBarSpec().title);
  SaveLastTarget();
  AcceptAndClose();
}

// --- state ---

void CChangeSetManagementDialog::DisableControls() {
  m_tree.setEnabled(false);
  m_controlsEnabled = false;
  if (Commands() != nullptr) Commands()->UpdateAll();
}

// Also serves as the general "something changed" call: the tree handlers and the finished requests
// use it to have the command states worked out again.
void CChangeSetManagementDialog::EnableControls() {
  m_tree.setEnabled(true);
  m_controlsEnabled = true;
  if (Commands() != nullptr) Commands()->UpdateAll();
}

// Prefers the manager the tree works with, so that look-ups and edits concern the data on display.
// The dialog's own manager answers until RestoreLastTarget has given the tree one. The result may
// be null.
CDataManager* CChangeSetManagementDialog::Manager() const {
  if (m_tree.GetDataManager() != nullptr) return m_tree.GetDataManager();
  return GetDataManager();
}

CChangeSetDisplayControlEntry* CChangeSetManagementDialog::SelectedEntry() const {
  // The cast holds because this tree contains only change set entries; null stays null when
  // nothing is selected.
  return static_cast<CChangeSetDisplayControlEntry*>(m_tree.GetSelectedEntry());
}

// The common condition of the command rules. It does not ask for a connection: the handlers that
// need one test IsConnected themselves.
bool CChangeSetManagementDialog::IsReady() const {
  return GetMainFrame() != nullptr && m_controlsEnabled && IsCurrentDatabaseOpen();
}

// Allowed on a database row, or on a category that holds no change sets. Together with
// CanAddChangeSet this keeps a category to one sort of child: one with two change sets takes no
// subcategory, and an empty one takes either.
bool CChangeSetManagementDialog::CanAddCategory() const {
  const CChangeSetDisplayControlEntry* entry = SelectedEntry();
  if (!IsReady() || entry == nullptr || !entry->HasFullAccess()) return false;
  if (entry->GetKind() == kEntryDatabase) return true;
  return entry->GetKind() == kEntryCategory &&
         (entry->GetCategory() == nullptr || entry->GetCategory()->changeSets.empty());
}

bool CChangeSetManagementDialog::CanAddChangeSet() const {
  const CChangeSetDisplayControlEntry* entry = SelectedEntry();
  // The mirror of the rule in CanAddCategory: a category that already has subcategories takes no
  // change set. A category row without data passes here, but AddChangeSet turns it down.
  return IsReady() && entry != nullptr && entry->HasFullAccess() && entry->GetKind() == kEntryCategory &&
         (entry->GetCategory() == nullptr || entry->GetCategory()->subcategories.empty());
}

// Write access is enough to edit, whereas adding and deleting ask for full access.
bool CChangeSetManagementDialog::CanEdit() const {
  const CChangeSetDisplayControlEntry* entry = SelectedEntry();
  return IsReady() && entry != nullptr && entry->HasWriteAccess() &&
         (entry->GetKind() == kEntryCategory || entry->GetKind() == kEntryChangeSet);
}

// Tests the selected entry, not one passed in. DeleteEntry therefore moves the selection to its
// entry before it relies on this answer.
bool CChangeSetManagementDialog::CanDelete() const {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  return IsReady() && entry != nullptr && entry->HasFullAccess() &&
         (entry->GetKind() == kEntryCategory || entry->GetKind() == kEntryChangeSet) &&
         CanDeleteEntry(entry);
}

bool CChangeSetManagementDialog::CanManageAssociations() const {
  const CChangeSetDisplayControlEntry* entry = SelectedEntry();
  return IsReady() && entry != nullptr && m_tree.IsChangeSetSelected() && entry->HasWriteAccess();
}

// Works by exclusion: the two database kinds have no properties here, and any other kind passes.
// The menu test is repeated because OpenEntry and ShowProperties call this without the rule
// wrapper.
bool CChangeSetManagementDialog::CanShowProperties() const {
  const CChangeSetDisplayControlEntry* entry = SelectedEntry();
  return IsReady() && m_menu != EMenu::kEmptySpace && entry != nullptr && entry->GetKind() != kEntryDatabase &&
         entry->GetKind() != kEntryDatabaseSubEntry;
}

bool CChangeSetManagementDialog::CanShowDifferences() {
  return IsReady() && m_menu != EMenu::kEmptySpace && SelectedEntry() != nullptr && m_tree.CanShowDifferences();
}

// Looks at the kind alone, without access rights or readiness, so DeleteEntry can turn an entry
// down before it changes the selection.
bool CChangeSetManagementDialog::CanDeleteEntry(const CChangeSetDisplayControlEntry* entry) const {
  return entry != nullptr && (entry->GetKind() == kEntryCategory || entry->GetKind() == kEntryChangeSet);
}

// --- the context menu and the keys ---

void CChangeSetManagementDialog::ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) {
  EnableControls();
  if (Commands() == nullptr || GetMainFrame() == nullptr) return;
  // The menu's items take their states when it is built: the rules of
  // where it opened hold first.
  m_menu = entry != nullptr ? EMenu::kOnEntry : EMenu::kEmptySpace;
  Commands()->UpdateAll();
  std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(kMenuId, kPopup, *Commands(), this));
  // The early way out has to undo m_menu as well; otherwise the rules for empty space would go on
  // disabling commands after the menu was gone.
  if (menu == nullptr) {
    m_menu = EMenu::kNone;
    Commands()->UpdateAll();
    return;
  }
  // The flags make the call return the chosen id instead of sending it, which lets the states be
  // reset first. The menu belongs to the unique_ptr and goes with this scope.
  const int chosen = GetMainFrame()->TrackPopupMenu(*menu, global.x(), global.y(), this, this,
                                                    kTrackReturnCommand | kTrackNoNotify | kTrackRightButton);
  // Reset before the command is posted, so that the posted command is judged by the ordinary rules
  // and not by those of the menu that has just closed.
  m_menu = EMenu::kNone;
  Commands()->UpdateAll();
  if (chosen > 0) Commands()->Post(chosen);
}

// Returns true when the key is used up; on false the tree's own key handling follows. F goes to
// the Find shortcut, plain F5 refreshes, and the rest is left to the frame's shortcuts.
bool CChangeSetManagementDialog::HandleDisplayKey(QKeyEvent& event) {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return false;
  if (event.key() == Qt::Key_F) return frame->PostShortcutCommand(this, kCommandFind, true, false, false, event);
  // With a modifier F5 is not a refresh and falls through to the frame. Plain F5 counts as handled
  // even when there is no command table to post to.
  if (event.key() == Qt::Key_F5 && event.modifiers() == Qt::NoModifier) {
    if (Commands() != nullptr) Commands()->Post(kCommandRefresh);
    return true;
  }
  return frame->HandleShortcutKey(this, event);
}

// The entry's kind decides which dialog is meant, but EditEntry and ShowProperties both work on
// the selected entry. True only says that an entry was given, not that a dialog opened.
bool CChangeSetManagementDialog::OpenEntry(CChangeSetDisplayControlEntry* entry) {
  if (entry == nullptr) return false;
  if (entry->GetKind() == kEntryCategory || entry->GetKind() == kEntryChangeSet) {
    if (CanEdit()) (void)EditEntry();
  } else if (entry->GetKind() == kEntryActivity) {
    if (CanShowProperties()) (void)ShowProperties();
  }
  return true;
}

// --- the last target ---

CChangeSetCategory* CChangeSetManagementDialog::FindCategoryById(int64_t id) {
  CDataManager* manager = Manager();
  if (id == -1 || manager == nullptr) return nullptr;
  CChangeSetCategory* found = nullptr;
  for (CDatabaseInterface* database = manager->GetFirstDatabaseInterface(); database != nullptr;
       database = manager->GetNextDatabaseInterface()) {
    if (found == nullptr) found = database->FindChangeSetCategoryById(id);
  }
  // Closes the iteration that GetFirstDatabaseInterface began; keep it on each path once the loop
  // has started.
  manager->EndDatabaseInterfaceIteration();
  return found;
}

CChangeSet* CChangeSetManagementDialog::FindChangeSetById(int64_t id) {
  CDataManager* manager = Manager();
  if (id == -1 || manager == nullptr) return nullptr;
  // Only what is loaded: the look-up runs on the GUI thread and sends
  // nothing.
  CChangeSet* found = nullptr;
  for (CDatabaseInterface* database = manager->GetFirstDatabaseInterface(); database != nullptr && found == nullptr;
       database = manager->GetNextDatabaseInterface()) {
    found = database->GetCategories().FindChangeSetById(id);
  }
  // The loop above stops at the first match, so the iteration may end halfway and has to be closed
  // explicitly.
  manager->EndDatabaseInterfaceIteration();
  return found;
}

// Prepares the tree for a fill: it sets the manager and the owner and turns the stored id into the
// entry to reveal. It runs before the first fill and again after each reload, because the look-up
// needs the data that is loaded at that moment.
void CChangeSetManagementDialog::RestoreLastTarget() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return;
  const int64_t id = frame->GetClientOptions() != nullptr ? frame->GetClientOptions()->GetManagedChangeSetId() : -1;
  m_tree.SetDataManager(GetDataManager());
  m_tree.m_allowDrag = true;
  // Both targets are cleared before the look-up. Without this, a pointer from before a reload
  // would survive when the id is -1 or is no longer found.
  m_tree.m_categoryToReveal = nullptr;
  m_tree.m_changeSetToReveal = nullptr;
  m_tree.SetOwner(this);
  if (id == -1) return;
  m_tree.m_categoryToReveal = FindCategoryById(id);
  // One stored id serves both sorts of target, so it is tried as a category first and as a change
  // set only when that fails. If neither is loaded, the tree is filled without a target.
  if (m_tree.m_categoryToReveal == nullptr) m_tree.m_changeSetToReveal = FindChangeSetById(id);
}

// Stores the id of the selected category or change set for RestoreLastTarget. It needs the
// selection, so it has to run before the entries are deleted.
void CChangeSetManagementDialog::SaveLastTarget() {
  CMainFrame* frame = GetMainFrame();
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  if (!IsConnected() || frame == nullptr || entry == nullptr || frame->GetClientOptions() == nullptr) return;
  int64_t id = -1;
  if (entry->GetKind() == kEntryCategory && entry->GetCategory() != nullptr) {
    id = entry->GetCategory()->GetEntityId();
  } else if (entry->GetKind() == kEntryChangeSet && entry->GetChangeSet() != nullptr) {
    id = entry->GetChangeSet()->GetEntityId();
  } else if (entry->GetKind() == kEntryActivity) {
    // An activity is remembered through the change set that owns it, since only categories and
    // change sets can be found again by id.
    if (CChangeSetDisplayControlEntry* owner = entry->GetOwningChangeSetEntry(); owner && owner->GetChangeSet()) {
      id = owner->GetChangeSet()->GetEntityId();
    }
  }
  // A database row leaves the id at -1. The stored target is then kept instead of being
  // overwritten with nothing.
  if (id != -1) (void)frame->GetClientOptions()->SetManagedChangeSetId(id);
}

// --- the commands ---

bool Dialog::RunInDatabase(CDatabaseInterface* database, std::function<int32_t()> work,
                           std::function<void(int32_t)> done) {
  // The manager is read here, on the caller's side, and captured, so the work step does not go
  // through the dialog. Callers should likewise capture plain values for work and leave the tree
  // to done.
  CDataManager* manager = Manager();
  return GuiEnvironment().Requests().Run<int32_t>(
      this,
      [manager, database, work = std::move(work)] {
        // Makes the given database current for just as long as the work runs. RefreshDisplay
        // passes null, as its reload is not tied to one database.
        const CCurrentDatabaseScope scope(manager, database);
        return work();
      },
      std::move(done));
}

// Asks for a name, checks it against the existing paths and sends the new category; the tree entry
// follows in the done step. A true result means that the request was started, not that the
// category exists.
bool CChangeSetManagementDialog::AddCategory() {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  // The order of the tests counts: CanAddCategory is false without a selection, which is what
  // allows entry to be dereferenced at the end of the condition.
  if (!CanAddCategory() || !IsConnected() || Manager() == nullptr || entry->GetDatabase() == nullptr) {
    return false;
  }
  CChangeSetCategory* parent = CategoryOf(entry);
  CDatabaseInterface* database = parent != nullptr && parent->databaseInterface != nullptr ? parent->databaseInterface
                                                                                           : entry->GetDatabase();
  CAddChangeSetDataDialog dialog(CAddChangeSetDataDialog::kCategoryTemplate, this);
  dialog.SetOwnerFrame(GetMainFrame());
  dialog.SetDataManager(Manager());
  dialog.SetMode(CAddChangeSetDataDialog::kModeCategory);
  dialog.SetCaption(kStringAddCategoryCaption);
  dialog.SetParentCategory(parent);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kDialogOkId || dialog.GetName().IsEmpty()) return false;
  CCoreString path;
  // Levels of a path are joined with "|||": under a parent whose path is "Tools", the name "Fonts"
  // is looked up as "Tools|||Fonts". At the top level the name alone is the path.
  if (parent != nullptr) {
    path = parent->GetPath();
    path += "|||";
  }
  path += dialog.GetName();
  // A duplicate ends the command without a message and before anything is sent.
  if (database->FindChangeSetCategoryByPath(path) != nullptr) return false;
  auto category = std::make_unique<CChangeSetCategory>();
  category->name = dialog.GetName();
  category->description = dialog.GetDescription();
  category->databaseInterface = database;
  category->databaseId = database->GetDatabaseId();
  category->parentId = parent != nullptr ? parent->GetEntityId() : -1;
  // A category that is just being created has no change sets to fetch, so it is marked as loaded
  // from the start.
  category->changeSetsLoaded = 1;
  // std::function needs a copyable callable, which a lambda holding a unique_ptr is not. The
  // shared holder gets round that, and the work step moves the category out of it; the second
  // holder carries the new pointer from the work step to the done step.
  auto held = std::make_shared<std::unique_ptr<CChangeSetCategory>>(std::move(category));
  auto added = std::make_shared<CChangeSetCategory*>(nullptr);
  // Taken before the request starts. If the number differs in the done step, the change sets were
  // reloaded in between and the captured pointers must not be followed.
  const uint64_t generation = Manager()->GetChangeSetGeneration();
  return RunInDatabase(
      database, [database, held, added] { return database->AddChangeSetCategory(std::move(*held), added.get()); },
      [this, added, parent, database, generation](int32_t result) {
        // A refused category was freed by the data layer.
        if (result != 0 || *added == nullptr || Manager()->GetChangeSetGeneration() != generation) return;
        // Found again: the tree may have been filled meanwhile.
        CChangeSetDisplayControlEntry* parentEntry =
            parent != nullptr ? m_tree.FindCategoryEntry(parent) : m_tree.FindDatabaseEntry(database);
        if (parentEntry == nullptr) return;
        // A null result means that no entry was made, so there is nothing to sort or reveal.
        // Otherwise sorting comes before revealing, so that the view ends up at the entry's final
        // place.
        if (m_tree.AddCategoryEntry(parentEntry, *added, false) == nullptr) return;
        (void)m_tree.SortRootEntries();
        if (parentEntry != nullptr) (void)parentEntry->SortChildren();
        (void)m_tree.RevealCategory(*added);
        EnableControls();
      });
}

bool CChangeSetManagementDialog::AddChangeSet() {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  // CanAddChangeSet comes first because it rules out a null entry; the category test then covers
  // rows without data, which that rule lets through.
  if (!CanAddChangeSet() || !IsConnected() || Manager() == nullptr || entry->GetCategory() == nullptr) {
    return false;
  }
  CChangeSetCategory* category = entry->GetCategory();
  CDatabaseInterface* database = entry->GetDatabase();
  CAddChangeSetDataDialog dialog(CAddChangeSetDataDialog::kChangeSetTemplate, this);
  dialog.SetOwnerFrame(GetMainFrame());
  dialog.SetDataManager(Manager());
  dialog.SetMode(CAddChangeSetDataDialog::kModeChangeSet);
  dialog.SetCaption(kStringAddChangeSetCaption);
  dialog.SetParentCategory(category);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kDialogOkId || dialog.GetName().IsEmpty()) return false;
  const CCoreString name = dialog.GetName();
  const CCoreString description = dialog.GetDescription();
  CDataManager* manager = Manager();
  auto added = std::make_shared<CChangeSet*>(nullptr);
  const uint64_t generation = manager->GetChangeSetGeneration();
  // Unlike in AddCategory, the check for an existing name is part of the work step. Its -1 reaches
  // the done step as a failed result, which returns without a message. The new set is created
  // inside the work step too, so no shared holder is needed for it.
  return RunInDatabase(
      database,
      [manager, category, name, description, added]() -> int32_t {
        // An existing name: nothing sent, nothing added.
        if (category->FindChangeSetByName(name) != nullptr) return -1;
        auto set = std::make_unique<CChangeSet>();
        set->name = name;
        set->description = description;
        set->activitiesLoaded = 1;
        return manager->AddChangeSet(category, std::move(set), added.get());
      },
      [this, category, added, generation](int32_t result) {
        if (result != 0 || *added == nullptr || Manager()->GetChangeSetGeneration() != generation) return;
        // Found again: the tree may have been filled meanwhile.
        CChangeSetDisplayControlEntry* categoryEntry = m_tree.FindCategoryEntry(category);
        if (categoryEntry == nullptr) return;
        // The new set is revealed only if its entry could be made.
        if (m_tree.AddChangeSetEntry(*added, categoryEntry) != nullptr) (void)m_tree.RevealChangeSet(*added);
        EnableControls();
      });
}

// Handles categories and change sets alike: exactly one of the two pointers is used, as chosen by
// isCategory. The old values fill the dialog and later show whether anything was changed.
bool CChangeSetManagementDialog::EditEntry() {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  if (!CanEdit() || !IsConnected() || Manager() == nullptr || entry->GetDatabase() == nullptr) return false;
  const bool isCategory = entry->GetKind() == kEntryCategory;
  CChangeSetCategory* category = entry->GetCategory();
  CChangeSet* changeSet = entry->GetChangeSet();
  // Only categories of kind 0 can be edited; others end here without a message.
  if (isCategory && (category == nullptr || category->kind != 0)) return false;
  if (!isCategory && changeSet == nullptr) return false;
  const CCoreString oldName = isCategory ? category->name : changeSet->name;
  const CCoreString oldDescription = isCategory ? category->description : changeSet->description;
  if (oldName.IsEmpty()) return false;
  CDatabaseInterface* database = entry->GetDatabase();
  CAddChangeSetDataDialog dialog(
      isCategory ? CAddChangeSetDataDialog::kCategoryTemplate : CAddChangeSetDataDialog::kChangeSetTemplate, this);
  dialog.SetOwnerFrame(GetMainFrame());
  // The entry's kind is passed as the dialog's mode, where the add commands use the mode
  // constants, so the two sets of numbers have to stay in step.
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
  // An empty name or unchanged values send nothing. Changing only the description is enough to go
  // on.
  if (name.IsEmpty() || (name == oldName && description == oldDescription)) return false;
  CDataManager* manager = Manager();
  // Copied now, because the done step may need it for an error text at a time when the database
  // object should no longer be relied on.
  const CCoreString databaseName = database->GetName();
  const uint64_t generation = manager->GetChangeSetGeneration();
  return RunInDatabase(
      database,
      [manager, isCategory, category, changeSet, name, description] {
        return isCategory ? manager->EditChangeSetCategory(category, name, description)
                          : manager->UpdateChangeSet(changeSet, name, description);
      },
      [this, isCategory, category, changeSet, name, databaseName, generation](int32_t result) {
        // The generation matters only on success, where the entry is looked up through captured
        // pointers. The error branch below uses copied strings and so reports a failure even after
        // a reload.
        if (result == 0) {
          if (Manager()->GetChangeSetGeneration() != generation) return;
          CChangeSetDisplayControlEntry* edited =
              isCategory ? m_tree.FindCategoryEntry(category) : m_tree.FindChangeSetEntry(changeSet);
          if (edited == nullptr) return;
          (void)edited->UpdateText();
          if (isCategory) {
            // A new name can change the sort order. For a category the root level and the
            // category's own children are sorted; for a change set its siblings are sorted and its
            // children reloaded.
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
        // Result 1 means that the name is taken and gets its own text, which for a change set also
        // names the database. Other non-zero results give the general failure text.
        const CCoreString text =
            result == 1 ? (isCategory ? Formatted(kStringCategoryNameTaken, name)
                                      : Formatted(kStringChangeSetNameTaken, name, databaseName))
                        : Formatted(isCategory ? kStringEditCategoryFailed : kStringEditChangeSetFailed, name);
        if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowMessage(this, text, kMbIconError);
      });
}

// Removes the entry from the tree at once and then deletes the data in a request. If that request
// is refused, a refresh brings the entry back.
bool CChangeSetManagementDialog::DeleteEntry(CChangeSetDisplayControlEntry* entry) {
  CMainFrame* frame = GetMainFrame();
  if (!IsConnected() || entry == nullptr || Manager() == nullptr || frame == nullptr ||
      !CanDeleteEntry(entry)) {
    return false;
  }
  // CanDelete and DeleteSelectedEntry both work on the selection, so it has to be on this entry
  // before either is called.
  if (entry != SelectedEntry()) (void)m_tree.SelectEntry(entry);
  // The handlers re-check the rule on the entry the command acts on.
  if (!CanDelete()) return false;
  // Everything the removal frees is taken before it.
  CChangeSetCategory* category = entry->GetKind() == kEntryCategory ? entry->GetCategory() : nullptr;
  // At most one of the two pointers is set, and the work step uses that to tell which delete call
  // to make.
  CChangeSet* changeSet = entry->GetKind() == kEntryChangeSet ? entry->GetChangeSet() : nullptr;
  if (category == nullptr && changeSet == nullptr) return false;
  CChangeSetCategory* parentCategory = category != nullptr ? category->parent : nullptr;
  CDatabaseInterface* database = entry->GetDatabase();
  const CCoreString name = category != nullptr ? category->name : changeSet->name;
  // The second button is the default, so pressing Enter by reflex does not delete. Any answer but
  // Yes leaves tree and data as they were.
  if (frame->ShowMessage(this, Formatted(kStringDeleteQuestion, name), kMbYesNo | kMbIconExclamation | kMbDefButton2) !=
      kIdYes) {
    return false;
  }
  // The parent is read before the next line removes the entry, because afterwards the entry can no
  // longer be asked for it.
  auto* parentEntry = static_cast<CChangeSetDisplayControlEntry*>(entry->GetParent());
  (void)m_tree.DeleteSelectedEntry();
  // Applies to a deleted subcategory only: a top-level category and a change set leave
  // parentCategory null.
  if (parentCategory != nullptr) (void)m_tree.RevealCategory(parentCategory);
  // The parent may have lost its last child, and its expand mark has to follow.
  if (parentEntry != nullptr) parentEntry->UpdateChildIndicator();
  CDataManager* manager = Manager();
  return RunInDatabase(
      database,
      [manager, category, changeSet]() -> int32_t {
        const bool deleted =
            category != nullptr ? manager->DeleteChangeSetCategory(category) : manager->DeleteChangeSet(changeSet);
        return deleted ? 0 : 1;
      },
      [this](int32_t result) {
        // A refused delete: the server's state comes back into the tree.
        if (result != 0) (void)RefreshDisplay();
        EnableControls();
      });
}

bool CChangeSetManagementDialog::ShowProperties() {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  if (!CanShowProperties() || !IsConnected() || Manager() == nullptr) return false;
  // CanShowProperties has already ruled out a null entry and the database rows.
  return ShowChangeSetProperties(entry, GetMainFrame(), this);
}

// Opens the associations dialog for the selected change set and refreshes the tree if something
// was changed there. Closing the dialog without changes still counts as success.
bool CChangeSetManagementDialog::ManageAssociations() {
  CChangeSetDisplayControlEntry* entry = SelectedEntry();
  if (!CanManageAssociations() || !IsConnected() || entry->GetChangeSet() == nullptr ||
      entry->GetDatabase() == nullptr) {
    return false;
  }
  bool changed = false;
  {
    // The database stays current for as long as the modal dialog is open. The block ends the scope
    // before RefreshDisplay starts a request with a scope of its own.
    const CCurrentDatabaseScope scope(Manager(), entry->GetDatabase());
    // Saved here because the selection is cleared after a change. The save in RefreshDisplay then
    // finds no entry and leaves this id in place, so the refilled tree can return to the same
    // change set.
    SaveLastTarget();
    CChangeSetManageAssociationsDialog dialog(this);
    dialog.SetOwnerFrame(GetMainFrame());
    dialog.SetManagedChangeSet(entry->GetChangeSet());
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
    changed = dialog.IsChanged();
  }
  if (!changed) return true;
  (void)m_tree.SelectEntry(nullptr);
  return RefreshDisplay();
}

// Reloads the change sets and fills the tree anew in two steps: save the target and empty the tree
// now, then look the target up and refill once the reload is done. In between the tree is empty,
// so SelectedEntry has nothing to return.
bool CChangeSetManagementDialog::RefreshDisplay() {
  CDataManager* manager = Manager();
  if (manager == nullptr) return false;
  SaveLastTarget();
  // Painting is held back while the entries go, so that the tree is redrawn once rather than row
  // by row.
  m_tree.setUpdatesEnabled(false);
  (void)m_tree.DeleteAllEntries();
  m_tree.setUpdatesEnabled(true);
  return RunInDatabase(
      nullptr, [manager] { return manager->ReloadChangeSets() ? 0 : 1; },
      [this](int32_t) {
        // The target is looked up in the reloaded data before the fill that reveals it. The result
        // of the reload is not tested: after a failure the tree is still filled with what the
        // manager holds.
        RestoreLastTarget();
        (void)m_tree.RefillTree();
      });
}
