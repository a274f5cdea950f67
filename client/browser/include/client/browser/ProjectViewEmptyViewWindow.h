#pragma once
// CProjectViewEmptyViewWindow: the one-line placeholder that covers the
// project view when no database can be shown: "You are not logged in to a
// Connection Point Server" (8705) while the frame is not connected, else
// "There are no databases available" (8704). It paints white and draws its
// text centred horizontally (at 0 when wider) at half the view's height
// less its own, measured from its top.
//
// Thread safety: GUI thread only.

#include <QString>
#include <QWidget>

class CProjectView;

class CProjectViewEmptyViewWindow : public QWidget {
 public:
  static constexpr int kControlId = 0xFFFF;

  explicit CProjectViewEmptyViewWindow(CProjectView& view);
  ~CProjectViewEmptyViewWindow() override;

  // Takes the text by the frame's state and lays the window out; false
  // without a frame.
  bool CreateWindow();
  // Moves to the view's top-left corner with the view's width and the
  // text's height, and shows.
  void LayOut();
  [[nodiscard]] const QString& GetText() const { return m_text; }
  // Where the text's top is drawn, in the window's coordinates.
  [[nodiscard]] int TextTop() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CProjectView& m_view;
  QString m_text;
};
