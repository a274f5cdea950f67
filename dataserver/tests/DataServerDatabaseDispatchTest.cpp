/*
 * Pins the mapping between request type numbers and database handlers, in both directions. One
 * test sweeps the types from 1 to 310 against a list of handled types, another checks selected
 * pairs by name, and the last probes numbers that must find nothing. The sweep shows that the
 * mapping is one to one but not that a type reaches the right handler, which is what the named
 * pairs add.
 */
#include "dataserver/DataServerDatabaseDispatch.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The request types the database-level switch answers itself.
const std::set<int32_t> kHandledTypes = {
    77,  79,  87,  106, 110, 112, 114, 116, 118, 120, 121, 123, 124, 125, 126, 129, 131, 133, 135, 137, 139, 141, 142,
    143, 145, 147, 149, 151, 153, 154, 156, 158, 160, 162, 164, 166, 167, 168, 169, 170, 171, 172, 174, 176, 178, 180,
    182, 184, 185, 187, 188, 190, 192, 194, 196, 198, 200, 202, 204, 206, 208, 210, 211, 213, 215, 216, 218, 220, 222,
    226, 229, 230, 231, 232, 233, 234, 235, 237, 238, 239, 241, 243, 245, 246, 247, 249, 259, 264, 266, 267, 268, 271,
    273, 275, 276, 277, 279, 280, 284, 286, 288, 289, 291, 293, 297, 302, 304, 306, 307, 309, 310,
};

TEST(DataServerDatabaseDispatchTest, ExactlyTheHandledTypesReachAHandlerOfTheirOwn) {
  // A number typed twice in the list would collapse in the set and show here as a smaller size.
  ASSERT_EQ(kHandledTypes.size(), 111U);
  ASSERT_EQ(CDataServerDatabaseDispatch::kHandlerCount, 111);
  std::set<EDataServerDatabaseHandler> reached;
  for (int32_t type = 1; type <= 310; ++type) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    const EDataServerDatabaseHandler handler = CDataServerDatabaseDispatch::GetHandler(type);
    // Gaps inside the range matter as much as the entries: 78 lies between 77 and 79 and must give
    // kNoHandler.
    if (kHandledTypes.count(type) == 0) {
      EXPECT_EQ(handler, EDataServerDatabaseHandler::kNoHandler);
      continue;
    }
    ASSERT_NE(handler, EDataServerDatabaseHandler::kNoHandler);
    // insert reports false when the handler is already there, so two types sharing one handler
    // fail at the second.
    EXPECT_TRUE(reached.insert(handler).second) << "a second type reaches this handler";
    EXPECT_EQ(CDataServerDatabaseDispatch::GetRequestType(handler), type);
  }
  EXPECT_EQ(reached.size(), 111U);
}

TEST(DataServerDatabaseDispatchTest, HandlersAreTheNamedOnes) {
  const struct {
    int32_t type;
    EDataServerDatabaseHandler handler;
  } cases[] = {
      {77, EDataServerDatabaseHandler::kEditDatabase},
      {79, EDataServerDatabaseHandler::kAnalyseDatabaseIntegrity},
      {110, EDataServerDatabaseHandler::kCreateProject},
      {143, EDataServerDatabaseHandler::kGetProjectNameText},
      {153, EDataServerDatabaseHandler::kGetProjectLabelCount},
      {154, EDataServerDatabaseHandler::kAddFile},
      {160, EDataServerDatabaseHandler::kCheckInFile},
      {176, EDataServerDatabaseHandler::kGetVersionContent},
      {185, EDataServerDatabaseHandler::kCreateBranch},
      {196, EDataServerDatabaseHandler::kApplyHierarchyMerge},
      {228, EDataServerDatabaseHandler::kNoHandler},
      {239, EDataServerDatabaseHandler::kListProjectTreeIds},
      {266, EDataServerDatabaseHandler::kCheckProjectTreeRenameRights},
      {302, EDataServerDatabaseHandler::kListDatabaseUserAssignments},
      {304, EDataServerDatabaseHandler::kUpdateUserAssignments},
      {309, EDataServerDatabaseHandler::kCountProjectTreeFiles},
      {310, EDataServerDatabaseHandler::kQueryFileExists},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    EXPECT_EQ(CDataServerDatabaseDispatch::GetHandler(c.type), c.handler);
  }
}

TEST(DataServerDatabaseDispatchTest, TypesOutsideTheTableHaveNoHandler) {
  // 78 and 301 are gaps within the range, 76 and 311 its outer neighbours, and the last two the
  // extremes of int32_t, where subtracting a first type from 0x80000000 would overflow.
  for (const int32_t type : {78, 301, 0, -1, 76, 311, 0x7FFFFFFF, static_cast<int32_t>(0x80000000)}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    EXPECT_EQ(CDataServerDatabaseDispatch::GetHandler(type), EDataServerDatabaseHandler::kNoHandler);
  }
  // kNoHandler and kCount stand for no request, so the way back gives -1 for both.
  EXPECT_EQ(CDataServerDatabaseDispatch::GetRequestType(EDataServerDatabaseHandler::kNoHandler), -1);
  EXPECT_EQ(CDataServerDatabaseDispatch::GetRequestType(EDataServerDatabaseHandler::kCount), -1);
}

}  // namespace
