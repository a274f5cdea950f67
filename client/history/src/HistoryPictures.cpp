/*
 * Supplies the pictures of the change-set tree and turns tables of theme icon names into
 * registered tool bar strips. The tree's table is registered once per process, with a drawn square
 * for icons the theme lacks. RegisterToolBarStrips serves other tables, whose rows must come in
 * threes, and derives the hot and disabled looks from the row position.
 */
#include "client/history/HistoryPictures.h"

#include "platform/gui/ResourceImages.h"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <vector>

namespace {

// Built on the first call and kept until the program ends, so the span handed out by
// HistoryPictureTable stays valid.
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
  // In a 16 pixel cell the box starts at 2 and is 11 wide; drawRect paints one pixel further, up
  // to 13, which leaves a margin of 2 on each side.
  const QRect box = rect.adjusted(2, 2, -3, -3);
  painter.fillRect(box, QColor(214, 225, 240));
  painter.setPen(QColor(60, 90, 140));
  painter.drawRect(box);
}

bool s_registered = false;

}  // namespace

std::span<const CThemePicture> HistoryPictureTable() { return Table(); }

int RegisterHistoryPictures() {
  // A repeated call returns 0 without registering anything.
  if (s_registered) return 0;
  s_registered = true;
  return CThemePictures::Register(Table(), DrawMissingCell);
}

// Returns the number of blank cells over all rows. An icon missing from a normal, hot and disabled
// row is therefore counted three times.
int RegisterToolBarStrips(std::span<const CThemePicture> table) {
  int blank = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const CThemePicture& picture = table[i];
    QImage strip = CThemePictures::Render(picture);
    // A strip that could not be rendered counts as wholly blank, and its number is not registered.
    if (strip.isNull()) {
      blank += static_cast<int>(picture.cells.size());
      continue;
    }
    for (int cell = 0; cell < static_cast<int>(picture.cells.size()); ++cell) {
      if (CThemePictures::IsBlank(strip, QRect(cell * picture.cellSize, 0, picture.cellSize, picture.cellSize))) {
        ++blank;
      }
    }
    // Row 0 of each three is normal, row 1 hot and row 2 disabled; row 4 of a six-row table is the
    // hot strip of the second tool bar.
    const QIcon::Mode mode = i % 3 == 1 ? QIcon::Active : i % 3 == 2 ? QIcon::Disabled : QIcon::Normal;
    if (mode != QIcon::Normal) {
      const QIcon icon(QPixmap::fromImage(strip));
      // A pixel ratio of 1.0 keeps the strip at its own pixel size.
      strip = icon.pixmap(strip.size(), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    CResourceImages::RegisterImage(picture.number, strip);
  }
  return blank;
}
