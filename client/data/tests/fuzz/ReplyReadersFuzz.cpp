// Feeds the request layer's reply readers with replies of any content: a
// scripted connection point server in this process answers one request
// with the input, and the method reads it. Input: byte 0 selects the
// method, byte 1 the reply type (0 the expected one, 1 "not handled", 2 a
// status, 3 a value), the rest is the reply's payload. The readers must
// stay inside the payload whatever it holds; ASan reports any read or
// write outside it.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "client/data/ClientDataServerInterface.h"
#include "client/data/DataManager.h"
#include "support/DatabaseServerHarness.h"
#include "support/ScriptedPeer.h"
#include "support/TemporaryFolder.h"
#include "transport/CommSocketClient.h"
#include "transport/TransactionTypes.h"

namespace {

// Drives one request method per input through a real client connection. A World built on the first
// input starts the peer, logs a client in and lives on; each later input reuses that session. The
// entry point picks a row of the method table, scripts the input as the peer's answer to that
// row's request, and only then makes the call, so the bytes reach the reader by way of the
// connection. The session and the World's entities are shared by all inputs, so what must not leak
// from one input to the next is put back after the call.
constexpr int64_t kDatabase = 7;

// request is the key the input is scripted under, so it has to be the type that call really sends;
// request + 1 is taken as the expected reply type.
struct Method {
  int32_t request;
  std::function<void(CClientDataServerInterface&, const std::vector<uint8_t>&)> call;
};

struct World {
  CTemporaryFolder folder{"client-fuzz"};
  CScriptedPeer peer{CCommSocketClient::kConnectionClass};
  // Held by pointer so that it is constructed only after the constructor body has set
  // QV_USER_DATA_DIR and started the peer.
  std::unique_ptr<CDataManager> client;
  // These entities are handed to the calls by pointer and are not rebuilt between inputs.
  CProjectEntity project;
  CFileEntity file;
  CFileVersionEntity version;
  CLabelEntity label;
  bool ready = false;

  World() {
    ::setenv("QV_USER_DATA_DIR", folder.GetPath().c_str(), 1);
    // Leaves client null and ready false; the entry point checks ready before it touches client.
    if (!peer.Start()) return;
    // Both log-in answers have to be scripted before Connect and LogIn run at the end of this
    // constructor.
    peer.Answer(ToWire(ETransactionType::kUserLogIn),
                {ToWire(ETransactionType::kUserLogInReply),
                 CTestPayload().Int32(0).Int64(42).Int32(0).Text("Fuzz").Text("CP").Bytes()});
    peer.Answer(ToWire(ETransactionType::kGetGlobalOptions),
                {ToWire(ETransactionType::kGetGlobalOptionsReply),
                 CTestPayload().Int32(0).Int32(0).Int32(0).Int32(0).Text("").Text("").Bytes()});
    client = std::make_unique<CDataManager>();
    client->SetServerAddress("127.0.0.1");
    // The port is asked for after Start, from the running peer.
    client->SetServerPort(peer.GetPort());
    project.SetEntityId(100);
    file.SetEntityId(200);
    // The links point at sibling members, so a World must stay at one address.
    file.project = &project;
    version.file = &file;
    label.project = &project;
    // LogIn is tried only when Connect succeeded, and its result 0 counts as success.
    ready = client->Connect() && client->LogIn("fuzz", "fuzz") == 0;
  }
};

World& GetWorld() {
  // Kept to the end of the process: the peer's threads outlive any input.
  static World* world = new World();
  return *world;
}

// The lambdas keep a reference to w, so it must outlive the table. The order of rows is part of
// the input format: inserting or removing one makes saved inputs select other methods.
std::vector<Method> Methods(World& w) {
  return {
      {104, [](CClientDataServerInterface& s, auto&) { std::vector<int64_t> ids; s.ListDatabases(&ids); }},
      {108, [](CClientDataServerInterface& s, auto&) { (void)s.GetDatabaseRecord(kDatabase); }},
      {164, [](CClientDataServerInterface& s, auto&) {
         CCoreString a, b;
         s.GetUserNames(kDatabase, 1, &a, &b);
       }},
      {241, [](CClientDataServerInterface& s, auto&) {
         // The callback owns the user it receives and frees it on return.
         s.ListDatabaseUsers(kDatabase, [](std::unique_ptr<CClientDataDBUser>) { return true; });
       }},
      {282, [](CClientDataServerInterface& s, auto&) { (void)s.GetServerTime(kDatabase); }},
      {110, [&w](CClientDataServerInterface& s, auto&) {
         int64_t id = 0;
         s.CreateProject(kDatabase, -1, &w.project, &id);
       }},
      {112, [](CClientDataServerInterface& s, auto&) { std::vector<int64_t> ids; s.ListVisibleProjects(kDatabase, &ids); }},
      {114, [](CClientDataServerInterface& s, auto&) { CProjectEntity p; s.GetProject(kDatabase, 1, &p); }},
      {116, [](CClientDataServerInterface& s, auto&) {
         CClientDataProjectSubcomponentManager holder;
         s.GetProjectContents(kDatabase, 1, &holder);
       }},
      {118, [](CClientDataServerInterface& s, auto&) { std::vector<int64_t> ids; s.ListSubprojects(kDatabase, 1, &ids); }},
      {121, [](CClientDataServerInterface& s, auto&) { std::vector<int64_t> ids; s.ListProjectAncestors(kDatabase, 1, &ids); }},
      {129, [](CClientDataServerInterface& s, auto&) { (void)s.GetProjectTotals(kDatabase, 1); }},
      {137, [](CClientDataServerInterface& s, auto&) { int64_t out = 0; s.MoveProject(kDatabase, 1, 2, &out); }},
      {143, [](CClientDataServerInterface& s, auto&) { (void)s.GetProjectNameText(kDatabase, 1); }},
      {243, [](CClientDataServerInterface& s, auto&) {
         int32_t a = 0, b = 0;
         s.RenameProjectTreeNames(kDatabase, 1, "a", "b", 0, &a, &b);
       }},
      {307, [](CClientDataServerInterface& s, auto&) {
         std::vector<int64_t> ids;
         uint8_t out = 0;
         s.HideProject(kDatabase, 1, &ids, &out);
       }},
      {154, [&w](CClientDataServerInterface& s, auto&) { s.AddFile(kDatabase, &w.file); }},
      {139, [](CClientDataServerInterface& s, auto&) { uint8_t out = 0; s.MoveFile(kDatabase, 1, 2, &out); }},
      {174, [](CClientDataServerInterface& s, auto&) {
         s.GetFileRenameData(kDatabase, 1, 2, [](std::unique_ptr<CRenameDataEntity>) { return true; });
       }},
      {178, [](CClientDataServerInterface& s, auto&) { (void)s.GetFileModifiedTime(kDatabase, 1, 2); }},
      {180, [&w](CClientDataServerInterface& s, auto&) { s.ListFileVersions(kDatabase, &w.file); }},
      {176, [](CClientDataServerInterface& s, auto&) {
         std::vector<uint8_t> buffer(64);
         // Starts as the buffer's exact size, 64, so ASan catches a write even one byte past what
         // the call was told of.
         int32_t length = static_cast<int32_t>(buffer.size());
         s.GetVersionContent(kDatabase, 1, 2, buffer.data(), &length);
       }},
      {160, [&w](CClientDataServerInterface& s, auto&) { s.CheckInFile(kDatabase, &w.version, nullptr, 0); }},
      {182, [&w](CClientDataServerInterface& s, auto&) { s.CheckOutFile(kDatabase, &w.file); }},
      {198, [&w](CClientDataServerInterface& s, auto&) {
         CClientDataFileModificationTimestamps holder;
         s.ListProjectFiles(kDatabase, &w.project, &holder);
       }},
      {200, [&w](CClientDataServerInterface& s, auto&) {
         CClientDataProjectCheckOutAllFiles holder;
         s.CheckOutProject(kDatabase, &w.project, "*.*", &holder);
       }},
      {202, [&w](CClientDataServerInterface& s, auto&) {
         CClientDataProjectUndoCheckOut holder;
         s.UndoCheckOutProject(kDatabase, &w.project, &holder);
       }},
      {145, [&w](CClientDataServerInterface& s, auto&) { s.CreateLabel(kDatabase, &w.label, 0, 0, 0, 0); }},
      {147, [](CClientDataServerInterface& s, auto&) { std::vector<int64_t> ids; s.ListLabels(kDatabase, 1, &ids); }},
      {185, [&w](CClientDataServerInterface& s, auto&) {
         CCreateBranchParameters branch;
         branch.sourceProject = &w.project;
         branch.branchLabel = &w.label;
         s.CreateBranch(kDatabase, &branch);
       }},
      {100, [](CClientDataServerInterface& s, auto&) { s.GetGlobalOptions(); }},
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two selector bytes are required; an input of exactly two gives an empty payload.
  if (size < 2) return 0;
  World& world = GetWorld();
  if (!world.ready) std::abort();
  static const std::vector<Method> methods = Methods(world);
  // The modulo makes every byte value usable: with 31 rows, byte 32 selects row 1, request 108.
  const Method& method = methods[data[0] % methods.size()];
  // For request 176, byte 1 = 0 gives reply type 177, and byte 1 = 5 gives 5 % 4 = 1, so type 6.
  const int32_t replyTypes[] = {method.request + 1, 6, 7, 8};
  const int32_t replyType = replyTypes[data[1] % 4];
  std::vector<uint8_t> payload(data + 2, data + size);
  world.peer.Answer(method.request, {replyType, payload});
  // Request 108 gets a second scripted answer with the same payload. That one keeps its expected
  // reply type whatever byte 1 says.
  if (method.request == 108)
    world.peer.Answer(ToWire(ETransactionType::kGetDatabaseDetails),
                      {ToWire(ETransactionType::kGetDatabaseDetailsReply), payload});
  CClientDataServerInterface& server = world.client->GetServerInterface();
  // No row reads the payload argument; the input arrives through the peer's answer.
  method.call(server, payload);
  // Nearly every row uses the same database number, so a block left by one input would carry over
  // to later ones.
  server.ClearBlockedDatabases();
  // The log-in's own answers stay as they were for the next input.
  if (method.request == 100) {
    // Must stay the same payload as the one World's constructor scripts for this request.
    world.peer.Answer(ToWire(ETransactionType::kGetGlobalOptions),
                      {ToWire(ETransactionType::kGetGlobalOptionsReply),
                       CTestPayload().Int32(0).Int32(0).Int32(0).Int32(0).Text("").Text("").Bytes()});
  }
  return 0;
}
