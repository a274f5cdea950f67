#pragma once
// Helpers of the administration library's tests for the lists its
// requests fill: the text of a CCoreString, the texts of a list of string
// values, and the deletion of a list of records (a data server record
// deletes its databases).
//
// Thread safety: the test's thread only.

#include <string>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "foundation/CoreList.h"
#include "foundation/CoreString.h"

inline std::string AdminText(CCoreString text) {
  const char* buffer = text.GetBuffer();
  return buffer != nullptr ? std::string(buffer) : std::string();
}

inline void DeleteAdminRecords(CCoreList& list) {
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) delete static_cast<CAdminDataBase*>(p);
  (void)list.IterEnd();
  (void)list.RemoveAll();
}

inline std::vector<std::string> AdminTexts(CCoreList& list) {
  std::vector<std::string> texts;
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    texts.push_back(AdminText(*static_cast<CCoreString*>(p)));
  }
  (void)list.IterEnd();
  return texts;
}
