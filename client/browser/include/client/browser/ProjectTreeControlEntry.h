#pragma once
// CProjectTreeControlEntry: one item of the project tree: a database entry
// (no project, its database set) or a project entry. An entry keeps what
// its item shows (text, image numbers) and the count behind its expand
// button, so that painting and the button never ask the data layer; the
// project view sets the count from what its requests fetched.
//
// Ownership: as CBaseTreeControlEntry; the database and the project are
// borrowed from the data manager, which the view keeps in step (an entry
// is deleted before its project is unloaded).
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "gui/BaseTreeControlEntry.h"

class CDatabaseInterface;
class CProjectEntity;
class CProjectView;

class CProjectTreeControlEntry : public CBaseTreeControlEntry {
 public:
  CProjectTreeControlEntry() = default;
  ~CProjectTreeControlEntry() override = default;

  [[nodiscard]] virtual CDatabaseInterface* GetDatabase() const { return m_database; }
  virtual void SetDatabase(CDatabaseInterface* database) { m_database = database; }
  [[nodiscard]] virtual CProjectEntity* GetProject() const { return m_project; }
  virtual void SetProject(CProjectEntity* project) { m_project = project; }
  [[nodiscard]] CProjectView* GetOwnerView() const { return m_ownerView; }
  void SetOwnerView(CProjectView* view) { m_ownerView = view; }
  [[nodiscard]] bool IsDatabaseEntry() const { return m_project == nullptr && m_database != nullptr; }

  // This entry or the first descendant that shows project: null for the
  // whole subtree when the entry's database (-1 without one) is not the
  // project's.
  [[nodiscard]] virtual CProjectTreeControlEntry* FindProjectEntry(const CProjectEntity* project);
  // A database entry's sums over its database's root projects (fetched
  // totals only); 0 for a project entry or without a database.
  [[nodiscard]] virtual int64_t GetCheckedOutByAllUsers() const;
  [[nodiscard]] virtual int64_t GetCheckedOutByCurrentUser() const;

  // Asks the tree, which asks the owner view.
  void GetImages(int32_t& image, int32_t& selectedImage) override;
  // The expand button from the children shown, else from the count the
  // view recorded (a project's subprojects the server reports, a
  // database's roots).
  void UpdateChildIndicator() override;
  // Workspaces first, then natural order of the names.
  bool SortChildren() override;

  // The count behind the expand button before children are shown; any
  // value above 0 shows it.
  [[nodiscard]] int64_t GetIndicatorCount() const { return m_indicatorCount; }
  void SetIndicatorCount(int64_t count) { m_indicatorCount = count; }

 private:
  CProjectView* m_ownerView = nullptr;
  CDatabaseInterface* m_database = nullptr;
  CProjectEntity* m_project = nullptr;
  int64_t m_indicatorCount = 0;
};
