#pragma once
// CEntityNameRule: the one rule for the name of a new project or file, or
// the new name of one that is renamed. The data server's handlers apply it
// before they ask the storage engine (a refused name gets the handler's
// "failed" result); the client's data layer applies it before a name from
// the server becomes a step of a local path, and the client's dialogs
// before they offer a name to the server. The rule keeps a name usable as
// one step of a repository path ("\Proj\Sub") and as a folder or file
// name in a working folder.
//
// Thread safety: pure functions.

#include "foundation/CoreString.h"

class CEntityNameRule {
 public:
  // True when name may be given: it is not empty, not "." or "..", and
  // holds none of '/', '\', ':' and no control character (U+0000 to U+001F,
  // U+007F to U+009F). Narrow text is taken as the UTF-8 bytes it holds,
  // without decoding beyond spotting the two-byte forms of U+0080 to
  // U+009F; UTF-16 text by its QVWChar units.
  [[nodiscard]] static bool IsValidNewName(CCoreString name);
  // True when text holds one of the characters a name may not hold ('/',
  // '\', ':', a control character); false for an empty text. For the
  // texts that make names, such as a rename's find and replacement texts.
  [[nodiscard]] static bool HoldsRefusedCharacter(CCoreString text);
};
