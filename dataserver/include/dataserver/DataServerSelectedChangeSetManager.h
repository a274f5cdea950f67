#pragma once
// CDataServerSelectedChangeSetManager: the change set a user has selected on
// the data server and the stack of activities the user has opened in it; the
// top of the stack is the current activity, under which the database layer
// files the user's next changes. One lives in each user record
// (CDataServerUser), only in memory: a restart or a new log-in of the user
// clears it.
//
// Invariant: the database id and the change set id are both -1 (nothing
// selected) or both set; the stack is emptied whenever the selection
// changes or is cleared.
//
// Thread safety: every operation takes the object's own lock; the database
// router threads and the server-level router use one object at the same
// time. Callers reach it under the user manager's lock, which comes first.

#include <cstdint>

#include "foundation/CoreList.h"
#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"

class CDataServerSelectedChangeSetManager {
 public:
  CDataServerSelectedChangeSetManager();
  // Clears the selection first.
  virtual ~CDataServerSelectedChangeSetManager();

  CDataServerSelectedChangeSetManager(const CDataServerSelectedChangeSetManager&) = delete;
  CDataServerSelectedChangeSetManager& operator=(const CDataServerSelectedChangeSetManager&) = delete;

  // Clears the selection and the stack; then, when neither id is -1, selects
  // the change set of the database and answers true. False otherwise, with
  // nothing selected.
  [[nodiscard]] bool SetSelection(int64_t databaseId, int64_t changeSetId);
  // True when a change set was selected; in every case nothing is selected
  // and the stack is empty afterwards.
  bool ClearSelection();

  // Puts the activity on top of the stack, as the current one. False for -1
  // or when no memory is left; the stack is unchanged then.
  [[nodiscard]] bool PushEntry(int64_t activityId);
  // Drops the current activity; false when the stack is empty.
  bool PopEntry();
  // The current activity; -1 when the stack is empty.
  [[nodiscard]] int64_t GetCurrentEntry() const;

  // The selection; both -1 when nothing is selected.
  [[nodiscard]] int64_t GetDatabaseId() const;
  [[nodiscard]] int64_t GetChangeSetId() const;

 private:
  bool ClearLocked() QV_REQUIRES(m_lock);

  mutable CCoreLock m_lock;
  int64_t m_databaseId QV_GUARDED_BY(m_lock) = -1;
  int64_t m_changeSetId QV_GUARDED_BY(m_lock) = -1;
  // Activity ids, current first.
  CCoreList m_entries QV_GUARDED_BY(m_lock);
};
