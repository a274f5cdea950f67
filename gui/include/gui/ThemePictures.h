#pragma once
// Numbered pictures drawn from the icon theme "breeze" (Debian's
// breeze-icon-theme, read through Qt's SVG support). Each library keeps a
// table: a picture number, the size of its square cells, and for each cell
// the theme icon drawn there and the icon's size (centred in its cell). The
// rendered strip is registered with CResourceImages in memory, so that
// Bitmap(number), and with it LoadBitmapIntoImageList, LoadGroupGlyphs and
// SetCheckboxImages, answers it before any picture of a prefix. A cell
// without an icon name, or whose icon the theme lacks, is drawn by the
// library's drawer.
//
// Used by every program at start-up, before its windows are built.
//
// Thread safety: GUI thread only (the theme is Qt's application-wide one
// for the length of a call).

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <functional>
#include <span>
#include <vector>

struct CThemePictureCell {
  // The theme icon's name; null or empty: drawn by the drawer.
  const char* icon = nullptr;
  // The icon's size in pixels; 0 is the cell's size.
  int size = 0;
};

struct CThemePicture {
  int number = 0;
  // Width and height of each cell; the strip is cells.size() cells wide.
  int cellSize = 0;
  std::vector<CThemePictureCell> cells;
};

// Draws cell `cell` of picture `number` into rect of painter, for a cell no
// theme icon fits.
using ThemeCellDrawer = std::function<void(QPainter& painter, int number, int cell, const QRect& rect)>;

class CThemePictures {
 public:
  static constexpr const char* kThemeName = "breeze";

  // The strip of picture: each cell's icon centred in it, transparent
  // around; a cell the theme has no icon for is left to drawer (blank
  // without one). Null for a picture without cells or with a size below 1.
  [[nodiscard]] static QImage Render(const CThemePicture& picture, const ThemeCellDrawer& drawer = {});
  // Renders each picture of table and registers it under its number.
  // Returns the count of cells that stayed blank (0 when all were drawn).
  static int Register(std::span<const CThemePicture> table, const ThemeCellDrawer& drawer = {});

  // Theme icon name at size x size; null when the theme has no such icon.
  [[nodiscard]] static QImage RenderIcon(const QString& name, int size);
  // An icon of the theme icon name with one image of each size; null when
  // the theme has no such icon.
  [[nodiscard]] static QIcon Icon(const QString& name, std::span<const int> sizes);

  // True when no pixel of image rect is visible (all transparent).
  [[nodiscard]] static bool IsBlank(const QImage& image, const QRect& rect);
  // True when Qt reads SVG images (the theme's icons are SVG files).
  [[nodiscard]] static bool SvgSupported();
};
