/*
 * Walks a project tree depth first and hands the matching files to a sink, one batch for each
 * project that has any. Run starts at the given parent, or at each root project of the manager
 * when there is none, and returns the number of matches. SearchProject handles one project and
 * calls itself for the subprojects. The keep-running flag is asked between files and between
 * projects, so a stop takes effect at the next check and files already matched are still
 * delivered.
 */
#include "client/browser/FileStatusSearch.h"

#include <utility>

#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"

CFileStatusSearch::CFileStatusSearch(CFileStatusSearchCriteria criteria,
                                     std::shared_ptr<const std::atomic<bool>> keepRunning, Sink sink)
    : m_criteria(std::move(criteria)), m_keepRunning(std::move(keepRunning)), m_sink(std::move(sink)) {}

int64_t CFileStatusSearch::Run(CProjectEntity* parent, CDataManager* manager, QVFileTime now) {
  m_manager = manager;
  m_now = now;
  m_found = 0;
  if (parent != nullptr) {
    (void)SearchProject(parent);
    return m_found;
  }
  if (manager == nullptr) return 0;
  // The roots are collected first: the walk's own loading must not move
  // the manager's root cursor under it.
  std::vector<CProjectEntity*> roots;
  for (CProjectEntity* root = manager->GetFirstRootProject(); root != nullptr; root = manager->GetNextRootProject()) {
    roots.push_back(root);
  }
  manager->EndRootProjectIteration();
  for (CProjectEntity* root : roots) {
    if (!KeepRunning()) break;
    (void)SearchProject(root);
  }
  return m_found;
}

bool CFileStatusSearch::SearchProject(CProjectEntity* project) {
  if (project == nullptr || !project->IsVisible() || !KeepRunning()) return false;
  const bool wasLoaded = project->loaded != 0;
  (void)project->EnsureLoaded();
  // Remembers whether this walk loaded the project, as only such a project may be unloaded below.
  const bool loadedHere = !wasLoaded && project->loaded != 0;
  std::vector<CFileEntity*> batch;
  for (const auto& file : project->GetFiles()) {
    if (!KeepRunning()) break;
    if (file->deleted == 0 && MatchesCriteria(file.get(), m_criteria, m_now)) batch.push_back(file.get());
  }
  bool found = !batch.empty();
  if (found) {
    // The rows show the holders' names: fetched here, so that filling the
    // rows on the GUI thread sends nothing.
    for (const CFileEntity* file : batch) {
      if (m_manager != nullptr && file->checkedOut != 0) (void)m_manager->GetUserDisplayName(file->holderId);
    }
    m_found += static_cast<int64_t>(batch.size());
    if (m_sink) m_sink(std::move(batch));
  }
  std::vector<CProjectEntity*> children;
  for (const auto& child : project->GetSubprojects()) children.push_back(child.get());
  for (CProjectEntity* child : children) {
    if (!KeepRunning()) break;
    // The call stands first, so that an earlier match does not make the || skip the remaining
    // subprojects.
    found = SearchProject(child) || found;
  }
  // Drops what the walk loaded for nothing. After a match here or further down the project stays
  // loaded, because the sink was given plain pointers to its files.
  if (loadedHere && !found) project->Unload();
  return found;
}
