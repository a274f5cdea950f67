#pragma once
// The owner-drawn labelled frame the dialogs of both programs draw round a
// group of controls: a rounded grey frame with a bold navy caption set
// into its top edge. A dialog either creates it with a caption from the
// string table, or places it at its template control's rectangle with the
// template's text as window text and completes it with
// InitializeFromDialogItem.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <QRect>
#include <QString>

#include "gui/NativeDisplayControl.h"

class CGroupBox : public CNativeDisplayControl {
  Q_OBJECT

 public:
  static QColor FrameColour() { return QColor(134, 139, 145); }

  CGroupBox();
  ~CGroupBox() override;

  // CreateInParent, then the parent's font in bold and the caption from
  // string captionId (kept when the string is empty).
  bool CreateWithCaption(QWidget* parent, int id, int captionId);
  // Completes a box already placed in parent: bold font from parent, the
  // owner frame, the caption from the window text unless one is set. False
  // for a null parent.
  bool InitializeFromDialogItem(QWidget* parent, CApplicationMainFrame* ownerFrame);
  // False without a parent.
  bool MoveBy(int dx, int dy);
  // The right edge at the parent's right - margin; false without a parent.
  bool SetRightMargin(int margin);

  void Paint() override;
  [[nodiscard]] QColor GetBackgroundColor() const override { return m_background; }
  void SetBackgroundColor(const QColor& colour) { m_background = colour; }
  [[nodiscard]] QColor GetCaptionColor() const { return m_captionColour; }
  void SetCaption(const QString& caption) { m_caption = caption; }
  [[nodiscard]] const QString& GetCaption() const { return m_caption; }
  // Only the frame band reaches the screen, never the inside.
  void SetClipToFrame(bool clip) { m_clipToFrame = clip; }
  [[nodiscard]] bool IsClipToFrame() const { return m_clipToFrame; }
  // Where the caption's text is drawn, in the box's coordinates.
  [[nodiscard]] QRect CaptionRect() const;

 private:
  bool SetBoldFontFrom(const QWidget& parent);

  QColor m_captionColour = QColor(0, 0, 128);
  QColor m_background;
  int m_captionX = 12;
  QString m_caption;
  bool m_clipToFrame = false;
};
