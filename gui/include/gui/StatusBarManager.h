#pragma once
// The main frame's status bar: exactly four panes, 0 the message pane,
// which stretches over the free width, 1 the database pane, 2 the user
// pane and 3 the file-count pane. Each pane is as wide as its text in the
// bar's font plus 30, 50 when empty, so the panes grow and shrink with
// what they show. Mnemonic ampersands never show: a pane strips them from
// its stored text each time it paints.
//
// Thread safety: GUI thread only.

#include <QStatusBar>
#include <QString>
#include <array>

#include "foundation/CoreString.h"

class CApplicationMainFrameStatusBarContext;
class QMainWindow;
class CStatusPane;

class CStatusBarManager : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kPaneCount = 4;
  static constexpr int kEmptyPaneWidth = 50;
  static constexpr int kPaneTextMargin = 30;
  // The width a pane takes when its text cannot be measured.
  static constexpr int kUnmeasuredPaneWidth = 80;
  static constexpr int kMessagePane = 0;
  static constexpr int kDatabasePane = 1;
  static constexpr int kUserPane = 2;
  static constexpr int kFileCountPane = 3;

  CStatusBarManager();
  ~CStatusBarManager() override;

  // Becomes frame's status bar, objectName "59393", and makes its panes.
  // False for a null frame.
  bool Create(QMainWindow* frame);
  // Each pane empty and 50 px wide, pane 0 stretching. False before Create.
  bool InitPanes();

  // width := 50 for an empty text, else its width in the bar's font + 30;
  // pane 0 keeps stretching. Nothing for an index out of range.
  void FitPaneToText(int index, const CCoreString& text);

  // Pane 0, 1, 2 or 3: text set, pane refitted and repainted at once; false
  // when the pane does not exist.
  bool SetMessagePaneText(const CCoreString& text);
  bool SetDatabasePaneText(const CCoreString& text);
  bool SetUserPaneText(const CCoreString& text);
  bool SetFileCountPaneText(const CCoreString& text);
  bool SetPaneText(int index, const CCoreString& text);

  bool HideDatabasePane();
  bool ShowDatabasePane();
  // Whether the bar itself is shown (not hidden), also while its frame is
  // not on the screen.
  [[nodiscard]] bool IsVisible() const;

  // Copies each pane's text and shown flag into context.
  void CaptureContext(CApplicationMainFrameStatusBarContext& context) const;
  // Each pane takes the context's text, is refitted, and shown or hidden as
  // its flag says. True.
  bool ApplyContext(const CApplicationMainFrameStatusBarContext& context);

  // Removes every '&' from the pane's stored text; false for an empty text
  // or a missing pane.
  bool StripPaneAmpersands(int index);

  // The pane's stored text; empty for a missing pane.
  [[nodiscard]] CCoreString PaneText(int index) const;
  // The width FitPaneToText gave; 0 for a missing pane.
  [[nodiscard]] int PaneWidth(int index) const;
  [[nodiscard]] bool IsPaneStretched(int index) const { return index == kMessagePane && Pane(index) != nullptr; }
  [[nodiscard]] bool IsPaneShown(int index) const;
  // The pane's widget; null for a missing pane.
  [[nodiscard]] QWidget* PaneWidget(int index) const;

 private:
  friend class CStatusPane;

  [[nodiscard]] CStatusPane* Pane(int index) const;
  // Paints pane index: strips its ampersands, then draws its text.
  void DrawPane(QPainter& painter, int index, const QRect& rect);

  QMainWindow* m_frame = nullptr;
  std::array<CStatusPane*, kPaneCount> m_panes{};
};
