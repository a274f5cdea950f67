#pragma once
// The toolbar pictures of the project-tree comparison windows, drawn from
// the icon theme: toolbar 7019 of the two-way window in three 20-px strips,
// 2071 normal, 2072 hot and 2073 disabled, the hot and disabled cells the
// same icons in QIcon's active and disabled modes. A window registers them
// when it finds them missing.
//
// Thread safety: GUI thread only.

#include <span>

#include "gui/ThemePictures.h"

inline constexpr int kTwoWayToolBarNormal = 2071;
inline constexpr int kTwoWayToolBarHot = 2072;
inline constexpr int kTwoWayToolBarDisabled = 2073;

// The normal strip's table (the hot and disabled strips have its cells).
[[nodiscard]] std::span<const CThemePicture> HierarchyViewPictureTable();
// Registers the three strips; the count of cells left blank in them.
int RegisterHierarchyViewPictures();
// RegisterHierarchyViewPictures when picture is missing.
void EnsureHierarchyViewPicture(int picture);
