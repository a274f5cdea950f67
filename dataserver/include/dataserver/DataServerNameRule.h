#pragma once
// CDataServerNameRule: the rule for the name of a new project or file, or
// the new name of one that is renamed, that every handler which names an
// entity applies before it asks the storage engine. A refused name gets the
// handler's "failed" result. The rule keeps a name usable as one step of a
// repository path ("\Proj\Sub") and as a folder or file name in a working
// folder.
//
// Thread safety: pure functions.

#include "foundation/CoreString.h"

class CDataServerNameRule {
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
