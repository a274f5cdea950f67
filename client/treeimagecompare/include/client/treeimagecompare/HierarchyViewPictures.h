#pragma once
// The toolbar pictures of the project-tree comparison windows, drawn from
// the icon theme: toolbar 7019 of the two-way window in three 20-px strips,
// 2071 normal, 2072 hot and 2073 disabled, and toolbar 7018 of the
// three-way window in 2068, 2069 and 2070, toolbar 7017 of the merge
// window in 2065, 2066 and 2067, the hot and disabled cells the
// same icons in QIcon's active and disabled modes. A window registers them
// when it finds them missing.
//
// Thread safety: GUI thread only.

#include <span>

#include "gui/ThemePictures.h"

inline constexpr int kMergeToolBarNormal = 2065;
inline constexpr int kMergeToolBarHot = 2066;
inline constexpr int kMergeToolBarDisabled = 2067;
inline constexpr int kThreeWayToolBarNormal = 2068;
inline constexpr int kThreeWayToolBarHot = 2069;
inline constexpr int kThreeWayToolBarDisabled = 2070;
inline constexpr int kTwoWayToolBarNormal = 2071;
inline constexpr int kTwoWayToolBarHot = 2072;
inline constexpr int kTwoWayToolBarDisabled = 2073;

// The normal strips' table (the hot and disabled strips have their cells).
[[nodiscard]] std::span<const CThemePicture> HierarchyViewPictureTable();
// Registers the three strips; the count of cells left blank in them.
int RegisterHierarchyViewPictures();
// RegisterHierarchyViewPictures when picture is missing.
void EnsureHierarchyViewPicture(int picture);
