#pragma once
// The merge fixture with versions and real folders for staging: a private
// folder holds the staging folder "stage/", the control file, both
// projects' recorded working folders and a file beside the staging folder
// that no staging may touch, and room for a folder "other/" of the test's. Stage runs StageMerge and checks what every
// run must leave as it was.
//
//   file  base version (at 500)   target copy (at the branch)
//   100   "a0\n" ... 1000         200 "a0\n" ... 2000   (a.txt, b.txt, c.txt)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HierarchyMergeTestFixture.h"
#include "client/engines/EngineDataInterface.h"
#include "client/engines/EntityNames.h"
#include "client/engines/MergeControlFile.h"
#include "foundation/CoreStringUtf8.h"
#include "support/TemporaryFolder.h"

// Records the progress calls; cancels from the cancelAt-th notification on
// (0 never), or at every question with always.
class StagingProgress : public CEngineProgressInterface {
 public:
  void SetText(const CCoreString& text) override { m_texts.push_back(CoreStringToUtf8(text)); }
  void Notify(int32_t code) override { m_codes.push_back(code); }
  bool IsCancelled() override {
    return m_always || (m_cancelAt > 0 && static_cast<int32_t>(m_codes.size()) >= m_cancelAt);
  }

  std::vector<std::string> m_texts;
  std::vector<int32_t> m_codes;
  int32_t m_cancelAt = 0;
  bool m_always = false;
};

class HierarchyMergeStagingTest : public HierarchyMergeTest {
 protected:
  using Conflict = CHierarchyComparisonResultsConflict;
  using ResultEntry = CHierarchyComparisonResultEntry;

  static constexpr const char* kBeside = "beside.txt";

  HierarchyMergeStagingTest() {
    for (int64_t i = 0; i < 3; ++i) {
      const std::string text = std::string(1, static_cast<char>('a' + i)) + "0\n";
      m_data.AddVersion(100 + i, 1000 + i, 500, text);
      m_data.AddVersion(200 + i, 2000 + i, kBranch, text);
    }
    m_data.m_workingFolders[kSource] = m_root.PathOf("work-source").c_str();
    m_data.m_workingFolders[kTarget] = m_root.PathOf("work-target").c_str();
    EXPECT_TRUE(m_root.WriteFile(kBeside, Bytes("keep me\n")));
    m_merge.m_stagingFolder = m_root.PathOf("stage").c_str();
    m_control.SetFilePath(m_root.PathOf("merge/Merge_000000000.dat").c_str());
    EXPECT_TRUE(m_control.AddDatabase(1));
  }

  static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

  // The staged file's text; "<missing>" when there is none.
  [[nodiscard]] std::string Staged(const std::string& name) const {
    if (!m_root.FileExists("stage/" + name)) return "<missing>";
    const std::vector<uint8_t> bytes = m_root.ReadFile("stage/" + name);
    return {bytes.begin(), bytes.end()};
  }
  void PutStaged(const std::string& name, const std::string& text) const {
    EXPECT_TRUE(m_root.WriteFile("stage/" + name, Bytes(text)));
  }

  // StageMerge, and the checks of every run: the control file saved, the
  // data layer's name-resolution time and working folders as they were,
  // nothing new or changed beside the staging folder.
  int32_t Stage() {
    m_root.RemoveFile("merge/Merge_000000000.dat");
    const CEngineDataDouble::State before = m_data.TakeSnapshot();
    const int32_t result = m_merge.StageMerge(&m_control);
    EXPECT_TRUE(m_root.FileExists("merge/Merge_000000000.dat")) << "result " << result;
    EXPECT_TRUE(m_data.IsAsAt(before)) << "result " << result;
    EXPECT_EQ(m_root.ReadFile(kBeside), Bytes("keep me\n"));
    for (const std::string& name : m_root.ListNames()) {
      EXPECT_TRUE(name == kBeside || name == "stage" || name == "merge" || name == "other") << name;
    }
    return result;
  }

  // A new merge of the same projects into the same staging folder.
  void Restart() {
    m_merge.Reset();
    SetUpMerge(kSource, kTarget);
    m_merge.m_stagingFolder = m_root.PathOf("stage").c_str();
  }
  [[nodiscard]] bool MergeWithoutChanges() {
    SourceChanges({});
    TargetChanges({});
    return RunMerge();
  }

  [[nodiscard]] Conflict* OnlyConflict() {
    EXPECT_EQ(m_merge.GetConflictCount(), 1);
    Conflict* conflict = m_merge.GetFirstConflict();
    m_merge.EndConflictIteration();
    return conflict;
  }

  CTemporaryFolder m_root{"staging"};
  CMergeControlFile m_control;
};
