// The data server's folders, time synchronisation, properties and user
// assignments, through QVDataServer: every folder is a wire path inside the
// allowed roots. Every server runs on 127.0.0.1 in a temporary data folder
// and is stopped by the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dataserver/DataServerOptions.h"
#include "foundation/CoreString.h"
#include "support/RecordingDataServerInterface.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommNetHelpers.h"
#include "transport/TransactionTypes.h"

namespace {

constexpr int32_t kStatus = ToWire(ETransactionType::kStatusReply);
const std::string kSecret = CTestDataServer::kDefaultLinkSecret;

// Reads one wire text: a four-byte length at the offset, one more byte, then the characters. A
// length of 4 at offset 8 gives bytes 13 to 16. A text that does not fit comes back empty, so a
// damaged reply fails the comparison that follows instead of being read past its end.
std::string TextAt(const std::vector<uint8_t>& payload, size_t offset) {
  if (offset + 5 > payload.size()) {
    return std::string();
  }
  // Going through uint32_t turns a negative length into a value above two billion, which the next
  // check rejects.
  const auto count =
      static_cast<size_t>(static_cast<uint32_t>(GetFrameInt32(payload.data(), static_cast<int32_t>(offset))));
  if (offset + 5 + count > payload.size()) {
    return std::string();
  }
  return std::string(payload.begin() + static_cast<std::ptrdiff_t>(offset + 5),
                     payload.begin() + static_cast<std::ptrdiff_t>(offset + 5 + count));
}

// One entry of the folder list. The flags stand in the order of their bytes on the wire;
// ListFolders fills them by position, so the order must stay.
struct Folder {
  uint8_t database = 0;
  uint8_t open = 0;
  uint8_t opens = 0;
  uint8_t empty = 0;
  std::string name;
};

// Each test gets its own server with an open database in "open", a closed one in "nest/two/held"
// and one registered link. Databases and options are prepared before the start, and the flags and
// refusals expected below depend on this layout.
class DataServerFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_FALSE(m_server.AddFixtureDatabase("open", &problem).empty()) << problem;
    ASSERT_FALSE(m_server.AddFixtureDatabase("nest/two/held", &problem).empty()) << problem;
    // Only one copy of the fixture can be open (they share an id): the
    // nested one is a closed database folder.
    ASSERT_TRUE(m_server.GetOptions().RemoveDatabaseEntry(CCoreString((Root() + "nest/two/held").c_str()), CTestDataServer::GetFixtureDatabaseId()));
    // Saved before Start, so that the server starts from options without the nested entry.
    ASSERT_TRUE(m_server.SaveOptions());
    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(m_link.ConnectAndRegister(m_server.GetPort(), kSecret, 1));
  }
  std::string Root() const { return m_server.GetDatabasesFolder(); }
  // Sends one request with -1 as both database and user id. A failed send is recorded but does not
  // end the test, so callers must cope with an empty reply.
  CTestReply Send(int32_t type, const std::vector<uint8_t>& parameters) {
    CTestReply reply;
    EXPECT_TRUE(m_link.Send(type, -1, -1, parameters, &reply, true)) << "type " << type;
    return reply;
  }
  // Reduces a status reply to its first byte. Another reply type or an empty payload gives -1,
  // which matches neither the 0 nor the 1 the tests expect.
  static int32_t Status(const CTestReply& reply) {
    return reply.Type() == kStatus && !reply.payload.empty() ? reply.payload[0] : -1;
  }
  int32_t FolderStatus(int32_t type, const std::string& wire) {
    return Status(Send(type, CTestPayload().Text(wire).Bytes()));
  }
  // Walks the entries from offset 4, just after the count. An entry takes 4 flag bytes, 8 bytes
  // and the name, so with "made" first the second entry begins at 4 + 12 + 4 = 20. The whole reply
  // goes to raw when a caller also needs its size.
  std::vector<Folder> ListFolders(const std::string& wire, CTestReply* raw = nullptr) {
    const CTestReply reply = Send(ToWire(ETransactionType::kListDataServerFolders), CTestPayload().Text(wire).Bytes());
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kListDataServerFoldersReply));
    std::vector<Folder> folders;
    size_t at = 4;
    // The count is not trusted alone: the walk also ends when the four flag bytes would lie
    // outside the payload.
    for (int32_t i = 0; i < reply.Int32At(0) && at + 4 <= reply.payload.size(); ++i) {
      Folder folder{reply.payload[at], reply.payload[at + 1], reply.payload[at + 2], reply.payload[at + 3],
                    TextAt(reply.payload, at + 4)};
      at += 4 + 8 + folder.name.size();
      folders.push_back(folder);
    }
    if (raw != nullptr) {
      *raw = reply;
    }
    return folders;
  }

  CTestDataServer m_server;
  CTestConnectionPoint m_link;
};

TEST_F(DataServerFoldersTest, TheFolderBrowserListsCreatesAndRenamesInsideTheRoots) {
  const CTestReply drives = Send(ToWire(ETransactionType::kListDataServerDrives), CTestPayload().Byte(1).Bytes());
  ASSERT_EQ(drives.Type(), ToWire(ETransactionType::kListDataServerDrivesReply));
  // The one databases root appears as a single drive: a four-byte count of 1 and the letter, five
  // bytes in all. Paths starting with "a:\" therefore map to Root().
  EXPECT_EQ(drives.Int32At(0), 1);
  ASSERT_EQ(drives.payload.size(), 5u);
  EXPECT_EQ(drives.payload[4], 'a');

  // The missing parent "made" is created along with "deep". The same request again answers 0,
  // because nothing is left to create.
  EXPECT_EQ(FolderStatus(52, "a:\\made\\deep"), 1);
  EXPECT_EQ(FolderStatus(52, "a:\\made\\deep"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "made/deep"));

  CTestReply raw;
  const std::vector<Folder> folders = ListFolders("a:\\", &raw);
  ASSERT_EQ(folders.size(), 3u);
  size_t expected = 4;
  for (const Folder& folder : folders) {
    // The payload is longer than the stretch ListFolders walks, by 9 bytes per entry. Three names
    // of four characters end at 4 + 3 * 16 = 52, while the size is 4 + 3 * 25 = 79.
    expected += folder.name.size() + 9 + 12;
  }
  EXPECT_EQ(raw.payload.size(), expected);
  EXPECT_EQ(folders[0].name, "made");
  EXPECT_EQ(folders[0].database, 0);
  // "made" counts as not empty because it holds "deep".
  EXPECT_EQ(folders[0].empty, 0);
  EXPECT_EQ(folders[1].name, "nest");
  EXPECT_EQ(folders[2].name, "open");
  EXPECT_EQ(folders[2].database, 1);
  EXPECT_EQ(folders[2].open, 1);
  EXPECT_EQ(folders[2].opens, 0);  // the open database holds its file
  const std::vector<Folder> held = ListFolders("a:\\nest\\two");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].database, 1);
  EXPECT_EQ(held[0].open, 0);
  // The closed copy shows the opposite pair of flags from "open": not open now, but able to be
  // opened.
  EXPECT_EQ(held[0].opens, 1);
  // "open" contains HierarchyData.dat and still lists nothing, so files do not become entries.
  EXPECT_TRUE(ListFolders("a:\\open").empty());
  EXPECT_TRUE(ListFolders("a:\\made\\deep").empty());

  // Request 300 looks below the named folder and does not need an open database: "nest" answers 1
  // for the closed copy two levels down, while "made" has no database anywhere under it.
  EXPECT_EQ(FolderStatus(300, "a:\\nest"), 1);
  EXPECT_EQ(FolderStatus(300, "a:\\open"), 1);
  EXPECT_EQ(FolderStatus(300, "a:\\made"), 0);

  // Renaming comes after the listing checks, which still expect the name "made". The subfolder
  // must move along with its parent.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kRenameDataServerFolder),
                        CTestPayload().Text("a:\\made").Text("a:\\moved").Bytes())),
            1);
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "moved/deep"));
  // A folder whose database is open may not be renamed; the file check shows that it also stayed
  // where it was.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kRenameDataServerFolder),
                        CTestPayload().Text("a:\\open").Text("a:\\elsewhere").Bytes())),
            0);
  EXPECT_TRUE(std::filesystem::exists(Root() + "open/HierarchyData.dat"));
}

TEST_F(DataServerFoldersTest, DeletingRefusesAnythingButAFolderInsideARootThatHoldsNoOpenDatabase) {
  // This folder lies outside the databases root, and its file shows whether a delete ever got
  // through the link created below.
  const std::string outside = m_server.GetDataFolder() + "outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside + "/keep.txt") << "kept";
  // By its path the link is inside the root, but it resolves to a folder outside, so comparing
  // path texts would not be enough to refuse it.
  std::filesystem::create_symlink(outside, Root() + "link");
  // "gone" gets a subfolder so that the permitted delete at the end has to remove a folder with
  // content.
  ASSERT_EQ(FolderStatus(52, "a:\\gone\\below"), 1);
  // Regression: an empty or relative path deleted below the working folder,
  // and nothing kept a root or an open database's folder.
  struct Case {
    const char* what;
    std::string wire;
  };
  // Each entry must be refused for its own reason, named in the trace. The two link cases differ:
  // one names the link itself, the other a file reached through it.
  const std::vector<Case> refused = {
      {"no path", ""},
      {"a POSIX path", "/tmp"},
      {"a path climbing out", "a:\\..\\x"},
      {"a root", "a:\\"},
      {"an open database's folder", "a:\\open"},
      {"a symbolic link out of the root", "a:\\link"},
      {"through a symbolic link", "a:\\link\\keep.txt"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FolderStatus(54, c.wire), 0);
  }
  // A status of 0 does not prove that nothing was removed, so the files on disk are checked as
  // well.
  EXPECT_TRUE(std::filesystem::exists(outside + "/keep.txt"));
  EXPECT_TRUE(std::filesystem::exists(Root() + "open/HierarchyData.dat"));
  EXPECT_EQ(FolderStatus(54, "a:\\gone"), 1);
  EXPECT_FALSE(std::filesystem::exists(Root() + "gone"));
  // A closed database does not protect its folder: "nest" still holds the copy in "two/held" and
  // can be deleted.
  EXPECT_EQ(FolderStatus(54, "a:\\nest"), 1);
}

TEST_F(DataServerFoldersTest, AFolderHoldingAnOpenDatabaseIsNotDeleted) {
  // The fixture's layout has no open database below a plain folder, so its server is stopped and a
  // second one is set up for this case.
  ASSERT_EQ(m_server.Stop(), 0);
  std::string problem;
  CTestDataServer server;
  ASSERT_FALSE(server.AddFixtureDatabase("outer/db", &problem).empty()) << problem;
  ASSERT_TRUE(server.Start());
  CTestConnectionPoint link;
  ASSERT_TRUE(link.ConnectAndRegister(server.GetPort(), kSecret, 1));
  CTestReply reply;
  // The request names the parent, not the database folder itself. A check that compared only the
  // exact folder would miss the open database in "outer/db".
  ASSERT_TRUE(link.Send(ToWire(ETransactionType::kDeleteDataServerFolder), -1, -1,
                        CTestPayload().Text("a:\\outer").Bytes(), &reply, true));
  EXPECT_EQ(Status(reply), 0);
  EXPECT_TRUE(std::filesystem::exists(server.GetDatabasesFolder() + "outer/db/HierarchyData.dat"));
  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(DataServerFoldersTest, TimeSynchronisationIsReadAndSwitchedAndPropertiesDescribeTheServer) {
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kPerformTimeSynchronization), {})), 1);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kSetTimeSynchronization), CTestPayload().Byte(0).Bytes())), 1);
  // The perform request answers 1 or 0 according to the switch, which makes the effect of each set
  // request visible.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kPerformTimeSynchronization), {})), 0);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kSetTimeSynchronization), CTestPayload().Byte(1).Bytes())), 1);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kPerformTimeSynchronization), {})), 1);
  // A set request without its byte is refused and must leave the switch on; the reloaded options
  // at the end confirm that.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kSetTimeSynchronization), {})), 0);

  const CTestReply properties = Send(ToWire(ETransactionType::kGetDataServerProperties), {});
  ASSERT_EQ(properties.Type(), ToWire(ETransactionType::kGetDataServerPropertiesReply));
  const std::string host = TextAt(properties.payload, 64);
  EXPECT_EQ(host, std::string(CCoreString(GetLocalHostName()).GetBuffer()));
  // The host text starts at 64 and takes 8 bytes plus its length, followed by 9 more. A host name
  // of 6 characters gives 72 + 6 + 9 = 87.
  EXPECT_EQ(properties.payload.size(), 72 + host.size() + 9);
  EXPECT_EQ(properties.Int32At(0), 1);
  EXPECT_EQ(properties.Int32At(4), m_server.GetPort());
  EXPECT_EQ(properties.Int32At(16), 1);
  EXPECT_GT(properties.Int64At(20), 0);
  const CTestReply totals = Send(ToWire(ETransactionType::kGetDataServerTotals), {});
  ASSERT_EQ(totals.Type(), ToWire(ETransactionType::kGetDataServerTotalsReply));
  // Bytes 28 to 63 of the properties repeat bytes 4 to 39 of the totals, 36 bytes each. The
  // comparison needs a server whose totals do not change between the two requests.
  EXPECT_EQ(std::vector<uint8_t>(properties.payload.begin() + 28, properties.payload.begin() + 64),
            std::vector<uint8_t>(totals.payload.begin() + 4, totals.payload.begin() + 40));

  EXPECT_EQ(m_server.Stop(), 0);
  m_server.ReloadOptions();
  bool exists = false;
  // Read back from the saved options after the stop, so the switch must have been stored and not
  // just held in memory. The exists flag tells a stored value from a default.
  EXPECT_TRUE(m_server.GetOptions().GetTimeSynchronization(&exists));
  EXPECT_TRUE(exists);
}

TEST_F(DataServerFoldersTest, AssignedUsersAreStoredAndAnUnwritableUserFileIsReported) {
  // Builds the request: count, domain, then one entry per user. Each entry is 8 bytes of id, 8
  // bytes plus the name, and 9 zero bytes, so "Seventy-one" takes 8 + 19 + 9 = 36.
  const auto assignment = [](const std::vector<std::pair<int64_t, std::string>>& users) {
    CTestPayload payload;
    payload.Int32(static_cast<int32_t>(users.size())).Text("DOMAIN");
    // The first entry at 20 + G("DOMAIN") = 35 from the relay prefix: 27 here.
    std::vector<uint8_t> bytes = payload.Bytes();
    bytes.resize(27, 0);
    for (const auto& [id, name] : users) {
      const std::vector<uint8_t> entry = CTestPayload().Int64(id).Text(name).Bytes();
      bytes.insert(bytes.end(), entry.begin(), entry.end());
      bytes.resize(bytes.size() + 9, 0);  // to 16 + G(name)
    }
    return bytes;
  };
  const std::vector<uint8_t> good = assignment({{71, "Seventy-one"}, {72, "Seventy-two"}});
  // Cut at every length up to the last name's terminator, or a count past
  // the payload: nothing stored.
  for (size_t cut = 0; cut + 11 < good.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(Status(Send(ToWire(ETransactionType::kSetDatabaseUserAssignments),
                          std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)))),
              0);
  }
  std::vector<uint8_t> raised = good;
  // Claims three users where only two entries follow.
  SetFrameInt32(raised.data(), 0, 3);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kSetDatabaseUserAssignments), raised)), 0);
  // What the user file holds: the malformed ones stored nobody.
  const auto storedUser = [&](int64_t id) {
    CRecordingDataServerInterface owner;
    owner.SetDataFolder(CCoreString(m_server.GetDataFolder().c_str()));
    EXPECT_TRUE(owner.GetUserManager().SetUserDataFileName(CCoreString("QVDataServerUserData.cfg")));
    EXPECT_TRUE(owner.GetUserManager().ReadUsers());
    const CDataServerUser* user = owner.GetUserManager().FindUser(id);
    return user != nullptr && user->IsStored();
  };
  EXPECT_FALSE(storedUser(71));
  EXPECT_FALSE(storedUser(72));
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kSetDatabaseUserAssignments), good)), 1);
  EXPECT_TRUE(storedUser(71));

  // Regression: a user file that could not be written was reported done.
  const std::string userFile = m_server.GetDataFolder() + "QVDataServerUserData.cfg";
  std::filesystem::remove(userFile);
  // A folder under the file's name makes the write fail without depending on access rights. It
  // must be removed again before the next request can succeed.
  std::filesystem::create_directory(userFile);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kSetDatabaseUserAssignments), assignment({{73, "Seventy-three"}}))),
            0);
  std::filesystem::remove(userFile);

  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kSetDatabaseUserAssignments), good)), 1);
  EXPECT_EQ(m_server.Stop(), 0);
  // A new owner reads the file after the stop, which shows that the assignments outlast the
  // server.
  CRecordingDataServerInterface owner;
  owner.SetDataFolder(CCoreString(m_server.GetDataFolder().c_str()));
  ASSERT_TRUE(owner.GetUserManager().SetUserDataFileName(CCoreString("QVDataServerUserData.cfg")));
  ASSERT_TRUE(owner.GetUserManager().ReadUsers());
  ASSERT_NE(owner.GetUserManager().FindUser(71), nullptr);
  EXPECT_TRUE(owner.GetUserManager().FindUser(71)->IsStored());
  EXPECT_TRUE(owner.GetUserManager().FindUser(72)->IsStored());
}

TEST_F(DataServerFoldersTest, MalformedFolderRequestsAnswerNothingDoneAndTheServerGoesOn) {
  for (const int32_t type : {45, 52, 53, 54, 300}) {
    SCOPED_TRACE("type " + std::to_string(type));
    const std::vector<uint8_t> good = CTestPayload().Text("a:\\made").Text("a:\\other").Bytes();
    std::vector<uint8_t> raised = good;
    // The first text now claims one byte more than the whole payload.
    SetFrameInt32(raised.data(), 0, static_cast<int32_t>(raised.size()) + 1);
    std::vector<std::vector<uint8_t>> bad = {raised};
    // "a:\made" has 7 characters, so its text takes 15 bytes with the terminator at byte 12. The
    // cuts run from 0 to 12; one byte more would make the path complete and the request valid for
    // the types that take one path.
    for (size_t cut = 0; cut + 2 < 15; ++cut) {
      bad.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    bad.push_back(CTestPayload().Text("made").Bytes());
    for (const std::vector<uint8_t>& payload : bad) {
      const CTestReply reply = Send(type, payload);
      // Type 45 answers with its list reply even when refused, so the refusal shows as a count of
      // 0 instead of a status.
      if (type == 45) {
        EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kListDataServerFoldersReply));
        EXPECT_EQ(reply.Int32At(0), 0);
      } else {
        EXPECT_EQ(Status(reply), 0);
      }
    }
  }
  // None of the requests may have created the folder, and the server must still answer an ordinary
  // request.
  EXPECT_FALSE(std::filesystem::exists(Root() + "made"));
  EXPECT_EQ(Send(ToWire(ETransactionType::kGetServerTime), {}).Type(), ToWire(ETransactionType::kGetServerTimeReply));
}

}  // namespace
