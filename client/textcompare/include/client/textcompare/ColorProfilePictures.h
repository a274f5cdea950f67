#pragma once
// The pictures of the colour profile dialogs, drawn from the icon theme:
// the management toolbar's strips 2039 (normal), 2040 (hot) and 2041
// (disabled), one 16-px cell per button of toolbar 7010 (Add, Edit, Copy,
// Delete, Help); 2038, the image of every profile row; the colour buttons'
// 2034 (normal), 2033 (pressed and focused), 2032 (disabled) and the font
// buttons' 2037, 2036, 2035. A hot or pressed strip is the icons in the
// active mode, a disabled one in the disabled mode.
//
// Thread safety: GUI thread only.

#include <span>

#include "gui/ThemePictures.h"

inline constexpr int kProfileToolBarNormal = 2039;
inline constexpr int kProfileToolBarHot = 2040;
inline constexpr int kProfileToolBarDisabled = 2041;
inline constexpr int kProfileRowImages = 2038;
inline constexpr int kColourButtonNormal = 2034;
inline constexpr int kColourButtonPressed = 2033;
inline constexpr int kColourButtonDisabled = 2032;
inline constexpr int kFontButtonNormal = 2037;
inline constexpr int kFontButtonPressed = 2036;
inline constexpr int kFontButtonDisabled = 2035;

// Every picture above, each with its cells (the mode strips repeat the
// icons of their normal strip).
[[nodiscard]] std::span<const CThemePicture> ColorProfilePictureTable();
// Renders and registers them all; the count of cells left blank.
int RegisterColorProfilePictures();
// Registers them when the toolbar's normal strip is missing.
void EnsureColorProfilePictures();
