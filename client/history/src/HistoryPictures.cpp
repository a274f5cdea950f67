#include "client/history/HistoryPictures.h"

#include <QColor>
#include <QPainter>
#include <vector>

namespace {

const std::vector<CThemePicture>& Table() {
  static const std::vector<CThemePicture> table = {
      {kPictureChangeSetTree,
       16,
       {{"server-database"},
        {"server-database"},
        {"folder"},
        {"folder-open"},
        {"folder-add"},
        {"folder-new"},
        {"folder-new"},
        {"document-new"},
        {"edit-delete"},
        {"edit-rename"},
        {"vcs-commit"},
        {"document-multiple"},
        {"vcs-merge"},
        {"network-server-database"},
        {"insert-link"}}},
  };
  return table;
}

// A plain square for a cell the installed theme lacks, so that no entry is
// drawn without a picture.
void DrawMissingCell(QPainter& painter, int /*number*/, int /*cell*/, const QRect& rect) {
  const QRect box = rect.adjusted(2, 2, -3, -3);
  painter.fillRect(box, QColor(214, 225, 240));
  painter.setPen(QColor(60, 90, 140));
  painter.drawRect(box);
}

bool s_registered = false;

}  // namespace

std::span<const CThemePicture> HistoryPictureTable() { return Table(); }

int RegisterHistoryPictures() {
  if (s_registered) return 0;
  s_registered = true;
  return CThemePictures::Register(Table(), DrawMissingCell);
}
