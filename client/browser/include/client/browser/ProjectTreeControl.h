#pragma once
// CProjectTreeControl: the tree in the project view: one top-level entry
// per database and its projects below. It keeps the entries, answers the
// drop tests of a right-button drag and hands every user event to its
// owner view (CProjectView), which fills it and carries out the commands.
// Every mouse, key and drag handler does nothing unless the frame is
// connected and its pane input is enabled.
//
// A drag reads only loaded state; the drop's server questions (141, 142)
// run on the request runner before the view's MoveProject.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <memory>

#include "client/browser/ProjectTreeControlEntry.h"
#include "gui/BaseTreeControl.h"

class CClientDataManager;
class CDatabaseInterface;
class CMainFrame;
class CProjectEntity;
class CProjectView;

class CProjectTreeControl : public CBaseTreeControl {
 public:
  static constexpr int kControlId = 3484;

  explicit CProjectTreeControl(QWidget* parent = nullptr);
  ~CProjectTreeControl() override;

  [[nodiscard]] CProjectView* GetOwnerView() const { return m_ownerView; }
  void SetOwnerView(CProjectView* view) { m_ownerView = view; }

  // Adds a visible project's entry as the last child of parent (the top
  // level for null); its text is GetEntryText. The new item, null for a
  // null or invisible project or when the item could not be made.
  virtual QTreeWidgetItem* AddProjectEntry(CProjectEntity* project, CProjectTreeControlEntry* parent);
  [[nodiscard]] virtual CCoreString GetEntryText(const CProjectEntity* project) const;
  [[nodiscard]] bool CanDropOn(CBaseTreeControlEntry* target) override;
  [[nodiscard]] virtual CProjectTreeControlEntry* FindProjectEntry(const CProjectEntity* project);
  [[nodiscard]] virtual CProjectTreeControlEntry* FindDatabaseEntry(const CDatabaseInterface* database);
  virtual bool SelectProjectEntry(CProjectEntity* project, bool makeCurrent);
  // The images of the project's entry and its ancestors; true when any
  // changed.
  virtual bool RefreshProjectState(const CProjectEntity* project);
  virtual void GetEntryImages(CProjectTreeControlEntry* entry, int32_t& image, int32_t& selectedImage);
  // The drop of dragged onto target: the name clash (8607), then on the
  // request runner the subtree test and CanMoveProject (8611 refused, 8608
  // failed); an allowed move reaches the view's MoveProject. *id is the
  // out id the view's MoveProject writes; -1 unless it ran.
  virtual void DropProject(CProjectTreeControlEntry* dragged, CProjectTreeControlEntry* target, int64_t* id);
  [[nodiscard]] virtual CMainFrame* GetMainFrame() const;
  [[nodiscard]] virtual CClientDataManager* GetDataManager() const;

  // --- the base's hooks ---------------------------------------------------------
  [[nodiscard]] std::unique_ptr<CBaseTreeControlEntry> CreateEntry() override;
  bool CreateControl() override;
  void OnEntryClicked(CBaseTreeControlEntry* entry) override;
  void OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) override;
  void OnSelectionChanged(CBaseTreeControlEntry* entry) override;
  void OnEntryExpanded(CBaseTreeControlEntry* entry, bool expanded) override;
  void OnExpandButtonClicked(CBaseTreeControlEntry* entry) override;
  void OnBeginDrag(const QPoint& pos) override;
  void OnSize() override;
  void OnRButtonUp(QMouseEvent& event) override;
  void OnMouseMove(QMouseEvent& event) override;
  void OnKeyDown(QKeyEvent& event) override;
  int OnMouseLeave() override;
  void OnDeleteKey() override;
  bool EndDrag() override;
  [[nodiscard]] bool IsEnabledForInput() const override;
  [[nodiscard]] virtual bool IsFrameReady() const;
  [[nodiscard]] int32_t CompareEntriesForSort(const CBaseTreeControlEntry& first,
                                              const CBaseTreeControlEntry& second) override;

  // Loads strip 2115 as the image list.
  virtual bool SetupImageList();

  // The entry being dragged; null while no drag runs.
  [[nodiscard]] CProjectTreeControlEntry* GetDraggedEntry() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CProjectView* m_ownerView = nullptr;
};
