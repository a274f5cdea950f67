#pragma once
// The time-of-day entry of the period selectors and the backup time fields:
// a line edit that takes digits, ":" and the letters a, m and p, reads the
// typed text on Enter ("930p", "12:15 am", "1430") and rewrites it as
// "%I:%M %p" ("09:30 PM"). The time is kept as a UTC FILETIME and shown in
// local time. A text that does not give an hour from 1 to 23 and a minute
// from 0 to 59 leaves the previous time and its text.
//
// Thread safety: GUI thread only.

#include <QLineEdit>
#include <QString>

#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CTimeSelectionTimePick : public QLineEdit {
  Q_OBJECT

 public:
  explicit CTimeSelectionTimePick(QWidget* parent = nullptr);
  ~CTimeSelectionTimePick() override;

  // Whether character c may be typed into text: one of "0123456789:amp"
  // (case ignored), and "a" or "p" only while text holds neither.
  [[nodiscard]] static bool IsAllowedCharacter(QChar c, const QString& text);
  // Whether a whole text (pasted or edited) keeps to that rule: allowed
  // characters and spaces, with at most one "a" or "p".
  [[nodiscard]] static bool IsAcceptableText(const QString& text);

  // The stored time in local time, seconds and milliseconds 0; false when
  // it cannot be converted.
  bool GetTime(PlatformSystemTime& out) const;
  // Stores the UTC time of a local time and rewrites the text; false,
  // nothing changed, when the local time cannot be converted.
  bool SetTime(const PlatformSystemTime& local);
  // Stores a UTC time and rewrites the text.
  void SetUtcTime(QVFileTime utc);
  [[nodiscard]] QVFileTime GetUtcTime() const { return m_time; }

  // The text from the stored time, "%I:%M %p" in local time.
  void ShowTime();
  [[nodiscard]] CCoreString GetText() const;
  // ParseTime, ShowTime, OnTimeChanged; what ParseTime answered.
  bool ApplyText();
  // Reads the text into the stored time's hour and minute; false, nothing
  // changed, for a text that gives no usable time.
  bool ParseTime();

  // Told after every ApplyText.
  virtual void OnTimeChanged() {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QVFileTime m_time;
  CCoreString m_allowed;
};
