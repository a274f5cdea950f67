/*
 * Builds request payloads, sends them over one connection under a header user id, and turns the
 * replies into plain results. Where a reply is decoded, its type and length are checked before a
 * field is read, so a foreign or short one gives -1, false or an unfilled log-in. An accepted
 * log-in stores the id that later requests carry and that LogOut names by default.
 */
#include "integration/TestClient.h"

#include "integration/TestPayloadText.h"
#include "transport/TransactionTypes.h"

namespace {

constexpr int32_t kLogInType = ToWire(ETransactionType::kUserLogIn);
constexpr int32_t kLogInReplyType = ToWire(ETransactionType::kUserLogInReply);
constexpr int32_t kLogOutType = ToWire(ETransactionType::kUserLogOut);
constexpr int32_t kGlobalOptionsType = ToWire(ETransactionType::kGetGlobalOptions);
constexpr int32_t kChangePasswordType = ToWire(ETransactionType::kChangePassword);
constexpr int32_t kListDatabasesType = ToWire(ETransactionType::kListDatabases);
constexpr int32_t kListDatabasesReplyType = ToWire(ETransactionType::kListDatabasesReply);
constexpr int32_t kCreateProjectType = ToWire(ETransactionType::kCreateProject);
constexpr int32_t kCreateProjectReplyType = ToWire(ETransactionType::kCreateProjectReply);
constexpr int32_t kStatusReplyType = ToWire(ETransactionType::kStatusReply);

// The status byte of a reply 7; -1 for anything else.
int32_t StatusOf(bool replied, const CTestReply& reply) {
  if (!replied || reply.Type() != kStatusReplyType || reply.payload.empty()) return -1;
  // The byte is unsigned, so a status is 0 to 255 and can't be mistaken for -1.
  return reply.payload[0];
}

}  // namespace

std::vector<uint8_t> CTestClient::LogInPayload(const std::string& name, const std::string& password) {
  return CTestPayload().Int32(0).Text(name).Text(password).Bytes();
}

CTestLogIn CTestClient::LogIn(const std::string& name, const std::string& password) {
  CTestLogIn logIn;
  if (!Send(kLogInType, -1, LogInPayload(name, password), &logIn.reply) || logIn.reply.Type() != kLogInReplyType ||
      logIn.reply.payload.size() < 16) {
    return logIn;
  }
  logIn.replied = true;
  logIn.result = logIn.reply.Int32At(0);
  logIn.userId = logIn.reply.Int64At(4);
  // Both reads share the offset, so the full name must be read before the server name. Their
  // results are dropped: a reply with its 16 fixed bytes counts as replied even if a text is cut.
  size_t offset = 16;
  (void)ReadPayloadText(logIn.reply.payload, &offset, &logIn.fullName);
  (void)ReadPayloadText(logIn.reply.payload, &offset, &logIn.serverName);
  // A refused log-in leaves the ids of an earlier accepted one in place.
  if (logIn.result == 0) {
    m_userId = logIn.userId;
    m_headerUserId = logIn.userId;
  }
  return logIn;
}

// Neither stored id is cleared, so requests sent afterwards still carry the header user id they
// had before.
int32_t CTestClient::LogOut(int64_t userId) {
  CTestReply reply;
  const bool replied = Send(kLogOutType, -1, CTestPayload().Int64(userId == -1 ? m_userId : userId).Bytes(), &reply);
  return StatusOf(replied, reply);
}

bool CTestClient::GetGlobalOptions(CTestReply* reply) { return Send(kGlobalOptionsType, -1, {}, reply); }

int32_t CTestClient::ChangePassword(const std::string& newPassword) {
  CTestReply reply;
  // The payload names no user; the header user id is the only one this request carries.
  const bool replied = Send(kChangePasswordType, -1, CTestPayload().Int64(0).Text(newPassword).Bytes(), &reply);
  return StatusOf(replied, reply);
}

bool CTestClient::ListDatabases(std::vector<int64_t>* ids) {
  ids->clear();
  CTestReply reply;
  if (!Send(kListDatabasesType, -1, {}, &reply) || reply.Type() != kListDatabasesReplyType ||
      reply.payload.size() < 4) {
    return false;
  }
  const int32_t count = reply.Int32At(0);
  // The sign is tested before the cast, which would make a negative count huge. A count of 2 needs
  // 4 + 16 = 20 bytes, with the ids at 4 and 12.
  if (count < 0 || reply.payload.size() < 4 + 8 * static_cast<size_t>(count)) return false;
  for (int32_t i = 0; i < count; ++i) ids->push_back(reply.Int64At(4 + 8 * static_cast<size_t>(i)));
  return true;
}

std::vector<uint8_t> CTestClient::CreateProjectPayload(int64_t parentId, const std::string& name) {
  constexpr size_t kRecordSize = 118;
  CTestPayload payload;
  payload.Int64(parentId);
  for (size_t i = 0; i < kRecordSize; ++i) payload.Byte(0);
  payload.Text(name).Text("");
  // The parent id and the record take 8 + 118 = 126 bytes, where the name begins. With a name of 3
  // bytes the final size is 142 + 3 + 18 = 163.
  std::vector<uint8_t> bytes = payload.Bytes();
  // Each text keeps its reserved room after it.
  bytes.resize(142 + name.size() + 9 + 9, 0);
  return bytes;
}

int32_t CTestClient::CreateProject(int64_t databaseId, int64_t parentId, const std::string& name, int64_t* newId) {
  if (newId != nullptr) *newId = -1;
  CTestReply reply;
  if (!Send(kCreateProjectType, databaseId, CreateProjectPayload(parentId, name), &reply) ||
      reply.Type() != kCreateProjectReplyType || reply.payload.size() < 12) {
    return -1;
  }
  // The id is handed over whatever the result says, so a caller must look at the result before
  // using it.
  if (newId != nullptr) *newId = reply.Int64At(0);
  return reply.Int32At(8);
}

bool CTestClient::Send(int32_t type, int64_t databaseId, const std::vector<uint8_t>& payload, CTestReply* reply,
                       bool encoded) {
  return m_connection.Exchange(type, databaseId, m_headerUserId, payload, reply, encoded);
}
