/*
 * Holds the tree of things a search found: project or folder entries that own their files and
 * subprojects, with raw parent pointers leading back up. The Add methods build the tree and set
 * those links, and SortFiles orders it. After items have been added, PruneAdded drops the marked
 * files and then the entries left empty. Each pruned entry is taken off the display before it is
 * destroyed, since the display keeps raw pointers to results.
 */
#include "client/browser/AddNewDialogResultEntry.h"

#include <algorithm>
#include <utility>

#include "client/browser/AddNewDialogDisplay.h"
#include "foundation/PathHelpers.h"
#include "foundation/TextHelpers.h"

CAddNewDialogResultEntryBase::~CAddNewDialogResultEntryBase() = default;

// Clears item even when no row was removed, so a second call returns false without touching the
// display.
bool CAddNewDialogResultEntryBase::RemoveFromDisplay() {
  if (display == nullptr || item == nullptr) return false;
  auto* entry = dynamic_cast<CCheckboxTreeControlEntry*>(display->FindEntryByItem(item));
  const bool removed = entry != nullptr && display->RemoveEntry(entry);
  item = nullptr;
  return removed;
}

// Climbs to the nearest entry that has a project. For a file in folder b inside folder a below
// project P, the steps are b, a, P, and P's project is returned.
CProjectEntity* CAddNewDialogResultEntryBase::FindTargetProject() const {
  const CAddNewDialogProjectResultEntry* step =
      GetKind() == kProjectEntry ? static_cast<const CAddNewDialogProjectResultEntry*>(this) : parent;
  for (; step != nullptr; step = step->parent) {
    if (step->project != nullptr) return step->project;
  }
  return nullptr;
}

CAddNewDialogFileResultEntry::~CAddNewDialogFileResultEntry() = default;

CCoreString CAddNewDialogFileResultEntry::GetName() const { return GetFileNameWithExtension(path); }

CAddNewDialogProjectResultEntry::~CAddNewDialogProjectResultEntry() = default;

bool CAddNewDialogProjectResultEntry::AddFile(const CCoreString& localPath, bool fileOfferable) {
  if (localPath.IsEmpty()) return false;
  auto file = std::make_unique<CAddNewDialogFileResultEntry>(localPath);
  file->parent = this;
  file->display = display;
  file->offerable = fileOfferable;
  files.push_back(std::move(file));
  return true;
}

// Takes ownership, but refuses null, so a caller can hand over the outcome of a scan that found
// nothing without checking it.
bool CAddNewDialogProjectResultEntry::AddSubproject(std::unique_ptr<CAddNewDialogProjectResultEntry> entry) {
  if (entry == nullptr) return false;
  entry->parent = this;
  subprojects.push_back(std::move(entry));
  return true;
}

void CAddNewDialogProjectResultEntry::SortFiles() {
  if (files.size() >= 2) {
    // Each name is computed once and sorted together with its file, rather than being derived from
    // the path in every comparison. Names that compare equal keep their earlier order.
    std::vector<std::pair<CCoreString, std::unique_ptr<CAddNewDialogFileResultEntry>>> named;
    named.reserve(files.size());
    for (auto& file : files) {
      CCoreString fileName = file->GetName();
      named.emplace_back(std::move(fileName), std::move(file));
    }
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
      return CompareFileNameNatural(a.first, b.first) < 0;
    });
    files.clear();
    for (auto& sorted : named) files.push_back(std::move(sorted.second));
  }
  for (auto& subproject : subprojects) subproject->SortFiles();
}

bool CAddNewDialogProjectResultEntry::PruneAdded() {
  bool removed = false;
  for (auto it = files.begin(); it != files.end();) {
    if ((*it)->added) {
      (void)(*it)->RemoveFromDisplay();
      it = files.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  // The recursive call stands left of the || so that it runs even when something was already
  // removed.
  for (auto& subproject : subprojects) removed = subproject->PruneAdded() || removed;
  if (!IsEmpty()) added = false;
  return PruneEmptySubprojects() || removed;
}

bool CAddNewDialogProjectResultEntry::PruneEmptySubprojects() {
  bool removed = false;
  // Children are pruned before this level is checked, so emptiness travels upwards. If A holds
  // only B and B holds only an empty C, the call on B erases C, and the loop below then finds B
  // empty and erases it too. A itself is left to its caller.
  for (auto& subproject : subprojects) removed = subproject->PruneEmptySubprojects() || removed;
  for (auto it = subprojects.begin(); it != subprojects.end();) {
    if ((*it)->IsEmpty()) {
      (void)(*it)->RemoveFromDisplay();
      it = subprojects.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}
