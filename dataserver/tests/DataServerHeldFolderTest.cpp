// Administrators' folders that a request checks and then uses, with the
// folder swapped for a link to outside the allowed root in between: the
// service object in this process, a link from a test connection point, and
// the manager's hook between the check and the use.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataserver/DataServerArchiveManager.h"
#include "dataserver/DataServerServiceInterface.h"
#include "support/DatabaseServerHarness.h"
#include "support/TemporaryFolder.h"
#include "support/TestConnectionPoint.h"
#include "transport/TransactionTypes.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSecret = "0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9";

// Every entry below folder with its size (0 for a folder).
std::map<std::string, uintmax_t> Tree(const std::string& folder) {
  std::map<std::string, uintmax_t> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    tree[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
  }
  return tree;
}

// The data folder's default root databases/ and beside it outside/, which
// holds a database db, an archive a.qva (the root holds one too) and a
// folder secret. Before each
// request the root's x/ is a copy of outside/; the hook swaps it for a link
// to outside/ once the request's folder has passed its check.
class DataServerHeldFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dataFolder = fs::weakly_canonical(m_folder.GetPath()).string() + "/";
    std::string problem;
    fs::create_directories(Outside());
    ASSERT_TRUE(CDatabaseServerHarness::CopyFixture(Outside() + "db", &problem)) << problem;
    CDataServerArchiveManager archives;
    archives.SetDatabaseFolder(CCoreString((Outside() + "db").c_str()));
    fs::create_directories(m_dataFolder + "archives");
    archives.SetOutputFolder(CCoreString((m_dataFolder + "archives").c_str()));
    archives.SetBaseFileName(CCoreString("a.qva"));
    archives.SetTimeStampFlag(false);
    ASSERT_TRUE(archives.WriteArchive());
    fs::copy_file(m_dataFolder + "archives/a.qva", Outside() + "a.qva");
    fs::create_directories(Outside() + "secret");
    fs::create_directories(Root());
    fs::copy_file(m_dataFolder + "archives/a.qva", Root() + "a.qva");

    const std::vector<CCoreString> names = {CCoreString("QVDataServer.cfg"), CCoreString("QVDataServerUserData.cfg"),
                                            CCoreString("QVDataServerAutoBackupData.cfg")};
    m_server = std::make_unique<CDataServerServiceInterface>();
    m_server->SetFileNames(CCoreString(m_dataFolder.c_str()), names);
    (void)m_server->GetOptions().SetLinkSecret(CCoreString(kSecret));
    m_server->SetListenPortOverride(0);
    m_server->SetListenAddressOverride(CCoreString("127.0.0.1"));
    m_server->Initialize();
    ASSERT_TRUE(m_server->ReadUserData());
    ASSERT_TRUE(m_server->OpenDatabases());
    m_server->GetDatabaseList().SetFolderCheckedHook([this] {
      if (m_swap.exchange(false)) {
        fs::remove_all(Root() + "x");
        fs::create_directory_symlink(Outside(), Root() + "x");
      }
    });
    ASSERT_TRUE(m_server->StartListening());
    ASSERT_TRUE(m_link.Connect(m_server->GetListeningPort()));
    ASSERT_TRUE(m_link.Register(kSecret, 1));
  }
  void TearDown() override {
    if (m_server != nullptr) {
      (void)m_server->Shutdown();
    }
    m_server.reset();
  }

  [[nodiscard]] std::string Root() const { return m_dataFolder + "databases/"; }
  [[nodiscard]] std::string Outside() const { return m_dataFolder + "outside/"; }

  // x/ made again as a copy of outside/, and the swap armed.
  void PrepareSwap() {
    fs::remove_all(Root() + "x");
    fs::copy(Outside(), Root() + "x", fs::copy_options::recursive);
    m_swap = true;
  }
  CTestReply Send(ETransactionType type, const std::vector<uint8_t>& parameters) {
    CTestReply reply;
    EXPECT_TRUE(m_link.Send(ToWire(type), -1, -1, parameters, &reply, true));
    return reply;
  }

  CTemporaryFolder m_folder{"ds-held"};
  std::string m_dataFolder;
  std::unique_ptr<CDataServerServiceInterface> m_server;
  CTestConnectionPoint m_link;
  std::atomic<bool> m_swap{false};
};

// A folder was checked by name and then used by name: a link swapped in between led the request outside the root.
TEST_F(DataServerHeldFolderTest, AFolderSwappedForALinkAfterItsCheckLeadsNoRequestOutside) {
  const struct {
    const char* what;
    ETransactionType type;
    std::vector<uint8_t> parameters;
    // The reply's first int32 (a status byte for status replies).
    int32_t expected;
  } cases[] = {
      {"create a database", ETransactionType::kCreateDatabase,
       CTestPayload().Text("a:\\x\\made").Text("Made").Text("").Bytes(), 0},
      {"attach a database", ETransactionType::kOpenDatabase, CTestPayload().Text("a:\\x\\db").Bytes(), 0},
      {"restore from an archive", ETransactionType::kRestoreDatabaseArchive,
       CTestPayload().Text("a:\\x\\a.qva").Text("a:\\restored").Text("Restored").Bytes(), 1},
      {"restore into a folder", ETransactionType::kRestoreDatabaseArchive,
       CTestPayload().Text("a:\\a.qva").Text("a:\\x\\restored").Text("Restored").Bytes(), 3},
      {"list folders", ETransactionType::kListDataServerFolders, CTestPayload().Text("a:\\x").Bytes(), 0},
      {"list archives", ETransactionType::kListDataServerFolderEntries, CTestPayload().Text("a:\\x").Bytes(), 0},
      {"validate a folder", ETransactionType::kValidateDataServerFolder, CTestPayload().Text("a:\\x").Bytes(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PrepareSwap();
    const std::map<std::string, uintmax_t> before = Tree(Outside());
    const CTestReply reply = Send(c.type, c.parameters);
    if (reply.Type() == ToWire(ETransactionType::kStatusReply)) {
      ASSERT_FALSE(reply.payload.empty());
      EXPECT_EQ(reply.payload[0], c.expected);
    } else {
      EXPECT_EQ(reply.Int32At(0), c.expected);
    }
    EXPECT_FALSE(m_swap) << "the hook did not run";
    EXPECT_EQ(Tree(Outside()), before);
    EXPECT_EQ(m_server->GetDatabaseList().GetDatabaseCount(), 0);
    EXPECT_FALSE(fs::exists(Root() + "restored"));
  }
}

}  // namespace
