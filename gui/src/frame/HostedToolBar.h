#pragma once
// The command table, image strips and toolbar a control or dialog hosts;
// both bases keep one and lay the toolbar out themselves.
//
// Thread safety: GUI thread only.

#include <QMetaObject>
#include <QPointer>
#include <QSize>
#include <functional>
#include <memory>

#include "platform/gui/CommandToolBar.h"
#include "platform/gui/ImageStrip.h"

class CApplicationMainFrame;
class CCommandTable;
class QWidget;

class CHostedToolBar {
 public:
  explicit CHostedToolBar(QWidget& host);
  ~CHostedToolBar();

  // A new command table attached to the host, replacing the old one and
  // its toolbar; onIdle (the table's UpdateAll when empty) runs when input
  // goes idle.
  void CreateCommandTarget(std::function<void()> onIdle = {});
  [[nodiscard]] CCommandTable* Table() const { return m_table.get(); }
  // False without a table or when a picture is missing.
  bool LoadImages(int normal, int hot, int disabled, int iconSize);
  // Builds toolbar toolBarId of the table (made when missing) with its
  // images; false without a frame or for a toolbar not registered.
  bool Create(CApplicationMainFrame* frame, int titleId, int toolBarId, int normal, int hot, int disabled,
              int iconSize);
  [[nodiscard]] CCommandToolBar* ToolBar() const { return m_toolBar.data(); }
  // The shown toolbar; null when missing or hidden.
  [[nodiscard]] CCommandToolBar* ShownToolBar() const;
  bool SetButtonCaption(int command);
  [[nodiscard]] const CImageStrip& Normal() const { return m_normal; }
  [[nodiscard]] const CImageStrip& Hot() const { return m_hot; }
  [[nodiscard]] const CImageStrip& Disabled() const { return m_disabled; }

 private:
  QWidget& m_host;
  std::unique_ptr<CCommandTable> m_table;
  QPointer<CCommandToolBar> m_toolBar;
  CImageStrip m_normal;
  CImageStrip m_hot;
  CImageStrip m_disabled;
  QMetaObject::Connection m_idle;
};
