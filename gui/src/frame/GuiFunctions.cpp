/*
 * Offers the GUI stand-alone helpers that turn Qt values into the program's own types and back,
 * keeping no state between calls. Widget text, clipboard text and command captions cross through
 * ToQString and FromQString. Files, help pages and mail drafts are checked or encoded first and
 * then handed to the shell of GuiEnvironment(), so a refused request returns false before the
 * shell is asked. Both caption overloads split a command's text the same way, through
 * CommandCaption.
 */
#include "gui/GuiFunctions.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <cstdlib>

#include "foundation/TextFileManager.h"
#include "gui/GuiText.h"
#include "platform/Memory.h"
#include "platform/gui/GuiEnvironment.h"

namespace {

// Needs a non-null window, which GetWindowTextString checks. QPlainTextEdit and QTextEdit are
// unrelated classes in Qt, so each needs its own cast; a widget of no listed kind gives its window
// title.
QString ShownText(const QWidget* window) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(window)) {
    return edit->text();
  }
  if (const auto* label = qobject_cast<const QLabel*>(window)) {
    return label->text();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(window)) {
    return button->text();
  }
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(window)) {
    return plain->toPlainText();
  }
  if (const auto* rich = qobject_cast<const QTextEdit*>(window)) {
    return rich->toPlainText();
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(window)) {
    return combo->currentText();
  }
  return window->windowTitle();
}

// Files fetched from a server must not run by a double click.
bool MayRunAsProgram(const QString& path) {
  // Launchers are refused by name alone, since a desktop may start their command without an
  // execute bit.
  if (path.endsWith(QStringLiteral(".desktop"), Qt::CaseInsensitive)) {
    return true;
  }
  struct stat info {};
  const QByteArray native = QFile::encodeName(path);
  // A path that cannot be examined, such as a missing file, counts as a program, so OpenWithShell
  // refuses it.
  if (::stat(native.constData(), &info) != 0) {
    return true;
  }
  // Must come before the bit test: on a folder the execute bits mean search permission, so an
  // ordinary 0755 folder would be refused.
  if (S_ISDIR(info.st_mode)) {
    return false;
  }
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
    return true;
  }
  // A script may lack execute bits, so its first two bytes decide; a file that cannot be read is
  // refused too.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return true;
  }
  return file.read(2) == "#!";
}

struct CCaption {
  QString caption;
  QString toolTip;
};

// False when the command has no text.
bool CommandCaption(int32_t command, CCaption* caption) {
  CCoreString text;
  if (!text.LoadString(command)) {
    return false;
  }
  const QString whole = ToQString(text);
  // Only the first line feed splits: "Open\nOpen a file" gives the caption "Open" and the tooltip
  // "Open a file", and further line feeds stay in the tooltip.
  const qsizetype lineFeed = whole.indexOf(QLatin1Char('\n'));
  if (lineFeed < 0) {
    *caption = {whole, QString()};
  } else {
    *caption = {whole.left(lineFeed), whole.mid(lineFeed + 1)};
  }
  return true;
}

}  // namespace

CCoreString GetWindowTextString(const QWidget* window) {
  if (window == nullptr) {
    return CCoreString();
  }
  // The cut counts UTF-16 units before conversion, so the UTF-8 result can hold more bytes than
  // the limit.
  return FromQString(ShownText(window).left(kMaxWindowTextLength), false);
}

QVFileTime FileTimeToLocal(QVFileTime utc) {
  QVFileTime local = 0;
  // A failed conversion falls back to the UTC value, not to zero.
  return PlatformUtcToLocalFileTime(utc, &local) ? local : utc;
}

bool GetDateParts(const QDateTime& date, PlatformSystemTime* parts) {
  *parts = PlatformSystemTime{};
  if (!date.isValid()) {
    return false;
  }
  const QDate day = date.date();
  const QTime time = date.time();
  parts->year = static_cast<uint16_t>(day.year());
  parts->month = static_cast<uint16_t>(day.month());
  // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0 and leaves the other
  // days alone.
  parts->dayOfWeek = static_cast<uint16_t>(day.dayOfWeek() % 7);
  parts->day = static_cast<uint16_t>(day.day());
  parts->hour = static_cast<uint16_t>(time.hour());
  parts->minute = static_cast<uint16_t>(time.minute());
  parts->second = static_cast<uint16_t>(time.second());
  return true;
}

int GetScreenPixelsPerInch() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Zero means there is no screen, so test the result before dividing by it.
  if (screen == nullptr) {
    return 0;
  }
  return static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
}

bool LoadFileIntoManager(const CCoreString& path, CTextFileManager& manager, int32_t* status) {
  if (path.IsEmpty()) {
    *status = static_cast<int32_t>(TextFileReadResult::kEmptyPath);
    return false;
  }
  const TextFileReadResult result = manager.Open(path);
  *status = static_cast<int32_t>(result);
  // A file without text still counts as loaded; status tells it apart from kOk.
  return result == TextFileReadResult::kOk || result == TextFileReadResult::kNoText;
}

bool CopyTextToClipboard(QWidget* /*owner*/, const CCoreString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Empty text is refused, which leaves the clipboard's present contents in place.
  if (text.IsEmpty() || clipboard == nullptr) {
    return false;
  }
  clipboard->setText(ToQString(text));
  return true;
}

bool ClipboardHasText() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    return false;
  }
  const QMimeData* data = clipboard->mimeData();
  return data != nullptr && data->hasText();
}

CCoreString GetClipboardText() {
  if (!ClipboardHasText()) {
    return CCoreString();
  }
  return FromQString(QGuiApplication::clipboard()->text(), true);
}

bool OpenWithShell(const CCoreString& path, QWidget* /*window*/) {
  const QString file = ToQString(path);
  if (file.isEmpty() || MayRunAsProgram(file)) {
    return false;
  }
  // Made absolute so that the URL does not depend on the working directory.
  return GuiEnvironment().Shell().OpenUrl(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
}

bool OpenHelpWindow(const CCoreString& helpFolder, int32_t context, QWidget** window) {
  *window = nullptr;
  const QString folder = ToQString(helpFolder);
  if (folder.isEmpty()) {
    return false;
  }
  // Context 0 opens index.html and context 12 opens 12.html. A missing page returns false, with no
  // fallback to the index, and window stays null even on success because the shell shows the page.
  const QString page = context == 0 ? QStringLiteral("index.html") : QStringLiteral("%1.html").arg(context);
  const QFileInfo info(QDir(folder), page);
  if (!info.isFile()) {
    return false;
  }
  return GuiEnvironment().Shell().OpenUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

QRect HelpWindowRect(const QRect& desktop) {
  // Both formulas meet at their limits: a width of 1369 gives 1169 and 1370 gives 1170. A 1920 x
  // 1080 desktop at the origin gives 1170 x 800 at (375, 140); a side of 200 or less leaves no
  // room and gives an empty rectangle.
  const int width = desktop.width() >= 1370 ? 1170 : desktop.width() - 200;
  const int height = desktop.height() >= 1000 ? 800 : desktop.height() - 200;
  if (width <= 0 || height <= 0) {
    return QRect();
  }
  const int left = std::max(0, (desktop.width() - width) / 2);
  const int top = std::max(0, (desktop.height() - height) / 2);
  return QRect(desktop.x() + left, desktop.y() + top, width, height);
}

bool ComposeMailMessage(CCoreString recipient, CCoreString subject, CCoreString body) {
  if (recipient.IsEmpty()) {
    return false;
  }
  // Everything but the address's own '@' is encoded, so no text can add
  // headers or recipients of its own.
  QByteArray link = "mailto:" + QUrl::toPercentEncoding(ToQString(recipient), "@");
  // Encoding keeps separators inside the text: the subject "A&B" is sent as A%26B and cannot begin
  // a new field.
  link += "?subject=" + QUrl::toPercentEncoding(ToQString(subject));
  link += "&body=" + QUrl::toPercentEncoding(ToQString(body));
  return GuiEnvironment().Shell().OpenUrl(QUrl::fromEncoded(link, QUrl::StrictMode));
}

bool IsTestToolRunning() {
  const char* value = std::getenv("QV_TEST_AUTOMATION");
  // Only the exact value "1" counts; "true" or "01" does not.
  return value != nullptr && QByteArray(value) == "1";
}

bool ApplyCommandCaptionAndTooltip(int32_t command, QToolButton* button) {
  if (button == nullptr) {
    return false;
  }
  // Set before the text is looked up, so the style changes even when the command has no text.
  if (button->toolButtonStyle() != Qt::ToolButtonTextBesideIcon) {
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
  CCaption caption;
  if (!CommandCaption(command, &caption)) {
    return false;
  }
  button->setText(caption.caption);
  button->setToolTip(caption.toolTip);
  // False for a text such as "\nTip", whose caption is empty, although the tooltip has been set.
  return !caption.caption.isEmpty();
}

bool ApplyCommandCaptionAndTooltip(int32_t command, QAction* action) {
  if (action == nullptr) {
    return false;
  }
  CCaption caption;
  if (!CommandCaption(command, &caption)) {
    return false;
  }
  action->setText(caption.caption);
  action->setToolTip(caption.toolTip);
  return !caption.caption.isEmpty();
}

QPushButton* MakeDialogButton(QWidget* parent, const char* caption, int id, const QRect& rect) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  // The decimal id serves as the object name, so the button can be found with findChild; the
  // parent owns it.
  button->setObjectName(QString::number(id));
  // Inside a dialog Qt makes push buttons auto-default, which would let Enter press this one when
  // it has the focus.
  button->setAutoDefault(false);
  button->setGeometry(rect);
  return button;
}

void WipeSecretText(CCoreString* text) {
  // Unlike the QString overload, this one overwrites the buffer without clearing the string
  // afterwards.
  if (text->GetBufferSize() > 0 && text->GetAt(0) != nullptr) {
    PlatformWipeMemory(text->GetAt(0), static_cast<size_t>(text->GetBufferSize()));
  }
}

void WipeSecretText(QString& text) {
  if (!text.isEmpty()) {
    // The size is in bytes: 8 characters of 2 bytes each wipe 16. This must precede clear(), which
    // lets go of the buffer.
    PlatformWipeMemory(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
  }
  text.clear();
}
