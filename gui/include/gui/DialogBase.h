#pragma once
// What the two dialog bases, CNonResizableDialog and CResizableDialog,
// share: the template number and size, a one-time OnInitDialog before the
// first show, the programs' keyboard model (F1 posts the help command,
// only Tab, Enter and Esc are dialog keys, Esc in a multi-line edit sends
// Cancel), closing on request from the main frame, the program-wide
// registration hook through which each program registers its dialogs with
// its main frame, the icon and the dialog font. Dialogs derive one of the
// two bases, never this class directly.
//
// Results: OnOK ends with 1, OnCancel with 2.
//
// Thread safety: GUI thread only; SetDialogRegistrationHook at start-up.

#include <QDialog>
#include <functional>

#include "gui/DialogCloseTarget.h"

class CApplicationMainFrame;
class CDialogBase;
class QKeyEvent;

// The ids of the buttons the bases look for (their objectName).
inline constexpr int kDialogOkId = 1;
inline constexpr int kDialogCancelId = 2;
inline constexpr int kDialogCloseId = 8;

using DialogRegistrationHook = std::function<void(CDialogBase&)>;
// onInit runs after each dialog's OnInitDialog, onDestroy when a dialog
// for which onInit ran is destroyed. Empty functions remove the hook.
void SetDialogRegistrationHook(DialogRegistrationHook onInit, DialogRegistrationHook onDestroy);

class CDialogBase : public QDialog, public CDialogCloseTarget {
  Q_OBJECT

 public:
  ~CDialogBase() override;

  [[nodiscard]] int TemplateId() const { return m_templateId; }
  // Resizes the dialog to a template size in dialog units of the
  // template font.
  void SetTemplateSize(int width, int height);

  void SetOwnerFrame(CApplicationMainFrame* frame) { m_ownerFrame = frame; }
  [[nodiscard]] CApplicationMainFrame* GetOwnerFrame() const { return m_ownerFrame; }

  // Runs once, before the dialog is first shown; loads the controls.
  // Overrides call the base first.
  virtual bool OnInitDialog() { return true; }
  // Ends the dialog with 1 (the OK path stores the controls first).
  virtual void OnOK();
  // Ends the dialog with 2.
  virtual void OnCancel();
  // Enables "2" and "8" where they exist, then closes the dialog after the
  // handler running now returns.
  void CloseDialog() override;

  // The dialog keys of a key press into target (a child); true when the
  // key was handled.
  virtual bool HandleDialogKey(QWidget* target, QKeyEvent& key) = 0;
  // Key presses go to HandleDialogKey; true when handled.
  virtual bool FilterInputMessage(QWidget* target, QKeyEvent& key);
  // The keyboard model of one key press into target; true when consumed.
  virtual bool PreTranslateMessage(QWidget* target, QKeyEvent& key);

  // The window icon from picture n; false when it is missing.
  bool SetIcon(int n);
  // The dialog face at a cell height of 14 (12 px) on the dialog.
  bool CreateDialogFont();

  // Ends with OnOK / OnCancel so that every way out takes the same path.
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 protected:
  CDialogBase(int templateId, QWidget* parent);

  // The dialog keys of a key press into a child: Tab and Shift+Tab move the
  // focus while tabNavigation (else the focus stays), Enter presses the
  // default button (unless returnToChild and the child wants it), Esc
  // cancels. True when the key was handled; false for other keys and for
  // a null target or the dialog itself.
  bool RunDialogKey(QWidget* target, QKeyEvent& key, bool tabNavigation, bool returnToChild);
  // Tab among the dialog's children, as the standard focus chain has it;
  // first the walk of an owner-drawn control around the focus widget.
  bool MoveFocus(bool backwards);
  // Presses the focused push button, else the default one, else "1";
  // true when one was pressed.
  bool PressDefaultButton();
  [[nodiscard]] static bool IsMultiLineEdit(const QWidget* widget);
  // A multi-line edit, or a widget whose property qvWantsReturn is true.
  [[nodiscard]] static bool WantsReturn(const QWidget* widget);

  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int m_templateId;
  CApplicationMainFrame* m_ownerFrame = nullptr;
  bool m_initialised = false;
  bool m_registered = false;
};
