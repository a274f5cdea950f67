/*
 * Maps a colour number to a fixed RGB value without asking the desktop or the palette, so the same
 * number gives the same colour everywhere. Unknown numbers give black.
 */
#include "platform/gui/SystemColours.h"

QColor CSystemColours::Get(int n) {
  switch (n) {
    case kColourWindow:
      return QColor(255, 255, 255);
    case kColourWindowText:
      return QColor(0, 0, 0);
    case kColourHighlight:
      return QColor(51, 153, 255);
    case kColourHighlightText:
      return QColor(255, 255, 255);
    case kColourButtonFace:
      return QColor(240, 240, 240);
    case kColourGrayText:
      return QColor(109, 109, 109);
    case kColourTipText:
      return QColor(0, 0, 0);
    case kColourTipBackground:
      return QColor(255, 255, 225);
    default:
      return QColor(0, 0, 0);
  }
}
