#pragma once
// A single-line text input of the find, label and similar dialogs that
// draws its own text, selection and caret, scrolls a text wider than
// itself sideways, moves text through the clipboard and keeps every change
// for unlimited undo (Ctrl+Z) and redo (Ctrl+Y). It switches to the face
// for text beyond ASCII while its text holds such a character, and uses a
// copy of its notify window's font otherwise. Every change the user makes,
// undo and redo included, is announced once, after the handler that made
// it, by the signal changed(control id). Positions count UTF-16 units.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <memory>

#include "foundation/CoreString.h"
#include "platform/gui/GuiTimer.h"

// One change: the text, caret and first visible character before and after.
struct CEditFieldUndoEntry {
  QString beforeText;
  int32_t beforeCaret = 0;
  int32_t beforeFirstVisible = 0;
  QString afterText;
  int32_t afterCaret = 0;
  int32_t afterFirstVisible = 0;
};

class CEditField : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDefaultControlId = 100;
  static constexpr int kTextLeft = 5;
  static constexpr int kCaretTop = 3;
  // A text fits when it is at most the client width less this wide.
  static constexpr int kFitMargin = 10;
  static constexpr uint32_t kCaretBlinkMs = 530;
  static constexpr int kNonAsciiFontHeight = 13;

  explicit CEditField(QWidget* parent = nullptr);
  ~CEditField() override;

  // For a field already placed in its dialog: the control id, the font,
  // shown. Always true.
  virtual bool InitializeAttached(int controlId);
  // Makes the field a child of parent with parent as its notify window.
  // False for a null parent.
  virtual bool CreateInParent(QWidget* parent, int controlId);
  // No selection.
  virtual void ClearSelection();
  // True in the base; a subclass may refuse characters.
  [[nodiscard]] virtual bool IsCharAllowed(QChar character) const;
  // Announces a change (once per handler, after it) and chooses the font.
  virtual void OnTextChanged();

  // Replaces the text from the program: no undo entry, no notice.
  void SetText(const CCoreString& text);
  // The text as UTF-16.
  [[nodiscard]] CCoreString GetText() const;
  [[nodiscard]] const QString& Text() const { return m_text; }
  // The window that gives its font and hears of changes; not owned.
  void UseFontOf(QWidget* window);
  // The selected characters; empty without a selection.
  [[nodiscard]] QString GetSelectedText() const;

  void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
  [[nodiscard]] bool IsReadOnly() const { return m_readOnly; }
  void SetBorder(bool border);
  [[nodiscard]] int ControlId() const { return m_controlId; }
  [[nodiscard]] const QFont& FieldFont() const { return m_font; }
  [[nodiscard]] bool UsesParentFont() const { return m_parentFont; }

  // The caret: relative to the first visible character, and absolute.
  [[nodiscard]] int Caret() const { return m_caret; }
  [[nodiscard]] int CaretIndex() const { return m_firstVisible + m_caret; }
  [[nodiscard]] int FirstVisible() const { return m_firstVisible; }
  [[nodiscard]] bool HasSelection() const { return m_selectionActive; }
  // First and last selected character, both included.
  [[nodiscard]] int SelectionStart() const { return m_selectionStart; }
  [[nodiscard]] int SelectionEnd() const { return m_selectionEnd; }
  // Where the caret is drawn, in the field's coordinates.
  [[nodiscard]] QPoint CaretPosition() const;
  // The top of the text's line.
  [[nodiscard]] int TextTop() const;
  [[nodiscard]] size_t UndoCount() const { return m_undo.size(); }

  // The leading characters to drop before the rest fits; 0 when it fits.
  [[nodiscard]] int ScrollLimit() const;
  // From the first visible character, how many fit.
  [[nodiscard]] int VisibleCount() const;

 signals:
  void changed(int controlId);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  [[nodiscard]] int Width(const QString& text) const;
  [[nodiscard]] bool Fits(const QString& text) const;
  [[nodiscard]] int ClientWidth() const { return width(); }
  void ChooseFont();
  void KeepCaretVisible();
  [[nodiscard]] int HitTest(int x) const;
  void SetCaretIndex(int index);
  // Anchors a keyboard selection at the caret unless one is active.
  void BeginShiftSelection();
  // The selection between the anchor and the caret; none when they meet.
  void ExtendSelectionToCaret();
  void SelectAll();
  void SelectWordAtCaret();
  void RestartCaretBlink();

  void RecordChange();
  void CompleteChange();
  void Undo();
  void Redo();
  void Restore(const QString& text, int caret, int firstVisible);

  void TypeCharacters(const QString& text);
  void InsertCharacter(QChar character);
  // Deletes an active selection; true when text went.
  bool DeleteSelection();
  void Copy();
  // True when clipboard text was inserted.
  bool Paste();
  void CutSelection();
  void PasteReplacingSelection();

  void KeyBackspace();
  // End, or Home: the first visible character and the caret at the text's
  // end or start.
  void KeyEdge(bool end, bool shift);
  void KeyLeft(bool shift, bool control);
  void KeyRight(bool shift, bool control);
  void KeyDelete();
  void JumpWordBack();
  void JumpWordForward();

  QString m_text;
  QColor m_backgroundColour;
  QColor m_selectionBackground = QColor(49, 106, 197);
  QColor m_selectionTextColour = QColor(255, 255, 255);
  QColor m_textColour = QColor(0, 0, 0);
  QColor m_borderColour = QColor(169, 177, 184);
  int m_firstVisible = 0;
  QPointer<QWidget> m_notifyWindow;
  int m_caret = 0;
  int m_controlId = kDefaultControlId;
  int m_selectionStart = 0;
  int m_selectionEnd = 0;
  int m_selectionAnchor = 0;
  bool m_selectionActive = false;
  bool m_dragging = false;
  bool m_border = true;
  bool m_parentFont = true;
  bool m_readOnly = false;
  QFont m_font;
  // Newest first; entries before m_undoPosition are undone changes.
  std::deque<std::unique_ptr<CEditFieldUndoEntry>> m_undo;
  size_t m_undoPosition = 0;
  bool m_noticePending = false;
  bool m_caretShown = false;
  bool m_caretOn = false;
  CGuiTimer m_caretTimer;
};
