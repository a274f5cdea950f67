/*
 * Represents one node of the project tree, either a project or, when it has no project, its
 * database. It searches its branch for a project, adds up check-outs for a database node, and gets
 * its images by way of the owning tree.
 */
#include "client/browser/ProjectTreeControlEntry.h"

#include "client/browser/ProjectTreeControl.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"

// Compares ids, not pointers, so another object for the same project still finds its entry. An id
// of -1 matches nothing.
CProjectTreeControlEntry* CProjectTreeControlEntry::FindProjectEntry(const CProjectEntity* project) {
  if (project == nullptr) return nullptr;
  const int64_t ownDatabase = m_database != nullptr ? m_database->GetDatabaseId() : -1;
  // A different database rules out the whole branch, so its children are not visited.
  if (ownDatabase != project->GetDatabaseId()) return nullptr;
  if (m_project != nullptr && m_project->GetEntityId() != -1 && m_project->GetEntityId() == project->GetEntityId()) {
    return this;
  }
  for (CCoreListElement* element = GetChildren().MoveFirst(); element != nullptr; element = element->GetNext()) {
    auto* child = static_cast<CProjectTreeControlEntry*>(element->GetPayload());
    if (CProjectTreeControlEntry* found = child->FindProjectEntry(project)) return found;
  }
  return nullptr;
}

// Project entries give 0. Roots with 2, no totals and 3 give 5.
int64_t CProjectTreeControlEntry::GetCheckedOutByAllUsers() const {
  if (m_project != nullptr || m_database == nullptr) return 0;
  int64_t sum = 0;
  for (const auto& root : m_database->GetRootProjects()) {
    if (root->totals != nullptr) sum += root->totals->checkedOutByAllUsers;
  }
  return sum;
}

int64_t CProjectTreeControlEntry::GetCheckedOutByCurrentUser() const {
  if (m_project != nullptr || m_database == nullptr) return 0;
  int64_t sum = 0;
  for (const auto& root : m_database->GetRootProjects()) {
    if (root->totals != nullptr) sum += root->totals->checkedOutByCurrentUser;
  }
  return sum;
}

void CProjectTreeControlEntry::GetImages(int32_t& image, int32_t& selectedImage) {
  auto* tree = dynamic_cast<CProjectTreeControl*>(GetOwner());
  if (tree == nullptr) {
    CBaseTreeControlEntry::GetImages(image, selectedImage);
    return;
  }
  tree->GetEntryImages(this, image, selectedImage);
}

void CProjectTreeControlEntry::UpdateChildIndicator() {
  // A positive indicator count shows the node as expandable even before it has child entries.
  SetHasChildren(GetChildCount() > 0 || m_indicatorCount > 0);
  if (GetOwner() != nullptr) (void)GetOwner()->UpdateLinesStyle();
}

bool CProjectTreeControlEntry::SortChildren() { return CBaseTreeControlEntry::SortChildren(); }
