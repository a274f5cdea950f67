#pragma once
// CSelectUserDialog: picks a user from the full list of Manage Users
// (whose commands it keeps). The opener sets the frame and the user to
// preselect (-1 for none), runs it modally and, after IDOK, reads the
// chosen id; Cancel always leaves -1.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/ManageUsersDialog.h"

class QPushButton;

class CSelectUserDialog : public CManageUsersDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3041;

  CSelectUserDialog(CMainFrame* frame, QWidget* parent);
  ~CSelectUserDialog() override;

  void SetSelectedUserId(int64_t userId) { m_selectedUserId = userId; }
  [[nodiscard]] int64_t GetSelectedUserId() const { return m_selectedUserId; }

  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* CancelButton() const { return m_cancel; }

  // The current user's id, then closed with 1; nothing without one.
  void OnOK() override;
  // -1, then closed with 2.
  void OnCancel() override;

  // OK when the list has rows and a user is current; nothing otherwise.
  void OnListDoubleClick() override;
  // The users' states and OK.
  void UpdateCommandStates() override;
  void OnResized() override;

 protected:
  void OnLoaded() override;

 private:
  [[nodiscard]] int64_t CurrentUserId() const;

  int64_t m_selectedUserId = -1;
  bool m_preselected = false;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
};
