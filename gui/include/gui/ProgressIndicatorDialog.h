#pragma once
// The box "Progress" of the client's long operations: a detail line (a
// folder or file being worked on), a step line ("Processing Project 3 of
// 10"), a bar and an optional Cancel. Only CProgressIndicatorExecutor
// builds, updates and closes it. Cancel stops nothing by itself: it stores
// 1 into the operation's cancel word, which the operation reads between its
// steps, and the box stays open.
//
// Thread safety: GUI thread only; CompactPath on any.

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

#include "gui/NonResizableDialog.h"

class CStaticField;
class QProgressBar;
class QPushButton;

// path shortened so that prefix + result measures less than
// availableWidth: whole leading folders go first (cut at '/' and '\'),
// then single leading characters, each cut marked by a leading "...";
// "..." when nothing fits.
[[nodiscard]] QString CompactPath(const QString& prefix, const QString& path, int availableWidth,
                                  const std::function<int(const QString&)>& measure);

// format with its integer placeholders (%ld, %d and the like, in order)
// given current and count; "%%" is a percent sign, anything else stays as
// written.
[[nodiscard]] QString FormatStepText(const QString& format, int32_t current, int32_t count);

class CProgressIndicatorDialog : public CNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4093;
  static constexpr int kDetailId = 3382;
  static constexpr int kCancelId = 3383;
  static constexpr int kBarId = 3384;
  static constexpr int kStepId = 3385;

  // titleString: the caption's string number, 0 for none; cancelWord: the
  // operation's, borrowed; null hides Cancel.
  CProgressIndicatorDialog(QWidget* owner, int titleString, std::atomic<int32_t>* cancelWord);
  ~CProgressIndicatorDialog() override;

  // 0 starts the count over without moving the bar; a greater percent than
  // the one shown moves it. The step line is refreshed when it moved.
  void SetPercent(int percent);
  // False, and the line hidden, for an empty text.
  bool SetDetailText(const QString& text);
  void SetStepText(const QString& format);
  // The step and the count the step line shows; nothing is redrawn.
  void SetSteps(int32_t current, int32_t count);

  [[nodiscard]] int ShownPercent() const { return m_shownPercent; }
  [[nodiscard]] QProgressBar* Bar() const { return m_bar; }
  [[nodiscard]] CStaticField* DetailLine() const { return m_detail; }
  [[nodiscard]] CStaticField* StepLine() const { return m_stepLine; }
  [[nodiscard]] QPushButton* CancelButton() const { return m_cancel; }

  bool OnInitDialog() override;
  // Stores 1 into the cancel word; the box stays open.
  void OnCancel() override;

 protected:
  // A close request counts as Cancel.
  void closeEvent(QCloseEvent* event) override;

 private:
  void RefreshStepLine();

  int m_titleString;
  std::atomic<int32_t>* m_cancelWord;
  CStaticField* m_detail;
  CStaticField* m_stepLine;
  QProgressBar* m_bar;
  QPushButton* m_cancel;
  int m_shownPercent = 0;
  int32_t m_current = 0;
  int32_t m_count = 0;
  QString m_stepText;
};
