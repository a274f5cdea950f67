#include "administration/program/ManageUsersDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "administration/program/AddUserDialog.h"
#include "administration/program/MainFrame.h"
#include "foundation/CoreList.h"
#include "gui/GuiText.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kNeverLoggedInString = 6259;
constexpr int32_t kYesString = 6258;
constexpr int32_t kNoString = 6260;
constexpr int kPanelHeight = 70;
constexpr int kPanelGap = 12;

QString Text(int32_t id) {
  CCoreString text;
  (void)text.LoadString(id);
  return ToQString(text);
}

// What one load fetched; the lists own their records until handed over.
struct CLoadedRecords {
  std::shared_ptr<CCoreList> users = std::make_shared<CCoreList>();
  std::shared_ptr<CCoreList> groups = std::make_shared<CCoreList>();
  bool usersLoaded = false;
};

}  // namespace

bool CManageUsersDisplay::SetupColumns() {
  return AddColumnFromResource(6165, 0) && AddColumnFromResource(6161, 0) && AddColumnFromResource(6159, 1) &&
         AddColumnFromResource(6163, 1) && AddColumnFromResource(6164, 2) && AddColumnFromResource(6160, 0) &&
         AddColumnFromResource(6162, 0);
}

bool CManageUsersDisplay::OnActivate() {
  m_dialog->OnEditUser();
  m_dialog->UpdateCommandStates();
  return true;
}

bool CManageUsersDisplay::OnSelectionChanged() {
  m_dialog->UpdateCommandStates();
  return true;
}

CManageUsersDialog::CManageUsersDialog(CMainFrame* frame, QWidget* parent)
    : CAdminResizableDialog(parent, kTemplateId) {
  setObjectName(QStringLiteral("CManageUsersDialog"));
  setWindowTitle(QStringLiteral("Manage Users"));
  SetFrame(frame);
  m_addButton = new QPushButton(Text(4038).remove('&').remove(QStringLiteral("...")), this);
  m_editButton = new QPushButton(Text(4040).remove('&').remove(QStringLiteral("...")), this);
  connect(m_addButton, &QPushButton::clicked, this, [this] { OnAddUser(); });
  connect(m_editButton, &QPushButton::clicked, this, [this] { OnEditUser(); });
  m_statisticsLabel = new QLabel(this);
  m_statisticsLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_list = new CManageUsersDisplay(this);
  // The list fills its parent; a host of its own keeps it below the panel.
  m_listHost = new QWidget(this);
  (void)m_list->CreateInParentDefault(m_listHost);
  resize(640, 400);
  OnResized();
  Reload();
}

CManageUsersDialog::~CManageUsersDialog() = default;

void CManageUsersDialog::OnResized() {
  if (m_list == nullptr) {
    return;
  }
  const int width = this->width();
  m_addButton->setGeometry(4, 4, 110, 26);
  m_editButton->setGeometry(118, 4, 110, 26);
  m_statisticsLabel->setGeometry(8, 34, width - 16, kPanelHeight - 34);
  m_listHost->setGeometry(0, kPanelHeight + kPanelGap, width, height() - kPanelHeight - kPanelGap);
  m_list->setGeometry(0, 0, m_listHost->width(), m_listHost->height());
}

void CManageUsersDialog::Reload() {
  m_list->ClearRows();
  m_users.clear();
  m_groups.clear();
  Recount();
  CMainFrame* frame = GetFrame();
  if (frame == nullptr) {
    return;
  }
  (void)GuiEnvironment().Requests().Run<CLoadedRecords>(
      this,
      [frame] {
        CLoadedRecords records;
        (void)frame->GetGroups(records.groups.get());
        records.usersLoaded = frame->GetUsers(records.users.get(), 1);
        return records;
      },
      [this](CLoadedRecords records) {
        if (!records.usersLoaded) {
          DeleteAdminRecords(*records.users);
        }
        SetRecords(*records.users, *records.groups);
      });
}

void CManageUsersDialog::SetRecords(CCoreList& users, CCoreList& groups) {
  for (void* p = groups.IterFirst(); p != nullptr; p = groups.IterNext()) {
    std::unique_ptr<CAdminDataGroup> group(static_cast<CAdminDataGroup*>(p));
    const int64_t key = group->groupId;
    m_groups[key] = std::move(group);
  }
  groups.IterEnd();
  groups.RemoveAll();
  for (void* p = users.IterFirst(); p != nullptr; p = users.IterNext()) {
    std::unique_ptr<CAdminDataUser> user(static_cast<CAdminDataUser*>(p));
    // Passwords are hashes on the server; none is kept here.
    user->password = CCoreString();
    const int64_t key = user->userId;
    m_users[key] = std::move(user);
  }
  users.IterEnd();
  users.RemoveAll();
  for (const auto& [id, user] : m_users) {
    AddRow(*user);
  }
  (void)m_list->SortRows();
  for (int32_t column = 0; column < m_list->GetColumnCount(); ++column) {
    (void)m_list->AutoSizeColumn(column);
  }
  Recount();
  UpdateCommandStates();
}

bool CManageUsersDialog::OnInitDialog() {
  if (!CAdminResizableDialog::OnInitDialog()) {
    return false;
  }
  OnResized();
  return true;
}

void CManageUsersDialog::WriteRow(CManageUsersDisplayEntry& row, const CAdminDataUser& user) const {
  row.m_userId = user.userId;
  row.m_image = user.loggedIn != 0 ? 2 : 1;
  (void)row.SetColumnText(0, user.userName);
  (void)row.SetColumnText(1, user.fullName);
  (void)row.SetColumnText(2, user.creationTime == 0 ? CCoreString() : FormatFileTimeText(user.creationTime, false, false));
  (void)row.SetColumnText(3, user.logInCount <= 0 ? FromQString(Text(kNeverLoggedInString), false)
                                                  : FormatFileTimeText(user.lastLogInTime, true, true));
  (void)row.SetColumnText(4, FormatNumberWithSeparators(user.logInCount));
  (void)row.SetColumnText(5, FromQString(Text(user.loggedIn != 0 ? kYesString : kNoString), false));
  CCoreString group;
  if (user.groupId != -1) {
    const auto found = m_groups.find(user.groupId);
    if (found != m_groups.end()) {
      group = found->second->name;
    }
  }
  (void)row.SetColumnText(6, group);
}

void CManageUsersDialog::AddRow(const CAdminDataUser& user) {
  auto row = std::make_unique<CManageUsersDisplayEntry>();
  WriteRow(*row, user);
  (void)m_list->AddEntry(std::move(row));
}

void CManageUsersDialog::Recount() {
  m_statistics = {};
  m_statistics.activeUsers = static_cast<int32_t>(m_users.size());
  for (const auto& [id, user] : m_users) {
    if (user->loggedIn != 0) {
      ++m_statistics.loggedIn;
    }
    if (user->logInCount > 0 && user->lastLogInTime > m_statistics.lastLogIn) {
      m_statistics.lastLogIn = user->lastLogInTime;
    }
  }
  m_statisticsLabel->setText(StatisticsText());
}

QString CManageUsersDialog::StatisticsText() const {
  const QString last = IsLaterThanEpoch(m_statistics.lastLogIn)
                           ? ToQString(FormatFileTimeText(m_statistics.lastLogIn, true, true))
                           : Text(kNeverLoggedInString);
  return QStringLiteral("%1 %2   %3 %4   %5 %6   %7 %8")
      .arg(Text(6157))
      .arg(m_statistics.activeUsers)
      .arg(Text(6167), last, Text(6169))
      .arg(m_statistics.loggedIn)
      .arg(Text(6170))
      .arg(m_statistics.activeUsers - m_statistics.loggedIn);
}

const CAdminDataUser* CManageUsersDialog::FindUser(int64_t userId) const {
  const auto found = m_users.find(userId);
  return found == m_users.end() ? nullptr : found->second.get();
}

CManageUsersDisplayEntry* CManageUsersDialog::CurrentRow() const {
  std::vector<CColumnViewControlEntry*> selected;
  (void)m_list->CollectSelected(selected);
  if (selected.size() != 1) {
    return nullptr;
  }
  return static_cast<CManageUsersDisplayEntry*>(selected.front());
}

void CManageUsersDialog::UpdateCommandStates() {
  const CManageUsersDisplayEntry* row = CurrentRow();
  m_editButton->setEnabled(row != nullptr && row->m_userId != -1);
}

void CManageUsersDialog::OnAddUser() {
  (void)m_list->ClearSelection();
  CAddUserDialog dialog(this, CAddUserDialog::kAddCaption);
  dialog.SetFrame(GetFrame());
  dialog.SetAdding(true);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted) {
    UpdateCommandStates();
    return;
  }
  auto user = std::make_unique<CAdminDataUser>();
  user->userId = dialog.GetNewUserId();
  user->userName = dialog.GetUserName();
  user->fullName = dialog.GetFullName();
  user->creationTime = 0;
  user->lastLogInTime = 0;
  user->logInCount = 0;
  user->loggedIn = 0;
  user->groupId = -1;
  AddRow(*user);
  const int64_t id = user->userId;
  m_users[id] = std::move(user);
  (void)m_list->SortRows();
  for (int32_t i = 0; CColumnViewControlEntry* entry = m_list->GetEntry(i); ++i) {
    if (static_cast<CManageUsersDisplayEntry*>(entry)->m_userId == id) {
      (void)m_list->SelectById(entry->m_id);
      break;
    }
  }
  Recount();
  UpdateCommandStates();
}

void CManageUsersDialog::OnEditUser() {
  CManageUsersDisplayEntry* row = CurrentRow();
  if (row == nullptr || row->m_userId == -1) {
    return;
  }
  const auto found = m_users.find(row->m_userId);
  if (found == m_users.end()) {
    return;
  }
  CAddUserDialog dialog(this, CAddUserDialog::kEditCaption);
  dialog.SetFrame(GetFrame());
  dialog.SetAdding(false);
  dialog.SetRecord(found->second.get());
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted) {
    return;
  }
  WriteRow(*row, *found->second);
  (void)m_list->SortRows();
  m_list->update();
  UpdateCommandStates();
}

void InstallManageUsersCommand(CMainFrame& frame) {
  CMainFrame* owner = &frame;
  frame.SetCommandDialog(kCommandManageUsers, [owner] {
    CManageUsersDialog dialog(owner, owner);
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
  });
}
