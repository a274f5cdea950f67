#pragma once
// CRenameEntityManager: the name-resolution bookkeeping of one database
// interface: the moment at which names are asked for, and the name an item
// had then, from its rename records. The data manager moves the moment back
// around operations that need older names and resets it afterwards.
//
// Thread safety: belongs to the thread that uses the data manager.

#include <memory>
#include <vector>

#include "client/data/RenameDataEntity.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CProjectEntity;

class CRenameEntityManager {
 public:
  // The resolution time is now.
  CRenameEntityManager();
  virtual ~CRenameEntityManager();

  void SetTime(QVFileTime time) { m_time = time; }
  [[nodiscard]] QVFileTime GetTime() const { return m_time; }
  // The resolution time becomes now; project (when not null) recomputes
  // its working folders and those of its loaded descendants.
  void ResetTime(CProjectEntity* project = nullptr);

  // The name the item had at the resolution time: the old name of the
  // earliest rename at or after it, else currentName. renames: the item's
  // records, oldest first.
  [[nodiscard]] CCoreString ResolveName(const CCoreString& currentName,
                                        const std::vector<std::unique_ptr<CRenameDataEntity>>& renames) const;

 private:
  QVFileTime m_time;
};
