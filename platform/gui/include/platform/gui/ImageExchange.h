#pragma once
// Images between the client's image model (one 0xAARRGGBB value per pixel,
// rows stored bottom-up) and Qt (rows top-down), and through the clipboard.
//
// Thread safety: the conversions on any thread; the clipboard on the GUI
// thread only.

#include <QImage>
#include <cstdint>
#include <vector>

// A Format_ARGB32 image of the pixels; a null image when the sizes are not
// positive or pixels holds fewer than width * height values.
[[nodiscard]] QImage ImageFromBottomUpArgb(const std::vector<uint32_t>& pixels, int width, int height);

// The pixels of any image, converted to ARGB32 first, rows bottom-up. False
// for a null image; the outputs are cleared and 0 then.
[[nodiscard]] bool BottomUpArgbFromImage(const QImage& image, std::vector<uint32_t>* pixels, int* width, int* height);

// False when the image is null.
[[nodiscard]] bool CopyImageToClipboard(const QImage& image);
// The clipboard's image in ARGB32; null when it holds none, or when
// acceptSize is given and refuses its width and height, which it is asked
// before the image is converted.
[[nodiscard]] QImage PasteImageFromClipboard(bool (*acceptSize)(int64_t width, int64_t height) = nullptr);
