/*
 * Shows a tip window for tool buttons whose default action is a command of one table, in place of
 * Qt's own tool tips. An event filter on the application watches for the pointer entering such a
 * button; Hover then records the button and starts a one-shot timer, whose callback ShowTip fills
 * the window and places it below the pointer. Leaving, pressing or hiding that button cancels both
 * the wait and the tip. The hovered button is kept in two members that are set and cleared
 * together. The window is made for the first tip and then reused.
 */
#include "gui/CommandTipManager.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QToolButton>

#include "gui/GuiText.h"
#include "gui/TooltipWindow.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

// How far below the pointer the tip's top edge lies: below the cursor.
constexpr int kBelowPointer = 20;

// The command tip: the tool-tip window with narrow margins.
class CCommandTipWindow final : public CTooltipWindow {
 public:
  // The margin is counted on both sides of the text, so it must be the same value that TextLeft
  // returns.
  [[nodiscard]] int GetTipWidth(int widestLineWidth) const override {
    return widestLineWidth + 2 * CCommandTipManager::kMargin;
  }

 protected:
  [[nodiscard]] int TextLeft() const override { return CCommandTipManager::kMargin; }
};

// True when widget lies inside root, through parents and the windows they
// own (pop-ups have their opener as parent).
bool LiesInside(const QWidget* widget, const QWidget* root) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (w == root) {
      return true;
    }
  }
  return false;
}

}  // namespace

CCommandTipManager::CCommandTipManager(CCommandTable& table, QWidget& root)
    : m_table(&table), m_root(root), m_timer(this, [this] { ShowTip(); }) {
  qApp->installEventFilter(this);
}

CCommandTipManager::~CCommandTipManager() {
  // The timer's callback uses this object, so it is stopped before the members go. qApp is null if
  // the application object has already been destroyed.
  m_timer.Disable();
  if (qApp != nullptr) {
    qApp->removeEventFilter(this);
  }
}

CTooltipWindow* CCommandTipManager::Tip() const { return m_tip.get(); }

CCommandTable* CCommandTipManager::Table() const { return m_table.data(); }

// Returns the command id, or 0 for an object that gets no tip. A null object also gives 0, because
// qobject_cast passes null through, and ShowTip relies on that when no button is hot.
int CCommandTipManager::CommandOf(QObject* object) const {
  auto* button = qobject_cast<QToolButton*>(object);
  if (button == nullptr || button->defaultAction() == nullptr || !LiesInside(button, &m_root)) {
    return 0;
  }
  const QAction* action = button->defaultAction();
  // Another table's action of the same id is that table's tip; a stand-in
  // (the quick-access bar's) belongs to the table that has its id.
  const auto* owner = qobject_cast<const CCommandTable*>(action->parent());
  if (m_table == nullptr || (owner != nullptr && owner != m_table)) {
    return 0;
  }
  const int id = CommandIdOf(action);
  return id != 0 && m_table->Contains(id) ? id : 0;
}

bool CCommandTipManager::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip:
      // Returning true swallows the event, so Qt does not show its own tip beside this one. The
      // other events are passed on, and the button keeps working as usual.
      return CommandOf(watched) != 0;
    case QEvent::Enter:
      if (CommandOf(watched) != 0) {
        // The cast holds because a non-zero CommandOf has proved the object to be a QToolButton.
        Hover(static_cast<QAbstractButton*>(watched));
      }
      break;
    case QEvent::MouseMove:
      // The pointer must rest: a move over the button before the tip shows
      // starts the wait again.
      if (watched == m_hotObject && (m_tip == nullptr || !m_tip->IsShown())) {
        m_timer.SingleShot(kDelayMs);
      }
      break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Hide:
      if (watched == m_hotObject) {
        Hide();
      }
      break;
    default:
      break;
  }
  return false;
}

void CCommandTipManager::Hover(QAbstractButton* button) {
  // Clears the previous button's tip and wait first, so a late timer cannot show a tip for the old
  // button.
  Hide();
  m_hot = button;
  m_hotObject = button;
  m_timer.SingleShot(kDelayMs);
}

void CCommandTipManager::Hide() {
  m_timer.Disable();
  m_hot = nullptr;
  m_hotObject = nullptr;
  if (m_tip != nullptr) {
    m_tip->Show(false);
  }
}

// Fills each line with as many words as fit and cuts a word that is too wide by itself. Runs of
// blanks shrink to one and empty paragraphs give no line. With room for four equal-width
// characters, "ab cdefghij" becomes "ab", "cdef" and "ghij".
QStringList CCommandTipManager::WrapText(const QString& text, const QFont& font, int maxWidth) {
  const QFontMetrics metrics(font);
  QStringList lines;
  for (const QString& paragraph : text.split('\n')) {
    QString line;
    for (QString word : paragraph.split(' ', Qt::SkipEmptyParts)) {
      const QString joined = line.isEmpty() ? word : line + ' ' + word;
      if (metrics.horizontalAdvance(joined) <= maxWidth) {
        line = joined;
        continue;
      }
      if (!line.isEmpty()) {
        lines.push_back(line);
      }
      while (word.size() > 1 && metrics.horizontalAdvance(word) > maxWidth) {
        // The cut stays at one character or more, so each pass shortens the word and the loop ends
        // even if a single character is wider than maxWidth.
        qsizetype cut = word.size() - 1;
        while (cut > 1 && metrics.horizontalAdvance(word.left(cut)) > maxWidth) {
          --cut;
        }
        lines.push_back(word.left(cut));
        word = word.mid(cut);
      }
      line = word;
    }
    if (!line.isEmpty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

QStringList CCommandTipManager::TipLines(int id, const QFont& font) const {
  const QAction* action = m_table != nullptr ? m_table->Action(id) : nullptr;
  if (action == nullptr) {
    return {};
  }
  const QString caption = QString(action->iconText()).remove('&');
  QStringList lines;
  lines.push_back(caption);
  // Without a description the table's tool-tip is the caption itself.
  const QString description = action->toolTip();
  if (description != caption) {
    lines += WrapText(description, font, kMaxLineWidth);
  }
  return lines;
}

void CCommandTipManager::ShowTip() {
  // Asked again because the button's action or parent may have changed during the wait.
  const int id = CommandOf(m_hot);
  if (id == 0) {
    return;
  }
  if (m_tip == nullptr) {
    m_tip = std::make_unique<CCommandTipWindow>();
    m_tip->SetOwner(&m_root);
    m_tip->Create();
  }
  m_tip->ClearText();
  // The lines are measured in the tip's own font, so the window has to exist before the text is
  // wrapped.
  for (const QString& line : TipLines(id, m_tip->TipFont())) {
    m_tip->AddText(FromQString(line, true));
  }
  const QPoint pointer = GuiEnvironment().Cursor().Pos();
  m_tip->ShowAt(QPoint(pointer.x(), pointer.y() + kBelowPointer));
}
