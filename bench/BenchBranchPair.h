#pragma once
// The branch pair the project-tree benchmarks share: a tree of 100 projects
// (a root and 99 subprojects) of 1,000 files each, branched, then 1,000
// files on each side get a new version.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBHierarchyComparisonManager.h"

struct CBenchBranchPair {
  static constexpr int32_t kProjectCount = 100;
  static constexpr int32_t kFilesPerProject = 1000;
  static constexpr int32_t kChangesPerSide = 1000;

  int64_t root = kNoneId;
  int64_t branch = kNoneId;
  // After the branch, before the changes.
  QVFileTime changesFrom = 0;

  // Builds the pair into the open database; false at the first step that
  // fails.
  bool Build(CCoreDBDataManager& database) {
    CCoreDBProjectRecord record;
    root = database.CreateProject(kNoneId, &record, "Root", "", 1);
    bool built = root != kNoneId && FillProject(database, root);
    for (int32_t p = 1; built && p < kProjectCount; ++p) {
      CCoreDBProjectRecord sub;
      const int64_t id = database.CreateProject(root, &sub, CCoreString(("Sub" + std::to_string(p)).c_str()), "", 1);
      built = id != kNoneId && FillProject(database, id);
    }
    CCoreCreateBranchParameters parameters;
    parameters.sourceProjectId = root;
    parameters.kind = 1;
    parameters.name = "Branch";
    parameters.labelName = "Branched";
    parameters.userId = 1;
    parameters.branchTime = GetCurrentUtcFileTime();
    built = built && database.CreateBranch(&parameters);
    branch = parameters.newProjectId;
    changesFrom = GetCurrentUtcFileTime();
    return built && ChangeTree(database, root) && ChangeTree(database, branch);
  }

  // One side's comparison over the time since from; its code, and
  // *entries (may be null) raised by the entries listed.
  static int32_t CompareSide(CCoreDBDataManager& database, int64_t rootId, int64_t partnerId, QVFileTime from,
                             size_t* entries) {
    CCoreDBHierarchyComparisonManager manager;
    manager.SetFileManager(&database.GetFileManager());
    manager.SetRootId(rootId);
    manager.SetPartnerId(partnerId);
    manager.SetPartnerBranchRootId(partnerId);
    manager.SetWindow(from, GetCurrentUtcFileTime());
    const int32_t result = manager.Compare();
    if (entries != nullptr) {
      *entries += manager.GetResults().size();
    }
    return result;
  }

  static bool FillProject(CCoreDBDataManager& database, int64_t projectId) {
    for (int32_t i = 0; i < kFilesPerProject; ++i) {
      if (database.AddFile(projectId, CCoreString(("file" + std::to_string(i) + ".txt").c_str()), "", 1, nullptr) ==
          kNoneId) {
        return false;
      }
    }
    return true;
  }

  // A new version for every n-th file of the tree, kChangesPerSide in all.
  static bool ChangeTree(CCoreDBDataManager& database, int64_t rootId) {
    CCoreList projects;
    CCoreList files;
    projects.UseInt64Values();
    files.UseInt64Values();
    database.GetFileManager().CollectProjectTree(rootId, projects, files);
    std::vector<int64_t> ids;
    for (void* p = files.IterFirst(); p != nullptr; p = files.IterNext()) {
      ids.push_back(*static_cast<int64_t*>(p));
    }
    if (ids.size() < static_cast<size_t>(kChangesPerSide)) {
      return false;
    }
    const size_t step = ids.size() / kChangesPerSide;
    const std::string text = "changed";
    for (int32_t i = 0; i < kChangesPerSide; ++i) {
      const int64_t fileId = ids[static_cast<size_t>(i) * step];
      CAddFileVersionParameters parameters;
      parameters.projectId = database.GetFileManager().GetFileParentId(fileId);
      parameters.fileId = fileId;
      parameters.userId = 1;
      parameters.contents = text.data();
      parameters.storedSize = static_cast<int32_t>(text.size());
      parameters.originalSize = parameters.storedSize;
      if (!database.AddFileVersion(&parameters)) {
        return false;
      }
    }
    return true;
  }
};
