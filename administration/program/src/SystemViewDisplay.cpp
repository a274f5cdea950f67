/*
 * Shows the administered servers as a tree: CP servers at the root, data servers below them, then
 * databases and projects. Regenerate empties the tree, fetches records through the shared request
 * runner and hands them to BuildTree, which inserts an entry per record; projects come later, when
 * LoadDatabaseProjects runs for a clicked entry. An entry holds a data object that points to its
 * record, and a flag there tells whether it also owns that record. Overlapping rebuilds are merged
 * through m_regenerating, m_regeneratePending and the queue m_pendingDones, which FinishRegenerate
 * empties. A panel covers the viewport while there are no root entries to show after a build.
 */
#include "administration/program/SystemViewDisplay.h"

#include <QPainter>
#include <QResizeEvent>
#include <utility>

#include "AdminRecordList.h"
#include "administration/library/AdminInterface.h"
#include "administration/program/AdministratorPictures.h"
#include "administration/program/MainFrame.h"
#include "administration/program/SystemView.h"
#include "administration/program/SystemViewNotLoggedInDisplay.h"
#include "gui/GuiDrawing.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/ResourceImages.h"

namespace {

constexpr int32_t kRegeneratingString = 6219;
const QColor kBorderColour(169, 177, 184);

// Strings of a closed database's text, by state.
constexpr int32_t kClosedStateStrings[] = {6068, 6070, 6065, 6067, 6066, 6069};


}  // namespace

// --- CSystemViewData -----------------------------------------------------------------------

CSystemViewData::CSystemViewData(CAdminDataBase* record, bool owned) : m_record(record), m_owned(owned) {
  // These images are provisional: InsertRecord sets the mark after construction and then computes
  // them again.
  UpdateImages();
}

// Only an owning object deletes its record. Databases are inserted as not owned, because they are
// reached through their data server's record and deleting them here would leave that record with
// dangling pointers.
CSystemViewData::~CSystemViewData() {
  if (m_owned) {
    delete m_record;
  }
}

void CSystemViewData::GetImages(int32_t& image, int32_t& selectedImage) const {
  image = m_image;
  selectedImage = m_selectedImage;
}

// Caches the image pair for the record's present state. Nothing here watches the record, so
// whoever changes the mark or a state field must call this again before the new image can show.
void CSystemViewData::UpdateImages() {
  const auto set = [this](int32_t image, int32_t selected) {
    m_image = image;
    m_selectedImage = selected;
  };
  switch (m_record->GetKind()) {
    case kAdminKindCPServer:
      if (static_cast<const CAdminDataCPServer*>(m_record)->connected != 0) {
        set(kImageCPServer, kImageCPServerSelected);
      } else {
        set(kImageCPServerInactive, kImageCPServerInactive);
      }
      break;
    case kAdminKindDataServer:
      if (static_cast<const CAdminDataDataServer*>(m_record)->connected != 0) {
        set(kImageDataServer, kImageDataServerSelected);
      } else {
        set(kImageDataServerInactive, kImageDataServerInactive);
      }
      break;
    case kAdminKindDatabase: {
      const auto* database = static_cast<const CAdminDataDatabase*>(m_record);
      // The order of the tests is the priority: a marked database shows the mark whether it is
      // open or closed, and a failed integrity check shows only when the database is neither
      // marked nor open.
      if (marked) {
        set(kImageMarked, kImageMarked);
      } else if (database->open != 0) {
        set(kImageDatabase, kImageDatabaseSelected);
      } else if (database->IsIntegrityCheckFailed()) {
        set(kImageIntegrityFailed, kImageIntegrityFailed);
      } else {
        set(kImageDatabaseClosed, kImageDatabaseClosed);
      }
      break;
    }
    case kAdminKindProject: {
      const auto* project = static_cast<const CAdminDataProject*>(m_record);
      // Either the display's mark or the project's own state decides, never both. With
      // IsMarkedByDisplay true and marked false, a project with check-outs still gets the plain
      // image.
      const bool highlighted =
          IsMarkedByDisplay() ? marked : (project->mergeActive != 0 || project->hasCheckOuts != 0);
      if (highlighted) {
        set(kImageProjectHighlighted, kImageProjectHighlightedSelected);
      } else {
        set(kImageProject, kImageProjectSelected);
      }
      break;
    }
    default:
      set(0, 0);
      break;
  }
}

// --- CSystemViewDisplayEntry ----------------------------------------------------------------

CSystemViewDisplayEntry::CSystemViewDisplayEntry(CSystemViewDisplay* display, std::unique_ptr<CSystemViewData> data)
    : m_display(display), m_data(std::move(data)) {
  // The back pointer lets code that holds only the data reach its entry. It is raw, so it is valid
  // only as long as this entry lives.
  m_data->entry = this;
}

// The body runs before the members are destroyed, so child entries go while this entry's record
// still exists. Their records may point to it as owner, and database entries use records held by a
// data server's record.
CSystemViewDisplayEntry::~CSystemViewDisplayEntry() { DeleteChildren(); }

void CSystemViewDisplayEntry::GetImages(int32_t& image, int32_t& selectedImage) {
  m_data->GetImages(image, selectedImage);
}

void CSystemViewDisplayEntry::UpdateChildIndicator() {
  int32_t count = GetChildCount();
  if (GetKind() == kAdminKindProject) {
    // A project's children may not be loaded yet, so the count in its record also matters: with no
    // child entries and subProjectCount 3 the maximum is 3 and the project can be expanded. A
    // database has only its inserted entries to count.
    count = std::max(count, static_cast<const CAdminDataProject*>(GetRecord())->subProjectCount);
  }
  SetHasChildren(count > 0);
  if (GetOwner() != nullptr) {
    (void)GetOwner()->UpdateLinesStyle();
  }
}

// Searches direct children only, so a project nested deeper is not found. Entries that are neither
// database nor project give null at once.
CSystemViewDisplayEntry* CSystemViewDisplayEntry::FindChildProject(int64_t projectId) {
  if (GetKind() != kAdminKindDatabase && GetKind() != kAdminKindProject) {
    return nullptr;
  }
  CSystemViewDisplayEntry* found = nullptr;
  CCoreList& children = GetChildren();
  for (void* p = children.IterFirst(); p != nullptr; p = children.IterNext()) {
    // The list stores void pointers made from the base entry type, so the cast goes back to that
    // type first and then down to the derived one.
    auto* child = static_cast<CSystemViewDisplayEntry*>(static_cast<CBaseTreeControlEntry*>(p));
    if (child->GetKind() == kAdminKindProject && child->GetRecord()->id == projectId) {
      found = child;
      // Leaves the loop instead of returning, so the iteration, whose position the list itself
      // keeps, is ended on both paths.
      break;
    }
  }
  (void)children.IterEnd();
  (void)m_display;
  return found;
}

// --- CSystemViewDisplay -----------------------------------------------------------------------

CSystemViewDisplay::CSystemViewDisplay(QWidget* parent) : CBaseTreeControl(parent) {
  setObjectName(QString::number(kControlId));
  SetBorderFlag(false);
}

CSystemViewDisplay::~CSystemViewDisplay() {
  m_panel.reset();
  (void)DeleteAllEntries();
}

// Second step after construction. A null parent gives false and leaves the control untouched.
bool CSystemViewDisplay::Create(QWidget* parent) {
  if (parent == nullptr) {
    return false;
  }
  setParent(parent);
  setFrameShape(GetBorderFlag() ? QFrame::Box : QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  SetImageList(CImageStrip(CResourceImages::Bitmap(kSystemTreeBitmap), kImageSize));
  (void)CreateControl();
  setGeometry(parent->rect());
  // Qt hides a widget when setParent is called, so it has to be shown again here.
  show();
  // The tree has no entries until a rebuild fills it, so the panel is there from the start.
  CreatePanel();
  return true;
}

CSystemViewDisplayEntry* CSystemViewDisplay::GetSelectedSystemEntry() const {
  // The cast is unchecked and relies on the entries of this tree being created by InsertRecord.
  // With no selection the result is null.
  return static_cast<CSystemViewDisplayEntry*>(GetSelectedEntry());
}

// --- rebuilding ---------------------------------------------------------------------------------

void CSystemViewDisplay::Regenerate(std::function<void()> done) {
  // The callback is queued before any early return, so it is kept even when the rebuild must wait.
  // It runs once FinishRegenerate finds no further rebuild pending.
  if (done) {
    m_pendingDones.push_back(std::move(done));
  }
  if (m_regenerating) {
    // A fetch is under way, so the request is only noted. Three calls during one fetch set the
    // same flag and ask for one further rebuild, not three.
    m_regeneratePending = true;
    return;
  }
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (runner.IsBusy()) {
    // The flag also keeps a second idle handler from being registered when more calls arrive while
    // the runner is busy.
    if (!m_regeneratePending) {
      m_regeneratePending = true;
      runner.WhenIdle(this, [this] {
        m_regeneratePending = false;
        // Called without an argument because the callbacks are already in the queue.
        Regenerate();
      });
    }
    return;
  }
  // The selection is dropped before the entries are deleted, so it cannot be left pointing at one
  // of them.
  SetSelectedEntry(nullptr);
  (void)DeleteAllEntries();
  DeletePanel();
  m_integrityFailure = false;
  // Without a connection the empty build brings the panel back, and finishing still runs the
  // queued callbacks.
  if (m_frame == nullptr || !m_frame->IsConnected()) {
    (void)BuildTree({});
    FinishRegenerate();
    return;
  }
  m_regenerating = true;
  (void)m_frame->SetMessagePaneTextById(kRegeneratingString);
  // The request captures only the frame, and FetchRecords works without a display object, so the
  // tree is changed in the completion and not in the request.
  CMainFrame* frame = m_frame;
  // Records travel in a shared holder: the runner's results are copied.
  const bool started = runner.Run<std::shared_ptr<CSystemRecords>>(
      this, [frame] { return std::make_shared<CSystemRecords>(FetchRecords(frame->GetCommunications())); },
      [this](std::shared_ptr<CSystemRecords> records) {
        // Must be cleared before FinishRegenerate, which may call Regenerate again; with the flag
        // still set that call would only mark itself pending and return.
        m_regenerating = false;
        (void)m_frame->ClearMessagePane();
        // Logged out meanwhile: the records are no one's to show.
        (void)BuildTree(m_frame->IsConnected() ? std::move(*records) : CSystemRecords());
        FinishRegenerate();
      });
  // A refused start is finished like a fetch without records, so the message goes away, the panel
  // appears and waiting callers are still answered.
  if (!started) {
    m_regenerating = false;
    (void)m_frame->ClearMessagePane();
    (void)BuildTree({});
    FinishRegenerate();
  }
}

void CSystemViewDisplay::FinishRegenerate() {
  if (m_regeneratePending && !GuiEnvironment().Requests().IsBusy()) {
    // Cleared before the call, since Regenerate registers an idle handler only while the flag is
    // false. The callbacks stay queued and run after the newer rebuild.
    m_regeneratePending = false;
    Regenerate();
    return;
  }
  if (m_regeneratePending) {
    return;
  }
  std::vector<std::function<void()>> dones;
  // A callback may call Regenerate and so add to m_pendingDones. Swapping the queue into a local
  // list keeps that from disturbing the loop.
  dones.swap(m_pendingDones);
  for (const std::function<void()>& done : dones) {
    done();
  }
}

// Collects records without touching the tree. A server that is not connected is kept, with an
// empty list of data servers.
CSystemRecords CSystemViewDisplay::FetchRecords(CAdminInterface& admin) {
  CSystemRecords records;
  CCoreList cpList;
  // A list cut short keeps the records before the fault.
  (void)admin.GetCPServers(&cpList);
  for (auto& cp : TakeRecords<CAdminDataCPServer>(cpList, kAdminKindCPServer)) {
    CSystemRecords::CPServer server;
    if (cp->connected != 0) {
      CCoreList dsList;
      (void)admin.GetDataServersAndDatabases(static_cast<int32_t>(cp->id), &dsList);
      server.dataServers = TakeRecords<CAdminDataDataServer>(dsList, kAdminKindDataServer);
    }
    // Moved only now, because the connected flag and the id are read through cp above.
    server.record = std::move(cp);
    records.servers.push_back(std::move(server));
  }
  return records;
}

// Replaces the whole tree and returns true when at least one CP server was inserted. Ownership of
// the records passes to the entries.
bool CSystemViewDisplay::BuildTree(CSystemRecords records) {
  SetSelectedEntry(nullptr);
  (void)DeleteAllEntries();
  DeletePanel();
  m_integrityFailure = false;
  bool inserted = false;
  // Drawing is off during the inserts and must be turned on again below, so the loop must not
  // return early.
  SetRedraw(false);
  for (CSystemRecords::CPServer& server : records.servers) {
    // The fetch asked only active servers for their data servers.
    QTreeWidgetItem* item = InsertRecord(server.record.release(), true, nullptr);
    if (item == nullptr) {
      continue;
    }
    inserted = true;
    InsertDataServers(server, static_cast<CSystemViewDisplayEntry*>(FindEntryByItem(item)));
  }
  (void)SortRootEntries();
  SetRedraw(true);
  (void)UpdateLinesStyle();
  // Tests the tree and not the connection, so an empty or failed fetch shows the panel as well.
  if (GetRootEntryCount() == 0) {
    CreatePanel();
  }
  viewport()->update();
  return inserted;
}

void CSystemViewDisplay::InsertDataServers(CSystemRecords::CPServer& server, CSystemViewDisplayEntry* cpEntry) {
  if (cpEntry == nullptr) {
    return;
  }
  for (auto& dataServer : server.dataServers) {
    CAdminDataDataServer* record = dataServer.release();
    // A raw link upwards to the CP server's record. It stays valid because child entries are
    // deleted before the parent's data.
    record->owner = cpEntry->GetRecord();
    QTreeWidgetItem* item = InsertRecord(record, true, cpEntry);
    // When the insert fails, the owned record has already been deleted with its entry, so it must
    // not be used after this point.
    if (item == nullptr) {
      continue;
    }
    auto* dsEntry = static_cast<CSystemViewDisplayEntry*>(FindEntryByItem(item));
    for (CAdminDataDatabase* database = record->GetFirstDatabase(); database != nullptr;
         database = record->GetNextDatabase()) {
      // Inserted as not owned, since the data server's record keeps its databases. Only a database
      // that made it into the tree can set the failure flag.
      if (InsertRecord(database, false, dsEntry) != nullptr && database->IsIntegrityCheckFailed()) {
        m_integrityFailure = true;
      }
    }
    (void)record->EndDatabaseIteration();
    (void)dsEntry->SortChildren();
  }
  (void)cpEntry->SortChildren();
}

// Takes over the record when owned is true, also on failure: if the tree refuses the entry, the
// record is deleted with it. A null parent makes a root entry. Returns null for a null record or a
// refused insert.
QTreeWidgetItem* CSystemViewDisplay::InsertRecord(CAdminDataBase* record, bool owned,
                                                  CSystemViewDisplayEntry* parent) {
  if (record == nullptr) {
    return nullptr;
  }
  auto entry = std::make_unique<CSystemViewDisplayEntry>(this, std::make_unique<CSystemViewData>(record, owned));
  // The mark is asked for with the finished entry and must be set before UpdateImages, which reads
  // it.
  entry->GetData().marked = IsEntryMarked(entry.get());
  entry->GetData().UpdateImages();
  QTreeWidgetItem* item = InsertEntry(entry.get(), parent != nullptr ? parent->GetItemHandle() : nullptr,
                                      GetEntryText(*record), nullptr);
  // The local pointer still owns the entry here and frees it on return. It lets go only after the
  // tree has accepted the entry.
  if (item == nullptr) {
    return nullptr;
  }
  (void)entry.release();
  if (parent != nullptr) {
    parent->UpdateChildIndicator();
  }
  return item;
}

CCoreString CSystemViewDisplay::GetEntryText(const CAdminDataBase& record) const {
  switch (record.GetKind()) {
    case kAdminKindCPServer:
      return static_cast<const CAdminDataCPServer&>(record).name;
    case kAdminKindDataServer: {
      const auto& server = static_cast<const CAdminDataDataServer&>(record);
      return server.displayName.IsEmpty() ? server.hostName : server.displayName;
    }
    case kAdminKindDatabase: {
      const auto& database = static_cast<const CAdminDataDatabase&>(record);
      if (database.open != 0) {
        return database.name;
      }
      // Guards the table lookup. State 1, for example, loads string 6070 and puts the database
      // name into it; a state outside the range gives an empty text. A new state needs a table
      // entry at the matching position.
      if (database.state < 0 || database.state > CAdminDataDatabase::kStateIntegrityCheckFailed) {
        return CCoreString();
      }
      CCoreString format;
      (void)format.LoadString(kClosedStateStrings[database.state]);
      CCoreString name(database.name);
      CCoreString text;
      (void)text.FormatWithString(format, name.GetBuffer());
      return text;
    }
    case kAdminKindProject:
      return static_cast<const CAdminDataProject&>(record).name;
    default:
      return CCoreString();
  }
}

// Opens the ancestors from the root down, then the entry itself. OnEntryExpanded collapses the
// children of an entry that opens, so opening a parent after its child could close the child
// again.
void CSystemViewDisplay::ExpandEntry(CSystemViewDisplayEntry* entry) {
  if (entry == nullptr || entry->GetItemHandle() == nullptr) {
    return;
  }
  std::vector<QTreeWidgetItem*> chain;
  for (CBaseTreeControlEntry* up = entry->GetParent(); up != nullptr; up = up->GetParent()) {
    chain.push_back(up->GetItemHandle());
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (*it != nullptr) {
      (*it)->setExpanded(true);
    }
  }
  entry->GetItemHandle()->setExpanded(true);
}

// Returns true when this call marked the entry as loaded, which does not mean that projects have
// arrived; done reports the end. A false result means the entry was null, already loaded, or
// loading is not possible now, and done is called at once.
bool CSystemViewDisplay::LoadDatabaseProjects(CSystemViewDisplayEntry* entry, std::function<void()> done) {
  if (entry == nullptr || !m_projectLoading || m_frame == nullptr || !m_frame->IsConnected() ||
      entry->GetData().loaded) {
    if (done) {
      done();
    }
    return false;
  }
  int32_t cp = -1;
  int32_t ds = -1;
  const bool ids = GetServerIds(entry, &cp, &ds);
  const int64_t db = GetDatabaseId(entry);
  // Stays -1 for a database entry. For a project it becomes that project's id, so project 42 asks
  // for the projects below 42.
  int64_t parent = -1;
  bool fetch = ids && db != -1;
  if (entry->GetKind() == kAdminKindProject) {
    const auto* project = static_cast<const CAdminDataProject*>(entry->GetRecord());
    // Projects of type 3 are not asked for children, and the completion below does not insert them
    // either.
    fetch = fetch && project->projectType != 3;
    parent = project->id;
  } else if (entry->GetKind() != kAdminKindDatabase) {
    fetch = false;
  }
  // Set before the request starts, so a second click during the fetch returns at the first check
  // and does not insert the same projects twice.
  entry->GetData().loaded = true;
  if (!fetch || GuiEnvironment().Requests().IsBusy()) {
    if (done) {
      done();
    }
    return true;
  }
  CMainFrame* frame = m_frame;
  QTreeWidgetItem* item = entry->GetItemHandle();
  const bool started = GuiEnvironment().Requests().Run<std::shared_ptr<CCoreList>>(
      this,
      [frame, cp, ds, db, parent] {
        auto list = std::make_shared<CCoreList>();
        (void)frame->GetCommunications().GetProjects(cp, ds, db, parent, list.get());
        return list;
      },
      [this, item, done](std::shared_ptr<CCoreList> list) {
        // The entry may have gone with a rebuild meanwhile.
        auto* target = static_cast<CSystemViewDisplayEntry*>(FindEntryByItem(item));
        // The records are taken out of the list even when the target is gone, so the ones skipped
        // are freed by their owning pointers.
        for (auto& project : TakeRecords<CAdminDataProject>(*list, kAdminKindProject)) {
          if (target == nullptr || project->projectType == 3) {
            continue;
          }
          project->owner = target->GetRecord();
          (void)InsertRecord(project.release(), true, target);
        }
        if (target != nullptr) {
          (void)target->SortChildren();
        }
        if (done) {
          done();
        }
      });
  // The completion holds its own copy of done, so this one can still be called when the request
  // was refused.
  if (!started && done) {
    done();
  }
  return true;
}

// --- panel ---------------------------------------------------------------------------------------

void CSystemViewDisplay::CreatePanel() {
  // Removes the old panel first; the assignment alone would build the new one while the old one
  // still exists.
  DeletePanel();
  m_panel = std::make_unique<CSystemViewNotLoggedInDisplay>(m_frame, viewport());
  m_panel->setGeometry(viewport()->rect());
  m_panel->show();
}

void CSystemViewDisplay::DeletePanel() { m_panel.reset(); }

void CSystemViewDisplay::resizeEvent(QResizeEvent* event) {
  CBaseTreeControl::resizeEvent(event);
  if (m_panel != nullptr) {
    // No layout manages the panel, so it has to follow the viewport's new size by hand, after the
    // base class has handled the resize.
    m_panel->setGeometry(viewport()->rect());
  }
}

void CSystemViewDisplay::paintEvent(QPaintEvent* event) {
  CBaseTreeControl::paintEvent(event);
  if (GetBorderFlag()) {
    // Painting in a scroll area goes to its viewport, so the painter is opened there. The border
    // comes after the base class has drawn, so that entries do not cover it.
    QPainter painter(viewport());
    painter.setPen(kBorderColour);
    // A one-pixel outline reaches one pixel past the rectangle's width and height. For a 200 by
    // 100 viewport the rectangle becomes 199 by 99 and its last lines fall on column 199 and row
    // 99.
    painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
  }
}

// --- lookups ---------------------------------------------------------------------------------------

CSystemViewDisplayEntry* CSystemViewDisplay::FindCPServerEntry(int64_t cp) {
  CSystemViewDisplayEntry* found = nullptr;
  for (CBaseTreeControlEntry* root = FirstRootEntry(); root != nullptr; root = NextRootEntry()) {
    auto* entry = static_cast<CSystemViewDisplayEntry*>(root);
    if (entry->GetKind() == kAdminKindCPServer && entry->GetRecord()->id == cp) {
      found = entry;
      break;
    }
  }
  // Reached on both paths, because the loop breaks on a match instead of returning; the control
  // itself keeps the position of the root iteration.
  EndRootIteration();
  return found;
}

namespace {

// Accepts a null parent so that lookups can be chained without checks between them. Kind and id
// must both match.
CSystemViewDisplayEntry* FindChild(CSystemViewDisplayEntry* parent, int32_t kind, int64_t id) {
  if (parent == nullptr) {
    return nullptr;
  }
  CSystemViewDisplayEntry* found = nullptr;
  CCoreList& children = parent->GetChildren();
  for (void* p = children.IterFirst(); p != nullptr; p = children.IterNext()) {
    auto* child = static_cast<CSystemViewDisplayEntry*>(static_cast<CBaseTreeControlEntry*>(p));
    if (child->GetKind() == kind && child->GetRecord()->id == id) {
      found = child;
      break;
    }
  }
  (void)children.IterEnd();
  return found;
}

}  // namespace

CSystemViewDisplayEntry* CSystemViewDisplay::FindDataServerEntry(int64_t cp, int64_t ds) {
  return FindChild(FindCPServerEntry(cp), kAdminKindDataServer, ds);
}

// Goes down level by level: for 1, 2, 3 it finds CP server 1, data server 2 below it and database
// 3 below that. A miss at one level gives null for the whole lookup.
CSystemViewDisplayEntry* CSystemViewDisplay::FindDatabaseEntry(int64_t cp, int64_t ds, int64_t db) {
  return FindChild(FindDataServerEntry(cp, ds), kAdminKindDatabase, db);
}

// Walks from the entry itself up to the root and returns true only when both ids were found. For a
// CP server entry with id 5 it sets cp to 5, leaves ds at -1 and returns false. Both output
// pointers are written at once and must not be null.
bool CSystemViewDisplay::GetServerIds(const CSystemViewDisplayEntry* entry, int32_t* cp, int32_t* ds) {
  *cp = -1;
  *ds = -1;
  for (const CBaseTreeControlEntry* up = entry; up != nullptr; up = up->GetParent()) {
    const auto* e = static_cast<const CSystemViewDisplayEntry*>(up);
    if (e->GetKind() == kAdminKindCPServer) {
      *cp = static_cast<int32_t>(e->GetRecord()->id);
    } else if (e->GetKind() == kAdminKindDataServer) {
      *ds = static_cast<int32_t>(e->GetRecord()->id);
    }
  }
  return *cp != -1 && *ds != -1;
}

// The walk includes the entry itself, so a database gives its own id and a project at any depth
// gives that of the database above it. Server entries give -1.
int64_t CSystemViewDisplay::GetDatabaseId(const CSystemViewDisplayEntry* entry) {
  for (const CBaseTreeControlEntry* up = entry; up != nullptr; up = up->GetParent()) {
    const auto* e = static_cast<const CSystemViewDisplayEntry*>(up);
    if (e->GetKind() == kAdminKindDatabase) {
      return e->GetRecord()->id;
    }
  }
  return -1;
}

// --- the base's hooks -------------------------------------------------------------------------------

void CSystemViewDisplay::OnEntryClicked(CBaseTreeControlEntry* entry) {
  auto* systemEntry = static_cast<CSystemViewDisplayEntry*>(entry);
  if (systemEntry == nullptr) {
    return;
  }
  (void)LoadDatabaseProjects(systemEntry);
  if (systemEntry->GetItemHandle() != nullptr) {
    scrollToItem(systemEntry->GetItemHandle());
  }
}

void CSystemViewDisplay::OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) {
  // Handles the click first, so a right click requests the projects too. A null entry is ignored
  // there but still passed on to the view.
  OnEntryClicked(entry);
  if (m_view != nullptr) {
    m_view->ShowContextMenu(static_cast<CSystemViewDisplayEntry*>(entry), globalPoint);
  }
}

void CSystemViewDisplay::OnEntryExpanded(CBaseTreeControlEntry* entry, bool expanded) {
  // Collapsing is ignored, which also ends the chain when the calls to setExpanded(false) below
  // are reported back here.
  if (!expanded || entry == nullptr) {
    return;
  }
  // Closes the direct children of an entry that has just opened, so the tree unfolds one level at
  // a time.
  CCoreList& children = entry->GetChildren();
  for (void* p = children.IterFirst(); p != nullptr; p = children.IterNext()) {
    auto* child = static_cast<CBaseTreeControlEntry*>(p);
    if (child->GetItemHandle() != nullptr) {
      child->GetItemHandle()->setExpanded(false);
    }
  }
  (void)children.IterEnd();
}

void CSystemViewDisplay::OnDeleteKey() {
  CBaseTreeControl::OnDeleteKey();
  // The selection is read after the base class has handled the key, so a change made there is
  // respected.
  if (m_view != nullptr && GetSelectedEntry() != nullptr) {
    m_view->RemoveSelected(GetSelectedSystemEntry());
  }
}
