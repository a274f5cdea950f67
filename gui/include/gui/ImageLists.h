#pragma once
// Image lists from the programs' numbered pictures (CResourceImages): a
// strip picture cut into images of one width, the strip's height counting.
// Used by trees, buttons and the slider for their images.
//
// Thread safety: any thread once the picture prefixes are registered.

#include "platform/gui/ImageStrip.h"

// Replaces list with the images of picture number, imageWidth wide. False,
// list unchanged, when the picture is missing or imageWidth is below 1.
bool LoadBitmapIntoImageList(int number, CImageStrip& list, int imageWidth);

// Appends the images of picture number, cut at the list's image width.
// False, list unchanged, when the picture is missing or the list was never
// loaded (no image width).
bool AddBitmapToImageList(int number, CImageStrip& list);
