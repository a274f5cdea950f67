#pragma once
// CFileMergeEditControl: the editable pane of the text merge window: the
// merged text of an unfinished three-way merge (its CFileMergeEditModel)
// painted as a text pane, with the blinking caret and the current line's
// frame (CFileEditCursorManager), the contribution markers and change bars
// at both sides (CFileEditContributionDisplayControl) and their menus, the
// keyboard, typing, go to line and find and replace. Every edit goes
// through the model, which keeps the contribution records and the undo
// history in step.
//
// The window (CFileViewWindow) gets the pane's mouse input as for any
// pane; the merge window (CFileMergeEditHost) gives the records, the
// three-way model and the main frame. Both are borrowed.
//
// Thread safety: GUI thread only; keys, typing and painting hold the
// pane's lock.

#include <QKeyEvent>
#include <memory>

#include "client/textcompare/FileEditContributionDisplayControl.h"
#include "client/textcompare/FileEditCursorManager.h"
#include "client/textcompare/FileMergeEditHost.h"
#include "client/textcompare/FileViewControl.h"
#include "client/textcompare/model/FileMergeEditModel.h"

class CCommandTable;
class QMenu;

class CFileMergeEditControl : public CFileViewControl, public CFileMergeEditViewState {
  Q_OBJECT

 public:
  static constexpr int kCommandAddSource = 6159;
  static constexpr int kCommandReplaceWithSource = 6160;
  static constexpr int kCommandAddTarget = 6161;
  static constexpr int kCommandReplaceWithTarget = 6162;
  static constexpr int kCommandRestoreSource = 6163;
  static constexpr int kCommandRestoreTarget = 6164;
  static constexpr int kMarkerMenu = 7028;
  static constexpr uint32_t kMenuFlags = 386;
  static constexpr uint32_t kUndoQuestion = 8325;

  CFileMergeEditControl(CFileViewWindow* window, CFileMergeEditHost* host, QWidget* parent);
  ~CFileMergeEditControl() override;

  // Borrowed; set before CreateControl.
  void SetMergeHost(CFileMergeEditHost* host);
  [[nodiscard]] CFileMergeEditHost* GetMergeHost() const { return m_pMergeView; }
  void SetMergedText(CTextFileManager* text) { m_model.SetMergedText(text); }
  // The base's creation, then the merged text loaded (named fileName),
  // the markers laid out, the caret at (0, 0) blinking. False without a
  // merged text or when the rows cannot be built.
  bool CreateMergeControl(const CCoreString& fileName);
  // The same for a reload.
  bool RecreateControl(const CCoreString& fileName);
  void ResetState() override;
  // The merge pane is side 3 of its window; its rows are its own model's.
  static constexpr int32_t kMergePane = 3;
  [[nodiscard]] CFileDisplayEntry* GetEntry(int32_t row) const override;
  [[nodiscard]] int32_t GetRowCount() const override;
  [[nodiscard]] CFileColorManager* GetColorManager() const override;
  void SetFocused(bool focused) override;
  void SetCaretAt(int32_t row, int32_t column) override;
  void SetCaretAtPoint(const QPoint& point) override;
  void ExtendSelectionTo(int32_t row, int32_t column) override;
  [[nodiscard]] CCoreString GetSelectedTextOfRow(CFileDisplayEntry& entry, bool* lineBreak) override;

  // Caret on and the I-beam, unless flag (the pane is only being painted).
  void BeginEditing(bool flag);
  void EndEditing();
  // The keyboard table; true when consumed.
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
  // Alt+Backspace: undo.
  bool HandleSystemKey(int key, Qt::KeyboardModifiers modifiers);
  // A typed character; true when typed.
  bool HandleCharacter(uint32_t character);
  bool Paste();
  bool Copy();
  bool GoToLine();
  // Find and replace from the caret; true when it ended with OK.
  bool FindAndReplace();
  bool UndoWithConfirmation();
  bool RedoAndRefresh();
  bool ScrollToContribution(int32_t contribution);
  // The marker menu of the icon under a widget point; true when shown.
  bool ShowMarkerMenu(const QPoint& point);
  // The items of the marker menu of side (0 source, 1 target) for the
  // record, greyed as they apply; the sub-menu's position in menu 7028.
  int FillMarkerMenu(QMenu& menu, int32_t side, CMergeControlEntryFileContribution& record);
  // Runs a marker menu command on the record of the menu.
  bool RunMarkerCommand(int id);
  void SetCaretDrawing(bool draw) { m_caret.SetDrawCaret(draw); }
  // The marker columns and change bars are painted (off while the source
  // panes are hidden).
  void SetMarkersShown(bool shown) { m_bMarkersShown = shown ? 1 : 0; }
  [[nodiscard]] bool AreMarkersShown() const { return m_bMarkersShown != 0; }
  [[nodiscard]] Qt::CursorShape GetCursorShape(const QPoint& point, bool leftButtonDown) const;
  // The caret's row and column, 0 while it is hidden.
  [[nodiscard]] int32_t GetCaretLine() const;
  [[nodiscard]] int32_t GetCaretColumn() const;
  // The display column of a UTF-16 index into the row's line text.
  [[nodiscard]] int32_t ColumnOfTextIndex(int32_t row, int32_t index) const;
  void ScrollVertically(int32_t rows);

  [[nodiscard]] CFileMergeEditModel& Model() { return m_model; }
  [[nodiscard]] CFileEditCursorManager& Caret() { return m_caret; }
  [[nodiscard]] CFileEditContributionDisplayControl& Markers() { return m_markers; }
  [[nodiscard]] CMergeControlEntryFileContribution* MenuContribution() const { return m_pMenuContribution; }
  [[nodiscard]] CCommandTable* Commands() const { return m_commands; }
  [[nodiscard]] CMainFrame* MainFrame() const;

  // --- CFileMergeEditViewState ----------------------------------------------------
  void GetCaret(int32_t* row, int32_t* column) const override;
  void SetCaret(int32_t row, int32_t column) override;
  bool GetSelection(int32_t* startRow, int32_t* startColumn, int32_t* endRow, int32_t* endColumn) const override;
  void SetSelection(int32_t startRow, int32_t startColumn, int32_t endRow, int32_t endColumn) override;
  void ClearSelection() override { CFileViewControl::ClearSelection(); }
  [[nodiscard]] int32_t GetTopRow() const override { return CFileViewControl::GetTopRow(); }
  void SetTopRow(int32_t row) override;
  [[nodiscard]] int32_t GetLeftColumn() const override { return CFileViewControl::GetLeftColumn(); }
  void SetLeftColumn(int32_t column) override { CFileViewControl::SetLeftColumn(column); }
  void ScrollCaretIntoView() override;
  void ResetDisplayState() override { CFileViewControl::ResetDisplayState(); }
  bool CopyToClipboard(const CCoreString& text) override;
  void UpdateScrollBars() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void AfterPaint(QPainter& painter) override;

 private:
  bool Ready() const;
  // After a consumed key: the selection, colours and the window.
  void AfterKey(bool shift, bool navigation, int32_t oldRow, int32_t oldColumn);
  void RefreshWindow();
  bool MoveHome(bool ctrl);
  bool MoveEnd(bool ctrl);
  bool MoveLeft(bool ctrl);
  bool MoveRight(bool ctrl);
  bool MoveVertically(int32_t step, bool ctrl, bool shift);
  bool MovePage(int32_t direction, bool ctrl);
  void AddMarkerCommands();

  CFileMergeEditHost* m_pMergeView = nullptr;
  CFileMergeEditModel m_model;
  CFileEditCursorManager m_caret;
  CFileEditContributionDisplayControl m_markers;
  uint8_t m_bMenuClosed = 1;
  uint8_t m_bMarkersShown = 1;
  CMergeControlEntryFileContribution* m_pMenuContribution = nullptr;
  CCommandTable* m_commands = nullptr;
};
