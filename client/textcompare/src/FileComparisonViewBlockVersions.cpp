// Command 6064 of the two-way window: the selected lines of the older
// version followed through the versions up to the newer one, shown in the
// block comparison window.
#include <algorithm>
#include <memory>

#include "client/app/MainFrame.h"
#include "client/data/FileEntity.h"
#include "client/textcompare/BlockComparisonView.h"
#include "client/textcompare/FileComparisonViewBase.h"
#include "client/textcompare/FileVersionBlockSource.h"
#include "client/textcompare/TextCompareStrings.h"
#include "gui/GuiText.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

bool CFileComparisonViewBase::CanShowBlockVersions() const {
  const CFileViewControl* pane = GetActivePane();
  return m_bSecondIsVersion && pane != nullptr && m_pFile != nullptr && m_nActivePane == 1 &&
         m_nSecondVersion - m_nFirstVersion > 1 && pane->HasSelection();
}

bool CFileComparisonViewBase::OnBlockVersions() {
  CloseMagnificationView();
  CFileViewControl* pane = GetActivePane();
  if (!IsConnected() || m_pOwner == nullptr || pane == nullptr || !CanShowBlockVersions()) return false;
  int32_t startRow = -1;
  int32_t startColumn = 0;
  int32_t endRow = -1;
  int32_t endColumn = 0;
  if (!pane->GetSelection(&startRow, &startColumn, &endRow, &endColumn)) return false;
  // The walk and the window outlive this call only inside the request; the
  // window is modal, so both live on until done has run.
  struct Walk {
    std::unique_ptr<CFileVersionBlockSource> source;
    std::unique_ptr<CBlockComparisonManager> manager;
  };
  auto walk = std::make_shared<Walk>();
  walk->source = std::make_unique<CFileVersionBlockSource>(m_pFile);
  walk->manager = std::make_unique<CBlockComparisonManager>();
  CBlockComparisonManager& manager = *walk->manager;
  manager.SetOwner(nullptr, m_pOwner->GetClientOptions());
  manager.SetFileName(m_strTitle);
  manager.m_pSource = walk->source.get();
  manager.m_nFirstVersion = m_nFirstVersion;
  manager.m_nLastVersion = m_nSecondVersion;
  // An end on a row without a line widens the block to the rows just
  // outside the change that holds it.
  const auto hasLine = [pane](int32_t row) {
    const CFileDisplayEntry* entry = pane->GetEntry(row);
    return entry != nullptr && entry->HasLine();
  };
  if (startRow > endRow) std::swap(startRow, endRow);
  if (!hasLine(startRow)) startRow = std::max(0, pane->ChangeRunStart(startRow) - 1);
  if (!hasLine(endRow)) endRow = std::min(pane->GetRowCount() - 1, pane->ChangeRunEnd(endRow) + 1);
  manager.m_nSelFirstLine = std::max(0, pane->GetFileLineAtOrAbove(startRow));
  manager.m_nSelLastLine = std::max(manager.m_nSelFirstLine, pane->GetFileLineAtOrAbove(endRow));
  const int32_t lastLine = pane->GetLastFileLine();
  manager.m_bWholeText = pane->IsWholeTextSelected() ? 1 : 0;
  manager.m_bStartsAtTop = manager.m_nSelFirstLine == 0 ? 1 : 0;
  manager.m_bReachesEnd = manager.m_nSelLastLine >= lastLine ? 1 : 0;
  EnableTooltips(false);
  const auto work = [walk]() -> bool { return walk->manager->Compare(); };
  const auto done = [this, walk](bool compared) {
    EnableTooltips(true);
    CBlockComparisonManager& result = *walk->manager;
    if (result.IsCancelled()) return;
    if (compared && result.GetEntryCount() > 1) {
      CBlockComparisonView window(this);
      window.m_pOwner = m_pOwner;
      window.m_pManager = &result;
      window.m_pSource = walk->source.get();
      (void)GuiEnvironment().Prompts().RunDialog(window);
    } else {
      QString text = ToQString(TextCompareText(8032));
      for (const int32_t number : {result.m_nFirstVersion, result.m_nLastVersion}) {
        const qsizetype at = text.indexOf(QStringLiteral("%ld"));
        if (at >= 0) text.replace(at, 3, QString::number(number));
      }
      (void)m_pOwner->ShowMessage(this, FromQString(text, false), kMbIconInformation);
    }
    result.DeleteEntries();
  };
  return GuiEnvironment().Requests().Run<bool>(this, work, done);
}
