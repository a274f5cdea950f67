#pragma once
// CProjectSelectControl: the tree in which a dialog picks a project of the
// current database (the target of a move, the base of a branch). It shows
// the projects with the project view's images, workspaces first and then
// in natural name order, can leave one project out (the one being moved),
// fills a level only when its entry is clicked and tells its host after
// every click, so that the host re-checks its buttons. The host inserts
// the top-level entries itself and keeps the tree on the placement it
// sets: the tree goes back there on every size change. No dragging.
//
// A click's loading (EnsureLoaded, and whatever a derived picker asks the
// server to choose the children it shows) runs on the request runner; the
// level appears in the completion, which finds the entry again by id.
//
// Thread safety: GUI thread, except LoadLevel, which runs as the runner's
// work.

#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/browser/ProjectTreeControlEntry.h"
#include "gui/BaseTreeControl.h"

class CClientDataManager;
class CDatabaseInterface;
class CMainFrame;
class CProjectEntity;
class CProjectView;

// An entry of the picker: a database entry (no project) or a project's.
class CProjectSelectControlEntry : public CProjectTreeControlEntry {
 public:
  // Asks the picker, which asks the owner view.
  void GetImages(int32_t& image, int32_t& selectedImage) override;
  // The expand button follows the children shown, else the visible
  // subprojects of a loaded project (the database's roots for a database
  // entry).
  void UpdateChildIndicator() override;
  // Set by hosts that fill levels themselves once a level is filled.
  [[nodiscard]] bool IsPopulated() const { return m_populated; }
  void SetPopulated(bool populated) { m_populated = populated; }

 private:
  bool m_populated = false;
};

class CProjectSelectControl : public CBaseTreeControl {
 public:
  explicit CProjectSelectControl(QWidget* parent = nullptr);
  ~CProjectSelectControl() override;

  [[nodiscard]] CProjectView* GetOwnerView() const { return m_ownerView; }
  void SetOwnerView(CProjectView* view) { m_ownerView = view; }
  [[nodiscard]] CProjectEntity* GetExcludedProject() const { return m_excluded; }
  void SetExcludedProject(CProjectEntity* project) { m_excluded = project; }
  // The rectangle in the host that the tree keeps.
  [[nodiscard]] const QRect& GetPlacement() const { return m_placement; }
  void SetPlacement(const QRect& placement) { m_placement = placement; }
  // Called after every click (the host re-checks its buttons).
  void SetNotify(std::function<void()> notify) { m_notify = std::move(notify); }

  // A visible project's entry as the last child of parent (the top level
  // for null); null for a deleted or hidden project or when the tree
  // refused the item.
  virtual QTreeWidgetItem* AddProjectEntry(CProjectEntity* project, CProjectSelectControlEntry* parent);
  [[nodiscard]] virtual CCoreString GetEntryText(const CProjectEntity* project) const;
  [[nodiscard]] virtual CProjectSelectControlEntry* FindProjectEntry(const CProjectEntity* project);
  [[nodiscard]] virtual CProjectSelectControlEntry* FindDatabaseEntry(const CDatabaseInterface* database);
  // Null selects the first top-level item and clears the selected entry.
  // False when the project has no entry.
  virtual bool SelectProjectEntry(CProjectEntity* project, bool makeCurrent);
  virtual bool RefreshProjectImages(const CProjectEntity* project);
  virtual void GetProjectImages(CProjectSelectControlEntry* entry, int32_t& image, int32_t& selectedImage);
  [[nodiscard]] virtual CMainFrame* GetMainFrame() const;
  // Fills entry's level from what is loaded: every visible subproject that
  // is not the excluded one and has no entry yet; sorted. False for an
  // entry without a project.
  virtual bool PopulateChildren(CProjectSelectControlEntry* entry);
  [[nodiscard]] virtual CClientDataManager* GetDataManager() const;

  // --- the base's hooks ---------------------------------------------------------
  [[nodiscard]] std::unique_ptr<CBaseTreeControlEntry> CreateEntry() override;
  bool CreateControl() override;
  void OnEntryClicked(CBaseTreeControlEntry* entry) override;
  void OnSize() override;
  [[nodiscard]] bool IsEnabledForInput() const override;
  [[nodiscard]] virtual bool IsFrameReady() const;
  // Workspaces first, then natural order; -1, 0 or 1.
  [[nodiscard]] int32_t CompareEntriesForSort(const CBaseTreeControlEntry& first,
                                              const CBaseTreeControlEntry& second) override;
  // Strip 2115 as the image list; false without an owner view.
  virtual bool SetupImageList();

 protected:
  // The runner's work of a click on project: loads it and does what the
  // completion's PopulateChildren needs of the server.
  virtual void LoadLevel(CProjectEntity* project);

 private:
  CProjectView* m_ownerView = nullptr;
  CProjectEntity* m_excluded = nullptr;
  QRect m_placement;
  std::function<void()> m_notify;
};
