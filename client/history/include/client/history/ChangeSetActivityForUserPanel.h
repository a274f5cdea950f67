#pragma once
// CChangeSetActivityForUserPanel: the pane "Change Set Activity for User"
// (6030): the period pane with a "User" box to its right whose drop-down
// list (3063) holds the current database's users as the frame names them,
// the logged-in user preselected. The retrieval asks for the selected
// user's activity, or everyone's when none is selected.
//
// Thread safety: GUI thread only.

#include <QComboBox>
#include <memory>
#include <vector>

#include "client/data/ClientDataBase.h"
#include "client/history/ChangeSetActivityForPeriodPanel.h"

class CChangeSetActivityForUserPanel : public CChangeSetActivityForPeriodPanel {
  Q_OBJECT

 public:
  static constexpr int kPaneCommand = 6030;
  static constexpr int kUserBoxId = 3062;
  static constexpr int kUserListId = 3063;
  static constexpr int32_t kUserHelpTopic = 1019;

  CChangeSetActivityForUserPanel();
  ~CChangeSetActivityForUserPanel() override;

  bool LayoutDisplay() override;
  // The selected entry's user id; kAllUsers when none is selected.
  [[nodiscard]] int64_t RetrievalUser() const override;

  // The list filled again from the current database's users (241).
  void FillUserList();
  [[nodiscard]] QComboBox& GetUserList() { return m_userList; }
  [[nodiscard]] CGroupBox& GetUserBox() { return m_userBox; }

 protected:
  [[nodiscard]] int32_t HelpTopic() const override { return kUserHelpTopic; }
  bool CreateContents() override;

 private:
  QComboBox m_userList;
  CGroupBox m_userBox;
  std::vector<std::unique_ptr<CClientDataDBUser>> m_users;
};
