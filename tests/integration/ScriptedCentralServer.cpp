/*
 * Gives a scripted peer the answers of a central server. The constructor registers them all:
 * requests 9 and 25 go to methods that build each reply from the request, while the log-out and
 * options answers are fixed once. A test may change the proof or the users while requests arrive,
 * since the setters and the answering methods touch that state only under m_mutex; a change shows
 * in the next answer built.
 */
#include "integration/ScriptedCentralServer.h"

#include <utility>
#include <vector>

#include "dataserver/linkproof/CommLinkProof.h"
#include "integration/TestPayloadText.h"
#include "transport/CommSocketCentralServer.h"
#include "transport/TransactionTypes.h"

namespace {

constexpr const char* kReplyProofLabel = "central";

}  // namespace

CScriptedCentralServer::CScriptedCentralServer(std::string secret)
    : m_secret(std::move(secret)), m_peer(CCommSocketCentralServer::kConnectionClass) {
  m_peer.AnswerBy(9, [this](const CScriptedRequest& request) { return std::optional(AnswerLogIn(request)); });
  m_peer.AnswerBy(25, [this](const CScriptedRequest& request) { return std::optional(AnswerUserLogIn(request)); });
  m_peer.AnswerStatus(ToWire(ETransactionType::kUserLogOut), 1);
  // Six bytes and two int32 values put the options text at offset 6 + 8 = 14.
  CTestPayload options;
  for (int i = 0; i < 6; ++i) options.Byte(0);
  m_peer.Answer(ToWire(ETransactionType::kGetGlobalOptions),
                {ToWire(ETransactionType::kGetGlobalOptionsReply),
                 options.Int32(0).Int32(0).Text(kGlobalOptionsText).Text("").Bytes()});
}

std::string CScriptedCentralServer::GetAddress() const { return "127.0.0.1:" + std::to_string(GetPort()); }

void CScriptedCentralServer::SetProof(EScriptedProof proof) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_proof = proof;
}

void CScriptedCentralServer::AddUser(const std::string& name, const std::string& password, int64_t id,
                                     const std::string& fullName) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_users[name] = User{password, id, fullName};
}

CScriptedAnswer CScriptedCentralServer::AnswerLogIn(const CScriptedRequest& request) {
  size_t offset = 0;
  std::string name;
  std::string challenge;
  (void)ReadPayloadText(request.frame.payload, &offset, &name);
  (void)ReadPayloadText(request.frame.payload, &offset, &challenge);
  EScriptedProof how = EScriptedProof::kRight;
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    how = m_proof;
  }
  std::string proof = CCommLinkProof::MakeReplyProof(m_secret, kReplyProofLabel, challenge);
  // The new character differs from the old one in every case: 0 becomes 1, anything else becomes
  // 0. The length stays, so only the value of the proof is wrong.
  if (how == EScriptedProof::kWrong) proof[0] = proof[0] == '0' ? '1' : '0';
  CTestPayload reply;
  reply.Int32(0).Int32(kConnectionPointId).Int32(0).Text(kGlobalOptionsText);
  if (how != EScriptedProof::kNone) reply.Text(proof);
  return {10, reply.Bytes(), true};
}

CScriptedAnswer CScriptedCentralServer::AnswerUserLogIn(const CScriptedRequest& request) {
  // The name starts after the first four bytes, which are not looked at here.
  size_t offset = 4;
  std::string name;
  std::string password;
  const bool read = ReadPayloadText(request.frame.payload, &offset, &name) &&
                    ReadPayloadText(request.frame.payload, &offset, &password);
  // Refusal is the default: an unreadable payload, an unknown name and a wrong password all leave
  // 2, id 0 and no full name.
  int32_t result = 2;
  int64_t id = 0;
  std::string fullName;
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_users.find(name);
    if (read && found != m_users.end() && found->second.password == password) {
      result = 0;
      id = found->second.id;
      fullName = found->second.fullName;
    }
  }
  CTestPayload reply;
  reply.Int32(result).Int64(id).Int32(0).Int32(0).Byte(0).Byte(0).Text(fullName);
  return {26, reply.Bytes(), true};
}
