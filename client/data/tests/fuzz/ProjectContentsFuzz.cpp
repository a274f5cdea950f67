// Feeds the conversion of a project-contents block (reply 117 after its
// length) with any bytes. The conversion must read only inside the block,
// end, and leave a project that can be walked, unloaded and freed; ASan
// reports any read or write outside the block.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "client/data/ClientDataBase.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"
#include "support/TemporaryFolder.h"

namespace {

struct World {
  CTemporaryFolder folder{"client-contents-fuzz"};
  std::unique_ptr<CDataManager> manager;
  std::unique_ptr<CDatabaseInterface> database;

  World() {
    ::setenv("QV_USER_DATA_DIR", folder.GetPath().c_str(), 1);
    manager = std::make_unique<CDataManager>();
    database = std::make_unique<CDatabaseInterface>(manager.get());
  }
};

World& GetWorld() {
  static World* world = new World();
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& world = GetWorld();
  std::unique_ptr<CProjectEntity> root = world.database->NewProjectEntity("Root", 1000, "");
  root->SetEntityId(1);
  CProjectEntity* project = root.get();
  if (!world.database->AddRootProject(std::move(root))) std::abort();
  CClientDataProjectSubcomponentManager holder(world.manager.get());
  holder.databaseInterface = world.database.get();
  holder.SetBuffer(std::vector<uint8_t>(data, data + size));
  holder.ApplyAll(project);
  for (const auto& child : project->GetSubprojects()) {
    if (child->parent != project) std::abort();
  }
  for (const auto& file : project->GetFiles()) {
    if (file->project != project) std::abort();
    (void)file->GetResolvedName();
  }
  (void)project->GetResolvedName();
  world.database->DeleteRootProjects();
  return 0;
}
