#include "gui/ThemePictures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <optional>

#include "gui/PreviousInstanceDetector.h"
#include "platform/gui/ResourceImages.h"

namespace {

// The programs' own windows name no theme; the theme is set only while
// pictures are drawn, so that a desktop theme never changes them.
// Nor does the platform always name the folders themes are in (the
// offscreen one names none), so they are the data folders' "icons".
QStringList ThemeSearchPaths() {
  QStringList paths =
      QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons", QStandardPaths::LocateDirectory);
  for (const QString& path : QIcon::themeSearchPaths()) {
    if (!paths.contains(path)) {
      paths.append(path);
    }
  }
  return paths;
}

class CScopedTheme {
 public:
  CScopedTheme() : m_previousName(QIcon::themeName()), m_previousPaths(QIcon::themeSearchPaths()) {
    QIcon::setThemeSearchPaths(ThemeSearchPaths());
    QIcon::setThemeName(CThemePictures::kThemeName);
  }
  ~CScopedTheme() {
    QIcon::setThemeName(m_previousName);
    QIcon::setThemeSearchPaths(m_previousPaths);
  }

  CScopedTheme(const CScopedTheme&) = delete;
  CScopedTheme& operator=(const CScopedTheme&) = delete;

 private:
  QString m_previousName;
  QStringList m_previousPaths;
};

// REQUIRES: a CScopedTheme is alive.
QImage RenderThemed(const QString& name, int size) {
  if (name.isEmpty() || size < 1 || !QIcon::hasThemeIcon(name)) {
    return QImage();
  }
  const QIcon icon = QIcon::fromTheme(name);
  const QPixmap pixmap = icon.pixmap(QSize(size, size), 1.0);
  if (pixmap.isNull()) {
    return QImage();
  }
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  if (image.size() != QSize(size, size)) {
    // A fixed-size picture of another size.
    image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

// REQUIRES: a CScopedTheme is alive.
QImage RenderWithinTheme(const CThemePicture& picture, const ThemeCellDrawer& drawer) {
  if (picture.cells.empty() || picture.cellSize < 1) {
    return QImage();
  }
  const int size = picture.cellSize;
  QImage strip(size * static_cast<int>(picture.cells.size()), size, QImage::Format_ARGB32);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  for (int i = 0; i < static_cast<int>(picture.cells.size()); ++i) {
    const CThemePictureCell& cell = picture.cells[static_cast<size_t>(i)];
    const QRect rect(i * size, 0, size, size);
    const int iconSize = cell.size > 0 && cell.size <= size ? cell.size : size;
    const QImage image = cell.icon != nullptr ? RenderThemed(QString::fromLatin1(cell.icon), iconSize) : QImage();
    if (!image.isNull()) {
      const QPoint origin(rect.left() + (size - image.width()) / 2, rect.top() + (size - image.height()) / 2);
      painter.drawImage(origin, image);
    } else if (drawer) {
      painter.save();
      painter.setClipRect(rect);
      drawer(painter, picture.number, i, rect);
      painter.restore();
    }
  }
  return strip;
}

// Drawn strips are kept for the login session in the user's runtime folder,
// so that a later start reads a few small files instead of drawing every
// icon again. A strip's file name holds a hash of all that decides it: the
// picture's cells, the theme's index file, the program's file (its drawer)
// and Qt's version.
QString CacheFolder() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) {
    return QString();
  }
  const QString base = runtime + "/" + CPreviousInstanceDetector::kFolderName;
  const QString folder = base + "/pictures";
  if (!CPreviousInstanceDetector::PrepareOwnerOnlyFolder(base) ||
      !CPreviousInstanceDetector::PrepareOwnerOnlyFolder(folder)) {
    return QString();
  }
  return folder;
}

QByteArray Stamp(const QString& path) {
  const QFileInfo info(path);
  return path.toUtf8() + ':' + QByteArray::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1) + ':' +
         QByteArray::number(info.size());
}

QString CachePath(const QString& folder, const CThemePicture& picture, bool withDrawer) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArray::number(picture.number) + '/' + QByteArray::number(picture.cellSize) + '/' +
               QByteArray(withDrawer ? "drawn" : "plain") + '/' + qVersion());
  for (const CThemePictureCell& cell : picture.cells) {
    hash.addData(QByteArray(cell.icon != nullptr ? cell.icon : "") + '@' + QByteArray::number(cell.size) + ';');
  }
  for (const QString& path : ThemeSearchPaths()) {
    hash.addData(Stamp(path + "/" + CThemePictures::kThemeName + "/index.theme"));
  }
  hash.addData(Stamp(QCoreApplication::applicationFilePath()));
  return folder + "/" + QString::number(picture.number) + "-" + QString::fromLatin1(hash.result().toHex().left(32)) +
         ".png";
}

// The strip kept at path when it has the picture's size; null otherwise.
QImage ReadCached(const QString& path, const CThemePicture& picture) {
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    return QImage();
  }
  QImage image(path, "PNG");
  const QSize expected(picture.cellSize * static_cast<int>(picture.cells.size()), picture.cellSize);
  if (image.isNull() || image.size() != expected) {
    return QImage();
  }
  return image.convertToFormat(QImage::Format_ARGB32);
}

void WriteCached(const QString& path, const QImage& strip) {
  if (path.isEmpty()) {
    return;
  }
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && strip.save(&file, "PNG")) {
    (void)file.commit();
  }
}

}  // namespace

QImage CThemePictures::RenderIcon(const QString& name, int size) {
  const CScopedTheme theme;
  return RenderThemed(name, size);
}

QIcon CThemePictures::Icon(const QString& name, std::span<const int> sizes) {
  const CScopedTheme theme;
  QIcon icon;
  for (const int size : sizes) {
    const QImage image = RenderThemed(name, size);
    if (!image.isNull()) {
      icon.addPixmap(QPixmap::fromImage(image));
    }
  }
  return icon;
}

QImage CThemePictures::Render(const CThemePicture& picture, const ThemeCellDrawer& drawer) {
  const CScopedTheme theme;
  return RenderWithinTheme(picture, drawer);
}

int CThemePictures::Register(std::span<const CThemePicture> table, const ThemeCellDrawer& drawer) {
  const QString folder = CacheFolder();
  // One change of theme for all strips not kept: each change makes Qt read
  // the theme's index again.
  std::optional<CScopedTheme> theme;
  int blank = 0;
  for (const CThemePicture& picture : table) {
    const QString cached = folder.isEmpty() ? QString() : CachePath(folder, picture, static_cast<bool>(drawer));
    QImage strip = ReadCached(cached, picture);
    if (strip.isNull()) {
      if (!theme.has_value()) {
        theme.emplace();
      }
      strip = RenderWithinTheme(picture, drawer);
      if (!strip.isNull()) {
        WriteCached(cached, strip);
      }
    }
    if (strip.isNull()) {
      continue;
    }
    for (int i = 0; i < static_cast<int>(picture.cells.size()); ++i) {
      if (IsBlank(strip, QRect(i * picture.cellSize, 0, picture.cellSize, picture.cellSize))) {
        ++blank;
      }
    }
    CResourceImages::RegisterImage(picture.number, strip);
  }
  return blank;
}

bool CThemePictures::IsBlank(const QImage& image, const QRect& rect) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  const QRect area = rect.intersected(argb.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (qAlpha(argb.pixel(x, y)) != 0) {
        return false;
      }
    }
  }
  return true;
}

bool CThemePictures::SvgSupported() { return QImageReader::supportedImageFormats().contains("svg"); }
