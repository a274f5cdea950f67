/*
 * Keeps a list of colour profiles, each with flags, colours, fonts, seven texts and keywords, and
 * converts it to and from the options payload. The list entity handles the record head and the
 * entry count, then lets each entry read or write itself in turn. Within an entry the fixed fields
 * come first and the strings follow at running offsets, so reading and writing must keep the same
 * order. Adding or clearing entries through the list marks the owning options as modified.
 */
#include "foundation/OptionsEntityColorProfile.h"

#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"
#include "foundation/VLStringManager.h"

namespace {

// The texts in the order the element stores them.
constexpr EColorProfileText kStoredTextOrder[] = {
    EColorProfileText::kName,
    EColorProfileText::kBlockBegin,
    EColorProfileText::kBlockEnd,
    EColorProfileText::kSingleLineComment,
    EColorProfileText::kMultiLineCommentBegin,
    EColorProfileText::kMultiLineCommentEnd,
    EColorProfileText::kFileExtensions,
};

// Seven empty narrow texts after the fixed part.
constexpr int64_t kSmallestElement = kColorProfileFixedSize + 7 * 9;

// Not limited here; GetText and SetText apply the modulo themselves.
size_t Index(EColorProfileText which) { return static_cast<size_t>(which); }
// The mask keeps the index within 0 to 3, so a style value of 5 lands on slot 1 instead of outside
// the array.
size_t Index(EColorProfileStyle style) { return static_cast<size_t>(style) & 3; }
size_t Index(EColorProfileFlag flag) { return static_cast<size_t>(flag) & 3; }

// The field order is the stored layout and must match ReadFont: five 32-bit integers, eight single
// bytes, then the fixed-length face name. The chain stops at the first failed write.
bool WriteFont(COptionsPayloadWriter& writer, const COptionsFont& font) {
  return writer.WriteInt32(font.height) && writer.WriteInt32(font.width) && writer.WriteInt32(font.escapement) &&
         writer.WriteInt32(font.orientation) && writer.WriteInt32(font.weight) && writer.WriteByte(font.italic) &&
         writer.WriteByte(font.underline) && writer.WriteByte(font.strikeOut) && writer.WriteByte(font.charSet) &&
         writer.WriteByte(font.outPrecision) && writer.WriteByte(font.clipPrecision) &&
         writer.WriteByte(font.quality) && writer.WriteByte(font.pitchAndFamily) &&
         writer.WriteBytes(reinterpret_cast<const uint8_t*>(font.faceName.data()), kOptionsFontFaceNameSize);
}

// A failure partway leaves the font with the fields read so far.
bool ReadFont(COptionsPayloadReader& reader, COptionsFont* font) {
  if (!(reader.ReadInt32(&font->height) && reader.ReadInt32(&font->width) && reader.ReadInt32(&font->escapement) &&
        reader.ReadInt32(&font->orientation) && reader.ReadInt32(&font->weight) && reader.ReadByte(&font->italic) &&
        reader.ReadByte(&font->underline) && reader.ReadByte(&font->strikeOut) && reader.ReadByte(&font->charSet) &&
        reader.ReadByte(&font->outPrecision) && reader.ReadByte(&font->clipPrecision) &&
        reader.ReadByte(&font->quality) && reader.ReadByte(&font->pitchAndFamily) &&
        reader.ReadBytes(reinterpret_cast<uint8_t*>(font->faceName.data()), kOptionsFontFaceNameSize))) {
    return false;
  }
  // The face name is used as a C string.
  font->faceName.back() = 0;
  return true;
}

}  // namespace

COptionsEntityColorProfileEntry::~COptionsEntityColorProfileEntry() = default;

const CCoreString& COptionsEntityColorProfileEntry::GetText(EColorProfileText which) const {
  return m_texts[Index(which) % kTextCount];
}

void COptionsEntityColorProfileEntry::SetText(EColorProfileText which, const CCoreString& text) {
  m_texts[Index(which) % kTextCount] = text;
}

uint32_t COptionsEntityColorProfileEntry::GetColor(EColorProfileStyle style) const { return m_colors[Index(style)]; }

void COptionsEntityColorProfileEntry::SetColor(EColorProfileStyle style, uint32_t color) {
  m_colors[Index(style)] = color;
}

const COptionsFont& COptionsEntityColorProfileEntry::GetFont(EColorProfileStyle style) const {
  return m_fonts[Index(style)];
}

// The last face name character is forced to zero, because a caller's font may fill the whole array
// without a terminator.
void COptionsEntityColorProfileEntry::SetFont(EColorProfileStyle style, const COptionsFont& font) {
  m_fonts[Index(style)] = font;
  m_fonts[Index(style)].faceName.back() = 0;
}

bool COptionsEntityColorProfileEntry::GetFlag(EColorProfileFlag flag) const { return m_flags[Index(flag)] != 0; }

void COptionsEntityColorProfileEntry::SetFlag(EColorProfileFlag flag, bool value) {
  m_flags[Index(flag)] = value ? 1 : 0;
}

// Empty keywords are refused; duplicates are kept.
bool COptionsEntityColorProfileEntry::AddKeyword(const CCoreString& keyword) {
  if (keyword.IsEmpty()) return false;
  m_keywords.push_back(keyword);
  return true;
}

// Must equal the distance Write moves the writer: the fixed part plus the stored size of each text
// and keyword.
int64_t COptionsEntityColorProfileEntry::GetRecordSize() const {
  int64_t size = kColorProfileFixedSize;
  for (const CCoreString& text : m_texts) size += CVLStringManager::GetStoredSize(text);
  for (const CCoreString& keyword : m_keywords) size += CVLStringManager::GetStoredSize(keyword);
  return size;
}

// Writes the fixed fields in sequence, places the strings by offset, and finally skips to the end
// of the element. The order here is the one Read expects.
bool COptionsEntityColorProfileEntry::Write(COptionsPayloadWriter& writer) {
  for (const uint8_t flag : m_flags) {
    if (!writer.WriteByte(flag)) return false;
  }
  for (const uint32_t color : m_colors) {
    if (!writer.WriteInt32(static_cast<int32_t>(color))) return false;
  }
  for (const COptionsFont& font : m_fonts) {
    if (!WriteFont(writer, font)) return false;
  }
  // The count precedes the strings so that Read knows how many keywords follow the seven texts.
  if (!writer.WriteInt32(static_cast<int32_t>(m_keywords.size()))) return false;
  // The strings start here, inside the fixed part; the element still ends
  // 328 bytes plus their stored sizes after its start.
  int64_t offset = 0;
  // Two sums are kept: offset adds the spans and decides where the next string goes, while stored
  // adds the stored sizes and decides where the element ends. They are not interchangeable.
  int64_t stored = 0;
  int64_t span = 0;
  for (const EColorProfileText which : kStoredTextOrder) {
    if (!writer.WriteStringAt(offset, GetText(which), &span)) return false;
    offset += span;
    stored += CVLStringManager::GetStoredSize(GetText(which));
  }
  for (const CCoreString& keyword : m_keywords) {
    if (!writer.WriteStringAt(offset, keyword, &span)) return false;
    offset += span;
    stored += CVLStringManager::GetStoredSize(keyword);
  }
  // The position is still just after the keyword count, so the skip covers the rest of the fixed
  // part plus the stored sizes.
  return writer.Skip(kColorProfileFixedSize - kColorProfileStringsOffset + stored);
}

// Mirrors Write and fills the entry in place, so a failure leaves it partly overwritten.
bool COptionsEntityColorProfileEntry::Read(COptionsPayloadReader& reader) {
  for (uint8_t& flag : m_flags) {
    if (!reader.ReadByte(&flag)) return false;
  }
  for (uint32_t& color : m_colors) {
    int32_t value = 0;
    if (!reader.ReadInt32(&value)) return false;
    color = static_cast<uint32_t>(value);
  }
  for (COptionsFont& font : m_fonts) {
    if (!ReadFont(reader, &font)) return false;
  }
  int32_t keywordCount = 0;
  if (!reader.ReadInt32(&keywordCount)) return false;
  int64_t offset = 0;
  int64_t stored = 0;
  int64_t span = 0;
  int64_t size = 0;
  // Texts arrive in stored order, and SetText files each under its own enum value.
  for (const EColorProfileText which : kStoredTextOrder) {
    CCoreString text;
    if (!reader.ReadStringAt(offset, &text, &span, &size)) return false;
    SetText(which, text);
    offset += span;
    stored += size;
  }
  m_keywords.clear();
  // Each keyword moves the offset on, so a count larger than the payload
  // holds fails at its end.
  for (int32_t i = 0; i < keywordCount; ++i) {
    CCoreString keyword;
    if (!reader.ReadStringAt(offset, &keyword, &span, &size)) return false;
    // An empty keyword is dropped by AddKeyword, yet its span and size are still added below, so
    // later strings are found at the right place. The list can therefore end up shorter than the
    // stored count.
    AddKeyword(keyword);
    offset += span;
    stored += size;
  }
  return reader.Skip(kColorProfileFixedSize - kColorProfileStringsOffset + stored);
}

COptionsEntityColorProfile::COptionsEntityColorProfile(COptions* owner)
    : COptionsEntityBase(EOptionsEntityKind::kColorProfile, owner) {}

COptionsEntityColorProfile::~COptionsEntityColorProfile() = default;

// The list keeps ownership; the pointer is valid until the entries are cleared or the list is
// destroyed.
COptionsEntityColorProfileEntry* COptionsEntityColorProfile::GetFirstEntry() const {
  return m_entries.empty() ? nullptr : m_entries.front().get();
}

// Takes ownership of the entry. A null entry is refused without marking the owner.
bool COptionsEntityColorProfile::AddEntry(std::unique_ptr<COptionsEntityColorProfileEntry> entry) {
  if (entry == nullptr) return false;
  m_entries.push_back(std::move(entry));
  MarkOwnerModified();
  return true;
}

// Clearing an empty list returns false and does not mark the owner as modified.
bool COptionsEntityColorProfile::RemoveAllEntries() {
  if (m_entries.empty()) return false;
  m_entries.clear();
  MarkOwnerModified();
  return true;
}

COptionsEntityColorProfileEntry* COptionsEntityColorProfile::GetEntry(int32_t index) const {
  if (index < 0 || index >= GetEntryCount()) return nullptr;
  return m_entries[static_cast<size_t>(index)].get();
}

int64_t COptionsEntityColorProfile::GetRecordSize() const {
  // The 8-byte record head plus the 4-byte entry count.
  int64_t size = 12;
  for (const auto& entry : m_entries) size += entry->GetRecordSize();
  return size;
}

// Appends to the entries already present. If one fails to read, those before it stay in the list.
bool COptionsEntityColorProfile::Read(COptionsPayloadReader& reader) {
  int32_t count = 0;
  if (!ReadRecord(reader) || !reader.ReadInt32(&count)) return false;
  if (count <= 0) return true;
  // Rejects an impossible count before anything is allocated. With 328 fixed bytes and 63 for the
  // empty texts, an element takes at least 391 bytes, so 1000 remaining bytes allow a count of 2
  // at most.
  if (count > reader.GetRemaining() / kSmallestElement) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto entry = std::make_unique<COptionsEntityColorProfileEntry>();
    if (!entry->Read(reader)) return false;
    m_entries.push_back(std::move(entry));
    MarkOwnerModified();
  }
  return true;
}

bool COptionsEntityColorProfile::Write(COptionsPayloadWriter& writer) {
  if (!WriteRecord(writer) || !writer.WriteInt32(GetEntryCount())) return false;
  for (const auto& entry : m_entries) {
    if (!entry->Write(writer)) return false;
  }
  return true;
}
