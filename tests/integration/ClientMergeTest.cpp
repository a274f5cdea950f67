// Project merges through the three servers as child processes: a
// maintenance branch delivered into its base with the merge engines over
// the real data layer, a merge resumed by a restarted client from its
// control file, a cancelled merge, the project-tree comparison through the
// engines' data interface, the engines on the servers beside the same trees
// in their test double, and images of versions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/DataManager.h"
#include "client/data/DataManagerEngineAdapter.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/CoreImage.h"
#include "client/engines/CoreImageFormatBMP.h"
#include "client/engines/CoreImageFormatIcon.h"
#include "client/engines/CoreImageFormatJPG.h"
#include "client/engines/CoreImageFormatPNG.h"
#include "client/engines/EntityNames.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "client/engines/HierarchyMergeManager.h"
#include "client/engines/MergeControlFile.h"
#include "EngineDataDouble.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "platform/File.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

std::string Str(const CCoreString& text) { return CoreStringToUtf8(text); }

// Numbers the lines from 0, so TextOf("base", 2) is "base 0\nbase 1\n" and a count of 0 gives no
// bytes. Texts of different lengths or words therefore differ, which lets the tests tell whose
// content a file holds.
Bytes TextOf(const std::string& line, size_t lines) {
  Bytes bytes;
  for (size_t i = 0; i < lines; ++i) {
    const std::string numbered = line + " " + std::to_string(i) + "\n";
    bytes.insert(bytes.end(), numbered.begin(), numbered.end());
  }
  return bytes;
}

// The bytes without carriage returns: a merged text ends its lines in the
// merge's own way.
Bytes Lines(Bytes bytes) {
  // Only the returns go and the line feeds stay, so "a\r\n" and "a\n" compare equal. The argument
  // is a copy; the caller's bytes keep their returns.
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\r'), bytes.end());
  return bytes;
}

std::string FileName(int32_t i) { return "file" + std::to_string(i) + ".txt"; }

// Gives each pixel a colour worked out from its place, cut to eight bits: at x 8, y 6 the values
// are 296 - 256 = 40, 318 - 256 = 62 and 48. When the image cannot be created it is returned as it
// is, without pixels set.
CCoreImage Picture(int32_t width, int32_t height) {
  CCoreImage image;
  if (!image.Create(width, height)) return image;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      image.SetPixel(x, y, CCoreImagePixel(uint8_t(x * 37), uint8_t(y * 53), uint8_t(x * y), 255));
    }
  }
  return image;
}

}  // namespace

// Gives each test its own three servers, an empty database, a logged-in client and the root
// project Main with a working folder. The helpers build on one another: Branch labels Main and
// branches it, and StartAndStage labels the branch and takes a merge up to the point where
// MergeProjects can finish it. They return null or false when a step fails, so the tests assert on
// what they return before using it.
class ClientMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure or a skip in SetUp keeps the test body from running, but TearDown still
    // runs. It must therefore cope with a client or servers that did not come up.
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_NE(m_side.AddUser("alice", "Alice Smith", "alice password"), -1);
    ASSERT_NE(m_side.AddDatabase("Default", ETestDatabase::kEmpty), -1);
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    ASSERT_TRUE(LogIn());
    int32_t result = -1;
    m_main = m_alice->CreateRootProject(Text("Main"), GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_EQ(result, 0);
    ASSERT_NE(m_main, nullptr);
    // Add refuses a project without a working folder, so Main gets one before a test can add files
    // to it.
    ASSERT_TRUE(m_main->SetAndStoreWorkingFolder(m_mainFolder.GetPathString()));
  }
  void TearDown() override {
    // The client goes first, while the servers it talks to are still up.
    m_alice.reset();
    // After a skip or an early failure the servers were not started, and stopping them would then
    // be reported as a second failure.
    if (m_side.IsRunning(ETestServer::kData)) {
      EXPECT_TRUE(m_side.Stop());
    }
  }

  // A client as the graphical one starts: logged in, then its merge index
  // loaded.
  bool LogIn() {
    // On a second call the new client is logged in before the assignment destroys the old one.
    // Entity pointers taken from the old client are dead afterwards and have to be looked up
    // again.
    m_alice = LogInClient(m_side.GetClientPort(), "alice", "alice password", m_cache.GetPath());
    if (m_alice == nullptr) return false;
    // The folder must be known before the index is loaded from it; this is how a restarted client
    // finds the merge its predecessor left.
    m_alice->SetMergeDataFolder(m_mergeData.GetPathString());
    m_alice->LoadMergeIndex();
    return true;
  }

  CFileEntity* Add(CProjectEntity* project, const std::string& name, const Bytes& bytes) {
    const std::string folder = Str(project->effectiveWorkingFolder);
    // The name is appended without a separator, so the effective working folder has to end in one.
    // An empty folder is refused, since the file would otherwise land in the current folder of the
    // test process.
    if (folder.empty() || !WriteAll(folder + name, bytes)) return nullptr;
    int32_t result = -1;
    // A nonzero result marks the test as failed but does not stop it. The pointer is handed on as
    // it came, and the caller checks it.
    CFileEntity* file = project->AddFile(Text(name), Text(folder + name), Text("first"), &result);
    EXPECT_EQ(result, 0) << name;
    return file;
  }

  bool Change(CFileEntity* file, const Bytes& bytes) {
    // The order is check out, write, check in. When the write fails the method returns at once and
    // the file stays checked out.
    if (file->CheckOut(true, false) != 0) return false;
    if (!WriteAll(Str(file->GetWorkingFilePath()), bytes)) return false;
    return file->CheckIn(Text("changed"), false);
  }

  CLabelEntity* Label(CProjectEntity* project, const std::string& name) {
    int32_t result = -1;
    CLabelEntity* label = project->CreateLabel(Text(name), Text(""), 0, false, 0, 0, 0, 0, &result);
    EXPECT_EQ(result, 0) << name;
    return label;
  }

  // A maintenance branch of Main at a new label, as a root project with a
  // working folder of its own.
  CProjectEntity* Branch() {
    // The parameters work both ways: source, label and names go in, and the id of the new project
    // comes back in newProjectId. The branch is then looked up by that id, because the call itself
    // returns just a result code.
    CCreateBranchParameters parameters;
    parameters.sourceProject = m_main;
    parameters.branchLabel = Label(m_main, "R1");
    parameters.name = "Main 1.x";
    parameters.labelName = "Branched 1.x";
    if (m_alice->CreateMaintenanceBranch(&parameters) != 0) return nullptr;
    CProjectEntity* branch = m_alice->FindProjectById(parameters.newProjectId);
    if (branch == nullptr || !branch->SetAndStoreWorkingFolder(m_branchFolder.GetPathString())) return nullptr;
    return branch;
  }

  // Starts the delivery of branch into Main at a new label, runs the tree
  // merge, creates the control file and stages the merge into staging.
  // The merge record of the branch, null on failure.
  CMergeDataEntity* StartAndStage(CProjectEntity* branch, const std::string& labelName, const std::string& staging) {
    CLabelEntity* label = Label(branch, labelName);
    if (label == nullptr) return nullptr;
    // A failed start is only recorded here; the null check on the active merge below is what ends
    // the helper.
    EXPECT_EQ(m_alice->StartMerge(branch, m_main, label, 0), 0);
    CMergeDataEntity* merge = branch->GetActiveMergeData();
    if (merge == nullptr) return nullptr;
    CHierarchyMergeManager setup;
    setup.m_stagingFolder = Text(staging);
    // The steps depend on one another: the tree merge fills setup, the control file is created
    // from setup, and staging then writes through the control file kept in the merge record.
    if (!m_alice->GetServerInterface().RunHierarchyMerge(branch, &setup)) {
      ADD_FAILURE() << "the tree merge failed";
      return nullptr;
    }
    if (!m_alice->CreateMergeControlFile(branch, setup)) {
      ADD_FAILURE() << "no control file";
      return nullptr;
    }
    // setup ends with this method. What a later MergeProjects needs must therefore be in the
    // control file and the staging folder, which is also what makes a merge resumable by another
    // client.
    EXPECT_EQ(setup.StageMerge(&merge->controlFile), CHierarchyMergeManager::kStaged);
    return merge;
  }

  // Members are destroyed in reverse order, so the client goes before the temporary folders and
  // these before the servers. Keep m_side first and m_alice after the folders.
  CTestServerSide m_side;
  CTemporaryFolder m_userFolder{"merge-user"};
  // Takes its value from m_userFolder and so has to be declared after it.
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CTemporaryFolder m_cache{"merge-cache"};
  CTemporaryFolder m_mainFolder{"merge-main"};
  CTemporaryFolder m_branchFolder{"merge-branch"};
  CTemporaryFolder m_mergeData{"merge-data"};
  CTemporaryFolder m_staging{"merge-staging"};
  std::unique_ptr<CDataManager> m_alice;
  // Borrowed from the client in m_alice; a test that logs in again has to fetch it anew.
  CProjectEntity* m_main = nullptr;
};

TEST_F(ClientMergeTest, ABranchIsDeliveredIntoItsBaseResumedAfterARestartAndCancelled) {
  constexpr int32_t kFiles = 20;
  // File i gets 20 + i lines, from 20 in file0.txt to 39 in file19.txt, so a mix-up of two files
  // would show in their content.
  for (int32_t i = 0; i < kFiles; ++i) ASSERT_NE(Add(m_main, FileName(i), TextOf("base", 20 + i)), nullptr);
  CProjectEntity* branch = Branch();
  ASSERT_NE(branch, nullptr);
  ASSERT_EQ(branch->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  // Only the first five files change in the branch, file i to 10 + i lines. The checks after the
  // merge tell delivered files from untouched ones by this border at 5.
  for (int32_t i = 0; i < 5; ++i) {
    CFileEntity* file = branch->FindFileByName(Text(FileName(i)), true);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(Change(file, TextOf("branch change", 10 + i)));
  }

  const std::string staging = m_staging.PathOf("first");
  CMergeDataEntity* merge = StartAndStage(branch, "M1", staging);
  ASSERT_NE(merge, nullptr);
  // The id outlasts the active state of the merge: the finished record is found by it further
  // down.
  const int64_t mergeId = merge->GetEntityId();
  // The first control file has the number 0, both in its name and in the controller's index.
  EXPECT_TRUE(FileExists(Text(m_mergeData.PathOf("Merge_000000000.dat"))));
  EXPECT_EQ(m_alice->GetMergeController().GetFileNumber(mergeId), 0);
  // The staging holds the target's latest with the branch's changes.
  EXPECT_EQ(Lines(ReadAll(staging + "/" + FileName(0))), TextOf("branch change", 10));
  // file7.txt was not changed in the branch, so the staging has Main's own text with 20 + 7 = 27
  // lines.
  EXPECT_EQ(Lines(ReadAll(staging + "/" + FileName(7))), TextOf("base", 27));
  const std::string mainWorking = Str(m_main->effectiveWorkingFolder);

  ASSERT_EQ(m_alice->MergeProjects(branch, m_main, Text("Merged 1"), Text("first delivery"), Text("merge 1"), nullptr),
            0);
  // The check-ins take their content from the staging folder, and the user's working folder of
  // Main must be the same as before.
  EXPECT_EQ(Str(m_main->effectiveWorkingFolder), mainWorking);
  for (int32_t i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(FileName(i));
    CFileEntity* file = m_main->FindFileByName(Text(FileName(i)), true);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->ReloadVersions());
    // The first five have their original version and the delivered one. The other fifteen must not
    // gain a version from a merge that did not change them.
    EXPECT_EQ(file->GetVersions().size(), i < 5 ? 2u : 1u);
  }
  // Looked up by id, since a completed merge is no longer the active one. State 0 must show in the
  // records of both projects.
  const CMergeDataEntity* done = branch->FindMergeDataById(mergeId);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->state, 0);
  ASSERT_FALSE(m_main->GetMergeRecords().empty());
  EXPECT_EQ(m_main->GetMergeRecords().back()->state, 0);
  EXPECT_EQ(m_main->status, kProjectStatusActive);
  EXPECT_FALSE(FileExists(Text(m_mergeData.PathOf("Merge_000000000.dat"))));
  // With the file gone its number is free again, which is why the second merge below gets 0 once
  // more.
  EXPECT_EQ(m_alice->GetMergeController().GetFileNumber(mergeId), -1);

  // A second merge, left half way; a new client finds it resumable.
  CFileEntity* changed = branch->FindFileByName(Text(FileName(9)), true);
  ASSERT_NE(changed, nullptr);
  // file9.txt was left out of the first delivery, so the second must take it from one version to
  // two.
  ASSERT_TRUE(Change(changed, TextOf("second change", 3)));
  const std::string secondStaging = m_staging.PathOf("second");
  merge = StartAndStage(branch, "M2", secondStaging);
  ASSERT_NE(merge, nullptr);
  const int64_t secondId = merge->GetEntityId();
  // The old client leaves after staging and before the check-in, with the control file still in
  // place. LogIn replaces the object, so m_main is cleared first and no pointer into the old
  // client is used.
  ASSERT_TRUE(m_alice->Disconnect());
  m_main = nullptr;
  ASSERT_TRUE(LogIn());
  // The new client can know this number only from the merge data folder it loaded in LogIn.
  EXPECT_EQ(m_alice->GetMergeController().GetFileNumber(secondId), 0);
  m_main = m_alice->FindRootProjectByName(Text("Main"), true);
  branch = m_alice->FindRootProjectByName(Text("Main 1.x"), true);
  ASSERT_NE(m_main, nullptr);
  ASSERT_NE(branch, nullptr);
  ASSERT_TRUE(m_main->SetAndStoreWorkingFolder(m_mainFolder.GetPathString()));
  merge = branch->GetActiveMergeData();
  ASSERT_NE(merge, nullptr);
  EXPECT_TRUE(merge->CanResume());
  // No tree merge and no staging are run by this client; it finishes from what the first one left
  // behind.
  ASSERT_EQ(m_alice->MergeProjects(branch, m_main, Text("Merged 2"), Text(""), Text("merge 2"), nullptr), 0);
  CFileEntity* merged = m_main->FindFileByName(Text(FileName(9)), true);
  ASSERT_NE(merged, nullptr);
  ASSERT_TRUE(merged->ReloadVersions());
  EXPECT_EQ(merged->GetVersions().size(), 2u);
  EXPECT_FALSE(FileExists(Text(m_mergeData.PathOf("Merge_000000000.dat"))));

  // A third merge, cancelled: both projects are active again.
  CLabelEntity* third = Label(branch, "M3");
  ASSERT_NE(third, nullptr);
  // This merge is started without running the engines, so the cancel is tested on a merge that has
  // neither staging nor a control file from this test.
  ASSERT_EQ(m_alice->StartMerge(branch, m_main, third, 0), 0);
  EXPECT_EQ(m_main->status, kProjectStatusMergeInProgress);
  ASSERT_EQ(m_alice->CancelMerge(branch), 0);
  EXPECT_EQ(branch->status, kProjectStatusActive);
  EXPECT_EQ(m_main->status, kProjectStatusActive);
}

TEST_F(ClientMergeTest, TheEnginesCompareProjectTreesThroughTheDataLayer) {
  ASSERT_NE(Add(m_main, "kept.txt", TextOf("kept", 3)), nullptr);
  CFileEntity* renamed = Add(m_main, "old.txt", TextOf("old", 3));
  ASSERT_NE(renamed, nullptr);
  CFileEntity* removed = Add(m_main, "gone.txt", TextOf("gone", 3));
  ASSERT_NE(removed, nullptr);
  // Taken now, because the entity should not be asked once the file is deleted. The same holds for
  // purgedId.
  const int64_t removedId = removed->GetEntityId();
  // The label keeps the history of the files before it, so their deletion
  // is only marked; a file after it is removed for good, leaving nothing to
  // list.
  ASSERT_NE(Label(m_main, "Compared"), nullptr);
  CFileEntity* purged = Add(m_main, "purged.txt", TextOf("purged", 3));
  ASSERT_NE(purged, nullptr);
  const int64_t purgedId = purged->GetEntityId();
  // The window opens after the first files and the label were added, so that only the rename, the
  // addition and the deletions below fall into it.
  const QVFileTime start = GetCurrentUtcFileTime();
  ASSERT_TRUE(m_main->RenameFile(renamed, Text("new.txt")));
  ASSERT_NE(Add(m_main, "added.txt", TextOf("added", 3)), nullptr);
  ASSERT_TRUE(m_main->DeleteFile(removed));
  ASSERT_TRUE(m_main->DeleteFile(purged));
  // The end lies ahead of the present, so that a change stamped at the last moment still falls
  // inside the window.
  const QVFileTime end = GetCurrentUtcFileTime() + 10000000;

  CHierarchyComparisonManager comparison;
  comparison.m_dataManager = &m_alice->GetEngineDataInterface();
  comparison.m_project = m_main->GetEntityId();
  comparison.m_windowStart = start;
  comparison.m_windowEnd = end;
  ASSERT_EQ(comparison.Compare(false), CHierarchyComparisonManager::kCompared);
  // The entries may come in any order, so each kind is noted when it turns up and asked for after
  // the loop.
  bool sawRename = false;
  bool sawAddition = false;
  bool sawDeletion = false;
  for (CHierarchyComparisonResultEntry* entry = comparison.GetFirstResult(); entry != nullptr;
       entry = comparison.GetNextResult()) {
    ASSERT_NE(dynamic_cast<CClientHierarchyComparisonResultEntry*>(entry), nullptr);
    EXPECT_EQ(entry->m_databaseId, m_alice->GetDatabaseId());
    // purged.txt was both added after the label and deleted, so no entry may mention it.
    EXPECT_NE(entry->GetEntityId(), purgedId);
    if (entry->IsRename() && Str(entry->m_newName) == "new.txt") sawRename = true;
    if (entry->IsFileAdd() && Str(entry->m_newName) == "added.txt") sawAddition = true;
    if (entry->IsDelete()) {
      sawDeletion = true;
      EXPECT_EQ(entry->m_itemType, CHierarchyComparisonResultEntry::kFile);
      // In a deletion the first id is the file, while the second id and the parent are both the
      // project. The new name repeats the old one, as nothing replaces it.
      EXPECT_EQ(entry->m_firstId, removedId);
      EXPECT_EQ(entry->m_secondId, m_main->GetEntityId());
      EXPECT_EQ(entry->m_parentId, m_main->GetEntityId());
      EXPECT_EQ(Str(entry->m_name), "gone.txt");
      EXPECT_EQ(Str(entry->m_newName), "gone.txt");
    }
  }
  comparison.EndResultIteration();
  EXPECT_TRUE(sawRename);
  EXPECT_TRUE(sawAddition);
  EXPECT_TRUE(sawDeletion);

  // The local form: nothing changed locally, then two changed copies.
  CHierarchyComparisonManager local;
  local.m_dataManager = &m_alice->GetEngineDataInterface();
  local.m_project = m_main->GetEntityId();
  // Brings the working copies up to date, so the first local comparison starts from equal contents
  // and reports that nothing is listed, a result of its own beside kCompared.
  ASSERT_EQ(m_main->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  EXPECT_EQ(local.Compare(true), CHierarchyComparisonManager::kNothingListed);
  // WriteAll lifts a read-only mark first, so both copies can be changed without a check-out. The
  // comparison has to find them by their content.
  ASSERT_TRUE(WriteAll(m_mainFolder.PathOf("kept.txt"), TextOf("edited", 2)));
  ASSERT_TRUE(WriteAll(m_mainFolder.PathOf("added.txt"), TextOf("edited", 4)));
  ASSERT_EQ(local.Compare(true), CHierarchyComparisonManager::kCompared);
  ASSERT_EQ(local.GetResultCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    auto* entry = dynamic_cast<CClientHierarchyComparisonResultEntry*>(local.GetResultAt(i));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_changeKind, CHierarchyComparisonResultEntry::kContentChanged);
    EXPECT_EQ(entry->m_localFlag, 1);
  }
}

TEST_F(ClientMergeTest, VersionsTellAndDecodeTheirImages) {
  // Width and height differ, so a decoder that swapped them would fail the size checks below.
  const CCoreImage picture = Picture(9, 7);
  struct Case {
    const char* name;
    CCoreImageFormat* codec;
    int32_t format;
  };
  CCoreImageFormatPNG png;
  CCoreImageFormatBMP bmp;
  CCoreImageFormatIcon icon;
  CCoreImageFormatJPG jpeg;
  // Bitmaps have format 0, the same number the text files below give. IsImage is therefore needed
  // to tell a bitmap from no image at all.
  const Case cases[] = {{"a.png", &png, 1}, {"a.bmp", &bmp, 0}, {"a.ico", &icon, 3}, {"a.jpg", &jpeg, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_mainFolder.PathOf(c.name);
    // The codec writes straight into Main's working folder and the file is added from there. Add
    // is not used because it takes its content as bytes in memory.
    ASSERT_EQ(c.codec->WriteFile(path.c_str(), picture), 0);
    int32_t result = -1;
    CFileEntity* file = m_main->AddFile(Text(c.name), Text(path), Text("image"), &result);
    ASSERT_NE(file, nullptr);
    CFileVersionEntity* version = file->GetCurrentVersion(true);
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(version->IsImage());
    EXPECT_EQ(version->GetImageFormat(), c.format);
    CCoreImage decoded;
    ASSERT_TRUE(version->LoadImage(decoded));
    // Only the size is compared: JPEG does not keep pixels exactly, and the same checks serve the
    // four formats.
    EXPECT_EQ(decoded.GetWidth(), 9);
    EXPECT_EQ(decoded.GetHeight(), 7);
    // The engines ask through their data interface and must get the same answer as the version
    // itself gives.
    EXPECT_EQ(m_alice->GetEngineDataInterface().GetVersionImageFormat(file->GetEntityId(), version->GetEntityId()),
              c.format);
  }
  // The empty file makes sure that a version without a single byte is told apart from an image
  // too, and that decoding it just returns false.
  for (const char* name : {"text.txt", "empty.txt"}) {
    SCOPED_TRACE(name);
    CFileEntity* file = Add(m_main, name, std::string(name) == "text.txt" ? TextOf("no picture", 4) : Bytes());
    ASSERT_NE(file, nullptr);
    CFileVersionEntity* version = file->GetCurrentVersion(true);
    ASSERT_NE(version, nullptr);
    EXPECT_FALSE(version->IsImage());
    EXPECT_EQ(version->GetImageFormat(), 0);
    CCoreImage decoded;
    EXPECT_FALSE(version->LoadImage(decoded));
  }
}

namespace {

// What the parity check compares of a comparison entry: the double's
// entries carry no server-side ids of renames and versions.
struct ChangeOf {
  int32_t itemType;
  int32_t changeKind;
  int64_t entityId;
  int64_t parentId;
  std::string name;
  std::string newName;
  // Orders by type, kind and entity alone, while equality below compares the six fields. That is
  // enough for sorting here, as a file has no two changes of the same kind in the lists compared.
  bool operator<(const ChangeOf& o) const {
    return std::tie(itemType, changeKind, entityId) < std::tie(o.itemType, o.changeKind, o.entityId);
  }
  bool operator==(const ChangeOf&) const = default;
};

// GoogleTest prints the entries through this operator when two lists differ.
std::ostream& operator<<(std::ostream& out, const ChangeOf& c) {
  return out << "{type " << c.itemType << " kind " << c.changeKind << " entity " << c.entityId << " parent "
             << c.parentId << " '" << c.name << "' -> '" << c.newName << "'}";
}

std::vector<ChangeOf> ChangesOf(CHierarchyComparisonManager& comparison) {
  std::vector<ChangeOf> changes;
  for (int32_t i = 0; i < comparison.GetResultCount(); ++i) {
    const CHierarchyComparisonResultEntry* entry = comparison.GetResultAt(i);
    changes.push_back({entry->m_itemType, entry->m_changeKind, entry->GetEntityId(), entry->m_parentId,
                       Str(entry->m_name), Str(entry->m_newName)});
  }
  // The two managers may list the same changes in different orders; sorting lets the lists be
  // compared as a whole.
  std::sort(changes.begin(), changes.end());
  return changes;
}

// Every file below folder by its path there, with its lines.
std::map<std::string, Bytes> FilesBelow(const std::string& folder) {
  std::map<std::string, Bytes> files;
  std::error_code error;
  // A folder that cannot be opened gives an empty map, and an error on the way ends the walk with
  // the files found so far. A caller therefore has to check that the expected names are there.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) {
      files[std::filesystem::relative(it->path(), folder).string()] = Lines(ReadAll(it->path().string()));
    }
  }
  return files;
}

}  // namespace

TEST_F(ClientMergeTest, TheEnginesGiveOnTheServersWhatTheyGiveOnTheDouble) {
  const char* const names[] = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"};
  std::map<std::string, Bytes> contents;
  // The contents are kept under the name a file had when it was added. The double's versions are
  // made from them later, so they must be what was really checked in.
  for (const char* name : names) {
    contents[name] = TextOf(std::string("base ") + name, 4);
    ASSERT_NE(Add(m_main, name, contents[name]), nullptr);
  }
  CProjectEntity* branch = Branch();
  ASSERT_NE(branch, nullptr);
  ASSERT_EQ(branch->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);

  const int64_t mainId = m_main->GetEntityId();
  const int64_t branchId = branch->GetEntityId();
  struct Side {
    CProjectEntity* project;
    const char* renamed;
    const char* newName;
    const char* added;
    const char* deleted;
    int64_t renamedId = -1;
    int64_t addedId = -1;
    int64_t deletedId = -1;
    QVFileTime renameTime = 0;
  };
  // The two sides touch different files, b.txt and c.txt in the branch, d.txt and e.txt in Main,
  // while a.txt and f.txt stay as they are. The branch must come first, since sides[0] is taken
  // for it further down.
  Side sides[2] = {{branch, "b.txt", "b2.txt", "n1.txt", "c.txt"}, {m_main, "d.txt", "d2.txt", "n2.txt", "e.txt"}};
  // What the adapter no longer tells of a deleted file.
  std::map<int64_t, QVFileTime> deletedEntry;
  std::map<int64_t, int64_t> deletedOrigin;
  for (Side& side : sides) {
    CFileEntity* renamed = side.project->FindFileByName(Text(side.renamed), true);
    CFileEntity* deleted = side.project->FindFileByName(Text(side.deleted), true);
    ASSERT_NE(renamed, nullptr);
    ASSERT_NE(deleted, nullptr);
    side.renamedId = renamed->GetEntityId();
    side.deletedId = deleted->GetEntityId();
    // Has to happen before the deletion. The keys put into this map also serve later as the set of
    // deleted files.
    ASSERT_TRUE(m_alice->GetEngineDataInterface().GetFileEntryTime(side.deletedId, &deletedEntry[side.deletedId]));
    deletedOrigin[side.deletedId] = m_alice->GetEngineDataInterface().GetFileOriginId(side.deletedId);
    ASSERT_TRUE(side.project->RenameFile(renamed, Text(side.newName)));
    // Read right after the rename, as the time at which the double repeats it.
    side.renameTime = GetCurrentUtcFileTime();
    contents[side.added] = TextOf(std::string("added ") + side.added, 3);
    CFileEntity* added = Add(side.project, side.added, contents[side.added]);
    ASSERT_NE(added, nullptr);
    side.addedId = added->GetEntityId();
    ASSERT_TRUE(side.project->DeleteFile(deleted));
  }

  // Through the adapter over the three servers.
  const std::string realStaging = m_staging.PathOf("real");
  // Labelled after the changes, so the state delivered from the branch includes its rename,
  // addition and deletion.
  CLabelEntity* label = Label(branch, "Delivered");
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(m_alice->StartMerge(branch, m_main, label, 0), 0);
  CMergeDataEntity* merge = branch->GetActiveMergeData();
  ASSERT_NE(merge, nullptr);
  CHierarchyMergeManager real;
  real.m_stagingFolder = Text(realStaging);
  ASSERT_TRUE(m_alice->GetServerInterface().RunHierarchyMerge(branch, &real))
      << real.m_sourceComparisonResult << " " << real.m_targetComparisonResult;
  ASSERT_TRUE(m_alice->CreateMergeControlFile(branch, real));
  ASSERT_EQ(real.StageMerge(&merge->controlFile), CHierarchyMergeManager::kStaged);

  // The same trees in the double, each value as the adapter gives it.
  CEngineDataInterface& data = m_alice->GetEngineDataInterface();
  CEngineDataDouble twin;
  twin.m_databaseId = m_alice->GetDatabaseId();
  twin.m_knownDatabases = {twin.m_databaseId};
  CTemporaryFolder twinFolder{"merge-twin"};
  twin.m_mergeDataFolder = Text(twinFolder.PathOf("merge-data"));
  for (const int64_t projectId : {mainId, branchId}) {
    QVFileTime entered = 0;
    ASSERT_TRUE(data.GetProjectEntryTime(projectId, &entered));
    CCoreString name;
    ASSERT_TRUE(data.GetProjectName(projectId, &name));
    CEngineDataDouble::Project& project =
        twin.AddProject(projectId, -1, name, entered, data.GetProjectOriginId(projectId));
    QVFileTime latestMerge = 0;
    // The double's value is left alone when the adapter knows of no merge.
    if (data.GetLatestMergeTime(projectId, &latestMerge)) project.latestMergeTime = latestMerge;
    twin.m_workingFolders[projectId] = Text(twinFolder.PathOf(projectId == mainId ? "main" : "branch"));
  }
  QVFileTime branchCreation = 0;
  QVFileTime branchSecond = 0;
  ASSERT_TRUE(data.GetBranchCreationTime(branchId, &branchCreation));
  ASSERT_TRUE(data.GetBranchSecondTime(branchId, &branchSecond));
  twin.SetBranchTimes(branchId, branchCreation, branchSecond);
  QVFileTime lastA = 0;
  QVFileTime lastB = 0;
  ASSERT_TRUE(data.GetLastMergeTimes(branchId, mainId, &lastA, &lastB));
  twin.SetLastMergeTimes(branchId, mainId, lastA, lastB);
  std::map<int64_t, std::string> nameOf;
  for (CProjectEntity* project : {m_main, branch}) {
    for (const auto& file : project->GetFiles()) nameOf[file->GetEntityId()] = Str(file->GetResolvedName());
  }
  // The project lists give today's names. The renamed files are set back to their old names,
  // b2.txt to b.txt, because the double starts from those and repeats the rename; this also makes
  // the names match the keys of contents. The deleted files are put in by hand.
  for (const Side& side : sides) {
    nameOf[side.renamedId] = side.renamed;
    nameOf[side.deletedId] = side.deleted;
  }
  for (const auto& [fileId, name] : nameOf) {
    SCOPED_TRACE(name);
    const bool deleted = deletedEntry.count(fileId) != 0;
    QVFileTime entered = deleted ? deletedEntry[fileId] : 0;
    int64_t projectId = -1;
    if (!deleted) {
      ASSERT_TRUE(data.GetFileEntryTime(fileId, &entered));
      ASSERT_TRUE(data.GetFileProjectId(fileId, &projectId));
    } else {
      // There are just two deleted files, one on each side, so what is not the branch's belongs to
      // Main.
      projectId = fileId == sides[0].deletedId ? branchId : mainId;
    }
    const int64_t origin = deleted ? deletedOrigin[fileId] : data.GetFileOriginId(fileId);
    CEngineDataDouble::File& file = twin.AddFile(fileId, projectId, Text(name), entered, origin);
    file.deleted = deleted;
    for (const Side& side : sides) {
      if (side.renamedId == fileId) twin.RenameFile(fileId, side.renameTime, Text(side.newName));
    }
    if (deleted) continue;
    // No content was changed after the files were added, so version 1 is the one to copy.
    const int64_t versionId = data.FindVersionByNumber(fileId, 1);
    QVFileTime versionTime = 0;
    ASSERT_NE(versionId, -1);
    ASSERT_TRUE(data.GetVersionTime(fileId, versionId, &versionTime));
    const Bytes& bytes = contents[name];
    twin.AddVersion(fileId, versionId, versionTime, std::string(bytes.begin(), bytes.end()));
  }
  // The changes of each side as the engines' tests script them.
  for (const Side& side : sides) {
    const int64_t projectId = side.project == branch ? branchId : mainId;
    CEngineDataDouble::Entry rename;
    rename.changeKind = CHierarchyComparisonResultEntry::kRenamed;
    // A rename carries the file in the second id, whereas an addition or a deletion carries it in
    // the first and has the project in the second.
    rename.secondId = side.renamedId;
    rename.parentId = projectId;
    rename.name = Text(side.renamed);
    rename.newName = Text(side.newName);
    CEngineDataDouble::Entry addition;
    addition.changeKind = CHierarchyComparisonResultEntry::kAdded;
    addition.firstId = side.addedId;
    addition.secondId = projectId;
    addition.parentId = projectId;
    addition.name = addition.newName = Text(side.added);
    // Copied from the addition, which leaves the project ids in place; only the kind, the file and
    // the names are replaced.
    CEngineDataDouble::Entry deletion = addition;
    deletion.changeKind = CHierarchyComparisonResultEntry::kDeleted;
    deletion.firstId = side.deletedId;
    deletion.name = deletion.newName = Text(side.deleted);
    twin.SetComparison(projectId, 0, {rename, addition, deletion});
  }
  const std::string twinStaging = m_staging.PathOf("twin");
  CHierarchyMergeManager onDouble;
  onDouble.m_dataManager = &twin;
  // The projects and the source time come from the real run, so both managers answer the same
  // question and differ only in where their data comes from.
  onDouble.m_branchBaseProject = real.m_branchBaseProject;
  onDouble.m_sourceProject = real.m_sourceProject;
  onDouble.m_targetProject = real.m_targetProject;
  onDouble.m_sourceTime = real.m_sourceTime;
  onDouble.m_stagingFolder = Text(twinStaging);
  ASSERT_TRUE(onDouble.Merge());
  CMergeControlFile twinControl;
  // The double's control file lies in a folder of its own, so it does not meet the real one of the
  // same name.
  twinControl.SetFilePath(Text(twinFolder.PathOf("Merge_000000000.dat")));
  ASSERT_TRUE(twinControl.AddDatabase(twin.m_databaseId));
  ASSERT_EQ(onDouble.StageMerge(&twinControl), CHierarchyMergeManager::kStaged);

  EXPECT_EQ(ChangesOf(real.m_sourceComparison), ChangesOf(onDouble.m_sourceComparison));
  EXPECT_EQ(ChangesOf(real.m_targetComparison), ChangesOf(onDouble.m_targetComparison));
  // Three each: the rename, the addition and the deletion. Without these counts two empty lists
  // would pass as equal.
  EXPECT_EQ(real.m_sourceComparison.GetResultCount(), 3);
  EXPECT_EQ(real.m_targetComparison.GetResultCount(), 3);
  EXPECT_EQ(real.GetConflictCount(), onDouble.GetConflictCount());
  const std::map<std::string, Bytes> staged = FilesBelow(realStaging);
  EXPECT_EQ(staged, FilesBelow(twinStaging));
  // The target's latest with the branch's rename, addition and deletion.
  std::vector<std::string> stagedNames;
  for (const auto& [name, bytes] : staged) {
    if (name[0] != '.') stagedNames.push_back(name);
  }
  // Six files less the two deleted plus the two added make six again. The map is sorted by name,
  // so the list is as well; names that start with a dot are left out of it, though not out of the
  // comparison with the double.
  EXPECT_EQ(stagedNames, (std::vector<std::string>{"a.txt", "b2.txt", "d2.txt", "f.txt", "n1.txt", "n2.txt"}));
  // The branch renamed the file without changing it, so the text is still that of b.txt.
  EXPECT_EQ(staged.at("b2.txt"), contents["b.txt"]);
  EXPECT_EQ(staged.at("n1.txt"), contents["n1.txt"]);
}

TEST_F(ClientMergeTest, AddedFilesAreCheckedInUpToTheFirstMissingFromTheMergeFolder) {
  ASSERT_NE(Add(m_main, "base.txt", TextOf("base", 3)), nullptr);
  CProjectEntity* branch = Branch();
  ASSERT_NE(branch, nullptr);
  for (const char* name : {"n1.txt", "n2.txt"}) ASSERT_NE(Add(branch, name, TextOf(name, 4)), nullptr);
  const std::string staging = m_staging.PathOf("added");
  CMergeDataEntity* merge = nullptr;
  // Kept outside the block because the check-in below needs it. StartAndStage drops its manager on
  // return, so its steps are written out here.
  CHierarchyMergeManager setup;
  {
    CLabelEntity* label = Label(branch, "M1");
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(m_alice->StartMerge(branch, m_main, label, 0), 0);
    merge = branch->GetActiveMergeData();
    ASSERT_NE(merge, nullptr);
    setup.m_stagingFolder = Text(staging);
    ASSERT_TRUE(m_alice->GetServerInterface().RunHierarchyMerge(branch, &setup));
    ASSERT_TRUE(m_alice->CreateMergeControlFile(branch, setup));
    ASSERT_EQ(setup.StageMerge(&merge->controlFile), CHierarchyMergeManager::kStaged);
  }
  // The additions in the order the check-in takes them.
  std::vector<std::string> additions;
  // The order is read from the comparison and not assumed, because it decides which file is
  // checked in before the failure.
  for (int32_t i = 0; i < setup.m_sourceComparison.GetResultCount(); ++i) {
    const CHierarchyComparisonResultEntry* entry = setup.m_sourceComparison.GetResultAt(i);
    if (entry->IsFileAdd()) additions.push_back(Str(entry->m_newName));
  }
  ASSERT_EQ(additions.size(), 2u);
  ASSERT_TRUE(FileExists(Text(staging + "/" + additions[0])));
  // Only the second is taken away, so the check-in has one success behind it when it meets the
  // gap.
  ASSERT_TRUE(PlatformRemoveFile(staging + "/" + additions[1]) == PlatformFileResult::kOk);

  CClientDataServerInterface& server = m_alice->GetServerInterface();
  CLabelEntity* mergeLabel = merge->GetMergeLabel(m_alice->GetDatabaseInterface());
  ASSERT_NE(mergeLabel, nullptr);
  const auto targetFrom = static_cast<uint64_t>(setup.m_targetChangesFrom);
  std::unordered_map<int64_t, int64_t> added;
  // The source time is passed whole, the target time as two halves: 0x0000000500000007 goes in as
  // 7 and then 5. The call must report both added files, since it does not look at whether their
  // staged content is there.
  ASSERT_EQ(server.ApplyHierarchyMerge(m_alice->GetDatabaseId(), branch, mergeLabel, m_main,
                                       static_cast<int64_t>(setup.m_sourceChangesFrom),
                                       static_cast<int32_t>(targetFrom & 0xFFFFFFFFu),
                                       static_cast<int32_t>(targetFrom >> 32), &added),
            0);
  ASSERT_EQ(added.size(), 2u);
  // Loads Main afresh, so the client knows the files the server has just added before content is
  // checked in to them.
  m_main->Unload();
  ASSERT_TRUE(m_main->EnsureLoaded());
  // The missing second file makes the call return 3, yet the first one keeps its version, as the
  // checks below show.
  EXPECT_EQ(server.CheckInMergeAddedFiles(branch, &setup, added), 3);

  m_main->Unload();
  ASSERT_TRUE(m_main->EnsureLoaded());
  CFileEntity* first = m_main->FindFileByName(Text(additions[0]), true);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->ReloadVersions());
  ASSERT_EQ(first->GetVersions().size(), 1u);
  CVersionContent content;
  ASSERT_TRUE(first->GetVersions()[0]->GetContent(&content));
  const Bytes expected = TextOf(additions[0], 4);
  // The bytes are copied out of content, and carriage returns are dropped so that the merge's line
  // ends do not matter.
  EXPECT_EQ(Lines(Bytes(content.GetBytes(), content.GetBytes() + content.GetSize())), expected);
  CFileEntity* second = m_main->FindFileByName(Text(additions[1]), true);
  // The one that failed has no version to load.
  if (second != nullptr) {
    second->ReloadVersions();
    EXPECT_TRUE(second->GetVersions().empty());
  }
}
