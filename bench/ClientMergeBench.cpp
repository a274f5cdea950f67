// Project-tree comparisons and project merges of the client data layer
// through the three servers (CTestServerSide, child processes on
// 127.0.0.1), beside their anchors from the same run:
// - Compare10000: GetHierarchyComparison (280) of a 10,000-file tree whose
//   every file is in the window, to the entries ready, beside
//   RequestCompare10000: the same 280 with its reply left unread.
// - Merge1000x100: MergeProjects of a 1,000-file maintenance branch with
//   100 changed files into its base (staged before), beside
//   RequestMerge1000x100: the merge's two comparisons (280) plus the
//   check-in of 100 files of the same size.
// Goals: Compare10000 within 1.5 times its anchor, Merge1000x100 within 2.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/data/AddFolderToProjectParameters.h"
#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/HierarchyMergeManager.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "platform/File.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "transport/CommFrameHeader.h"

namespace {

// The window comparison expects at least this many entries, and AddTree refuses a tree with any
// other number of files.
constexpr int kBigCount = 10000;
constexpr int kBranchCount = 1000;
// MakeBranch changes every tenth file, so ten times this value must not exceed kBranchCount: the
// last index is 99 x 10 = 990, below 1000.
constexpr int kChanged = 100;


std::vector<uint8_t> TextOf(int salt, int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + " of file " + std::to_string(salt) + "\n";
  return {text.begin(), text.end()};
}

// The index is not padded, and the trees use the same names in separate folders. Lookups by name
// must go through this function too.
std::string NameOf(int index) { return "file" + std::to_string(index) + ".txt"; }


class CRig {
 public:
  // The first call adds all the trees and stages the merge, which takes long. Ready makes it
  // before any timed loop.
  static CRig& Get() {
    static CRig rig;
    return rig;
  }
  [[nodiscard]] bool IsReady() const { return m_ready; }
  [[nodiscard]] const std::string& GetProblem() const { return m_problem; }
  CDataManager& Client() { return *m_client; }
  CProjectEntity* Big() { return m_big; }
  QVFileTime BigStart() const { return m_bigStart; }
  CProjectEntity* Main() { return m_main; }
  CProjectEntity* Branch() { return m_branch; }
  CProjectEntity* Anchor() { return m_anchor; }
  const std::string& Folder() const { return m_folderPath; }

  // A project of count files added from folder name, its working folder
  // there.
  CProjectEntity* AddTree(const std::string& name, int count, int lines) {
    const std::string folder = m_folderPath + name;
    // written also ends the loop, so the first file that cannot be written stops the rest and the
    // tree is refused.
    bool written = CreateFolderPath(Text(folder));
    for (int i = 0; written && i < count; ++i) written = WriteAll(folder + "/" + NameOf(i), TextOf(i, lines));
    CAddFolderToProjectParameters parameters;
    parameters.folder = Text(folder);
    parameters.patterns = "*.*";
    parameters.targetProject = nullptr;
    // The files must be on disk before the scan. A scan that finds another number than count ends
    // here, before anything is added to the server.
    if (!written || parameters.ScanFolder() != count || !parameters.StartTreeWalk()) return nullptr;
    CProjectEntity* project = m_client->AddFolderTree(&parameters);
    // Checked again after the add, so a tree that was added only in part is not measured.
    if (project == nullptr || parameters.addedFiles != count) return nullptr;
    // The folder just written becomes the working folder, so later check-outs and check-ins use
    // those same files.
    project->SetAndStoreWorkingFolder(Text(folder));
    return project;
  }

 private:
  CRig() {
    // Set first, as AddTree and MakeBranch build their paths from it.
    m_folderPath = m_folder.GetPath();
    if (!m_side.IsReady() || CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      m_problem = "the servers are not there";
      return;
    }
    if (m_side.AddUser("writer", "Writer", "pw") == -1 || m_side.AddDatabase("Bench", ETestDatabase::kEmpty) == -1 ||
        !m_side.Start()) {
      m_problem = m_side.GetProblem();
      return;
    }
    m_client = LogInClient(m_side.GetClientPort(), "writer", "pw", m_cache.GetPath());
    if (m_client == nullptr) {
      m_problem = "a client could not log in";
      return;
    }
    // The merge data folder is chosen and its index loaded before MakeBranch starts a merge.
    m_client->SetMergeDataFolder(m_mergeData.GetPathString());
    m_client->LoadMergeIndex();
    // Taken before the tree is added, so that the additions of all 10,000 files fall after the
    // start of the window that the comparisons use.
    m_bigStart = GetCurrentUtcFileTime();
    m_big = AddTree("Big", kBigCount, 2);
    m_main = AddTree("Main", kBranchCount, 20);
    m_anchor = AddTree("Anchor", kChanged, 20);
    if (m_big == nullptr || m_main == nullptr || m_anchor == nullptr) {
      m_problem = "the trees were not added";
      return;
    }
    // Last, because it branches from m_main. MakeBranch reports only true or false, so the message
    // below is set for it.
    m_ready = MakeBranch();
    if (!m_ready && m_problem.empty()) m_problem = "the branch could not be made and staged";
  }

  // Labels Main, branches from that label, changes 100 files on the branch, labels the branch and
  // stages the merge back into Main. With this done in advance, BM_Merge1000x100 times
  // MergeProjects alone. False at the first step that fails.
  bool MakeBranch() {
    int32_t result = -1;
    CCreateBranchParameters parameters;
    parameters.sourceProject = m_main;
    parameters.branchLabel = m_main->CreateLabel(Text("R1"), Text(""), 0, false, 0, 0, 0, 0, &result);
    parameters.name = "Main 1.x";
    parameters.labelName = "Branched";
    if (parameters.branchLabel == nullptr || m_client->CreateMaintenanceBranch(&parameters) != 0) return false;
    m_branch = m_client->FindProjectById(parameters.newProjectId);
    // The branch's files must be written to its own folder first, as the loop below overwrites
    // them there and checks them in.
    if (m_branch == nullptr || !m_branch->SetAndStoreWorkingFolder(Text(m_folderPath + "Branch")) ||
        m_branch->GetLatestVersion(nullptr, false) != CProjectEntity::kGetWritten) {
      return false;
    }
    for (int i = 0; i < kChanged; ++i) {
      // Picks file0.txt, file10.txt, and so on to file990.txt, which spreads the changes over the
      // whole branch.
      CFileEntity* file = m_branch->FindFileByName(Text(NameOf(i * 10)), true);
      // The order matters: check out, then overwrite, then check in. The new salt starts at 50000
      // while the tree's salts end at 999, so each file really changes. CheckOut succeeds with 0,
      // CheckIn with true.
      if (file == nullptr || file->CheckOut(true, false) != 0 ||
          !WriteAll(EntityPath(file), TextOf(i + 50000, 20)) || !file->CheckIn(Text("changed"), false)) {
        return false;
      }
    }
    // Made after the check-ins, so the label that the merge starts from includes the 100 changes.
    CLabelEntity* label = m_branch->CreateLabel(Text("M1"), Text(""), 0, false, 0, 0, 0, 0, &result);
    if (label == nullptr || m_client->StartMerge(m_branch, m_main, label, 0) != 0) return false;
    CMergeDataEntity* merge = m_branch->GetActiveMergeData();
    CHierarchyMergeManager setup;
    setup.m_stagingFolder = Text(m_folderPath + "Staging");
    // Each call prepares the next: the comparison is run with setup, the control file is created
    // from setup, and staging reads that control file. Only kStaged counts as success.
    return merge != nullptr && m_client->GetServerInterface().RunHierarchyMerge(m_branch, &setup) &&
           m_client->CreateMergeControlFile(m_branch, setup) &&
           setup.StageMerge(&merge->controlFile) == CHierarchyMergeManager::kStaged;
  }

  static std::string EntityPath(const CFileEntity* file) {
    // The local string has to outlive GetBuffer's pointer until the returned std::string has
    // copied the characters.
    CCoreString path = file->GetWorkingFilePath();
    return path.GetBuffer();
  }

  // Made in this order and destroyed in reverse. The client goes before the servers it is
  // connected to, and the folders outlast both, so neither loses its files while it still runs.
  CTemporaryFolder m_userFolder{"merge-bench"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CTemporaryFolder m_folder{"merge-bench-work"};
  CTemporaryFolder m_cache{"merge-bench-cache"};
  CTemporaryFolder m_mergeData{"merge-bench-data"};
  CTestServerSide m_side;
  std::unique_ptr<CDataManager> m_client;
  // Plain pointers to entities obtained through m_client. They must not be used after it is gone,
  // and they stay null when the constructor stops early.
  CProjectEntity* m_big = nullptr;
  CProjectEntity* m_main = nullptr;
  CProjectEntity* m_branch = nullptr;
  CProjectEntity* m_anchor = nullptr;
  QVFileTime m_bigStart = 0;
  std::string m_folderPath;
  bool m_ready = false;
  std::string m_problem;
};

bool Ready(benchmark::State& state) {
  if (CRig::Get().IsReady()) return true;
  state.SkipWithError(CRig::Get().GetProblem().c_str());
  return false;
}

// 280 sent and its reply released unread; false when no reply 281 came.
bool BareCompare(CDataManager& client, int64_t projectId, int64_t otherId, QVFileTime left, QVFileTime right) {
  CClientDataServerInterface& server = client.GetServerInterface();
  // The 40 payload bytes are four 64-bit fields and two 32-bit ones: 4 x 8 + 2 x 4.
  uint8_t* frame = server.AllocateRequest(ETransactionType::kGetHierarchyComparison, kCommFrameHeaderSize + 40,
                                          client.GetDatabaseId());
  if (frame == nullptr) return false;
  uint8_t* payload = frame + kCommFrameHeaderSize;
  SetFrameInt64(payload, 0, projectId);
  SetFrameInt64(payload, 8, otherId);
  SetFrameInt64(payload, 16, otherId);
  SetFrameInt64(payload, 24, static_cast<int64_t>(left));
  // The right end is sent as two halves, the low one first; the left end is a single 64-bit field.
  SetFrameInt32(payload, 32, FileTimeLow(right));
  SetFrameInt32(payload, 36, FileTimeHigh(right));
  CCommTransactionContext* context = nullptr;
  const uint8_t* reply = server.SendRequestAndWait(frame, &context);
  // Worked out before the release below, because it reads the type from the reply.
  const bool ok = reply != nullptr && GetFrameType(reply) == ETransactionType::kGetHierarchyComparisonReply;
  // Reached whether or not the reply was the expected one, so a failed request also gives its
  // context back.
  server.ReleaseReply(context);
  return ok;
}

void BM_Compare10000(benchmark::State& state) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  // Set later than the present, so that the window's end lies after the tree's last addition.
  // BM_RequestCompare10000 uses the same window.
  const QVFileTime end = GetCurrentUtcFileTime() + 10000000;
  for (auto _ : state) {
    // Made and freed in each pass, so the time includes building the entries and releasing them.
    std::vector<std::unique_ptr<CClientHierarchyComparisonResultEntry>> entries;
    entries.reserve(kBigCount + 1);
    const int32_t result = rig.Client().GetHierarchyComparison(
        rig.Big(), -1, -1, static_cast<int64_t>(rig.BigStart()), FileTimeLow(end), FileTimeHigh(end), false,
        [&](std::unique_ptr<CClientHierarchyComparisonResultEntry> entry) {
          // Moves the entry into the vector, which owns it until the pass ends.
          entries.push_back(std::move(entry));
          return true;
        });
    // A larger number of entries is accepted; only a failed call or fewer entries than files is an
    // error.
    if (result != 0 || static_cast<int>(entries.size()) < kBigCount) {
      state.SkipWithError("the comparison failed");
      return;
    }
  }
}

void BM_RequestCompare10000(benchmark::State& state) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  const QVFileTime end = GetCurrentUtcFileTime() + 10000000;
  for (auto _ : state) {
    // The -1 stands where BM_Compare10000 passes -1 for its ids, so both send the request for the
    // same tree and window.
    if (!BareCompare(rig.Client(), rig.Big()->GetEntityId(), -1, rig.BigStart(), end)) {
      state.SkipWithError("no reply");
      return;
    }
  }
}

void BM_Merge1000x100(benchmark::State& state) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  for (auto _ : state) {
    // Uses up the merge that MakeBranch staged. Only one is staged, which is why this benchmark is
    // registered with a single iteration.
    if (rig.Client().MergeProjects(rig.Branch(), rig.Main(), Text("Merged"), Text(""), Text("merge"), nullptr) != 0) {
      state.SkipWithError("the merge failed");
      return;
    }
  }
}

void BM_RequestMerge1000x100(benchmark::State& state) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  // Taken once, before the loop, so the check-ins made below do not enter the windows compared.
  // These start at 0 and so cover the whole history.
  const QVFileTime now = GetCurrentUtcFileTime();
  for (auto _ : state) {
    // The merge's two comparisons: the source's and the target's windows.
    if (!BareCompare(rig.Client(), rig.Branch()->GetEntityId(), rig.Main()->GetEntityId(), 0, now) ||
        !BareCompare(rig.Client(), rig.Main()->GetEntityId(), rig.Branch()->GetEntityId(), 0, now)) {
      state.SkipWithError("no reply");
      return;
    }
    CProjectEntity* anchor = rig.Anchor();
    // Changes all 100 files of the anchor tree, with 20 lines each like the branch's changed
    // files. Salts from 90000 up give text that differs from the tree's own, 0 to 99.
    for (int i = 0; i < kChanged; ++i) {
      CFileEntity* file = anchor->FindFileByName(Text(NameOf(i)), true);
      CCoreString path = file != nullptr ? file->GetWorkingFilePath() : CCoreString();
      // The null test comes first and guards the calls after it; path is empty in that case and is
      // not used. Writing the file is part of the measured time.
      if (file == nullptr || file->CheckOut(false, false) != 0 || !WriteAll(path.GetBuffer(), TextOf(i + 90000, 20)) ||
          !file->CheckIn(Text("changed"), false)) {
        state.SkipWithError("a check-in failed");
        return;
      }
    }
  }
}

}  // namespace

// Three passes are possible because a comparison changes nothing that the next one reads.
BENCHMARK(BM_Compare10000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestCompare10000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge1000x100)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// A single pass, to match the single merge it is compared with.
BENCHMARK(BM_RequestMerge1000x100)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);


