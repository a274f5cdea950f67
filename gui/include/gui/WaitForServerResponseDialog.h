#pragma once
// The box "Wait for Server Response" of both graphical programs: a bar that
// fills over ten minutes of waiting for a reply, a fixed text and Cancel.
// Only CWaitForServerResponseExecutor builds, updates and closes it. It is
// shown modeless over the whole application (ApplicationModal), marked as a
// box so that it gets its input while the request runs, and has no close
// button; Cancel and Escape only raise the cancel flag, and the box stays
// until its executor closes it.
//
// Thread safety: GUI thread only; the cancel flag it raises is read on any.

#include <QString>
#include <atomic>
#include <memory>

#include "gui/NonResizableDialog.h"

class CStaticField;
class QProgressBar;
class QPushButton;

// The numbers a program's wait box is built from.
struct CWaitForServerResponseResources {
  int templateId = 4121;
  int barId = 3485;
  int textId = 3486;
  int textString = 8801;
};

[[nodiscard]] CWaitForServerResponseResources ClientWaitForServerResponseResources();
[[nodiscard]] CWaitForServerResponseResources AdministratorWaitForServerResponseResources();

class CWaitForServerResponseDialog : public CNonResizableDialog {
  Q_OBJECT

 public:
  CWaitForServerResponseDialog(QWidget* owner, const CWaitForServerResponseResources& resources,
                               std::shared_ptr<std::atomic<bool>> cancelFlag);
  ~CWaitForServerResponseDialog() override;

  // Moves the bar to percent when it is greater than the one shown.
  void SetPercent(int percent);
  [[nodiscard]] int ShownPercent() const { return m_shownPercent; }
  [[nodiscard]] bool IsCancelRequested() const { return m_cancelFlag->load(); }

  [[nodiscard]] QProgressBar* Bar() const { return m_bar; }
  [[nodiscard]] CStaticField* TextField() const { return m_textField; }
  [[nodiscard]] QPushButton* CancelButton() const { return m_cancel; }

  bool OnInitDialog() override;
  // Raises the cancel flag; the box stays open.
  void OnCancel() override;

 protected:
  // A close request counts as Cancel.
  void closeEvent(QCloseEvent* event) override;

 private:
  CWaitForServerResponseResources m_resources;
  std::shared_ptr<std::atomic<bool>> m_cancelFlag;
  QProgressBar* m_bar;
  QPushButton* m_cancel;
  CStaticField* m_textField;
  int m_shownPercent = 0;
};
