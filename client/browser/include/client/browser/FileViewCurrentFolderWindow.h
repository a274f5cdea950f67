#pragma once
// CFileViewCurrentFolderWindow: the 25-px band over the file view's list
// that names the shown project's working folder. It paints into an
// off-screen image one pixel row at a time, from the top colour towards
// the bottom colour by integer steps, the last two rows a light and a dark
// line, then the text at (5, 5) in the dialog face at height 12.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "gui/OffScreenDeviceContext.h"

class CFileViewCurrentFolderWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kControlId = 1230;
  static constexpr int kHeight = 25;

  explicit CFileViewCurrentFolderWindow(QWidget* owner);
  ~CFileViewCurrentFolderWindow() override;

  // Sets the text and repaints at once.
  void SetText(const QString& text);
  [[nodiscard]] const QString& GetText() const { return m_text; }
  // The colour of row of a band height pixels high (the fill, without the
  // text).
  [[nodiscard]] static QColor RowColour(int row, int height);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_text;
  QFont m_font;
  COffScreenDeviceContext m_offScreen;
};
