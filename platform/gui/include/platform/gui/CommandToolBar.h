#pragma once
// A fixed toolbar of a command table's actions, built from a toolbar
// resource and three image strips (normal, hot, disabled): the i-th button
// takes image i of each strip. It sits at the top or the left of its main
// window and neither floats, docks elsewhere nor shows a handle. Its state
// (side and visibility) is kept as a short text of our own; in a host that
// is no main window the side is the bar's orientation (vertical: left).
//
// Thread safety: GUI thread only.

#include <QSize>
#include <QString>
#include <QToolBar>

#include "platform/gui/ImageStrip.h"

class CCommandTable;
class QMainWindow;

class CCommandToolBar : public QToolBar {
  Q_OBJECT

 public:
  // Builds toolbar number of the resources into host: added at the top of
  // a QMainWindow, else a child of host for its layout. Null when the
  // toolbar is not registered.
  [[nodiscard]] static CCommandToolBar* Build(QWidget* host, CCommandTable& table, int toolBarNumber,
                                              const CImageStrip& normal, const CImageStrip& hot,
                                              const CImageStrip& disabled, QSize iconSize = QSize(16, 16));

  // Shows command id's caption beside its icon.
  void SetCaptionStyle(int id);

  // "side=top visible=1" and the like.
  [[nodiscard]] QString SaveState() const;
  // Restores a text SaveState gave; false, changing nothing, for one that
  // does not parse.
  bool RestoreState(const QString& text);

 private:
  CCommandToolBar(QWidget* parent, CCommandTable& table);

  CCommandTable& m_table;
};
