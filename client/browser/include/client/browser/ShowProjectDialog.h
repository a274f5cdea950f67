#pragma once
// "Show Hidden Projects" (dialog 4118, resizable): the hidden projects of
// the current database in a check-box tree grouped by branch family (a
// hidden branch under its hidden base, any other at the top level), with
// a toolbar and a context menu of "&Show", "Select &All..." and
// "&Clear All...". Show unhides the checked projects through the project
// view and closes with OK; the first of them is the result the caller
// resumes the view with. The placement (option 29) and the toolbar layout
// (key 7 of option 80) are kept across openings.
//
// The hidden projects are resolved and loaded on the request runner; the
// tree fills in the completion.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "gui/CheckboxTreeControl.h"
#include "platform/gui/CommandTable.h"

class CDataManager;
class CProjectEntity;
class CProjectView;
class CShowProjectDialog;

class CShowProjectDialogDisplayEntry : public CCheckboxTreeControlEntry {
 public:
  [[nodiscard]] CProjectEntity* GetProject() const { return m_project; }
  void SetProject(CProjectEntity* project) { m_project = project; }

 private:
  CProjectEntity* m_project = nullptr;
};

class CShowProjectDialogDisplay : public CCheckboxTreeControl {
 public:
  static constexpr int kControlId = 3466;
  static constexpr int kCheckboxBitmap = 2028;

  CShowProjectDialogDisplay();
  ~CShowProjectDialogDisplay() override;

  void SetProjectView(CProjectView* view) { m_view = view; }
  void SetDialog(CShowProjectDialog* dialog) { m_dialog = dialog; }

  // The hidden projects of the current database, in the order bases that
  // are no branches, bases that are branches, the rest; loaded. REQUIRES:
  // the request thread.
  [[nodiscard]] static std::vector<CProjectEntity*> CollectHidden(CDataManager& manager);
  // The entries of projects (in CollectHidden's order), each under its
  // base's entry when that came first; a single entry is expanded and
  // checked.
  bool PopulateHidden(const std::vector<CProjectEntity*>& projects);
  // An unchecked entry for a hidden project under parent; null for one that
  // is not hidden.
  CShowProjectDialogDisplayEntry* CreateHiddenEntry(CProjectEntity* project, CShowProjectDialogDisplayEntry* parent);
  // The ids of the checked entries' projects, depth first.
  [[nodiscard]] std::vector<int64_t> CheckedProjectIds() const;

  [[nodiscard]] std::unique_ptr<CBaseTreeControlEntry> CreateEntry() override;
  void OnEntryClicked(CBaseTreeControlEntry* entry) override;
  void OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) override;
  [[nodiscard]] bool IsEnabledForInput() const override;

 private:
  CProjectView* m_view = nullptr;
  CShowProjectDialog* m_dialog = nullptr;
};

class CShowProjectDialog : public CClientResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4118;
  static constexpr int kToolBarId = 7031;
  static constexpr int kPictureNormal = 2109;
  static constexpr int kPictureHot = 2110;
  static constexpr int kPictureDisabled = 2111;
  static constexpr int kIconSize = 20;
  static constexpr int kCommandShow = 6195;
  static constexpr int kCommandSelectAll = 6194;
  static constexpr int kCommandClearAll = 6193;
  static constexpr int32_t kStringCaption = 8742;
  static constexpr int32_t kStringToolBarTitle = 8744;
  static constexpr int kToolBarLayoutKey = 7;
  static constexpr int32_t kHelpTopic = 1083;

  explicit CShowProjectDialog(QWidget* parent = nullptr);
  ~CShowProjectDialog() override;

  void SetProjectView(CProjectView* view) { m_view = view; }
  // After IDOK: the first project shown again; null otherwise.
  [[nodiscard]] CProjectEntity* GetResultProject() const { return m_result; }
  [[nodiscard]] CShowProjectDialogDisplay& Tree() { return m_tree; }

  bool OnInitDialog() override;
  void OnCancel() override;
  void OnResized() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;

  void OnShow();
  void OnSelectAll();
  void OnClearAll();
  [[nodiscard]] CCommandState OnUpdateShow() const;
  [[nodiscard]] CCommandState OnUpdateSelectAll() const;
  // The toolbar's states follow the checks (the re-layout message).
  void UpdateCommandStates();
  // The context menu at globalPoint, disabled as the toolbar is.
  void ShowContextMenu(const QPoint& globalPoint);
  [[nodiscard]] bool IsFilled() const { return m_filled; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void AddCommands();

  CShowProjectDialogDisplay m_tree;
  CProjectView* m_view = nullptr;
  CProjectEntity* m_result = nullptr;
  bool m_filled = false;
  bool m_closing = false;
};
