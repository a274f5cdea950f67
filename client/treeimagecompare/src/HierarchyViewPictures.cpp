/*
 * Builds the toolbar image strips of the two-way, three-way and merge windows from theme icon
 * names and registers them under resource numbers. One table names the icons in strip order; the
 * normal strips come from CThemePictures, while the hot and disabled ones are painted here from
 * the same rows. The comparison windows call the ensure function just before they create a
 * toolbar, and it registers the whole set when the strip asked for is missing.
 */
#include "client/treeimagecompare/HierarchyViewPictures.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <array>
#include <vector>

#include "platform/gui/ResourceImages.h"

namespace {

constexpr int kCell = 20;

// RegisterHierarchyViewPictures picks rows by position, so the order two-way, three-way, merge
// must stay.
const std::vector<CThemePicture>& Table() {
  static const std::vector<CThemePicture> table{
      {kTwoWayToolBarNormal,
       kCell,
       {{"go-down", kCell}, {"go-up", kCell}, {"edit-find", kCell}, {"vcs-diff", kCell}, {"help-contents", kCell}}},
      {kThreeWayToolBarNormal,
       kCell,
       {{"go-down", kCell},
        {"go-up", kCell},
        {"go-down-skip", kCell},
        {"go-up-skip", kCell},
        {"edit-find", kCell},
        {"vcs-diff", kCell},
        {"help-contents", kCell}}},
      {kMergeToolBarNormal,
       kCell,
       {{"go-down", kCell},
        {"go-up", kCell},
        {"go-down-skip", kCell},
        {"go-up-skip", kCell},
        {"edit-find", kCell},
        {"document-edit", kCell},
        {"dialog-ok-apply", kCell},
        {"vcs-merge", kCell},
        {"help-contents", kCell}}},
  };
  return table;
}

// The strip of picture with each icon in mode; the count of blank cells.
int RegisterInMode(const CThemePicture& picture, int number, QIcon::Mode mode) {
  const int cells = static_cast<int>(picture.cells.size());
  QImage strip(cells * kCell, kCell, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, and cells without an icon are not painted.
  strip.fill(Qt::transparent);
  int blank = 0;
  {
    // The block ends the painter before the strip is handed on.
    QPainter painter(&strip);
    const std::array<int, 1> sizes{kCell};
    for (int i = 0; i < cells; ++i) {
      const QIcon icon = CThemePictures::Icon(QString::fromLatin1(picture.cells[static_cast<size_t>(i)].icon), sizes);
      if (icon.isNull()) {
        ++blank;
        continue;
      }
      // Five cells make a strip of 100 by 20, and cell 3 starts at x 60. A skipped cell keeps its
      // place, so later icons don't shift.
      painter.drawPixmap(i * kCell, 0, icon.pixmap(kCell, kCell, mode));
    }
  }
  CResourceImages::RegisterImage(number, strip);
  return blank;
}

}  // namespace

std::span<const CThemePicture> HierarchyViewPictureTable() { return Table(); }

int RegisterHierarchyViewPictures() {
  int blank = CThemePictures::Register(Table());
  const CThemePicture& twoWay = Table()[0];
  blank += RegisterInMode(twoWay, kTwoWayToolBarHot, QIcon::Active);
  blank += RegisterInMode(twoWay, kTwoWayToolBarDisabled, QIcon::Disabled);
  const CThemePicture& threeWay = Table()[1];
  blank += RegisterInMode(threeWay, kThreeWayToolBarHot, QIcon::Active);
  blank += RegisterInMode(threeWay, kThreeWayToolBarDisabled, QIcon::Disabled);
  const CThemePicture& merge = Table()[2];
  blank += RegisterInMode(merge, kMergeToolBarHot, QIcon::Active);
  blank += RegisterInMode(merge, kMergeToolBarDisabled, QIcon::Disabled);
  return blank;
}

void EnsureHierarchyViewPicture(int picture) {
  if (CResourceImages::Bitmap(picture).isNull()) (void)RegisterHierarchyViewPictures();
}
