// The protocol's tables side by side: the data server's dispatch, the
// connection point server's decode filter and refusals, the central
// server's relay list, the client data layer's request rows and the
// administration library's request rows name the same transaction types
// and wait for the same replies.

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "administration/library/AdminRequestBuilder.h"
#include "centralserver/CentralServerIncomingRouter.h"
#include "client/data/ClientRequestTypes.h"
#include "cpserver/CPServerClientInterface.h"
#include "cpserver/CPServerIncomingRouter.h"
#include "dataserver/DataServerDatabaseDispatch.h"
#include "transport/CommFrameHeader.h"
#include "transport/TransactionTypes.h"

namespace {

// The reply a database handler of the data server sends to request; none
// for a type without a handler.
std::optional<ETransactionType> DataServerReply(ETransactionType request) {
  const EDataServerDatabaseHandler handler = CDataServerDatabaseDispatch::GetHandler(ToWire(request));
  if (handler == EDataServerDatabaseHandler::kNoHandler) return std::nullopt;
  return ToTransactionType(CDataServerDatabaseDispatch::GetReplyType(handler));
}

bool IsGenericReply(ETransactionType type) {
  return type == ETransactionType::kStatusReply || type == ETransactionType::kValueReply;
}

bool IsDecoded(ETransactionType type) { return CCPServerClientInterface::IsClientTransactionType(ToWire(type)); }

// The client's requests that no database handler answers: the connection
// point server answers the first two itself, the data server's own switch
// the others.
const std::set<ETransactionType> kClientRequestsBesideTheDatabases = {
    ETransactionType::kListDatabases,   ETransactionType::kChangePassword,    ETransactionType::kGetDatabaseInformation,
    ETransactionType::kSelectChangeSet, ETransactionType::kUnselectChangeSet, ETransactionType::kPopChangeSetActivity,
    ETransactionType::kGetServerTime,
};

// The relayed administration requests that the connection point server
// answers itself instead of passing them on to a data server.
const std::set<ETransactionType> kConnectionPointAdministration = {
    ETransactionType::kListDataServers,
    ETransactionType::kAddDataServer,
    ETransactionType::kEditDataServer,
    ETransactionType::kRemoveDataServer,
    ETransactionType::kGetConnectionPointProperties,
};

}  // namespace

TEST(ProtocolTableTest, EveryDatabaseHandlerAnswersWithItsOwnReplyOrAGenericOne) {
  for (int32_t index = 1; index <= CDataServerDatabaseDispatch::kHandlerCount; ++index) {
    const auto handler = static_cast<EDataServerDatabaseHandler>(index);
    const ETransactionType request = ToTransactionType(CDataServerDatabaseDispatch::GetRequestType(handler));
    const ETransactionType reply = ToTransactionType(CDataServerDatabaseDispatch::GetReplyType(handler));
    SCOPED_TRACE(ToWire(request));
    EXPECT_EQ(CDataServerDatabaseDispatch::GetHandler(ToWire(request)), handler);
    EXPECT_TRUE(IsGenericReply(reply) || reply == OwnReplyType(request)) << ToWire(reply);
  }
}

TEST(ProtocolTableTest, TheClientWaitsForTheReplyTheDataServerSends) {
  std::set<ETransactionType> besideTheDatabases;
  for (const CClientRequestType& row : GetClientRequestTypes()) {
    SCOPED_TRACE(ToWire(row.request));
    EXPECT_TRUE(IsGenericReply(row.reply) || row.reply == OwnReplyType(row.request)) << ToWire(row.reply);
    EXPECT_FALSE(CCPServerIncomingRouter::IsForbiddenClientType(row.request));
    const std::optional<ETransactionType> reply = DataServerReply(row.request);
    if (reply.has_value()) {
      EXPECT_EQ(ToWire(*reply), ToWire(row.reply));
    } else {
      besideTheDatabases.insert(row.request);
    }
  }
  EXPECT_EQ(besideTheDatabases, kClientRequestsBesideTheDatabases);
}

TEST(ProtocolTableTest, TheConnectionPointServerDecodesWhatItAnswersForTheClient) {
  for (const ETransactionType request : {ETransactionType::kListDatabases, ETransactionType::kChangePassword}) {
    SCOPED_TRACE(ToWire(request));
    ETransactionType reply{};
    ASSERT_TRUE(FindClientReplyType(request, &reply));
    EXPECT_TRUE(IsDecoded(request));
    EXPECT_TRUE(IsDecoded(reply));
  }
}

TEST(ProtocolTableTest, TheAdministratorWaitsForTheReplyTheDataServerSends) {
  for (const CAdminRequestEntry* entry : GetAdminRequestEntries()) {
    SCOPED_TRACE(entry->name);
    EXPECT_TRUE(IsGenericReply(entry->replyType) || entry->replyType == OwnReplyType(entry->type))
        << ToWire(entry->replyType);
    const std::optional<ETransactionType> reply = DataServerReply(entry->type);
    if (reply.has_value()) {
      EXPECT_EQ(ToWire(*reply), ToWire(entry->replyType));
    }
  }
}

TEST(ProtocolTableTest, EveryRelayedAdministrationRequestHasARowIsDecodedAndIsRefusedToClients) {
  std::set<ETransactionType> rows;
  for (const CAdminRequestEntry* entry : GetAdminRequestEntries()) {
    EXPECT_TRUE(rows.insert(entry->type).second) << entry->name << " has one row";
    if (!CCentralServerIncomingRouter::IsRelayedType(entry->type)) continue;
    SCOPED_TRACE(entry->name);
    EXPECT_TRUE(CCPServerIncomingRouter::IsForbiddenClientType(entry->type));
    if (kConnectionPointAdministration.count(entry->type) != 0) continue;
    EXPECT_TRUE(IsDecoded(entry->type));
    EXPECT_TRUE(IsDecoded(entry->replyType)) << ToWire(entry->replyType);
  }
  int32_t relayed = 0;
  for (int32_t type = kCommMinTransactionType; type <= kCommMaxTransactionType; ++type) {
    if (!CCentralServerIncomingRouter::IsRelayedType(ToTransactionType(type))) continue;
    SCOPED_TRACE(type);
    ++relayed;
    EXPECT_EQ(rows.count(ToTransactionType(type)), 1U);
  }
  EXPECT_EQ(relayed, 35);
}
