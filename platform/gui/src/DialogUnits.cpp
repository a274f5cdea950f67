/*
 * Converts dialog units to pixels for a font: a horizontal unit is a quarter of the average letter
 * width, a vertical one an eighth of the font height. With an average width of 6, X(50) is (300 +
 * 2) / 4 = 75.
 */
#include "platform/gui/DialogUnits.h"

#include <QFontMetrics>
#include <QString>

#include "platform/gui/FontTable.h"

namespace {

// Rounds halves away from zero, so 6 / 4 gives 2 and -6 / 4 gives -2.
int RoundDivide(int numerator, int denominator) {
  const int half = denominator / 2;
  return numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  static const QString kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const int total = metrics.horizontalAdvance(kLetters);
  m_cx = RoundDivide(total, static_cast<int>(kLetters.size()));
  m_cy = metrics.height();
}

QFont CDialogUnits::TemplateFont() {
  return CFontTable::ToQFont(CFontDescription{kDialogFaceName, -DialogPointsToPixels(8)});
}

int CDialogUnits::X(int x) const { return RoundDivide(x * m_cx, 4); }
int CDialogUnits::Y(int y) const { return RoundDivide(y * m_cy, 8); }
