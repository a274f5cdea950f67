// The readers of the server, folder and database replies on payloads cut,
// miscounted and with texts running past their end. Each frame is exactly
// as long as its payload, so that the asan preset catches any read outside.
#include "administration/library/AdminServerReplies.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommFrameHeader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A payload with the ends of its records, in the order the reader appends
// them, and the offset of the length of one text in the last record.
class CRecordsPayload {
 public:
  // The adders only append bytes. A record counts for the tests once EndAtText or End closes it,
  // so each chain must close one record before it starts the next.
  CRecordsPayload& Int32(int32_t value) { return Put(CTestPayload().Int32(value).Bytes()); }
  CRecordsPayload& Int64(int64_t value) { return Put(CTestPayload().Int64(value).Bytes()); }
  CRecordsPayload& Byte(uint8_t value) { return Put(CTestPayload().Byte(value).Bytes()); }
  // The text starts at m_lastText, its characters five bytes further on, with one terminator
  // behind them. "one.qva" put at offset 4 gives m_lastText 4 and m_lastTextEnd 4 + 5 + 7 + 1 =
  // 17.
  CRecordsPayload& Text(const std::string& text) {
    m_lastText = m_bytes.size();
    m_lastTextEnd = m_bytes.size() + 5 + text.size() + 1;
    return Put(CTestPayload().Text(text).Bytes());
  }
  // The record ends with its last text's terminator.
  CRecordsPayload& EndAtText() {
    m_ends.push_back(m_lastTextEnd);
    m_textInLast = m_lastText;
    return *this;
  }
  // The record ends here (a slot, a byte).
  CRecordsPayload& End() {
    m_ends.push_back(m_bytes.size());
    m_textInLast = m_lastText;
    return *this;
  }
  // The argument is the whole payload size to reach, not a number of bytes to add. The filler is
  // not zero, so a reader that takes it for text or for a terminator shows up.
  CRecordsPayload& Pad(size_t to) {
    m_bytes.resize(to, 0xEE);
    return *this;
  }

  [[nodiscard]] const Bytes& Payload() const { return m_bytes; }
  [[nodiscard]] const std::vector<size_t>& Ends() const { return m_ends; }
  [[nodiscard]] size_t TextInLast() const { return m_textInLast; }
  [[nodiscard]] size_t Size() const { return m_bytes.size(); }

 private:
  CRecordsPayload& Put(const Bytes& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }

  Bytes m_bytes;
  std::vector<size_t> m_ends;
  size_t m_lastText = 0;
  size_t m_lastTextEnd = 0;
  // Stays 0 when a payload has no text, and offset 0 holds the count, so such a case must clear
  // hasTexts.
  size_t m_textInLast = 0;
};

// The reader's result and the records it kept.
using Outcome = std::pair<bool, int32_t>;
using Read = std::function<Outcome(const CAdminReplyReader&)>;

// Counts a data server and its databases as separate records, to match the ends marked in the
// payload. The database count has to be read before the record is deleted, and RemoveAll then
// drops the pointers that no longer lead anywhere.
Outcome ReadRecordList(const CAdminReplyReader& reply, bool (*read)(const CAdminReplyReader&, CCoreList*)) {
  CCoreList list;
  const bool result = read(reply, &list);
  int32_t kept = 0;
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    auto* record = static_cast<CAdminDataBase*>(p);
    ++kept;
    if (record->GetKind() == kAdminKindDataServer) kept += static_cast<CAdminDataDataServer*>(record)->GetDatabaseCount();
    delete record;
  }
  list.IterEnd();
  list.RemoveAll();
  return {result, kept};
}

// The list must be switched to string values before the reader runs. It then holds values and not
// records, so there is nothing to delete.
Outcome ReadTextList(const CAdminReplyReader& reply, bool (*read)(const CAdminReplyReader&, CCoreList*)) {
  CCoreList list;
  list.UseStringValues();
  const bool result = read(reply, &list);
  return {result, list.GetCount()};
}

// A properties reader keeps its record only on success: kept is 1 when a
// field changed.
template <typename Record>
Outcome ReadProperties(const CAdminReplyReader& reply, bool (*read)(const CAdminReplyReader&, Record*)) {
  Record record;
  record.hostName = "unchanged";
  const bool result = read(reply, &record);
  return {result, record.hostName == "unchanged" ? 0 : 1};
}
template <>
Outcome ReadProperties(const CAdminReplyReader& reply,
                       bool (*read)(const CAdminReplyReader&, CAdminDataDatabaseProperties*)) {
  CAdminDataDatabaseProperties record;
  // totalProjects is the first number of reply 88, which carries 1 there. A reader that stored it
  // before it had checked the three texts would turn a failed read into kept 1.
  record.totalProjects = -77;
  const bool result = read(reply, &record);
  return {result, record.totalProjects == -77 ? 0 : 1};
}

// Filled by position, so the flags keep this order: 44 has to spell out needsOne and counted to
// reach hasTexts.
struct ReaderCase {
  const char* name;
  CRecordsPayload payload;
  Read read;
  // The reply is true only with at least one record.
  bool needsOne = false;
  // The count is at P+0 (not for the properties).
  bool counted = true;
  bool hasTexts = true;
};

std::vector<ReaderCase> Cases() {
  std::vector<ReaderCase> cases;
  {
    CRecordsPayload p;
    p.Int32(2);
    p.Int32(1).Byte(1).Byte(0).Text("One").Text("first").Text("10.0.0.1").EndAtText();
    p.Int32(2).Byte(0).Byte(0).Text("Two").Text("").Text("x").EndAtText();
    cases.push_back({"36", p, [](const CAdminReplyReader& r) { return ReadRecordList(r, &CAdminServerReplies::ReadCPServers); }});
  }
  {
    CRecordsPayload p;
    // The 2 counts servers only; each server announces its one database in its second Int32 and is
    // followed by it. Four ends are marked, so a whole reply keeps 4, and a cut between the first
    // server and its database keeps 1.
    p.Int32(2);
    p.Byte(1).Byte(0).Int32(1).Int32(1).Int32(8108).Text("ha").Text("A").Text("").EndAtText();
    p.Int64(7).Byte(1).Byte(0).Int32(0).Text("Main").Text("").Text("a:\\Main").EndAtText();
    p.Byte(0).Byte(0).Int32(2).Int32(1).Int32(8109).Text("hb").Text("B").Text("b").EndAtText();
    p.Int64(8).Byte(0).Byte(0).Int32(5).Text("Old").Text("o").Text("a:\\Old").EndAtText();
    cases.push_back({"38", p, [](const CAdminReplyReader& r) { return ReadRecordList(r, &CAdminServerReplies::ReadDataServers); }});
  }
  {
    CRecordsPayload p;
    // One byte for each drive after the count, so the ends lie at 5, 6 and 7.
    p.Int32(3).Byte('a').End().Byte('b').End().Byte('c').End();
    cases.push_back({"44", p, [](const CAdminReplyReader& r) { return ReadTextList(r, &CAdminServerReplies::ReadDrives); },
                     true, true, false});
  }
  {
    CRecordsPayload p;
    p.Int32(2);
    p.Byte(1).Byte(0).Byte(1).Byte(0).Text("Db").EndAtText();
    p.Byte(0).Byte(0).Byte(0).Byte(1).Text("Plain").EndAtText();
    cases.push_back({"46", p, [](const CAdminReplyReader& r) { return ReadRecordList(r, &CAdminServerReplies::ReadFolders); }, true});
  }
  {
    CRecordsPayload p;
    p.Int32(2);
    // Slots of room + 8: 16 + 8 and 19 + 8 bytes.
    p.Text("one.qva").Pad(4 + 24).End();
    p.Text("second.qva").Pad(4 + 24 + 27).End();
    cases.push_back({"48", p, [](const CAdminReplyReader& r) { return ReadTextList(r, &CAdminServerReplies::ReadFolderFiles); }, true});
  }
  {
    CRecordsPayload p;
    // Nine Int32 and five Int64 put the host name at offset 36 + 40 = 76. The single end lies
    // behind its terminator: the numbers alone do not make a record.
    p.Int32(1).Int32(2).Int32(3).Int64(4).Int32(5).Int64(6).Int32(7).Int32(8).Int64(9).Int64(10).Int64(11).Int32(12)
        .Int32(13).Int32(14).Text("cp-host").EndAtText();
    cases.push_back({"84", p, [](const CAdminReplyReader& r) {
                       return ReadProperties<CAdminDataCPServerProperties>(r, &CAdminServerReplies::ReadCPServerProperties);
                     }, false, false});
  }
  {
    CRecordsPayload p;
    p.Int32(1).Int32(2).Int64(3).Int32(4).Int64(5).Int64(6).Int32(7).Int32(8).Int32(9).Int64(10).Int64(11)
        .Text("ds-host").EndAtText();
    cases.push_back({"86", p, [](const CAdminReplyReader& r) {
                       return ReadProperties<CAdminDataDataServerProperties>(r, &CAdminServerReplies::ReadDataServerProperties);
                     }, false, false});
  }
  {
    CRecordsPayload p;
    p.Int32(1).Int32(2).Int32(3).Int64(4).Int64(5).Int64(6).Int64(7).Text("Fixture").Text("d").Text("a:\\F").EndAtText();
    cases.push_back({"88", p, [](const CAdminReplyReader& r) {
                       return ReadProperties<CAdminDataDatabaseProperties>(r, &CAdminServerReplies::ReadDatabaseProperties);
                     }, false, false});
  }
  return cases;
}

// A received frame of exactly 66 + the payload's bytes.
Outcome ReadFrame(const ReaderCase& c, const Bytes& payload) {
  // The vector has no spare bytes behind the payload, and the carried length is set to match, so a
  // cut payload looks like a complete but shorter frame.
  std::vector<uint8_t> frame(kCommFrameHeaderSize + payload.size(), 0);
  SetFrameInt32(frame.data(), kFrameOffsetCarriedLength, static_cast<int32_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), frame.begin() + kCommFrameHeaderSize);
  return c.read(CAdminReplyReader(frame.data(), static_cast<int64_t>(frame.size())));
}

// Relies on the ends rising, as the builder appends them. An end equal to the length counts as
// whole: with ends 28 and 55, length 27 gives 0, 28 gives 1 and 54 still gives 1.
int32_t WholeBefore(const std::vector<size_t>& ends, size_t length) {
  int32_t whole = 0;
  for (size_t end : ends) {
    if (end > length) break;
    ++whole;
  }
  return whole;
}

// Works on its own copy, so the case's payload stays intact for the next value.
Bytes WithInt32(Bytes bytes, size_t offset, int32_t value) {
  SetFrameInt32(bytes.data(), static_cast<int32_t>(offset), value);
  return bytes;
}

TEST(AdminServerRepliesTest, WholeRepliesReadEveryRecord) {
  for (const ReaderCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = ReadFrame(c, c.payload.Payload());
    EXPECT_TRUE(outcome.first);
    EXPECT_EQ(outcome.second, static_cast<int32_t>(c.payload.Ends().size()));
  }
}

// Tries each length from 0 up to one byte short of the full payload, so a cut falls inside each
// number, length and text in turn.
TEST(AdminServerRepliesTest, ACutReplyKeepsTheWholeRecordsBeforeTheCut) {
  for (const ReaderCase& c : Cases()) {
    const Bytes& full = c.payload.Payload();
    const auto all = static_cast<int32_t>(c.payload.Ends().size());
    for (size_t length = 0; length < full.size(); ++length) {
      SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(length));
      const Outcome outcome = ReadFrame(c, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
      const int32_t whole = length < 4 && c.counted ? 0 : WholeBefore(c.payload.Ends(), length);
      EXPECT_EQ(outcome.second, whole);
      // Bytes behind the last marked end are not needed, so a cut that falls among them must still
      // read as true.
      EXPECT_EQ(outcome.first, whole == all);
    }
  }
}

TEST(AdminServerRepliesTest, AMiscountedListKeepsItsWholeRecordsAndIsFalse) {
  for (const ReaderCase& c : Cases()) {
    if (!c.counted) continue;
    const auto all = static_cast<int32_t>(c.payload.Ends().size());
    // The first byte is enough because the counts in these cases are small and stored low byte
    // first.
    const int32_t announced = c.payload.Payload().at(0);
    // A negative count keeps nothing. A count that is too high keeps what is there and then fails:
    // 38 announces 3 servers instead of 2 and still keeps its 4 records.
    const std::vector<std::pair<int32_t, int32_t>> counts = {{-1, 0}, {1000000, all}, {announced + 1, all}};
    for (const auto& [count, kept] : counts) {
      SCOPED_TRACE(std::string(c.name) + " count " + std::to_string(count));
      const Outcome outcome = ReadFrame(c, WithInt32(c.payload.Payload(), 0, count));
      EXPECT_FALSE(outcome.first);
      EXPECT_EQ(outcome.second, kept);
    }
  }
}

TEST(AdminServerRepliesTest, ATextRunningPastTheEndStopsBeforeItsRecord) {
  for (const ReaderCase& c : Cases()) {
    if (!c.hasTexts) continue;
    SCOPED_TRACE(c.name);
    const auto all = static_cast<int32_t>(c.payload.Ends().size());
    // The payload's own size is already too long for a text, since the text begins behind other
    // bytes. The other two lengths are far too large and negative.
    for (const int32_t length : {static_cast<int32_t>(c.payload.Size()), 1000000, -5}) {
      SCOPED_TRACE(length);
      const Outcome outcome = ReadFrame(c, WithInt32(c.payload.Payload(), c.payload.TextInLast(), length));
      EXPECT_FALSE(outcome.first);
      // Only the last record is damaged, so the earlier ones stay: 3 of 4 for 38, and none for a
      // properties reply with its single record.
      EXPECT_EQ(outcome.second, all - 1);
    }
  }
}

}  // namespace
