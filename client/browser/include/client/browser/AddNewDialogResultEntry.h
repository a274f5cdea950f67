#pragma once
// The results of the add-new search: one CAddNewDialogProjectResultEntry
// per repository project that has new items at or below it, or per new
// local folder, each holding its new files (CAddNewDialogFileResultEntry)
// and its new folders. The search builds them on the request thread and
// hands finished root entries to the dialog; from then on the dialog owns
// them. A root entry owns its files and subproject entries.
//
// Besides the tree, an entry carries what the GUI thread shows without
// asking the data layer (the text, whether the project is visible) and
// what the Add operation reads without asking the tree (whether the
// display entry is checkable and checked, copied in before Add starts).
// An entry whose local name the shared name rule refuses, or that is not
// valid UTF-8, is not offerable: it is shown without a check box and never
// added; everything below a refused folder is not offerable either.
//
// Thread safety: one thread at a time (the request thread while the search
// or the Add runs, the GUI thread otherwise).

#include <QTreeWidgetItem>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"

class CAddNewDialogDisplay;
class CAddNewDialogProjectResultEntry;
class CProjectEntity;

class CAddNewDialogResultEntryBase {
 public:
  static constexpr int32_t kProjectEntry = 0;
  static constexpr int32_t kFileEntry = 1;

  explicit CAddNewDialogResultEntryBase(int32_t kind) : m_kind(kind) {}
  virtual ~CAddNewDialogResultEntryBase();

  CAddNewDialogResultEntryBase(const CAddNewDialogResultEntryBase&) = delete;
  CAddNewDialogResultEntryBase& operator=(const CAddNewDialogResultEntryBase&) = delete;

  // Drops what was added below; true when anything was removed. False in
  // the base.
  virtual bool PruneAdded() { return false; }
  // Removes the entry's display entry (with its subtree) from the display;
  // false without display or item. REQUIRES: the GUI thread.
  bool RemoveFromDisplay();
  // The project of the first project entry from this one up that has one;
  // null when none.
  [[nodiscard]] CProjectEntity* FindTargetProject() const;

  [[nodiscard]] int32_t GetKind() const { return m_kind; }

  // The tree item that shows the entry; null until shown.
  QTreeWidgetItem* item = nullptr;
  bool added = false;
  bool offerable = true;
  // The display entry's state, copied in before Add.
  bool checkable = false;
  bool checked = false;
  CAddNewDialogProjectResultEntry* parent = nullptr;
  CAddNewDialogDisplay* display = nullptr;

 private:
  int32_t m_kind;
};

class CAddNewDialogFileResultEntry : public CAddNewDialogResultEntryBase {
 public:
  explicit CAddNewDialogFileResultEntry(CCoreString localPath)
      : CAddNewDialogResultEntryBase(kFileEntry), path(std::move(localPath)) {}
  ~CAddNewDialogFileResultEntry() override;

  // The last part of the path.
  [[nodiscard]] CCoreString GetName() const;

  CCoreString path;
};

class CAddNewDialogProjectResultEntry : public CAddNewDialogResultEntryBase {
 public:
  CAddNewDialogProjectResultEntry() : CAddNewDialogResultEntryBase(kProjectEntry) {}
  ~CAddNewDialogProjectResultEntry() override;

  // RemoveAddedFiles, PruneAdded on each subproject entry, the added flag
  // cleared on a non-empty entry, PruneEmptySubprojects. REQUIRES: the GUI
  // thread.
  bool PruneAdded() override;
  // Recursively, then every empty subproject entry is removed from the
  // display and deleted; true when any went.
  bool PruneEmptySubprojects();
  [[nodiscard]] bool IsEmpty() const { return files.empty() && subprojects.empty(); }
  // The files in CompareFileNameNatural order (stable), then every
  // subproject entry's; subproject entries keep their order.
  void SortFiles();
  // A new file entry for path, this entry its parent; false for an empty
  // path.
  bool AddFile(const CCoreString& localPath, bool fileOfferable);
  // Takes entry as a subproject entry, this entry its parent; false for
  // null.
  bool AddSubproject(std::unique_ptr<CAddNewDialogProjectResultEntry> entry);

  // The repository project; null for a new folder until Add made it.
  CProjectEntity* project = nullptr;
  // The project's name, or the folder's own name.
  CCoreString name;
  // A new folder's full path with a trailing '/'; empty for a project.
  CCoreString path;
  // "%s (%s)" with the name and the working folder or the folder's path.
  CCoreString text;
  // A project that is neither deleted nor hidden; always true for a
  // folder.
  bool visible = true;
  std::vector<std::unique_ptr<CAddNewDialogFileResultEntry>> files;
  std::vector<std::unique_ptr<CAddNewDialogProjectResultEntry>> subprojects;
};
