#pragma once
// The list a load on the request thread fills with administration
// records: the records still in it when its last owner lets go are
// deleted, so that a load whose completion never runs (its dialog closed
// first) loses nothing. Whoever takes the records empties the list.
//
// Thread safety: one owner at a time.

#include <memory>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "foundation/CoreList.h"

inline std::shared_ptr<CCoreList> NewRecordList() {
  return std::shared_ptr<CCoreList>(new CCoreList, [](CCoreList* list) {
    DeleteAdminRecords(*list);
    delete list;
  });
}

// Takes every record of list of kind T; others are deleted.
template <typename T>
std::vector<std::unique_ptr<T>> TakeRecords(CCoreList& list, int32_t kind) {
  std::vector<std::unique_ptr<T>> records;
  while (list.GetCount() > 0) {
    std::unique_ptr<CAdminDataBase> record(static_cast<CAdminDataBase*>(list.RemoveHead()));
    if (record != nullptr && record->GetKind() == kind) {
      records.emplace_back(static_cast<T*>(record.release()));
    }
  }
  return records;
}
