/*
 * Sends one log-in request and reduces the exchange to a number, -1 standing for a missing,
 * foreign or short reply.
 */
#include "integration/TestAdministrator.h"

#include "transport/TransactionTypes.h"

namespace {}  // namespace

int32_t CTestAdministrator::LogIn(const std::string& name, const std::string& password, bool* editing) {
  CTestReply reply;
  if (!Send(ToWire(ETransactionType::kAdminLogIn), CTestPayload().Text(name).Text(password).Bytes(), &reply) ||
      reply.Type() != ToWire(ETransactionType::kAdminLogInReply) || reply.payload.size() < 6) {
    return -1;
  }
  if (editing != nullptr) *editing = reply.payload[0] != 0;
  // Little-endian from offset 2: bytes 2, 0, 0, 0 give 2. Widening first keeps the shifts
  // unsigned.
  return static_cast<int32_t>(uint32_t{reply.payload[2]} | (uint32_t{reply.payload[3]} << 8) |
                              (uint32_t{reply.payload[4]} << 16) | (uint32_t{reply.payload[5]} << 24));
}
