#pragma once
// CSystemViewNotLoggedInDisplay: the panel over the empty system tree that
// tells the administrator what to do next: log in, start the local
// servers, or place them into service or set up the network first, each
// step beside the picture of its command. It reads the frame's last
// snapshot of this computer's servers and whether the central server is
// available.
//
// Thread safety: GUI thread only.

#include <QFont>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "gui/OffScreenDeviceContext.h"
#include "platform/gui/ImageStrip.h"
#include "platform/gui/PixelRect.h"

class CMainFrame;

// A line of the panel with its picture (-1: indented, no picture).
struct CSystemViewImageLocationEntry {
  int32_t line = 0;
  int32_t image = -1;
};

class CSystemViewNotLoggedInDisplay : public QWidget {
 public:
  static constexpr int kControlId = 65535;
  static constexpr int kImageIndent = 25;
  static constexpr int kLineIndent = 10;
  static constexpr int kLineGap = 8;
  static constexpr int kTitleGap = 16;
  static constexpr int kImageRaise = 3;
  static constexpr int kImageSize = 20;
  static constexpr int kMaxLineHeight = 16;

  explicit CSystemViewNotLoggedInDisplay(CMainFrame* owner, QWidget* parent = nullptr);
  ~CSystemViewNotLoggedInDisplay() override;

  // The lines for the owner's state; nothing without an owner.
  void BuildLines();
  [[nodiscard]] const std::vector<QString>& GetLines() const { return m_lines; }
  [[nodiscard]] const std::vector<CSystemViewImageLocationEntry>& GetImageMap() const { return m_images; }
  // The picture of line, -1 for none, -2 for a line without an entry.
  [[nodiscard]] int32_t ImageOfLine(int32_t line) const;
  // The text block as last painted (client coordinates).
  [[nodiscard]] const CPixelRect& GetTextRect() const { return m_textRect; }
  [[nodiscard]] const QFont& GetFont() const { return m_font; }
  // The top of each line as last painted.
  [[nodiscard]] const std::vector<int>& GetLineTops() const { return m_lineTops; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Paint(QPainter& painter);

  CMainFrame* m_owner;
  std::vector<QString> m_lines;
  std::vector<CSystemViewImageLocationEntry> m_images;
  CImageStrip m_imageList;
  QFont m_font;
  COffScreenDeviceContext m_offScreen;
  CPixelRect m_textRect;
  std::vector<int> m_lineTops;
  QColor m_background;
};
