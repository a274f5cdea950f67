/*
 * Lists the colour profiles with a tool bar to add, edit, copy and delete them. OnInitDialog
 * creates the tree, the command table and the tool bar, then restores the saved layout; from there
 * the tool bar, the popup menu, a double click and the delete key all end in the same four
 * methods. These work on the tree's selection, refresh the tree and set m_bChanged. The changes
 * are already in the manager when the dialog closes, so OnCancel saves them rather than dropping
 * them.
 */
#include "client/textcompare/ColorProfileManagementDialog.h"

#include <QAction>

#include "ColorProfileMessages.h"
#include "client/app/ClientPictures.h"
#include "client/textcompare/ColorProfileAddEditDialog.h"
#include "client/textcompare/ColorProfileCopyProfileDialog.h"
#include "client/textcompare/ColorProfilePictures.h"
#include "client/textcompare/ColorProfileStrings.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "foundation/ApplicationOptions.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/CommandToolBar.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int kInitialWidth = 360;
constexpr int kInitialHeight = 320;

}  // namespace

CColorProfileManagementDialog::CColorProfileManagementDialog(CFileColorProfileManager* manager,
                                                             CApplicationOptions* options, QWidget* parent)
    : CClientResizableDialog(parent, kTemplateId),
      m_manager(manager),
      m_appOptions(options),
      m_tree(manager, this, this) {
  RegisterColorProfileStrings();
  EnsureColorProfilePictures();
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(ToQString(ColorProfileText(4036)));
  resize(kInitialWidth, kInitialHeight);
}

CColorProfileManagementDialog::~CColorProfileManagementDialog() = default;

bool CColorProfileManagementDialog::OnInitDialog() {
  if (!CClientResizableDialog::OnInitDialog()) {
    return false;
  }
  (void)SetIcon(kIconClient);
  if (m_appOptions != nullptr) {
    SetOptions(m_appOptions);
  }
  (void)m_tree.CreateControl();
  // Taken before RestoreWindowPlacement, so the smallest size is the one the dialog starts with
  // and not the one saved last time.
  SetMinimumSize(width(), height());

  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  // A rule, not a value: the table calls it to find out whether the command is enabled, so it has
  // to look up the selection anew. The second member stays false.
  const auto selected = [this] { return CCommandState{SelectedProfile() != nullptr, false}; };
  // The command id is also the id of its text. The part before the line feed becomes the action's
  // text and the part after it the tool tip; with no line feed the whole text is used and no tool
  // tip is set.
  const auto add = [&](int id, CCommandTable::Handler handler, CCommandTable::Rule rule) {
    QAction* action = table->Add(id, std::move(handler), std::move(rule));
    const QString text = ToQString(ColorProfileText(id));
    const qsizetype feed = text.indexOf(QLatin1Char('\n'));
    action->setText(text.left(feed));
    if (feed >= 0) {
      action->setToolTip(text.mid(feed + 1));
    }
  };
  add(kCommandAdd, [this] { AddProfile(); }, {});
  add(
      kCommandEdit, [this] { EditProfile(); }, selected);
  add(
      kCommandCopy, [this] { CopyProfile(); }, selected);
  add(
      kCommandDelete, [this] { DeleteProfile(); }, selected);
  table->Add(kHelpCommandId, [this] { color_profile_ui::ShowHelp(GetMainFrame(), kHelpTopic); })
      ->setText(QStringLiteral("Help"));
  // The list of ids must be registered before the tool bar is created from kToolBarId.
  CCommandResources::RegisterToolBar(
      kToolBarId, {kCommandAdd, 0, kCommandEdit, 0, kCommandCopy, 0, kCommandDelete, 0, kHelpCommandId});
  (void)CreateToolBar(kToolBarTitle, kToolBarId, kProfileToolBarNormal, kProfileToolBarHot, kProfileToolBarDisabled,
                      kBarPositionTop, 16);
  // Its title is this table's text, not the program's.
  if (GetToolBar() != nullptr) {
    GetToolBar()->setWindowTitle(ToQString(ColorProfileText(kToolBarTitle)));
  }
  (void)RestoreToolBarLayout(kToolBarLayoutKey, kToolBarTitle);
  RestoreWindowPlacement();
  // Runs once the tool bar and the window size are settled, as the tree takes the room they leave.
  LayoutTree();
  table->UpdateAll();
  return true;
}

void CColorProfileManagementDialog::RestoreWindowPlacement() {
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  // A saved size counts only if both sides are above 0; otherwise the position is ignored as well
  // and the window stays where it is.
  if (m_appOptions != nullptr &&
      m_appOptions->GetClientWindowPosition(EClientWindow::kColorizationProfileDialog, left, top, w, h) && w > 0 &&
      h > 0) {
    setGeometry(left, top, w, h);
    return;
  }
  // The first layout follows a size change.
  resize(width() + 1, height());
}

void CColorProfileManagementDialog::SaveWindowPlacement() {
  // The geometry of a minimized window is not worth keeping, so the last saved placement stays.
  if (m_appOptions == nullptr || isMinimized()) {
    return;
  }
  const QRect placed = geometry();
  (void)m_appOptions->SetClientWindowPosition(EClientWindow::kColorizationProfileDialog, placed.x(), placed.y(),
                                              placed.width(), placed.height());
}

void CColorProfileManagementDialog::OnResized() { LayoutTree(); }

void CColorProfileManagementDialog::LayoutTree() {
  const CPixelRect layout = GetLayoutRect();
  CPixelRect rect;
  GetHorizontalMargins(rect);
  rect.top = layout.top + kEdgeGap;
  rect.bottom = layout.bottom - kEdgeGap;
  // A layout from 40 to 300 with a gap of 5 gives a tree from 45 to 295, so 250 high. The limits
  // at 0 keep a very small window from asking for a negative size.
  m_tree.setGeometry(rect.left, rect.top, std::max(0, rect.right - rect.left), std::max(0, rect.bottom - rect.top));
}

CFileColorProfileEntry* CColorProfileManagementDialog::SelectedProfile() const {
  const CColorProfileDisplayControlEntry* entry = m_tree.GetSelectedProfileEntry();
  return entry != nullptr ? entry->GetProfile() : nullptr;
}

void CColorProfileManagementDialog::AddProfile() {
  // A null profile tells the shared dialog to add rather than edit.
  CColorProfileAddEditDialog dialog(m_manager, nullptr, this);
  dialog.SetOwnerFrame(GetOwnerFrame());
  if (GuiEnvironment().Prompts().RunDialog(dialog) == QDialog::Accepted) {
    (void)m_tree.PopulateTree();
    m_bChanged = true;
  }
}

void CColorProfileManagementDialog::EditProfile() {
  CFileColorProfileEntry* profile = SelectedProfile();
  if (profile == nullptr) {
    return;
  }
  CColorProfileAddEditDialog dialog(m_manager, profile, this);
  dialog.SetOwnerFrame(GetOwnerFrame());
  if (GuiEnvironment().Prompts().RunDialog(dialog) == QDialog::Accepted) {
    (void)m_tree.PopulateTree();
    // The edit may have changed the name and so the sort order, which is why the whole tree is
    // refilled above rather than one row.
    m_bChanged = true;
  }
}

void CColorProfileManagementDialog::CopyProfile() {
  const CFileColorProfileEntry* profile = SelectedProfile();
  if (profile == nullptr) {
    return;
  }
  CColorProfileCopyProfileDialog dialog(m_manager, profile, this);
  dialog.SetOwnerFrame(GetOwnerFrame());
  if (GuiEnvironment().Prompts().RunDialog(dialog) == QDialog::Accepted) {
    (void)m_tree.PopulateTree();
    m_bChanged = true;
  }
}

void CColorProfileManagementDialog::DeleteProfile() {
  CColorProfileDisplayControlEntry* entry = m_tree.GetSelectedProfileEntry();
  if (entry == nullptr) {
    return;
  }
  CFileColorProfileEntry* profile = entry->GetProfile();
  // The profile is removed through its own owner, not through m_manager; a profile without an
  // owner is left alone, and no question is asked.
  CFileColorProfileManager* owner = profile->GetOwner();
  if (owner == nullptr) {
    return;
  }
  if (!color_profile_ui::AskYesNo(GetMainFrame(), this, color_profile_ui::Format(8182, profile->GetName()))) {
    return;
  }
  // The row must let go of the profile before RemoveProfile, as the row outlives it until
  // DeleteSelectedEntry. The order also matters for the question above, which still needs the
  // profile's name.
  entry->SetProfile(nullptr);
  (void)owner->RemoveProfile(profile);
  (void)m_tree.DeleteSelectedEntry();
  m_tree.UpdateNoDataText();
  m_bChanged = true;
  // The rules for edit, copy and delete depend on the selection, which has just changed.
  if (GetCommandTarget() != nullptr) {
    GetCommandTarget()->UpdateAll();
  }
}

void CColorProfileManagementDialog::OnCancel() {
  // Lets the closing steps run once, even if one of them leads back here.
  if (m_closing) {
    return;
  }
  m_closing = true;
  SaveWindowPlacement();
  (void)SaveToolBarLayout(kToolBarLayoutKey, kToolBarTitle);
  // Saves once for the whole session; a dialog in which nothing was accepted or deleted writes
  // nothing.
  if (m_bChanged && m_manager != nullptr) {
    (void)m_manager->Save();
  }
  OnClosing();
  CClientResizableDialog::OnCancel();
}
