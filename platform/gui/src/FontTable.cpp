/*
 * Converts between CFontDescription and QFont and maps known face names to substitute families.
 * ToQFont records the given face and height in an extra family entry, and FromQFont reads them
 * back, so a description can survive the round trip although the font uses another family. A
 * negative height is a pixel size, a positive one a cell height that is fitted by measuring, and 0
 * stands for the default size.
 */
#include "platform/gui/FontTable.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QStringList>
#include <mutex>

namespace {

// The face a font was made from, kept on the font so that a copy changed
// in weight or height still names the windows' face.
constexpr const char* kFaceKey = "qv-face:";

constexpr int kDefaultPixelSize = 11;

// The largest pixel size whose cell fits height. Controls ask this on every
// paint, and each try measures a font: the answer for a font and a height
// is kept.
int FittingPixelSize(QFont font, int height) {
  static std::mutex mutex;
  static QHash<QString, int> known;
  // The font's own key is part of it, so weight and style lead to separate answers.
  const QString key = font.key() + QLatin1Char('/') + QString::number(height);
  {
    const std::lock_guard<std::mutex> guard(mutex);
    const auto found = known.constFind(key);
    if (found != known.constEnd()) return found.value();
  }
  // Tries sizes downwards from the height. If 13 pixels give a cell of 15 and 12 pixels one of 14,
  // a height of 14 ends at 12. Size 1 is taken without measuring.
  int size = height;
  for (; size > 1; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).height() <= height) {
      break;
    }
  }
  // The lock is not held while measuring, so two threads may work out the same key at once. Both
  // arrive at the same size, and the second insert changes nothing.
  const std::lock_guard<std::mutex> guard(mutex);
  known.insert(key, size);
  return size;
}

bool IsFixedFace(const QString& face) {
  static const QStringList kFixed = {"Courier New", "Courier", "Consolas", "Lucida Console", "Fixedsys",
                                     "Terminal", "FixedSys"};
  return kFixed.contains(face, Qt::CaseInsensitive) || face.contains("Mono", Qt::CaseInsensitive);
}

bool IsSansFace(const QString& face) {
  static const QStringList kSans = {kDialogFaceName, "MS Shell Dlg 2", kTipFaceName, "MS Sans Serif",
                                    "Segoe UI", "Arial", "Verdana", "Microsoft Sans Serif", "System"};
  return face.isEmpty() || kSans.contains(face, Qt::CaseInsensitive);
}

bool IsNonAsciiFace(const QString& face) {
  static const QStringList kNonAscii = {kNonAsciiFaceName, "MS PMincho", "MS Gothic", "MS UI Gothic",
                                        "Arial Unicode MS"};
  return kNonAscii.contains(face, Qt::CaseInsensitive);
}

// Prefers IPAMincho, then takes the first installed family that supports Japanese, and falls back
// to DejaVu Sans when there is none.
QString NonAsciiFamily() {
  const QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
  if (families.contains("IPAMincho")) {
    return "IPAMincho";
  }
  return families.isEmpty() ? QString("DejaVu Sans") : families.front();
}

// Weights fall into three steps, so they do not come back exactly: 600 becomes Medium, which
// FromQtWeight returns as 500.
QFont::Weight ToQtWeight(int weight) {
  if (weight >= 700) {
    return QFont::Bold;
  }
  if (weight >= 500) {
    return QFont::Medium;
  }
  return QFont::Normal;
}

int FromQtWeight(int weight) {
  if (weight >= QFont::Bold) {
    return 700;
  }
  if (weight >= QFont::Medium) {
    return 500;
  }
  return 400;
}

}  // namespace

// Converts at a fixed 96 pixels per inch, and the 36 rounds to the nearest pixel: 8 points give
// (768 + 36) / 72 = 11.
int DialogPointsToPixels(int points) { return (points * 96 + 36) / 72; }

QString CFontTable::FamilyOf(const QString& face) {
  // The name lists come before the look at installed families, so a listed face is substituted
  // even where it is installed. An empty face counts as sans.
  if (IsSansFace(face)) {
    return "DejaVu Sans";
  }
  if (IsFixedFace(face)) {
    return "DejaVu Sans Mono";
  }
  if (IsNonAsciiFace(face)) {
    return NonAsciiFamily();
  }
  return QFontDatabase::hasFamily(face) ? face : QString("DejaVu Sans");
}

QFont CFontTable::ToQFont(const CFontDescription& description) {
  QFont font(FamilyOf(description.face));
  font.setWeight(ToQtWeight(description.weight));
  font.setItalic(description.italic);
  font.setUnderline(description.underline);
  font.setStrikeOut(description.strikeOut);
  switch (description.quality) {
    case EFontQuality::kDefault:
      font.setStyleStrategy(QFont::PreferDefault);
      break;
    case EFontQuality::kAntialiased:
      font.setStyleStrategy(QFont::PreferAntialias);
      break;
    case EFontQuality::kNonAntialiased:
      font.setStyleStrategy(QFont::NoAntialias);
      break;
  }
  if (description.height < 0) {
    font.setPixelSize(-description.height);
  } else if (description.height == 0) {
    font.setPixelSize(kDefaultPixelSize);
  } else {
    // The fit measures the font as it stands, so family, weight and style must be set before this
    // point.
    font.setPixelSize(FittingPixelSize(font, description.height));
  }
  // The face as given rides along as a last family entry that names no
  // installed family, so that copies of the font keep it.
  font.setFamilies({font.family(), QString(kFaceKey) + description.face + "|" + QString::number(description.height)});
  return font;
}

CFontDescription CFontTable::FromQFont(const QFont& font) {
  CFontDescription description;
  // These values hold for a font without the extra entry; the loop below replaces them when it
  // finds one.
  description.face = font.family();
  description.height = -font.pixelSize();
  for (const QString& entry : font.families()) {
    if (entry.startsWith(kFaceKey)) {
      const QString rest = entry.mid(static_cast<int>(qstrlen(kFaceKey)));
      // The last bar is the separator, because a face name may contain a bar itself and the number
      // after it cannot.
      const qsizetype bar = rest.lastIndexOf('|');
      description.face = rest.left(bar);
      // If a height of 14 gave 12 pixels, it comes back as 14 while the font still has 12. Once a
      // copy is set to 20 pixels the test fails and the height stays -20.
      const int given = rest.mid(bar + 1).toInt();
      // A height given as a cell height stays one while the size is the one it gave.
      if (given > 0 && ToQFont(CFontDescription{description.face, given}).pixelSize() == font.pixelSize()) {
        description.height = given;
      } else if (given == 0 && font.pixelSize() == kDefaultPixelSize) {
        description.height = 0;
      }
    }
  }
  description.weight = FromQtWeight(font.weight());
  description.italic = font.italic();
  description.underline = font.underline();
  description.strikeOut = font.strikeOut();
  // The strategy is a set of flags, so single bits are tested. A strategy with neither bit reads
  // as the default quality.
  if (font.styleStrategy() & QFont::NoAntialias) {
    description.quality = EFontQuality::kNonAntialiased;
  } else if (font.styleStrategy() & QFont::PreferAntialias) {
    description.quality = EFontQuality::kAntialiased;
  } else {
    description.quality = EFontQuality::kDefault;
  }
  return description;
}

QFont CFontTable::DialogFont() { return ToQFont(CFontDescription{kDialogFaceName, -kDefaultPixelSize}); }
