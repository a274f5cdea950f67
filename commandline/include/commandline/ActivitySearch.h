#pragma once
// The activity that "movechangesetactivity" names by its text (the path
// the server recorded for it), searched in a change set and every activity
// nested below it.
//
// Thread safety: the thread that uses the data manager.

#include "foundation/CoreString.h"

class CChangeSet;
class CChangeSetActivity;

// Loads the change set's activities when they are not loaded. Walks them in
// list order, depth first, and returns the first activity whose text equals
// text ignoring case; without one, the only activity whose text contains
// text ignoring case. Null for an empty text, for no match, and for several
// that contain it without one equal: a short text must not pick an
// activity that was not meant. The change set owns what it returns.
[[nodiscard]] CChangeSetActivity* FindActivityByText(CChangeSet& set, const CCoreString& text);
