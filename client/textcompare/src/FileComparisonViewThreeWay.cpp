/*
 * Shows a base text between two changed sides, lines them up by a merge and lets the user walk
 * changes and conflicts. Panes, texts and files share one numbering, 0 for the base, 1 for the
 * first side and 2 for the second, and m_nActivePane picks the one that commands work on.
 * CreatePanes makes the views and the display they share, CompareAndBuild fills it, and names,
 * captions and the jump to the first difference follow. Many overrides let the base class handle
 * the two outer panes and then bring the base pane into step. The contribution view and the step
 * to another file run as requests, with a work part and a done part that updates the window.
 */
#include "client/textcompare/FileComparisonViewThreeWay.h"

#include <QKeyEvent>
#include <algorithm>

#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/engines/FileMergeManager.h"
#include "client/engines/FileMergeResultEntry.h"
#include "client/textcompare/BlockComparisonView.h"
#include "client/textcompare/FileVersionBlockSource.h"
#include "client/textcompare/TextComparePictures.h"
#include "client/textcompare/TextCompareStrings.h"
#include "foundation/Options.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int kToolBar = 7011;
constexpr int kStaticHeight = 16;
constexpr int kVertBarWidth = 18;
constexpr int kHorzBarHeight = 18;
constexpr int kHeaderHeight = 70;

QString Text(int32_t id) { return ToQString(TextCompareText(id)); }

// Puts the argument in place of each %s of the string with this id.
CCoreString Formatted(int32_t id, const QString& argument) {
  return FromQString(Text(id).replace(QStringLiteral("%s"), argument), false);
}

// A side's text written unchanged for the viewer.
class CViewedText final : public CSavableText {
 public:
  explicit CViewedText(CReadOnlyTextFileManager& text) : m_text(text) {}
  bool WriteToPath(const CCoreString& path) override { return m_text.Save(path) == TextFileSaveResult::kSaved; }

 private:
  // Borrowed, so the text has to outlive this object; OnViewFile keeps both for just the length of
  // one call.
  CReadOnlyTextFileManager& m_text;
};

}  // namespace

CFileComparisonViewThreeWay::CFileComparisonViewThreeWay(QWidget* parent, int templateId)
    : CFileComparisonViewBase(parent, templateId), m_baseName(this), m_baseCaption(this), m_basePosition(this) {
  SetTemplateSize(600, 311);
  m_nPaneCount = 3;
  // CanShowBlockVersions asks for this flag, so the two-way block command stays off while it is
  // false.
  m_bSecondIsVersion = false;
  m_baseName.setObjectName(QString::number(kBaseNameId));
  m_baseCaption.setObjectName(QString::number(kBaseCaptionId));
  m_basePosition.setObjectName(QString::number(kBasePositionId));
}

// The panes go here because a virtual call from the base destructor would no longer reach this
// class, and the base pane with its magnifier link would be missed.
CFileComparisonViewThreeWay::~CFileComparisonViewThreeWay() {
  EnableTooltips(false);
  DestroyPanes();
}

CFileDisplayManagerThreeWay* CFileComparisonViewThreeWay::GetThreeWayDisplay() const {
  // Gives null both when there is no display and when it is of another kind, so callers have to
  // test the result.
  return dynamic_cast<CFileDisplayManagerThreeWay*>(m_pDisplay.get());
}

int32_t CFileComparisonViewThreeWay::GetConflictCount() const {
  CFileDisplayManagerThreeWay* display = GetThreeWayDisplay();
  if (display == nullptr) return 0;
  int32_t count = 0;
  CFileMergeManager& merge = display->GetMerge();
  // The merge manager itself holds the position of the walk, so walks must not be nested and each
  // one is closed with EndResultIteration.
  for (CFileMergeResultEntry* result = merge.GetFirstResult(); result != nullptr; result = merge.GetNextResult()) {
    if (result->IsConflict()) ++count;
  }
  merge.EndResultIteration();
  return count;
}

CReadOnlyTextFileManager* CFileComparisonViewThreeWay::SideText(int32_t side) const {
  // A side outside 0 to 2 gives null.
  return side == 0 ? m_pBaseText : side == 1 ? m_pFirstText : side == 2 ? m_pSecondText : nullptr;
}

CFileEntity* CFileComparisonViewThreeWay::SideFile(int32_t side) const {
  CFileEntity* file = side == 0 ? m_pBaseFile : side == 1 ? m_pFirstFile : side == 2 ? m_pSecondFile : nullptr;
  // A side without a file of its own falls back to the common file, which may itself be null.
  return file != nullptr ? file : m_pFile;
}

// --- panes and building ----------------------------------------------------------------------

bool CFileComparisonViewThreeWay::CreatePanes() {
  // Only a full set of three panes is kept; a partial one is torn down and built anew.
  if (HasPanes()) return true;
  DestroyPanes();
  // A display of another kind is replaced. The old panes are already gone by now, so none of them
  // is left pointing at it.
  if (!m_pDisplay || GetThreeWayDisplay() == nullptr) m_pDisplay = std::make_unique<CFileDisplayManagerThreeWay>();
  m_pDisplay->SetFileName(m_strTitle);
  auto first = std::make_unique<CFileViewControlThreeWay>(this, this);
  auto base = std::make_unique<CFileViewControlThreeWay>(this, this);
  auto second = std::make_unique<CFileViewControlThreeWay>(this, this);
  first->SetPane(kFirstPane);
  base->SetPane(kBasePane);
  second->SetPane(kSecondPane);
  (void)m_magnifier.AttachFirstControl(first.get());
  (void)m_magnifier.AttachBaseControl(base.get());
  (void)m_magnifier.AttachSecondControl(second.get());
  // Moving the owners does not move the controls, so the pointers just given to the magnifier stay
  // good.
  m_pFirstView = std::move(first);
  m_pBasePane = std::move(base);
  m_pSecondView = std::move(second);
  return true;
}

// The magnifier gives up the base pane before the pane is deleted, so it is not left holding a
// dead control. The base class then frees the other two.
void CFileComparisonViewThreeWay::DestroyPanes() {
  CloseMagnificationView();
  (void)m_magnifier.AttachBaseControl(nullptr);
  m_pBasePane.reset();
  CFileComparisonViewBase::DestroyPanes();
}

bool CFileComparisonViewThreeWay::HasPanes() const { return m_pFirstView && m_pBasePane && m_pSecondView; }

bool CFileComparisonViewThreeWay::NormalizeTexts() {
  bool changed = CFileComparisonViewBase::NormalizeTexts();
  // NormalizeText stands first in the condition so that it runs even when an outer text has
  // already changed; the other way round it would be skipped.
  if (m_pBaseText != nullptr && IsResourceScript()) changed = NormalizeText(*m_pBaseText) || changed;
  return changed;
}

// Needs all three texts and panes. Pass create as true for the first fill of new controls and
// false to reuse them, which also resets their sideways scroll. On failure after the detaching
// step the panes stay without a display.
bool CFileComparisonViewThreeWay::CompareAndBuild(bool create) {
  CFileDisplayManagerThreeWay* display = GetThreeWayDisplay();
  if (display == nullptr || !HasPanes() || m_pFirstText == nullptr || m_pBaseText == nullptr ||
      m_pSecondText == nullptr) {
    return false;
  }
  display->SetFileName(m_strTitle);
  (void)NormalizeTexts();
  for (CFileViewControl* pane : {m_pFirstView.get(), static_cast<CFileViewControl*>(m_pBasePane.get()),
                                 m_pSecondView.get()}) {
    // The panes let go of the display before its rows are rebuilt, so a repaint in between has no
    // stale rows to read.
    pane->SetDisplayManager(nullptr);
  }
  if (display->BuildThreeWay(*m_pFirstText, *m_pBaseText, *m_pSecondText) != CFileDisplayManager::kBuilt) {
    return false;
  }
  for (CFileViewControl* pane : {m_pFirstView.get(), static_cast<CFileViewControl*>(m_pBasePane.get()),
                                 m_pSecondView.get()}) {
    // All panes read the same display, so a row number found in one pane can be used in the
    // others.
    pane->SetDisplayManager(display);
    if (create) (void)pane->CreateControl();
    (void)pane->SetTopLine(0);
    if (!create) pane->SetLeftColumn(0);
  }
  return true;
}

// The base class does its part first. Without an owner or panes its result is passed on and the
// rest is skipped; otherwise the side names are built before UpdateCaptions, which copies them
// into the fields.
bool CFileComparisonViewThreeWay::OnInitDialog() {
  const bool result = CFileComparisonViewBase::OnInitDialog();
  if (m_pOwner == nullptr || !HasPanes()) return result;
  for (CStaticField* field : {&m_baseName, &m_baseCaption, &m_basePosition}) ResetStaticTextStyle(*field);
  (void)BuildSideNames();
  (void)GoToFirstDifference();
  (void)UpdateCaptions();
  return result;
}

void CFileComparisonViewThreeWay::RegisterThreeWayCommands() {
  CCommandTable* table = GetCommandTarget();
  if (table == nullptr) return;
  // The state functions run long after this method has returned, so they capture this helper by
  // copy and not by reference.
  const auto when = [](bool on) { return CCommandState{on, false}; };
  table->Add(kCommandNextConflict, [this] { (void)GoToNextConflict(); },
             [=, this] { return when(CanGoToNextConflict()); }, kCommandNextConflict);
  table->Add(kCommandPreviousConflict, [this] { (void)GoToPreviousConflict(); },
             [=, this] { return when(CanGoToPreviousConflict()); }, kCommandPreviousConflict);
  table->Add(kCommandBaseView, [this] { ToggleBaseView(); }, [=, this] { return when(CanToggleBaseView()); },
             kCommandBaseView);
  table->Add(
      kCommandContributionView,
      [this] {
        CFileViewControl* pane = GetActivePane();
        int32_t row = -1;
        int32_t column = 0;
        // Uses the stored point of the context menu, as CanShowContributionView does, so the row
        // that is opened is the row that enabled the command.
        if (pane != nullptr && pane->HitTest(pane->mapFromGlobal(m_ptContext), &row, &column)) {
          (void)ShowContributionView(row);
        }
      },
      [=, this] { return when(CanShowContributionView()); }, kCommandContributionView);
}

bool CFileComparisonViewThreeWay::CreateWindowToolBar() {
  // The toolbar is made right after the two-pane window's commands: the
  // three-way ones join them first, so that their buttons exist.
  RegisterThreeWayCommands();
  // The order here is the order in which the buttons are registered.
  const std::vector<int> buttons{kCommandNextChange,      kCommandPreviousChange,   kCommandNextConflict,
                                 kCommandPreviousConflict, kCommandFind,            kCommandPlaceholders,
                                 kCommandLineChangeDetail, kCommandChangesOnly,     kCommandBaseView,
                                 kCommandNextFile,         kCommandPreviousFile};
  CCommandResources::RegisterToolBar(kToolBar, buttons);
  EnsureTextComparePicture(kThreeWayToolBarNormal);
  // The bar takes three pictures with ids that follow one another.
  if (!CreateToolBar(8290, kToolBar, kThreeWayToolBarNormal, kThreeWayToolBarNormal + 1, kThreeWayToolBarNormal + 2,
                     kBarPositionTop, 20)) {
    return false;
  }
  for (const int button : buttons) (void)SetToolbarButtonCaption(button);
  (void)RestoreToolBarLayout(ToolBarLayoutKey(), kOptionDialogLayouts);
  return true;
}

// --- layout ------------------------------------------------------------------------------------

int CFileComparisonViewThreeWay::GetPaneWidth() const {
  // 42 is two gaps of 12 plus the scroll bar of 18, and 30 is one gap plus the bar. A width of 642
  // gives three panes of 200, or two of 306 when the base is hidden.
  const int w = GetLayoutRect().Width();
  // A window too narrow for the gaps gives empty panes, never negative ones.
  return std::max(0, m_bShowBaseView ? (w - 42) / 3 : (w - 30) / 2);
}

bool CFileComparisonViewThreeWay::LayoutStatisticsPanel(bool layout) {
  (void)CFileComparisonViewBase::LayoutStatisticsPanel(false);
  if (!layout) return true;
  // The headings go first because LayoutPanes takes the top of the panes from the caption's new
  // place.
  return LayoutHeadings() && LayoutPanes();
}

bool CFileComparisonViewThreeWay::LayoutHeadings() {
  const CPixelRect client = GetLayoutRect();
  const int left = client.left;
  const int width = GetPaneWidth();
  int y = client.top + kHeaderHeight + 12;
  // Each column holds its name, then its caption and position. The base column is left out when
  // hidden, which moves the second side into its place.
  std::vector<std::pair<CStaticField*, std::pair<CStaticField*, CStaticField*>>> columns;
  columns.push_back({&m_firstName, {&m_firstCaption, &m_firstPosition}});
  if (m_bShowBaseView) columns.push_back({&m_baseName, {&m_baseCaption, &m_basePosition}});
  columns.push_back({&m_secondName, {&m_secondCaption, &m_secondPosition}});
  // With names the captions start at 70 + 24 + 16 = 110 below the client top, without them at 70 +
  // 12 = 82.
  if (m_bFirstIsVersion) {
    for (size_t i = 0; i < columns.size(); ++i) {
      columns[i].first->setGeometry(left + static_cast<int>(i) * (width + 12), y, width, kStaticHeight);
      columns[i].first->show();
    }
    y = client.top + kHeaderHeight + 24 + kStaticHeight;
  } else {
    for (CStaticField* name : {&m_firstName, &m_baseName, &m_secondName}) name->hide();
  }
  // The widest position text sets the width for all columns, so they line up alike. The base
  // position counts even while it is hidden.
  const int w = std::max({m_firstPosition.GetPreferredWidth(), m_basePosition.GetPreferredWidth(),
                          m_secondPosition.GetPreferredWidth()});
  for (size_t i = 0; i < columns.size(); ++i) {
    const int columnLeft = left + static_cast<int>(i) * (width + 12);
    CStaticField* caption = columns[i].second.first;
    CStaticField* position = columns[i].second.second;
    caption->setGeometry(columnLeft, y, std::max(0, width - w), kStaticHeight);
    // Leaves 2 pixels free at the right. For a column of 200 and w of 60 the caption takes 0 to
    // 140 and the position 140 to 198.
    position->setGeometry(columnLeft + width - w, y, std::max(0, w - 2), kStaticHeight);
    caption->show();
    position->show();
  }
  // The loops above did not touch the base fields in this case, so they would stay on screen from
  // an earlier layout.
  if (!m_bShowBaseView) {
    for (CStaticField* field : {&m_baseName, &m_baseCaption, &m_basePosition}) field->hide();
  }
  return true;
}

bool CFileComparisonViewThreeWay::LayoutPanes() {
  if (!HasPanes()) return false;
  const CPixelRect client = GetLayoutRect();
  const int width = GetPaneWidth();
  // QRect::bottom() is the last pixel inside the caption, hence the 1, followed by a gap of 6: a
  // caption at 82, 16 high, gives a top of 104.
  const int top = m_firstCaption.geometry().bottom() + 1 + 6;
  const int bottom = client.bottom - kHorzBarHeight - 12;
  const int height = std::max(0, bottom - top);
  int x = client.left;
  m_pFirstView->setGeometry(x, top, width, height);
  x += width + 12;
  if (m_bShowBaseView) {
    m_pBasePane->setGeometry(x, top, width, height);
    x += width + 12;
  }
  m_pSecondView->setGeometry(x, top, width, height);
  // x now stands at the last pane, so the bar follows directly on it with two panes or three. The
  // horizontal bar below spans from the first pane to this edge and serves them all.
  const int barLeft = x + width;
  m_vertScroll.setGeometry(barLeft, top, kVertBarWidth, height);
  m_horzScroll.setGeometry(client.left, top + height, std::max(0, barLeft - client.left), kHorzBarHeight);
  return true;
}

void CFileComparisonViewThreeWay::ToggleBaseView() {
  if (!IsConnected() || !CanToggleBaseView()) return;
  // The flag changes first because the layout and the title below both read it.
  m_bShowBaseView = !m_bShowBaseView;
  m_pBasePane->setVisible(m_bShowBaseView);
  for (CStaticField* field : {&m_baseName, &m_baseCaption, &m_basePosition}) field->setVisible(m_bShowBaseView);
  // The loop above has just shown the base name along with the other fields; without versions
  // there is no name line, so it is hidden again.
  if (!m_bFirstIsVersion) m_baseName.hide();
  CloseMagnificationView();
  (void)LayoutStatisticsPanel(true);
  UpdateWindowTitle();
  RefreshPanes();
}

// --- panes -------------------------------------------------------------------------------------

CFileViewControl* CFileComparisonViewThreeWay::GetActivePane() const {
  // The base class knows the two outer panes, so pane 0 is answered here.
  if (m_nActivePane == 0) return m_pBasePane.get();
  return CFileComparisonViewBase::GetActivePane();
}

void CFileComparisonViewThreeWay::ActivatePane(int32_t pane) {
  // A number outside 0 to 2 leaves the active pane as it was.
  if (pane < 0 || pane > 2) return;
  m_nActivePane = pane;
  MarkActivePane();
}

void CFileComparisonViewThreeWay::MarkActivePane() {
  if (m_pBasePane) m_pBasePane->SetFocused(m_nActivePane == 0);
  CFileComparisonViewBase::MarkActivePane();
}

// Takes a point in this window's coordinates, since geometry() is relative to the parent. Returns
// false when the point lies in no pane, and then the active pane is unchanged.
bool CFileComparisonViewThreeWay::ActivatePaneAt(const QPoint& point) {
  int32_t found = -1;
  for (CFileViewControl* pane : {m_pFirstView.get(), static_cast<CFileViewControl*>(m_pBasePane.get()),
                                 m_pSecondView.get()}) {
    // A hidden base pane keeps its old geometry, which can overlap the outer panes, so visibility
    // has to be tested too.
    if (pane != nullptr && pane->isVisible() && pane->geometry().contains(point)) found = pane->GetPane();
  }
  if (found < 0) return false;
  const bool changed = found != m_nActivePane;
  ActivatePane(found);
  // Selections and find marks go only when the active pane changes; a click in the same pane
  // leaves them alone.
  if (changed) ClearPaneHighlights();
  return true;
}

void CFileComparisonViewThreeWay::RefreshPanes() {
  if (m_pBasePane && IsConnected()) m_pBasePane->update();
  CFileComparisonViewBase::RefreshPanes();
}

void CFileComparisonViewThreeWay::ClearPaneHighlights() {
  CFileComparisonViewBase::ClearPaneHighlights();
  if (m_pBasePane) {
    m_pBasePane->ClearSelection();
    m_pBasePane->ResetFindState();
  }
}

void CFileComparisonViewThreeWay::ResetPaneDisplayState() {
  CFileComparisonViewBase::ResetPaneDisplayState();
  if (m_pBasePane) m_pBasePane->ResetDisplayState();
}

void CFileComparisonViewThreeWay::UpdatePositionTexts() {
  const int before = m_basePosition.GetPreferredWidth();
  if (m_pBasePane) {
    m_basePosition.SetText(FromQString(QStringLiteral("%1 of %2")
                                           .arg(m_pBasePane->GetTopFileLine() + 1)
                                           .arg(m_pBasePane->GetLastFileLine() + 1),
                                       false));
  }
  CFileComparisonViewBase::UpdatePositionTexts();
  // A new layout is made only when the text changed its width, as from "9 of 120" to "10 of 120".
  // It comes after the base class has set the outer texts, because the columns use the widest of
  // the three.
  if (m_basePosition.GetPreferredWidth() != before) (void)LayoutStatisticsPanel(true);
}

// The base pane is scrolled to match the first pane, and only after the selection has worked.
bool CFileComparisonViewThreeWay::SelectTextRange(int32_t row, int32_t column, int32_t length) {
  if (!CFileComparisonViewBase::SelectTextRange(row, column, length)) return false;
  if (m_pBasePane && m_pFirstView) {
    (void)m_pBasePane->SetTopLine(m_pFirstView->GetTopRow());
    m_pBasePane->SetLeftColumn(m_pFirstView->GetLeftColumn());
  }
  return true;
}

CFileComparisonResultEntry* CFileComparisonViewThreeWay::GetFirstComparisonBlock(int32_t number) const {
  CFileDisplayManagerThreeWay* display = GetThreeWayDisplay();
  return display != nullptr ? display->GetMerge().GetFirstComparison().GetResult(number) : nullptr;
}

CFileComparisonResultEntry* CFileComparisonViewThreeWay::GetSecondComparisonBlock(int32_t number) const {
  CFileDisplayManagerThreeWay* display = GetThreeWayDisplay();
  return display != nullptr ? display->GetMerge().GetSecondComparison().GetResult(number) : nullptr;
}

// Both sides have a comparison with the base, so a block number alone is ambiguous; the active
// pane decides. Pane 1 means the first comparison, any other pane the second.
CFileComparisonResultEntry* CFileComparisonViewThreeWay::GetComparisonBlockOfActiveSide(int32_t number) const {
  return m_nActivePane == 1 ? GetFirstComparisonBlock(number) : GetSecondComparisonBlock(number);
}

// Gets the characters a placeholder refers to from the same row of the pane named by
// m_contribution. A missing pane or line, or a range that is negative or reversed, gives an empty
// string.
CCoreString CFileComparisonViewThreeWay::GetEntryBlockText(const CFileViewControl& control, int32_t row,
                                                           const CFileDisplayPlaceholderEntry& entry) const {
  const int32_t side = entry.m_contribution;
  // In the base pane, only an entry that points to one of the two sides has text to show.
  if (&control == m_pBasePane.get() && side != 1 && side != 2) return CCoreString();
  const CFileViewControl* pane = side == 0 ? m_pBasePane.get() : side == 1 ? m_pFirstView.get()
                                                               : side == 2 ? m_pSecondView.get() : nullptr;
  CFileDisplayEntry* line = pane != nullptr ? pane->GetEntry(row) : nullptr;
  if (line == nullptr || entry.m_otherPosition < 0 || entry.m_matchedPosition < entry.m_otherPosition) {
    return CCoreString();
  }
  const QString text = ToQString(line->GetText());
  if (text.isEmpty()) return CCoreString();
  // Both positions are inclusive, hence the 1: 4 to 6 takes three characters. mid() cuts the
  // result at the end of the line.
  return FromQString(text.mid(entry.m_otherPosition, entry.m_matchedPosition - entry.m_otherPosition + 1), false);
}

CCoreString CFileComparisonViewThreeWay::GetPlaceholderText(CFileViewControl& control, int32_t row,
                                                            const CFileDisplayPlaceholderEntry& placeholder) {
  return GetEntryBlockText(control, row, placeholder);
}

// Makes the pane of the entry active and selects its range. The old highlights are cleared before
// the selection is made, as clearing afterwards would remove the new one.
bool CFileComparisonViewThreeWay::ShowEntryBlock(int32_t row, const CFileDisplayPlaceholderEntry& entry) {
  const int32_t side = entry.m_contribution;
  if (side < 0 || side > 2 || !HasPanes()) return false;
  m_nActivePane = side;
  MarkActivePane();
  ClearPaneHighlights();
  const int32_t column = entry.m_otherPosition;
  const bool selected = SelectTextRange(row, column, entry.m_matchedPosition - column + 1);
  // The selection may have scrolled sideways, so the base pane takes over the column of the second
  // pane.
  m_pBasePane->SetLeftColumn(m_pSecondView->GetLeftColumn());
  RefreshPanes();
  return selected;
}

void CFileComparisonViewThreeWay::SelectInPane(int32_t row, int32_t column, int32_t count) {
  CFileDisplayPlaceholderEntry entry;
  entry.m_contribution = m_nActivePane;
  entry.m_otherPosition = column;
  // The last column is inclusive: column 4 with a count of 3 ends at 6, and ShowEntryBlock turns
  // that back into a length of 3.
  entry.m_matchedPosition = column + count - 1;
  (void)ShowEntryBlock(row, entry);
}

CFileViewControl* CFileComparisonViewThreeWay::GetPaneOfEntry(const CFileDisplayEntry& entry) const {
  switch (entry.GetPartnerPane()) {
    case 0:
      return m_pBasePane.get();
    case 1:
      return m_pFirstView.get();
    case 2:
      return m_pSecondView.get();
    default:
      return nullptr;
  }
}

CFileComparisonResultEntry* CFileComparisonViewThreeWay::GetComparisonBlockOfEntry(const CFileDisplayEntry& entry) const {
  const int32_t number = entry.GetPartnerBlock();
  switch (entry.GetPartnerPane()) {
    case 0:
      // A partner in the base pane can belong to either comparison, so the side the user is
      // working in decides.
      return GetComparisonBlockOfActiveSide(number);
    case 1:
      return GetFirstComparisonBlock(number);
    case 2:
      return GetSecondComparisonBlock(number);
    default:
      return nullptr;
  }
}

// Gives the display row where the partner block starts, or -1 without a block or pane. The base is
// the first text of both comparisons, so a partner in pane 0 uses the first start and a partner in
// a side the second.
int32_t CFileComparisonViewThreeWay::GetBlockStartRowOfEntry(const CFileDisplayEntry& entry,
                                                             const CFileComparisonResultEntry* block,
                                                             CFileViewControl* pane) const {
  if (block == nullptr || pane == nullptr) return -1;
  return pane->GetDisplayIndexOfFileLine(entry.GetPartnerPane() == 0 ? block->GetFirstStart()
                                                                      : block->GetSecondStart());
}

// This and the next two switches set the base pane here as well, so that all three panes show
// their rows in the same way.
void CFileComparisonViewThreeWay::SetShowPlaceholders(bool show) {
  if (m_pBasePane) m_pBasePane->SetShowPlaceholders(show);
  CFileComparisonViewBase::SetShowPlaceholders(show);
}

void CFileComparisonViewThreeWay::SetShowLineChangeDetail(bool show) {
  if (m_pBasePane) m_pBasePane->SetShowLineChangeDetail(show);
  CFileComparisonViewBase::SetShowLineChangeDetail(show);
}

void CFileComparisonViewThreeWay::SetChangesOnly(bool on) {
  if (m_pBasePane) m_pBasePane->SetChangesOnly(on);
  CFileComparisonViewBase::SetChangesOnly(on);
}

void CFileComparisonViewThreeWay::SetCurrentChangeRows(int32_t first, int32_t last) {
  CFileComparisonViewBase::SetCurrentChangeRows(first, last);
  // A row of -1 means there is no range, and then the base pane keeps its mark;
  // ClearCurrentChangeRows removes it with -1 for both ends.
  if (m_pBasePane && first != -1 && last != -1) (void)m_pBasePane->SetBlockHighlight(first, last);
}

void CFileComparisonViewThreeWay::ClearCurrentChangeRows() {
  CFileComparisonViewBase::ClearCurrentChangeRows();
  if (m_pBasePane) (void)m_pBasePane->SetBlockHighlight(-1, -1);
}

bool CFileComparisonViewThreeWay::ScrollToLine(int32_t row) {
  if (!CFileComparisonViewBase::ScrollToLine(row)) return false;
  // Follows the row the first pane really shows, which need not be the row asked for.
  if (m_pBasePane && m_pFirstView) (void)m_pBasePane->SetTopLine(m_pFirstView->GetTopRow());
  return true;
}

void CFileComparisonViewThreeWay::SetHorizontalOffset(int32_t column) {
  CFileComparisonViewBase::SetHorizontalOffset(column);
  if (m_pBasePane) m_pBasePane->SetLeftColumn(column);
}

void CFileComparisonViewThreeWay::EnableTooltips(bool enable) {
  CFileComparisonViewBase::EnableTooltips(enable);
  if (m_pBasePane) m_pBasePane->EnableTooltips(enable);
}

// --- names, captions, title, statistics ---------------------------------------------------------

bool CFileComparisonViewThreeWay::BuildSideNames() {
  bool built = CFileComparisonViewBase::BuildSideNames();
  // Built once per file: a name already there is kept until ReleaseTexts empties it. The result is
  // true when this name or one of the base class's was built.
  if (m_bFirstIsVersion && m_pBaseFile != nullptr && m_strBaseName.IsEmpty()) {
    m_strBaseName = Formatted(8294, ToQString(m_pBaseFile->GetBranchAncestorName()));
    built = true;
  }
  return built;
}

bool CFileComparisonViewThreeWay::UpdateCaptions() {
  if (!CFileComparisonViewBase::UpdateCaptions()) return false;
  // The name stays empty unless versions are compared, but the caption is set in either case.
  m_baseName.SetText(m_bFirstIsVersion ? m_strBaseName : CCoreString());
  m_baseCaption.SetText(m_strBaseCaption);
  return true;
}

// Without a title the window keeps its old text. The file's folder goes in front of the name, the
// string depends on whether the base pane is shown, and the two suffixes mark changes only and the
// magnifier.
void CFileComparisonViewThreeWay::UpdateWindowTitle() {
  if (m_strTitle.IsEmpty()) return;
  QString shown = ToQString(m_strTitle);
  if (m_pFile != nullptr) shown = ToQString(m_pFile->GetDatabaseFolderPath()) + shown;
  QString title = ToQString(Formatted(m_bShowBaseView ? 8289 : 8288, shown));
  if (IsChangesOnly()) title += Text(8286);
  if (m_magnifier.IsShown()) title += Text(8287);
  setWindowTitle(title);
}

// Walks the merge results once. A conflict counts as a conflict and also once for each side that
// has a block, while any other result counts once as a whole.
void CFileComparisonViewThreeWay::ComputeStatistics(CFileViewStatistics& statistics) {
  statistics.Clear();
  CFileDisplayManagerThreeWay* display = GetThreeWayDisplay();
  if (display == nullptr) return;
  CFileMergeManager& merge = display->GetMerge();
  const auto count = [&statistics](int32_t kind) {
    if (kind == CFileComparisonResultEntry::kAdded) ++statistics.m_nAdds;
    if (kind == CFileComparisonResultEntry::kRemoved) ++statistics.m_nDeletes;
    if (kind == CFileComparisonResultEntry::kChanged) ++statistics.m_nChanges;
  };
  for (CFileMergeResultEntry* result = merge.GetFirstResult(); result != nullptr; result = merge.GetNextResult()) {
    // A line changed on the first side and removed on the second gives one conflict, one change
    // and one delete, so it adds 2 to the total below.
    if (result->IsConflict()) {
      ++statistics.m_nConflicts;
      if (result->GetFirstComparisonBlock() != nullptr) count(result->GetFirstBlockKind());
      if (result->GetSecondComparisonBlock() != nullptr) count(result->GetSecondBlockKind());
      continue;
    }
    const CFileComparisonResultEntry* first = result->GetFirstComparisonBlock();
    const CFileComparisonResultEntry* second = result->GetSecondComparisonBlock();
    // A block with a partner number of 0 or more is one half of a move.
    const bool moved = (first != nullptr && first->GetPartner() >= 0) || (second != nullptr && second->GetPartner() >= 0);
    switch (result->GetBlockKind()) {
      case CFileComparisonResultEntry::kAdded:
        // The condition picks the counter itself, and the increment then works on that counter.
        ++(moved ? statistics.m_nMoves : statistics.m_nAdds);
        break;
      case CFileComparisonResultEntry::kRemoved:
        // A move counts once, on its added side.
        if (!moved) ++statistics.m_nDeletes;
        break;
      case CFileComparisonResultEntry::kChanged:
        ++statistics.m_nChanges;
        break;
      default:
        break;
    }
  }
  merge.EndResultIteration();
  statistics.m_nTotalLinesInvolved = merge.GetTotalLineCount();
  // Conflicts are left out because their sides are already in the adds, deletes and changes.
  statistics.m_nTotalModifications =
      statistics.m_nAdds + statistics.m_nMoves + statistics.m_nDeletes + statistics.m_nChanges;
}

// Adds the conflict count to the figures drawn by the base class, at a fixed offset inside the
// same group.
void CFileComparisonViewThreeWay::DrawStatistics() {
  CFileComparisonViewBase::DrawStatistics();
  CViewHeaderPanelGroup* group = m_header.FindGroup(8355);
  if (group == nullptr) return;
  const int x = group->GetRect().left;
  const int y = group->GetRect().top;
  const int32_t conflicts = m_statistics.m_nConflicts;
  // The record in m_drawn has to carry the same number and place as the drawing call that follows.
  m_drawn.push_back({8196, conflicts, y + 5, x + 488, x + 558});
  (void)m_header.DrawStatistic(8196, conflicts, y + 5, x + 488, x + 558,
                               conflicts >= 1 ? QColor(255, 0, 0) : QColor(0, 0, 0));
}

// --- conflicts --------------------------------------------------------------------------------

bool CFileComparisonViewThreeWay::GoToNextConflict() {
  if (!IsConnected()) return false;
  CloseMagnificationView();
  CFileViewControl* primary = GetPrimaryPane();
  if (!HasPanes() || primary == nullptr) return false;
  // The search starts from the current conflict row, which is -1 before the first step.
  int32_t c = primary->FindNextConflict(m_nCurrentConflictRow);
  if (c == -1) return false;
  const int32_t start = primary->ConflictRunStart(c);
  // Moves back to the start of the run if the search landed inside it, but only when that still
  // lies ahead. From row 10 a hit at 42 in a run from 40 becomes 40; from row 40 it stays 42, so
  // the walk cannot fall back onto its own row.
  if (m_nCurrentConflictRow < start) c = start;
  // The change walk is set to the same row, so next and previous change go on from this conflict.
  // The scroll below leaves up to five rows above it: row 42 puts 37 on top, row 3 puts 0.
  m_nCurrentConflictRow = m_nCurrentChangeRow = c;
  (void)ScrollToLine(std::max(0, c - 5));
  SetCurrentChangeRows(c, primary->ConflictRunEnd(c));
  RefreshPanes();
  return true;
}

bool CFileComparisonViewThreeWay::GoToPreviousConflict() {
  if (!IsConnected()) return false;
  CloseMagnificationView();
  CFileViewControl* primary = GetPrimaryPane();
  if (!HasPanes() || primary == nullptr) return false;
  // With no conflict chosen yet, the search goes back from the top visible row.
  const int32_t from = m_nCurrentConflictRow != -1 ? m_nCurrentConflictRow : primary->GetTopRow();
  const int32_t c = primary->FindPreviousConflict(from);
  if (c == -1) return false;
  m_nCurrentConflictRow = m_nCurrentChangeRow = c;
  (void)ScrollToLine(std::max(0, c - 5));
  SetCurrentChangeRows(c, primary->ConflictRunEnd(c));
  RefreshPanes();
  return true;
}

// Runs the same search as GoToNextConflict, so the button is enabled only when that search finds a
// row. The count walks all merge results on each call.
bool CFileComparisonViewThreeWay::CanGoToNextConflict() const {
  const CFileViewControl* pane = GetPrimaryPane();
  return IsConnected() && HasPanes() && GetConflictCount() > 0 && GetActivePane() != nullptr && pane != nullptr &&
         pane->FindNextConflict(m_nCurrentConflictRow) != -1;
}

bool CFileComparisonViewThreeWay::CanGoToPreviousConflict() const {
  const CFileViewControl* pane = GetPrimaryPane();
  if (!IsConnected() || !HasPanes() || GetConflictCount() <= 0 || GetActivePane() == nullptr || pane == nullptr) {
    return false;
  }
  const int32_t from = m_nCurrentConflictRow != -1 ? m_nCurrentConflictRow : GetActivePane()->GetTopRow();
  return pane->FindPreviousConflict(from) != -1;
}

// Starts at the first conflict if there is one, even when plain changes come before it; otherwise
// at the first change.
bool CFileComparisonViewThreeWay::GoToFirstDifference() {
  if (!m_pDisplay) return false;
  (void)ScrollToLine(0);
  // Both rows are reset before the step, since the search would otherwise go on from a row of the
  // earlier position.
  m_nCurrentChangeRow = m_nCurrentConflictRow = -1;
  ClearCurrentChangeRows();
  return GetConflictCount() < 1 ? GoToNextChange() : GoToNextConflict();
}

// F4 and F5 are used up here even when no conflict is found, so the base class does not see them
// while the window is connected.
void CFileComparisonViewThreeWay::keyPressEvent(QKeyEvent* event) {
  if (IsConnected() && (event->key() == Qt::Key_F4 || event->key() == Qt::Key_F5)) {
    CloseMagnificationView();
    (void)(event->key() == Qt::Key_F4 ? GoToPreviousConflict() : GoToNextConflict());
    event->accept();
    return;
  }
  CFileComparisonViewBase::keyPressEvent(event);
}

// --- contribution view ----------------------------------------------------------------------------

void CFileComparisonViewThreeWay::OnPaneLeftButtonDown(CFileViewControl& control, const QPoint& point) {
  CFileComparisonViewBase::OnPaneLeftButtonDown(control, point);
  if (!IsConnected() || (control.LastPressModifiers() & Qt::AltModifier) == 0) return;
  if (control.GetPane() != kFirstPane && control.GetPane() != kSecondPane) return;
  CloseMagnificationView();
  // The press may have started a selection, which is dropped before the row is looked up.
  control.ClearSelection();
  control.ResetFindState();
  int32_t row = -1;
  int32_t column = 0;
  // The point is in this window's coordinates and has to be mapped into the control for the hit
  // test.
  if (!control.HitTest(control.mapFrom(this, point), &row, &column)) return;
  const CFileDisplayEntry* entry = control.GetEntry(row);
  if (entry != nullptr && entry->GetType() != EFileDisplayRowType::kUnchanged) (void)ShowContributionView(row);
}

void CFileComparisonViewThreeWay::OnPaneLeftButtonDoubleClick(CFileViewControl& control, const QPoint& point) {
  if (!IsConnected() || !HasPanes()) return;
  CFileComparisonViewBase::OnPaneLeftButtonDoubleClick(control, point);
  // A double click may move one pane sideways, so the offset of the active pane is given to all.
  if (CFileViewControl* pane = GetActivePane()) SetHorizontalOffset(pane->GetLeftColumn());
  RefreshPanes();
}

bool CFileComparisonViewThreeWay::FindText() {
  if (!IsConnected()) return false;
  const bool ran = CFileComparisonViewBase::FindText();
  // The connection is asked for again because it may have ended while the search was running.
  if (ran && m_pBasePane && IsConnected()) {
    m_pBasePane->ResetFindState();
    RefreshPanes();
  }
  return ran;
}

// Judges the row under the stored context point, so that point has to be up to date before the
// command state is asked for. Rows without a line and unchanged rows are refused.
bool CFileComparisonViewThreeWay::CanShowContributionView() const {
  CFileViewControl* pane = GetActivePane();
  if (pane == nullptr || (m_nActivePane != 1 && m_nActivePane != 2)) return false;
  int32_t row = -1;
  int32_t column = 0;
  if (!pane->HitTest(pane->mapFromGlobal(m_ptContext), &row, &column)) return false;
  const CFileDisplayEntry* entry = pane->GetEntry(row);
  return entry != nullptr && entry->HasLine() && entry->GetType() != EFileDisplayRowType::kUnchanged;
}

// Follows the lines of one change back through the versions of its side, from the shown version to
// the one that was current when the base version was checked in. Returns false when no walk can
// start; what the walk finds is shown later, in done.
bool CFileComparisonViewThreeWay::ShowContributionView(int32_t row) {
  CFileViewControl* pane = GetActivePane();
  if (!IsConnected() || m_pOwner == nullptr || pane == nullptr || m_pBaseFile == nullptr) return false;
  if (m_nActivePane != 1 && m_nActivePane != 2) return false;
  if (pane->GetEntry(row) == nullptr) return false;
  // The whole change around the row, with one line of context on each side.
  const int32_t startRow = std::min(pane->ChangeRunStart(row), pane->ChangeRunEnd(row));
  // Taking the smaller and larger value makes the range valid whichever way round the two calls
  // answer.
  const int32_t endRow = std::max(pane->ChangeRunStart(row), pane->ChangeRunEnd(row));
  int32_t first = pane->GetFileLineAtOrAbove(startRow);
  int32_t last = pane->GetFileLineAtOrAbove(endRow);
  const int32_t lastLine = pane->GetLastFileLine();
  if (first > 0) --first;
  if (last < lastLine) ++last;
  CFileEntity* sideFile = SideFile(m_nActivePane);
  const int32_t upper = m_nActivePane == 1 ? m_nFirstVersion : m_nSecondVersion;
  int32_t lower = 0;
  // The side may be another file with its own version numbers, so the base version is matched by
  // its check-in time and not by its number. Without a match lower stays 0.
  if (CFileVersionEntity* base = m_pBaseFile->FindVersionByNumber(m_nBaseVersion)) {
    if (CFileVersionEntity* atBase = sideFile->FindVersionAtTime(base->checkInTime, false)) {
      lower = atBase->versionNumber;
    }
  }
  // Nothing lies between the two versions, so there is no history to walk.
  if (lower < 0 || lower >= upper) return false;
  // The manager holds a plain pointer to the source. Members are destroyed in reverse order, so
  // with the source declared first the manager goes before it.
  struct Walk {
    std::unique_ptr<CFileVersionBlockSource> source;
    std::unique_ptr<CBlockComparisonManager> manager;
  };
  // Work and done each hold a share, which keeps source and manager alive until the request has
  // let go of both, after this method has returned.
  auto walk = std::make_shared<Walk>();
  walk->source = std::make_unique<CFileVersionBlockSource>(sideFile);
  walk->manager = std::make_unique<CBlockComparisonManager>();
  CBlockComparisonManager& manager = *walk->manager;
  manager.SetOwner(nullptr, m_pOwner->GetClientOptions());
  manager.SetFileName(m_strTitle);
  manager.m_pSource = walk->source.get();
  manager.m_nFirstVersion = lower;
  manager.m_nLastVersion = upper;
  manager.m_nSelFirstLine = std::max(0, first);
  manager.m_nSelLastLine = std::max(manager.m_nSelFirstLine, last);
  // The line counts from 0 and is already widened by one, so 0 and 1 both count as the top.
  manager.m_bStartsAtTop = first <= 1 ? 1 : 0;
  manager.m_bReachesEnd = last >= lastLine ? 1 : 0;
  EnableTooltips(false);
  // The walk uses no window member; those are left to done.
  const auto work = [walk]() -> bool { return walk->manager->CompareBackward(); };
  const auto done = [this, walk](bool compared) {
    // Tooltips come back before the early return, so a cancelled or failed walk does not leave
    // them off.
    EnableTooltips(true);
    CBlockComparisonManager& result = *walk->manager;
    if (result.IsCancelled() || !compared) return;
    // Without history there is nothing to list, so a message names the last version that changed
    // the lines.
    if (result.HasHistory()) {
      CBlockComparisonView window(this);
      window.m_pOwner = m_pOwner;
      window.m_pManager = &result;
      window.m_pSource = walk->source.get();
      window.m_bContributionMode = true;
      (void)GuiEnvironment().Prompts().RunDialog(window);
    } else {
      const QString text =
          Text(8031).replace(QStringLiteral("%ld"), QString::number(result.m_nLastChangedVersion));
      (void)m_pOwner->ShowMessage(this, FromQString(text, false), kMbIconInformation);
    }
    // The window above reads these entries through its plain pointer, so they are deleted only
    // after the dialog has returned.
    result.DeleteEntries();
  };
  return GuiEnvironment().Requests().Run<bool>(this, work, done);
}

// --- view file --------------------------------------------------------------------------------

bool CFileComparisonViewThreeWay::CanViewFile() const {
  // Needs a text and a file for the active side, and the name has to pass both the extension and
  // the viewer test.
  const CFileEntity* file = SideFile(m_nActivePane);
  return GetActivePane() != nullptr && SideText(m_nActivePane) != nullptr && file != nullptr &&
         file->IsTextByExtension() && IsViewableName(file->name);
}

bool CFileComparisonViewThreeWay::OnViewFile() {
  if (!IsConnected()) return false;
  CloseMagnificationView();
  CReadOnlyTextFileManager* text = SideText(m_nActivePane);
  CFileEntity* file = SideFile(m_nActivePane);
  if (m_pOwner == nullptr || text == nullptr || file == nullptr || !CanViewFile()) return false;
  // The file's own name, never a path: the copy stays in its view folder.
  QString name = ToQString(file->name);
  // Both kinds of separator become underscores, so "a/b.txt" turns into "a_b.txt". An empty name
  // and the two folder names are refused after that, since they cannot name a file.
  name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return false;
  // Lives on the stack and borrows the text, so both last until the call below returns.
  CViewedText viewed(*text);
  return m_pOwner->ViewTextInShell(&viewed, FromQString(name, !name.isSimpleText()));
}

// --- adjacent files ------------------------------------------------------------------------------

bool CFileComparisonViewThreeWay::ShowAdjacentFile(bool next) {
  CloseMagnificationView();
  if (m_pPane == nullptr) return false;
  EnableTooltips(false);
  CComparisonCallingPane::CAdjacentChangedFile answer;
  const bool found = m_pPane->GetAdjacentChangedFile(next, &answer);
  const int32_t kind = found ? m_pPane->GetSelectedRowKind() : 0;
  // Kinds 1, 2 and 5 are not shown here, and neither is an answer that lacks one of its versions
  // or holds one that is not text.
  if (!found || kind == 1 || kind == 2 || kind == 5 || answer.file == nullptr || answer.first == nullptr ||
      answer.base == nullptr || answer.second == nullptr || !answer.first->IsText() || !answer.base->IsText() ||
      !answer.second->IsText()) {
    return ReopenFromPane();
  }
  struct Loaded {
    std::shared_ptr<CReadOnlyTextFileManager> first;
    std::shared_ptr<CReadOnlyTextFileManager> base;
    std::shared_ptr<CReadOnlyTextFileManager> second;
  };
  const auto work = [answer]() -> Loaded {
    // One flag serves all three loads and is read after the last of them.
    bool binary = false;
    Loaded loaded{LoadVersion(answer.first, &binary), LoadVersion(answer.base, &binary),
                  LoadVersion(answer.second, &binary)};
    // All three or none.
    if (binary || !loaded.first || !loaded.base || !loaded.second) return Loaded{};
    return loaded;
  };
  const auto done = [this, answer](Loaded loaded) {
    // Work returns all three texts or none, so testing the first is enough.
    if (!loaded.first) {
      (void)ReopenFromPane();
      return;
    }
    // Has to come before the new values are set, because it clears the text pointers, the owned
    // texts and the base name.
    ReleaseTexts();
    m_bOwnsTexts = true;
    m_ownedFirst = std::move(loaded.first);
    m_ownedBase = std::move(loaded.base);
    m_ownedSecond = std::move(loaded.second);
    // The other methods read the plain pointers; the owned members next to them keep the texts
    // alive.
    m_pFirstText = m_ownedFirst.get();
    m_pBaseText = m_ownedBase.get();
    m_pSecondText = m_ownedSecond.get();
    // All sides are versions of one file here, so SideFile gives the same file for each of them.
    m_pFile = m_pBaseFile = answer.file;
    m_pFirstFile = m_pSecondFile = answer.file;
    SetTitle(answer.title);
    m_strFirstCaption = answer.firstCaption;
    m_strBaseCaption = answer.baseCaption;
    m_strSecondCaption = answer.secondCaption;
    m_nFirstVersion = answer.first->versionNumber;
    m_nBaseVersion = answer.base->versionNumber;
    m_nSecondVersion = answer.second->versionNumber;
    // The old row numbers mean nothing in the new text.
    m_nCurrentChangeRow = m_nCurrentConflictRow = -1;
    m_nActivePane = 1;
    m_nPaneScrollScale = 1;
    m_bMouseCaptured = false;
    // The controls exist already, so they are refilled and not created.
    if (!CompareAndBuild(false)) {
      (void)m_pOwner->ShowMessage(this, Formatted(8283, ToQString(m_strTitle)), kMbIconError);
      hide();
      // The close is posted, so this callback ends before the window starts to go away.
      PostToGui(this, [this] { OnCloseWindow(); });
      return;
    }
    (void)BuildSideNames();
    UpdateWindowTitle();
    (void)UpdateCaptions();
    MarkActivePane();
    // The ranges depend on the rows just built, so they are set after the build and before the
    // jump to the first difference.
    SetScrollRanges();
    EnableTooltips(true);
    (void)GoToFirstDifference();
    RefreshPanes();
  };
  return GuiEnvironment().Requests().Run<Loaded>(this, work, done);
}

void CFileComparisonViewThreeWay::ReleaseTexts() {
  CFileComparisonViewBase::ReleaseTexts();
  if (m_pBasePane) {
    // The base pane lets go of the display before the text behind it is released.
    m_pBasePane->ResetDisplayState();
    m_pBasePane->SetDisplayManager(nullptr);
  }
  // BuildSideNames fills only an empty name, so without this the next file would keep the old one.
  m_strBaseName = CCoreString();
  // The plain pointer is cleared before its owner, so it does not point at a freed text.
  m_pBaseText = nullptr;
  m_ownedBase.reset();
}

// --- context menu ----------------------------------------------------------------

void CFileComparisonViewThreeWay::ShowContextMenu(const QPoint& global) {
  if (m_pOwner == nullptr || !IsConnected()) return;
  QMenu menu(QStringLiteral("FileComparisonViewThreeWayPopup"), this);
  AddMenuItem(menu, kCommandNextChange, "&Next Change\tF8", CanGoToNextChange());
  AddMenuItem(menu, kCommandPreviousChange, "&Previous Change\tF7", CanGoToPreviousChange());
  AddMenuItem(menu, kCommandNextConflict, "Next &Conflict\tF5", CanGoToNextConflict());
  AddMenuItem(menu, kCommandPreviousConflict, "Previous C&onflict\tF4", CanGoToPreviousConflict());
  menu.addSeparator();
  AddMenuItem(menu, kCommandFind, "&Find Text...\tCtrl+F", CanFind());
  AddMenuItem(menu, kCommandGoToLine, "&Go To Line...\tCtrl+G", CanGoToLine());
  menu.addSeparator();
  // This test reads m_ptContext and not the point passed in, so the member has to be set before
  // the menu is built.
  AddMenuItem(menu, kCommandContributionView, "Con&tribution View...\tAlt+Click", CanShowContributionView());
  AddMenuItem(menu, kCommandCopy, "&Copy Selection To Clipboard\tCtrl+C", CanCopy());
  AddMenuItem(menu, kCommandViewFile, "&View File...", CanViewFile());
  menu.addSeparator();
  AddMenuItem(menu, kCommandPlaceholders, "Show/Hide Placeholders\tCtrl+Shift+P", true);
  AddMenuItem(menu, kCommandChangesOnly, "Show/Hide Changes Only\tCtrl+Shift+C", true);
  AddMenuItem(menu, kCommandLineChangeDetail, "Show/Hide Line Change Detail\tCtrl+Shift+D", true);
  AddMenuItem(menu, kCommandMagnify, "&Magnification View\tCtrl+Click", CanMagnify());
  TrackPopup(menu, global);
}
