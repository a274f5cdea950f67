/*
 * Shows a tree of search results as rows in a checkbox tree control. DisplayResultEntry walks a
 * result and its nested files and subprojects, and Insert ties each new row to its result in both
 * directions: the result keeps the item and the display, while m_results maps the item back to the
 * result. Image lookups go through that map, and clicks are passed on to the dialog after the base
 * class has handled them. The map holds plain pointers, so rows must leave through RemoveEntry or
 * DestroyControl to keep it in step with the tree.
 */
#include "client/browser/AddNewDialogDisplay.h"

#include "client/browser/AddNewDialog.h"
#include "client/browser/ProjectView.h"

CAddNewDialogDisplayEntry::~CAddNewDialogDisplayEntry() = default;

// Checkable rows take their images from the checkbox base class; other rows ask the owning
// display. If the owner is no CAddNewDialogDisplay, both outputs stay as the caller set them.
void CAddNewDialogDisplayEntry::GetImages(int32_t& image, int32_t& selectedImage) {
  if (IsCheckable()) {
    CCheckboxTreeControlEntry::GetImages(image, selectedImage);
    return;
  }
  if (auto* display = dynamic_cast<CAddNewDialogDisplay*>(GetOwner())) display->GetEntryImages(this, image, selectedImage);
}

CAddNewDialogDisplay::CAddNewDialogDisplay() {
  setObjectName(QString::number(kControlId));
  SetBaseBitmap(kProjectImages);
}

// Within a destructor the call resolves to this class's own DestroyControl, which runs while
// m_results still exists.
CAddNewDialogDisplay::~CAddNewDialogDisplay() { DestroyControl(); }

void CAddNewDialogDisplay::DestroyControl() {
  CCheckboxTreeControl::DestroyControl();
  m_results.clear();
}

std::unique_ptr<CBaseTreeControlEntry> CAddNewDialogDisplay::CreateEntry() {
  auto entry = std::make_unique<CAddNewDialogDisplayEntry>();
  entry->SetOwner(this);
  entry->SetOwnerView(m_view);
  return entry;
}

bool CAddNewDialogDisplay::IsEnabledForInput() const { return isEnabled() && m_dialog != nullptr; }

void CAddNewDialogDisplay::OnEntryClicked(CBaseTreeControlEntry* entry) {
  if (!IsEnabledForInput()) return;
  CCheckboxTreeControl::OnEntryClicked(entry);
  // Runs after the base class has handled the click, so the dialog works from the state the click
  // left behind.
  m_dialog->UpdateControls();
}

void CAddNewDialogDisplay::OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) {
  if (!IsEnabledForInput()) return;
  CCheckboxTreeControl::OnEntryRightClicked(entry, globalPoint);
  m_dialog->ShowContextMenu(entry, globalPoint);
}

void CAddNewDialogDisplay::GetEntryImages(CAddNewDialogDisplayEntry* entry, int32_t& image, int32_t& selectedImage) {
  // The plain images are set first, so each early return below still leaves both outputs filled.
  image = kPlainImage;
  selectedImage = kPlainSelectedImage;
  if (entry == nullptr || m_view == nullptr || entry->GetProject() == nullptr) return;
  const CAddNewDialogResultEntryBase* result = FindResultEntry(entry->GetItemHandle());
  if (result != nullptr && result->GetKind() == CAddNewDialogResultEntryBase::kProjectEntry) {
    m_view->GetProjectImages(entry->GetProject(), image, selectedImage);
  }
}

// The result must not be null, because it is written to once the row exists. A null return means
// the row was not found as a display entry, and the result then stays unlinked.
CAddNewDialogDisplayEntry* CAddNewDialogDisplay::Insert(const CCoreString& text, CAddNewDialogDisplayEntry* parent,
                                                        int32_t kind, CAddNewDialogResultEntryBase* result) {
  QTreeWidgetItem* item = AddEntry(text, parent, kind, nullptr);
  CAddNewDialogDisplayEntry* entry = FindDisplayEntry(item);
  if (entry == nullptr) return nullptr;
  result->item = item;
  result->display = this;
  m_results[item] = result;
  return entry;
}

bool CAddNewDialogDisplay::DisplayResultEntry(CAddNewDialogProjectResultEntry* result,
                                              CAddNewDialogDisplayEntry* parent) {
  // The visible flag counts only for entries with a project. A hidden project returns before its
  // children are reached, so its whole branch stays out of the tree.
  if (result == nullptr || (result->project != nullptr && !result->visible)) return false;
  // Only something that can still be added gets a checkbox: a folder with no project yet and an
  // acceptable name. An existing project is a plain row that groups what lies below it.
  const int32_t kind = result->project == nullptr && result->offerable ? CCheckboxTreeControlEntry::kCheckable
                                                                       : CCheckboxTreeControlEntry::kPlain;
  CAddNewDialogDisplayEntry* entry = Insert(result->text, parent, kind, result);
  if (entry == nullptr) return false;
  entry->SetProject(result->project);
  for (const auto& file : result->files) {
    (void)Insert(file->GetName(), entry,
                 file->offerable ? CCheckboxTreeControlEntry::kCheckable : CCheckboxTreeControlEntry::kPlain,
                 file.get());
  }
  for (const auto& subproject : result->subprojects) (void)DisplayResultEntry(subproject.get(), entry);
  // Comes after the files and subprojects are inserted, so the indicator reflects the final set of
  // children.
  entry->UpdateChildIndicator();
  if (parent != nullptr) parent->UpdateChildIndicator();
  return true;
}

bool CAddNewDialogDisplay::RemoveEntry(CCheckboxTreeControlEntry* entry) {
  if (entry == nullptr) return false;
  // The mapping goes first, while the entry can still supply its item handle.
  m_results.erase(entry->GetItemHandle());
  return RemoveEntryCounted(entry);
}

CAddNewDialogResultEntryBase* CAddNewDialogDisplay::FindResultEntry(QTreeWidgetItem* item) const {
  const auto found = m_results.find(item);
  return found != m_results.end() ? found->second : nullptr;
}

CAddNewDialogDisplayEntry* CAddNewDialogDisplay::FindDisplayEntry(QTreeWidgetItem* item) const {
  return item != nullptr ? dynamic_cast<CAddNewDialogDisplayEntry*>(FindEntryByItem(item)) : nullptr;
}
