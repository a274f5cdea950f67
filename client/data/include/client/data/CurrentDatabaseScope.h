#pragma once
// CCurrentDatabaseScope: makes a database current on a data manager for
// the operations that act on the current one, and restores the previous
// one when it ends (which loads that one's roots when it has none). The
// entities use it for their own database; the data manager for its
// lookups in another database.
//
// Thread safety: on the thread that uses the data manager.

#include "client/data/DataManager.h"

class CCurrentDatabaseScope {
 public:
  // manager null: nothing happens; database null: the current one stays.
  CCurrentDatabaseScope(CDataManager* manager, CDatabaseInterface* database) : m_manager(manager) {
    if (m_manager == nullptr) return;
    m_saved = m_manager->GetDatabaseInterface();
    if (database != nullptr && database != m_saved) {
      m_manager->SetDatabaseInterface(database);
      m_changed = true;
    }
  }
  ~CCurrentDatabaseScope() {
    if (m_changed) m_manager->SetDatabaseInterface(m_saved);
  }
  CCurrentDatabaseScope(const CCurrentDatabaseScope&) = delete;
  CCurrentDatabaseScope& operator=(const CCurrentDatabaseScope&) = delete;

 private:
  CDataManager* m_manager;
  CDatabaseInterface* m_saved = nullptr;
  bool m_changed = false;
};
