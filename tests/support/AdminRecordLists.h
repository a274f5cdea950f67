#pragma once
// Helpers of the administration library's tests for the lists its
// requests fill: the text of a CCoreString and the texts of a list of
// string values (the library's DeleteAdminRecords deletes lists of
// records).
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

inline std::vector<std::string> AdminTexts(CCoreList& list) {
  std::vector<std::string> texts;
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    texts.push_back(AdminText(*static_cast<CCoreString*>(p)));
  }
  list.IterEnd();
  return texts;
}
