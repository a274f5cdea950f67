/*
 * Lists the change sets that had activity between two chosen times. The time selectors report to
 * the panel, which keeps the period in order and empties the tree on each change. A retrieval
 * copies the period and the manager's generation number, walks the databases in a request, and
 * hands the change sets it found to a completion that builds the tree of databases, categories and
 * change sets. The walk returns plain pointers into the manager's data, so the completion drops
 * them if the generation has moved on. Activities are loaded last, by expanding the change set
 * entries.
 */
#include "client/history/ChangeSetActivityForPeriodPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <algorithm>
#include <memory>
#include <unordered_set>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/CurrentDatabaseScope.h"
#include "client/data/DatabaseInterface.h"
#include "client/history/HistoryStrings.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

using Panel = CChangeSetActivityForPeriodPanel;

namespace {

// The boxes' first rectangle and the gaps, in pane pixels.
constexpr int kBoxLeft = 12;
constexpr int kBoxRight = 182;
constexpr int kBoxTopGap = 12;
constexpr int kBoxBottom = 92;
constexpr int kBoxGap = 12;
constexpr int kInsideSide = 12;
constexpr int kInsideTop = 17;
constexpr int kInsideBottom = 12;
// The tree starts one gap below the boxes: 92 + 12 = 104. Change it together with kBoxBottom.
constexpr int kTreeTop = 104;

using Commands = CChangeSetManagementCommands;

// The wait cursor while a retrieval is under way; it goes with the last
// holder, also when the completion is dropped with its pane.
struct CWaitCursor {
  // Qt keeps override cursors on a stack, so every set needs exactly one restore. Copying is
  // barred because a copy would restore a second time.
  CWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

}  // namespace

void CCSActivityForPeriodTimeSelection::OnTimeChanged() {
  if (m_owner != nullptr) m_owner->OnSelectorTimeChanged(m_isStart, GetTime());
}

// Both ends start at the same moment, which makes the period empty and keeps the retrieve command
// disabled until a time is changed. m_periodEnd is initialised from m_periodStart, so
// m_periodStart must be declared first in the class.
CChangeSetActivityForPeriodPanel::CChangeSetActivityForPeriodPanel()
    : m_startSelector(this, true),
      m_endSelector(this, false),
      m_periodStart(PlatformGetSystemFileTime()),
      m_periodEnd(m_periodStart) {
  setObjectName(QStringLiteral("CChangeSetActivityForPeriodPanel"));
}

CChangeSetActivityForPeriodPanel::~CChangeSetActivityForPeriodPanel() = default;

Panel::CToolBarSpec CChangeSetActivityForPeriodPanel::ToolBarSpec() const {
  return {Commands::kActivityToolBarId,
          kStringActivityForPeriodToolBar,
          Commands::kActivityToolBarNormal,
          Commands::kActivityToolBarNormal + 1,
          Commands::kActivityToolBarNormal + 2,
          {Commands::kCommandRetrieveActivity, Commands::kCommandFind, Commands::kCommandShowDifferences,
           Commands::kCommandProperties}};
}

void CChangeSetActivityForPeriodPanel::AddCommands() {
  CChangeSetManagementPanel::AddCommands();
  // The user is asked for when the command runs, not when it is added, so a derived panel can
  // answer with its current choice.
  QAction* action = GetCommandTarget()->Add(
      Commands::kCommandRetrieveActivity, [this] { (void)RetrieveActivity(RetrievalUser()); },
      [this] { return CCommandState{CanRetrieve(), false}; });
  const QString all = Commands::CaptionOf(Commands::kCommandRetrieveActivity);
  // The caption holds the text and the tip with a line feed between them: "A\nB" gives text "A"
  // and tip "B". Without a line feed indexOf returns -1, left(-1) returns the whole string, and no
  // tip is set.
  const qsizetype feed = all.indexOf(QLatin1Char('\n'));
  action->setText(all.left(feed));
  if (feed >= 0) action->setToolTip(all.mid(feed + 1));
}

bool CChangeSetActivityForPeriodPanel::CreateContents() {
  (void)CreatePaneToolBar();
  (void)UpdateLayout();
  CChangeSetManagementControl& host = GetHostControl();
  host.SetOwnerFrame(GetOwnerFrame());
  host.SetOwnerPane(this);
  (void)host.CreateInParent(this, kHostId);
  // The tree gets its data manager at the first retrieval, so that the
  // host's first fill leaves it empty.
  CChangeSetManagementPanelDisplay& tree = GetTree();
  tree.m_showActivities = true;
  tree.m_allowDrag = false;
  (void)m_startSelector.SetTime(m_periodStart);
  (void)m_endSelector.SetTime(m_periodEnd);
  for (CGroupBox* box : {&m_startBox, &m_endBox}) box->SetOwnerFrame(GetOwnerFrame());
  (void)m_startBox.CreateWithCaption(this, kStartBoxId, kStringStartTime);
  m_startBox.SetCaption(ToQString(HistoryText(kStringStartTime)));
  (void)m_endBox.CreateWithCaption(this, kEndBoxId, kStringEndTime);
  m_endBox.SetCaption(ToQString(HistoryText(kStringEndTime)));
  for (CCSActivityForPeriodTimeSelection* selector : {&m_startSelector, &m_endSelector}) {
    selector->SetOwnerFrame(GetOwnerFrame());
    selector->SetHelpFrame(GetOwnerFrame());
  }
  (void)m_startSelector.CreateInParent(this, kStartSelectorId);
  (void)m_endSelector.CreateInParent(this, kEndSelectorId);
  // The selectors are siblings of the group boxes, not their children, so they must be raised to
  // lie above the boxes that surround them.
  m_startSelector.raise();
  m_endSelector.raise();
  EnableControls();
  (void)LayoutDisplay();
  (void)UpdateToolBarStates();
  return true;
}

// Boxes are 170 wide and stand 12 apart, so indexes 0, 1 and 2 begin at x = 12, 194 and 376. The
// bottom is fixed at 92: a display top of 30 gives a box from 42 with height 50, and a display top
// past 80 gives height 0 instead of a negative one.
QRect CChangeSetActivityForPeriodPanel::GroupBoxRect(int index) const {
  const int top = DisplayRect().top + kBoxTopGap;
  const int width = kBoxRight - kBoxLeft;
  return QRect(kBoxLeft + index * (width + kBoxGap), top, width, std::max(0, kBoxBottom - top));
}

// Leaves room for the frame and caption. A box of 170 by 50 has an inside of 146 by 21.
QRect CChangeSetActivityForPeriodPanel::InsideBox(const QRect& box) {
  return QRect(box.left() + kInsideSide, box.top() + kInsideTop, std::max(0, box.width() - 2 * kInsideSide),
               std::max(0, box.height() - kInsideTop - kInsideBottom));
}

bool CChangeSetActivityForPeriodPanel::LayoutDisplay() {
  const CPixelRect display = DisplayRect();
  if (display.IsEmpty()) {
    (void)UpdateToolBarStates();
    return true;
  }
  const QRect start = GroupBoxRect(0);
  const QRect end = GroupBoxRect(1);
  // Layout can run before the children exist in this pane, so each one is placed only once it has
  // the pane as its parent.
  if (m_startBox.parentWidget() == this) m_startBox.setGeometry(start);
  if (m_endBox.parentWidget() == this) m_endBox.setGeometry(end);
  if (m_startSelector.parentWidget() == this) m_startSelector.setGeometry(InsideBox(start));
  if (m_endSelector.parentWidget() == this) m_endSelector.setGeometry(InsideBox(end));
  CChangeSetManagementControl& host = GetHostControl();
  if (host.parentWidget() == this) {
    const QRect below(display.left, kTreeTop, display.Width(), std::max(0, display.bottom - kTreeTop));
    host.setGeometry(below.intersected(contentsRect()));
  }
  RepositionBars();
  update();
  (void)UpdateToolBarStates();
  return true;
}

// Equal ends count as no period chosen, which is also the state after construction.
bool CChangeSetActivityForPeriodPanel::CanRetrieve() const { return IsConnected() && m_periodStart != m_periodEnd; }

// Accepts the ends in either order and writes the sorted pair back to both selectors. The tree is
// emptied because its entries belong to the previous period, and the commands are updated because
// CanRetrieve depends on the new ends.
void CChangeSetActivityForPeriodPanel::SetPeriod(QVFileTime start, QVFileTime end) {
  m_periodStart = std::min(start, end);
  m_periodEnd = std::max(start, end);
  (void)m_startSelector.SetTime(m_periodStart);
  (void)m_endSelector.SetTime(m_periodEnd);
  (void)GetTree().DeleteAllEntries();
  GetTree().setEnabled(true);
  update();
  if (GetCommandTarget() != nullptr) GetCommandTarget()->UpdateAll();
}

// Moving one end past the other swaps their roles: with a period of 3 to 8, setting the start to 9
// gives 8 to 9.
void CChangeSetActivityForPeriodPanel::OnSelectorTimeChanged(bool isStart, QVFileTime time) {
  if (isStart) {
    SetPeriod(time, m_periodEnd);
  } else {
    SetPeriod(m_periodStart, time);
  }
}

// Works from its arguments alone, so it can run inside the request without touching the panel. The
// result follows the order of the walk and holds no duplicates; a null manager gives an empty
// result.
std::vector<CChangeSet*> CChangeSetActivityForPeriodPanel::FindActivity(CDataManager* manager, QVFileTime start,
                                                                        QVFileTime end, int64_t userId) {
  std::vector<CChangeSet*> found;
  if (manager == nullptr) return found;
  std::vector<CDatabaseInterface*> databases;
  for (CDatabaseInterface* database = manager->GetFirstDatabaseInterface(); database != nullptr;
       database = manager->GetNextDatabaseInterface()) {
    databases.push_back(database);
  }
  // The iteration's position is kept in the manager, so the databases are collected and the
  // iteration ended before the longer walk with its loads begins.
  manager->EndDatabaseInterfaceIteration();
  std::unordered_set<const CChangeSet*> taken;
  for (CDatabaseInterface* database : databases) {
    const CCurrentDatabaseScope scope(manager, database);
    std::vector<CChangeSetCategory*> categories;
    // The loop below runs over copied pointers, so its iterators stay valid even if the category
    // list grows during a load.
    for (const auto& category : database->GetCategories().GetAll()) categories.push_back(category.get());
    for (CChangeSetCategory* category : categories) {
      // The work items' category is not the user's; every other kind is.
      if (category->kind == kCategoryKindUncategorized || category->creationTime > end) continue;
      (void)category->LoadChangeSets();
      for (const auto& changeSet : category->changeSets) {
        // Only the end is tested here. A change set created before the start can still have
        // activity inside the period.
        if (changeSet->creationTime > end) continue;
        (void)changeSet->LoadActivities();
        // Both ends are inclusive: for a period of 10 to 20, activities at 10 and at 20 count and
        // one at 21 does not.
        const bool active = std::any_of(changeSet->activities.begin(), changeSet->activities.end(), [&](const auto& a) {
          return (userId == kAllUsers || a->userId == userId) && a->time >= start && a->time <= end;
        });
        if (active && taken.insert(changeSet.get()).second) found.push_back(changeSet.get());
      }
    }
  }
  return found;
}

bool CChangeSetActivityForPeriodPanel::RetrieveActivity(int64_t userId) {
  if (!IsConnected()) return false;
  CChangeSetManagementPanelDisplay& tree = GetTree();
  (void)tree.DeleteAllEntries();
  tree.SetDataManager(GetDataManager());
  // The tree keeps its own copy of the period, because the activities are loaded later, when the
  // entries are expanded.
  tree.m_periodStart = m_periodStart;
  tree.m_periodEnd = m_periodEnd;
  tree.m_periodFilter = true;
  tree.m_acrossDatabases = false;
  tree.m_userFilter.reset();
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return false;
  CDataManager* manager = GetDataManager();
  // The ends are copied so that moving a selector during the walk cannot change the period being
  // searched.
  const QVFileTime start = m_periodStart;
  const QVFileTime end = m_periodEnd;
  const uint64_t generation = manager->GetChangeSetGeneration();
  // Shared by the closures below, so the cursor lasts while the request is queued or running and
  // ends with the last of them.
  auto cursor = std::make_shared<CWaitCursor>();
  return Commands::StartOrQueue(this, [this, manager, start, end, userId, generation, cursor] {
    return GuiEnvironment().Requests().Run<std::vector<CChangeSet*>>(
      this, [manager, start, end, userId] { return FindActivity(manager, start, end, userId); },
      [this, generation, cursor](std::vector<CChangeSet*> found) mutable {
        // The completion gives up its share first, so that it does not itself hold the wait cursor
        // while a message is shown.
        cursor.reset();
        // A reload meanwhile freed what the walk found.
        if (GetDataManager() == nullptr || GetDataManager()->GetChangeSetGeneration() != generation) return;
        if (found.empty()) {
          if (GetMainFrame() != nullptr) {
            (void)GetMainFrame()->ShowMessage(this, HistoryText(kStringNoActivityFound), kMbIconInformation);
          }
          return;
        }
        FillFound(found);
      });
  });
}

void CChangeSetActivityForPeriodPanel::FillFound(const std::vector<CChangeSet*>& found) {
  CChangeSetManagementPanelDisplay& tree = GetTree();
  // Painting is off while entries are added. The tree is cleared again because another retrieval's
  // completion may have filled it since RetrieveActivity emptied it.
  tree.setUpdatesEnabled(false);
  (void)tree.DeleteAllEntries();
  tree.SetDataManager(GetDataManager());
  tree.ResetToRoot();
  std::vector<CChangeSetDisplayControlEntry*> changeSetEntries;
  for (CChangeSet* changeSet : found) {
    CDatabaseInterface* database = changeSet->GetDatabaseInterface();
    CChangeSetCategory* category = changeSet->category;
    if (database == nullptr || category == nullptr) continue;
    CChangeSetDisplayControlEntry* databaseEntry = tree.FindDatabaseEntry(database);
    if (databaseEntry == nullptr) databaseEntry = tree.AddDatabaseEntry(database);
    if (databaseEntry == nullptr) continue;
    databaseEntry->SetExpanded(true);
    // One entry per category below its database, however the found change
    // sets of the categories interleave.
    CChangeSetDisplayControlEntry* categoryEntry = databaseEntry->FindChild(category->GetEntityId());
    if (categoryEntry == nullptr) categoryEntry = tree.AddCategoryEntry(databaseEntry, category, false);
    if (categoryEntry == nullptr) continue;
    categoryEntry->SetExpanded(true);
    if (CChangeSetDisplayControlEntry* entry = tree.AddChangeSetEntry(changeSet, categoryEntry)) {
      changeSetEntries.push_back(entry);
    }
  }
  (void)tree.SortRootEntries();
  // itemBelow steps through visible items, so each item has to be expanded before the step, or its
  // children would be passed over. Change set entries are left closed here and expanded by the
  // load step below.
  for (QTreeWidgetItem* item = tree.topLevelItem(0); item != nullptr; item = tree.itemBelow(item)) {
    auto* entry = static_cast<CChangeSetDisplayControlEntry*>(tree.LookupItem(item));
    if (entry != nullptr && entry->GetKind() != kEntryChangeSet) item->setExpanded(true);
  }
  tree.RefreshAllEntries();
  tree.setUpdatesEnabled(true);
  // Their activities in the period, texts and all, come with the
  // expansion's load step.
  for (CChangeSetDisplayControlEntry* entry : changeSetEntries) (void)tree.RequestExpansion(entry, true);
  EnableControls();
}

void CChangeSetActivityForPeriodPanel::ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) {
  if (entry == nullptr) return;
  SharedCommands().ShowContextMenu(entry, global, Commands::kActivityPopup);
}

// Returns true for any entry that is not null, even when no properties can be shown for it.
bool CChangeSetActivityForPeriodPanel::OpenEntry(CChangeSetDisplayControlEntry* entry) {
  if (entry == nullptr) return false;
  if (SharedCommands().CanShowProperties()) (void)SharedCommands().ShowProperties();
  return true;
}
