/*
 * Adds a choice of user to the period panel, so that a retrieval can be limited to one user's
 * activity. The base class supplies the selectors, tree and retrieve command; this class places a
 * third box beside them and answers RetrievalUser from the selected list item. A request fills the
 * list after creation, and while nothing is selected the answer covers all users.
 */
#include "client/history/ChangeSetActivityForUserPanel.h"

#include <algorithm>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/history/HistoryStrings.h"
#include "gui/GuiText.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

namespace {

using CUserList = std::vector<std::unique_ptr<CClientDataDBUser>>;

}  // namespace

CChangeSetActivityForUserPanel::CChangeSetActivityForUserPanel() {
  setObjectName(QStringLiteral("CChangeSetActivityForUserPanel"));
  m_userList.setObjectName(QString::number(kUserListId));
}

CChangeSetActivityForUserPanel::~CChangeSetActivityForUserPanel() = default;

// The base's creation already calls LayoutDisplay, which reaches the override below before the
// user box and list have a parent. The parent tests there skip them, so the layout is run again at
// the end.
bool CChangeSetActivityForUserPanel::CreateContents() {
  (void)CChangeSetActivityForPeriodPanel::CreateContents();
  m_userBox.SetOwnerFrame(GetOwnerFrame());
  (void)m_userBox.CreateWithCaption(this, kUserBoxId, kStringUser);
  m_userBox.SetCaption(ToQString(HistoryText(kStringUser)));
  m_userList.setParent(this);
  m_userList.setEditable(false);
  m_userList.setFocusPolicy(Qt::StrongFocus);
  if (GetFontObject() != nullptr) m_userList.setFont(*GetFontObject());
  m_userList.show();
  m_userList.raise();
  (void)LayoutDisplay();
  FillUserList();
  return true;
}

bool CChangeSetActivityForUserPanel::LayoutDisplay() {
  (void)CChangeSetActivityForPeriodPanel::LayoutDisplay();
  if (DisplayRect().IsEmpty()) return true;
  const QRect box = GroupBoxRect(2);
  if (m_userBox.parentWidget() == this) m_userBox.setGeometry(box);
  if (m_userList.parentWidget() == this) {
    const QRect inside = InsideBox(box);
    // A drop-down list keeps its own height; it sits at the selectors' top.
    m_userList.setGeometry(inside.left(), inside.top(), inside.width(),
                           std::max(inside.height(), m_userList.sizeHint().height()));
  }
  return true;
}

int64_t CChangeSetActivityForUserPanel::RetrievalUser() const {
  const int index = m_userList.currentIndex();
  if (index < 0) return kAllUsers;
  const QVariant user = m_userList.itemData(index);
  return user.isValid() ? user.toLongLong() : kAllUsers;
}

void CChangeSetActivityForUserPanel::FillUserList() {
  if (!IsConnected() || GetMainFrame() == nullptr) return;
  CClientDataManager* manager = GetDataManager();
  // Shared by both closures, so the vector the request fills is still alive when the completion
  // moves it into m_users.
  auto users = std::make_shared<CUserList>();
  (void)CChangeSetManagementCommands::StartOrQueue(this, [this, manager, users] {
    return GuiEnvironment().Requests().Run<bool>(
      this, [manager, users] { return manager->GetDatabaseUsers(users.get()); },
      [this, manager, users](bool) {
        CMainFrame* frame = GetMainFrame();
        if (frame == nullptr) return;
        m_userList.clear();
        m_users = std::move(*users);
        QString own;
        for (const auto& user : m_users) {
          const QString text = ToQString(frame->FormatNameWithHost(user.get()));
          // Users whose formatted name is empty are left out of the list.
          if (text.isEmpty()) continue;
          m_userList.addItem(text, QVariant::fromValue<qlonglong>(user->userId));
          if (user->userId == manager->GetUserId()) own = text;
        }
        // Preselects the logged-in user. If that user is not listed, index -1 makes RetrievalUser
        // return kAllUsers.
        m_userList.setCurrentIndex(own.isEmpty() ? -1 : m_userList.findText(own, Qt::MatchExactly));
      });
  });
}
