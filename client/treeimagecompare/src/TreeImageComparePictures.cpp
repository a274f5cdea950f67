/*
 * Supplies the pictures and cursors of the image comparison windows, partly from theme icons and
 * partly drawn here. Table() lists each picture's number, cell size and cells; a cell without an
 * icon name has its drawing code in DrawTreeImageCompareCell. RegisterTreeImageComparePictures
 * hands both to CThemePictures and then sets the cursors' hot spots. The selection cursor is not
 * in the table: RegisterImageSelectionCursor paints it into an image of its own and registers
 * that.
 */
#include "client/treeimagecompare/TreeImageComparePictures.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPolygon>
#include <array>
#include <vector>

#include "platform/gui/PixelPainting.h"
#include "platform/gui/PixelRect.h"
#include "platform/gui/ResourceImages.h"

namespace {

constexpr int kTreeIcons = 2064;
// Odd, so that the plus and minus signs have a true middle: 9 / 2 = 4 leaves four pixels on either
// side.
constexpr int kBoxSize = 9;
constexpr int kSelectionCursor = 3369;
// Both the origin of the drawn arrow and the registered hot spot, so the two move together. The
// drawing reaches 21 px right and 24 px down from here, to 26 and 30, which still fits the 32 px
// image.
constexpr QPoint kSelectionHotSpot(5, 6);

// One cell per button of an image window's toolbar, in the toolbar's
// order.
std::vector<CThemePictureCell> ImageToolBarCells(bool threeWay, bool withPane) {
  // A button's cell number is its position in this list, so the order must not change. The plain
  // bar has 9 cells, the pane adds two and three-way adds one, which makes 12 with both.
  std::vector<CThemePictureCell> cells{{"view-preview", 20}, {"image-x-generic", 20}, {"vcs-diff", 20}};
  if (threeWay) cells.push_back({"vcs-conflicting", 20});
  cells.insert(cells.end(), {{"zoom-in", 20},
                             {"zoom-out", 20},
                             {"zoom-original", 20},
                             {"zoom-in-large", 20},
                             {"zoom-fit-best", 20}});
  if (withPane) cells.insert(cells.end(), {{"go-next", 20}, {"go-previous", 20}});
  cells.push_back({"help-contents", 20});
  return cells;
}

// Toolbar 7023: Save, the display modes, zoom, fit, Toggle Source Pane,
// next and previous file, help.
std::vector<CThemePictureCell> ImageMergeToolBarCells() {
  std::vector<CThemePictureCell> cells = ImageToolBarCells(true, true);
  cells.insert(cells.begin(), {"document-save", 20});
  // The last three cells are next, previous and help, so this lands just before next, at cell 10
  // of the final 14. It relies on the list having been built with the pane's buttons.
  cells.insert(cells.end() - 3, {"view-split-top-bottom", 20});
  return cells;
}

// The tools' theme icons by picture cell pair (cells 8 and 9, the filled
// rectangle, are drawn).
const char* const kToolIcons[10] = {"select-rectangular", "draw-freehand", "draw-line",       "draw-rectangle",
                                    nullptr,              "color-picker",  "transform-scale", "draw-brush",
                                    "draw-eraser",        "color-fill"};

// Normal cells are the theme's icon at 16 px; selected cells are drawn.
std::vector<CThemePictureCell> ToolButtonCells() {
  // Tool t takes cell 2t for its normal look and 2t + 1 for its selected one. The fifth tool has
  // no icon, so both its cells, 8 and 9, come out without a name.
  std::vector<CThemePictureCell> cells;
  for (const char* icon : kToolIcons) {
    cells.push_back({icon, 16});
    cells.push_back({nullptr});
  }
  return cells;
}

// The pressed frame under a selected button.
void DrawPressedFrame(QPainter& painter, const QRect& rect) {
  // Right and bottom lie one past the last pixel, which is what x + width gives; QRect::right()
  // would be one less and leave the frame short.
  const CPixelRect frame(rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height());
  FillPixelRect(painter, frame, QColor(204, 228, 247));
  FramePixelRect(painter, frame, QColor(0, 84, 153));
}

void DrawFilledSquare(QPainter& painter, const QRect& rect) {
  // In a 20 px cell the 14 x 12 px shape leaves 3 px at the left and right and 4 px above and
  // below.
  const int left = rect.x() + 3;
  const int top = rect.y() + 4;
  FillPixelRect(painter, CPixelRect(left, top, left + 14, top + 12), QColor(40, 90, 170));
  FramePixelRect(painter, CPixelRect(left, top, left + 14, top + 12), QColor(0, 0, 0));
}

const std::vector<CThemePicture>& Table() {
  // Built on the first call and kept until the program ends, so references and spans to it stay
  // valid. The three consecutive numbers that start at each toolbar's Normal constant get the same
  // cells.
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
      {kImageToolBarThreeWayNormal, 20, ImageToolBarCells(true, true)},
      {kImageToolBarThreeWayNormal + 1, 20, ImageToolBarCells(true, true)},
      {kImageToolBarThreeWayNormal + 2, 20, ImageToolBarCells(true, true)},
      {kImageToolBarWithPaneNormal, 20, ImageToolBarCells(false, true)},
      {kImageToolBarWithPaneNormal + 1, 20, ImageToolBarCells(false, true)},
      {kImageToolBarWithPaneNormal + 2, 20, ImageToolBarCells(false, true)},
      {kImageToolBarNormal, 20, ImageToolBarCells(false, false)},
      {kImageToolBarNormal + 1, 20, ImageToolBarCells(false, false)},
      {kImageToolBarNormal + 2, 20, ImageToolBarCells(false, false)},
      {kImageToolBarMergeNormal, 20, ImageMergeToolBarCells()},
      {kImageToolBarMergeNormal + 1, 20, ImageMergeToolBarCells()},
      {kImageToolBarMergeNormal + 2, 20, ImageMergeToolBarCells()},
      {kImageSliderThumb, 16, {{nullptr}, {nullptr}}},
      {kImageBrushSizes, 20, std::vector<CThemePictureCell>(10)},
      {kImageToolButtons, 20, ToolButtonCells()},
      {kImageSampleFrame, 24, {{nullptr}}},
      {kImageSwapButton, 16, {{"swap-panels", 16}}},
      {kImageTransparentPicture, 20, {{nullptr}}},
      {kImageMergeSplitterCursor, 32, {{nullptr}}},
      // The tools' cursors: brush, colour replace, cut and paste, (paste:
      // Qt's hands), eye dropper, erase, filled rectangle, hollow
      // rectangle, line, pencil.
      {3346, 22, {{"draw-brush", 22}}},
      {3347, 22, {{"color-fill", 22}}},
      {3348, 22, {{"select-rectangular", 22}}},
      {3351, 22, {{"draw-eraser", 22}}},
      {3352, 22, {{"color-picker", 22}}},
      {3353, 22, {{nullptr}}},
      {3354, 22, {{"draw-rectangle", 22}}},
      {3355, 22, {{"draw-line", 22}}},
      {3356, 22, {{"draw-freehand", 22}}},
      {kImageWindowIcon, 32, {{"image-x-generic", 32}}},
  };
  return table;
}

}  // namespace

std::span<const CThemePicture> TreeImageComparePictureTable() { return Table(); }

// Draws one cell of a picture into rect. Each picture number has its own branch that returns, and
// whatever passes them all must be one of the two tree boxes; any other number or cell draws
// nothing.
void DrawTreeImageCompareCell(QPainter& painter, int number, int cell, const QRect& rect) {
  if (number == 3353) {
    DrawFilledSquare(painter, rect);
    return;
  }
  if (number == kImageToolButtons) {
    // Undoes the pairing of ToolButtonCells: cell 3 is tool 1 selected, cell 8 is tool 4 normal
    // and cell 9 is tool 4 selected.
    const int tool = cell / 2;
    if (cell % 2 == 1) {
      // Has to come before the icon or square, because the frame's fill covers the whole cell.
      DrawPressedFrame(painter, rect);
      if (kToolIcons[tool] == nullptr) {
        DrawFilledSquare(painter, rect);
        return;
      }
      const QIcon icon = CThemePictures::Icon(QString::fromLatin1(kToolIcons[tool]), std::array<int, 1>{16});
      // The offset of 2 centres a 16 px icon in the 20 px cell.
      painter.drawPixmap(rect.x() + 2, rect.y() + 2, icon.pixmap(16, 16, QIcon::Selected));
    } else if (kToolIcons[tool] == nullptr) {
      DrawFilledSquare(painter, rect);
    }
    return;
  }
  if (number == kImageBrushSizes) {
    // Cells pair up as for the tools, the odd one being the selected look, so cells 4 and 5 both
    // show the 5 px dot.
    if (cell % 2 == 1) DrawPressedFrame(painter, rect);
    // Dots of 1, 3, 5, 7 and 9 px, centred.
    const int size = (cell / 2) * 2 + 1;
    // Integer division rounds down: a 5 px dot in a 20 px cell starts at 7, with 7 px before it
    // and 8 px after.
    const int left = rect.x() + (rect.width() - size) / 2;
    const int top = rect.y() + (rect.height() - size) / 2;
    FillPixelRect(painter, CPixelRect(left, top, left + size, top + size), QColor(0, 0, 0));
    return;
  }
  if (number == kImageSampleFrame) {
    FillPixelRect(painter, CPixelRect(rect.x(), rect.y(), rect.x() + 24, rect.y() + 24), QColor(255, 255, 255));
    FramePixelRect(painter, CPixelRect(rect.x(), rect.y(), rect.x() + 24, rect.y() + 24), QColor(128, 128, 128));
    return;
  }
  if (number == kImageTransparentPicture) {
    for (int y = 0; y < 20; y += 5) {
      for (int x = 0; x < 20; x += 5) {
        // Squares alternate by the parity of column plus row: (0, 0) gives 0 and is white, (5, 0)
        // gives 1 and is grey, (5, 5) gives 2 and is white again.
        const QColor colour = ((x + y) / 5) % 2 == 0 ? QColor(255, 255, 255) : QColor(192, 192, 192);
        FillPixelRect(painter, CPixelRect(rect.x() + x, rect.y() + y, rect.x() + x + 5, rect.y() + y + 5), colour);
      }
    }
    // Drawn last, or the squares at the edge would paint over it.
    FramePixelRect(painter, CPixelRect(rect.x(), rect.y(), rect.x() + 20, rect.y() + 20), QColor(128, 128, 128));
    return;
  }
  if (number == kImageMergeSplitterCursor) {
    // A black up-down arrow with a white edge, its centre the hot spot.
    const int x = rect.x();
    const int y = rect.y();
    // The tips at y + 2 and y + 30 and the sides at x + 8 and x + 24 put the middle at (16, 16),
    // the hot spot registered for this cursor.
    const QPolygon arrow({QPoint(x + 16, y + 2), QPoint(x + 24, y + 11), QPoint(x + 19, y + 11), QPoint(x + 19, y + 21),
                          QPoint(x + 24, y + 21), QPoint(x + 16, y + 30), QPoint(x + 8, y + 21), QPoint(x + 13, y + 21),
                          QPoint(x + 13, y + 11), QPoint(x + 8, y + 11)});
    painter.save();
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::black);
    painter.drawPolygon(arrow);
    painter.restore();
    return;
  }
  if (number == kImageSliderThumb) {
    // A rounded square thumb, blue when hot.
    const QColor fill = cell == 1 ? QColor(120, 170, 230) : QColor(225, 225, 225);
    // The painter belongs to the caller, so the pen, brush and antialiasing changed here are put
    // back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QColor(90, 90, 90));
    painter.setBrush(fill);
    // The half pixel in 1.5 puts the one pixel wide outline on pixel centres; on whole coordinates
    // antialiasing would smear it over two pixels.
    painter.drawRoundedRect(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    painter.restore();
    return;
  }
  // The remaining cells of the tree picture are blank or theme icons.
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
  // Cell 0 becomes a plus by this upright stroke; cell 1 stays a minus.
  if (cell == 0) DrawPixelLine(painter, left + middle, top + 2, left + middle, top + kBoxSize - 2, sign);
}

int RegisterTreeImageComparePictures() {
  const int blank = CThemePictures::Register(Table(), DrawTreeImageCompareCell);
  CResourceImages::RegisterCursorHotSpot(kImageMergeSplitterCursor, QPoint(16, 16));
  // The theme's drawing icons draw at their lower left corner; the
  // selection and the eye dropper at the top left.
  for (const int cursor : {3346, 3347, 3351, 3353, 3354, 3355, 3356}) {
    // In a 22 px picture this is one pixel in from the left and bottom edges.
    CResourceImages::RegisterCursorHotSpot(cursor, QPoint(1, 20));
  }
  for (const int cursor : {3348, 3352}) CResourceImages::RegisterCursorHotSpot(cursor, QPoint(1, 1));
  return blank;
}

void RegisterImageSelectionCursor() {
  QImage cursor(32, 32, QImage::Format_ARGB32);
  // A QImage made from a size starts with undefined pixels, so without this the area around the
  // arrow would show garbage.
  cursor.fill(Qt::transparent);
  {
    // The inner block ends the painter before the finished image is registered.
    QPainter painter(&cursor);
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    // The arrow, its tip at the hot spot: '#' outline, '.' fill.
    static const char* const kArrow[] = {
        "#",         "##",         "#.#",     "#..#",     "#...#",     "#....#",    "#.....#",    "#......#",
        "#.......#", "#....#####", "#..#..#", "#.# #..#", "##   #..#", "#    #..#", "      #..#", "       ##",
    };
    int y = kSelectionHotSpot.y();
    for (const char* row : kArrow) {
      // Rows differ in length and end at their terminating zero. A space matches neither test
      // below, so that pixel stays transparent.
      for (int x = 0; row[x] != 0; ++x) {
        if (row[x] == '#') SetPixelAt(painter, kSelectionHotSpot.x() + x, y, black);
        if (row[x] == '.') SetPixelAt(painter, kSelectionHotSpot.x() + x, y, white);
      }
      ++y;
    }
    // The small rectangle below and right of the arrow.
    const CPixelRect box(kSelectionHotSpot.x() + 10, kSelectionHotSpot.y() + 16, kSelectionHotSpot.x() + 21,
                         kSelectionHotSpot.y() + 24);
    FillPixelRect(painter, box, white);
    DrawDottedFocusRect(painter, box, black);
  }
  CResourceImages::RegisterImage(kSelectionCursor, cursor);
  CResourceImages::RegisterCursorHotSpot(kSelectionCursor, kSelectionHotSpot);
}
