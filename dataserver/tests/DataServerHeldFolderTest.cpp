// Administrators' folders that a request checks and then uses, with the
// folder swapped for a link to outside the allowed root in between: the
// service object in this process, a link from a test connection point, and
// the manager's hook between the check and the use.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataserver/DataServerArchiveManager.h"
#include "dataserver/DataServerAutoBackupManager.h"
#include "dataserver/DataServerServiceInterface.h"
#include "foundation/CoreTime.h"
#include "platform/Clock.h"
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
// to outside/ once the request's folder has passed its check. The backups
// are of live/, a database of the root attached for them.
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
  // A relayed request to the live database: its id, then parameters.
  CTestReply SendToLive(ETransactionType type, const std::vector<uint8_t>& parameters) {
    std::vector<uint8_t> payload = CTestPayload().Int64(m_live).Bytes();
    payload.insert(payload.end(), parameters.begin(), parameters.end());
    CTestReply reply;
    EXPECT_TRUE(m_link.Send(ToWire(type), m_live, -1, payload, &reply, true));
    return reply;
  }
  // The reply's first int32, or a status reply's byte.
  static int32_t Answer(const CTestReply& reply) {
    if (reply.Type() == ToWire(ETransactionType::kStatusReply)) {
      return reply.payload.empty() ? -1 : reply.payload[0];
    }
    return reply.Int32At(0);
  }

  // The root's live/, a copy of the fixture, attached once (no swap armed).
  void AttachLive() {
    if (m_live != -1) {
      return;
    }
    std::string problem;
    ASSERT_TRUE(CDatabaseServerHarness::CopyFixture(Root() + "live", &problem)) << problem;
    ASSERT_EQ(Answer(Send(ETransactionType::kOpenDatabase, CTestPayload().Text("a:\\live").Bytes())), 1);
    const auto databases = m_server->GetDatabaseList().GetDatabases();
    ASSERT_EQ(databases.size(), 1u);
    m_live = databases.front()->GetDatabaseId();
  }
  // The live database's backup into folder, requested by an administrator
  // or queued by the schedule, and then finished (its settings are read
  // after it on the same database); the result code its settings hold then.
  int32_t BackUpInto(const char* folder, bool automatic) {
    CTestPayload settings;
    settings.Byte(1).Byte(1).Byte(0).Byte(0).Int32(0).Int64(0);
    for (int32_t i = 0; i < 7; ++i) {
      settings.Byte(0).Byte(0).Int64(0);
    }
    settings.Text("db.qva").Text(folder).Text("");
    EXPECT_EQ(Answer(SendToLive(ETransactionType::kSetBackupSettings, settings.Bytes())), 1);
    if (automatic) {
      CDataServerAutoBackupManager& schedule = m_server->GetAutoBackupManager();
      {
        CCoreLockGuard guard(schedule.GetLock());
        CDataServerAutoBackupEntry* entry = schedule.FindEntry(m_live);
        EXPECT_NE(entry, nullptr);
        if (entry != nullptr) {
          for (CDataServerAutoBackupDay& day : entry->m_days) {
            day.enabled = true;
            day.time = GetEpochFileTime();
          }
          entry->m_lastScheduleCheck = 0;
        }
      }
      schedule.CheckSchedule(PlatformGetClock().GetSystemFileTime());
    } else {
      EXPECT_EQ(Answer(SendToLive(ETransactionType::kStartDatabaseBackup, {})), 1) << "the backup did not start";
    }
    const CTestReply read = SendToLive(ETransactionType::kGetBackupSettings, {});
    return read.payload.size() >= 10 && read.payload[0] != 0 ? read.Int32At(6) : -1;
  }

  CTemporaryFolder m_folder{"ds-held"};
  std::string m_dataFolder;
  std::unique_ptr<CDataServerServiceInterface> m_server;
  CTestConnectionPoint m_link;
  std::atomic<bool> m_swap{false};
  int64_t m_live = -1;
};

// A folder was checked by name and then used by name: a link swapped in between led the request outside the root.
TEST_F(DataServerHeldFolderTest, AFolderSwappedForALinkAfterItsCheckLeadsNoRequestOutside) {
  const struct {
    const char* what;
    ETransactionType type;
    std::vector<uint8_t> parameters;
    // The reply's first int32 (a status byte for status replies); for a
    // backup the result code of its settings afterwards.
    int32_t expected;
    // A backup of the live database into this folder; automatic: queued by
    // the schedule.
    const char* backupFolder = nullptr;
    bool automatic = false;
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
      // A backup's output folder was checked by name and written by name: the archive went outside the root.
      {"back up into a folder", ETransactionType::kStartDatabaseBackup, CTestPayload().Bytes(),
       kDataServerBackupCouldNotCreateOutput, "a:\\x"},
      {"back up into a folder to be made", ETransactionType::kStartDatabaseBackup, CTestPayload().Bytes(),
       kDataServerBackupCouldNotCreateOutput, "a:\\x\\backups"},
      {"an automatic backup into a folder", ETransactionType::kStartDatabaseBackup, CTestPayload().Bytes(),
       kDataServerBackupCouldNotCreateOutput, "a:\\x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.backupFolder != nullptr) {
      ASSERT_NO_FATAL_FAILURE(AttachLive());
    }
    const int32_t listed = m_server->GetDatabaseList().GetDatabaseCount();
    PrepareSwap();
    const std::map<std::string, uintmax_t> before = Tree(Outside());
    const int32_t answer =
        c.backupFolder != nullptr ? BackUpInto(c.backupFolder, c.automatic) : Answer(Send(c.type, c.parameters));
    EXPECT_EQ(answer, c.expected);
    EXPECT_FALSE(m_swap) << "the hook did not run";
    EXPECT_EQ(Tree(Outside()), before);
    EXPECT_EQ(m_server->GetDatabaseList().GetDatabaseCount(), listed);
    EXPECT_FALSE(fs::exists(Root() + "restored"));
  }
  EXPECT_EQ(m_server->GetDatabaseList().GetDatabaseCount(), 1) << "only the live database is listed";
}

TEST_F(DataServerHeldFolderTest, ABackupOfAnAttachedDatabaseIsWrittenThroughTheHeldFoldersUnderItsName) {
  ASSERT_NO_FATAL_FAILURE(AttachLive());
  fs::create_directories(Root() + "live/backups");
  std::ofstream(Root() + "live/backups/notes.txt") << "not the database's";
  EXPECT_EQ(BackUpInto("a:\\live\\backups", false), kDataServerBackupCompleted);
  const std::string archive = Root() + "live/backups/db.qva";
  ASSERT_TRUE(CDataServerArchiveManager::IsArchive(CCoreString(archive.c_str())));
  CDataServerArchiveManager restore;
  restore.SetDatabaseFolder(CCoreString((m_dataFolder + "restored").c_str()));
  restore.SetArchivePathToRead(CCoreString(archive.c_str()));
  ASSERT_TRUE(restore.RestoreArchive());
  EXPECT_TRUE(fs::exists(m_dataFolder + "restored/HierarchyData.dat"));
  EXPECT_FALSE(fs::exists(m_dataFolder + "restored/backups")) << "the output folder was archived";
  const CTestReply settings = SendToLive(ETransactionType::kGetBackupSettings, {});
  const std::string expected = "Backup successful to a:\\live\\backups\\db.qva";
  const std::string payload(settings.payload.begin(), settings.payload.end());
  EXPECT_NE(payload.find(expected), std::string::npos) << "the archive is named as the administrator sees it";
}

}  // namespace
