#include "client/treeimagecompare/TreeImageComparePictures.h"

#include <QColor>
#include <vector>

#include "platform/gui/PixelPainting.h"
#include "platform/gui/PixelRect.h"

namespace {

constexpr int kTreeIcons = 2064;
constexpr int kBoxSize = 9;

const std::vector<CThemePicture>& Table() {
  static const std::vector<CThemePicture> table{
      {kTreeIcons,
       16,
       {{nullptr},
        {nullptr},
        {"folder"},
        {"folder-open"},
        {"text-x-generic"},
        {"vcs-conflicting"},
        {"emblem-locked"},
        {"vcs-locally-modified"},
        {"vcs-update-required"},
        {"vcs-removed"}}},
  };
  return table;
}

}  // namespace

std::span<const CThemePicture> TreeImageComparePictureTable() { return Table(); }

void DrawTreeImageCompareCell(QPainter& painter, int number, int cell, const QRect& rect) {
  if (number != kTreeIcons || (cell != 0 && cell != 1)) return;
  // The box is centred on the pane's tree line, 7 px into the cell.
  const int left = rect.x() + 3;
  const int top = rect.y() + 3;
  const CPixelRect box(left, top, left + kBoxSize, top + kBoxSize);
  FillPixelRect(painter, box, QColor(255, 255, 255));
  FramePixelRect(painter, box, QColor(128, 128, 128));
  const QColor sign(0, 0, 0);
  const int middle = kBoxSize / 2;
  DrawPixelLine(painter, left + 2, top + middle, left + kBoxSize - 2, top + middle, sign);
  if (cell == 0) DrawPixelLine(painter, left + middle, top + 2, left + middle, top + kBoxSize - 2, sign);
}

int RegisterTreeImageComparePictures() { return CThemePictures::Register(Table(), DrawTreeImageCompareCell); }
