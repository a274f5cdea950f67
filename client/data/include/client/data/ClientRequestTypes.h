#pragma once
// The requests the client data layer (CClientDataServerInterface) sends and
// the type of the reply each one waits for: its own reply, StatusReply or
// ValueReply. The request builders take the reply type they accept from
// here, and tests compare it with the servers' tables.
//
// Thread safety: a constant table.

#include <span>

#include "transport/TransactionTypes.h"

struct CClientRequestType {
  ETransactionType request;
  ETransactionType reply;
};

// Every request of the layer once, in the order of the types.
[[nodiscard]] std::span<const CClientRequestType> GetClientRequestTypes();
// The reply type the layer accepts for request; false, *reply unchanged,
// for a type the layer does not send.
[[nodiscard]] bool FindClientReplyType(ETransactionType request, ETransactionType* reply);
