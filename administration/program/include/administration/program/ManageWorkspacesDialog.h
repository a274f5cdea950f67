#pragma once
// CManageWorkspacesDialog: "Manage Workspaces", which moves workspaces from
// one user to another across the whole system (command 4043). The
// administrator picks the user to move from, checks that user's workspaces
// in a tree of connection point server, data server, database and
// workspace, picks the user to move to and runs Move Workspace (toolbar
// 5008, pop-up "ManageWorkspacesPopup" of menu 5009).
//
// Everything is loaded in one run when the dialog opens; with nothing to
// manage the dialog says so and closes. The target group's rights are
// fetched once per group when the to-user changes (and after a move), and
// a move that the group may not write to, or whose group's rights are not
// known, stays disabled. A workspace the data server moved but whose new
// owner the central server did not take is moved in the lists and the
// failure is reported once.
//
// Thread safety: GUI thread only; requests run on the frame's request
// thread.

#include <QPoint>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "administration/program/AdminResizableDialog.h"
#include "administration/program/SystemViewDisplay.h"
#include "gui/BaseTreeControl.h"
#include "gui/BaseTreeControlEntry.h"
#include "gui/GroupBox.h"

class CCommandTable;
class CManageWorkspacesDialog;
class CUserRightsManager;
class QComboBox;
class QContextMenuEvent;
class QLabel;

inline constexpr int kCommandManageWorkspaces = 4043;
inline constexpr int kCommandCollapseAllWorkspaces = 4044;
inline constexpr int kCommandExpandAllWorkspaces = 4045;
inline constexpr int kCommandMoveWorkspace = 4046;
inline constexpr int kCommandSelectAllWorkspaces = 4047;
inline constexpr int kCommandUnselectAllWorkspaces = 4048;
inline constexpr int kManageWorkspacesToolBar = 5008;
inline constexpr int kManageWorkspacesToolBarNormal = 1024;
inline constexpr int kManageWorkspacesToolBarHot = 1025;
inline constexpr int kManageWorkspacesToolBarDisabled = 1026;
inline constexpr int kManageWorkspacesTreeBitmap = 1023;
// The key of option 80 and the window position.
inline constexpr int32_t kManageWorkspacesLayoutKey = 5;
inline constexpr int32_t kManageWorkspacesPlacement = 82;

// A user and the workspaces held under it, in the order they were found.
struct CManageWorkspacesUserEntry {
  std::unique_ptr<CAdminDataUser> record;
  std::vector<std::unique_ptr<CAdminDataWorkspace>> workspaces;

  [[nodiscard]] bool IsActive() const { return record != nullptr && record->active != 0; }
};

class CManageWorkspacesDisplayEntry : public CBaseTreeControlEntry {
 public:
  enum class EKind { kCPServer, kDataServer, kDatabase, kWorkspace };

  CManageWorkspacesDisplayEntry(EKind kind, int64_t id, CAdminDataWorkspace* workspace)
      : m_kind(kind), m_id(id), m_workspace(workspace) {}

  void GetImages(int32_t& image, int32_t& selectedImage) override;

  [[nodiscard]] EKind GetKind() const { return m_kind; }
  [[nodiscard]] int64_t GetId() const { return m_id; }
  [[nodiscard]] CAdminDataWorkspace* GetWorkspace() const { return m_workspace; }
  [[nodiscard]] bool IsChecked() const { return m_checked; }
  void SetChecked(bool checked) { m_checked = checked; }

 private:
  EKind m_kind;
  int64_t m_id;
  CAdminDataWorkspace* m_workspace;
  bool m_checked = false;
};

class CManageWorkspacesDisplay : public CBaseTreeControl {
 public:
  explicit CManageWorkspacesDisplay(CManageWorkspacesDialog* dialog) : m_dialog(dialog) {}

  // A click on a workspace toggles its check.
  void OnEntryClicked(CBaseTreeControlEntry* entry) override;
  // A right click checks the entry and everything under it, then opens the
  // context menu.
  void OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) override;

  // Checks or unchecks entry and every workspace under it.
  void SetChecked(CManageWorkspacesDisplayEntry* entry, bool checked);
  void SetAllChecked(bool checked);
  // Empties the tree and the counts.
  void Clear();
  // Adds workspace under its server and database nodes.
  void AddWorkspace(CAdminDataWorkspace* workspace, const CSystemRecords& servers, bool checked);
  [[nodiscard]] int32_t GetCheckedCount() const { return m_checked; }
  [[nodiscard]] int32_t GetWorkspaceCount() const { return m_workspaces; }
  // The checked workspaces, in the tree's order.
  [[nodiscard]] std::vector<CAdminDataWorkspace*> CheckedWorkspaces();
  // The child of parent (a root for null) of that kind and id; null when
  // none.
  [[nodiscard]] CManageWorkspacesDisplayEntry* FindChild(CManageWorkspacesDisplayEntry* parent,
                                                         CManageWorkspacesDisplayEntry::EKind kind, int64_t id);

 private:
  CManageWorkspacesDisplayEntry* AddNode(CManageWorkspacesDisplayEntry* parent,
                                         CManageWorkspacesDisplayEntry::EKind kind, int64_t id,
                                         const CCoreString& text);

  CManageWorkspacesDialog* m_dialog;
  int32_t m_checked = 0;
  int32_t m_workspaces = 0;
};

class CManageWorkspacesDialog : public CAdminResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3031;
  static constexpr int kCountLabelId = 2197;
  static constexpr int kFromGroupId = 2198;
  static constexpr int kFromListId = 2199;
  static constexpr int kToGroupId = 2200;
  static constexpr int kToListId = 2201;
  static constexpr int kTreeId = 2202;
  static constexpr int32_t kHelpTopic = 1022;

  explicit CManageWorkspacesDialog(CMainFrame* frame, QWidget* parent = nullptr);
  ~CManageWorkspacesDialog() override;

  bool OnInitDialog() override;
  void OnCancel() override;
  void OnResized() override { Layout(); }

  // --- commands ----------------------------------------------------------------------------
  void OnMoveWorkspace();
  [[nodiscard]] bool CanMove() const;

  // --- the tree's hooks --------------------------------------------------------------------
  void OnChecksChanged();
  void OnTreeRightClick(const QPoint& global);
  void UpdateCommandStates();

  [[nodiscard]] CManageWorkspacesDisplay& Tree() { return *m_tree; }
  [[nodiscard]] QComboBox* FromList() const { return m_fromList; }
  [[nodiscard]] QComboBox* ToList() const { return m_toList; }
  [[nodiscard]] QLabel* CountLabel() const { return m_count; }
  [[nodiscard]] CCommandTable* Commands() const { return GetCommandTarget(); }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct CLoaded;
  void AddCommands();
  void Layout();
  // Takes over what the load fetched; false when there is nothing to
  // manage.
  bool TakeLoaded(CLoaded& loaded);
  void FillFromList();
  void FillToList();
  void FillTree(bool checked);
  void UpdateCountLabel();
  void SetControlsEnabled(bool enabled);
  // The entry of the user a list selects; null when none.
  [[nodiscard]] CManageWorkspacesUserEntry* SelectedUser(QComboBox* list) const;
  // Fetches the to-user's group rights unless known.
  void FetchTargetRights();
  [[nodiscard]] bool TargetMayWrite(const std::vector<CAdminDataWorkspace*>& workspaces) const;
  void Close();

  CGroupBox m_fromGroup;
  CGroupBox m_toGroup;
  QComboBox* m_fromList;
  QComboBox* m_toList;
  QLabel* m_count;
  QWidget* m_treeHost;
  CManageWorkspacesDisplay* m_tree;
  CSystemRecords m_servers;
  std::map<int64_t, CManageWorkspacesUserEntry> m_users;
  std::map<int32_t, std::unique_ptr<CAdminDataGroup>> m_groups;
  // Per group: its rights, or null when they could not be fetched.
  std::map<int32_t, std::shared_ptr<CUserRightsManager>> m_rights;
  bool m_loaded = false;
  bool m_closed = false;
};

// Command 4043 of frame opens Manage Workspaces.
void InstallManageWorkspacesCommand(CMainFrame& frame);
