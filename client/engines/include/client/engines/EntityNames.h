#pragma once
// The forms of entity names that the merge engines compare, store and
// accept: a name's bytes (UTF-8 for UTF-16 text, never narrowed), its
// case-folded key, and the rule for names a user chooses. Names compared
// ignoring case fold ASCII letters only, as everywhere in the system.
// The merge passes, the merge control file and the engines' data double
// use them.
//
// Thread safety: the functions keep no state; a CCoreString argument is
// only read (a copy is converted, never the caller's string).

#include <cstddef>
#include <string>

#include "foundation/CoreString.h"

// The name's bytes (CoreStringToUtf8) with ASCII 'A'-'Z' lowered; every other byte unchanged.
[[nodiscard]] std::string FoldEntityName(const CCoreString& name);

// True when the two names' folded keys are equal.
[[nodiscard]] bool EntityNamesEqualNoCase(const CCoreString& a, const CCoreString& b);

// The longest name (in bytes) that a user may give an entity.
inline constexpr size_t kMaxEntityNameBytes = 259;

// Whether a user may give an entity this name: not empty, not "." or "..",
// no '/', '\', ':', NUL or other control character (below 0x20 and 0x7F),
// and at most kMaxEntityNameBytes bytes.
[[nodiscard]] bool IsAcceptableEntityName(const CCoreString& name);
