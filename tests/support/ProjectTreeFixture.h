#pragma once
// The fixture of the client tests that need no server: a data manager that
// is not connected (so nothing is ever sent), one database interface of
// it, and verbs that build a tree of loaded projects with files, labels,
// branch and merge records by hand. The process clock is a manual one.
//
// Thread safety: one test thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"
#include "platform/Clock.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace client_test {

// A moment well after 1601, in 100-ns units; the tests count from it.
inline constexpr QVFileTime kBaseTime = 133000000000000000ull;
inline constexpr QVFileTime kSecond = 10000000ull;

class ProjectTreeTest : public ::testing::Test {
 protected:
  ProjectTreeTest() {
    PlatformSetClock(&m_clock);
    database.SetDatabaseId(7);
    database.SetName("Main");
  }
  ~ProjectTreeTest() override {
    manager.SetDatabaseInterface(nullptr);
    m_roots.clear();
    PlatformSetClock(nullptr);
  }

  // A loaded project of the database, registered for lookups by id.
  std::unique_ptr<CProjectEntity> MakeProject(const char* projectName, int64_t id) {
    auto project = std::make_unique<CProjectEntity>();
    project->SetEntityId(id);
    project->name = projectName;
    project->dataManager = &manager;
    project->databaseInterface = &database;
    project->creationTime = kBaseTime;
    project->validFromTime = kBaseTime;
    project->loaded = 1;
    database.RegisterProject(project.get());
    return project;
  }
  CProjectEntity* Root(const char* projectName, int64_t id) {
    m_roots.push_back(MakeProject(projectName, id));
    return m_roots.back().get();
  }
  CProjectEntity* Child(CProjectEntity* parent, const char* projectName, int64_t id) {
    std::unique_ptr<CProjectEntity> child = MakeProject(projectName, id);
    CProjectEntity* added = child.get();
    EXPECT_TRUE(parent->AddSubprojectEntity(std::move(child)));
    return added;
  }
  CLabelEntity* Label(CProjectEntity* project, const char* labelName, int64_t id, QVFileTime time) {
    auto label = std::make_unique<CLabelEntity>();
    label->name = labelName;
    label->SetEntityId(id);
    label->time = time;
    CLabelEntity* added = label.get();
    EXPECT_TRUE(project->AddLabelEntity(std::move(label)));
    return added;
  }
  CFileEntity* File(CProjectEntity* project, const char* fileName, int64_t id) {
    auto file = std::make_unique<CFileEntity>();
    file->name = fileName;
    file->SetEntityId(id);
    file->creationTime = kBaseTime;
    CFileEntity* added = file.get();
    EXPECT_TRUE(project->AddFileEntity(std::move(file)));
    return added;
  }
  CBranchDataEntity* Branch(CProjectEntity* project, int32_t side, int64_t otherId, int32_t kind = 1) {
    auto record = std::make_unique<CBranchDataEntity>();
    record->sideFlag = side;
    record->otherProjectId = otherId;
    record->branchKind = kind;
    CBranchDataEntity* added = record.get();
    EXPECT_TRUE(project->AddBranchRecord(std::move(record)));
    return added;
  }
  CMergeDataEntity* Merge(CProjectEntity* project, int64_t id, int64_t partnerId, int32_t direction, int32_t state,
                          QVFileTime mergeTime) {
    auto record = std::make_unique<CMergeDataEntity>();
    record->SetEntityId(id);
    record->partnerProjectId = partnerId;
    record->direction = direction;
    record->state = state;
    record->mergeTime = mergeTime;
    CMergeDataEntity* added = record.get();
    EXPECT_TRUE(project->AddMergeRecord(std::move(record)));
    return added;
  }
  // Totals fetched already, so a project answers its change time itself.
  static void SetLatestChange(CProjectEntity* project, QVFileTime time) {
    project->totals = std::make_unique<CAccumulationDataEntity>();
    project->totals->latestChangeTime = time;
  }

  CTemporaryFolder m_folder{"client-entities"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
  CPlatformManualClock m_clock{kBaseTime + 1000 * kSecond, 0};
  CDataManager manager;
  CDatabaseInterface database{&manager};

 private:
  std::vector<std::unique_ptr<CProjectEntity>> m_roots;
};

}  // namespace client_test
