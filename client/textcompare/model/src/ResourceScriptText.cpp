#include "client/textcompare/model/ResourceScriptText.h"

#include <cstdint>
#include <memory>

#include "client/engines/ResourceFileNormalizationManager.h"
#include "foundation/PathHelpers.h"
#include "foundation/TextFileManager.h"

bool IsNormalisedResourceScript(const CApplicationOptions* options, const CCoreString& name) {
  bool enabled = false;
  if (options == nullptr || !options->GetResourceNormalizationEnabled(enabled) || !enabled) return false;
  const CCoreString patterns = options->GetResourceFileSpec();
  return !patterns.IsEmpty() && MatchesPatternList(name, patterns);
}

bool NormalizeResourceScriptText(CReadOnlyTextFileManager& text) {
  // The normaliser edits lines, which the read-only records do not have: it
  // works on an editable copy, and the read-only text is parsed again from
  // the result.
  CTextFileManager editable;
  if (editable.LoadFromBuffer(text) != TextFileReadResult::kOk) return false;
  CResourceFileNormalizationManager normalizer;
  if (!normalizer.NormalizeFile(editable)) return false;
  // Not LoadFrom: it detaches the buffer that the read-only records point
  // into; the read-only Parse keeps a copy of its own.
  std::unique_ptr<uint8_t[]> bytes;
  int64_t length = 0;
  if (editable.GetWholeText(&bytes, &length) != TextFileWholeTextResult::kDone) return false;
  return text.Parse(bytes.get(), length) == TextFileReadResult::kOk;
}
