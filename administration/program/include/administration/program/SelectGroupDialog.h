#pragma once
// CSelectGroupDialog: picks a security group from the full list of Manage
// Security Groups (whose commands it keeps), or none by Clear. The opener
// sets the frame and the group to preselect (-1 for none), runs it
// modally and, after IDOK, reads the chosen id (-1 after Clear); Cancel
// always leaves -1.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/ManageGroupsDialog.h"

class QPushButton;

class CSelectGroupDialog : public CManageGroupsDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3040;
  static constexpr int kClearId = 2214;

  CSelectGroupDialog(CMainFrame* frame, QWidget* parent);
  ~CSelectGroupDialog() override;

  void SetSelectedGroupId(int32_t groupId) { m_selectedGroupId = groupId; }
  [[nodiscard]] int32_t GetSelectedGroupId() const { return m_selectedGroupId; }
  [[nodiscard]] bool IsCleared() const { return m_cleared; }

  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* CancelButton() const { return m_cancel; }
  [[nodiscard]] QPushButton* ClearButton() const { return m_clear; }

  bool OnInitDialog() override;
  // The chosen group (unless cleared), then closed with 1.
  void OnOK() override;
  // -1, then closed with 2.
  void OnCancel() override;
  void OnClear();

  void OnListSelectionChanged() override;
  void OnListDoubleClick() override;
  void OnListRightClick(const QPoint& global) override;
  // The groups' states; Clear enabled with groups unless cleared, OK with
  // groups and a current group or Clear.
  void UpdateCommandStates() override;
  // Cancel right-most, then Clear, then OK, 12 px apart at the bottom
  // right; the list ends 24 px above them.
  void LayoutList() override;

 protected:
  void OnLoaded() override;

 private:
  int32_t m_selectedGroupId = -1;
  bool m_cleared = false;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_clear = nullptr;
};
