/*
 * Gives dialogs their shared life cycle and keyboard handling. Each dialog filters key presses for
 * the whole application and decides on them before the focused widget does: eventFilter picks the
 * one relevant delivery, PreTranslateMessage deals with help and cancelling, and the rest goes
 * through FilterInputMessage. The first show runs OnInitDialog and then the registration hook,
 * which the destructor balances with the second hook. Controls are looked up by number, stored as
 * their object name.
 */
#include "gui/DialogBase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

#include "gui/NativeDisplayControl.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/ResourceImages.h"

namespace {

struct CRegistrationHooks {
  DialogRegistrationHook onInit;
  DialogRegistrationHook onDestroy;
};

// One pair of hooks serves all dialogs; it is built on first use, so it does not depend on static
// initialisation order.
CRegistrationHooks& Hooks() {
  static CRegistrationHooks hooks;
  return hooks;
}

QWidget* FindChildById(QWidget& dialog, int id) { return dialog.findChild<QWidget*>(QString::number(id)); }

}  // namespace

void SetDialogRegistrationHook(DialogRegistrationHook onInit, DialogRegistrationHook onDestroy) {
  Hooks().onInit = std::move(onInit);
  Hooks().onDestroy = std::move(onDestroy);
}

CDialogBase::CDialogBase(int templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId) {
  setObjectName(QString::number(templateId));
  setFont(CFontTable::DialogFont());
  // Installed on the application rather than on children, so widgets added later are covered
  // without further work.
  qApp->installEventFilter(this);
}

CDialogBase::~CDialogBase() {
  qApp->removeEventFilter(this);
  // Only a dialog announced to onInit is reported here. Derived parts are already destroyed by
  // now, so the hook may use it only as a CDialogBase.
  if (m_registered && Hooks().onDestroy) {
    Hooks().onDestroy(*this);
  }
}

void CDialogBase::SetTemplateSize(int width, int height) {
  // Width and height are dialog units, turned into pixels with the template font, whatever font
  // the dialog itself has.
  resize(CDialogUnits(CDialogUnits::TemplateFont()).Size(width, height));
}

void CDialogBase::OnOK() { done(kDialogOkId); }

void CDialogBase::OnCancel() { done(kDialogCancelId); }

// The buttons are enabled at once, but the close is posted, so the caller can finish its work on
// the dialog first.
void CDialogBase::CloseDialog() {
  for (const int id : {kDialogCancelId, kDialogCloseId}) {
    if (QWidget* button = FindChildById(*this, id)) {
      button->setEnabled(true);
    }
  }
  // The dialog may be deleted before the posted call runs; the guarded pointer is then null and
  // nothing happens.
  QPointer<CDialogBase> self(this);
  PostToGui(this, [self] {
    if (self != nullptr) {
      self->close();
    }
  });
}

bool CDialogBase::FilterInputMessage(QWidget* target, QKeyEvent& key) { return HandleDialogKey(target, key); }

bool CDialogBase::PreTranslateMessage(QWidget* target, QKeyEvent& key) {
  if (key.key() == Qt::Key_F1) {
    CCommandTable::PostHelp(target != nullptr ? target : this);
    return true;
  }
  const bool escape = key.key() == Qt::Key_Escape ||
                      (key.key() == Qt::Key_Pause && (key.modifiers() & Qt::ControlModifier) != 0) ||
                      key.key() == Qt::Key_Cancel;
  // In a multi-line edit, Escape cancels only through an existing, enabled Cancel button.
  // Otherwise the key continues to the ordinary handling.
  if (escape && IsMultiLineEdit(target)) {
    auto* cancel = qobject_cast<QAbstractButton*>(FindChildById(*this, kDialogCancelId));
    if (cancel != nullptr && cancel->isEnabled()) {
      OnCancel();
      return true;
    }
  }
  return FilterInputMessage(target, key);
}

// True means the key is used up and the widget never sees it; false lets it through. A key aimed
// at the dialog itself is left alone.
bool CDialogBase::RunDialogKey(QWidget* target, QKeyEvent& key, bool tabNavigation, bool returnToChild) {
  if (target == nullptr || target == this) {
    return false;
  }
  switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Tab with Ctrl or Alt is not dialog navigation.
      if ((key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) {
        return false;
      }
      if (tabNavigation) {
        MoveFocus(key.key() == Qt::Key_Backtab || (key.modifiers() & Qt::ShiftModifier) != 0);
        return true;
      }
      // Qt would move the focus itself; a multi-line edit takes the tab.
      return !IsMultiLineEdit(target);
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (returnToChild && WantsReturn(target)) {
        return false;
      }
      PressDefaultButton();
      return true;
    case Qt::Key_Escape:
      OnCancel();
      return true;
    default:
      return false;
  }
}

bool CDialogBase::MoveFocus(bool backwards) {
  // Walks from the focus widget up to the dialog, so a display control around it can first move
  // between its own parts. Qt's tab chain takes over when none of them accepts the key.
  for (QWidget* widget = QApplication::focusWidget(); widget != nullptr && widget != this;
       widget = widget->parentWidget()) {
    if (auto* control = qobject_cast<CNativeDisplayControl*>(widget)) {
      if (control->HandleTabKey(backwards)) {
        return true;
      }
    }
  }
  return QDialog::focusNextPrevChild(!backwards);
}

// Chooses the focused push button, then the first one marked default, then the one with the OK id.
// A disabled or hidden choice is not clicked and no other is tried; RunDialogKey consumes Enter
// even then.
bool CDialogBase::PressDefaultButton() {
  auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
  // The focus can lie in another window, whose button must not be pressed from here.
  if (button == nullptr || !isAncestorOf(button)) {
    button = nullptr;
    for (QPushButton* candidate : findChildren<QPushButton*>()) {
      if (candidate->isDefault()) {
        button = candidate;
        break;
      }
    }
  }
  if (button == nullptr) {
    button = qobject_cast<QPushButton*>(FindChildById(*this, kDialogOkId));
  }
  if (button == nullptr || !button->isEnabled() || !button->isVisible()) {
    return false;
  }
  button->click();
  return true;
}

bool CDialogBase::IsMultiLineEdit(const QWidget* widget) {
  return qobject_cast<const QPlainTextEdit*>(widget) != nullptr || qobject_cast<const QTextEdit*>(widget) != nullptr;
}

bool CDialogBase::WantsReturn(const QWidget* widget) {
  // The property lets widgets other than text edits claim Enter.
  return widget != nullptr && (IsMultiLineEdit(widget) || widget->property("qvWantsReturn").toBool());
}

bool CDialogBase::SetIcon(int n) {
  const QImage image = CResourceImages::Bitmap(n);
  if (image.isNull()) {
    return false;
  }
  setWindowIcon(QIcon(QPixmap::fromImage(image)));
  return true;
}

bool CDialogBase::CreateDialogFont() {
  CFontDescription description;
  description.face = kDialogFaceName;
  description.height = 14;
  description.quality = EFontQuality::kAntialiased;
  setFont(CFontTable::ToQFont(description));
  return true;
}

void CDialogBase::showEvent(QShowEvent* event) {
  if (!m_initialised) {
    // Set before the call, so that a nested show during initialisation does not start it again.
    // All this precedes the base handler, while the layout can still change unseen.
    m_initialised = true;
    OnInitDialog();
    if (Hooks().onInit) {
      m_registered = true;
      Hooks().onInit(*this);
    }
  }
  QDialog::showEvent(event);
}

void CDialogBase::keyPressEvent(QKeyEvent* event) {
  // Enter that a child let through is the child's: the dialog keys were
  // decided before the child saw it.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // QDialog's own handler would click the default button here.
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool CDialogBase::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
    return QDialog::eventFilter(watched, event);
  }
  auto* target = static_cast<QWidget*>(watched);
  // A key travels up from the focus widget through its parents, each step
  // passing this filter again; the model runs once, at the first.
  QWidget* focus = QApplication::focusWidget();
  // Without a focus widget the dialog itself counts as the target. isAncestorOf stops at window
  // borders, so a dialog opened on top of this one keeps its keys to itself.
  if (target != (focus != nullptr ? focus : this) || (target != this && !isAncestorOf(target))) {
    return QDialog::eventFilter(watched, event);
  }
  return PreTranslateMessage(target, *static_cast<QKeyEvent*>(event));
}
