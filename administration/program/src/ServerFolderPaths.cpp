/*
 * Takes apart and builds server paths as plain text, with a backslash as separator whatever
 * platform the program runs on. The functions convert to QString, work there and return through
 * Back, which keeps the character width of the input. No function here looks at a file system.
 */
#include "administration/program/ServerFolderPaths.h"

#include <QString>

#include "gui/GuiText.h"

namespace {

constexpr QChar kSeparator = QLatin1Char('\\');

CCoreString Back(const QString& text, const CCoreString& like) { return FromQString(text, CCoreString(like).IsWide()); }

// The text without its trailing separators, unless that leaves a drive.
QString WithoutTrailing(QString text) {
  // A drive root such as "C:\" keeps its separator, which is how the callers recognise that there
  // is nothing above it.
  while (text.endsWith(kSeparator) && !text.endsWith(QStringLiteral(":\\"))) {
    text.chop(1);
  }
  return text;
}

}  // namespace

// The parent keeps its trailing separator: "C:\Data\Sub\" gives "C:\Data\", and "C:\Data" gives
// "C:\". A drive root or a text without a separator is returned unchanged.
CCoreString WirePathParent(const CCoreString& path) {
  const QString text = WithoutTrailing(ToQString(path));
  if (text.endsWith(kSeparator)) {
    return path;
  }
  const qsizetype last = text.lastIndexOf(kSeparator);
  if (last < 0) {
    return path;
  }
  return Back(text.left(last + 1), path);
}

CCoreString WirePathLastName(const CCoreString& path) {
  const QString text = WithoutTrailing(ToQString(path));
  if (text.endsWith(kSeparator)) {
    return CCoreString();
  }
  // Without a separator lastIndexOf gives -1, so mid starts at 0 and the whole text is the name.
  return Back(text.mid(text.lastIndexOf(kSeparator) + 1), path);
}

CCoreString WirePathJoin(const CCoreString& folder, const CCoreString& name, bool trailing) {
  QString text = ToQString(folder);
  // An empty folder gets no separator, so joining it with "Data" gives "Data" and not "\Data".
  if (!text.isEmpty() && !text.endsWith(kSeparator)) {
    text += kSeparator;
  }
  text += ToQString(name);
  if (trailing && !text.endsWith(kSeparator)) {
    text += kSeparator;
  }
  return Back(text, folder);
}

bool IsWireSharePath(const CCoreString& path) { return ToQString(path).startsWith(QStringLiteral("\\\\")); }

CCoreString RemoveInvalidFolderNameChars(const CCoreString& text) {
  static const QString kInvalid = QStringLiteral(":;/\\,{}[]\"");
  QString cleaned;
  for (const QChar c : ToQString(text)) {
    if (!kInvalid.contains(c)) {
      cleaned += c;
    }
  }
  return Back(cleaned, text);
}

bool IsAcceptableFolderName(const CCoreString& name) {
  const QString text = ToQString(name);
  // The two dot names refer to the current and the parent folder, so they cannot name a new one.
  if (text.isEmpty() || text == QStringLiteral(".") || text == QStringLiteral("..")) {
    return false;
  }
  for (const QChar c : text) {
    if (c.category() == QChar::Other_Control) {
      return false;
    }
  }
  return true;
}
