#pragma once
// What a window registered with the main frame implements to be closed
// when the connection to the server is lost: the dialog bases implement
// it. The frame posts the call, so it runs after the handler that noticed
// the loss, and skips a registered window that is not a close target.
//
// Thread safety: CloseDialog runs on the GUI thread.

class CDialogCloseTarget {
 public:
  virtual ~CDialogCloseTarget() = default;
  // Ends the dialog as its Cancel or Close button would.
  virtual void CloseDialog() = 0;
};
