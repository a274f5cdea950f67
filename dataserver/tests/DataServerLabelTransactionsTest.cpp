/*
 * Sends label requests through the fixture and checks the result codes and the layout of the
 * replies, then lists the labels again to see what really changed. The tests count on Alpha
 * starting with a single label, Release 1.0, and on Beta lying below Alpha. Within a test the
 * steps build on each other, so their order matters. Each request type numbers its results in its
 * own way: a reader is refused with 2 on create and delete but with 1 on edit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/TransactionTypes.h"

#include "EntityTransactionFixture.h"

namespace {

using Fixture = CStandardFixtureDatabase;

class LabelTransactionsTest : public EntityTransactionTest {
 protected:
  int64_t Alpha() const { return Project(Fixture::kAlpha); }

  // The reply is an int32 count, the ids as int64 from offset 4, and eight further bytes. Two
  // labels therefore make 12 + 8 * 2 = 28 bytes, with ids at 4 and 12.
  std::vector<int64_t> ListLabels(int64_t userId, int64_t projectId) {
    const CTestReply reply = Send(ToWire(ETransactionType::kListLabels), userId, CEntityRequests::OneId(projectId));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kListLabelsReply));
    const int32_t count = reply.Int32At(0);
    // A negative count is treated as 0, because the cast to size_t would turn it into a huge
    // length.
    EXPECT_EQ(reply.payload.size(), 12u + 8 * static_cast<size_t>(std::max(count, 0)));
    std::vector<int64_t> ids;
    for (int32_t i = 0; i < count; ++i) {
      ids.push_back(reply.Int64At(4 + 8 * static_cast<size_t>(i)));
    }
    return ids;
  }
  CTestReply Edit(int64_t userId, int64_t projectId, int64_t labelId, const std::string& name) {
    return Send(ToWire(ETransactionType::kEditLabel), userId,
                CTestPayload().Int64(projectId).Int64(labelId).Text(name).Text("edited").Bytes());
  }
};

TEST_F(LabelTransactionsTest, CreateLabelRefusesADuplicateNameUnlessAllowed) {
  struct Case {
    const char* name;
    int64_t userId;
    std::string labelName;
    uint8_t duplicatesAllowed;
    int32_t result;
  };
  // The cases run in order against one database. The reader's refused Release 2.0 must leave
  // nothing behind, or the last case, which uses that name with duplicates forbidden, would get 1
  // instead of 0.
  const Case cases[] = {
      {"a name the project has", kOwner, "Release 1.0", 0, 1},
      {"the same name in other case", kOwner, "release 1.0", 0, 1},
      {"a duplicate allowed", kOwner, "Release 1.0", 1, 0},
      {"an empty name", kOwner, "", 1, 3},
      {"a reader", kReader, "Release 2.0", 0, 2},
      {"a new name", kOther, "Release 2.0", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTestReply reply = Send(ToWire(ETransactionType::kCreateLabel), c.userId,
                                  CEntityRequests::CreateLabel(Alpha(), c.labelName, c.duplicatesAllowed));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kCreateLabelReply));
    // Time used at 0, label id at 8 and result at 16: 8 + 8 + 4 = 20 bytes, also when the request
    // is refused.
    EXPECT_EQ(reply.payload.size(), 20u);
    EXPECT_EQ(reply.Int32At(16), c.result);
    if (c.result == 0) {
      EXPECT_NE(reply.Int64At(0), 0);
      EXPECT_NE(reply.Int64At(8), -1);
    } else {
      EXPECT_EQ(reply.Int64At(0), 0);
      EXPECT_EQ(reply.Int64At(8), 0);
    }
  }
  EXPECT_EQ(ListLabels(kOwner, Alpha()).size(), 3u) << "Release 1.0 twice and Release 2.0";
}

TEST_F(LabelTransactionsTest, ABackLabelsReplyCarriesTheTimeUsed) {
  // Long before Alpha existed: the time is raised to the project's own.
  const CTestReply reply =
      Send(ToWire(ETransactionType::kCreateLabel), kOwner, CEntityRequests::CreateLabel(Alpha(), "back", 0, 1, 1000));
  ASSERT_EQ(reply.Int32At(16), 0);
  const int64_t used = reply.Int64At(0);
  EXPECT_NE(used, 1000);
  // The lower bound shows that 1000 was raised, the upper one that it was not simply replaced by
  // the present time.
  EXPECT_GE(static_cast<QVFileTime>(used), Fixture::kStartTime);
  EXPECT_LT(static_cast<QVFileTime>(used), PlatformGetClock().GetSystemFileTime()) << "not the current time";
}

TEST_F(LabelTransactionsTest, ASubprojectListsItsAncestorsLabels) {
  const std::vector<int64_t> alpha = ListLabels(kReader, Alpha());
  EXPECT_EQ(alpha, std::vector<int64_t>{Fixture().GetLabelId()});
  const int64_t beta = Project(Fixture::kBeta);
  const int64_t own =
      Send(ToWire(ETransactionType::kCreateLabel), kOwner, CEntityRequests::CreateLabel(beta, "Beta's own", 0))
          .Int64At(8);
  const std::vector<int64_t> listed = ListLabels(kReader, beta);
  // The order counts too: the subproject's own label comes before the inherited one.
  EXPECT_EQ(listed, (std::vector<int64_t>{own, Fixture().GetLabelId()}));
  // ListLabels still checks the reply type here, so an unknown user gets a normal list reply with
  // a count of 0.
  EXPECT_TRUE(ListLabels(kUnknown, beta).empty());
}

TEST_F(LabelTransactionsTest, EditAndDeleteReachALabelThroughTheProjectOrADescendant) {
  const int64_t beta = Project(Fixture::kBeta);
  const int64_t release = Fixture().GetLabelId();
  EXPECT_EQ(Edit(kOwner, beta, release, "").Int32At(0), 2) << "an empty name";
  EXPECT_EQ(Edit(kReader, beta, release, "Release 1.1").Int32At(0), 1);
  EXPECT_EQ(Edit(kOwner, beta, release, "Release 1.1").Int32At(0), 0) << "Alpha's label named through Beta";
  // Result 1 means a duplicate, so the rename sent through Beta did change the label in Alpha
  // itself.
  EXPECT_EQ(
      Send(ToWire(ETransactionType::kCreateLabel), kOwner, CEntityRequests::CreateLabel(Alpha(), "Release 1.1", 0))
          .Int32At(16),
      1);

  // Delta's start label is one the system keeps.
  const int64_t delta = Project(Fixture::kDelta);
  const CTestReply kept = Send(ToWire(ETransactionType::kDeleteLabel), kOwner,
                               CEntityRequests::TwoIds(delta, Fixture().GetBranchStartLabelId()));
  EXPECT_EQ(kept.Type(), ToWire(ETransactionType::kDeleteLabelReply));
  EXPECT_EQ(kept.Int32At(0), 1);
  EXPECT_EQ(Send(ToWire(ETransactionType::kDeleteLabel), kReader, CEntityRequests::TwoIds(Alpha(), release)).Int32At(0),
            2);
  EXPECT_EQ(Send(ToWire(ETransactionType::kDeleteLabel), kOther, CEntityRequests::TwoIds(beta, release)).Int32At(0), 0);
  // This holds only because the create above was refused; otherwise a second Release 1.1 would
  // still be listed.
  EXPECT_TRUE(ListLabels(kOwner, Alpha()).empty());
}

}  // namespace
