#include "client/textcompare/TextComparePictures.h"

#include <vector>

#include "platform/gui/ResourceImages.h"

namespace {

const std::vector<CThemePicture>& Table() {
  // The hidden-block icon is drawn 12 high, so the theme's icon is 12 px,
  // centred in its cell.
  static const std::vector<CThemePicture> table{
      {kHiddenBlockPicture, 16, {{"overflow-menu", 12}}},
      {kContinuationPicture, 16, {{"text-wrap", 16}}},
  };
  return table;
}

}  // namespace

std::span<const CThemePicture> TextComparePictureTable() { return Table(); }

int RegisterTextComparePictures() { return CThemePictures::Register(Table()); }

void EnsureTextComparePicture(int picture) {
  if (CResourceImages::Bitmap(picture).isNull()) (void)RegisterTextComparePictures();
}
