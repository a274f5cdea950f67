#pragma once
// Dialog units of a font, as dialog templates measure their controls:
// horizontally a quarter of the font's average character width (the
// rounded mean advance of A-Z and a-z), vertically an eighth of its line
// height. Dialogs built in code convert their template's numbers with it;
// the template font (the dialog face at 8 points) gives 7 and 13.
//
// Thread safety: construction on the GUI thread; the conversions on any.

#include <QFont>
#include <QRect>
#include <QSize>

class CDialogUnits {
 public:
  explicit CDialogUnits(const QFont& font);

  // The dialog face at the template's 8 points.
  [[nodiscard]] static QFont TemplateFont();

  [[nodiscard]] int BaseX() const { return m_cx; }
  [[nodiscard]] int BaseY() const { return m_cy; }
  // round(x * cx / 4) and round(y * cy / 8), halves away from zero.
  [[nodiscard]] int X(int x) const;
  [[nodiscard]] int Y(int y) const;
  [[nodiscard]] QSize Size(int width, int height) const { return QSize(X(width), Y(height)); }
  // A template rectangle (left, top, width, height) in pixels.
  [[nodiscard]] QRect Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
  }

 private:
  int m_cx;
  int m_cy;
};
