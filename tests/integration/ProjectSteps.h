#pragma once
// Preparation steps for CProjectTestServer::Prepare: states the standard
// fixture does not hold, made with the storage engine's own operations.
// Each writes the id it made through its out pointer while the server
// starts.
//
// Thread safety: the test's thread (Prepare runs them in Start).

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBProjectRecord.h"

namespace project_steps {

using Step = std::function<bool(CCoreDBDataManager&)>;

inline QVFileTime Now() { return PlatformGetClock().GetSystemFileTime(); }

// A project below parent (none: a root), made now by userId.
inline Step MakeProject(int64_t parent, std::string name, int64_t userId, int64_t* id, int32_t type = 0) {
  return [=](CCoreDBDataManager& database) {
    CCoreDBProjectRecord record;
    record.projectType = type;
    record.creationTime = Now();
    record.modificationTime = record.creationTime;
    *id = database.CreateProject(parent, &record, CCoreString(name.c_str()), CCoreString("made by the test"), userId);
    return *id != kNoneId;
  };
}

// The project marked deleted and kept.
inline Step MarkDeleted(const int64_t* id, int64_t userId) {
  return [=](CCoreDBDataManager& database) { return database.DeleteProject(*id, false, userId, nullptr); };
}

// A workspace of source at the root, owned by owner.
inline Step MakeWorkspace(const int64_t* source, std::string name, int64_t owner, int64_t* id) {
  return [=](CCoreDBDataManager& database) {
    CCoreCreateBranchParameters parameters;
    parameters.sourceProjectId = *source;
    parameters.branchTime = Now();
    parameters.name = CCoreString(name.c_str());
    parameters.kind = 3;
    parameters.labelName = CCoreString("workspace start");
    parameters.userId = owner;
    if (!database.CreateBranch(&parameters)) return false;
    *id = parameters.newProjectId;
    return *id != kNoneId;
  };
}

// An ordinary label on the entity at time (now + offsetMs when time is 0).
inline Step MakeLabel(const int64_t* entity, std::string name, uint8_t flag, int64_t userId, int64_t* id,
                      QVFileTime time = 0, int64_t offsetMs = 1000) {
  return [=](CCoreDBDataManager& database) {
    const QVFileTime at = time != 0 ? time : Now() + static_cast<QVFileTime>(offsetMs) * 10000;
    *id = database.CreateLabel(*entity, CCoreString(name.c_str()), CCoreString("a test label"), 0, flag, at, userId);
    return *id != kNoneId;
  };
}

inline Step StartMerge(const int64_t* first, const int64_t* second, const int64_t* label, int64_t userId) {
  return [=](CCoreDBDataManager& database) { return database.StartMerge(*first, *second, *label, 0, userId); };
}

inline Step CheckOut(int64_t project, int64_t file, int64_t userId) {
  return [=](CCoreDBDataManager& database) { return database.CheckOutFile(project, file, userId, nullptr); };
}

}  // namespace project_steps
