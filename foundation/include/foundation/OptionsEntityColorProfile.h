#pragma once
// COptionsEntityColorProfile: an option entity (kind 14) holding the
// colorization profiles of the text views: per profile the comment and block
// markers and keywords to find, the file extensions it applies to, and the
// colour, font and switches of each kind of text. The list owns its
// elements. Read and written by the options store with its section.
//
// Record:
//   offset  size  field
//   0       4     kind, int32 = 14
//   4       4     option id, int32
//   8       4     count, int32 (0 or less: no elements)
//   12      ...   count elements, one after the other
//
// Element (a fixed part of 328 bytes whose string records begin inside it at
// 264; unused bytes are zero):
//   offset  size  field
//   0       1     single-line comments enabled, byte
//   1       1     multi-line comments enabled, byte
//   2       1     begin/end blocks enabled, byte
//   3       1     case sensitive, byte
//   4       4     standard text colour, uint32 (0x00BBGGRR)
//   8       4     comment colour
//   12      4     keyword colour
//   16      4     block colour
//   20      60    standard text font (font record below)
//   80      60    comment font
//   140     60    keyword font
//   200     60    block font
//   260     4     number of keywords, int32
//   264     ...   string records, each at the record span of the one before:
//                 name, block begin, block end, single-line comment,
//                 multi-line comment begin, multi-line comment end, file
//                 extensions, then the keywords
// Element size: 328 + the stored sizes of the seven texts and every keyword.
//
// Font record (a font description of 60 bytes):
//   offset  size  field
//   0       4     height, int32
//   4       4     width, int32
//   8       4     escapement, int32
//   12      4     orientation, int32
//   16      4     weight, int32
//   20      1     italic
//   21      1     underline
//   22      1     strike-out
//   23      1     character set
//   24      1     output precision
//   25      1     clipping precision
//   26      1     quality
//   27      1     pitch and family
//   28      32    face name, narrow, zero-padded (the last byte read is
//                 taken as zero)
//
// Thread safety: as its store's: none of its own.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/OptionsEntityBase.h"

inline constexpr int32_t kOptionsFontRecordSize = 60;
inline constexpr int32_t kOptionsFontFaceNameSize = 32;
inline constexpr int32_t kColorProfileFixedSize = 328;
inline constexpr int32_t kColorProfileStringsOffset = 264;

struct COptionsFont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  std::array<char, kOptionsFontFaceNameSize> faceName{};
};

// The four kinds of text a profile colours, in the order of the record.
enum class EColorProfileStyle : int32_t { kStandardText = 0, kComment = 1, kKeyword = 2, kBlock = 3 };

// The four switches, in the order of the record.
enum class EColorProfileFlag : int32_t {
  kSingleLineComments = 0,
  kMultiLineComments = 1,
  kBlocks = 2,
  kCaseSensitive = 3,
};

// The texts of a profile.
enum class EColorProfileText : int32_t {
  kName = 0,
  kSingleLineComment,
  kMultiLineCommentBegin,
  kMultiLineCommentEnd,
  kBlockBegin,
  kBlockEnd,
  kFileExtensions,
};

class COptionsEntityColorProfileEntry {
 public:
  COptionsEntityColorProfileEntry() = default;
  virtual ~COptionsEntityColorProfileEntry();

  COptionsEntityColorProfileEntry(const COptionsEntityColorProfileEntry&) = delete;
  COptionsEntityColorProfileEntry& operator=(const COptionsEntityColorProfileEntry&) = delete;

  [[nodiscard]] const CCoreString& GetText(EColorProfileText which) const;
  void SetText(EColorProfileText which, const CCoreString& text);
  [[nodiscard]] uint32_t GetColor(EColorProfileStyle style) const;
  void SetColor(EColorProfileStyle style, uint32_t color);
  [[nodiscard]] const COptionsFont& GetFont(EColorProfileStyle style) const;
  void SetFont(EColorProfileStyle style, const COptionsFont& font);
  [[nodiscard]] bool GetFlag(EColorProfileFlag flag) const;
  void SetFlag(EColorProfileFlag flag, bool value);

  // Keywords in order; an empty text is not added (false).
  bool AddKeyword(const CCoreString& keyword);
  void RemoveAllKeywords() { m_keywords.clear(); }
  [[nodiscard]] const std::vector<CCoreString>& GetKeywords() const { return m_keywords; }

  [[nodiscard]] virtual int64_t GetRecordSize() const;
  [[nodiscard]] virtual bool Write(COptionsPayloadWriter& writer);
  // Empty keywords read are dropped.
  [[nodiscard]] virtual bool Read(COptionsPayloadReader& reader);

 private:
  static constexpr size_t kTextCount = 7;

  std::array<CCoreString, kTextCount> m_texts;
  std::vector<CCoreString> m_keywords;
  std::array<uint32_t, 4> m_colors{};
  std::array<COptionsFont, 4> m_fonts{};
  std::array<uint8_t, 4> m_flags{};
};

class COptionsEntityColorProfile : public COptionsEntityBase {
 public:
  explicit COptionsEntityColorProfile(COptions* owner = nullptr);
  ~COptionsEntityColorProfile() override;

  // The first element; null when the list is empty. Owned by the list.
  [[nodiscard]] COptionsEntityColorProfileEntry* GetFirstEntry() const;
  // Appends entry and marks the owner; false for null.
  [[nodiscard]] bool AddEntry(std::unique_ptr<COptionsEntityColorProfileEntry> entry);
  // Deletes every element and marks the owner; false when the list was empty.
  bool RemoveAllEntries();
  [[nodiscard]] int32_t GetEntryCount() const { return static_cast<int32_t>(m_entries.size()); }
  // Null outside 0..count - 1.
  [[nodiscard]] COptionsEntityColorProfileEntry* GetEntry(int32_t index) const;

  [[nodiscard]] int64_t GetRecordSize() const override;
  [[nodiscard]] bool Read(COptionsPayloadReader& reader) override;
  [[nodiscard]] bool Write(COptionsPayloadWriter& writer) override;

 private:
  std::vector<std::unique_ptr<COptionsEntityColorProfileEntry>> m_entries;
};
