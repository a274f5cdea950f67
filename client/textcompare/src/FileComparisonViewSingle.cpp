/*
 * Shows one text in a single pane for a file that has only one side, with its rows marked as added
 * or deleted by m_nSingleKind. CompareAndBuild fills the display from m_pFirstText and then marks
 * the rows, so the marking has to follow each rebuild. LayoutStatisticsPanel places the headings
 * and ends in LayoutPanes, which measures from the caption just placed. ShowAdjacentFile loads the
 * next file in a request and either refills this window through ShowLoaded or hands over to
 * ReopenFromPane.
 */
#include "client/textcompare/FileComparisonViewSingle.h"

#include <algorithm>

#include "client/app/MainFrame.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/VersionContentCodec.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "gui/GuiText.h"

CFileComparisonViewSingle::CFileComparisonViewSingle(QWidget* parent) : CFileComparisonViewBase(parent, 4048) {
  m_nPaneCount = 1;
  m_bFirstIsVersion = false;
  m_bSecondIsVersion = false;
  m_bMagnifierAllowed = false;
  m_secondName.hide();
  m_secondCaption.hide();
  m_secondPosition.hide();
}

// The view lets go of the display manager while the text is replaced and gets it back only on
// success, so a failed build leaves an empty view, not one reading half-built rows.
bool CFileComparisonViewSingle::CompareAndBuild(bool create) {
  if (!m_pDisplay || !m_pFirstView || m_pFirstText == nullptr) return false;
  m_pDisplay->SetFileName(m_strTitle);
  m_pFirstView->SetDisplayManager(nullptr);
  if (m_pDisplay->ShowSingleText(*m_pFirstText) != 0) return false;
  m_pFirstView->SetDisplayManager(m_pDisplay.get());
  if (create) (void)m_pFirstView->CreateControl();
  (void)m_pFirstView->SetTopLine(0);
  // A reused pane may still be scrolled sideways from the text before.
  if (!create) m_pFirstView->SetLeftColumn(0);
  MarkAllRows();
  return true;
}

void CFileComparisonViewSingle::MarkAllRows() {
  if (!m_pFirstView) return;
  // Kind 2 marks deleted rows; any other kind, not just 1, marks added ones.
  const EFileDisplayRowType type = m_nSingleKind == 2 ? EFileDisplayRowType::kDeleted : EFileDisplayRowType::kAdded;
  for (int32_t row = 0; row < m_pFirstView->GetRowCount(); ++row) {
    if (CFileDisplayEntry* entry = m_pFirstView->GetEntry(row)) entry->SetType(type);
  }
}

void CFileComparisonViewSingle::ComputeStatistics(CFileViewStatistics& statistics) {
  statistics.Clear();
  if (!m_pFirstView) return;
  // File lines count from 0: a last line of 9 means 10 lines.
  statistics.m_nTotalLinesInvolved = m_pFirstView->GetLastFileLine() + 1;
  statistics.m_nAdds = m_nSingleKind == 1 ? 1 : 0;
  statistics.m_nDeletes = m_nSingleKind == 2 ? 1 : 0;
  // The whole file counts as one modification, however many lines it has.
  statistics.m_nTotalModifications = 1;
}

void CFileComparisonViewSingle::UpdatePositionTexts() {
  if (m_pFirstView) {
    m_firstPosition.SetText(FromQString(QStringLiteral("%1 of %2")
                                            .arg(m_pFirstView->GetTopFileLine() + 1)
                                            .arg(m_pFirstView->GetLastFileLine() + 1),
                                        false));
  }
  (void)LayoutStatisticsPanel(true);
}

bool CFileComparisonViewSingle::ActivatePaneAt(const QPoint& point) {
  if (!m_pFirstView || !m_pFirstView->geometry().contains(point)) return false;
  ActivatePane(1);
  return true;
}

void CFileComparisonViewSingle::MarkActivePane() {
  m_nActivePane = 1;
  if (m_pFirstView) m_pFirstView->SetFocused(true);
  RefreshPanes();
}

// 30 is the left margin of 12 plus the scroll bar of 18: a width of 600 gives a pane of 570, and
// the bar from 582 ends at the right edge.
int CFileComparisonViewSingle::GetPaneWidth() const { return GetLayoutRect().Width() - 30; }

bool CFileComparisonViewSingle::CanTogglePlaceholders() const { return CFileComparisonViewBase::CanTogglePlaceholders(); }

bool CFileComparisonViewSingle::CanToggleChangesOnly() const { return CFileComparisonViewBase::CanToggleChangesOnly(); }

bool CFileComparisonViewSingle::LayoutStatisticsPanel(bool layout) {
  const CPixelRect client = GetLayoutRect();
  m_header.setGeometry(client.left, client.top, client.Width(), 70);
  if (CViewHeaderPanelGroup* group = m_header.FindGroup(8355)) group->SetWidth(client.Width() - 24);
  (void)m_header.LayOutGroups();
  if (!layout) return true;
  const int left = client.left + 12;
  const int width = GetPaneWidth();
  int y = client.top + 70 + 12;
  // The name line pushes the caption down by 28 pixels, from 82 to 110 below the top of the client
  // area.
  if (m_bFirstIsVersion) {
    m_firstName.setGeometry(left, y, width, 16);
    m_firstName.show();
    y += 16 + 12;
  } else {
    m_firstName.hide();
  }
  m_secondName.hide();
  m_secondCaption.hide();
  m_secondPosition.hide();
  const int positionWidth = m_firstPosition.GetPreferredWidth();
  m_firstCaption.setGeometry(left, y, width - positionWidth, 16);
  m_firstPosition.setGeometry(left + width - positionWidth, y, positionWidth, 16);
  return LayoutPanes();
}

bool CFileComparisonViewSingle::LayoutPanes() {
  if (!m_pFirstView) return false;
  const CPixelRect client = GetLayoutRect();
  const int left = client.left + 12;
  // QRect::bottom() is the last pixel inside, hence the 1; the 6 is the gap. A caption at 82, 16
  // high, gives a pane top of 104.
  const int top = m_firstCaption.geometry().bottom() + 1 + 6;
  const int barLeft = left + GetPaneWidth();
  const int bottom = client.bottom - 12 - 18;
  const int height = std::max(0, bottom - top);
  m_vertScroll.setGeometry(barLeft, top, 18, height);
  m_horzScroll.setGeometry(left, bottom, barLeft - left, 18);
  m_pFirstView->setGeometry(left, top, barLeft - left, height);
  return true;
}

void CFileComparisonViewSingle::ShowContextMenu(const QPoint& global) {
  if (m_pOwner == nullptr) return;
  QMenu menu(QStringLiteral("FileComparisonViewSinglePopup"), this);
  AddMenuItem(menu, kCommandFind, "&Find Text...\tCtrl+F", CanFind());
  AddMenuItem(menu, kCommandGoToLine, "&Go To Line...\tCtrl+G", CanGoToLine());
  menu.addSeparator();
  AddMenuItem(menu, kCommandCopy, "&Copy Selection To Clipboard\tCtrl+C", CanCopy());
  AddMenuItem(menu, kCommandViewFile, "&View File...", CanViewFile());
  menu.addSeparator();
  AddMenuItem(menu, kCommandPublish, "Publish to PDF...", CanPublish());
  TrackPopup(menu, global);
}

bool CFileComparisonViewSingle::ShowAdjacentFile(bool next) {
  CloseMagnificationView();
  if (m_pPane == nullptr) return false;
  EnableTooltips(false);
  CComparisonCallingPane::CAdjacentFile answer;
  const bool found = m_pPane->GetAdjacentFile(next, &answer);
  const int32_t kind = found ? m_pPane->GetSelectedRowKind() : 0;
  // Unchanged, changed and renamed files are a two-pane window's.
  if (!found || kind == 0 || kind == 3 || kind == 4 || answer.version1 == nullptr) return ReopenFromPane();
  m_nSingleKind = kind;
  // The work uses its own copy of the answer and no window member; the window is touched in done.
  const auto work = [answer]() -> std::shared_ptr<CReadOnlyTextFileManager> {
    CVersionContent content;
    if (!answer.version1->GetContent(&content)) return nullptr;
    auto text = std::make_shared<CReadOnlyTextFileManager>();
    // An empty version gives an empty text, since null is kept for a failed load and would reopen
    // the window.
    if (content.GetSize() == 0) return text;
    return text->Parse(content.GetBytes(), content.GetSize()) == TextFileReadResult::kOk ? text : nullptr;
  };
  const auto done = [this, answer](std::shared_ptr<CReadOnlyTextFileManager> text) {
    if (text == nullptr) {
      (void)ReopenFromPane();
      return;
    }
    ShowLoaded(std::move(text), nullptr, answer);
  };
  return GuiEnvironment().Requests().Run<std::shared_ptr<CReadOnlyTextFileManager>>(this, work, done);
}
