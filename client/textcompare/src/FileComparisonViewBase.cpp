/*
 * Shows two texts side by side with their differences and keeps both panes at the same row and
 * column. One CFileDisplayManager compares the texts and supplies both pane controls, so
 * CompareAndBuild has to succeed before captions, scroll ranges and navigation can be set up.
 * Commands, keys, wheel and mouse work mainly through ScrollToLine, SetHorizontalOffset and the
 * panes' selections, then call RefreshPanes to repaint and bring position texts and scroll bars
 * into line. m_nCurrentChangeRow tells change navigation where it stands. For a neighbouring file,
 * ShowAdjacentFile loads new texts and ShowLoaded puts them into the same window.
 */
#include "client/textcompare/FileComparisonViewBase.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <tuple>

#include "client/app/ComparisonLauncher.h"
#include "client/app/MainFrame.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/VersionContentCodec.h"
#include "platform/gui/RequestRunner.h"
#include "client/engines/FileComparisonManager.h"
#include "client/textcompare/FileComparisonFindTextDialog.h"
#include "client/textcompare/FileGotoLineDialog.h"
#include "client/textcompare/TextComparePictures.h"
#include "client/textcompare/TextCompareStrings.h"
#include "client/textcompare/model/ResourceScriptText.h"
#include "foundation/Options.h"
#include "platform/gui/CommandResources.h"
#include "client/data/ClientInterfaceOptions.h"
#include "platform/gui/GuiEnvironment.h"
#include "gui/ApplicationMainFrame.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/UserPrompts.h"

namespace {

// Tool bar layouts are stored under two keys because the bar has two more buttons when a calling
// pane is present. Saving and restoring must use the same key.
constexpr int kLayoutKeyWithPane = 10;
constexpr int kLayoutKeyWithoutPane = 20;
// Pixel sizes for LayoutStatisticsPanel and LayoutPanes. A new kVertBarWidth also needs a new
// constant in GetPaneWidth, which has the bar's width built in.
constexpr int kHeaderHeight = 70;
constexpr int kVertBarWidth = 18;
constexpr int kHorzBarHeight = 18;
constexpr int kStaticHeight = 16;

// Puts the argument in place of each "%s" of the numbered text; a text without one comes back
// unchanged.
CCoreString Formatted(int32_t id, const QString& argument) {
  return FromQString(ToQString(TextCompareText(id)).replace(QStringLiteral("%s"), argument), false);
}

}  // namespace

// The counts are painted after the base panel's content so that they lie on top of it, and not at
// all if the base class reports that it drew nothing.
bool CFileViewHeaderPanel::DrawContent() {
  if (!CViewHeaderPanel::DrawContent()) return false;
  if (drawStatistics) drawStatistics();
  return true;
}

CFileComparisonViewBase::CFileComparisonViewBase(QWidget* parent, int templateId)
    : CClientResizableDialog(parent, templateId),
      m_horzScroll(Qt::Horizontal, this),
      m_vertScroll(Qt::Vertical, this),
      m_firstName(this),
      m_secondName(this),
      m_firstCaption(this),
      m_firstPosition(this),
      m_secondCaption(this),
      m_secondPosition(this),
      m_magnifier(this) {
  SetTemplateSize(400, 315);
  m_horzScroll.setObjectName(QString::number(kHorzScrollId));
  m_vertScroll.setObjectName(QString::number(kVertScrollId));
  m_firstName.setObjectName(QString::number(kFirstNameId));
  m_secondName.setObjectName(QString::number(kSecondNameId));
  m_firstCaption.setObjectName(QString::number(kFirstCaptionId));
  m_firstPosition.setObjectName(QString::number(kFirstPositionId));
  m_secondCaption.setObjectName(QString::number(kSecondCaptionId));
  m_secondPosition.setObjectName(QString::number(kSecondPositionId));
  // The counts are kept in the view, so the panel calls back here whenever it paints.
  m_header.drawStatistics = [this] { DrawStatistics(); };
  // setValue does not emit actionTriggered, so the values set in SetScrollRanges and
  // UpdateScrollPositions do not come back as scroll requests.
  connect(&m_vertScroll, &QScrollBar::actionTriggered, this, [this](int action) { OnVerticalScroll(action); });
  connect(&m_horzScroll, &QScrollBar::actionTriggered, this, [this](int action) { OnHorizontalScroll(action); });
}

// The owner's accelerators go back to their saved state only if this view switched them off. The
// panes are destroyed before the display because they hold a plain pointer to it.
CFileComparisonViewBase::~CFileComparisonViewBase() {
  if (m_pFirstView) m_pFirstView->EnableTooltips(false);
  if (m_pSecondView) m_pSecondView->EnableTooltips(false);
  if (m_pOwner != nullptr && m_bOwnerFlagTaken) m_pOwner->SetAcceleratorsEnabled(m_bSavedOwnerFlag);
  DestroyPanes();
  m_pDisplay.reset();
}

// The display uses the title as its file name. If there is no display yet, CompareAndBuild passes
// the title on later.
void CFileComparisonViewBase::SetTitle(CCoreString title) {
  m_strTitle = std::move(title);
  if (m_pDisplay) m_pDisplay->SetFileName(m_strTitle);
}

bool CFileComparisonViewBase::IsConnected() const { return m_pOwner != nullptr && m_pOwner->IsConnected(); }

// --- building ---------------------------------------------------------------------------

bool CFileComparisonViewBase::CreatePanes() {
  // Each part is made only if it is absent, so both BuildForReport and OnInitDialog can call this
  // for the same view.
  if (!m_pDisplay) m_pDisplay = std::make_unique<CFileDisplayManager>();
  if (!m_pFirstView) {
    m_pFirstView = std::make_unique<CFileViewControl>(this, this);
    m_pFirstView->SetPane(1);
    m_magnifier.AttachFirstControl(m_pFirstView.get());
  }
  // With a pane count below 2 the second control stays null. HasPanes is then false, and
  // CompareAndBuild, scrolling and change navigation all return false.
  if (m_nPaneCount >= 2 && !m_pSecondView) {
    m_pSecondView = std::make_unique<CFileViewControl>(this, this);
    m_pSecondView->SetPane(2);
    m_magnifier.AttachSecondControl(m_pSecondView.get());
  }
  return true;
}

// The magnifier was given plain pointers to the controls, so it lets go of them before they are
// deleted.
void CFileComparisonViewBase::DestroyPanes() {
  (void)m_magnifier.AttachFirstControl(nullptr);
  (void)m_magnifier.AttachSecondControl(nullptr);
  m_pFirstView.reset();
  m_pSecondView.reset();
}

// True only when both controls exist; it says nothing about whether texts have been compared.
bool CFileComparisonViewBase::HasPanes() const { return m_pFirstView && m_pSecondView; }

void CFileComparisonViewBase::ResetStaticTextStyle(CStaticField& field) {
  field.SetFocusColouring(false);
  field.SetHoverTips(false);
}

// Hover tips are switched on after the reset, since the reset itself turns them off.
void CFileComparisonViewBase::ResetStaticTextStyleKeepHover(CStaticField& field) {
  ResetStaticTextStyle(field);
  field.SetHoverTips(true);
}

// Rewrites both texts in place, so it has to run before the comparison reads them. Files that are
// not normalised resource scripts are left alone. The result tells whether either text changed.
bool CFileComparisonViewBase::NormalizeTexts() {
  if (m_pOwner == nullptr || m_pFile == nullptr || m_pFirstText == nullptr || m_pSecondText == nullptr) return false;
  if (!IsResourceScript()) return false;
  bool changed = NormalizeText(*m_pFirstText);
  // The call stands before the ||; the other way round, a change in the first text would skip the
  // second one.
  changed = NormalizeText(*m_pSecondText) || changed;
  return changed;
}

bool CFileComparisonViewBase::IsResourceScript() const {
  return m_pOwner != nullptr && m_pFile != nullptr &&
         IsNormalisedResourceScript(m_pOwner->GetClientOptions(), m_pFile->name);
}

bool CFileComparisonViewBase::NormalizeText(CReadOnlyTextFileManager& text) { return NormalizeResourceScriptText(text); }

// Compares the two texts and attaches the result to both panes, starting at row 0. With create
// set, the pane controls are created as well; without it, existing controls are reused and their
// left column goes back to 0. On failure the panes are left without a display.
bool CFileComparisonViewBase::CompareAndBuild(bool create) {
  if (!m_pDisplay || !HasPanes() || m_pFirstText == nullptr || m_pSecondText == nullptr) return false;
  m_pDisplay->SetFileName(m_strTitle);
  (void)NormalizeTexts();
  // The panes are detached while the display is rebuilt, so neither can read rows that are being
  // replaced.
  m_pFirstView->SetDisplayManager(nullptr);
  m_pSecondView->SetDisplayManager(nullptr);
  if (m_pDisplay->CompareAndBuild(*m_pFirstText, *m_pSecondText) != 0) return false;
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    pane->SetDisplayManager(m_pDisplay.get());
    if (create) (void)pane->CreateControl();
    (void)pane->SetTopLine(0);
    if (!create) pane->SetLeftColumn(0);
  }
  return true;
}

// Prepares the panes, side names, title and counts without the tool bar, commands and placement of
// OnInitDialog. Snapshot can then read the rows and m_statistics. False means that nothing could
// be compared.
bool CFileComparisonViewBase::BuildForReport() {
  if (!CreatePanes()) return false;
  // The owner's state is saved once. A second save would record the state this view had already
  // switched off, and the destructor would then leave the accelerators disabled.
  if (m_pOwner != nullptr && !m_bOwnerFlagTaken) {
    m_bSavedOwnerFlag = m_pOwner->AreAcceleratorsEnabled();
    m_pOwner->SetAcceleratorsEnabled(false);
    m_bOwnerFlagTaken = true;
  }
  if (!CompareAndBuild(true)) return false;
  (void)BuildSideNames();
  UpdateWindowTitle();
  ComputeStatistics(m_statistics);
  return true;
}

bool CFileComparisonViewBase::OnInitDialog() {
  // The frame's services (toolbars, registration, popups) go through the
  // owner frame.
  if (m_pOwner != nullptr && GetOwnerFrame() == nullptr) SetOwnerFrame(m_pOwner);
  const bool result = CClientResizableDialog::OnInitDialog();
  if (!CreatePanes() || m_pOwner == nullptr) return result;
  if (!m_bOwnerFlagTaken) {
    m_bSavedOwnerFlag = m_pOwner->AreAcceleratorsEnabled();
    m_pOwner->SetAcceleratorsEnabled(false);
    m_bOwnerFlagTaken = true;
  }
  // The size at this moment becomes the smallest one allowed, so this comes before
  // RestoreWindowPlacement changes it.
  SetMinimumSize(width(), height());
  EnsureTextComparePicture(kTextComparisonIcon);
  (void)SetIcon(kTextComparisonIcon);
  (void)m_header.Create(this, kHeaderId);
  (void)m_header.AddGroup(8355);
  // A failed comparison is reported and the window hidden, but closing is posted: the dialog is
  // still inside its own initialisation here. The remaining setup is skipped.
  if (!CompareAndBuild(true)) {
    (void)m_pOwner->ShowMessage(parentWidget(), Formatted(8283, ToQString(m_strTitle)), kMbIconError);
    hide();
    PostToGui(this, [this] { OnCloseWindow(); });
    return result;
  }
  RegisterCommands();
  SetOptions(m_pOwner->GetClientOptions());
  (void)CreateWindowToolBar();
  (void)BuildSideNames();
  UpdateWindowTitle();
  for (CStaticField* field : {&m_firstName, &m_secondName, &m_firstCaption, &m_secondCaption, &m_firstPosition,
                              &m_secondPosition}) {
    ResetStaticTextStyle(*field);
  }
  (void)UpdateCaptions();
  MarkActivePane();
  (void)LayoutStatisticsPanel(true);
  RestoreWindowPlacement();
  // The ranges follow the placement because the page step depends on how many rows fit into the
  // final height.
  SetScrollRanges();
  m_pFirstView->setFocus();
  // Comes after SetScrollRanges, which puts both bars to 0 and would undo the thumb position of
  // this first jump.
  InitialPosition();
  return result;
}

// Leaves the view at the top if row 0 is itself part of a change, otherwise jumps to the first
// change. With no change to find, GoToNextChange returns false and nothing scrolls.
void CFileComparisonViewBase::InitialPosition() {
  CFileViewControl* pane = GetActivePane();
  if (pane == nullptr) return;
  const CFileDisplayEntry* first = pane->GetEntry(0);
  if (first != nullptr && first->GetType() != EFileDisplayRowType::kUnchanged) return;
  (void)GoToNextChange();
}

// Binds each command id to an action and to a function that works out its enabled state from the
// matching Can method, so tool bar and menu follow the same rules.
void CFileComparisonViewBase::RegisterCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  if (table == nullptr) return;
  const auto when = [](bool on) { return CCommandState{on, false}; };
  // The action checks the connection again when it runs, since it may have been lost after the
  // enabled state was worked out.
  const auto connected = [this](auto fn) {
    return [this, fn] {
      if (IsConnected()) fn();
    };
  };
  table->Add(kCommandNextChange, connected([this] { (void)GoToNextChange(); }),
             [=, this] { return when(CanGoToNextChange()); }, kCommandNextChange);
  table->Add(kCommandPreviousChange, connected([this] { (void)GoToPreviousChange(); }),
             [=, this] { return when(CanGoToPreviousChange()); }, kCommandPreviousChange);
  // Kinds 1, 2 and 3 are cast to EFileDisplayRowType later on. The enabled state asks for a change
  // of whatever kind, so "next add" can be enabled with only edits ahead; the jump then returns
  // false and the view stays where it is.
  for (const auto& [id, kind, next] : {std::tuple{kCommandNextAdd, 1, true}, std::tuple{kCommandNextDelete, 2, true},
                                       std::tuple{kCommandNextEdit, 3, true}, std::tuple{kCommandPreviousAdd, 1, false},
                                       std::tuple{kCommandPreviousDelete, 2, false},
                                       std::tuple{kCommandPreviousEdit, 3, false}}) {
    // Plain copies for the lambdas to capture by value; they run long after this loop has ended.
    const int32_t k = kind;
    const bool forward = next;
    table->Add(
        id,
        connected([this, k, forward] { (void)(forward ? GoToNextChangeOfKind(k) : GoToPreviousChangeOfKind(k)); }),
        [=, this] { return when(forward ? CanGoToNextChange() : CanGoToPreviousChange()); }, id);
  }
  table->Add(kCommandFind, connected([this] { (void)FindText(); }), [=, this] { return when(CanFind()); },
             kCommandFind);
  table->Add(kCommandGoToLine, connected([this] { (void)GoToLine(); }), [=, this] { return when(CanGoToLine()); },
             kCommandGoToLine);
  table->Add(kCommandCopy, connected([this] { (void)CopySelection(); }), [=, this] { return when(CanCopy()); },
             kCommandCopy);
  // The three display toggles work on rows already in memory, so their actions skip the connection
  // check.
  table->Add(kCommandPlaceholders, [this] { SetShowPlaceholders(!IsShowPlaceholders()); },
             [=, this] { return when(CanTogglePlaceholders()); }, kCommandPlaceholders);
  table->Add(kCommandLineChangeDetail, [this] { SetShowLineChangeDetail(!IsShowLineChangeDetail()); },
             [=, this] { return when(CanToggleLineChangeDetail()); }, kCommandLineChangeDetail);
  table->Add(kCommandChangesOnly, [this] { SetChangesOnly(!IsChangesOnly()); },
             [=, this] { return when(CanToggleChangesOnly()); }, kCommandChangesOnly);
  table->Add(kCommandNextFile, [this] { (void)ShowAdjacentFile(true); },
             [=, this] { return when(CanGoToNextFile()); }, kCommandNextFile);
  table->Add(kCommandPreviousFile, [this] { (void)ShowAdjacentFile(false); },
             [=, this] { return when(CanGoToPreviousFile()); }, kCommandPreviousFile);
  table->Add(kCommandBlockVersions, [this] { (void)OnBlockVersions(); },
             [=, this] { return when(CanShowBlockVersions()); }, kCommandBlockVersions);
  table->Add(kCommandViewFile, connected([this] { (void)OnViewFile(); }), [=, this] { return when(CanViewFile()); },
             kCommandViewFile);
  // m_ptContext is the screen point of the last right click, while ShowMagnificationAt expects a
  // point of this view.
  table->Add(kCommandMagnify, [this] { (void)ShowMagnificationAt(mapFromGlobal(m_ptContext)); },
             [=, this] { return when(CanMagnify()); }, kCommandMagnify);
  table->Add(kCommandPublish, [this] { OnPublishToPdf(); }, [=, this] { return when(CanPublish()); },
             kCommandPublish);
}

// A calling pane knows the neighbouring files, so the buttons for stepping between files appear
// only when there is one: nine buttons with it, seven without.
bool CFileComparisonViewBase::CreateWindowToolBar() {
  const bool withFiles = m_pPane != nullptr;
  std::vector<int> buttons{kCommandNextChange,   kCommandPreviousChange,   kCommandFind,       kCommandBlockVersions,
                           kCommandPlaceholders, kCommandLineChangeDetail, kCommandChangesOnly};
  if (withFiles) {
    buttons.push_back(kCommandNextFile);
    buttons.push_back(kCommandPreviousFile);
  }
  const int toolBar = withFiles ? 7012 : 7013;
  const int strip = withFiles ? kToolBarWithFilesNormal : kToolBarNormal;
  CCommandResources::RegisterToolBar(toolBar, buttons);
  EnsureTextComparePicture(strip);
  // The three picture ids follow one another: strip, strip + 1 and strip + 2.
  if (!CreateToolBar(withFiles ? 8292 : 8293, toolBar, strip, strip + 1, strip + 2, kBarPositionTop, 20)) {
    return false;
  }
  // Captions are set before the saved layout is restored. The two layout keys keep a layout of
  // nine buttons from being applied to a bar of seven.
  for (const int button : buttons) (void)SetToolbarButtonCaption(button);
  (void)RestoreToolBarLayout(withFiles ? kLayoutKeyWithPane : kLayoutKeyWithoutPane, kOptionDialogLayouts);
  return true;
}

// Gives OnCloseWindow the key under which CreateWindowToolBar will look for the layout next time.
int CFileComparisonViewBase::ToolBarLayoutKey() const {
  return m_pPane != nullptr ? kLayoutKeyWithPane : kLayoutKeyWithoutPane;
}

// --- placement and closing ----------------------------------------------------------------

void CFileComparisonViewBase::SaveWindowPlacement() {
  if (m_pOwner == nullptr) return;
  // geometry() leaves out the window frame, just as setGeometry does on restoring, so the window
  // does not creep across the screen from one opening to the next.
  const QRect frame = geometry();
  (void)m_pOwner->SetClientWindowPosition(PlacementOption(), frame.left(), frame.top(), frame.width(),
                                          frame.height());
}

void CFileComparisonViewBase::RestoreWindowPlacement() {
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  // The stored numbers are used only when the lookup succeeds; the zeros above would otherwise
  // give an empty window.
  if (m_pOwner != nullptr && m_pOwner->GetClientWindowPosition(PlacementOption(), left, top, w, h)) {
    setGeometry(left, top, w, h);
    return;
  }
  // One pixel wider forces the first layout of the controls.
  resize(width() + 1, height());
}

// Common end of all ways to close. The tool bar layout is saved first, then panes and display let
// go of the texts, and only then is the dialog closed.
void CFileComparisonViewBase::OnCloseWindow() {
  if (m_pFirstView) m_pFirstView->EnableTooltips(false);
  if (m_pSecondView) m_pSecondView->EnableTooltips(false);
  (void)SaveToolBarLayout(ToolBarLayoutKey(), kOptionDialogLayouts);
  ReleaseTexts();
  AcceptAndClose();
}

// The event is ignored so that Qt does not close the window by itself; OnCloseWindow does the
// clean-up and then closes it.
void CFileComparisonViewBase::closeEvent(QCloseEvent* event) {
  event->ignore();
  OnCloseWindow();
}

// Takes the view back to holding no texts, either for closing or so that ShowLoaded can fill it
// again. The order matters: the panes drop the display, the display drops its rows, and the texts
// go last. Title and captions are kept.
void CFileComparisonViewBase::ReleaseTexts() {
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    if (pane != nullptr) {
      pane->ResetDisplayState();
      pane->SetDisplayManager(nullptr);
    }
  }
  if (m_pDisplay) (void)m_pDisplay->Clear();
  m_strFirstName = CCoreString();
  m_strSecondName = CCoreString();
  // These may point into the owned texts below, so they are cleared before those are freed.
  m_pFirstText = nullptr;
  m_pSecondText = nullptr;
  // Texts a caller gave stay the caller's.
  m_ownedFirst.reset();
  m_ownedSecond.reset();
  m_bOwnsTexts = false;
}

// --- captions, title, statistics ------------------------------------------------------------

bool CFileComparisonViewBase::BuildSideNames() {
  if (!m_bFirstIsVersion || m_pFirstFile == nullptr || m_pSecondFile == nullptr) return false;
  bool built = false;
  // A name that is already set is kept. ShowLoaded relies on this when it sets both names itself,
  // while ReleaseTexts empties them so that they can be built anew.
  if (m_strFirstName.IsEmpty()) {
    m_strFirstName = Formatted(8298, ToQString(m_pFirstFile->GetBranchAncestorName()));
    built = true;
  }
  if (m_strSecondName.IsEmpty()) {
    m_strSecondName = Formatted(8300, ToQString(m_pSecondFile->GetBranchAncestorName()));
    built = true;
  }
  return built;
}

// Builds the title from the folder, the file title and a suffix each for "changes only" and the
// magnifier. It has to be called again whenever one of these changes. With an empty title the
// window text stays as it is.
void CFileComparisonViewBase::UpdateWindowTitle() {
  if (m_strTitle.IsEmpty()) return;
  QString shown = ToQString(m_strTitle);
  if (m_pFile != nullptr) shown = ToQString(m_pFile->GetDatabaseFolderPath()) + shown;
  QString title = ToQString(Formatted(8291, shown));
  if (IsChangesOnly()) title += ToQString(TextCompareText(8286));
  if (m_magnifier.IsShown()) title += ToQString(TextCompareText(8287));
  setWindowTitle(title);
}

// Does nothing and returns false until the display is ready. The statistics are counted again
// here, so the header repainted below shows the counts of the texts the captions name.
bool CFileComparisonViewBase::UpdateCaptions() {
  if (!m_bDisplayReady || !m_pDisplay) return false;
  ComputeStatistics(m_statistics);
  if (m_bFirstIsVersion) {
    m_firstName.SetText(m_strFirstName);
    m_secondName.SetText(m_strSecondName);
  } else {
    // Without a version on the first side the name row is emptied and hidden;
    // LayoutStatisticsPanel then moves the captions up into its place.
    m_firstName.SetText(CCoreString());
    m_secondName.SetText(CCoreString());
    m_firstName.hide();
    m_secondName.hide();
  }
  m_firstCaption.SetText(m_strFirstCaption);
  m_secondCaption.SetText(m_strSecondCaption);
  UpdatePositionTexts();
  m_header.update();
  return true;
}

void CFileComparisonViewBase::UpdatePositionTexts() {
  const auto position = [](const CFileViewControl* pane) {
    return FromQString(QStringLiteral("%1 of %2").arg(pane->GetTopFileLine() + 1).arg(pane->GetLastFileLine() + 1),
                       false);
  };
  const int before = std::max(m_firstPosition.GetPreferredWidth(), m_secondPosition.GetPreferredWidth());
  if (m_pFirstView) m_firstPosition.SetText(position(m_pFirstView.get()));
  if (m_pSecondView) m_secondPosition.SetText(position(m_pSecondView.get()));
  // Scrolling changes the texts on every step; the fields move only when
  // the wider text's width did.
  if (std::max(m_firstPosition.GetPreferredWidth(), m_secondPosition.GetPreferredWidth()) != before ||
      !m_firstPosition.isVisible()) {
    (void)LayoutStatisticsPanel(true);
  }
}

// Counts blocks, not lines, except for the total of lines involved, where both sides of a move are
// added. An added block of 4 lines whose partner is a removed block of 4 lines gives 1 move and 8
// lines involved.
void CFileComparisonViewBase::ComputeStatistics(CFileViewStatistics& statistics) {
  statistics.Clear();
  if (!m_pDisplay) return;
  CFileComparisonManager& comparison = m_pDisplay->GetComparison();
  for (CFileComparisonResultEntry* block = comparison.GetFirstResult(); block != nullptr;
       block = comparison.GetNextResult()) {
    switch (block->GetKind()) {
      case CFileComparisonResultEntry::kAdded:
        // A partner index below 0 means the block was not moved, so it is a plain addition.
        ++(block->GetPartner() < 0 ? statistics.m_nAdds : statistics.m_nMoves);
        break;
      case CFileComparisonResultEntry::kRemoved:
        // A move counts once, on its added side.
        if (block->GetPartner() < 0) ++statistics.m_nDeletes;
        break;
      default:
        ++statistics.m_nChanges;
        break;
    }
    statistics.m_nTotalLinesInvolved += block->GetLineCount();
  }
  // The iteration position is kept inside the comparison object, so it is ended here, and no other
  // loop over the results may run in between.
  comparison.EndResultIteration();
  statistics.m_nTotalModifications =
      statistics.m_nAdds + statistics.m_nDeletes + statistics.m_nMoves + statistics.m_nChanges;
}

// Runs inside the header's painting. The six counts stand in three columns of two rows, placed
// relative to the group, so they move with it.
void CFileComparisonViewBase::DrawStatistics() {
  CViewHeaderPanelGroup* group = m_header.FindGroup(8355);
  if (group == nullptr) return;
  const int x = group->GetRect().left;
  const int y = group->GetRect().top;
  const QColor colour(0, 0, 0);
  const StatisticDrawn rows[] = {
      {8277, m_statistics.m_nAdds, y + 5, x + 12, x + 72},
      {8279, m_statistics.m_nDeletes, y + 20, x + 12, x + 72},
      {8282, m_statistics.m_nMoves, y + 5, x + 144, x + 214},
      {8278, m_statistics.m_nChanges, y + 20, x + 144, x + 214},
      {8281, m_statistics.m_nTotalModifications, y + 5, x + 286, x + 416},
      {8280, m_statistics.m_nTotalLinesInvolved, y + 20, x + 286, x + 416},
  };
  // m_drawn describes the last painting only; without clearing, it would grow with each repaint.
  m_drawn.clear();
  for (const StatisticDrawn& row : rows) {
    m_drawn.push_back(row);
    (void)m_header.DrawStatistic(row.stringId, row.value, row.y, row.x, row.valueX, colour);
  }
}

// --- layout ------------------------------------------------------------------------------------

int CFileComparisonViewBase::GetPaneWidth() const { return (GetLayoutRect().Width() - 30) / 2; }

void CFileComparisonViewBase::OnResized() { (void)LayoutStatisticsPanel(true); }

// Without layout only the header is fitted to the width; with it, names, captions and panes follow
// below. In that case the result is that of LayoutPanes, false when a pane is missing.
bool CFileComparisonViewBase::LayoutStatisticsPanel(bool layout) {
  const CPixelRect client = GetLayoutRect();
  m_header.setGeometry(client.left, client.top, client.Width(), kHeaderHeight);
  if (CViewHeaderPanelGroup* group = m_header.FindGroup(8355)) group->SetWidth(client.Width() - 24);
  (void)m_header.LayOutGroups();
  if (!layout) return true;
  const int left = client.left + 12;
  const int paneWidth = GetPaneWidth();
  // y runs down the window. With client.top at 0, the names stand at 82 and the captions at 110;
  // without names the captions move up to 82.
  int y = client.top + kHeaderHeight + 12;
  if (m_bFirstIsVersion) {
    m_firstName.setGeometry(left, y, paneWidth, kStaticHeight);
    m_secondName.setGeometry(left + paneWidth, y, paneWidth, kStaticHeight);
    m_firstName.show();
    m_secondName.setVisible(m_nPaneCount >= 2);
    y += kStaticHeight + 12;
  } else {
    m_firstName.hide();
    m_secondName.hide();
  }
  // Both position fields take the width of the wider text, so the two sides stay alike when one
  // file has more digits in its line count.
  const int positionWidth =
      std::max(m_firstPosition.GetPreferredWidth(), m_secondPosition.GetPreferredWidth()) - 2;
  // With left 12, pane width 400 and position width 60, the first caption takes 12 to 352 and its
  // position 352 to 412; the second caption takes 424 to 752 and its position 752 to 812.
  m_firstCaption.setGeometry(left, y, paneWidth - positionWidth, kStaticHeight);
  m_firstPosition.setGeometry(left + paneWidth - positionWidth, y, positionWidth, kStaticHeight);
  m_secondCaption.setGeometry(left + paneWidth + 12, y, paneWidth - 12 - positionWidth, kStaticHeight);
  m_secondPosition.setGeometry(left + 2 * paneWidth - positionWidth, y, positionWidth, kStaticHeight);
  return LayoutPanes();
}

// Reads the place of the first caption, so the captions must already have been laid out.
bool CFileComparisonViewBase::LayoutPanes() {
  if (!HasPanes()) return false;
  const CPixelRect client = GetLayoutRect();
  const int left = client.left + 12;
  // QRect::bottom() is the last pixel row inside the rectangle; adding 1 gives the first one below
  // it.
  const int top = m_firstCaption.geometry().bottom() + 1 + 6;
  // 12 at the left and the bar's 18 make the 30 of GetPaneWidth.
  const int barLeft = left + 2 * GetPaneWidth();
  const int bottom = client.bottom - 12 - kHorzBarHeight;
  // A very low window would make the difference negative, so the height stops at 0.
  const int height = std::max(0, bottom - top);
  // The panes keep 6 pixels from the middle on either side. With left 12 and barLeft 812 the
  // middle is 412, and both panes are 394 wide, at 12 and at 418.
  const int middle = (left + barLeft) / 2;
  m_vertScroll.setGeometry(barLeft, top, kVertBarWidth, height);
  m_horzScroll.setGeometry(left, bottom, barLeft - left, kHorzBarHeight);
  m_pFirstView->setGeometry(left, top, middle - 6 - left, height);
  m_pSecondView->setGeometry(middle + 6, top, barLeft - middle - 6, height);
  return true;
}

// --- panes -------------------------------------------------------------------------------------

CFileViewControl* CFileComparisonViewBase::GetActivePane() const {
  // The result is null for a pane number other than 1 or 2, or when that control was not created,
  // so callers test it before use.
  if (m_nActivePane == 1) return m_pFirstView.get();
  if (m_nActivePane == 2) return m_pSecondView.get();
  return nullptr;
}

// Other numbers are ignored, which keeps the last valid pane active.
void CFileComparisonViewBase::ActivatePane(int32_t pane) {
  if (pane != 1 && pane != 2) return;
  m_nActivePane = pane;
  MarkActivePane();
}

// Both panes are told, so the one that was active before loses its mark.
void CFileComparisonViewBase::MarkActivePane() {
  if (m_pFirstView) m_pFirstView->SetFocused(m_nActivePane == 1);
  if (m_pSecondView) m_pSecondView->SetFocused(m_nActivePane == 2);
  RefreshPanes();
}

// The point is relative to this view, as the panes' geometry is. A point outside both panes
// changes nothing.
bool CFileComparisonViewBase::ActivatePaneAt(const QPoint& point) {
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    if (pane != nullptr && pane->geometry().contains(point)) {
      ActivatePane(pane->GetPane());
      return true;
    }
  }
  return false;
}

// Last step of nearly all scrolling and selection code. The panes are only queued for painting,
// while position texts and scroll bars are updated at once from the panes' current top row and
// left column. Before the display is ready it does nothing.
void CFileComparisonViewBase::RefreshPanes() {
  if (!m_bDisplayReady) return;
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    if (pane != nullptr) pane->update();
  }
  UpdatePositionTexts();
  UpdateScrollPositions();
}

// Clears both panes, because a match or selection left in the inactive pane would otherwise stay
// visible beside the new one.
void CFileComparisonViewBase::ClearPaneHighlights() {
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    if (pane != nullptr) {
      pane->ClearSelection();
      pane->ResetFindState();
    }
  }
}

// Also forgets the current change, so the next jump passes -1 to the pane and not a row that is no
// longer marked.
void CFileComparisonViewBase::ResetPaneDisplayState() {
  m_nCurrentChangeRow = -1;
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    if (pane != nullptr) pane->ResetDisplayState();
  }
}

// Both panes get the same row numbers because their rows are aligned one to one. A bound of -1 is
// ignored here; ClearCurrentChangeRows is the way to remove the mark.
void CFileComparisonViewBase::SetCurrentChangeRows(int32_t first, int32_t last) {
  if (first == -1 || last == -1) return;
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    if (pane != nullptr) (void)pane->SetBlockHighlight(first, last);
  }
}

void CFileComparisonViewBase::ClearCurrentChangeRows() {
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    if (pane != nullptr) (void)pane->SetBlockHighlight(-1, -1);
  }
}

// Called at the start of actions that move the rows or change what is shown. It costs nothing when
// the magnifier is closed; otherwise the title is rebuilt without its suffix.
void CFileComparisonViewBase::CloseMagnificationView() {
  if (!m_magnifier.IsShown()) return;
  (void)m_magnifier.Hide();
  UpdateWindowTitle();
}

// Returns the part of the line in the pane named by m_contribution that the placeholder stands
// for, or an empty string when there is no such row or position.
CCoreString CFileComparisonViewBase::GetPlaceholderText(CFileViewControl& /*control*/, int32_t row,
                                                        const CFileDisplayPlaceholderEntry& placeholder) {
  if (!m_pDisplay) return CCoreString();
  CFileDisplayEntry* other = placeholder.m_contribution == 1 ? m_pDisplay->GetFirstPaneEntry(row)
                                                             : m_pDisplay->GetSecondPaneEntry(row);
  if (other == nullptr || placeholder.m_otherPosition < 0) return CCoreString();
  const QString text = ToQString(other->GetText());
  // Both positions are included, hence the + 1: from 3 to 6 takes 4 characters.
  return FromQString(
      text.mid(placeholder.m_otherPosition, placeholder.m_matchedPosition - placeholder.m_otherPosition + 1), false);
}

// Marks a range in the active pane as found and scrolls both panes so that it can be seen. The top
// row and left column stay as they are if the range is already in view.
bool CFileComparisonViewBase::SelectTextRange(int32_t row, int32_t column, int32_t length) {
  CFileViewControl* pane = GetActivePane();
  if (pane == nullptr) return false;
  ClearPaneHighlights();
  CFileViewControlHighlightInfo& found = pane->Highlight();
  found.m_row = row;
  found.m_column = column;
  found.m_length = length;
  int32_t top = pane->GetTopRow();
  if (!pane->IsLineVisible(row)) {
    const int32_t v = VisibleRows();
    const int32_t n = pane->GetRowCount();
    // A row above the view is shown with up to 5 rows before it. One below becomes the second last
    // visible row: row 100 with 30 visible rows gives top 72. If that reaches the end of the text,
    // the top moves to 5 rows before the end, so with 101 rows it becomes 96.
    if (row < top) {
      top = std::max(0, row - 5);
    } else {
      top = row - v + 2;
      if (top + v >= n) top = std::max(0, n - 5);
    }
  }
  int32_t offset = pane->GetLeftColumn();
  if (!pane->IsColumnRangeVisible(row, column, length)) offset = pane->ScrollColumnIntoView(row, column, length);
  (void)ScrollToLine(std::max(0, top));
  SetHorizontalOffset(offset);
  RefreshPanes();
  return true;
}

// --- display options ------------------------------------------------------------------------

bool CFileComparisonViewBase::IsShowPlaceholders() const { return m_pDisplay && m_pDisplay->GetShowPlaceholders(); }
bool CFileComparisonViewBase::IsShowLineChangeDetail() const {
  return m_pDisplay && m_pDisplay->GetShowLineChangeDetail();
}
bool CFileComparisonViewBase::IsChangesOnly() const { return m_pDisplay && m_pDisplay->GetChangesOnly(); }

// The setting is kept in the display and in each pane, so all of them are told; without a display
// nothing is stored.
void CFileComparisonViewBase::SetShowPlaceholders(bool show) {
  CloseMagnificationView();
  if (!m_pDisplay) return;
  m_pDisplay->SetShowPlaceholders(show);
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    if (pane != nullptr) pane->SetShowPlaceholders(show);
  }
  RefreshPanes();
}

void CFileComparisonViewBase::SetShowLineChangeDetail(bool show) {
  CloseMagnificationView();
  if (!m_pDisplay) return;
  m_pDisplay->SetShowLineChangeDetail(show);
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    if (pane != nullptr) pane->SetShowLineChangeDetail(show);
  }
  RefreshPanes();
}

// The display is switched before the panes, and the ranges are set afterwards because they count
// its visible rows.
void CFileComparisonViewBase::SetChangesOnly(bool on) {
  CloseMagnificationView();
  if (!m_pDisplay) return;
  m_pDisplay->SetChangesOnly(on);
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    if (pane != nullptr) pane->SetChangesOnly(on);
  }
  // Needs to run before RefreshPanes: the thumb is placed with the position maps built here, and
  // the old maps still describe the former set of visible rows.
  SetScrollRanges();
  UpdateWindowTitle();
  RefreshPanes();
}

// --- rules --------------------------------------------------------------------------------------

bool CFileComparisonViewBase::CanGoToNextChange() const {
  const CFileViewControl* primary = GetPrimaryPane();
  if (!IsConnected() || !HasPanes() || primary == nullptr) return false;
  // The same starting row as in GoToNextChange, so the button is enabled when the jump has
  // somewhere to go.
  const int32_t from = m_nCurrentChangeRow;
  return primary->FindNextChange(from) != -1;
}

bool CFileComparisonViewBase::CanGoToPreviousChange() const {
  const CFileViewControl* primary = GetPrimaryPane();
  if (!IsConnected() || !HasPanes() || primary == nullptr) return false;
  const int32_t from = m_nCurrentChangeRow;
  return primary->FindPreviousChange(from) != -1;
}

bool CFileComparisonViewBase::CanFind() const {
  const CFileViewControl* pane = GetActivePane();
  return IsConnected() && pane != nullptr && pane->GetRowCount() > 0;
}

// Unlike CanFind this does not ask for a connection; GoToLine checks it after its dialog closes.
bool CFileComparisonViewBase::CanGoToLine() const {
  const CFileViewControl* pane = GetActivePane();
  return pane != nullptr && pane->GetRowCount() > 0;
}

bool CFileComparisonViewBase::CanCopy() const {
  const CFileViewControl* pane = GetActivePane();
  return pane != nullptr && pane->HasSelection();
}

// Judges by the end of the name alone, in lower case, so "Setup.EXE" is refused like "setup.exe".
// The list covers programs, libraries and shell scripts. A file merely named "run", without the
// dot, passes.
bool CFileComparisonViewBase::IsViewableName(const CCoreString& name) {
  const QString lower = ToQString(name).toLower();
  static const char* const kRefused[] = {".exe", ".sys", ".dll", ".com", ".bat", ".lib", ".ocx", ".sh",
                                         ".bash", ".csh", ".ksh", ".zsh", ".command", ".desktop", ".run", ".bin"};
  for (const char* suffix : kRefused) {
    if (lower.endsWith(QLatin1String(suffix))) return false;
  }
  return true;
}

// Both tests must pass: the file counts as text by its extension, and its name is not among the
// refused ones.
bool CFileComparisonViewBase::CanViewFile() const {
  return GetActivePane() != nullptr && m_pFile != nullptr && m_nActivePane != 3 && m_pFile->IsTextByExtension() &&
         IsViewableName(m_pFile->name);
}

bool CFileComparisonViewBase::CanTogglePlaceholders() const { return GetActivePane() != nullptr && m_nActivePane != 3; }
bool CFileComparisonViewBase::CanToggleLineChangeDetail() const { return CanTogglePlaceholders(); }
bool CFileComparisonViewBase::CanToggleChangesOnly() const { return CanTogglePlaceholders(); }

// The calling pane decides whether another changed file follows; a view opened without one never
// offers the step.
bool CFileComparisonViewBase::CanGoToNextFile() const {
  return m_pPane != nullptr && GetActivePane() != nullptr && m_pFile != nullptr && m_pPane->HasNextChangedFile();
}

bool CFileComparisonViewBase::CanGoToPreviousFile() const {
  return m_pPane != nullptr && GetActivePane() != nullptr && m_pFile != nullptr && m_pPane->HasPreviousChangedFile();
}

bool CFileComparisonViewBase::CanPublish() const { return IsConnected() && HasPanes() && GetPrimaryPane() != nullptr; }

// Tests the point of the last right click, so the answer fits the place where the context menu was
// opened. Row and column are needed only for the call.
bool CFileComparisonViewBase::CanMagnify() const {
  CFileViewControl* pane = GetActivePane();
  if (!m_bMagnifierAllowed || !HasPanes() || pane == nullptr) return false;
  int32_t row = -1;
  int32_t column = -1;
  return pane->HitTest(pane->mapFromGlobal(m_ptContext), &row, &column);
}

// --- navigation ---------------------------------------------------------------------------------

bool CFileComparisonViewBase::GoToNextChange() {
  CFileViewControl* primary = GetPrimaryPane();
  if (!IsConnected() || !HasPanes() || primary == nullptr) return false;
  CloseMagnificationView();
  const int32_t from = m_nCurrentChangeRow;
  int32_t c = primary->FindNextChange(from);
  if (c == -1) return false;
  // A change the top row cuts into is shown from its first row.
  const int32_t start = primary->ChangeRunStart(c);
  // Going back to the start of the run is allowed only if it still moves forward. With the current
  // change at 5, a hit at 14 in a run starting at 12 gives 12; with the current change at 12 it
  // stays 14, or the jump would never leave this run.
  if (start > m_nCurrentChangeRow) c = start;
  // The row is stored before scrolling, and ScrollToLine does not reset it as the paging methods
  // do, so the following jump continues from here. Up to 5 rows of context stay above the change.
  m_nCurrentChangeRow = c;
  (void)ScrollToLine(std::max(0, c - 5));
  SetCurrentChangeRows(c, primary->ChangeRunEnd(c));
  RefreshPanes();
  return true;
}

// Mirrors GoToNextChange but takes the row as the pane returns it, without moving to the start of
// the run. If there is no earlier change, the position and the marks stay as they are.
bool CFileComparisonViewBase::GoToPreviousChange() {
  CFileViewControl* primary = GetPrimaryPane();
  if (!IsConnected() || !HasPanes() || primary == nullptr) return false;
  CloseMagnificationView();
  const int32_t from = m_nCurrentChangeRow;
  const int32_t c = primary->FindPreviousChange(from);
  if (c == -1) return false;
  m_nCurrentChangeRow = c;
  (void)ScrollToLine(std::max(0, c - 5));
  SetCurrentChangeRows(c, primary->ChangeRunEnd(c));
  RefreshPanes();
  return true;
}

// The kind is the EFileDisplayRowType value set in RegisterCommands. Rows of other kinds are
// passed over, yet the mark still runs to the end of the change found.
bool CFileComparisonViewBase::GoToNextChangeOfKind(int32_t kind) {
  CFileViewControl* primary = GetPrimaryPane();
  if (!IsConnected() || !HasPanes() || primary == nullptr) return false;
  CloseMagnificationView();
  const int32_t from = m_nCurrentChangeRow;
  const int32_t c = primary->FindNextChangeOfType(from, static_cast<EFileDisplayRowType>(kind));
  if (c == -1) return false;
  m_nCurrentChangeRow = c;
  (void)ScrollToLine(std::max(0, c - 5));
  SetCurrentChangeRows(c, primary->ChangeRunEnd(c));
  RefreshPanes();
  return true;
}

// Upward counterpart of GoToNextChangeOfKind, with the same kinds and the same marking.
bool CFileComparisonViewBase::GoToPreviousChangeOfKind(int32_t kind) {
  CFileViewControl* primary = GetPrimaryPane();
  if (!IsConnected() || !HasPanes() || primary == nullptr) return false;
  CloseMagnificationView();
  const int32_t from = m_nCurrentChangeRow;
  const int32_t c = primary->FindPreviousChangeOfType(from, static_cast<EFileDisplayRowType>(kind));
  if (c == -1) return false;
  m_nCurrentChangeRow = c;
  (void)ScrollToLine(std::max(0, c - 5));
  SetCurrentChangeRows(c, primary->ChangeRunEnd(c));
  RefreshPanes();
  return true;
}

bool CFileComparisonViewBase::CopySelection() {
  CFileViewControl* pane = GetActivePane();
  return pane != nullptr && pane->CopySelectionToClipboard();
}

// Switched off around dialogs and file changes and on again afterwards, so that no tip appears
// over a dialog or for rows being replaced.
void CFileComparisonViewBase::EnableTooltips(bool enable) {
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    if (pane != nullptr) pane->EnableTooltips(enable);
  }
}

// Runs the find dialog on the active pane, starting from its top row. The dialog moves this view
// itself through SelectTextRange while it is open. The return value says that the dialog was run,
// not that something was found.
bool CFileComparisonViewBase::FindText() {
  CloseMagnificationView();
  CFileViewControl* pane = GetActivePane();
  if (pane == nullptr || m_pOwner == nullptr) return false;
  RefreshPanes();
  EnableTooltips(false);
  CFileComparisonFindTextDialog dialog(this);
  dialog.SetOwnerFrame(m_pOwner);
  // The selection is read before the highlights are cleared below; afterwards there would be
  // nothing left to offer as search text.
  dialog.SetSearchText(pane->HasSelection() ? pane->GetSelectedText() : CCoreString());
  if ((m_pFirstView && m_pFirstView->HasSelection()) || (m_pSecondView && m_pSecondView->HasSelection())) {
    ClearPaneHighlights();
    RefreshPanes();
  }
  // View, pane and start row have to be set before the dialog runs, since its buttons use them
  // straight away.
  dialog.m_pView = this;
  dialog.m_pPane = pane;
  dialog.m_nRow = pane->GetTopRow();
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  // Direction and row are kept for RepeatFind. The row is read before the ResetFindState calls
  // that follow.
  m_nFindDirection = dialog.m_nDirection;
  m_nFindStartRow = pane->Highlight().m_row + 1;
  // The connection may have been lost while the dialog was open, so it is checked again.
  if (IsConnected()) {
    for (CFileViewControl* each : {m_pFirstView.get(), m_pSecondView.get()}) {
      if (each != nullptr) each->ResetFindState();
    }
    RefreshPanes();
  }
  EnableTooltips(true);
  return true;
}

// Uses the find dialog as a plain search object and never opens it. Text and case setting come
// from the client options, where Find stores them, so they also outlast this view. With no stored
// text nothing is searched.
bool CFileComparisonViewBase::RepeatFind() {
  CFileViewControl* pane = GetActivePane();
  if (m_pOwner == nullptr || !HasPanes() || pane == nullptr) return false;
  const CClientInterfaceOptions* options = m_pOwner->GetClientOptions();
  CCoreString text;
  (void)options->GetString(CFileComparisonFindTextDialog::kOptionFindText, text);
  // -1 means that no search has set a row yet, so the visible top is used.
  if (m_nFindStartRow == -1) m_nFindStartRow = pane->GetTopRow();
  if (text.IsEmpty()) return false;
  EnableTooltips(false);
  CFileComparisonFindTextDialog dialog(this);
  dialog.SetOwnerFrame(m_pOwner);
  dialog.m_pView = this;
  dialog.m_pPane = pane;
  dialog.m_nRow = m_nFindStartRow;
  dialog.m_bSearched = true;
  dialog.m_bIgnoreCase = options->GetBooleanOrTrue(CFileComparisonFindTextDialog::kOptionIgnoreCase);
  dialog.SetSearchText(text);
  const bool found = dialog.FindNext(m_nFindDirection);
  if (found) {
    m_nFindStartRow = dialog.m_nRow + 1;
    RefreshPanes();
  }
  EnableTooltips(true);
  return found;
}

bool CFileComparisonViewBase::GoToLine() {
  CloseMagnificationView();
  CFileViewControl* pane = GetActivePane();
  if (pane == nullptr) return false;
  CFileGotoLineDialog dialog(this);
  dialog.SetOwnerFrame(m_pOwner);
  dialog.m_nMinLine = 1;
  dialog.m_nMaxLine = pane->GetLastFileLine() + 1;
  // The line in the middle of the view is offered; where that row has no line of its own, the
  // nearest one above is taken.
  dialog.m_nLine = pane->GetFileLineAtOrAbove(pane->GetTopRow() + VisibleRows() / 2) + 1;
  if (GuiEnvironment().Prompts().RunDialog(dialog) != 1 || !IsConnected()) return false;
  // File lines and display rows differ because filler rows stand where the other side has extra
  // lines, so the line is translated before scrolling.
  const int32_t row = pane->GetDisplayIndexOfFileLine(dialog.m_nLine - 1);
  SetHorizontalOffset(0);
  // The active pane works out the centred top row, and ScrollToLine then brings both panes to it.
  pane->CenterOnLine(row);
  (void)ScrollToLine(pane->GetTopRow());
  RefreshPanes();
  return true;
}

// Goes from a clicked row of a moved block to the other end of the move. The row names its partner
// block, the comparison gives that block's first file line, and the partner pane turns this into a
// display row. The point is relative to this view.
bool CFileComparisonViewBase::GoToMovedBlock(const QPoint& point) {
  CloseMagnificationView();
  CFileViewControl* pane = GetActivePane();
  if (pane == nullptr || !m_pDisplay || !HasPanes()) return false;
  int32_t row = -1;
  int32_t column = -1;
  if (!pane->HitTest(pane->mapFrom(this, point), &row, &column)) return false;
  const CFileDisplayEntry* entry = pane->GetEntry(row);
  if (entry == nullptr || entry->GetPartnerBlock() < 0) return false;
  CFileComparisonResultEntry* block = GetComparisonBlockOfEntry(*entry);
  CFileViewControl* other = GetPaneOfEntry(*entry);
  const int32_t first = GetBlockStartRowOfEntry(*entry, block, other);
  // A missing block or pane also gives a negative row, so other is not null from here on.
  if (first < 0) return false;
  m_nCurrentChangeRow = first;
  if (!other->IsLineVisible(first)) (void)ScrollToLine(std::max(0, first - 5));
  // A block that starts in view may still end below it. Its start is then moved up to at most 5
  // rows from the top, so that as much of the block as possible fits.
  const int32_t last = other->ChangeRunEnd(first);
  if (!other->IsLineVisible(last)) (void)ScrollToLine(std::max(0, first - 5));
  SetCurrentChangeRows(first, last);
  ActivatePane(pane->GetPane());
  RefreshPanes();
  return true;
}

CFileViewControl* CFileComparisonViewBase::GetPaneOfEntry(const CFileDisplayEntry& entry) const {
  return entry.GetPartnerPane() == 1 ? m_pFirstView.get() : m_pSecondView.get();
}

// Null for a row without a partner, which GetBlockStartRowOfEntry accepts and answers with -1.
CFileComparisonResultEntry* CFileComparisonViewBase::GetComparisonBlockOfEntry(const CFileDisplayEntry& entry) const {
  if (!m_pDisplay || entry.GetPartnerBlock() < 0) return nullptr;
  return m_pDisplay->GetComparison().GetResult(entry.GetPartnerBlock());
}

// The block holds a start line for each text; the partner's pane decides which one applies and
// must be the pane passed in.
int32_t CFileComparisonViewBase::GetBlockStartRowOfEntry(const CFileDisplayEntry& entry,
                                                         const CFileComparisonResultEntry* block,
                                                         CFileViewControl* pane) const {
  if (block == nullptr || pane == nullptr) return -1;
  return pane->GetDisplayIndexOfFileLine(entry.GetPartnerPane() == 1 ? block->GetFirstStart()
                                                                     : block->GetSecondStart());
}

// The point is relative to this view and has to hit a row of the active pane. Selections and the
// current change are dropped before the magnifier opens on that row.
bool CFileComparisonViewBase::ShowMagnificationAt(const QPoint& point) {
  if (!m_bMagnifierAllowed) return false;
  CFileViewControl* pane = GetActivePane();
  if (pane == nullptr) return false;
  int32_t row = -1;
  int32_t column = -1;
  if (!pane->HitTest(pane->mapFrom(this, point), &row, &column)) return false;
  ResetPaneDisplayState();
  if (!m_magnifier.Show(row)) return false;
  UpdateWindowTitle();
  RefreshPanes();
  return true;
}

// --- scrolling -------------------------------------------------------------------------------------

int32_t CFileComparisonViewBase::VisibleRows() const {
  CFileViewControl* pane = m_pFirstView.get();
  if (pane == nullptr) return 1;
  // The count becomes known by painting, so a pane that has not been painted yet is painted off
  // screen first. Both panes have the same height, so the first one speaks for both. The result is
  // at least 1, which keeps a page from being empty.
  if (pane->GetVisibleRowCount() == 0) (void)pane->PaintOffScreen();
  return std::max(1, pane->GetVisibleRowCount());
}

// Gives both panes the same top row and moves the scroll bars, but does not repaint; callers do
// that with RefreshPanes. It also leaves m_nCurrentChangeRow alone, so change navigation can use
// it.
bool CFileComparisonViewBase::ScrollToLine(int32_t row) {
  if (!HasPanes() || !m_pDisplay) return false;
  if (IsChangesOnly()) {
    // A hidden row cannot be the top, so the next visible one in the direction of travel is taken.
    // If only rows 10 and 40 are visible, a step down from 10 asks for 11 and gets 40, and a step
    // up from 40 asks for 39 and gets 10. Rounding one way only would leave one of the two steps
    // stuck.
    const int32_t shown = row < m_pFirstView->GetTopRow() ? m_pDisplay->VisibleRowAtOrAbove(row)
                                                          : m_pDisplay->VisibleRowAtOrBelow(row);
    if (shown >= 0) row = shown;
  }
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    if (pane != nullptr) (void)pane->SetTopLine(row);
  }
  UpdateScrollPositions();
  return true;
}

// Moves both panes together. The bar follows when RefreshPanes is called.
void CFileComparisonViewBase::SetHorizontalOffset(int32_t column) {
  for (CFileViewControl* pane : {m_pFirstView.get(), m_pSecondView.get()}) {
    if (pane != nullptr) pane->SetLeftColumn(column);
  }
}

// Two rows of the old page stay in view: from top 100 with 30 visible rows it goes to 72, and rows
// 100 and 101 become the last two.
bool CFileComparisonViewBase::PageUp() {
  if (!m_pFirstView) return false;
  const int32_t t = m_pFirstView->GetTopRow();
  if (t == 0) return false;
  // Free scrolling gives up the current change, so the next jump no longer starts from a change
  // the user has scrolled away from.
  m_nCurrentChangeRow = m_nCurrentConflictRow = -1;
  (void)ScrollToLine(std::max(0, t + 2 - VisibleRows()));
  RefreshPanes();
  return true;
}

bool CFileComparisonViewBase::PageDown() {
  if (!m_pFirstView) return false;
  const int32_t t = m_pFirstView->GetTopRow();
  const int32_t v = VisibleRows();
  const int32_t n = m_pFirstView->GetRowCount();
  // The last row is already in view, so there is nothing further to page to.
  if (t + v >= n) return false;
  m_nCurrentChangeRow = m_nCurrentConflictRow = -1;
  (void)ScrollToLine(std::min(t + v - 2, n - 1));
  RefreshPanes();
  return true;
}

bool CFileComparisonViewBase::ScrollToTop() {
  m_nCurrentChangeRow = m_nCurrentConflictRow = -1;
  const bool done = ScrollToLine(0);
  RefreshPanes();
  return done;
}

bool CFileComparisonViewBase::ScrollToBottom() {
  if (!m_pFirstView) return false;
  m_nCurrentChangeRow = m_nCurrentConflictRow = -1;
  // A text shorter than the pane stays at the top.
  const bool done = ScrollToLine(std::max(0, m_pFirstView->GetRowCount() - VisibleRows()));
  RefreshPanes();
  return done;
}

bool CFileComparisonViewBase::LineUp() {
  if (!m_pFirstView || m_pFirstView->GetTopRow() == 0) return false;
  m_nCurrentChangeRow = m_nCurrentConflictRow = -1;
  (void)ScrollToLine(m_pFirstView->GetTopRow() - 1);
  RefreshPanes();
  return true;
}

// Goes on until the last row is the top one, further than PageDown, which stops as soon as the
// last row can be seen.
bool CFileComparisonViewBase::LineDown() {
  if (!m_pFirstView) return false;
  const int32_t t = m_pFirstView->GetTopRow();
  if (t >= m_pFirstView->GetRowCount() - 1) return false;
  m_nCurrentChangeRow = m_nCurrentConflictRow = -1;
  (void)ScrollToLine(t + 1);
  RefreshPanes();
  return true;
}

bool CFileComparisonViewBase::ScrollUpTenRows() {
  if (!m_pFirstView || m_pFirstView->GetTopRow() == 0) return false;
  m_nCurrentChangeRow = m_nCurrentConflictRow = -1;
  (void)ScrollToLine(std::max(0, m_pFirstView->GetTopRow() - 10));
  RefreshPanes();
  return true;
}

// Moves by full steps of ten or not at all. With 50 rows, top 38 still goes to 48, while top 39
// stays.
bool CFileComparisonViewBase::ScrollDownTenRows() {
  if (!m_pFirstView) return false;
  const int32_t t = m_pFirstView->GetTopRow();
  if (t + 10 >= m_pFirstView->GetRowCount() - 1) return false;
  m_nCurrentChangeRow = m_nCurrentConflictRow = -1;
  (void)ScrollToLine(t + 10);
  RefreshPanes();
  return true;
}

// Has to run after each comparison and after each change of the visible rows, because the thumb is
// placed with the maps built at its end. Both bars start again at 0.
void CFileComparisonViewBase::SetScrollRanges() {
  if (!m_pDisplay) return;
  // The end of the bar leaves 5 columns of the longest line in view: 120 columns give a range of 0
  // to 115.
  m_horzScroll.setRange(0, std::max(0, m_pDisplay->GetLongestLine() - 5));
  m_horzScroll.setValue(0);
  const int32_t r = m_pDisplay->CountVisibleRows();
  // Long texts are scaled down to keep the bar's range within kScrollUnits. A count of two and a
  // half times kScrollUnits gives 2 + 1 = 3, so one step of the bar stands for three rows.
  m_nPaneScrollScale = r <= kScrollUnits ? 1 : r / kScrollUnits + 1;
  m_vertScroll.setRange(0, std::max(0, (r - 1) / m_nPaneScrollScale));
  m_vertScroll.setValue(0);
  m_vertScroll.setPageStep(std::max(1, VisibleRows() / m_nPaneScrollScale));
  m_horzScroll.setPageStep(5);
  (void)m_pDisplay->BuildPositionMaps();
}

void CFileComparisonViewBase::UpdateScrollPositions() {
  if (!m_pFirstView || !m_pDisplay) return;
  // The blockers keep the bars from sending valueChanged while they merely follow the panes.
  const QSignalBlocker horizontal(m_horzScroll);
  const QSignalBlocker vertical(m_vertScroll);
  m_horzScroll.setValue(m_pFirstView->GetLeftColumn());
  // The row's position is scaled, not the row: the thumb then stands where
  // OnVerticalScroll reads it back.
  m_vertScroll.setValue(m_pDisplay->GetPositionOfRow(m_pFirstView->GetTopRow()) / m_nPaneScrollScale);
}

// The view does the scrolling for each action itself and the bar is corrected afterwards, so
// arrows and page areas act just like the keys, with the same overlap and the same stops.
void CFileComparisonViewBase::OnVerticalScroll(int action) {
  if (!IsConnected() || !m_pFirstView || !m_pDisplay) return;
  CloseMagnificationView();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      (void)LineUp();
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      (void)LineDown();
      break;
    case QAbstractSlider::SliderPageStepSub:
      (void)PageUp();
      break;
    case QAbstractSlider::SliderPageStepAdd:
      (void)PageDown();
      break;
    case QAbstractSlider::SliderMove: {
      const int32_t n = m_pFirstView->GetRowCount();
      // When actionTriggered arrives, Qt has already moved sliderPosition but not yet value(), so
      // the position is what has to be read.
      const int32_t position = std::min(m_vertScroll.sliderPosition(), std::max(0, n - 1));
      (void)ScrollToLine(m_pDisplay->GetRowAtPosition(position * m_nPaneScrollScale));
      m_nCurrentChangeRow = m_nCurrentConflictRow = -1;
      RefreshPanes();
      break;
    }
    case QAbstractSlider::SliderToMinimum:
      (void)ScrollToTop();
      break;
    case QAbstractSlider::SliderToMaximum:
      (void)ScrollToBottom();
      break;
    default:
      break;
  }
}

// Does not touch m_nCurrentChangeRow: moving sideways keeps the rows, and with them the current
// change, in place.
void CFileComparisonViewBase::OnHorizontalScroll(int action) {
  if (!IsConnected() || !m_pFirstView || !m_pDisplay) return;
  const int32_t c = m_pFirstView->GetLeftColumn();
  const int32_t w = m_pDisplay->GetLongestLine();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      if (c > 0) SetHorizontalOffset(c - 1);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      if (c < w) SetHorizontalOffset(c + 1);
      break;
    case QAbstractSlider::SliderPageStepSub:
      SetHorizontalOffset(std::max(0, c - 5));
      break;
    case QAbstractSlider::SliderPageStepAdd:
      SetHorizontalOffset(std::min(c + 5, w - 1));
      break;
    case QAbstractSlider::SliderMove:
      if (w > 0) SetHorizontalOffset(m_horzScroll.sliderPosition());
      break;
    default:
      break;
  }
  RefreshPanes();
}

// --- input ------------------------------------------------------------------------------------------

void CFileComparisonViewBase::keyPressEvent(QKeyEvent* event) {
  // Without a connection keys are swallowed here and do not reach the base dialog either.
  if (!IsConnected()) {
    event->accept();
    return;
  }
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  const int key = event->key();
  const bool letter = key >= Qt::Key_A && key <= Qt::Key_Z;
  // Plain letters leave the magnifier open; other keys, and letters with Ctrl, may move the rows
  // below it and close it.
  if (!letter || ctrl) CloseMagnificationView();
  CFileViewControl* pane = GetActivePane();
  switch (key) {
    case Qt::Key_PageUp:
      (void)(ctrl ? ScrollToTop() : PageUp());
      break;
    case Qt::Key_PageDown:
      (void)(ctrl ? ScrollToBottom() : PageDown());
      break;
    case Qt::Key_End:
      (void)ScrollToBottom();
      break;
    case Qt::Key_Home:
      // Home returns to the first column as well, whereas End changes the row only.
      SetHorizontalOffset(0);
      (void)ScrollToTop();
      break;
    case Qt::Key_Up:
    case Qt::Key_Down:
      // With Shift the arrows extend an existing selection. If there is none they do nothing, and
      // the view does not scroll either.
      if (shift) {
        if (pane != nullptr && pane->HasSelection()) {
          key == Qt::Key_Up ? pane->MoveCaretUp() : pane->MoveCaretDown();
          RefreshPanes();
        }
      } else {
        (void)(key == Qt::Key_Up ? LineUp() : LineDown());
      }
      break;
    case Qt::Key_Left:
    case Qt::Key_Right:
      // Left and Right act on a selection only, by words with Ctrl and by characters with Shift;
      // Ctrl wins if both are held.
      if (pane != nullptr && pane->HasSelection() && (shift || ctrl)) {
        if (ctrl) {
          key == Qt::Key_Left ? pane->MoveCaretWordLeft() : pane->MoveCaretWordRight();
        } else {
          key == Qt::Key_Left ? pane->MoveCaretLeft() : pane->MoveCaretRight();
        }
        RefreshPanes();
      }
      break;
    case Qt::Key_A:
      if (ctrl && pane != nullptr) {
        pane->SelectAll();
        RefreshPanes();
      }
      break;
    case Qt::Key_C:
      // Shift is tested first, because Ctrl+Shift+C would otherwise copy instead of switching
      // "changes only".
      if (ctrl && shift) {
        if (CanToggleChangesOnly()) SetChangesOnly(!IsChangesOnly());
      } else if (ctrl) {
        (void)CopySelection();
      }
      break;
    case Qt::Key_D:
      if (ctrl && shift && CanToggleLineChangeDetail()) SetShowLineChangeDetail(!IsShowLineChangeDetail());
      break;
    case Qt::Key_N:
      if (ctrl) (void)GoToNextChange();
      break;
    case Qt::Key_F:
      if (ctrl) (void)FindText();
      break;
    case Qt::Key_G:
      if (ctrl) (void)GoToLine();
      break;
    case Qt::Key_F3:
      (void)RepeatFind();
      break;
    case Qt::Key_P:
      if (ctrl && shift) {
        if (CanTogglePlaceholders()) SetShowPlaceholders(!IsShowPlaceholders());
      } else if (ctrl) {
        (void)GoToPreviousChange();
      }
      break;
    case Qt::Key_F7:
      // F7 and F8 step through the changes, and with Shift through the files, as far as the
      // calling pane has another one.
      if (!shift) {
        (void)GoToPreviousChange();
      } else if (CanGoToPreviousFile()) {
        (void)ShowAdjacentFile(false);
      }
      break;
    case Qt::Key_F8:
      if (!shift) {
        (void)GoToNextChange();
      } else if (CanGoToNextFile()) {
        (void)ShowAdjacentFile(true);
      }
      break;
    default:
      // Keys not handled here go to the base dialog, which decides whether to accept the event;
      // hence the return before accept().
      CClientResizableDialog::keyPressEvent(event);
      return;
  }
  event->accept();
}

// Each wheel event moves ten rows, however large its delta is. The event is accepted even without
// a connection, so it does not travel on to a parent.
void CFileComparisonViewBase::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (!IsConnected()) return;
  CloseMagnificationView();
  (void)(event->angleDelta().y() < 1 ? ScrollDownTenRows() : ScrollUpTenRows());
}

// Receives clicks that reach the view itself; the panes report theirs through the OnPane methods.
void CFileComparisonViewBase::mousePressEvent(QMouseEvent* event) {
  if (!IsConnected()) {
    event->accept();
    return;
  }
  if (event->button() == Qt::RightButton) {
    CloseMagnificationView();
    // Stored before the menu opens, because CanMagnify and the magnify command read this point.
    m_ptContext = event->globalPosition().toPoint();
    (void)ActivatePaneAt(event->position().toPoint());
    ShowContextMenu(m_ptContext);
    event->accept();
    return;
  }
  CClientResizableDialog::mousePressEvent(event);
}

// Ctrl+Shift follows a moved block, Ctrl opens the magnifier, Shift extends a selection, and a
// plain click starts a new one. The pane becomes active first, since the first two work on the
// active pane. The point arrives relative to this view.
void CFileComparisonViewBase::OnPaneLeftButtonDown(CFileViewControl& control, const QPoint& point) {
  if (!IsConnected()) return;
  m_ptLastClick = point;
  if (m_magnifier.IsShown()) CloseMagnificationView();
  ActivatePane(control.GetPane());
  // No event is passed in, so the keys held at this moment are asked for directly.
  const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
  const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
  const bool shift = (modifiers & Qt::ShiftModifier) != 0;
  const QPoint local = control.mapFrom(this, point);
  int32_t row = -1;
  int32_t column = -1;
  if (!control.HitTest(local, &row, &column)) return;
  if (ctrl && shift) {
    (void)GoToMovedBlock(point);
    return;
  }
  if (ctrl) {
    (void)ShowMagnificationAt(point);
    return;
  }
  // The pane's point helpers take screen points.
  const QPoint global = control.mapToGlobal(local);
  if (shift && control.HasSelection()) {
    control.ExtendSelectionToPoint(global);
  } else {
    // A new selection clears both panes and the current change first, so only one selection is
    // ever shown.
    ResetPaneDisplayState();
    control.SetCaretAtPoint(global);
  }
  // From here on OnPaneMouseMove extends the selection until the button is released.
  m_bMouseCaptured = true;
  m_ptLastDrag = local;
  RefreshPanes();
}

// Works only during a drag that began in this pane, which is still the active one then.
void CFileComparisonViewBase::OnPaneMouseMove(CFileViewControl& control, const QPoint& point) {
  if (!IsConnected() || !m_bMouseCaptured || GetActivePane() != &control || !control.HasSelection()) return;
  const QPoint local = control.mapFrom(this, point);
  const bool inside = control.rect().contains(local);
  // Repeated events at the same spot are dropped inside the pane. Outside it they go on, so
  // holding the mouse beyond the edge keeps scrolling.
  if (inside && local == m_ptLastDrag) return;
  m_ptLastDrag = local;
  int32_t row = -1;
  int32_t column = 0;
  if (!control.HitTest(local, &row, &column)) return;
  if (!inside) {
    // Towards the point: the row the pane finds beyond its edge comes into
    // view, and a column step follows the point sideways.
    const int32_t top = control.GetTopRow();
    // Scrolls by as many rows as the hit lies beyond the edge: with top 20, last painted row 49
    // and a hit in row 52, the new top is 23.
    if (row < top) {
      (void)ScrollToLine(row);
    } else if (row > control.GetLastPaintedRow()) {
      (void)ScrollToLine(top + row - control.GetLastPaintedRow());
    }
    // Sideways it moves one column for each event, and never left of column 0.
    if (local.x() < 0 && control.GetLeftColumn() > 0) {
      SetHorizontalOffset(control.GetLeftColumn() - 1);
    } else if (local.x() >= control.width()) {
      SetHorizontalOffset(control.GetLeftColumn() + 1);
    }
  }
  control.ExtendSelectionTo(row, column);
  RefreshPanes();
}

// Ends the drag. If the active pane's m_active is 0 at that point, its selection is cleared, so no
// leftover selection enables copying.
void CFileComparisonViewBase::OnPaneLeftButtonUp(CFileViewControl& /*control*/, const QPoint& /*point*/) {
  if (!m_bMouseCaptured) return;
  m_bMouseCaptured = false;
  CFileViewControl* pane = GetActivePane();
  if (pane != nullptr && pane->Selection().m_active == 0) {
    pane->ClearSelection();
    pane->ResetFindState();
    RefreshPanes();
  }
}

void CFileComparisonViewBase::OnPaneRightButtonDown(CFileViewControl& control, const QPoint& point) {
  if (!IsConnected()) return;
  CloseMagnificationView();
  // Kept as a screen point, which the magnify command later maps back. The pane is activated
  // before the menu opens, because the enabled states ask for the active pane.
  m_ptContext = mapToGlobal(point);
  ActivatePane(control.GetPane());
  ShowContextMenu(m_ptContext);
}

void CFileComparisonViewBase::OnPaneLeftButtonDoubleClick(CFileViewControl& control, const QPoint& point) {
  if (!IsConnected()) return;
  CloseMagnificationView();
  ActivatePane(control.GetPane());
  (void)control.SelectWordAtPoint(control.mapFrom(this, point));
  RefreshPanes();
}

// The command id travels in the action's data, apart from the text shown.
void CFileComparisonViewBase::AddMenuItem(QMenu& menu, int id, const char* text, bool enabled) {
  QAction* action = menu.addAction(QString::fromUtf8(text));
  action->setData(id);
  action->setEnabled(enabled);
}

// Needs an owner; the mouse handlers test IsConnected before they open a menu, which includes
// that. The menu returns the chosen id, 0 for none, and the command is posted instead of being run
// from inside this call.
void CFileComparisonViewBase::TrackPopup(QMenu& menu, const QPoint& global) {
  const int id = m_pOwner->TrackPopupMenu(menu, global.x(), global.y(), this, this,
                                          kTrackReturnCommand | kTrackNoNotify | kTrackRightButton);
  if (id != 0 && GetCommandTarget() != nullptr) GetCommandTarget()->Post(id);
}

// --- view file, adjacent files, publish -------------------------------------------------------

namespace {

// One handler shared by all views. As a local static it is created on first use, so it can be set
// at whatever point of the program's start.
CFileComparisonViewBase::PublishHandler& Publisher() {
  static CFileComparisonViewBase::PublishHandler handler;
  return handler;
}

}  // namespace

// Returns null if the version is missing, its content cannot be had, or it does not parse as text.
// Empty content is a valid empty text and is not parsed. *binary is only ever set to true, so the
// caller has to start it at false.
std::shared_ptr<CReadOnlyTextFileManager> CFileComparisonViewBase::LoadVersion(CFileVersionEntity* version,
                                                                               bool* binary) {
  CVersionContent content;
  if (version == nullptr || !version->GetContent(&content)) return nullptr;
  auto text = std::make_shared<CReadOnlyTextFileManager>();
  if (content.GetSize() == 0) return text;
  const TextFileReadResult read = text->Parse(content.GetBytes(), content.GetSize());
  if (read == TextFileReadResult::kBinary) *binary = true;
  return read == TextFileReadResult::kOk ? text : nullptr;
}

void CFileComparisonViewBase::SetPublishHandler(PublishHandler handler) { Publisher() = std::move(handler); }

// Without a handler the command does nothing.
void CFileComparisonViewBase::OnPublishToPdf() {
  if (CanPublish() && Publisher()) Publisher()(*this);
}

bool CFileComparisonViewBase::OnViewFile() {
  CloseMagnificationView();
  if (GetActivePane() == nullptr || m_pFile == nullptr || m_pOwner == nullptr || !CanViewFile()) return false;
  // The active pane decides which of the two compared versions is opened.
  const int32_t number = m_nActivePane == 1 ? m_nFirstVersion : m_nSecondVersion;
  CFileVersionEntity* version = m_pFile->FindVersionByNumber(number);
  if (version == nullptr) return false;
  return m_pOwner->ViewFileVersion(m_pFile, version, version->checkInTime);
}

// Way out when this window cannot show the next file: the calling pane is asked to open the
// comparison again and this view closes. Closing is posted because callers are still running
// inside the view. The result is always false, so they can return it directly.
bool CFileComparisonViewBase::ReopenFromPane() {
  if (m_pPane != nullptr) m_pPane->RequestReopen();
  PostToGui(this, [this] { OnCloseWindow(); });
  return false;
}

// Asks the calling pane for the next or previous file and loads both texts as a request.
// ShowLoaded takes over when they arrive; if something is missing, ReopenFromPane does.
bool CFileComparisonViewBase::ShowAdjacentFile(bool next) {
  CloseMagnificationView();
  if (m_pPane == nullptr) return false;
  // Stays off while loading; ShowLoaded turns the tips on again.
  EnableTooltips(false);
  CComparisonCallingPane::CAdjacentFile answer;
  const bool found = m_pPane->GetAdjacentFile(next, &answer);
  const int32_t kind = found ? m_pPane->GetSelectedRowKind() : 0;
  // This window can take over only a pair of different texts: a first version and either a second
  // version or a local file. Rows of kind 1, 2 and 5 go back to the calling pane as well.
  if (!found || kind == 1 || kind == 2 || kind == 5 || answer.version1 == nullptr ||
      (answer.version2 == nullptr && answer.localPath.IsEmpty()) || answer.version1 == answer.version2) {
    return ReopenFromPane();
  }
  struct Loaded {
    std::shared_ptr<CReadOnlyTextFileManager> first;
    std::shared_ptr<CReadOnlyTextFileManager> second;
  };
  // The answer is captured by value because the request can outlast this call. The loading step
  // does not use the view at all; only the done step does.
  const auto work = [answer]() -> Loaded {
    bool binary = false;
    Loaded loaded;
    loaded.first = LoadVersion(answer.version1, &binary);
    // A failure on either side returns an empty pair, so the done step has just one case to test
    // for.
    if (loaded.first == nullptr || binary) return Loaded{};
    if (answer.version2 != nullptr) {
      loaded.second = LoadVersion(answer.version2, &binary);
    } else {
      // With no second version, the second text is read from the file on disk.
      auto local = std::make_shared<CReadOnlyTextFileManager>();
      if (local->Open(answer.localPath) == TextFileReadResult::kOk) loaded.second = local;
    }
    return loaded.second != nullptr ? loaded : Loaded{};
  };
  const auto done = [this, answer](Loaded loaded) {
    if (loaded.first == nullptr || loaded.second == nullptr) {
      (void)ReopenFromPane();
      return;
    }
    ShowLoaded(std::move(loaded.first), std::move(loaded.second), answer);
  };
  return GuiEnvironment().Requests().Run<Loaded>(this, work, done);
}

// Replaces the compared texts and keeps window, tool bar and pane controls. It repeats the later
// steps of OnInitDialog, with CompareAndBuild told not to create the controls again.
void CFileComparisonViewBase::ShowLoaded(std::shared_ptr<CReadOnlyTextFileManager> first,
                                         std::shared_ptr<CReadOnlyTextFileManager> second,
                                         const CComparisonCallingPane::CAdjacentFile& answer) {
  // Comes first, so that panes and display have let go of the old texts before assigning the new
  // ones frees them.
  ReleaseTexts();
  m_bOwnsTexts = true;
  m_ownedFirst = std::move(first);
  m_ownedSecond = std::move(second);
  // The plain pointers used by the rest of the class refer to the owned texts and stay valid until
  // ReleaseTexts.
  m_pFirstText = m_ownedFirst.get();
  m_pSecondText = m_ownedSecond.get();
  m_pFile = m_pFirstFile = m_pSecondFile = answer.file1;
  SetTitle(answer.title);
  m_strFirstCaption = answer.caption1;
  m_strSecondCaption = answer.caption2;
  // Set here so that BuildSideNames below finds both names filled and does not replace them,
  // provided the title is not empty.
  m_strFirstName = answer.title;
  m_strSecondName = answer.title;
  m_nFirstVersion = answer.version1->versionNumber;
  // 0 stands for a second side that is a local file and has no version.
  m_nSecondVersion = answer.version2 != nullptr ? answer.version2->versionNumber : 0;
  // Row numbers of the previous file mean nothing in the new one.
  m_nCurrentChangeRow = m_nCurrentConflictRow = -1;
  m_nActivePane = 1;
  m_nPaneScrollScale = 1;
  if (!CompareAndBuild(false)) {
    (void)m_pOwner->ShowMessage(this, Formatted(8283, ToQString(m_strTitle)), kMbIconError);
    hide();
    PostToGui(this, [this] { OnCloseWindow(); });
    return;
  }
  (void)BuildSideNames();
  UpdateWindowTitle();
  (void)UpdateCaptions();
  MarkActivePane();
  // Builds the position maps for the new rows, which InitialPosition and RefreshPanes need to
  // place the thumb.
  SetScrollRanges();
  EnableTooltips(true);
  InitialPosition();
  RefreshPanes();
}

// --- report -------------------------------------------------------------------------------------------

bool CFileComparisonViewBase::Snapshot(CReportTextData* out) {
  // Copies titles, counts and rows into plain data for a report, so the result does not depend on
  // this view afterwards. The counts come from m_statistics, so BuildForReport or UpdateCaptions
  // must have run before.
  if (!m_pDisplay || !m_pFirstView) return false;
  *out = CReportTextData();
  // toStdString gives UTF-8, so names and lines keep characters outside ASCII.
  out->title = ToQString(m_strTitle).toStdString();
  out->firstVersionTitle = ToQString(m_strFirstCaption).toStdString();
  out->secondVersionTitle = ToQString(m_strSecondCaption).toStdString();
  out->singleVersion = m_nPaneCount == 1;
  out->adds = m_statistics.m_nAdds;
  out->deletes = m_statistics.m_nDeletes;
  out->moves = m_statistics.m_nMoves;
  out->changes = m_statistics.m_nChanges;
  out->totalModifications = m_statistics.m_nTotalModifications;
  out->totalLinesInvolved = m_statistics.m_nTotalLinesInvolved;
  // Goes through one pane's rows; a missing pane leaves its list empty, as happens on the right
  // side with a single version.
  const auto lines = [](CFileViewControl* pane, std::vector<CReportTextLine>& rows) {
    if (pane == nullptr) return;
    for (int32_t row = 0; row < pane->GetRowCount(); ++row) {
      CFileDisplayEntry* entry = pane->GetEntry(row);
      if (entry == nullptr) continue;
      CReportTextLine line;
      line.kind = static_cast<int32_t>(entry->GetType());
      // Rows without an entry are skipped, so a line's place in the list can differ from its
      // display row; this field keeps the real one.
      line.displayIndex = row;
      line.lineNumber = entry->GetLineNumber();
      line.movedBlock = entry->GetPartnerBlock();
      line.text = ToQString(pane->GetRowText(*entry)).toStdString();
      rows.push_back(std::move(line));
    }
  };
  lines(m_pFirstView.get(), out->leftLines);
  lines(m_pSecondView.get(), out->rightLines);
  // Holds one flag for each row of the first pane and is indexed by display row, which means by
  // displayIndex and not by a line's place in leftLines or rightLines.
  for (int32_t row = 0; row < m_pFirstView->GetRowCount(); ++row) {
    out->shownWhenChangesOnly.push_back(m_pDisplay->IsVisibleRow(row));
  }
  return true;
}
