// The data manager's rows for branches, copies, workspaces and folder
// trees of the current database, and the message pump of long operations.
#include "client/data/AddFolderToProjectParameters.h"
#include "client/data/DataManager.h"

namespace {

// Returned before the database is called at all, so a caller that gets it from a missing database
// or null parameters knows no request went out.
constexpr int32_t kBranchNotAttempted = 4;

// Shared guard of the three branch creators, which differ only in the kind they pass. The kind is
// written into the caller's own object, so a value set there beforehand is overwritten, and an
// object reused for a second branch takes that call's kind. A refused call leaves the object
// unchanged.
int32_t CreateBranchOfKind(CDatabaseInterface* database, CCreateBranchParameters* parameters, int32_t kind) {
  if (database == nullptr || parameters == nullptr) return kBranchNotAttempted;
  parameters->branchKind = kind;
  return database->CreateBranch(parameters);
}

}  // namespace

int32_t CDataManager::CreateUnmanagedBranch(CCreateBranchParameters* parameters) {
  return CreateBranchOfKind(UsableCurrent(), parameters, kProjectTypeUnmanaged);
}

int32_t CDataManager::CreateMaintenanceBranch(CCreateBranchParameters* parameters) {
  return CreateBranchOfKind(UsableCurrent(), parameters, kProjectTypeMaintenance);
}

int32_t CDataManager::CreateFeatureBranch(CCreateBranchParameters* parameters) {
  return CreateBranchOfKind(UsableCurrent(), parameters, kProjectTypeFeature);
}

int32_t CDataManager::CopyBranch(CCopyBranchParameters* parameters) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || parameters == nullptr) return kBranchNotAttempted;
  return database->CopyBranch(parameters);
}

int32_t CDataManager::CreateWorkspace(CCreateWorkspaceParameters* parameters) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || parameters == nullptr) return kBranchNotAttempted;
  return database->CreateWorkspace(parameters);
}

// Has no result code to give back, so a refused call and a null result from the database look the
// same to the caller.
CProjectEntity* CDataManager::AddFolderTree(CAddFolderToProjectParameters* parameters) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || parameters == nullptr) return nullptr;
  return database->AddFolderTree(parameters);
}

void CDataManager::PumpMessages() {
  // The pump is optional: calling an empty std::function would throw, so without one this does
  // nothing.
  if (m_messagePump) m_messagePump();
}
