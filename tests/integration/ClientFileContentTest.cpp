// File contents, check-out and check-in of one file through the three
// servers as child processes: what a version holds comes back byte for
// byte, what a check-in decides from the local copy, and what a failed
// fetch leaves on disk.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/data/DataManager.h"
#include "client/data/EventNotify.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "platform/File.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/TestServerProcess.h"

namespace {

// Repeats a 51-byte line and cuts it off at size, so the same size gives the same bytes. Tests
// that alter one byte count on the pattern: byte 100 is line[49], a full stop, and byte 3 is an
// "n", so writing "X" or "%" there is a real change.
Bytes TextOf(size_t size) {
  const std::string line = "Quindralvestone keeps every version of every file.\n";
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(line[i % line.size()]);
  return bytes;
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The result of the call is ignored and time starts at 0, so callers compare the value with a time
// they already know.
QVFileTime LastWrite(const CCoreString& path) {
  QVFileTime time = 0;
  (void)GetFileSizeAndTimes(path, nullptr, nullptr, nullptr, &time);
  return time;
}

// Makes the file writable first, because copies that are not checked out are read-only and could
// not be opened for writing. It must run after the content is written, since writing sets a new
// time. The file is left writable.
bool SetLastWrite(const CCoreString& path, QVFileTime time) {
  CCoreString copy(path);
  CPlatformFile file;
  MakeFileWritable(path);
  if (CPlatformFile::Open(copy.GetBuffer(), PlatformFileMode::kExclusiveReadWrite, &file) != PlatformFileResult::kOk) {
    return false;
  }
  return file.SetTimes(0, time, time) == PlatformFileResult::kOk;
}

// Starts the servers, logs Alice in and gives her the project "Main" with a working folder. Bob is
// logged in when a test first asks for him and has a cache and folder of his own, so what he reads
// was not left there by Alice. Tests change files through the client entities and then compare
// three places: the entity, the file on disk and the versions the server lists.
class ClientFileContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_NE(m_side.AddUser("alice", "Alice Smith", "alice password"), -1);
    ASSERT_NE(m_side.AddUser("bob", "Bob Jones", "bob password"), -1);
    ASSERT_NE(m_side.AddDatabase("Default", ETestDatabase::kEmpty), -1);
    // LoadUserCount is virtual and SetUp runs after construction, so a derived fixture's count is
    // the one used here.
    for (int32_t i = 0; i < LoadUserCount(); ++i) {
      ASSERT_NE(m_side.AddUser("load" + std::to_string(i), "Load " + std::to_string(i), "pw"), -1);
    }
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      // Leaves only this SetUp. A derived SetUp goes on running after it and has to check for the
      // skip itself.
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    m_alice = LogIn("alice", "alice password", m_aliceCache);
    ASSERT_NE(m_alice, nullptr);
    int32_t result = -1;
    m_aliceProject = m_alice->CreateRootProject(Text("Main"), GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_EQ(result, 0);
    ASSERT_NE(m_aliceProject, nullptr);
    ASSERT_TRUE(m_aliceProject->SetAndStoreWorkingFolder(m_aliceFolder.GetPathString()));
  }
  void TearDown() override {
    // The clients go before the servers stop. The data server may not be running here, because a
    // test stopped it itself or SetUp skipped before starting it.
    m_alice.reset();
    m_bob.reset();
    if (m_side.IsRunning(ETestServer::kData)) {
      EXPECT_TRUE(m_side.Stop());
    }
  }

  // Users "load0" ... with password "pw" that SetUp adds besides Alice and Bob.
  [[nodiscard]] virtual int32_t LoadUserCount() const { return 0; }

  // A client logged in with a version cache of its own, the database
  // current.
  std::unique_ptr<CDataManager> LogIn(const std::string& user, const std::string& password,
                                      const CTemporaryFolder& cache) {
    return LogInClient(m_side.GetClientPort(), user, password, cache.GetPath());
  }


  // Bob logged in, "Main" found and given his working folder.
  CProjectEntity* BobsProject() {
    // Bob's client is kept, so later calls reuse his log-in. A failure in any step gives null,
    // which callers check with ASSERT_NE.
    if (m_bob == nullptr) m_bob = LogIn("bob", "bob password", m_bobCache);
    if (m_bob == nullptr) return nullptr;
    CProjectEntity* project = m_bob->FindRootProjectByName(Text("Main"), true);
    if (project == nullptr) return nullptr;
    if (!project->SetAndStoreWorkingFolder(m_bobFolder.GetPathString())) return nullptr;
    return project;
  }

  // Alice adds name with bytes from her working folder.
  CFileEntity* AliceAdds(const std::string& name, const Bytes& bytes) {
    // The file must be in the working folder before AddFile, which is given its path. Returns null
    // without contacting the server when the write fails.
    const CCoreString path = Text(m_aliceFolder.PathOf(name));
    if (!WriteAll(path, bytes)) return nullptr;
    int32_t result = -1;
    CFileEntity* file = m_aliceProject->AddFile(Text(name), path, Text("first"), &result);
    EXPECT_EQ(result, 0) << name;
    return file;
  }

  // The number of versions the server lists for file.
  size_t ServerVersionCount(CDataManager& client, CFileEntity* file) {
    // Asks the server again and so refreshes the entity's own list of versions; a test that wants
    // to see the old list must read it first. A failed request counts as 0, which no test here
    // expects.
    return client.LoadFileVersions(file) ? file->GetVersions().size() : 0;
  }

  CTestServerSide m_side;
  CTemporaryFolder m_userFolder{"client-user"};
  // Uses the path of the folder above, so it must be declared after it. Members are destroyed in
  // reverse order, which takes the clients down first, then the working folders and caches, then
  // this variable.
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CTemporaryFolder m_aliceCache{"alice-cache"};
  CTemporaryFolder m_bobCache{"bob-cache"};
  CTemporaryFolder m_aliceFolder{"alice-work"};
  CTemporaryFolder m_bobFolder{"bob-work"};
  std::unique_ptr<CDataManager> m_alice;
  std::unique_ptr<CDataManager> m_bob;
  // Not owned here; Alice's client handed it out, and TearDown resets that client.
  CProjectEntity* m_aliceProject = nullptr;
};

TEST_F(ClientFileContentTest, VersionsComeBackByteForByteWithTheirKinds) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t kind;
  };
  // 150 bytes of plain text and then 0xE9, which is not valid UTF-8 at the end of a file. The
  // expected kind is still 0, while the same byte near the start of latin1.txt gives 2.
  Bytes late = TextOf(150);
  late.push_back(0xE9);
  const std::vector<Case> cases = {
      {"plain.txt", TextOf(300 * 1024), 0},
      {"marked.txt", BytesOf("\xEF\xBB\xBFh\xC3\xA9llo\n"), 1},
      {"utf8.txt", BytesOf("h\xC3\xA9llo\n"), 0},
      {"latin1.txt", BytesOf("h\xE9llo\n"), 2},
      {"late.txt", late, 0},
      {"random.bin", RandomOf(64 * 1024, 7), 2},
      {"empty.txt", Bytes(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFileEntity* file = AliceAdds(c.name, c.bytes);
    ASSERT_NE(file, nullptr);
    CFileVersionEntity* version = file->GetCurrentVersion(false);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->contentKind, c.kind);
    EXPECT_EQ(version->plainSize, static_cast<int32_t>(c.bytes.size()));
    // The empty file is left out: it is expected to come back empty, but nothing is demanded of
    // its stored size.
    if (!c.bytes.empty()) {
      // The stored size is the size of the encrypted block.
      EXPECT_GT(version->storedSize, 0);
      EXPECT_EQ(version->storedSize % 16, 0);
    }
  }

  // Bob has nothing cached: every content comes from the server.
  CProjectEntity* project = BobsProject();
  ASSERT_NE(project, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFileEntity* file = project->FindFileByName(Text(c.name), true);
    ASSERT_NE(file, nullptr);
    CFileVersionEntity* version = file->GetCurrentVersion(false);
    ASSERT_NE(version, nullptr);
    CVersionContent content;
    ASSERT_TRUE(version->GetContent(&content));
    EXPECT_EQ(Bytes(content.GetBytes(), content.GetBytes() + content.GetSize()), c.bytes);
    // The prefix keeps the written file apart from the working copy of the same version.
    const CCoreString path = Text(m_bobFolder.PathOf(std::string("written-") + c.name));
    ASSERT_TRUE(version->WriteContentToFile(path));
    EXPECT_EQ(ReadAll(path), c.bytes);
    // The write also sets the file's time to the one recorded in the version.
    EXPECT_EQ(LastWrite(path), version->localLastWriteTime);
  }
}

// The first part damages Alice's cached block and expects the right content anyway. The second
// asks for a content that has no index and expects a plain failure.
TEST_F(ClientFileContentTest, ADamagedCacheEntryIsFetchedAgainAndAMissingContentFails) {
  const Bytes bytes = TextOf(40000);
  CFileEntity* file = AliceAdds("a.txt", bytes);
  ASSERT_NE(file, nullptr);
  CFileVersionEntity* version = file->GetCurrentVersion(false);
  ASSERT_NE(version, nullptr);
  const int64_t database = m_alice->GetDatabaseId();
  const int32_t store = m_aliceProject->contentStoreNumber;
  // Adding the file has already put its block into Alice's cache. Without that the damage below
  // would replace nothing.
  ASSERT_TRUE(m_alice->GetFileVersionCache().IsCached(database, store, version->contentIndex));
  // As long as the real block, so the damage cannot be noticed from the size alone.
  const Bytes garbage = RandomOf(static_cast<size_t>(version->storedSize), 3);
  ASSERT_TRUE(m_alice->GetFileVersionCache().Store(database, store, version->contentIndex, garbage.data(),
                                                   static_cast<int64_t>(garbage.size())));

  CVersionContent content;
  ASSERT_TRUE(version->GetContent(&content));
  EXPECT_EQ(Bytes(content.GetBytes(), content.GetBytes() + content.GetSize()), bytes);
  // The cache holds the server's block again.
  Bytes cached(static_cast<size_t>(version->storedSize));
  int64_t size = 0;
  ASSERT_TRUE(m_alice->GetFileVersionCache().Fetch(database, store, version->contentIndex, cached.data(), &size,
                                                   static_cast<int64_t>(cached.size())));
  // The good content could have been fetched without repairing the cache, so the entry itself is
  // read back too.
  EXPECT_NE(cached, garbage);

  CFileVersionEntity copy;
  copy.CopyFrom(*version);
  // Changed in a copy, so the entity's own version stays usable. content still holds the bytes
  // from before, and the failed call must empty it.
  copy.contentIndex = -1;
  EXPECT_FALSE(copy.GetContent(&content));
  EXPECT_EQ(content.GetSize(), 0);
}

TEST_F(ClientFileContentTest, CheckInOfAnUnchangedCopyReleasesTheCheckOutAndKeepsOneVersion) {
  CFileEntity* file = AliceAdds("a.txt", TextOf(5000));
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->CheckOut(true, false), 0);
  const CCoreString path = file->GetWorkingFilePath();
  EXPECT_FALSE(IsFileReadOnly(path));
  // Another write time, the same content.
  ASSERT_TRUE(SetLastWrite(path, file->GetCurrentVersion(false)->localLastWriteTime + 30 * kFileTimeTicksPerSecond));
  ASSERT_TRUE(file->CheckIn(Text("nothing changed"), false));
  EXPECT_EQ(file->checkedOut, 0);
  EXPECT_TRUE(IsFileReadOnly(path));
  // The working copy gets the version's time back, although its content was not written again by
  // the test.
  EXPECT_EQ(LastWrite(path), file->GetCurrentVersion(false)->localLastWriteTime);
  EXPECT_EQ(ServerVersionCount(*m_alice, file), 1u);

  // Bob's entity is loaded from the server, so this shows that the check-out ended there and not
  // just in Alice's entity.
  CProjectEntity* project = BobsProject();
  ASSERT_NE(project, nullptr);
  CFileEntity* bobs = project->FindFileByName(Text("a.txt"), true);
  ASSERT_NE(bobs, nullptr);
  EXPECT_EQ(bobs->checkedOut, 0);
}

// Regression: a changed copy whose size and last-write time were put back
// was taken as unchanged, so the change was lost and the check-out released.
TEST_F(ClientFileContentTest, ACopyChangedWithItsSizeAndTimePutBackIsCheckedIn) {
  const Bytes original = TextOf(5000);
  CFileEntity* file = AliceAdds("a.txt", original);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->CheckOut(true, false), 0);
  const CCoreString path = file->GetWorkingFilePath();
  // Read before the change, because it is the time the disguised copy is given.
  const QVFileTime stored = file->GetCurrentVersion(false)->localLastWriteTime;
  Bytes changed = original;
  changed[100] = 'X';
  ASSERT_TRUE(WriteAll(path, changed));
  ASSERT_TRUE(SetLastWrite(path, stored));
  // Makes sure the disguise took hold; with a different time the test would pass without covering
  // its case.
  ASSERT_EQ(LastWrite(path), stored);

  ASSERT_TRUE(file->CheckIn(Text("changed"), false));
  EXPECT_EQ(ServerVersionCount(*m_alice, file), 2u);
  CFileVersionEntity* current = file->GetCurrentVersion(false);
  ASSERT_NE(current, nullptr);
  CVersionContent content;
  ASSERT_TRUE(current->GetContent(&content));
  EXPECT_EQ(Bytes(content.GetBytes(), content.GetBytes() + content.GetSize()), changed);
}

TEST_F(ClientFileContentTest, CheckInWithTheCopyDeletedWritesTheVersionBackReadOnly) {
  const Bytes bytes = TextOf(7000);
  CFileEntity* file = AliceAdds("a.txt", bytes);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->CheckOut(true, false), 0);
  const CCoreString path = file->GetWorkingFilePath();
  CCoreString copy(path);
  // With the copy gone there is nothing to compare, so the check-in is expected to add no version,
  // end the check-out and restore the file.
  ASSERT_EQ(PlatformRemoveFile(copy.GetBuffer()), PlatformFileResult::kOk);
  ASSERT_TRUE(file->CheckIn(Text("gone"), false));
  EXPECT_EQ(file->checkedOut, 0);
  EXPECT_EQ(ReadAll(path), bytes);
  EXPECT_TRUE(IsFileReadOnly(path));
  EXPECT_EQ(ServerVersionCount(*m_alice, file), 1u);
}

// Alice's entity believes it holds a check-out that the server has since given to Bob. The refusal
// has to leave her entity, her changed copy and the server's list of versions as they were.
TEST_F(ClientFileContentTest, AStaleCheckInIsRefusedAndStoresNothing) {
  const Bytes original = TextOf(3000);
  CFileEntity* file = AliceAdds("a.txt", original);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->CheckOut(true, false), 0);
  // Alice's check-out ends on the server behind her entity's back; Bob
  // takes the file.
  ASSERT_NE(m_alice->GetServerInterface().UndoCheckOutFile(m_alice->GetDatabaseId(), file), 0);
  CProjectEntity* project = BobsProject();
  ASSERT_NE(project, nullptr);
  CFileEntity* bobs = project->FindFileByName(Text("a.txt"), true);
  ASSERT_NE(bobs, nullptr);
  ASSERT_EQ(bobs->CheckOut(true, false), 0);

  const CCoreString path = file->GetWorkingFilePath();
  Bytes changed = original;
  changed.push_back('!');
  ASSERT_TRUE(WriteAll(path, changed));
  EXPECT_FALSE(file->CheckIn(Text("stale"), false));
  EXPECT_EQ(file->checkedOut, 1);
  // Read before ServerVersionCount, which would refresh the list and hide a version added only
  // locally.
  EXPECT_EQ(file->GetVersions().size(), 1u);
  EXPECT_EQ(ReadAll(path), changed);
  EXPECT_EQ(ServerVersionCount(*m_alice, file), 1u);
}

TEST_F(ClientFileContentTest, CheckOutRefusesAnotherUsersFileWritesTheVersionAndReportsAFailedWrite) {
  const Bytes bytes = TextOf(9000);
  CFileEntity* file = AliceAdds("a.txt", bytes);
  ASSERT_NE(file, nullptr);
  CFileEntity* second = AliceAdds("b.txt", bytes);
  ASSERT_NE(second, nullptr);
  // The check-out writes the current version, writable.
  const CCoreString path = file->GetWorkingFilePath();
  CCoreString copy(path);
  // Removed so that the bytes read below can only have been written by the check-out.
  ASSERT_EQ(PlatformRemoveFile(copy.GetBuffer()), PlatformFileResult::kOk);
  ASSERT_EQ(file->CheckOut(true, false), 0);
  EXPECT_EQ(file->checkedOut, 1);
  EXPECT_EQ(ReadAll(path), bytes);
  EXPECT_FALSE(IsFileReadOnly(path));

  CProjectEntity* project = BobsProject();
  ASSERT_NE(project, nullptr);
  CFileEntity* bobs = project->FindFileByName(Text("a.txt"), true);
  ASSERT_NE(bobs, nullptr);
  // 7 stands for a file that someone else holds. Bob's entity shows the check-out, with a holder
  // other than himself.
  EXPECT_EQ(bobs->CheckOut(true, false), 7);
  EXPECT_EQ(bobs->checkedOut, 1);
  EXPECT_NE(bobs->holderId, m_bob->GetUserId());

  // A working folder below a plain file cannot be written.
  ASSERT_TRUE(m_bobFolder.WriteFile("blocker", BytesOf("x")));
  project->SetWorkingFolder(Text(m_bobFolder.PathOf("blocker/work")), true, true);
  CFileEntity* bobsSecond = project->FindFileByName(Text("b.txt"), true);
  ASSERT_NE(bobsSecond, nullptr);
  // The check-out gets 6 when the copy cannot be written, and the entity must not be left looking
  // checked out.
  EXPECT_EQ(bobsSecond->CheckOut(true, false), 6);
  EXPECT_EQ(bobsSecond->checkedOut, 0);
}

// The version entity is loaded while the data server still runs; only its content is missing from
// Bob's cache. Stopping the server therefore makes the fetch fail after everything before it has
// succeeded.
TEST_F(ClientFileContentTest, AFetchThatFailsLeavesThePreviousFileAndNoTemporaryFile) {
  CFileEntity* file = AliceAdds("a.txt", TextOf(12000));
  ASSERT_NE(file, nullptr);
  CProjectEntity* project = BobsProject();
  ASSERT_NE(project, nullptr);
  CFileEntity* bobs = project->FindFileByName(Text("a.txt"), true);
  ASSERT_NE(bobs, nullptr);
  CFileVersionEntity* version = bobs->GetCurrentVersion(false);
  ASSERT_NE(version, nullptr);
  const Bytes previous = BytesOf("Bob's own copy, not to be lost\n");
  ASSERT_TRUE(m_bobFolder.WriteFile("a.txt", previous));

  EXPECT_EQ(m_side.Stop(ETestServer::kData), 0);
  EXPECT_FALSE(bobs->WriteVersionToWorkingFolder(version, true));
  EXPECT_EQ(m_bobFolder.ReadFile("a.txt"), previous);
  // The whole folder is compared, so a temporary file left by the failed fetch would show up here.
  EXPECT_EQ(m_bobFolder.ListNames(), std::vector<std::string>{"a.txt"});
}

TEST_F(ClientFileContentTest, RenamedFilesAreWrittenUnderTheirNewNameAndDeletesRespectCheckOuts) {
  const Bytes bytes = TextOf(4000);
  CFileEntity* file = AliceAdds("old.txt", bytes);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(m_aliceProject->RenameFile(file, Text("new.txt")));
  EXPECT_EQ(m_aliceProject->FindFileByName(Text("old.txt"), true), nullptr);
  // The same entity is found under the new name, so pointers held before the rename stay valid.
  ASSERT_EQ(m_aliceProject->FindFileByName(Text("new.txt"), true), file);
  EXPECT_EQ(file->GetWorkingFilePath(), Text(m_aliceFolder.PathOf("new.txt")));

  CProjectEntity* project = BobsProject();
  ASSERT_NE(project, nullptr);
  CFileEntity* bobs = project->FindFileByName(Text("new.txt"), true);
  ASSERT_NE(bobs, nullptr);
  EXPECT_EQ(project->FindFileByName(Text("old.txt"), true), nullptr);
  ASSERT_TRUE(bobs->WriteVersionToWorkingFolder(bobs->GetCurrentVersion(false), true));
  EXPECT_EQ(m_bobFolder.ListNames(), std::vector<std::string>{"new.txt"});
  EXPECT_EQ(m_bobFolder.ReadFile("new.txt"), bytes);

  // Bob holds it: Alice's delete is refused once her entity knows.
  ASSERT_EQ(bobs->CheckOut(false, false), 0);
  // Alice's entity still shows the file as free, so the attempt is made and refused with 2. The
  // next two lines then enter Bob's check-out by hand.
  ASSERT_EQ(file->CheckOut(false, false), 2);
  file->checkedOut = 1;
  file->holderId = m_bob->GetUserId();
  EXPECT_FALSE(m_aliceProject->DeleteFile(file));
  ASSERT_TRUE(bobs->UndoCheckOut(false, false));

  // Her own check-out is undone first; the file goes.
  file->checkedOut = 0;
  ASSERT_EQ(file->CheckOut(false, false), 0);
  EXPECT_TRUE(m_aliceProject->DeleteFile(file));
  CFileEntity* left = m_aliceProject->FindFileByName(Text("new.txt"), true);
  EXPECT_EQ(left, nullptr);
}

// A tree Main (m.txt) with A (a.txt), A/A1 (x.txt) and B (b.txt), all
// files added by Alice into her working folders.
class ClientTreeOperationsTest : public ClientFileContentTest {
 protected:
  void SetUp() override {
    ClientFileContentTest::SetUp();
    // A return from the base SetUp, by skip or by failed assertion, does not stop this one.
    // Without the check it would go on with m_aliceProject null.
    if (IsSkipped() || HasFatalFailure()) return;
    // Each project gets its file, which loads it, before its children.
    m_m = AddIn(m_aliceProject, "m.txt");
    m_a = MakeChild(m_aliceProject, "A");
    ASSERT_NE(m_a, nullptr);
    m_af = AddIn(m_a, "a.txt");
    m_a1 = MakeChild(m_a, "A1");
    ASSERT_NE(m_a1, nullptr);
    m_x = AddIn(m_a1, "x.txt");
    m_b = MakeChild(m_aliceProject, "B");
    ASSERT_NE(m_b, nullptr);
    m_bf = AddIn(m_b, "b.txt");
    // The pointers are checked together at the end, because AddIn reports a failure with null and
    // does not stop SetUp.
    ASSERT_TRUE(m_m != nullptr && m_af != nullptr && m_x != nullptr && m_bf != nullptr);
  }

  CProjectEntity* MakeChild(CProjectEntity* parent, const char* name) {
    int32_t result = -1;
    CProjectEntity* child = parent->CreateSubproject(Text(name), Text(""), GetCurrentUtcFileTime(), &result);
    EXPECT_EQ(result, 0) << name;
    // AddIn writes straight into this folder, so it has to exist before the first file is added.
    if (child != nullptr) CreateFolderPath(child->effectiveWorkingFolder);
    return child;
  }
  CFileEntity* AddIn(CProjectEntity* project, const char* name) {
    // The name is appended without a separator, so the folder's path must end with one.
    CCoreString path = project->effectiveWorkingFolder;
    path += name;
    if (!WriteAll(path, TextOf(2000))) return nullptr;
    int32_t result = -1;
    CFileEntity* file = project->AddFile(Text(name), path, Text("first"), &result);
    EXPECT_EQ(result, 0) << name;
    return file;
  }
  // Another size, so that even the quick comparison by size and second
  // sees it.
  static void Change(CFileEntity* file, char mark) {
    // Makes the copy 2001 bytes long where AddIn wrote 2000.
    Bytes bytes = TextOf(2000);
    bytes.push_back(static_cast<uint8_t>(mark));
    ASSERT_TRUE(WriteAll(file->GetWorkingFilePath(), bytes));
  }
  // Bob takes the file Alice's entity may still show as hers.
  void BobTakes(const char* path, const char* name) {
    // Does not go through BobsProject, so Bob gets no working folder here. An ASSERT that fails
    // ends only this helper, and the calling test runs on.
    if (m_bob == nullptr) m_bob = LogIn("bob", "bob password", m_bobCache);
    ASSERT_NE(m_bob, nullptr);
    CProjectEntity* project = m_bob->FindProjectByPath(Text(path));
    ASSERT_NE(project, nullptr);
    CFileEntity* file = project->FindFileByName(Text(name), true);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->CheckOut(false, false), 0);
  }

  CProjectEntity* m_a = nullptr;
  CProjectEntity* m_a1 = nullptr;
  CProjectEntity* m_b = nullptr;
  CFileEntity* m_m = nullptr;
  CFileEntity* m_af = nullptr;
  CFileEntity* m_x = nullptr;
  CFileEntity* m_bf = nullptr;
};

// Records the events and cancels at the first of one code.
class CRecordingNotify : public CEventNotify {
 public:
  explicit CRecordingNotify(int32_t cancelAt) : m_cancelAt(cancelAt) {}
  void OnNotify(int32_t code) override {
    // item is cast without a check, so this recorder fits only operations whose events concern
    // projects.
    events.emplace_back(code, static_cast<CProjectEntity*>(item));
    // The event is recorded before the cancel, so the one that cancels is the last expected in the
    // list.
    if (code == m_cancelAt) status = kStatusCancel;
  }
  std::vector<std::pair<int32_t, CProjectEntity*>> events;

 private:
  int32_t m_cancelAt;
};

TEST_F(ClientTreeOperationsTest, ACancelAtTheFirstCheckOutEventStillChecksOutThatProjectOnly) {
  // 6 is the code of the event seen here for a project's check-out. The cancel still lets m.txt in
  // "Main" through but keeps the operation out of A and B, and the call returns true.
  CRecordingNotify notify(6);
  EXPECT_TRUE(m_aliceProject->CheckOutRecursive(Text("*.*"), &notify));
  EXPECT_EQ(notify.events, (std::vector<std::pair<int32_t, CProjectEntity*>>{{6, m_aliceProject}}));
  EXPECT_TRUE(m_m->IsCheckedOutByCurrentUser());
  EXPECT_FALSE(IsFileReadOnly(m_m->GetWorkingFilePath()));
  EXPECT_EQ(m_af->checkedOut, 0);
  EXPECT_EQ(m_bf->checkedOut, 0);
}

// a.txt fails, so A stops and A1 below it is not reached: x.txt stays checked out with one
// version. m.txt in the parent and b.txt in the sibling B are checked in, and the whole call still
// returns false.
TEST_F(ClientTreeOperationsTest, AFailingCheckInStopsItsProjectAndSubprojectsWhileLaterSiblingsRun) {
  ASSERT_TRUE(m_aliceProject->CheckOutRecursive(Text("*.*"), nullptr));
  for (CFileEntity* file : {m_m, m_af, m_x, m_bf}) {
    ASSERT_TRUE(file->IsCheckedOutByCurrentUser());
    Change(file, '#');
  }
  // Ends the check-out on the server only, so Alice's entity goes on to try a check-in that must
  // be refused.
  ASSERT_NE(m_alice->GetServerInterface().UndoCheckOutFile(m_alice->GetDatabaseId(), m_af), 0);
  BobTakes("Main\\A", "a.txt");

  EXPECT_FALSE(m_aliceProject->CheckInRecursive(Text("tree"), nullptr));
  EXPECT_EQ(ServerVersionCount(*m_alice, m_m), 2u);
  EXPECT_EQ(ServerVersionCount(*m_alice, m_af), 1u);
  EXPECT_TRUE(m_x->IsCheckedOutByCurrentUser());
  EXPECT_EQ(ServerVersionCount(*m_alice, m_x), 1u);
  EXPECT_EQ(ServerVersionCount(*m_alice, m_bf), 2u);
  EXPECT_EQ(m_bf->checkedOut, 0);
}

// Regression: the tree operations took a copy changed with its size and
// last-write time put back for unchanged.
TEST_F(ClientTreeOperationsTest, ChangesWithTheirSizeAndTimePutBackAreNotTakenForUnchanged) {
  // Replaces one byte and puts the version's time back, so the size stays at 2000 and only the
  // content tells the copy from the version. Time is set last because writing changes it.
  const auto disguise = [](CFileEntity* file) {
    Bytes bytes = TextOf(2000);
    bytes[3] = '%';
    ASSERT_TRUE(WriteAll(file->GetWorkingFilePath(), bytes));
    ASSERT_TRUE(SetLastWrite(file->GetWorkingFilePath(), file->GetCurrentVersion(false)->localLastWriteTime));
  };
  // Check-out of changed copies takes the disguised one only.
  disguise(m_af);
  EXPECT_TRUE(m_aliceProject->CheckOutModifiedRecursive(nullptr));
  EXPECT_TRUE(m_af->IsCheckedOutByCurrentUser());
  EXPECT_EQ(m_m->checkedOut, 0);
  EXPECT_EQ(m_bf->checkedOut, 0);

  // Undoing the check-outs of unchanged copies keeps the disguised one.
  ASSERT_EQ(m_bf->CheckOut(true, false), 0);
  EXPECT_TRUE(m_aliceProject->UndoCheckOutRecursive(true, true, nullptr));
  EXPECT_TRUE(m_af->IsCheckedOutByCurrentUser());
  EXPECT_EQ(m_bf->checkedOut, 0);
  EXPECT_TRUE(IsFileReadOnly(m_bf->GetWorkingFilePath()));
  // Still one version: the disguised change is kept in the working folder and has not been checked
  // in.
  EXPECT_EQ(ServerVersionCount(*m_alice, m_af), 1u);
}

TEST_F(ClientTreeOperationsTest, CheckInOfChangedCopiesFailsAProjectWhereAnotherUserHoldsOne) {
  BobTakes("Main\\A", "a.txt");
  for (CFileEntity* file : {m_m, m_af, m_x, m_bf}) Change(file, '*');
  // Unchanged content with a new time is no change.
  ASSERT_TRUE(WriteAll(m_x->GetWorkingFilePath(), TextOf(2000)));

  // m.txt and b.txt get a second version although Alice had not checked them out. Bob's hold on
  // a.txt makes A fail, and with it the whole call.
  EXPECT_FALSE(m_aliceProject->CheckInModifiedRecursive(Text("changed"), nullptr, false));
  EXPECT_EQ(ServerVersionCount(*m_alice, m_m), 2u);
  EXPECT_EQ(ServerVersionCount(*m_alice, m_af), 1u);
  EXPECT_EQ(ServerVersionCount(*m_alice, m_x), 1u);
  EXPECT_EQ(ServerVersionCount(*m_alice, m_bf), 2u);
  EXPECT_EQ(m_m->checkedOut, 0);
  EXPECT_TRUE(IsFileReadOnly(m_m->GetWorkingFilePath()));

  std::vector<CProjectFileModifiedLocallyEntity> rows;
  EXPECT_TRUE(m_aliceProject->CollectModifiedFiles(&rows));
  // x.txt is not listed despite its new time, and the files just checked in match their versions
  // again. That leaves a.txt, which is present on disk and so not marked missing.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fileId, m_af->GetEntityId());
  EXPECT_EQ(rows[0].missing, 0);
}

constexpr int32_t kLoadClients = 20;
constexpr int32_t kLoadRounds = 3;

class ClientFileLoadTest : public ClientFileContentTest {
 protected:
  [[nodiscard]] int32_t LoadUserCount() const override { return kLoadClients; }
};

// Many programs at once, each its own user, project and folders: check-out,
// change, check-in and a fetch into a second folder, round after round.
TEST_F(ClientFileLoadTest, ManyClientsCheckOutAndInTheirOwnFilesByteForByte) {
  // Sized before the threads start, and each thread writes to its own element, so no lock is
  // needed. Failures are collected as text and checked on the main thread after the join.
  std::vector<std::string> problems(kLoadClients);
  std::vector<std::unique_ptr<CTemporaryFolder>> folders;
  // Three folders per client, at 3i, 3i + 1 and 3i + 2: client 19 uses 57, 58 and 59 of the 60.
  // They are created up front so that the vector does not grow while threads read it.
  for (int32_t i = 0; i < 3 * kLoadClients; ++i) folders.push_back(std::make_unique<CTemporaryFolder>("load"));
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < kLoadClients; ++i) {
    // i is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives them thanks to the join below.
    threads.emplace_back([&, i] {
      std::string& problem = problems[static_cast<size_t>(i)];
      const CTemporaryFolder& cache = *folders[static_cast<size_t>(3 * i)];
      const CTemporaryFolder& work = *folders[static_cast<size_t>(3 * i + 1)];
      const CTemporaryFolder& other = *folders[static_cast<size_t>(3 * i + 2)];
      std::unique_ptr<CDataManager> client = LogIn("load" + std::to_string(i), "pw", cache);
      if (client == nullptr) {
        problem = "no log-in";
        return;
      }
      int32_t result = -1;
      CProjectEntity* project = client->CreateRootProject(Text("Load" + std::to_string(i)), GetCurrentUtcFileTime(),
                                                          Text(""), &result);
      if (project == nullptr || !project->SetAndStoreWorkingFolder(work.GetPathString())) {
        problem = "no project";
        return;
      }
      // The seed differs per client, so content that ended up with the wrong client would be
      // noticed.
      Bytes bytes = RandomOf(30000, static_cast<uint32_t>(i));
      const CCoreString path = Text(work.PathOf("data.bin"));
      CFileEntity* file = WriteAll(path, bytes) ? project->AddFile(Text("data.bin"), path, Text("c"), &result) : nullptr;
      if (file == nullptr) {
        problem = "no file";
        return;
      }
      for (int32_t round = 0; round < kLoadRounds && problem.empty(); ++round) {
        // The XOR changes the byte whatever its value, and the appended byte changes the size.
        // After three rounds the file has grown from 30000 to 30003 bytes.
        bytes[static_cast<size_t>(round)] ^= 0x55;
        bytes.push_back(static_cast<uint8_t>(round));
        if (file->CheckOut(true, false) != 0) problem = "check-out " + std::to_string(round);
        // Later steps run only while problem is empty, so the text names the first step that
        // failed, and the loop ends with that round.
        if (problem.empty() && !WriteAll(path, bytes)) problem = "write " + std::to_string(round);
        if (problem.empty() && !file->CheckIn(Text("round"), false)) problem = "check-in " + std::to_string(round);
        if (problem.empty() && !file->WriteVersionToFolder(file->GetCurrentVersion(false), other.GetPathString(),
                                                           true)) {
          problem = "fetch " + std::to_string(round);
        }
        // Compares the copy fetched into the second folder and the working copy, which the
        // check-in must have left intact.
        if (problem.empty() && (other.ReadFile("data.bin") != bytes || work.ReadFile("data.bin") != bytes)) {
          problem = "content " + std::to_string(round);
        }
      }
      // The version from adding the file plus one per round makes 4.
      if (problem.empty() && file->GetVersions().size() != static_cast<size_t>(kLoadRounds + 1)) problem = "versions";
    });
  }
  // The results may be read only after the join, and a std::thread destroyed while still joinable
  // would end the program.
  for (std::thread& thread : threads) thread.join();
  for (int32_t i = 0; i < kLoadClients; ++i) EXPECT_EQ(problems[static_cast<size_t>(i)], "") << "client " << i;
}

}  // namespace
