#pragma once
// CStandardFixtureDatabase: the small database that storage tests, crash
// tests and benchmarks share when they need "a database with a bit of
// everything in it" rather than one record of one kind: projects with a
// subproject, files with several versions, labels, branches (one made by
// CreateBranch, one copied) and merges with both their records, renames, a
// moved project, a deleted project and a purged file, and a change set in
// a category with activities. Build makes it
// through the facade's and the file manager's public operations under a
// manual clock; Check reads every record back and names the first
// difference. What it holds, the names tests may rely on and how to extend
// it: StandardFixtureDatabase.md beside this header.
//
// Not for tests of one operation's exact effects: they build their own
// records so that a change here does not move their expectations.
//
// Thread safety: none; one thread builds and checks, while no other thread
// reads the process clock (Build installs its own for the time it runs).

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/EntityId.h"
#include "platform/Clock.h"

class CCoreDBDataManager;

class CStandardFixtureDatabase {
 public:
  // The clock the build runs under starts here and moves kStepMs after each
  // operation, so every record has its own time.
  static constexpr QVFileTime kStartTime = kFileTimeUnixEpoch + 20000 * kFileTimeTicksPerDay;
  static constexpr uint64_t kStepMs = 60000;
  // The user of every record.
  static constexpr int64_t kUserId = 7007;

  static constexpr const char* kDatabaseName = "Standard fixture";
  static constexpr const char* kDatabaseDescription = "the shared test database";

  // One project as built; parent none for a root.
  struct Project {
    const char* name;
    const char* description;
    int64_t id;
    int64_t parentId;
    int32_t projectType;
  };
  // contents: the plain bytes; stored: what the client sends for them
  // (ClientVersionContents.h), kept as it is; contentCrc: the plain
  // bytes' CRC-32.
  struct Version {
    const char* comment;
    std::vector<uint8_t> contents;
    uint32_t contentCrc;
    int64_t id;
    std::vector<uint8_t> stored;
  };
  struct File {
    const char* name;
    const char* description;
    size_t project;  // index into GetProjects()
    int64_t id;
    std::vector<Version> versions;
  };

  // Index of each project in GetProjects().
  static constexpr size_t kAlpha = 0;
  static constexpr size_t kBeta = 1;     // below Alpha
  static constexpr size_t kGamma = 2;    // a second root
  static constexpr size_t kDelta = 3;    // a root branch of Alpha, merged back
  static constexpr size_t kEpsilon = 4;  // a renamed root, branched at a label
  static constexpr size_t kZeta = 5;     // CreateBranch of Epsilon, merged back
  static constexpr size_t kEta = 6;      // CopyBranch of Zeta (hidden)
  static constexpr size_t kTheta = 7;    // moved below Gamma

  // The content, ids none until Build fills them.
  CStandardFixtureDatabase();

  // Creates the database in folder with kDatabaseName and builds the
  // content into it; the database is left open. The process clock is the
  // fixture's while this runs and the one installed before afterwards.
  // False, *problem (may be null) naming the step, at the first operation
  // that fails.
  [[nodiscard]] bool Create(CCoreDBDataManager& database, const std::string& folder, std::string* problem);

  // Reads back every record Create made: names, descriptions, parents,
  // versions with their comments and contents, the labels, both records of
  // each branch and merge, renames, the move, the deletions, the category
  // and the change set with its activities, the
  // project counters and the counts of every kind. True when all hold;
  // otherwise false with *problem (may be null) naming the first record that
  // differs. REQUIRES: database is open and Create succeeded on this object.
  [[nodiscard]] bool Check(CCoreDBDataManager& database, std::string* problem) const;

  [[nodiscard]] const std::vector<Project>& GetProjects() const { return m_projects; }
  [[nodiscard]] const std::vector<File>& GetFiles() const { return m_files; }
  [[nodiscard]] int64_t GetProjectId(size_t index) const { return m_projects.at(index).id; }
  // The ordinary label on Alpha.
  [[nodiscard]] int64_t GetLabelId() const { return m_labelId; }
  // Delta's start label (a kept branch label on Delta).
  [[nodiscard]] int64_t GetBranchStartLabelId() const { return m_branchStartLabelId; }
  // Branch records: side 0 under Alpha, side 1 under Delta.
  [[nodiscard]] int64_t GetBaseBranchRecordId() const { return m_baseBranchId; }
  [[nodiscard]] int64_t GetBranchBranchRecordId() const { return m_branchBranchId; }
  // Merge records of Delta into Alpha: direction 0 under Delta, 1 under Alpha.
  [[nodiscard]] int64_t GetFirstMergeRecordId() const { return m_firstMergeId; }
  [[nodiscard]] int64_t GetSecondMergeRecordId() const { return m_secondMergeId; }
  [[nodiscard]] int64_t GetCategoryId() const { return m_categoryId; }
  [[nodiscard]] int64_t GetChangeSetId() const { return m_changeSetId; }
  // Rename records: Epsilon's and that of its file "todo.txt".
  [[nodiscard]] int64_t GetProjectRenameRecordId() const { return m_projectRenameId; }
  [[nodiscard]] int64_t GetFileRenameRecordId() const { return m_fileRenameId; }
  // The label on Epsilon that Zeta was branched at.
  [[nodiscard]] int64_t GetBranchPointLabelId() const { return m_branchPointLabelId; }
  // The activities of the change set, in the order they were recorded.
  [[nodiscard]] const std::vector<int64_t>& GetActivityIds() const { return m_activityIds; }
  // The project marked deleted ("Iota", a root) and the purged file
  // ("scratch.txt", once in Gamma).
  [[nodiscard]] int64_t GetDeletedProjectId() const { return m_deletedProjectId; }
  [[nodiscard]] int64_t GetPurgedFileId() const { return m_purgedFileId; }
  // The project-tree merge of Zeta into Epsilon made last: "merged.txt",
  // added to Zeta, and the file the merge added for it to Epsilon, which the
  // merge joined to it by an unbased relation.
  [[nodiscard]] int64_t GetTreeMergeSourceFileId() const { return m_treeMergeSourceFileId; }
  [[nodiscard]] int64_t GetTreeMergeTargetFileId() const { return m_treeMergeTargetFileId; }
  // The database's next entity id when Create finished.
  [[nodiscard]] int64_t GetNextEntityIdAfterBuild() const { return m_nextEntityId; }

  // The fixed times of the label, the branch and the merge.
  [[nodiscard]] QVFileTime GetLabelTime() const { return m_labelTime; }
  [[nodiscard]] QVFileTime GetBranchTime() const { return m_branchTime; }
  [[nodiscard]] QVFileTime GetMergeStartTime() const { return m_mergeStartTime; }
  [[nodiscard]] QVFileTime GetMergeEndTime() const { return m_mergeEndTime; }

 private:
  bool Build(CCoreDBDataManager& database, CPlatformManualClock& clock, std::string* problem);
  bool BuildProjects(CCoreDBDataManager& database, CPlatformManualClock& clock, std::string* problem);
  bool BuildFiles(CCoreDBDataManager& database, CPlatformManualClock& clock, std::string* problem);
  // The one place a version is added: a check-in through the facade.
  bool AddVersion(CCoreDBDataManager& database, const File& file, Version* version, std::string* problem);
  bool BuildHistory(CCoreDBDataManager& database, CPlatformManualClock& clock, std::string* problem);
  bool BuildChangeSet(CCoreDBDataManager& database, CPlatformManualClock& clock, std::string* problem);
  bool BuildOperations(CCoreDBDataManager& database, CPlatformManualClock& clock, std::string* problem);
  // The id of the one version a branch gave the file.
  static bool CopiedVersionId(CCoreDBDataManager& database, File* file);
  bool BuildBranches(CCoreDBDataManager& database, CPlatformManualClock& clock, std::string* problem);
  bool BuildRemovals(CCoreDBDataManager& database, CPlatformManualClock& clock, std::string* problem);
  bool BuildHierarchyMerge(CCoreDBDataManager& database, CPlatformManualClock& clock, std::string* problem);

  bool CheckProjects(CCoreDBDataManager& database, std::string* problem) const;
  bool CheckFiles(CCoreDBDataManager& database, std::string* problem) const;
  bool CheckHistory(CCoreDBDataManager& database, std::string* problem) const;
  bool CheckChangeSet(CCoreDBDataManager& database, std::string* problem) const;
  bool CheckCounts(CCoreDBDataManager& database, std::string* problem) const;
  bool CheckOperations(CCoreDBDataManager& database, std::string* problem) const;
  bool CheckBranches(CCoreDBDataManager& database, std::string* problem) const;
  bool CheckRemovals(CCoreDBDataManager& database, std::string* problem) const;
  bool CheckHierarchyMerge(CCoreDBDataManager& database, std::string* problem) const;

  std::vector<Project> m_projects;
  std::vector<File> m_files;
  int64_t m_labelId;
  int64_t m_branchStartLabelId;
  int64_t m_baseBranchId;
  int64_t m_branchBranchId;
  int64_t m_firstMergeId;
  int64_t m_secondMergeId;
  int64_t m_mergeDescriptionTextId;
  int64_t m_categoryId;
  int64_t m_changeSetId;
  int64_t m_nextEntityId;
  int64_t m_projectRenameId = kNoneId;
  int64_t m_fileRenameId = kNoneId;
  int64_t m_branchPointLabelId = kNoneId;
  int64_t m_epsilonBranchRecordId = kNoneId;
  int64_t m_copyBranchRecordId = kNoneId;
  int64_t m_zetaMergeLabelId = kNoneId;
  int64_t m_zetaGivenLabelId = kNoneId;
  int64_t m_movedProjectId = kNoneId;
  int64_t m_deletedProjectId = kNoneId;
  int64_t m_purgedFileId = kNoneId;
  int64_t m_treeMergeSourceFileId = kNoneId;
  int64_t m_treeMergeTargetFileId = kNoneId;
  int64_t m_treeMergeRecordId = kNoneId;
  std::vector<int64_t> m_activityIds;
  QVFileTime m_renameTime = 0;
  QVFileTime m_zetaBranchTime = 0;
  QVFileTime m_zetaMergeStartTime = 0;
  QVFileTime m_deletionTime = 0;
  QVFileTime m_labelTime = 0;
  QVFileTime m_branchTime = 0;
  QVFileTime m_mergeStartTime = 0;
  QVFileTime m_mergeEndTime = 0;
  QVFileTime m_changeSetTime = 0;
};
