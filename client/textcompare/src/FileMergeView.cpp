#include "client/textcompare/FileMergeView.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <algorithm>

#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/textcompare/FileComparisonFindTextDialog.h"
#include "client/textcompare/MergeEditStrings.h"
#include "client/textcompare/TextComparePictures.h"
#include "client/textcompare/model/MergeContributionFlags.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/Options.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

using Flags = CMergeContributionFlags;

constexpr int kHeaderHeight = 70;
constexpr int kBarWidth = 18;
constexpr int kLineHeight = 16;

QString MergeText(int32_t id) { return ToQString(MergeEditText(id)); }

}  // namespace

CFileMergeView::CFileMergeView(QWidget* parent)
    : CFileComparisonViewThreeWay(parent, kTemplateId),
      m_mergeHorz(Qt::Horizontal, this),
      m_mergeVert(Qt::Vertical, this),
      m_caption(this),
      m_status(this) {
  setObjectName(QString::number(kTemplateId));
  (void)m_splitter.Create(this, kSplitterId);
  m_splitter.SetOrientation(0);
  EnsureSplitterCursor();
  m_splitter.SetCursorId(kSplitterCursor);
  m_mergeHorz.setObjectName(QString::number(kMergeHorzScrollId));
  m_mergeVert.setObjectName(QString::number(kMergeVertScrollId));
  m_caption.setObjectName(QString::number(kCaptionId));
  m_status.setObjectName(QString::number(kStatusId));
  m_status.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  connect(&m_mergeVert, &QScrollBar::valueChanged, this, [this](int value) {
    if (m_pMergeEdit == nullptr) return;
    (void)m_pMergeEdit->SetTopLine(std::min(value * m_nScrollScale, std::max(0, m_pMergeEdit->GetRowCount() - 1)));
    m_pMergeEdit->update();
  });
  connect(&m_mergeVert, &QScrollBar::actionTriggered, this, [this](int action) { OnMergeVerticalScroll(action); });
  connect(&m_mergeHorz, &QScrollBar::valueChanged, this, [this](int value) {
    if (m_pMergeEdit == nullptr) return;
    m_pMergeEdit->SetLeftColumn(value);
    m_pMergeEdit->update();
  });
}

CFileMergeView::~CFileMergeView() { m_pMergeEdit.reset(); }

int32_t CFileMergeView::ScrollScaleFor(int32_t lines) {
  return lines > kMergeScrollLines ? lines / kMergeScrollLines + 1 : 1;
}

int CFileMergeView::ShowMessageId(int32_t id, const QString& argument, uint32_t style) {
  if (m_pOwner == nullptr) return 0;
  QString text = MergeText(id);
  text.replace(QStringLiteral("%s"), argument);
  return m_pOwner->ShowMessage(this, FromQString(text, false), style);
}

void CFileMergeView::RegisterMergeCommands() {
  CCommandTable* table = GetCommandTarget();
  if (table == nullptr) return;
  const auto when = [](bool on) { return CCommandState{on, false}; };
  const auto hasText = [this] { return m_pMergeEdit != nullptr && m_pMergedText != nullptr; };
  table->Add(kCommandSave, [this] { (void)OnSave(); },
             [=, this] { return when(hasText() && m_pMergeEdit->Model().IsModified()); }, kCommandSave);
  table->Add(kCommandUndo, [this] { (void)m_pMergeEdit->UndoWithConfirmation(); },
             [=, this] { return when(hasText() && m_pMergeEdit->Model().Undo().CanUndo()); }, kCommandUndo);
  table->Add(kCommandRedo, [this] { (void)m_pMergeEdit->RedoAndRefresh(); },
             [=, this] { return when(hasText() && m_pMergeEdit->Model().Undo().CanRedo()); }, kCommandRedo);
  table->Add(kCommandPaste, [this] { (void)m_pMergeEdit->Paste(); },
             [=, this] { return when(hasText() && ClipboardHasText()); }, kCommandPaste);
  table->Add(kCommandGoToMergeLine, [this] { (void)m_pMergeEdit->GoToLine(); },
             [=, this] { return when(hasText() && m_pMergeEdit->GetRowCount() > 1); }, kCommandGoToMergeLine);
  table->Add(kCommandFindAndReplace, [this] { (void)m_pMergeEdit->FindAndReplace(); },
             [=, this] { return when(hasText() && m_pMergeEdit->GetRowCount() > 0); }, kCommandFindAndReplace);
  table->Add(kCommandToggleSourcePanes, [this] { OnToggleSourcePanes(); }, [=, this] { return when(!m_bNewFile); },
             kCommandToggleSourcePanes);
  table->Add(kCommandNextUnresolved, [this] { (void)GoToNextUnresolvedConflict(); },
             [=, this] { return when(hasText() && m_pMergeEdit->Model().CountUnresolvedConflicts() > 0); },
             kCommandNextUnresolved);
  table->Add(kCommandRepeatFind, [this] { (void)OnRepeatFind(); }, [=] { return when(true); }, kCommandRepeatFind);
  table->Add(kCommandHelp, [this] { (void)m_pOwner->ShowHelpTopic(HelpTopic()); },
             [=, this] { return when(m_pOwner != nullptr); }, kCommandHelp);
  table->Add(kCommandResolveWithSource, [this] { (void)OnResolveAllConflicts(true); }, {}, kCommandResolveWithSource);
  table->Add(kCommandResolveWithTarget, [this] { (void)OnResolveAllConflicts(false); }, {}, kCommandResolveWithTarget);
}

bool CFileMergeView::CreateWindowToolBar() {
  // The window's commands join the table before the toolbar's buttons are made.
  RegisterThreeWayCommands();
  RegisterMergeCommands();
  constexpr int kToolBar = 7014;
  const std::vector<int> buttons{kCommandSave, 0, kCommandNextChange, 0, kCommandPreviousChange, 0,
                                 kCommandNextConflict, 0, kCommandPreviousConflict, 0, kCommandFind, 0,
                                 kCommandPlaceholders, 0, kCommandLineChangeDetail, 0, kCommandChangesOnly, 0,
                                 kCommandToggleSourcePanes, 0, kCommandBaseView, 0, kCommandNextFile, 0,
                                 kCommandPreviousFile, 0, kCommandHelp};
  CCommandResources::RegisterToolBar(kToolBar, buttons);
  EnsureTextComparePicture(kMergeToolBarNormal);
  if (!CreateToolBar(8330, kToolBar, kMergeToolBarNormal, kMergeToolBarNormal + 1, kMergeToolBarNormal + 2,
                     kBarPositionTop, 20)) {
    return false;
  }
  for (const int button : buttons) {
    if (button != 0) (void)SetToolbarButtonCaption(button);
  }
  (void)RestoreToolBarLayout(ToolBarLayoutKey(), kOptionDialogLayouts);
  return true;
}

// --- panes and building ------------------------------------------------------------------

bool CFileMergeView::CreatePanes() {
  if (HasPanes()) return true;
  m_pMergeEdit.reset();
  if (!CFileComparisonViewThreeWay::CreatePanes()) return false;
  m_pMergeEdit = std::make_unique<CFileMergeEditControl>(this, this, this);
  if (!HasPanes()) {
    DestroyPanes();
    return false;
  }
  return true;
}

void CFileMergeView::DestroyPanes() {
  m_pMergeEdit.reset();
  CFileComparisonViewThreeWay::DestroyPanes();
}

bool CFileMergeView::HasPanes() const { return CFileComparisonViewThreeWay::HasPanes() && m_pMergeEdit != nullptr; }

bool CFileMergeView::CompareAndBuild(bool create) {
  if (!CFileComparisonViewThreeWay::CompareAndBuild(create) || m_pMergedText == nullptr || !m_pMergeEdit) return false;
  m_saver.Set(&m_pMergeEdit->Model(), m_pMergedText, m_pControlFile);
  m_saver.SetFileIds(m_nMergedOriginId, m_nMergedFileId);
  m_saver.SetMergedPath(m_strMergedPath);
  m_saver.SetNewFile(m_bNewFile);
  m_pMergeEdit->SetMergedText(m_pMergedText);
  const bool built = create ? m_pMergeEdit->CreateMergeControl(m_strTitle) : m_pMergeEdit->RecreateControl(m_strTitle);
  (void)m_pMergeEdit->SetTopLine(0);
  m_pMergeEdit->SetLeftColumn(0);
  return built;
}

void CFileMergeView::ReleaseTexts() {
  CFileComparisonViewThreeWay::ReleaseTexts();
  if (m_pMergeEdit) m_pMergeEdit->ResetState();
  m_pMergedText = nullptr;
}

bool CFileMergeView::OnInitDialog() {
  const bool result = CFileComparisonViewThreeWay::OnInitDialog();
  if (m_pOwner == nullptr || !HasPanes()) return result;
  m_caption.setText(ToQString(m_strMergePaneCaption));
  RestoreSplitterPosition();
  m_bInitialised = true;
  SetMergeScrollRanges();
  (void)LayoutStatisticsPanel(true);
  (void)CheckMergedFile();
  RefreshUnresolvedCount();
  CloseMagnificationView();
  ActivatePane(kMergePaneSide);
  ApplyNewFileMode();
  UpdateWindowTitle();
  UpdateStatusLine();
  return result;
}

void CFileMergeView::SaveWindowPlacement() {
  if (m_pOwner == nullptr) return;
  const QRect frame = geometry();
  (void)m_pOwner->SetClientWindowPosition(kPlacementOption, frame.left(), frame.top(), frame.width(), frame.height());
}

void CFileMergeView::RestoreWindowPlacement() {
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

void CFileMergeView::ApplyNewFileMode() {
  if (!m_bNewFile) return;
  ShowSourcePanes(false);
}

// --- layout ------------------------------------------------------------------------------

void CFileMergeView::RestoreSplitterPosition() {
  const CPixelRect client = GetLayoutRect();
  int32_t width = 0;
  int32_t height = 0;
  CClientInterfaceOptions* options = m_pOwner != nullptr ? m_pOwner->GetClientOptions() : nullptr;
  const int clientHeight = this->height();
  if (options != nullptr && options->GetTextMergePaneSizes(width, height) && width != 0 && height != 0) {
    m_splitter.SetPosition(height < clientHeight ? clientHeight - height : 0);
  } else {
    m_splitter.SetPosition(client.top + clientHeight / 2);
  }
}

void CFileMergeView::SaveSplitterPosition() {
  CClientInterfaceOptions* options = m_pOwner != nullptr ? m_pOwner->GetClientOptions() : nullptr;
  if (options != nullptr) (void)options->SetTextMergePaneSizes(width(), height() - m_splitter.Position());
}

bool CFileMergeView::LayoutPanes() {
  if (!HasPanes()) return false;
  const CPixelRect client = GetLayoutRect();
  const int statisticsBottom = client.top + kHeaderHeight;
  m_splitter.SetLimits(statisticsBottom + kSplitterLimit, client.bottom - kSplitterLimit);
  m_splitter.SetExtent(client.left, client.top, client.right, client.bottom);
  if (m_bInitialised) (void)m_splitter.ClampPosition();
  (void)m_splitter.LayOut();
  const int split = m_splitter.Position();
  if (m_bSourcePanesShown) {
    const int width = GetPaneWidth();
    const int top = m_firstCaption.geometry().bottom() + 1 + 6;
    const int bottom = split - CSplitterWindow::kThickness / 2 - kBarWidth - 6;
    const int paneHeight = std::max(0, bottom - top);
    int x = client.left;
    m_pFirstView->setGeometry(x, top, width, paneHeight);
    x += width + 12;
    if (m_bShowBaseView) {
      m_pBasePane->setGeometry(x, top, width, paneHeight);
      x += width + 12;
    }
    m_pSecondView->setGeometry(x, top, width, paneHeight);
    const int barLeft = x + width;
    m_vertScroll.setGeometry(barLeft, top, kBarWidth, paneHeight);
    m_horzScroll.setGeometry(client.left, top + paneHeight, std::max(0, barLeft - client.left), kBarWidth);
  }
  const int captionTop = m_bSourcePanesShown ? split + CSplitterWindow::kThickness / 2 + 6 : client.top + 6;
  m_caption.setGeometry(client.left, captionTop, std::max(0, client.Width() - 250), kLineHeight);
  m_status.setGeometry(client.right - 250, captionTop, 248 - kBarWidth, kLineHeight);
  const int editTop = captionTop + kLineHeight + 12;
  const int editBottom = client.bottom - 30;
  const int editWidth = std::max(0, client.Width() - kBarWidth);
  m_pMergeEdit->setGeometry(client.left, editTop, editWidth, std::max(0, editBottom - editTop));
  m_mergeVert.setGeometry(client.left + editWidth, editTop, kBarWidth, std::max(0, editBottom - editTop));
  m_mergeHorz.setGeometry(client.left, editBottom, editWidth, kBarWidth);
  m_pMergeEdit->show();
  return true;
}

void CFileMergeView::OnSplitterMoved(int /*position*/, int id) {
  if (id != kSplitterId) return;
  (void)LayoutStatisticsPanel(true);
  RefreshPanes();
}

void CFileMergeView::SetMergeScrollRanges() {
  if (!m_pMergeEdit) return;
  const int32_t lines = m_pMergeEdit->GetRowCount();
  m_nScrollScale = ScrollScaleFor(lines);
  m_mergeVert.setRange(0, lines / m_nScrollScale);
  const int32_t widest = m_pMergeEdit->Model().DisplayManager().ComputeLongestLine();
  m_mergeHorz.setRange(0, std::max(0, widest - 5));
}

void CFileMergeView::UpdateScrollBars() {
  if (!m_pMergeEdit) return;
  SetMergeScrollRanges();
  const QSignalBlocker blockVertical(m_mergeVert);
  const QSignalBlocker blockHorizontal(m_mergeHorz);
  m_mergeVert.setValue(m_pMergeEdit->GetTopRow() / m_nScrollScale);
  m_mergeHorz.setValue(m_pMergeEdit->GetLeftColumn());
}

bool CFileMergeView::ScrollMergePaneToBottom() {
  if (!m_pMergeEdit) return false;
  const int32_t top = std::max(0, m_pMergeEdit->GetRowCount() - std::max(1, m_pMergeEdit->GetVisibleRowCount()));
  (void)m_pMergeEdit->SetTopLine(top);
  UpdateScrollBars();
  return true;
}

bool CFileMergeView::SetMergeTopLine(int32_t top, bool keepCaret) {
  if (!m_pMergeEdit) return false;
  (void)m_pMergeEdit->SetTopLine(top);
  if (keepCaret) {
    const int32_t first = m_pMergeEdit->GetTopRow();
    const int32_t last = first + std::max(1, m_pMergeEdit->GetVisibleRowCount()) - 1;
    const int32_t line = m_pMergeEdit->GetCaretLine();
    const int32_t inside = std::clamp(line, first, std::max(first, std::min(last, m_pMergeEdit->GetRowCount() - 1)));
    if (inside != line) m_pMergeEdit->SetCaret(inside, m_pMergeEdit->GetCaretColumn());
  }
  RefreshMergePane();
  return true;
}

bool CFileMergeView::PageUp() {
  if (!IsMergePaneActive()) return CFileComparisonViewThreeWay::PageUp();
  const int32_t top = m_pMergeEdit->GetTopRow();
  if (top == 0) return false;
  return SetMergeTopLine(std::max(0, top + 2 - std::max(1, m_pMergeEdit->GetVisibleRowCount())), true);
}

bool CFileMergeView::PageDown() {
  if (!IsMergePaneActive()) return CFileComparisonViewThreeWay::PageDown();
  const int32_t top = m_pMergeEdit->GetTopRow();
  const int32_t visible = std::max(1, m_pMergeEdit->GetVisibleRowCount());
  const int32_t count = m_pMergeEdit->GetRowCount();
  if (top + visible >= count) return false;
  return SetMergeTopLine(std::min(top + visible - 2, count - 1), true);
}

bool CFileMergeView::ScrollToTop() {
  if (!IsMergePaneActive()) return CFileComparisonViewThreeWay::ScrollToTop();
  return SetMergeTopLine(0, false);
}

bool CFileMergeView::ScrollToBottom() {
  if (!IsMergePaneActive()) return CFileComparisonViewThreeWay::ScrollToBottom();
  const bool done = ScrollMergePaneToBottom();
  RefreshMergePane();
  return done;
}

bool CFileMergeView::LineUp() {
  if (!IsMergePaneActive()) return CFileComparisonViewThreeWay::LineUp();
  const int32_t top = m_pMergeEdit->GetTopRow();
  return top > 0 && SetMergeTopLine(top - 1, false);
}

bool CFileMergeView::LineDown() {
  if (!IsMergePaneActive()) return CFileComparisonViewThreeWay::LineDown();
  const int32_t top = m_pMergeEdit->GetTopRow();
  return top < m_pMergeEdit->GetRowCount() - 1 && SetMergeTopLine(top + 1, false);
}

bool CFileMergeView::ScrollUpTenRows() {
  if (!IsMergePaneActive()) return CFileComparisonViewThreeWay::ScrollUpTenRows();
  const int32_t top = m_pMergeEdit->GetTopRow();
  return top > 0 && SetMergeTopLine(std::max(0, top - 10), true);
}

bool CFileMergeView::ScrollDownTenRows() {
  if (!IsMergePaneActive()) return CFileComparisonViewThreeWay::ScrollDownTenRows();
  const int32_t top = m_pMergeEdit->GetTopRow();
  return top + 10 < m_pMergeEdit->GetRowCount() - 1 && SetMergeTopLine(top + 10, true);
}

void CFileMergeView::OnMergeVerticalScroll(int action) {
  if (!m_pMergeEdit || !IsConnected()) return;
  // A click on the merge pane's bar is a click on the pane.
  if (m_nActivePane != kMergePaneSide) FocusMergePane();
  const int32_t top = m_pMergeEdit->GetTopRow();
  const int32_t count = m_pMergeEdit->GetRowCount();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      (void)LineUp();
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      (void)LineDown();
      break;
    case QAbstractSlider::SliderPageStepSub:
      if (top > 0) {
        (void)SetMergeTopLine(std::max(0, top - (std::max(1, m_pMergeEdit->GetVisibleRowCount()) - 2)), false);
      }
      break;
    case QAbstractSlider::SliderPageStepAdd: {
      const int32_t visible = std::max(1, m_pMergeEdit->GetVisibleRowCount());
      if (top + visible < count) (void)SetMergeTopLine(std::min(top + visible - 2, std::max(0, count - 1)), false);
      break;
    }
    case QAbstractSlider::SliderToMinimum:
      (void)SetMergeTopLine(0, false);
      break;
    case QAbstractSlider::SliderToMaximum:
      (void)ScrollMergePaneToBottom();
      break;
    default:
      return;
  }
  // The bar's own step would overwrite the position just set.
  UpdateScrollBars();
}

// --- panes --------------------------------------------------------------------------------

CFileViewControl* CFileMergeView::GetActivePane() const {
  if (m_nActivePane == kMergePaneSide && m_pMergeEdit) return m_pMergeEdit.get();
  return CFileComparisonViewThreeWay::GetActivePane();
}

void CFileMergeView::ActivatePane(int32_t pane) {
  if (pane == kMergePaneSide) {
    m_nActivePane = kMergePaneSide;
    MarkActivePane();
    return;
  }
  CFileComparisonViewThreeWay::ActivatePane(pane);
}

void CFileMergeView::MarkActivePane() {
  CFileComparisonViewThreeWay::MarkActivePane();
  if (m_pMergeEdit) m_pMergeEdit->SetFocused(m_nActivePane == kMergePaneSide);
}

bool CFileMergeView::ActivatePaneAt(const QPoint& point) {
  if (m_pMergeEdit && m_pMergeEdit->geometry().contains(point)) {
    const bool changed = m_nActivePane != kMergePaneSide;
    ActivatePane(kMergePaneSide);
    if (changed) ClearPaneHighlights();
    return true;
  }
  return CFileComparisonViewThreeWay::ActivatePaneAt(point);
}

bool CFileMergeView::SelectTextRange(int32_t row, int32_t column, int32_t length) {
  if (m_nActivePane != kMergePaneSide || !m_pMergeEdit) {
    return CFileComparisonViewThreeWay::SelectTextRange(row, column, length);
  }
  const int32_t first = m_pMergeEdit->ColumnOfTextIndex(row, column);
  const int32_t last = m_pMergeEdit->ColumnOfTextIndex(row, column + length) - 1;
  m_pMergeEdit->SetSelection(row, first, row, std::max(first, last));
  m_pMergeEdit->SetCaret(row, first);
  m_pMergeEdit->ScrollCaretIntoView();
  RefreshMergePane();
  return true;
}

void CFileMergeView::FocusMergePane() { ActivatePane(kMergePaneSide); }

void CFileMergeView::RefreshPanes() {
  CFileComparisonViewThreeWay::RefreshPanes();
  RefreshMergePane();
}

void CFileMergeView::RefreshMergePane() {
  if (!m_pMergeEdit) return;
  m_pMergeEdit->update();
  UpdateScrollBars();
  UpdateStatusLine();
  UpdateWindowTitle();
}

void CFileMergeView::UpdateStatusLine() {
  if (!m_pMergeEdit) return;
  const QString format = MergeText(m_pMergeEdit->Model().IsInsertMode() ? 8318 : 8317);
  QString text = format;
  const int32_t values[] = {m_pMergeEdit->GetCaretLine() + 1, m_pMergeEdit->GetRowCount(),
                            m_pMergeEdit->GetCaretColumn() + 1};
  for (const int32_t value : values) text.replace(text.indexOf(QStringLiteral("%ld")), 3, QString::number(value));
  m_status.setText(text);
}

void CFileMergeView::UpdateWindowTitle() {
  if (m_strTitle.IsEmpty()) return;
  QString title = MergeText(!m_bShowBaseView && m_bSourcePanesShown ? 8327 : 8328);
  title.replace(QStringLiteral("%s"), ToQString(m_strTitle));
  if (m_bSourcePanesShown && IsChangesOnly()) title += ToQString(TextCompareText(8286));
  if (m_bSourcePanesShown && m_magnifier.IsShown()) title += ToQString(TextCompareText(8287));
  if (m_pMergeEdit && m_pMergeEdit->Model().IsModified()) title += MergeText(8329);
  setWindowTitle(title);
}

void CFileMergeView::ComputeStatistics(CFileViewStatistics& statistics) {
  CFileComparisonViewThreeWay::ComputeStatistics(statistics);
  statistics.m_nUnresolvedConflicts = m_pMergeEdit ? m_pMergeEdit->Model().CountUnresolvedConflicts() : 0;
}

void CFileMergeView::RefreshUnresolvedCount() {
  m_statistics.m_nUnresolvedConflicts = m_pMergeEdit ? m_pMergeEdit->Model().CountUnresolvedConflicts() : 0;
  m_header.update();
}

void CFileMergeView::DrawStatistics() {
  CFileComparisonViewBase::DrawStatistics();
  CViewHeaderPanelGroup* group = m_header.FindGroup(8355);
  if (group == nullptr) return;
  const int x = group->GetRect().left;
  const int y = group->GetRect().top;
  const int32_t conflicts = m_statistics.m_nConflicts;
  const int32_t unresolved = m_pMergeEdit ? m_pMergeEdit->Model().CountUnresolvedConflicts() : 0;
  const QColor colour = conflicts >= 1 && unresolved > 0 ? QColor(255, 0, 0) : QColor(0, 0, 0);
  m_drawn.push_back({8196, conflicts, y + 5, x + 488, x + 613});
  (void)m_header.DrawStatistic(8196, conflicts, y + 5, x + 488, x + 613, colour);
  m_drawn.push_back({8197, unresolved, y + 20, x + 488, x + 613});
  (void)m_header.DrawStatistic(8197, unresolved, y + 20, x + 488, x + 613, colour);
}

// --- commands ----------------------------------------------------------------------------

void CFileMergeView::ShowSourcePanes(bool shown) {
  m_bSourcePanesShown = shown;
  for (QWidget* widget : std::initializer_list<QWidget*>{m_pFirstView.get(), m_pSecondView.get(), &m_vertScroll,
                                                         &m_horzScroll, &m_header, &m_firstName, &m_secondName,
                                                         &m_firstCaption, &m_secondCaption, &m_firstPosition,
                                                         &m_secondPosition, &m_splitter}) {
    if (widget == nullptr) continue;
    widget->setVisible(shown);
    widget->setEnabled(shown);
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{m_pBasePane.get(), &m_baseName, &m_baseCaption,
                                                         &m_basePosition}) {
    if (widget == nullptr) continue;
    widget->setVisible(shown && m_bShowBaseView);
    widget->setEnabled(shown && m_bShowBaseView);
  }
  if (m_pMergeEdit) m_pMergeEdit->SetMarkersShown(shown);
  if (m_pMergeEdit) m_pMergeEdit->CFileViewControl::ClearSelection();
  ActivatePane(kMergePaneSide);
  if (shown) {
    (void)LayoutStatisticsPanel(true);
  } else {
    (void)LayoutPanes();
  }
  RefreshPanes();
}

void CFileMergeView::OnToggleSourcePanes() {
  if (m_bNewFile) return;
  ShowSourcePanes(!m_bSourcePanesShown);
}

bool CFileMergeView::OnResolveAllConflicts(bool bySource) {
  if (!m_pMergeEdit || !m_pDisplay || m_pOwner == nullptr || GetConflictCount() < 1) return false;
  if (ShowMessageId(8321, MergeText(bySource ? 8319 : 8320), kMbYesNo | kMbIconQuestion | kMbDefButton2) != kIdYes) {
    return false;
  }
  FocusMergePane();
  const bool resolved = m_pMergeEdit->Model().ResolveAllConflicts(bySource ? 0 : 1);
  (void)m_pMergeEdit->Markers().Refresh();
  RefreshUnresolvedCount();
  RefreshPanes();
  return resolved;
}

int32_t CFileMergeView::FindNextUnresolvedConflict() {
  if (!m_pMergeEdit) return -1;
  CFileMergeEditModel& model = m_pMergeEdit->Model();
  const int32_t count = model.GetRowCount();
  int32_t caret = 0;
  int32_t column = 0;
  model.View().GetCaret(&caret, &column);
  for (int32_t step = 1; step <= count; ++step) {
    const int32_t r = (caret + step) % count;
    const CFileDisplayEntry* row = model.GetRow(r);
    const int32_t id = row->GetContribution();
    if (id == -1) continue;
    const CMergeControlEntryFileContribution* record = model.Contributions().GetContribution(id);
    if (record == nullptr || !Flags::IsInConflict(*record) || Flags::IsResolved(*record)) continue;
    if (r > 0 && model.GetRow(r - 1)->GetContribution() == id) continue;
    return r;
  }
  return -1;
}

bool CFileMergeView::GoToNextUnresolvedConflict() {
  const int32_t row = FindNextUnresolvedConflict();
  if (row < 0) return false;
  const int32_t id = m_pMergeEdit->Model().GetRow(row)->GetContribution();
  (void)m_pMergeEdit->ScrollToContribution(id);
  if (CFileViewControl* primary = GetPrimaryPane()) {
    const int32_t first = primary->FindRowOfContribution(id);
    if (first >= 0) {
      m_nCurrentConflictRow = m_nCurrentChangeRow = first;
      (void)CFileComparisonViewThreeWay::ScrollToLine(std::max(0, first - 5));
      SetCurrentChangeRows(first, primary->ContributionRunEnd(first, id));
    }
  }
  RefreshPanes();
  return true;
}

void CFileMergeView::OnContributionClick(int32_t /*side*/, int32_t row, int32_t /*contribution*/, int32_t /*kind*/) {
  m_nMarkerRow = row;
}

void CFileMergeView::ShowContributionSource(int32_t side, int32_t contribution) {
  CFileViewControl* primary = GetPrimaryPane();
  if (primary == nullptr || !m_pMergeEdit) return;
  CFileComparisonViewThreeWay::ActivatePane(side == 0 ? kFirstPane : kSecondPane);
  const int32_t first = primary->FindRowOfContribution(contribution);
  if (first >= 0) {
    const int32_t last = primary->ContributionRunEnd(first, contribution);
    m_nCurrentChangeRow = first;
    (void)CFileComparisonViewThreeWay::ScrollToLine(std::max(0, first - 5));
    SetHorizontalOffset(0);
    SetCurrentChangeRows(first, last);
  }
  m_pMergeEdit->CFileViewControl::ClearSelection();
  m_pMergeEdit->SetCaret(m_nMarkerRow, 0);
  if (!m_bSourcePanesShown) ActivatePane(kMergePaneSide);
  RefreshPanes();
}

void CFileMergeView::MoveCaretToContribution(int32_t row) {
  if (!m_pMergeEdit) return;
  m_pMergeEdit->CFileViewControl::ClearSelection();
  m_pMergeEdit->SetCaret(row, 0);
  RefreshMergePane();
}

void CFileMergeView::PostSave() {
  if (CCommandTable* table = GetCommandTarget()) table->Post(kCommandSave);
}

bool CFileMergeView::CheckMergedFile() {
  if (!m_pMergeEdit || m_pMergedText == nullptr || m_pControlFile == nullptr || m_pOwner == nullptr) return true;
  int32_t message = 0;
  const CFileMergeSaveManager::ECheck check = m_saver.CheckMergedFile(&message);
  (void)m_pMergeEdit->Markers().Refresh();
  RefreshUnresolvedCount();
  if (message != 0) ShowMessageId(message, ToQString(m_strTitle), kMbIconError);
  return check == CFileMergeSaveManager::ECheck::kTracking;
}

bool CFileMergeView::OnSave() {
  if (!m_pMergeEdit || m_pMergedText == nullptr || m_pOwner == nullptr || m_strMergedPath.IsEmpty()) return false;
  CloseMagnificationView();
  EnableTooltips(false);
  bool replace = false;
  int32_t size = 3;
  CClientInterfaceOptions* options = m_pOwner->GetClientOptions();
  if (!options->GetMergeReplaceTabs(replace)) replace = false;
  if (!options->GetMergeTabSize(size)) size = 3;
  CFileMergeSaveManager::CResult result;
  (void)m_saver.Save(replace, size, &result);
  if (result.message != 0) ShowMessageId(result.message, ToQString(result.path), kMbIconError);
  EnableTooltips(true);
  RefreshMergePane();
  return result.textWritten;
}

bool CFileMergeView::FindText() {
  CloseMagnificationView();
  CFileViewControl* pane = GetActivePane();
  if (!IsConnected() || pane == nullptr || m_pOwner == nullptr || !HasPanes()) return false;
  EnableTooltips(false);
  CFileComparisonFindTextDialog dialog(this);
  dialog.SetOwnerFrame(m_pOwner);
  dialog.SetSearchText(pane->HasSelection() ? pane->GetSelectedText() : CCoreString());
  ClearAllSelections();
  dialog.m_pView = this;
  dialog.m_pPane = pane;
  if (pane == m_pMergeEdit.get()) {
    dialog.m_nRow = m_pMergeEdit->GetCaretLine();
    dialog.m_nColumn = m_pMergeEdit->GetCaretColumn();
  } else {
    dialog.m_nRow = pane->GetTopRow();
  }
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  m_bFindIgnoreCase = dialog.IgnoreCaseBox().isChecked() ? 1 : 0;
  m_nFindDirection = dialog.m_nDirection;
  m_nFindStartRow = pane->Highlight().m_row + 1;
  for (CFileViewControl* each : {m_pFirstView.get(), static_cast<CFileViewControl*>(m_pBasePane.get()),
                                 m_pSecondView.get(), static_cast<CFileViewControl*>(m_pMergeEdit.get())}) {
    if (each != nullptr) each->ResetFindState();
  }
  RefreshPanes();
  EnableTooltips(true);
  return true;
}

bool CFileMergeView::OnRepeatFind() {
  CloseMagnificationView();
  if (!IsMergePaneActive()) return CFileComparisonViewThreeWay::RepeatFind();
  if (m_pOwner == nullptr || !m_pDisplay) return false;
  CCoreString text;
  (void)m_pOwner->GetClientOptions()->GetString(CFileComparisonFindTextDialog::kOptionFindText, text);
  if (text.IsEmpty()) return false;
  CFileComparisonFindTextDialog dialog(this);
  dialog.SetOwnerFrame(m_pOwner);
  dialog.SetSearchText(text);
  dialog.m_bIgnoreCase = m_bFindIgnoreCase != 0;
  dialog.m_bSearched = true;
  dialog.m_pView = this;
  dialog.m_pPane = m_pMergeEdit.get();
  dialog.m_nRow = m_pMergeEdit->GetCaretLine();
  dialog.m_nColumn = m_pMergeEdit->GetCaretColumn();
  ClearAllSelections();
  // The match is marked through SelectTextRange, which puts the caret on it.
  const bool found = dialog.FindNext(m_nFindDirection);
  RefreshPanes();
  return found;
}

void CFileMergeView::ClearAllSelections() {
  bool any = false;
  for (CFileViewControl* each : {m_pFirstView.get(), static_cast<CFileViewControl*>(m_pBasePane.get()),
                                 m_pSecondView.get(), static_cast<CFileViewControl*>(m_pMergeEdit.get())}) {
    if (each != nullptr && each->HasSelection()) any = true;
  }
  if (!any) return;
  ClearPaneHighlights();
  if (m_pMergeEdit) m_pMergeEdit->CFileViewControl::ClearSelection();
}

bool CFileMergeView::ConfirmClose() {
  if (!m_pMergeEdit || !m_pMergeEdit->Model().IsModified()) return true;
  // Saving is local: the question comes also while logged out.
  const int answer = ShowMessageId(8312, windowTitle(), kMbYesNoCancel | kMbIconQuestion);
  if (answer == kIdCancel || answer == 0) return false;
  if (answer == kIdYes) return OnSave();
  return true;
}

void CFileMergeView::ShowContextMenu(const QPoint& global) {
  if (m_pOwner == nullptr || !m_pMergeEdit) return;
  if (m_nActivePane != kMergePaneSide) {
    CFileComparisonViewThreeWay::ShowContextMenu(global);
    return;
  }
  CFileMergeEditModel& model = m_pMergeEdit->Model();
  const bool unresolved = GetConflictCount() > 0 && model.CountUnresolvedConflicts() > 0;
  QMenu menu(QStringLiteral("FileMergeViewPopup"), this);
  AddMenuItem(menu, kCommandSave, "&Save\tCtrl+S", model.IsModified());
  AddMenuItem(menu, kCommandUndo, "&Undo\tAlt+Backspace", model.Undo().CanUndo());
  AddMenuItem(menu, kCommandRedo, "R&edo\tCtrl+Y", model.Undo().CanRedo());
  menu.addSeparator();
  AddMenuItem(menu, kCommandPaste, "P&aste Text From Clipboard\tCtrl+V", ClipboardHasText());
  AddMenuItem(menu, kCommandCopy, "&Copy Selection To Clipboard\tCtrl+C", m_pMergeEdit->Selection().m_active != 0);
  AddMenuItem(menu, kCommandFind, "&Find Text...\tCtrl+F", CanFind());
  menu.addSeparator();
  AddMenuItem(menu, kCommandNextChange, "&Next Change\tF8", CanGoToNextChange());
  AddMenuItem(menu, kCommandPreviousChange, "&Previous Change\tF7", CanGoToPreviousChange());
  AddMenuItem(menu, kCommandNextConflict, "Next &Conflict\tF5", CanGoToNextConflict());
  AddMenuItem(menu, kCommandPreviousConflict, "Previous C&onflict\tF4", CanGoToPreviousConflict());
  AddMenuItem(menu, kCommandNextUnresolved, "Next Unresol&ved Conflict\tF6", model.CountUnresolvedConflicts() > 0);
  menu.addSeparator();
  AddMenuItem(menu, kCommandResolveWithSource, "Resolve All Conflicts With Source Version", unresolved);
  AddMenuItem(menu, kCommandResolveWithTarget, "Resolve All Conflicts With Target Version", unresolved);
  AddMenuItem(menu, kCommandToggleSourcePanes, "Toggle Source Panes", !m_bNewFile);
  // No caret is drawn over the pane while the menu is up.
  m_pMergeEdit->SetCaretDrawing(false);
  TrackPopup(menu, global);
  m_pMergeEdit->SetCaretDrawing(true);
}

bool CFileMergeView::ShowAdjacentFile(bool next) {
  CloseMagnificationView();
  if (m_pPane == nullptr) return false;
  if (!ConfirmClose()) return false;
  EnableTooltips(false);
  m_pPane->OnMergedFileClosed(1);
  CComparisonCallingPane::CAdjacentMergedFile answer;
  const bool found = m_pPane->GetAdjacentChangedFileWithPath(next, &answer);
  if (!found || answer.file == nullptr || answer.first == nullptr || answer.base == nullptr ||
      answer.second == nullptr || !answer.first->IsText() || !answer.base->IsText() || !answer.second->IsText()) {
    m_bClosing = true;
    return ReopenFromPane();
  }
  struct Loaded {
    std::shared_ptr<CReadOnlyTextFileManager> first;
    std::shared_ptr<CReadOnlyTextFileManager> base;
    std::shared_ptr<CReadOnlyTextFileManager> second;
  };
  const auto work = [answer]() -> Loaded {
    bool binary = false;
    Loaded loaded{LoadVersion(answer.first, &binary), LoadVersion(answer.base, &binary),
                  LoadVersion(answer.second, &binary)};
    if (binary || !loaded.first || !loaded.base || !loaded.second) return Loaded{};
    return loaded;
  };
  const auto done = [this, answer](Loaded loaded) {
    auto merged = std::make_unique<CTextFileManager>();
    const TextFileReadResult opened = loaded.first ? merged->Open(answer.mergedPath) : TextFileReadResult::kCannotOpen;
    if (!loaded.first || (opened != TextFileReadResult::kOk && opened != TextFileReadResult::kNoText)) {
      m_bClosing = true;
      (void)ReopenFromPane();
      return;
    }
    ReleaseTexts();
    m_bOwnsTexts = true;
    m_ownedFirst = std::move(loaded.first);
    m_ownedBase = std::move(loaded.base);
    m_ownedSecond = std::move(loaded.second);
    m_ownedMerged = std::move(merged);
    m_pFirstText = m_ownedFirst.get();
    m_pBaseText = m_ownedBase.get();
    m_pSecondText = m_ownedSecond.get();
    m_pMergedText = m_ownedMerged.get();
    m_pFile = m_pBaseFile = m_pFirstFile = m_pSecondFile = answer.file;
    m_strMergedPath = answer.mergedPath;
    m_nMergedOriginId = answer.file->GetOriginId();
    m_nMergedFileId = answer.file->GetEntityId();
    m_bNewFile = answer.newFile;
    SetTitle(answer.title);
    m_strFirstCaption = answer.firstCaption;
    m_strBaseCaption = answer.baseCaption;
    m_strSecondCaption = answer.secondCaption;
    m_nCurrentChangeRow = m_nCurrentConflictRow = -1;
    m_nActivePane = 1;
    if (!CompareAndBuild(false)) {
      (void)m_pOwner->ShowMessage(this, FromQString(ToQString(TextCompareText(8283)).replace(QStringLiteral("%s"), ToQString(m_strTitle)), false),
                                  kMbIconError);
      hide();
      PostToGui(this, [this] { OnCloseWindow(); });
      return;
    }
    (void)BuildSideNames();
    (void)UpdateCaptions();
    MarkActivePane();
    SetScrollRanges();
    EnableTooltips(true);
    (void)GoToFirstDifference();
    ApplyNewFileMode();
    (void)CheckMergedFile();
    ActivatePane(kMergePaneSide);
    UpdateWindowTitle();
    RefreshPanes();
  };
  return GuiEnvironment().Requests().Run<Loaded>(this, work, done);
}

// --- keys and closing -----------------------------------------------------------------------

void CFileMergeView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F6) {
    (void)GoToNextUnresolvedConflict();
    UpdateStatusLine();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_End && (event->modifiers() & Qt::ControlModifier) == 0 &&
      m_nActivePane == kMergePaneSide && !m_pMergeEdit->hasFocus()) {
    (void)ScrollMergePaneToBottom();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_F3) {
    (void)OnRepeatFind();
    UpdateStatusLine();
    event->accept();
    return;
  }
  if (m_nActivePane == kMergePaneSide && m_pMergeEdit &&
      (m_pMergeEdit->HandleKey(event->key(), event->modifiers()) ||
       ((event->modifiers() & Qt::AltModifier) != 0 && m_pMergeEdit->HandleSystemKey(event->key(), event->modifiers())))) {
    UpdateStatusLine();
    event->accept();
    return;
  }
  CFileComparisonViewThreeWay::keyPressEvent(event);
  UpdateStatusLine();
}

bool CFileMergeView::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == &m_vertScroll || watched == &m_horzScroll) && event->type() == QEvent::MouseButtonPress &&
      m_nActivePane == kMergePaneSide) {
    ActivatePane(kFirstPane);
  }
  return CFileComparisonViewThreeWay::eventFilter(watched, event);
}

void CFileMergeView::closeEvent(QCloseEvent* event) {
  if (!ConfirmClose()) {
    event->ignore();
    return;
  }
  // The pane heard of the end already when a walk to another file closes
  // the window.
  if (!m_bClosing) {
    m_bClosing = true;
    if (m_pPane != nullptr) m_pPane->OnMergedFileClosed(1);
  }
  SaveSplitterPosition();
  CFileComparisonViewThreeWay::closeEvent(event);
}
