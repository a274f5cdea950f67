// Project trees through the three servers as child processes: getting a
// tree as of a label, a time and the latest state into a working folder,
// what a get does with local copies, the message pump on a manual clock,
// adding a local folder tree, branches and workspaces, and two users
// working on one tree.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/data/AddFolderToProjectParameters.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/ClientRequestWindow.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/CreateWorkspaceParameters.h"
#include "client/data/DataManager.h"
#include "client/data/EventNotify.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "platform/File.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// Checks how project trees reach a second user's disk. Alice's data manager builds trees through
// the servers, and Bob's, made when BobsMain is first called, gets them into his own folders,
// where names, bytes and read-only flags are compared. CRecordingManager sits below Alice's
// manager and keeps the types of her requests; CRecordingNotify plays the user, answering,
// cancelling or moving time on; CManualClockScope makes that time the process's. Project and file
// pointers come from a data manager, so none may be used once TearDown has reset it. The salt here
// keeps contents apart.
Bytes TextOf(size_t size, char salt = 'a') {
  const std::string line = std::string("Every version of every file, ") + salt + ".\n";
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(line[i % line.size()]);
  return bytes;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The names in folder, without "." and "..", sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened gives an empty list, the same answer as an empty one.
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Accepts both results of a get that did not fail. Which of the two a tree get returns is not a
// summary of the tree: the message pump test expects kGetNothingWritten although five files are
// written.
bool Succeeded(int32_t result) {
  return result == CProjectEntity::kGetNothingWritten || result == CProjectEntity::kGetWritten;
}

// Callers append file names straight to the result, so they rely on the folder ending in a
// separator; AliceAdds takes an empty string as no working folder.
std::string FolderOf(const CProjectEntity* project) {
  CCoreString folder = project->effectiveWorkingFolder;
  return folder.GetBuffer();
}

// Records the type of every request that waits for its reply, in order.
class CRecordingManager : public CCommTransactionContextManager {
 public:
  std::vector<int32_t> types;

 protected:
  // The type is noted before the wait, so a request that then times out or fails is recorded too.
  // Just the last transaction id is remembered, which keeps repeated waits for one request from
  // adding it twice as long as they follow one another.
  [[nodiscard]] bool WaitForContextEvent(CCommTransactionContext& context, uint32_t timeoutMs) override {
    if (context.GetTransactionId() != m_lastId && context.GetRequest() != nullptr) {
      m_lastId = context.GetTransactionId();
      types.push_back(GetFrameInt32(context.GetRequest(), kFrameOffsetType));
    }
    return CCommTransactionContextManager::WaitForContextEvent(context, timeoutMs);
  }

 private:
  int64_t m_lastId = -1;
};

// Records the events; answers event 5 with answer, cancels at cancelAt,
// and moves clock by stepMs at each event of stepAt.
class CRecordingNotify : public CEventNotify {
 public:
  // The event is recorded before anything reacts to it, so a cancelling event still shows in
  // codes. One event may match several cases: with cancelAt 5 it would be both answered and
  // cancelled.
  void OnNotify(int32_t code) override {
    codes.push_back(code);
    if (code == 5) {
      answer = answerWith;
      const auto* file = reinterpret_cast<CFileEntity*>(secondItem);
      CCoreString name = file != nullptr ? file->name : CCoreString();
      overwriteAsked.push_back(name.GetBuffer());
    }
    if (code == cancelAt) status = kStatusCancel;
    if (code == stepAt && clock != nullptr) clock->AdvanceMs(stepMs);
  }
  [[nodiscard]] size_t Count(int32_t code) const { return static_cast<size_t>(std::count(codes.begin(), codes.end(), code)); }

  std::vector<int32_t> codes;
  // The names of the files of event 5.
  std::vector<std::string> overwriteAsked;
  // 0 keeps the local copy and 1 overwrites it, as the overwrite test shows.
  uint8_t answerWith = 0;
  int32_t cancelAt = -1;
  int32_t stepAt = -1;
  uint64_t stepMs = 0;
  // Not owned. A test clears it when its clock scope ends, since the notification outlives the
  // clock.
  CPlatformManualClock* clock = nullptr;
};

// The process clock is a manual one, from the real time on, while it lives.
class CManualClockScope {
 public:
  // Starting from the real time and tick keeps manual times comparable with file and server times
  // taken before.
  CManualClockScope() : clock(PlatformGetSystemFileTime(), PlatformTickMs()) { PlatformSetClock(&clock); }
  ~CManualClockScope() { PlatformSetClock(nullptr); }
  CManualClockScope(const CManualClockScope&) = delete;
  CManualClockScope& operator=(const CManualClockScope&) = delete;
  CPlatformManualClock clock;
};

}  // namespace

// Test bodies start with Alice logged in and an empty project Main that has a working folder; Bob
// joins when a test asks for him.
class ClientTreeGetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_NE(m_side.AddUser("alice", "Alice Smith", "alice password"), -1);
    ASSERT_NE(m_side.AddUser("bob", "Bob Jones", "bob password"), -1);
    ASSERT_NE(m_side.AddDatabase("Default", ETestDatabase::kEmpty), -1);
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    auto recording = std::make_unique<CRecordingManager>();
    // The plain pointer is taken before ownership moves into the data manager, and is used only
    // while m_alice lives.
    m_aliceRequests = recording.get();
    m_alice = LogIn("alice", "alice password", m_aliceCache, std::move(recording));
    ASSERT_NE(m_alice, nullptr);
    int32_t result = -1;
    m_main = m_alice->CreateRootProject(Text("Main"), GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_EQ(result, 0);
    ASSERT_NE(m_main, nullptr);
    // AliceAdds refuses a project without a working folder, so Main gets one before any test adds
    // to it.
    ASSERT_TRUE(m_main->SetAndStoreWorkingFolder(m_aliceFolder.GetPathString()));
  }
  void TearDown() override {
    // The clients are taken down while the servers still run. After a skip both pointers are null
    // and no server is up, so this does nothing.
    m_alice.reset();
    m_bob.reset();
    if (m_side.IsRunning(ETestServer::kData)) {
      EXPECT_TRUE(m_side.Stop());
    }
  }

  std::unique_ptr<CDataManager> LogIn(const std::string& user, const std::string& password,
                                      const CTemporaryFolder& cache,
                                      std::unique_ptr<CCommTransactionContextManager> manager = nullptr) {
    return LogInClient(m_side.GetClientPort(), user, password, cache.GetPath(), std::move(manager));
  }

  // Bob logged in, "Main" found and given his working folder.
  CProjectEntity* BobsMain() {
    // Bob logs in at the first call and his data manager is kept for later ones, so the moment of
    // that first call decides at what state of the servers he starts. The working folder is set
    // again at every successful call.
    if (m_bob == nullptr) m_bob = LogIn("bob", "bob password", m_bobCache);
    if (m_bob == nullptr) return nullptr;
    CProjectEntity* project = m_bob->FindRootProjectByName(Text("Main"), true);
    if (project == nullptr || !project->SetAndStoreWorkingFolder(m_bobFolder.GetPathString())) return nullptr;
    return project;
  }

  // Alice adds name with bytes to project, from its working folder.
  CFileEntity* AliceAdds(CProjectEntity* project, const std::string& name, const Bytes& bytes) {
    const std::string folder = FolderOf(project);
    // Without a working folder the local file would land in the test's own.
    if (folder.empty()) {
      ADD_FAILURE() << name << ": the project has no working folder";
      return nullptr;
    }
    // A new subproject's folder need not exist on disk yet, and the file is written there before
    // it is added.
    CreateFolderPath(Text(folder));
    if (!WriteAll(folder + name, bytes)) return nullptr;
    int32_t result = -1;
    CFileEntity* file = project->AddFile(Text(name), Text(folder + name), Text("first"), &result);
    EXPECT_EQ(result, 0) << name;
    return file;
  }

  // Alice checks in bytes as the next version of file.
  bool AliceChanges(CFileEntity* file, const Bytes& bytes) {
    // The check-out precedes the write because a check-out may write the local copy itself, which
    // would replace the new bytes.
    if (file->CheckOut(true, false) != 0) return false;
    CCoreString path = file->GetWorkingFilePath();
    if (!WriteAll(path.GetBuffer(), bytes)) return false;
    return file->CheckIn(Text("changed"), false);
  }

  CProjectEntity* AliceCreates(CProjectEntity* parent, const std::string& name) {
    int32_t result = -1;
    CProjectEntity* child = parent->CreateSubproject(Text(name), Text(""), GetCurrentUtcFileTime(), &result);
    EXPECT_EQ(result, 0) << name;
    return child;
  }

  CTestServerSide m_side;
  CTemporaryFolder m_userFolder{"client-user"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CTemporaryFolder m_aliceCache{"alice-cache"};
  CTemporaryFolder m_bobCache{"bob-cache"};
  CTemporaryFolder m_aliceFolder{"alice-work"};
  CTemporaryFolder m_bobFolder{"bob-work"};
  CTemporaryFolder m_bobOther{"bob-other"};
  CRecordingManager* m_aliceRequests = nullptr;
  std::unique_ptr<CDataManager> m_alice;
  std::unique_ptr<CDataManager> m_bob;
  CProjectEntity* m_main = nullptr;
};

TEST_F(ClientTreeGetTest, AGetWritesTheTreeAsOfALabelATimeAndTheLatestState) {
  const Bytes first = TextOf(3000, '1');
  const Bytes second = TextOf(4100, '2');
  CFileEntity* a = AliceAdds(m_main, "a.txt", first);
  ASSERT_NE(a, nullptr);
  CProjectEntity* sub = AliceCreates(m_main, "Sub");
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(AliceAdds(sub, "s.txt", TextOf(500, 's')), nullptr);
  ASSERT_NE(AliceCreates(m_main, "Empty"), nullptr);
  int32_t result = -1;
  ASSERT_NE(m_main->CreateLabel(Text("L1"), Text("first state"), 0, false, 0, 0, 0, 0, &result), nullptr);
  ASSERT_EQ(result, 0);
  // After the whole first state, not merely after a.txt's first version:
  // a time before Sub and Empty were made would find them missing.
  const QVFileTime firstStateDone = GetCurrentUtcFileTime();
  ASSERT_TRUE(AliceChanges(a, second));
  CProjectEntity* late = AliceCreates(m_main, "Late");
  ASSERT_NE(late, nullptr);
  ASSERT_NE(AliceAdds(late, "late.txt", TextOf(100, 'l')), nullptr);
  ASSERT_EQ(a->GetVersions().size(), 2u);
  // The later of the two times is the second check-in's, whichever order the list has.
  const QVFileTime secondCheckIn = std::max(a->GetVersions()[0]->checkInTime, a->GetVersions()[1]->checkInTime);
  ASSERT_LT(firstStateDone, secondCheckIn);
  // Halving before adding gives a time from firstStateDone on and before secondCheckIn, even with
  // both divisions rounding down: 101 and 105 give 50 + 52 = 102.
  const QVFileTime between = firstStateDone / 2 + secondCheckIn / 2;

  CProjectEntity* bobs = BobsMain();
  ASSERT_NE(bobs, nullptr);
  CProjectEntity* bobsSub = bobs->FindSubprojectByName(Text("Sub"));
  ASSERT_NE(bobsSub, nullptr);
  // Sub now points outside Main's folder, which lets the test tell a file written below the parent
  // from one written to Sub's own folder.
  ASSERT_TRUE(bobsSub->SetAndStoreWorkingFolder(m_bobOther.GetPathString()));
  const std::string subOwn = FolderOf(bobsSub);
  CLabelEntity* label = bobs->FindLabelByName(Text("L1"));
  ASSERT_NE(label, nullptr);
  const std::string root = m_bobFolder.GetPath();

  EXPECT_TRUE(Succeeded(bobs->GetFilesAtLabel(label, nullptr, false, false)));
  EXPECT_EQ(ReadAll(root + "a.txt"), first);
  EXPECT_TRUE(IsFileReadOnly(Text(root + "a.txt")));
  // The subproject with its own folder followed the parent's during the
  // get and has its own folder back; the project without files got its
  // folder; the project made after the label wrote nothing.
  EXPECT_EQ(ReadAll(root + "Sub/s.txt"), TextOf(500, 's'));
  EXPECT_TRUE(NamesIn(m_bobOther.GetPath()).empty());
  EXPECT_EQ(FolderOf(bobsSub), subOwn);
  EXPECT_TRUE(IsFolder(root + "Empty"));
  EXPECT_EQ(NamesIn(root), (std::vector<std::string>{"Empty", "Sub", "a.txt"}));

  // Replaces the read-only copy of a.txt from the label get without a notification, unlike the
  // changed writable copy of the overwrite test, which is left alone without an answer.
  EXPECT_TRUE(Succeeded(bobs->GetLatestVersion(nullptr, false)));
  EXPECT_EQ(ReadAll(root + "a.txt"), second);
  EXPECT_EQ(ReadAll(root + "Late/late.txt"), TextOf(100, 'l'));
  EXPECT_EQ(ReadAll(root + "Sub/s.txt"), TextOf(500, 's'));
  EXPECT_EQ(FolderOf(bobsSub), subOwn);

  // A time between the two check-ins writes the older version.
  EXPECT_TRUE(Succeeded(bobs->GetAtTime(between, nullptr, false)));
  EXPECT_EQ(ReadAll(root + "a.txt"), first);
  EXPECT_TRUE(NamesIn(m_bobOther.GetPath()).empty());
}

TEST_F(ClientTreeGetTest, AGetWritesEveryFileFromTheCacheOrTheServerAndStopsAtTheFirstThatFails) {
  constexpr size_t kCount = 40;
  for (size_t i = 0; i < kCount; ++i) {
    // Numbers from f100 to f139 keep name order and creation order the same, and each file has its
    // own size, from 2000 to 5783 bytes.
    ASSERT_NE(AliceAdds(m_main, "f" + std::to_string(100 + i) + ".txt", TextOf(2000 + 97 * i, char('a' + i % 26))),
              nullptr);
  }
  CProjectEntity* bobs = BobsMain();
  ASSERT_NE(bobs, nullptr);
  // Loaded here, so that the gets keep the files.
  (void)bobs->EnsureLoaded();
  ASSERT_NE(bobs->loaded, 0);
  std::vector<CFileEntity*> files;
  for (const std::unique_ptr<CFileEntity>& file : bobs->GetFiles()) files.push_back(file.get());
  ASSERT_EQ(files.size(), kCount);
  const auto expected = [&](const CFileEntity* file) {
    // Turns a name back into its index: for f123.txt the parse skips the f, stops at the dot and
    // gives 123, so i is 23.
    const size_t i = static_cast<size_t>(std::stoi(CCoreString(file->name).GetBuffer() + 1)) - 100;
    return TextOf(2000 + 97 * i, char('a' + i % 26));
  };
  // Every third block comes into Bob's cache first; one of them is then
  // damaged there, so that it is fetched again from the server.
  for (size_t i = 0; i < kCount; i += 3) {
    // Writing to another folder fills the cache while Bob's working folder stays empty, so the
    // later get has every copy to write. Indexes 0, 3, 6 up to 39 make the 14 entries expected
    // below.
    ASSERT_TRUE(files[i]->WriteVersionToFolder(files[i]->GetCurrentVersion(false), m_bobOther.GetPathString(), true));
  }
  CFileVersionCacheManager& cache = m_bob->GetFileVersionCache();
  ASSERT_EQ(cache.GetEntryCount(), 14);
  // The cache is closed while one of its files is changed from outside and opened again
  // afterwards, so that it starts from what is on disk.
  cache.Close();
  bool damaged = false;
  for (const std::string& name : NamesIn(m_bobCache.GetPath())) {
    if (!damaged && name.rfind("CacheDataFile_", 0) == 0) damaged = m_bobCache.FlipByte(name, 5);
  }
  ASSERT_TRUE(damaged);
  ASSERT_TRUE(cache.Open());

  const std::string root = m_bobFolder.GetPath();
  ASSERT_EQ(bobs->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  for (const CFileEntity* file : files) {
    const std::string name = CCoreString(file->name).GetBuffer();
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadAll(root + name), expected(file));
    EXPECT_TRUE(IsFileReadOnly(Text(root + name)));
  }
  EXPECT_EQ(NamesIn(root).size(), kCount) << "no temporary file stays";
  // Fourteen were cached before and 26 are fetched now; the refetched block takes the place of its
  // damaged entry instead of adding one.
  EXPECT_EQ(cache.GetEntryCount(), 40);

  // A copy that cannot be replaced (a folder stands at its path) fails the
  // get: the files before it are written, none after it.
  for (size_t i = 0; i < kCount; ++i) {
    ASSERT_TRUE(MakeFileWritable(Text(root + CCoreString(files[i]->name).GetBuffer())));
    // With every copy gone, the next get has to write each file, so a file's presence afterwards
    // shows how far it came.
    ASSERT_TRUE(PlatformRemoveFile(root + CCoreString(files[i]->name).GetBuffer()) == PlatformFileResult::kOk);
  }
  const size_t blocked = 23;
  const std::string blockedName = CCoreString(files[blocked]->name).GetBuffer();
  // The inner folder keeps the blocking one from being empty, so it cannot simply be removed as an
  // empty folder could.
  ASSERT_TRUE(CreateFolderPath(Text(root + blockedName + "/inside")));
  EXPECT_EQ(bobs->GetLatestVersion(nullptr, false), CProjectEntity::kGetFailed);
  for (size_t i = 0; i < kCount; ++i) {
    if (i == blocked) continue;
    const std::string name = CCoreString(files[i]->name).GetBuffer();
    SCOPED_TRACE(name);
    if (i < blocked) {
      // The order of GetFiles is the order of the get, and what was written before the failure is
      // not taken back. With index 23 blocked, 23 files are present and 16 are missing.
      EXPECT_EQ(ReadAll(root + name), expected(files[i]));
    } else {
      EXPECT_FALSE(FileExists(Text(root + name)));
    }
  }
  EXPECT_EQ(NamesIn(root).size(), blocked + 1) << "no temporary file stays";
}

TEST_F(ClientTreeGetTest, AProjectCheckOutWritesEveryCopyAndACheckInTakesEachModificationTimeFromTheServer) {
  std::vector<CFileEntity*> files;
  for (char salt : {'p', 'q', 'r', 's', 't'}) {
    files.push_back(AliceAdds(m_main, std::string(1, salt) + ".txt", TextOf(700, salt)));
    ASSERT_NE(files.back(), nullptr);
  }
  // Bob's check-out writes every copy from the server, none cached.
  CProjectEntity* bobs = BobsMain();
  ASSERT_NE(bobs, nullptr);
  (void)bobs->EnsureLoaded();
  ASSERT_TRUE(bobs->CheckOutRecursive(Text("*"), nullptr));
  for (const std::unique_ptr<CFileEntity>& file : bobs->GetFiles()) {
    const std::string name = CCoreString(file->name).GetBuffer();
    SCOPED_TRACE(name);
    EXPECT_NE(file->checkedOut, 0);
    EXPECT_EQ(ReadAll(file->GetWorkingFilePath()), TextOf(700, name[0]));
    EXPECT_FALSE(IsFileReadOnly(file->GetWorkingFilePath()));
  }
  // Bob must let go of the files first, or Alice's check-out below would find them held.
  ASSERT_TRUE(bobs->UndoCheckOutRecursive(false, true, nullptr));

  ASSERT_TRUE(m_main->CheckOutRecursive(Text("*"), nullptr));
  for (CFileEntity* file : files) {
    ASSERT_TRUE(WriteAll(file->GetWorkingFilePath(), TextOf(900, 'z')));
  }
  ASSERT_TRUE(m_main->CheckInRecursive(Text("changed"), nullptr));
  for (CFileEntity* file : files) {
    SCOPED_TRACE(CCoreString(file->name).GetBuffer());
    EXPECT_EQ(file->checkedOut, 0);
    // The value in the client's entity is compared with a separate answer from the server, so a
    // time taken from the local clock or file would show.
    EXPECT_EQ(file->modificationTime, m_alice->GetServerInterface().GetFileModifiedTime(
                                          m_main->GetDatabaseId(), m_main->GetEntityId(), file->GetEntityId()));
  }
}

TEST_F(ClientTreeGetTest, AChangedWritableCopyIsOverwrittenOnlyWhenTheAnswerSaysSo) {
  const Bytes original = TextOf(2000, 'o');
  ASSERT_NE(AliceAdds(m_main, "a.txt", original), nullptr);
  ASSERT_NE(AliceAdds(m_main, "b.txt", TextOf(100, 'b')), nullptr);
  CProjectEntity* bobs = BobsMain();
  ASSERT_NE(bobs, nullptr);
  ASSERT_EQ(bobs->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  const std::string copy = m_bobFolder.PathOf("a.txt");
  // Another size: a copy of the version's size and last-write second
  // would count as the version without being read.
  const Bytes mine = TextOf(2001, 'm');
  ASSERT_TRUE(WriteAll(copy, mine));
  // The case depends on a writable copy, while a get leaves its copies read-only, so the effect of
  // WriteAll is checked first.
  ASSERT_FALSE(IsFileReadOnly(Text(copy)));

  // Without a notification the copy is left alone.
  bobs->GetLatestVersion(nullptr, false);
  EXPECT_EQ(ReadAll(copy), mine);

  CRecordingNotify keep;
  bobs->GetLatestVersion(&keep, false);
  EXPECT_EQ(ReadAll(copy), mine);
  EXPECT_EQ(keep.overwriteAsked, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(keep.Count(1), 1u);
  // Event 1 comes once for the project and event 2 once for each of its two files, the kept one
  // included.
  EXPECT_EQ(keep.Count(2), 2u);

  CRecordingNotify overwrite;
  overwrite.answerWith = 1;
  EXPECT_EQ(bobs->GetLatestVersion(&overwrite, false), CProjectEntity::kGetWritten);
  EXPECT_EQ(ReadAll(copy), original);
  EXPECT_TRUE(IsFileReadOnly(Text(copy)));

  // Cancelling at the project's event writes nothing.
  ASSERT_TRUE(bobs->SetAndStoreWorkingFolder(m_bobOther.GetPathString()));
  CRecordingNotify cancel;
  // This stops at the project's event, before any file's, so codes ends after that single entry;
  // the fresh folder staying empty shows that no file slipped through.
  cancel.cancelAt = 1;
  EXPECT_EQ(bobs->GetLatestVersion(&cancel, false), CProjectEntity::kGetNothingWritten);
  EXPECT_EQ(cancel.codes, std::vector<int32_t>{1});
  EXPECT_TRUE(NamesIn(m_bobOther.GetPath()).empty());
}

TEST_F(ClientTreeGetTest, AGetPumpsMessagesAtEachProjectAndAfterEveryThreeSeconds) {
  for (int i = 0; i < 5; ++i) ASSERT_NE(AliceAdds(m_main, "f" + std::to_string(i) + ".txt", TextOf(300)), nullptr);
  ASSERT_NE(AliceCreates(m_main, "Sub"), nullptr);
  CProjectEntity* bobs = BobsMain();
  ASSERT_NE(bobs, nullptr);
  int32_t pumps = 0;
  std::vector<size_t> filesSeenAtPump;
  CRecordingNotify notify;
  // The count of file events at each call shows where in the get the pump ran, not just how often.
  m_bob->SetMessagePump([&] {
    ++pumps;
    filesSeenAtPump.push_back(notify.Count(2));
  });
  {
    // Time stands still except for the 1000 ms added at each event 2, so the pump's calls do not
    // depend on the machine's speed.
    CManualClockScope scope;
    notify.clock = &scope.clock;
    notify.stepAt = 2;
    notify.stepMs = 1000;
    // Expected although Main's five files are written, as the name count below confirms: five
    // files and Sub's folder. The value does not speak for the whole tree.
    EXPECT_EQ(bobs->GetLatestVersion(&notify, false), CProjectEntity::kGetNothingWritten);
    notify.clock = nullptr;
  }
  // Main's start, after its fourth file (4000 ms), Sub's start.
  EXPECT_EQ(pumps, 3);
  // After the third file the clock has moved exactly 3000 ms and no pump comes, so the limit must
  // be exceeded; the fourth makes it 4000. The count then starts over, and the fifth file adds
  // just 1000 before Sub begins.
  EXPECT_EQ(filesSeenAtPump, (std::vector<size_t>{0, 4, 5}));
  EXPECT_EQ(NamesIn(m_bobFolder.GetPath()).size(), 6u);

  // Also needed because the callback refers to locals of this test, while Bob's manager lives
  // until TearDown.
  m_bob->SetMessagePump(nullptr);
  EXPECT_EQ(bobs->GetLatestVersion(nullptr, false), CProjectEntity::kGetNothingWritten);
  EXPECT_EQ(pumps, 3);
}

TEST_F(ClientTreeGetTest, GetLatestVersionRefusesAProjectWithoutFolderDeletedOrHidden) {
  CProjectEntity* sub = AliceCreates(m_main, "Sub");
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(AliceAdds(sub, "s.txt", TextOf(10)), nullptr);
  CProjectEntity* bobs = BobsMain();
  ASSERT_NE(bobs, nullptr);
  ASSERT_TRUE(bobs->SetAndStoreWorkingFolder(CCoreString()));
  EXPECT_EQ(bobs->GetLatestVersion(nullptr, false), CProjectEntity::kGetNoWorkingFolder);
  ASSERT_TRUE(bobs->SetAndStoreWorkingFolder(m_bobFolder.GetPathString()));
  bobs->hidden = 1;
  EXPECT_EQ(bobs->GetLatestVersion(nullptr, false), CProjectEntity::kGetBadArguments);
  // The second argument lets a hidden project through; the same call with false was refused above.
  EXPECT_EQ(bobs->GetLatestVersion(nullptr, true), CProjectEntity::kGetWritten);
  bobs->hidden = 0;
  CProjectEntity* bobsSub = bobs->FindSubprojectByName(Text("Sub"));
  ASSERT_NE(bobsSub, nullptr);
  bobsSub->MarkDeletedRecursive();
  EXPECT_EQ(bobsSub->GetLatestVersion(nullptr, false), CProjectEntity::kGetBadArguments);
  // Main itself has no files and Sub counts as deleted now, so the get succeeds without writing.
  EXPECT_EQ(bobs->GetAtTime(GetCurrentUtcFileTime(), nullptr, false), CProjectEntity::kGetNothingWritten);
}

TEST_F(ClientTreeGetTest, AFolderTreeIsAddedAsOneActivityWithReadOnlyFiles) {
  // An active change set, so that the walk's activity is opened.
  auto category = std::make_unique<CChangeSetCategory>();
  category->name = "Work";
  CChangeSetCategory* added = nullptr;
  CDatabaseInterface* database = m_alice->GetDatabaseInterface();
  ASSERT_EQ(database->AddChangeSetCategory(std::move(category), &added), 0);
  auto set = std::make_unique<CChangeSet>();
  set->name = "Import";
  CChangeSet* active = nullptr;
  ASSERT_EQ(database->AddChangeSet(added, std::move(set), &active), 0);
  ASSERT_TRUE(database->SetActiveChangeSet(active));

  CTemporaryFolder local{"tree-source"};
  const std::string top = local.PathOf("Tree/");
  // The source has four folders and nine files: five in Tree, two in A, one in A/B and one in C.
  ASSERT_TRUE(CreateFolderPath(Text(top + "A/B")));
  ASSERT_TRUE(CreateFolderPath(Text(top + "C")));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(WriteAll(top + "t" + std::to_string(i) + ".txt", TextOf(200)));
  ASSERT_TRUE(WriteAll(top + "A/a1.txt", TextOf(300, 'x')));
  ASSERT_TRUE(WriteAll(top + "A/a2.txt", TextOf(300, 'y')));
  ASSERT_TRUE(WriteAll(top + "A/B/b.txt", TextOf(300, 'z')));
  ASSERT_TRUE(WriteAll(top + "C/c.txt", TextOf(300, 'c')));

  CAddFolderToProjectParameters parameters;
  parameters.folder = Text(top);
  parameters.patterns = "*.*";
  parameters.targetProject = m_main;
  ASSERT_EQ(parameters.ScanFolder(), 9);
  ASSERT_TRUE(parameters.StartTreeWalk());
  CRecordingNotify notify;
  parameters.progressNotifier = &notify;
  int32_t pumps = 0;
  m_alice->SetMessagePump([&] { ++pumps; });
  // Drops what SetUp and the change set sent, so the first and last entries below belong to the
  // walk.
  m_aliceRequests->types.clear();
  CProjectEntity* tree = nullptr;
  {
    CManualClockScope scope;
    notify.clock = &scope.clock;
    notify.stepAt = 4;
    // Tree's five steps exceed 3000 ms once, while A, B and C with two files or fewer stay at 2000
    // ms or less, so those three pump at their starts alone.
    notify.stepMs = 1000;
    tree = m_alice->AddFolderTree(&parameters);
    notify.clock = nullptr;
  }
  m_alice->SetMessagePump(nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(std::string(tree->name.GetBuffer()), "Tree");
  // The top folder becomes a project as well, so Tree, A, B and C make four.
  EXPECT_EQ(parameters.addedProjects, 4);
  EXPECT_EQ(parameters.addedFiles, 9);
  EXPECT_EQ(parameters.failedProjects, 0);
  EXPECT_EQ(parameters.failedFiles, 0);
  EXPECT_TRUE(IsFileReadOnly(Text(top + "t0.txt")));
  EXPECT_TRUE(IsFileReadOnly(Text(top + "A/B/b.txt")));
  // Four projects started; Tree's five files pass 3000 ms once.
  EXPECT_EQ(pumps, 5);
  EXPECT_EQ(notify.Count(4), 9u);

  // A reference to the live list, so the checks after the second walk see the new entries without
  // fetching it again.
  const std::vector<int32_t>& types = m_aliceRequests->types;
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), 230);
  EXPECT_EQ(types.back(), 246);
  EXPECT_EQ(std::count(types.begin(), types.end(), 228), 4);
  EXPECT_EQ(std::count(types.begin(), types.end(), 110), 4);
  // Once the first request of type 306 has been recorded, none of type 228 may follow, so the
  // order of the two is checked and not merely their counts.
  const auto finish = std::find(types.begin(), types.end(), 306);
  ASSERT_NE(finish, types.end());
  EXPECT_EQ(std::count(finish, types.end(), 228), 0);
  EXPECT_EQ(std::count(types.begin(), types.end(), 246), 1);

  // Bob sees the tree.
  CProjectEntity* bobs = BobsMain();
  ASSERT_NE(bobs, nullptr);
  EXPECT_EQ(bobs->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  EXPECT_EQ(ReadAll(m_bobFolder.PathOf("Tree/A/B/b.txt")), TextOf(300, 'z'));
  EXPECT_EQ(NamesIn(m_bobFolder.PathOf("Tree")).size(), 7u);

  // Adding the same tree again creates nothing; the activity is still
  // closed.
  ASSERT_TRUE(parameters.StartTreeWalk());
  // Set back by hand so that the zeros below speak for the second walk alone.
  parameters.addedProjects = 0;
  parameters.addedFiles = 0;
  m_aliceRequests->types.clear();
  EXPECT_EQ(m_alice->AddFolderTree(&parameters), tree);
  EXPECT_EQ(parameters.addedProjects, 0);
  EXPECT_EQ(parameters.addedFiles, 0);
  EXPECT_EQ(std::count(types.begin(), types.end(), 228), 0);
  EXPECT_EQ(types.back(), 246);
}

TEST_F(ClientTreeGetTest, AKillOfTheDataServerDuringAPipelinedAddLosesNoAcknowledgedFile) {
  constexpr size_t kFiles = 150;
  constexpr size_t kKillAt = 100;
  // Before the kill: the restarted side is waited for by its announcements.
  CTestSystemChangeWatch watch;
  ASSERT_TRUE(watch.Start(m_side));
  const std::string folder = FolderOf(m_main);
  std::vector<std::string> acknowledged;
  size_t answered = 0;
  {
    CClientRequestWindow window(m_alice->GetServerInterface());
    for (size_t i = 0; i < kFiles; ++i) {
      const std::string name = "crash-" + std::to_string(i) + ".txt";
      ASSERT_TRUE(WriteAll(folder + name, TextOf(200 + i, static_cast<char>('a' + i % 26))));
      // Requests of the files before are in flight now, some answered.
      if (i == kKillAt) {
        ASSERT_NE(m_side.Kill(ETestServer::kData), -1);
      }
      // The callback takes the name by value because the loop's string is gone when a later answer
      // runs it; a null file marks an add that failed.
      m_main->AddFileInWindow(window, Text(name), Text(folder + name), Text(""),
                              [&acknowledged, &answered, name](CFileEntity* file, int32_t /*result*/) {
                                ++answered;
                                if (file != nullptr) acknowledged.push_back(name);
                              });
    }
    // Finishes the requests still in flight; answered and acknowledged are complete only after
    // this.
    window.Drain();
  }
  EXPECT_EQ(answered, kFiles) << "every file's add ends, answered or failed";
  ASSERT_FALSE(acknowledged.empty());
  // Without both an acknowledged and a lost file the kill would have proved nothing.
  EXPECT_LT(acknowledged.size(), kFiles);

  ASSERT_TRUE(m_side.Start({ETestServer::kData})) << m_side.GetProblem();
  ASSERT_TRUE(WaitUntilTheSideOffers(m_side, watch, "bob", "bob password", 1));
  // Bob logs in for the first time here, so he knows the tree just from what the restarted server
  // kept.
  CProjectEntity* bobs = BobsMain();
  ASSERT_NE(bobs, nullptr);
  (void)bobs->GetLatestVersion(nullptr, false);
  for (const std::string& name : acknowledged) {
    // Skips the six characters of crash- and stops at the dot: crash-42.txt gives 42, thus 242
    // bytes with salt q. A file without an acknowledgement may exist or not, and is not looked at.
    const size_t i = std::stoul(name.substr(6));
    EXPECT_EQ(ReadAll(m_bobFolder.PathOf(name)), TextOf(200 + i, static_cast<char>('a' + i % 26))) << name;
  }
}

TEST_F(ClientTreeGetTest, AFolderTreeAtTheRootNeedsFullAccessToTheDatabase) {
  CTemporaryFolder local{"tree-root"};
  const std::string top = local.PathOf("Rooted/");
  ASSERT_TRUE(CreateFolderPath(Text(top)));
  ASSERT_TRUE(WriteAll(top + "r.txt", TextOf(50)));
  // No target project is set, which makes the top folder a root project.
  CAddFolderToProjectParameters parameters;
  parameters.folder = Text(top);
  parameters.patterns = "*.txt";
  ASSERT_EQ(parameters.ScanFolder(), 1);
  ASSERT_TRUE(parameters.StartTreeWalk());
  CDatabaseInterface* database = m_alice->GetDatabaseInterface();
  const int32_t level = database->GetAccessLevel();
  m_aliceRequests->types.clear();
  database->SetAccessLevel(1);
  EXPECT_EQ(m_alice->AddFolderTree(&parameters), nullptr);
  EXPECT_EQ(parameters.failedProjects, 1);
  EXPECT_EQ(parameters.addedProjects, 0);
  EXPECT_EQ(m_alice->FindRootProjectByName(Text("Rooted"), false), nullptr);
  // Type 110 went out four times for the four projects of the tree test; none here shows that the
  // client refuses before it asks the server.
  EXPECT_EQ(std::count(m_aliceRequests->types.begin(), m_aliceRequests->types.end(), 110), 0);

  database->SetAccessLevel(level);
  ASSERT_TRUE(parameters.StartTreeWalk());
  parameters.failedProjects = 0;
  CProjectEntity* rooted = m_alice->AddFolderTree(&parameters);
  ASSERT_NE(rooted, nullptr);
  EXPECT_EQ(rooted->parent, nullptr);
  EXPECT_EQ(parameters.addedProjects, 1);
  EXPECT_EQ(parameters.addedFiles, 1);
  EXPECT_NE(rooted->FindFileByName(Text("r.txt"), true), nullptr);
}

TEST_F(ClientTreeGetTest, BranchesCopiesAndWorkspacesArriveInTheCache) {
  ASSERT_NE(AliceAdds(m_main, "a.txt", TextOf(700)), nullptr);
  int32_t result = -1;
  CLabelEntity* release = m_main->CreateLabel(Text("R1"), Text("release"), 0, false, 0, 0, 0, 0, &result);
  ASSERT_EQ(result, 0);
  ASSERT_NE(release, nullptr);
  CProjectEntity* branches = m_alice->CreateRootProject(Text("Branches"), GetCurrentUtcFileTime(), Text(""), &result);
  ASSERT_NE(branches, nullptr);

  CCreateBranchParameters maintenance;
  maintenance.sourceProject = m_main;
  maintenance.parentProject = branches;
  maintenance.branchLabel = release;
  maintenance.name = "Main 1.x";
  maintenance.labelName = "Branched 1.x";
  ASSERT_EQ(m_alice->CreateMaintenanceBranch(&maintenance), 0);
  // The call writes the new project's id into the parameters, and the lookups below check that the
  // client's cache has that project without a get.
  ASSERT_NE(maintenance.newProjectId, -1);
  CProjectEntity* branch = branches->FindSubprojectByName(Text("Main 1.x"));
  ASSERT_NE(branch, nullptr);
  EXPECT_EQ(branch->GetEntityId(), maintenance.newProjectId);
  EXPECT_EQ(branch->parent, branches);
  EXPECT_EQ(branch->projectType, kProjectTypeMaintenance);
  EXPECT_NE(branch->FindFileByName(Text("a.txt"), true), nullptr);
  // The source knows itself a branch base and has the branch record.
  EXPECT_EQ(m_main->branchBase, 1);
  EXPECT_NE(m_main->FindBranchRecordFor(branch->GetEntityId()), nullptr);
  // Pointer equality: lookup by id and lookup through the parent must give one object, not two
  // copies of the record.
  EXPECT_EQ(m_alice->FindProjectById(branch->GetEntityId()), branch);

  // Without a parent the branch is a root project.
  CCreateBranchParameters feature;
  feature.sourceProject = m_main;
  feature.branchLabel = m_main->FindLabelByName(Text("R1"));
  feature.name = "Feature";
  feature.labelName = "Branched feature";
  ASSERT_EQ(m_alice->CreateFeatureBranch(&feature), 0);
  CProjectEntity* rootBranch = m_alice->GetDatabaseInterface()->FindRootProjectById(feature.newProjectId);
  ASSERT_NE(rootBranch, nullptr);
  EXPECT_EQ(rootBranch->projectType, kProjectTypeFeature);

  CCopyBranchParameters copy;
  // Copies the branch made above, not Main, so copying is tested on a project that is itself a
  // branch.
  copy.sourceProject = branch;
  copy.parentProject = branches;
  copy.name = "Main 1.x copy";
  copy.labelName = "Copied";
  ASSERT_EQ(m_alice->CopyBranch(&copy), 0);
  CProjectEntity* copied = branches->FindSubprojectByName(Text("Main 1.x copy"));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->GetEntityId(), copy.newProjectId);
  // The record byte the server sets on a copy dates it from its making; it
  // is not the user's hidden state, which the client keeps itself.
  EXPECT_EQ(copied->alternateCreationFlag, 1);
  EXPECT_EQ(copied->hidden, 0);
  EXPECT_EQ(copied->GetCreationTime(), copied->alternateCreationTime);
  EXPECT_EQ(branch->alternateCreationFlag, 0);

  // A workspace of a project without other branches.
  CProjectEntity* solo = m_alice->CreateRootProject(Text("Solo"), GetCurrentUtcFileTime(), Text(""), &result);
  ASSERT_NE(solo, nullptr);
  CTemporaryFolder soloFolder{"solo"};
  ASSERT_TRUE(solo->SetAndStoreWorkingFolder(soloFolder.GetPathString()));
  ASSERT_NE(AliceAdds(solo, "s.txt", TextOf(70)), nullptr);
  EXPECT_FALSE(solo->HasUsableBranches());
  CCreateWorkspaceParameters workspace;
  workspace.sourceProject = solo;
  workspace.SetWorkspaceName("Alice's Solo");
  workspace.labelName = "Workspace made";
  ASSERT_EQ(m_alice->CreateWorkspace(&workspace), 0);
  CProjectEntity* mine = m_alice->GetDatabaseInterface()->FindRootProjectById(workspace.newProjectId);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->IsWorkspace());
  EXPECT_EQ(solo->GetWorkspaceCount(), 1);
  // The workspace counts as a usable branch for its owner, which turns the answer from false above
  // to true.
  EXPECT_TRUE(solo->HasUsableBranches());
  CProjectEntity* inside = AliceCreates(mine, "Inside");
  ASSERT_NE(inside, nullptr);
  // A project made inside a workspace takes over the workspace type, though AliceCreates passes no
  // type.
  EXPECT_EQ(inside->projectType, kProjectTypeWorkspace);

  // Bob does not use Alice's workspace.
  ASSERT_NE(BobsMain(), nullptr);
  CProjectEntity* bobsSolo = m_bob->FindRootProjectByName(Text("Solo"), true);
  ASSERT_NE(bobsSolo, nullptr);
  EXPECT_FALSE(bobsSolo->HasUsableBranches());
}

TEST_F(ClientTreeGetTest, TwoUsersShareATreeThroughGetsCheckInsAndRenames) {
  CTemporaryFolder local{"shared-tree"};
  const std::string top = local.PathOf("Shared/");
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) {
    // Twenty files lie at the top, fifteen in Docs and fifteen in Docs/Old.
    const std::string folder = i < 20 ? "" : (i < 35 ? "Docs/" : "Docs/Old/");
    names.push_back(folder + "file" + std::to_string(i) + (i % 3 == 0 ? ".bin" : ".txt"));
  }
  ASSERT_TRUE(CreateFolderPath(Text(top + "Docs/Old")));
  for (size_t i = 0; i < names.size(); ++i) {
    Bytes bytes = TextOf(100 + 137 * i, static_cast<char>('a' + i % 26));
    // A byte of 0xFF keeps the .bin files from being plain ASCII, so the tree mixes kinds of
    // contents; file3.bin is 100 + 411 + 1 = 512 bytes long.
    if (i % 3 == 0) bytes.push_back(0xFF);
    ASSERT_TRUE(WriteAll(top + names[i], bytes));
  }
  CAddFolderToProjectParameters parameters;
  parameters.folder = Text(top);
  parameters.patterns = "*.*";
  parameters.targetProject = m_main;
  ASSERT_EQ(parameters.ScanFolder(), 50);
  ASSERT_TRUE(parameters.StartTreeWalk());
  CProjectEntity* shared = m_alice->AddFolderTree(&parameters);
  ASSERT_NE(shared, nullptr);
  ASSERT_EQ(parameters.addedFiles, 50);

  CProjectEntity* bobs = BobsMain();
  ASSERT_NE(bobs, nullptr);
  EXPECT_TRUE(Succeeded(bobs->GetLatestVersion(nullptr, false)));
  const std::string bobTop = m_bobFolder.PathOf("Shared/");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Compared with the source files on disk rather than with rebuilt bytes; file2.txt under top
    // is read again at the end of the test, so it must stay unchanged.
    EXPECT_EQ(ReadAll(bobTop + name), ReadAll(top + name));
    QVFileTime theirs = 0;
    QVFileTime mine = 0;
    ASSERT_TRUE(GetFileSizeAndTimes(Text(top + name), nullptr, nullptr, nullptr, &theirs));
    ASSERT_TRUE(GetFileSizeAndTimes(Text(bobTop + name), nullptr, nullptr, nullptr, &mine));
    // A get carries the source file's time over to the new copy instead of leaving the time of
    // writing.
    EXPECT_EQ(mine, theirs);
    EXPECT_TRUE(IsFileReadOnly(Text(bobTop + name)));
  }

  // Alice works on a file in her own working folder of the tree.
  ASSERT_TRUE(shared->SetAndStoreWorkingFolder(Text(m_aliceFolder.PathOf("Shared"))));
  CFileEntity* edited = shared->FindFileByName(Text("file1.txt"), true);
  ASSERT_NE(edited, nullptr);
  const Bytes edit = TextOf(5555, 'E');
  // The edit lands in the working folder set above, so file1.txt under top keeps its first
  // contents.
  ASSERT_TRUE(AliceChanges(edited, edit));
  EXPECT_TRUE(Succeeded(bobs->GetLatestVersion(nullptr, false)));
  EXPECT_EQ(ReadAll(bobTop + "file1.txt"), edit);

  ASSERT_EQ(edited->CheckOut(true, false), 0);
  CProjectEntity* bobsShared = bobs->FindSubprojectByName(Text("Shared"));
  ASSERT_NE(bobsShared, nullptr);
  CFileEntity* bobsFile = bobsShared->FindFileByName(Text("file1.txt"), true);
  ASSERT_NE(bobsFile, nullptr);
  EXPECT_EQ(bobsFile->CheckOut(true, false), 7);
  ASSERT_TRUE(edited->UndoCheckOut(true, false));

  ASSERT_TRUE(shared->RenameFile(shared->FindFileByName(Text("file2.txt"), true), Text("renamed.txt")));
  // Dropping both projects' loaded state, the subproject first, makes the next get read the file
  // list again; otherwise Bob could still work from the old name.
  bobsShared->Unload();
  bobs->Unload();
  EXPECT_TRUE(Succeeded(bobs->GetLatestVersion(nullptr, false)));
  EXPECT_EQ(ReadAll(bobTop + "renamed.txt"), ReadAll(top + "file2.txt"));
}
