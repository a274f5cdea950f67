// The data manager's operations on files, versions, change sets, categories
// and activities of the current database.
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"

namespace {

// Not-attempted codes of the operations below.
constexpr int32_t kActivityNotMoved = 1;
// The codes differ between the operations, so a caller has to compare with the one that belongs to
// the method it called: an edit that was not attempted gives 2, a move 3 and a check-out 7.
constexpr int32_t kEditNotDone = 2;
constexpr int32_t kChangeNotDone = 3;
constexpr int32_t kCheckOutNotDone = 7;

// Also protects the calls that read file->project->GetEntityId() for the request, so it must run
// before them. A file entity that has not been placed in a project is refused.
bool HasProject(const CFileEntity* file) { return file != nullptr && file->project != nullptr; }

}  // namespace

// --- files and versions ------------------------------------------------------------------

std::unique_ptr<CFileEntity> CDataManager::NewFileEntity(const CCoreString& name, QVFileTime time,
                                                         const CCoreString& comment) {
  // Tests m_current itself and not UsableCurrent: making the entity is left to the current
  // database object, and no request is issued from here.
  if (m_current == nullptr) return nullptr;
  return m_current->NewFileEntity(name, time, comment);
}

// The file must already have its project set, which an entity fresh from NewFileEntity may still
// lack; without one the result is 3 and nothing is sent.
int32_t CDataManager::AddFile(CFileEntity* file) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || !HasProject(file)) return kChangeNotDone;
  return m_server.AddFile(database->GetDatabaseId(), file);
}

uint8_t* CDataManager::AddFileRequest(const CFileEntity* file) {
  CDatabaseInterface* database = UsableCurrent();
  // Null is the refusal here, since the result is a pointer and has no room for one of the codes
  // above.
  if (database == nullptr || !HasProject(file)) return nullptr;
  return m_server.AddFileRequest(database->GetDatabaseId(), file);
}

bool CDataManager::EditFileComment(CFileEntity* file) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || !HasProject(file)) return false;
  // This server call reports success as 0, the opposite of most bool wrappers below, which compare
  // with != 0. Check the convention of a call before copying one of these lines.
  return m_server.EditFileComment(database->GetDatabaseId(), file) == 0;
}

int32_t CDataManager::DeleteFile(CFileEntity* file) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || !HasProject(file)) return kChangeNotDone;
  return m_server.DeleteFile(database->GetDatabaseId(), file);
}

int32_t CDataManager::RenameFile(CFileEntity* file, const CCoreString& newName) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || !HasProject(file)) return kChangeNotDone;
  // Goes through the database object and not straight to m_server, as moving a file does.
  return database->RenameFile(file, newName);
}

int32_t CDataManager::MoveFile(CFileEntity* file, CProjectEntity* target) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || !HasProject(file) || target == nullptr) return kChangeNotDone;
  return database->MoveFile(file, target);
}

int32_t CDataManager::EditFileVersionComment(CFileVersionEntity* version) {
  CDatabaseInterface* database = UsableCurrent();
  // The version is tested before its file is read, and the file must have a project as well, so
  // the chain is checked from left to right.
  if (database == nullptr || version == nullptr || !HasProject(version->file)) return kEditNotDone;
  return m_server.EditFileVersionComment(database->GetDatabaseId(), version);
}

int32_t CDataManager::CheckOutFile(CFileEntity* file) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || !HasProject(file)) return kCheckOutNotDone;
  return m_server.CheckOutFile(database->GetDatabaseId(), file);
}

bool CDataManager::UndoCheckOutFile(CFileEntity* file) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || !HasProject(file)) return false;
  return m_server.UndoCheckOutFile(database->GetDatabaseId(), file) != 0;
}

// Serves the file's own database, which need not be the current one. The current database is only
// the fallback for a file that knows none.
bool CDataManager::LoadFileVersions(CFileEntity* file) {
  if (!HasProject(file)) return false;
  CDatabaseInterface* database = file->GetDatabaseInterface();
  if (database == nullptr) database = m_current;
  // UsableCurrent is not used on this path, so whether the database can send has to be checked
  // here.
  if (database == nullptr || !database->CanSend()) return false;
  return m_server.ListFileVersions(database->GetDatabaseId(), file);
}

QVFileTime CDataManager::GetFileTime(CFileEntity* file) {
  CDatabaseInterface* database = UsableCurrent();
  // Without a server to ask, the answer is the present UTC time. The caller cannot tell it from a
  // stored time, so this value is no proof of when the file was modified.
  if (database == nullptr || !HasProject(file)) return GetCurrentUtcFileTime();
  return m_server.GetFileModifiedTime(database->GetDatabaseId(), file->project->GetEntityId(), file->GetEntityId());
}

bool CDataManager::QueryFileHasLaterLabel(CFileEntity* file) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || !HasProject(file)) return false;
  return m_server.QueryFileHasLaterLabel(database->GetDatabaseId(), file->project->GetEntityId(),
                                         file->GetEntityId()) != 0;
}

bool CDataManager::QueryFileExists(int64_t projectId, int64_t fileId) {
  CDatabaseInterface* database = UsableCurrent();
  // False can mean that nobody was asked, so it must not be read as proof that the file is gone.
  if (database == nullptr) return false;
  return m_server.QueryFileExists(database->GetDatabaseId(), projectId, fileId) != 0;
}

// On a refusal out keeps its old value, so callers such as the engine adapter set it to -1 first.
bool CDataManager::CheckFileProjectAccess(int64_t fileId, int64_t* out) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || out == nullptr) return false;
  return m_server.CheckFileProjectAccess(database->GetDatabaseId(), fileId, out);
}

bool CDataManager::LoadFileRenameData(CFileEntity* file) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || !HasProject(file)) return false;
  // The old records go before the request, so that a repeated load does not add them twice. If the
  // request then fails, the file is left without rename records.
  file->DeleteRenameRecords();
  bool added = false;
  m_server.GetFileRenameData(database->GetDatabaseId(), file->project->GetEntityId(), file->GetEntityId(),
                             [&](std::unique_ptr<CRenameDataEntity> record) {
                               // Ownership moves to the file with the record. When the file
                               // refuses it, false goes back to the server call and added is not
                               // set for it.
                               if (!file->AddRenameRecordForFile(std::move(record))) return false;
                               added = true;
                               return true;
                             });
  // Reports whether a record was added, not whether the request succeeded: two accepted records
  // give true, while a file that was never renamed gives false, just like a failed request.
  return added;
}

bool CDataManager::ListProjectFiles(CProjectEntity* project, CClientDataFileModificationTimestamps* holder) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || project == nullptr || holder == nullptr) return false;
  return m_server.ListProjectFiles(database->GetDatabaseId(), project, holder) != 0;
}

// The holder belongs to the caller and must be present even if its contents are of no interest,
// because a null one refuses the whole check-out.
bool CDataManager::CheckOutProject(CProjectEntity* project, const CCoreString& filePattern,
                                   CClientDataProjectCheckOutAllFiles* holder) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || project == nullptr || holder == nullptr) return false;
  return m_server.CheckOutProject(database->GetDatabaseId(), project, filePattern, holder) != 0;
}

bool CDataManager::UndoCheckOutProject(CProjectEntity* project, CClientDataProjectUndoCheckOut* holder) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || project == nullptr || holder == nullptr) return false;
  return m_server.UndoCheckOutProject(database->GetDatabaseId(), project, holder) != 0;
}

// --- change sets, categories and activities -------------------------------------------------

bool CDataManager::CollectChangeSetCategories(const std::function<bool(CChangeSetCategory*)>& collector) {
  if (m_current == nullptr || !collector) return false;
  for (const std::unique_ptr<CChangeSetCategory>& category : m_current->GetCategories().GetAll()) {
    // The first false from the collector ends the walk and becomes the result; with no categories
    // at all the result is true. The pointers handed out stay owned by the database, so a
    // collector must not delete them, nor add or remove categories while the loop runs.
    if (!collector(category.get())) return false;
  }
  return true;
}

CChangeSetCategory* CDataManager::FindChangeSetCategoryByPath(const CCoreString& path) {
  return m_current == nullptr ? nullptr : m_current->FindChangeSetCategoryByPath(path);
}

// Searches the current database object without the UsableCurrent check, so it does not depend on
// whether that check passes. Null means no current database or no match.
CChangeSetCategory* CDataManager::FindChangeSetCategoryById(int64_t id) {
  return m_current == nullptr ? nullptr : m_current->FindChangeSetCategoryById(id);
}

int32_t CDataManager::EditChangeSetCategory(CChangeSetCategory* category, const CCoreString& name,
                                            const CCoreString& description) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || category == nullptr) return kEditNotDone;
  return m_server.EditChangeSetCategory(database->GetDatabaseId(), category, name, description);
}

bool CDataManager::DeleteChangeSetCategory(CChangeSetCategory* category) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || category == nullptr) return false;
  // Deletion is left to the database object, which owns the categories; treat the pointer as gone
  // after a true result.
  return database->DeleteChangeSetCategory(category);
}

int32_t CDataManager::MoveChangeSetCategory(CChangeSetCategory* category, CChangeSetCategory* newParent) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || category == nullptr) return kChangeNotDone;
  // Only the category itself is required. A null newParent is not refused but passed on to the
  // server call.
  return m_server.MoveChangeSetCategory(database->GetDatabaseId(), category, newParent);
}

int32_t CDataManager::AddChangeSet(CChangeSetCategory* category, std::unique_ptr<CChangeSet> set,
                                   CChangeSet** added) {
  // Cleared before any check, so on a refusal the caller finds null there and not a pointer from
  // an earlier call.
  if (added != nullptr) *added = nullptr;
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || category == nullptr || set == nullptr) return kChangeNotDone;
  // The set is taken by value, so the caller has given it up in every case: on the refusal above
  // it is destroyed with the parameter, and here it passes to the database. Use added to reach it
  // afterwards.
  return database->AddChangeSet(category, std::move(set), added);
}

int32_t CDataManager::UpdateChangeSet(CChangeSet* set, const CCoreString& name, const CCoreString& description) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || set == nullptr) return kEditNotDone;
  return m_server.EditChangeSet(database->GetDatabaseId(), set, name, description);
}

bool CDataManager::DeleteChangeSet(CChangeSet* set) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || set == nullptr) return false;
  return database->DeleteChangeSet(set);
}

int32_t CDataManager::MoveChangeSet(CChangeSet* set, CChangeSetCategory* category) {
  CDatabaseInterface* database = UsableCurrent();
  // Unlike moving a category, moving a set needs a target, so a null category is refused with 3.
  if (database == nullptr || set == nullptr || category == nullptr) return kChangeNotDone;
  return m_server.MoveChangeSet(database->GetDatabaseId(), set, category);
}

CChangeSet* CDataManager::FindChangeSetById(int64_t id) {
  return m_current == nullptr ? nullptr : m_current->FindChangeSetById(id);
}

bool CDataManager::ReloadChangeSets() {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr) return false;
  // Raised before the reload and whatever its result, so code that compares generations treats
  // what it kept as outdated even when the reload fails. Without a usable database the number
  // stays as it is.
  ++m_changeSetGeneration;
  return database->ReloadChangeSets();
}

bool CDataManager::SetActiveChangeSet(CChangeSet* set) {
  CDatabaseInterface* database = UsableCurrent();
  // The && chain stops at the first missing piece, so the database is called only with a set that
  // exists.
  return database != nullptr && set != nullptr && database->SetActiveChangeSet(set);
}

bool CDataManager::ClearActiveChangeSet() {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && database->ClearActiveChangeSet();
}

bool CDataManager::PopChangeSetActivity() {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && m_server.PopChangeSetActivity(database->GetDatabaseId()) != 0;
}

int32_t CDataManager::MoveActivityToChangeSet(CChangeSetActivity* activity, CChangeSet* set) {
  CDatabaseInterface* database = UsableCurrent();
  // Moving an activity has its own code, 1, and not the 3 that the other moves return.
  if (database == nullptr || activity == nullptr || set == nullptr) return kActivityNotMoved;
  return m_server.MoveChangeSetActivity(database->GetDatabaseId(), activity, set);
}

bool CDataManager::RecordCheckInProjectActivity(const CProjectEntity* project) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || project == nullptr) return false;
  // Only the project's id is sent, so the entity is not changed here.
  return m_server.RecordCheckInProjectActivity(database->GetDatabaseId(), project->GetEntityId()) != 0;
}

bool CDataManager::RecordAddProjectTreeActivity(const CProjectEntity* project, const CCoreString& text) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || project == nullptr) return false;
  return m_server.RecordAddProjectTreeActivity(database->GetDatabaseId(), project->GetEntityId(), text) != 0;
}

bool CDataManager::FinishChangeSetActivity() {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && m_server.FinishChangeSetActivity(database->GetDatabaseId()) != 0;
}

bool CDataManager::AddChangeSetAssociation(const CChangeSet* set, const CChangeSet* other) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || set == nullptr || other == nullptr) return false;
  // Sends the two ids in the order given; deleting the association passes them in the same order.
  return m_server.AddChangeSetAssociation(database->GetDatabaseId(), set->GetEntityId(), other->GetEntityId()) != 0;
}

bool CDataManager::DeleteChangeSetAssociation(const CChangeSet* set, const CChangeSet* other) {
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || set == nullptr || other == nullptr) return false;
  return m_server.DeleteChangeSetAssociation(database->GetDatabaseId(), set->GetEntityId(), other->GetEntityId()) !=
         0;
}

bool CDataManager::GetAssociatedChangeSets(CChangeSet* set, const std::function<bool(CChangeSet*)>& collector) {
  if (set == nullptr) return false;
  // The set's own database comes first, reached through its category, so sets of a database that
  // is not current can be asked too. A set without a category, or whose category knows no
  // database, falls back to the current one.
  CDatabaseInterface* database = set->category != nullptr ? set->category->databaseInterface : nullptr;
  if (database == nullptr) database = m_current;
  if (database == nullptr || !database->CanSend()) return false;
  return database->GetAssociatedChangeSets(set, collector);
}

bool CDataManager::ListProjectTreeIds(int64_t projectId,
                                      const std::function<void(int64_t id, bool isFile)>& collector) {
  CDatabaseInterface* database = UsableCurrent();
  // An empty collector is refused up front, because calling it for the first id would throw. The
  // collector returns nothing and so cannot stop the listing; a caller that meets an error has to
  // remember it itself, as the engine adapter does.
  if (database == nullptr || !collector) return false;
  return m_server.ListProjectTreeIds(database->GetDatabaseId(), projectId, collector) != 0;
}
