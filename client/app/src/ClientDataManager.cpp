/*
 * Passes the data layer's connection, failure and waiting events on to the main frame, after the
 * base class has handled each one. The handlers ask for the frame anew on each call, and without
 * one just the base behaviour remains. The merge data folder comes from the frame's options in the
 * same way.
 */
#include "client/app/ClientDataManager.h"

#include "client/app/MainFrame.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/PathHelpers.h"

CClientDataManager::CClientDataManager() = default;

CClientDataManager::CClientDataManager(std::unique_ptr<CCommTransactionContextManager> manager)
    : CDataManager(std::move(manager)) {}

CClientDataManager::~CClientDataManager() = default;

void CClientDataManager::OnConnectionLost() {
  CDataManager::OnConnectionLost();
  if (CMainFrame* frame = GetFrame()) {
    frame->PostConnectionLost();
  }
}

void CClientDataManager::OnRequestFailed(int32_t value, int64_t databaseId) {
  CDataManager::OnRequestFailed(value, databaseId);
  CMainFrame* frame = GetFrame();
  // An id of -1 stays with the base class; the frame is notified for other ids.
  if (frame != nullptr && databaseId != -1) {
    frame->OnDatabaseNotification(0, databaseId);
  }
}

bool CClientDataManager::ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs) {
  const bool base = CDataManager::ContinueWaiting(context, elapsedMs);
  CMainFrame* frame = GetFrame();
  if (frame == nullptr) {
    return base;
  }
  // With a frame, its answer replaces the base class's, whose call above still runs.
  return frame->ContinueWaiting(true, elapsedMs);
}

void CClientDataManager::OnWaitTick(CCommTransactionContext& context, bool replyArrived) {
  CDataManager::OnWaitTick(context, replyArrived);
  if (CMainFrame* frame = GetFrame()) {
    frame->OnWaitEnded();
  }
}

bool CClientDataManager::UpdateMergeDataFolder() {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || frame->GetClientOptions() == nullptr) {
    return false;
  }
  const CCoreString folder = frame->GetClientOptions()->GetMergeControlDataFolder();
  // The folder is stored before it is checked, so it is replaced even when false is returned.
  SetMergeDataFolder(folder);
  if (folder.IsEmpty()) {
    return false;
  }
  if (PathExists(folder) && !FileExists(folder)) {
    return true;
  }
  (void)CreateFolderPath(folder);
  return PathExists(folder) && !FileExists(folder);
}
