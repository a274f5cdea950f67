#include "integration/TestAdministrator.h"

namespace {

constexpr int32_t kAdminLogInType = 23;
constexpr int32_t kAdminLogInReplyType = 24;

}  // namespace

int32_t CTestAdministrator::LogIn(const std::string& name, const std::string& password, bool* editing) {
  CTestReply reply;
  if (!Send(kAdminLogInType, CTestPayload().Text(name).Text(password).Bytes(), &reply) ||
      reply.Type() != kAdminLogInReplyType || reply.payload.size() < 6) {
    return -1;
  }
  if (editing != nullptr) *editing = reply.payload[0] != 0;
  return static_cast<int32_t>(uint32_t{reply.payload[2]} | (uint32_t{reply.payload[3]} << 8) |
                              (uint32_t{reply.payload[4]} << 16) | (uint32_t{reply.payload[5]} << 24));
}
