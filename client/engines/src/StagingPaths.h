#pragma once
// The path rules of staging: the staging folder in its canonical form, and
// the test that a path staging is about to write, rename or delete lies
// inside it. Names from the server and from the user reach these paths, so
// a path is accepted only when every part below the folder is one path
// component and nothing on the way is a symbolic link.
//
// Thread safety: the functions keep no state.

#include <string>

// The folder made absolute and canonical, ending in '/': the part that
// exists resolved (links and "..") by the file system, the rest plain path
// components. Empty for a relative or empty folder, for a rest holding "."
// or "..", and when what exists is not a folder.
[[nodiscard]] std::string CanonicalStagingFolder(const std::string& folder);

// root is a canonical folder ending in '/'. True when path lies below root
// on a component boundary (or is root itself with orAtRoot), every part
// below root is a name IsAcceptableEntityName takes, and no part below root
// that exists is a symbolic link.
[[nodiscard]] bool IsPathBelowRoot(const std::string& root, const std::string& path, bool orAtRoot);

// True when path names a regular file, not followed through a link.
[[nodiscard]] bool IsRegularFileNoFollow(const std::string& path);
