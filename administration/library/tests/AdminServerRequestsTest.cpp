/*
 * Drives the administrator interface's server, folder and database calls against the scripted peer
 * and checks both directions: the bytes of the request and the values taken from the reply. A test
 * logs in, scripts a reply for a transaction type, makes the call, and then looks at the recorded
 * frame or at the filled records. The reply has to be scripted before the call, because the call
 * itself waits for it. LogIn clears the peer's record, so later checks see only the requests made
 * after it. A context count of zero shows that finished calls, failed ones included, leave no
 * transaction context behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AdminScriptedFixture.h"
#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/library/AdminInterface.h"
#include "support/AdminRecordLists.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The two ids differ so that a request with the connection point and the data server swapped fails
// the payload comparison.
constexpr int32_t kCp = 3;
constexpr int32_t kDs = 5;
// Both halves are set and differ, 9 above and 7 below. An id cut to 32 bits or written with its
// halves exchanged would not compare equal.
constexpr int64_t kDb = 0x0000000900000007;

// The shared helpers under the short names of this file.
std::string Text(const CCoreString& text) { return AdminText(text); }
void DeleteRecords(CCoreList& list) { DeleteAdminRecords(list); }
std::vector<std::string> Texts(CCoreList& list) { return AdminTexts(list); }

class AdminServerRequestsTest : public AdminScriptedTest {};

// One request as it should look on the wire. total includes the 66 header bytes, while payload
// lists only the leading arguments; the test fills the rest up to total with zeros.
struct FrameCase {
  const char* name;
  int32_t type;
  int32_t replyType;
  std::function<void(CAdminInterface&)> call;
  size_t total;
  Bytes payload;
  // -1 where the header names no database. RemoveDatabase is such a case although its payload
  // carries the id, whereas EditDatabase, AnalyzeDatabaseIntegrity and GetDatabaseProperties carry
  // it in both places.
  int64_t headerDatabase;
};

// Only the request is judged here, so the calls' results are dropped. The totals follow from the
// arguments: 66 for the header, 4 for an id, 8 for a database id, and for a text its room plus 8.
// CreateDatabase has two ids and three texts, which gives 66 + 8 + 24 = 98 plus the three rooms.
TEST_F(AdminServerRequestsTest, EveryOperationBuildsItsFrame) {
  LogIn();
  const CCoreString name("Point");
  const CCoreString description("About it");
  const CCoreString host("host.local");
  const CCoreString path("a:\\Folder");
  const CCoreString newPath("a:\\Other");
  // Shared by the calls that fill a list, and captured by reference, so it has to outlive the
  // table of cases.
  CCoreList list;
  CAdminDataCPServerProperties cpProperties;
  CAdminDataDataServerProperties dsProperties;
  CAdminDataDatabaseProperties dbProperties;
  bool on = false;
  // Gives a new builder on each call, so that a case can append its own arguments behind the two
  // ids without touching another case.
  const auto cpDs = [] { return CTestPayload().Int32(kCp).Int32(kDs); };
  // A one-byte argument takes up two bytes: SetTimeSynchronization has 66 + 8 + 2 = 76, with the
  // flag first and a zero behind it. The same holds for GetServerDrives and for
  // AnalyzeDatabaseIntegrity, where 66 + 16 + 2 gives 84.
  const std::vector<FrameCase> cases = {
      {"35 GetCPServers", 35, 36, [&](CAdminInterface& a) { (void)a.GetCPServers(&list); }, 66, {}, -1},
      {"60 AddCPServer", 60, 61, [&](CAdminInterface& a) { (void)a.AddCPServer(name, description); },
       82U + Room("Point") + Room("About it"), CTestPayload().Text("Point").Text("About it").Bytes(), -1},
      {"62 RemoveCPServer", 62, 7, [&](CAdminInterface& a) { (void)a.RemoveCPServer(kCp); }, 70,
       CTestPayload().Int32(kCp).Bytes(), -1},
      {"63 EditCPServer", 63, 64, [&](CAdminInterface& a) { (void)a.EditCPServer(kCp, name, description); },
       86U + Room("Point") + Room("About it"), CTestPayload().Int32(kCp).Text("Point").Text("About it").Bytes(), -1},
      {"83 GetCPServerProperties", 83, 84, [&](CAdminInterface& a) { (void)a.GetCPServerProperties(kCp, &cpProperties); },
       70, CTestPayload().Int32(kCp).Bytes(), -1},
      {"37 GetDataServersAndDatabases", 37, 38,
       [&](CAdminInterface& a) { (void)a.GetDataServersAndDatabases(kCp, &list); }, 70,
       CTestPayload().Int32(kCp).Bytes(), -1},
      {"69 AddDataServer", 69, 70,
       [&](CAdminInterface& a) { (void)a.AddDataServer(kCp, host, 8200, name, description); },
       98U + Room("host.local") + Room("Point") + Room("About it"),
       CTestPayload().Int32(kCp).Int32(8200).Text("host.local").Text("Point").Text("About it").Bytes(), -1},
      {"71 EditDataServer", 71, 72, [&](CAdminInterface& a) { (void)a.EditDataServer(kCp, kDs, name, description); },
       90U + Room("Point") + Room("About it"), cpDs().Text("Point").Text("About it").Bytes(), -1},
      {"73 RemoveDataServer", 73, 7, [&](CAdminInterface& a) { (void)a.RemoveDataServer(kCp, kDs); }, 74,
       cpDs().Bytes(), -1},
      {"85 GetDataServerProperties", 85, 86,
       [&](CAdminInterface& a) { (void)a.GetDataServerProperties(kCp, kDs, &dsProperties); }, 74, cpDs().Bytes(), -1},
      {"81 GetTimeSynchronization", 81, 7, [&](CAdminInterface& a) { (void)a.GetTimeSynchronization(kCp, kDs); }, 74,
       cpDs().Bytes(), -1},
      {"81 GetTimeSynchronization told apart", 81, 7,
       [&](CAdminInterface& a) { (void)a.GetTimeSynchronization(kCp, kDs, &on); }, 74, cpDs().Bytes(), -1},
      {"82 SetTimeSynchronization", 82, 7, [&](CAdminInterface& a) { (void)a.SetTimeSynchronization(kCp, kDs, 1); },
       76, cpDs().Byte(1).Bytes(), -1},
      {"43 GetServerDrives", 43, 44, [&](CAdminInterface& a) { (void)a.GetServerDrives(kCp, kDs, 1, &list); }, 76,
       cpDs().Byte(1).Bytes(), -1},
      {"45 GetServerFolders", 45, 46, [&](CAdminInterface& a) { (void)a.GetServerFolders(kCp, kDs, path, &list); },
       82U + Room("a:\\Folder"), cpDs().Text("a:\\Folder").Bytes(), -1},
      {"47 GetServerFolderFiles", 47, 48,
       [&](CAdminInterface& a) { (void)a.GetServerFolderFiles(kCp, kDs, path, &list); }, 82U + Room("a:\\Folder"),
       cpDs().Text("a:\\Folder").Bytes(), -1},
      {"300 CheckServerFolder", 300, 7, [&](CAdminInterface& a) { (void)a.CheckServerFolder(kCp, kDs, path); },
       82U + Room("a:\\Folder"), cpDs().Text("a:\\Folder").Bytes(), -1},
      {"52 CreateServerFolder", 52, 7, [&](CAdminInterface& a) { (void)a.CreateServerFolder(kCp, kDs, path); },
       82U + Room("a:\\Folder"), cpDs().Text("a:\\Folder").Bytes(), -1},
      {"53 RenameServerFolder", 53, 7,
       [&](CAdminInterface& a) { (void)a.RenameServerFolder(kCp, kDs, path, newPath); },
       90U + Room("a:\\Folder") + Room("a:\\Other"), cpDs().Text("a:\\Folder").Text("a:\\Other").Bytes(), -1},
      {"54 DeleteServerFolder", 54, 7, [&](CAdminInterface& a) { (void)a.DeleteServerFolder(kCp, kDs, path); },
       82U + Room("a:\\Folder"), cpDs().Text("a:\\Folder").Bytes(), -1},
      {"74 CreateDatabase", 74, 7,
       [&](CAdminInterface& a) { (void)a.CreateDatabase(kCp, kDs, path, name, description); },
       98U + Room("a:\\Folder") + Room("Point") + Room("About it"),
       cpDs().Text("a:\\Folder").Text("Point").Text("About it").Bytes(), -1},
      {"75 OpenDatabase", 75, 7, [&](CAdminInterface& a) { (void)a.OpenDatabase(kCp, kDs, path); },
       82U + Room("a:\\Folder"), cpDs().Text("a:\\Folder").Bytes(), -1},
      {"76 RemoveDatabase", 76, 7, [&](CAdminInterface& a) { (void)a.RemoveDatabase(kCp, kDs, kDb); }, 82,
       cpDs().Int64(kDb).Bytes(), -1},
      {"77 EditDatabase", 77, 78, [&](CAdminInterface& a) { (void)a.EditDatabase(kCp, kDs, kDb, name, description); },
       98U + Room("Point") + Room("About it"), cpDs().Int64(kDb).Text("Point").Text("About it").Bytes(), kDb},
      {"79 AnalyzeDatabaseIntegrity", 79, 7,
       [&](CAdminInterface& a) { (void)a.AnalyzeDatabaseIntegrity(kCp, kDs, kDb, 1); }, 84,
       cpDs().Int64(kDb).Byte(1).Bytes(), kDb},
      {"87 GetDatabaseProperties", 87, 88,
       [&](CAdminInterface& a) { (void)a.GetDatabaseProperties(kCp, kDs, kDb, &dbProperties); }, 82,
       cpDs().Int64(kDb).Bytes(), kDb},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, OnlyRequest would also count the frames of the cases before and fail.
    m_peer.ClearRequests();
    // The reply has the type the call waits for and just four zero bytes. That reads as an empty
    // list or a status of 0 and is too short for the properties, but it ends the wait in each
    // case.
    m_peer.Answer(c.type, {c.replyType, CTestPayload().Int32(0).Bytes()});
    c.call(*m_admin);
    // The list is handed on to the next case, so whatever a call left in it goes first.
    DeleteRecords(list);
    const CScriptedRequest request = OnlyRequest();
    EXPECT_EQ(request.frame.Type(), c.type);
    EXPECT_EQ(request.frame.payload.size() + 66, c.total);
    Bytes expected = c.payload;
    // The size was compared above, so this only adds the zeros that the arguments leave open. The
    // comparison then also catches stray bytes in the unused part of a text's room.
    expected.resize(c.total - 66, 0);
    // Every argument at its offset and every other byte zero.
    EXPECT_EQ(request.frame.payload, expected);
    EXPECT_EQ(request.frame.DatabaseId(), c.headerDatabase);
    // Checked inside the loop, so that a context left behind is reported under the name of the
    // call that left it.
    EXPECT_EQ(m_manager->GetContextCount(), 0);
  }
}

// The default is not the same for each call: 4 for the two that add a server, 2 for the three that
// edit, and 0 for the others, where it stands for false or for a zero status. A caller sees no
// difference between a refused argument and a missing log-in.
TEST_F(AdminServerRequestsTest, GuardsSendNothingAndGiveTheDefault) {
  const CCoreString empty;
  const CCoreString text("x");
  const CCoreString path("a:\\x");
  CCoreList list;
  CAdminDataCPServerProperties cpProperties;
  // Starts as true so that a failing GetTimeSynchronization which still wrote its result would be
  // noticed after the loop.
  bool on = true;
  struct Case {
    const char* name;
    // One signature serves calls that return bool and calls that return a number. The bool ones
    // are wrapped in int32_t{}, which turns false into 0.
    std::function<int32_t(CAdminInterface&)> call;
    int32_t expected;
  };
  // Each entry has one empty text and is otherwise usable, so the result can be put down to that
  // text. RenameServerFolder appears twice because either of its two paths can be the empty one.
  const std::vector<Case> guards = {
      {"CreateServerFolder with an empty path", [&](CAdminInterface& a) { return a.CreateServerFolder(kCp, kDs, empty); }, 0},
      {"AddDataServer with an empty host", [&](CAdminInterface& a) { return a.AddDataServer(kCp, empty, 1, text, text); }, 4},
      {"AddCPServer with an empty name", [&](CAdminInterface& a) { return a.AddCPServer(empty, text); }, 4},
      {"EditDataServer with an empty display name", [&](CAdminInterface& a) { return a.EditDataServer(kCp, kDs, empty, text); }, 2},
      {"EditDatabase with an empty name", [&](CAdminInterface& a) { return a.EditDatabase(kCp, kDs, kDb, empty, text); }, 2},
      {"GetServerFolders with an empty path", [&](CAdminInterface& a) { return int32_t{a.GetServerFolders(kCp, kDs, empty, &list)}; }, 0},
      {"GetServerFolderFiles with an empty path", [&](CAdminInterface& a) { return int32_t{a.GetServerFolderFiles(kCp, kDs, empty, &list)}; }, 0},
      {"CheckServerFolder with an empty path", [&](CAdminInterface& a) { return a.CheckServerFolder(kCp, kDs, empty); }, 0},
      {"RenameServerFolder to an empty path", [&](CAdminInterface& a) { return a.RenameServerFolder(kCp, kDs, path, empty); }, 0},
      {"RenameServerFolder from an empty path", [&](CAdminInterface& a) { return a.RenameServerFolder(kCp, kDs, empty, path); }, 0},
      {"DeleteServerFolder with an empty path", [&](CAdminInterface& a) { return a.DeleteServerFolder(kCp, kDs, empty); }, 0},
      {"CreateDatabase in an empty folder", [&](CAdminInterface& a) { return a.CreateDatabase(kCp, kDs, empty, text, text); }, 0},
      {"OpenDatabase of an empty folder", [&](CAdminInterface& a) { return a.OpenDatabase(kCp, kDs, empty); }, 0},
  };
  // Before the log-in, every operation with valid arguments.
  const std::vector<Case> beforeLogIn = {
      {"GetCPServers", [&](CAdminInterface& a) { return int32_t{a.GetCPServers(&list)}; }, 0},
      {"AddCPServer", [&](CAdminInterface& a) { return a.AddCPServer(text, text); }, 4},
      {"RemoveCPServer", [&](CAdminInterface& a) { return a.RemoveCPServer(kCp); }, 0},
      {"EditCPServer", [&](CAdminInterface& a) { return a.EditCPServer(kCp, text, text); }, 2},
      {"GetCPServerProperties", [&](CAdminInterface& a) { return int32_t{a.GetCPServerProperties(kCp, &cpProperties)}; }, 0},
      {"GetDataServersAndDatabases", [&](CAdminInterface& a) { return int32_t{a.GetDataServersAndDatabases(kCp, &list)}; }, 0},
      {"AddDataServer", [&](CAdminInterface& a) { return a.AddDataServer(kCp, text, 1, text, text); }, 4},
      {"EditDataServer", [&](CAdminInterface& a) { return a.EditDataServer(kCp, kDs, text, text); }, 2},
      {"RemoveDataServer", [&](CAdminInterface& a) { return a.RemoveDataServer(kCp, kDs); }, 0},
      {"GetTimeSynchronization", [&](CAdminInterface& a) { return a.GetTimeSynchronization(kCp, kDs); }, 0},
      {"GetTimeSynchronization told apart", [&](CAdminInterface& a) { return int32_t{a.GetTimeSynchronization(kCp, kDs, &on)}; }, 0},
      {"SetTimeSynchronization", [&](CAdminInterface& a) { return a.SetTimeSynchronization(kCp, kDs, 1); }, 0},
      {"GetServerDrives", [&](CAdminInterface& a) { return int32_t{a.GetServerDrives(kCp, kDs, 0, &list)}; }, 0},
      {"GetServerFolders", [&](CAdminInterface& a) { return int32_t{a.GetServerFolders(kCp, kDs, path, &list)}; }, 0},
      {"CreateServerFolder", [&](CAdminInterface& a) { return a.CreateServerFolder(kCp, kDs, path); }, 0},
      {"RemoveDatabase", [&](CAdminInterface& a) { return a.RemoveDatabase(kCp, kDs, kDb); }, 0},
      {"EditDatabase", [&](CAdminInterface& a) { return a.EditDatabase(kCp, kDs, kDb, text, text); }, 2},
      {"AnalyzeDatabaseIntegrity", [&](CAdminInterface& a) { return a.AnalyzeDatabaseIntegrity(kCp, kDs, kDb, 0); }, 0},
  };
  // Has to run before LogIn, while the interface has no connection. The arguments are valid here,
  // so the missing log-in alone decides the result.
  for (const Case& c : beforeLogIn) {
    SCOPED_TRACE(std::string("before the log-in: ") + c.name);
    EXPECT_EQ(c.call(*m_admin), c.expected);
  }
  // The call told apart returned false above, and a failed call leaves the caller's variable as it
  // was.
  EXPECT_TRUE(on);
  LogIn();
  for (const Case& c : guards) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(*m_admin), c.expected);
  }
  // LogIn cleared the record just before the guards ran, so an empty record means that none of the
  // guarded calls reached the peer.
  EXPECT_TRUE(m_peer.GetRequests().empty());
  EXPECT_EQ(m_manager->GetContextCount(), 0);
  DeleteRecords(list);
}

TEST_F(AdminServerRequestsTest, ListRepliesFillTheirRecords) {
  LogIn();
  CCoreList list;
  // 36 with a count of 0 is a list, 46 with a count of 0 is not.
  m_peer.Answer(ToWire(ETransactionType::kListConnectionPointServers),
                {ToWire(ETransactionType::kListConnectionPointServersReply), CTestPayload().Int32(0).Bytes()});
  // An empty list is a successful answer here: the result tells whether the reply could be read,
  // not whether it holds anything.
  EXPECT_TRUE(m_admin->GetCPServers(&list));
  m_peer.Answer(ToWire(ETransactionType::kListDataServerFolders),
                {ToWire(ETransactionType::kListDataServerFoldersReply), CTestPayload().Int32(0).Bytes()});
  // For folders the same count of 0 gives false, so a caller cannot tell an empty folder from a
  // failed request by the result.
  EXPECT_FALSE(m_admin->GetServerFolders(kCp, kDs, "a:\\", &list));
  EXPECT_EQ(list.GetCount(), 0);

  m_peer.Answer(ToWire(ETransactionType::kListConnectionPointServers),
                {ToWire(ETransactionType::kListConnectionPointServersReply), CTestPayload()
                                                                                 .Int32(2)
                                                                                 .Int32(4)
                                                                                 .Byte(1)
                                                                                 .Byte(0)
                                                                                 .Text("One")
                                                                                 .Text("first")
                                                                                 .Text("10.0.0.1")
                                                                                 .Int32(-2)
                                                                                 .Byte(0)
                                                                                 .Byte(0)
                                                                                 .Text("Two")
                                                                                 .Text("")
                                                                                 .Text("")
                                                                                 .Bytes()});
  // Stops the test on failure, as does the count check after it, because the casts below need two
  // records in the list.
  ASSERT_TRUE(m_admin->GetCPServers(&list));
  ASSERT_EQ(list.GetCount(), 2);
  auto* one = static_cast<CAdminDataCPServer*>(list.GetAt(0));
  auto* two = static_cast<CAdminDataCPServer*>(list.GetAt(1));
  // The values are those of the first record in wire order: the id 4, the connected byte 1, one
  // more byte, then name, description and address.
  EXPECT_EQ(one->id, 4);
  EXPECT_EQ(one->connected, 1);
  EXPECT_EQ(Text(one->name), "One");
  EXPECT_EQ(Text(one->description), "first");
  EXPECT_EQ(Text(one->address), "10.0.0.1");
  // Ids are signed: the four bytes of -2 must come back as -2 and not as a large positive number.
  EXPECT_EQ(two->id, -2);
  EXPECT_EQ(Text(two->name), "Two");
  // The records taken from the list are the test's to delete, and this has to happen before the
  // same list is filled by the next request.
  DeleteRecords(list);

  // A data server announcing no databases is followed directly by the next.
  m_peer.Answer(ToWire(ETransactionType::kListDataServers),
                {ToWire(ETransactionType::kListDataServersReply), CTestPayload()
                                                                      .Int32(2)
                                                                      .Byte(0)
                                                                      .Byte(0)
                                                                      .Int32(10)
                                                                      .Int32(0)
                                                                      .Int32(8108)
                                                                      .Text("ha")
                                                                      .Text("A")
                                                                      .Text("")
                                                                      .Byte(1)
                                                                      .Byte(0)
                                                                      .Int32(11)
                                                                      .Int32(2)
                                                                      .Int32(8109)
                                                                      .Text("hb")
                                                                      .Text("B")
                                                                      .Text("second")
                                                                      .Int64(0x100000001)
                                                                      .Byte(1)
                                                                      .Byte(0)
                                                                      .Int32(0)
                                                                      .Text("Main")
                                                                      .Text("")
                                                                      .Text("a:\\Main")
                                                                      .Int64(0x100000002)
                                                                      .Byte(0)
                                                                      .Byte(0)
                                                                      .Int32(5)
                                                                      .Text("Old")
                                                                      .Text("d")
                                                                      .Text("a:\\Old")
                                                                      .Bytes()});
  // The reply nests two levels: the outer count gives the servers, and each server's own count
  // says how many database records follow before the next server begins.
  ASSERT_TRUE(m_admin->GetDataServersAndDatabases(kCp, &list));
  ASSERT_EQ(list.GetCount(), 2);
  auto* a = static_cast<CAdminDataDataServer*>(list.GetAt(0));
  auto* b = static_cast<CAdminDataDataServer*>(list.GetAt(1));
  EXPECT_EQ(a->id, 10);
  // Had the reader expected a database after this server, it would have taken the bytes of the
  // second server for it, and the id 11 below would be wrong.
  EXPECT_EQ(a->GetDatabaseCount(), 0);
  EXPECT_EQ(Text(a->hostName), "ha");
  EXPECT_EQ(b->id, 11);
  EXPECT_EQ(b->connected, 1);
  EXPECT_EQ(b->port, 8109);
  EXPECT_EQ(Text(b->displayName), "B");
  EXPECT_EQ(Text(b->description), "second");
  // The databases hang on their server and are not entries of the list, which is why the list
  // itself holds 2 and not 4.
  ASSERT_EQ(b->GetDatabaseCount(), 2);
  // Both ids lie above 32 bits. If the reader kept only the low half, the first would be stored as
  // 1 and not be found under 0x100000001.
  CAdminDataDatabase* main = b->FindDatabase(0x100000001);
  CAdminDataDatabase* old = b->FindDatabase(0x100000002);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(old, nullptr);
  // Each database points back to the server that holds it, so the pointer has to name the second
  // server and not the first one in the list.
  EXPECT_EQ(main->owner, b);
  EXPECT_EQ(old->owner, b);
  EXPECT_EQ(main->open, 1);
  EXPECT_EQ(Text(main->name), "Main");
  EXPECT_EQ(Text(main->folder), "a:\\Main");
  // This database carries 5 in the Int32 ahead of its name, where the first one carries 0.
  EXPECT_TRUE(old->IsIntegrityCheckFailed());
  EXPECT_EQ(Text(old->description), "d");
  DeleteRecords(list);

  // Drives: the list holds string values even when nothing could be sent.
  CCoreList drives;
  // Made while still logged in, so the refusal cannot be put down to a missing connection: without
  // a list there is nowhere to put the drives.
  EXPECT_FALSE(m_admin->GetServerDrives(kCp, kDs, 0, nullptr));
  // Cuts the connection on purpose, so that the next call fails for that reason. The list must be
  // switched to string values even then, because the caller may go on to read it as a list of
  // strings.
  ASSERT_TRUE(m_admin->Disconnect());
  EXPECT_FALSE(m_admin->GetServerDrives(kCp, kDs, 0, &drives));
  EXPECT_TRUE(drives.HasValueType());
  // The same interface can log in again after Disconnect, and the rest of the test needs the
  // connection.
  LogIn();
  m_peer.Answer(ToWire(ETransactionType::kListDataServerDrives), {ToWire(ETransactionType::kListDataServerDrivesReply),
                                                                  CTestPayload().Int32(2).Byte('c').Byte('d').Bytes()});
  // A drive is a single byte in the reply, without length or terminator, and becomes a string of
  // one character: the byte 'c' reads back as "c".
  EXPECT_TRUE(m_admin->GetServerDrives(kCp, kDs, 0, &drives));
  EXPECT_EQ(Texts(drives), (std::vector<std::string>{"c", "d"}));

  // Folders at the cursor.
  m_peer.Answer(ToWire(ETransactionType::kListDataServerFolders),
                {ToWire(ETransactionType::kListDataServerFoldersReply), CTestPayload()
                                                                            .Int32(2)
                                                                            .Byte(1)
                                                                            .Byte(0)
                                                                            .Byte(1)
                                                                            .Byte(0)
                                                                            .Text("Db")
                                                                            .Byte(0)
                                                                            .Byte(0)
                                                                            .Byte(0)
                                                                            .Byte(1)
                                                                            .Text("Plain")
                                                                            .Bytes()});
  // A folder is four flag bytes and a text, so where the second record starts depends on the
  // length of the first name. "Plain" is read correctly only if the reader moved on by exactly the
  // space that "Db" takes.
  ASSERT_TRUE(m_admin->GetServerFolders(kCp, kDs, "a:\\", &list));
  ASSERT_EQ(list.GetCount(), 2);
  auto* db = static_cast<CAdminDataDataServerFolder*>(list.GetAt(0));
  auto* plain = static_cast<CAdminDataDataServerFolder*>(list.GetAt(1));
  EXPECT_EQ(Text(db->name), "Db");
  EXPECT_EQ(db->isDatabase, 1);
  EXPECT_EQ(db->openable, 1);
  // The first record's flags are 1, 0, 1, 0 and the second's 0, 0, 0, 1. Only the fourth byte goes
  // from 0 to 1, so usable must come from there.
  EXPECT_EQ(db->usable, 0);
  EXPECT_EQ(Text(plain->name), "Plain");
  EXPECT_EQ(plain->isDatabase, 0);
  EXPECT_EQ(plain->usable, 1);
  DeleteRecords(list);

  // Files at a stride of room + 8; an empty name is skipped.
  const auto slot = [](const std::string& name) {
    Bytes bytes = CTestPayload().Text(name).Bytes();
    // The slot is wider than the text in it. For "one.qva" the room is 16, which makes 24 bytes,
    // and the filler must be stepped over without being read.
    bytes.resize(static_cast<size_t>(Room(name) + 8), 0xEE);
    return bytes;
  };
  // The 3 counts slots, the one with the empty name included.
  Bytes files = CTestPayload().Int32(3).Bytes();
  for (const char* name : {"one.qva", "", "three.qva"}) {
    const Bytes s = slot(name);
    files.insert(files.end(), s.begin(), s.end());
  }
  CCoreList names;
  m_peer.Answer(ToWire(ETransactionType::kListDataServerFolderEntries),
                {ToWire(ETransactionType::kListDataServerFolderEntriesReply), files});
  // True although only two names come out of three slots: a skipped name does not make the reply a
  // short one. The third name also shows that an empty slot still takes up its full stride.
  EXPECT_TRUE(m_admin->GetServerFolderFiles(kCp, kDs, "a:\\", &names));
  EXPECT_EQ(Texts(names), (std::vector<std::string>{"one.qva", "three.qva"}));
  EXPECT_EQ(m_manager->GetContextCount(), 0);
}

// The numbers in each reply count up in wire order, so a field's value is its place in the reply.
// Two fields of the same width that were exchanged would otherwise be hard to notice; here each of
// them would show the other's number.
TEST_F(AdminServerRequestsTest, PropertiesLandInTheirOwnFields) {
  LogIn();
  m_peer.Answer(ToWire(ETransactionType::kGetConnectionPointProperties),
                {ToWire(ETransactionType::kGetConnectionPointPropertiesReply), CTestPayload()
                                                                                   .Int32(1)
                                                                                   .Int32(2)
                                                                                   .Int32(3)
                                                                                   .Int64(4)
                                                                                   .Int32(5)
                                                                                   .Int64(6)
                                                                                   .Int32(7)
                                                                                   .Int32(8)
                                                                                   .Int64(9)
                                                                                   .Int64(10)
                                                                                   .Int64(11)
                                                                                   .Int32(12)
                                                                                   .Int32(13)
                                                                                   .Int32(14)
                                                                                   .Text("cp-host")
                                                                                   .Bytes()});
  CAdminDataCPServerProperties cp;
  // Must hold before the fields mean anything, since a reply that cannot be read leaves the record
  // unfilled.
  ASSERT_TRUE(m_admin->GetCPServerProperties(kCp, &cp));
  EXPECT_EQ(cp.dataServerCount, 1);
  EXPECT_EQ(cp.databaseCount, 2);
  EXPECT_EQ(cp.userPort, 3);
  // The fields are packed without alignment: three Int32 come first, so this eight-byte value
  // starts at P+12, and the Int32 after it at P+20.
  EXPECT_EQ(cp.startTime, 4U);
  EXPECT_EQ(cp.userConnectionCount, 5);
  EXPECT_EQ(cp.userTransactionCount, 6);
  EXPECT_EQ(cp.droppedDataServerConnections, 7);
  EXPECT_EQ(cp.droppedCentralServerConnections, 8);
  // The three sizes stand together here, at P+40, P+48 and P+56, and the project, file and version
  // totals follow at P+64, P+68 and P+72.
  EXPECT_EQ(cp.totalDatabaseSize, 9);
  EXPECT_EQ(cp.totalOriginalVersionSize, 10);
  EXPECT_EQ(cp.totalCompressedVersionSize, 11);
  EXPECT_EQ(cp.totalProjects, 12);
  EXPECT_EQ(cp.totalFiles, 13);
  EXPECT_EQ(cp.totalFileVersions, 14);
  // The text follows the last total at P+76.
  EXPECT_EQ(Text(cp.hostName), "cp-host");

  // Unlike 84: the totals at P+36 to P+44, the sizes at P+48 and P+56.
  m_peer.Answer(ToWire(ETransactionType::kGetDataServerProperties),
                {ToWire(ETransactionType::kGetDataServerPropertiesReply), CTestPayload()
                                                                              .Int32(1)
                                                                              .Int32(2)
                                                                              .Int64(3)
                                                                              .Int32(4)
                                                                              .Int64(5)
                                                                              .Int64(6)
                                                                              .Int32(7)
                                                                              .Int32(8)
                                                                              .Int32(9)
                                                                              .Int64(10)
                                                                              .Int64(11)
                                                                              .Text("ds-host")
                                                                              .Bytes()});
  CAdminDataDataServerProperties ds;
  // Reply 86 has eleven numbers where 84 has fourteen, and in another order, so the two need
  // readers of their own.
  ASSERT_TRUE(m_admin->GetDataServerProperties(kCp, kDs, &ds));
  EXPECT_EQ(ds.databaseCount, 1);
  EXPECT_EQ(ds.port, 2);
  EXPECT_EQ(ds.startTime, 3U);
  EXPECT_EQ(ds.cpServerConnectionCount, 4);
  EXPECT_EQ(ds.totalTransactions, 5);
  // At P+28 and thus ahead of the totals, apart from the other two sizes. Reading the three sizes
  // as one block, as in 84, would put 7 and 8 in place of a size.
  EXPECT_EQ(ds.totalDatabaseSize, 6);
  EXPECT_EQ(ds.totalProjects, 7);
  EXPECT_EQ(ds.totalFiles, 8);
  EXPECT_EQ(ds.totalFileVersions, 9);
  EXPECT_EQ(ds.totalOriginalVersionSize, 10);
  EXPECT_EQ(ds.totalCompressedVersionSize, 11);
  // Three Int64 sizes, two more Int64 and six Int32 come before it, which puts the text at 40 + 24
  // = P+64.
  EXPECT_EQ(Text(ds.hostName), "ds-host");

  // 88's three texts at the cursor.
  m_peer.Answer(ToWire(ETransactionType::kGetDatabaseProperties),
                {ToWire(ETransactionType::kGetDatabasePropertiesReply), CTestPayload()
                                                                            .Int32(1)
                                                                            .Int32(2)
                                                                            .Int32(3)
                                                                            .Int64(4)
                                                                            .Int64(5)
                                                                            .Int64(6)
                                                                            .Int64(7)
                                                                            .Text("Fixture")
                                                                            .Text("the fixture")
                                                                            .Text("a:\\Fixture")
                                                                            .Bytes()});
  CAdminDataDatabaseProperties db;
  // Three Int32 and four Int64 make 44 bytes, so only the first text has a fixed place. Where the
  // description and the path start depends on the texts before them.
  ASSERT_TRUE(m_admin->GetDatabaseProperties(kCp, kDs, kDb, &db));
  EXPECT_EQ(db.totalProjects, 1);
  EXPECT_EQ(db.totalFiles, 2);
  EXPECT_EQ(db.totalFileVersions, 3);
  EXPECT_EQ(db.databaseSize, 4);
  EXPECT_EQ(db.originalVersionSize, 5);
  EXPECT_EQ(db.compressedVersionSize, 6);
  EXPECT_EQ(db.creationTime, 7U);
  EXPECT_EQ(Text(db.name), "Fixture");
  EXPECT_EQ(Text(db.description), "the fixture");
  // Correct only if the reader stepped over both earlier texts, which differ in length.
  EXPECT_EQ(Text(db.path), "a:\\Fixture");
  EXPECT_EQ(m_manager->GetContextCount(), 0);
}

// A reply whose type is not the expected one must count as a failure, even though the exchange
// itself worked. Its payload must not be read as if it were the wanted one: the zeros in it would
// pass for an empty list.
TEST_F(AdminServerRequestsTest, AReplyOfAnotherTypeGivesTheDefault) {
  LogIn();
  CCoreList list;
  CAdminDataDatabaseProperties db;
  bool on = false;
  struct Case {
    const char* name;
    int32_t type;
    // Takes no interface, unlike the tables above, because the lambdas use the fixture's own.
    std::function<int32_t()> call;
    int32_t expected;
  };
  const CCoreString text("x");
  // The three defaults 0, 4 and 2 are all covered, and they are the same as without a log-in.
  // GetCPServers matters most here: with its own reply type a count of 0 would give true.
  const std::vector<Case> cases = {
      {"GetCPServers", 35, [&] { return int32_t{m_admin->GetCPServers(&list)}; }, 0},
      {"AddCPServer", 60, [&] { return m_admin->AddCPServer(text, text); }, 4},
      {"EditCPServer", 63, [&] { return m_admin->EditCPServer(kCp, text, text); }, 2},
      {"GetDataServersAndDatabases", 37, [&] { return int32_t{m_admin->GetDataServersAndDatabases(kCp, &list)}; }, 0},
      {"EditDatabase", 77, [&] { return m_admin->EditDatabase(kCp, kDs, kDb, text, text); }, 2},
      {"GetDatabaseProperties", 87, [&] { return int32_t{m_admin->GetDatabaseProperties(kCp, kDs, kDb, &db)}; }, 0},
      {"RemoveDataServer", 73, [&] { return int32_t{m_admin->RemoveDataServer(kCp, kDs)}; }, 0},
      {"GetTimeSynchronization told apart", 81, [&] { return int32_t{m_admin->GetTimeSynchronization(kCp, kDs, &on)}; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reply 6, as the central server gives for an unknown connection point.
    m_peer.Answer(c.type, {kNotHandledReplyType, CTestPayload().Int32(0).Int32(0).Bytes(), false});
    EXPECT_EQ(c.call(), c.expected);
    // A reply of the wrong type still ends the transaction, so its context has to be released as
    // after a good one.
    EXPECT_EQ(m_manager->GetContextCount(), 0);
  }
  // The list went through two of the calls above and must not have gained a record from the
  // foreign reply.
  EXPECT_EQ(list.GetCount(), 0);
  // 81 told apart: off and failed differ.
  m_peer.AnswerStatus(ToWire(ETransactionType::kPerformTimeSynchronization), 0);
  // Set to the opposite of the expected answer, so that the false below can only have been written
  // by the call.
  on = true;
  EXPECT_TRUE(m_admin->GetTimeSynchronization(kCp, kDs, &on));
  EXPECT_FALSE(on);
  // The form without an out parameter returns 0 here, the same as in the failure cases, so only
  // the other form lets a caller tell "off" from "failed".
  EXPECT_EQ(m_admin->GetTimeSynchronization(kCp, kDs), 0);
  m_peer.AnswerStatus(ToWire(ETransactionType::kPerformTimeSynchronization), 1);
  EXPECT_TRUE(m_admin->GetTimeSynchronization(kCp, kDs, &on));
  EXPECT_TRUE(on);
  // A status of 1 is passed on as it is, so both forms agree when the answer is "on".
  EXPECT_EQ(m_admin->GetTimeSynchronization(kCp, kDs), 1);
  m_peer.AnswerNothing(ToWire(ETransactionType::kPerformTimeSynchronization));
  // Nothing answers this request, so it has to run under Stepped: the manual clock brings the wait
  // to its end. The call then returns false, which stands for failure and not for "off".
  EXPECT_FALSE(Stepped([&] { return m_admin->GetTimeSynchronization(kCp, kDs, &on); }));
  // Still the value from the answered call before: a wait that runs out does not touch the
  // caller's variable.
  EXPECT_TRUE(on);
  // A request given up without a reply must release its context too.
  EXPECT_EQ(m_manager->GetContextCount(), 0);
}

}  // namespace
