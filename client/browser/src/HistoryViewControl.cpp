/*
 * Shows the history of a file as a column list, with a row for a version or a label and columns
 * for date, user, name and description. AddHistoryElement builds a row under the control's lock
 * and copies the display text out of the element. The row also keeps the element pointer, which
 * RefreshDescription reads again later, so the element must still be alive then. Selection changes
 * and context menus both go through NotifyParent, which m_quiet silences during a double click.
 */
#include "client/browser/HistoryViewControl.h"

#include "client/app/ClientStrings.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/BrowserStrings.h"
#include "client/data/FileHistory.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/LabelEntity.h"
#include "foundation/CoreTime.h"
#include "gui/ImageLists.h"

namespace {

constexpr int32_t kStringDescription = 8496;
constexpr int32_t kStringName = 8497;
constexpr int32_t kStringDate = 8498;
constexpr int32_t kStringUser = 8499;

// The comment the row's element shows; empty without an entity.
CCoreString CommentOf(const CFileHistoryElement& element) {
  if (element.entity == nullptr) return CCoreString();
  if (element.kind == kFileHistoryKindVersion) {
    return static_cast<const CFileHistoryElementFileVersion&>(element).GetVersion()->comment;
  }
  return static_cast<const CFileHistoryElementLabel&>(element).GetLabel()->comment;
}

}  // namespace

CHistoryViewEntry::~CHistoryViewEntry() = default;

// The base class builds its keys first, and they stand unless the sort column has kind 1, which
// SetupColumns gives to the date column alone. A date key comes from the stored element time, not
// from the cell text.
bool CHistoryViewEntry::BuildSortKeys() {
  const bool built = CColumnViewControlEntry::BuildSortKeys();
  if (m_owner == nullptr) return built;
  const CColumnViewControlColumnEntry* column = m_owner->GetColumn(m_owner->GetSortColumn());
  if (column == nullptr || column->m_kind != 1) return built;
  // The shown text stops at the minute; rows of one minute keep their order.
  m_primaryKey.m_time = elementTime;
  m_primaryKey.m_isDate = true;
  return true;
}

CHistoryViewControl::CHistoryViewControl() {
  m_multipleSelection = true;
  SetHeaderMenu(kHeaderMenuId, 0);
}

CHistoryViewControl::~CHistoryViewControl() = default;

bool CHistoryViewControl::SetupColumns() {
  RegisterBrowserStrings();
  const auto add = [this](int32_t id, int32_t kind) { return AddColumn(BrowserText(id), kind); };
  // In the calls below, add stands to the left of && so that it still runs after an earlier
  // failure; the result is true only if all four columns were added.
  bool added = add(kStringDate, 1);
  added = add(kStringUser, 0) && added;
  added = add(kStringName, 0) && added;
  return add(kStringDescription, 0) && added;
}

bool CHistoryViewControl::SetupImages() {
  (void)RegisterBrowserPictures();
  return LoadBitmapIntoImageList(kPicture, GetRowImages(), 16);
}

void CHistoryViewControl::FlattenLineBreaks(CCoreString& text) {
  // Only the pair \r\n is replaced, by one space: "a\r\nb" becomes "a b", while a lone \n stays.
  if (text.IsWide()) {
    (void)text.ReplaceWideText(u"\r\n", u" ");
  } else {
    (void)text.ReplaceText("\r\n", " ");
  }
}

bool CHistoryViewControl::AddHistoryElement(CFileHistoryElement* element) {
  Lock();
  const bool added = AddLocked(element);
  Unlock();
  return added;
}

bool CHistoryViewControl::AddLocked(CFileHistoryElement* element) {
  if (element == nullptr || (element->kind == kFileHistoryKindLabel && m_versionsOnly)) return false;
  auto made = std::make_unique<CHistoryViewEntry>();
  CHistoryViewEntry* row = made.get();
  row->element = element;
  row->elementTime = element->GetTime();
  const bool isVersion = element->kind == kFileHistoryKindVersion;
  if (isVersion && element->entity != nullptr) {
    row->versionNumber = static_cast<CFileHistoryElementFileVersion*>(element)->GetVersion()->versionNumber;
  }
  // AddEntry takes over the row, so the raw pointer taken above is the only handle left. After a
  // failure it must not be used, as the row may be gone.
  if (!AddEntry(std::move(made))) return false;
  row->m_image = isVersion ? 1 : 2;
  (void)row->SetColumnText(kColumnDate, FormatFileTimeText(row->elementTime, true, false));
  (void)row->SetColumnText(kColumnUser, element->GetUserName());
  CCoreString name;
  if (isVersion) {
    CCoreString format = ClientText(kStringVersionNumber);
    (void)name.Format(format.GetBuffer(), row->versionNumber);
  } else if (element->entity != nullptr) {
    name = static_cast<CFileHistoryElementLabel*>(element)->GetLabel()->name;
  }
  (void)row->SetColumnText(kColumnName, name);
  CCoreString comment = CommentOf(*element);
  FlattenLineBreaks(comment);
  (void)row->SetColumnText(kColumnDescription, comment);
  return true;
}

bool CHistoryViewControl::RefreshDescription(CHistoryViewEntry* row) {
  if (row == nullptr || row->element == nullptr) return false;
  CCoreString comment = CommentOf(*row->element);
  FlattenLineBreaks(comment);
  (void)row->SetColumnText(kColumnDescription, comment);
  InvalidateContentWidth(kColumnDescription);
  Redraw();
  return true;
}

bool CHistoryViewControl::SelectFirstRow() {
  Lock();
  CColumnViewControlEntry* row = GetEntry(0);
  if (row != nullptr) {
    // With multiple selection, rows that are already selected stay so. The count goes up only when
    // the flag flips, so a first row that was selected before is not counted twice.
    if (!m_multipleSelection) (void)ClearSelection();
    if (!row->m_selected) {
      row->m_selected = true;
      ++m_selectedCount;
    }
  }
  Unlock();
  if (row == nullptr) return false;
  Redraw();
  return true;
}

CHistoryViewEntry* CHistoryViewControl::GetHistoryEntry(int32_t index) const {
  return dynamic_cast<CHistoryViewEntry*>(GetEntry(index));
}

std::vector<CHistoryViewEntry*> CHistoryViewControl::GetSelectedHistoryEntries() const {
  std::vector<CColumnViewControlEntry*> selected;
  (void)CollectSelected(selected);
  std::vector<CHistoryViewEntry*> rows;
  for (CColumnViewControlEntry* row : selected) {
    if (auto* entry = dynamic_cast<CHistoryViewEntry*>(row)) rows.push_back(entry);
  }
  return rows;
}

bool CHistoryViewControl::NotifyParent() {
  if (m_quiet || m_selectedCount < 1 || GetFirstSelected() == nullptr || !m_notify) return false;
  m_notify();
  return true;
}

bool CHistoryViewControl::OnSelectionChanged() { return NotifyParent(); }

bool CHistoryViewControl::OnContextMenu() { return NotifyParent(); }

void CHistoryViewControl::OnLButtonDblClk(const QPoint& point) {
  // The base handler may change the selection, and the flag keeps NotifyParent from calling
  // m_notify for that.
  m_quiet = true;
  CColumnViewControl::OnLButtonDblClk(point);
  m_quiet = false;
}

bool CHistoryViewControl::OnKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // Ctrl with a letter is offered to OnCtrlKey first; if that returns false, the base class still
  // gets the key.
  if ((modifiers & Qt::ControlModifier) != 0 && key >= Qt::Key_A && key <= Qt::Key_Z && OnCtrlKey(key, modifiers)) {
    return true;
  }
  return CColumnViewControl::OnKeyDown(key, modifiers);
}
