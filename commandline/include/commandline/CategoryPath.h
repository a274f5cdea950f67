#pragma once
// Change-set category paths of the command-line client: typed with '/' or
// '\' between the names, the data layer's form joins the names with "|||"
// (kCategoryPathSeparator), top-level category first.
//
// Thread safety: pure functions.

#include "foundation/CoreString.h"

// Runs of "//" and of "\\" collapse to one, every '/' and '\' becomes
// "|||", then one leading and one trailing "|||" are dropped. True when a
// separator was turned; an empty path stays empty (false).
bool NormaliseCategoryPath(CCoreString& path);

// The text before the last "|||" of a "|||" path; empty when it has none.
[[nodiscard]] CCoreString GetTextBeforeSeparator(const CCoreString& path);

// The text after the last "|||" of a "|||" path; the whole text when it
// has none.
[[nodiscard]] CCoreString GetTextAfterSeparator(const CCoreString& path);
