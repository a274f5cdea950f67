#pragma once
// The system colours the windows ask for by number, fixed to the programs'
// one silver look whatever the desktop says.
//
// Thread safety: any thread.

#include <QColor>

inline constexpr int kColourWindow = 5;
inline constexpr int kColourWindowText = 8;
inline constexpr int kColourHighlight = 13;
inline constexpr int kColourHighlightText = 14;
inline constexpr int kColourButtonFace = 15;
inline constexpr int kColourGrayText = 17;
inline constexpr int kColourTipText = 23;
inline constexpr int kColourTipBackground = 24;

class CSystemColours {
 public:
  // The colour of system colour number n; black for a number not listed.
  [[nodiscard]] static QColor Get(int n);
};
