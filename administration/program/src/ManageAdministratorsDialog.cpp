#include "administration/program/ManageAdministratorsDialog.h"

#include <QMouseEvent>
#include <algorithm>
#include <memory>
#include <vector>

#include "AdminRecordList.h"
#include "administration/program/AddAdministratorDialog.h"
#include "administration/program/AdminDialogPlacement.h"
#include "administration/program/AdministratorPictures.h"
#include "administration/program/MainFrame.h"
#include "administration/program/UserGroupCommands.h"
#include "administration/program/UserGroupPictures.h"
#include "foundation/TextHelpers.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/ImageStrip.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kAddFailed = 6011;
constexpr int32_t kDeleteFailed = 6078;
constexpr int32_t kDeleteQuestion = 6079;
constexpr int32_t kEditFailed = 6085;
constexpr uint32_t kTypeYesNoError = kMbYesNo | kMbIconError;  // 20
constexpr int kTreeId = 2167;

CCoreString Formatted(int32_t id, const CCoreString& argument) {
  CCoreString format;
  (void)format.LoadString(id);
  return FromQString(ToQString(format).replace(QStringLiteral("%s"), ToQString(argument)), false);
}

// One account as listed; no password is kept.
struct CAccount {
  CCoreString name;
  bool loggedIn = false;
  bool allowEditing = true;
};

struct CAccounts {
  std::vector<CAccount> accounts;
  bool listed = false;
};

}  // namespace

// --- the tree ---------------------------------------------------------------------------------

void CManageAdminDisplayEntry::GetImages(int32_t& image, int32_t& selectedImage) {
  image = m_loggedIn ? 1 : 0;
  selectedImage = image;
}

CManageAdminDisplay::CManageAdminDisplay(CManageAdministratorsDialog* owner) : m_dialog(owner) {}

std::unique_ptr<CBaseTreeControlEntry> CManageAdminDisplay::CreateEntry() {
  auto entry = std::make_unique<CManageAdminDisplayEntry>();
  entry->SetOwner(this);
  return entry;
}

void CManageAdminDisplay::OnEntryRightClicked(CBaseTreeControlEntry* /*entry*/, const QPoint& globalPoint) {
  m_dialog->OnListRightClick(globalPoint);
}

void CManageAdminDisplay::OnSelectionChanged(CBaseTreeControlEntry* /*entry*/) { m_dialog->UpdateCommandStates(); }

void CManageAdminDisplay::OnDeleteKey() {
  CBaseTreeControl::OnDeleteKey();
  m_dialog->OnDeleteAdministrator();
}

CManageAdminDisplayEntry* CManageAdminDisplay::CurrentAccount() const {
  return static_cast<CManageAdminDisplayEntry*>(LookupItem(currentItem()));
}

CManageAdminDisplayEntry* CManageAdminDisplay::FindAccount(const QString& name) const {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    auto* entry = static_cast<CManageAdminDisplayEntry*>(LookupItem(topLevelItem(i)));
    if (entry != nullptr && ToQString(entry->GetText()) == name) {
      return entry;
    }
  }
  return nullptr;
}

void CManageAdminDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  CBaseTreeControlEntry* entry = LookupItem(item);
  if (entry == nullptr) {
    return;
  }
  scrollToItem(item);
  (void)SelectEntry(entry);
  m_dialog->OnEditAdministrator();
}

// --- the dialog -------------------------------------------------------------------------------

CManageAdministratorsDialog::CManageAdministratorsDialog(CMainFrame* frame, QWidget* parent)
    : CAdminResizableDialog(parent, kTemplateId), m_tree(this) {
  setObjectName(QStringLiteral("CManageAdministratorsDialog"));
  setWindowTitle(QStringLiteral("Manage Administrators"));
  SetFrame(frame);
  (void)EnsureUserGroupPictures();
  m_tree.setParent(this);
  m_tree.setObjectName(QString::number(kTreeId));
  m_tree.SetImageList(CImageStrip(CResourceImages::Bitmap(kAdministratorsTreePicture), 16));
  resize(520, 360);
}

CManageAdministratorsDialog::~CManageAdministratorsDialog() = default;

bool CManageAdministratorsDialog::OnInitDialog() {
  if (!CAdminResizableDialog::OnInitDialog()) {
    return false;
  }
  setWindowIcon(AdministratorFrameIcon());
  AddCommands();
  (void)CreateToolBar(6128, kAdministratorsToolBar, kAdministratorsToolBarNormal, kAdministratorsToolBarHot,
                      kAdministratorsToolBarDisabled, kBarPositionTop, 16);
  for (const int id : {kCommandAddAdministrator, kCommandEditAdministrator, kCommandDeleteAdministrator}) {
    (void)SetToolbarButtonCaption(id);
  }
  (void)m_tree.CreateControl();
  m_tree.show();
  Reload();
  (void)RestoreToolBarLayout(kAdministratorsLayoutKey, 6128);
  (void)RestoreAdminDialogPlacement(*this, kManageAdministratorsPlacement);
  OnResized();
  UpdateCommandStates();
  return true;
}

void CManageAdministratorsDialog::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  table->Add(kCommandAddAdministrator, [this] { OnAddAdministrator(); }, {}, kCommandAddAdministrator);
  table->Add(
      kCommandEditAdministrator, [this] { OnEditAdministrator(); },
      [this] { return CCommandState{m_tree.CurrentAccount() != nullptr, false}; }, kCommandEditAdministrator);
  table->Add(
      kCommandDeleteAdministrator, [this] { OnDeleteAdministrator(); },
      [this] {
        const CManageAdminDisplayEntry* entry = m_tree.CurrentAccount();
        return CCommandState{entry != nullptr && !entry->m_loggedIn, false};
      },
      kCommandDeleteAdministrator);
  table->Add(kHelpCommandId, [this] { (void)ShowHelp(1017); });
  table->SetKey(kHelpCommandId, Qt::Key_F1, Qt::NoModifier);
  CCommandResources::RegisterToolBar(kAdministratorsToolBar,
                                     {kCommandAddAdministrator, kCommandEditAdministrator, kCommandDeleteAdministrator});
}

void CManageAdministratorsDialog::OnResized() {
  const CPixelRect layout = GetLayoutRect();
  m_tree.setGeometry(layout.left + kEdgeGap, layout.top + kEdgeGap, std::max(0, layout.Width() - 2 * kEdgeGap),
                     std::max(0, layout.Height() - 2 * kEdgeGap));
}

void CManageAdministratorsDialog::OnCancel() {
  if (!m_closed) {
    m_closed = true;
    (void)SaveToolBarLayout(kAdministratorsLayoutKey, 6128);
    (void)SaveAdminDialogPlacement(*this, kManageAdministratorsPlacement);
    (void)m_tree.DeleteAllEntries();
  }
  CAdminResizableDialog::OnCancel();
}

void CManageAdministratorsDialog::UpdateCommandStates() {
  if (CCommandTable* table = GetCommandTarget()) {
    table->UpdateAll();
  }
}

void CManageAdministratorsDialog::Reload() {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr) {
    return;
  }
  (void)GuiEnvironment().Requests().Run<CAccounts>(
      this,
      [frame] {
        CAccounts result;
        CAdministratorInterface& admin = frame->GetCommunications();
        if (!admin.IsConnected()) {
          return result;
        }
        const std::shared_ptr<CCoreList> list = NewRecordList();
        result.listed = admin.GetAdministrators(list.get());
        for (void* p = list->IterFirst(); p != nullptr; p = list->IterNext()) {
          const auto& record = *static_cast<CAdminDataAdministrator*>(p);
          result.accounts.push_back({record.name, record.loggedIn != 0, record.allowEditing != 0});
        }
        list->IterEnd();
        return result;
      },
      [this](CAccounts result) {
        // A failed list inserts nothing; the tree keeps what it shows.
        if (!result.listed) {
          return;
        }
        std::sort(result.accounts.begin(), result.accounts.end(), [](const CAccount& a, const CAccount& b) {
          return CompareTextNatural(a.name, b.name) < 0;
        });
        const QString current =
            m_tree.CurrentAccount() != nullptr ? ToQString(m_tree.CurrentAccount()->GetText()) : QString();
        (void)m_tree.DeleteAllEntries();
        for (const CAccount& account : result.accounts) {
          if (account.name.IsEmpty()) {
            continue;
          }
          std::unique_ptr<CBaseTreeControlEntry> made = m_tree.CreateEntry();
          auto* entry = static_cast<CManageAdminDisplayEntry*>(made.get());
          entry->m_loggedIn = account.loggedIn;
          entry->m_allowEditing = account.allowEditing;
          if (m_tree.InsertEntry(entry, nullptr, account.name, nullptr) != nullptr) {
            (void)made.release();
            entry->Refresh(false);
          }
        }
        if (CManageAdminDisplayEntry* again = m_tree.FindAccount(current)) {
          (void)m_tree.SelectEntry(again);
        }
        m_tree.viewport()->update();
        UpdateCommandStates();
      });
}

void CManageAdministratorsDialog::SendAndReload(std::function<bool()> work, int32_t failure, const CCoreString& name,
                                                std::function<void()> afterSuccess) {
  CMainFrame* frame = GetFrame();
  (void)GuiEnvironment().Requests().Run<bool>(this, std::move(work),
                                              [this, frame, failure, name, afterSuccess](bool succeeded) {
                                                if (!succeeded) {
                                                  (void)frame->ShowMessage(this, Formatted(failure, name),
                                                                           kMbIconError);
                                                  return;
                                                }
                                                if (afterSuccess) {
                                                  afterSuccess();
                                                }
                                                Reload();
                                              });
}

void CManageAdministratorsDialog::OnAddAdministrator() {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || !frame->IsConnected()) {
    return;
  }
  CAddAdministratorDialog dialog(this);
  dialog.SetFrame(frame);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted || dialog.GetUserName().IsEmpty()) {
    return;
  }
  const CCoreString name = dialog.GetUserName();
  const uint8_t allow = dialog.GetAllowEditing() ? 1 : 0;
  const std::shared_ptr<CCoreString> password = dialog.TakePassword();
  SendAndReload(
      [frame, name, allow, password] {
        return frame->GetCommunications().IsConnected() &&
               frame->GetCommunications().AddAdministrator(name, *password, allow) != 0;
      },
      kAddFailed, name);
}

void CManageAdministratorsDialog::OnEditAdministrator() {
  CMainFrame* frame = GetFrame();
  const CManageAdminDisplayEntry* entry = m_tree.CurrentAccount();
  if (frame == nullptr || entry == nullptr || !frame->IsConnected()) {
    return;
  }
  const CCoreString oldName = entry->GetText();
  const bool own = entry->m_loggedIn && oldName == frame->GetCommunications().GetAdministratorName();
  CEditAdministratorDialog dialog(this);
  dialog.SetFrame(frame);
  dialog.SetAccount(oldName, entry->m_allowEditing);
  dialog.SetLoggedIn(entry->m_loggedIn);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted || dialog.GetUserName().IsEmpty()) {
    return;
  }
  const CCoreString newName = dialog.GetUserName();
  const uint8_t allow = dialog.GetAllowEditing() ? 1 : 0;
  const std::shared_ptr<CCoreString> password = dialog.TakePassword();
  SendAndReload(
      [frame, oldName, newName, allow, password] {
        return frame->GetCommunications().IsConnected() &&
               frame->GetCommunications().EditAdministrator(oldName, newName, *password, allow) != 0;
      },
      kEditFailed, oldName,
      [frame, own, newName] {
        if (own) {
          frame->GetCommunications().SetAdministratorName(newName);
          frame->UpdateStatusBar();
        }
      });
}

void CManageAdministratorsDialog::OnDeleteAdministrator() {
  CMainFrame* frame = GetFrame();
  const CManageAdminDisplayEntry* entry = m_tree.CurrentAccount();
  if (frame == nullptr || entry == nullptr || entry->m_loggedIn || !frame->IsConnected()) {
    return;
  }
  const CCoreString name = entry->GetText();
  if (frame->ShowMessage(this, Formatted(kDeleteQuestion, name), kTypeYesNoError) != kIdYes) {
    return;
  }
  SendAndReload(
      [frame, name] {
        return frame->GetCommunications().IsConnected() && frame->GetCommunications().DeleteAdministrator(name) != 0;
      },
      kDeleteFailed, name);
}

void CManageAdministratorsDialog::OnListRightClick(const QPoint& global) {
  CMainFrame* frame = GetFrame();
  CCommandTable* table = GetCommandTarget();
  if (frame == nullptr || table == nullptr) {
    return;
  }
  frame->TrackCommandPopup(kManageAdministratorsPopup, global, this, *table);
}

void InstallManageAdministratorsCommand(CMainFrame& frame) {
  CMainFrame* owner = &frame;
  frame.SetCommandDialog(kCommandManageAdministrators, [owner] {
    CManageAdministratorsDialog dialog(owner, owner);
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
  });
}
