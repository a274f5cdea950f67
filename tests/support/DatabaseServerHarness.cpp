/*
 * Runs database servers inside the test process, on copies of one fixture database, and talks to
 * them over loopback sockets. A client builds a frame and sends it; the listener's connection
 * hands it to the router, which picks the database by the id in the header; that database runs the
 * handler a test installed, or its base class's own. The reply is copied into a CTestReply, which
 * outlives the transaction's context. The harness has to be started before databases are added,
 * and its teardown removes the connections before the databases they queue to.
 */
#include "support/DatabaseServerHarness.h"

#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "dataserver/DataServerAccessLevel.h"
#include "foundation/EntityNameRule.h"
#include "dataserver/DataServerReplyFrame.h"
#include "dataserver/DataServerRequestReader.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBProjectRecord.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocket.h"
#include "transport/CommSocketClient.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionRouter.h"

namespace {

constexpr const char* kUserFileName = "QVDataServerUserData.cfg";

// The fixture database, built once into a folder of its own and closed, so
// that its files can be copied.
struct FixtureMaster {
  CTemporaryFolder folder{"ds-fixture"};
  CStandardFixtureDatabase fixture;
  bool built = false;
  std::string problem;

  // The database is closed before the constructor returns, so copies are made from files no longer
  // in use. A failed close counts as a failed build, even when Create succeeded.
  FixtureMaster() {
    CCoreDBDataManager database;
    built = fixture.Create(database, folder.GetPath(), &problem);
    if (!database.CloseDatabase()) {
      built = false;
      problem += " (close)";
    }
  }
};

// The function-local static builds the fixture on the first call and keeps it for the rest of the
// process; later calls, also from other threads, get the same object.
FixtureMaster& Master() {
  static FixtureMaster master;
  return master;
}

}  // namespace

// --- CTestDatabaseInterface -----------------------------------------------------------------

CTestDatabaseInterface::CTestDatabaseInterface(std::unique_ptr<CDataServerDatabaseFlushTimer> flushTimer)
    : CDataServerDatabaseInterface(std::move(flushTimer)) {}

// The shutdown has to happen here: by the time the base destructor runs, m_handlers is gone and
// virtual calls no longer reach this class's RunHandler.
CTestDatabaseInterface::~CTestDatabaseInterface() { ShutDownDatabase(); }

void CTestDatabaseInterface::InstallHandler(EDataServerDatabaseHandler slot, Handler handler) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_handlers.at(static_cast<size_t>(slot)) = std::move(handler);
}

void CTestDatabaseInterface::InstallHandlerInEverySlot(const Handler& handler) {
  std::lock_guard<std::mutex> guard(m_mutex);
  for (Handler& slotHandler : m_handlers) {
    slotHandler = handler;
  }
}

// Copies the handler under the lock and calls it after the lock is released. A handler that
// blocks, such as Gate's, therefore does not stop a test from installing another one meanwhile. An
// empty slot falls through to the base class.
bool CTestDatabaseInterface::RunHandler(EDataServerDatabaseHandler slot, CCommTransactionContext* context) {
  Handler handler;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    handler = m_handlers.at(static_cast<size_t>(slot));
  }
  return handler ? handler(*this, context) : CDataServerDatabaseInterface::RunHandler(slot, context);
}

// --- CTestDatabaseHandlers ----------------------------------------------------------------------

CTestDatabaseInterface::Handler CTestDatabaseHandlers::Echo() {
  return [](CTestDatabaseInterface& database, CCommTransactionContext* context) {
    const int32_t type = GetFrameInt32(context->GetRequest(), kFrameOffsetType);
    CDataServerRequestReader reader = CDataServerRequestReader::ForRequest(context->GetRequest(),
                                                                           context->GetRequestLength());
    int64_t first = 0;
    CCoreString text;
    int32_t second = 0;
    const bool read = reader.ReadInt64(&first) && reader.ReadString(&text) && reader.ReadInt32(&second);
    const CCoreString answered = read ? text : CCoreString();
    CDataServerReplyFrame reply;
    if (!reply.Allocate(context, type + 1, 16 + CDataServerReplyFrame::GetTextSize(answered))) {
      return false;
    }
    const bool written = reply.WriteInt32(read ? 0 : 1) && reply.WriteInt64(read ? first : -1) &&
                         reply.WriteInt32(read ? second : 0) && reply.WriteText(answered);
    return written && database.SendReplyTransaction(context, reply);
  };
}

CTestDatabaseInterface::Handler CTestDatabaseHandlers::CreateProject() {
  return [](CTestDatabaseInterface& database, CCommTransactionContext* context) {
    const uint8_t* request = context->GetRequest();
    const int32_t type = GetFrameInt32(request, kFrameOffsetType);
    const int64_t userId = GetFrameInt64(request, kFrameOffsetUserId);
    CDataServerReplyFrame reply;
    // The 12 bytes are a result (4) and a project id (8), filled in as failure, 1 and -1, before
    // anything is checked. Later exits can send the frame as it stands, and the other outcomes
    // rewind with Seek(0) and overwrite it.
    if (!reply.Allocate(context, type + 1, 12) || !reply.WriteInt32(1) || !reply.WriteInt64(-1)) {
      return false;
    }
    CDataServerRequestReader reader = CDataServerRequestReader::ForRequest(request, context->GetRequestLength());
    int64_t parentId = 0;
    CCoreString name;
    if (!reader.ReadInt64(&parentId) || !reader.ReadString(&name)) {
      return database.SendReplyTransaction(context, reply);
    }
    // A project without a parent needs only the right to write the database; one below a parent
    // needs the right for that parent as well.
    const bool allowed = parentId == kNoneId ? database.CanWriteDatabase(userId)
                                             : database.CanWriteDatabaseAndProject(userId, parentId);
    if (!allowed) {
      // Only the result is overwritten, so the id stays -1 beside result 2.
      return reply.Seek(0) && reply.WriteInt32(2) && database.SendReplyTransaction(context, reply);
    }
    // KeepFailureReply is called while the frame still holds 1 and -1, and before the project is
    // created; when it returns false, nothing is created.
    if (!CEntityNameRule::IsValidNewName(name) || !reply.KeepFailureReply()) {
      return database.SendReplyTransaction(context, reply);
    }
    CCoreDBProjectRecord record;
    const int64_t id = database.GetDataManager().CreateProject(parentId, &record, name, CCoreString(), userId);
    if (id == kNoneId) {
      return database.SendReplyTransaction(context, reply);
    }
    return reply.Seek(0) && reply.WriteInt32(0) && reply.WriteInt64(id) && database.SendChangeReply(context, reply);
  };
}

// The handler keeps references to both events, so they have to outlive every request that runs it.
// It sets entered, then holds its thread without a time limit until release is set, and only then
// answers with a status.
CTestDatabaseInterface::Handler CTestDatabaseHandlers::Gate(CPlatformEvent& entered, CPlatformEvent& release) {
  return [&entered, &release](CTestDatabaseInterface& /*database*/, CCommTransactionContext* context) {
    entered.Set();
    (void)release.Wait(kPlatformInfinite);
    return CDataServerReplyFrame::SendStatus(context, true);
  };
}

// --- CTestPayload -----------------------------------------------------------------------------

CTestPayload& CTestPayload::Int32(int32_t value) {
  // Shifting the unsigned copy gives the low byte first for negative values too: 258 becomes 02 01
  // 00 00, and -1 becomes four FF bytes.
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) {
    m_bytes.push_back(static_cast<uint8_t>(bits >> shift));
  }
  return *this;
}

CTestPayload& CTestPayload::Int64(int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  return Int32(static_cast<int32_t>(static_cast<uint32_t>(bits))).Int32(static_cast<int32_t>(bits >> 32));
}

CTestPayload& CTestPayload::Byte(uint8_t value) {
  m_bytes.push_back(value);
  return *this;
}

// Writes the length without the terminator, a zero byte for narrow text, the characters and three
// zeros. "DB" takes 4 + 1 + 2 + 3 = 10 bytes.
CTestPayload& CTestPayload::Text(const std::string& narrow) {
  Int32(static_cast<int32_t>(narrow.size())).Byte(0);
  m_bytes.insert(m_bytes.end(), narrow.begin(), narrow.end());
  // The terminator, then zero up to the record span, 8 + n.
  return Byte(0).Byte(0).Byte(0);
}

CTestPayload& CTestPayload::WideText(const std::u16string& wide) {
  // The length counts 16-bit units, not bytes, and the flag byte is 1. Each unit goes low byte
  // first, so a single unit also makes a record of 10 bytes.
  Int32(static_cast<int32_t>(wide.size())).Byte(1);
  for (const char16_t unit : wide) {
    Byte(static_cast<uint8_t>(unit)).Byte(static_cast<uint8_t>(unit >> 8));
  }
  // The terminator, then zero up to the record span, 8 + 2n.
  return Byte(0).Byte(0).Byte(0);
}

std::vector<uint8_t> CheckInTestPayload(int64_t projectId, int64_t fileId, const std::vector<uint8_t>& contents,
                                        const std::string& comment) {
  std::vector<uint8_t> bytes = CTestPayload()
                                   .Int64(projectId)
                                   .Int64(fileId)
                                   .Int32(2)
                                   .Int64(0)
                                   .Int64(0)
                                   .Int64(0)
                                   .Int32(0)
                                   .Int32(static_cast<int32_t>(contents.size()))
                                   .Int32(static_cast<int32_t>(contents.size()))
                                   .Text(comment)
                                   .Bytes();
  // The fields before the comment take 56 bytes and its text record 8 + n, so this adds 11 zero
  // bytes and the contents begin at 75 + n. With a 5-character comment that is 56 + 13 = 69 bytes,
  // filled up to 80.
  bytes.resize(66 + comment.size() + 9, 0);
  bytes.insert(bytes.end(), contents.begin(), contents.end());
  return bytes;
}

// --- CTestReply -------------------------------------------------------------------------------

int32_t CTestReply::Type() const { return frame.size() >= kCommFrameHeaderSize ? GetFrameInt32(frame.data(), kFrameOffsetType) : 0; }

int64_t CTestReply::TransactionId() const {
  return frame.size() >= kCommFrameHeaderSize ? GetFrameInt64(frame.data(), kFrameOffsetTransactionId) : 0;
}

int64_t CTestReply::DatabaseId() const {
  return frame.size() >= kCommFrameHeaderSize ? GetFrameInt64(frame.data(), kFrameOffsetDatabaseId) : 0;
}

int64_t CTestReply::UserId() const {
  return frame.size() >= kCommFrameHeaderSize ? GetFrameInt64(frame.data(), kFrameOffsetUserId) : 0;
}

bool CTestReply::IsReply() const { return frame.size() >= kCommFrameHeaderSize && frame[kFrameOffsetReply] != 0; }

// Drops the previous reply first, so a null or empty one leaves both vectors empty and the
// accessors return 0 or false.
void CTestReply::Assign(const uint8_t* received, int32_t length) {
  frame.clear();
  payload.clear();
  if (received == nullptr || length <= 0) {
    return;
  }
  frame.assign(received, received + length);
  CDataServerRequestReader payloadReader = CDataServerRequestReader::ForRequest(received, length);
  const uint8_t* bytes = nullptr;
  if (payloadReader.ReadBytes(payloadReader.GetSize(), &bytes) && bytes != nullptr) {
    payload.assign(bytes, bytes + payloadReader.GetSize());
  }
}

// Zero can mean a stored zero or a payload too short for the read. In a 12-byte payload, offset 8
// is the last that yields a value here, and offset 4 the last for Int64At.
int32_t CTestReply::Int32At(size_t offset) const {
  return offset + 4 <= payload.size() ? GetFrameInt32(payload.data(), static_cast<int32_t>(offset)) : 0;
}

int64_t CTestReply::Int64At(size_t offset) const {
  return offset + 8 <= payload.size() ? GetFrameInt64(payload.data(), static_cast<int32_t>(offset)) : 0;
}

// --- CDatabaseServerHarness -------------------------------------------------------------------

// Queues each request on the database its header names, on the receiving
// connection's thread; it has no thread of its own.
class CDatabaseServerHarness::Router : public CCommTransactionRouter {
 public:
  explicit Router(CCommTransactionContextManager& manager) { SetContextManager(&manager); }
  ~Router() override { Shutdown(); }

  void Add(CDataServerDatabaseInterface* database) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_databases.push_back(database);
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_databases.clear();
  }

  // Looks the database up under the lock but queues after releasing it, so the databases have to
  // live until the connections that call this are gone. An id that no database has is answered as
  // not handled; a missing context or request returns false.
  [[nodiscard]] bool QueueContext(CCommTransactionContext* context) override {
    if (context == nullptr || context->GetRequest() == nullptr) {
      return false;
    }
    const int64_t databaseId = GetFrameInt64(context->GetRequest(), kFrameOffsetDatabaseId);
    CDataServerDatabaseInterface* target = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      for (CDataServerDatabaseInterface* database : m_databases) {
        if (database->GetDatabaseId() == databaseId) {
          target = database;
          break;
        }
      }
    }
    if (target == nullptr) {
      return context->ReplyNotHandled();
    }
    return target->QueueContext(context);
  }

 private:
  std::mutex m_mutex;
  // Borrowed pointers; the harness owns the databases and calls Clear before destroying them.
  std::vector<CDataServerDatabaseInterface*> m_databases;
};

class CDatabaseServerHarness::Listener : public CCommSocket {
 public:
  ~Listener() override { ShutdownSocket(); }
};

CDatabaseServerHarness::CDatabaseServerHarness() = default;

CDatabaseServerHarness::~CDatabaseServerHarness() {
  // The connections queue to the databases and use the manager.
  m_listener.reset();
  // The router is null when Start was not called or failed early. It forgets its pointers before
  // the databases they point to are destroyed.
  if (m_router != nullptr) {
    m_router->Clear();
  }
  m_databases.clear();
  m_router.reset();
  m_manager.Stop();
}

bool CDatabaseServerHarness::Start() {
  m_server.SetDataFolder(m_dataFolder.GetPathString());
  if (!m_server.GetUserManager().SetUserDataFileName(CCoreString(kUserFileName)) || !m_manager.Start()) {
    return false;
  }
  m_router = std::make_unique<Router>(m_manager);
  m_listener = std::make_unique<Listener>();
  if (m_listener->SetContextManager(&m_manager) < 0) {
    return false;
  }
  // Set before Listen, so that the first connection already finds a router. Port 0 lets the system
  // choose a free port, which GetPort then reports.
  m_listener->SetIncomingRouter(m_router.get());
  return m_listener->Listen(0, CCoreString("127.0.0.1"));
}

int32_t CDatabaseServerHarness::GetPort() const { return m_listener != nullptr ? m_listener->GetLocalPort() : 0; }

const CStandardFixtureDatabase& CDatabaseServerHarness::GetFixture() { return Master().fixture; }

bool CDatabaseServerHarness::CopyFixture(const std::string& folder, std::string* problem) {
  FixtureMaster& master = Master();
  if (!master.built) {
    *problem = "the fixture database was not built: " + master.problem;
    return false;
  }
  std::error_code error;
  // The error_code overload reports a failed copy through problem instead of throwing.
  std::filesystem::copy(master.folder.GetPath(), folder,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                        error);
  if (error) {
    *problem = "cannot copy the fixture database: " + error.message();
    return false;
  }
  return true;
}

// Needs a successful Start, since it uses the router. The harness keeps ownership of the returned
// database; null means failure, with the reason in problem.
CTestDatabaseInterface* CDatabaseServerHarness::AddFixtureDatabase(
    std::string* problem, std::unique_ptr<CDataServerDatabaseFlushTimer> flushTimer) {
  auto folder = std::make_unique<CTemporaryFolder>("ds-database");
  if (!CopyFixture(folder->GetPath(), problem)) {
    return nullptr;
  }
  auto database = std::make_unique<CTestDatabaseInterface>(std::move(flushTimer));
  database->SetServer(&m_server);
  database->SetContextManager(&m_manager);
  database->SetDatabasePath(folder->GetPathString());
  if (!database->OpenExistingDatabase()) {
    *problem = "the copy of the fixture database does not open";
    return nullptr;
  }
  // Every copy carries the fixture's id; the router tells them apart by id.
  std::set<int64_t> taken;
  for (const auto& other : m_databases) {
    taken.insert(other->GetDatabaseId());
  }
  // Assigns at least one new id, then repeats while another database here has it: with 5 and 9
  // taken, a new 9 is dropped and the next one tried.
  do {
    if (!database->AssignNewDatabaseId()) {
      *problem = "no new database id";
      return nullptr;
    }
  } while (taken.count(database->GetDatabaseId()) != 0);
  if (!database->Start()) {
    *problem = "the database's threads do not start";
    return nullptr;
  }
  CTestDatabaseInterface* added = database.get();
  // Added only after its threads have started, so no request is routed to it earlier. The folder
  // and the database are stored together, which keeps their indexes equal for GetDatabaseFolder.
  m_router->Add(added);
  m_folders.push_back(std::move(folder));
  m_databases.push_back(std::move(database));
  return added;
}

const std::string& CDatabaseServerHarness::GetDatabaseFolder(size_t index) const {
  return m_folders.at(index)->GetPath();
}

// --- CDatabaseTestClient ----------------------------------------------------------------------

CDatabaseTestClient::CDatabaseTestClient() : m_socket(std::make_unique<CCommSocketClient>()) {}

CDatabaseTestClient::~CDatabaseTestClient() {
  // The socket uses the context manager, so it goes first.
  m_socket.reset();
  m_manager.Stop();
}

bool CDatabaseTestClient::Connect(int32_t port) {
  // The manager is started and attached only while the socket has none, so a later Connect on the
  // same client skips this step.
  if (m_socket->GetContextManager() == nullptr && (!m_manager.Start() || m_socket->SetContextManager(&m_manager) < 0)) {
    return false;
  }
  return m_socket->Connect(CCoreString("127.0.0.1"), port) && m_socket->IsAuthenticated();
}

bool CDatabaseTestClient::Exchange(int32_t type, int64_t databaseId, int64_t userId,
                                   const std::vector<uint8_t>& payload, CTestReply* reply, bool encoded) {
  return ExchangeOver(m_manager, *m_socket, type, databaseId, userId, payload, reply, encoded);
}

bool CDatabaseTestClient::ExchangeOver(CCommTransactionContextManager& manager, CCommFrameSender& socket,
                                       int32_t type, int64_t databaseId, int64_t userId,
                                       const std::vector<uint8_t>& payload, CTestReply* reply, bool encoded) {
  *reply = CTestReply();
  const auto size = static_cast<int32_t>(payload.size());
  uint8_t* frame = manager.AllocateFrame(kCommFrameHeaderSize + size, userId, databaseId);
  if (frame == nullptr) {
    return false;
  }
  SetFrameInt32(frame, kFrameOffsetType, type);
  // Only marks the header; the payload is copied in as given.
  frame[kFrameOffsetEncrypt] = encoded ? 1 : 0;
  if (size > 0) {
    std::copy(payload.begin(), payload.end(), frame + kCommFrameHeaderSize);
  }
  CCommTransactionContext* context = nullptr;
  if (!socket.SendRequestAndWait(frame, &context)) {
    return false;
  }
  // Assign copies the bytes, which has to happen before ReleaseContext gives the context back. The
  // request's own id is kept so that a test can compare it with the id in the reply's header.
  reply->Assign(context->GetReply(), context->GetReplyLength());
  reply->requestTransactionId = context->GetTransactionId();
  socket.ReleaseContext(context);
  return true;
}
