#pragma once
// The programs' one fixed look: no desktop theme, fonts or colours, the
// Fusion style, the silver palette and the dialog face. Every graphical
// program's main and the GUI tests' main take both steps.
//
// Thread safety: the main thread, at start-up, before any window exists.

class CApplicationLook {
 public:
  // Before the application object is made: desktop settings are ignored.
  static void BeforeApplication();
  // Right after the application object is made: style, palette, font, and
  // the C library's numeric and time forms set back to "C", which the
  // application object's constructor changed to the user's locale.
  // REQUIRES: a QApplication exists.
  static void Apply();
};
