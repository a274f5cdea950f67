#pragma once
// One line of read-only text in the dialogs of both programs (a path, a
// name, a comment). It shows its text on one line with line breaks and runs
// of blanks collapsed, cuts it with "..." when it does not fit, lets Home,
// End, Left and Right scroll a cut text, shows the whole text in a tool-tip
// when the cursor rests two seconds on the focused field, and copies the
// text on a double click. The shown text always fits, so the line edit's
// own scrolling never comes into play; it shows no caret.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QPoint>
#include <QString>
#include <cstdint>

#include "foundation/CoreString.h"
#include "gui/TooltipWindow.h"
#include "platform/gui/GuiTimer.h"

class CStaticField : public QLineEdit {
  Q_OBJECT

 public:
  static constexpr uint32_t kHoverPeriodMs = 1000;
  static constexpr uint64_t kHoverRestMs = 2000;
  // A text fits when it is at most the client width less this wide.
  static constexpr int kFitMargin = 10;
  static constexpr int kPreferredWidthExtra = 20;

  explicit CStaticField(QWidget* parent = nullptr);
  ~CStaticField() override;

  // Stores the whole text, gives it to the tool-tip and shows it fitted
  // from its start.
  virtual void SetText(const CCoreString& text);
  [[nodiscard]] const QString& FullText() const { return m_text; }
  // The font measured and drawn with; redraw repaints at once.
  virtual void SetFont(const QFont& font, bool redraw = true);

  // The text on one line: every carriage return and line feed a blank,
  // then every pair of blanks one blank until none is left.
  [[nodiscard]] QString GetDisplayText() const;
  // The display text's width plus 20; 0 for an empty text.
  [[nodiscard]] int GetPreferredWidth() const;
  // The display text is not empty and does not fit.
  [[nodiscard]] bool NeedsScrolling() const;
  // The leading characters to drop before the rest of the display text
  // fits; 0 when it fits.
  [[nodiscard]] int ScrollLimit() const;
  // The text shown for the scroll offset: the display text less its first
  // offset characters, cut with "..." when it does not fit.
  [[nodiscard]] QString FittedText();

  [[nodiscard]] bool IsTextCut() const { return m_textCut; }
  [[nodiscard]] int ScrollOffset() const { return m_scrollOffset; }
  [[nodiscard]] CTooltipWindow& Tooltip() { return m_tooltip; }

  // The display switches: with fixed text the shown text is not fitted
  // again; keyboard scrolling; the focus colour; tips on hover.
  void SetFixedText(bool on) { m_fixedText = on; }
  void SetKeyboardScrolling(bool on) { m_keyboardScrolling = on; }
  void SetFocusColouring(bool on);
  // The colour the text is drawn in (black at first).
  void SetTextColour(const QColor& colour);
  [[nodiscard]] const QColor& TextColour() const { return m_textColour; }
  void SetHoverTips(bool on) { m_hoverTips = on; }
  [[nodiscard]] bool HoverTips() const { return m_hoverTips; }

  // The hover timer's notice with the cursor's screen point: shows the
  // whole text below the field at the cursor's x when the text is cut, the
  // field has the focus, the point lies on it and no tip is shown.
  void OnHoverNotice(const QPoint& global);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  [[nodiscard]] bool Fits(const QString& text) const;
  // Shows the fitted text unless the fixed-text flag is set.
  void Refit();
  void UpdateColours();
  void EnsureTooltip();
  // The hover timer's start over: disarmed, now, at (0, 0).
  void ResetHover();
  // Hides the tip and starts the hover wait over after a mouse event.
  void RestartHoverAfterMouse();
  void OnHoverTick();

  QString m_text;
  QColor m_backgroundColour;
  QColor m_focusBackgroundColour = QColor(220, 220, 230);
  QColor m_textColour = QColor(0, 0, 0);
  bool m_fixedText = false;
  bool m_keyboardScrolling = true;
  bool m_focusColouring = true;
  int m_scrollOffset = 0;
  bool m_hoverTips = true;
  bool m_textCut = false;
  bool m_tooltipCreated = false;
  QPoint m_lastTipPoint;
  CTooltipWindow m_tooltip;
  CGuiTimer m_hoverTimer;
  // The hover timer's state: where and since when the cursor rests.
  QPoint m_hoverPos;
  uint64_t m_hoverStartMs = 0;
  bool m_hoverArmed = false;
};
