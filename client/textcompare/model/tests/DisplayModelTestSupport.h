#pragma once
// Texts and row descriptions shared by the line model's tests.

#include <memory>
#include <string>
#include <vector>

#include "client/textcompare/model/FileDisplayEntryManager.h"
#include "foundation/ReadOnlyTextFileManager.h"

// A text parsed from bytes; no lines for "".
inline std::unique_ptr<CReadOnlyTextFileManager> MakeText(const std::string& bytes) {
  auto text = std::make_unique<CReadOnlyTextFileManager>();
  if (!bytes.empty()) {
    const TextFileReadResult result = text->Parse(bytes.data(), static_cast<int64_t>(bytes.size()));
    if (result != TextFileReadResult::kOk) return nullptr;
  }
  return text;
}

// "U", "A", "D", "C" or "N" for a row type.
inline char TypeLetter(const CFileDisplayEntry* entry) {
  if (entry == nullptr) return '?';
  return "UADCN"[static_cast<int>(entry->GetType())];
}

// The row types of the panes, one string per row with a letter per pane.
inline std::vector<std::string> RowTypes(const std::vector<CFileDisplayEntryManager*>& panes) {
  std::vector<std::string> rows;
  const int32_t count = panes.front()->GetCount();
  for (int32_t row = 0; row < count; ++row) {
    std::string letters;
    for (CFileDisplayEntryManager* pane : panes) letters.push_back(TypeLetter(pane->GetAt(row)));
    rows.push_back(letters);
  }
  return rows;
}

// n lines "line <i>", with the lines at changed replaced.
inline std::string NumberedLines(int32_t n, const std::vector<int32_t>& changed = {}) {
  std::string text;
  for (int32_t i = 0; i < n; ++i) {
    bool isChanged = false;
    for (int32_t c : changed) isChanged = isChanged || c == i;
    text += (isChanged ? "edited " : "line ") + std::to_string(i) + "\n";
  }
  return text;
}
