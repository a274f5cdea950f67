#pragma once
// The list a load on the request thread fills with administration
// records: the records still in it when its last owner lets go are
// deleted, so that a load whose completion never runs (its dialog closed
// first) loses nothing. Whoever takes the records empties the list.
//
// Thread safety: one owner at a time.

#include <memory>

#include "administration/library/AdminDataBase.h"
#include "foundation/CoreList.h"

inline std::shared_ptr<CCoreList> NewRecordList() {
  return std::shared_ptr<CCoreList>(new CCoreList, [](CCoreList* list) {
    DeleteAdminRecords(*list);
    delete list;
  });
}
