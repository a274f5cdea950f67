#pragma once
// The free functions both graphical programs share: window text, the
// clipboard, time and screen values, loading a text file, the shell, help
// and mail, the test-tool switch and command captions. Drawing lives in
// GuiDrawing.h and GradientDrawing.h.
//
// Thread safety: GUI thread only (widgets, the clipboard, the shell opener),
// except FileTimeToLocal, GetDateParts, HelpWindowRect, IsTestToolRunning
// and LoadFileIntoManager, which run on any thread.

#include <QDateTime>
#include <QRect>
#include <cstdint>

#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CTextFileManager;
class QAction;
class QPushButton;
class QString;
class QToolButton;
class QWidget;

// The most characters GetWindowTextString reads.
inline constexpr int kMaxWindowTextLength = 102400;

// The text the widget shows (line edit, label, button, plain text edit, a
// combo box's current text), else its window title, as UTF-8; at most
// kMaxWindowTextLength characters. Empty for null.
[[nodiscard]] CCoreString GetWindowTextString(const QWidget* window);

// The FILETIME in local time; the time unchanged when it cannot be
// converted.
[[nodiscard]] QVFileTime FileTimeToLocal(QVFileTime utc);

// Year to second of date, milliseconds 0; false, *parts all 0, for an
// invalid date.
[[nodiscard]] bool GetDateParts(const QDateTime& date, PlatformSystemTime* parts);

// The primary screen's logical dots per inch, rounded; 0 without a screen.
[[nodiscard]] int GetScreenPixelsPerInch();

// *status: 4 for an empty path, else the manager's Open result (1 cannot
// open, 3 an empty file, ...). True for 0 (read) and 3 (empty file).
[[nodiscard]] bool LoadFileIntoManager(const CCoreString& path, CTextFileManager& manager, int32_t* status);

// Puts text on the clipboard as Unicode (narrow text read as UTF-8). False
// for an empty text or when there is no clipboard.
bool CopyTextToClipboard(QWidget* owner, const CCoreString& text);
[[nodiscard]] bool ClipboardHasText();
// The clipboard's text as UTF-16; empty when it offers none.
[[nodiscard]] CCoreString GetClipboardText();

// Opens a file or folder with the desktop's default action through the
// environment's shell opener. False, opening nothing, for a missing path
// and for a file that could run as a program: any execute bit, a first
// line starting "#!", or a name ending ".desktop"; the caller reports it.
bool OpenWithShell(const CCoreString& path, QWidget* window);

// Opens <helpFolder>/<context>.html (index.html for context 0) in the
// user's browser. False, opening nothing, for an empty folder or a missing
// page. *window is always null: the browser's window is not ours.
bool OpenHelpWindow(const CCoreString& helpFolder, int32_t context, QWidget** window);

// Where a help window goes on desktop: 1170 wide from 1370 up, else 200
// less than the desktop; 800 high from 1000 up, else 200 less; centred,
// offsets below 0 made 0. Empty when either size is not positive.
[[nodiscard]] QRect HelpWindowRect(const QRect& desktop);

// Opens a mailto: link to recipient with the subject and body
// percent-encoded. False, opening nothing, for an empty recipient or when
// the shell refuses the link.
bool ComposeMailMessage(CCoreString recipient, CCoreString subject, CCoreString body);

// True when the environment variable QV_TEST_AUTOMATION is "1".
[[nodiscard]] bool IsTestToolRunning();

// Gives the button the text-beside-icon style and splits the command's
// text at its first line feed into caption and tool-tip (empty without a
// line feed). True when the caption is not empty; a command without text
// changes only the style.
bool ApplyCommandCaptionAndTooltip(int32_t command, QToolButton* button);
// The same for an action; its style is its tool bar's.
bool ApplyCommandCaptionAndTooltip(int32_t command, QAction* action);

// A push button of a dialog built in code: caption, the control id as its
// object name, never the automatic default, at rect of parent.
QPushButton* MakeDialogButton(QWidget* parent, const char* caption, int id, const QRect& rect);

// Overwrites the characters of a text that held a secret (a typed
// password); the QString form also empties it.
void WipeSecretText(CCoreString* text);
void WipeSecretText(QString& text);
