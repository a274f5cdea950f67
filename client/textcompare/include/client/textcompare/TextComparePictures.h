#pragma once
// The numbered pictures of the text comparison views, drawn from the icon
// theme: picture 2063 (cell 0, the hidden-block marker's icon, drawn 16 x
// 12 in the pane) and picture 2093 (cell 0, the magnifier's continuation
// mark, 16 x 16) and the toolbar strips of the comparison windows. A program registers them at start-up; a pane registers
// them when it finds them missing.
//
// Thread safety: GUI thread only.

#include <span>

#include "gui/ThemePictures.h"

inline constexpr int kHiddenBlockPicture = 2063;
inline constexpr int kContinuationPicture = 2093;
// The comparison window's toolbar strips (normal; hot and disabled follow),
// one 20 px cell per button: 2045 with the next and previous file buttons,
// 2048 without.
inline constexpr int kToolBarWithFilesNormal = 2045;
inline constexpr int kToolBarNormal = 2048;
// The three-way window's toolbar strip (normal; hot and disabled follow).
inline constexpr int kThreeWayToolBarNormal = 2042;
// The block comparison window's toolbar strip (normal; hot and disabled
// follow).
inline constexpr int kBlockToolBarNormal = 2006;
// The text comparison windows' icon.
inline constexpr int kTextComparisonIcon = 5001;
// The merge editor's contribution markers, 16 px: the left (source) and the
// right (target) strip, cells 0 added, 1 added and edited, 2 changed, 3
// changed and edited, 4 deleted, 5 deleted in conflict and edited.
inline constexpr int kMergeMarkersLeft = 2051;
inline constexpr int kMergeMarkersRight = 2052;
// The text merge window's toolbar strip (normal; hot and disabled follow).
inline constexpr int kMergeToolBarNormal = 2054;
// The drag cursor of the text merge window's splitter, 32 x 32, its hot
// spot at its centre.
inline constexpr int kSplitterCursor = 3467;

// The table, one entry per picture.
[[nodiscard]] std::span<const CThemePicture> TextComparePictureTable();
// Registers every picture of the table; the count of cells left blank.
int RegisterTextComparePictures();
// Registers the table when picture is not there yet.
void EnsureTextComparePicture(int picture);
// Draws and registers the splitter's cursor when it is not there yet.
void EnsureSplitterCursor();
