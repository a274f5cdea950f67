/*
 * Checks the client's change-set requests against a scripted peer: what goes out, what comes back
 * and what the local objects hold afterwards. A test scripts an answer with Reply or AnswerStatus,
 * calls a method on Server(), then compares the return value, the local categories, sets and
 * activities, and the request the peer recorded. The record builders assemble reply payloads field
 * by field, so they have to match the layout the client reads. The last tests feed damaged replies
 * and use a client that is not logged in.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ClientPeerFixture.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/ClientDataServerInterface.h"
#include "client/data/ClientReplyReader.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/TransactionTypes.h"

namespace {

using namespace client_test;  // NOLINT(google-build-using-namespace)

// Stored size of a text as the string manager counts it. An empty text gives 9: the four in a
// 160-byte activity record take 4 * (8 + 9) = 68 bytes after 92 fixed ones.
int64_t S(const std::string& text) { return CVLStringManager::GetStoredSize(text.c_str()); }

// Texts one after another, padded to the record's stride (8 + S each).
Bytes TextsOfRecord(const std::vector<std::string>& texts) {
  CTestPayload payload;
  size_t stride = 0;
  for (const std::string& text : texts) {
    payload.Text(text);
    stride += static_cast<size_t>(8 + S(text));
  }
  Bytes bytes = payload.Bytes();
  // The texts stand back to back and the zeros gather after the last one. A reader that stepped by
  // the bytes the texts use, not by the stride, would look for the next record inside this
  // padding.
  bytes.resize(stride, 0);
  return bytes;
}

// The fixed part is 4 * 8 + 2 * 4 = 40 bytes, then come name and description. The time is 1000 +
// id, so category 1 must read back as created at 1001. A parentId of -1 makes a root.
Bytes CategoryRecord(int64_t id, int64_t parentId, const std::string& name, int32_t entries = 0) {
  Bytes record = CTestPayload().Int64(1000 + id).Int64(kUserId).Int64(id).Int64(parentId).Int32(entries).Int32(0).Bytes();
  return Append(record, TextsOfRecord({name, "about " + name}));
}

Bytes ChangeSetRecord(int64_t id, const std::string& name, int32_t activities = 0) {
  Bytes record = CTestPayload().Int64(2000 + id).Int64(kUserId).Int64(id).Int32(activities).Bytes();
  return Append(record, TextsOfRecord({name, "d"}));
}

// The fixed part is 92 bytes, then come the path and the merge texts. The merge numbers all
// differ, so fields read in the wrong order show up as wrong values. subCount tells how many
// direct children follow, each with its own descendants behind it. mergeTexts is indexed without a
// check and needs at least three entries.
Bytes ActivityRecord(int64_t id, int32_t kind, const std::string& path, int32_t subCount,
                     const std::vector<std::string>& mergeTexts = {"", "", ""}) {
  Bytes record = CTestPayload()
                     .Int64(id)
                     .Int64(3000 + id)
                     .Int64(kUserId)
                     .Int32(77)
                     .Int32(kind)
                     .Int64(500)
                     .Int64(600)
                     .Int32(subCount)
                     .Int64(-5)
                     .Int32(6)
                     .Int32(7)
                     .Int64(8)
                     .Int64(9)
                     .Int64(10)
                     .Bytes();
  return Append(record, TextsOfRecord({path, mergeTexts[0], mergeTexts[1], mergeTexts[2]}));
}

// A list reply: result byte, zero byte, count, the records.
Bytes ListReply(uint8_t result, int32_t count, const std::vector<Bytes>& records) {
  // count is not compared with the number of records, which lets the malformed cases announce more
  // than they send.
  Bytes payload = CTestPayload().Byte(result).Byte(0).Int32(count).Bytes();
  for (const Bytes& record : records) payload = Append(payload, record);
  return payload;
}

// Answer to the two add requests: 8 bytes of time, 8 of new id and 4 of result make 20. Result 0
// is success, and the client may use time and id only then.
Bytes Result20(int64_t time, int64_t id, int32_t result) {
  return CTestPayload().Int64(time).Int64(id).Int32(result).Bytes();
}

Bytes Result4(int32_t result) { return CTestPayload().Int32(result).Bytes(); }

int64_t PayloadInt64(const CTestReply& request, size_t offset) {
  return GetFrameInt64(request.payload.data(), static_cast<int32_t>(offset));
}

// Gives each test a logged-in client and a small local tree, category 10 owning change set 50. The
// peer knows nothing of either; their ids reach it only inside requests.
class ChangeSetRequestsTest : public ClientPeerTest {
 protected:
  void SetUp() override {
    ClientPeerTest::SetUp();
    ConnectAndLogIn();
    m_category = std::make_unique<CChangeSetCategory>();
    m_category->SetEntityId(10);
    m_category->name = "Cat";
    auto set = std::make_unique<CChangeSet>();
    m_set = set.get();
    m_set->SetEntityId(50);
    m_set->name = "Set";
    ASSERT_TRUE(m_category->AddChangeSet(std::move(set)));
  }
  void Reply(int32_t requestType, int32_t replyType, const Bytes& payload) {
    m_peer.Answer(requestType, {replyType, payload});
  }
  std::unique_ptr<CChangeSetActivity> TopActivity(int64_t id) {
    auto activity = std::make_unique<CChangeSetActivity>();
    activity->SetEntityId(id);
    activity->kind = kActivityCheckInFile;
    return activity;
  }

  std::unique_ptr<CChangeSetCategory> m_category;
  // Borrowed: the category that holds the set owns it. The pointer survives a move to another
  // category but not the deletion of the set.
  CChangeSet* m_set = nullptr;
};

// The third record repeats id 1 and is refused. Reading goes on after it, so Grandchild still
// arrives and the map ends with 3 entries, but the return value drops from 1 to 0.
TEST_F(ChangeSetRequestsTest, CategoriesAreReadLinkedAndARefusedAddMakesTheResultZero) {
  Reply(204, 205,
        ListReply(1, 4,
                  {CategoryRecord(1, -1, "Root", 2), CategoryRecord(2, 1, "Child"), CategoryRecord(1, -1, "Again"),
                   CategoryRecord(3, 2, "Grandchild")}));
  CChangeSetCategoryMap map;
  EXPECT_EQ(Server().ListChangeSetCategories(kDatabase, &map), 0);
  ASSERT_EQ(map.GetCount(), 3);
  CChangeSetCategory* root = map.Find(1);
  EXPECT_EQ(root->name, CCoreString("Root"));
  EXPECT_EQ(root->description, CCoreString("about Root"));
  EXPECT_EQ(root->creationTime, 1001u);
  EXPECT_EQ(root->creatorId, kUserId);
  EXPECT_EQ(root->databaseId, kDatabase);
  EXPECT_EQ(map.Find(3)->GetPath(), CCoreString("Root|||Child|||Grandchild"));
  // The record said 2, but what remains is 1, the number of subcategories linked under the root.
  EXPECT_EQ(root->entryCount, 1);

  Reply(204, 205, ListReply(1, 1, {CategoryRecord(9, -1, "Only")}));
  CChangeSetCategoryMap fresh;
  EXPECT_EQ(Server().ListChangeSetCategories(kDatabase, &fresh), 1);
}

TEST_F(ChangeSetRequestsTest, ChangeSetsWithoutANameAreSkipped) {
  Reply(213, 214, ListReply(1, 3, {ChangeSetRecord(51, "First", 4), ChangeSetRecord(52, ""), ChangeSetRecord(53, "Third")}));
  m_category->DeleteChangeSets();
  // Record 52 has no name and is dropped, yet its bytes are stepped over, so 53 is read from the
  // right place and the result stays 1.
  EXPECT_EQ(Server().ListChangeSets(kDatabase, m_category.get()), 1);
  ASSERT_EQ(m_category->changeSets.size(), 2u);
  EXPECT_EQ(m_category->changeSets[0]->name, CCoreString("First"));
  EXPECT_EQ(m_category->changeSets[0]->activityCount, 4);
  EXPECT_EQ(m_category->changeSets[0]->ownerId, kUserId);
  EXPECT_EQ(m_category->changeSets[0]->category, m_category.get());
  EXPECT_EQ(m_category->changeSets[1]->GetEntityId(), 53);
  EXPECT_EQ(PayloadInt64(LastRequest(213), 0), 10);
}

TEST_F(ChangeSetRequestsTest, ActivitiesAreReadDepthFirstIntoTheirParentsAndSorted) {
  // The leading count of 2 covers top-level activities only. Record 1 has no children. Record 2
  // announces two, which are 3 and 5, because 3 announces a child of its own and takes 4 first.
  Reply(226, 227,
        ListReply(1, 2,
                  {ActivityRecord(1, kActivityMerge, "\\Merge", 0, {"a", "bb", "ccc"}),
                   ActivityRecord(2, kActivityCheckInProject, "\\P", 2), ActivityRecord(3, kActivityCheckInFile, "\\P/b.txt", 1),
                   ActivityRecord(4, kActivityAddFile, "\\P/b.txt/x", 0), ActivityRecord(5, kActivityCheckInFile, "\\P/a.txt", 0)}));
  EXPECT_EQ(Server().ListChangeSetActivities(kDatabase, m_set), 1);
  ASSERT_EQ(m_set->activities.size(), 2u);
  CChangeSetActivity* project = m_set->activities[0].get();
  EXPECT_EQ(project->GetEntityId(), 2);
  ASSERT_EQ(project->children.size(), 2u);
  EXPECT_EQ(project->children[0]->GetEntityId(), 5);  // sorted: a.txt before b.txt
  CChangeSetActivity* b = project->children[1].get();
  ASSERT_EQ(b->children.size(), 1u);
  EXPECT_EQ(b->children[0]->GetEntityId(), 4);
  EXPECT_EQ(b->children[0]->GetChangeSet(), m_set);
  // For a child, ownerId is the id of the parent activity; a top-level activity has the id of its
  // change set there.
  EXPECT_EQ(b->ownerId, 2);
  // Only the last part of the path is kept as the name here, whereas the merge below keeps its
  // whole text.
  EXPECT_EQ(b->name, CCoreString("b.txt"));

  CChangeSetActivity* merge = m_set->activities[1].get();
  EXPECT_EQ(merge->time, 3001u);
  EXPECT_EQ(merge->userId, kUserId);
  EXPECT_EQ(merge->projectId, 500);
  EXPECT_EQ(merge->fileId, 600);
  EXPECT_EQ(merge->databaseId, kDatabase);
  EXPECT_EQ(merge->name, CCoreString("\\Merge"));
  EXPECT_EQ(merge->mergeData.value, -5);
  EXPECT_EQ(merge->mergeData.secondValue, 6);
  EXPECT_EQ(merge->mergeData.firstValue, 7);
  EXPECT_EQ(merge->mergeData.id, 8);
  EXPECT_EQ(merge->mergeData.firstTime, 9u);
  EXPECT_EQ(merge->mergeData.secondTime, 10u);
  EXPECT_EQ(merge->mergeData.texts[2], CCoreString("ccc"));
  EXPECT_EQ(m_set->activityCount, 2);
}

// Calls the static reader on a bare record, without a peer or a list header. The size pins the
// layout: 92 fixed bytes and 17 for each empty text.
TEST(ActivityRecordReaderTest, FourEmptyNarrowTextsTakeOneHundredAndSixtyBytes) {
  const Bytes record = ActivityRecord(1, kActivityAddProject, "", 0);
  ASSERT_EQ(record.size(), 160u);
  CChangeSet set;
  int64_t offset = 0;
  bool complete = false;
  EXPECT_TRUE(CClientDataServerInterface::ReadActivityRecord(kDatabase, &set, CClientReplyReader(record.data(), 160),
                                                             &offset, nullptr, &complete));
  EXPECT_TRUE(complete);
  EXPECT_EQ(offset, 160);
  ASSERT_EQ(set.activities.size(), 1u);
  EXPECT_TRUE(set.activities[0]->name.IsEmpty());
  EXPECT_FALSE(CClientDataServerInterface::ReadActivityRecord(kDatabase, nullptr, CClientReplyReader(record.data(), 160),
                                                              &offset, nullptr));
}

// Add, edit and move are each tried with a refusal and then with a success, since local objects
// may change only after a 0.
TEST_F(ChangeSetRequestsTest, CategoryChangesFollowTheServersSuccessOnly) {
  m_category->kind = 4;
  auto parent = std::make_unique<CChangeSetCategory>();
  parent->SetEntityId(20);
  // AddSubcategory takes a plain pointer and no ownership, so the test has to keep linked
  // categories alive itself.
  ASSERT_TRUE(parent->AddSubcategory(m_category.get()));

  // The refused reply still carries id 77 and a time. Neither may reach the category, so its id
  // stays -1.
  Reply(206, 207, Result20(123, 77, 1));
  CChangeSetCategory added;
  added.name = "New";
  ASSERT_TRUE(parent->AddSubcategory(&added));
  EXPECT_EQ(Server().AddChangeSetCategory(kDatabase, &added), 1);
  EXPECT_EQ(added.GetEntityId(), -1);
  Reply(206, 207, Result20(123, 77, 0));
  EXPECT_EQ(Server().AddChangeSetCategory(kDatabase, &added), 0);
  EXPECT_EQ(added.GetEntityId(), 77);
  EXPECT_EQ(added.creationTime, 123u);
  EXPECT_EQ(added.creatorId, kUserId);
  const CTestReply add = LastRequest(206);
  EXPECT_EQ(GetFrameInt32(add.payload.data(), 0), 0);
  EXPECT_EQ(PayloadInt64(add, 4), 20);

  Reply(208, 209, Result4(1));
  EXPECT_EQ(Server().EditChangeSetCategory(kDatabase, m_category.get(), "Renamed", "d"), 1);
  EXPECT_EQ(m_category->name, CCoreString("Cat"));
  Reply(208, 209, Result4(0));
  EXPECT_EQ(Server().EditChangeSetCategory(kDatabase, m_category.get(), "Renamed", "d"), 0);
  EXPECT_EQ(m_category->name, CCoreString("Renamed"));

  Reply(218, 219, Result4(2));
  EXPECT_EQ(Server().MoveChangeSetCategory(kDatabase, m_category.get(), nullptr), 2);
  EXPECT_EQ(m_category->parent, parent.get());
  Reply(218, 219, Result4(0));
  EXPECT_EQ(Server().MoveChangeSetCategory(kDatabase, m_category.get(), nullptr), 0);
  // A null parent, the move to the top, goes out as -1.
  EXPECT_EQ(PayloadInt64(LastRequest(218), 8), -1);
  EXPECT_EQ(m_category->parent, nullptr);
  EXPECT_EQ(parent->subcategories.size(), 1u);
  // A server that agrees to a loop leaves the local tree as it was.
  ASSERT_TRUE(m_category->AddSubcategory(parent.get()));
  // m_category is now the parent of the category it is asked to move under, which would close a
  // loop. The call still returns the server's 0, so only the unchanged parent pointer shows that
  // the local move did not happen.
  EXPECT_EQ(Server().MoveChangeSetCategory(kDatabase, m_category.get(), parent.get()), 0);
  EXPECT_EQ(m_category->parent, nullptr);

  m_peer.AnswerStatus(ToWire(ETransactionType::kDeleteChangeSetCategory), 1);
  EXPECT_TRUE(Server().DeleteChangeSetCategory(kDatabase, m_category.get()));
  // Both links are undone before parent and added go out of scope, or the categories that outlive
  // them would keep pointers to destroyed objects.
  m_category->RemoveSubcategory(parent.get());
  parent->RemoveSubcategory(&added);
}

TEST_F(ChangeSetRequestsTest, ChangeSetChangesFollowTheServersSuccessOnly) {
  CChangeSetCategory target;
  target.SetEntityId(11);

  CChangeSet fresh;
  fresh.name = "Fresh";
  Reply(211, 212, Result20(5, 60, 0));
  // The set receives its id and owner but is not put into the category, which is why the edit of
  // it further down returns 2.
  EXPECT_EQ(Server().AddChangeSet(kDatabase, m_category.get(), &fresh), 0);
  EXPECT_EQ(fresh.GetEntityId(), 60);
  EXPECT_EQ(fresh.ownerId, kUserId);
  EXPECT_EQ(PayloadInt64(LastRequest(211), 0), 10);

  Reply(216, 217, Result4(0));
  EXPECT_EQ(Server().EditChangeSet(kDatabase, m_set, "Edited", "e"), 0);
  EXPECT_EQ(m_set->name, CCoreString("Edited"));
  EXPECT_EQ(PayloadInt64(LastRequest(216), 0), 10);
  EXPECT_EQ(PayloadInt64(LastRequest(216), 8), 50);
  EXPECT_EQ(Server().EditChangeSet(kDatabase, &fresh, "x", "y"), 2);  // no category

  Reply(220, 221, Result4(1));
  EXPECT_EQ(Server().MoveChangeSet(kDatabase, m_set, &target), 1);
  EXPECT_EQ(m_set->category, m_category.get());
  Reply(220, 221, Result4(0));
  // After a 0 the ownership passes from one category's list to the other, while m_set keeps
  // pointing at the same object.
  EXPECT_EQ(Server().MoveChangeSet(kDatabase, m_set, &target), 0);
  EXPECT_EQ(m_set->category, &target);
  EXPECT_TRUE(m_category->changeSets.empty());
  ASSERT_EQ(target.changeSets.size(), 1u);

  // Status 0 is a refusal here, unlike the result codes above, where 0 is success.
  m_peer.AnswerStatus(ToWire(ETransactionType::kDeleteChangeSet), 0);
  EXPECT_FALSE(Server().DeleteChangeSet(kDatabase, m_set));
  EXPECT_EQ(target.changeSets.size(), 1u);
  m_peer.AnswerStatus(ToWire(ETransactionType::kDeleteChangeSet), 1);
  EXPECT_TRUE(Server().DeleteChangeSet(kDatabase, m_set));
  EXPECT_TRUE(target.changeSets.empty());
}

TEST_F(ChangeSetRequestsTest, AnActivityMovesOnlyAfterTheServersSuccess) {
  CChangeSetCategory other;
  auto owned = std::make_unique<CChangeSet>();
  CChangeSet* target = owned.get();
  target->SetEntityId(70);
  ASSERT_TRUE(other.AddChangeSet(std::move(owned)));
  ASSERT_TRUE(m_set->AddActivity(TopActivity(1)));
  // Stays valid through the move, because the object changes hands and is not copied.
  CChangeSetActivity* activity = m_set->activities[0].get();

  Reply(222, 223, Result4(1));
  EXPECT_EQ(Server().MoveChangeSetActivity(kDatabase, activity, target), 1);
  EXPECT_EQ(activity->ownerChangeSet, m_set);
  Reply(222, 223, Result4(0));
  EXPECT_EQ(Server().MoveChangeSetActivity(kDatabase, activity, target), 0);
  EXPECT_EQ(activity->ownerChangeSet, target);
  EXPECT_EQ(activity->ownerId, 70);
  EXPECT_TRUE(m_set->activities.empty());
  EXPECT_EQ(PayloadInt64(LastRequest(222), 0), 1);
  EXPECT_EQ(PayloadInt64(LastRequest(222), 8), 70);

  // Without an owning change set the call gives 1, although the last scripted answer was 0, so the
  // code comes from the client.
  CChangeSetActivity loose;
  EXPECT_EQ(Server().MoveChangeSetActivity(kDatabase, &loose, target), 1);
  // Swaps in a client that connects but does not log in; the activity then has to stay in target.
  MakeClient();
  ASSERT_TRUE(m_client->Connect());
  EXPECT_EQ(Server().MoveChangeSetActivity(kDatabase, activity, m_set), 1);
  EXPECT_EQ(activity->ownerChangeSet, target);
}

TEST_F(ChangeSetRequestsTest, StatusRequestsAndListsCarryTheirIds) {
  struct Case {
    int32_t type;
    std::function<uint8_t()> call;
    std::vector<int64_t> ids;
  };
  const Case cases[] = {
      {224, [&] { return Server().SelectChangeSet(kDatabase, m_set); }, {50}},
      {225, [&] { return Server().UnselectChangeSet(kDatabase); }, {}},
      {228, [&] { return Server().PopChangeSetActivity(kDatabase); }, {}},
      {229, [&] { return Server().RecordCheckInProjectActivity(kDatabase, 5); }, {5}},
      {230, [&] { return Server().RecordAddProjectTreeActivity(kDatabase, 6, "tree"); }, {6}},
      {231, [&] { return Server().RecordMergeActivity(kDatabase, 7, 8); }, {7, 8}},
      {246, [&] { return Server().FinishChangeSetActivity(kDatabase); }, {}},
      {232, [&] { return Server().AddChangeSetAssociation(kDatabase, 50, 51); }, {50, 51}},
      {233, [&] { return Server().DeleteChangeSetAssociation(kDatabase, 50, 51); }, {50, 51}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    m_peer.AnswerStatus(c.type, 1);
    EXPECT_EQ(c.call(), 1);
    const CTestReply request = LastRequest(c.type);
    EXPECT_EQ(request.DatabaseId(), kDatabase);
    for (size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(PayloadInt64(request, 8 * i), c.ids[i]);
  }
  const CTestReply record = LastRequest(230);
  CClientReplyReader text(record.payload.data(), static_cast<int64_t>(record.payload.size()));
  CCoreString sent;
  int64_t stored = 0;
  ASSERT_TRUE(text.ReadText(8, &sent, &stored));
  EXPECT_EQ(sent, CCoreString("tree"));

  Reply(235, 236, CTestPayload().Byte(1).Byte(0).Int32(2).Int64(51).Int64(52).Bytes());
  // The 9 must be gone afterwards: the list is replaced, not extended.
  std::vector<int64_t> ids{9};
  EXPECT_EQ(Server().ListChangeSetAssociations(kDatabase, 50, &ids), 1);
  EXPECT_EQ(ids, (std::vector<int64_t>{51, 52}));

  // Two counts come before the ids, 1 project and 2 files. The first id, 100, is therefore
  // reported with isFile false, and 200 and 201 with true.
  Reply(239, 240, CTestPayload().Byte(1).Byte(0).Int32(1).Int32(2).Int64(100).Int64(200).Int64(201).Bytes());
  std::vector<std::pair<int64_t, bool>> tree;
  EXPECT_EQ(Server().ListProjectTreeIds(kDatabase, 100, [&](int64_t id, bool isFile) { tree.emplace_back(id, isFile); }), 1);
  EXPECT_EQ(tree, (std::vector<std::pair<int64_t, bool>>{{100, false}, {200, true}, {201, true}}));
}

// The malformed replies: each gives its default or what was read before the
// fault, reads nothing outside the payload and ends.
TEST_F(ChangeSetRequestsTest, MalformedRepliesKeepWhatWasReadBeforeTheFault) {
  // Announces a text of length 1,000 but ends after these 5 bytes.
  const Bytes textPastEnd = CTestPayload().Int32(1000).Byte(0).Bytes();
  {
    SCOPED_TRACE("205: count 1,000 with one record, then a text past the end");
    // The 40 zero bytes fill a category's fixed part, so the reader gets as far as the broken
    // text. Category 1 is kept and the result is still 1.
    Reply(204, 205, ListReply(1, 1000, {CategoryRecord(1, -1, "A"), Append(Bytes(40, 0), textPastEnd)}));
    CChangeSetCategoryMap map;
    EXPECT_EQ(Server().ListChangeSetCategories(kDatabase, &map), 1);
    EXPECT_EQ(map.GetCount(), 1);
  }
  {
    SCOPED_TRACE("205: A's parent B, B's parent A, a category its own parent");
    // A goes under B first. B under A would then close a loop, and C under itself is one already,
    // so B and C stay roots, which makes two.
    Reply(204, 205, ListReply(1, 3, {CategoryRecord(1, 2, "A"), CategoryRecord(2, 1, "B"), CategoryRecord(3, 3, "C")}));
    CChangeSetCategoryMap map;
    EXPECT_EQ(Server().ListChangeSetCategories(kDatabase, &map), 1);
    EXPECT_EQ(map.GetRoots().size(), 2u);
    EXPECT_EQ(map.Find(3)->parent, nullptr);
    EXPECT_EQ(map.Find(1)->GetPath(), CCoreString("B|||A"));
  }
  {
    SCOPED_TRACE("214: count 1,000 with one record, then a text past the end");
    Reply(213, 214, ListReply(1, 1000, {ChangeSetRecord(51, "One"), Append(Bytes(28, 0), textPastEnd)}));
    m_category->DeleteChangeSets();
    EXPECT_EQ(Server().ListChangeSets(kDatabase, m_category.get()), 1);
    EXPECT_EQ(m_category->changeSets.size(), 1u);
  }
  CChangeSet set;
  {
    SCOPED_TRACE("227: a sub-activity count of 2^31 - 1");
    // The list announces one top-level activity, and that one claims more children than the
    // payload could hold. It is kept with none at all, and the complete record behind it is not
    // attached anywhere.
    Reply(226, 227, ListReply(1, 1, {ActivityRecord(1, 2, "\\a", 0x7FFFFFFF), ActivityRecord(2, 2, "\\b", 0)}));
    EXPECT_EQ(Server().ListChangeSetActivities(kDatabase, &set), 1);
    ASSERT_EQ(set.activities.size(), 1u);
    EXPECT_TRUE(set.activities[0]->children.empty());
    set.DeleteActivities();
  }
  {
    SCOPED_TRACE("227: a text past the end");
    Reply(226, 227, ListReply(1, 2, {ActivityRecord(1, 2, "\\a", 0), Append(Bytes(92, 0), textPastEnd)}));
    EXPECT_EQ(Server().ListChangeSetActivities(kDatabase, &set), 1);
    EXPECT_EQ(set.activities.size(), 1u);
    set.DeleteActivities();
  }
  {
    SCOPED_TRACE("227: nesting 100,000 deep");
    // Deep enough that a reader calling itself once per level could run out of stack.
    constexpr int kDepth = 100000;
    Bytes payload = CTestPayload().Byte(1).Byte(0).Int32(1).Bytes();
    const Bytes nested = ActivityRecord(1, 2, "\\n", 1);
    for (int i = 0; i < kDepth; ++i) payload = Append(std::move(payload), nested);
    payload = Append(std::move(payload), ActivityRecord(2, 2, "\\leaf", 0));
    Reply(226, 227, payload);
    EXPECT_EQ(Server().ListChangeSetActivities(kDatabase, &set), 1);
    int depth = 0;
    // The nested records and the leaf make 100,001 activities in one chain, with kDepth steps
    // between the first and the last.
    for (CChangeSetActivity* at = set.activities.at(0).get(); !at->children.empty(); at = at->children[0].get()) ++depth;
    EXPECT_EQ(depth, kDepth);
    set.DeleteActivities();
  }
  {
    SCOPED_TRACE("236: negative count, count past the payload");
    std::vector<int64_t> ids;
    Reply(235, 236, CTestPayload().Byte(1).Byte(0).Int32(-4).Int64(1).Bytes());
    EXPECT_EQ(Server().ListChangeSetAssociations(kDatabase, 50, &ids), 1);
    EXPECT_TRUE(ids.empty());
    // Reading stops where the payload ends: two of the 1,000,000 announced ids are present and
    // both are kept.
    Reply(235, 236, CTestPayload().Byte(1).Byte(0).Int32(1000000).Int64(1).Int64(2).Bytes());
    EXPECT_EQ(Server().ListChangeSetAssociations(kDatabase, 50, &ids), 1);
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2}));
  }
  {
    SCOPED_TRACE("240: project and file counts past the payload");
    std::vector<int64_t> tree;
    auto collect = [&](int64_t id, bool /*isFile*/) { tree.push_back(id); };
    // Adding these two counts as 32-bit values would overflow. The project count alone already
    // covers both ids.
    Reply(239, 240, CTestPayload().Byte(1).Byte(0).Int32(0x7FFFFFFF).Int32(3).Int64(1).Int64(2).Bytes());
    EXPECT_EQ(Server().ListProjectTreeIds(kDatabase, 100, collect), 1);
    EXPECT_EQ(tree, (std::vector<int64_t>{1, 2}));
    tree.clear();
    Reply(239, 240, CTestPayload().Byte(1).Byte(0).Int32(1).Int32(0x7FFFFFFF).Int64(1).Int64(2).Bytes());
    EXPECT_EQ(Server().ListProjectTreeIds(kDatabase, 100, collect), 1);
    EXPECT_EQ(tree, (std::vector<int64_t>{1, 2}));
  }
}

TEST_F(ChangeSetRequestsTest, LoggedOutEveryMethodGivesItsDefaultAndSendsNothing) {
  // The new client is connected, so requests could go out; only the log-in is missing.
  MakeClient();
  ASSERT_TRUE(m_client->Connect());
  m_peer.ClearRequests();
  CChangeSetCategoryMap map;
  CChangeSet fresh;
  std::vector<int64_t> ids;
  EXPECT_EQ(Server().ListChangeSetCategories(kDatabase, &map), 0);
  // With no server answer to pass on, add and move of categories and sets give 3, edits 2, deletes
  // false and lists 0.
  EXPECT_EQ(Server().AddChangeSetCategory(kDatabase, m_category.get()), 3);
  EXPECT_EQ(Server().EditChangeSetCategory(kDatabase, m_category.get(), "a", "b"), 2);
  EXPECT_FALSE(Server().DeleteChangeSetCategory(kDatabase, m_category.get()));
  EXPECT_EQ(Server().MoveChangeSetCategory(kDatabase, m_category.get(), nullptr), 3);
  EXPECT_EQ(Server().AddChangeSet(kDatabase, m_category.get(), &fresh), 3);
  EXPECT_EQ(Server().ListChangeSets(kDatabase, m_category.get()), 0);
  EXPECT_EQ(Server().EditChangeSet(kDatabase, m_set, "a", "b"), 2);
  EXPECT_FALSE(Server().DeleteChangeSet(kDatabase, m_set));
  EXPECT_EQ(Server().MoveChangeSet(kDatabase, m_set, m_category.get()), 3);
  EXPECT_EQ(Server().ListChangeSetActivities(kDatabase, m_set), 0);
  EXPECT_EQ(Server().SelectChangeSet(kDatabase, m_set), 0);
  EXPECT_EQ(Server().RecordAddProjectTreeActivity(kDatabase, 1, "t"), 0);
  EXPECT_EQ(Server().ListChangeSetAssociations(kDatabase, 50, &ids), 0);
  EXPECT_EQ(Server().ListProjectTreeIds(kDatabase, 1, [](int64_t, bool) {}), 0);
  EXPECT_EQ(m_category->changeSets.size(), 1u);
  // Runs from the category list, 204, to the finishing of an activity, 246, and names the type on
  // a failure.
  for (int32_t type = 204; type <= 246; ++type) EXPECT_EQ(m_peer.CountRequests(type), 0u) << type;
}

}  // namespace
