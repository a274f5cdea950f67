/*
 * Checks that a server on the loopback address can be used: reads the first user from a
 * credentials text file, logs in, asks for the database list and logs out. CheckReach runs the
 * three exchanges in that order through one CReachSession, and stops at the first that fails. The
 * order is fixed because the log-in reply supplies the user id that the later requests carry.
 * CReachSession holds the context manager, router and socket together and takes them down when it
 * goes out of scope, on early returns too.
 */
#include "devsetup/DevSetupReachCheck.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocketClient.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/CommTransactionRouter.h"

namespace {

// The server's own requests are not the check's to answer.
class CDroppingRouter : public CCommTransactionRouter {
 public:
  // Shutdown runs while this object is still whole. In a CReachSession it is the second call,
  // after the one in the session's destructor.
  ~CDroppingRouter() override { Shutdown(); }
};

class CCheckSocket : public CCommSocketClient {
 public:
  ~CCheckSocket() override { ShutdownSocket(); }
};

// The reply's payload as the server sent it; empty when there is none.
std::vector<uint8_t> ReplyPayload(const CCommTransactionContext& context) {
  const uint8_t* frame = context.GetReply();
  const int32_t length = context.GetReplyLength();
  const int32_t size = GetFrameSentPayloadLength(frame, length);
  // Zero or a negative size gives an empty vector, so callers check the size before they read a
  // field.
  if (size <= 0) return {};
  // A copy, because Exchange releases the context that holds the frame.
  return std::vector<uint8_t>(frame + kCommFrameHeaderSize, frame + kCommFrameHeaderSize + size);
}

class CReachSession {
 public:
  bool Connect(int32_t port) {
    // The manager must run before the socket and the router are given a pointer to it.
    if (!m_manager.Start() || m_socket.SetContextManager(&m_manager) < 0) return false;
    m_router.SetContextManager(&m_manager);
    m_socket.SetIncomingRouter(&m_router);
    // A peer that takes the connection but does not complete the authentication counts as
    // unreachable.
    return m_socket.Connect(CCoreString("127.0.0.1"), port) && m_socket.IsAuthenticated();
  }
  // Sends type with payload under the header's user id; the reply's type
  // and payload. False when no reply came.
  bool Exchange(int32_t type, int64_t userId, const std::vector<uint8_t>& payload, int32_t* replyType,
                std::vector<uint8_t>* reply) {
    uint8_t* frame = m_manager.AllocateFrame(kCommFrameHeaderSize + static_cast<int32_t>(payload.size()), userId, -1);
    if (frame == nullptr) return false;
    SetFrameInt32(frame, kFrameOffsetType, type);
    // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes;
    // the database list request has no payload.
    if (!payload.empty()) std::memcpy(frame + kCommFrameHeaderSize, payload.data(), payload.size());
    CCommTransactionContext* context = nullptr;
    // On false neither output is written, so the caller must test the result before it looks at
    // them.
    if (!m_socket.SendRequestAndWait(frame, &context)) return false;
    *replyType = GetFrameInt32(context->GetReply(), kFrameOffsetType);
    *reply = ReplyPayload(*context);
    // Released last, since the type and payload above are read through the context.
    m_manager.ReleaseContext(context);
    return true;
  }
  ~CReachSession() {
    // Teardown goes from the connection inwards: the socket is closed and detached and the router
    // shut down before the manager they share stops. This also runs after a failed Connect.
    m_socket.CloseSocket();
    (void)m_socket.SetContextManager(nullptr);
    m_router.Shutdown();
    m_manager.Stop();
  }

 private:
  // Declared first and so destroyed last: the router and the socket hold pointers to it.
  CCommTransactionContextManager m_manager;
  CDroppingRouter m_router;
  CCheckSocket m_socket;
};

// Appends one text field of 8 bytes plus the text. The buffer is one byte longer during the write
// and is cut back afterwards, so that the next field starts right behind the text: "anna" grows
// the payload by 13 bytes and keeps 12.
void PutText(std::vector<uint8_t>* payload, const std::string& text) {
  const size_t at = payload->size();
  payload->resize(at + 9 + text.size(), 0);
  CVLStringManager writer;
  if (writer.SetBuffer(payload->data() + at)) (void)writer.WriteString(CCoreString(text.c_str()));
  payload->resize(at + 8 + text.size());
}

}  // namespace

EDevSetupOutcome CheckReach(const std::string& credentialsPath, int32_t port, std::string* report,
                            std::string* problem) {
  report->clear();
  problem->clear();
  std::ifstream file(credentialsPath);
  std::string line;
  std::string name;
  std::string password;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string kind;
    if (fields >> kind && kind == "user" && fields >> name >> password) break;
    // A "user" line without a password has already set name; clearing it keeps such a line from
    // passing as a user. A file that cannot be opened also ends with an empty name.
    name.clear();
  }
  if (name.empty()) {
    *problem = credentialsPath + " names no user";
    return EDevSetupOutcome::kFailed;
  }
  CReachSession session;
  if (!session.Connect(port)) {
    *problem = "no connection to 127.0.0.1:" + std::to_string(port);
    return EDevSetupOutcome::kFailed;
  }
  // Log-in payload: four zero bytes, name, password, one zero byte. A 4-letter name with a
  // 16-letter password gives 4 + 12 + 24 + 1 = 41 bytes.
  std::vector<uint8_t> logIn(4, 0);
  PutText(&logIn, name);
  PutText(&logIn, password);
  logIn.resize(logIn.size() + 1, 0);
  int32_t type = 0;
  std::vector<uint8_t> reply;
  // There is no user id yet, hence -1. The reply needs 12 bytes, a 4-byte result that must be 0
  // and the 8-byte user id at offset 4; the size is tested before the result is read.
  if (!session.Exchange(25, -1, logIn, &type, &reply) || type != 27 || reply.size() < 12 ||
      GetFrameInt32(reply.data(), 0) != 0) {
    *problem = "the first user \"" + name + "\" could not log in";
    return EDevSetupOutcome::kFailed;
  }
  const int64_t userId = GetFrameInt64(reply.data(), 4);
  if (!session.Exchange(104, userId, {}, &type, &reply) || type != 105 || reply.size() < 4) {
    *problem = "the database list (104) did not come";
    return EDevSetupOutcome::kFailed;
  }
  const int32_t databases = GetFrameInt32(reply.data(), 0);
  // The user id goes out twice, in the frame header and as the 8-byte payload.
  std::vector<uint8_t> logOut(8, 0);
  SetFrameInt64(logOut.data(), 0, userId);
  if (!session.Exchange(28, userId, logOut, &type, &reply) || type != 7 || reply.empty() || reply[0] != 1) {
    *problem = "the log-out (28) was not confirmed";
    return EDevSetupOutcome::kFailed;
  }
  *report = "The first user \"" + name + "\" logged in through 127.0.0.1:" + std::to_string(port) + ", saw " +
            std::to_string(databases) + " database(s) and logged out.\n";
  // Without a database the outcome is kFailed although report is filled and problem stays empty.
  return databases > 0 ? EDevSetupOutcome::kNothingChanged : EDevSetupOutcome::kFailed;
}
