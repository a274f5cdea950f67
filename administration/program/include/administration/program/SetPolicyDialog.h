#pragma once
// CSetPolicyDialog: the five policy switches of a security group and its
// rights on every database and project of the system tree (project
// loading on), kept in a CUserRightsManager from opening to closing and
// sent (263, then 296) only by OK. Manage Security Groups' Set Group
// Policy opens it with the group's record. When the group's rights could
// not be fetched, OK and the four rights buttons stay disabled, so that an
// empty matrix (Full everywhere) is never sent in place of the stored one.
// CSetPolicyDialogDisplay is its tree: an entry is marked when its own
// value is not Full.
//
// Thread safety: GUI thread only; requests run on the frame's request
// thread.

#include <QPoint>
#include <array>
#include <cstdint>
#include <memory>

#include "administration/program/AdminResizableDialog.h"
#include "administration/program/SystemViewDisplay.h"

class CAdminDataGroup;
class CGroupBox;
class CSetPolicyDialog;
class CUserRightsManager;
class QCheckBox;
class QPushButton;
class QRadioButton;

class CSetPolicyDialogDisplay : public CSystemViewDisplay {
 public:
  CSetPolicyDialogDisplay(CSetPolicyDialog* dialog, const CUserRightsManager* rights);

  [[nodiscard]] bool IsEntryMarked(CSystemViewDisplayEntry* entry) const override;
  [[nodiscard]] bool IsMarkedByDisplay() const override { return true; }
  void OnEntryClicked(CBaseTreeControlEntry* entry) override;
  void OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) override;
  void OnSelectionChanged(CBaseTreeControlEntry* entry) override;
  // Every entry's mark from the matrix, then a repaint.
  void RefreshMarks();

 private:
  CSetPolicyDialog* m_dialog;
  const CUserRightsManager* m_rights;
};

class CSetPolicyDialog : public CAdminResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3042;

  // group: not owned; its flags are rewritten by OK.
  CSetPolicyDialog(CMainFrame* frame, QWidget* parent, CAdminDataGroup* group);
  ~CSetPolicyDialog() override;

  // Rights of an entry: its own value (databases and projects), and the
  // stricter of its own and its parent's for a project; 0 for others.
  [[nodiscard]] int32_t OwnRights(const CSystemViewDisplayEntry* entry) const;
  [[nodiscard]] int32_t EffectiveRights(const CSystemViewDisplayEntry* entry) const;

  // The current entry gets value (0 Full, 1 Read/Write, 2 Read Only, 3
  // None); a project's ancestors are relaxed so that they allow it.
  void SetCurrentRights(int32_t value);
  void OnResetGroup();
  void OnResetDatabase();
  void OnResetProject();
  void OnEnableProjectOnly();

  void OnTreeSelectionChanged(CSystemViewDisplayEntry* entry);
  void OnTreeRightClick(CSystemViewDisplayEntry* entry, const QPoint& global);
  void UpdateRightsButtons();

  [[nodiscard]] CSetPolicyDialogDisplay& Tree() { return *m_tree; }
  [[nodiscard]] CUserRightsManager& Rights() { return *m_rights; }
  [[nodiscard]] bool IsRightsFetched() const { return m_fetched; }
  // In the order of the group's flags: 2226, 2225, 2224, 2223, 2215.
  [[nodiscard]] QCheckBox* PolicyBox(int index) const { return m_boxes.at(static_cast<size_t>(index)); }
  // By value: 2219 Full, 2222 Read/Write, 2221 Read Only, 2220 None.
  [[nodiscard]] QRadioButton* RightsButton(int value) const { return m_radios.at(static_cast<size_t>(value)); }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* CancelButton() const { return m_cancel; }
  [[nodiscard]] CSystemViewDisplayEntry* CurrentEntry() const;

  bool OnInitDialog() override;
  // Flags from the check boxes, 263 and 296; 6195 and still open when
  // refused.
  void OnOK() override;
  void OnCancel() override;
  void OnResized() override;

 private:
  void AddCommands();
  // The group's five flags into the check boxes.
  void ShowFlags();
  void ShowRights(CSystemViewDisplayEntry* entry);
  [[nodiscard]] int32_t SelectedValue() const;
  void AfterMatrixChange();
  void SaveAndClose(int result);

  CAdminDataGroup* m_group;
  std::unique_ptr<CUserRightsManager> m_rights;
  QWidget* m_treeHost = nullptr;
  CSetPolicyDialogDisplay* m_tree = nullptr;
  CGroupBox* m_globalBox = nullptr;
  CGroupBox* m_projectBox = nullptr;
  CGroupBox* m_rightsBox = nullptr;
  std::array<QCheckBox*, 5> m_boxes{};
  std::array<QRadioButton*, 4> m_radios{};
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  bool m_fetched = false;
  bool m_running = false;
  bool m_closed = false;
};
