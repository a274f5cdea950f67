/*
 * Converts text between CCoreString and QString, choosing UTF-16 or UTF-8 by the string's width,
 * and tests for characters beyond ASCII.
 */
#include "gui/GuiText.h"

#include <QByteArray>
#include <algorithm>

QString ToQString(const CCoreString& text) {
  CCoreString copy(text);
  const int32_t length = copy.GetLength();
  if (length <= 0) {
    return QString();
  }
  if (copy.IsWide()) {
    return QString::fromUtf16(copy.GetWideBuffer(), length);
  }
  return QString::fromUtf8(copy.GetBuffer(), length);
}

CCoreString FromQString(const QString& text, bool wide) {
  CCoreString result;
  if (wide) {
    // No length is passed on, so the text relies on the terminating zero that utf16() supplies.
    result.AssignWide(reinterpret_cast<const QVWChar*>(text.utf16()));
  } else {
    const QByteArray bytes = text.toUtf8();
    result.AssignNarrow(bytes.constData());
  }
  return result;
}

bool HasNonAsciiCharacter(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x7F; });
}
