#pragma once
// The one way from any thread to the GUI thread: a call posted to a
// receiver runs on the receiver's thread after the handler running there
// returns, in the order one thread posted, and is dropped when the receiver
// is destroyed first. Posted calls capture values, not pointers.
//
// Thread safety: PostToGui and IsGuiThread on any thread.

#include <QObject>
#include <functional>

// REQUIRES: receiver lives on the GUI thread (every widget does).
void PostToGui(QObject* receiver, std::function<void()> fn);

// True on the thread of the application object; false before it exists.
[[nodiscard]] bool IsGuiThread();

// A programmer's check for code that touches widgets: aborts a debug build
// when called on another thread.
void AssertGuiThread();
