#pragma once
// A window that one of the frame's commands runs modally (the colour
// profiles of command 6050 among them), built by the window factory's
// owner, which keeps what the window works on. The frame borrows it.
//
// Thread safety: GUI thread only.

class CMainFrame;

class CClientCommandDialog {
 public:
  virtual ~CClientCommandDialog() = default;

  // Runs the window modally over frame, which owns its messages and help;
  // the dialog's result.
  virtual int Run(CMainFrame& frame) = 0;
};
