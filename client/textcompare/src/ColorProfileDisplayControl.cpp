/*
 * Shows the manager's colour profiles as a flat, sorted tree and turns mouse, key and menu input
 * into calls on the management dialog. PopulateTree rebuilds the rows from the manager; each row
 * holds a plain pointer to its profile, so the tree has to be refilled or the row cleared when a
 * profile goes away. While there are no rows, a label covers the viewport. The control itself
 * changes no profile: editing and deleting are left to the dialog, which asks back for the
 * selected entry.
 */
#include "client/textcompare/ColorProfileDisplayControl.h"

#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <vector>

#include "client/textcompare/ColorProfileManagementDialog.h"
#include "client/textcompare/ColorProfilePictures.h"
#include "client/textcompare/ColorProfileStrings.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "foundation/TextHelpers.h"
#include "gui/ApplicationMainFrame.h"
#include "gui/GuiText.h"
#include "gui/ImageLists.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/FontTable.h"

CColorProfileDisplayControlNoDataText::CColorProfileDisplayControlNoDataText(QWidget* tree) : QLabel(tree) {
  setObjectName(QString::number(kControlId));
  setText(ToQString(ColorProfileText(8183)));
  CFontDescription description;
  description.face = QString::fromUtf8(kDialogFaceName);
  description.height = 12;
  description.weight = 400;
  description.quality = EFontQuality::kAntialiased;
  setFont(CFontTable::ToQFont(description));
  setAlignment(Qt::AlignCenter);
  setFrameShape(QFrame::NoFrame);
  // The label lies over the viewport, so clicks have to pass through it to reach the tree.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

CColorProfileDisplayControl::CColorProfileDisplayControl(CFileColorProfileManager* manager,
                                                         CColorProfileManagementDialog* dialog, QWidget* parent)
    : CBaseTreeControl(parent), m_manager(manager), m_dialog(dialog) {
  RegisterColorProfileStrings();
  setObjectName(QString::number(CColorProfileDisplay::kControlId));
}

CColorProfileDisplayControl::~CColorProfileDisplayControl() = default;

bool CColorProfileDisplayControl::CreateControl() {
  // The row picture is registered at run time, so this has to come before the load by number
  // below; if the load fails, the tree goes without an image list.
  EnsureColorProfilePictures();
  CImageStrip images;
  if (LoadBitmapIntoImageList(kProfileRowImages, images, 16)) {
    SetImageList(images);
  }
  return CBaseTreeControl::CreateControl();
}

std::unique_ptr<CBaseTreeControlEntry> CColorProfileDisplayControl::CreateEntry() {
  auto entry = std::make_unique<CColorProfileDisplayControlEntry>();
  entry->SetOwner(this);
  return entry;
}

// Returns true if at least one row was inserted. The old entries go first, so entry pointers and
// the selection held from before the call must not be used after it.
bool CColorProfileDisplayControl::PopulateTree() {
  (void)DeleteAllEntries();
  bool added = false;
  if (m_manager != nullptr) {
    std::vector<CFileColorProfileEntry*> profiles;
    for (int32_t index = 0; index < m_manager->GetProfileCount(); ++index) {
      profiles.push_back(m_manager->GetProfile(index));
    }
    // The order is by name, not by the manager's index; stable_sort leaves profiles whose names
    // compare equal in the manager's order.
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const CFileColorProfileEntry* a, const CFileColorProfileEntry* b) {
                       return CompareTextNatural(a->GetName(), b->GetName()) < 0;
                     });
    for (CFileColorProfileEntry* profile : profiles) {
      std::unique_ptr<CBaseTreeControlEntry> made = CreateEntry();
      auto* entry = static_cast<CColorProfileDisplayControlEntry*>(made.get());
      entry->SetProfile(profile);
      // InsertEntry is given a plain pointer. On success made lets go of the entry, as the tree
      // now has it; on null made still owns it and deletes it at the end of the round.
      if (InsertEntry(entry, nullptr, profile->GetName(), nullptr) != nullptr) {
        (void)made.release();
        added = true;
      }
    }
  }
  UpdateNoDataText();
  return added;
}

// Has to run after each change in the number of rows; PopulateTree does so itself, and
// DeleteProfile calls it after removing a row.
void CColorProfileDisplayControl::UpdateNoDataText() {
  if (topLevelItemCount() > 0) {
    m_noData.reset();
    return;
  }
  if (m_noData == nullptr) {
    m_noData = std::make_unique<CColorProfileDisplayControlNoDataText>(viewport());
  }
  m_noData->setGeometry(viewport()->rect());
  m_noData->show();
}

void CColorProfileDisplayControl::OnSize() {
  // No layout manages the label, so it must be fitted to the viewport by hand on each resize.
  if (m_noData != nullptr) {
    m_noData->setGeometry(viewport()->rect());
  }
}

CColorProfileDisplayControlEntry* CColorProfileDisplayControl::GetSelectedProfileEntry() const {
  auto* entry = dynamic_cast<CColorProfileDisplayControlEntry*>(GetSelectedEntry());
  // An entry whose profile was set to null counts as no selection, which is the state
  // DeleteProfile puts a row in just before it goes.
  return entry != nullptr && entry->GetProfile() != nullptr ? entry : nullptr;
}

void CColorProfileDisplayControl::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !IsEnabledForInput()) {
    CBaseTreeControl::mouseDoubleClickEvent(event);
    return;
  }
  const CTreeHitTest hit = HitTest(event->position().toPoint());
  CBaseTreeControlEntry* entry = FindEntryByItem(hit.item);
  // A double click beside the icon and label edits nothing, even if another row is selected.
  if (entry == nullptr || (hit.flags & (kOnItemIcon | kOnItemLabel)) == 0) {
    return;
  }
  (void)SelectEntry(entry);
  // EditProfile takes its profile from the selection, so the row that was hit must be selected
  // first.
  SetSelectedEntry(entry);
  if (m_dialog != nullptr) {
    m_dialog->EditProfile();
  }
}

void CColorProfileDisplayControl::OnDeleteKey() {
  CBaseTreeControl::OnDeleteKey();
  if (m_dialog != nullptr) {
    m_dialog->DeleteProfile();
  }
}

void CColorProfileDisplayControl::FillPopup(QMenu& menu) const {
  const bool selected = GetSelectedProfileEntry() != nullptr;
  const struct {
    int id;
    int textId;
    bool enabled;
  } items[] = {{CColorProfileManagementDialog::kCommandAdd, 6046, true},
               {CColorProfileManagementDialog::kCommandEdit, 6049, selected},
               {CColorProfileManagementDialog::kCommandCopy, 6047, selected},
               {CColorProfileManagementDialog::kCommandDelete, 6048, selected}};
  for (const auto& item : items) {
    QString text = ToQString(ColorProfileText(item.textId));
    // The table text may hold a menu text and a tool tip parted by a line feed: "Edit\nChange it"
    // would give "Edit". Without a line feed indexOf is -1, and left(-1) returns the whole text.
    text = text.left(text.indexOf(QLatin1Char('\n')));
    QAction* action = menu.addAction(text);
    action->setData(item.id);
    action->setEnabled(item.enabled);
  }
}

void CColorProfileDisplayControl::OnEntryRightClicked(CBaseTreeControlEntry* /*entry*/, const QPoint& globalPoint) {
  if (m_dialog == nullptr) {
    return;
  }
  QMenu menu(this);
  FillPopup(menu);
  CApplicationMainFrame* frame = m_dialog->GetOwnerFrame();
  if (frame == nullptr) {
    return;
  }
  // The flags ask for the chosen id as the return value, so the command is not sent by the menu
  // but posted below, and 0 is taken as no choice.
  const int chosen = frame->TrackPopupMenu(menu, globalPoint.x(), globalPoint.y(), m_dialog, m_dialog,
                                           kTrackReturnCommand | kTrackNoNotify | kTrackRightButton);
  CCommandTable* table = m_dialog->GetCommandTarget();
  if (chosen != 0 && table != nullptr) {
    table->Post(chosen);
  }
}
