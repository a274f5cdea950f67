#pragma once
// The owner of one progress box. The client's project view makes it on the
// GUI thread before it hands the long operation to the request runner; the
// operation then reports through the update operations, which post to the
// box (the latest value of each kind wins) and never wait. Close, on the
// GUI thread, deletes the box.
//
// How the project view drives it: begin = delete the running executor,
// make one (its caption's string number, the cancel word of the
// operation's notifier or null), SetPercent(1); range = SetRange(at least
// 1), then SetPosition(0); step text = SetStepText of a loaded string
// (empty for none); detail = SetDetailText; each per-item event = Step;
// end = delete the executor.
//
// Thread safety: construction, Close, RequestCancel and destruction on the
// GUI thread; the update operations and CompactPath on any.

#include <QFont>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

class CProgressIndicatorDialog;
class QWidget;

class CProgressIndicatorExecutor {
 public:
  // Shows the box over owner (null: no owner). cancelWord: borrowed, must
  // outlive the executor; null hides Cancel.
  CProgressIndicatorExecutor(QWidget* owner, int titleString, std::atomic<int32_t>* cancelWord);
  // Close.
  ~CProgressIndicatorExecutor();

  CProgressIndicatorExecutor(const CProgressIndicatorExecutor&) = delete;
  CProgressIndicatorExecutor& operator=(const CProgressIndicatorExecutor&) = delete;

  void SetPercent(int percent);
  void SetDetailText(const QString& text);
  void SetStepText(const QString& format);
  // The number of steps; below 1 the steps show nothing.
  void SetRange(int32_t count);
  // The current step; the bar shows step / count.
  void SetPosition(int32_t step);
  // One step more, up to the count.
  void Step();
  // path shortened to fit the detail line after prefix.
  [[nodiscard]] QString CompactPath(const QString& prefix, const QString& path) const;

  // Deletes the box; later calls do nothing.
  void Close();
  // Stores 1 into the cancel word when there is one.
  void RequestCancel();

  // The box while it is open; null after Close.
  [[nodiscard]] CProgressIndicatorDialog* Dialog() const;

  // What the detail line measures less than, after the prefix.
  static constexpr int kDetailMargin = 15;

 private:
  struct State;

  std::atomic<int32_t>* const m_cancelWord;
  std::shared_ptr<State> m_state;
  // The detail line's, taken on the GUI thread when the box was built.
  QFont m_detailFont;
  int m_detailWidth = 0;
};
