#pragma once
// The pictures of the change-set views, drawn from the icon theme: the
// change-set tree's strip 2018 (15 cells of 16 px: database, open database,
// category, open category, add tree, add project twice, add file, delete,
// rename, check-in, change set, merge, database sub-entry, associated
// change set). RegisterHistoryPictures renders them once.
//
// Thread safety: GUI thread only.

#include <span>

#include "gui/ThemePictures.h"

inline constexpr int kPictureChangeSetTree = 2018;
inline constexpr int kChangeSetTreeCells = 15;

// The table RegisterHistoryPictures renders.
[[nodiscard]] std::span<const CThemePicture> HistoryPictureTable();

// Renders and registers the views' pictures (once; later calls do nothing).
// Returns the count of cells neither a theme icon nor the drawing filled.
int RegisterHistoryPictures();

// Renders and registers toolbar strips given in threes (normal, hot,
// disabled: the hot and disabled strips are the normal icons in QIcon's
// active and disabled modes). Returns the count of blank cells.
int RegisterToolBarStrips(std::span<const CThemePicture> table);
