#pragma once
// The graphical client's data manager: the data layer's CDataManager whose
// events become work of the main frame. A lost connection and a refused
// request on a database are posted to the frame's GUI thread; the question
// whether to go on waiting and the end of a wait go to the frame's wait
// policy. Without a frame every hook answers as the base does.
//
// Thread safety: as CDataManager. The hooks run on the request thread or
// the socket's thread and only post or take the frame's locks.

#include <atomic>

#include "client/data/DataManager.h"

class CMainFrame;

class CClientDataManager : public CDataManager {
 public:
  CClientDataManager();
  explicit CClientDataManager(std::unique_ptr<CCommTransactionContextManager> manager);
  ~CClientDataManager() override;

  [[nodiscard]] CMainFrame* GetFrame() const { return m_frame.load(); }
  // REQUIRES: frame outlives the manager or is cleared first.
  void SetFrame(CMainFrame* frame) { m_frame.store(frame); }

  void OnConnectionLost() override;
  void OnRequestFailed(int32_t value, int64_t databaseId) override;
  [[nodiscard]] bool ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs) override;
  void OnWaitTick(CCommTransactionContext& context, bool replyArrived) override;

  // The merge-data folder of option 26 (the user's "MergeControlData" by
  // default) handed to the data layer, made when missing. False without a
  // frame with options, for an empty folder, or when it cannot be made;
  // the folder is handed over in any case.
  bool UpdateMergeDataFolder();

 private:
  std::atomic<CMainFrame*> m_frame{nullptr};
};
