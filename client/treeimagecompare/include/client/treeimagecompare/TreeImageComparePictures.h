#pragma once
// The numbered pictures of the project-tree and image comparison views,
// drawn from the icon theme: picture 2064, the ten 16-px cells of the tree
// comparison pane (plus and minus boxes, folders, documents and the local
// file states). The plus and minus boxes fit no theme icon and are drawn
// here. A program registers them at start-up; a pane registers them when
// it finds picture 2064 missing. The image pane's selection cursor, 3369
// (an arrow with a small rectangle), fits no theme icon and is drawn here.
//
// Thread safety: GUI thread only.

#include <span>

#include "gui/ThemePictures.h"

// The table, one entry per picture.
[[nodiscard]] std::span<const CThemePicture> TreeImageComparePictureTable();
// Draws the cells of the table that no theme icon fits.
void DrawTreeImageCompareCell(QPainter& painter, int number, int cell, const QRect& rect);
// Registers every picture of the table; the count of cells left blank.
int RegisterTreeImageComparePictures();
// Registers picture 3369, the selection cursor, with its hot spot (5, 6).
void RegisterImageSelectionCursor();
