#pragma once
// The numbered pictures of the project-tree and image comparison views,
// drawn from the icon theme: picture 2064, the ten 16-px cells of the tree
// comparison pane (plus and minus boxes, folders, documents and the local
// file states), the image windows' toolbars, icon and slider thumb. The
// plus and minus boxes and the thumb fit no theme icon and are drawn
// here. A program registers them at start-up; a pane or window registers
// them when it finds its picture missing. The image pane's selection cursor, 3369
// (an arrow with a small rectangle), fits no theme icon and is drawn here.
//
// Thread safety: GUI thread only.

#include <span>

#include "gui/ThemePictures.h"

// The image windows' toolbar strips (normal, then hot and disabled at + 1
// and + 2): three-way, with a calling pane, without one.
inline constexpr int kImageToolBarThreeWayNormal = 2075;
inline constexpr int kImageToolBarWithPaneNormal = 2078;
inline constexpr int kImageToolBarNormal = 2081;
// The image merge window's toolbar strips.
inline constexpr int kImageToolBarMergeNormal = 2089;
// The image editor's panel: the tool buttons (20 cells of 20 px, normal
// and selected per tool), the brush sizes (10 cells, drawn here), the
// sample frame (24 px, drawn), the swap button (16 px) and the transparent
// picture (20 px, a checkerboard drawn here).
inline constexpr int kImageBrushSizes = 2084;
inline constexpr int kImageToolButtons = 2085;
inline constexpr int kImageSampleFrame = 2086;
inline constexpr int kImageSwapButton = 2087;
inline constexpr int kImageTransparentPicture = 2088;
// The image merge window's splitter cursor (an up-down arrow, drawn here).
inline constexpr int kImageMergeSplitterCursor = 3467;
// The transparency slider's thumb: normal and hot, 16 px, drawn here.
inline constexpr int kImageSliderThumb = 2112;
inline constexpr int kImageWindowIcon = 5003;

// The table, one entry per picture.
[[nodiscard]] std::span<const CThemePicture> TreeImageComparePictureTable();
// Draws the cells of the table that no theme icon fits.
void DrawTreeImageCompareCell(QPainter& painter, int number, int cell, const QRect& rect);
// Registers every picture of the table; the count of cells left blank.
int RegisterTreeImageComparePictures();
// Registers picture 3369, the selection cursor, with its hot spot (5, 6).
void RegisterImageSelectionCursor();
