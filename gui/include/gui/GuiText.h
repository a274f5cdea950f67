#pragma once
// The one meeting point of the system's text and Qt's: narrow CCoreString
// text is taken as UTF-8 bytes, wide text as UTF-16.
//
// Thread safety: any thread.

#include <QString>

#include "foundation/CoreString.h"

[[nodiscard]] QString ToQString(const CCoreString& text);
// Wide: UTF-16 text; narrow: the UTF-8 bytes.
[[nodiscard]] CCoreString FromQString(const QString& text, bool wide);
// True when a character lies outside 7-bit ASCII: such text takes the
// non-ASCII face.
[[nodiscard]] bool HasNonAsciiCharacter(const QString& text);
