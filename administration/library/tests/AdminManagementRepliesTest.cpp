// The readers of the management replies on whole and malformed payloads:
// each cut at every length, with counts of -1 and 1,000,000 and with a
// text that reaches past the end. Each frame is a heap block of exactly
// its bytes, so that the asan preset catches any read outside it.
#include "administration/library/AdminManagementReplies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDatabaseBackup.h"
#include "dataserver/rights/UserRightsManager.h"
#include "foundation/GlobalOptions.h"
#include "support/AdminListPayload.h"
#include "support/AdminRecordLists.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommFrameHeader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A frame of exactly 66 + payload.size() bytes on the heap.
class CExactFrame {
 public:
  // Builds the payload's copy behind a header that is zero but for the carried length. A cut
  // payload states its own shorter length, so a reader fails on the missing bytes and not on a
  // header that contradicts them.
  explicit CExactFrame(const Bytes& payload)
      : m_size(kCommFrameHeaderSize + payload.size()), m_bytes(new uint8_t[m_size]) {
    // new uint8_t[] leaves the bytes uninitialised, so the header is cleared first; in the other
    // order the length would be wiped.
    std::memset(m_bytes.get(), 0, kCommFrameHeaderSize);
    SetFrameInt32(m_bytes.get(), kFrameOffsetCarriedLength, static_cast<int32_t>(payload.size()));
    // An empty vector may give a null data(), which memcpy must not be passed even for 0 bytes.
    // The cut at length 0 comes through here.
    if (!payload.empty()) std::memcpy(m_bytes.get() + kCommFrameHeaderSize, payload.data(), payload.size());
  }
  // Hands the reader a raw pointer to the block, so the frame has to outlive the reading. In
  // c.run(CExactFrame(x).Reader()) the temporary frame lives to the end of the full expression,
  // which is after run has returned.
  [[nodiscard]] CAdminReplyReader Reader() const {
    return CAdminReplyReader(m_bytes.get(), static_cast<int64_t>(m_size));
  }

 private:
  // Must stay declared before m_bytes: members are initialised in declaration order, and the
  // allocation reads m_size.
  size_t m_size;
  std::unique_ptr<uint8_t[]> m_bytes;
};

// The number of records, which are deleted.
int32_t DeleteAll(CCoreList& list) {
  const int32_t count = list.GetCount();
  DeleteAdminRecords(list);
  return count;
}

// What one run gives. kept has a meaning after a failure too, since the list readers keep the
// whole records ahead of the fault; the fixed replies give 0.
struct Outcome {
  bool ok;
  int32_t kept;
};

// One reply and where to damage it. The size of ends is the number of records that a whole read
// must give, and its offsets tell how many survive a cut. Offsets count from the start of the
// payload, without the frame header.
struct ReaderCase {
  const char* name;
  Bytes payload;
  // Where each record's needed bytes end; empty for a fixed reply.
  std::vector<size_t> ends;
  // The count (or length) to patch; -1 when there is none.
  int32_t countOffset;
  // The length field of a text to patch; -1 when there is none.
  int32_t textOffset;
  // Makes new outputs on every call, since the cut test runs the same case once for each shorter
  // length.
  std::function<Outcome(const CAdminReplyReader&)> run;
};

// Wraps a reader that takes a reply and a list. The list lives for one call: its records are
// counted and deleted before the outcome is returned, after a failed read as well.
std::function<Outcome(const CAdminReplyReader&)> ListRun(bool (*read)(const CAdminReplyReader&, CCoreList*)) {
  return [read](const CAdminReplyReader& reply) {
    CCoreList list;
    const bool ok = read(reply, &list);
    return Outcome{ok, DeleteAll(list)};
  };
}

// In the list cases the ends and the text offset come from CListPayload. The other offsets are
// written by hand, so a change to a payload's head has to be carried over to them.
std::vector<ReaderCase> Cases() {
  std::vector<ReaderCase> cases;
  const auto list = [&cases](const char* name, CListPayload payload, int32_t countOffset,
                             std::function<Outcome(const CAdminReplyReader&)> run) {
    cases.push_back({name, payload.Get(), payload.Ends(), countOffset, static_cast<int32_t>(payload.FirstText()),
                     std::move(run)});
  };
  list("59 administrators",
       CListPayload(CTestPayload().Int32(2).Bytes())
           .Record(CTestPayload().Byte(1).Byte(0).Bytes(), 18, {"admin", ""})
           .Record(CTestPayload().Byte(0).Byte(1).Bytes(), 18, {"op2", ""}),
       0, ListRun(&CAdminManagementReplies::ReadAdministrators));
  // The fixed part written here is 8 + 8 + 8 + 4 + 4 + 1 + 1 = 34 bytes, and 58 is that plus 8 for
  // each of the three texts. An administrator's 18 is 2 + 2 * 8 in the same way.
  list("90 users",
       CListPayload(CTestPayload().Int32(2).Bytes())
           .Record(CTestPayload().Int64(7).Int64(1).Int64(2).Int32(3).Int32(-1).Byte(0).Byte(1).Bytes(), 58,
                   {"ann", "Ann A", ""})
           .Record(CTestPayload().Int64(8).Int64(1).Int64(2).Int32(0).Int32(4).Byte(1).Byte(1).Bytes(), 58,
                   {"bo", "Bo B", ""}),
       0, ListRun(&CAdminManagementReplies::ReadUsers));
  list("252 groups",
       CListPayload(CTestPayload().Int32(2).Bytes())
           .Record(CTestPayload().Int32(1).Int64(5).Int32(2).Bytes(), 32, {"Dev", "developers"})
           .Record(CTestPayload().Int32(2).Int64(5).Int32(0).Bytes(), 32, {"QA", ""}),
       0, ListRun(&CAdminManagementReplies::ReadGroups));
  // The count stands at offset 2, behind two single bytes. The first of them says whether a list
  // follows; a lone 0 there is a complete reply.
  list("260 projects",
       CListPayload(CTestPayload().Byte(1).Byte(0).Int32(2).Bytes())
           .Record(CTestPayload().Int64(11).Int32(2).Int32(0).Byte(0).Byte(1).Bytes(), 26, {"Proj"})
           .Record(CTestPayload().Int64(12).Int32(0).Int32(3).Byte(1).Byte(0).Bytes(), 26, {"ws"}),
       2, ListRun(&CAdminManagementReplies::ReadProjects));
  list("278 workspaces",
       CListPayload(CTestPayload().Byte(1).Byte(0).Int32(2).Bytes())
           .Record(CTestPayload().Int64(21).Int64(22).Int64(7).Bytes(), 32, {"ws one"})
           .Record(CTestPayload().Int64(23).Int64(24).Int64(8).Bytes(), 32, {"ws two"}),
       2, [](const CAdminReplyReader& reply) {
         // ReadWorkspaces also takes three ids, so ListRun cannot wrap it. Their values do not
         // matter here, as the outcome looks at the count alone.
         CCoreList records;
         const bool ok = CAdminManagementReplies::ReadWorkspaces(reply, 1, 2, 3, &records);
         return Outcome{ok, DeleteAll(records)};
       });
  // Here the count comes first and the two single bytes follow it, so the patch goes to offset 0
  // and not 2.
  list("303 database users",
       CListPayload(CTestPayload().Int32(2).Byte(1).Byte(0).Bytes())
           .Record(CTestPayload().Int64(31).Bytes(), 24, {"ann", "x"})
           .Record(CTestPayload().Int64(32).Bytes(), 24, {"", "y"}),
       0, ListRun(&CAdminManagementReplies::ReadDatabaseUsers));
  {
    CListPayload ids(CTestPayload().Int32(2).Bytes());
    // With a head of 4 bytes and 8 for each id the ends are 12 and 20, so a cut at 12 to 19 keeps
    // one id.
    ids.Record(CTestPayload().Int64(41).Bytes(), 8, {}).Record(CTestPayload().Int64(42).Bytes(), 8, {});
    cases.push_back({"265 and 285 project ids", ids.Get(), ids.Ends(), 0, -1, [](const CAdminReplyReader& reply) {
                       CCoreList values;
                       // The ids are stored as 64-bit values and not as records, so the list is
                       // switched first and DeleteAll is not used on it.
                       values.UseInt64Values();
                       const bool ok = CAdminManagementReplies::ReadProjectIds(reply, &values);
                       return Outcome{ok, values.GetCount()};
                     }});
  }
  cases.push_back({"92 new user", CTestPayload().Int64(77).Int32(0).Bytes(), {}, -1, -1,
                   [](const CAdminReplyReader& reply) {
                     // Starts at -1 so that an id stored too early shows: in a cut at 8 to 11
                     // bytes the 77 is complete but the result behind it is not.
                     int64_t id = -1;
                     const int32_t result = CAdminManagementReplies::ReadNewUser(reply, &id);
                     if (result != 0) { EXPECT_EQ(id, -1); }
                     return Outcome{result == 0 && id == 77, 0};
                   }});
  cases.push_back({"254 new group", CTestPayload().Int32(12).Int32(0).Bytes(), {}, -1, -1,
                   [](const CAdminReplyReader& reply) {
                     int32_t id = -1;
                     const int32_t result = CAdminManagementReplies::ReadNewGroup(reply, &id);
                     if (result != 0) { EXPECT_EQ(result, kAdminGroupResultDefault); }
                     return Outcome{result == 0 && id == 12, 0};
                   }});
  cases.push_back({"258 and 270 results", CTestPayload().Int32(0).Bytes(), {}, -1, -1, [](const CAdminReplyReader& reply) {
                     // The second argument is what a cut reply gives. It has to differ from 0, or
                     // the cut test would see a success.
                     const int32_t result = CAdminManagementReplies::ReadResult(reply, kAdminRestoreDefault);
                     return Outcome{result == 0, 0};
                   }});
  {
    CUserRightsManager source;
    EXPECT_TRUE(source.SetProjectRights(9, 10, 2));
    std::unique_ptr<uint8_t[]> packed;
    int32_t length = 0;
    EXPECT_TRUE(source.Pack(&packed, &length));
    // Six flag bytes, the first saying that a matrix follows, put the block's length at offset 6,
    // where it is patched like a count.
    Bytes payload = CTestPayload().Byte(1).Byte(1).Byte(0).Byte(1).Byte(0).Byte(1).Int32(length).Bytes();
    payload.insert(payload.end(), packed.get(), packed.get() + length);
    cases.push_back({"262 group rights", payload, {}, 6, -1, [](const CAdminReplyReader& reply) {
                       CAdminDataGroup group;
                       CUserRightsManager rights;
                       // Filled beforehand, so that the check after a failed read shows the matrix
                       // being cleared and not merely left alone.
                       EXPECT_TRUE(rights.SetDatabaseRights(1, 1));
                       const bool ok = CAdminManagementReplies::ReadGroupRights(reply, &group, &rights);
                       if (!ok) { EXPECT_FALSE(rights.HasDatabases()); }
                       return Outcome{ok && rights.GetProjectRights(9, 10) == 2, 0};
                     }});
  }
  {
    CTestPayload payload;
    payload.Byte(1).Byte(0).Byte(1).Byte(1).Byte(0).Byte(1).Int32(0).Int64(0x01D0000000000005);
    // The times differ by one, so a wrong step between the weekdays shows: day 6 must come back
    // with 0x0106 at its end.
    for (int day = 0; day < 7; ++day) payload.Byte(1).Byte(0).Int64(0x01D0000000000100 + day);
    payload.Text("base").Text("out").Text("log");
    Bytes bytes = payload.Bytes();
    // The reader does not need the last two bytes that Text writes. With them kept, a reply cut by
    // one or two bytes would still be read in full, while the cut test expects every shorter
    // length to fail.
    bytes.resize(bytes.size() - 2);
    // The first text's length field stands at 6 + 4 + 8 + 7 * 10 = 88.
    cases.push_back({"272 backup settings", bytes, {}, -1, 88, [](const CAdminReplyReader& reply) {
                       CAdminDatabaseBackup backup;
                       backup.databaseId = 4;
                       const bool ok = CAdminManagementReplies::ReadBackupSettings(reply, &backup);
                       if (!ok) {
                         CAdminDatabaseBackup untouched;
                         untouched.databaseId = 4;
                         // Copied over before the comparison, so a failed read may have changed
                         // the weekdays; the other compared fields must be as they were.
                         untouched.weekdays = backup.weekdays;
                         EXPECT_TRUE(backup == untouched);
                       }
                       return Outcome{ok && backup.weekdays[6].time == 0x01D0000000000106 && backup.lastLogText == "log",
                                      0};
                     }});
  }
  {
    Bytes bytes =
        CTestPayload().Byte(1).Byte(0).Byte(1).Byte(0).Byte(1).Byte(0).Int32(1).Int32(0).Text("corp").Bytes();
    bytes.resize(bytes.size() - 2);
    cases.push_back({"101 global options", bytes, {}, -1, 14, [](const CAdminReplyReader& reply) {
                       CGlobalOptions options;
                       const bool ok = CAdminManagementReplies::ReadGlobalOptions(reply, &options);
                       // The date order of 1 is complete in the frame before the text begins, so
                       // this catches options stored before the whole reply has been checked.
                       if (!ok) { EXPECT_TRUE(options.GetAdditionalText().IsEmpty() && options.GetDateOrder() == 0); }
                       return Outcome{ok && options.GetAdditionalText() == "corp", 0};
                     }});
  }
  {
    Bytes bytes = CTestPayload().Int32(0).Byte(1).Byte(0).Text("5.1").Text("where").Bytes();
    bytes.resize(bytes.size() - 2);
    cases.push_back({"34 newest version", bytes, {}, -1, 6, [](const CAdminReplyReader& reply) {
                       uint8_t flag = 0;
                       CCoreString first;
                       CCoreString second;
                       const int32_t result = CAdminManagementReplies::ReadNewestVersion(reply, &flag, &first, &second);
                       // A cut inside the second text leaves the flag and the first text readable,
                       // yet the outputs must not show them.
                       if (result != 0) {
                         EXPECT_EQ(result, kAdminCheckForUpdateDefault);
                         EXPECT_TRUE(flag == 0 && first.IsEmpty() && second.IsEmpty());
                       }
                       return Outcome{result == 0 && flag == 1 && second == "where", 0};
                     }});
  }
  return cases;
}

TEST(AdminManagementRepliesTest, WholeRepliesAreReadWhole) {
  for (const ReaderCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = c.run(CExactFrame(c.payload).Reader());
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.kept, static_cast<int32_t>(c.ends.size()));
  }
}

TEST(AdminManagementRepliesTest, ACutReplyKeepsItsWholeRecordsAndFails) {
  for (const ReaderCase& c : Cases()) {
    for (size_t length = 0; length < c.payload.size(); ++length) {
      SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(length));
      const Bytes cut(c.payload.begin(), c.payload.begin() + static_cast<std::ptrdiff_t>(length));
      const Outcome outcome = c.run(CExactFrame(cut).Reader());
      int32_t whole = 0;
      // A record counts as whole when its end is at or before the cut, so a cut exactly on an end
      // keeps that record although the reply fails.
      for (size_t end : c.ends) whole += end <= length ? 1 : 0;
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.kept, whole);
    }
  }
}

TEST(AdminManagementRepliesTest, ImpossibleCountsAndTextsFail) {
  for (const ReaderCase& c : Cases()) {
    // Patches a copy, so that each check starts from the good payload. These bytes have no frame
    // header, so the offset is used as it is.
    const auto patched = [&c](int32_t offset, int32_t value) {
      Bytes bytes = c.payload;
      SetFrameInt32(bytes.data(), offset, value);
      return c.run(CExactFrame(bytes).Reader());
    };
    if (c.countOffset >= 0) {
      SCOPED_TRACE(std::string(c.name) + " counts");
      const Outcome negative = patched(c.countOffset, -1);
      EXPECT_FALSE(negative.ok);
      EXPECT_EQ(negative.kept, 0);
      // Too high a count is not refused up front: the records that are there are kept, and the
      // read fails where they run out.
      const Outcome huge = patched(c.countOffset, 1000000);
      EXPECT_FALSE(huge.ok);
      EXPECT_EQ(huge.kept, static_cast<int32_t>(c.ends.size()));
    }
    if (c.textOffset >= 0) {
      SCOPED_TRACE(std::string(c.name) + " text past the end");
      // The patched text belongs to the first record, so no whole record stands before it.
      const Outcome past = patched(c.textOffset, 1000000);
      EXPECT_FALSE(past.ok);
      EXPECT_EQ(past.kept, 0);
    }
  }
}

// The heads of the Part's edge cases that need no records.
TEST(AdminManagementRepliesTest, EmptyListsAndRefusals) {
  CCoreList list;
  // An empty list of administrators is a failure, while an empty list of users on the next line is
  // a good reply.
  EXPECT_FALSE(CAdminManagementReplies::ReadAdministrators(CExactFrame(CTestPayload().Int32(0).Bytes()).Reader(), &list));
  EXPECT_TRUE(CAdminManagementReplies::ReadUsers(CExactFrame(CTestPayload().Int32(0).Bytes()).Reader(), &list));
  EXPECT_TRUE(CAdminManagementReplies::ReadProjects(CExactFrame(CTestPayload().Byte(0).Bytes()).Reader(), &list));
  EXPECT_FALSE(CAdminManagementReplies::ReadWorkspaces(CExactFrame(CTestPayload().Byte(0).Byte(0).Int32(1).Bytes()).Reader(),
                                                       1, 2, 3, &list));
  CAdminDatabaseBackup backup;
  // The fixed part and three empty texts need 88 + 3 * 8 = 112 bytes, so 200 are enough and it is
  // the 0 in the first byte that fails the read.
  EXPECT_FALSE(CAdminManagementReplies::ReadBackupSettings(CExactFrame(Bytes(200, 0)).Reader(), &backup));
  EXPECT_EQ(list.GetCount(), 0);
  // A 262 whose rights say none follow reads no length.
  CAdminDataGroup group;
  CUserRightsManager rights;
  EXPECT_TRUE(CAdminManagementReplies::ReadGroupRights(CExactFrame(Bytes(6, 0)).Reader(), &group, &rights));
  // A stated length of 0 is an empty matrix.
  EXPECT_TRUE(CAdminManagementReplies::ReadGroupRights(
      CExactFrame(CTestPayload().Byte(1).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Int32(0).Bytes()).Reader(), &group,
      &rights));
  EXPECT_FALSE(rights.HasDatabases());
}

}  // namespace
