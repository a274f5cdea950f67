/*
 * Renders named theme icons into images, icons and strips of equal cells, with a caller's drawing
 * function filling cells that have no usable icon. The rendering methods set up CScopedTheme
 * first, since RenderThemed looks names up in the process-wide icon theme. Register renders a
 * table of strips, stores each under its number and counts the cells left fully transparent.
 */
#include "gui/ThemePictures.h"

#include <QImageReader>
#include <QPixmap>
#include <QStandardPaths>
#include <QStringList>

#include "platform/gui/ResourceImages.h"

namespace {

// The programs' own windows name no theme; the theme is set only while
// pictures are drawn, so that a desktop theme never changes them.
// Nor does the platform always name the folders themes are in (the
// offscreen one names none), so they are the data folders' "icons".
class CScopedTheme {
 public:
  // The old name and paths are taken before anything is changed, and the destructor puts them
  // back, so a scope must end before other code relies on the usual theme. The data folders come
  // first in the search order; folders already found there are not added twice.
  CScopedTheme() : m_previousName(QIcon::themeName()), m_previousPaths(QIcon::themeSearchPaths()) {
    QStringList paths = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons",
                                                  QStandardPaths::LocateDirectory);
    for (const QString& path : m_previousPaths) {
      if (!paths.contains(path)) {
        paths.append(path);
      }
    }
    QIcon::setThemeSearchPaths(paths);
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
  // Ratio 1.0 asks for plain pixels, whatever the screen's scale is.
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

}  // namespace

QImage CThemePictures::RenderIcon(const QString& name, int size) {
  const CScopedTheme theme;
  return RenderThemed(name, size);
}

// A size that can't be rendered is left out; with none rendered, the icon is null.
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
  if (picture.cells.empty() || picture.cellSize < 1) {
    return QImage();
  }
  const int size = picture.cellSize;
  QImage strip(size * static_cast<int>(picture.cells.size()), size, QImage::Format_ARGB32);
  strip.fill(Qt::transparent);
  const CScopedTheme theme;
  QPainter painter(&strip);
  for (int i = 0; i < static_cast<int>(picture.cells.size()); ++i) {
    const CThemePictureCell& cell = picture.cells[static_cast<size_t>(i)];
    const QRect rect(i * size, 0, size, size);
    // A size of 0, or one larger than the cell, means the full cell: in 32 pixel cells, 48 becomes
    // 32, while 16 stays 16 and is centred below.
    const int iconSize = cell.size > 0 && cell.size <= size ? cell.size : size;
    const QImage image = cell.icon != nullptr ? RenderThemed(QString::fromLatin1(cell.icon), iconSize) : QImage();
    if (!image.isNull()) {
      const QPoint origin(rect.left() + (size - image.width()) / 2, rect.top() + (size - image.height()) / 2);
      painter.drawImage(origin, image);
    } else if (drawer) {
      // The clip keeps the drawer inside its cell, and save and restore keep its pen or transform
      // from reaching the next one.
      painter.save();
      painter.setClipRect(rect);
      drawer(painter, picture.number, i, rect);
      painter.restore();
    }
  }
  return strip;
}

int CThemePictures::Register(std::span<const CThemePicture> table, const ThemeCellDrawer& drawer) {
  int blank = 0;
  for (const CThemePicture& picture : table) {
    const QImage strip = Render(picture, drawer);
    if (strip.isNull()) {
      continue;
    }
    for (int i = 0; i < static_cast<int>(picture.cells.size()); ++i) {
      // A blank cell is counted, but its strip is registered all the same.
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
  // An area wholly outside the image has no pixels to test and counts as blank.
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
