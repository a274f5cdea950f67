// The registered connection point servers: their names in memory and their
// list file, old format and new, with the ids an administrator addresses.

#include "centralserver/CentralServerCPInterfaceFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CentralServerTestSupport.h"
#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerText.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/OptionsPayloadWriter.h"
#include "support/TemporaryFolder.h"

namespace {

// Checks that registered servers keep their ids between memory and the list file. MakePayload lays
// records out byte by byte, the fixture stores them as a container at the path m_file reads, and a
// load fills m_servers, whose ids and names are then compared. Saving is checked the other way
// round, by comparing the stored payload with one built here. The tests after the fixture need no
// file: they cover the name look-ups of the manager and the text helpers for splitting,
// normalising and comparing names.
struct Record {
  int32_t id = -1;
  std::string name;
  std::string description;
  std::string address;
};

// A payload as the given format writes it (ids only in format 3).
std::vector<uint8_t> MakePayload(int32_t format, const std::vector<Record>& records, int32_t nextId = 0) {
  // Format 3 has a third header number, the next id, and four more bytes per record for the id.
  // The size must be exact: surplus bytes would stay zero at the end and break the comparison with
  // a saved file.
  int64_t size = format == 3 ? 12 : 8;
  for (const Record& r : records) {
    size += (format == 3 ? 28 : 24) + GetListTextStoredSize(r.name) + GetListTextStoredSize(r.description) +
            GetListTextStoredSize(r.address);
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  COptionsPayloadWriter writer(bytes.data(), size);
  EXPECT_TRUE(writer.WriteInt32(format) && writer.WriteInt32(static_cast<int32_t>(records.size())));
  if (format == 3) {
    EXPECT_TRUE(writer.WriteInt32(nextId));
  }
  for (const Record& r : records) {
    if (format == 3) {
      EXPECT_TRUE(writer.WriteInt32(r.id));
    }
    EXPECT_TRUE(WriteListText(writer, r.name) && WriteListText(writer, r.description) &&
                WriteListText(writer, r.address));
  }
  return bytes;
}

class CPInterfaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_file.SetManager(&m_servers);
    m_file.SetFilePath(m_folder.PathOf("QVCentralServerCPData.cfg"));
  }

  void WritePayload(const std::vector<uint8_t>& payload) {
    // A failed ASSERT leaves only this helper, so the test itself runs on to its Load.
    ASSERT_TRUE(WriteContainerPayload(m_file.GetFilePath(), payload));
  }
  std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    m_servers.ForEach([&ids](const CCentralServerCPInterface& server) { ids.push_back(server.GetId()); });
    return ids;
  }
  std::string NameOf(int32_t id) {
    const CCentralServerCPInterface* server = m_servers.FindById(id);
    // A missing id gives a readable mismatch instead of a null access.
    return server == nullptr ? "<none>" : server->GetName();
  }

  // Members are destroyed in reverse order, so m_file goes before the manager it was pointed at,
  // and the folder goes last.
  CTemporaryFolder m_folder{"cs-cpfile"};
  CCentralServerCPInterfaceManager m_servers;
  CCentralServerCPInterfaceFile m_file;
};

TEST_F(CPInterfaceFileTest, TheOldFormatIsNumberedInFileOrderAndSavedWithItsIds) {
  // The ids of -1 never reach the payload in format 2, so 0, 1 and 2 can only come from the order
  // of the records.
  WritePayload(MakePayload(2, {{-1, "one", "first", ""}, {-1, "two", "", "10.0.0.2"}, {-1, "three", "", ""}}));
  ASSERT_EQ(m_file.Load(), ECentralServerListLoad::kLoaded);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(NameOf(1), "two");
  ASSERT_TRUE(m_file.Save());
  const std::vector<uint8_t> saved = ReadContainerPayload(m_file.GetFilePath());
  // After ids 0 to 2 the next id is stored as 3.
  EXPECT_EQ(saved, MakePayload(3, {{0, "one", "first", ""}, {1, "two", "", "10.0.0.2"}, {2, "three", "", ""}}, 3));
}

// Regression: the ids an administrator addresses were renumbered at every load.
TEST_F(CPInterfaceFileTest, StoredIdsAndTheNextIdSurviveALoad) {
  // The gap at id 1 is what makes renumbering visible: it would turn 0 and 2 into 0 and 1.
  WritePayload(MakePayload(3, {{0, "zero", "", ""}, {2, "two", "", ""}}, 3));
  ASSERT_EQ(m_file.Load(), ECentralServerListLoad::kLoaded);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(NameOf(2), "two");
  EXPECT_EQ(m_servers.AddCPServer("new", "", ""), 3);
}

TEST_F(CPInterfaceFileTest, RecordsThatCannotKeepTheirIdOrNameAreHandledOneByOne) {
  struct Case {
    const char* what;
    std::vector<Record> records;
    int32_t nextId;
    std::vector<int32_t> ids;
    int32_t nextAfter;
  };
  // In the negative case -5 takes the stored next id 2, which moves it to 3, and the record with
  // id 4 then raises it to 5. In the duplicate case the second 0 takes 1 and leaves 2.
  const Case cases[] = {
      {"an empty name is skipped, the next record read", {{0, "a", "", ""}, {1, "", "", ""}, {2, "c", "", ""}}, 3,
       {0, 2}, 3},
      {"a duplicate id takes the next id", {{0, "a", "", ""}, {0, "b", "", ""}}, 1, {0, 1}, 2},
      {"a negative id takes the next id", {{-5, "a", "", ""}, {4, "b", "", ""}}, 2, {2, 4}, 5},
      {"a stored next id below the ids is raised", {{7, "a", "", ""}}, 0, {7}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> payload = MakePayload(3, c.records, c.nextId);
    // One manager serves all cases, so a read has to replace both the records and the next id of
    // the case before.
    ASSERT_TRUE(m_file.ReadPayload(payload.data(), static_cast<int32_t>(payload.size())));
    EXPECT_EQ(Ids(), c.ids);
    EXPECT_EQ(m_servers.GetNextId(), c.nextAfter);
  }
}

TEST_F(CPInterfaceFileTest, AMissingFileIsAFirstStartAndAnotherFormatIsDamaged) {
  EXPECT_EQ(m_file.Load(), ECentralServerListLoad::kMissing);
  // Format 1 is written in the layout of format 2, so the format number alone has to cause the
  // refusal.
  WritePayload(MakePayload(1, {{-1, "one", "", ""}}));
  EXPECT_EQ(m_file.Load(), ECentralServerListLoad::kDamaged);
  EXPECT_EQ(m_servers.GetCount(), 0);
}

TEST(CPInterfaceManagerTest, NamesAreFoundIgnoringCaseAndDoubledBlanks) {
  CCentralServerCPInterfaceManager servers;
  ASSERT_EQ(servers.AddCPServer("Build7  Connection Point Server", "", ""), 0);
  ASSERT_EQ(servers.AddCPServer("other", "", ""), 1);
  EXPECT_EQ(servers.AddCPServer("", "", ""), -1);
  ASSERT_NE(servers.FindByName("BUILD7  connection point server"), nullptr);
  // FindByName ignores case only: the registered name has two blanks, this one has one.
  // FindByNormalisedName also folds runs of blanks.
  EXPECT_EQ(servers.FindByName("Build7 Connection Point Server"), nullptr);
  const CCentralServerCPInterface* found = servers.FindByNormalisedName("build7 CONNECTION   point server");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetId(), 0);
  servers.RemoveAll();
  EXPECT_EQ(servers.GetCount(), 0);
  EXPECT_EQ(servers.FindByName("other"), nullptr);
  // The id is 2 because RemoveAll keeps the counter and the refused empty name used up no id.
  EXPECT_EQ(servers.AddCPServer("again", "", ""), 2);
}

TEST(CentralServerTextTest, SplittingAtTheSeparatorKeepsEmptyPiecesButNoEmptyRest) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  // Six colons are two separators with an empty piece between them, while a separator at the end
  // adds no piece. An empty text gives no pieces and the result false.
  const Case cases[] = {
      {"a:::b:::true", {"a", "b", "true"}},
      {"a", {"a"}},
      {"a:::", {"a"}},
      {":::b", {"", "b"}},
      {"a::::::c", {"a", "", "c"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> pieces;
    EXPECT_EQ(SplitTextAtSeparator(c.text, ":::", &pieces), !c.pieces.empty());
    EXPECT_EQ(pieces, c.pieces);
  }
  // Blanks at the ends are folded to one but not trimmed.
  EXPECT_EQ(NormaliseServerName("  A    B "), " a b ");
  EXPECT_EQ(NormaliseServerName(""), "");
}

TEST(CentralServerTextTest, WideTextsBecomeUtf8Whole) {
  const QVWChar wide[] = {u'J', 0x00FC, u'r', u'g', 0};
  CCoreString text;
  ASSERT_TRUE(text.AssignWide(wide));
  // U+00FC becomes the two bytes C3 BC. The hex escape ends at the r, which is no hex digit; a
  // letter from a to f there would be taken into it.
  EXPECT_EQ(CoreStringToUtf8(text), "J\xC3\xBCrg");
  EXPECT_FALSE(CentralServerNamesEqual("J\xC3\xBCrg", "Jurg"));
  EXPECT_TRUE(CentralServerNamesEqual("J\xC3\xBCRG", "j\xC3\xBCrg"));
}

}  // namespace
