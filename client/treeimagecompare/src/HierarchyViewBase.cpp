/*
 * Runs a dialog that shows two states of a project tree as paired panes, with change statistics
 * above and details of the selected row below. OnInitDialog starts ComputeComparison as a
 * background request; OnComparisonComputed then either fills and lays out the panes or leads to
 * closing. The display manager owns the rows and the pane entries only point to them, so panes are
 * cleared before it is reset. Selection, expansion and scrolling in one pane are carried to the
 * other by row number or visible index. Files are opened through m_mainFrame, without which the
 * dialog shows nothing.
 */
#include "client/treeimagecompare/HierarchyViewBase.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <map>
#include <vector>

#include "client/app/MainFrame.h"
#include "client/app/ReportProjectChangesDialog.h"
#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/data/RenameDataEntity.h"
#include "client/engines/CoreImage.h"
#include "client/engines/ImageFileFunctions.h"
#include "client/treeimagecompare/HierarchyViewFindDialog.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "foundation/CoreTime.h"
#include "foundation/Options.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "foundation/TextFileManager.h"
#include "gui/GuiText.h"
#include "platform/File.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

using Row = CHierarchyDisplayEntry;
using Entry = CHierarchyViewControlEntry;
using Result = CHierarchyComparisonResultEntry;

// Gaps, widths and heights are pixels, as are kLineStep and kPageStep, which scroll sideways.
// kWheelRows and kRevealMargin count rows.
constexpr int kCaptionGap = 12;
constexpr int kPaneGap = 6;
constexpr int kStripGap = 24;
// The group widths must leave room for the value columns that PaintStatistics places. Its furthest
// value offset is 224 in the project group and 284 in the other two, so 76 pixels remain for
// digits unless a wide label pushes the column to the right.
constexpr int kGroupWidthProject = 300;
constexpr int kGroupWidthText = 360;
constexpr int kGroupWidthImage = 360;
constexpr int kCaptionHeight = 16;
constexpr int kLabelValueGap = 6;
constexpr int kWheelRows = 5;
constexpr int kRevealMargin = 5;
constexpr int kLineStep = 1;
constexpr int kPageStep = 40;

// Puts an entry before its children, so out reads from top to bottom. Children of collapsed
// entries are included, because m_children is followed without asking whether the entry is
// expanded.
void Walk(Entry& entry, std::vector<Entry*>& out) {
  out.push_back(&entry);
  for (const auto& child : entry.m_children) Walk(*child, out);
}

// Null comes back for a null row, for a row without a result and for a result of another class, so
// callers need just one test.
const CClientHierarchyComparisonResultEntry* ClientResult(const Row* row) {
  return row != nullptr ? dynamic_cast<const CClientHierarchyComparisonResultEntry*>(row->m_result) : nullptr;
}

bool IsTextVersion(CFileVersionEntity* version) { return version != nullptr && version->IsText(); }

// Decides by loading the image, so a version whose image fails to load counts as neither text nor
// image. The load is the expensive part; text versions are turned away before it.
bool IsImageVersion(CFileVersionEntity* version) {
  if (version == nullptr || version->IsText()) return false;
  CCoreImage image;
  return version->LoadImage(image);
}

}  // namespace

// The base class paints first, and its refusal ends the paint before the callback runs.
// drawStatistics may be empty, in which case only the base content appears.
bool CHierarchyViewStatisticsPanel::DrawContent() {
  if (!CViewHeaderPanel::DrawContent()) return false;
  if (drawStatistics) drawStatistics();
  return true;
}

// Connects the parts before any data is loaded: both panes share one display manager, which in
// turn reads from m_comparisonManager. Both times start at the same moment until they are set to
// something else.
CHierarchyViewBase::CHierarchyViewBase(QWidget* parent, int templateId)
    : CClientResizableDialog(parent, templateId),
      m_firstTime(GetCurrentUtcFileTime()),
      m_secondTime(m_firstTime),
      m_firstPane(this),
      m_secondPane(this),
      m_horizontalScrollBar(Qt::Horizontal, this),
      m_verticalScrollBar(Qt::Vertical, this),
      m_sourceCaptionField(this),
      m_targetCaptionField(this) {
  m_displayManager.m_comparisonManager = &m_comparisonManager;
  m_infoStrip.m_owner = this;
  m_infoStrip.m_valueColumn = 125;
  m_horizontalScrollBar.setObjectName(QString::number(kHorizontalScrollId));
  m_verticalScrollBar.setObjectName(QString::number(kVerticalScrollId));
  m_sourceCaptionField.setObjectName(QString::number(kSourceCaptionId));
  m_targetCaptionField.setObjectName(QString::number(kTargetCaptionId));
  m_statisticsPanel.drawStatistics = [this] { PaintStatistics(); };
  for (CHierarchyViewControl* pane : {&m_firstPane, &m_secondPane}) {
    pane->m_owner = this;
    pane->m_displayManager = &m_displayManager;
  }
  // The first pane keeps the default side of its class; only the second has to be told.
  m_secondPane.m_side = 1;
  // actionTriggered reports which kind of step was made, and the handlers need that to work out
  // the new row or offset themselves. setValue does not emit it, so UpdateScrollBars does not set
  // off another scroll.
  connect(&m_verticalScrollBar, &QScrollBar::actionTriggered, this, [this](int action) { OnVerticalScroll(action); });
  connect(&m_horizontalScrollBar, &QScrollBar::actionTriggered, this,
          [this](int action) { OnHorizontalScroll(action); });
}

CHierarchyViewBase::~CHierarchyViewBase() {
  // Restored here and not in OnCloseWindow, so the frame gets its flag back however the dialog
  // ends. Without the m_acceleratorFlagTaken test, a dialog that never reached that step would
  // write a value it had not read from the frame.
  if (m_mainFrame != nullptr && m_acceleratorFlagTaken) m_mainFrame->SetAcceleratorsEnabled(m_savedAcceleratorFlag);
  // Covers a dialog that is destroyed without passing through OnCloseWindow. The order is the same
  // as there: entries first, then the rows they point to.
  m_firstPane.Clear();
  m_secondPane.Clear();
  (void)m_displayManager.Reset();
}

// Gate for the scroll, wheel and mouse handlers, which return without touching the panes when this
// is false.
bool CHierarchyViewBase::IsConnectedToServer() const { return m_mainFrame != nullptr && m_mainFrame->IsConnected(); }

// --- initialisation -------------------------------------------------------------------------

bool CHierarchyViewBase::OnInitDialog() {
  // Done ahead of the base initialisation so that an owner is known by then. An owner that is
  // already set is kept.
  if (m_mainFrame != nullptr && GetOwnerFrame() == nullptr) SetOwnerFrame(m_mainFrame);
  const bool result = CClientResizableDialog::OnInitDialog();
  // Without a main frame there are no options and no comparison is started, so the dialog stays
  // without panes and m_initialised stays false.
  if (m_mainFrame == nullptr) return result;
  // The old flag must be read before it is overwritten, and m_acceleratorFlagTaken records that
  // there is something to put back. The destructor relies on both.
  m_savedAcceleratorFlag = m_mainFrame->AreAcceleratorsEnabled();
  m_mainFrame->SetAcceleratorsEnabled(false);
  m_acceleratorFlagTaken = true;
  SetMinimumSize(width(), height());
  // Set before the request starts, so that a comparison running on the other thread does not meet
  // options that are still unset.
  m_displayManager.m_options = m_mainFrame->GetClientOptions();
  SetOptions(m_mainFrame->GetClientOptions());
  (void)SetIcon(kIcon);
  (void)m_statisticsPanel.Create(this, kStatisticsPanelId);
  (void)m_statisticsPanel.CreateHeaderFont();
  (void)m_statisticsPanel.AddGroupWithWidth(kGroupProject, kGroupWidthProject);
  (void)m_statisticsPanel.AddGroupWithWidth(kGroupText, kGroupWidthText);
  (void)m_statisticsPanel.AddGroupWithWidth(kGroupImage, kGroupWidthImage);
  (void)m_infoStrip.Create(this, CHierarchyViewInfoDisplay::kControlId);
  (void)m_infoStrip.AddGroup(CHierarchyViewInfoDisplay::kGroupId);
  (void)CreateDialogFont();
  UpdateTitle();
  // Clamping keeps an unexpected window mode inside the table: mode 5 becomes 2 and selects 8766,
  // mode -1 becomes 0 and selects 8768.
  static constexpr int32_t kProgress[] = {8768, 8767, 8766};
  (void)m_mainFrame->ShowStatusMessage(kProgress[std::clamp(m_windowMode, 0, 2)]);
  RegisterCommands();
  // Build reads versions and asks the server: it runs off the GUI thread
  // and the window stays busy until it ends.
  const bool started = GuiEnvironment().Requests().Run<int32_t>(
      this, [this] { return ComputeComparison(); }, [this](int32_t state) { OnComparisonComputed(state); });
  // A request that did not start will not call back, so the completion step is run by hand.
  // kNotBuilt sends it down the same path as a comparison with nothing to show.
  if (!started) OnComparisonComputed(CHierarchyDisplayManager::kNotBuilt);
  return result;
}

// Default for a dialog that supplies no comparison of its own; OnComparisonComputed treats every
// state but kBuilt as nothing to show. An implementation runs off the GUI thread, so it must not
// touch widgets.
int32_t CHierarchyViewBase::ComputeComparison() { return CHierarchyDisplayManager::kNotBuilt; }

// Second half of the start-up, entered when the comparison has ended or could not start. The steps
// build on each other: the panes are filled, then statistics and captions, then the layout, then
// the stored placement and last the scroll bars.
void CHierarchyViewBase::OnComparisonComputed(int32_t state) {
  if (m_mainFrame == nullptr) return;
  (void)m_mainFrame->ClearStatusBar();
  if (state != CHierarchyDisplayManager::kBuilt) {
    ShowNoDifferences(state);
    (void)m_mainFrame->ClearStatusBar();
    return;
  }
  for (CHierarchyViewControl* pane : {&m_firstPane, &m_secondPane}) {
    (void)pane->Create(this);
    (void)pane->Populate();
  }
  // OnResized does nothing while this is false, which keeps early resize events away from panes
  // that have not been filled. It therefore has to be set before the explicit OnResized call
  // below.
  m_panesCreated = true;
  m_sourceCaptionField.SetFont(font());
  m_targetCaptionField.SetFont(font());
  m_sourceCaptionField.SetFocusColouring(false);
  m_targetCaptionField.SetFocusColouring(false);
  (void)RegisterControl(&m_sourceCaptionField);
  (void)RegisterControl(&m_targetCaptionField);
  (void)RegisterControl(&m_infoStrip);
  (void)CreateToolBar();
  UpdateStatisticsAndCaptions();
  OnResized();
  RestoreWindowPlacement();
  // Comes after the placement because the page step is derived from the pane height.
  UpdateScrollBars();
  m_firstPane.setFocus();
  // Set last: SavePlacementTo refuses to store anything until the start-up has got this far.
  m_initialised = true;
  (void)m_mainFrame->ClearStatusBar();
}

// Hides at once but closes through a posted call, so the dialog is not torn down while the
// completion callback, or OnInitDialog itself, is still on the stack.
void CHierarchyViewBase::ShowNoDifferences(int32_t /*state*/) {
  hide();
  PostToGui(this, [this] { OnCloseWindow(); });
}

// Each command is registered with an action and a state function, so that toolbar and keys follow
// the same Can and Has rules. Only the help command is enabled unconditionally.
void CHierarchyViewBase::RegisterCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  if (table == nullptr) return;
  // Captured by value in the state functions below, since this local is gone by the time they are
  // called.
  const auto when = [](bool on) { return CCommandState{on, false}; };
  table->Add(kCommandShowDifferences, [this] { (void)ShowDifferences(GetSelectedRow()); },
             [=, this] { return when(CanShowDifferences()); }, kCommandShowDifferences);
  table->Add(kCommandViewFile, [this] { (void)ViewFile(); }, [=, this] { return when(CanViewFile()); },
             kCommandViewFile);
  table->Add(kCommandExpandAll, [this] { ExpandAll(); }, [=, this] { return when(CanExpandAll()); },
             kCommandExpandAll);
  table->Add(kCommandCollapseAll, [this] { CollapseAll(); }, [=, this] { return when(CanCollapseAll()); },
             kCommandCollapseAll);
  // NextChange only finds the row; RevealRow does the expanding, scrolling and selecting in both
  // panes. RevealRow returns at once if nothing was found.
  table->Add(kCommandNextChange, [this] { RevealRow(m_firstPane.NextChange()); },
             [=, this] { return when(HasNextChange()); }, kCommandNextChange);
  table->Add(kCommandPreviousChange, [this] { RevealRow(m_firstPane.PreviousChange()); },
             [=, this] { return when(HasPreviousChange()); }, kCommandPreviousChange);
  table->Add(kCommandFind, [this] { RunFind(); }, [=, this] { return when(CanFind()); }, kCommandFind);
  table->Add(kCommandPublish, [this] { PublishToPdf(); }, [=, this] { return when(CanPublish()); },
             kCommandPublish);
  table->Add(kCommandHelp, [this] { OnHelp(); }, [=] { return when(true); });
  // Ctrl+N and Ctrl+P are not listed here. HandleKey maps them to the next and previous change
  // itself.
  table->SetKey(kCommandShowDifferences, Qt::Key_D, Qt::ControlModifier);
  table->SetKey(kCommandFind, Qt::Key_F, Qt::ControlModifier);
  table->SetKey(kCommandNextChange, Qt::Key_F8, Qt::NoModifier);
  table->SetKey(kCommandPreviousChange, Qt::Key_F7, Qt::NoModifier);
}

// --- closing ----------------------------------------------------------------------------------

void CHierarchyViewBase::OnCloseWindow() {
  // Closing can be asked for more than once, for example by the posted call from ShowNoDifferences
  // and by closeEvent. The flag lets the work below run a single time.
  if (m_closing) return;
  m_closing = true;
  if (m_toolBarLayoutKey != 0) (void)SaveToolBarLayout(m_toolBarLayoutKey, m_toolBarTitle);
  // Entries hold plain pointers to rows owned by the display manager, so the panes have to let go
  // before Reset frees those rows.
  m_firstPane.Clear();
  m_secondPane.Clear();
  (void)m_displayManager.Reset();
  AcceptAndClose();
}

void CHierarchyViewBase::closeEvent(QCloseEvent* event) {
  // The event is refused in every case, because the dialog ends through AcceptAndClose instead.
  // While a request is running nothing more happens, since the worker may still be using this
  // object.
  event->ignore();
  if (GuiEnvironment().Requests().IsBusy()) return;
  OnCloseWindow();
}

// --- layout -------------------------------------------------------------------------------------

void CHierarchyViewBase::OnResized() {
  // The order of the four steps matters: captions read the geometry of the statistics panel, and
  // the panes read that of the source caption and of the information strip.
  if (!m_panesCreated) return;
  LayoutStatisticsPanel();
  LayoutCaptions();
  LayoutInfoStrip();
  LayoutPanes();
}

void CHierarchyViewBase::LayoutStatisticsPanel() {
  const CPixelRect layout = GetLayoutRect();
  m_statisticsPanel.setGeometry(layout.left, layout.top, layout.Width(), kPanelHeight);
  (void)m_statisticsPanel.LayOutGroups();
}

void CHierarchyViewBase::LayoutCaptions() {
  const CPixelRect layout = GetLayoutRect();
  const QRect panel = m_statisticsPanel.geometry();
  const int working = layout.left + kEdgeGap;
  const int middle = working + (layout.Width() - 2 * kEdgeGap) / 2;
  // QRect::bottom() is top + height - 1, so 1 is added to reach the first free pixel row. The same
  // holds for panel.right() further down.
  const int top = panel.bottom() + 1 + kCaptionGap;
  // A field that has no height yet is given kCaptionHeight, otherwise the panes, which start below
  // the caption, would move up.
  const int height = m_sourceCaptionField.height() > 0 ? m_sourceCaptionField.height() : kCaptionHeight;
  // Both inner edges are measured from the same shifted centre, which leaves twice kPaneGap, or 12
  // pixels, between the two captions.
  const int firstRight = middle - kScrollBarWidth - kPaneGap;
  const int secondLeft = middle - kScrollBarWidth + kPaneGap;
  m_sourceCaptionField.setGeometry(panel.left(), top, firstRight - panel.left(), height);
  m_targetCaptionField.setGeometry(secondLeft, top, panel.right() + 1 - secondLeft, height);
}

void CHierarchyViewBase::LayoutInfoStrip() {
  const CPixelRect layout = GetLayoutRect();
  // Takes 17 percent of the layout height, rounded down: 600 gives 102. The multiplication has to
  // come first, since 17 / 100 in integers is 0.
  const int height = layout.Height() * 17 / 100;
  const int bottom = layout.bottom - kEdgeGap;
  m_infoStrip.setGeometry(layout.left, bottom - height, layout.Width(), height);
  m_infoStrip.SetGroupWidth(layout.Width());
}

void CHierarchyViewBase::LayoutPanes() {
  const CPixelRect layout = GetLayoutRect();
  const int left = layout.left + kEdgeGap;
  const int right = layout.right - kEdgeGap;
  const int top = m_sourceCaptionField.geometry().bottom() + 1 + kPaneGap;
  const int barHeight = m_horizontalScrollBar.sizeHint().height();
  // The panes get what is left between the captions and the strip after the gap and the horizontal
  // bar are taken off. In a small window this can lie above top, hence the clamp of the height to
  // 0.
  const int bottom = m_infoStrip.geometry().top() - kStripGap - barHeight;
  const int height = std::max(0, bottom - top);
  const int panesRight = right - kScrollBarWidth;
  // The column of the vertical bar is set aside before halving, so the panes come out alike. With
  // left 10 and panesRight 810 the middle is 410; the first pane starts at 10, the second at 416,
  // and each is 394 wide.
  const int middle = left + (panesRight - left) / 2;
  m_firstPane.setGeometry(left, top, std::max(0, middle - kPaneGap - left), height);
  m_secondPane.setGeometry(middle + kPaneGap, top, std::max(0, panesRight - middle - kPaneGap), height);
  m_verticalScrollBar.setGeometry(panesRight, top, kScrollBarWidth, height);
  m_horizontalScrollBar.setGeometry(left, top + height, panesRight - left, barHeight);
  m_verticalScrollBar.show();
  m_horizontalScrollBar.show();
}

// --- painting ---------------------------------------------------------------------------------

void CHierarchyViewBase::paintEvent(QPaintEvent* event) {
  CClientResizableDialog::paintEvent(event);
  m_statisticsPanel.update();
  m_infoStrip.update();
}

// Called through drawStatistics while the panel paints. It takes two passes because the place of a
// value depends on the widest label in its column: the first pass measures, the second draws and
// notes in m_drawn what was drawn and where.
void CHierarchyViewBase::PaintStatistics() {
  m_drawn.clear();
  struct Statistic {
    int group;
    int id;
    uint64_t value;
    // Offsets in pixels from the top left corner of the group: dy for the line, dx for the label
    // and valueDx for the smallest offset the value may have.
    int dy;
    int dx;
    int valueDx;
  };
  const CHierarchyViewStatistics& s = m_statistics;
  std::vector<Statistic> shown;
  if (m_showProjectStatistics) {
    shown.insert(shown.end(), {{kGroupProject, 8431, s.m_adds, 5, 12, 72},
                               {kGroupProject, 8433, s.m_deletes, 20, 12, 72},
                               {kGroupProject, 8445, s.m_moves, 35, 12, 72},
                               {kGroupProject, 8446, s.m_renames, 50, 12, 72},
                               {kGroupProject, 8432, s.m_changedFiles, 5, 144, 224},
                               {kGroupProject, 8444, s.m_modifications, 20, 144, 224}});
  }
  shown.insert(shown.end(), {{kGroupText, 8434, s.m_addedLines, 5, 12, 102},
                             {kGroupText, 8436, s.m_deletedLines, 20, 12, 102},
                             {kGroupText, 8435, s.m_changedLines, 35, 12, 102},
                             {kGroupText, 8438, s.m_movedLines, 50, 12, 102},
                             {kGroupText, 8437, s.m_totalLines, 5, 174, 284},
                             {kGroupImage, 8439, s.m_addedPixels, 5, 12, 102},
                             {kGroupImage, 8441, s.m_deletedPixels, 20, 12, 102},
                             {kGroupImage, 8440, s.m_changedPixels, 35, 12, 102},
                             {kGroupImage, 8442, s.m_movedPixels, 50, 12, 102},
                             {kGroupImage, 8443, s.m_totalPixels, 5, 174, 284}});
  // A column's values start after its widest label in this font, and never
  // before the column's own value offset.
  const QFontMetrics metrics(m_statisticsPanel.font());
  // Group and label offset together identify a column. With dx 12 and a smallest offset of 72, a
  // label 80 pixels wide ends at 12 + 80 + 6 = 98, so all values of that column start at 98. If no
  // label is wider than 40 pixels, the end is 58 and 72 stands.
  std::map<std::pair<int, int>, int> valueDxOfColumn;
  for (const Statistic& statistic : shown) {
    const int labelEnd = statistic.dx + metrics.horizontalAdvance(HierarchyViewQText(statistic.id)) + kLabelValueGap;
    // try_emplace stores the starting offset for the first statistic of a column and leaves the
    // entry alone for later ones, so a width already found is not reset.
    int& valueDx = valueDxOfColumn.try_emplace({statistic.group, statistic.dx}, statistic.valueDx).first->second;
    valueDx = std::max(valueDx, labelEnd);
  }
  const QColor black(0, 0, 0);
  for (const Statistic& statistic : shown) {
    CViewHeaderPanelGroup* found = m_statisticsPanel.FindGroup(statistic.group);
    if (found == nullptr) continue;
    const int x = found->GetRect().left;
    const int y = found->GetRect().top + statistic.dy;
    const int valueX = x + valueDxOfColumn[{statistic.group, statistic.dx}];
    const auto value = static_cast<int64_t>(statistic.value);
    // DrawStatistic can decline, and m_drawn then gets no record for that statistic.
    if (m_statisticsPanel.DrawStatistic(statistic.id, value, y, x + statistic.dx, valueX, black)) {
      m_drawn.push_back({statistic.id, value, y, x + statistic.dx, valueX});
    }
  }
}

// Common last step after selection, expansion or scrolling has changed. update() only queues a
// repaint, so repeated calls within one event are merged; the scroll bars and the command table
// are brought up to date immediately.
void CHierarchyViewBase::RedrawPanes() {
  m_firstPane.update();
  m_secondPane.update();
  UpdateScrollBars();
  // The toolbar follows the selection at once, not at the next idle pass.
  if (CCommandTable* table = GetCommandTarget()) table->UpdateAll();
  update();
}

void CHierarchyViewBase::UpdateTitle() {
  if (!m_titleText.IsEmpty()) setWindowTitle(ToQString(m_titleText));
}

// --- statistics -------------------------------------------------------------------------------

int32_t CHierarchyViewBase::GetResultCount() const { return m_comparisonManager.GetResultCount(); }

// Counts from the results and rows as they are now, so it has to run after the trees are built and
// again if they change.
void CHierarchyViewBase::UpdateStatisticsAndCaptions() {
  ComputeStatistics(m_statistics);
  m_sourceCaptionField.SetText(m_sourceCaption);
  m_targetCaptionField.SetText(m_targetCaption);
  m_statisticsPanel.update();
}

// A deleted result that is marked as moved is counted nowhere, because the added one already
// counts as the move. A move recorded as an add and a delete thus raises m_moves by 1 and leaves
// m_adds and m_deletes alone.
void CHierarchyViewBase::CountResult(const Result& result, CHierarchyViewStatistics& s) const {
  switch (result.m_changeKind) {
    case Result::kAdded:
      ++(result.m_moved != 0 ? s.m_moves : s.m_adds);
      break;
    case Result::kRenamed:
      ++s.m_renames;
      break;
    case Result::kDeleted:
      if (result.m_moved == 0) ++s.m_deletes;
      break;
    case Result::kContentChanged:
      ++s.m_changedFiles;
      break;
    default:
      break;
  }
}

// Adds up lines or pixels of file rows; projects and files that are neither text nor image
// contribute nothing. A deleted row marked as moved is left out because the added row carries the
// amount: a moved file of 40 lines adds 40 to m_movedLines and nothing to m_deletedLines.
void CHierarchyViewBase::CountRowStatistics(const Row& row, CHierarchyViewStatistics& s) const {
  if (row.m_entityKind != Row::kFile) return;
  const bool moved = row.IsMoved();
  if (row.m_contentClass == Row::kText) {
    switch (row.m_rowKind) {
      case Row::RowAdded:
        (moved ? s.m_movedLines : s.m_addedLines) += static_cast<uint64_t>(row.m_lineCount);
        break;
      case Row::RowDeleted:
        if (!moved) s.m_deletedLines += static_cast<uint64_t>(row.m_lineCount);
        break;
      case Row::RowChanged:
      // A renamed file is handled like a changed one, so edits made along with the rename are
      // counted too.
      case Row::RowRenamed:
        s.m_addedLines += static_cast<uint64_t>(row.m_addedLines);
        s.m_changedLines += static_cast<uint64_t>(row.m_changedLines);
        s.m_deletedLines += static_cast<uint64_t>(row.m_deletedLines);
        s.m_movedLines += static_cast<uint64_t>(row.m_movedLines);
        break;
      default:
        break;
    }
  } else if (row.m_contentClass == Row::kImage) {
    switch (row.m_rowKind) {
      case Row::RowAdded:
        (moved ? s.m_movedPixels : s.m_addedPixels) += static_cast<uint64_t>(row.m_pixelCount);
        break;
      case Row::RowDeleted:
        if (!moved) s.m_deletedPixels += static_cast<uint64_t>(row.m_pixelCount);
        break;
      case Row::RowChanged:
      case Row::RowRenamed:
        s.m_addedPixels += static_cast<uint64_t>(row.m_addedPixels);
        s.m_changedPixels += static_cast<uint64_t>(row.m_pixelCount);
        s.m_deletedPixels += static_cast<uint64_t>(row.m_deletedPixels);
        s.m_movedPixels += static_cast<uint64_t>(row.m_movedPixels);
        break;
      default:
        break;
    }
  }
}

// Starts from zero and draws on two sources: the comparison results give the number of changed
// items, the rows of both trees give the lines and pixels. The totals are sums of those counters,
// so they have to be formed last.
void CHierarchyViewBase::ComputeStatistics(CHierarchyViewStatistics& s) const {
  s.Clear();
  // The manager keeps the position of a result walk inside itself, so walking is not const even
  // though no result is altered here. Do not start a second walk inside the loop, as it would move
  // the same position.
  auto& engine = const_cast<CHierarchyComparisonManager&>(m_comparisonManager);
  for (Result* result = engine.GetFirstResult(); result != nullptr; result = engine.GetNextResult()) {
    CountResult(*result, s);
  }
  engine.EndResultIteration();
  // For 3 adds, 1 delete, 2 renames, 1 move and 4 changed files this gives 11.
  s.m_modifications = s.m_adds + s.m_deletes + s.m_renames + s.m_moves + s.m_changedFiles;
  // A std::function and not auto, because the lambda calls itself and so needs a name with a known
  // type.
  std::function<void(const std::vector<std::unique_ptr<Row>>&)> walk = [&](const auto& rows) {
    for (const auto& row : rows) {
      CountRowStatistics(*row, s);
      walk(row->m_children);
    }
  };
  walk(m_displayManager.GetFirstRoots());
  walk(m_displayManager.GetSecondRoots());
  s.m_totalLines = s.m_addedLines + s.m_changedLines + s.m_deletedLines + s.m_movedLines;
  s.m_totalPixels = s.m_addedPixels + s.m_deletedPixels + s.m_changedPixels + s.m_movedPixels;
}

// --- rows, selection and expansion --------------------------------------------------------------

std::vector<Entry*> CHierarchyViewBase::TreeOrder(const CHierarchyViewControl& pane) {
  std::vector<Entry*> order;
  for (int32_t index = 0; index < pane.GetVisibleCount(); ++index) {
    Entry* entry = pane.GetEntryAt(index);
    if (entry != nullptr && entry->m_parent == nullptr) Walk(*entry, order);
  }
  return order;
}

CHierarchyViewControl& CHierarchyViewBase::OtherPane(const CHierarchyViewControl& pane) {
  return &pane == &m_firstPane ? m_secondPane : m_firstPane;
}

// Matches by row number, so it also finds a row that is hidden under a collapsed parent. The pane
// passed in is the one to search, not the one that holds entry.
Entry* CHierarchyViewBase::FindCounterpart(const CHierarchyViewControl& pane, const Entry* entry) const {
  if (entry == nullptr) return nullptr;
  return pane.FindEntry(entry->GetRowNumber());
}

// Matches by position on screen instead of row number, so it needs an entry that is currently
// visible and panes with the same rows expanded. A negative index marks an entry that is not in
// the visible list.
Entry* CHierarchyViewBase::GetCounterpartAtSameIndex(const Entry* entry) const {
  if (entry == nullptr || entry->m_control == nullptr || entry->m_visibleIndex < 0) return nullptr;
  const CHierarchyViewControl& other = entry->m_control == &m_firstPane ? m_secondPane : m_firstPane;
  return other.GetEntryAt(entry->m_visibleIndex);
}

// Selects the matching row in the other pane and shows the details of entry. Selecting entry in
// its own pane is left to the caller. A null entry, or one without a counterpart, passes null on
// to the other pane.
void CHierarchyViewBase::SyncSelection(CHierarchyViewControl& pane, Entry* entry) {
  CHierarchyViewControl& other = OtherPane(pane);
  Entry* counterpart = FindCounterpart(other, entry);
  other.SetSelected(counterpart);
  (void)UpdateInfoStrip(entry);
}

// The pane given here is the one to change. Its visible list is rebuilt afterwards because opening
// or closing an entry shifts the index of every row below it.
void CHierarchyViewBase::SetCounterpartExpanded(CHierarchyViewControl& pane, const Entry* entry, bool expanded) {
  Entry* counterpart = FindCounterpart(pane, entry);
  if (counterpart == nullptr) return;
  if (expanded) {
    pane.ExpandEntry(counterpart, false);
  } else {
    pane.CollapseEntry(counterpart, false);
  }
  pane.RebuildVisibleList();
}

void CHierarchyViewBase::OnRowSelected(CHierarchyViewControl& pane, Entry* entry) {
  // Remembers the pane used last; CanViewFile and ViewFile read it to decide which side to show.
  m_focusPane = &pane;
  SyncSelection(pane, entry);
  update();
}

// The selection is settled in both panes and the command table refreshed before the menu opens, so
// the menu reflects the clicked row. A click beside the rows leaves the selection of this pane as
// it was.
void CHierarchyViewBase::OnRowContextMenu(CHierarchyViewControl& pane, Entry* entry, const QPoint& screenPoint) {
  m_focusPane = &pane;
  if (entry != nullptr) pane.SetSelected(entry);
  SyncSelection(pane, entry);
  RedrawPanes();
  (void)ShowContextMenu(screenPoint);
}

// Shows the details of a row without selecting it in either pane, unlike OnRowSelected.
void CHierarchyViewBase::ShowRowInformation(CHierarchyViewControl& pane, Entry* entry) {
  m_focusPane = &pane;
  (void)UpdateInfoStrip(entry);
  update();
}

// Expects that the pane has already changed its own entry; only the other pane is made to follow.
void CHierarchyViewBase::OnRowExpansionChanged(CHierarchyViewControl& pane, Entry* entry, bool expanded) {
  SetCounterpartExpanded(OtherPane(pane), entry, expanded);
  SyncSelection(pane, pane.GetSelected());
  RedrawPanes();
}

void CHierarchyViewBase::OnRowDoubleClicked(CHierarchyViewControl& pane, Entry* entry) {
  m_focusPane = &pane;
  if (entry == nullptr || entry->m_row == nullptr) return;
  if (entry->m_row->IsProject()) {
    pane.ToggleExpansion(entry);
    // IsExpanded is read after the toggle, so the other pane is given the new state and not the
    // old one.
    OnRowExpansionChanged(pane, entry, entry->IsExpanded());
    return;
  }
  (void)ShowDifferences(entry);
}

// Giving both panes the same top index keeps matching rows level, as long as both have the same
// rows expanded.
void CHierarchyViewBase::OnPaneScrolled(CHierarchyViewControl& pane, Entry* /*topEntry*/) {
  (void)OtherPane(pane).SetTopRowAt(pane.GetTopIndex());
  RedrawPanes();
}

void CHierarchyViewBase::ExpandAll() {
  m_firstPane.ExpandAll();
  m_secondPane.ExpandAll();
  RedrawPanes();
}

void CHierarchyViewBase::CollapseAll() {
  for (CHierarchyViewControl* pane : {&m_firstPane, &m_secondPane}) {
    // Works in this order because the old top row may lie beyond the end of the shortened list.
    // The top level is then opened again, so the tree does not end up fully closed.
    pane->CollapseAll();
    (void)pane->SetTopRowAt(0);
    pane->ExpandTopLevel();
  }
  RedrawPanes();
}

// Brings a row of the first pane and its counterpart into view and selects both. Nothing is
// changed if either is missing, so the panes do not drift apart.
void CHierarchyViewBase::RevealRow(Entry* entry) {
  Entry* counterpart = FindCounterpart(m_secondPane, entry);
  if (entry == nullptr || counterpart == nullptr) return;
  // Opening the parent puts the row itself on the list. A root has no parent and is opened
  // instead.
  m_firstPane.ExpandEntry(entry->m_parent != nullptr ? entry->m_parent : entry, false);
  m_secondPane.ExpandEntry(counterpart->m_parent != nullptr ? counterpart->m_parent : counterpart, false);
  m_firstPane.RebuildVisibleList();
  m_secondPane.RebuildVisibleList();
  // m_visibleIndex must be read after the rebuild, which renumbers the rows. An index of 12 puts
  // row 7 at the top, leaving five rows above the target; an index of 3 gives 0.
  const int32_t top = std::max(0, entry->m_visibleIndex - kRevealMargin);
  (void)m_firstPane.SetTopRowAt(top);
  (void)m_secondPane.SetTopRowAt(top);
  m_firstPane.SetSelected(entry);
  m_secondPane.SetSelected(counterpart);
  (void)UpdateInfoStrip(entry);
  UpdateScrollBars();
  RedrawPanes();
}

bool CHierarchyViewBase::ScrollToRow(int32_t visibleIndex) {
  // Both panes are scrolled before the answers are combined. Writing the calls directly around &&
  // would skip the second pane whenever the first one refused.
  const bool first = m_firstPane.SetTopRowAt(visibleIndex);
  const bool second = m_secondPane.SetTopRowAt(visibleIndex);
  return first && second;
}

void CHierarchyViewBase::SetHorizontalOffset(int32_t pixels) {
  m_firstPane.SetHorizontalOffset(pixels);
  m_secondPane.SetHorizontalOffset(pixels);
}

void CHierarchyViewBase::SelectRowAt(int32_t visibleIndex) {
  (void)m_firstPane.SelectAt(visibleIndex);
  (void)m_secondPane.SelectAt(visibleIndex);
  (void)UpdateInfoStrip(m_firstPane.GetSelected());
}

void CHierarchyViewBase::SetShowLocalState(bool show) { m_displayManager.m_collectLocalStatus = show ? 1 : 0; }

bool CHierarchyViewBase::IsComparableFileRow(const Entry* entry) const {
  if (entry == nullptr || entry->m_row == nullptr) return false;
  const int32_t kind = entry->m_row->m_rowKind;
  // The range test depends on the numeric order of the row kinds, so a kind inserted between
  // RowAdded and RowAbsent becomes eligible here as well.
  return entry->m_row->IsShowable() && !entry->m_row->IsProject() && kind >= Row::RowAdded && kind <= Row::RowAbsent;
}

Entry* CHierarchyViewBase::GetSelectedRow() const {
  return m_mainFrame != nullptr ? m_firstPane.GetSelected() : nullptr;
}

Entry* CHierarchyViewBase::FindNextChangedFile() const {
  const std::vector<Entry*> order = TreeOrder(m_firstPane);
  const auto start = std::find(order.begin(), order.end(), m_firstPane.GetSelected());
  // With no selection, or one that is not in the tree, the search begins at the first entry. It
  // stops at the end of the tree and does not wrap round.
  for (auto it = start == order.end() ? order.begin() : start + 1; it != order.end(); ++it) {
    if (IsComparableFileRow(*it)) return *it;
  }
  return nullptr;
}

Entry* CHierarchyViewBase::FindPreviousChangedFile() const {
  const std::vector<Entry*> order = TreeOrder(m_firstPane);
  const auto start = std::find(order.begin(), order.end(), m_firstPane.GetSelected());
  // Unlike the forward search, this one has no starting point without a selection and finds
  // nothing.
  if (start == order.end()) return nullptr;
  // A reverse iterator made from start refers to the element before it, so the selected row is not
  // returned. With the selection at index 4 the search looks at 3, 2, 1 and 0.
  for (auto it = std::make_reverse_iterator(start); it != order.rend(); ++it) {
    if (IsComparableFileRow(*it)) return *it;
  }
  return nullptr;
}

// An absent row is only the blank side of a pair, so its kind is taken from the row with the same
// key in the other tree. Opposite an added file, for example, it counts as added.
int32_t CHierarchyViewBase::GetEffectiveRowKind(const Entry* entry) const {
  if (entry == nullptr || entry->m_row == nullptr) return 0;
  const Row* row = entry->m_row;
  if (row->m_rowKind != Row::RowAbsent) return row->m_rowKind;
  const Row* other = m_displayManager.FindSecondRow(row->m_rowKey);
  // The second tree is asked first. If it returns the very row being examined, that row belongs to
  // the second tree and its partner is in the first.
  if (other == row) other = m_displayManager.FindFirstRow(row->m_rowKey);
  return other != nullptr ? other->m_rowKind : row->m_rowKind;
}

int32_t CHierarchyViewBase::GetSelectedRowKind() { return GetEffectiveRowKind(GetSelectedRow()); }

// --- rules -------------------------------------------------------------------------------------------

bool CHierarchyViewBase::CanShowDifferences() const {
  const Entry* entry = m_firstPane.GetSelected();
  if (entry == nullptr || entry->m_row == nullptr || entry->m_row->IsProject()) return false;
  // Uses the effective kind, so an absent row in the first pane is judged by what stands opposite
  // it.
  const int32_t kind = GetEffectiveRowKind(entry);
  return kind >= Row::RowAdded && kind <= Row::RowRenamed;
}

bool CHierarchyViewBase::CanViewFile() const {
  const CHierarchyViewControl& pane = m_focusPane != nullptr ? *m_focusPane : m_firstPane;
  const Entry* entry = pane.GetSelected();
  if (entry == nullptr || entry->m_row == nullptr || entry->m_row->IsProject()) return false;
  // Looks at the row's own kind, not the effective one: on the blank side of a pair there is no
  // file to view. The pane used last decides which side is meant.
  const int32_t kind = entry->m_row->m_rowKind;
  if (kind != Row::RowAdded && kind != Row::RowChanged) return false;
  CFileEntity* file = entry->m_row->GetFileEntity(entry->m_row->m_entityId);
  return file != nullptr && file->IsTextByExtension();
}

bool CHierarchyViewBase::CanExpandAll() const {
  // With 10 entries of which 7 are visible something is still collapsed; once all 10 are visible
  // there is nothing left to expand.
  return m_firstPane.GetEntryCount() > 0 && m_firstPane.GetVisibleCount() < m_firstPane.GetEntryCount();
}

bool CHierarchyViewBase::CanCollapseAll() const { return m_firstPane.GetEntryCount() > 0; }

bool CHierarchyViewBase::HasNextChange() const {
  return m_firstPane.GetVisibleCount() > 0 && m_firstPane.NextChange() != nullptr;
}

bool CHierarchyViewBase::HasPreviousChange() const {
  return m_firstPane.GetVisibleCount() > 0 && m_firstPane.PreviousChange() != nullptr;
}

bool CHierarchyViewBase::CanFind() const { return m_firstPane.GetVisibleCount() > 0; }

bool CHierarchyViewBase::CanPublish() const { return m_firstPane.GetVisibleCount() > 0; }

bool CHierarchyViewBase::HasNextChangedFile() { return FindNextChangedFile() != nullptr; }

bool CHierarchyViewBase::HasPreviousChangedFile() { return FindPreviousChangedFile() != nullptr; }

// --- showing files -----------------------------------------------------------------------------------

bool CHierarchyViewBase::VersionsOf(const Entry* entry, CFileEntity** file, CFileVersionEntity** first,
                                    CFileVersionEntity** second) const {
  *file = nullptr;
  *first = nullptr;
  *second = nullptr;
  // The outputs have been set to null by now, so they are defined even on failure. True only
  // promises a file: either version may still be null, and callers that need one have to test it.
  if (entry == nullptr || entry->m_row == nullptr || entry->m_row->m_result == nullptr) return false;
  const Row* row = entry->m_row;
  *file = row->GetFileEntity(row->m_entityId);
  if (*file == nullptr) return false;
  *first = (*file)->FindVersionAtTime(row->m_result->m_replyFirstTime, true);
  *second = (*file)->FindVersionAtTime(row->m_result->m_replySecondTime, false);
  return true;
}

int32_t CHierarchyViewBase::ShowSelectedDifferences() {
  Entry* entry = m_firstPane.GetSelected();
  if (m_mainFrame != nullptr && entry != nullptr && entry->m_row != nullptr) (void)ShowDifferences(entry);
  // The answer is 0 whether or not anything could be shown.
  return 0;
}

// Changed and renamed files are opened as a comparison, while files that exist on one side only
// are opened as a single version. Projects are refused here; OnRowDoubleClicked expands them
// instead.
bool CHierarchyViewBase::ShowDifferences(Entry* entry) {
  if (m_mainFrame == nullptr || entry == nullptr || entry->m_row == nullptr || entry->m_row->IsProject()) {
    return false;
  }
  CFileEntity* file = nullptr;
  CFileVersionEntity* first = nullptr;
  CFileVersionEntity* second = nullptr;
  if (!VersionsOf(entry, &file, &first, &second)) return false;
  switch (entry->m_row->m_rowKind) {
    case Row::RowChanged:
    case Row::RowRenamed:
      // CanShowDifferences judges the selection of the first pane and not entry, so the panes have
      // to be in step before this is called.
      if (!CanShowDifferences()) return false;
      if (m_localMode) return m_mainFrame->CompareWithLocalFile(this, this, file);
      return m_mainFrame->CompareFileVersions(this, this, file, first, second);
    case Row::RowAdded:
    case Row::RowDeleted:
    case Row::RowAbsent:
      // The effective kind is passed on so that an absent row is presented as what its counterpart
      // is, for example as added.
      return m_mainFrame->ViewVersion(this, this, file, second, GetEffectiveRowKind(entry));
    default:
      return false;
  }
}

bool CHierarchyViewBase::ReopenIfRequested() {
  if (!m_reopenRequested) return false;
  // Cleared before the call is posted, so one request reopens once. Posting lets the current
  // handler return before the next window opens.
  m_reopenRequested = false;
  PostToGui(this, [this] { (void)ShowSelectedDifferences(); });
  return true;
}

// Finds the next or previous file for a caller that steps through the changes. The answer is built
// in a local copy, and out and the selection stay untouched unless everything needed is there.
bool CHierarchyViewBase::GetAdjacentFile(bool next, CAdjacentFile* out) {
  if (m_mainFrame == nullptr || out == nullptr) return false;
  Entry* entry = next ? FindNextChangedFile() : FindPreviousChangedFile();
  CFileEntity* file = nullptr;
  CFileVersionEntity* one = nullptr;
  CFileVersionEntity* two = nullptr;
  // VersionsOf also rejects a null entry, which covers the end of the tree, so entry can be used
  // below without another test.
  if (!VersionsOf(entry, &file, &one, &two)) return false;
  CAdjacentFile answer;
  answer.title = entry->m_row->m_name;
  answer.file1 = file;
  answer.file2 = file;
  // In local mode the current version is set against the working file, so the second version is
  // dropped and localPath takes its place.
  if (m_localMode) {
    one = file->GetCurrentVersion(false);
    two = nullptr;
    if (file->ExistsInWorkingFolder()) answer.localPath = file->GetWorkingFilePath();
  }
  CMainFrame::BuildVersionTitles(one, two, answer.caption1, answer.caption2);
  // Puts the earlier check-in first. Versions and captions have to be swapped together, or each
  // caption would describe the other side. In local mode two is null and the order stays.
  if (one != nullptr && two != nullptr && two->checkInTime < one->checkInTime) {
    std::swap(one, two);
    std::swap(answer.caption1, answer.caption2);
  }
  answer.version1 = one;
  answer.version2 = two;
  // The second side may be a version or a local path, but one of them is required, as are the
  // title and both captions.
  if (one == nullptr || (two == nullptr && answer.localPath.IsEmpty()) || answer.title.IsEmpty() ||
      answer.caption1.IsEmpty() || answer.caption2.IsEmpty()) {
    return false;
  }
  *out = answer;
  // Moves the selection only after success. The next call starts from the selection, so this is
  // what makes repeated calls advance.
  RevealRow(entry);
  return true;
}

bool CHierarchyViewBase::ViewFile() {
  if (m_mainFrame == nullptr) return false;
  CHierarchyViewControl& pane = m_focusPane != nullptr ? *m_focusPane : m_firstPane;
  Entry* entry = pane.GetSelected();
  CFileEntity* file = nullptr;
  CFileVersionEntity* first = nullptr;
  CFileVersionEntity* second = nullptr;
  if (!VersionsOf(entry, &file, &first, &second)) return false;
  const bool secondPane = &pane == &m_secondPane;
  CFileVersionEntity* version = nullptr;
  // The present time stays in use for the cases below that show the current version; the others
  // replace it with the time of the side being viewed.
  QVFileTime time = GetCurrentUtcFileTime();
  // In local mode the second pane stands for the file on disk, so its bytes are read and handed
  // over instead of a stored version. A missing, unreadable or empty file ends in false.
  if (m_localMode && secondPane) {
    const CCoreString path = file->GetWorkingFilePath();
    const QFileInfo info(ToQString(path));
    if (path.IsEmpty() || !info.exists()) return false;
    // The limit is checked before anything is read: a huge local file
    // would otherwise be read whole into memory.
    if (info.size() > CTextFileManager::kMaxTextBytes) {
      (void)m_mainFrame->ShowMessage(this, FromQString(HierarchyViewFormat(8788, {ToQString(file->name)}), false),
                                     kMbIconError);
      return false;
    }
    std::vector<uint8_t> bytes;
    if (PlatformReadWholeFile(info.absoluteFilePath().toStdString(), &bytes) != PlatformFileResult::kOk ||
        bytes.empty()) {
      return false;
    }
    return m_mainFrame->ViewBufferInShell(bytes.data(), static_cast<int64_t>(bytes.size()), file->name);
  }
  if (m_localMode) {
    version = file->GetCurrentVersion(false);
  } else {
    switch (entry->m_row->m_rowKind) {
      case Row::RowAdded:
      case Row::RowChanged:
      case Row::RowAbsent:
        version = secondPane ? second : first;
        time = secondPane ? entry->m_row->m_result->m_replySecondTime : entry->m_row->m_result->m_replyFirstTime;
        break;
      // A deleted row shows the file's current version, whichever pane it was picked in.
      case Row::RowDeleted:
        version = file->GetCurrentVersion(false);
        break;
      default:
        return false;
    }
  }
  if (version == nullptr) return false;
  return m_mainFrame->ViewFileVersion(file, version, time);
}

void CHierarchyViewBase::DetermineShowableResults() {
  for (Result* result = m_comparisonManager.GetFirstResult(); result != nullptr;
       result = m_comparisonManager.GetNextResult()) {
    DetermineShowable(*result);
  }
  // Closes the walk that GetFirstResult opened; ComputeStatistics uses the same walk later.
  m_comparisonManager.EndResultIteration();
}

// Sets m_showable on file results whose content can be displayed, and leaves the flag alone when
// any test fails. Needs the data manager in place and m_localMode already decided.
void CHierarchyViewBase::DetermineShowable(Result& result) {
  if (result.m_itemType != Result::kFile || m_displayManager.m_dataManager == nullptr) return;
  const int64_t id = result.GetEntityId();
  CFileEntity* file = m_displayManager.m_dataManager->FindFileInDatabaseById(result.m_databaseId, id);
  if (file == nullptr) return;
  // After the build this asks nothing more of the server.
  m_displayManager.RefreshVersionsOnce(file);
  const bool local = m_localMode;
  if (result.IsFileAdd() || result.IsDelete()) {
    // Added and deleted files are not marked in local mode.
    if (local) return;
    CFileVersionEntity* version = file->FindVersionAtTime(result.m_replySecondTime, false);
    if (version != nullptr && (IsTextVersion(version) || IsImageVersion(version))) result.m_showable = 1;
    return;
  }
  if (!result.IsRename() && !result.IsContentChange()) return;
  if (!local) {
    CFileVersionEntity* one = file->FindVersionAtTime(result.m_replyFirstTime, false);
    CFileVersionEntity* two = file->FindVersionAtTime(result.m_replySecondTime, false);
    // Both times can lead to the same version, and then there is nothing to compare.
    if (one == nullptr || two == nullptr || one == two) return;
    // Both sides have to be of the same sort; a file that went from text to image is not marked.
    // The text tests come first and spare the loading of images for text files.
    if ((IsTextVersion(one) && IsTextVersion(two)) || (IsImageVersion(one) && IsImageVersion(two))) {
      result.m_showable = 1;
    }
    return;
  }
  CFileVersionEntity* current = file->GetCurrentVersion(false);
  const auto* client = dynamic_cast<const CClientHierarchyComparisonResultEntry*>(&result);
  // A path carried by the client result takes precedence over the file's working path.
  CCoreString path = client != nullptr && !client->m_text.IsEmpty() ? client->m_text : file->GetWorkingFilePath();
  // The match test comes last, after the cheaper reasons to stop: no current version, no path or
  // no file on disk. A local copy equal to the current version has no differences to show.
  if (current == nullptr || path.IsEmpty() || !QFileInfo::exists(ToQString(path)) || file->LocalCopyMatches(current)) {
    return;
  }
  if (IsTextVersion(current)) {
    CReadOnlyTextFileManager text;
    const TextFileReadResult read = text.Open(path);
    // kNoText is accepted next to kOk, so a file that was read but gave no text still counts as
    // showable.
    if (read == TextFileReadResult::kOk || read == TextFileReadResult::kNoText) result.m_showable = 1;
    return;
  }
  CCoreImage image;
  if (IsImageVersion(current) && LoadImageFile(image, path)) result.m_showable = 1;
}

// --- information strip -----------------------------------------------------------------------------

CCoreString CHierarchyViewBase::GetDateText(const Entry* entry) const {
  const auto* result = entry != nullptr ? ClientResult(entry->m_row) : nullptr;
  if (result == nullptr || m_displayManager.m_dataManager == nullptr) return CCoreString();
  return FormatFileTimeText(result->m_changeTime, true, true);
}

CCoreString CHierarchyViewBase::GetUserText(const Entry* entry) const {
  CDataManager* manager = m_displayManager.m_dataManager;
  if (entry == nullptr || entry->m_row == nullptr || entry->m_row->m_result == nullptr || manager == nullptr) {
    return CCoreString();
  }
  const Row* row = entry->m_row;
  const Result& result = *row->m_result;
  // -1 stands for no user found and gives an empty text at the end. Each kind of row keeps its
  // user elsewhere: in the item itself, in the version at the second time or in the matching
  // rename record.
  int64_t user = -1;
  if (row->IsProject()) {
    CProjectEntity* project = manager->FindProjectInDatabaseById(result.m_databaseId, row->m_entityId);
    if (project == nullptr) return CCoreString();
    if (row->m_rowKind == Row::RowDeleted) {
      user = project->deletingUserId;
    } else if (row->m_rowKind == Row::RowRenamed) {
      const CRenameDataEntity* rename = project->FindRenameRecord(row->m_renamedFromId);
      if (rename != nullptr) user = rename->secondId;
    } else {
      user = project->GetCreatorId();
    }
  } else {
    CFileEntity* file = row->GetFileEntity(row->m_entityId);
    if (file == nullptr) return CCoreString();
    if (row->m_rowKind == Row::RowDeleted) {
      user = file->secondUserId;
    } else if (row->m_rowKind == Row::RowChanged) {
      const CFileVersionEntity* version = file->FindVersionAtTime(result.m_replySecondTime, false);
      if (version != nullptr) user = version->creatorId;
    } else if (row->m_rowKind == Row::RowRenamed) {
      const CRenameDataEntity* rename = file->FindRenameRecord(row->m_renamedFromId);
      if (rename != nullptr) user = rename->secondId;
    } else {
      user = file->creatorId;
    }
  }
  if (user == -1) return CCoreString();
  return manager->GetUserDisplayNameInDatabase(result.m_databaseId, user);
}

CCoreString CHierarchyViewBase::GetParentPath(const Entry* entry) const {
  CDataManager* manager = m_displayManager.m_dataManager;
  if (entry == nullptr || entry->m_row == nullptr || entry->m_row->m_result == nullptr || manager == nullptr) {
    return CCoreString();
  }
  const Row* row = entry->m_row;
  const int64_t databaseId = row->m_result->m_databaseId;
  CProjectEntity* parent = nullptr;
  if (row->IsProject()) {
    CProjectEntity* project = manager->FindProjectInDatabaseById(databaseId, row->m_entityId);
    parent = project != nullptr ? project->parent : nullptr;
  } else {
    CFileEntity* file = row->GetFileEntity(row->m_entityId);
    parent = file != nullptr ? file->project : nullptr;
  }
  CDatabaseInterface* database = manager->FindDatabaseInterface(databaseId);
  // The parent's own interface is the fallback when the manager does not know the database id.
  if (database == nullptr && parent != nullptr) database = parent->databaseInterface;
  if (database == nullptr || parent == nullptr) return CCoreString();
  const QString name = ToQString(database->GetName());
  const QString path = ToQString(parent->GetFullPath());
  // Both parts are required, so that no path with a bare leading or trailing backslash is made
  // from a missing name.
  if (name.isEmpty() || path.isEmpty()) return CCoreString();
  return FromQString(name + QStringLiteral("\\") + path, false);
}

bool CHierarchyViewBase::AddParentLine(const Entry* entry) {
  const CCoreString path = GetParentPath(entry);
  if (path.IsEmpty()) return false;
  m_infoStrip.AddLine(HierarchyViewFormat(8484, {ToQString(path)}), false);
  return true;
}

// Fills the strip for one row and tells whether it holds anything. Old lines are cleared first, so
// a false answer after that point leaves the strip empty and not showing the previous row.
bool CHierarchyViewBase::UpdateInfoStrip(const Entry* entry) {
  if (m_displayManager.m_dataManager == nullptr) return false;
  m_infoStrip.ClearLines();
  if (entry == nullptr || entry->m_row == nullptr) return false;
  const Row* row = entry->m_row;
  const QString name = ToQString(row->m_name);
  const auto dateAndUser = [&] {
    m_infoStrip.AddLine(HierarchyViewFormat(8475, {ToQString(GetDateText(entry))}), false);
    m_infoStrip.AddLine(HierarchyViewFormat(8491, {ToQString(GetUserText(entry))}), false);
  };
  const auto versionText = [](const CFileVersionEntity* version) {
    QString text = QString::number(version->versionNumber);
    if (!version->comment.IsEmpty()) text += HierarchyViewFormat(8462, {ToQString(version->comment)});
    return text;
  };
  const bool moved = row->IsMoved();
  switch (row->m_rowKind) {
    case Row::RowUnchanged:
      return false;
    case Row::RowAdded:
      // One of four messages is chosen by project or file and by moved or not: a moved file takes
      // 8449, a plain added project 8452. The deleted case below works the same way.
      m_infoStrip.AddLine(HierarchyViewFormat(row->IsProject() ? (moved ? 8451 : 8452) : (moved ? 8449 : 8450), {name}),
                          false);
      (void)AddParentLine(entry);
      dateAndUser();
      return true;
    case Row::RowDeleted:
      m_infoStrip.AddLine(HierarchyViewFormat(row->IsProject() ? (moved ? 8478 : 8479) : (moved ? 8476 : 8477), {name}),
                          false);
      (void)AddParentLine(entry);
      dateAndUser();
      return true;
    case Row::RowRenamed: {
      // The row's own name is that of one side only, so both names are looked up by key in the two
      // trees. A side without a row gives an empty name.
      const Row* first = m_displayManager.FindFirstRow(row->m_rowKey);
      const Row* second = m_displayManager.FindSecondRow(row->m_rowKey);
      m_infoStrip.AddLine(HierarchyViewFormat(row->IsProject() ? 8489 : 8486, {name}), false);
      (void)AddParentLine(entry);
      m_infoStrip.AddLine(HierarchyViewFormat(8488, {first != nullptr ? ToQString(first->m_name) : QString()}), false);
      m_infoStrip.AddLine(HierarchyViewFormat(8487, {second != nullptr ? ToQString(second->m_name) : QString()}),
                          false);
      dateAndUser();
      return true;
    }
    case Row::RowChanged: {
      if (row->IsProject()) return false;
      CFileEntity* file = nullptr;
      CFileVersionEntity* one = nullptr;
      CFileVersionEntity* two = nullptr;
      if (!VersionsOf(entry, &file, &one, &two)) return false;
      // In local mode only the current stored version is described, because the other side is a
      // working file without a version number.
      if (m_localMode) {
        CFileVersionEntity* current = file->GetCurrentVersion(false);
        if (current == nullptr) return false;
        m_infoStrip.AddLine(HierarchyViewFormat(row->m_missing != 0 ? 8483 : 8453, {name}), false);
        (void)AddParentLine(entry);
        m_infoStrip.AddLine(HierarchyViewFormat(8459, {versionText(current)}), false);
        m_infoStrip.AddLine(HierarchyViewQText(8461), false);
        m_infoStrip.AddLine(HierarchyViewFormat(8475, {ToQString(FormatFileTimeText(current->checkInTime, true, true))}),
                            false);
        m_infoStrip.AddLine(HierarchyViewFormat(8491, {ToQString(GetUserText(entry))}), false);
        if (m_displayManager.m_collectLocalStatus != 0) {
          int32_t state = 0;
          // The flags can be set together, and the first match wins: a row that is both stale and
          // missing reports 8458, not 8456. If none is set, no line is added.
          if (row->m_renegade != 0) {
            state = 8457;
          } else if (row->m_stale != 0) {
            state = 8458;
          } else if (row->m_missing != 0) {
            state = 8456;
          } else if (row->m_checkedOut != 0) {
            state = 8455;
          }
          // Of the four states only 8455 passes false as the second argument.
          if (state != 0) m_infoStrip.AddLine(HierarchyViewFormat(8454, {HierarchyViewQText(state)}), state != 8455);
        }
        return true;
      }
      if (one == nullptr || two == nullptr) return false;
      m_infoStrip.AddLine(HierarchyViewFormat(8453, {name}), false);
      (void)AddParentLine(entry);
      m_infoStrip.AddLine(HierarchyViewFormat(8459, {versionText(one)}), false);
      m_infoStrip.AddLine(HierarchyViewFormat(8460, {versionText(two)}), false);
      m_infoStrip.AddLine(HierarchyViewFormat(8475, {ToQString(FormatFileTimeText(two->checkInTime, true, true))}),
                          false);
      m_infoStrip.AddLine(HierarchyViewFormat(8491, {ToQString(GetUserText(entry))}), false);
      return true;
    }
    case Row::RowAbsent: {
      // An absent row has no details of its own, so those of the row beside it are shown. Testing
      // that the opposite row is not absent too keeps the call from bouncing between the panes.
      const Entry* opposite = GetCounterpartAtSameIndex(entry);
      return opposite != nullptr && opposite->m_row != nullptr && opposite->m_row->m_rowKind != Row::RowAbsent &&
             UpdateInfoStrip(opposite);
    }
    default:
      return false;
  }
}

void CHierarchyViewBase::RefreshInfoStrip() {
  if (m_firstPane.GetSelected() != nullptr) (void)UpdateInfoStrip(m_firstPane.GetSelected());
}

// --- find and report ------------------------------------------------------------------------------

void CHierarchyViewBase::RunFind() {
  if (m_mainFrame == nullptr) return;
  CHierarchyViewFindDialog dialog(this, &m_firstPane, m_mainFrame);
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  // The dialog works on the first pane, so whatever it changed there is drawn once it has closed.
  RedrawPanes();
}

void CHierarchyViewBase::PublishToPdf() {
  if (m_mainFrame == nullptr) return;
  // The project's name is taken as it was at the second time, which matters if it was renamed;
  // without a project the window title serves.
  const std::string name = m_project != nullptr ? ToQString(m_project->GetNameAtTime(m_secondTime)).toStdString()
                                                : ToQString(m_titleText).toStdString();
  (void)PublishProjectChangesToPdf(m_mainFrame, this, this, name);
}

// Copies captions, counters and both trees into the report data. It returns false for an empty
// first pane before out is touched; otherwise the earlier content of out is discarded.
bool CHierarchyViewBase::Snapshot(CReportTreeData* out) {
  if (m_firstPane.GetEntryCount() == 0) return false;
  *out = CReportTreeData();
  if (m_project != nullptr) out->projectName = ToQString(m_project->GetNameAtTime(m_secondTime)).toStdString();
  out->sourceCaption = ToQString(m_sourceCaption).toStdString();
  out->targetCaption = ToQString(m_targetCaption).toStdString();
  const CHierarchyViewStatistics& s = m_statistics;
  out->adds = static_cast<int64_t>(s.m_adds);
  out->deletes = static_cast<int64_t>(s.m_deletes);
  out->moves = static_cast<int64_t>(s.m_moves);
  out->renames = static_cast<int64_t>(s.m_renames);
  out->changedFiles = static_cast<int64_t>(s.m_changedFiles);
  out->modifications = static_cast<int64_t>(s.m_modifications);
  out->addedLines = static_cast<int64_t>(s.m_addedLines);
  out->deletedLines = static_cast<int64_t>(s.m_deletedLines);
  out->changedLines = static_cast<int64_t>(s.m_changedLines);
  out->movedLines = static_cast<int64_t>(s.m_movedLines);
  out->totalLinesInvolved = static_cast<int64_t>(s.m_totalLines);
  out->addedPixels = static_cast<int64_t>(s.m_addedPixels);
  out->deletedPixels = static_cast<int64_t>(s.m_deletedPixels);
  out->changedPixels = static_cast<int64_t>(s.m_changedPixels);
  out->movedPixels = static_cast<int64_t>(s.m_movedPixels);
  out->totalPixelsInvolved = static_cast<int64_t>(s.m_totalPixels);
  out->mode = m_localMode ? 1 : 0;
  out->timeA = m_firstTime;
  out->timeB = m_secondTime;
  const auto rowsOf = [](const CHierarchyViewControl& pane, std::vector<CReportTreeRow>& rows) {
    // TreeOrder includes collapsed rows, so the copy does not depend on what happens to be
    // expanded on screen.
    for (Entry* entry : TreeOrder(pane)) {
      const Row* row = entry->m_row;
      if (row == nullptr) continue;
      CReportTreeRow shown;
      shown.displayName = ToQString(row->m_name).toStdString();
      shown.depth = entry->m_depth;
      shown.kind = row->m_rowKind;
      shown.comparisonKind = row->GetChangeKind();
      // The moved mark is kept for added and deleted rows only; a changed or renamed row is
      // reported as not moved.
      shown.moved = (row->m_rowKind == Row::RowAdded || row->m_rowKind == Row::RowDeleted) && row->IsMoved();
      shown.isFile = !row->IsProject();
      shown.showsName = !entry->IsPlaceholder();
      shown.itemId = row->m_rowKey;
      shown.fileId = row->m_entityId;
      shown.fileName = shown.displayName;
      shown.hasComparisonData = row->m_result != nullptr;
      shown.file = shown.isFile ? row->GetFileEntity(row->m_entityId) : nullptr;
      rows.push_back(std::move(shown));
    }
  };
  rowsOf(m_firstPane, out->leftRows);
  rowsOf(m_secondPane, out->rightRows);
  return true;
}

// --- keys, mouse and scrolling ------------------------------------------------------------------

int32_t CHierarchyViewBase::PageRows() const {
  // Whole rows that fit into the pane less 10 pixels: a height of 388 with rows of 18 gives 378 /
  // 18 = 21. The clamps avoid a division by zero and a page of no rows before the pane has its
  // size.
  return std::max(1, (m_firstPane.height() - 10) / std::max(1, m_firstPane.m_rowHeight));
}

// Single route by which scroll bar and wheel set the top row, so both panes get the same clamped
// value.
void CHierarchyViewBase::ScrollVerticallyTo(int32_t top) {
  const int32_t count = m_firstPane.GetVisibleCount();
  if (count == 0) return;
  // Moving past the end leaves the second-to-last row at the top.
  top = std::clamp(top, 0, std::max(0, count - 2));
  (void)m_firstPane.SetTopRowAt(top);
  (void)m_secondPane.SetTopRowAt(top);
  RedrawPanes();
}

void CHierarchyViewBase::OnVerticalScroll(int action) {
  if (!IsConnectedToServer()) return;
  const int32_t top = m_firstPane.GetTopIndex();
  // One row less than a full page, so the last row seen becomes the first one after paging: 21
  // rows on a page move the top by 20.
  const int32_t page = PageRows() - 1;
  const int32_t last = m_firstPane.GetVisibleCount() - 1;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      ScrollVerticallyTo(top - 1);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      ScrollVerticallyTo(top + 1);
      break;
    case QAbstractSlider::SliderPageStepSub:
      ScrollVerticallyTo(std::max(0, top - page));
      break;
    case QAbstractSlider::SliderPageStepAdd:
      ScrollVerticallyTo(top + page);
      break;
    case QAbstractSlider::SliderToMinimum:
      ScrollVerticallyTo(0);
      SelectRowAt(0);
      break;
    case QAbstractSlider::SliderToMaximum:
      // The last page is filled to its end: with 100 rows and 21 to a page, the top becomes 99 -
      // 21 + 1 = 79 and rows 79 to 99 are shown.
      ScrollVerticallyTo(std::max(0, last - PageRows() + 1));
      SelectRowAt(last);
      break;
    case QAbstractSlider::SliderMove:
      // Qt sends actionTriggered before the bar's value is updated, so the position of the slider
      // is read and not value().
      ScrollVerticallyTo(std::min(m_verticalScrollBar.sliderPosition(), std::max(0, last)));
      break;
    default:
      return;
  }
  RedrawPanes();
}

void CHierarchyViewBase::OnHorizontalScroll(int action) {
  if (!IsConnectedToServer()) return;
  const int32_t offset = m_firstPane.GetHorizontalOffset();
  const int32_t width = m_firstPane.GetContentWidth();
  int32_t next = offset;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      next = std::max(0, offset - kLineStep);
      break;
    case QAbstractSlider::SliderPageStepSub:
      next = std::max(0, offset - kPageStep);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      // A step that would reach or pass the content width is dropped, not shortened: at offset 470
      // of 500, a page step of 40 would give 510, so the offset stays at 470.
      if (offset + kLineStep < width) next = offset + kLineStep;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      if (offset + kPageStep < width) next = offset + kPageStep;
      break;
    case QAbstractSlider::SliderMove:
      if (m_firstPane.GetVisibleCount() > 0) next = m_horizontalScrollBar.sliderPosition();
      break;
    // Jumps to either end have no handling sideways and leave the offset alone.
    default:
      return;
  }
  SetHorizontalOffset(std::min(next, width));
  RedrawPanes();
}

// Copies the state of the first pane to the bars and does not scroll anything. The blockers keep
// the bars from emitting signals meanwhile and release them when the function ends.
void CHierarchyViewBase::UpdateScrollBars() {
  const QSignalBlocker vertical(&m_verticalScrollBar);
  const QSignalBlocker horizontal(&m_horizontalScrollBar);
  m_verticalScrollBar.setRange(0, std::max(0, m_firstPane.GetVisibleCount()));
  m_verticalScrollBar.setPageStep(PageRows());
  m_verticalScrollBar.setValue(m_firstPane.GetTopIndex());
  m_horizontalScrollBar.setRange(0, std::max(0, m_firstPane.GetContentWidth()));
  m_horizontalScrollBar.setValue(m_firstPane.GetHorizontalOffset());
}

// Shared by the dialog and the panes. True means the key is used up; false lets keyPressEvent pass
// it to the base class. A command key returns what Execute answers.
bool CHierarchyViewBase::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  CCommandTable* table = GetCommandTarget();
  if (modifiers == Qt::ControlModifier) {
    const int command = key == Qt::Key_D   ? kCommandShowDifferences
                        : key == Qt::Key_F ? kCommandFind
                        : key == Qt::Key_N ? kCommandNextChange
                        : key == Qt::Key_P ? kCommandPreviousChange
                                           : 0;
    if (command != 0) return table != nullptr && table->Execute(command);
  }
  // The keypad modifier is let through because Qt can attach it to arrow and paging keys. Any
  // other combination is left to the base class.
  if (modifiers != Qt::NoModifier && modifiers != Qt::KeypadModifier) return false;
  switch (key) {
    case Qt::Key_F8:
      return table != nullptr && table->Execute(kCommandNextChange);
    case Qt::Key_F7:
      return table != nullptr && table->Execute(kCommandPreviousChange);
    case Qt::Key_PageUp:
      OnVerticalScroll(QAbstractSlider::SliderPageStepSub);
      return true;
    case Qt::Key_PageDown:
      OnVerticalScroll(QAbstractSlider::SliderPageStepAdd);
      return true;
    case Qt::Key_Home:
      OnVerticalScroll(QAbstractSlider::SliderToMinimum);
      return true;
    case Qt::Key_End:
      OnVerticalScroll(QAbstractSlider::SliderToMaximum);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: {
      // Arrow keys are used up even without a connection, so the base class does not act on them.
      if (!IsConnectedToServer()) return true;
      m_focusPane = &m_firstPane;
      m_firstPane.setFocus();
      const int32_t delta = key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1;
      // The first pane moves its own selection and scrolls if needed; the second then takes over
      // the matching row and the same top index. Left and up both go back one row, right and down
      // go forward one.
      m_firstPane.MoveSelection(delta);
      SyncSelection(m_firstPane, m_firstPane.GetSelected());
      (void)m_secondPane.SetTopRowAt(m_firstPane.GetTopIndex());
      UpdateScrollBars();
      RedrawPanes();
      return true;
    }
    default:
      return false;
  }
}

void CHierarchyViewBase::keyPressEvent(QKeyEvent* event) {
  if (HandleKey(event->key(), event->modifiers())) return;
  CClientResizableDialog::keyPressEvent(event);
}

void CHierarchyViewBase::OnPaneKeyDown(CHierarchyViewControl& /*pane*/, int key, Qt::KeyboardModifiers modifiers) {
  (void)HandleKey(key, modifiers);
}

void CHierarchyViewBase::OnPaneWheel(CHierarchyViewControl& pane, int angleDeltaY) {
  if (!IsConnectedToServer() || angleDeltaY == 0) return;
  m_focusPane = &pane;
  const int32_t top = m_firstPane.GetTopIndex();
  // Only the sign of the turn counts, so each event moves five rows however large its delta. From
  // row 3, turning down leads to 8 and turning up stops at 0.
  ScrollVerticallyTo(angleDeltaY < 0 ? top + kWheelRows : std::max(0, top - kWheelRows));
  UpdateScrollBars();
}

void CHierarchyViewBase::wheelEvent(QWheelEvent* event) {
  // Pane geometries are relative to this dialog, as is the event position, so they can be compared
  // directly. A wheel turn outside both panes is dropped.
  CHierarchyViewControl* pane = PaneAtPoint(event->position().toPoint());
  if (pane != nullptr) OnPaneWheel(*pane, event->angleDelta().y());
}

CHierarchyViewControl* CHierarchyViewBase::PaneAtPoint(const QPoint& point) {
  if (m_firstPane.geometry().contains(point)) return &m_firstPane;
  if (m_secondPane.geometry().contains(point)) return &m_secondPane;
  return nullptr;
}

void CHierarchyViewBase::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // A left press on the resize grip is taken here and must not reach the base class as an ordinary
  // click.
  if (event->button() == Qt::LeftButton && ForwardLButtonDownToGrip(event->modifiers(), point.x(), point.y())) return;
  CClientResizableDialog::mousePressEvent(event);
}

void CHierarchyViewBase::OnPaneLeftButtonDown(CHierarchyViewControl& pane, const QPoint& point) {
  if (!IsConnectedToServer()) return;
  m_focusPane = &pane;
  pane.setFocus();
  // The point arrives in dialog coordinates and has to be converted to those of the pane. The
  // other button handlers below do the same.
  pane.OnMouseDown(pane.mapFrom(this, point));
  RedrawPanes();
}

void CHierarchyViewBase::OnPaneLeftButtonUp(CHierarchyViewControl& pane, const QPoint& point) {
  if (!IsConnectedToServer()) return;
  pane.OnMouseUp(pane.mapFrom(this, point));
  RedrawPanes();
}

void CHierarchyViewBase::OnPaneLeftButtonDoubleClick(CHierarchyViewControl& pane, const QPoint& point) {
  if (!IsConnectedToServer()) return;
  m_focusPane = &pane;
  pane.OnDoubleClick(pane.mapFrom(this, point));
  RedrawPanes();
}

void CHierarchyViewBase::OnPaneRightButtonDown(CHierarchyViewControl& pane, const QPoint& point) {
  if (!IsConnectedToServer()) return;
  m_focusPane = &pane;
  pane.OnRightButtonDown(pane.mapFrom(this, point));
  RedrawPanes();
}

// --- placement ---------------------------------------------------------------------------------

void CHierarchyViewBase::SavePlacementTo(int32_t option) {
  if (m_mainFrame == nullptr || !m_initialised) return;
  // geometry() leaves out the window frame, just as setGeometry does when the placement is
  // restored, so the window does not creep by the width of its border each time.
  const QRect frame = geometry();
  (void)m_mainFrame->SetClientWindowPosition(option, frame.left(), frame.top(), frame.width(), frame.height());
}

// Uses the stored placement if the frame has one for this option; otherwise the current position
// is kept.
void CHierarchyViewBase::RestorePlacementFrom(int32_t option) {
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  if (m_mainFrame != nullptr && m_mainFrame->GetClientWindowPosition(option, left, top, w, h)) {
    setGeometry(left, top, w, h);
    return;
  }
  // Qt sends no resize event for an unchanged size, so one pixel is added to make the layout run.
  resize(width() + 1, height());
}
