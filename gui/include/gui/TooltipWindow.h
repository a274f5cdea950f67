#pragma once
// The programs' own tool-tip: a frameless pop-up that shows one or more
// lines on a light gradient in a round grey frame, fades in and out, and
// places itself below or above a screen point. Used by the static field,
// the view header panels, the main frame and the views of the client; the
// placeholder tips derive from it. It never takes the focus. Fading runs on
// a GUI timer and is a function of the time since the fade began, so no
// caller waits for it.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"
#include "gui/OffScreenDeviceContext.h"
#include "platform/gui/GuiTimer.h"

class CTooltipWindow : public QWidget {
  Q_OBJECT

 public:
  // A text longer than this is cut into lines of kLinePieceLength.
  static constexpr int kMaxLineLength = 60;
  static constexpr int kLinePieceLength = 61;
  static constexpr int kDefaultFadeTimeMs = 300;
  static constexpr int kMinOpacity = 10;
  static constexpr int kMaxOpacity = 99;
  // The height an empty line takes.
  static constexpr int kEmptyLineHeight = 11;
  static constexpr int kTextMargin = 5;

  CTooltipWindow();
  ~CTooltipWindow() override;

  // The window the tip belongs to; the tip is its pop-up and dies with it
  // at the latest. Not owned.
  void SetOwner(QWidget* owner) { m_owner = owner; }
  [[nodiscard]] QWidget* Owner() const { return m_owner; }

  // Makes the tip the owner's pop-up at 99 % opacity, hidden. False without
  // an owner.
  virtual bool Create();
  // The window's width for the widest line's width: width + 10.
  [[nodiscard]] virtual int GetTipWidth(int widestLineWidth) const;

  // Appends text as one line, or cut into lines of 61 characters when it
  // holds more than 60 (the last line holding the rest); an empty text is
  // an empty line. True when a line was added.
  bool AddText(CCoreString text);
  void ClearText();
  [[nodiscard]] const std::vector<QString>& Lines() const { return m_lines; }

  // True shows the window and, fading and not shown before, fades it in.
  // False clears the shown flag and the shown point at once and hides the
  // window, at the end of a fade out when fading. Always true.
  bool Show(bool show);
  // Places the tip below the screen point (its top-left corner there), or
  // above it (its bottom-left corner there), and shows it. At the point of
  // the last ShowAt a shown tip is only repainted and a hidden one stays
  // hidden. Always true.
  bool ShowAt(const QPoint& global, bool above = false);
  // Repaints a shown tip at once.
  void Repaint();

  [[nodiscard]] bool IsShown() const { return m_shown; }
  [[nodiscard]] const QPoint& ShownPoint() const { return m_shownPoint; }
  void SetFading(bool fading) { m_fading = fading; }
  [[nodiscard]] bool IsFading() const { return m_fading; }
  // True while a fade in or out runs.
  [[nodiscard]] bool IsFadeRunning() const { return m_fadeTimer.IsEnabled(); }

  // Applies a percentage from 10 to 99; others change nothing.
  void SetOpacity(int percent);
  [[nodiscard]] int OpacityPercent() const { return m_opacityPercent; }

  // The font the lines are drawn and measured with: the tip face, or the
  // face for text beyond ASCII when a line holds such a character.
  [[nodiscard]] QFont TipFont() const;
  // Where line index is drawn, in the tip's coordinates; empty outside the
  // lines.
  [[nodiscard]] QRect LineRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Paints the whole tip into image, width x height pixels.
  virtual void PaintTip(QPainter& image, int width, int height);
  // The gradient, the round frame and the white corners.
  void PaintBackground(QPainter& image, int width, int height) const;
  // The lines, each at x left, the first at y 5.
  void PaintLines(QPainter& image, int left) const;
  // The x at which the lines are drawn.
  [[nodiscard]] virtual int TextLeft() const { return kTextMargin; }

 private:
  // One line's height: the font's (metrics of TipFont) for a text, 11 for
  // an empty line.
  [[nodiscard]] static int LineHeight(const QString& line, const QFontMetrics& metrics);
  void StartFade(bool in);
  void OnFadeTick();

  QWidget* m_owner = nullptr;
  std::vector<QString> m_lines;
  QPoint m_shownPoint;
  QColor m_textColour;
  QColor m_backgroundColour;
  bool m_shown = false;
  bool m_fading = true;
  int m_fadeTimeMs = kDefaultFadeTimeMs;
  int m_opacityPercent = kMaxOpacity;
  bool m_fadingIn = false;
  uint64_t m_fadeStartMs = 0;
  COffScreenDeviceContext m_offScreen;
  CGuiTimer m_fadeTimer;
};
