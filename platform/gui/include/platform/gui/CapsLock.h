#pragma once
// Whether caps lock is on, as far as the program can tell: Qt does not say,
// so it is inferred from the letters typed into the program's windows. A
// letter typed upper-case without Shift, or lower-case with it, says on;
// the reverse says off; other keys say nothing. Before any letter: off.
// The log-in dialogs use it for the longer wrong-password message.
//
// Thread safety: GUI thread only.

class QKeyEvent;

// Watches every key press of the application; calling it again does
// nothing more. REQUIRES: the application object exists.
void StartCapsLockWatch();
// What the key presses seen so far say.
[[nodiscard]] bool IsCapsLockOn();
// Takes one key press into account (the watch calls it for each).
void NoteKeyForCapsLock(const QKeyEvent& event);
