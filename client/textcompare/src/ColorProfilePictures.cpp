/*
 * Draws the tool bar, row and button pictures of the colour profile dialogs from named theme icons
 * and registers them under their resource numbers. Table says which icons make up each strip,
 * ModeOf which look it gets, and RegisterColorProfilePictures renders and registers them.
 * EnsureColorProfilePictures does this on first need and must run before a picture is loaded by
 * number.
 */
#include "client/textcompare/ColorProfilePictures.h"

#include <QIcon>
#include <QPixmap>
#include <vector>

#include "platform/gui/ResourceImages.h"

namespace {

const std::vector<CThemePicture>& Table() {
  static const std::vector<CThemePicture> table = [] {
    const std::vector<CThemePictureCell> toolBar{
        {"list-add", 16}, {"document-edit", 16}, {"edit-copy", 16}, {"edit-delete", 16}, {"help-contents", 16}};
    std::vector<CThemePicture> pictures;
    // The three strips have the same icons; they differ only by the mode that ModeOf gives their
    // number.
    for (const int number : {kProfileToolBarNormal, kProfileToolBarHot, kProfileToolBarDisabled}) {
      pictures.push_back({number, 16, toolBar});
    }
    pictures.push_back({kProfileRowImages, 16, {{"format-text-color", 16}}});
    for (const int number : {kColourButtonNormal, kColourButtonPressed, kColourButtonDisabled}) {
      pictures.push_back({number, 16, {{"color-picker", 16}}});
    }
    for (const int number : {kFontButtonNormal, kFontButtonPressed, kFontButtonDisabled}) {
      pictures.push_back({number, 16, {{"preferences-desktop-font", 16}}});
    }
    return pictures;
  }();
  return table;
}

QIcon::Mode ModeOf(int number) {
  switch (number) {
    case kProfileToolBarHot:
    case kColourButtonPressed:
    case kFontButtonPressed:
      return QIcon::Active;
    case kProfileToolBarDisabled:
    case kColourButtonDisabled:
    case kFontButtonDisabled:
      return QIcon::Disabled;
    default:
      return QIcon::Normal;
  }
}

}  // namespace

std::span<const CThemePicture> ColorProfilePictureTable() { return Table(); }

// Returns the number of cells that came out blank, so 0 means every icon was drawn.
int RegisterColorProfilePictures() {
  int blank = 0;
  for (const CThemePicture& picture : Table()) {
    QImage strip = CThemePictures::Render(picture);
    if (strip.isNull()) {
      // A strip that could not be drawn counts with all its cells, 5 for a tool bar, and is not
      // registered.
      blank += static_cast<int>(picture.cells.size());
      continue;
    }
    for (int cell = 0; cell < static_cast<int>(picture.cells.size()); ++cell) {
      // The cells lie side by side: with a cell size of 16, cell 2 starts at x 32.
      if (CThemePictures::IsBlank(strip, QRect(cell * picture.cellSize, 0, picture.cellSize, picture.cellSize))) {
        ++blank;
      }
    }
    const QIcon::Mode mode = ModeOf(picture.number);
    if (mode != QIcon::Normal) {
      const QIcon icon(QPixmap::fromImage(strip));
      strip = icon.pixmap(strip.size(), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    CResourceImages::RegisterImage(picture.number, strip);
  }
  return blank;
}

void EnsureColorProfilePictures() {
  // The normal tool bar strip stands for the whole set. If it could not be drawn, the next call
  // tries again.
  if (CResourceImages::Bitmap(kProfileToolBarNormal).isNull()) (void)RegisterColorProfilePictures();
}
