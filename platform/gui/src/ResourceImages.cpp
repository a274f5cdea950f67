/*
 * Finds images and cursors by number, first among the images registered in memory and then as PNG
 * files under the registered prefixes. One process-wide registry behind a mutex holds all the
 * tables. Cursor and Draw both get their image from Bitmap and have their own answer when it is
 * null.
 */
#include "platform/gui/ResourceImages.h"

#include <QFile>
#include <QHash>
#include <QPixmap>
#include <QStringList>
#include <mutex>

namespace {

struct Registry {
  std::mutex mutex;
  QStringList prefixes;
  QHash<int, QImage> images;
  QHash<int, QPoint> hotSpots;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void CResourceImages::RegisterPrefix(const QString& prefix) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  if (!registry.prefixes.contains(prefix)) {
    registry.prefixes.append(prefix);
  }
}

void CResourceImages::UnregisterPrefix(const QString& prefix) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.prefixes.removeAll(prefix);
}

void CResourceImages::RegisterImage(int n, const QImage& image) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // A null image takes the entry out, so Bitmap goes back to searching the prefixes for that
  // number.
  if (image.isNull()) {
    registry.images.remove(n);
  } else {
    registry.images.insert(n, image.convertToFormat(QImage::Format_ARGB32));
  }
}

void CResourceImages::RegisterCursorHotSpot(int n, const QPoint& hotSpot) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.hotSpots.insert(n, hotSpot);
}

QImage CResourceImages::Bitmap(int n) {
  QStringList prefixes;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto image = registry.images.constFind(n);
    if (image != registry.images.constEnd()) {
      return *image;
    }
    // Copied so that the file checks and the decoding below run without holding the lock.
    prefixes = registry.prefixes;
  }
  // Prefixes are tried in the order they were registered. A file that exists but does not decode
  // lets the search go on to the next prefix.
  for (const QString& prefix : prefixes) {
    const QString path = prefix + "/" + QString::number(n) + ".png";
    if (QFile::exists(path)) {
      QImage image(path);
      if (!image.isNull()) {
        return image.convertToFormat(QImage::Format_ARGB32);
      }
    }
  }
  return QImage();
}

QCursor CResourceImages::Cursor(int n) {
  const QImage image = Bitmap(n);
  if (image.isNull()) {
    return QCursor(Qt::ArrowCursor);
  }
  // The centre is the default: a 32 x 32 image without a registered hot spot gets (16, 16).
  QPoint hotSpot(image.width() / 2, image.height() / 2);
  {
    // Taken only after Bitmap has returned, because Bitmap locks the same non-recursive mutex.
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    hotSpot = registry.hotSpots.value(n, hotSpot);
  }
  return QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y());
}

bool CResourceImages::Draw(QPainter& painter, int n, const QPoint& point) {
  const QImage image = Bitmap(n);
  if (image.isNull()) {
    return false;
  }
  painter.drawImage(point, image);
  return true;
}
