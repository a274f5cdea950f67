// Writes the seed corpus of the VLString fuzz target: string records
// written by CVLStringManager, placed as its callers place them, each
// behind the target's setting byte. Usage: qv_foundation_fuzz_seeds DIR.
// Not run by the tests; run it when the record format or the target's
// setting byte changes, and commit what it writes.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/VLStringManager.h"
#include "support/FuzzSeed.h"

namespace {

// The target's setting byte: each record at the previous one's stored
// size, or by the span the cursor moves; or the two in turn.
constexpr uint8_t kBySpan = 0x00;
constexpr uint8_t kByStoredSize = 0x01;
constexpr uint8_t kInTurn = 0x02;

CCoreString Wide(const QVWChar* text) {
  CCoreString s;
  s = text;
  return s;
}

// The records of texts, one after another: by the span, as one manager
// writes them, or each at the stored size of the one before.
std::vector<uint8_t> Records(const std::vector<CCoreString>& texts, uint8_t control) {
  int64_t size = 0;
  for (const CCoreString& text : texts) size += CVLStringManager::GetStoredSize(text);
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  CVLStringManager writer;
  bool stored = (control & kByStoredSize) != 0;
  size_t offset = 0;
  for (const CCoreString& text : texts) {
    uint8_t* record = buffer.data() + offset;
    if (!writer.SetBuffer(record) || !writer.WriteString(text)) return {};
    offset += stored ? static_cast<size_t>(CVLStringManager::GetStoredSize(text))
                     : static_cast<size_t>(writer.GetCursor() - record);
    if ((control & kInTurn) != 0) stored = !stored;
  }
  buffer.resize(offset);
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  const std::vector<CCoreString> narrow = {"abc", "", "\\Proj\\Sub\\file.txt", "user"};
  const std::vector<CCoreString> wide = {Wide(u"abc"), Wide(u""), Wide(u"\u00fcber \u20ac"), Wide(u"\\Proj")};
  const std::vector<CCoreString> mixed = {"comment", Wide(u"label \u00e9"), "", Wide(u""), "127.0.0.1"};
  const std::string longText(300, 'q');
  std::vector<uint8_t> cut = Records({"a text cut short"}, kBySpan);
  cut.resize(cut.size() - 6);

  bool ok = true;
  ok = WriteFuzzSeed(folder, "narrow-by-span", kBySpan, Records(narrow, kBySpan)) && ok;
  ok = WriteFuzzSeed(folder, "wide-by-span", kBySpan, Records(wide, kBySpan)) && ok;
  ok = WriteFuzzSeed(folder, "mixed-by-stored-size", kByStoredSize, Records(mixed, kByStoredSize)) && ok;
  ok = WriteFuzzSeed(folder, "mixed-in-turn", kInTurn, Records(mixed, kInTurn)) && ok;
  ok = WriteFuzzSeed(folder, "long-narrow", kBySpan, Records({longText.c_str(), Wide(u"end")}, kBySpan)) && ok;
  ok = WriteFuzzSeed(folder, "cut-record", kBySpan, cut) && ok;
  return ok ? 0 : 1;
}
