/*
 * Hands a text comparison the versions of one file: which numbers exist in a range, the parsed
 * text of one, and its check-in details. The last two look the version up by number, and with no
 * file set they answer false and the list is empty.
 */
#include "client/textcompare/FileVersionBlockSource.h"

#include <algorithm>

#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/VersionContentCodec.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

// Both bounds are inclusive. Sorting comes before unique, which drops neighbouring duplicates
// only: 7, 3, 7 becomes 3, 7.
std::vector<int32_t> CFileVersionBlockSource::GetVersionNumbers(int32_t first, int32_t last) {
  std::vector<int32_t> numbers;
  if (m_file == nullptr) return numbers;
  for (const auto& version : m_file->GetVersions()) {
    if (version && version->versionNumber >= first && version->versionNumber <= last) {
      numbers.push_back(version->versionNumber);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// An empty version, or one parsed as kNoText, still counts as loaded.
bool CFileVersionBlockSource::LoadText(int32_t number, CReadOnlyTextFileManager& text) {
  (void)text.Clear();
  CFileVersionEntity* version = m_file != nullptr ? m_file->FindVersionByNumber(number) : nullptr;
  CVersionContent content;
  if (version == nullptr || !version->IsText() || !version->GetContent(&content)) return false;
  if (content.GetSize() == 0) return true;
  const TextFileReadResult read = text.Parse(content.GetBytes(), content.GetSize());
  return read == TextFileReadResult::kOk || read == TextFileReadResult::kNoText;
}

// When the version is not found, out is left as it was.
bool CFileVersionBlockSource::GetDetails(int32_t number, CDetails* out) {
  const CFileVersionEntity* version = m_file != nullptr ? m_file->FindVersionByNumber(number) : nullptr;
  if (version == nullptr) return false;
  out->number = version->versionNumber;
  out->checkInTime = version->checkInTime;
  out->userName = version->userName;
  out->comment = version->comment;
  return true;
}

bool CFileVersionBlockSource::IsCancelRequested() const { return GuiEnvironment().Requests().IsCancelRequested(); }
