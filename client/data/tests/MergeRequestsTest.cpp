// The merge and project-tree comparison requests against a scripted
// connection point server: what is sent, what cannot be attempted, and
// what the readers make of well-formed and hostile replies.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ClientPeerFixture.h"
#include "client/data/BranchDataEntity.h"
#include "client/data/ClientReplyReader.h"
#include "client/data/DataManagerEngineAdapter.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/LabelEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/EntityNames.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/engines/HierarchyMergeManager.h"
#include "client/engines/MergeControlFile.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/PathHelpers.h"

namespace client_test {
namespace {

// The ids all differ, so a request or a lookup that uses one in place of another fails its
// assertion. The merge flow tests also take kMergeId + 1, which is 901, for the target's own
// merge.
constexpr int64_t kSourceId = 500;
constexpr int64_t kTargetId = 600;
constexpr int64_t kMergeId = 900;
constexpr int64_t kLabelId = 77;

CCoreString Text(const std::string& text) { return CCoreString(text.c_str()); }
std::string Str(const CCoreString& text) { return CoreStringToUtf8(text); }

using Entries = std::vector<std::unique_ptr<CClientHierarchyComparisonResultEntry>>;

// Returning true asks the reader to go on with the next record. The closure holds the bare
// pointer, so the vector must outlive the call that uses the collector.
CClientDataServerInterface::Collector<CClientHierarchyComparisonResultEntry> Into(Entries* entries) {
  return [entries](std::unique_ptr<CClientHierarchyComparisonResultEntry> entry) {
    entries->push_back(std::move(entry));
    return true;
  };
}

// One record of reply 281 with distinct values in every field.
void AddComparisonRecord(CTestPayload& payload, int64_t base, const std::string& left, const std::string& right) {
  // The seven ids and times take 56 bytes, the two flags 2 and the four numbers 16, so the texts
  // start at byte 74 of a record. With base 100 the 64-bit fields are 100 to 106 and the 32-bit
  // ones 110 to 113.
  for (int i = 0; i < 7; ++i) payload.Int64(base + i);
  payload.Byte(1).Byte(0);
  for (int i = 0; i < 4; ++i) payload.Int32(static_cast<int32_t>(base) + 10 + i);
  payload.Text(left).Text(right);
  // The server steps a record by 8 + S per text, S = 9 + n for narrow
  // texts, which the texts' own spans (8 + n) leave 18 bytes short of.
  for (int i = 0; i < 18; ++i) payload.Byte(0);
}

Bytes Payload(CTestPayload& payload) { return payload.Bytes(); }

// Logged in, one online database current, a source and a target root
// project, the source with a merge in progress whose control file lives in
// a merge-data folder of the test's own.
class MergeRequestsTest : public ClientPeerTest {
 protected:
  // The steps depend on each other: the merge-data folder and the database need the logged-in
  // client, and the merge record needs its source project. A fatal failure stops the set-up here,
  // before a null pointer could be used by a later step.
  void SetUp() override {
    ClientPeerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(LogInToOneOnlineDatabase());
    m_client->SetMergeDataFolder(m_mergeFolder.GetPathString());
    m_database = m_client->GetDatabaseInterface();
    ASSERT_NE(m_database, nullptr);
    m_source = AddRoot("Source", kSourceId);
    m_target = AddRoot("Target", kTargetId);
    auto merge = std::make_unique<CMergeDataEntity>();
    merge->SetEntityId(kMergeId);
    merge->state = 1;
    merge->partnerProjectId = kTargetId;
    // The merge refers to the label by id alone. m_label stays with the fixture and is handed to
    // the calls directly; this set-up does not add it to the project.
    merge->labelId = kLabelId;
    // The pointer is taken before the move, because the unique_ptr is empty afterwards. The source
    // project holds the record from then on, and m_merge only refers to it.
    m_merge = merge.get();
    ASSERT_TRUE(m_source->AddMergeRecord(std::move(merge)));
    m_label = std::make_unique<CLabelEntity>();
    m_label->SetEntityId(kLabelId);
    m_label->time = 123456789;
    // Drops what logging in and building the projects put in the request log, so that a test can
    // expect an empty log or an exact count.
    m_peer.ClearRequests();
  }

  // The returned pointer does not own the project; the database does once AddRootProject has taken
  // it. EXPECT_TRUE is used because the ASSERT macros return without a value and cannot stand in a
  // function that returns one.
  CProjectEntity* AddRoot(const std::string& name, int64_t id) {
    auto root = m_database->NewProjectEntity(Text(name), 0, "");
    root->SetEntityId(id);
    root->loaded = 1;
    CProjectEntity* added = root.get();
    EXPECT_TRUE(m_database->AddRootProject(std::move(root)));
    return added;
  }

  // A control file for the merge with the given conflicts, and its index
  // record; the merge record is then loaded from it.
  void WriteControlFile(const std::vector<CHierarchyComparisonResultsConflict*>& conflicts, int32_t number = 0) {
    // The file name is derived from the number, 0 giving Merge_000000000.dat, and the same number
    // goes into the index record. The two must agree, since a merge finds its control file through
    // the index.
    CMergeControlFile file;
    file.SetFilePath(Text(m_mergeFolder.PathOf(Str(CMergeDataEntity::MakeControlFileName(number)))));
    file.SetNumber(number);
    ASSERT_TRUE(file.AddDatabase(kDatabase));
    for (const CHierarchyComparisonResultsConflict* conflict : conflicts) ASSERT_TRUE(file.AddHierarchyConflict(conflict));
    ASSERT_TRUE(file.Save());
    // Saving the file and adding the record both come before the reload, which needs the index to
    // lead it from the merge to the file. Calling the helper again with the same number is
    // expected to succeed and to replace the file's conflicts.
    ASSERT_TRUE(m_client->GetMergeController().AddRecord(kDatabase, kSourceId, kMergeId, number));
    ASSERT_TRUE(m_merge->ReloadControlFile());
  }

  // The constants come back in request 196: 1000 at offset 24, 5 at 40 and 6 at 44. The label's
  // time goes to offset 32. The map receives the id pairs of the reply.
  int32_t Apply(std::unordered_map<int64_t, int64_t>* added) {
    return Server().ApplyHierarchyMerge(kDatabase, m_source, m_label.get(), m_target, 1000, 5, 6, added);
  }

  CTemporaryFolder m_mergeFolder{"client-merge"};
  CDatabaseInterface* m_database = nullptr;
  // The three entity pointers below do not own what they point to: the database holds the
  // projects, and the source project holds the merge record.
  CProjectEntity* m_source = nullptr;
  CProjectEntity* m_target = nullptr;
  CMergeDataEntity* m_merge = nullptr;
  std::unique_ptr<CLabelEntity> m_label;
};

TEST_F(MergeRequestsTest, RequestsThatCannotBeAttemptedSendNothingAndGiveTheirDefaults) {
  CClientDataServerInterface& server = Server();
  // A missing project or label gives 6 whichever of the three it is, and the check comes before
  // anything is sent.
  EXPECT_EQ(server.StartMerge(kDatabase, nullptr, m_target, m_label.get(), 0), 6);
  EXPECT_EQ(server.StartMerge(kDatabase, m_source, nullptr, m_label.get(), 0), 6);
  EXPECT_EQ(server.StartMerge(kDatabase, m_source, m_target, nullptr, 0), 6);
  // All entities are present here; the empty first text alone makes the call return 7.
  EXPECT_EQ(server.CompleteMerge(kDatabase, m_source, m_target, m_label.get(), "", "c", "m"), 7);
  EXPECT_EQ(server.CancelMerge(kDatabase, nullptr), 3);
  EXPECT_EQ(server.UndoLastMerge(kDatabase, nullptr), 4);
  EXPECT_EQ(server.ResetMergeRelations(kDatabase, nullptr, 5), 0);
  CHierarchyComparisonUnbasedDataEntry entry;
  // An id of -1 is refused without a request, as is the empty id list below.
  EXPECT_FALSE(server.GetUnbasedDataEntry(kDatabase, -1, &entry, kSourceId));
  std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>> list;
  EXPECT_FALSE(server.GetUnbasedData(kDatabase, {}, &list, kSourceId));
  EXPECT_TRUE(m_peer.GetRequests().empty());

  // Answered "not handled": each method's default.
  for (int32_t type : {192, 194, 293, 286, 288, 289, 291}) m_peer.Answer(type, {6, Bytes(4, 0)});
  // An unhandled request gives the same value as the call with a null project above: 3, 4 and 0. A
  // caller therefore cannot tell from the result whether the request went out.
  EXPECT_EQ(server.CancelMerge(kDatabase, m_source), 3);
  EXPECT_EQ(server.UndoLastMerge(kDatabase, m_source), 4);
  EXPECT_EQ(server.ResetMergeRelations(kDatabase, m_source, 5), 0);
  EXPECT_FALSE(server.GetMergeFileState(kDatabase, kSourceId, [](int64_t, int64_t) { return true; }));
  EXPECT_EQ(server.ResolveMergeProject(kDatabase, kSourceId, 1, 2), -1);
  // Both start at 0 so that the -1 checked afterwards must have been written by the call, even
  // though it returns false.
  int64_t a = 0;
  int64_t b = 0;
  EXPECT_FALSE(server.GetMergeFileData(kDatabase, kSourceId, 1, 2, &a, &b));
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);
  EXPECT_FALSE(server.GetUnbasedData(kDatabase, {1, 2}, &list, kSourceId));
  EXPECT_TRUE(list.empty());
}

TEST_F(MergeRequestsTest, StartAndCompleteCarryTheirIdsAndTexts) {
  // The server's number is handed back as it stands: 9 comes out of StartMerge, and 0 out of
  // CompleteMerge below.
  m_peer.Answer(188, {189, CTestPayload().Int32(9).Bytes()});
  m_peer.Answer(190, {191, CTestPayload().Int32(0).Bytes()});
  EXPECT_EQ(Server().StartMerge(kDatabase, m_source, m_target, m_label.get(), 1), 9);
  const CTestReply start = LastRequest(188);
  EXPECT_EQ(start.Int64At(0), kSourceId);
  EXPECT_EQ(start.Int64At(8), kTargetId);
  EXPECT_EQ(start.Int64At(16), kLabelId);
  EXPECT_EQ(start.Int32At(24), 1);
  EXPECT_EQ(Server().CompleteMerge(kDatabase, m_source, m_target, m_label.get(), "Merged", "c", "m"), 0);
  const CTestReply complete = LastRequest(190);
  EXPECT_EQ(complete.Int64At(16), kLabelId);
  EXPECT_EQ(complete.Int32At(24), 6);  // the first text's character count
}

TEST_F(MergeRequestsTest, EachComparisonRecordBecomesAnEntryWithTheRequestsPoints) {
  CTestPayload payload;
  // The reply's head is a result of 0 and a record count of 2. The first record takes 74 + 15 + 15
  // + 18 = 122 bytes, so the second starts at payload byte 130; a wrong step would show in its id
  // of 200.
  payload.Int32(0).Int32(2);
  AddComparisonRecord(payload, 100, "old.txt", "new.txt");
  AddComparisonRecord(payload, 200, "a", "");
  m_peer.Answer(280, {281, Payload(payload)});
  Entries entries;
  // The third id and the three numbers after it are unlike one another, so the offsets checked
  // below also prove the order in which the arguments are sent.
  EXPECT_EQ(Server().GetHierarchyComparison(kDatabase, kSourceId, kTargetId, -1, 1111, 22, 33, Into(&entries)), 0);
  const CTestReply request = LastRequest(280);
  EXPECT_EQ(request.Int64At(0), kSourceId);
  EXPECT_EQ(request.Int64At(8), kTargetId);
  EXPECT_EQ(request.Int64At(16), -1);
  EXPECT_EQ(request.Int64At(24), 1111);
  EXPECT_EQ(request.Int32At(32), 22);
  EXPECT_EQ(request.Int32At(36), 33);
  ASSERT_EQ(entries.size(), 2u);
  const CClientHierarchyComparisonResultEntry& first = *entries[0];
  EXPECT_EQ(first.m_databaseId, kDatabase);
  EXPECT_EQ(first.m_firstId, 100);
  EXPECT_EQ(first.m_secondId, 101);
  EXPECT_EQ(first.m_parentId, 102);
  EXPECT_EQ(first.m_firstOriginId, 103);
  EXPECT_EQ(first.m_secondOriginId, 104);
  EXPECT_EQ(first.m_movedFromId, 105);
  EXPECT_EQ(first.m_changeTime, 106);
  EXPECT_EQ(first.m_moved, 1);
  EXPECT_EQ(first.m_itemType, 110);
  EXPECT_EQ(first.m_changeKind, 111);
  EXPECT_EQ(first.m_entityRight, 112);
  EXPECT_EQ(first.m_parentRight, 113);
  EXPECT_EQ(Str(first.m_name), "old.txt");
  EXPECT_EQ(Str(first.m_newName), "new.txt");
  // The request points are not part of the record. They are copied from the arguments of the call,
  // so entries from different requests can be told apart.
  EXPECT_EQ(first.m_requestPoint, 1111);
  EXPECT_EQ(first.m_requestLow, 22);
  EXPECT_EQ(first.m_requestHigh, 33);
  EXPECT_EQ(first.m_requestExtra, 0);
  // The second record starts after the first's texts.
  EXPECT_EQ(entries[1]->m_firstId, 200);
  EXPECT_EQ(Str(entries[1]->m_name), "a");

  // A refused entry ends the reading with 4.
  int32_t offered = 0;
  // The scripted answer is still in force, so this second call gets the same two records. The
  // collector refuses the first, and the count of 1 shows that the second is not offered any more.
  EXPECT_EQ(Server().GetHierarchyComparison(kDatabase, kSourceId, -1, -1, 0, 0, 0,
                                            [&](std::unique_ptr<CClientHierarchyComparisonResultEntry>) {
                                              ++offered;
                                              return false;
                                            }),
            4);
  EXPECT_EQ(offered, 1);
}

TEST_F(MergeRequestsTest, UnbasedDataAndMergeFileDataReadWhatTheReplyHolds) {
  // Single form: filled only for a count of exactly 1, true for any found byte.
  m_peer.Answer(291, {292, CTestPayload().Byte(1).Byte(0).Int32(2).Int64(5).Int64(6).Byte(1).Byte(0).Int64(7).Int64(8).Byte(0).Byte(1).Bytes()});
  CHierarchyComparisonUnbasedDataEntry entry;
  // The reply holds two records, so the entry keeps its initial -1 although the call returns true.
  // A caller of the single form has to look at the entry as well as at the result.
  EXPECT_TRUE(Server().GetUnbasedDataEntry(kDatabase, 5, &entry, kSourceId));
  EXPECT_EQ(entry.m_counterpartId, -1);
  const CTestReply request = LastRequest(291);
  EXPECT_EQ(request.Int64At(0), kSourceId);
  // The single form sends a list of one: the count 1 at offset 8, then the id at 12.
  EXPECT_EQ(request.Int32At(8), 1);
  EXPECT_EQ(request.Int64At(12), 5);
  std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>> list;
  EXPECT_TRUE(Server().GetUnbasedData(kDatabase, {5, 7}, &list, kSourceId));
  ASSERT_EQ(list.size(), 2u);
  // A record is two 64-bit ids and two flag bytes, 18 bytes in all, after a 6-byte head. The
  // second one starts at byte 24, and checking it proves the step.
  EXPECT_EQ(list[1]->m_entityId, 7);
  EXPECT_EQ(list[1]->m_counterpartId, 8);
  EXPECT_EQ(list[1]->m_secondFlag, 1);
  m_peer.Answer(291, {292, CTestPayload().Byte(1).Byte(0).Int32(1).Int64(5).Int64(6).Byte(1).Byte(0).Bytes()});
  EXPECT_TRUE(Server().GetUnbasedDataEntry(kDatabase, 5, &entry, kSourceId));
  EXPECT_EQ(entry.m_counterpartId, 6);
  EXPECT_EQ(entry.m_firstFlag, 1);

  // The second id decides the result: -1 there gives false, yet both values of the reply are
  // written out. With 3 and 4 the call returns true.
  m_peer.Answer(289, {290, CTestPayload().Int64(3).Int64(-1).Bytes()});
  int64_t a = 0;
  int64_t b = 0;
  EXPECT_FALSE(Server().GetMergeFileData(kDatabase, kSourceId, 1, 2, &a, &b));
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, -1);
  m_peer.Answer(289, {290, CTestPayload().Int64(3).Int64(4).Bytes()});
  EXPECT_TRUE(Server().GetMergeFileData(kDatabase, kSourceId, 1, 2, &a, &b));
  EXPECT_EQ(b, 4);
}

TEST_F(MergeRequestsTest, TheEnginesTakeAnUnbasedReplyThatFoundNothingAsAnEmptyList) {
  // Two layers read the same reply here. The data layer returns whether something was found and
  // reports separately whether the reply was well formed; the engines' call returns the latter, so
  // finding nothing counts as success.
  CEngineDataInterface& engines = m_client->GetEngineDataInterface();
  std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>> list;
  m_peer.Answer(291, {292, CTestPayload().Byte(1).Byte(0).Int32(1).Int64(5).Int64(6).Byte(1).Byte(0).Bytes()});
  EXPECT_TRUE(engines.GetUnbasedDataList({5}, kSourceId, &list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->m_counterpartId, 6);
  // Kept from before; nothing of a reply that is not taken joins it.
  list[0]->m_entityId = 99;
  struct Case {
    const char* what;
    CScriptedAnswer reply;
    // The value expected both from the data layer's out flag and from the engines' call.
    bool answered;
  };
  const Case cases[] = {
      {"nothing found", {292, Bytes(24, 0)}, true},
      {"shorter than the fixed part", {292, Bytes(5, 0)}, false},
      {"count past the payload", {292, CTestPayload().Byte(1).Byte(0).Int32(2).Int64(5).Bytes()}, false},
      // Last: the database is not used again after it.
      {"not handled", {6, Bytes(4, 0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_peer.Answer(291, c.reply);
    // Starts as the opposite of what is expected, so a call that leaves the flag unwritten fails
    // the check.
    bool answered = !c.answered;
    // The data layer's own answer stays false for every one of them.
    EXPECT_FALSE(m_client->GetUnbasedData({5, 7}, &list, kSourceId, &answered));
    EXPECT_EQ(answered, c.answered);
    EXPECT_EQ(engines.GetUnbasedDataList({5, 7}, kSourceId, &list), c.answered);
    // The list still holds just the entry marked 99. Neither a failed reply nor an empty one may
    // clear the caller's list or add to it.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->m_entityId, 99);
  }
}

TEST_F(MergeRequestsTest, TheEnginesTakeOriginPairsOnlyFromAWellFormedReply) {
  CEngineDataInterface& engines = m_client->GetEngineDataInterface();
  struct Case {
    const char* what;
    CScriptedAnswer reply;
    bool answered;
    int32_t pairs;
  };
  // The reply is a 32-bit count followed by pairs of 64-bit ids. The case with its count past the
  // payload claims two pairs, 32 bytes, and carries 16. A count of 0 is a good answer, unlike a
  // reply too short to hold a count.
  const Case cases[] = {
      {"two pairs", {287, CTestPayload().Int32(2).Int64(10).Int64(11).Int64(20).Int64(21).Bytes()}, true, 2},
      {"no origins in the tree", {287, CTestPayload().Int32(0).Int64(0).Bytes()}, true, 0},
      {"shorter than the fixed part", {287, Bytes(3, 0)}, false, 0},
      {"count past the payload", {287, CTestPayload().Int32(2).Int64(10).Int64(11).Bytes()}, false, 0},
      // Last: the database is not used again after it.
      {"not handled", {6, Bytes(4, 0)}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_peer.Answer(286, c.reply);
    // A fresh map per case, so the expected number of pairs cannot include those of the case
    // before.
    CCoreOptimizedMap pairs;
    EXPECT_EQ(engines.ListOriginIdPairs(kSourceId, &pairs), c.answered);
    EXPECT_EQ(pairs.GetCount(), c.pairs);
    if (c.pairs == 2) {
      // The first id of a pair is the key and the second the value. Looking up the second pair, 20
      // to 21, also shows that the reader steps on by 16 bytes.
      ASSERT_NE(pairs.Lookup(20), nullptr);
      EXPECT_EQ(*static_cast<const int64_t*>(pairs.Lookup(20)), 21);
    }
  }
}

TEST_F(MergeRequestsTest, TheReadersGiveTheirDefaultsForMalformedReplies) {
  struct Case {
    const char* name;
    Bytes payload;
  };
  // The head promises three records and one follows.
  CTestPayload longCount;
  longCount.Int32(0).Int32(3);
  AddComparisonRecord(longCount, 1, "x", "y");
  Bytes cutText = CTestPayload().Int32(0).Int32(1).Bytes();
  {
    CTestPayload record;
    AddComparisonRecord(record, 1, "abcdef", "y");
    Bytes bytes = record.Bytes();
    // The cut falls inside the first text: the fields before it end at byte 74, and "abcdef" takes
    // 8 + 6 bytes, up to 88. With 80 bytes left the record's fixed part is whole but its name is
    // not.
    bytes.resize(80);
    cutText.insert(cutText.end(), bytes.begin(), bytes.end());
  }
  const Case comparisons[] = {{"281 count past the payload", longCount.Bytes()}, {"281 text past the end", cutText}};
  for (const Case& c : comparisons) {
    SCOPED_TRACE(c.name);
    Entries entries;
    const CClientReplyReader reader(c.payload.data(), static_cast<int64_t>(c.payload.size()));
    // The readers are static and are fed bytes directly, with no connection in between. Only the
    // result of 4 is fixed here; whether whole records before the damage reach the collector is
    // left open.
    EXPECT_EQ(CClientDataServerInterface::ReadHierarchyComparison(reader, kDatabase, 0, 0, 0, Into(&entries)), 4);
  }

  const Case states[] = {{"287 shorter than its fixed part", Bytes(3, 0)},
                         {"287 count past the payload", CTestPayload().Int32(2).Int64(1).Int64(2).Bytes()}};
  for (const Case& c : states) {
    SCOPED_TRACE(c.name);
    int32_t offered = 0;
    const CClientReplyReader reader(c.payload.data(), static_cast<int64_t>(c.payload.size()));
    EXPECT_FALSE(CClientDataServerInterface::ReadMergeFileState(reader, [&](int64_t, int64_t) {
      ++offered;
      return true;
    }));
    // In the second case the first pair is complete, yet nothing is offered: the count is held
    // against the payload before reading starts. Two pairs need 4 + 32 bytes and the payload has
    // 20.
    EXPECT_EQ(offered, 0);
  }

  // The fixed part is the two flag bytes and the 32-bit count, 6 bytes, of which the first case
  // has 2. The second case promises two records of 18 bytes and holds one, and even that one must
  // not reach the list.
  const Case unbased[] = {{"292 shorter than its fixed part", CTestPayload().Byte(1).Byte(0).Bytes()},
                          {"292 count past the payload", CTestPayload().Byte(1).Byte(0).Int32(2).Int64(1).Int64(2).Byte(0).Byte(0).Bytes()}};
  for (const Case& c : unbased) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>> list;
    const CClientReplyReader reader(c.payload.data(), static_cast<int64_t>(c.payload.size()));
    EXPECT_FALSE(CClientDataServerInterface::ReadUnbasedData(reader, &list));
    EXPECT_TRUE(list.empty());
  }

  // Two ids need 16 bytes. With 12 the first one could be read in full, but the reply is dropped
  // as a whole and the default of -1 is given.
  m_peer.Answer(289, {290, Bytes(12, 0)});
  int64_t a = 0;
  int64_t b = 0;
  EXPECT_FALSE(Server().GetMergeFileData(kDatabase, kSourceId, 1, 2, &a, &b));
  EXPECT_EQ(a, -1);

  // Five pairs would take 80 bytes and 16 are there. The result in the head is still returned as 0
  // and the pairs are left out, so an empty map after a 0 does not prove that the server added
  // nothing.
  const Bytes applied = CTestPayload().Int32(0).Int32(5).Int64(1).Int64(2).Bytes();
  std::unordered_map<int64_t, int64_t> pairs;
  const CClientReplyReader reader(applied.data(), static_cast<int64_t>(applied.size()));
  EXPECT_EQ(CClientDataServerInterface::ReadAppliedMerge(reader, &pairs), 0);
  EXPECT_TRUE(pairs.empty());
}

TEST_F(MergeRequestsTest, ApplyingTheMergeSendsTheConflictsTheServerKeepsAndRefusesWhileOneIsOpen) {
  // The conflicts below refer to these two entries by pointer, so the entries must live until the
  // last control file has been written from them.
  CHierarchyComparisonResultEntry first;
  first.m_firstId = 11;
  first.m_secondId = 12;
  first.m_changeKind = CHierarchyComparisonResultEntry::kRenamed;
  CHierarchyComparisonResultEntry second;
  second.m_firstId = 21;
  CHierarchyComparisonResultsConflict rename;
  rename.m_kind = 5;
  rename.m_first = &first;
  rename.m_second = &second;
  // A resolution other than 0 counts as decided. Setting it back to 0 at the end of the test
  // reopens the conflict.
  rename.m_resolution = 3;
  rename.m_resolvedName = "kept.txt";
  CHierarchyComparisonResultsConflict unbased;
  unbased.m_kind = 4;
  unbased.m_first = &second;
  unbased.m_resolution = 1;

  // No conflicts: n = 0 in a 118-byte frame; a reply without pairs leaves
  // the collector empty.
  WriteControlFile({});
  m_peer.Answer(196, {197, CTestPayload().Int32(0).Int32(0).Int64(0).Int64(0).Bytes()});
  // Starts with a pair of its own, which has to be gone after the call: the map is emptied, not
  // added to.
  std::unordered_map<int64_t, int64_t> added{{1, 1}};
  EXPECT_EQ(Apply(&added), 0);
  EXPECT_TRUE(added.empty());
  CTestReply request = LastRequest(196);
  EXPECT_EQ(request.frame.size(), 118u);
  EXPECT_EQ(request.Int64At(0), kSourceId);
  EXPECT_EQ(request.Int64At(8), kSourceId);  // no branch base: the project itself
  EXPECT_EQ(request.Int64At(16), kTargetId);
  EXPECT_EQ(request.Int64At(24), 1000);
  EXPECT_EQ(request.Int64At(32), 123456789);
  EXPECT_EQ(request.Int32At(40), 5);
  EXPECT_EQ(request.Int32At(44), 6);
  EXPECT_EQ(request.Int32At(48), 0);

  // A conflict the server keeps and one that is the client's own.
  WriteControlFile({&unbased, &rename});
  m_peer.Answer(196, {197, CTestPayload().Int32(0).Int32(1).Int64(31).Int64(41).Bytes()});
  EXPECT_EQ(Apply(&added), 0);
  EXPECT_EQ(added.at(31), 41);
  request = LastRequest(196);
  // One of the two conflicts is sent: the kind 4 one is left out and the count covers what is
  // sent, not what the file holds.
  EXPECT_EQ(request.Int32At(48), 1);
  EXPECT_EQ(request.Int64At(52), rename.GetEntityId());
  // Both entries are represented by their m_firstId, 11 and 21; the first entry's second id, 12,
  // is not what is sent.
  EXPECT_EQ(request.Int64At(60), 11);
  EXPECT_EQ(request.Int64At(68), 21);
  EXPECT_EQ(request.Int32At(76), 5);
  EXPECT_EQ(request.Int32At(80), 3);
  // The frame without conflicts has 66 + 52 = 118 bytes. The one conflict adds 40, and 9 + 8 for
  // the eight characters of "kept.txt", which makes 175.
  EXPECT_EQ(request.frame.size(), 66u + 52u + 40u + 9u + 8u);

  rename.m_resolution = 0;
  WriteControlFile({&rename});
  // The two merges sent above are still in the log, so it is cleared before counting that the open
  // conflict lets no request out.
  m_peer.ClearRequests();
  EXPECT_EQ(Apply(&added), 3);
  EXPECT_EQ(m_peer.CountRequests(196), 0u);
}

TEST_F(MergeRequestsTest, ControlFileNumbersSkipFilesAndIndexRecords) {
  // Writes a control file without an index record, so the numbers found below are ruled out by the
  // file on disk alone.
  auto touch = [&](int32_t number) {
    CMergeControlFile file;
    file.SetFilePath(Text(m_mergeFolder.PathOf(Str(CMergeDataEntity::MakeControlFileName(number)))));
    ASSERT_TRUE(file.AddDatabase(kDatabase));
    ASSERT_TRUE(file.Save());
  };
  int32_t number = -1;
  // With only number 1 taken the search gives 0: it looks for the lowest free number and does not
  // continue after the highest. Once 0 is taken too, it moves on to 2.
  touch(1);
  EXPECT_EQ(Str(m_merge->FindFreeControlFileName(&number)), "Merge_000000000.dat");
  EXPECT_EQ(number, 0);
  touch(0);
  (void)m_merge->FindFreeControlFileName(&number);
  EXPECT_EQ(number, 2);
  // Regression: a stale index record whose file is gone still owns its
  // number, else two merges would share one control file.
  CTemporaryFolder other{"client-merge-other"};
  m_client->SetMergeDataFolder(other.GetPathString());
  // The new folder holds no control file, so number 0 can be ruled out only by this record. That
  // makes 1 the next free number.
  ASSERT_TRUE(m_client->GetMergeController().AddRecord(kDatabase, kTargetId, 901, 0));
  (void)m_merge->FindFreeControlFileName(&number);
  EXPECT_EQ(number, 1);
  // A merge the index does not know has no control file.
  EXPECT_TRUE(m_merge->GetIndexedControlFileName().IsEmpty());
  EXPECT_FALSE(m_merge->ControlFileExists());
}

TEST_F(MergeRequestsTest, ControlFilesAreCreatedResumedAndDeletedWithTheirIndexRecords) {
  CHierarchyMergeManager setup;
  setup.m_dataManager = &m_client->GetEngineDataInterface();
  setup.m_sourceProject = kSourceId;
  setup.m_targetProject = kTargetId;
  setup.m_stagingFolder = Text(m_mergeFolder.PathOf("staging"));
  // The staging folder must exist on disk, because CanResume is checked against it further down.
  ASSERT_TRUE(CreateFolderPath(setup.m_stagingFolder));
  ASSERT_TRUE(m_source->CreateMergeControlFile(setup));
  const std::string path = m_mergeFolder.PathOf("Merge_000000000.dat");
  EXPECT_TRUE(FileExists(Text(path)));
  EXPECT_EQ(m_client->GetMergeController().GetFileNumber(kMergeId), 0);
  EXPECT_TRUE(FileExists(m_client->GetMergeController().GetIndexPath()));
  EXPECT_TRUE(m_merge->CanResume());
  int64_t database = 0;
  int64_t project = 0;
  int64_t mergeId = 0;
  // The reverse lookup goes from the bare file name, without its folder, to the database, the
  // project and the merge.
  EXPECT_TRUE(m_client->FindMergeControlEntry("Merge_000000000.dat", &database, &project, &mergeId));
  EXPECT_EQ(mergeId, kMergeId);

  // Staged content whose folder is gone cannot be resumed.
  ASSERT_TRUE(m_merge->controlFile.SetContentStaged(true));
  ASSERT_TRUE(m_merge->controlFile.Save());
  ASSERT_TRUE(DeleteFolderTree(setup.m_stagingFolder));
  EXPECT_FALSE(m_merge->CanResume());

  EXPECT_TRUE(m_merge->DeleteControlFile());
  EXPECT_FALSE(FileExists(Text(path)));
  EXPECT_EQ(m_client->GetMergeController().GetFileNumber(kMergeId), -1);
  // A second controller reads the index from disk. It shows that deleting the control file also
  // saved the index, and did not just drop the record in memory.
  CMergeController reread(&m_client->GetEngineDataInterface());
  EXPECT_TRUE(reread.LoadIndex());
  EXPECT_EQ(reread.GetRecordCount(), 0);
}

TEST_F(MergeRequestsTest, AnIndexThatCannotBeReadIsNeverSavedOver) {
  // Another merge's control file and an index cut short.
  CMergeControlFile others;
  others.SetFilePath(Text(m_mergeFolder.PathOf("Merge_000000000.dat")));
  ASSERT_TRUE(others.AddDatabase(kDatabase));
  ASSERT_TRUE(others.Save());
  const CCoreString index = m_client->GetMergeController().GetIndexPath();
  {
    FILE* file = std::fopen(Str(index).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The text has 15 characters and fputs writes no terminating zero, which gives the file size
    // compared at the end.
    std::fputs("Quindralvestone", file);
    std::fclose(file);
  }
  // The failed load has to be remembered: creating a control file and saving the index are both
  // refused afterwards. Writing the index from memory would wipe out the records that could not be
  // read.
  EXPECT_FALSE(m_client->LoadMergeIndex());
  CHierarchyMergeManager setup;
  setup.m_stagingFolder = Text(m_mergeFolder.PathOf("staging"));
  EXPECT_FALSE(m_source->CreateMergeControlFile(setup));
  EXPECT_FALSE(m_client->SaveMergeIndex());
  EXPECT_TRUE(FileExists(Text(m_mergeFolder.PathOf("Merge_000000000.dat"))));
  uint64_t size = 0;
  ASSERT_TRUE(GetFileSizeAndTimes(index, &size, nullptr, nullptr, nullptr));
  // Still the 15 bytes written above, so none of the refused calls touched the index on disk.
  EXPECT_EQ(size, 15u);
}

TEST_F(MergeRequestsTest, TheLocalComparisonListsOnlyChangedLocalCopies) {
  Entries entries;
  // Without a working folder the project cannot collect.
  EXPECT_EQ(m_client->GetHierarchyComparison(m_source, -1, -1, 0, 0, 0, true, Into(&entries)), 3);
  CTemporaryFolder work{"client-local"};
  ASSERT_TRUE(m_source->SetAndStoreWorkingFolder(work.GetPathString()));
  // The local comparison asks with request 198 and gets a count of 0 here. The call then ends with
  // 4 and no entries, and the check on 280 shows that the server's own comparison is not used.
  m_peer.Answer(198, {199, CTestPayload().Byte(1).Byte(0).Int32(0).Bytes()});
  EXPECT_EQ(m_client->GetHierarchyComparison(m_source, -1, -1, 0, 0, 0, true, Into(&entries)), 4);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(m_peer.CountRequests(280), 0u);
}

}  // namespace
}  // namespace client_test

namespace client_test {
namespace {

// The project merge against the scripted server: the source is a branch
// of the target, both comparisons are empty, and each case scripts what
// the merge's own requests answer.
class MergeFlowTest : public MergeRequestsTest {
 protected:
  void SetUp() override {
    MergeRequestsTest::SetUp();
    // Makes the source a branch of the target as of time 1000. The label added below has the time
    // 5000 and so lies after the branching.
    auto record = std::make_unique<CBranchDataEntity>();
    record->sideFlag = 1;
    record->otherProjectId = kTargetId;
    record->branchCreationTime = 1000;
    ASSERT_TRUE(m_source->AddBranchRecord(std::move(record)));
    m_source->branch = 1;
    // Has the same id as m_label but is a separate object that belongs to the source project,
    // where the merge can find it by the id in the merge record.
    auto label = std::make_unique<CLabelEntity>();
    label->SetEntityId(kLabelId);
    label->time = 5000;
    ASSERT_TRUE(m_source->AddLabelEntity(std::move(label)));
    // The target's own side of the merge, which names the source as partner. The merge opens an
    // activity only while the target has such a record.
    auto own = std::make_unique<CMergeDataEntity>();
    own->SetEntityId(kMergeId + 1);
    own->state = 1;
    own->side = 1;
    own->partnerProjectId = kSourceId;
    ASSERT_TRUE(m_target->AddMergeRecord(std::move(own)));
    // These answers are the defaults for all the flow tests. A test that scripts the same request
    // type again replaces the one set here, as is done for 231 and 280.
    m_peer.AnswerStatus(293, 1);
    m_peer.AnswerStatus(231, 1);
    m_peer.AnswerStatus(246, 1);
    m_peer.Answer(145, {146, CTestPayload().Int64(7000).Int64(88).Int32(0).Bytes()});
    m_peer.Answer(280, {281, CTestPayload().Int32(0).Int32(0).Bytes()});
    m_peer.Answer(239, {240, CTestPayload().Byte(1).Byte(0).Int32(0).Int32(0).Bytes()});
    m_peer.Answer(286, {287, CTestPayload().Int32(0).Bytes()});
    m_peer.Answer(116, {117, Append(CTestPayload().Int32(56).Bytes(), Bytes(56, 0))});
    // The answer is built from the request because it has to repeat the id asked for, which stands
    // at offset 0.
    m_peer.AnswerBy(129, [](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      return CScriptedAnswer{130, CTestPayload().Int64(request.frame.Int64At(0)).Int32(0).Int32(1).Int32(0).Int32(0)
                                      .Int32(0).Int64(0).Bytes()};
    });
    ASSERT_TRUE(m_target->SetAndStoreWorkingFolder(m_targetFolder.GetPathString()));
    // Read back from the entity after storing, not taken from the folder object, so that Merge
    // compares the effective path with itself in the same form.
    m_targetWorking = Str(m_target->effectiveWorkingFolder);
    ASSERT_FALSE(m_targetWorking.empty());
    m_peer.ClearRequests();
  }

  // Stepped, so that a request the script leaves unanswered fails at once.
  // Whatever the ending, the target's working folder is its own again.
  int32_t Merge() {
    const int32_t result = Stepped(
        [&] { return m_client->MergeProjects(m_source, m_target, "Merged", "comment", "merge comment", nullptr); });
    EXPECT_EQ(Str(m_target->effectiveWorkingFolder), m_targetWorking) << "result " << result;
    return result;
  }

  CTemporaryFolder m_targetFolder{"client-merge-target"};
  std::string m_targetWorking;
};

TEST_F(MergeFlowTest, ARefusedMergeResultResetsTheRelationsTwiceAndClosesTheActivityOnce) {
  // The server's result of 3 becomes 4 for the caller. The relations are reset twice even so, the
  // opened activity is closed, and request 190, which completes a merge, is not sent.
  m_peer.Answer(196, {197, CTestPayload().Int32(3).Int32(0).Int64(0).Int64(0).Bytes()});
  EXPECT_EQ(Merge(), 4);
  EXPECT_EQ(m_peer.CountRequests(293), 2u);
  EXPECT_EQ(m_peer.CountRequests(231), 1u);
  EXPECT_EQ(m_peer.CountRequests(246), 1u);
  EXPECT_EQ(m_peer.CountRequests(190), 0u);
}

TEST_F(MergeFlowTest, OnlyAnOpenedActivityIsClosed) {
  m_peer.Answer(196, {197, CTestPayload().Int32(1).Int32(0).Int64(0).Int64(0).Bytes()});
  // Replaces the answer of 1 from the set-up: the request to open the activity goes out but fails,
  // so there is nothing to close. The merge itself carries on and returns the server's 1.
  m_peer.AnswerStatus(231, 0);
  EXPECT_EQ(Merge(), 1);
  EXPECT_EQ(m_peer.CountRequests(231), 1u);
  EXPECT_EQ(m_peer.CountRequests(246), 0u);
  // Reloaded from the script, the target has no merge of its own now: no
  // activity at all.
  ASSERT_EQ(m_target->GetActiveMergeData(), nullptr);
  // The first merge's request 231 is still in the log; without clearing it the count of 0 below
  // would fail.
  m_peer.ClearRequests();
  EXPECT_EQ(Merge(), 1);
  EXPECT_EQ(m_peer.CountRequests(231), 0u);
  EXPECT_EQ(m_peer.CountRequests(246), 0u);
}

TEST_F(MergeFlowTest, AddedFilesAreCheckedInOnlyFromInsideTheMergeFolder) {
  // The merge's control file names a staging folder of the test's own.
  CMergeControlFile file;
  file.SetFilePath(Text(m_mergeFolder.PathOf("Merge_000000000.dat")));
  // The same path is given to the merge manager below, so the staging folder is the one the
  // control file names and lies inside the merge folder.
  ASSERT_TRUE(file.AddStagingFolder(Text(m_mergeFolder.PathOf("staging"))));
  ASSERT_TRUE(file.Save());
  ASSERT_TRUE(m_client->GetMergeController().AddRecord(kDatabase, kSourceId, kMergeId, 0));
  CHierarchyMergeManager merge;
  merge.m_dataManager = &m_client->GetEngineDataInterface();
  merge.m_sourceProject = kSourceId;
  merge.m_targetProject = kTargetId;
  merge.m_branchBaseProject = kTargetId;
  merge.m_stagingFolder = Text(m_mergeFolder.PathOf("staging"));
  std::unordered_map<int64_t, int64_t> added;
  // Nothing added: nothing to do.
  EXPECT_EQ(Stepped([&] { return Server().CheckInMergeAddedFiles(m_source, &merge, added); }), 1);

  // A file the server names "..": refused before any path is made of it.
  auto hostile = std::make_unique<CFileEntity>();
  hostile->SetEntityId(4242);
  hostile->name = "..";
  hostile->project = m_source;
  CFileEntity* registered = hostile.get();
  ASSERT_TRUE(m_source->AddFileEntity(std::move(hostile)));
  // The file now belongs to the source project; the database is given a plain pointer so that the
  // file can be found by its id.
  m_database->RegisterFile(registered);
  auto entry = std::make_unique<CClientHierarchyComparisonResultEntry>();
  entry->m_itemType = CHierarchyComparisonResultEntry::kFile;
  entry->m_changeKind = CHierarchyComparisonResultEntry::kAdded;
  entry->m_firstId = 4242;
  entry->m_secondId = kSourceId;
  entry->m_parentId = kSourceId;
  entry->m_name = "..";
  entry->m_newName = "..";
  // The comparison takes over the entry only when AddResult succeeds, hence the release after the
  // check. Until then the unique_ptr still frees it if the assertion ends the test.
  ASSERT_TRUE(merge.m_sourceComparison.AddResult(entry.get()));
  (void)entry.release();
  // Pairs the file's id in the source with the id it was given in the target, the same order as
  // the pairs in reply 197.
  added[4242] = 4343;
  m_peer.ClearRequests();
  EXPECT_EQ(Stepped([&] { return Server().CheckInMergeAddedFiles(m_source, &merge, added); }), 3);
  EXPECT_EQ(m_peer.CountRequests(160), 0u);
}

TEST_F(MergeFlowTest, AddedFilesThatCannotBeCheckedInUndoTheMerge) {
  // The source added a file whose name from the server is no path step.
  auto hostile = std::make_unique<CFileEntity>();
  hostile->SetEntityId(4242);
  hostile->name = "..";
  hostile->project = m_source;
  CFileEntity* registered = hostile.get();
  ASSERT_TRUE(m_source->AddFileEntity(std::move(hostile)));
  m_database->RegisterFile(registered);
  m_peer.AnswerBy(280, [](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
    CTestPayload payload;
    payload.Int32(0);
    // Several comparisons are requested during the merge. Only the one whose first project is the
    // source lists the added file; the others get a count of 0.
    if (request.frame.Int64At(0) != kSourceId) return CScriptedAnswer{281, payload.Int32(0).Bytes()};
    // The fields follow the order AddComparisonRecord uses: the file's id, the second id and the
    // parent, the two origins, the id moved from, and the time. The origins and the moved-from id
    // are -1.
    payload.Int32(1).Int64(4242).Int64(kSourceId).Int64(kSourceId).Int64(-1).Int64(-1).Int64(-1).Int64(0);
    payload.Byte(0).Byte(0).Int32(CHierarchyComparisonResultEntry::kFile).Int32(CHierarchyComparisonResultEntry::kAdded);
    payload.Int32(0).Int32(0).Text("..").Text("..");
    for (int i = 0; i < 18; ++i) payload.Byte(0);
    return CScriptedAnswer{281, payload.Bytes()};
  });
  m_peer.Answer(291, {292, CTestPayload().Byte(1).Byte(0).Int32(0).Bytes()});
  // The server accepts the merge and reports the added file, so the failure comes afterwards, when
  // the file's content has to be checked in.
  m_peer.Answer(196, {197, CTestPayload().Int32(0).Int32(1).Int64(4242).Int64(4343).Bytes()});
  m_peer.Answer(194, {195, CTestPayload().Int32(0).Bytes()});
  const int32_t result = Merge();
  EXPECT_EQ(result, 3);
  // The merge had already been applied, so it is taken back with one request 194. It is not
  // completed, and no check-in request 160 goes out for the file.
  EXPECT_EQ(m_peer.CountRequests(194), 1u);
  EXPECT_EQ(m_peer.CountRequests(190), 0u);
  EXPECT_EQ(m_peer.CountRequests(160), 0u);
  EXPECT_EQ(m_peer.CountRequests(293), 2u);
  EXPECT_EQ(m_peer.CountRequests(246), 1u);
}

TEST_F(MergeFlowTest, AMergeThatCannotBeAttemptedSendsNothing) {
  // An empty name and, in the next call, an empty merge comment are both refused with 7. These
  // calls need no stepping because no request is expected.
  EXPECT_EQ(m_client->MergeProjects(m_source, m_target, "", "c", "m", nullptr), 7);
  EXPECT_EQ(m_client->MergeProjects(m_source, m_target, "Merged", "c", "", nullptr), 7);
  // With state 0 the source has no merge in progress, which gives the same 7 as the missing texts.
  m_merge->state = 0;
  EXPECT_EQ(Merge(), 7);
  EXPECT_TRUE(m_peer.GetRequests().empty());
}

}  // namespace
}  // namespace client_test
