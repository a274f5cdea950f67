#pragma once
// The image model's exchange with the toolkit and the clipboard, which the
// engines leave out because they have no toolkit: a CCoreImage becomes a
// QImage of Format_ARGB32 (the same 0xAARRGGBB values, rows top-down) and
// back, and goes to and from the clipboard. The image windows copy
// selections and paste through these.
//
// Thread safety: the conversions on any thread; the clipboard on the GUI
// thread only.

#include <QImage>

class CCoreImage;

// A new Format_ARGB32 image of the pixels, owned by the caller; a null
// image for an empty image.
[[nodiscard]] QImage CreateBitmapHandle(const CCoreImage& image);
// Replaces image by bitmap's pixels. Alpha is kept only from a format with
// an alpha channel; other pixels are opaque. False, image unchanged, for a
// null bitmap or a size the image model refuses.
[[nodiscard]] bool LoadFromBitmapHandle(CCoreImage& image, const QImage& bitmap);
// Puts the pixels on the clipboard; false for an empty image.
[[nodiscard]] bool CopyToClipboard(const CCoreImage& image);
// Replaces image by the clipboard's image. False, image unchanged, when the
// clipboard holds none or one of a size that no decoder would accept
// (IsDecodableImageSize), which is refused before it is converted.
[[nodiscard]] bool PasteFromClipboard(CCoreImage& image);
