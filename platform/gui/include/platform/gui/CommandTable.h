#pragma once
// The commands of a window, by id: each has a handler, a rule that says
// whether it is enabled and checked, a caption and tool-tip from the
// program's string table (the caption before the text's first line feed,
// the tool-tip after it), an icon and the text of its shortcut. One QAction
// per id serves menus, toolbars and the ribbon. No QAction gets a key
// sequence: the windows' key tables go through SetKey and HandleKey, which
// windows call from keyPressEvent, so that no key fires twice.
//
// Rules run in UpdateAll: when a menu built from the table is about to
// show, after each handler, after each request's completion and once after
// input (CGuiIdle). Rules never send requests or wait. While the request
// runner is busy every command counts as disabled and no rule runs.
//
// Thread safety: GUI thread only.

#include <QIcon>
#include <QObject>
#include <QString>
#include <Qt>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class QWidget;

// The programs' help command, posted by F1.
inline constexpr int kHelpCommandId = 9;

struct CCommandState {
  bool enabled = true;
  bool checked = false;
};

class CCommandTable : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void()>;
  using Rule = std::function<CCommandState()>;

  explicit CCommandTable(QObject* parent = nullptr);
  ~CCommandTable() override;

  // Adds command id, or replaces its handler, rule, text, icon and
  // shortcut text. textId 0 leaves the caption empty; an empty rule always
  // allows. The action stays the table's.
  QAction* Add(int id, Handler handler, Rule rule = {}, int textId = 0, const QIcon& icon = QIcon(),
               const QString& shortcutText = QString());
  // The command's action; null for an id not in the table.
  [[nodiscard]] QAction* Action(int id) const;
  [[nodiscard]] bool Contains(int id) const { return m_commands.count(id) != 0; }
  [[nodiscard]] std::vector<int> Ids() const;

  // Binds a key with exactly these modifiers to command id.
  void SetKey(int id, int key, Qt::KeyboardModifiers modifiers);
  // Executes the command bound to the event's key and exact modifiers; true
  // when one is bound (whether its rule allowed it or not).
  bool HandleKey(const QKeyEvent& event);

  // The rule's answer; disabled while a request runs, unless id is one
  // of the commands that act on the running request (AllowWhileBusy).
  [[nodiscard]] CCommandState StateOf(int id) const;
  // Command id keeps its rule while a request runs (a window's own way to
  // stop the work it started).
  void AllowWhileBusy(int id) { m_allowedWhileBusy.insert(id); }
  // Runs the rule and, when it allows, the handler, then UpdateAll. True
  // when the handler ran.
  bool Execute(int id);
  // Executes id after the current handler returns.
  void Post(int id);
  // Runs every rule and sets each action's enabled and checked state.
  void UpdateAll();
  // Makes menu update the table when it is about to show.
  void Watch(QMenu* menu);

  // Makes this the table of widget and of its children without their own.
  void AttachTo(QWidget* widget);
  // The table attached nearest up widget's parent chain; null when none.
  [[nodiscard]] static CCommandTable* FindCommandTable(const QWidget* widget);
  // Posts the help command to the table nearest widget; false when none.
  static bool PostHelp(const QWidget* widget);

 signals:
  // After a handler ran.
  void executed(int id);

 private:
  struct Command {
    Handler handler;
    Rule rule;
    QAction* action = nullptr;
  };
  struct KeyBinding {
    int key;
    Qt::KeyboardModifiers modifiers;
    int id;
  };

  std::map<int, Command> m_commands;
  std::vector<KeyBinding> m_keys;
  std::vector<QWidget*> m_attached;
  std::set<int> m_allowedWhileBusy;
};
