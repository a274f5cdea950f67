/*
 * Binds integer command ids to a handler, a rule and one QAction each, and runs them through
 * Execute, whether the call comes from the action, a key or a posted request. Execute asks StateOf
 * first. UpdateAll applies the same test to the actions after a command, at idle, when a request
 * completes and when a watched menu is about to open. While a request runs, commands outside
 * m_allowedWhileBusy count as disabled. A static map from widgets to tables lets FindCommandTable
 * climb from a widget to the nearest table.
 */
#include "platform/gui/CommandTable.h"

#include <QAction>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "platform/StringTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiIdle.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"

namespace {

// Shared by all tables, with one table per widget. The pointers are not owned: a dying widget and
// a dying table each take their entries out.
QHash<const QWidget*, CCommandTable*>& Attachments() {
  static QHash<const QWidget*, CCommandTable*> attachments;
  return attachments;
}

bool IsBusy() { return GuiEnvironment().Requests().IsBusy(); }

}  // namespace

CCommandTable::CCommandTable(QObject* parent) : QObject(parent) {
  AssertGuiThread();
  connect(&GuiEnvironment().Requests(), &CRequestRunner::completed, this, &CCommandTable::UpdateAll);
  connect(&CGuiIdle::Instance(), &CGuiIdle::idle, this, &CCommandTable::UpdateAll);
}

CCommandTable::~CCommandTable() {
  for (QWidget* widget : m_attached) {
    Attachments().remove(widget);
  }
}

// A second Add for the same id replaces handler, rule, texts and icon but keeps the QAction, so
// menus and tool bars that hold it stay valid. With a textId of 0 the caption and tip are empty.
QAction* CCommandTable::Add(int id, Handler handler, Rule rule, int textId, const QIcon& icon,
                            const QString& shortcutText) {
  Command& command = m_commands[id];
  command.handler = std::move(handler);
  command.rule = std::move(rule);
  if (command.action == nullptr) {
    command.action = new QAction(this);
    command.action->setData(id);
    connect(command.action, &QAction::triggered, this, [this, id] { Execute(id); });
  }
  QString caption;
  QString tip;
  if (textId != 0) {
    char buffer[1024];
    const size_t length = PlatformLoadString(nullptr, textId, buffer, sizeof(buffer));
    const QString text = QString::fromUtf8(buffer, static_cast<qsizetype>(length));
    // The first line feed splits the text: "&Open\nOpen a file" gives the caption "&Open" and the
    // tip "Open a file". Without one, the tip is the caption without its ampersands.
    const qsizetype lineFeed = text.indexOf('\n');
    caption = lineFeed < 0 ? text : text.left(lineFeed);
    tip = lineFeed < 0 ? QString() : text.mid(lineFeed + 1);
  }
  command.action->setIconText(caption);
  // The part after the tab is only displayed. The action gets no shortcut of its own; key presses
  // reach the command through HandleKey.
  command.action->setText(shortcutText.isEmpty() ? caption : caption + "\t" + shortcutText);
  command.action->setToolTip(tip.isEmpty() ? QString(caption).remove('&') : tip);
  command.action->setIcon(icon);
  return command.action;
}

QAction* CCommandTable::Action(int id) const {
  const auto found = m_commands.find(id);
  return found == m_commands.end() ? nullptr : found->second.action;
}

std::vector<int> CCommandTable::Ids() const {
  std::vector<int> ids;
  for (const auto& [id, command] : m_commands) {
    ids.push_back(id);
  }
  return ids;
}

void CCommandTable::SetKey(int id, int key, Qt::KeyboardModifiers modifiers) {
  // A key with its modifiers leads to one command, so a later binding takes it over. One command
  // may still have several keys.
  std::erase_if(m_keys, [key, modifiers](const KeyBinding& b) { return b.key == key && b.modifiers == modifiers; });
  m_keys.push_back(KeyBinding{key, modifiers, id});
}

bool CCommandTable::HandleKey(const QKeyEvent& event) {
  // The keypad flag says where the key is, not which modifier is held.
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  for (const KeyBinding& binding : m_keys) {
    if (binding.key == event.key() && binding.modifiers == modifiers) {
      // The key counts as handled even if Execute refuses because the command is disabled.
      Execute(binding.id);
      return true;
    }
  }
  return false;
}

CCommandState CCommandTable::StateOf(int id) const {
  const auto found = m_commands.find(id);
  if (found == m_commands.end() || (IsBusy() && m_allowedWhileBusy.count(id) == 0)) {
    return CCommandState{false, false};
  }
  return found->second.rule ? found->second.rule() : CCommandState{};
}

bool CCommandTable::Execute(int id) {
  AssertGuiThread();
  if (!StateOf(id).enabled) {
    return false;
  }
  // The handler may destroy the table (a window closing itself).
  QPointer<CCommandTable> self(this);
  // The handler is copied because the map entry, and the std::function in it, may be destroyed
  // while it runs. The lookup cannot insert a new entry, as StateOf has just reported an unknown
  // id as disabled.
  const Handler handler = m_commands[id].handler;
  if (handler) {
    handler();
  }
  if (self != nullptr) {
    emit executed(id);
    UpdateAll();
  }
  return true;
}

void CCommandTable::Post(int id) {
  // The table is the receiver, so a call still queued when the table is destroyed is dropped. The
  // rule is asked when the call runs, not when it is posted.
  PostToGui(this, [this, id] { Execute(id); });
}

void CCommandTable::UpdateAll() {
  const bool busy = IsBusy();
  for (auto& [id, command] : m_commands) {
    const bool held = busy && m_allowedWhileBusy.count(id) == 0;
    const CCommandState state = held ? CCommandState{false, false} : (command.rule ? command.rule() : CCommandState{});
    command.action->setEnabled(state.enabled);
    // An action becomes checkable the first time its state is checked and stays so, which keeps
    // check marks off plain commands. setChecked emits toggled and not triggered, so it does not
    // execute the command.
    if (state.checked && !command.action->isCheckable()) {
      command.action->setCheckable(true);
    }
    if (command.action->isCheckable()) {
      command.action->setChecked(state.checked);
    }
  }
}

void CCommandTable::Watch(QMenu* menu) { connect(menu, &QMenu::aboutToShow, this, &CCommandTable::UpdateAll); }

void CCommandTable::AttachTo(QWidget* widget) {
  Attachments().insert(widget, this);
  m_attached.push_back(widget);
  // By the time destroyed is emitted the QWidget part is gone, so the pointer serves only as a key
  // here.
  connect(widget, &QObject::destroyed, this, [this, widget] {
    Attachments().remove(widget);
    std::erase(m_attached, widget);
  });
}

CCommandTable* CCommandTable::FindCommandTable(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    const auto found = Attachments().constFind(w);
    if (found != Attachments().constEnd()) {
      return found.value();
    }
  }
  return nullptr;
}

bool CCommandTable::PostHelp(const QWidget* widget) {
  CCommandTable* table = FindCommandTable(widget);
  if (table == nullptr) {
    return false;
  }
  table->Post(kHelpCommandId);
  return true;
}
