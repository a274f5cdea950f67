#include "dataserver/DataServerDatabaseDispatch.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using H = EDataServerDatabaseHandler;

// The request types the database-level switch answers itself.
const std::set<int32_t> kHandledTypes = {
    77,  79,  87,  106, 110, 112, 114, 116, 118, 120, 121, 123, 124, 125, 126, 129, 131, 133, 135, 137, 139, 141, 142,
    143, 145, 147, 149, 151, 153, 154, 156, 158, 160, 162, 164, 166, 167, 168, 169, 170, 171, 172, 174, 176, 178, 180,
    182, 184, 185, 187, 188, 190, 192, 194, 196, 198, 200, 202, 204, 206, 208, 210, 211, 213, 215, 216, 218, 220, 222,
    226, 229, 230, 231, 232, 233, 234, 235, 237, 238, 239, 241, 243, 245, 246, 247, 249, 259, 264, 266, 267, 268, 271,
    273, 275, 276, 277, 279, 280, 284, 286, 288, 289, 291, 293, 297, 302, 304, 306, 307, 309, 310,
};

TEST(DataServerDatabaseDispatchTest, ExactlyTheHandledTypesReachAHandlerOfTheirOwn) {
  ASSERT_EQ(kHandledTypes.size(), 111U);
  ASSERT_EQ(CDataServerDatabaseDispatch::kHandlerCount, 111);
  std::set<H> reached;
  for (int32_t type = 1; type <= 310; ++type) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    const H handler = CDataServerDatabaseDispatch::GetHandler(type);
    if (kHandledTypes.count(type) == 0) {
      EXPECT_EQ(handler, H::kNoHandler);
      continue;
    }
    ASSERT_NE(handler, H::kNoHandler);
    EXPECT_TRUE(reached.insert(handler).second) << "a second type reaches this handler";
    EXPECT_EQ(CDataServerDatabaseDispatch::GetRequestType(handler), type);
  }
  EXPECT_EQ(reached.size(), 111U);
}

TEST(DataServerDatabaseDispatchTest, HandlersAreTheNamedOnes) {
  const struct {
    int32_t type;
    H handler;
  } cases[] = {
      {77, H::kEditDatabase},          {79, H::kAnalyseDatabaseIntegrity},      {110, H::kCreateProject},
      {143, H::kGetProjectNameText},   {153, H::kGetProjectLabelCount},         {154, H::kAddFile},
      {160, H::kCheckInFile},          {176, H::kGetVersionContent},            {185, H::kCreateBranch},
      {196, H::kApplyHierarchyMerge},  {228, H::kNoHandler},                    {239, H::kListProjectTreeIds},
      {266, H::kCheckProjectTreeRenameRights}, {302, H::kListDatabaseUserAssignments}, {304, H::kUpdateUserAssignments},
      {309, H::kCountProjectTreeFiles}, {310, H::kQueryFileExists},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    EXPECT_EQ(CDataServerDatabaseDispatch::GetHandler(c.type), c.handler);
  }
}

TEST(DataServerDatabaseDispatchTest, TypesOutsideTheTableHaveNoHandler) {
  for (const int32_t type : {78, 301, 0, -1, 76, 311, 0x7FFFFFFF, static_cast<int32_t>(0x80000000)}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    EXPECT_EQ(CDataServerDatabaseDispatch::GetHandler(type), H::kNoHandler);
  }
  EXPECT_EQ(CDataServerDatabaseDispatch::GetRequestType(H::kNoHandler), -1);
  EXPECT_EQ(CDataServerDatabaseDispatch::GetRequestType(H::kCount), -1);
}

}  // namespace
