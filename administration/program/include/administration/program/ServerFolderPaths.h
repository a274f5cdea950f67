#pragma once
// Paths on a data server's computer as the administration requests carry
// them: "<letter>:\folder\sub\" with '\' between names, a drive's path
// "a:\". They are names for the data server, never local files, so the
// local path helpers ('/' paths) do not apply; the folder dialogs use these.
// Also the cleaning and the test of a folder name that the administrator
// types.
//
// Thread safety: pure functions.

#include "foundation/CoreString.h"

// path without its last name: "a:\work\sub\" and "a:\work\sub" give
// "a:\work\"; a drive's path, or a path without a '\', gives itself.
[[nodiscard]] CCoreString WirePathParent(const CCoreString& path);
// The last name of path: "a:\work\sub\" and "a:\work\sub" give "sub";
// empty for a drive's path.
[[nodiscard]] CCoreString WirePathLastName(const CCoreString& path);
// folder followed by name, with one '\' between them; trailing adds a '\'
// after name.
[[nodiscard]] CCoreString WirePathJoin(const CCoreString& folder, const CCoreString& name, bool trailing);
// True when path begins with two backslashes (a network share, which a
// data server's folder never is).
[[nodiscard]] bool IsWireSharePath(const CCoreString& path);

// text without any of : ; / \ , { } [ ] and '"'; every other character in
// its order.
[[nodiscard]] CCoreString RemoveInvalidFolderNameChars(const CCoreString& text);
// A name that may become a folder: not empty, not "." or "..", and no
// control character.
[[nodiscard]] bool IsAcceptableFolderName(const CCoreString& name);
