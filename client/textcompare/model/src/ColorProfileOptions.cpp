/*
 * Carries colour profiles between the manager and the stored options, with one record for each
 * profile. GetColorProfiles builds profiles through FromRecord; SetColorProfiles builds records
 * through ToRecord, replaces the stored list and saves. The two converters mirror each other, so a
 * field added to one has to be added to the other or it is lost on the way. Reading takes what a
 * record holds, while writing gives up when a font's face name cannot be kept.
 */
#include "client/textcompare/model/ColorProfileOptions.h"

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/OptionsEntityColorProfile.h"

namespace {

using Style = CFileColorProfileEntry::Style;

// Both converters walk this list. A style missing here would keep its default on reading and would
// not reach the record on writing.
constexpr Style kStyles[] = {Style::kText, Style::kComment, Style::kKeyword, Style::kBlock};

// The cast holds only while both enumerations give a style the same number; the compiler does not
// check that.
EColorProfileStyle RecordStyle(Style style) { return static_cast<EColorProfileStyle>(style); }

CFileColorProfileFont FromRecordFont(const COptionsFont& record) {
  CFileColorProfileFont font;
  // One byte longer than the record's name and filled with zeros, so the text ends even when the
  // record has no terminator.
  std::array<char, kOptionsFontFaceNameSize + 1> face{};
  // The record's last byte is taken as zero.
  std::memcpy(face.data(), record.faceName.data(), kOptionsFontFaceNameSize - 1);
  font.m_face = face.data();
  font.m_height = record.height;
  font.m_weight = record.weight;
  font.m_italic = record.italic;
  font.m_underline = record.underline;
  font.m_strikeOut = record.strikeOut;
  font.m_charSet = record.charSet;
  font.m_quality = record.quality;
  font.m_pitchAndFamily = record.pitchAndFamily;
  return font;
}

// False when the face name does not fit the record's narrow bytes with
// their terminator: a cut or narrowed name would name another font.
bool ToRecordFont(const CFileColorProfileFont& font, COptionsFont* record) {
  // A copy, because ToNarrow changes the string in place and the profile's font has to stay as it
  // is.
  CCoreString face(font.m_face);
  if (face.IsWide() && face.HasNonAsciiChars()) return false;
  face.ToNarrow();
  const int32_t length = face.GetLength();
  // A name of kOptionsFontFaceNameSize - 1 bytes still fits; one more byte fails. Both refusals
  // come before *record is written, so it is then unchanged.
  if (length > kOptionsFontFaceNameSize - 1) return false;
  *record = COptionsFont();
  std::memcpy(record->faceName.data(), face.GetBuffer(), static_cast<size_t>(length));
  record->height = font.m_height;
  record->weight = font.m_weight;
  record->italic = font.m_italic;
  record->underline = font.m_underline;
  record->strikeOut = font.m_strikeOut;
  record->charSet = font.m_charSet;
  record->quality = font.m_quality;
  record->pitchAndFamily = font.m_pitchAndFamily;
  return true;
}

std::unique_ptr<CFileColorProfileEntry> FromRecord(const COptionsEntityColorProfileEntry& record) {
  auto profile = std::make_unique<CFileColorProfileEntry>();
  profile->SetName(record.GetText(EColorProfileText::kName));
  profile->SetFilePatterns(record.GetText(EColorProfileText::kFileExtensions));
  profile->SetLineCommentStart(record.GetText(EColorProfileText::kSingleLineComment));
  profile->SetBlockCommentStart(record.GetText(EColorProfileText::kMultiLineCommentBegin));
  profile->SetBlockCommentEnd(record.GetText(EColorProfileText::kMultiLineCommentEnd));
  profile->SetBlockStart(record.GetText(EColorProfileText::kBlockBegin));
  profile->SetBlockEnd(record.GetText(EColorProfileText::kBlockEnd));
  for (Style style : kStyles) {
    profile->SetColour(style, record.GetColor(RecordStyle(style)));
    profile->SetFont(style, FromRecordFont(record.GetFont(RecordStyle(style))));
  }
  profile->SetSwitches(record.GetFlag(EColorProfileFlag::kSingleLineComments),
                       record.GetFlag(EColorProfileFlag::kMultiLineComments),
                       record.GetFlag(EColorProfileFlag::kBlocks), record.GetFlag(EColorProfileFlag::kCaseSensitive));
  // AddKeyword trims each keyword and refuses a blank one, which is then dropped without failing
  // the profile.
  for (const CCoreString& keyword : record.GetKeywords()) profile->AddKeyword(keyword);
  return profile;
}

// Gives null as soon as one font cannot be stored; SetColorProfiles then stops before it touches
// the options.
std::unique_ptr<COptionsEntityColorProfileEntry> ToRecord(const CFileColorProfileEntry& profile) {
  auto record = std::make_unique<COptionsEntityColorProfileEntry>();
  for (Style style : kStyles) {
    COptionsFont font;
    if (!ToRecordFont(profile.GetFont(style), &font)) return nullptr;
    record->SetFont(RecordStyle(style), font);
    record->SetColor(RecordStyle(style), profile.GetColour(style));
  }
  record->SetText(EColorProfileText::kName, profile.GetName());
  record->SetText(EColorProfileText::kFileExtensions, profile.GetFilePatterns());
  record->SetText(EColorProfileText::kSingleLineComment, profile.GetLineCommentStart());
  record->SetText(EColorProfileText::kMultiLineCommentBegin, profile.GetBlockCommentStart());
  record->SetText(EColorProfileText::kMultiLineCommentEnd, profile.GetBlockCommentEnd());
  record->SetText(EColorProfileText::kBlockBegin, profile.GetBlockStart());
  record->SetText(EColorProfileText::kBlockEnd, profile.GetBlockEnd());
  record->SetFlag(EColorProfileFlag::kSingleLineComments, profile.GetLineComments());
  record->SetFlag(EColorProfileFlag::kMultiLineComments, profile.GetBlockComments());
  record->SetFlag(EColorProfileFlag::kBlocks, profile.GetBlockDelimiters());
  record->SetFlag(EColorProfileFlag::kCaseSensitive, profile.GetCaseSensitive());
  for (const CCoreString& keyword : profile.GetKeywords()) record->AddKeyword(keyword);
  return record;
}

}  // namespace

// Without a stored list the manager is left as it was. With one, its profiles are replaced, and
// AddProfile hands out new ids, as none is read from a record.
bool GetColorProfiles(const CApplicationOptions& options, CFileColorProfileManager& manager) {
  const COptionsEntityColorProfile* stored = options.FindColorProfiles();
  if (stored == nullptr) return false;
  manager.RemoveAllProfiles();
  bool any = false;
  for (int32_t i = 0; i < stored->GetEntryCount(); ++i) {
    if (manager.AddProfile(FromRecord(*stored->GetEntry(i)))) any = true;
  }
  // A stored list without entries also gives false, by now with an emptied manager, so
  // LoadProfiles goes on to create the built-in profiles.
  return any;
}

bool SetColorProfiles(CApplicationOptions& options, const CFileColorProfileManager& manager) {
  // Every record is made before option 91 changes, so that a profile that
  // cannot be stored costs none of the others.
  std::vector<std::unique_ptr<COptionsEntityColorProfileEntry>> records;
  // Records are made and added in the manager's order, which matters because FindProfileForFile
  // takes the first match.
  for (int32_t i = 0; i < manager.GetProfileCount(); ++i) {
    auto record = ToRecord(*manager.GetProfile(i));
    if (record == nullptr) return false;
    records.push_back(std::move(record));
  }
  COptionsEntityColorProfile* stored = options.GetOrCreateColorProfiles();
  if (stored == nullptr) return false;
  stored->RemoveAllEntries();
  for (auto& record : records) {
    if (!stored->AddEntry(std::move(record))) return false;
  }
  options.SetModified();
  return options.Save();
}
