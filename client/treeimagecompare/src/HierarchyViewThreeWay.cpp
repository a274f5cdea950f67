/*
 * Drives a window that shows a source and a target project on either side of their common base, in
 * three panes that scroll, expand and select together. ComputeComparison feeds the projects to the
 * row manager and builds it; OnComparisonComputed then creates the middle pane and lets the base
 * class do the rest. Rows of the panes are matched through counterpart entries, row numbers and
 * entity ids, so a selection in one pane leads to the source, base and target versions of a file.
 * Those versions are what the show, view and adjacent-file routines hand to the main frame. Panes
 * hold entries that point into the row sets, so they are cleared before the sets are reset.
 */
#include "client/treeimagecompare/HierarchyViewThreeWay.h"

#include <QMenu>
#include <algorithm>
#include <functional>

#include "client/app/MainFrame.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/treeimagecompare/HierarchyViewPictures.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/CoreTime.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/UserPrompts.h"

namespace {

using Row = CHierarchyDisplayEntry;
using Rows = std::vector<std::unique_ptr<Row>>;
using Entry = CHierarchyViewControlEntry;
using Result = CHierarchyComparisonResultEntry;

constexpr int32_t kPlacementOption = static_cast<int32_t>(EClientWindow::kThreeWayProjectTreeComparisonWindow);
constexpr int kEdge = 6;
constexpr int kCaptionGap = 12;
constexpr int kPaneTopGap = 6;
constexpr int kStripGap = 24;
constexpr int kCaptionHeight = 16;
constexpr int kRevealMargin = 5;

// Visits a parent before its children, depth first, and so reaches rows at every level whether or
// not a pane has them expanded.
void WalkRows(const Rows& rows, const std::function<void(const Row&)>& visit) {
  for (const auto& row : rows) {
    visit(*row);
    WalkRows(row->m_children, visit);
  }
}

bool IsImage(CFileVersionEntity* version) { return version != nullptr && version->IsImage(); }

void RegisterPopup() {
  using Item = CMenuItem;
  using Base = CHierarchyViewBase;
  using View = CHierarchyViewThreeWay;
  // The F5 and F4 named in the two conflict items are acted on in HandleKey, so a change of key
  // has to be made in both places.
  CCommandResources::RegisterSubMenu(
      View::kMenuId, View::kMenuPosition,
      Item::SubMenu(QStringLiteral("HierarchyViewThreeWayPopup"),
                    {Item::Command(Base::kCommandNextChange, QStringLiteral("&Next Change\tF8")),
                     Item::Command(Base::kCommandPreviousChange, QStringLiteral("&Previous Change\tF7")),
                     Item::Command(View::kCommandNextConflict, QStringLiteral("Next &Conflict\tF5")),
                     Item::Command(View::kCommandPreviousConflict, QStringLiteral("Previous C&onflict\tF4")),
                     Item::Command(Base::kCommandFind, QStringLiteral("&Find Project/File...\tCtrl+F")),
                     Item::Separator(),
                     Item::Command(Base::kCommandShowDifferences, QStringLiteral("&Show Differences...")),
                     Item::Command(Base::kCommandViewFile, QStringLiteral("&View File...")),
                     Item::Separator(),
                     Item::Command(Base::kCommandExpandAll, QStringLiteral("&Expand All")),
                     Item::Command(Base::kCommandCollapseAll, QStringLiteral("&Collapse All"))}));
}

}  // namespace

CHierarchyViewThreeWay::CHierarchyViewThreeWay(QWidget* parent, int templateId)
    : CHierarchyViewBase(parent, templateId), m_middlePane(this), m_baseCaptionField(this) {
  setObjectName(QString::number(templateId));
  setWindowTitle(QStringLiteral("Project Comparison to Base View"));
  SetTemplateSize(712, 330);
  m_windowMode = 1;
  m_toolBarLayoutKey = kToolBarLayoutKey;
  m_toolBarTitle = kToolBarTitle;
  // The first and middle panes read the same row set and are told apart by m_side alone: 1 for the
  // source, 0 for the base. The second pane reads the target set with side 1.
  m_firstPane.m_displayManager = &m_rows.m_sourceRows;
  m_firstPane.m_side = 1;
  m_middlePane.m_owner = this;
  m_middlePane.m_displayManager = &m_rows.m_sourceRows;
  m_middlePane.m_side = 0;
  m_secondPane.m_displayManager = &m_rows.m_targetRows;
  m_secondPane.m_side = 1;
  m_baseCaptionField.setObjectName(QString::number(kBaseCaptionId));
}

CHierarchyViewThreeWay::~CHierarchyViewThreeWay() {
  // Entries in the panes keep m_row pointers into the row sets, so the panes let go of them before
  // the sets and the merge are reset.
  m_firstPane.Clear();
  m_middlePane.Clear();
  m_secondPane.Clear();
  (void)m_rows.m_sourceRows.Reset();
  (void)m_rows.m_targetRows.Reset();
  m_rows.m_merge.Reset();
}

// --- computation ------------------------------------------------------------------------------

int32_t CHierarchyViewThreeWay::ComputeComparison() {
  // All three projects are needed. The failure state returned here is one that ShowNoDifferences
  // reports as an error, not as an empty merge.
  if (m_mainFrame == nullptr || m_project == nullptr || m_baseProject == nullptr || m_targetProject == nullptr) {
    return CHierarchyThreeWayDisplayManager::kMergeFailed;
  }
  // A data manager set on the window takes precedence over the one of the main frame.
  CDataManager* dataManager = m_dataManager != nullptr ? m_dataManager : &m_mainFrame->GetDataManager();
  m_rows.SetDataManager(dataManager);
  // The base class's own row set stays empty here, but its data manager
  // is what the showable test and the information strip look entities up
  // with.
  m_displayManager.m_dataManager = dataManager;
  m_rows.m_mainFrame = m_mainFrame;
  // Options, project ids and the source time are inputs of Build, so they are all set before it
  // runs.
  m_rows.m_sourceRows.m_options = m_mainFrame->GetClientOptions();
  m_rows.m_targetRows.m_options = m_mainFrame->GetClientOptions();
  m_rows.m_merge.m_sourceProject = m_project->GetEntityId();
  m_rows.m_merge.m_branchBaseProject = m_baseProject->GetEntityId();
  m_rows.m_merge.m_targetProject = m_targetProject->GetEntityId();
  // The branch as it is now.
  m_rows.m_merge.m_sourceTime = GetCurrentUtcFileTime();
  const int32_t state = m_rows.Build();
  if (state != CHierarchyThreeWayDisplayManager::kBuilt) return state;
  // The showable mark is set on the results of both comparisons. GetNextResult takes no position,
  // so the engine itself keeps the place; each walk is closed with EndResultIteration before
  // another one starts on that engine.
  for (CHierarchyComparisonManager* engine : {&m_rows.m_merge.m_sourceComparison, &m_rows.m_merge.m_targetComparison}) {
    for (Result* result = engine->GetFirstResult(); result != nullptr; result = engine->GetNextResult()) {
      DetermineShowable(*result);
    }
    engine->EndResultIteration();
  }
  return state;
}

void CHierarchyViewThreeWay::OnComparisonComputed(int32_t state) {
  // The middle pane and the base caption are made before the base class call, because that call
  // leads to the first layout, and LayoutCaptions and LayoutPanes place them along with the outer
  // ones. For any other state they are not created.
  if (state == CHierarchyThreeWayDisplayManager::kBuilt && m_mainFrame != nullptr) {
    (void)m_middlePane.Create(this);
    (void)m_middlePane.Populate();
    m_baseCaptionField.SetFont(font());
    m_baseCaptionField.SetFocusColouring(false);
    (void)RegisterControl(&m_baseCaptionField);
  }
  CHierarchyViewBase::OnComparisonComputed(state);
  if (state == CHierarchyThreeWayDisplayManager::kBuilt && m_warnReadded && m_rows.m_merge.HasOpenReaddedDeletion()) {
    // After the first layout, so that the warning stands over the window.
    PostToGui(this, [this] { ShowReaddedWarning(); });
  }
}

void CHierarchyViewThreeWay::ShowReaddedWarning() {
  // This runs later, from the call posted by OnComparisonComputed, so the main frame is tested
  // afresh.
  if (m_mainFrame == nullptr) return;
  (void)GuiEnvironment().Prompts().ShowMessageBox(this, HierarchyViewQText(8430), windowTitle(), kMbIconWarning);
}

void CHierarchyViewThreeWay::ShowNoDifferences(int32_t state) {
  if (m_mainFrame != nullptr) {
    // Only kNothingToMerge means that the comparison worked and found nothing; it gets an
    // information box naming both captions. Every other state is shown as an error with the
    // project's name, or an empty name when there is no project.
    if (state == CHierarchyThreeWayDisplayManager::kNothingToMerge) {
      (void)m_mainFrame->ShowMessage(
          this, FromQString(HierarchyViewFormat(8492, {ToQString(m_sourceCaption), ToQString(m_targetCaption)}), false),
          kMbIconInformation);
    } else {
      const QString name = m_project != nullptr ? ToQString(m_project->GetResolvedName()) : QString();
      (void)m_mainFrame->ShowMessage(this, FromQString(HierarchyViewFormat(8283, {name}), false), kMbIconError);
    }
  }
  CHierarchyViewBase::ShowNoDifferences(state);
}

void CHierarchyViewThreeWay::OnCloseWindow() {
  // A second close request while the window is closing must not clear the panes and rows again.
  if (m_closing) return;
  m_middlePane.Clear();
  CHierarchyViewBase::OnCloseWindow();
  // The outer panes are emptied after the base class has closed, and the row sets go only when
  // none of the three panes holds entries into them any more.
  m_firstPane.Clear();
  m_secondPane.Clear();
  (void)m_rows.m_sourceRows.Reset();
  (void)m_rows.m_targetRows.Reset();
  m_rows.m_merge.Reset();
}

void CHierarchyViewThreeWay::UpdateTitle() {
  CHierarchyViewBase::UpdateTitle();
  // The title names the branches, not the projects in them. A project without a branch ancestor
  // stands in for itself, and if either project is missing the base class's title stays.
  if (m_project == nullptr || m_targetProject == nullptr) return;
  CProjectEntity* from = m_project->FindBranchAncestor();
  CProjectEntity* to = m_targetProject->FindBranchAncestor();
  if (from == nullptr) from = m_project;
  if (to == nullptr) to = m_targetProject;
  setWindowTitle(HierarchyViewFormat(8672, {ToQString(from->GetResolvedName()), ToQString(to->GetResolvedName())}));
}

void CHierarchyViewThreeWay::OnHelp() {
  if (m_mainFrame != nullptr) (void)m_mainFrame->ShowHelpTopic(kHelpTopic);
}

void CHierarchyViewThreeWay::SaveWindowPlacement() { SavePlacementTo(kPlacementOption); }

void CHierarchyViewThreeWay::RestoreWindowPlacement() { RestorePlacementFrom(kPlacementOption); }

// --- layout -----------------------------------------------------------------------------------

void CHierarchyViewThreeWay::LayoutCaptions() {
  const CPixelRect layout = GetLayoutRect();
  const QRect panel = m_statisticsPanel.geometry();
  // The widths follow the same sum as in LayoutPanes, so that captions and panes match: a layout
  // 642 wide gives 200 for each. Change both together.
  const int w = (layout.Width() - 42) / 3;
  // QRect::bottom() is the last row inside the rectangle, hence the 1. A panel at top 0 with
  // height 50 has bottom 49, so the captions start at 49 + 1 + 12 = 62.
  const int top = panel.bottom() + 1 + kCaptionGap;
  int x = panel.left();
  for (CStaticField* field : {&m_sourceCaptionField, &m_baseCaptionField, &m_targetCaptionField}) {
    // A field that has no height yet gets the default, as it would otherwise be laid out invisible
    // and the panes would move up under it.
    const int height = field->height() > 0 ? field->height() : kCaptionHeight;
    field->setGeometry(x, top, std::max(0, w), height);
    x += w + kPaneGap;
  }
}

void CHierarchyViewThreeWay::LayoutPanes() {
  const CPixelRect layout = GetLayoutRect();
  const int w = std::max(0, (layout.Width() - 42) / 3);
  // The panes hang from the source caption and stand on the information strip, so both must
  // already have their places when this runs.
  const int top = m_sourceCaptionField.geometry().bottom() + 1 + kPaneTopGap;
  const int barHeight = m_horizontalScrollBar.sizeHint().height();
  // The height is what remains after the gap and the horizontal bar are taken off. With the strip
  // at 400, a bar of 16 and top at 100, the bottom is 400 - 24 - 16 = 360 and the panes are 260
  // high; the bar then fills 360 to 376.
  const int bottom = m_infoStrip.geometry().top() - kStripGap - barHeight;
  const int height = std::max(0, bottom - top);
  int x = layout.left;
  for (CHierarchyViewControl* pane : {&m_firstPane, &m_middlePane, &m_secondPane}) {
    pane->setGeometry(x, top, w, height);
    x += w + kPaneGap;
  }
  // The vertical bar touches the right edge of the second pane; right() is the last column inside,
  // so the next one is free.
  const int barLeft = m_secondPane.geometry().right() + 1;
  m_verticalScrollBar.setGeometry(barLeft, top, kScrollBarWidth, height);
  m_horizontalScrollBar.setGeometry(layout.left, top + height, layout.Width() - kScrollBarWidth, barHeight);
  m_verticalScrollBar.show();
  m_horizontalScrollBar.show();
  (void)kEdge;
}

// --- the three panes in step ------------------------------------------------------------------

void CHierarchyViewThreeWay::ExpandAll() {
  // All three panes must open the same rows, since scrolling and counterpart lookup use one
  // visible index for all of them.
  for (CHierarchyViewControl* pane : {&m_firstPane, &m_middlePane, &m_secondPane}) pane->ExpandAll();
  RedrawPanes();
}

void CHierarchyViewThreeWay::CollapseAll() {
  // Each pane is closed and scrolled to its start before the top level is opened again, so that
  // all three end in the same state with the same first row.
  for (CHierarchyViewControl* pane : {&m_firstPane, &m_middlePane, &m_secondPane}) {
    pane->CollapseAll();
    (void)pane->SetTopRowAt(0);
    pane->ExpandTopLevel();
  }
  RedrawPanes();
}

void CHierarchyViewThreeWay::RedrawPanes() {
  m_middlePane.update();
  CHierarchyViewBase::RedrawPanes();
}

// Brings a row into view and selects it in all three panes. The entry must belong to the first
// pane; null is accepted, which lets the conflict commands pass on a search that found nothing. If
// either of the other panes lacks a counterpart, nothing changes.
void CHierarchyViewThreeWay::RevealRow(Entry* entry) {
  if (entry == nullptr) return;
  Entry* middle = FindCounterpart(m_middlePane, entry);
  Entry* second = FindCounterpart(m_secondPane, entry);
  if (middle == nullptr || second == nullptr) return;
  for (auto [pane, row] : {std::pair{&m_firstPane, entry}, std::pair{&m_middlePane, middle},
                           std::pair{&m_secondPane, second}}) {
    // A row shows only when its parent is open, so the parent is expanded; a root row has none and
    // is expanded itself.
    pane->ExpandEntry(row->m_parent != nullptr ? row->m_parent : row, false);
    pane->RebuildVisibleList();
  }
  // The index is read only after the visible lists are rebuilt, as expanding can shift it. Five
  // rows of context stay above: row 12 puts row 7 on top, and row 3 is held at 0.
  const int32_t top = std::max(0, entry->m_visibleIndex - kRevealMargin);
  (void)ScrollToRow(top);
  m_firstPane.SetSelected(entry);
  m_middlePane.SetSelected(middle);
  m_secondPane.SetSelected(second);
  (void)UpdateInfoStrip(entry);
  UpdateScrollBars();
  RedrawPanes();
}

bool CHierarchyViewThreeWay::ScrollToRow(int32_t visibleIndex) {
  // Each result is stored first, because a chained && would stop at the first pane that refuses
  // and leave the others unscrolled.
  const bool first = m_firstPane.SetTopRowAt(visibleIndex);
  const bool middle = m_middlePane.SetTopRowAt(visibleIndex);
  const bool second = m_secondPane.SetTopRowAt(visibleIndex);
  return first && middle && second;
}

void CHierarchyViewThreeWay::SetHorizontalOffset(int32_t pixels) {
  // The middle pane is a member of this class, out of the base class's reach, so it is moved here
  // and the base call deals with the rest. RedrawPanes and SelectRowAt follow the same pattern.
  m_middlePane.SetHorizontalOffset(pixels);
  CHierarchyViewBase::SetHorizontalOffset(pixels);
}

void CHierarchyViewThreeWay::SelectRowAt(int32_t visibleIndex) {
  (void)m_middlePane.SelectAt(visibleIndex);
  CHierarchyViewBase::SelectRowAt(visibleIndex);
}

void CHierarchyViewThreeWay::OnRowSelected(CHierarchyViewControl& pane, Entry* entry) {
  // ViewFile reads the focus pane to decide which version to open, so it must follow the latest
  // selection.
  m_focusPane = &pane;
  for (CHierarchyViewControl* other : {&m_firstPane, &m_middlePane, &m_secondPane}) {
    // Where another pane has no counterpart, the null result is passed on as its selection.
    if (other != &pane) other->SetSelected(FindCounterpart(*other, entry));
  }
  (void)UpdateInfoStrip(m_firstPane.GetSelected() != nullptr ? m_firstPane.GetSelected() : entry);
  RedrawPanes();
}

void CHierarchyViewThreeWay::OnPaneScrolled(CHierarchyViewControl& pane, Entry* /*topEntry*/) {
  // The top index of the scrolled pane is applied to the other two; that pane itself is left out,
  // as it is already there.
  for (CHierarchyViewControl* other : {&m_firstPane, &m_middlePane, &m_secondPane}) {
    if (other != &pane) (void)other->SetTopRowAt(pane.GetTopIndex());
  }
  RedrawPanes();
}

// The selection is read from the first pane whichever pane has the focus. OnRowSelected and
// RevealRow keep the others in step with it.
Entry* CHierarchyViewThreeWay::GetSelectedRow() const {
  return m_mainFrame != nullptr ? m_firstPane.GetSelected() : nullptr;
}

Entry* CHierarchyViewThreeWay::GetCounterpartAtSameIndex(const Entry* entry) const {
  if (entry == nullptr || entry->m_control == nullptr || entry->m_visibleIndex < 0) return nullptr;
  // The search goes round the panes from the one after the entry's own: from the middle pane it
  // tries the second, then the first. An entry at index 4 is matched only with entries at index 4,
  // and rows of kind RowAbsent are passed over.
  const CHierarchyViewControl* cycle[] = {&m_firstPane, &m_middlePane, &m_secondPane};
  int start = 0;
  while (start < 3 && cycle[start] != entry->m_control) ++start;
  if (start == 3) return nullptr;
  for (int step = 1; step < 3; ++step) {
    Entry* found = cycle[(start + step) % 3]->GetEntryAt(entry->m_visibleIndex);
    if (found != nullptr && found->m_row != nullptr && found->m_row->m_rowKind != Row::RowAbsent) return found;
  }
  return nullptr;
}

CHierarchyDisplayEntry* CHierarchyViewThreeWay::BaseRowOf(const Entry* entry) const {
  if (entry == nullptr || entry->m_row == nullptr) return nullptr;
  // When the base has no row for the entity, the entry's own row is returned, so null comes back
  // only for an entry without a row.
  Row* base = m_rows.FindBaseRow(entry->m_row->m_entityId);
  return base != nullptr ? base : entry->m_row;
}

int32_t CHierarchyViewThreeWay::GetSelectedRowKind() {
  const int32_t kind = CHierarchyViewBase::GetSelectedRowKind();
  // A file can be absent in the selected pane and still have a change elsewhere. In that case the
  // kind comes from the first row that is not absent, tried in the order target, base, source.
  if (kind != Row::RowAbsent) return kind;
  const Entry* selected = GetSelectedRow();
  if (selected == nullptr || selected->m_row == nullptr) return kind;
  const int64_t id = selected->m_row->m_entityId;
  for (const Row* row : {m_rows.FindTargetRow(id), m_rows.FindBaseRow(id), m_rows.FindSourceRow(id)}) {
    if (row != nullptr && row->m_rowKind != Row::RowAbsent) return row->m_rowKind;
  }
  return kind;
}

bool CHierarchyViewThreeWay::IsSelectedChangedOnBothSides() {
  const Entry* selected = GetSelectedRow();
  return selected != nullptr && m_rows.IsChangedOnBothSides(selected->m_row);
}

bool CHierarchyViewThreeWay::CanShowDifferences() const {
  const Entry* selected = GetSelectedRow();
  if (selected == nullptr || selected->m_row == nullptr || selected->m_row->IsProject()) return false;
  // GetSelectedRowKind is not const, hence the cast. An added or deleted file has just one version
  // to show, and any other file needs a change on at least one side. Projects are refused earlier.
  const int32_t kind = const_cast<CHierarchyViewThreeWay*>(this)->GetSelectedRowKind();
  return kind == Row::RowAdded || kind == Row::RowDeleted || m_rows.IsChangedOnSource(selected->m_row) ||
         m_rows.IsChangedOnTarget(selected->m_row);
}

int32_t CHierarchyViewThreeWay::GetResultCount() const {
  // This is the plain sum of both comparisons, without the correction that ComputeStatistics makes
  // for files changed on both sides.
  return m_rows.m_merge.m_sourceComparison.GetResultCount() + m_rows.m_merge.m_targetComparison.GetResultCount();
}

// --- adjacent files -------------------------------------------------------------------------------

Entry* CHierarchyViewThreeWay::FindNextChangedFile() const {
  const std::vector<Entry*> order = TreeOrder(m_middlePane);
  const auto start = std::find(order.begin(), order.end(), m_middlePane.GetSelected());
  // The search begins behind the selected row. Without a selection it begins at the first row,
  // whereas FindPreviousChangedFile then finds nothing.
  for (auto it = start == order.end() ? order.begin() : start + 1; it != order.end(); ++it) {
    if (IsComparableFileRow(*it)) return *it;
  }
  return nullptr;
}

Entry* CHierarchyViewThreeWay::FindPreviousChangedFile() const {
  const std::vector<Entry*> order = TreeOrder(m_middlePane);
  const auto start = std::find(order.begin(), order.end(), m_middlePane.GetSelected());
  if (start == order.end()) return nullptr;
  // A reverse iterator made from start refers to the element before it, so with index 3 selected
  // the search looks at 2, 1 and 0 and leaves out the selected row.
  for (auto it = std::make_reverse_iterator(start); it != order.rend(); ++it) {
    if (IsComparableFileRow(*it)) return *it;
  }
  return nullptr;
}

// Fills out for the next or previous changed file and moves the selection there, so a following
// call goes on from that row. All checks come before the write: on false, neither out nor the
// selection has changed.
bool CHierarchyViewThreeWay::GetAdjacentChangedFile(bool next, CAdjacentChangedFile* out) {
  if (m_mainFrame == nullptr || out == nullptr) return false;
  const Entry* found = next ? FindNextChangedFile() : FindPreviousChangedFile();
  if (found == nullptr || found->m_row == nullptr) return false;
  CHierarchyThreeWayDisplayManager::FileVersions versions;
  // The base version and its file are required, but one of the two sides may be missing; the
  // titles are then built with a null version for that side.
  if (!m_rows.GetFileVersions(found->m_row, &versions) || versions.base == nullptr ||
      (versions.source == nullptr && versions.target == nullptr) || versions.baseFile == nullptr) {
    return false;
  }
  CAdjacentChangedFile answer;
  answer.file = versions.baseFile;
  answer.first = versions.source;
  answer.base = versions.base;
  answer.second = versions.target;
  answer.title = versions.baseFile->GetResolvedName();
  (void)CMainFrame::BuildMergeTitles(versions.source, versions.base, versions.target, answer.firstCaption,
                                     answer.baseCaption, answer.secondCaption);
  if (answer.title.IsEmpty() || answer.firstCaption.IsEmpty() || answer.baseCaption.IsEmpty() ||
      answer.secondCaption.IsEmpty()) {
    return false;
  }
  // The row was found in the middle pane, while RevealRow expects an entry of the first, so the
  // row number leads from one to the other.
  Entry* first = m_firstPane.FindEntry(found->m_row->m_rowNumber);
  if (first == nullptr) return false;
  *out = answer;
  RevealRow(first);
  return true;
}

// --- conflicts ----------------------------------------------------------------------------------

bool CHierarchyViewThreeWay::CanGoToNextConflict() const {
  // The search in the pane runs only once the panes exist and there is at least one conflict.
  // CreateToolBar uses this answer as the enabled state of the command.
  return m_panesCreated && m_rows.m_merge.GetConflictCount() > 0 && m_firstPane.NextConflict() != nullptr;
}

bool CHierarchyViewThreeWay::CanGoToPreviousConflict() const {
  return m_panesCreated && m_rows.m_merge.GetConflictCount() > 0 && m_firstPane.PreviousConflict() != nullptr;
}

void CHierarchyViewThreeWay::GoToNextConflict() {
  if (m_rows.m_merge.GetConflictCount() == 0) return;
  // Past the last conflict the search yields null, which RevealRow ignores, so the selection stays
  // and does not wrap round here.
  RevealRow(m_firstPane.NextConflict());
}

void CHierarchyViewThreeWay::GoToPreviousConflict() {
  if (m_rows.m_merge.GetConflictCount() == 0) return;
  RevealRow(m_firstPane.PreviousConflict());
}

bool CHierarchyViewThreeWay::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  // Only the bare keys count. They are reported as handled even when there are no conflicts, so
  // the base class does not get them; with a modifier they go on to it.
  if (modifiers == Qt::NoModifier && (key == Qt::Key_F5 || key == Qt::Key_F4)) {
    if (m_rows.m_merge.GetConflictCount() > 0) {
      if (key == Qt::Key_F5) {
        GoToNextConflict();
      } else {
        GoToPreviousConflict();
      }
    }
    return true;
  }
  return CHierarchyViewBase::HandleKey(key, modifiers);
}

// --- statistics ---------------------------------------------------------------------------------

void CHierarchyViewThreeWay::UpdateStatisticsAndCaptions() {
  CHierarchyViewBase::UpdateStatisticsAndCaptions();
  m_baseCaptionField.SetText(m_baseCaption);
}

bool CHierarchyViewThreeWay::ShowContextMenu(const QPoint& screenPoint) {
  CCommandTable* table = GetCommandTarget();
  if (m_mainFrame == nullptr || table == nullptr) return false;
  // The menu has to be registered before BuildMenu can find it by id, and the table is updated
  // first so that the items show the current command states. The result is false on every path,
  // also after the menu has run.
  RegisterPopup();
  table->UpdateAll();
  const std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(kMenuId, kMenuPosition, *table, this));
  if (menu == nullptr) return false;
  (void)GuiEnvironment().Prompts().RunMenu(*menu, screenPoint);
  return false;
}

bool CHierarchyViewThreeWay::CreateToolBar() {
  // The conflict commands are added only if the table does not hold them yet, so creating the
  // toolbar again does not add them twice. Both callbacks capture this, which ties them to the
  // life of the window.
  if (CCommandTable* table = GetCommandTarget(); table != nullptr && !table->Contains(kCommandNextConflict)) {
    const auto when = [](bool on) { return CCommandState{on, false}; };
    table->Add(kCommandNextConflict, [this] { GoToNextConflict(); },
               [=, this] { return when(CanGoToNextConflict()); }, kCommandNextConflict);
    table->Add(kCommandPreviousConflict, [this] { GoToPreviousConflict(); },
               [=, this] { return when(CanGoToPreviousConflict()); }, kCommandPreviousConflict);
  }
  const std::vector<int> buttons{kCommandNextChange,       0, kCommandPreviousChange, 0, kCommandNextConflict, 0,
                                 kCommandPreviousConflict, 0, kCommandFind,           0, kCommandShowDifferences,
                                 0,                        kCommandHelp};
  CCommandResources::RegisterToolBar(kToolBarId, buttons);
  // Asking for the normal strip is enough: when it is missing, the hot and disabled strips are
  // registered in the same go.
  EnsureHierarchyViewPicture(kThreeWayToolBarNormal);
  if (!CResizableDialog::CreateToolBar(kToolBarTitle, kToolBarId, kThreeWayToolBarNormal, kThreeWayToolBarHot,
                                       kThreeWayToolBarDisabled, kBarPositionTop, 20)) {
    return false;
  }
  // The help button is left without a caption. The saved layout is restored last, when the buttons
  // and their captions are in place.
  for (const int button : {kCommandNextChange, kCommandPreviousChange, kCommandNextConflict, kCommandPreviousConflict,
                           kCommandShowDifferences, kCommandFind}) {
    (void)SetToolbarButtonCaption(button);
  }
  (void)RestoreToolBarLayout(kToolBarLayoutKey, kToolBarTitle);
  return true;
}

// Starts from cleared figures, counts results, then rows, and derives the totals from both. The
// order matters, since each total reads counters that the steps above it fill.
void CHierarchyViewThreeWay::ComputeStatistics(CHierarchyViewStatistics& s) const {
  s.Clear();
  auto& merge = const_cast<CHierarchyMergeManager&>(m_rows.m_merge);
  for (CHierarchyComparisonManager* engine : {&merge.m_sourceComparison, &merge.m_targetComparison}) {
    for (Result* result = engine->GetFirstResult(); result != nullptr; result = engine->GetNextResult()) {
      CountResult(*result, s);
    }
    engine->EndResultIteration();
  }
  // A file both sides changed is one changed file.
  WalkRows(m_rows.m_sourceRows.GetSecondRoots(), [&](const Row& row) {
    // The file was counted once for each side, so one is taken off. With A changed on both sides
    // and B on one, three results become two changed files. The test for more than zero keeps the
    // counter from going below it.
    if (!row.IsProject() && row.m_rowKind == Row::RowChanged && m_rows.IsChangedOnBothSides(&row) &&
        s.m_changedFiles > 0) {
      --s.m_changedFiles;
    }
  });
  const auto count = [&](const Row& row) { CountRowStatistics(row, s); };
  WalkRows(m_rows.m_sourceRows.GetSecondRoots(), count);
  WalkRows(m_rows.m_targetRows.GetSecondRoots(), count);
  // Deleted lines are kept in a map of their own and have to be added before the line total is
  // formed.
  for (const auto& [id, lines] : m_rows.m_deletedLineCounts) s.m_deletedLines += static_cast<uint64_t>(lines);
  // Two adds, one delete and three changed files give 6 modifications; a file changed on both
  // sides is already down to one here.
  s.m_modifications = s.m_adds + s.m_deletes + s.m_renames + s.m_moves + s.m_changedFiles;
  s.m_totalLines = s.m_addedLines + s.m_changedLines + s.m_deletedLines + s.m_movedLines;
  s.m_totalPixels = s.m_addedPixels + s.m_deletedPixels + s.m_changedPixels + s.m_movedPixels;
  const_cast<CHierarchyThreeWayDisplayManager&>(m_rows).FillConflictStatistics(s);
}

void CHierarchyViewThreeWay::PaintStatistics() {
  CHierarchyViewBase::PaintStatistics();
  // Offsets are relative to the group: with the group's top at 10 and dy 35, the line is drawn at
  // 45. Values above zero are red, and a group that is not on the panel is skipped. Only lines
  // that were really drawn are recorded in m_drawn.
  const auto draw = [&](int group, uint64_t value, int dy, int dx, int valueDx) {
    CViewHeaderPanelGroup* found = m_statisticsPanel.FindGroup(group);
    if (found == nullptr) return;
    const int x = found->GetRect().left;
    const int y = found->GetRect().top;
    const auto shown = static_cast<int64_t>(value);
    const QColor colour = value > 0 ? QColor(255, 0, 0) : QColor(0, 0, 0);
    if (m_statisticsPanel.DrawStatistic(8196, shown, y + dy, x + dx, x + valueDx, colour)) {
      m_drawn.push_back({8196, shown, y + dy, x + dx, x + valueDx});
    }
  };
  if (m_showProjectStatistics) draw(kGroupProject, m_statistics.m_conflicts, 35, 144, 224);
  draw(kGroupText, m_statistics.m_textConflicts, 20, 174, 284);
  draw(kGroupImage, m_statistics.m_imageConflicts, 20, 174, 284);
}

// --- showing files ------------------------------------------------------------------------------

bool CHierarchyViewThreeWay::ShowBaseDifferences(const Row* row) {
  CHierarchyThreeWayDisplayManager::FileVersions versions;
  if (m_mainFrame == nullptr || !m_rows.GetFileVersions(row, &versions)) return false;
  // The source version is taken when the source changed the file, otherwise the target version. A
  // missing version or equal checksums lead to the message that ends this method, and the answer
  // is false.
  CFileVersionEntity* other = m_rows.IsChangedOnSource(row) ? versions.source : versions.target;
  if (versions.base != nullptr && other != nullptr && versions.base->crc != other->crc) {
    return m_mainFrame->CompareFileVersions(this, this, versions.baseFile, versions.base, other);
  }
  (void)m_mainFrame->ShowMessage(this, HierarchyViewText(8297), kMbIconInformation);
  return false;
}

// Chooses between viewing one version, a comparison with the base and a three-way comparison. The
// kind comes from the selected row, not from the argument, so the entry should be the selected one
// or its counterpart.
bool CHierarchyViewThreeWay::ShowDifferences(Entry* entry) {
  if (m_mainFrame == nullptr || entry == nullptr || entry->m_row == nullptr || entry->m_row->IsProject()) {
    return false;
  }
  const Row* row = BaseRowOf(entry);
  const int32_t kind = GetSelectedRowKind();
  // The file is absent in this pane, but one side changed it, so there is still a pair to compare.
  if (entry->m_row->m_rowKind == Row::RowAbsent && m_rows.IsChangedOnOneSide(row)) return ShowBaseDifferences(row);
  if (kind == Row::RowAdded || kind == Row::RowDeleted) {
    const int64_t id = entry->m_row->m_entityId;
    // Looks for a row of the wanted kind in the target first, then the source, then the base; the
    // first one whose versions can be found is opened.
    for (const Row* shown : {m_rows.FindTargetRow(id), m_rows.FindSourceRow(id), m_rows.FindBaseRow(id)}) {
      if (shown == nullptr || shown->m_rowKind != kind) continue;
      CFileEntity* file = nullptr;
      CFileVersionEntity* first = nullptr;
      CFileVersionEntity* second = nullptr;
      for (const Entry* candidate : {m_firstPane.FindEntry(shown->m_rowNumber), m_secondPane.FindEntry(shown->m_rowNumber),
                                     m_middlePane.FindEntry(shown->m_rowNumber)}) {
        // A row number can occur in more than one pane, so the entry must also hold this very row.
        // The second version is preferred, and the first serves when there is no second.
        if (candidate != nullptr && candidate->m_row == shown && VersionsOf(candidate, &file, &first, &second)) {
          return m_mainFrame->ViewVersion(this, this, file, second != nullptr ? second : first, kind);
        }
      }
    }
    return false;
  }
  if (!m_rows.IsChangedOnBothSides(row)) return ShowBaseDifferences(row);
  CHierarchyThreeWayDisplayManager::FileVersions versions;
  if (!m_rows.GetFileVersions(row, &versions) || versions.source == nullptr || versions.base == nullptr ||
      versions.target == nullptr) {
    return false;
  }
  // A three-way comparison needs three texts or three images. Two texts and one other file, or two
  // images and a text, end in the message instead.
  const bool binary = !versions.source->IsText() || !versions.base->IsText() || !versions.target->IsText();
  const bool images = IsImage(versions.source) && IsImage(versions.base) && IsImage(versions.target);
  if (binary && !images) {
    const QString name = versions.baseFile != nullptr ? ToQString(versions.baseFile->GetResolvedName()) : QString();
    (void)m_mainFrame->ShowMessage(this, FromQString(HierarchyViewFormat(8796, {name}), false), kMbIconInformation);
    return false;
  }
  // The landed routine takes the base second, between the two sides.
  return m_mainFrame->CompareThreeFileVersions(this, this, versions.source->file, versions.source, versions.baseFile,
                                               versions.base, versions.target->file, versions.target);
}

bool CHierarchyViewThreeWay::ViewFile() {
  if (m_mainFrame == nullptr) return false;
  // Until a row has been selected there is no focus pane, and the first one is used.
  const CHierarchyViewControl* pane = m_focusPane != nullptr ? m_focusPane : &m_firstPane;
  const Entry* selected = pane->GetSelected();
  if (selected == nullptr || selected->m_row == nullptr || selected->m_row->IsProject()) return false;
  CHierarchyThreeWayDisplayManager::FileVersions versions;
  if (!m_rows.GetFileVersions(selected->m_row, &versions)) return false;
  CFileVersionEntity* version = pane == &m_middlePane  ? versions.base
                                : pane == &m_firstPane ? versions.source
                                                       : versions.target;
  // The pane's own version is kept if it has one. Otherwise the first existing version in the
  // order target, source, base is shown, so a file missing on one side can be viewed from its
  // pane.
  for (CFileVersionEntity* fallback : {versions.target, versions.source, versions.base}) {
    if (version == nullptr) version = fallback;
  }
  if (version == nullptr) return false;
  CFileEntity* file = version->file != nullptr ? version->file : versions.baseFile;
  return m_mainFrame->ViewFileVersion(file, version, version->checkInTime);
}
