/*
 * Checks the binary records of the option entities: the exact bytes written, the values read back,
 * and the refusal of damaged input. Each record starts with its kind and its option id as 32-bit
 * little-endian integers, followed by the data of that kind. Entities write through
 * COptionsPayloadWriter into a buffer of the size they report and read through
 * COptionsPayloadReader, and the helpers below insist that both use exactly that many bytes.
 * EveryKind and Blank supply filled and fresh entities for the round trips and the truncation
 * test. The list entities also have their own rules for adding, replacing and removing entries.
 */
#include "foundation/OptionsEntityBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/OptionsEntityBoolean.h"
#include "foundation/OptionsEntityColorProfile.h"
#include "foundation/OptionsEntityFileTime.h"
#include "foundation/OptionsEntityInteger.h"
#include "foundation/OptionsEntityIntegerTupleList.h"
#include "foundation/OptionsEntityLargeInteger.h"
#include "foundation/OptionsEntityPaneSize.h"
#include "foundation/OptionsEntityProjectString.h"
#include "foundation/OptionsEntityString.h"
#include "foundation/OptionsEntityStringMap.h"
#include "foundation/OptionsEntityWindowPosition.h"
#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Kind = EOptionsEntityKind;

// Lowest byte first, whatever the byte order of the machine: 300 becomes 2C 01 00 00. The value
// turns unsigned before the shift so that negative numbers give their two's complement bytes. The
// caller must leave four bytes from offset on.
void PutInt32(Bytes& bytes, size_t offset, int32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// Each byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted by 24
// would not fit an int. The bytes FF FF FF FF come back as -1.
int32_t GetInt32(const Bytes& bytes, size_t offset) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{bytes[offset + i]} << (8 * i);
  return static_cast<int32_t>(v);
}

int64_t GetInt64(const Bytes& bytes, size_t offset) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= uint64_t{bytes[offset + i]} << (8 * i);
  return static_cast<int64_t>(v);
}

// The record of entity, written into a buffer of exactly its record size.
Bytes WriteRecord(COptionsEntityBase& entity) {
  // Sized from GetRecordSize, so a size that is too small makes Write fail and one that is too
  // large leaves the position short of the end.
  Bytes bytes(static_cast<size_t>(entity.GetRecordSize()));
  COptionsPayloadWriter writer(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(entity.Write(writer));
  EXPECT_EQ(writer.GetPosition(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

// Reads the first length bytes of record from a heap block of exactly that
// size, so that a read past them is an over-read the sanitizer reports.
// True only when the read succeeded and consumed all of them.
bool ReadRecord(COptionsEntityBase& entity, const Bytes& record, size_t length) {
  // A length of 0 still gets a one-byte block, so the reader has a real address to hold, but it is
  // told that there are 0 bytes.
  const std::unique_ptr<uint8_t[]> block(new uint8_t[length == 0 ? 1 : length]);
  if (length > 0) std::memcpy(block.get(), record.data(), length);
  COptionsPayloadReader reader(block.get(), static_cast<int64_t>(length));
  // Leftover bytes count as failure too. A reader that stops early would otherwise shift every
  // record that follows in a payload.
  return entity.Read(reader) && reader.AtEnd();
}

Bytes Slice(const Bytes& bytes, size_t offset, size_t length) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

TEST(OptionsEntityTest, KindTableCoversEveryId) {
  // Both ends of a range belong to it, so a single id is written as a pair of equal numbers.
  struct Row {
    Kind kind;
    std::vector<std::pair<int32_t, int32_t>> ranges;
  };
  const Row rows[] = {
      {Kind::kSection, {{0, 0}}},
      {Kind::kInteger, {{37, 37}, {39, 39}, {49, 51}, {70, 70}, {72, 72}, {98, 98}, {166, 166}, {169, 169}}},
      {Kind::kLargeInteger, {{12, 12}, {19, 20}}},
      {Kind::kString, {{14, 14}, {16, 18}, {23, 23}, {25, 26}, {34, 34}, {40, 43}, {45, 45}, {52, 52}, {54, 54},
                       {56, 60}, {62, 63}, {71, 71}, {74, 74}, {95, 95}, {99, 100}, {103, 105}, {109, 109},
                       {158, 158}, {162, 165}, {168, 168}}},
      {Kind::kPaneSize, {{13, 13}, {94, 94}, {155, 155}}},
      {Kind::kWindowPosition, {{1, 11}, {29, 31}, {33, 33}, {36, 36}, {46, 46}, {48, 48}, {55, 55}, {76, 79},
                               {81, 90}, {92, 93}, {101, 102}, {106, 107}, {110, 110}, {152, 154}, {157, 157},
                               {167, 167}}},
      {Kind::kStringMap, {{38, 38}, {44, 44}, {80, 80}}},
      {Kind::kProjectString, {{15, 15}}},
      {Kind::kIntegerTupleList, {{28, 28}}},
      {Kind::kFileTime, {{53, 53}}},
      {Kind::kColorProfile, {{91, 91}}},
  };
  // Every id no row names is a boolean (the booleans' own row included).
  std::vector<std::optional<Kind>> expected(172, Kind::kBoolean);
  // The rows overwrite the boolean default id by id. An id that is in no row but wrongly got
  // another kind therefore fails as well.
  for (const Row& row : rows) {
    for (const auto& [first, last] : row.ranges) {
      for (int32_t id = first; id <= last; ++id) expected[static_cast<size_t>(id)] = row.kind;
    }
  }
  // 169 is the last id with a kind. The two after it, like -1 below, must give no kind instead of
  // falling into the boolean default.
  expected[170] = std::nullopt;
  expected[171] = std::nullopt;
  for (int32_t id = 0; id <= 171; ++id) {
    SCOPED_TRACE("id " + std::to_string(id));
    EXPECT_EQ(GetOptionEntityKind(id), expected[static_cast<size_t>(id)]);
  }
  EXPECT_EQ(GetOptionEntityKind(-1), std::nullopt);
  // The spots the callers lean on.
  EXPECT_EQ(GetOptionEntityKind(39), Kind::kInteger);
  EXPECT_EQ(GetOptionEntityKind(41), Kind::kString);
  EXPECT_EQ(GetOptionEntityKind(69), Kind::kBoolean);
}

TEST(OptionsEntityTest, ScalarRecordsAreByteExact) {
  COptionsEntityBoolean flag;
  flag.SetOptionId(113);
  flag.SetValue(true);
  // Kind 5, id 113, then one byte for the value and three reserved bytes that are written as zero.
  EXPECT_EQ(WriteRecord(flag), (Bytes{5, 0, 0, 0, 113, 0, 0, 0, 1, 0, 0, 0}));

  COptionsEntityString abc;
  abc.SetOptionId(41);
  abc.SetValue("abc");
  // A text record is 17 bytes plus the text, here 20. After the kind and id come the length at 8,
  // the width flag at 12 and the characters from 13 on; the four bytes after "abc" stay zero.
  Bytes expected(20, 0);
  PutInt32(expected, 0, 4);
  PutInt32(expected, 4, 41);
  PutInt32(expected, 8, 3);
  std::memcpy(expected.data() + 13, "abc", 3);
  EXPECT_EQ(WriteRecord(abc), expected);

  COptionsEntityString empty;
  empty.SetOptionId(41);
  // Without a text the length, the flag and the closing zeros are still written.
  EXPECT_EQ(empty.GetRecordSize(), 17);
  EXPECT_EQ(WriteRecord(empty), (Bytes{4, 0, 0, 0, 41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  COptionsEntityWindowPosition window;
  window.SetOptionId(2);
  // The four values follow the 8-byte head in the order of the arguments, 4 bytes each: -1 at
  // offset 8 and 400 at offset 20, 24 bytes in all.
  window.SetPosition(-1, 2, 300, 400);
  const Bytes position = WriteRecord(window);
  ASSERT_EQ(position.size(), 24u);
  EXPECT_EQ(GetInt32(position, 0), 7);
  EXPECT_EQ(GetInt32(position, 8), -1);
  EXPECT_EQ(GetInt32(position, 20), 400);

  COptionsEntityLargeInteger large;
  large.SetOptionId(12);
  // A negative value shows that the upper four bytes are written too: -2 needs FF in each of them.
  large.SetValue(-2);
  const Bytes largeBytes = WriteRecord(large);
  ASSERT_EQ(largeBytes.size(), 16u);
  EXPECT_EQ(GetInt64(largeBytes, 8), -2);
}

TEST(OptionsEntityTest, BooleanReadIgnoresReservedBytesAndTakesAnyNonZeroAsTrue) {
  COptionsEntityBoolean flag;
  // The value byte 7 reads as true and the junk after it is ignored. Neither survives: the next
  // write gives 1 and three zeros.
  EXPECT_TRUE(ReadRecord(flag, Bytes{5, 0, 0, 0, 24, 0, 0, 0, 7, 0xAA, 0xBB, 0xCC}, 12));
  EXPECT_TRUE(flag.GetValue());
  EXPECT_EQ(flag.GetOptionId(), 24);
  EXPECT_EQ(WriteRecord(flag), (Bytes{5, 0, 0, 0, 24, 0, 0, 0, 1, 0, 0, 0}));
  // Another kind's record is not this entity's.
  COptionsEntityBoolean other;
  // The record is well formed apart from its kind, 1 where a boolean needs 5, so the kind alone
  // must make the read fail.
  EXPECT_FALSE(ReadRecord(other, Bytes{1, 0, 0, 0, 24, 0, 0, 0, 1, 0, 0, 0}, 12));
}

TEST(OptionsEntityTest, StringMapElementPlacesValueAndKeyAfterTheNamesRoom) {
  COptionsEntityStringMapEntity element("ab", "xyz", 7);
  // The name starts at 0, the value at 10 and the key at 23, where its 8 bytes end the 31. Each
  // text has a length, a flag, its characters and a zero. The name thus fills bytes 0 to 7 and the
  // value 10 to 18, and the gaps behind them must be zero.
  ASSERT_EQ(element.GetRecordSize(), 31);
  Bytes bytes(31);
  COptionsPayloadWriter writer(bytes.data(), 31);
  ASSERT_TRUE(element.Write(writer));
  EXPECT_EQ(writer.GetPosition(), 31);
  EXPECT_EQ(Slice(bytes, 0, 8), (Bytes{2, 0, 0, 0, 0, 'a', 'b', 0}));
  EXPECT_EQ(Slice(bytes, 10, 9), (Bytes{3, 0, 0, 0, 0, 'x', 'y', 'z', 0}));
  EXPECT_EQ(GetInt64(bytes, 23), 7);
  for (const size_t zero : {8u, 9u, 19u, 20u, 21u, 22u}) EXPECT_EQ(bytes[zero], 0) << zero;

  COptionsEntityStringMapEntity back;
  COptionsPayloadReader reader(bytes.data(), 31);
  ASSERT_TRUE(back.Read(reader));
  EXPECT_EQ(reader.GetPosition(), 31);
  EXPECT_TRUE(back.GetName() == "ab");
  EXPECT_TRUE(back.GetValue() == "xyz");
  EXPECT_EQ(back.GetKey(), 7);
}

TEST(OptionsEntityTest, ColorProfileElementHasItsFixedPartAndStrings) {
  auto element = std::make_unique<COptionsEntityColorProfileEntry>();
  ASSERT_TRUE(element->AddKeyword("while"));
  EXPECT_FALSE(element->AddKeyword(""));
  element->SetFlag(EColorProfileFlag::kMultiLineComments, true);
  element->SetColor(EColorProfileStyle::kComment, 0x00112233);
  COptionsFont font;
  font.height = -12;
  font.weight = 700;
  font.italic = 1;
  font.pitchAndFamily = 0x31;
  // Copies no terminator; the zero after the name comes from the font's initial state, which the
  // slice of five bytes below relies on.
  std::memcpy(font.faceName.data(), "Mono", 4);
  element->SetFont(EColorProfileStyle::kKeyword, font);
  // One keyword of 5 characters (stored 14) and seven empty narrow texts.
  ASSERT_EQ(element->GetRecordSize(), 328 + 7 * 9 + 14);

  COptionsEntityColorProfile list;
  list.SetOptionId(91);
  ASSERT_TRUE(list.AddEntry(std::move(element)));
  EXPECT_FALSE(list.AddEntry(nullptr));
  const Bytes bytes = WriteRecord(list);
  // The list puts 12 bytes before its entries: kind, id and count. The one entry then starts at
  // offset 12, the value of e below.
  ASSERT_EQ(bytes.size(), 12u + 328 + 63 + 14);
  EXPECT_EQ(GetInt32(bytes, 0), 14);
  EXPECT_EQ(GetInt32(bytes, 8), 1);
  const size_t e = 12;
  EXPECT_EQ(Slice(bytes, e, 4), (Bytes{0, 1, 0, 0}));
  EXPECT_EQ(GetInt32(bytes, e + 8), 0x00112233);
  // Inside the font the height is at 0, the weight at 16, the italic flag at 20, the pitch and
  // family at 27 and the face name at 28, the same places as in the LOGFONTA structure of Windows.
  const size_t keywordFont = e + 140;
  EXPECT_EQ(GetInt32(bytes, keywordFont), -12);
  EXPECT_EQ(GetInt32(bytes, keywordFont + 16), 700);
  EXPECT_EQ(bytes[keywordFont + 20], 1);
  EXPECT_EQ(bytes[keywordFont + 27], 0x31);
  EXPECT_EQ(Slice(bytes, keywordFont + 28, 5), (Bytes{'M', 'o', 'n', 'o', 0}));
  // The keyword count closes the run of fixed fields, and the texts start right after it at 264.
  // An empty text takes 9 bytes in the record size but moves the next one by only 8, so the
  // keyword starts at 264 + 56 and the difference stays unused at the end of the entry.
  EXPECT_EQ(GetInt32(bytes, e + 260), 1);
  // Seven empty records at spans of 8, then the keyword.
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(GetInt32(bytes, e + 264 + 8 * i), 0) << i;
  EXPECT_EQ(Slice(bytes, e + 264 + 56, 11), (Bytes{5, 0, 0, 0, 0, 'w', 'h', 'i', 'l', 'e', 0}));

  COptionsEntityColorProfile back;
  ASSERT_TRUE(ReadRecord(back, bytes, bytes.size()));
  ASSERT_EQ(back.GetEntryCount(), 1);
  const COptionsEntityColorProfileEntry* read = back.GetFirstEntry();
  ASSERT_EQ(read->GetKeywords().size(), 1u);
  EXPECT_TRUE(read->GetKeywords()[0] == "while");
  EXPECT_TRUE(read->GetFlag(EColorProfileFlag::kMultiLineComments));
  EXPECT_FALSE(read->GetFlag(EColorProfileFlag::kCaseSensitive));
  EXPECT_EQ(read->GetFont(EColorProfileStyle::kKeyword).weight, 700);
  EXPECT_STREQ(read->GetFont(EColorProfileStyle::kKeyword).faceName.data(), "Mono");
  // Writing the copy again compares every field at once, also those not looked at above.
  EXPECT_EQ(WriteRecord(back), bytes);
}

// One entity of every kind with values in it, for the round trips below.
std::vector<std::unique_ptr<COptionsEntityBase>> EveryKind() {
  // Kind::kSection is left out, as Blank has no entity for it either. A new kind has to be added
  // in both functions, or the tests that loop over this list will not cover it.
  std::vector<std::unique_ptr<COptionsEntityBase>> all;
  auto integer = std::make_unique<COptionsEntityInteger>();
  integer->SetValue(-5);
  all.push_back(std::move(integer));
  auto large = std::make_unique<COptionsEntityLargeInteger>();
  // Needs more than 32 bits, so a value cut to its lower half would not come back.
  large->SetValue(int64_t{1} << 40);
  all.push_back(std::move(large));
  auto text = std::make_unique<COptionsEntityString>();
  CCoreString wide;
  // Assigned from a char16_t literal so that the round trips also cover text that is not narrow.
  wide = u"wide";
  text->SetValue(wide);
  all.push_back(std::move(text));
  auto flag = std::make_unique<COptionsEntityBoolean>();
  flag->SetValue(true);
  all.push_back(std::move(flag));
  auto panes = std::make_unique<COptionsEntityPaneSize>();
  panes->SetSizes(120, 480);
  all.push_back(std::move(panes));
  auto window = std::make_unique<COptionsEntityWindowPosition>();
  window->SetPosition(1, 2, 3, 4);
  all.push_back(std::move(window));
  auto map = std::make_unique<COptionsEntityStringMap>();
  EXPECT_TRUE(map->SetValue("Client", "layout", 3));
  // Same name but another key, so this is a second entry and not a new value for the first.
  EXPECT_TRUE(map->SetValue("Client", "other", -1));
  all.push_back(std::move(map));
  auto folders = std::make_unique<COptionsEntityProjectString>();
  EXPECT_TRUE(folders->SetEntry(5, 7, 0, "/work/a"));
  EXPECT_TRUE(folders->SetEntry(5, 8, 1, "/work/b"));
  all.push_back(std::move(folders));
  auto tuples = std::make_unique<COptionsEntityIntegerTupleList>();
  EXPECT_TRUE(tuples->AddTuple(1, 0, 9, 0));
  EXPECT_TRUE(tuples->AddTuple(1, 0, 10, 0));
  all.push_back(std::move(tuples));
  auto time = std::make_unique<COptionsEntityFileTime>();
  time->SetValue(132000000000000000);
  all.push_back(std::move(time));
  auto profiles = std::make_unique<COptionsEntityColorProfile>();
  auto profile = std::make_unique<COptionsEntityColorProfileEntry>();
  profile->SetText(EColorProfileText::kName, "C++");
  profile->SetText(EColorProfileText::kFileExtensions, "*.cpp;*.h");
  EXPECT_TRUE(profile->AddKeyword("class"));
  EXPECT_TRUE(profile->AddKeyword("return"));
  EXPECT_TRUE(profiles->AddEntry(std::move(profile)));
  all.push_back(std::move(profiles));
  // One id for all is enough here, because an entity checks the kind in its record, not whether
  // the id belongs to that kind.
  for (auto& entity : all) entity->SetOptionId(100);
  return all;
}

// A fresh entity of the same kind as entity.
std::unique_ptr<COptionsEntityBase> Blank(const COptionsEntityBase& entity) {
  // Returns null only for a kind without an entity, which EveryKind does not produce, so its
  // callers use the result unchecked.
  switch (entity.GetKind()) {
    case Kind::kInteger: return std::make_unique<COptionsEntityInteger>();
    case Kind::kLargeInteger: return std::make_unique<COptionsEntityLargeInteger>();
    case Kind::kString: return std::make_unique<COptionsEntityString>();
    case Kind::kBoolean: return std::make_unique<COptionsEntityBoolean>();
    case Kind::kPaneSize: return std::make_unique<COptionsEntityPaneSize>();
    case Kind::kWindowPosition: return std::make_unique<COptionsEntityWindowPosition>();
    case Kind::kStringMap: return std::make_unique<COptionsEntityStringMap>();
    case Kind::kProjectString: return std::make_unique<COptionsEntityProjectString>();
    case Kind::kIntegerTupleList: return std::make_unique<COptionsEntityIntegerTupleList>();
    case Kind::kFileTime: return std::make_unique<COptionsEntityFileTime>();
    case Kind::kColorProfile: return std::make_unique<COptionsEntityColorProfile>();
    case Kind::kSection: break;
  }
  return nullptr;
}

TEST(OptionsEntityTest, EveryKindReadsBackToTheSameBytes) {
  for (const auto& entity : EveryKind()) {
    SCOPED_TRACE("kind " + std::to_string(static_cast<int32_t>(entity->GetKind())));
    const Bytes bytes = WriteRecord(*entity);
    const std::unique_ptr<COptionsEntityBase> back = Blank(*entity);
    ASSERT_TRUE(ReadRecord(*back, bytes, bytes.size()));
    EXPECT_EQ(back->GetOptionId(), 100);
    // The size must match as well, since WriteRecord takes its buffer size from the entity it
    // writes.
    EXPECT_EQ(back->GetRecordSize(), entity->GetRecordSize());
    EXPECT_EQ(WriteRecord(*back), bytes);
  }
}

TEST(OptionsEntityTest, EveryTruncatedRecordFailsWithoutReadingPastIt) {
  for (const auto& entity : EveryKind()) {
    SCOPED_TRACE("kind " + std::to_string(static_cast<int32_t>(entity->GetKind())));
    const Bytes bytes = WriteRecord(*entity);
    // Goes through each length from 0 to one byte short of the record, so a cut falls inside every
    // field and also between fields. A fresh entity for each cut keeps what a failed read left
    // behind out of the next one.
    for (size_t length = 0; length < bytes.size(); ++length) {
      const std::unique_ptr<COptionsEntityBase> back = Blank(*entity);
      EXPECT_FALSE(ReadRecord(*back, bytes, length)) << "cut at " << length;
    }
  }
}

TEST(OptionsEntityTest, CountsAndLengthsBeyondThePayloadAreRefused) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<COptionsEntityBase>()> make;
    Bytes record;
  };
  const int32_t big = 0x7FFFFFFF;
  // Takes the bytes by value and returns the changed copy, so the two templates below stay intact
  // and calls can be nested to change several fields.
  auto withInt = [](Bytes bytes, size_t offset, int32_t value) {
    PutInt32(bytes, offset, value);
    return bytes;
  };
  // A valid record of "abc": the length is at offset 8, the width flag at 12 and the text from 13
  // on. A length of 12 would need bytes up to 25, but the record has 20.
  const Bytes textRecord{4, 0, 0, 0, 41, 0, 0, 0, 3, 0, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0};
  // The head of a list alone: kind, id and count, with no entry after them. The cases put their
  // own kind at offset 0 and a count at 8 that the missing entries cannot meet.
  const Bytes listHead{8, 0, 0, 0, 38, 0, 0, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {"text length past the end", [] { return std::make_unique<COptionsEntityString>(); },
       withInt(textRecord, 8, 12)},
      {"text length at the largest int", [] { return std::make_unique<COptionsEntityString>(); },
       withInt(textRecord, 8, big)},
      {"negative text length", [] { return std::make_unique<COptionsEntityString>(); }, withInt(textRecord, 8, -1)},
      {"bad width flag", [] { return std::make_unique<COptionsEntityString>(); },
       [&] {
         // The flag is 0 in a narrow text. A value of 2 has no meaning and must be refused, not
         // taken as some other width.
         Bytes b = textRecord;
         b[12] = 2;
         return b;
       }()},
      {"string map count past the end", [] { return std::make_unique<COptionsEntityStringMap>(); },
       withInt(listHead, 8, big)},
      {"working folders count past the end", [] { return std::make_unique<COptionsEntityProjectString>(); },
       withInt(withInt(listHead, 0, 9), 8, 1)},
      {"tuple count past the end", [] { return std::make_unique<COptionsEntityIntegerTupleList>(); },
       withInt(withInt(listHead, 0, 10), 8, big)},
      {"colour profile count past the end", [] { return std::make_unique<COptionsEntityColorProfile>(); },
       withInt(withInt(listHead, 0, 14), 8, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<COptionsEntityBase> entity = c.make();
    // The largest count also tests that the reader does not multiply or reserve memory by it
    // before comparing it with the bytes that are left.
    EXPECT_FALSE(ReadRecord(*entity, c.record, c.record.size()));
  }
  // A count of zero or less is an empty list.
  COptionsEntityStringMap map;
  // A negative count still consumes the 12 bytes of the head, so a record that follows would be
  // found in its place.
  EXPECT_TRUE(ReadRecord(map, withInt(listHead, 8, -3), 12));
  EXPECT_EQ(map.GetEntryCount(), 0);
}

TEST(OptionsEntityTest, ColorProfileKeywordCountPastTheEndIsRefused) {
  COptionsEntityColorProfile list;
  auto element = std::make_unique<COptionsEntityColorProfileEntry>();
  ASSERT_TRUE(list.AddEntry(std::move(element)));
  Bytes bytes = WriteRecord(list);
  // The entry starts at 12 and holds its keyword count at 260 within it. The rest of the record
  // stays valid, so only the count can cause the refusal.
  PutInt32(bytes, 12 + 260, 1000000);
  COptionsEntityColorProfile back;
  EXPECT_FALSE(ReadRecord(back, bytes, bytes.size()));
}

TEST(OptionsEntityTest, TupleListRefusesATupleTwice) {
  Bytes record{10, 0, 0, 0, 28, 0, 0, 0, 2, 0, 0, 0};
  // A tuple takes 16 bytes, four 32-bit values. Both rounds append 1, 0, 9, 0, so the record is
  // complete and correct but for the repetition.
  for (int i = 0; i < 2; ++i) record.insert(record.end(), {1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0});
  COptionsEntityIntegerTupleList tuples;
  EXPECT_FALSE(ReadRecord(tuples, record, record.size()));

  // Also against the tuples an earlier record of the same id left.
  COptionsEntityIntegerTupleList earlier;
  ASSERT_TRUE(earlier.AddTuple(1, 0, 9, 0));
  // Count 1 and 28 bytes, 12 for the head and 16 for the tuple, make a valid record. It fails only
  // because reading adds to the tuples already in the entity and this one is there.
  PutInt32(record, 8, 1);
  record.resize(28);
  EXPECT_FALSE(ReadRecord(earlier, record, record.size()));
}

TEST(OptionsEntityTest, ListOperations) {
  COptionsEntityStringMap map;
  EXPECT_FALSE(map.SetValue("", "v", 1));
  EXPECT_FALSE(map.SetValue("n", "", 1));
  ASSERT_TRUE(map.SetValue("Client", "a", 1));
  // Name and key together identify an entry. This call replaces "a" by "b", while the next one has
  // key 2 and adds an entry, hence the count of 2.
  ASSERT_TRUE(map.SetValue("Client", "b", 1));
  ASSERT_TRUE(map.SetValue("Client", "c", 2));
  EXPECT_EQ(map.GetEntryCount(), 2);
  EXPECT_TRUE(map.FindEntry("Client", 1)->GetValue() == "b");
  // Names are compared with their case.
  EXPECT_EQ(map.FindEntry("client", 1), nullptr);
  EXPECT_TRUE(map.RemoveAllEntries());
  // Removing reports whether something was there, so the second call on the now empty list gives
  // false.
  EXPECT_FALSE(map.RemoveAllEntries());

  COptionsEntityProjectString folders;
  EXPECT_FALSE(folders.SetEntry(-1, 7, 0, "/a"));
  EXPECT_FALSE(folders.SetEntry(5, -1, 0, "/a"));
  EXPECT_FALSE(folders.SetEntry(5, 7, 0, ""));
  ASSERT_TRUE(folders.SetEntry(5, 7, 3, "/a"));
  // Same first and second: the text changes, the third value stays.
  ASSERT_TRUE(folders.SetEntry(5, 7, 9, "/b"));
  ASSERT_EQ(folders.GetEntryCount(), 1);
  EXPECT_EQ(folders.GetEntry(0)->GetThird(), 3);
  EXPECT_TRUE(folders.GetEntry(0)->GetText() == "/b");
  // The third value is still the 3 of the first call, so the entry is found under 3 and not under
  // 9.
  EXPECT_NE(folders.FindByFirstAndThird(5, 3), nullptr);
  EXPECT_EQ(folders.FindByFirstAndThird(5, 9), nullptr);
  ASSERT_TRUE(folders.SetEntry(6, 7, 0, "/c"));
  // Takes out the entries whose first value is 5 and leaves the one with 6, which the count below
  // shows.
  EXPECT_TRUE(folders.RemoveAllFor(5));
  EXPECT_FALSE(folders.RemoveAllFor(5));
  EXPECT_EQ(folders.GetEntryCount(), 1);

  COptionsEntityIntegerTupleList tuples;
  ASSERT_TRUE(tuples.AddTuple(1, 0, 10, 0));
  ASSERT_TRUE(tuples.AddTuple(2, 0, 20, 0));
  ASSERT_TRUE(tuples.AddTuple(1, 0, 11, 0));
  EXPECT_FALSE(tuples.AddTuple(1, 0, 10, 0));
  // Starts with a value that belongs to no tuple, to show that the call replaces the contents
  // instead of appending.
  std::vector<int64_t> pairs{99};
  EXPECT_TRUE(tuples.CollectFirstPairs(pairs));
  // Two tuples begin with 1, but it is listed once, and the values come in the order they were
  // first added.
  EXPECT_EQ(pairs, (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(tuples.CollectSecondPairs(1, pairs));
  EXPECT_EQ(pairs, (std::vector<int64_t>{10, 11}));
  EXPECT_FALSE(tuples.CollectSecondPairs(3, pairs));
  // A pair without tuples also empties the result, so a caller that ignores the return value does
  // not go on with the old 10 and 11.
  EXPECT_TRUE(pairs.empty());
  EXPECT_TRUE(tuples.RemoveTuple(1, 0, 10, 0));
  EXPECT_FALSE(tuples.RemoveTuple(1, 0, 10, 0));
  // The halves make one 64-bit value, the first the low one.
  ASSERT_TRUE(tuples.AddTuple(1, 2, -1, -1));
  // The halves 1 and 2 make 2 * 2^32 + 1 = 8589934593. For -1 and -1 all 64 bits are set, which is
  // -1 again; a low half widened with its sign would spoil the high half of other values.
  EXPECT_TRUE(tuples.CollectSecondPairs((int64_t{2} << 32) | 1, pairs));
  EXPECT_EQ(pairs, (std::vector<int64_t>{-1}));

  COptionsEntityColorProfile profiles;
  EXPECT_FALSE(profiles.RemoveAllEntries());
  EXPECT_EQ(profiles.GetFirstEntry(), nullptr);
}

TEST(OptionsEntityTest, NewFileTimeHoldsTheCurrentTime) {
  // 12345 ms after the Unix epoch, given in file time ticks, so the expected value is exact and
  // does not depend on when the test runs.
  CPlatformManualClock clock(kFileTimeUnixEpoch + 12345 * kFileTimeTicksPerMs);
  PlatformSetClock(&clock);
  const COptionsEntityFileTime time;
  // The entity took its time when it was built, so the clock can go back now. It must go back
  // before the local clock object ends, or the platform would keep a pointer to a dead object.
  PlatformSetClock(nullptr);
  EXPECT_EQ(time.GetValue(), kFileTimeUnixEpoch + 12345 * kFileTimeTicksPerMs);
}

TEST(OptionsEntityTest, WriterRefusesARecordThatDoesNotFit) {
  COptionsEntityString text;
  text.SetValue("abc");
  // One byte less than the 17 + 3 that "abc" needs, so a check that is off by one would let the
  // write through.
  Bytes bytes(19);
  COptionsPayloadWriter writer(bytes.data(), 19);
  EXPECT_FALSE(text.Write(writer));
}

}  // namespace
