/*
 * Lets the user pick a folder, database or archive file on a data server by browsing a tree that
 * is filled one level at a time. The view and the servers must be set before OnInitDialog, which
 * fetches the drives and then walks down to a folder already held in m_chosenFolder. Selecting an
 * entry records the choice, loads its children and lets UpdateButtons decide whether OK is
 * enabled. Server calls go through the shared request runner, and a reply finds its entry again by
 * tree item, since the entry may be gone by then. The variant classes at the end pass a different
 * CVariant to the same code.
 */
#include "administration/program/SelectDataServerFolderDialog.h"

#include <QPushButton>
#include <memory>

#include "administration/program/AdminDialogPlacement.h"
#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/program/FolderNameDialog.h"
#include "administration/program/MainFrame.h"
#include "administration/program/ServerDialogCommands.h"
#include "administration/program/ServerFolderPaths.h"
#include "administration/program/SystemView.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

using Entry = CSelectDataServerFolderDisplayEntry;

constexpr int32_t kDiskString = 6191;
constexpr int32_t kCreateFailedString = 6048;
constexpr int32_t kRenameFailedString = 6186;
constexpr int32_t kDeleteQuestionString = 6278;
constexpr int32_t kDeleteFailedString = 6080;
constexpr int kMargin = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;

// With all four switches off, UpdateButtons falls through to its last folder case: OK needs a
// folder that is a database and can be opened.
const CSelectDataServerFolderDialog::CVariant kOpenDatabase{3037, "Open Database", 6181, 1047, false, false, false,
                                                            false};

// What one folder load fetched; the lists own their records.
struct CFolderLoad {
  // Shared pointers let the load be passed by value from the request to its reply without copying
  // the lists or freeing them twice.
  std::shared_ptr<CCoreList> folders = std::make_shared<CCoreList>();
  std::shared_ptr<CCoreList> files = std::make_shared<CCoreList>();
};

// Loads string id as a format and inserts value into it. The value goes through a local copy, so
// the caller's string is left alone.
CCoreString Formatted(int32_t id, const CCoreString& value) {
  CCoreString format;
  (void)format.LoadString(id);
  CCoreString copy(value);
  CCoreString text;
  (void)text.FormatWithString(format, copy.GetBuffer());
  return text;
}

// Ignores case but not a trailing backslash: "C:\Data\" equals "c:\data\" but not "C:\Data".
// Callers must bring both paths to the same form first.
bool SamePathNoCase(const CCoreString& a, const CCoreString& b) {
  return ToQString(a).compare(ToQString(b), Qt::CaseInsensitive) == 0;
}

// A plain text prefix test. It respects folder boundaries only when prefix ends in a backslash:
// "C:\Da\" is no prefix of "C:\Data\", while "C:\Da" would be.
bool StartsWithNoCase(const CCoreString& text, const CCoreString& prefix) {
  return ToQString(text).startsWith(ToQString(prefix), Qt::CaseInsensitive);
}

// Every descendant of entry whose path began with from now begins with to.
void RebaseChildren(Entry& entry, const CCoreString& from, const CCoreString& to) {
  // The iteration position belongs to the list, and the recursion below walks the child's own
  // list, so the loop at this level is not disturbed.
  CCoreList& children = entry.GetChildren();
  for (void* p = children.IterFirst(); p != nullptr; p = children.IterNext()) {
    // The list hands out void pointers to the base type, so the cast must go through
    // CBaseTreeControlEntry before it narrows to Entry.
    auto* child = static_cast<Entry*>(static_cast<CBaseTreeControlEntry*>(p));
    const QString old = ToQString(child->kind == Entry::kArchiveFile ? child->fileName : child->path);
    // Swaps the prefix by length, without comparing it. From "C:\A\" to "C:\Beta\", the child
    // "C:\A\x\" loses its first 5 characters and becomes "C:\Beta\x\". Both prefixes must end
    // alike, or a backslash is lost or doubled.
    const QString moved = ToQString(to) + old.mid(ToQString(from).size());
    if (child->kind == Entry::kArchiveFile) {
      child->fileName = FromQString(moved, false);
    } else {
      child->path = FromQString(moved, false);
    }
    RebaseChildren(*child, from, to);
  }
  (void)children.IterEnd();
}

}  // namespace

CSelectDataServerFolderDialog::CSelectDataServerFolderDialog(QWidget* parent)
    : CSelectDataServerFolderDialog(parent, kOpenDatabase) {}

// Builds the controls and commands but asks the server nothing; that waits for OnInitDialog. The
// buttons start at 0,0 and get their places in OnResized.
CSelectDataServerFolderDialog::CSelectDataServerFolderDialog(QWidget* parent, const CVariant& variant)
    : CAdminResizableDialog(parent, variant.templateId), m_variant(variant) {
  setObjectName(QStringLiteral("CSelectDataServerFolderDialog"));
  setWindowTitle(QString::fromUtf8(variant.caption));
  m_prompt = new CStaticField(this);
  m_prompt->setObjectName(QString::number(kPromptId));
  m_tree = new CSelectDataServerFolderDisplay(*this, this);
  m_tree->setObjectName(QString::number(kTreeId));
  m_ok = MakeDialogButton(this, "OK", kDialogOkId, QRect(0, 0, kButtonWidth, kButtonHeight));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, QRect(0, 0, kButtonWidth, kButtonHeight));
  m_help = MakeDialogButton(this, "&Help", kHelpId, QRect(0, 0, kButtonWidth, kButtonHeight));
  // Without this switch m_newFolder stays null, so UpdateButtons and OnResized test it before use.
  if (variant.withNewFolder) {
    m_newFolder = MakeDialogButton(this, "&New Folder...", kNewFolderId, QRect(0, 0, kButtonWidth + 10, kButtonHeight));
    connect(m_newFolder, &QPushButton::clicked, this, [this] { OnNewFolder(); });
  }
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(m_variant.helpTopic); });
  m_commands.AttachTo(this);
  const auto allowed = [](bool on) { return CCommandState{on, false}; };
  // The state callbacks read m_menuRow when they are called, so the row must be filled in before
  // the popup is shown; ShowContextMenu does it in that order.
  m_commands.Add(kCommandNewFolder, [this] { OnNewFolder(); }, [this, allowed] { return allowed(m_menuRow.newFolder); },
                 kCommandNewFolder);
  m_commands.Add(kCommandRenameFolder, [this] { OnRenameFolder(); },
                 [this, allowed] { return allowed(m_menuRow.rename); }, kCommandRenameFolder);
  m_commands.Add(kCommandDeleteFolder, [this] { OnDeleteFolder(); },
                 [this, allowed] { return allowed(m_menuRow.remove); }, kCommandDeleteFolder);
  resize(460, 400);
  UpdateButtons();
}

CSelectDataServerFolderDialog::~CSelectDataServerFolderDialog() = default;

void CSelectDataServerFolderDialog::SetView(CSystemView* view) {
  m_view = view;
  SetFrame(view != nullptr ? view->GetFrame() : nullptr);
}

// Keeps the ids and the name rather than the two records, so the dialog holds no pointer to them
// afterwards. Both servers are needed: if either is null, both ids become -1 and CanRequest
// refuses every request.
void CSelectDataServerFolderDialog::SetServers(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer) {
  m_hasServers = cpServer != nullptr && dataServer != nullptr;
  m_cpServerId = m_hasServers ? static_cast<int32_t>(cpServer->id) : -1;
  m_dataServerId = m_hasServers ? static_cast<int32_t>(dataServer->id) : -1;
  m_dataServerName = m_hasServers ? dataServer->displayName : CCoreString();
}

CMainFrame* CSelectDataServerFolderDialog::Frame() const { return m_view != nullptr ? m_view->GetFrame() : nullptr; }

// The gate for server calls: a view with a frame, a live connection and both servers. The methods
// test it again each time, as the connection can drop while the dialog is open.
bool CSelectDataServerFolderDialog::CanRequest() const {
  return Frame() != nullptr && Frame()->IsConnected() && m_hasServers;
}

int32_t CSelectDataServerFolderDialog::CPServerId() const {
  return m_cpServerId;
}

int32_t CSelectDataServerFolderDialog::DataServerId() const {
  return m_dataServerId;
}

// Maps a tree item back to its entry, or null. Replies use it to learn whether the entry they were
// sent for still exists. The downcast holds because the entries added here are all of type Entry.
Entry* CSelectDataServerFolderDialog::Find(QTreeWidgetItem* item) const {
  return item != nullptr ? static_cast<Entry*>(m_tree->FindEntryByItem(item)) : nullptr;
}

bool CSelectDataServerFolderDialog::OnInitDialog() {
  if (!CAdminResizableDialog::OnInitDialog()) {
    return false;
  }
  // Without servers the tree is not created and nothing is loaded; the dialog still opens, with OK
  // disabled.
  if (m_hasServers) {
    m_prompt->SetText(Formatted(m_variant.promptString, m_dataServerName));
    (void)m_tree->CreateControl();
    LoadDrives();
  }
  RestoreWindowPlacement();
  // Comes after the placement is restored, because the layout is computed from the current width
  // and height.
  OnResized();
  UpdateButtons();
  return true;
}

void CSelectDataServerFolderDialog::SaveWindowPlacement() {
  (void)SaveAdminDialogPlacement(*this, kPlacementOption);
}

void CSelectDataServerFolderDialog::RestoreWindowPlacement() {
  (void)RestoreAdminDialogPlacement(*this, kPlacementOption);
}

// Fetches the drives and adds one root entry for each. If m_chosenFolder names a folder on one of
// them, Walk then opens the tree down to it; otherwise the choice is cleared.
void CSelectDataServerFolderDialog::LoadDrives() {
  if (!CanRequest()) {
    m_chosenFolder = CCoreString();
    return;
  }
  CMainFrame* frame = Frame();
  const int32_t cp = CPServerId();
  const int32_t ds = DataServerId();
  const uint8_t cdRom = m_variant.fileMode ? 1 : 0;
  // The request lambda captures copies instead of this, so it reads no dialog members while it
  // runs. The tree is touched only in the reply.
  const bool started = GuiEnvironment().Requests().Run<std::shared_ptr<CCoreList>>(
      this,
      [frame, cp, ds, cdRom] {
        auto list = std::make_shared<CCoreList>();
        // A reply cut short names no drive the dialog can trust.
        if (!frame->GetCommunications().GetServerDrives(cp, ds, cdRom, list.get())) {
          list->RemoveAll();
        }
        return list;
      },
      [this](std::shared_ptr<CCoreList> list) {
        CCoreString folder = m_chosenFolder;
        Entry* match = nullptr;
        for (void* p = list->IterFirst(); p != nullptr; p = list->IterNext()) {
          const CCoreString letter(*static_cast<const CCoreString*>(p));
          if (letter.IsEmpty()) {
            continue;
          }
          auto entry = std::make_unique<Entry>();
          entry->kind = Entry::kDrive;
          entry->path = letter;
          entry->path += ":\\";
          Entry* added = m_tree->AddEntry(nullptr, Formatted(kDiskString, letter), std::move(entry));
          // Only the first letter is compared, and the first match wins: a preset "d:\Data" picks
          // the drive with letter "D".
          if (added != nullptr && match == nullptr && !folder.IsEmpty() &&
              ToQString(folder).left(1).compare(ToQString(letter).left(1), Qt::CaseInsensitive) == 0) {
            match = added;
          }
        }
        (void)list->IterEnd();
        if (folder.IsEmpty() || match == nullptr) {
          m_chosenFolder = CCoreString();
          UpdateButtons();
          return;
        }
        (void)folder.AddTrailingBackslash();
        // The backslash added above puts folder in the form the entry paths have; without it Walk
        // would never find the last folder equal.
        Walk(match, folder);
      });
  // A request that did not start brings no reply, so the preset folder is dropped here instead.
  if (!started) {
    m_chosenFolder = CCoreString();
  }
}

// Goes one level down per call, loading children as needed, until a path equals folder. For
// "C:\Data\Sub\" it visits "C:\", then "C:\Data\", then selects "C:\Data\Sub\". The selection does
// not change until the walk ends.
void CSelectDataServerFolderDialog::Walk(Entry* entry, const CCoreString& folder) {
  if (SamePathNoCase(entry->path, folder)) {
    Select(entry);
    return;
  }
  // The item is kept instead of the entry, because loading may finish much later and the entry is
  // looked up again then.
  QTreeWidgetItem* item = entry->GetItemHandle();
  LoadChildren(entry, [this, item, folder] {
    Entry* visited = Find(item);
    if (visited == nullptr) {
      return;
    }
    CCoreList& children = visited->GetChildren();
    Entry* next = nullptr;
    for (void* p = children.IterFirst(); p != nullptr; p = children.IterNext()) {
      auto* child = static_cast<Entry*>(static_cast<CBaseTreeControlEntry*>(p));
      // Folder paths end in a backslash, so "C:\Da\" is not taken for a step towards "C:\Data\".
      // Archive files carry their path in fileName and cannot contain a folder.
      if (child->kind != Entry::kArchiveFile && StartsWithNoCase(folder, child->path)) {
        next = child;
        break;
      }
    }
    (void)children.IterEnd();
    if (next != nullptr) {
      Walk(next, folder);
      return;
    }
    // Nothing on the way: the drive, and no chosen path.
    m_chosenFolder = CCoreString();
    Select(static_cast<Entry*>(visited->GetRoot()));
  });
}

void CSelectDataServerFolderDialog::Select(Entry* entry) {
  if (entry == nullptr) {
    return;
  }
  (void)m_tree->SelectEntry(entry);
  // SelectEntry notifies only when the current item changed.
  if (m_tree->GetSelectedEntry() != entry) {
    // A selection that still differs shows that no notification came, so the state is set and the
    // handler run by hand.
    m_tree->SetSelectedEntry(entry);
    OnEntrySelected(entry);
  }
}

// Fills entry once and then runs then: at once if the children are there, otherwise after the
// reply. If the entry is null, is an archive file or has been removed, or no request can be made,
// then is not called, so callers must not rely on it for cleanup.
void CSelectDataServerFolderDialog::LoadChildren(Entry* entry, std::function<void()> then) {
  if (entry == nullptr || entry->kind == Entry::kArchiveFile) {
    return;
  }
  if (entry->childrenLoaded) {
    if (then) {
      then();
    }
    return;
  }
  if (!CanRequest()) {
    return;
  }
  CRequestRunner& runner = GuiEnvironment().Requests();
  QTreeWidgetItem* item = entry->GetItemHandle();
  if (runner.IsBusy()) {
    // Starts over through LoadChildren once the runner is free, so that every check is made again;
    // Find gives null for an entry removed meanwhile, and the call ends there.
    runner.WhenIdle(this, [this, item, then] { LoadChildren(Find(item), then); });
    return;
  }
  CMainFrame* frame = Frame();
  const int32_t cp = CPServerId();
  const int32_t ds = DataServerId();
  const CCoreString path = entry->path;
  const bool files = m_variant.fileMode;
  (void)runner.Run<CFolderLoad>(
      this,
      [frame, cp, ds, path, files] {
        CFolderLoad load;
        (void)frame->GetCommunications().GetServerFolders(cp, ds, path, load.folders.get());
        if (files) {
          (void)frame->GetCommunications().GetServerFolderFiles(cp, ds, path, load.files.get());
        }
        return load;
      },
      [this, item, then](CFolderLoad load) {
        Entry* parent = Find(item);
        // Adding the records to a parent that is already filled would show each child twice. The
        // raw records in the list must be deleted by hand on this way out.
        if (parent == nullptr || parent->childrenLoaded) {
          DeleteAdminRecords(*load.folders);
          return;
        }
        while (load.folders->GetCount() > 0) {
          // Ownership passes from the list to record, so a record that is skipped for its kind is
          // freed as well.
          std::unique_ptr<CAdminDataBase> record(static_cast<CAdminDataBase*>(load.folders->RemoveHead()));
          if (record == nullptr || record->GetKind() != kAdminKindDataServerFolder) {
            continue;
          }
          const auto& folder = static_cast<const CAdminDataDataServerFolder&>(*record);
          auto child = std::make_unique<Entry>();
          child->kind = Entry::kFolder;
          // Folder paths carry a trailing backslash, which the prefix test in Walk and the prefix
          // swap in RebaseChildren depend on.
          child->path = WirePathJoin(parent->path, folder.name, true);
          child->isDatabase = folder.isDatabase != 0;
          child->openable = folder.openable != 0;
          child->usable = folder.usable != 0;
          (void)m_tree->AddEntry(parent, folder.name, std::move(child));
        }
        (void)parent->SortChildren();
        // Outside file mode no files were requested, so the list is empty and the loop adds
        // nothing.
        for (void* p = load.files->IterFirst(); p != nullptr; p = load.files->IterNext()) {
          const CCoreString name(*static_cast<const CCoreString*>(p));
          if (name.IsEmpty()) {
            continue;
          }
          auto child = std::make_unique<Entry>();
          child->kind = Entry::kArchiveFile;
          child->fileName = WirePathJoin(parent->path, name, false);
          (void)m_tree->AddEntry(parent, name, std::move(child));
        }
        (void)load.files->IterEnd();
        (void)parent->SortChildren();
        // Loaded, also when the request failed: it is not asked again.
        parent->childrenLoaded = true;
        parent->UpdateChildIndicator();
        if (then) {
          then();
        }
      });
}

// Runs when the selection changes, and is also called directly by Select and after a deletion. A
// folder sets m_chosenFolder and an archive file sets m_chosenFile; a drive changes neither, which
// is why code that moves to a drive clears the folder itself.
void CSelectDataServerFolderDialog::OnEntrySelected(Entry* entry) {
  // The entries going with the window change nothing that was chosen.
  if (m_closing) {
    return;
  }
  if (entry == nullptr) {
    // The dialog keeps its own mode; only the chosen folder goes.
    m_chosenFolder = CCoreString();
    UpdateButtons();
    return;
  }
  m_tree->setFocus();
  if (entry->kind == Entry::kFolder) {
    m_chosenFolder = entry->path;
  } else if (entry->kind == Entry::kArchiveFile) {
    m_chosenFile = entry->fileName;
  }
  QTreeWidgetItem* item = entry->GetItemHandle();
  // The item can be used directly: LoadChildren calls this either at once or after it has found
  // the item in the tree again.
  LoadChildren(entry, [item] {
    if (item != nullptr) {
      item->setExpanded(true);
    }
  });
  UpdateButtons();
}

// Only the create and backup modes may add folders, and not inside a database. The button state
// and OnNewFolder share this test, so the menu command cannot get past it.
bool CSelectDataServerFolderDialog::NewFolderAllowed(const Entry* entry) const {
  if (entry == nullptr || entry->path.IsEmpty() || entry->kind == Entry::kArchiveFile) {
    return false;
  }
  return (m_variant.createMode || m_variant.backupMode) && !entry->isDatabase;
}

// Enables OK by mode. Creating needs a usable folder, backup any folder that is not a database,
// opening a database that can be opened, and file mode an archive file with a name. A drive never
// enables OK. Close relies on this state, so call it after each change to the selection or its
// flags.
void CSelectDataServerFolderDialog::UpdateButtons() {
  const Entry* entry = m_tree->GetSelectedFolderEntry();
  bool ok = false;
  if (entry != nullptr && entry->kind == Entry::kFolder && !entry->path.IsEmpty() && !m_variant.fileMode) {
    if (m_variant.createMode) {
      ok = entry->usable;
    } else if (m_variant.backupMode) {
      ok = !entry->isDatabase;
    } else {
      ok = entry->isDatabase && entry->openable;
    }
  } else if (entry != nullptr && m_variant.fileMode && entry->kind == Entry::kArchiveFile) {
    ok = !entry->fileName.IsEmpty();
  }
  m_ok->setEnabled(ok);
  if (m_newFolder != nullptr) {
    m_newFolder->setEnabled(NewFolderAllowed(entry));
  }
}

// Works out which folder commands entry allows and passes them to then. Drives, archive files and
// databases are answered at once; a plain folder needs a question to the server, so then may run
// later or, if the selection moves on, not at all.
void CSelectDataServerFolderDialog::AskMenuRow(Entry* entry, std::function<void(CMenuRow)> then) {
  CMenuRow row;
  switch (entry->kind) {
    case Entry::kDrive:
      row.newFolder = true;
      then(row);
      return;
    case Entry::kArchiveFile:
      then(row);
      return;
    default:
      break;
  }
  // A database takes no new folder, and is renamed or deleted only if it can be opened.
  if (entry->isDatabase) {
    row.rename = entry->openable;
    row.remove = entry->openable;
    then(row);
    return;
  }
  if (!CanRequest()) {
    return;
  }
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (runner.IsBusy()) {
    // The selection's own load runs first (a right click selects).
    QTreeWidgetItem* waiting = entry->GetItemHandle();
    runner.WhenIdle(this, [this, waiting, then] {
      if (Entry* still = Find(waiting)) {
        AskMenuRow(still, then);
      }
    });
    return;
  }
  row.newFolder = true;
  CMainFrame* frame = Frame();
  const int32_t cp = CPServerId();
  const int32_t ds = DataServerId();
  const CCoreString path = entry->path;
  QTreeWidgetItem* item = entry->GetItemHandle();
  (void)runner.Run<uint8_t>(
      this, [frame, cp, ds, path] { return frame->GetCommunications().CheckServerFolder(cp, ds, path); },
      [this, item, row, then](uint8_t inUse) mutable {
        // The commands act on the selected entry, not on the one asked about. An answer for an
        // entry that is no longer selected is dropped, or it would unlock commands for a different
        // folder.
        if (Find(item) == nullptr || m_tree->GetSelectedEntry() != Find(item)) {
          return;
        }
        // A nonzero answer blocks renaming and deleting, while newFolder stays on as set before
        // the request.
        row.rename = inUse == 0;
        row.remove = inUse == 0;
        then(row);
      });
}

void CSelectDataServerFolderDialog::ShowContextMenu(Entry* entry, const QPoint& global) {
  if (entry == nullptr || !CanRequest()) {
    return;
  }
  UpdateButtons();
  AskMenuRow(entry, [this, global](CMenuRow row) {
    // Must be stored before the popup is shown, since the command states are read from it.
    m_menuRow = row;
    Frame()->TrackCommandPopup(kDatabaseFoldersPopup, global, this, m_commands);
  });
}

// Takes the same way as the menu, so the key cannot delete a folder for which the menu would have
// Delete disabled.
void CSelectDataServerFolderDialog::OnDeleteKey(Entry* entry) {
  if (entry == nullptr || entry->kind != Entry::kFolder || !CanRequest()) {
    return;
  }
  AskMenuRow(entry, [this](CMenuRow row) {
    m_menuRow = row;
    if (row.remove) {
      OnDeleteFolder();
    }
  });
}

void CSelectDataServerFolderDialog::OnNewFolder() {
  Entry* entry = m_tree->GetSelectedFolderEntry();
  // The children must be loaded first: the new folder is added to the tree by hand, and a later
  // load of the same parent would list it a second time.
  if (!CanRequest() || entry == nullptr || entry->path.IsEmpty() || !entry->childrenLoaded ||
      !NewFolderAllowed(entry) || GuiEnvironment().Requests().IsBusy()) {
    return;
  }
  CNewFolderDialog dialog(this);
  dialog.SetFrame(Frame());
  dialog.SetFolder(entry->path);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kDialogOkId || dialog.GetName().IsEmpty()) {
    return;
  }
  const CCoreString name = dialog.GetName();
  const CCoreString path = WirePathJoin(entry->path, name, false);
  CMainFrame* frame = Frame();
  const int32_t cp = CPServerId();
  const int32_t ds = DataServerId();
  QTreeWidgetItem* item = entry->GetItemHandle();
  (void)GuiEnvironment().Requests().Run<uint8_t>(
      this, [frame, cp, ds, path] { return frame->GetCommunications().CreateServerFolder(cp, ds, path); },
      [this, item, name, path](uint8_t created) {
        // The tree changes only after the server has reported success, so a failure leaves nothing
        // to undo.
        if (created == 0) {
          (void)ShowServerDialogMessage(Frame(), this, kCreateFailedString, name, kMbIconError);
          return;
        }
        Entry* parent = Find(item);
        if (parent == nullptr) {
          return;
        }
        auto child = std::make_unique<Entry>();
        child->kind = Entry::kFolder;
        child->path = path;
        (void)child->path.AddTrailingBackslash();
        // It is new, so it is empty: never asked for children.
        child->childrenLoaded = true;
        Entry* added = m_tree->AddEntry(parent, name, std::move(child));
        (void)parent->SortChildren();
        item->setExpanded(true);
        // Selecting the new folder makes it the chosen one and refreshes the buttons through
        // OnEntrySelected.
        Select(added);
      });
}

void CSelectDataServerFolderDialog::OnRenameFolder() {
  Entry* entry = m_tree->GetSelectedFolderEntry();
  // Drives cannot be renamed. The children must be loaded, so that no load can later bring in
  // entries built on the old path.
  if (!CanRequest() || entry == nullptr || entry->kind != Entry::kFolder || entry->path.IsEmpty() ||
      !entry->childrenLoaded || GuiEnvironment().Requests().IsBusy()) {
    return;
  }
  CRenameFolderDialog dialog(this);
  dialog.SetFrame(Frame());
  dialog.SetFolder(entry->path);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kDialogOkId || dialog.GetName().IsEmpty()) {
    return;
  }
  const CCoreString name = dialog.GetName();
  const CCoreString oldPath = entry->path;
  // Puts the new name under the same parent: "C:\A\" renamed to "Beta" gives "C:\Beta". The
  // request uses this form, and the entry gets its trailing backslash after success.
  const CCoreString newPath = WirePathJoin(WirePathParent(oldPath), name, false);
  CMainFrame* frame = Frame();
  const int32_t cp = CPServerId();
  const int32_t ds = DataServerId();
  QTreeWidgetItem* item = entry->GetItemHandle();
  (void)GuiEnvironment().Requests().Run<uint8_t>(
      this,
      [frame, cp, ds, oldPath, newPath] {
        return frame->GetCommunications().RenameServerFolder(cp, ds, oldPath, newPath);
      },
      [this, item, name, oldPath, newPath](uint8_t renamed) {
        if (renamed == 0) {
          (void)ShowServerDialogMessage(Frame(), this, kRenameFailedString, name, kMbIconError);
          return;
        }
        Entry* target = Find(item);
        if (target == nullptr) {
          return;
        }
        target->path = newPath;
        (void)target->path.AddTrailingBackslash();
        // The loaded descendants follow, so that their requests name the
        // folder as it is now.
        RebaseChildren(*target, oldPath, target->path);
        (void)m_tree->SetItemText(item, name);
        // The user may have moved to another entry while the request ran; the choice made there
        // must not be overwritten.
        if (m_tree->GetSelectedEntry() == target) {
          m_chosenFolder = target->path;
        }
        UpdateButtons();
      });
}

void CSelectDataServerFolderDialog::OnDeleteFolder() {
  Entry* entry = m_tree->GetSelectedFolderEntry();
  if (!CanRequest() || entry == nullptr || entry->kind != Entry::kFolder || GuiEnvironment().Requests().IsBusy()) {
    return;
  }
  // Copied now because the failure message needs it after the request, when the entry may no
  // longer be there.
  const CCoreString label = entry->GetText();
  // The second button, No, is the default, so pressing Enter by accident deletes nothing.
  if (ShowServerDialogMessage(Frame(), this, kDeleteQuestionString, label,
                              kMbYesNo | kMbIconWarning | kMbDefButton2) != kIdYes) {
    return;
  }
  CMainFrame* frame = Frame();
  const int32_t cp = CPServerId();
  const int32_t ds = DataServerId();
  const CCoreString path = entry->path;
  QTreeWidgetItem* item = entry->GetItemHandle();
  (void)GuiEnvironment().Requests().Run<uint8_t>(
      this, [frame, cp, ds, path] { return frame->GetCommunications().DeleteServerFolder(cp, ds, path); },
      [this, item, label](uint8_t deleted) {
        if (deleted == 0) {
          (void)ShowServerDialogMessage(Frame(), this, kDeleteFailedString, label, kMbIconError);
          return;
        }
        if (Entry* target = Find(item)) {
          (void)m_tree->DeleteEntry(target);
          // Cleared before the new selection is handled, because a drive would not replace it and
          // the path of the deleted folder would remain chosen.
          m_chosenFolder = CCoreString();
          OnEntrySelected(m_tree->GetSelectedFolderEntry());
        }
      });
}

void CSelectDataServerFolderDialog::OnOK() { Close(true); }

void CSelectDataServerFolderDialog::OnCancel() { Close(false); }

// Both ways out end here. OK is ignored while its button is disabled, so an invalid choice cannot
// be confirmed by a call that bypasses the button.
void CSelectDataServerFolderDialog::Close(bool ok) {
  if (ok && !m_ok->isEnabled()) {
    return;
  }
  if (!ok) {
    SaveWindowPlacement();
  }
  m_ok->setEnabled(false);
  m_cancel->setEnabled(false);
  m_help->setEnabled(false);
  // Must be set before DestroyControl: removing the entries can report selection changes, and
  // these would clear the folder the caller is about to read.
  m_closing = true;
  hide();
  m_tree->DestroyControl();
  if (ok) {
    CAdminResizableDialog::OnOK();
  } else {
    CAdminResizableDialog::OnCancel();
  }
}

// Lays out prompt, tree and buttons from the current size. At 460 by 400 the button row starts at
// 400 - 12 - 23 = 365, and the tree runs from 44 with a height of 365 - 12 - 44 = 309, ending one
// margin above the row.
void CSelectDataServerFolderDialog::OnResized() {
  const int width = this->width();
  const int height = this->height();
  m_prompt->setGeometry(kMargin, kMargin, width - 2 * kMargin, 20);
  int right = width - kMargin;
  const int top = height - kMargin - kButtonHeight;
  // Placed from right to left, so Help is rightmost and OK leftmost. At width 460 Help starts at
  // 448 - 75 = 373 and Cancel at 361 - 75 = 286. A missing New Folder button leaves no gap, as OK
  // moves up.
  for (QPushButton* button : {m_help, m_cancel, m_newFolder, m_ok}) {
    if (button == nullptr) {
      continue;
    }
    right -= button->width();
    button->move(right, top);
    right -= kMargin;
  }
  const int treeTop = kMargin + 20 + kMargin;
  m_tree->setGeometry(kMargin, treeTop, width - 2 * kMargin, top - kMargin - treeTop);
}

// --- the variants ------------------------------------------------------------------------------

CSelectDataServerFolderCreateDialog::CSelectDataServerFolderCreateDialog(QWidget* parent)
    : CSelectDataServerFolderCreateDialog(
          parent, CVariant{3036, "Select Folder for Database Creation", 6046, 1056, true, false, false, true}) {}

// Passes a variant through unchanged, so that the backup and restore dialogs can derive from this
// class with their own settings.
CSelectDataServerFolderCreateDialog::CSelectDataServerFolderCreateDialog(QWidget* parent, const CVariant& variant)
    : CSelectDataServerFolderDialog(parent, variant) {}

// Derives from the create dialog but sets the backup switch instead of the create one, so OK
// accepts any folder that is not a database, whether or not it is marked usable.
CSelectDataServerFolderBackupDialog::CSelectDataServerFolderBackupDialog(QWidget* parent)
    : CSelectDataServerFolderCreateDialog(
          parent, CVariant{3035, "Select Backup Folder", 6035, 1055, false, true, false, true}) {}

// Has the same switches as the create dialog, so the same folders are accepted; only the template,
// caption, prompt and help topic differ.
CSelectDataServerFolderRestoreDialog::CSelectDataServerFolderRestoreDialog(QWidget* parent)
    : CSelectDataServerFolderCreateDialog(
          parent, CVariant{3038, "Select Archive Restore Folder", 6187, 1054, true, false, false, true}) {}

// The file mode variant: LoadChildren also fetches files, OK needs an archive file, and the result
// is in m_chosenFile. It has no New Folder button.
CSelectDataServerSelectArchiveDialog::CSelectDataServerSelectArchiveDialog(QWidget* parent)
    : CSelectDataServerFolderDialog(
          parent, CVariant{3039, "Select Archive File", 6190, 1053, false, false, true, false}) {}
