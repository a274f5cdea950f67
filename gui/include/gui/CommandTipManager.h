#pragma once
// The tips of command buttons: when the pointer rests 900 ms on a button
// of a command table's action inside the root window (or a window it
// owns), a CTooltipWindow shows below the pointer with the command's
// caption, without '&', and then its description wrapped to 180 px.
// Leaving or pressing the button hides it. Qt's own tips of those buttons
// are swallowed. It watches the application's events, so buttons made
// later (toolbars built afterwards, the ribbon's pop-up page) are served
// too.
//
// Thread safety: GUI thread only.

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/gui/GuiTimer.h"

class CCommandTable;
class CTooltipWindow;
class QFont;
class QWidget;

class CCommandTipManager : public QObject {
  Q_OBJECT

 public:
  static constexpr uint32_t kDelayMs = 900;
  static constexpr int kMaxLineWidth = 180;
  static constexpr int kMargin = 2;

  // REQUIRES: root outlives the manager. A table destroyed first leaves
  // the manager without buttons.
  CCommandTipManager(CCommandTable& table, QWidget& root);
  ~CCommandTipManager() override;

  // The caption and the description of command id wrapped to kMaxLineWidth
  // in font; empty for a command not in the table.
  [[nodiscard]] QStringList TipLines(int id, const QFont& font) const;
  // Words of text on lines no wider than maxWidth in font; a word wider
  // than that stands on a line of its own, cut at the widest prefix.
  [[nodiscard]] static QStringList WrapText(const QString& text, const QFont& font, int maxWidth);

  // The table whose buttons get tips; null once it was destroyed.
  [[nodiscard]] CCommandTable* Table() const;

  // The tip window; null until a tip was shown.
  [[nodiscard]] CTooltipWindow* Tip() const;
  // The button the pointer rests on; null when none.
  [[nodiscard]] QAbstractButton* HotButton() const { return m_hot; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The command id of a button of the table inside the root; 0 else.
  [[nodiscard]] int CommandOf(QObject* object) const;
  void Hover(QAbstractButton* button);
  void Hide();
  void ShowTip();

  QPointer<CCommandTable> m_table;
  QWidget& m_root;
  QPointer<QAbstractButton> m_hot;
  // The same button for comparing with an event's target: a button being
  // destroyed is no longer a QAbstractButton, and m_hot may not cast it.
  QPointer<QObject> m_hotObject;
  std::unique_ptr<CTooltipWindow> m_tip;
  CGuiTimer m_timer;
};
