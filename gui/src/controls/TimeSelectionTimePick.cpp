/*
 * Edits a time of day as text while m_time holds the full moment in UTC. Typed keys pass through
 * keyPressEvent and other input through the validator, which limit the characters but not their
 * order. Return or Enter calls ApplyText: ParseTime reads the text, replaces hour and minute in
 * the local form of m_time and stores it back through SetTime, so the date is kept. The text is
 * then rebuilt from m_time, which also removes input that could not be read.
 */
#include "gui/TimeSelectionTimePick.h"

#include <QKeyEvent>
#include <QValidator>

#include "foundation/CoreTime.h"
#include "gui/GuiText.h"

namespace {

const QString kAllowedCharacters = QStringLiteral("0123456789:amp");

bool HoldsAOrP(const QString& text) {
  return text.contains(QLatin1Char('a'), Qt::CaseInsensitive) || text.contains(QLatin1Char('p'), Qt::CaseInsensitive);
}

// Pasted and dropped text goes through the same rule as typed keys.
class CTimeTextValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& /*pos*/) const override {
    // There is no intermediate state, so half-typed text counts as acceptable; whether it makes a
    // time is decided in ParseTime.
    return CTimeSelectionTimePick::IsAcceptableText(input) ? Acceptable : Invalid;
  }
};

}  // namespace

CTimeSelectionTimePick::CTimeSelectionTimePick(QWidget* parent)
    : QLineEdit(parent), m_time(GetCurrentUtcFileTime()), m_allowed("0123456789:amp") {
  setValidator(new CTimeTextValidator(this));
}

CTimeSelectionTimePick::~CTimeSelectionTimePick() = default;

// Judges a single key against the text already present: once it holds an a or a p, in either case,
// neither letter is accepted again. Digits, colons and m may repeat.
bool CTimeSelectionTimePick::IsAllowedCharacter(QChar c, const QString& text) {
  const QChar lower = c.toLower();
  if (!kAllowedCharacters.contains(lower)) {
    return false;
  }
  if (lower == QLatin1Char('a') || lower == QLatin1Char('p')) {
    return !HoldsAOrP(text);
  }
  return true;
}

// Judges a whole text. "10:30 pm" passes with one letter counted, since m does not count; "a p"
// fails with two. An empty text passes.
bool CTimeSelectionTimePick::IsAcceptableText(const QString& text) {
  int letters = 0;
  for (const QChar c : text) {
    const QChar lower = c.toLower();
    if (lower == QLatin1Char(' ')) {
      continue;
    }
    if (!kAllowedCharacters.contains(lower)) {
      return false;
    }
    if (lower == QLatin1Char('a') || lower == QLatin1Char('p')) {
      ++letters;
    }
  }
  return letters <= 1;
}

bool CTimeSelectionTimePick::GetTime(PlatformSystemTime& out) const {
  QVFileTime local = 0;
  if (!PlatformUtcToLocalFileTime(m_time, &local) || !PlatformFileTimeToSystemTime(local, &out)) {
    return false;
  }
  // The control works in whole minutes, so a time stored after an edit starts at second 0.
  out.second = 0;
  out.milliseconds = 0;
  return true;
}

bool CTimeSelectionTimePick::SetTime(const PlatformSystemTime& local) {
  QVFileTime localTime = 0;
  QVFileTime utc = 0;
  // m_time changes only after both conversions have succeeded; on failure the old time and text
  // stay.
  if (!PlatformSystemTimeToFileTime(local, &localTime) || !PlatformLocalToUtcFileTime(localTime, &utc)) {
    return false;
  }
  m_time = utc;
  ShowTime();
  return true;
}

void CTimeSelectionTimePick::SetUtcTime(QVFileTime utc) {
  m_time = utc;
  ShowTime();
}

void CTimeSelectionTimePick::ShowTime() { setText(ToQString(FormatFileTimeShort(m_time))); }

CCoreString CTimeSelectionTimePick::GetText() const { return FromQString(text(), false); }

bool CTimeSelectionTimePick::ApplyText() {
  const bool parsed = ParseTime();
  ShowTime();
  // Called even when the text could not be read and the time is unchanged.
  OnTimeChanged();
  return parsed;
}

bool CTimeSelectionTimePick::ParseTime() {
  const QString typed = text();
  if (typed.isEmpty()) {
    return false;
  }
  const bool pm = typed.contains(QLatin1Char('p'), Qt::CaseInsensitive);
  PlatformSystemTime time;
  if (!GetTime(time)) {
    return false;
  }
  QString digits;
  for (const QChar c : typed) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      digits.append(c);
    }
  }
  int hour = 0;
  int minute = 0;
  // The last two digits are the minutes: "9:05" gives 905, so 9 and 05, and "10:30" gives 1030.
  // With any other number of digits the hour stays 0 and is refused below, so "7 pm" is not
  // accepted.
  if (digits.size() == 3) {
    hour = digits.left(1).toInt();
    minute = digits.mid(1).toInt();
  } else if (digits.size() == 4) {
    hour = digits.left(2).toInt();
    minute = digits.mid(2).toInt();
  }
  // Hour 24 would make an invalid time, so the range ends at 23.
  if (hour < 1 || hour > 23 || minute < 0 || minute > 59) {
    return false;
  }
  // Without a p the hour 12 means midnight: "12:30" becomes 0:30, while "12:30 pm" stays 12:30 and
  // "2:15 pm" becomes 14:15. An hour from 13 to 23 is kept with or without the letter.
  if (pm && hour < 12) {
    hour += 12;
  } else if (!pm && hour == 12) {
    hour = 0;
  }
  time.hour = static_cast<uint16_t>(hour);
  time.minute = static_cast<uint16_t>(minute);
  SetTime(time);
  return true;
}

void CTimeSelectionTimePick::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Backspace:
    // A space is not among the allowed characters, so it has to be passed on here; the validator
    // accepts it.
    case Qt::Key_Space:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Delete:
      QLineEdit::keyPressEvent(event);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Swallowed, so the dialog's default button stays unpressed.
      ApplyText();
      event->accept();
      return;
    default:
      break;
  }
  // Shortcuts (copy, paste, undo, select all) reach the edit; the
  // validator keeps pasted text to the rule.
  if ((event->modifiers() & Qt::ControlModifier) != 0) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  const QString typed = event->text();
  if (typed.isEmpty() || !typed.at(0).isPrint()) {
    // Keys that are no characters (Esc, arrows up and down) go to the
    // window around.
    event->ignore();
    return;
  }
  if (typed.size() == 1 && IsAllowedCharacter(typed.at(0), text())) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  // A refused character is consumed, so it does not reach the parent widget.
  event->accept();
}
