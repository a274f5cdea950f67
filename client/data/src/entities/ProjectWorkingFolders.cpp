// The working-folder model of a project: its own folder, the effective
// folder that follows the parent's, and the override stack of the tree
// operations.
#include "client/data/DataManager.h"
#include "client/data/ProjectEntity.h"
#include "foundation/EntityNameRule.h"
#include "foundation/PathHelpers.h"

namespace {

// A name from the server may become one folder level only when it cannot
// climb out of the parent's folder or name another place, both as sent and
// as the narrow text that the file system is given (narrowing drops the
// characters beyond ASCII, so "..\u00C4" would become "..").
bool IsSafeFolderName(const CCoreString& text) {
  if (!CEntityNameRule::IsValidNewName(text)) return false;
  CCoreString narrow = text;
  (void)narrow.GetBuffer();
  return CEntityNameRule::IsValidNewName(narrow);
}

CCoreString WithSeparator(const CCoreString& folder) {
  CCoreString result = folder;
  if (!result.IsEmpty()) AddTrailingPathSeparator(result);
  return result;
}

}  // namespace

CCoreString CProjectEntity::ChildFolder(const CCoreString& parentFolder, const CCoreString& resolvedName) {
  if (parentFolder.IsEmpty() || !IsSafeFolderName(resolvedName)) return CCoreString();
  CCoreString folder = WithSeparator(parentFolder);
  folder += resolvedName;
  AddTrailingPathSeparator(folder);
  return folder;
}

void CProjectEntity::RecomputeOwnEffectiveFolder() {
  if (!ownWorkingFolder.IsEmpty()) {
    effectiveWorkingFolder = ownWorkingFolder;
  } else if (parent != nullptr) {
    // A parent without a folder gives none, so a project never gets a
    // relative path.
    effectiveWorkingFolder = ChildFolder(parent->effectiveWorkingFolder, GetResolvedName());
  } else {
    effectiveWorkingFolder = CCoreString();
  }
}

void CProjectEntity::RecomputeWorkingFolder(bool recursive) {
  RecomputeOwnEffectiveFolder();
  if (!recursive) return;
  for (const auto& child : m_subprojects) child->RecomputeWorkingFolder(true);
}

void CProjectEntity::ClearDescendantFolders() {
  for (const auto& child : m_subprojects) {
    child->ownWorkingFolder = CCoreString();
    child->RecomputeOwnEffectiveFolder();
    child->ClearDescendantFolders();
  }
}

void CProjectEntity::SetWorkingFolder(const CCoreString& folder, bool clearSubprojects, bool recompute) {
  ownWorkingFolder = WithSeparator(folder);
  if (clearSubprojects && !folder.IsEmpty()) ClearDescendantFolders();
  if (recompute) RecomputeWorkingFolder(true);
}

bool CProjectEntity::SetAndStoreWorkingFolder(const CCoreString& folder) {
  SetWorkingFolder(folder, true, true);
  if (dataManager == nullptr) return false;
  const bool stored = dataManager->SetProjectWorkingFolder(this, ownWorkingFolder);
  dataManager->RemoveSubprojectWorkingFolders(this);
  return stored;
}

bool CProjectEntity::CheckWorkingFolderExists() {
  bool exists = false;
  for (const CProjectEntity* p = this; p != nullptr && !exists; p = p->parent) {
    exists = !p->effectiveWorkingFolder.IsEmpty() && PathExists(p->effectiveWorkingFolder);
  }
  workingFolderExists = exists ? 1 : 0;
  return exists;
}

bool CProjectEntity::OverrideWorkingFolder(const CCoreString& folder) {
  m_folderOverrides.push_back(CProjectOverriddenFolderEntry{ownWorkingFolder, effectiveWorkingFolder});
  ownWorkingFolder = WithSeparator(folder);
  RecomputeOwnEffectiveFolder();
  for (const auto& child : m_subprojects) {
    // An unusable child name gives an empty override: the child then
    // follows this folder by the rule, which gives it none.
    child->OverrideWorkingFolder(ChildFolder(effectiveWorkingFolder, child->GetResolvedName()));
  }
  return true;
}

bool CProjectEntity::RestoreWorkingFolder() {
  if (m_folderOverrides.empty()) return false;
  ownWorkingFolder = WithSeparator(m_folderOverrides.back().ownFolder);
  m_folderOverrides.pop_back();
  RecomputeOwnEffectiveFolder();
  for (const auto& child : m_subprojects) child->RestoreWorkingFolder();
  return true;
}

bool CProjectEntity::IsWorkingFolderOverridden() const {
  for (const CProjectEntity* p = this; p != nullptr; p = p->parent) {
    // Local paths differ in case on this system, so the texts compare exactly.
    if (!p->m_folderOverrides.empty() && p->m_folderOverrides.back().effectiveFolder != p->effectiveWorkingFolder) {
      return true;
    }
  }
  return false;
}
