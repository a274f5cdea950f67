/*
 * Keeps the edit history of an image as a doubly linked list of records and steps through it for
 * undo and redo. A record holds the pixels before and after an edit and copies them back into the
 * image supplied by the manager's target. The manager owns the records; m_pCursor marks the
 * current place, and null means nothing is undone. Adding a record first cuts off the undone ones.
 * After a successful step the save point decides whether the image counts as modified, overriding
 * the flag the record has just set.
 */
#include "client/treeimagecompare/ImageEditUndoRedoManager.h"

// --- records ---------------------------------------------------------------------------

bool CImageEditUndoRedoEntry::Undo() {
  CImageEditUndoTarget* target = m_pManager != nullptr ? m_pManager->GetTarget() : nullptr;
  CCoreImage* image = target != nullptr ? target->GetEditImage() : nullptr;
  if (image == nullptr || m_bUndone) return false;
  if (m_before.IsValid()) {
    (void)image->CopyRectFrom(m_before, 0, 0, m_before.GetWidth(), m_before.GetHeight(), m_rect.left, m_rect.top);
  }
  target->SetModified(m_bRestoreModified);
  target->SetResolved(m_bRestoreResolved);
  m_bUndone = true;
  target->OnImageChanged();
  return true;
}

bool CImageEditUndoRedoEntry::Redo() {
  CImageEditUndoTarget* target = m_pManager != nullptr ? m_pManager->GetTarget() : nullptr;
  CCoreImage* image = target != nullptr ? target->GetEditImage() : nullptr;
  if (image == nullptr || !m_bUndone) return false;
  if (m_after.IsValid()) {
    (void)image->CopyRectFrom(m_after, 0, 0, m_after.GetWidth(), m_after.GetHeight(), m_rect.left, m_rect.top);
  }
  m_bUndone = false;
  target->SetModified(true);
  target->SetResolved(true);
  target->OnImageChanged();
  return true;
}

bool CImageEditUndoRedoEntryResize::Undo() {
  CImageEditUndoTarget* target = m_pManager != nullptr ? m_pManager->GetTarget() : nullptr;
  if (target == nullptr || target->GetEditImage() == nullptr || m_bUndone || !m_before.IsValid()) return false;
  // The old size and every old pixel in one copy.
  if (!target->ReplaceEditImage(m_before)) return false;
  // Runs before the flags are restored, because CImageMergeView::OnImageResized marks the image
  // modified and resolved.
  target->OnImageResized();
  target->SetModified(m_bRestoreModified);
  target->SetResolved(m_bRestoreResolved);
  m_bUndone = true;
  return true;
}

bool CImageEditUndoRedoEntryResize::Redo() {
  CImageEditUndoTarget* target = m_pManager != nullptr ? m_pManager->GetTarget() : nullptr;
  if (target == nullptr || target->GetEditImage() == nullptr || !m_bUndone || !m_after.IsValid()) return false;
  if (!target->ReplaceEditImage(m_after)) return false;
  target->OnImageResized();
  target->SetModified(true);
  m_bUndone = false;
  return true;
}

// --- the history ------------------------------------------------------------------------

CImageEditUndoRedoManager::~CImageEditUndoRedoManager() { Clear(); }

// Deletes entry and everything newer, so the list ends at the record before it. If the save point
// is among them, the saved state can no longer be reached: m_bSavePointValid goes false and
// ApplySavePoint stops comparing the pointer.
void CImageEditUndoRedoManager::DeleteFrom(CImageEditUndoRedoEntry* entry) {
  if (entry == nullptr) return;
  CImageEditUndoRedoEntry* older = entry->m_pOlder;
  if (older != nullptr) older->m_pNewer = nullptr;
  m_pNewest = older;
  for (CImageEditUndoRedoEntry* at = entry; at != nullptr;) {
    CImageEditUndoRedoEntry* newer = at->m_pNewer;
    if (at == m_pSavePoint) m_bSavePointValid = false;
    delete at;
    --m_nCount;
    at = newer;
  }
}

void CImageEditUndoRedoManager::CutRedo() {
  if (m_pCursor == nullptr) return;
  if (m_pCursor != m_pNewest) {
    // An undone cursor is itself the first record to drop; an applied one stays and the cut starts
    // after it. With A applied and B and C undone, a cursor on A or on B deletes B and C either
    // way.
    DeleteFrom(m_pCursor->m_bUndone ? m_pCursor : m_pCursor->m_pNewer);
  } else if (m_pCursor->m_bUndone) {
    DeleteFrom(m_pCursor);
  }
  m_pCursor = nullptr;
}

CImageEditUndoRedoEntry* CImageEditUndoRedoManager::AddRecord(int32_t type) {
  // A refused type returns before CutRedo, so the records that can be redone survive.
  if (type < 1 || type > 10 || type == 6) return nullptr;
  CutRedo();
  CImageEditUndoRedoEntry* entry =
      type == 7 ? new CImageEditUndoRedoEntryResize(this) : new CImageEditUndoRedoEntry(this, type);
  entry->m_pOlder = m_pNewest;
  if (m_pNewest != nullptr) m_pNewest->m_pNewer = entry;
  m_pNewest = entry;
  ++m_nCount;
  return entry;
}

bool CImageEditUndoRedoManager::RemoveNewest() {
  if (m_pNewest == nullptr) return false;
  if (m_pCursor == m_pNewest) m_pCursor = nullptr;
  DeleteFrom(m_pNewest);
  return true;
}

bool CImageEditUndoRedoManager::Undo() {
  if (m_pNewest == nullptr) return false;
  if (m_pCursor == nullptr) m_pCursor = m_pNewest;
  // Redo leaves the cursor on the next undone record, so Undo has to step back to the applied one
  // first. With A, B and C applied, three calls undo C, B and A and leave the cursor on A.
  if (m_pCursor->m_bUndone && m_pCursor->m_pOlder != nullptr) m_pCursor = m_pCursor->m_pOlder;
  if (m_pCursor->m_bUndone) return false;
  const bool result = m_pCursor->Undo();
  if (m_pCursor->m_pOlder != nullptr) m_pCursor = m_pCursor->m_pOlder;
  if (result) ApplySavePoint();
  return result;
}

bool CImageEditUndoRedoManager::Redo() {
  if (m_pNewest == nullptr || m_pCursor == nullptr) return false;
  if (!m_pCursor->m_bUndone) m_pCursor = m_pCursor->m_pNewer;
  if (m_pCursor == nullptr || !m_pCursor->m_bUndone) return false;
  const bool result = m_pCursor->Redo();
  // Redoing the newest record makes the cursor null again.
  m_pCursor = m_pCursor->m_pNewer;
  if (result) ApplySavePoint();
  return result;
}

bool CImageEditUndoRedoManager::CanUndo() const {
  return m_pNewest != nullptr && (m_pCursor == nullptr || !m_pCursor->m_bUndone || m_pCursor->m_pOlder != nullptr);
}

bool CImageEditUndoRedoManager::CanRedo() const {
  return m_pNewest != nullptr && m_pCursor != nullptr &&
         (m_pCursor->m_bUndone || (m_pCursor->m_pNewer != nullptr && m_pCursor->m_pNewer->m_bUndone));
}

const CImageEditUndoRedoEntry* CImageEditUndoRedoManager::NewestApplied() const {
  for (const CImageEditUndoRedoEntry* at = m_pNewest; at != nullptr; at = at->m_pOlder) {
    if (!at->m_bUndone) return at;
  }
  return nullptr;
}

void CImageEditUndoRedoManager::ApplySavePoint() {
  if (m_pTarget == nullptr) return;
  // Both sides are null when the save was made with nothing applied and all records are undone
  // again; the image then counts as unmodified.
  m_pTarget->SetModified(!m_bSavePointValid || NewestApplied() != m_pSavePoint);
}

void CImageEditUndoRedoManager::MarkSaved() {
  for (CImageEditUndoRedoEntry* at = m_pNewest; at != nullptr; at = at->m_pOlder) {
    // Once saved, the state before any existing record differs from the file, so undoing one has
    // to report a modification.
    at->m_bRestoreModified = true;
    at->m_bRestoreResolved = true;
  }
  m_pSavePoint = NewestApplied();
  m_bSavePointValid = true;
}

void CImageEditUndoRedoManager::Clear() {
  CImageEditUndoRedoEntry* oldest = m_pNewest;
  while (oldest != nullptr && oldest->m_pOlder != nullptr) oldest = oldest->m_pOlder;
  DeleteFrom(oldest);
  m_nCount = 0;
  m_pNewest = nullptr;
  m_pCursor = nullptr;
  m_pSavePoint = nullptr;
  // DeleteFrom may have cleared this flag; an empty history starts with a reachable save point.
  m_bSavePointValid = true;
}
