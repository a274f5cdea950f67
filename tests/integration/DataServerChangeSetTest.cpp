// Change sets through QVDataServer: categories, change sets, their
// activities and associations, the activities a user opens and closes in
// a selected change set, the rights these need, and requests that are cut
// or overrun their payload. Every server runs on 127.0.0.1 over a copy of
// the standard fixture database (CTestDataServer) and is stopped by the test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataserver/rights/UserRightsManager.h"
#include "foundation/CoreString.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBDataManager.h"
#include "support/DatabaseServerHarness.h"
#include "support/StandardFixtureDatabase.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "transport/CommFrameHeader.h"
#include "transport/TransactionTypes.h"

namespace {

// Sends change set requests as one of two users, a writer and a reader, and checks reply types,
// result codes, listing layouts and the stored database. SetUp starts the server through Launch,
// which announces both users. Send and SendBytes carry the requests, Status and Result reduce a
// reply to one number, and Entries walks the listings. Opening an activity needs a change set
// selected beforehand with Select. ExpectFixtureUnchanged stops the server to read the database
// directly, so a test that goes on afterwards must call Launch and Select again.
constexpr int32_t kStatus = ToWire(ETransactionType::kStatusReply);
constexpr int64_t kWriter = 5101;
constexpr int64_t kReader = 5102;
const std::string kSecret = CTestDataServer::kDefaultLinkSecret;

const CStandardFixtureDatabase& Fixture() { return CDatabaseServerHarness::GetFixture(); }

// A narrow text record's characters at offset and its span (8 + n).
std::string TextAt(const std::vector<uint8_t>& payload, size_t offset, size_t* span) {
  *span = 0;
  // The span stays 0 when the length or the characters do not fit, so a caller that adds it up
  // does not move past a broken text.
  if (offset + 5 > payload.size()) {
    return std::string();
  }
  // The cast to uint32_t comes before the widening, so a negative length becomes a very large one
  // and fails the next check.
  const auto count = static_cast<size_t>(static_cast<uint32_t>(GetFrameInt32(payload.data(), static_cast<int32_t>(offset))));
  if (offset + 5 + count > payload.size()) {
    return std::string();
  }
  *span = 8 + count;
  return std::string(payload.begin() + static_cast<std::ptrdiff_t>(offset + 5),
                     payload.begin() + static_cast<std::ptrdiff_t>(offset + 5 + count));
}

// One entry of a listing: where it starts, its texts, and where the next
// one starts (its fixed part plus 8 + n + 9 per narrow text).
struct Entry {
  // The offset of the entry in the payload; the tests add a field's own offset to it to read the
  // fixed part.
  size_t at = 0;
  std::vector<std::string> texts;
};

// Steps count entries of fixed bytes and textCount texts each from +6.
std::vector<Entry> Entries(const CTestReply& reply, size_t fixed, size_t textCount, int32_t count,
                           size_t* end = nullptr) {
  std::vector<Entry> entries;
  size_t at = 6;
  // Stops early when an entry's fixed part would not fit, so the result can be shorter than count.
  // Tests that index into it compare the size first.
  for (int32_t i = 0; i < count && at + fixed <= reply.payload.size(); ++i) {
    Entry entry;
    entry.at = at;
    // Two positions are kept because the texts lie packed, 8 + n bytes apart, while the entry as a
    // whole takes 9 bytes more per text. With 40 fixed bytes and the texts "Leaf" and "made by a
    // test", the texts are at +40 and +52 and the next entry is at +92.
    size_t textAt = at + fixed;
    size_t stride = fixed;
    for (size_t t = 0; t < textCount; ++t) {
      size_t span = 0;
      entry.texts.push_back(TextAt(reply.payload, textAt, &span));
      textAt += span;
      stride += 8 + entry.texts.back().size() + 9;
    }
    entries.push_back(entry);
    at += stride;
  }
  // The offset behind the last entry read. Comparing it with the payload size shows that the
  // strides add up and nothing is left over.
  if (end != nullptr) {
    *end = at;
  }
  return entries;
}

class DataServerChangeSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_FALSE(m_server.AddFixtureDatabase("changesets", &problem).empty()) << problem;
    // A failed ASSERT inside Launch only returns from Launch; this wrapper passes the failure on,
    // so SetUp stops as well.
    ASSERT_NO_FATAL_FAILURE(Launch());
  }
  // Starts the server on the database as it is and announces the users.
  void Launch() {
    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(m_link.ConnectAndRegister(m_server.GetPort(), kSecret, 1));
    CUserRightsManager readOnly;
    // The reader gets level 2 on this database only. The test of the read-only user shows what it
    // allows: listing and selecting, but no change.
    ASSERT_TRUE(readOnly.SetDatabaseRights(m_database, 2));
    uint8_t status = 0;
    // The writer is announced without a rights block, the reader with a packed one. This is
    // repeated on each launch, as a restarted server is given its users again.
    ASSERT_TRUE(m_link.AnnounceUsers(
        "DOMAIN", {{kWriter, "Writer", {}}, {kReader, "Reader", CTestConnectionPoint::PackRights(readOnly)}},
        &status));
    ASSERT_EQ(status, 1);
  }

  // Requests go out as the writer unless a test names another user.
  CTestReply Send(int32_t type, const CTestPayload& payload, int64_t user = kWriter) {
    return SendBytes(type, payload.Bytes(), user);
  }
  // Takes raw bytes, so that a request can be sent cut short or with a length overwritten.
  CTestReply SendBytes(int32_t type, const std::vector<uint8_t>& payload, int64_t user = kWriter) {
    CTestReply reply;
    EXPECT_TRUE(m_link.Send(type, m_database, user, payload, &reply)) << "type " << type;
    return reply;
  }
  // The status of a generic reply 7; -1 for another reply.
  static int32_t Status(const CTestReply& reply) {
    // The payload is checked for being empty before its first byte is read; -1 is outside the
    // range of a byte.
    return reply.Type() == kStatus && !reply.payload.empty() ? reply.payload[0] : -1;
  }
  // The int32 result at offset of a reply of type; -1 for another type.
  static int32_t Result(const CTestReply& reply, int32_t type, size_t offset = 0) {
    // Naming the expected reply type keeps a reply of another kind from being read as a result,
    // since its bytes at the same offset could happen to match.
    return reply.Type() == type ? reply.Int32At(offset) : -1;
  }

  // Verbs.
  CTestReply AddCategory(int64_t parent, const std::string& name, int64_t user = kWriter) {
    // A parent of -1 puts the category at the top level. The reply, 207, has the new id at +8 and
    // the result at +16.
    return Send(ToWire(ETransactionType::kAddChangeSetCategory),
                CTestPayload().Int32(4).Int64(parent).Text(name).Text("made by a test"), user);
  }
  // A refusal is recorded but does not end the test; the id is then whatever the reply holds at
  // +8.
  int64_t NewCategory(int64_t parent, const std::string& name) {
    const CTestReply reply = AddCategory(parent, name);
    EXPECT_EQ(Result(reply, 207, 16), 0) << name;
    return reply.Int64At(8);
  }
  CTestReply AddChangeSet(int64_t category, const std::string& name, int64_t user = kWriter) {
    return Send(ToWire(ETransactionType::kAddChangeSet),
                CTestPayload().Int64(category).Text(name).Text("a change set of a test"), user);
  }
  // Carries the category's current name beside the new one. The tests expect 0 for success, 1 for
  // a name a sibling already has and 2 for a refused or malformed request.
  int32_t EditCategory(int64_t id, const std::string& current, const std::string& name,
                       const std::string& description) {
    return Result(Send(ToWire(ETransactionType::kEditChangeSetCategory),
                       CTestPayload().Int64(id).Text(current).Text(name).Text(description)),
                  209);
  }
  // The tests expect 0 for success, 1 for a name taken below the new parent, 2 for a parent that
  // does not exist and 3 for a move that would close a loop.
  int32_t MoveCategory(int64_t id, int64_t parent) {
    return Result(Send(ToWire(ETransactionType::kMoveChangeSetCategory), CTestPayload().Int64(id).Int64(parent)), 219);
  }
  // Reply 205's entries: 40 fixed bytes, name and description.
  std::vector<Entry> ListCategories(CTestReply* raw = nullptr, int64_t user = kWriter) {
    const CTestReply reply = Send(ToWire(ETransactionType::kListChangeSetCategories), CTestPayload(), user);
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kListChangeSetCategoriesReply));
    if (raw != nullptr) {
      *raw = reply;
    }
    // The number of entries is at +2 and the entries follow from +6.
    return Entries(reply, 40, 2, reply.Int32At(2));
  }
  CTestReply ListActivities(int64_t changeSet, int64_t user = kWriter) {
    return Send(ToWire(ETransactionType::kListChangeSetActivities), CTestPayload().Int64(changeSet), user);
  }
  int32_t Select(int64_t changeSet, int64_t user = kWriter) {
    return Status(Send(ToWire(ETransactionType::kSelectChangeSet), CTestPayload().Int64(changeSet), user));
  }
  // Stops the server and has the fixture checker read the database.
  void ExpectFixtureUnchanged() {
    // The server must have stopped before the database is opened here, since the storage engine in
    // this process works on the same files. The server stays stopped afterwards.
    EXPECT_EQ(m_server.Stop(), 0);
    CCoreDBDataManager database;
    ASSERT_TRUE(database.OpenDatabase(CCoreString((m_server.GetDatabasesFolder() + "changesets").c_str())));
    std::string problem;
    EXPECT_TRUE(Fixture().Check(database, &problem)) << problem;
    database.CloseDatabase();
  }

  CTestDataServer m_server;
  CTestConnectionPoint m_link;
  // Set where it is declared, so it already holds its value when SetUp reaches Launch.
  const int64_t m_database = CTestDataServer::GetFixtureDatabaseId();
};

TEST_F(DataServerChangeSetTest, ActivitiesOpenInTheSelectedChangeSetAndCloseInStackOrder) {
  const int64_t changeSet = Fixture().GetChangeSetId();
  const int64_t alpha = Fixture().GetProjectId(CStandardFixtureDatabase::kAlpha);
  const int64_t beta = Fixture().GetProjectId(CStandardFixtureDatabase::kBeta);
  // Without a selected change set nothing can be opened.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kRecordCheckInProjectActivity), CTestPayload().Int64(beta))), 0);
  ASSERT_EQ(Select(changeSet), 1);
  // A change set is selected but no activity is open, so there is nothing to finish and the status
  // is 0.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kFinishChangeSetActivity), CTestPayload())), 0);
  ASSERT_EQ(Status(Send(ToWire(ETransactionType::kRecordCheckInProjectActivity), CTestPayload().Int64(beta))), 1);
  ASSERT_EQ(Status(Send(ToWire(ETransactionType::kRecordAddProjectTreeActivity),
                        CTestPayload().Int64(alpha).Text("added tree"))),
            1);
  ASSERT_EQ(Status(Send(ToWire(ETransactionType::kRecordMergeActivity),
                        CTestPayload().Int64(alpha).Int64(Fixture().GetFirstMergeRecordId()))),
            1);

  // Each opened while the one before was current, so each holds the next.
  const CTestReply reply = ListActivities(changeSet);
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kListChangeSetActivitiesReply));
  // Counts the top-level activities only. The three opened above add one, the check-in, because
  // the other two lie inside it.
  const int32_t topLevel = reply.Int32At(2);
  EXPECT_EQ(topLevel, static_cast<int32_t>(Fixture().GetActivityIds().size()) + 1);
  size_t end = 0;
  // The two nested activities follow their parent in the payload without being part of the count,
  // so they are added to it here. Without them the walk would end before the tree and the merge.
  const std::vector<Entry> entries = Entries(reply, 92, 4, topLevel + 2, &end);
  ASSERT_EQ(entries.size(), static_cast<size_t>(topLevel + 2));
  EXPECT_EQ(end, reply.payload.size());
  // The new activities come last, outermost first: check-in, tree, merge. The size check above
  // makes these indexes valid.
  const Entry& checkIn = entries[entries.size() - 3];
  EXPECT_EQ(reply.Int32At(checkIn.at + 28), kActivityKindProjectCheckIn);
  EXPECT_EQ(reply.Int64At(checkIn.at + 32), beta);
  EXPECT_EQ(reply.Int64At(checkIn.at + 16), kWriter);
  EXPECT_EQ(checkIn.texts[0], "Alpha/Beta");
  // The int32 at +48 is the number of activities directly inside: 1 for the check-in, 1 for the
  // tree and 0 for the merge.
  EXPECT_EQ(reply.Int32At(checkIn.at + 48), 1);
  const Entry& tree = entries[entries.size() - 2];
  EXPECT_EQ(reply.Int32At(tree.at + 28), kActivityKindAddProjectTree);
  EXPECT_EQ(reply.Int32At(tree.at + 24), 1);
  EXPECT_EQ(tree.texts[0], "added tree");
  EXPECT_EQ(reply.Int32At(tree.at + 48), 1);
  const Entry& merge = entries.back();
  EXPECT_EQ(reply.Int32At(merge.at + 28), kActivityKindMerge);
  // For a merge the id at +32 is the merge record and the project moves to +40, whereas the
  // check-in has its project at +32.
  EXPECT_EQ(reply.Int64At(merge.at + 32), Fixture().GetFirstMergeRecordId());
  EXPECT_EQ(reply.Int64At(merge.at + 40), alpha);
  EXPECT_EQ(merge.texts[1], "Alpha");  // the merge's partner, filled in by the storage engine
  EXPECT_EQ(reply.Int32At(merge.at + 48), 0);

  // Closing pops the stack; an activity left empty is dropped.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kFinishChangeSetActivity), CTestPayload())), 1);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kFinishChangeSetActivity), CTestPayload())), 1);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kFinishChangeSetActivity), CTestPayload())), 1);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kFinishChangeSetActivity), CTestPayload())), 0);
  EXPECT_EQ(ListActivities(changeSet).Int32At(2), static_cast<int32_t>(Fixture().GetActivityIds().size()));
}

TEST_F(DataServerChangeSetTest, AReadOnlyUserListsButChangesNothing) {
  const int64_t category = Fixture().GetCategoryId();
  const int64_t changeSet = Fixture().GetChangeSetId();
  const int64_t alpha = Fixture().GetProjectId(CStandardFixtureDatabase::kAlpha);
  const std::vector<int64_t> activities = Fixture().GetActivityIds();
  // The listings are asked for first, to show that the refusals below come from the missing right
  // to change and not from a user the server does not accept.
  EXPECT_EQ(ListCategories(nullptr, kReader).size(), 1u);
  const CTestReply changeSets =
      Send(ToWire(ETransactionType::kListChangeSets), CTestPayload().Int64(category), kReader);
  ASSERT_EQ(changeSets.Type(), ToWire(ETransactionType::kListChangeSetsReply));
  EXPECT_EQ(changeSets.Int32At(2), 1);
  EXPECT_EQ(ListActivities(changeSet, kReader).Int32At(2), static_cast<int32_t>(activities.size()));
  EXPECT_EQ(Send(ToWire(ETransactionType::kListChangeSetAssociations), CTestPayload().Int64(changeSet), kReader).Type(),
            ToWire(ETransactionType::kListChangeSetAssociationsReply));

  // Regression: change sets and activities took no rights; a Read Only user
  // could change them all.
  ASSERT_EQ(Select(changeSet, kReader), 1);
  struct Row {
    int32_t type;
    CTestPayload payload;
    int32_t replyType;  // kStatus for a status reply
    // The offset of the result: 16 in the replies to the add requests, behind the new id, and 0 in
    // the others.
    size_t resultAt;
    int32_t failure;
  };
  // The ids and current names are those of the fixture, so that the requests are well formed. What
  // a refusal looks like depends on the request: 3 for adding and for moving a category or change
  // set, 2 for editing, 1 for moving an activity, and status 0 for the rest.
  const std::vector<Row> rows = {
      {206, CTestPayload().Int32(1).Int64(-1).Text("New").Text("d"), 207, 16, 3},
      {208, CTestPayload().Int64(category).Text("Fixture category").Text("Renamed").Text("d"), 209, 0, 2},
      {210, CTestPayload().Int64(category), kStatus, 0, 0},
      {211, CTestPayload().Int64(category).Text("New").Text("d"), 212, 16, 3},
      {215, CTestPayload().Int64(changeSet), kStatus, 0, 0},
      {216, CTestPayload().Int64(category).Int64(changeSet).Text("First change set").Text("R").Text("d"), 217, 0,
       2},
      {218, CTestPayload().Int64(category).Int64(-1), 219, 0, 3},
      {220, CTestPayload().Int64(changeSet).Int64(category), 221, 0, 3},
      {222, CTestPayload().Int64(activities.front()).Int64(changeSet), 223, 0, 1},
      {232, CTestPayload().Int64(changeSet).Int64(category), kStatus, 0, 0},
      {233, CTestPayload().Int64(changeSet).Int64(category), kStatus, 0, 0},
      {234, CTestPayload().Int64(changeSet), kStatus, 0, 0},
      {229, CTestPayload().Int64(alpha), kStatus, 0, 0},
      {230, CTestPayload().Int64(alpha).Text("tree"), kStatus, 0, 0},
      {231, CTestPayload().Int64(alpha).Int64(alpha), kStatus, 0, 0},
      {246, CTestPayload(), kStatus, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("type " + std::to_string(row.type));
    const CTestReply reply = Send(row.type, row.payload, kReader);
    if (row.replyType == kStatus) {
      EXPECT_EQ(Status(reply), row.failure);
    } else {
      EXPECT_EQ(Result(reply, row.replyType, row.resultAt), row.failure);
    }
  }
  // The reply alone does not prove that nothing was written, so the stored database is compared as
  // well.
  ExpectFixtureUnchanged();
}

TEST_F(DataServerChangeSetTest, CategoriesAndChangeSetsKeepTheirNamesApartAndTheTreeFreeOfLoops) {
  const int64_t fixtureCategory = Fixture().GetCategoryId();
  const int64_t changeSet = Fixture().GetChangeSetId();
  // The tree used below is Parent with Child and Sibling inside it, and Grandchild inside Child.
  // Parent stands at the top level beside the fixture's category.
  const int64_t parent = NewCategory(-1, "Parent");
  const int64_t child = NewCategory(parent, "Child");
  const int64_t grandchild = NewCategory(child, "Grandchild");
  const int64_t sibling = NewCategory(parent, "Sibling");
  struct AddCase {
    const char* name;
    int32_t type;
    int64_t parent;
    std::string text;
    int32_t result;
  };
  // The cases run in this order on one server, and the two with result 0 stay in the database for
  // the steps after them. Names are compared without regard to case and only among siblings, so
  // "fixture CATEGORY" is refused at the top level while "Child" passes there. A category with
  // subcategories takes no change sets.
  const std::vector<AddCase> adds = {
      {"a category below no category", 206, 987654321, "Orphan", 2},
      {"a category named as a sibling", 206, -1, "fixture CATEGORY", 1},
      {"a category named as a subcategory elsewhere", 206, -1, "Child", 0},
      {"a change set into a category with subcategories", 211, parent, "Set", 2},
      {"a change set named as one in its category", 211, fixtureCategory, "First change set", 1},
      {"a change set into a leaf category", 211, sibling, "Set", 0},
  };
  for (const AddCase& add : adds) {
    SCOPED_TRACE(add.name);
    // The reply's type is the request's plus one here: 207 for 206 and 212 for 211. AddCase relies
    // on that and holds no reply type of its own.
    const CTestReply reply = add.type == 206 ? AddCategory(add.parent, add.text) : AddChangeSet(add.parent, add.text);
    EXPECT_EQ(Result(reply, add.type + 1, 16), add.result);
    // The reply has its full 20 bytes on a refusal too, with the result in the last four.
    EXPECT_EQ(reply.payload.size(), 20u);
  }

  // Its current name: only the description changes.
  EXPECT_EQ(EditCategory(child, "Child", "child", "new description"), 0);
  const std::vector<Entry> listed = ListCategories();
  bool found = false;
  for (const Entry& entry : listed) {
    // This exact spelling picks out the edited category; the "Child" added at the top level
    // differs in its first letter and is passed over.
    if (entry.texts[0] == "child") {
      found = true;
      EXPECT_EQ(entry.texts[1], "new description");
    }
  }
  EXPECT_TRUE(found);
  // Sibling lies beside it below Parent, so its name is taken.
  EXPECT_EQ(EditCategory(child, "child", "Sibling", "d"), 1);
  // Regression: the name was looked for among the category's own
  // subcategories, so a sibling's name passed and its children's names did not.
  EXPECT_EQ(EditCategory(child, "child", "Grandchild", "d"), 0);
  // Regression: a category moved below its own subcategory left the tree.
  EXPECT_EQ(MoveCategory(parent, grandchild), 3);
  // A category as its own parent is the shortest loop and gets the same result.
  EXPECT_EQ(MoveCategory(parent, parent), 3);
  EXPECT_EQ(MoveCategory(grandchild, 987654321), 2);
  EXPECT_EQ(MoveCategory(grandchild, parent), 1);  // "Grandchild" is now child's name
  // The category moves to the top level although it holds the change set "Set"; none of the names
  // there is "Sibling".
  EXPECT_EQ(MoveCategory(sibling, -1), 0);

  const CTestReply toItsOwn = Send(ToWire(ETransactionType::kMoveChangeSetActivity),
                                   CTestPayload().Int64(Fixture().GetActivityIds().front()).Int64(changeSet));
  // Moving an activity to the change set it is already in is refused with 1.
  EXPECT_EQ(Result(toItsOwn, 223), 1);
  // The rule for adding holds for moving too: Parent has a subcategory, so it cannot take a change
  // set.
  EXPECT_EQ(Result(Send(ToWire(ETransactionType::kMoveChangeSet), CTestPayload().Int64(changeSet).Int64(parent)), 221),
            2);
}

TEST_F(DataServerChangeSetTest, ListingsStepByTheirEntriesAndAssociationsGoBothWays) {
  const int64_t changeSet = Fixture().GetChangeSetId();
  const int64_t leaf = NewCategory(-1, "Leaf");
  const CTestReply made = AddChangeSet(leaf, "Empty");
  ASSERT_EQ(Result(made, 212, 16), 0);
  const int64_t empty = made.Int64At(8);

  // A change set without activities still gets the listing reply, with a count of 0 and 0 in its
  // first byte.
  const CTestReply none = ListActivities(empty);
  ASSERT_EQ(none.Type(), ToWire(ETransactionType::kListChangeSetActivitiesReply));
  EXPECT_EQ(none.Int32At(2), 0);
  EXPECT_EQ(none.payload[0], 0);
  const CTestReply fixtureActivities = ListActivities(changeSet);
  size_t end = 0;
  const std::vector<Entry> entries = Entries(fixtureActivities, 92, 4, fixtureActivities.Int32At(2), &end);
  ASSERT_EQ(entries.size(), Fixture().GetActivityIds().size());
  EXPECT_EQ(end, fixtureActivities.payload.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // The listing has to keep the order in which the fixture names its activities, not only the
    // same set of ids.
    EXPECT_EQ(fixtureActivities.Int64At(entries[i].at), Fixture().GetActivityIds()[i]);
  }

  const CTestReply sets = Send(ToWire(ETransactionType::kListChangeSets), CTestPayload().Int64(leaf));
  // A change set entry has 28 fixed bytes and two texts, where a category has 40 and an activity
  // 92 with four texts.
  const std::vector<Entry> setEntries = Entries(sets, 28, 2, sets.Int32At(2), &end);
  ASSERT_EQ(setEntries.size(), 1u);
  EXPECT_EQ(setEntries[0].texts[0], "Empty");
  EXPECT_EQ(end, sets.payload.size());

  ASSERT_EQ(
      Status(Send(ToWire(ETransactionType::kAddChangeSetAssociation), CTestPayload().Int64(changeSet).Int64(empty))),
      1);
  // The association was added once, from changeSet to empty, and must be found from either end.
  // The reply is 14 bytes long: 6 in front and one id of 8.
  for (const auto& [from, to] : {std::pair{changeSet, empty}, std::pair{empty, changeSet}}) {
    const CTestReply listed = Send(ToWire(ETransactionType::kListChangeSetAssociations), CTestPayload().Int64(from));
    ASSERT_EQ(listed.Type(), ToWire(ETransactionType::kListChangeSetAssociationsReply));
    EXPECT_EQ(listed.Int32At(2), 1);
    EXPECT_EQ(listed.Int64At(6), to);
    EXPECT_EQ(listed.payload.size(), 14u);
  }
  // Removed from the end it was not added from, which must clear it for the other end as well. The
  // second removal finds nothing and gives 0.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kRemoveChangeSetAssociations), CTestPayload().Int64(empty))), 1);
  EXPECT_EQ(Send(ToWire(ETransactionType::kListChangeSetAssociations), CTestPayload().Int64(changeSet)).Int32At(2), 0);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kRemoveChangeSetAssociations), CTestPayload().Int64(empty))), 0);

  const CTestReply tree = Send(ToWire(ETransactionType::kListProjectTreeIds),
                               CTestPayload().Int64(Fixture().GetProjectId(CStandardFixtureDatabase::kAlpha)));
  ASSERT_EQ(tree.Type(), ToWire(ETransactionType::kListProjectTreeIdsReply));
  EXPECT_EQ(tree.payload[0], 1);
  const int32_t projects = tree.Int32At(2);
  const int32_t files = tree.Int32At(6);
  EXPECT_EQ(projects, 1);  // Beta
  EXPECT_EQ(files, 3);     // readme.txt, main.cpp, notes.txt
  // Ten bytes in front, then 8 for each project and file id: 10 + 8 * 4 = 42. The project ids come
  // before the file ids, so Beta's is at 10.
  EXPECT_EQ(tree.payload.size(), static_cast<size_t>(10 + 8 * (projects + files)));
  EXPECT_EQ(tree.Int64At(10), Fixture().GetProjectId(CStandardFixtureDatabase::kBeta));
  // An unknown project gets a reply of the same type with 0 in its first byte and a fixed size of
  // 18 bytes.
  const CTestReply nothing = Send(ToWire(ETransactionType::kListProjectTreeIds), CTestPayload().Int64(987654321));
  EXPECT_EQ(nothing.payload.size(), 18u);
  EXPECT_EQ(nothing.payload[0], 0);

  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kDeleteChangeSet), CTestPayload().Int64(empty))), 1);
  // Deleting the same id again gives 0, which shows that the first deletion took effect and a
  // missing id is reported.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kDeleteChangeSet), CTestPayload().Int64(empty))), 0);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kDeleteChangeSetCategory), CTestPayload().Int64(leaf))), 1);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kDeleteChangeSetCategory), CTestPayload().Int64(leaf))), 0);
  // The deleted category counts as a parent that does not exist, with the same result 2 as an id
  // that was never given out.
  EXPECT_EQ(Result(AddCategory(leaf, "Below a deleted one"), 207, 16), 2);
}

// Every request cut at each length, and each text length raised past the
// payload, gets its failure reply; after each request's forms the fixture
// checker finds nothing changed and the server goes on.
TEST_F(DataServerChangeSetTest, MalformedRequestsGetTheirFailureValueAndChangeNothing) {
  const int64_t category = Fixture().GetCategoryId();
  const int64_t changeSet = Fixture().GetChangeSetId();
  const int64_t alpha = Fixture().GetProjectId(CStandardFixtureDatabase::kAlpha);
  // With a change set selected, the activity requests below cannot fail merely because none is, so
  // their failures come from the payload.
  ASSERT_EQ(Select(changeSet), 1);
  struct Row {
    int32_t type;
    std::vector<uint8_t> good;
    int32_t replyType;  // kStatus for a status reply
    size_t resultAt;
    int32_t failure;
    // Each is the position of a length field in good, counted by hand, and has to be changed
    // together with the request's fields or texts.
    std::vector<size_t> texts;  // offsets of the text lengths
  };
  const auto bytes = [](const CTestPayload& payload) { return payload.Bytes(); };
  // The offsets follow from 8 + n per text. In 206 the fixed part is 4 + 8, so "New" is at 12 and
  // "d" at 12 + 11 = 23. In 208 the current name of 16 characters at 8 puts the next texts at 32
  // and 41. Type 246 has no row because its payload is empty and cannot be cut.
  const std::vector<Row> rows = {
      {206, bytes(CTestPayload().Int32(1).Int64(-1).Text("New").Text("d")), 207, 16, 3, {12, 23}},
      {211, bytes(CTestPayload().Int64(category).Text("New").Text("d")), 212, 16, 3, {8, 19}},
      {208, bytes(CTestPayload().Int64(category).Text("Fixture category").Text("R").Text("d")), 209, 0, 2,
       {8, 32, 41}},
      {216, bytes(CTestPayload().Int64(category).Int64(changeSet).Text("First change set").Text("R").Text("d")), 217,
       0, 2, {16, 40, 49}},
      {230, bytes(CTestPayload().Int64(alpha).Text("tree")), kStatus, 0, 0, {8}},
      {210, bytes(CTestPayload().Int64(category)), kStatus, 0, 0, {}},
      {215, bytes(CTestPayload().Int64(changeSet)), kStatus, 0, 0, {}},
      {218, bytes(CTestPayload().Int64(category).Int64(-1)), 219, 0, 3, {}},
      {220, bytes(CTestPayload().Int64(changeSet).Int64(category)), 221, 0, 3, {}},
      {222, bytes(CTestPayload().Int64(Fixture().GetActivityIds().front()).Int64(changeSet)), 223, 0, 1, {}},
      {232, bytes(CTestPayload().Int64(changeSet).Int64(category)), kStatus, 0, 0, {}},
      {233, bytes(CTestPayload().Int64(changeSet).Int64(category)), kStatus, 0, 0, {}},
      {234, bytes(CTestPayload().Int64(changeSet)), kStatus, 0, 0, {}},
      {229, bytes(CTestPayload().Int64(alpha)), kStatus, 0, 0, {}},
      {231, bytes(CTestPayload().Int64(alpha).Int64(alpha)), kStatus, 0, 0, {}},
  };
  // Expects the same failure value from a cut request and from one with a raised length.
  auto check = [&](const Row& row, const std::vector<uint8_t>& payload) {
    const CTestReply reply = SendBytes(row.type, payload);
    if (row.replyType == kStatus) {
      EXPECT_EQ(Status(reply), row.failure);
    } else {
      EXPECT_EQ(Result(reply, row.replyType, row.resultAt), row.failure);
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("type " + std::to_string(row.type));
    // A text record's padding behind its terminator is not needed.
    const size_t needed = row.good.size() - (row.texts.empty() ? 0 : 2);
    for (size_t cut = 0; cut < needed; ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      check(row, std::vector<uint8_t>(row.good.begin(), row.good.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    for (const size_t at : row.texts) {
      SCOPED_TRACE("raised at " + std::to_string(at));
      std::vector<uint8_t> raised = row.good;
      // A length one greater than the whole payload overruns it at whichever offset the text
      // starts, while the payload keeps its size.
      SetFrameInt32(raised.data(), static_cast<int32_t>(at), static_cast<int32_t>(raised.size()) + 1);
      check(row, raised);
    }
    // A listing after the bad requests shows that the server still answers and has gained no
    // category.
    ASSERT_EQ(ListCategories().size(), 1u);
    // Checked after each request type, so a change is reported under the type that made it. The
    // check stops the server, hence the new launch, and the selection is made again for the
    // restarted server.
    ASSERT_NO_FATAL_FAILURE(ExpectFixtureUnchanged());
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_EQ(Select(changeSet), 1);
  }
  // The listings answer their empty form for an id cut off.
  for (const int32_t type : {213, 226, 235, 239}) {
    SCOPED_TRACE("type " + std::to_string(type));
    // Three bytes are too few for the 8-byte id. These requests answer with their own reply type,
    // the request's plus one, and a count of 0 at +2.
    const CTestReply reply = SendBytes(type, {1, 2, 3});
    EXPECT_EQ(reply.Type(), type + 1);
    EXPECT_EQ(reply.Int32At(2), 0);
  }
  ExpectFixtureUnchanged();
}

}  // namespace
