/*
 * Shows the entries of a block comparison one at a time in a single text pane, with an information
 * panel, a tool bar and two scroll bars. OnInitDialog needs the owner frame and the manager to be
 * set; it builds the controls and calls ShowEntry, which binds the pane to the entry's display.
 * Commands, keys, the wheel and the bars change the top row or left column, and Redraw then writes
 * the position back to the bars. The changes-only and line-detail flags belong to the window and
 * are copied to both the pane and the entry's display, which have to agree. The magnification
 * strip is closed before most actions that move or replace the text.
 */
#include "client/textcompare/BlockComparisonView.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>

#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/textcompare/FileComparisonFindTextDialog.h"
#include "client/textcompare/TextComparePictures.h"
#include "client/textcompare/TextCompareStrings.h"
#include "foundation/CoreTime.h"
#include "foundation/Options.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

// Names the stored window position; saving and restoring have to use the same number.
constexpr int32_t kPlacementOption = 87;
// Names the stored tool bar layout, written by OnCloseWindow and read by CreateWindowToolBar.
constexpr int kLayoutKey = 12;
constexpr int kToolBar = 7001;
// The first of three consecutive picture ids; the tool bar also takes the two that follow.
constexpr int kToolBarStrip = kBlockToolBarNormal;
constexpr int kBarWidth = 18;

QString Text(int32_t id) { return ToQString(TextCompareText(id)); }

}  // namespace

// --- find view --------------------------------------------------------------------------------

CBlockComparisonFindView::CBlockComparisonFindView(CBlockComparisonView* window)
    : CFileComparisonViewBase(nullptr, 4048), m_window(window) {}

// FindText hands this view to the find dialog, so a hit arrives here and is highlighted in the
// window's pane, scrolled into view if needed.
bool CBlockComparisonFindView::SelectTextRange(int32_t row, int32_t column, int32_t length) {
  return m_window->SelectTextRange(row, column, length, true);
}

void CBlockComparisonFindView::RefreshPanes() { m_window->TextView().update(); }

bool CBlockComparisonFindView::IsConnected() const { return m_window->IsConnected(); }

// --- magnification strip ------------------------------------------------------------------------

CBlockComparisonMagViewManager::CBlockComparisonMagViewManager(CBlockComparisonView* window)
    : CFileMagViewManager(window), m_window(window) {}

// The pane number is ignored because the window has a single pane.
void CBlockComparisonMagViewManager::ActivatePane(int32_t /*pane*/) {
  m_window->TextView().ClearSelection();
  m_window->TextView().ResetFindState();
}

void CBlockComparisonMagViewManager::SelectInPane(int32_t row, int32_t column, int32_t count) {
  (void)m_window->SelectTextRange(row, column, count, true);
}

// The selection goes first; CloseMagnificationView then hides the strip and brings the title up to
// date.
void CBlockComparisonMagViewManager::CloseView() {
  m_window->TextView().ClearSelection();
  m_window->CloseMagnificationView();
}

// --- window -----------------------------------------------------------------------------------

CBlockComparisonView::CBlockComparisonView(QWidget* parent)
    : CClientResizableDialog(parent, kTemplateId),
      m_textView(this, this),
      m_hScroll(Qt::Horizontal, this),
      m_vScroll(Qt::Vertical, this),
      m_findView(this),
      m_magManager(this),
      m_autoScroll(this, [this] { DragTo(m_ptDrag); }) {
  // The pane reports its mouse events to this window, and the auto-scroll timer repeats DragTo
  // with the last drag point, so a selection keeps growing while the mouse is held still outside
  // the pane.
  SetTemplateSize(400, 260);
  m_textView.SetPane(kSecondPane);
  (void)m_magManager.AttachFirstControl(&m_textView);
  m_hScroll.setObjectName(QString::number(kHorzScrollId));
  m_vScroll.setObjectName(QString::number(kVertScrollId));
  // The panel calls back for its contents, so changing the entry only needs a repaint of the
  // panel.
  m_infoPanel.drawStatistics = [this] { FillInfoPanel(); };
  m_autoScroll.SetPeriod(kAutoScrollMs);
  connect(&m_vScroll, &QScrollBar::actionTriggered, this, [this](int action) { OnVerticalScroll(action); });
  connect(&m_hScroll, &QScrollBar::actionTriggered, this, [this](int action) { OnHorizontalScroll(action); });
}

CBlockComparisonView::~CBlockComparisonView() {
  // The timer's callback uses the pane, the strip points at the pane, and the pane points at the
  // current entry's display. These links are cut before the members are destroyed. The owner's
  // accelerators are put back only if OnInitDialog switched them off.
  m_autoScroll.Disable();
  (void)m_magManager.AttachFirstControl(nullptr);
  m_textView.EnableTooltips(false);
  m_textView.SetDisplayManager(nullptr);
  if (m_pOwner != nullptr && m_bOwnerFlagTaken) m_pOwner->SetAcceleratorsEnabled(m_bSavedOwnerFlag);
}

void CBlockComparisonView::CloseMagnificationView() {
  // Does nothing while the strip is hidden, so callers needn't ask first.
  if (!m_magManager.IsShown()) return;
  (void)m_magManager.Hide();
  // Comes after Hide, because the title's suffix depends on whether the strip is shown.
  UpdateWindowTitle();
  m_textView.update();
}

bool CBlockComparisonView::IsConnected() const { return m_pOwner != nullptr && m_pOwner->IsConnected(); }

CFileViewControl* CBlockComparisonView::GetActivePaneControl() const {
  // The base asks for an active and a left pane; with one pane both answers are the same control.
  // The cast is needed because the method is const but the result isn't.
  return const_cast<CFileViewControl*>(&m_textView);
}

CFileViewControl* CBlockComparisonView::GetLeftPaneControl() const {
  return const_cast<CFileViewControl*>(&m_textView);
}

// Without an owner or a manager the window stays bare, with no commands, tool bar or entry.
// Contribution mode opens on the last entry, the other mode on the first.
bool CBlockComparisonView::OnInitDialog() {
  if (m_pOwner != nullptr && GetOwnerFrame() == nullptr) SetOwnerFrame(m_pOwner);
  const bool result = CClientResizableDialog::OnInitDialog();
  if (m_pOwner == nullptr || m_pManager == nullptr) return result;
  // The flag is saved once. A second pass would read the value already switched off here, and the
  // destructor would then leave the owner's accelerators off for good.
  if (!m_bOwnerFlagTaken) {
    m_bSavedOwnerFlag = m_pOwner->AreAcceleratorsEnabled();
    m_pOwner->SetAcceleratorsEnabled(false);
    m_bOwnerFlagTaken = true;
  }
  // The size at this point becomes the minimum, before a stored placement is applied.
  SetMinimumSize(width(), height());
  EnsureTextComparePicture(kTextComparisonIcon);
  (void)SetIcon(kTextComparisonIcon);
  RegisterCommands();
  SetOptions(m_pOwner->GetClientOptions());
  (void)CreateWindowToolBar();
  (void)m_infoPanel.Create(this, kHeaderId);
  (void)m_infoPanel.AddGroup(m_bContributionMode ? 8039 : 8038);
  (void)m_textView.CreateControl();
  (void)ShowEntry(m_bContributionMode ? m_pManager->GetEntryCount() - 1 : 0);
  RestoreWindowPlacement();
  LayOut();
  // ShowEntry has already set the ranges, but the vertical page step depends on the pane's height,
  // which restoring the placement and laying out have changed since.
  SetScrollRanges();
  UpdateWindowTitle();
  m_textView.setFocus();
  return result;
}

void CBlockComparisonView::RegisterCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  if (table == nullptr) return;
  const auto when = [](bool on) { return CCommandState{on, false}; };
  // Takes a function rather than a number, so the target index is worked out when the command
  // runs. A plain value would freeze the index of the moment of registration, and Next would keep
  // leading to the same entry.
  const auto step = [this](auto index) {
    return [this, index] {
      CloseMagnificationView();
      m_textView.ResetDisplayState();
      (void)ShowEntry(index());
      Redraw();
    };
  };
  table->Add(kCommandFirst, step([] { return 0; }), [=, this] { return when(CanGoBack()); }, kCommandFirst);
  table->Add(kCommandPrevious, step([this] { return m_nCurrentIndex - 1; }), [=, this] { return when(CanGoBack()); },
             kCommandPrevious);
  table->Add(kCommandNext, step([this] { return m_nCurrentIndex + 1; }), [=, this] { return when(CanGoForward()); },
             kCommandNext);
  table->Add(kCommandLast, step([this] { return m_pManager->GetEntryCount() - 1; }),
             [=, this] { return when(CanGoForward()); }, kCommandLast);
  table->Add(kCommandFind, [this] { (void)FindText(); }, [=, this] { return when(CanFind()); }, kCommandFind);
  table->Add(kCommandDetail, [this] { ToggleLineChangeDetail(); }, [=, this] { return when(CanToggle()); },
             kCommandDetail);
  table->Add(kCommandChangesOnly, [this] { ToggleChangesOnly(); }, [=, this] { return when(CanToggle()); },
             kCommandChangesOnly);
  table->Add(kCommandHelp, [this] { (void)m_pOwner->ShowHelpTopic(m_bContributionMode ? 1104 : 1033); },
             [=] { return when(true); }, kCommandHelp);
}

bool CBlockComparisonView::CreateWindowToolBar() {
  // A 0 in the list is a gap between groups, not a command, so the caption loop skips it.
  const std::vector<int> buttons{kCommandFirst, kCommandPrevious, kCommandNext,       kCommandLast, 0,
                                 kCommandFind,  kCommandDetail,   kCommandChangesOnly, 0,           kCommandHelp};
  // The button list has to be registered under this id before CreateToolBar asks for it.
  CCommandResources::RegisterToolBar(kToolBar, buttons);
  EnsureTextComparePicture(kToolBarStrip);
  if (!CreateToolBar(8042, kToolBar, kToolBarStrip, kToolBarStrip + 1, kToolBarStrip + 2, kBarPositionTop, 20)) {
    return false;
  }
  for (const int button : buttons) {
    if (button != 0) (void)SetToolbarButtonCaption(button);
  }
  (void)RestoreToolBarLayout(kLayoutKey, kOptionDialogLayouts);
  return true;
}

bool CBlockComparisonView::CanGoForward() const {
  // With three entries, index 1 can still go forward and index 2 can't.
  return m_pCurrentEntry != nullptr && m_pManager != nullptr && m_nCurrentIndex < m_pManager->GetEntryCount() - 1;
}

bool CBlockComparisonView::CanToggle() const {
  // An entry without modified rows would show nothing in changes-only mode and has no detail to
  // mark, so both toggles are off for it.
  return m_pCurrentEntry != nullptr && m_textView.GetRowCount() > 0 && m_pCurrentEntry->m_nModifiedRows > 0;
}

// Makes an entry current and starts it at the top left. If the manager has no entry for the index,
// it returns false and the previous one stays current. It doesn't bring the pane up to date with
// Redraw; the navigation commands do that afterwards.
bool CBlockComparisonView::ShowEntry(int32_t index) {
  if (m_pManager == nullptr) return false;
  CloseMagnificationView();
  CBlockComparisonEntry* entry = m_pManager->GetEntry(index);
  if (entry == nullptr) return false;
  m_pCurrentEntry = entry;
  m_nCurrentIndex = index;
  // The block in the first version has nothing to hide.
  if (index == 0) m_bChangesOnly = false;
  entry->m_display.SetChangesOnly(m_bChangesOnly);
  entry->m_display.SetShowLineChangeDetail(m_bLineChangeDetail);
  m_textView.SetDisplayManager(&entry->m_display);
  m_textView.SetChangesOnly(m_bChangesOnly);
  m_textView.SetShowLineChangeDetail(m_bLineChangeDetail);
  (void)m_textView.SetTopLine(entry->m_display.VisibleRowAtOrBelow(0));
  m_textView.SetLeftColumn(0);
  SetScrollRanges();
  UpdateWindowTitle();
  RefreshInfoPanel();
  return true;
}

// --- information panel ----------------------------------------------------------------------

void CBlockComparisonView::FillInfoPanel() {
  m_drawn.clear();
  CViewHeaderPanelGroup* group = m_infoPanel.FindGroup(m_bContributionMode ? 8039 : 8038);
  if (group == nullptr || m_pCurrentEntry == nullptr || m_pSource == nullptr) return;
  CBlockVersionSource::CDetails details;
  if (!m_pSource->GetDetails(m_pCurrentEntry->m_nNewerVersion, &details)) return;
  QString description = ToQString(details.comment);
  // CRLF is replaced before the single LF, so "a\r\nb" becomes "a b". The other way round would
  // leave the carriage return in the text.
  description.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QStringLiteral("\n"), QStringLiteral(" "));
  const CPixelRect rect = group->GetRect();
  const int x = rect.left;
  const std::pair<int, QString> rows[] = {
      {8037, QString::number(details.number)},
      {8033, ToQString(FormatFileTimeText(details.checkInTime, true, false))},
      {8036, ToQString(details.userName)},
      {8034, description},
      {8035, QString::number(m_pCurrentEntry->m_nModifiedRows)},
  };
  // Rows are 15 pixels apart, starting 5 below the group's top: with a top of 0 they stand at 5,
  // 20, 35, 50 and 65.
  int y = rect.top + 5;
  for (const auto& [id, value] : rows) {
    m_drawn.push_back({id, value, y, x + 12, x + 97});
    (void)m_infoPanel.DrawLabeledText(id, value, y, x + 12, x + 97, rect.Width() - 100, QColor(0, 0, 0));
    y += 15;
  }
}

void CBlockComparisonView::RefreshInfoPanel() { m_infoPanel.update(); }

// Rebuilt from scratch each time, so it has to be called after any change of the entry, the
// changes-only flag or the strip.
void CBlockComparisonView::UpdateWindowTitle() {
  if (m_pManager == nullptr || m_pManager->GetFileName().IsEmpty()) return;
  QString title = Text(m_bContributionMode ? 8040 : 8041).replace(QStringLiteral("%s"), ToQString(m_pManager->GetFileName()));
  if (m_bChangesOnly) title += Text(8286);
  if (m_magManager.IsShown()) title += Text(8287);
  setWindowTitle(title);
}

// --- layout and scrolling --------------------------------------------------------------------

void CBlockComparisonView::OnResized() { LayOut(); }

// Gives the panel the full width at the top and puts the pane and its bars below, 12 pixels in
// from the edges. For a right edge of 400 the inner edge is 388 and the vertical bar starts at
// 370. The max calls keep sizes from going negative in a very small window.
void CBlockComparisonView::LayOut() {
  CloseMagnificationView();
  const CPixelRect client = GetLayoutRect();
  m_infoPanel.setGeometry(client.left, client.top, client.Width(), kPanelHeight);
  if (CViewHeaderPanelGroup* group = m_infoPanel.FindGroup(m_bContributionMode ? 8039 : 8038)) {
    group->SetWidth(client.Width() - 24);
  }
  (void)m_infoPanel.LayOutGroups();
  const int left = client.left + 12;
  const int top = client.top + kPanelHeight + 12;
  const int right = client.right - 12;
  const int bottom = client.bottom - 12 - kBarWidth;
  const int barLeft = std::max(left, right - kBarWidth);
  const int height = std::max(0, bottom - top);
  m_textView.setGeometry(left, top, std::max(0, barLeft - left), height);
  m_vScroll.setGeometry(barLeft, top, kBarWidth, height);
  m_hScroll.setGeometry(left, bottom, std::max(0, barLeft - left), kBarWidth);
}

// At least 1, even before the pane has a height, so that the scrolling arithmetic has a row to
// work with.
int32_t CBlockComparisonView::VisibleRows() const { return std::max(1, m_textView.GetVisibleRowCount()); }

// Counts the rows the bar has to cover: all of them, or in changes-only mode those the display
// leaves visible, found by walking every row.
int32_t CBlockComparisonView::ShownRowCount() const {
  if (m_pCurrentEntry == nullptr) return 0;
  CBlockComparisonEntryDisplayManager& display = m_pCurrentEntry->m_display;
  if (!m_bChangesOnly) return display.GetRowCount();
  int32_t shown = 0;
  for (int32_t row = 0; row < display.GetRowCount(); ++row) shown += display.IsVisibleRow(row) ? 1 : 0;
  return shown;
}

// Sets both bars to 0 and rebuilds the maps between rows and positions. Callers that keep the pane
// where it is have to call Redraw afterwards to put the thumbs back.
void CBlockComparisonView::SetScrollRanges() {
  if (m_pCurrentEntry == nullptr) return;
  CBlockComparisonEntryDisplayManager& display = m_pCurrentEntry->m_display;
  const QSignalBlocker horizontal(m_hScroll);
  const QSignalBlocker vertical(m_vScroll);
  // Stops five columns short of the longest line, so dragging the thumb to the end still leaves
  // text in view: 80 columns give a range of 0 to 75.
  m_hScroll.setRange(0, std::max(0, display.GetLongestLine() - 5));
  m_hScroll.setValue(0);
  const int32_t n = ShownRowCount();
  // One bar unit stands for this many rows, chosen so that the range never exceeds kScrollUnits. A
  // count of two and a half times kScrollUnits gives a scale of 3.
  m_nScrollScale = n <= kScrollUnits ? 1 : n / kScrollUnits + 1;
  m_vScroll.setRange(0, std::max(0, (n - 1) / m_nScrollScale));
  m_vScroll.setValue(0);
  m_vScroll.setPageStep(std::max(1, VisibleRows() / m_nScrollScale));
  (void)display.BuildPositionMaps();
}

void CBlockComparisonView::UpdateScrollPositions() {
  if (m_pCurrentEntry == nullptr) return;
  const QSignalBlocker horizontal(m_hScroll);
  const QSignalBlocker vertical(m_vScroll);
  // Positions count shown rows, not text rows. With a scale of 3, position 250 puts the thumb at
  // 83, which a drag reads back as 249.
  m_hScroll.setValue(m_textView.GetLeftColumn());
  // Mapped first, then scaled: the thumb stands where OnVerticalScroll
  // reads it back.
  m_vScroll.setValue(m_pCurrentEntry->m_display.GetPositionOfRow(m_textView.GetTopRow()) / m_nScrollScale);
}

void CBlockComparisonView::Redraw() {
  m_textView.update();
  UpdateScrollPositions();
  update();
}

// Moves the pane's top to a row, clamped to the text. In changes-only mode a hidden row can't be
// the top, so the nearest visible one is taken in the direction of travel; searching the other way
// would undo the step. If there is none, the row is used as it is.
void CBlockComparisonView::ScrollToRow(int32_t row, bool down) {
  if (m_pCurrentEntry == nullptr) return;
  CBlockComparisonEntryDisplayManager& display = m_pCurrentEntry->m_display;
  const int32_t count = display.GetRowCount();
  if (count == 0) return;
  row = std::clamp(row, 0, count - 1);
  if (m_bChangesOnly) {
    const int32_t shown = down ? display.VisibleRowAtOrBelow(row) : display.VisibleRowAtOrAbove(row);
    if (shown >= 0) row = shown;
  }
  (void)m_textView.SetTopLine(row);
  Redraw();
}

// Shared by the bar, the keys and the wheel, which all express a movement as a slider action. The
// new top is worked out from the pane's current top row, not from the bar's value.
void CBlockComparisonView::OnVerticalScroll(int action) {
  if (!IsConnected() || m_pCurrentEntry == nullptr) return;
  const int32_t top = m_textView.GetTopRow();
  const int32_t rows = m_textView.GetRowCount();
  const int32_t visible = VisibleRows();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      if (top >= 1) ScrollToRow(top - 1, false);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      if (top < rows - 1) ScrollToRow(top + 1, true);
      break;
    case QAbstractSlider::SliderPageStepSub:
      // A page keeps one row of overlap: with 20 visible rows, top 40 goes back to 21, and paging
      // forward from 0 goes to 19.
      ScrollToRow(std::max(0, top - visible + 1), false);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      if (top + visible < rows) ScrollToRow(top + visible - 1, true);
      break;
    case QAbstractSlider::SliderMove: {
      // Qt emits actionTriggered before the bar's value changes, so the new place has to be read
      // from sliderPosition. It is multiplied by the scale and then mapped to a row, the reverse
      // of UpdateScrollPositions.
      const int32_t position = std::min(m_vScroll.sliderPosition(), std::max(0, rows - 1));
      ScrollToRow(m_pCurrentEntry->m_display.GetRowAtPosition(position * m_nScrollScale), true);
      break;
    }
    case QAbstractSlider::SliderToMinimum:
      ScrollToRow(0, false);
      break;
    case QAbstractSlider::SliderToMaximum:
      ScrollToRow(std::max(0, rows - visible), true);
      break;
    default:
      break;
  }
}

// Moves the left column by one, by five or to the thumb's place, measured against the longest line
// of the entry.
void CBlockComparisonView::OnHorizontalScroll(int action) {
  if (!IsConnected() || m_pCurrentEntry == nullptr) return;
  const int32_t c = m_textView.GetLeftColumn();
  const int32_t w = m_pCurrentEntry->m_display.GetLongestLine();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      if (c > 0) m_textView.SetLeftColumn(c - 1);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      if (c < w) m_textView.SetLeftColumn(c + 1);
      break;
    case QAbstractSlider::SliderPageStepSub:
      m_textView.SetLeftColumn(std::max(0, c - 5));
      break;
    case QAbstractSlider::SliderPageStepAdd:
      m_textView.SetLeftColumn(std::min(c + 5, std::max(0, w - 1)));
      break;
    case QAbstractSlider::SliderMove:
      if (w >= 1) m_textView.SetLeftColumn(m_hScroll.sliderPosition());
      break;
    default:
      break;
  }
  Redraw();
}

// --- selection, find, toggles -----------------------------------------------------------------

bool CBlockComparisonView::SelectTextRange(int32_t row, int32_t column, int32_t length, bool scroll) {
  const int32_t count = m_textView.GetRowCount();
  if (row < 0 || row >= count) return false;
  if (scroll && !m_textView.IsLineVisible(row)) {
    const int32_t top = m_textView.GetTopRow();
    // A row above the pane ends up with up to five rows of context over it; one below becomes the
    // second row from the bottom. With 20 visible rows, row 50 gives a top of 32.
    int32_t target = row < top ? std::max(0, row - 5) : row - VisibleRows() + 2;
    // Near the end of the text the last five rows are shown instead. With 51 rows, row 50 gives 32
    // first; 32 + 20 reaches past the end, so the top becomes 46.
    if (row >= top && target + VisibleRows() >= count) target = std::max(0, count - 5);
    (void)m_textView.SetTopLine(std::max(0, target));
  }
  m_textView.ClearSelection();
  (void)m_textView.SetTopLine(m_textView.GetTopRow());
  m_textView.ResetFindState();
  // Filled in after the selection and the find state are cleared, so that the old state can't wipe
  // out the new highlight.
  CFileViewControlHighlightInfo& highlight = m_textView.Highlight();
  highlight.m_row = row;
  highlight.m_column = column;
  highlight.m_length = length;
  if (scroll && !m_textView.IsColumnRangeVisible(row, column, length)) {
    m_textView.SetLeftColumn(m_textView.ScrollColumnIntoView(row, column, length));
  }
  RefreshInfoPanel();
  Redraw();
  return true;
}

bool CBlockComparisonView::FindText() {
  CloseMagnificationView();
  if (m_pOwner == nullptr || !CanFind()) return false;
  CFileComparisonFindTextDialog dialog(this);
  dialog.SetOwnerFrame(m_pOwner);
  // The selected text becomes the suggested search text, so it has to be read before the selection
  // is cleared.
  dialog.SetSearchText(m_textView.HasSelection() ? m_textView.GetSelectedText() : CCoreString());
  if (m_textView.HasSelection()) m_textView.ClearSelection();
  dialog.m_pView = &m_findView;
  dialog.m_pPane = &m_textView;
  // The search starts from the top row in view, not from the start of the text.
  dialog.m_nRow = m_textView.GetTopRow();
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  m_textView.ResetFindState();
  Redraw();
  return true;
}

// Keeps the reading position: the flag goes to the pane and the display first, then ScrollToRow
// moves off a top row that has just become hidden. SetScrollRanges then counts the rows anew and
// resets the bars, and the last Redraw places the thumbs with the new maps.
void CBlockComparisonView::ToggleChangesOnly() {
  CloseMagnificationView();
  if (!CanToggle()) return;
  m_bChangesOnly = !m_bChangesOnly;
  m_textView.SetChangesOnly(m_bChangesOnly);
  m_pCurrentEntry->m_display.SetChangesOnly(m_bChangesOnly);
  ScrollToRow(m_textView.GetTopRow(), true);
  SetScrollRanges();
  UpdateWindowTitle();
  Redraw();
}

void CBlockComparisonView::ToggleLineChangeDetail() {
  CloseMagnificationView();
  if (!CanToggle()) return;
  m_bLineChangeDetail = !m_bLineChangeDetail;
  m_textView.SetShowLineChangeDetail(m_bLineChangeDetail);
  m_pCurrentEntry->m_display.SetShowLineChangeDetail(m_bLineChangeDetail);
  // This resets both bars to 0; the pane hasn't moved, and Redraw puts them back.
  SetScrollRanges();
  UpdateWindowTitle();
  Redraw();
}

// --- input --------------------------------------------------------------------------------

void CBlockComparisonView::OnPaneLeftButtonDown(CFileViewControl& control, const QPoint& point) {
  if (!IsConnected()) return;
  // The point arrives in window coordinates. The strip and the caret calls take screen
  // coordinates, while HitTest takes those of the pane.
  const QPoint global = control.mapToGlobal(control.mapFrom(this, point));
  if (m_magManager.IsShown()) {
    // A click in the strip goes to the strip; anywhere else closes it.
    if (m_magManager.IsPointInView(global)) {
      m_magManager.OnClick(global);
      return;
    }
    CloseMagnificationView();
  }
  const Qt::KeyboardModifiers modifiers = control.LastPressModifiers();
  // Ctrl with a click opens the strip for the row under the mouse. It returns before m_bButtonDown
  // is set, so no drag starts.
  if ((modifiers & Qt::ControlModifier) != 0) {
    int32_t row = -1;
    int32_t column = 0;
    if (control.HitTest(control.mapFrom(this, point), &row, &column) && m_magManager.Show(row)) {
      UpdateWindowTitle();
      m_textView.update();
    }
    return;
  }
  m_bButtonDown = true;
  const bool shift = (modifiers & Qt::ShiftModifier) != 0;
  // Shift extends a selection that exists; without one it acts like a plain click and sets a new
  // starting point.
  if (shift && control.HasSelection()) {
    control.ExtendSelectionToPoint(global);
  } else {
    control.ResetDisplayState();
    control.SetCaretAtPoint(global);
  }
  Redraw();
}

// Extends the selection to a point in window coordinates, scrolling first if it lies outside the
// pane. Both mouse moves and the timer come here. Once the button is up or the selection is gone,
// it stops the timer itself.
void CBlockComparisonView::DragTo(const QPoint& point) {
  if (!m_bButtonDown || !m_textView.HasSelection()) {
    m_autoScroll.Disable();
    return;
  }
  const QPoint local = m_textView.mapFrom(this, point);
  int32_t row = -1;
  int32_t column = 0;
  if (!m_textView.HitTest(local, &row, &column)) return;
  if (!m_textView.rect().contains(local)) {
    // The row and column under the point become the top row and the left
    // column, towards the point.
    const int32_t top = m_textView.GetTopRow();
    if (row < top) {
      ScrollToRow(row, false);
    } else if (row > m_textView.GetLastPaintedRow()) {
      // Scrolls down by as many rows as the point lies past the last painted one: top 10, last
      // painted row 29 and row 31 give a new top of 12.
      ScrollToRow(top + row - m_textView.GetLastPaintedRow(), true);
    }
    if (local.x() < 0 && m_textView.GetLeftColumn() > 0) m_textView.SetLeftColumn(m_textView.GetLeftColumn() - 1);
    if (local.x() >= m_textView.width()) m_textView.SetLeftColumn(m_textView.GetLeftColumn() + 1);
  }
  m_textView.ExtendSelectionTo(row, column);
  Redraw();
}

void CBlockComparisonView::OnPaneMouseMove(CFileViewControl& /*control*/, const QPoint& point) {
  if (!IsConnected() || !m_bButtonDown) return;
  // Kept for the timer, which has no mouse position of its own.
  m_ptDrag = point;
  DragTo(point);
  // Held outside the pane, the drag goes on by itself until the release.
  const bool outside = !m_textView.geometry().contains(point);
  if (outside && !m_autoScroll.IsEnabled()) {
    m_autoScroll.Enable();
  } else if (!outside) {
    m_autoScroll.Disable();
  }
}

void CBlockComparisonView::OnPaneLeftButtonUp(CFileViewControl& control, const QPoint& /*point*/) {
  m_bButtonDown = false;
  m_autoScroll.Disable();
  // A click that left no active selection also removes the highlight of an earlier find.
  if (control.Selection().m_active == 0) {
    control.ClearSelection();
    control.ResetFindState();
    Redraw();
  }
}

void CBlockComparisonView::OnPaneLeftButtonDoubleClick(CFileViewControl& control, const QPoint& point) {
  if (!IsConnected() || m_bButtonDown) return;
  (void)control.SelectWordAtPoint(control.mapFrom(this, point));
  Redraw();
}

void CBlockComparisonView::keyPressEvent(QKeyEvent* event) {
  // While disconnected, keys are swallowed here and don't reach the dialog either.
  if (!IsConnected()) {
    event->accept();
    return;
  }
  CloseMagnificationView();
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  CCommandTable* table = GetCommandTarget();
  // These keys run the registered commands, so a key and its button do the same thing. Without a
  // command table they do nothing.
  const auto run = [table](int id) {
    if (table != nullptr) (void)table->Execute(id);
  };
  switch (event->key()) {
    case Qt::Key_PageUp:
      OnVerticalScroll(ctrl ? QAbstractSlider::SliderToMinimum : QAbstractSlider::SliderPageStepSub);
      break;
    case Qt::Key_PageDown:
      OnVerticalScroll(ctrl ? QAbstractSlider::SliderToMaximum : QAbstractSlider::SliderPageStepAdd);
      break;
    case Qt::Key_End:
      OnVerticalScroll(QAbstractSlider::SliderToMaximum);
      break;
    case Qt::Key_Home:
      m_textView.SetLeftColumn(0);
      OnVerticalScroll(QAbstractSlider::SliderToMinimum);
      break;
    case Qt::Key_Up:
      OnVerticalScroll(QAbstractSlider::SliderSingleStepSub);
      break;
    case Qt::Key_Down:
      OnVerticalScroll(QAbstractSlider::SliderSingleStepAdd);
      break;
    case Qt::Key_Left:
    case Qt::Key_Right:
      // Left and Right act only with Ctrl and an existing selection; otherwise the key is accepted
      // without effect.
      if (ctrl && m_textView.HasSelection()) {
        event->key() == Qt::Key_Left ? m_textView.MoveCaretLeft() : m_textView.MoveCaretRight();
        Redraw();
      }
      break;
    case Qt::Key_A:
      if (ctrl) {
        m_textView.SelectAll();
        Redraw();
      }
      break;
    case Qt::Key_C:
      if (ctrl && shift) {
        ToggleChangesOnly();
      } else if (ctrl) {
        (void)m_textView.CopySelectionToClipboard();
      }
      break;
    case Qt::Key_D:
      if (ctrl && shift) ToggleLineChangeDetail();
      break;
    case Qt::Key_F:
      if (ctrl) run(kCommandFind);
      break;
    case Qt::Key_N:
      if (ctrl) run(kCommandNext);
      break;
    case Qt::Key_P:
      if (ctrl) run(kCommandPrevious);
      break;
    case Qt::Key_F8:
      run(kCommandNext);
      break;
    case Qt::Key_F7:
      run(kCommandPrevious);
      break;
    default:
      // Keys not handled above go to the dialog, which decides whether to accept them; hence the
      // return before accept.
      CClientResizableDialog::keyPressEvent(event);
      return;
  }
  event->accept();
}

void CBlockComparisonView::wheelEvent(QWheelEvent* event) {
  // Accepted even while disconnected, so the event isn't passed on to a parent widget.
  event->accept();
  if (!IsConnected()) return;
  const bool down = event->angleDelta().y() < 1;
  // Ten single steps for each event, whatever the size of its delta. Each step goes through
  // OnVerticalScroll, so hidden rows are skipped and the ends of the text are respected.
  for (int i = 0; i < 10; ++i) {
    OnVerticalScroll(down ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
  }
}

// --- placement and closing ------------------------------------------------------------------

void CBlockComparisonView::SaveWindowPlacement() {
  if (m_pOwner == nullptr) return;
  // In Qt both geometry and setGeometry leave out the window frame, so storing and restoring don't
  // shift the window by the frame's width.
  const QRect frame = geometry();
  (void)m_pOwner->SetClientWindowPosition(kPlacementOption, frame.left(), frame.top(), frame.width(),
                                          frame.height());
}

void CBlockComparisonView::RestoreWindowPlacement() {
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  if (m_pOwner != nullptr && m_pOwner->GetClientWindowPosition(kPlacementOption, left, top, w, h)) {
    setGeometry(left, top, w, h);
    return;
  }
  // One pixel wider forces the first layout of the controls.
  resize(width() + 1, height());
}

// Every close request ends here, so the tool bar layout is stored before the dialog is accepted
// and closed.
void CBlockComparisonView::OnCloseWindow() {
  m_autoScroll.Disable();
  (void)SaveToolBarLayout(kLayoutKey, kOptionDialogLayouts);
  AcceptAndClose();
}

void CBlockComparisonView::closeEvent(QCloseEvent* event) {
  // Qt must not close the window itself; the event is refused and the dialog's own closing path is
  // taken.
  event->ignore();
  OnCloseWindow();
}
