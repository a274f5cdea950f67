/*
 * Supplies the pictures of the comparison windows: a fixed table maps picture ids to strips of
 * named theme icons, and a hand-drawn image serves as the splitter cursor. Small cell builders
 * feed the table, which is built once on first use and then handed to the picture registry. Both
 * Ensure functions look in the shared image store first, so they can be called repeatedly and do
 * their work only when the picture is missing.
 */
#include "client/textcompare/TextComparePictures.h"

#include <QPainter>
#include <QPolygon>
#include <vector>

#include "platform/gui/ResourceImages.h"

namespace {

// One cell per button of the comparison window's toolbar.
std::vector<CThemePictureCell> ToolBarCells(bool withFiles) {
  std::vector<CThemePictureCell> cells{{"go-down", 20},      {"go-up", 20},       {"edit-find", 20},
                                       {"view-history", 20}, {"view-visible", 20}, {"zoom-in", 20},
                                       {"view-filter", 20}};
  // The file buttons go last, so the first seven cells keep the same index in both forms: 7 cells
  // without them, 9 with them.
  if (withFiles) {
    cells.push_back({"go-next", 20});
    cells.push_back({"go-previous", 20});
  }
  return cells;
}

std::vector<CThemePictureCell> ThreeWayToolBarCells() {
  return {{"go-down", 20},      {"go-up", 20},       {"go-down-skip", 20}, {"go-up-skip", 20},
          {"edit-find", 20},    {"view-visible", 20}, {"zoom-in", 20},      {"view-filter", 20},
          {"view-split-left-right", 20}, {"go-next", 20}, {"go-previous", 20}};
}

std::vector<CThemePictureCell> BlockToolBarCells() {
  return {{"go-first", 20}, {"go-previous", 20}, {"go-next", 20},     {"go-last", 20},
          {"edit-find", 20}, {"zoom-in", 20},    {"view-filter", 20}, {"help-contents", 20}};
}

// The contribution markers of both sides.
std::vector<CThemePictureCell> MarkerCells() {
  return {{"vcs-added", 16},   {"emblem-added", 16}, {"vcs-locally-modified", 16}, {"vcs-locally-modified-unstaged", 16},
          {"vcs-removed", 16}, {"emblem-remove", 16}};
}

std::vector<CThemePictureCell> MergeToolBarCells() {
  return {{"document-save", 20},  {"go-down", 20},      {"go-up", 20},
          {"go-down-skip", 20},   {"go-up-skip", 20},   {"edit-find", 20},
          {"view-visible", 20},   {"zoom-in", 20},      {"view-filter", 20},
          {"view-split-top-bottom", 20}, {"view-split-left-right", 20}, {"go-next", 20},
          {"go-previous", 20},    {"help-contents", 20}};
}

// The static table lives until the program ends, so the span made from it stays valid. The hot and
// disabled strips sit at the normal id plus 1 and plus 2 and list the same icons, so nothing here
// makes them look different.
const std::vector<CThemePicture>& Table() {
  // The hidden-block icon is drawn 12 high, so the theme's icon is 12 px,
  // centred in its cell.
  static const std::vector<CThemePicture> table{
      {kHiddenBlockPicture, 16, {{"overflow-menu", 12}}},
      {kContinuationPicture, 16, {{"text-wrap", 16}}},
      {kTextComparisonIcon, 32, {{"vcs-diff", 32}}},
      {kThreeWayToolBarNormal, 20, ThreeWayToolBarCells()},
      {kThreeWayToolBarNormal + 1, 20, ThreeWayToolBarCells()},
      {kThreeWayToolBarNormal + 2, 20, ThreeWayToolBarCells()},
      {kBlockToolBarNormal, 20, BlockToolBarCells()},
      {kBlockToolBarNormal + 1, 20, BlockToolBarCells()},
      {kBlockToolBarNormal + 2, 20, BlockToolBarCells()},
      // The toolbar strips: normal, hot and disabled, with and without the
      // next and previous file buttons.
      {kToolBarWithFilesNormal, 20, ToolBarCells(true)},
      {kToolBarWithFilesNormal + 1, 20, ToolBarCells(true)},
      {kToolBarWithFilesNormal + 2, 20, ToolBarCells(true)},
      {kToolBarNormal, 20, ToolBarCells(false)},
      {kToolBarNormal + 1, 20, ToolBarCells(false)},
      {kToolBarNormal + 2, 20, ToolBarCells(false)},
      {kMergeMarkersLeft, 16, MarkerCells()},
      {kMergeToolBarNormal, 20, MergeToolBarCells()},
      {kMergeToolBarNormal + 1, 20, MergeToolBarCells()},
      {kMergeToolBarNormal + 2, 20, MergeToolBarCells()},
      {kMergeMarkersRight, 16, MarkerCells()},
  };
  return table;
}

}  // namespace

std::span<const CThemePicture> TextComparePictureTable() { return Table(); }

int RegisterTextComparePictures() { return CThemePictures::Register(Table()); }

void EnsureTextComparePicture(int picture) {
  // One missing picture registers the whole table. An id that is not in the table gains nothing
  // from this call.
  if (CResourceImages::Bitmap(picture).isNull()) (void)RegisterTextComparePictures();
}

void EnsureSplitterCursor() {
  if (!CResourceImages::Bitmap(kSplitterCursor).isNull()) return;
  // The theme has no up-down drag cursor: a black arrow with a white edge.
  QImage image(32, 32, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it is cleared before drawing.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The points mirror around (16, 16): tips at y 2 and 30, heads from x 8 to 24, shaft from x 13
  // to 19.
  const QPolygon arrow({QPoint(16, 2), QPoint(24, 11), QPoint(19, 11), QPoint(19, 21), QPoint(24, 21), QPoint(16, 30),
                        QPoint(8, 21), QPoint(13, 21), QPoint(13, 11), QPoint(8, 11)});
  painter.setPen(QPen(Qt::white, 1));
  painter.setBrush(Qt::black);
  painter.drawPolygon(arrow);
  // Painting has to be finished before the image is handed over.
  painter.end();
  CResourceImages::RegisterImage(kSplitterCursor, image);
  // The hot spot is the arrow's centre: (8 + 24) / 2 across and (2 + 30) / 2 down.
  CResourceImages::RegisterCursorHotSpot(kSplitterCursor, QPoint(16, 16));
}
