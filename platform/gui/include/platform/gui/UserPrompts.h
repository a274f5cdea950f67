#pragma once
// The one door through which every modal run passes: dialogs, message
// boxes and popup menus. Nothing else runs a nested event loop. After a
// prompt returns, callers find what they held again by id, never through a
// pointer kept across it. Choosers are QFileDialogs with
// DontUseNativeDialog run through RunDialog. Tests script the answers.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>

class QAction;
class QDialog;
class QMenu;
class QWidget;

// Message-box types: buttons in the low four bits, the icon above them.
inline constexpr uint32_t kMbOk = 0x00000000;
inline constexpr uint32_t kMbOkCancel = 0x00000001;
inline constexpr uint32_t kMbAbortRetryIgnore = 0x00000002;
inline constexpr uint32_t kMbYesNoCancel = 0x00000003;
inline constexpr uint32_t kMbYesNo = 0x00000004;
inline constexpr uint32_t kMbRetryCancel = 0x00000005;
inline constexpr uint32_t kMbIconError = 0x00000010;
inline constexpr uint32_t kMbIconQuestion = 0x00000020;
inline constexpr uint32_t kMbIconWarning = 0x00000030;
inline constexpr uint32_t kMbIconInformation = 0x00000040;
inline constexpr uint32_t kMbDefButton2 = 0x00000100;
inline constexpr uint32_t kMbDefButton3 = 0x00000200;

// Button codes a message box gives back.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdYesToAll = 250;

// The command id a menu action carries (its data); 0 when it has none.
[[nodiscard]] int CommandIdOf(const QAction* action);

class CUserPrompts {
 public:
  using MessageBoxRunner =
      std::function<int(QWidget* owner, const QString& text, const QString& caption, uint32_t type, bool topmost)>;

  virtual ~CUserPrompts() = default;

  // The dialog's result (QDialog::exec). While a request runs the dialog
  // counts as a box and gets its input.
  virtual int RunDialog(QDialog& dialog) = 0;
  // A button code; 0 when no message box runner is installed.
  virtual int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, uint32_t type,
                             bool topmost = false) = 0;
  // The command id of the chosen action, 0 for none. The chosen action's
  // own triggered connections run as usual.
  virtual int RunMenu(QMenu& menu, const QPoint& global) = 0;

  // The message box of the programs; an empty function removes it.
  static void SetMessageBoxRunner(MessageBoxRunner runner);
  [[nodiscard]] static const MessageBoxRunner& GetMessageBoxRunner();
};

// The prompts of a running program: the real modal runs.
class CSystemUserPrompts final : public CUserPrompts {
 public:
  int RunDialog(QDialog& dialog) override;
  int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, uint32_t type,
                     bool topmost = false) override;
  int RunMenu(QMenu& menu, const QPoint& global) override;
};
