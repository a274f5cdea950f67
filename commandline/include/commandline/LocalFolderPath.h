#pragma once
// The local folder arguments of the command-line client ("checkoutproject",
// "setworkingfolder", "getlatestproject", "addtree", ...) in the one form
// the data layer and the options file keep: '/' separators, no runs of
// them, absolute, so that a working folder stored by one call stays right
// when the next call runs in another folder.
//
// Thread safety: reads the process's current folder.

#include "foundation/CoreString.h"

// '\' becomes '/', runs of '/' collapse to one, a relative path is joined
// to the current folder. A trailing separator stays (as '/'). The empty
// path stays empty.
[[nodiscard]] CCoreString NormaliseFolderPath(const CCoreString& path);
