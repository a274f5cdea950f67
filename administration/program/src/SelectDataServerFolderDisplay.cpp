/*
 * Shows the folders of a data server as a tree and passes the user's actions on to the owning
 * CSelectDataServerFolderDialog. The dialog supplies the content: expanding an entry calls its
 * LoadChildren, and AddEntry puts entries under their parent. Selection, right click and the
 * Delete key are forwarded in the same way. Each entry chooses its images by index into the strip
 * that ServerFolderPicture describes.
 */
#include "administration/program/SelectDataServerFolderDisplay.h"

#include <array>

#include "administration/program/SelectDataServerFolderDialog.h"
#include "foundation/TextHelpers.h"
#include "platform/gui/ResourceImages.h"

namespace {

// The order matters, because GetImages uses these positions as image indices: 0 drive, 1 and 2
// plain folder, 3 and 4 openable database, 5 and 6 other database, 7 and 8 archive. Moving a name
// changes the picture of every kind after it.
constexpr std::array<const char*, 9> kFolderIcons = {
    "drive-harddisk",  "folder",         "folder-open",           "server-database",         "server-database",
    "object-locked",   "object-locked",  "application-x-archive", "application-x-archive",
};

using Entry = CSelectDataServerFolderDisplayEntry;

}  // namespace

CThemePicture ServerFolderPicture() {
  CThemePicture picture{kServerFolderBitmap, 16, {}};
  for (const char* icon : kFolderIcons) {
    picture.cells.push_back(CThemePictureCell{icon, 0});
  }
  return picture;
}

void CSelectDataServerFolderDisplayEntry::GetImages(int32_t& image, int32_t& selectedImage) {
  switch (kind) {
    case kDrive:
      image = 0;
      selectedImage = 0;
      return;
    case kArchiveFile:
      image = 8;
      selectedImage = 7;
      return;
    default:
      break;
  }
  if (!isDatabase) {
    image = 1;
    selectedImage = 2;
  } else if (openable) {
    // Reached only for databases; openable decides between the database icons and the locked ones.
    image = 3;
    selectedImage = 4;
  } else {
    image = 5;
    selectedImage = 6;
  }
}

CSelectDataServerFolderDisplay::CSelectDataServerFolderDisplay(CSelectDataServerFolderDialog& dialog, QWidget* parent)
    : CBaseTreeControl(parent), m_dialog(dialog) {
  SetDragEnabled(false);
}

CSelectDataServerFolderDisplay::~CSelectDataServerFolderDisplay() = default;

bool CSelectDataServerFolderDisplay::CreateControl() {
  (void)CBaseTreeControl::CreateControl();
  SetImageList(CImageStrip(CResourceImages::Bitmap(kServerFolderBitmap), kImageSize));
  return true;
}

std::unique_ptr<CBaseTreeControlEntry> CSelectDataServerFolderDisplay::CreateEntry() {
  auto entry = std::make_unique<Entry>();
  entry->SetOwner(this);
  return entry;
}

Entry* CSelectDataServerFolderDisplay::AddEntry(Entry* parent, const CCoreString& label, std::unique_ptr<Entry> entry) {
  entry->SetOwner(this);
  Entry* raw = entry.get();
  QTreeWidgetItem* item = InsertEntry(raw, parent != nullptr ? parent->GetItemHandle() : nullptr, label, nullptr);
  // The unique_ptr keeps ownership until the insertion has succeeded, so a failed insertion
  // destroys the entry and the caller gets null.
  if (item == nullptr) {
    return nullptr;
  }
  (void)entry.release();
  if (parent != nullptr) {
    parent->UpdateChildIndicator();
  }
  // A folder shows its button until its children are known.
  raw->SetHasChildren(raw->kind != Entry::kArchiveFile && !raw->childrenLoaded);
  (void)raw->Refresh(false);
  return raw;
}

Entry* CSelectDataServerFolderDisplay::GetSelectedFolderEntry() const {
  // The downcast holds because CreateEntry and AddEntry both deal only in Entry objects.
  return static_cast<Entry*>(GetSelectedEntry());
}

int32_t CSelectDataServerFolderDisplay::CompareEntriesForSort(const CBaseTreeControlEntry& first,
                                                              const CBaseTreeControlEntry& second) {
  const auto& a = static_cast<const Entry&>(first);
  const auto& b = static_cast<const Entry&>(second);
  // Kinds are grouped first, in the order of their enum values. Names are compared only within a
  // kind, and archive files count as equal to each other.
  if (a.kind != b.kind) {
    return a.kind < b.kind ? -1 : 1;
  }
  if (a.kind == Entry::kArchiveFile) {
    return 0;
  }
  return CompareTextNatural(a.GetText(), b.GetText());
}

void CSelectDataServerFolderDisplay::OnSelChanged(QTreeWidgetItem* item) {
  CBaseTreeControlEntry* entry = LookupItem(item);
  SetSelectedEntry(entry);
  if (entry != nullptr) {
    (void)entry->Refresh(false);
  }
  // A cleared selection is reported too, as a null entry.
  m_dialog.OnEntrySelected(static_cast<Entry*>(entry));
}

void CSelectDataServerFolderDisplay::OnEntryExpanded(CBaseTreeControlEntry* entry, bool expanded) {
  if (expanded && entry != nullptr) {
    m_dialog.LoadChildren(static_cast<Entry*>(entry), {});
  }
}

void CSelectDataServerFolderDisplay::OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) {
  if (entry != nullptr) {
    m_dialog.ShowContextMenu(static_cast<Entry*>(entry), globalPoint);
  }
}

void CSelectDataServerFolderDisplay::OnDeleteKey() {
  CBaseTreeControl::OnDeleteKey();
  m_dialog.OnDeleteKey(GetSelectedFolderEntry());
}
