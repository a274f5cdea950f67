#pragma once
// The one-line owner-drawn field that shows a point in time: the local date
// and, unless it is set to date only, the time of day without seconds, with
// a 16 x 16 calendar icon at its right. Clicking it calls OpenPicker, where
// the client's period selectors open their calendar pop-up. The time is a
// UTC FILETIME; nothing but the icon shows until one is set. A dialog lays
// out a placeholder where the field goes and ReplaceDialogItem puts the
// field there.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <QPoint>
#include <QString>

#include "gui/NativeDisplayControl.h"
#include "platform/Clock.h"
#include "platform/gui/ImageStrip.h"

class CTimeSelectionControl : public CNativeDisplayControl {
  Q_OBJECT

 public:
  // The background of a disabled field.
  static QColor DisabledBackground() { return QColor(238, 238, 244); }

  CTimeSelectionControl();
  ~CTimeSelectionControl() override;

  // CreateInParent, then LoadIcon of picture iconNumber.
  virtual bool CreateWithIcon(QWidget* parent, int id, int iconNumber);
  // Takes the geometry of the parent's child named name (its objectName),
  // disables and hides that child and raises itself. False without a parent
  // or such a child.
  virtual bool ReplaceDialogItem(const QString& name);
  // OpenPicker when point lies inside the field.
  virtual void OnClick(const QPoint& point);
  // Told by subclasses after their pop-up gave a new time.
  virtual void OnTimeChanged() {}
  // Stores the UTC time, marks it set and redraws; true.
  virtual bool SetTime(QVFileTime time);
  // Subclasses open their pop-up.
  virtual void OpenPicker() {}

  [[nodiscard]] QVFileTime GetTime() const { return m_time; }
  [[nodiscard]] bool IsTimeSet() const { return m_timeSet; }
  [[nodiscard]] bool IsDateOnly() const { return m_dateOnly; }
  void SetDateOnly(bool dateOnly) { m_dateOnly = dateOnly; }
  // The text the field shows; empty while no time is set.
  [[nodiscard]] QString GetTimeText() const;
  // Where the icon goes in a field of that size.
  [[nodiscard]] static QPoint IconPosition(int width, int height);
  [[nodiscard]] const CImageStrip& GetIconList() const { return m_icons; }

  void Paint() override;
  [[nodiscard]] QColor GetBackgroundColor() const override;

 protected:
  // A rounded rectangle with 8 x 8 corners on the off-screen image, hollow
  // or filled; false without an image.
  virtual bool DrawRoundRect(int left, int top, int right, int bottom, const QColor& colour, bool filled);
  // One 16 x 16 icon image on the off-screen image; false without an image
  // or for an image the list lacks.
  virtual bool DrawIconAt(int x, int y, int index);
  virtual void DrawTimeText();
  virtual void DrawCalendarIcon();
  // The icon list from picture number, 16-pixel images; true when the list
  // has images.
  virtual bool LoadIcon(int number);

  void mousePressEvent(QMouseEvent* event) override;

 private:
  CImageStrip m_icons;
  QVFileTime m_time;
  bool m_timeSet = false;
  bool m_dateOnly = false;
};
