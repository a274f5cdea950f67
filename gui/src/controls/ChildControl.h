#pragma once
// The creation step the framework's small child controls share.
//
// Thread safety: GUI thread only.

#include <QString>
#include <QWidget>

// Makes control a shown child of parent, named by its control id, with an
// empty rectangle until its owner lays it out.
inline void AttachChildControl(QWidget& control, QWidget& parent, int id) {
  control.setParent(&parent);
  control.setObjectName(QString::number(id));
  control.setGeometry(0, 0, 0, 0);
  control.show();
}
