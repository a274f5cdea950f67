#pragma once
// A version source in memory for the block tracking's tests: versions by
// number with their texts and details; a version added as unreadable is
// listed but cannot be read, and the walk can be told to stop after some
// loads.
//
// Thread safety: the test's thread.

#include <map>
#include <string>
#include <vector>

#include "client/textcompare/model/BlockVersionSource.h"

// Versions by number; a version without text cannot be read.
class CMemoryVersionSource : public CBlockVersionSource {
 public:
  void Add(int32_t number, std::string text) { m_texts[number] = std::move(text); }
  void AddUnreadable(int32_t number) { m_unreadable[number] = true; }

  std::vector<int32_t> GetVersionNumbers(int32_t first, int32_t last) override {
    std::vector<int32_t> numbers;
    for (const auto& [number, text] : m_texts) {
      if (number >= first && number <= last) numbers.push_back(number);
    }
    for (const auto& [number, unused] : m_unreadable) {
      if (number >= first && number <= last) numbers.push_back(number);
    }
    return numbers;
  }
  bool LoadText(int32_t number, CReadOnlyTextFileManager& text) override {
    ++loads;
    (void)text.Clear();
    const auto found = m_texts.find(number);
    if (found == m_texts.end()) return false;
    if (found->second.empty()) return true;
    return text.Parse(found->second.data(), static_cast<int64_t>(found->second.size())) == TextFileReadResult::kOk;
  }
  bool GetDetails(int32_t number, CDetails* out) override {
    if (m_texts.count(number) == 0) return false;
    *out = m_details[number];
    out->number = number;
    return true;
  }
  void SetDetails(int32_t number, CDetails details) { m_details[number] = std::move(details); }
  bool IsCancelRequested() const override { return cancelAfterLoads >= 0 && loads >= cancelAfterLoads; }

  int loads = 0;
  int cancelAfterLoads = -1;

 private:
  std::map<int32_t, std::string> m_texts;
  std::map<int32_t, bool> m_unreadable;
  std::map<int32_t, CDetails> m_details;
};

