#pragma once
// CFileStatusSearch: the walk of the file status search over a project
// tree, or over every root project of the current database. It works on a
// snapshot of the criteria, loads each visible project it reaches, tests
// each file with MatchesCriteria, hands the files found in a project to
// its sink as one batch, and unloads again a project that it loaded and in
// which nothing was found (in it or below it). It stops before the next
// file or project once the continue flag is cleared; what was handed over
// stays handed over.
//
// The dialog runs it as the work of the request runner and posts each
// batch to the GUI thread; the benchmark and the tests call it directly.
//
// Thread safety: Run on the thread that owns the data layer (the request
// thread); the continue flag may be cleared from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/browser/FileStatusSearchCriteria.h"

class CDataManager;
class CFileEntity;
class CProjectEntity;

class CFileStatusSearch {
 public:
  // The files found in one project, in the project's order.
  using Sink = std::function<void(std::vector<CFileEntity*> files)>;

  // REQUIRES: keepRunning not null.
  CFileStatusSearch(CFileStatusSearchCriteria criteria, std::shared_ptr<const std::atomic<bool>> keepRunning,
                    Sink sink);

  // Searches parent and its subprojects, or, for a null parent, every
  // root project of manager's current database in order. now stands in
  // for the date of a file without a current version. The number of
  // files found.
  int64_t Run(CProjectEntity* parent, CDataManager* manager, QVFileTime now);

  // The files found so far.
  [[nodiscard]] int64_t GetFoundCount() const { return m_found; }

 private:
  // Whether anything was found in project or below it.
  bool SearchProject(CProjectEntity* project);
  [[nodiscard]] bool KeepRunning() const { return m_keepRunning->load(); }

  CFileStatusSearchCriteria m_criteria;
  std::shared_ptr<const std::atomic<bool>> m_keepRunning;
  Sink m_sink;
  CDataManager* m_manager = nullptr;
  QVFileTime m_now = 0;
  int64_t m_found = 0;
};
