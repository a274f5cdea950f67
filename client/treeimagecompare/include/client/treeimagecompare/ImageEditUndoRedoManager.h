#pragma once
// The undo history of the image merge window's merge pane. Each change of
// the merged image is one record holding the changed rectangle's pixels
// before and after, with the pane's modified and resolved flags from before
// the change; a resize record holds the whole image before and after.
// Ctrl+Z and Ctrl+Y step through the records one at a time; the history
// has no limit and is cleared when the window moves to another file.
//
// The list runs from the newest record to the oldest; the cursor is the
// undo position (null: the newest record). The records that are undone are
// always the newest ones. A save marks the newest applied record as the
// save point: the pane is unmodified exactly while undo and redo leave that
// record the newest applied one (before any save, the point is "no record
// applied").
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <memory>

#include "client/engines/CoreImage.h"
#include "client/engines/CoreImagePixel.h"
#include "platform/gui/PixelRect.h"

// What the records change: the merge pane's image and flags.
class CImageEditUndoTarget {
 public:
  virtual ~CImageEditUndoTarget() = default;
  // The edited image; null while there is none.
  [[nodiscard]] virtual CCoreImage* GetEditImage() = 0;
  [[nodiscard]] virtual bool IsModified() const = 0;
  virtual void SetModified(bool modified) = 0;
  [[nodiscard]] virtual bool IsResolved() const = 0;
  virtual void SetResolved(bool resolved) = 0;
  // The image resized to width x height, new area fill; false when refused.
  [[nodiscard]] virtual bool ResizeEditImage(int32_t width, int32_t height, const CCoreImagePixel& fill) = 0;
  // The image becomes a copy of image, size and all; false when refused.
  [[nodiscard]] virtual bool ReplaceEditImage(const CCoreImage& image) = 0;
  // After a resize: layout, zoom, scroll bars, the previous tool.
  virtual void OnImageResized() = 0;
  // After any record's pixels went back into the image.
  virtual void OnImageChanged() = 0;
};

class CImageEditUndoRedoManager;

class CImageEditUndoRedoEntry {
 public:
  CImageEditUndoRedoEntry(CImageEditUndoRedoManager* manager, int32_t type) : m_pManager(manager), m_nType(type) {}
  virtual ~CImageEditUndoRedoEntry() = default;

  CImageEditUndoRedoEntry(const CImageEditUndoRedoEntry&) = delete;
  CImageEditUndoRedoEntry& operator=(const CImageEditUndoRedoEntry&) = delete;

  // The before-image back at the rectangle, the flags restored; false when
  // already undone or without a target.
  virtual bool Undo();
  // The after-image back, the pane modified and resolved; false when not
  // undone.
  virtual bool Redo();

  CImageEditUndoRedoManager* m_pManager;
  int32_t m_nType;
  CCoreImage m_before;
  CCoreImage m_after;
  // Image pixels, right and bottom exclusive.
  CPixelRect m_rect;
  CImageEditUndoRedoEntry* m_pOlder = nullptr;
  CImageEditUndoRedoEntry* m_pNewer = nullptr;
  bool m_bUndone = false;
  bool m_bLeftButton = false;
  bool m_bRightButton = false;
  bool m_bRestoreModified = false;
  bool m_bRestoreResolved = false;
};

class CImageEditUndoRedoEntryResize : public CImageEditUndoRedoEntry {
 public:
  explicit CImageEditUndoRedoEntryResize(CImageEditUndoRedoManager* manager) : CImageEditUndoRedoEntry(manager, 7) {}

  // Back to the old size, every pixel of m_before.
  bool Undo() override;
  bool Redo() override;

  int32_t m_nOldWidth = 0;
  int32_t m_nOldHeight = 0;
  int32_t m_nNewWidth = 0;
  int32_t m_nNewHeight = 0;
};

class CImageEditUndoRedoManager {
 public:
  CImageEditUndoRedoManager() = default;
  virtual ~CImageEditUndoRedoManager();

  CImageEditUndoRedoManager(const CImageEditUndoRedoManager&) = delete;
  CImageEditUndoRedoManager& operator=(const CImageEditUndoRedoManager&) = delete;

  [[nodiscard]] CImageEditUndoTarget* GetTarget() const { return m_pTarget; }
  void SetTarget(CImageEditUndoTarget* target) { m_pTarget = target; }

  // A new newest record of type (1..10, not 6; 7 a resize record) after
  // the redo part is cut; null for a refused type.
  CImageEditUndoRedoEntry* AddRecord(int32_t type);
  // Unlinks and deletes the newest record; false without records.
  bool RemoveNewest();
  virtual bool Undo();
  virtual bool Redo();
  [[nodiscard]] virtual bool CanUndo() const;
  [[nodiscard]] virtual bool CanRedo() const;
  // After a successful save: every record restores "modified" and
  // "resolved", and the present position is the save point.
  void MarkSaved();
  void Clear();

  [[nodiscard]] int32_t GetCount() const { return m_nCount; }
  [[nodiscard]] CImageEditUndoRedoEntry* GetNewest() const { return m_pNewest; }
  [[nodiscard]] CImageEditUndoRedoEntry* GetCursor() const { return m_pCursor; }

 private:
  // Deletes entry and every newer record; the count goes down with them.
  void DeleteFrom(CImageEditUndoRedoEntry* entry);
  // The cut of the redo part before a new record.
  void CutRedo();
  // The newest record not undone; null when none is applied.
  [[nodiscard]] const CImageEditUndoRedoEntry* NewestApplied() const;
  // The pane's modified flag from the save point.
  void ApplySavePoint();

  CImageEditUndoTarget* m_pTarget = nullptr;
  CImageEditUndoRedoEntry* m_pNewest = nullptr;
  int32_t m_nCount = 0;
  CImageEditUndoRedoEntry* m_pCursor = nullptr;
  // The save point: the newest applied record then (null: none), valid
  // until a cut deletes it.
  const CImageEditUndoRedoEntry* m_pSavePoint = nullptr;
  bool m_bSavePointValid = true;
};
