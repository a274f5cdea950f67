#pragma once
// CFileMagViewManager: the magnification view of a comparison window. It
// shows one row in full in a framed box over each pane (one
// CFileMagViewDisplay per pane: first, base, second), all boxes with the
// same number of lines. A click on a placeholder in a box selects the
// missing characters in the pane they come from; any other click closes
// the view. The window owns the manager and attaches its panes.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <cstdint>

#include "client/textcompare/FileMagViewDisplay.h"
#include "client/textcompare/FileViewWindow.h"
#include "client/textcompare/model/FileDisplayEntry.h"
#include "platform/gui/ImageStrip.h"

class CFileViewControl;

class CFileMagViewManager {
 public:
  static constexpr int kIconSize = 16;

  // window is borrowed and outlives the manager.
  explicit CFileMagViewManager(CFileViewWindow* window);
  // Detaches the panes.
  virtual ~CFileMagViewManager();

  CFileMagViewManager(const CFileMagViewManager&) = delete;
  CFileMagViewManager& operator=(const CFileMagViewManager&) = delete;

  // The display of that pane takes the control, which points back to it;
  // returns the display.
  virtual CFileMagViewDisplay* AttachFirstControl(CFileViewControl* control);
  virtual CFileMagViewDisplay* AttachBaseControl(CFileViewControl* control);
  virtual CFileMagViewDisplay* AttachSecondControl(CFileViewControl* control);
  // Shows row in every attached pane; false when a display cannot break
  // its text (the view then stays hidden). The window repaints the panes.
  virtual bool Show(int32_t row);
  // False when not shown.
  virtual bool Hide();
  virtual void ComputeLineCount();
  virtual void ActivatePane(int32_t pane);
  virtual void SelectInPane(int32_t row, int32_t column, int32_t count);
  virtual void CloseView();

  // The display whose box holds the screen point, while shown; null
  // otherwise.
  [[nodiscard]] CFileMagViewDisplay* FindDisplayAtPoint(const QPoint& global);
  [[nodiscard]] bool IsPointInView(const QPoint& global) { return FindDisplayAtPoint(global) != nullptr; }
  // The placeholder of the magnified row under the screen point; null when
  // none.
  [[nodiscard]] CFileDisplayPlaceholderEntry* FindPlaceholderAtPoint(const QPoint& global, int32_t* row);
  // A click at a screen point, while shown.
  void OnClick(const QPoint& global);

  [[nodiscard]] bool IsShown() const { return m_shown != 0; }
  [[nodiscard]] int32_t Row() const { return m_row; }
  [[nodiscard]] int32_t LineCount() const { return m_lineCount; }
  [[nodiscard]] const CImageStrip& Icons() const { return m_icons; }
  [[nodiscard]] CFileMagViewDisplay& FirstDisplay() { return m_firstDisplay; }
  [[nodiscard]] CFileMagViewDisplay& BaseDisplay() { return m_baseDisplay; }
  [[nodiscard]] CFileMagViewDisplay& SecondDisplay() { return m_secondDisplay; }

 private:
  CFileMagViewDisplay* Attach(CFileMagViewDisplay& display, CFileViewControl* control);
  void ClearDisplays();

  CFileViewWindow* m_window;
  CFileMagViewDisplay m_firstDisplay{this};
  CFileMagViewDisplay m_baseDisplay{this};
  CFileMagViewDisplay m_secondDisplay{this};
  uint8_t m_shown = 0;
  int32_t m_row = -1;
  int32_t m_lineCount = 0;
  CImageStrip m_icons;
};
