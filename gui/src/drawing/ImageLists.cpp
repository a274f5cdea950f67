/*
 * Fills image strips from numbered bitmap resources, either replacing a strip with a new one or
 * adding to a strip that already has an image width. A failed load leaves the strip as it was.
 */
#include "gui/ImageLists.h"

#include "platform/gui/ResourceImages.h"

bool LoadBitmapIntoImageList(int number, CImageStrip& list, int imageWidth) {
  if (imageWidth < 1) {
    return false;
  }
  const QImage bitmap = CResourceImages::Bitmap(number);
  if (bitmap.isNull()) {
    return false;
  }
  list = CImageStrip(bitmap, imageWidth);
  return true;
}

bool AddBitmapToImageList(int number, CImageStrip& list) {
  if (list.ImageWidth() < 1) {
    return false;
  }
  const QImage bitmap = CResourceImages::Bitmap(number);
  if (bitmap.isNull()) {
    return false;
  }
  list.Add(bitmap);
  return true;
}
