#pragma once
// CSelectDataServerFolderDisplay: the tree of the data-server folder
// dialogs: a data server's drives (kind 0), their folders (kind 1) and, in
// the archive dialog, a folder's files (kind 2), filled level by level by
// the dialog. The tree only shows and forwards: selection, expansion, the
// right click and the Delete key go to its CSelectDataServerFolderDialog,
// which makes every request.
//
// Entries sort by label in natural order among entries of one kind; files
// keep the order the data server gave, after the folders.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <memory>

#include "foundation/CoreString.h"
#include "gui/BaseTreeControl.h"
#include "gui/BaseTreeControlEntry.h"
#include "gui/ThemePictures.h"

class CSelectDataServerFolderDialog;

// Bitmap 1031: the folder tree's 16 px pictures, from the icon theme.
inline constexpr int kServerFolderBitmap = 1031;
[[nodiscard]] CThemePicture ServerFolderPicture();

class CSelectDataServerFolderDisplayEntry : public CBaseTreeControlEntry {
 public:
  static constexpr int32_t kDrive = 0;
  static constexpr int32_t kFolder = 1;
  static constexpr int32_t kArchiveFile = 2;

  // The images of the table: drive 0/0, folder 1/2, database folder 3/4
  // (openable) or 5/6, archive file 8/7.
  void GetImages(int32_t& image, int32_t& selectedImage) override;

  // A drive's "a:\", a folder's with its trailing '\'.
  CCoreString path;
  // An archive file's full path.
  CCoreString fileName;
  int32_t kind = kFolder;
  bool childrenLoaded = false;
  bool isDatabase = false;
  bool openable = false;
  bool usable = true;
};

class CSelectDataServerFolderDisplay : public CBaseTreeControl {
 public:
  explicit CSelectDataServerFolderDisplay(CSelectDataServerFolderDialog& dialog, QWidget* parent);
  ~CSelectDataServerFolderDisplay() override;

  // The image list of bitmap 1031; true when made.
  bool CreateControl() override;
  [[nodiscard]] std::unique_ptr<CBaseTreeControlEntry> CreateEntry() override;

  // A new entry under parent (a root for null) labelled label; the entry
  // as the tree owns it, null when it could not be inserted.
  CSelectDataServerFolderDisplayEntry* AddEntry(CSelectDataServerFolderDisplayEntry* parent, const CCoreString& label,
                                                std::unique_ptr<CSelectDataServerFolderDisplayEntry> entry);
  [[nodiscard]] CSelectDataServerFolderDisplayEntry* GetSelectedFolderEntry() const;

  int32_t CompareEntriesForSort(const CBaseTreeControlEntry& first, const CBaseTreeControlEntry& second) override;
  void OnSelChanged(QTreeWidgetItem* item) override;
  void OnEntryExpanded(CBaseTreeControlEntry* entry, bool expanded) override;
  void OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) override;
  void OnDeleteKey() override;

 private:
  CSelectDataServerFolderDialog& m_dialog;
};
